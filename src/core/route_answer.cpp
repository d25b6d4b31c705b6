// Reading routing-service answers. The reader is lenient: only the trip, its
// legs, each leg's shape and each returned stop's position are required;
// every other member takes its default when missing or of another type.
// Numbers from outside become integers by saturating truncation, so no value
// can overflow an index or size an allocation.

#include <cstdint>
#include <limits>
#include <string>

#include "core/route.h"
#include "json/parse.h"
#include "json/writer.h"

namespace vesk {

namespace {

using json::Value;

// Lengths in the answer are in the trip's units, and this factor turns them into metres. Only the
// text "miles" picks it; a missing or any other "units" falls back to kilometres. For example, a
// maneuver length of 2.5 miles becomes 4023.36 m.
constexpr double kMetresPerMile = 1609.344;
constexpr double kMetresPerKm = 1000.0;

// Truncation toward zero, saturating at the range; NaN gives 0.
std::int64_t saturate_i64(double d) {
    // `d == d` fails only for NaN. Every range test comes before the cast, because casting an
    // out-of-range double to an integer is undefined. 0x1p63 is 2^63 exactly, the first double
    // above the int64 range, while -2^63 itself still casts exactly.
    if (!(d == d)) return 0;
    if (d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (d < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::uint64_t saturate_u64(double d) {
    // Values between -1 and 0, such as -0.7, pass this test and truncate to 0 in the cast, which
    // is defined because 0 is representable.
    if (!(d > -1.0)) return 0;  // NaN and negatives below the truncation to 0
    // 0x1p64 is 2^64, so every double below it truncates to a value that fits a uint64.
    if (d >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

// A JSON number as a signed / unsigned integer; integers keep every digit.
std::int64_t number_to_i64(const Value& v) {
    // The value's variant holds an int64, a uint64 or a double, and each is handled on its own. An
    // int64 is returned unchanged, while a uint64 above the int64 maximum (say 2^63) saturates to
    // that maximum.
    if (const auto* i = std::get_if<std::int64_t>(&v.v)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&v.v)) {
        return *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(*u);
    }
    if (const auto* d = std::get_if<double>(&v.v)) return saturate_i64(*d);
    // Callers check is_number first, so this 0 is reached only for a non-number passed directly.
    return 0;
}

std::uint64_t number_to_u64(const Value& v) {
    // A negative integer saturates to 0, so -3 gives 0 and never wraps to a huge index.
    if (const auto* i = std::get_if<std::int64_t>(&v.v)) return *i < 0 ? 0 : static_cast<std::uint64_t>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v.v)) return *u;
    if (const auto* d = std::get_if<double>(&v.v)) return saturate_u64(*d);
    return 0;
}

// The build fails where size_t is narrower than 64 bits, so the unsigned results above fit shape
// indexes unchanged.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "shape indexes are 64-bit");

// -1, 0 or 1 for two JSON numbers; integers are compared exactly.
int compare_numbers(const Value& a, const Value& b) {
    const auto* ai = std::get_if<std::int64_t>(&a.v);
    const auto* au = std::get_if<std::uint64_t>(&a.v);
    const auto* bi = std::get_if<std::int64_t>(&b.v);
    const auto* bu = std::get_if<std::uint64_t>(&b.v);
    if ((ai || au) && (bi || bu)) {
        // Mixed signedness: a negative signed value is always the smaller, and otherwise both
        // sides compare as uint64. For example, -1 against 0u gives -1, and 5 against 5u gives 0.
        if (ai && bu) return *ai < 0 || static_cast<std::uint64_t>(*ai) < *bu ? -1 : (static_cast<std::uint64_t>(*ai) == *bu ? 0 : 1);
        if (au && bi) return *bi < 0 || *au > static_cast<std::uint64_t>(*bi) ? 1 : (*au == static_cast<std::uint64_t>(*bi) ? 0 : -1);
        if (ai) return *ai < *bi ? -1 : (*ai == *bi ? 0 : 1);
        return *au < *bu ? -1 : (*au == *bu ? 0 : 1);
    }
    // At least one side is a double here, so both are compared as doubles. Both must be numbers,
    // because as_f64 is dereferenced without a check.
    const double x = *a.as_f64();
    const double y = *b.as_f64();
    return x < y ? -1 : (x == y ? 0 : 1);
}

std::optional<double> number_member(const Value& obj, std::string_view key) {
    const Value* v = obj.find(key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->as_f64();
}

// Only a JSON boolean true counts; the number 1 or the text "true" reads as false.
bool is_true(const Value* v) { return v != nullptr && v->as_bool() != nullptr && *v->as_bool(); }

const std::string* text_member(const Value& obj, std::string_view key) {
    const Value* v = obj.find(key);
    return v == nullptr ? nullptr : v->as_string();
}

// A spoken text: absent when missing, not a text, or empty.
std::optional<std::string> voice_text(const Value& obj, std::string_view key) {
    const std::string* s = text_member(obj, key);
    if (s == nullptr || s->empty()) return std::nullopt;
    return *s;
}

// A JSON null is treated as missing, and any other value is copied whole, whatever its type.
std::optional<json::Value> copied(const Value& obj, std::string_view key) {
    const Value* v = obj.find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return *v;
}

// A non-object still yields a default maneuver, which the caller pushes, so the maneuver list
// keeps the answer's count and order. Length is scaled to metres by `factor`, while time is taken
// unscaled.
NavManeuver read_maneuver(const Value& m, double factor) {
    NavManeuver out;
    if (!m.is_object()) return out;
    if (const Value* v = m.find("type"); v != nullptr && v->is_number()) out.type = number_to_i64(*v);
    if (const std::string* s = text_member(m, "instruction")) out.instruction = *s;
    out.verbal_alert = voice_text(m, "verbal_transition_alert_instruction");
    out.verbal_pre = voice_text(m, "verbal_pre_transition_instruction");
    out.verbal_post = voice_text(m, "verbal_post_transition_instruction");
    out.verbal_succinct = voice_text(m, "verbal_succinct_transition_instruction");
    if (const Value* v = m.find("begin_shape_index"); v != nullptr && v->is_number())
        out.begin_shape_index = number_to_u64(*v);
    if (const Value* v = m.find("end_shape_index"); v != nullptr && v->is_number())
        out.end_shape_index = number_to_u64(*v);
    if (auto len = number_member(m, "length")) out.length_m = *len * factor;
    if (auto time = number_member(m, "time")) out.time_s = *time;
    // A non-array is ignored and non-text entries are skipped, so ["Main St", 4, null] yields one
    // name.
    if (const Value* v = m.find("street_names"); v != nullptr) {
        if (const json::Array* names = v->as_array()) {
            for (const Value& n : *names) {
                if (const std::string* s = n.as_string()) out.street_names.push_back(*s);
            }
        }
    }
    out.bearing_after = number_member(m, "bearing_after");
    out.lanes = copied(m, "lanes");
    out.sign = copied(m, "sign");
    return out;
}

struct Flags {
    bool toll = false;
    bool highway = false;
    bool ferry = false;
};

// Totals of a summary object; 0 when there is no summary or a member is not a number.
void read_totals(const Value* summary, double factor, double& length_m, double& time_s) {
    // Both outputs are reset first, so a missing summary leaves zeros rather than the caller's
    // earlier values.
    length_m = 0.0;
    time_s = 0.0;
    if (summary == nullptr || !summary->is_object()) return;
    if (auto len = number_member(*summary, "length")) length_m = *len * factor;
    if (auto time = number_member(*summary, "time")) time_s = *time;
}

// Unlike is_true, this returns nullopt when the flag is missing or not a boolean, so an explicit
// false can be told apart from no answer; the trip-level flags rely on this.
std::optional<bool> bool_member(const Value* obj, std::string_view key) {
    if (obj == nullptr || !obj->is_object()) return std::nullopt;
    const Value* v = obj->find(key);
    if (v == nullptr || v->as_bool() == nullptr) return std::nullopt;
    return *v->as_bool();
}

// A result with no route and only the error text; callers test `route` to tell failure from
// success.
RouteResult fail(std::string text) {
    RouteResult r;
    r.error = std::move(text);
    return r;
}

}  // namespace

namespace route {

// Each entry reads as [begin, end, value?]. Entries that are not arrays, have fewer than two
// elements, have non-numeric bounds, a negative begin or begin above end are dropped. For example,
// [[2,7,50],[5,3],[-1,4]] keeps only begin 2, end 7, value 50.
std::vector<Stretch> stretches(const json::Value* list) {
    std::vector<Stretch> out;
    if (list == nullptr) return out;
    const json::Array* entries = list->as_array();
    if (entries == nullptr) return out;
    for (const Value& entry : *entries) {
        const json::Array* e = entry.as_array();
        if (e == nullptr || e->size() < 2) continue;
        const Value& b = (*e)[0];
        const Value& en = (*e)[1];
        if (!b.is_number() || !en.is_number()) continue;
        if (*b.as_f64() < 0.0) continue;
        // Order is checked on the raw numbers before truncation. Because begin is non-negative and
        // end is at least begin, neither bound saturates to 0 below. Fractions truncate, so [2.2,
        // 2.9] becomes 2..2.
        if (compare_numbers(b, en) > 0) continue;
        Stretch s;
        s.begin = number_to_u64(b);
        s.end = number_to_u64(en);
        if (e->size() >= 3) s.value = (*e)[2];
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace route

// A null argument leaves both lists as they were; otherwise both are replaced, even when the
// answer has neither member. A stretch whose limit is missing, not a number or not positive is
// still kept, with no limit.
void NavLeg::read_attributes(const json::Value* attributes) {
    if (attributes == nullptr) return;
    speed_limits.clear();
    tunnels.clear();
    for (route::Stretch& s : route::stretches(attributes->find("speed_limits"))) {
        SpeedLimitStretch out{s.begin, s.end, std::nullopt};
        if (s.value && s.value->is_number()) {
            const double limit = *s.value->as_f64();
            if (limit > 0.0) out.limit = limit;
        }
        speed_limits.push_back(out);
    }
    for (route::Stretch& s : route::stretches(attributes->find("tunnels"))) {
        tunnels.push_back(TunnelStretch{s.begin, s.end});
    }
}

// The answer may wrap the trip in "trip" or be the trip itself; a null "trip" also falls back to
// the answer. Alternatives, probes and progress are read from the answer, while traffic, units and
// language are read from the trip.
RouteResult NavRoute::from_spath(const json::Value& answer) {
    const Value* trip = &answer;
    if (const Value* t = answer.find("trip"); t != nullptr && !t->is_null()) trip = t;
    if (!trip->is_object()) return fail("no trip");
    const Value* legs = trip->find("legs");
    if (legs == nullptr || !legs->is_array()) return fail("no legs");

    const std::string* units = text_member(*trip, "units");
    const double factor = units != nullptr && *units == "miles" ? kMetresPerMile : kMetresPerKm;

    NavRoute route;
    // These flags are collected across every leg, for use when the trip summary gives no flag.
    Flags any_maneuver;  // some maneuver of some leg says true
    const json::Array& leg_values = *legs->as_array();
    route.legs.reserve(leg_values.size());
    for (const Value& lv : leg_values) {
        const std::string* shape = text_member(lv, "shape");
        // One leg without a text shape fails the whole answer, and the legs already read are
        // discarded.
        if (shape == nullptr) return fail("a leg without its shape");

        std::vector<NavManeuver> maneuvers;
        Flags leg_maneuver;
        // A missing or non-array "maneuvers" gives an empty list, not a failure.
        if (const Value* mv = lv.find("maneuvers"); mv != nullptr && mv->is_array()) {
            const json::Array& ms = *mv->as_array();
            maneuvers.reserve(ms.size());
            for (const Value& m : ms) {
                maneuvers.push_back(read_maneuver(m, factor));
                leg_maneuver.toll = leg_maneuver.toll || is_true(m.find("toll"));
                leg_maneuver.highway = leg_maneuver.highway || is_true(m.find("highway"));
                leg_maneuver.ferry = leg_maneuver.ferry || is_true(m.find("ferry"));
            }
        }
        const Value* summary = lv.find("summary");
        double length_m = 0.0;
        double time_s = 0.0;
        read_totals(summary, factor, length_m, time_s);

        NavLeg leg = NavLeg::make(geo::decode_polyline(*shape), std::move(maneuvers), length_m, time_s);
        leg.read_attributes(lv.find("attributes"));
        // A leg summary that says true wins; false or nothing defers to the maneuvers.
        leg.has_toll = bool_member(summary, "has_toll").value_or(false) || leg_maneuver.toll;
        leg.has_highway = bool_member(summary, "has_highway").value_or(false) || leg_maneuver.highway;
        leg.has_ferry = bool_member(summary, "has_ferry").value_or(false) || leg_maneuver.ferry;
        any_maneuver.toll = any_maneuver.toll || leg_maneuver.toll;
        any_maneuver.highway = any_maneuver.highway || leg_maneuver.highway;
        any_maneuver.ferry = any_maneuver.ferry || leg_maneuver.ferry;
        route.legs.push_back(std::move(leg));
    }

    const Value* summary = trip->find("summary");
    read_totals(summary, factor, route.length_m, route.time_s);
    // A trip summary that gives the flag wins, whichever way.
    route.has_toll = bool_member(summary, "has_toll").value_or(any_maneuver.toll);
    route.has_highway = bool_member(summary, "has_highway").value_or(any_maneuver.highway);
    route.has_ferry = bool_member(summary, "has_ferry").value_or(any_maneuver.ferry);
    // With a single leg, route-level flags are copied down to it. For example, a trip summary with
    // has_toll true makes that leg's has_toll true even if neither its summary nor its maneuvers
    // said so. With several legs, a trip flag cannot be tied to any one leg.
    if (route.legs.size() == 1) {
        NavLeg& leg = route.legs[0];
        leg.has_toll = leg.has_toll || route.has_toll;
        leg.has_highway = leg.has_highway || route.has_highway;
        leg.has_ferry = leg.has_ferry || route.has_ferry;
    }

    // "alternatives" is preferred; "alternates" is read only when the first is missing or not an
    // array.
    const Value* alts = answer.find("alternatives");
    if (alts == nullptr || !alts->is_array()) alts = answer.find("alternates");
    if (alts != nullptr && alts->is_array()) {
        for (const Value& a : *alts->as_array()) {
            if (!a.is_object()) continue;
            // Each alternative is read by this same function, so it may carry alternatives of its
            // own. An alternative that fails or has no legs is dropped silently and never fails
            // the main route.
            RouteResult alt = from_spath(a);
            if (!alt.route || alt.route->legs.empty()) continue;
            route.alternatives.push_back(std::move(*alt.route));
        }
    }

    // These members are overwritten only when they are booleans, so otherwise the route keeps its
    // defaults.
    if (const Value* v = answer.find("probes"); v != nullptr && v->as_bool() != nullptr) route.probes = *v->as_bool();
    if (const Value* v = answer.find("progress"); v != nullptr && v->as_bool() != nullptr)
        route.progress = *v->as_bool();
    if (const Value* v = trip->find("traffic"); v != nullptr && v->is_object()) route.traffic = *v->as_object();
    if (const std::string* lang = text_member(*trip, "language")) route.language = *lang;

    RouteResult out;
    out.route = std::move(route);
    return out;
}

// The route is read by from_spath first, and its failure is returned unchanged. Stops are read
// from the answer itself, not from the trip. One stop without a numeric lat or lng fails the whole
// result, discarding the route already read.
RouteResult NavRoute::from_superroute(const json::Value& answer) {
    RouteResult result = from_spath(answer);
    if (!result.route) return result;
    NavRoute& route = *result.route;

    const Value* stops = answer.find("stops");
    const Value* session = answer.find("session");
    const bool stops_array = stops != nullptr && stops->is_array();
    // A route owns its stops only when a stops array comes with no session, or with a null
    // session.
    route.own_stops = stops_array && (session == nullptr || session->is_null());
    if (!stops_array) return result;

    const json::Array& elems = *stops->as_array();
    route.stops.reserve(elems.size());
    // k is the 1-based position in the stops array and counts every element, so the fallback id
    // "stop-3" always names the third element.
    std::size_t k = 0;
    for (const Value& e : elems) {
        ++k;
        NavStop stop;
        auto lat = number_member(e, "lat");
        if (!lat) return fail("a stop without lat");
        auto lng = number_member(e, "lng");
        if (!lng) return fail("a stop without lng");
        // LngLat takes longitude first, the reverse of the order in which they are read.
        stop.at = LngLat{*lng, *lat};
        if (const Value* ids = e.find("order_ids"); ids != nullptr && ids->is_array()) {
            for (const Value& id : *ids->as_array()) {
                // Non-numeric ids are skipped, and fractional ones truncate, so 7.9 becomes 7.
                if (id.is_number()) stop.order_ids.push_back(number_to_i64(id));
            }
        }
        stop.is_end = is_true(e.find("end"));
        if (const Value* n = e.find("stop_number"); n != nullptr && n->is_number()) stop.stop_number = number_to_i64(*n);
        if (const Value* a = e.find("approach"); a != nullptr && a->is_object()) stop.approach = *a;
        if (const Value* x = e.find("extra"); x != nullptr && x->is_object()) stop.extra = *x->as_object();

        // An end stop is "end". Otherwise the order ids are joined by commas, so [12, 7] gives
        // "12,7", or, failing those, the id is "stop-" and its position.
        if (stop.is_end) {
            stop.id = "end";
        } else if (!stop.order_ids.empty()) {
            for (std::size_t i = 0; i < stop.order_ids.size(); ++i) {
                if (i > 0) stop.id += ',';
                stop.id += std::to_string(stop.order_ids[i]);
            }
        } else {
            stop.id = "stop-" + std::to_string(k);
        }
        route.stops.push_back(std::move(stop));
    }
    return result;
}

namespace route {

// Always returns JSON text: an error object for input that is not UTF-8 or fails to parse, an
// error object carrying the reader's message, or the written route.
std::string parse_to_json(std::string_view answer) {
    // Text that is not UTF-8 is not JSON either, whoever calls this.
    if (!json::valid_utf8(answer)) return R"({"error":"not JSON"})";
    json::ParseResult parsed = json::parse(answer);
    if (!parsed.value) return R"({"error":"not JSON"})";
    RouteResult result = NavRoute::from_superroute(*parsed.value);
    if (!result.route) {
        json::Writer w;
        w.begin_object().key("error").string(result.error).end_object();
        return w.take();
    }
    // The route object is usually somewhat larger than the answer (a shape
    // point takes a few bytes encoded, some forty written out): one allocation
    // up front instead of a chain of regrowths.
    std::string buffer;
    // For example, a 10,000-byte answer reserves 20,256 bytes before writing.
    buffer.reserve(answer.size() * 2 + 256);
    json::Writer w(std::move(buffer));
    write_json(w, *result.route);
    return w.take();
}

}  // namespace route

}  // namespace vesk
