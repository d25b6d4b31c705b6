#include "core/route.h"

#include <algorithm>

#include "json/reader.h"
#include "json/writer.h"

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
        double cos_prev = geo::cos_lat(leg.shape[0]);
        for (std::size_t i = 1; i < n; ++i) {
            const double cos_here = geo::cos_lat(leg.shape[i]);
            sum = sum + geo::great_circle_m(leg.shape[i - 1], leg.shape[i], cos_prev, cos_here);
            leg.cum[i] = sum;
            cos_prev = cos_here;
        }
    }
    leg.index_maneuvers();
    return leg;
}

void NavLeg::index_maneuvers() {
    const std::size_t n = maneuvers.size();
    maneuvers_sorted = true;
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
    std::size_t count = static_cast<std::size_t>(std::upper_bound(cum.begin(), end, x) - cum.begin());
    std::size_t c = count == 0 ? 0 : count - 1;
    c = std::min(c, n - 2);
    double t = 0.0;
    if (cum[c] != cum[c + 1]) {
        t = (x - cum[c]) / (cum[c + 1] - cum[c]);
        t = geo::min_num(geo::max_num(t, 0.0), 1.0);
    }
    const LngLat& a = shape[c];
    const LngLat& b = shape[c + 1];
    LegPlace p;
    p.point = LngLat{a.lng + t * (b.lng - a.lng), a.lat + t * (b.lat - a.lat)};
    p.seg = c;
    p.bearing = geo::initial_bearing(a, b);
    return p;
}

std::size_t NavLeg::maneuver_at(std::size_t seg) const {
    const std::size_t n = maneuvers.size();
    if (n == 0) return 0;
    const std::uint64_t s = seg;
    if (maneuvers_sorted) {
        auto it = std::upper_bound(maneuvers.begin(), maneuvers.end(), s,
                                   [](std::uint64_t v, const NavManeuver& m) { return v < m.begin_shape_index; });
        const auto idx = static_cast<std::size_t>(it - maneuvers.begin());
        return idx == 0 ? 0 : idx - 1;
    }
    for (std::size_t i = n; i > 0; --i) {
        if (maneuvers[i - 1].begin_shape_index <= s) return i - 1;
    }
    return 0;
}

double NavLeg::time_after(std::size_t f) const {
    if (maneuver_time_after.size() == maneuvers.size()) {
        return f < maneuver_time_after.size() ? maneuver_time_after[f] : 0.0;
    }
    // Derived fields not computed (a leg assembled by hand): sum directly.
    double sum = 0.0;
    for (std::size_t j = f + 1; j < maneuvers.size(); ++j) sum += maneuvers[j].time_s;
    return sum;
}

std::optional<LngLat> NavStop::portal() const {
    if (!approach) return std::nullopt;
    const json::Value* portal = approach->find("portal");
    if (portal == nullptr || !portal->is_object()) return std::nullopt;
    const json::Value* lng = portal->find("lng");
    const json::Value* lat = portal->find("lat");
    if (lng == nullptr || lat == nullptr || !lng->is_number() || !lat->is_number()) return std::nullopt;
    return LngLat{*lng->as_f64(), *lat->as_f64()};
}

std::string_view to_text(StopState state) {
    switch (state) {
        case StopState::Pending: return "pending";
        case StopState::Approaching: return "approaching";
        case StopState::Awaiting: return "awaiting";
        case StopState::Done: return "done";
        case StopState::Skipped: return "skipped";
    }
    return "pending";
}

NavRoute NavRoute::from_legs(std::vector<NavLeg> legs) {
    NavRoute route;
    route.legs = std::move(legs);
    double length = 0.0;
    double time = 0.0;
    for (const NavLeg& leg : route.legs) {
        length = length + leg.length_m;
        time = time + leg.time_s;
    }
    route.length_m = length;
    route.time_s = time;
    return route;
}

std::optional<std::string> NavRoute::traffic_snapshot() const {
    if (!traffic) return std::nullopt;
    auto it = traffic->find("snapshot");
    if (it == traffic->end()) return std::nullopt;
    const std::string* s = it->second.as_string();
    if (s == nullptr) return std::nullopt;
    return *s;
}

