/*
 * Turns a snapped position into trip progress. progress_of measures along the current leg against
 * maneuver starts read from the leg's cum, scales the current maneuver's time by the share left,
 * then adds the times of later maneuvers and legs. road_progress fills only distances, speed limit
 * and road name for free drive. return_to_route scans from the snapped segment to the end of the
 * shape for the closest point and gives its bearing and distance. Shape indexes read from the
 * service are not checked against the shape, so lookups clamp them or search stretches instead of
 * indexing.
 */
#include "core/progress.h"

#include <cmath>
#include <limits>

#include "core/portable_math.h"

namespace vesk {

namespace {

// Metres along the leg of a shape index, clamped to the last shape point.
double position_of(const std::vector<double>& cum, std::uint64_t index) {
    if (cum.empty()) return 0.0;
    // An index past the shape, such as 12 on a 10-point leg, reads cum[9], the leg's end.
    return cum[index < cum.size() ? index : cum.size() - 1];
}

// The first stretch with begin <= seg < max(begin + 1, end): a stretch whose
// end does not lie beyond its begin still covers the segment at its begin.
template <class Stretches>
auto first_stretch(const Stretches& stretches, std::size_t seg) -> decltype(&*stretches.begin()) {
    for (const auto& stretch : stretches) {
        const auto& [begin, end, value] = stretch;
        (void)value;
        const std::uint64_t b = begin;
        const std::uint64_t e = end;
        const std::uint64_t s = seg;
        // A stretch {5, 5} covers segment 5 only and {5, 9} covers segments 5 to 8; when stretches
        // overlap, the earlier one in the list wins.
        if (b <= s && s < (e > b ? e : b + 1)) return &stretch;
    }
    return nullptr;
}

std::optional<double> speed_limit_at(const NavLeg& leg, std::size_t seg) {
    const auto* stretch = first_stretch(leg.speed_limits, seg);
    // When no stretch covers the segment there is no limit; a covering stretch with an absent
    // limit also gives none.
    if (stretch == nullptr) return std::nullopt;
    const auto& [begin, end, limit] = *stretch;
    (void)begin;
    (void)end;
    return limit;
}

// A NaN falls to 0.
double clamp01(double t) { return geo::min_num(geo::max_num(t, 0.0), 1.0); }

}  // namespace

namespace progress {

NavProgress progress_of(const NavRoute& route, std::size_t leg_index, const Snapped& s) {
    const NavLeg& leg = route.legs[leg_index];
    const auto& maneuvers = leg.maneuvers;
    const double along = s.along_m;

    NavProgress p;
    p.leg = leg_index;
    p.along_leg_m = along;
    p.snapped = s;

    const std::size_t f = leg.maneuver_at(s.seg);
    p.maneuver = f;
    const bool has_next = f + 1 < maneuvers.size();
    // With no next maneuver, the distance runs to the leg's geometric end.
    const double next_m = has_next ? position_of(leg.cum, maneuvers[f + 1].begin_shape_index) : leg.length();
    p.to_next_maneuver_m = geo::max_num(next_m - along, 0.0);

    if (!maneuvers.empty()) {
        const double start_m = position_of(leg.cum, maneuvers[f].begin_shape_index);
        double r = 0.0;
        // This is the share of the maneuver not yet driven. With start 100, next 300 and along
        // 250, r = 50 / 200 = 0.25. A zero-length span leaves r at 0, a NaN span falls to 0 in
        // clamp01, and a position before the start clamps to 1.
        if (!(next_m - start_m <= 0.0)) r = clamp01((next_m - along) / (next_m - start_m));
        // Seconds left on the leg are the undriven share of this maneuver plus every later
        // maneuver's time.
        p.leg_left_s = r * maneuvers[f].time_s + leg.time_after(f);
    }
    p.leg_left_m = geo::max_num(leg.length() - along, 0.0);

    p.run_left_m = p.leg_left_m;
    p.run_left_s = p.leg_left_s;
    // The stop ETAs are cumulative, one per leg from here on: 60 s left on this leg, then legs of
    // 120 s and 90 s, give 60, 180 and 270.
    p.stop_etas_s.reserve(route.legs.size() - leg_index);
    p.stop_etas_s.push_back(p.leg_left_s);
    for (std::size_t i = leg_index + 1; i < route.legs.size(); ++i) {
        const NavLeg& later = route.legs[i];
        p.run_left_s = p.run_left_s + later.time_s;
        p.stop_etas_s.push_back(p.run_left_s);
        p.run_left_m = p.run_left_m + later.length();
    }

    if (has_next) {
        // Lanes and sign come from the maneuver coming up, not from the one being driven.
        p.lanes = maneuvers[f + 1].lanes;
        p.sign = maneuvers[f + 1].sign;
    }
    p.speed_limit_kph = speed_limit_at(leg, s.seg);
    return p;
}

NavProgress road_progress(const NavLeg& leg, const Snapped& s) {
    NavProgress p;
    p.along_leg_m = s.along_m;
    // A position past the leg's end gives 0, not a negative distance.
    const double left = geo::max_num(leg.length() - s.along_m, 0.0);
    p.to_next_maneuver_m = left;
    p.leg_left_m = left;
    p.run_left_m = left;
    p.snapped = s;
    p.speed_limit_kph = speed_limit_at(leg, s.seg);
    if (const auto* stretch = first_stretch(leg.names, s.seg)) {
        const auto& [begin, end, name] = *stretch;
        (void)begin;
        (void)end;
        p.road_name = name;
    }
    return p;
}

std::optional<ReturnToRoute> return_to_route(const std::vector<LngLat>& shape, std::size_t seg,
                                             LngLat vehicle) {
    const std::size_t n = shape.size();
    // The shape has n - 1 segments and seg must name one of them; the empty shape is tested first
    // so that n - 1 cannot wrap.
    if (n == 0 || seg >= n - 1) return std::nullopt;
    // One longitude scale, taken from the vehicle's latitude, is passed to every segment's
    // projection.
    const double k = portable::cos(vehicle.lat * geo::kDegToRad);
    double best = std::numeric_limits<double>::infinity();
    LngLat nearest = shape[seg];
    bool found = false;
    for (std::size_t i = seg; i + 1 < n; ++i) {
        const LngLat a = shape[i];
        const LngLat b = shape[i + 1];
        const LngLat q = geo::point_at(a, b, geo::segment_fraction(vehicle, k, a, b));
        const double d = geo::great_circle_m(vehicle, q);
        // The strict comparison keeps the earliest segment on a tie.
        if (!found || d < best) {
            best = d;
            nearest = q;
            found = true;
        }
    }
    return ReturnToRoute{geo::initial_bearing(vehicle, nearest), best};
}

}  // namespace progress

}  // namespace vesk
