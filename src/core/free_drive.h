// Free drive without a destination: the road being driven (read from a
// map-matching answer by wire/match_answer) followed as a one-leg route.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Either a road or the error text "no road", with the service's word on the session.
struct FreeRoadResult {
    std::optional<FreeRoad> road;
    std::string error;
    std::optional<std::string> session;  // a non-empty text
    std::optional<bool> probes;          // whether speed samples are to be shared

    bool ok() const { return road.has_value(); }
};

}  // namespace vesk
