// Free drive without a destination: the road being driven, read from a
// map-matching answer and followed as a one-leg route.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/route.h"
#include "json/document.h"
#include "json/value.h"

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

// Either a road or the error text "no road", with the service's word on the session.
struct FreeRoadResult {
    std::optional<FreeRoad> road;
    std::string error;
    std::optional<std::string> session;  // a non-empty text
    std::optional<bool> probes;          // whether speed samples are to be shared

    bool ok() const { return road.has_value(); }
};

namespace free_drive {

// Distance below which the first ahead point repeats the last matched one.
inline constexpr double kJoinSameM = 1.0;

// Reads a map-match answer leniently: missing or mistyped members count as
// absent, malformed edges and stretches are skipped, stretch indexes are kept
// within the road's shape. Fails with "no road" when the matched and ahead
// shapes together have fewer than two points.
FreeRoadResult road_from_match(json::View answer);

}  // namespace free_drive

using free_drive::road_from_match;

}  // namespace vesk
