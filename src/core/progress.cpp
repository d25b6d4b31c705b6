#include "core/progress.h"

#include <cmath>
#include <limits>

#include "core/portable_math.h"

namespace vesk {

namespace {

// Metres along the leg of a shape index, clamped to the last shape point.
double position_of(const std::vector<double>& cum, std::uint64_t index) {
    if (cum.empty()) return 0.0;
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
        if (b <= s && s < (e > b ? e : b + 1)) return &stretch;
    }
    return nullptr;
}

std::optional<double> speed_limit_at(const NavLeg& leg, std::size_t seg) {
    const auto* stretch = first_stretch(leg.speed_limits, seg);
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
    const double next_m = has_next ? position_of(leg.cum, maneuvers[f + 1].begin_shape_index) : leg.length();
    p.to_next_maneuver_m = geo::max_num(next_m - along, 0.0);

    if (!maneuvers.empty()) {
        const double start_m = position_of(leg.cum, maneuvers[f].begin_shape_index);
        double r = 0.0;
        if (!(next_m - start_m <= 0.0)) r = clamp01((next_m - along) / (next_m - start_m));
        p.leg_left_s = r * maneuvers[f].time_s + leg.time_after(f);
    }
    p.leg_left_m = geo::max_num(leg.length() - along, 0.0);

    p.run_left_m = p.leg_left_m;
    p.run_left_s = p.leg_left_s;
    p.stop_etas_s.reserve(route.legs.size() - leg_index);
    p.stop_etas_s.push_back(p.leg_left_s);
    for (std::size_t i = leg_index + 1; i < route.legs.size(); ++i) {
        const NavLeg& later = route.legs[i];
        p.run_left_s = p.run_left_s + later.time_s;
        p.stop_etas_s.push_back(p.run_left_s);
        p.run_left_m = p.run_left_m + later.length();
    }

    if (has_next) {
        p.lanes = maneuvers[f + 1].lanes;
        p.sign = maneuvers[f + 1].sign;
    }
    p.speed_limit_kph = speed_limit_at(leg, s.seg);
    return p;
}

NavProgress road_progress(const NavLeg& leg, const Snapped& s) {
    NavProgress p;
    p.along_leg_m = s.along_m;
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
    if (n == 0 || seg >= n - 1) return std::nullopt;
    const double k = portable::cos(vehicle.lat * geo::kDegToRad);
    const double kv = k * vehicle.lng;
    double best = std::numeric_limits<double>::infinity();
    LngLat nearest = shape[seg];
    bool found = false;
    for (std::size_t i = seg; i + 1 < n; ++i) {
        const LngLat a = shape[i];
        const LngLat b = shape[i + 1];
        const double dy = b.lat - a.lat;
        const double ka = k * a.lng;
        const double dx = k * b.lng - ka;
        const double len2 = dy * dy + dx * dx;
        double t = 0.0;
        if (len2 != 0.0) t = ((vehicle.lat - a.lat) * dy + (kv - ka) * dx) / len2;
        t = clamp01(t);
        const LngLat q{a.lng + (b.lng - a.lng) * t, a.lat + dy * t};
        const double d = geo::great_circle_m(vehicle, q);
        if (!found || d < best) {
            best = d;
            nearest = q;
            found = true;
        }
    }
    return ReturnToRoute{geo::initial_bearing(vehicle, nearest), best};
}

}  // namespace progress

void write_json(json::Writer& w, const ReturnToRoute& r) {
    w.begin_object();
    w.key("bearing_deg").f64(r.bearing_deg);
    w.key("distance_m").f64(r.distance_m);
    w.end_object();
}

void write_json(json::Writer& w, const NavProgress& p) {
    w.begin_object();
    w.key("along_leg_m").f64(p.along_leg_m);
    if (p.calm) w.key("calm").boolean(true);
    if (p.estimated) w.key("estimated").boolean(true);
    if (p.lanes) w.key("lanes").value(*p.lanes);
    w.key("leg").u64(p.leg);
    w.key("leg_left_m").f64(p.leg_left_m);
    w.key("leg_left_s").f64(p.leg_left_s);
    w.key("maneuver").u64(p.maneuver);
    if (p.return_to_route) {
        w.key("return_to_route");
        write_json(w, *p.return_to_route);
    }
    if (p.road_name) w.key("road_name").string(*p.road_name);
    w.key("run_left_m").f64(p.run_left_m);
    w.key("run_left_s").f64(p.run_left_s);
    if (p.sign) w.key("sign").value(*p.sign);
    w.key("snapped");
    write_json(w, p.snapped);
    if (p.speed_limit_kph) w.key("speed_limit_kph").f64(*p.speed_limit_kph);
    w.key("stop_etas_s").begin_array();
    for (double eta : p.stop_etas_s) w.f64(eta);
    w.end_array();
    w.key("stop_states").begin_array();
    for (const StopStatus& st : p.stop_states) {
        w.begin_object();
        w.key("id").string(st.id);
        w.key("state").string(to_text(st.state));
        w.end_object();
    }
    w.end_array();
    w.key("to_next_maneuver_m").f64(p.to_next_maneuver_m);
    w.end_object();
}

}  // namespace vesk
