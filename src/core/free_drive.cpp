#include "core/free_drive.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/geo.h"

namespace vesk {

namespace {

NavRoute road_route(NavLeg leg, std::string_view language) {
    const double length = leg.length();
    std::vector<NavLeg> legs;
    legs.push_back(std::move(leg));
    NavRoute route = NavRoute::from_legs(std::move(legs));
    route.length_m = length;
    route.time_s = 0.0;
    route.language = std::string(language);
    return route;
}

// Where the road ahead joins the matched stretch.
struct Join {
    std::size_t join = 0;  // the ahead point nearest to the last matched point (the first of equals)
    std::size_t from = 0;  // the first ahead point the road keeps
    std::size_t base = 0;  // road index of the ahead point at `join`
};

Join join_of(const std::vector<LngLat>& matched, const std::vector<LngLat>& ahead) {
    Join j;
    const std::size_t m = matched.size();
    if (m > 0 && !ahead.empty()) {
        const LngLat last = matched.back();
        double best = geo::great_circle_m(ahead[0], last);
        for (std::size_t i = 1; i < ahead.size(); ++i) {
            const double d = geo::great_circle_m(ahead[i], last);
            if (d < best || (std::isnan(best) && !std::isnan(d))) {
                best = d;
                j.join = i;
            }
        }
        j.from = best < kJoinSameM ? j.join + 1 : j.join;
    }
    // The last matched point stands for the join point when it repeats it.
    j.base = j.from > j.join ? m - 1 : m;
    return j;
}

// Keeps the stretches of the matched piece that start on the road, cut to it.
template <class S>
void keep_matched(std::vector<S>& from, std::uint64_t last, std::vector<S>& into) {
    for (S& s : from) {
        if (s.begin > last) continue;
        s.end = std::min<std::uint64_t>(s.end, last);
        into.push_back(std::move(s));
    }
}

// Moves the ahead piece's stretches onto the road: ahead index i >= join
// becomes road index i - join + base.
template <class S>
void keep_ahead(std::vector<S>& from, std::size_t ahead_points, const Join& j, std::vector<S>& into) {
    if (ahead_points == 0) return;
    const std::uint64_t ahead_last = ahead_points - 1;
    for (S& s : from) {
        if (s.end <= j.join) continue;
        const std::uint64_t b = std::max<std::uint64_t>(s.begin, j.join);
        if (b > ahead_last) continue;
        const std::uint64_t e = std::min<std::uint64_t>(s.end, ahead_last);
        s.begin = b - j.join + j.base;
        s.end = e - j.join + j.base;
        into.push_back(std::move(s));
    }
}

}  // namespace

std::optional<FreeRoad> join_road(RoadPieces pieces) {
    std::vector<LngLat>& shape = pieces.matched;
    const std::vector<LngLat>& ahead = pieces.ahead;
    if (shape.size() + ahead.size() < 2) return std::nullopt;
    const std::size_t m = shape.size();
    const Join j = join_of(shape, ahead);
    shape.insert(shape.end(), ahead.begin() + static_cast<std::ptrdiff_t>(j.from), ahead.end());
    const std::uint64_t last = shape.size() - 1;

    std::vector<NameStretch> names;
    std::vector<SpeedLimitStretch> limits;
    std::vector<TunnelStretch> tunnels;
    keep_matched(pieces.matched_names, last, names);
    keep_matched(pieces.matched_limits, last, limits);
    keep_matched(pieces.matched_tunnels, last, tunnels);
    keep_ahead(pieces.ahead_names, ahead.size(), j, names);
    keep_ahead(pieces.ahead_limits, ahead.size(), j, limits);
    keep_ahead(pieces.ahead_tunnels, ahead.size(), j, tunnels);

    FreeRoad road;
    road.leg = NavLeg::make(std::move(shape), {}, 0.0, 0.0);
    road.leg.names = std::move(names);
    road.leg.speed_limits = std::move(limits);
    road.leg.tunnels = std::move(tunnels);
    road.matched_m = m > 0 && m - 1 < road.leg.cum.size() ? road.leg.cum[m - 1] : 0.0;
    return road;
}

NavRoute FreeRoad::into_route(std::string_view language) const& { return road_route(leg, language); }

NavRoute FreeRoad::into_route(std::string_view language) && { return road_route(std::move(leg), language); }

}  // namespace vesk
