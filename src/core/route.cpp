/*
 * Builds and queries route legs. make computes cumulative metres per shape point, the snapper's
 * block records and the maneuver indexes. The query methods rely on those derived fields but fall
 * back when they are missing or out of step with the maneuvers. place_at and maneuver_at use
 * binary search to turn distances and segments into positions and maneuvers. from_legs sums the
 * service's leg totals, and guidance_fault tells whether a route can guide the stops ahead.
 */
#include "core/route.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vesk {

namespace {

// Up to this many maneuvers the time after each one is summed in driving
// order for every entry, so it equals a plain loop over the later maneuvers
// bit for bit; longer legs use one backward pass (same value up to rounding).
constexpr std::size_t kExactTimeSumLimit = 2048;

}  // namespace

NavLeg NavLeg::make(std::vector<LngLat> shape, std::vector<NavManeuver> maneuvers, double length_m,
                    double time_s) {
    NavLeg leg;
    leg.shape = std::move(shape);
    leg.maneuvers = std::move(maneuvers);
    leg.length_m = length_m;
    leg.time_s = time_s;
    const std::size_t n = leg.shape.size();
    leg.cum.resize(n);
    if (n > 0) {
        double sum = 0.0;
        leg.cum[0] = 0.0;
        // Each point's latitude cosine is computed once and shared by the two segments it joins,
        // so 3 points cost 3 cosines instead of 4.
        double cos_prev = geo::cos_lat(leg.shape[0]);
        for (std::size_t i = 1; i < n; ++i) {
            const double cos_here = geo::cos_lat(leg.shape[i]);
            // cum comes from the geometry, so length() can differ from the service's length_m.
            sum = sum + geo::great_circle_m(leg.shape[i - 1], leg.shape[i], cos_prev, cos_here);
            leg.cum[i] = sum;
            cos_prev = cos_here;
        }
    }
    if (n >= 2) {
        // The formula gives (n - 2) / 8 + 1 blocks: 9 points make 8 segments in one block, and 10
        // points make 9 segments in two.
        leg.shape_blocks.reserve((n - 2) / kShapeBlock + 1);
        for (std::size_t from = 0; from + 1 < n; from += kShapeBlock)
            leg.shape_blocks.push_back(shape_block(leg.shape, leg.cum, from, std::min(from + kShapeBlock, n - 1)));
    }
    leg.index_maneuvers();
    return leg;
}

ShapeBlock shape_block(const std::vector<LngLat>& shape, const std::vector<double>& cum, std::size_t from,
                       std::size_t to) {
    ShapeBlock b;
    b.lat_lo = b.lat_hi = shape[from].lat;
    b.lng_lo = b.lng_hi = shape[from].lng;
    for (std::size_t j = from + 1; j <= to; ++j) {
        b.lat_lo = std::min(b.lat_lo, shape[j].lat);
        b.lat_hi = std::max(b.lat_hi, shape[j].lat);
        b.lng_lo = std::min(b.lng_lo, shape[j].lng);
        b.lng_hi = std::max(b.lng_hi, shape[j].lng);
    }
    b.cum_first = cum[from];
    // Only the inner points count, because the block's last point is the next block's first. With
    // to = from + 1 the loop does not run and the value stays -infinity.
    b.cum_inner_max = -std::numeric_limits<double>::infinity();
    for (std::size_t j = from + 1; j < to; ++j)
        if (cum[j] > b.cum_inner_max) b.cum_inner_max = cum[j];
    return b;
}

void NavLeg::index_maneuvers() {
    const std::size_t n = maneuvers.size();
    // Sortedness decides whether maneuver_at may use binary search.
    maneuvers_sorted = true;
    maneuver_begins.resize(n);
    for (std::size_t i = 0; i < n; ++i) maneuver_begins[i] = maneuvers[i].begin_shape_index;
    for (std::size_t i = 1; i < n; ++i) {
        if (maneuvers[i].begin_shape_index < maneuvers[i - 1].begin_shape_index) {
            maneuvers_sorted = false;
            break;
        }
    }
    maneuver_time_after.assign(n, 0.0);
    if (n <= kExactTimeSumLimit) {
        for (std::size_t f = 0; f + 1 < n; ++f) {
            double sum = 0.0;
            for (std::size_t j = f + 1; j < n; ++j) sum += maneuvers[j].time_s;
            maneuver_time_after[f] = sum;
        }
    } else {
        // Suffix sums are built from the back: times 10, 20 and 30 give entries 50, 30 and 0.
        double sum = 0.0;
        for (std::size_t f = n - 1; f > 0; --f) {
            sum += maneuvers[f].time_s;
            maneuver_time_after[f - 1] = sum;
        }
    }
}

