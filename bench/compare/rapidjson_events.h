// The reference program for writing: RapidJSON's Writer given the values of
// our "route" and "progress" events, members in the same order.
#pragma once

#include "compare/common.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// Writing: RapidJSON's Writer given the same values, members in the same order.

using bench::rj::rj_key;
using bench::rj::RjWriter;
// Passes the view's length explicitly, since a string_view need not end in a zero byte.
void rj_string(RjWriter& w, std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }

// Writes a generic json::Value by visiting its variant. Each call operator handles one
// alternative, and arrays and objects recurse by visiting their elements with the same visitor.
void rj_value(RjWriter& w, const json::Value& v) {
    struct Visit {
        RjWriter& w;
        void operator()(std::nullptr_t) const { w.Null(); }
        void operator()(bool b) const { w.Bool(b); }
        void operator()(std::int64_t i) const { w.Int64(i); }
        void operator()(std::uint64_t u) const { w.Uint64(u); }
        // JSON has no form for NaN or infinity, so those are written as null instead.
        void operator()(double d) const {
            if (std::isfinite(d)) w.Double(d);
            else w.Null();
        }
        void operator()(const std::string& s) const { rj_string(w, s); }
        void operator()(const json::Array& a) const {
            w.StartArray();
            for (const json::Value& e : a) std::visit(*this, e.v);
            w.EndArray();
        }
        void operator()(const json::Object& o) const {
            w.StartObject();
            // Members are written in the object's own iteration order, so the output order follows
            // that container.
            for (const auto& [k, e] : o) {
                w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
                std::visit(*this, e.v);
            }
            w.EndObject();
        }
    };
    std::visit(Visit{w}, v.v);
}

// Writes lat before lng, keeping keys in alphabetical order like every object written here.
void rj_lnglat(RjWriter& w, const LngLat& p) {
    w.StartObject();
    rj_key(w, "lat");
    w.Double(p.lat);
    rj_key(w, "lng");
    w.Double(p.lng);
    w.EndObject();
}

// An absent text still writes its key, with null as the value.
void rj_opt_text(RjWriter& w, const std::optional<std::string>& s) {
    if (s) rj_string(w, *s);
    else w.Null();
}

// Keys appear in alphabetical order at every level to match the events being compared. Optional
// fields follow two rules: lanes, sign, speed_limits and tunnels are left out when absent or
// empty, while bearing_after, the verbal texts and traffic keep their key with null.
void rj_route(RjWriter& w, const NavRoute& route) {
    w.StartObject();
    rj_key(w, "language");
    rj_string(w, route.language);
    rj_key(w, "legs");
    w.StartArray();
    for (const NavLeg& leg : route.legs) {
        w.StartObject();
        rj_key(w, "cum");
        w.StartArray();
        for (double c : leg.cum) w.Double(c);
        w.EndArray();
        rj_key(w, "length_m");
        w.Double(leg.length_m);
        rj_key(w, "maneuvers");
        w.StartArray();
        for (const NavManeuver& m : leg.maneuvers) {
            w.StartObject();
            rj_key(w, "bearing_after");
            if (m.bearing_after) w.Double(*m.bearing_after);
            else w.Null();
            rj_key(w, "begin_shape_index");
            w.Uint64(m.begin_shape_index);
            rj_key(w, "end_shape_index");
            w.Uint64(m.end_shape_index);
            rj_key(w, "instruction");
            rj_string(w, m.instruction);
            if (m.lanes) {
                rj_key(w, "lanes");
                rj_value(w, *m.lanes);
            }
            rj_key(w, "length_m");
            w.Double(m.length_m);
            if (m.sign) {
                rj_key(w, "sign");
                rj_value(w, *m.sign);
            }
            rj_key(w, "street_names");
            w.StartArray();
            for (const std::string& s : m.street_names) rj_string(w, s);
            w.EndArray();
            rj_key(w, "time_s");
            w.Double(m.time_s);
            rj_key(w, "type");
            w.Int64(m.type);
            rj_key(w, "verbal_alert");
            rj_opt_text(w, m.verbal_alert);
            rj_key(w, "verbal_post");
            rj_opt_text(w, m.verbal_post);
            rj_key(w, "verbal_pre");
            rj_opt_text(w, m.verbal_pre);
            rj_key(w, "verbal_succinct");
            rj_opt_text(w, m.verbal_succinct);
            w.EndObject();
        }
        w.EndArray();
        rj_key(w, "shape");
        w.StartArray();
        // Shape points are written as [lng, lat] arrays, unlike snapped points, which are {lat,
        // lng} objects.
        for (const LngLat& p : leg.shape) {
            w.StartArray();
            w.Double(p.lng);
            w.Double(p.lat);
            w.EndArray();
        }
        w.EndArray();
        if (!leg.speed_limits.empty()) {
            rj_key(w, "speed_limits");
            w.StartArray();
            for (const SpeedLimitStretch& s : leg.speed_limits) {
                w.StartArray();
                w.Uint64(s.begin);
                w.Uint64(s.end);
                // A stretch with no known limit keeps three elements, with null as the third.
                if (s.limit) w.Double(*s.limit);
                else w.Null();
                w.EndArray();
            }
            w.EndArray();
        }
        rj_key(w, "time_s");
        w.Double(leg.time_s);
        if (!leg.tunnels.empty()) {
            rj_key(w, "tunnels");
            w.StartArray();
            for (const TunnelStretch& s : leg.tunnels) {
                w.StartArray();
                w.Uint64(s.begin);
                w.Uint64(s.end);
                w.EndArray();
            }
            w.EndArray();
        }
        w.EndObject();
    }
    w.EndArray();
    rj_key(w, "length_m");
    w.Double(route.length_m);
    rj_key(w, "stops");
    w.StartArray();
    w.EndArray();  // answers without returned stops
    rj_key(w, "time_s");
    w.Double(route.time_s);
    rj_key(w, "traffic");
    if (route.traffic) {
        w.StartObject();
        // Traffic members are copied in the map's iteration order, each value written generically
        // through rj_value.
        for (const auto& [k, v] : *route.traffic) {
            w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
            rj_value(w, v);
        }
        w.EndObject();
    } else {
        w.Null();
    }
    w.EndObject();
}

