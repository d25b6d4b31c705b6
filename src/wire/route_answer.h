// Readers of the routing service's answers: a parsed answer document becomes
// a typed route (core/route.h), and the service JSON a route keeps (a stop's
// approach, the route's traffic) is read here too, so that the engine and the
// core never name a member of an answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "json/document.h"

namespace vesk {

// Readers of a parsed routing answer; errors are returned, never thrown.
RouteResult read_spath_answer(json::View answer);
// The same with the returned stops and the service's session.
RouteResult read_superroute_answer(json::View answer);

// Fills the leg's speed_limits and tunnels from a leg's "attributes"
// (replacing them); nothing happens without one.
void read_leg_attributes(NavLeg& leg, std::optional<json::View> attributes);

// The stop's approach.portal as a position when it is an object with numeric
// "lng" and "lat".
std::optional<LngLat> stop_portal(const NavStop& stop);
// The extra distance for leaving the stop: approach.walk_m when a finite
// number above 0, else 0.
double stop_walk_m(const NavStop& stop);
// The route's traffic.snapshot when it is a text.
std::optional<std::string> traffic_snapshot(const NavRoute& route);

namespace route {

// One entry of a stretch list: [begin, end] or [begin, end, value].
struct Stretch {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::optional<json::View> value;  // in the answer being read
};

// Entries that are arrays of at least two numbers with 0 <= begin <= end, in
// the answer's order; anything else is skipped. No list or a non-array gives none.
std::vector<Stretch> stretches(std::optional<json::View> list);

}  // namespace route

}  // namespace vesk