LegPlace NavLeg::place_at(double x) const {
    // A leg whose cum does not match its shape is treated by the shorter of the two.
    const std::size_t n = std::min(shape.size(), cum.size());
    if (n < 2) {
        LegPlace p;
        if (!shape.empty()) p.point = shape[0];
        return p;
    }
    const double total = cum[n - 1];
    x = geo::min_num(geo::max_num(x, 0.0), total);
    const auto end = cum.begin() + static_cast<std::ptrdiff_t>(n);
    // upper_bound finds the first cum beyond x, and the point before it starts the segment. With
    // cum 0, 100, 250: x = 100 gives segment 1 with t = 0, and x = 250 gives count 3, which the
    // min below pulls back to segment 1 with t = 1.
    std::size_t count = static_cast<std::size_t>(std::upper_bound(cum.begin(), end, x) - cum.begin());
    std::size_t c = count == 0 ? 0 : count - 1;
    c = std::min(c, n - 2);
    double t = 0.0;
    // Repeated points make a zero-length segment; t stays 0 there so nothing is divided by zero.
    if (cum[c] != cum[c + 1]) {
        t = (x - cum[c]) / (cum[c + 1] - cum[c]);
        t = geo::min_num(geo::max_num(t, 0.0), 1.0);
    }
    const LngLat& a = shape[c];
    const LngLat& b = shape[c + 1];
    LegPlace p;
    // The point is interpolated linearly in degrees, not along the great circle.
    p.point = LngLat{a.lng + t * (b.lng - a.lng), a.lat + t * (b.lat - a.lat)};
    p.seg = c;
    p.bearing = geo::initial_bearing(a, b);
    return p;
}

std::size_t NavLeg::maneuver_at(std::size_t seg) const {
    const std::size_t n = maneuvers.size();
    if (n == 0) return 0;
    const std::uint64_t s = seg;
    // maneuver_begins goes stale when maneuvers are changed without index_maneuvers; the size
    // check then sends the search to the maneuvers themselves.
    if (maneuvers_sorted && maneuver_begins.size() == n) {
        const auto it = std::upper_bound(maneuver_begins.begin(), maneuver_begins.end(), s);
        const auto idx = static_cast<std::size_t>(it - maneuver_begins.begin());
        // A segment before the first maneuver's begin still maps to maneuver 0.
        return idx == 0 ? 0 : idx - 1;
    }
    if (maneuvers_sorted) {
        auto it = std::upper_bound(maneuvers.begin(), maneuvers.end(), s,
                                   [](std::uint64_t v, const NavManeuver& m) { return v < m.begin_shape_index; });
        const auto idx = static_cast<std::size_t>(it - maneuvers.begin());
        return idx == 0 ? 0 : idx - 1;
    }
    // For unsorted maneuvers, the scan runs from the back so the last one beginning at or before
    // seg wins.
    for (std::size_t i = n; i > 0; --i) {
        if (maneuvers[i - 1].begin_shape_index <= s) return i - 1;
    }
    return 0;
}

double NavLeg::time_after(std::size_t f) const {
    // A size mismatch means the cached sums are out of date.
    if (maneuver_time_after.size() == maneuvers.size()) {
        return f < maneuver_time_after.size() ? maneuver_time_after[f] : 0.0;
    }
    // Derived fields not computed (a leg assembled by hand): sum directly.
    double sum = 0.0;
    for (std::size_t j = f + 1; j < maneuvers.size(); ++j) sum += maneuvers[j].time_s;
    return sum;
}

std::string_view to_text(StopState state) {
    switch (state) {
        case StopState::Pending: return "pending";
        case StopState::Approaching: return "approaching";
        case StopState::Awaiting: return "awaiting";
        case StopState::Done: return "done";
        case StopState::Skipped: return "skipped";
    }
    // This is reached only for a value outside the named states.
    return "pending";
}

NavRoute NavRoute::from_legs(std::vector<NavLeg> legs) {
    NavRoute route;
    route.legs = std::move(legs);
    double length = 0.0;
    double time = 0.0;
    for (const NavLeg& leg : route.legs) {
        // The totals come from the service's figures, not from cum.
        length = length + leg.length_m;
        time = time + leg.time_s;
    }
    route.length_m = length;
    route.time_s = time;
    return route;
}

namespace route {

std::string guidance_fault(const NavRoute& route, std::size_t stops_ahead) {
    if (route.legs.empty()) return "no legs";
    for (std::size_t i = 0; i < route.legs.size(); ++i) {
        const NavLeg& leg = route.legs[i];
        // cum is checked as well as shape, because a leg assembled by hand can have a shape
        // without cum.
        if (leg.shape.size() < 2 || leg.cum.size() < 2)
            return "leg " + std::to_string(i) + " has fewer than two shape points";
    }
    // More legs than stops passes; 2 legs for 3 stops gives "2 legs for 3 stops ahead".
    if (route.legs.size() < stops_ahead)
        return std::to_string(route.legs.size()) + (route.legs.size() == 1 ? " leg" : " legs") + " for " +
               std::to_string(stops_ahead) + " stops ahead";
    return {};
}

}  // namespace route

}  // namespace vesk