// ---- stop objects from the host ----

NavStop read_stop(json::Reader& r) {
    NavStop s;
    json::Field fields[] = {
        {"id", true, [&s](json::Reader& rr) { s.id = rr.string(); }},
        {"at", true, [&s](json::Reader& rr) { s.at = read_lnglat(rr); }},
        {"order_ids", false,
         [&s](json::Reader& rr) {
             s.order_ids = rr.sequence<std::int64_t>([](json::Reader& e) { return e.i64(); });
         }},
        {"stop_number", false,
         [&s](json::Reader& rr) {
             if (rr.take_null()) s.stop_number.reset();
             else s.stop_number = rr.i64();
         }},
        {"is_end", false, [&s](json::Reader& rr) { s.is_end = rr.boolean(); }},
        {"approach_m", false,
         [&s](json::Reader& rr) {
             if (rr.take_null()) s.approach_m.reset();
             else s.approach_m = rr.f64();
         }},
        {"arrive_m", false,
         [&s](json::Reader& rr) {
             if (rr.take_null()) s.arrive_m.reset();
             else s.arrive_m = rr.f64();
         }},
        {"approach", false,
         [&s](json::Reader& rr) {
             if (rr.take_null()) s.approach.reset();
             else s.approach = rr.value();
         }},
        {"extra", false, [&s](json::Reader& rr) { s.extra = rr.object(); }},
    };
    json::read_record(r, "NavStop", fields);
    return s;
}

std::vector<NavStop> read_stops(json::Reader& r) {
    return r.sequence<NavStop>([](json::Reader& rr) { return read_stop(rr); });
}

// ---- JSON forms ----

namespace {

void write_object(json::Writer& w, const json::Object& o) {
    w.begin_object();
    for (const auto& [k, v] : o) w.key(k).value(v);
    w.end_object();
}

void write_opt_text(json::Writer& w, std::string_view key, const std::optional<std::string>& s) {
    w.key(key);
    if (s) w.string(*s);
    else w.null();
}

}  // namespace

void write_json(json::Writer& w, const NavStop& stop) {
    w.begin_object();
    if (stop.approach) w.key("approach").value(*stop.approach);
    if (stop.approach_m) w.key("approach_m").f64(*stop.approach_m);
    if (stop.arrive_m) w.key("arrive_m").f64(*stop.arrive_m);
    w.key("at");
    write_json(w, stop.at);
    if (!stop.extra.empty()) {
        w.key("extra");
        write_object(w, stop.extra);
    }
    w.key("id").string(stop.id);
    w.key("is_end").boolean(stop.is_end);
    w.key("order_ids").begin_array();
    for (std::int64_t id : stop.order_ids) w.i64(id);
    w.end_array();
    w.key("stop_number");
    if (stop.stop_number) w.i64(*stop.stop_number);
    else w.null();
    w.end_object();
}

void write_json(json::Writer& w, const StopStatus& status) {
    w.begin_object();
    w.key("id").string(status.id);
    w.key("state").string(to_text(status.state));
    w.end_object();
}

void write_json(json::Writer& w, const NavManeuver& m) {
    w.begin_object();
    w.key("bearing_after");
    if (m.bearing_after) w.f64(*m.bearing_after);
    else w.null();
    w.key("begin_shape_index").u64(m.begin_shape_index);
    w.key("end_shape_index").u64(m.end_shape_index);
    w.key("instruction").string(m.instruction);
    if (m.lanes) w.key("lanes").value(*m.lanes);
    w.key("length_m").f64(m.length_m);
    if (m.sign) w.key("sign").value(*m.sign);
    w.key("street_names").begin_array();
    for (const std::string& s : m.street_names) w.string(s);
    w.end_array();
    w.key("time_s").f64(m.time_s);
    w.key("type").i64(m.type);
    write_opt_text(w, "verbal_alert", m.verbal_alert);
    write_opt_text(w, "verbal_post", m.verbal_post);
    write_opt_text(w, "verbal_pre", m.verbal_pre);
    write_opt_text(w, "verbal_succinct", m.verbal_succinct);
    w.end_object();
}

