#include "core/snap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// A NaN parameter falls to 0.
double clamp01(double t) { return geo::min_num(geo::max_num(t, 0.0), 1.0); }

void write_opt(json::Writer& w, const std::optional<double>& v) {
    if (v) w.f64(*v); else w.null();
}

}  // namespace

void LegSnapper::reset() {
    ahead_m = reset_ahead_m;
    behind_m = reset_behind_m;
    heading_min_speed = reset_heading_min_speed;
    reached_m = 0.0;
    last_seg = 0;
    slack_m = 0.0;
}

std::size_t segment_at_or_before(const NavLeg& leg, double along) {
    const auto& cum = leg.cum;
    if (cum.size() < 2) return 0;
    // Number of entries <= along, minus one.
    const auto count = static_cast<std::size_t>(std::upper_bound(cum.begin(), cum.end(), along) - cum.begin());
    const std::size_t c = count == 0 ? 0 : count - 1;
    return std::min(c, cum.size() - 2);
}

void LegSnapper::reset_at(const NavLeg& leg, double reached) {
    reset();
    reached_m = reached;
    last_seg = segment_at_or_before(leg, reached);
}

std::optional<Snapped> LegSnapper::snap(const NavLeg& leg, const NavFix& fix) {
    const auto& shape = leg.shape;
    const auto& cum = leg.cum;
    const std::size_t n = std::min(shape.size(), cum.size());
    if (n < 2) return std::nullopt;

    const double speed = fix.speed.value_or(0.0);
    // A NaN speed compares false and so never qualifies.
    const bool use_course = fix.course.has_value() && speed >= heading_min_speed;
    const double course = use_course ? *fix.course : 0.0;

    const double floor_m = reached_m - behind_m;
    std::size_t s = std::min(last_seg, n - 1);
    while (s > 0 && cum[s] > floor_m) --s;
    if (s >= n - 1) return std::nullopt;

    const double limit_m = reached_m + ahead_m + slack_m;
    const LngLat p = fix.at;
    // The fix is the first point of every distance and the centre of the flat frame.
    const double k = std::cos(p.lat * geo::kDegToRad);
    const double kp = k * p.lng;

    double best = std::numeric_limits<double>::infinity();
    bool found = false;
    Snapped out{};
    for (std::size_t i = s; i + 1 < n; ++i) {
        if (cum[i] > limit_m) break;
        const LngLat a = shape[i];
        const LngLat b = shape[i + 1];
        const double dy = b.lat - a.lat;
        const double ka = k * a.lng;
        const double dx = k * b.lng - ka;
        const double len2 = dy * dy + dx * dx;
        double t = 0.0;
        if (len2 != 0.0) t = ((p.lat - a.lat) * dy + (kp - ka) * dx) / len2;
        t = clamp01(t);
        const double along = cum[i] + t * (cum[i + 1] - cum[i]);
        if (along < floor_m) continue;
        const LngLat q{a.lng + (b.lng - a.lng) * t, a.lat + dy * t};
        const double d = geo::great_circle_m(p, q);
        double score = d;
        bool against = false;
        double bearing = 0.0;
        if (use_course) {
            bearing = geo::initial_bearing(a, b);
            const double h = geo::heading_gap(course, bearing);
            score = d + (h > 100.0 ? 1000.0 : 0.25 * h);
            against = h > 120.0;
        }
        if (score < best) {
            best = score;
            found = true;
            out.seg = i;
            out.along_m = along;
            out.point = q;
            out.bearing = bearing;  // filled below when the course was not used
            out.off_m = d;
            out.against = against;
        }
    }
    if (!found) return std::nullopt;
    if (!use_course) out.bearing = geo::initial_bearing(shape[out.seg], shape[out.seg + 1]);

    // A NaN along leaves reached_m as it was.
    reached_m = geo::max_num(reached_m, out.along_m);
    last_seg = out.seg;
    slack_m = 0.0;
    return out;
}

void write_json(json::Writer& w, const Snapped& s) {
    w.begin_object();
    w.key("against").boolean(s.against);
    w.key("along_m").f64(s.along_m);
    w.key("bearing").f64(s.bearing);
    w.key("off_m").f64(s.off_m);
    w.key("point");
    write_json(w, s.point);
    w.key("seg").u64(s.seg);
    w.end_object();
}

void write_json(json::Writer& w, const NavFix& f) {
    w.begin_object();
    w.key("accuracy");
    write_opt(w, f.accuracy);
    w.key("at");
    write_json(w, f.at);
    w.key("course");
    write_opt(w, f.course);
    w.key("speed");
    write_opt(w, f.speed);
    w.key("time").i64(f.time);
    w.end_object();
}

}  // namespace vesk
