// JSON forms of the trip: stop objects read from the host, and the stops,
// stop states, maneuvers, legs and routes written for it (keys in ascending
// order); a routing answer read and written back for the host.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/route.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vesk {

// Stop objects from the host: object or array form, faults name "struct NavStop".
NavStop read_stop(json::Reader& r);
std::vector<NavStop> read_stops(json::Reader& r);

// Compact JSON forms, keys in ascending order.
void write_json(json::Writer& w, const NavStop& stop);
// The same with the member "state" in its key position (the stops-left list).
void write_stop(json::Writer& w, const NavStop& stop, std::optional<StopState> state);
void write_json(json::Writer& w, const StopStatus& status);
void write_json(json::Writer& w, const NavManeuver& maneuver);
void write_json(json::Writer& w, const NavLeg& leg);
void write_json(json::Writer& w, const NavRoute& route);

// About the length of the route object as written (a little more for usual
// routes), so that its text is allocated once: a shape point with its
// distance takes some forty bytes written out.
std::size_t json_size_hint(const NavRoute& route);
std::size_t json_size_hint(const NavStop& stop);

namespace route {

using vesk::read_stop;
using vesk::read_stops;

// A routing answer read for the host (vesk_route_parse), written into `w`:
// the route object, {"error":<text>}, or {"error":"not JSON"} when the text is
// not exactly one JSON value. The answer is known to be valid UTF-8.
void write_parsed(json::Writer& w, std::string_view answer);

}  // namespace route

}  // namespace vesk