// The route comes before type, so the event's two keys are also alphabetical.
void rj_event(RjWriter& w, const RouteEvent& e) {
    w.StartObject();
    rj_key(w, "route");
    rj_route(w, *e.route);
    rj_key(w, "type");
    rj_string(w, "route");
    w.EndObject();
}

// Keys are alphabetical here too. The calm and estimated flags appear only when set, and always as
// true. Other optional members are omitted when empty, while stop_etas_s and stop_states are
// written even when their lists are empty.
void rj_event(RjWriter& w, const ProgressEvent& e) {
    const NavProgress& p = e.progress;
    w.StartObject();
    rj_key(w, "progress");
    w.StartObject();
    rj_key(w, "along_leg_m");
    w.Double(p.along_leg_m);
    if (p.calm) {
        rj_key(w, "calm");
        w.Bool(true);
    }
    if (p.estimated) {
        rj_key(w, "estimated");
        w.Bool(true);
    }
    if (p.lanes) {
        rj_key(w, "lanes");
        rj_value(w, *p.lanes);
    }
    rj_key(w, "leg");
    w.Uint64(p.leg);
    rj_key(w, "leg_left_m");
    w.Double(p.leg_left_m);
    rj_key(w, "leg_left_s");
    w.Double(p.leg_left_s);
    rj_key(w, "maneuver");
    w.Uint64(p.maneuver);
    if (p.return_to_route) {
        rj_key(w, "return_to_route");
        w.StartObject();
        rj_key(w, "bearing_deg");
        w.Double(p.return_to_route->bearing_deg);
        rj_key(w, "distance_m");
        w.Double(p.return_to_route->distance_m);
        w.EndObject();
    }
    if (p.road_name) {
        rj_key(w, "road_name");
        rj_string(w, *p.road_name);
    }
    rj_key(w, "run_left_m");
    w.Double(p.run_left_m);
    rj_key(w, "run_left_s");
    w.Double(p.run_left_s);
    if (p.sign) {
        rj_key(w, "sign");
        rj_value(w, *p.sign);
    }
    rj_key(w, "snapped");
    w.StartObject();
    rj_key(w, "against");
    w.Bool(p.snapped.against);
    rj_key(w, "along_m");
    w.Double(p.snapped.along_m);
    rj_key(w, "bearing");
    w.Double(p.snapped.bearing);
    rj_key(w, "off_m");
    w.Double(p.snapped.off_m);
    rj_key(w, "point");
    // The snapped point goes through rj_lnglat, so it appears as an object with lat first.
    rj_lnglat(w, p.snapped.point);
    rj_key(w, "seg");
    w.Uint64(p.snapped.seg);
    w.EndObject();
    if (p.speed_limit_kph) {
        rj_key(w, "speed_limit_kph");
        w.Double(*p.speed_limit_kph);
    }
    rj_key(w, "stop_etas_s");
    w.StartArray();
    for (double eta : p.stop_etas_s) w.Double(eta);
    w.EndArray();
    rj_key(w, "stop_states");
    w.StartArray();
    for (const StopStatus& s : p.stop_states) {
        w.StartObject();
        rj_key(w, "id");
        rj_string(w, s.id);
        rj_key(w, "state");
        // Stop states are written through to_text, so their spelling follows that function.
        rj_string(w, to_text(s.state));
        w.EndObject();
    }
    w.EndArray();
    rj_key(w, "to_next_maneuver_m");
    w.Double(p.to_next_maneuver_m);
    w.EndObject();
    // The type key comes last in alphabetical order, after the progress object is closed.
    rj_key(w, "type");
    rj_string(w, "progress");
    w.EndObject();
}

}  // namespace