void write_json(json::Writer& w, const NavLeg& leg) {
    w.begin_object();
    w.key("cum").begin_array();
    for (double c : leg.cum) w.f64(c);
    w.end_array();
    w.key("length_m").f64(leg.length_m);
    w.key("maneuvers").begin_array();
    for (const NavManeuver& m : leg.maneuvers) write_json(w, m);
    w.end_array();
    if (!leg.names.empty()) {
        w.key("names").begin_array();
        for (const NameStretch& s : leg.names) {
            w.begin_array().u64(s.begin).u64(s.end).string(s.name).end_array();
        }
        w.end_array();
    }
    w.key("shape").begin_array();
    for (const LngLat& p : leg.shape) w.begin_array().f64(p.lng).f64(p.lat).end_array();
    w.end_array();
    if (!leg.speed_limits.empty()) {
        w.key("speed_limits").begin_array();
        for (const SpeedLimitStretch& s : leg.speed_limits) {
            w.begin_array().u64(s.begin).u64(s.end);
            if (s.limit) w.f64(*s.limit);
            else w.null();
            w.end_array();
        }
        w.end_array();
    }
    w.key("time_s").f64(leg.time_s);
    if (!leg.tunnels.empty()) {
        w.key("tunnels").begin_array();
        for (const TunnelStretch& s : leg.tunnels) w.begin_array().u64(s.begin).u64(s.end).end_array();
        w.end_array();
    }
    w.end_object();
}

void write_json(json::Writer& w, const NavRoute& route) {
    w.begin_object();
    w.key("language").string(route.language);
    w.key("legs").begin_array();
    for (const NavLeg& leg : route.legs) write_json(w, leg);
    w.end_array();
    w.key("length_m").f64(route.length_m);
    w.key("stops").begin_array();
    for (const NavStop& s : route.stops) write_json(w, s);
    w.end_array();
    w.key("time_s").f64(route.time_s);
    w.key("traffic");
    if (route.traffic) write_object(w, *route.traffic);
    else w.null();
    w.end_object();
}

namespace {

// Written sizes, generous for usual values: a shape point as [lng,lat] with
// six decimals and its cumulative distance with up to seventeen digits.
constexpr std::size_t kPointBytes = 44;
constexpr std::size_t kManeuverBytes = 320;  // keys, numbers and nulls of one maneuver
constexpr std::size_t kCopiedValueBytes = 128;
constexpr std::size_t kStretchBytes = 24;

std::size_t text_bytes(const std::optional<std::string>& s) { return s ? s->size() + 2 : 0; }

}  // namespace

std::size_t json_size_hint(const NavStop& stop) {
    return 128 + stop.id.size() + 21 * stop.order_ids.size() + (stop.approach ? kCopiedValueBytes : 0) +
           (stop.extra.empty() ? 0 : kCopiedValueBytes);
}

std::size_t json_size_hint(const NavRoute& route) {
    std::size_t n = 160 + route.language.size() + (route.traffic ? kCopiedValueBytes : 0);
    for (const NavStop& s : route.stops) n += json_size_hint(s);
    for (const NavLeg& leg : route.legs) {
        n += 128 + kPointBytes * leg.shape.size() + kStretchBytes * (leg.speed_limits.size() + leg.tunnels.size());
        for (const NameStretch& s : leg.names) n += kStretchBytes + s.name.size();
        for (const NavManeuver& m : leg.maneuvers) {
            n += kManeuverBytes + m.instruction.size() + text_bytes(m.verbal_alert) + text_bytes(m.verbal_pre) +
                 text_bytes(m.verbal_post) + text_bytes(m.verbal_succinct) + (m.lanes ? kCopiedValueBytes : 0) +
                 (m.sign ? kCopiedValueBytes : 0);
            for (const std::string& name : m.street_names) n += name.size() + 3;
        }
    }
    return n;
}

}  // namespace vesk
