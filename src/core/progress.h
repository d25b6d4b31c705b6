// Where the vehicle stands on the trip, computed from a snapped position.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "core/snap.h"
#include "json/value.h"

namespace vesk {

// Way back to the route while off it.
struct ReturnToRoute {
    double bearing_deg = 0.0;  // from the vehicle, degrees in [0, 360)
    double distance_m = 0.0;
};

struct NavProgress {
    std::size_t leg = 0;
    std::size_t maneuver = 0;         // last maneuver beginning at or before the snapped segment
    double along_leg_m = 0.0;
    double to_next_maneuver_m = 0.0;  // to the end of the leg when there is no next maneuver
    double leg_left_m = 0.0;
    double leg_left_s = 0.0;
    double run_left_m = 0.0;
    double run_left_s = 0.0;
    std::vector<double> stop_etas_s;  // end of the current leg and of each later leg
    Snapped snapped{};
    std::vector<StopStatus> stop_states;
    std::optional<json::Value> lanes;  // of the next maneuver
    std::optional<json::Value> sign;   // of the next maneuver
    std::optional<double> speed_limit_kph;
    bool estimated = false;  // extrapolated on a clock tick
    std::optional<ReturnToRoute> return_to_route;
    std::optional<std::string> road_name;  // free drive only
    bool calm = false;
};

namespace progress {

// Progress on leg `leg` (must be valid) of `route`. Leaves stop_states empty,
// estimated and calm false, return_to_route and road_name absent.
NavProgress progress_of(const NavRoute& route, std::size_t leg, const Snapped& s);

// Progress along a single road (free drive): no maneuvers, no times, with the
// road name and speed limit at the snapped segment.
NavProgress road_progress(const NavLeg& leg, const Snapped& s);

// Nearest point of the rest of the leg (segments seg .. end) seen from
// `vehicle`; absent when seg is not a segment of the shape.
std::optional<ReturnToRoute> return_to_route(const std::vector<LngLat>& shape, std::size_t seg,
                                             LngLat vehicle);

}  // namespace progress

}  // namespace vesk
