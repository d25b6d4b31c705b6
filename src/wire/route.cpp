/*
 * Reads the stop objects a host hands in and writes route records as JSON: stops, stop statuses,
 * maneuvers, legs and whole routes. Keys are ascending in each object, and optional members are
 * either left out or written as null. json_size_hint estimates a route's text length so a writer
 * can reserve once. route::write_parsed ties these together for a raw route-service answer. It
 * parses the text, reads it into a route, reserves by the hint, writes the route members and adds
 * "unusable" when guidance_fault reports one.
 */
#include "wire/route.h"

#include <cstdint>
#include <optional>

#include "json/document.h"
#include "json/utf8.h"
#include "wire/route_answer.h"
#include "wire/values.h"

namespace vesk {

// ---- stop objects from the host ----

NavStop read_stop(json::Reader& r) {
    // Only "id" and "at" are marked true and must be present; every other member keeps its NavStop
    // default when missing.
    NavStop s;
    json::Field fields[] = {
        {"id", true, [&s](json::Reader& rr) { s.id = rr.string(); }},
        {"at", true, [&s](json::Reader& rr) { s.at = read_lnglat(rr); }},
        {"order_ids", false,
         [&s](json::Reader& rr) {
             // Each order id must be a 64-bit integer.
             s.order_ids = rr.sequence<std::int64_t>([](json::Reader& e) { return e.i64(); });
         }},
        {"stop_number", false,
         [&s](json::Reader& rr) {
             // An explicit null clears the value, as for approach_m, arrive_m and approach below;
             // a missing key leaves the default.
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
             // approach is kept as a raw JSON value and is not interpreted here.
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

// The key is always written: a missing text becomes null, whereas lanes and sign are left out.
void write_opt_text(json::Writer& w, std::string_view key, const std::optional<std::string>& s) {
    w.key(key);
    if (s) w.string(*s);
    else w.null();
}

}  // namespace

// The plain stop form has no "state" member.
void write_json(json::Writer& w, const NavStop& stop) { write_stop(w, stop, std::nullopt); }

// approach, approach_m, arrive_m and extra are left out when absent or empty, while stop_number is
// always written, as null when unset; "state" sits between order_ids and stop_number to keep keys
// ascending.
void write_stop(json::Writer& w, const NavStop& stop, std::optional<StopState> state) {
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
    if (state) w.key("state").string(to_text(*state));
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
    // Each stretch is written as a compact [begin,end,name] array, not an object; the list is left
    // out when empty, as speed_limits and tunnels are below.
    if (!leg.names.empty()) {
        w.key("names").begin_array();
        for (const NameStretch& s : leg.names) {
            w.begin_array().u64(s.begin).u64(s.end).string(s.name).end_array();
        }
        w.end_array();
    }
    w.key("shape").begin_array();
    // Each point is written longitude first, as [lng,lat].
    for (const LngLat& p : leg.shape) w.begin_array().f64(p.lng).f64(p.lat).end_array();
    w.end_array();
    if (!leg.speed_limits.empty()) {
        w.key("speed_limits").begin_array();
        for (const SpeedLimitStretch& s : leg.speed_limits) {
            w.begin_array().u64(s.begin).u64(s.end);
            // An unknown limit is written as null in the third slot, so every triple keeps three
            // elements.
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

namespace {

// The members of the route object, all of whose keys sort before "unusable".
void write_route_members(json::Writer& w, const NavRoute& route) {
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
    // "traffic" is always written, as null when the route has none.
    if (route.traffic) write_object(w, *route.traffic);
    else w.null();
}

}  // namespace

// Wraps the shared members; write_parsed writes the same members into its own object so it can
// append "unusable" after them.
void write_json(json::Writer& w, const NavRoute& route) {
    w.begin_object();
    write_route_members(w, route);
    w.end_object();
}

namespace {

// Written sizes, generous for usual values: a shape point as [lng,lat] with
// six decimals and its cumulative distance with up to seventeen digits.
constexpr std::size_t kPointBytes = 44;
constexpr std::size_t kManeuverBytes = 320;  // keys, numbers and nulls of one maneuver
constexpr std::size_t kCopiedValueBytes = 128;
constexpr std::size_t kStretchBytes = 24;

// A present text counts its two quotes, so a 10-byte text adds 12 and an absent one adds 0;
// escapes are not counted.
std::size_t text_bytes(const std::optional<std::string>& s) { return s ? s->size() + 2 : 0; }

}  // namespace

// A fixed 128 bytes covers keys and fixed values; each order id adds 21, the widest signed 64-bit
// number plus its comma.
std::size_t json_size_hint(const NavStop& stop) {
    return 128 + stop.id.size() + 21 * stop.order_ids.size() + (stop.approach ? kCopiedValueBytes : 0) +
           (stop.extra.empty() ? 0 : kCopiedValueBytes);
}

std::size_t json_size_hint(const NavRoute& route) {
    // A base of 160 covers the route's own keys. For example, language "en", no traffic, no stops
    // and one leg of 100 points with no stretches or maneuvers gives 160 + 2 + 128 + 4400 = 4690.
    std::size_t n = 160 + route.language.size() + (route.traffic ? kCopiedValueBytes : 0);
    for (const NavStop& s : route.stops) n += json_size_hint(s);
    for (const NavLeg& leg : route.legs) {
        n += 128 + kPointBytes * leg.shape.size() + kStretchBytes * (leg.speed_limits.size() + leg.tunnels.size());
        for (const NameStretch& s : leg.names) n += kStretchBytes + s.name.size();
        for (const NavManeuver& m : leg.maneuvers) {
            n += kManeuverBytes + m.instruction.size() + text_bytes(m.verbal_alert) + text_bytes(m.verbal_pre) +
                 text_bytes(m.verbal_post) + text_bytes(m.verbal_succinct) + (m.lanes ? kCopiedValueBytes : 0) +
                 (m.sign ? kCopiedValueBytes : 0);
            // Each street name adds two quotes and a separating comma.
            for (const std::string& name : m.street_names) n += name.size() + 3;
        }
    }
    return n;
}

namespace route {

// Every failure becomes an {"error": ...} object instead of an exception, so the writer always
// receives exactly one JSON object.
void write_parsed(json::Writer& w, std::string_view answer) {
    const json::DocumentResult parsed = json::parse_document(answer);
    if (!parsed.document) {
        // An answer that does not parse gives "not JSON", without the parser's details.
        w.begin_object().key("error").string("not JSON").end_object();
        return;
    }
    RouteResult result = read_superroute_answer(parsed.document->root());
    if (!result.route) {
        // The answer reader's own message is passed through.
        w.begin_object().key("error").string(result.error).end_object();
        return;
    }
    // Room for the whole text at once: no regrowth, no copy.
    w.reserve(json_size_hint(*result.route));
    w.begin_object();
    // The members go in directly instead of through write_json(NavRoute), so one more member can
    // be appended before the object closes.
    write_route_members(w, *result.route);
    // What vesk_route_answer would do with it: a route that cannot be guided along counts as a failure.
    if (const std::string fault = route::guidance_fault(*result.route, 0); !fault.empty())
        w.key("unusable").string(fault);
    w.end_object();
}

}  // namespace route

}  // namespace vesk
