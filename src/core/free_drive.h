// Free drive without a destination: the road being driven (its pieces read
// from a map-matching answer by wire/match_answer) joined and followed as a
// one-leg route.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/route.h"

namespace vesk {

// The road of a map-match answer: the matched stretch up to the vehicle,
// followed by the road ahead.
struct FreeRoad {
    NavLeg leg;             // shape, cum, names, speed limits and tunnels; no maneuvers, length and time 0
    double matched_m = 0.0; // metres along the leg of the vehicle's matched position

    // A route of the one leg: length = the leg's geometric length, duration 0,
    // the given instruction language, no stops, no traffic.
    NavRoute into_route(std::string_view language) const&;
    NavRoute into_route(std::string_view language) &&;  // moves the leg
};

// Distance below which the first ahead point repeats the last matched one.
inline constexpr double kJoinSameM = 1.0;

// A map-match answer's pieces, each stretch in the shape indexes of its own
// piece (begin <= end), in the answer's order.
struct RoadPieces {
    std::vector<LngLat> matched;  // the matched stretch, up to the vehicle
    std::vector<NameStretch> matched_names;
    std::vector<SpeedLimitStretch> matched_limits;
    std::vector<TunnelStretch> matched_tunnels;
    std::vector<LngLat> ahead;  // the road ahead
    std::vector<NameStretch> ahead_names;
    std::vector<SpeedLimitStretch> ahead_limits;
    std::vector<TunnelStretch> ahead_tunnels;
};

// Joins the road ahead to the matched stretch at the ahead point nearest to
// the last matched point (dropping that point when it repeats the last
// matched one), and moves every stretch onto the joined shape: stretches
// starting beyond its last point are dropped, ends are cut back to it, ahead
// stretches ending at or before the join point are dropped. No road when the
// two shapes together have fewer than two points.
std::optional<FreeRoad> join_road(RoadPieces pieces);

// Either a road or the error text "no road", with the service's word on the session.
struct FreeRoadResult {
    std::optional<FreeRoad> road;
    std::string error;
    std::optional<std::string> session;  // a non-empty text
    std::optional<bool> probes;          // whether speed samples are to be shared

    bool ok() const { return road.has_value(); }
};

}  // namespace vesk
