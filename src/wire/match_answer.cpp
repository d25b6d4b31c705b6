// Reading the map-matching service's answer: the matched stretch and the road
// ahead joined into the one leg of a free drive's road.

#include "wire/match_answer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/geo.h"
#include "wire/route_answer.h"

namespace vesk {

namespace free_drive {

namespace {

using Found = std::optional<json::View>;  // a member that may be missing

Found member_of(Found object, std::string_view key) { return object ? object->find(key) : std::nullopt; }

std::vector<LngLat> shape_of(Found part) {
    const Found shape = member_of(part, "shape");
    const std::optional<std::string_view> text = shape ? shape->as_string() : std::nullopt;
    if (!text) return {};
    return geo::decode_polyline(*text);
}

// A speed limit in km/h: a number above 0, anything else unknown.
std::optional<double> limit_of(Found v) {
    if (!v) return std::nullopt;
    const std::optional<double> limit = v->as_f64();
    if (limit && *limit > 0.0) return limit;
    return std::nullopt;
}

// A shape index of an edge: a non-negative JSON integer.
std::optional<std::uint64_t> index_of(Found v) {
    if (!v) return std::nullopt;
    return v->as_u64();
}

// Stretch indexes beyond the road's last point can never be looked up:
// stretches starting there are dropped and ends are cut back to it.
struct Collected {
    std::size_t last = 0;  // last shape index of the road
    std::vector<NameStretch> names;
    std::vector<SpeedLimitStretch> limits;
    std::vector<TunnelStretch> tunnels;

    bool usable(std::uint64_t begin) const { return begin <= last; }
    std::uint64_t cut(std::uint64_t end) const { return std::min<std::uint64_t>(end, last); }
};

void matched_edges(Found matched, Collected& out) {
    const Found edges = member_of(matched, "edges");
    if (!edges) return;
    for (const json::View edge : edges->elements()) {
        if (!edge.is_object()) continue;
        const std::uint64_t b = index_of(edge.find("begin_shape_index")).value_or(0);
        const std::uint64_t e = index_of(edge.find("end_shape_index")).value_or(b);
        if (e < b || !out.usable(b)) continue;
        const std::uint64_t end = out.cut(e);
        if (const Found names = edge.find("names"); names && names->is_array() && names->size() > 0) {
            if (const auto name = (*names->elements().begin()).as_string())
                out.names.push_back(NameStretch{b, end, std::string(*name)});
        }
        out.limits.push_back(SpeedLimitStretch{b, end, limit_of(edge.find("speed_limit"))});
        const Found tunnel = edge.find("tunnel");
        if (tunnel && tunnel->as_bool().value_or(false)) out.tunnels.push_back(TunnelStretch{b, end});
    }
}

// Stretches of the ahead shape moved onto the road: ahead index i >= join
// becomes road index i - join + base.
void ahead_stretches(Found ahead, std::size_t ahead_points, std::size_t join, std::size_t base,
                     Collected& out) {
    const std::size_t ahead_last = ahead_points - 1;
    // Begin and end on the road, or nothing for a stretch that ends at or before the join
    // point or begins beyond the ahead shape.
    auto place = [&](const route::Stretch& s) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        if (s.end <= join) return std::nullopt;
        const std::uint64_t b = std::max<std::uint64_t>(s.begin, join);
        if (b > ahead_last) return std::nullopt;
        const std::uint64_t e = std::min<std::uint64_t>(s.end, ahead_last);
        return std::pair{b - join + base, e - join + base};
    };
    for (const route::Stretch& s : route::stretches(member_of(ahead, "names"))) {
        const std::optional<std::string_view> name = s.value ? s.value->as_string() : std::nullopt;
        if (!name) continue;
        if (auto at = place(s)) out.names.push_back(NameStretch{at->first, at->second, std::string(*name)});
    }
    Found attributes = member_of(ahead, "attributes");
    if (attributes && !attributes->is_object()) attributes = std::nullopt;
    for (const route::Stretch& s : route::stretches(member_of(attributes, "speed_limits"))) {
        if (auto at = place(s))
            out.limits.push_back(SpeedLimitStretch{at->first, at->second, limit_of(s.value)});
    }
    for (const route::Stretch& s : route::stretches(member_of(attributes, "tunnels"))) {
        if (auto at = place(s)) out.tunnels.push_back(TunnelStretch{at->first, at->second});
    }
}

}  // namespace

namespace {

FreeRoadResult road_of(json::View answer) {
    Found matched = answer.find("matched");
    if (matched && !matched->is_object()) matched = std::nullopt;
    Found ahead = answer.find("ahead");
    if (ahead && !ahead->is_object()) ahead = std::nullopt;

    std::vector<LngLat> shape = shape_of(matched);
    std::vector<LngLat> ahead_shape = shape_of(ahead);
    if (shape.size() + ahead_shape.size() < 2) return FreeRoadResult{std::nullopt, "no road", std::nullopt, std::nullopt};

    const std::size_t m = shape.size();
    // Join point: the ahead point nearest to the last matched point (the first of equals).
    std::size_t join = 0;
    std::size_t from = 0;
    if (m > 0 && !ahead_shape.empty()) {
        const LngLat last = shape.back();
        double best = geo::great_circle_m(ahead_shape[0], last);
        for (std::size_t i = 1; i < ahead_shape.size(); ++i) {
            const double d = geo::great_circle_m(ahead_shape[i], last);
            if (d < best || (std::isnan(best) && !std::isnan(d))) {
                best = d;
                join = i;
            }
        }
        from = best < kJoinSameM ? join + 1 : join;
    }
    // Road index of the ahead point at `join`: the last matched point when it repeats it.
    const std::size_t base = from > join ? m - 1 : m;
    shape.insert(shape.end(), ahead_shape.begin() + static_cast<std::ptrdiff_t>(from), ahead_shape.end());

    Collected stretches;
    stretches.last = shape.size() - 1;
    matched_edges(matched, stretches);
    if (!ahead_shape.empty()) ahead_stretches(ahead, ahead_shape.size(), join, base, stretches);

    FreeRoad road;
    road.leg = NavLeg::make(std::move(shape), {}, 0.0, 0.0);
    road.leg.names = std::move(stretches.names);
    road.leg.speed_limits = std::move(stretches.limits);
    road.leg.tunnels = std::move(stretches.tunnels);
    road.matched_m = m > 0 && m - 1 < road.leg.cum.size() ? road.leg.cum[m - 1] : 0.0;
    return FreeRoadResult{std::move(road), {}, std::nullopt, std::nullopt};
}

}  // namespace

FreeRoadResult road_from_match(json::View answer) {
    FreeRoadResult result = road_of(answer);
    if (const Found s = answer.find("session")) {
        if (const auto text = s->as_string(); text && !text->empty()) result.session = std::string(*text);
    }
    if (const Found p = answer.find("probes")) result.probes = p->as_bool();
    return result;
}

}  // namespace free_drive

}  // namespace vesk
