// Reading routing-service answers. The reader is lenient: only the trip, its
// legs, each leg's shape and each returned stop's position are required;
// every other member takes its default when missing or of another type.
// Numbers from outside become integers by saturating truncation, so no value
// can overflow an index or size an allocation.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "wire/route_answer.h"

namespace vesk {

namespace {

using json::View;
using Found = std::optional<View>;  // a member that may be missing

constexpr double kMetresPerMile = 1609.344;
constexpr double kMetresPerKm = 1000.0;

// Truncation toward zero, saturating at the range; NaN gives 0.
std::int64_t saturate_i64(double d) {
    // `!(d == d)` holds only for NaN. Any double at or above 2^63 lies past the int64 range and
    // saturates. -2^63 itself is representable, so it reaches the cast and keeps its value.
    if (!(d == d)) return 0;
    if (d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (d < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::uint64_t saturate_u64(double d) {
    if (!(d > -1.0)) return 0;  // NaN and negatives below the truncation to 0
    // 2^64 is the first double past the uint64 range, so 1e20 gives the maximum while 1.8e19
    // truncates normally.
    if (d >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

// A JSON number as a signed / unsigned integer; integers keep every digit.
std::int64_t number_to_i64(View v) {
    // Integer views are returned without passing through a double, so large ids keep every digit.
    // A u64 above the int64 maximum, such as 2^63, clamps to that maximum. A view that is no
    // number gives 0.
    if (v.is_i64()) return v.i64();
    if (v.is_u64()) {
        return v.u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(v.u64());
    }
    if (v.is_f64()) return saturate_i64(v.f64());
    return 0;
}

std::uint64_t number_to_u64(View v) {
    // A negative integer gives 0 rather than wrapping: -5 becomes 0, not 2^64-5.
    if (v.is_i64()) return v.i64() < 0 ? 0 : static_cast<std::uint64_t>(v.i64());
    if (v.is_u64()) return v.u64();
    if (v.is_f64()) return saturate_u64(v.f64());
    return 0;
}

// -1, 0 or 1 for two JSON numbers; integers are compared exactly.
int compare_numbers(View a, View b) {
    // Both views must be numbers, because as_f64 is dereferenced below without a check; stretches
    // tests is_number before calling. A pair mixing an integer and a fraction falls through to the
    // double comparison.
    if (a.is_integer() && b.is_integer()) {
        // A negative i64 lies below every u64; any other pair compares as u64.
        const bool a_negative = a.is_i64() && a.i64() < 0;
        const bool b_negative = b.is_i64() && b.i64() < 0;
        // A negative value is settled by sign alone: -3 (i64) against 5 (u64) gives -1 without
        // comparing magnitudes.
        if (a_negative != b_negative) return a_negative ? -1 : 1;
        const auto wide = [](View v) { return v.is_i64() ? static_cast<std::uint64_t>(v.i64()) : v.u64(); };
        // Two negatives as u64 keep their order (two's complement).
        const std::uint64_t x = wide(a);
        const std::uint64_t y = wide(b);
        // -3 and -1 widen to 2^64-3 and 2^64-1, so -3 still compares below -1.
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    const double x = *a.as_f64();
    const double y = *b.as_f64();
    // A NaN is neither less than nor equal to anything, so any pair holding one yields 1.
    return x < y ? -1 : (x == y ? 0 : 1);
}

std::optional<double> number_member(View obj, std::string_view key) {
    const Found v = obj.find(key);
    // A missing member and a member of another type both give nothing, so callers keep their
    // defaults. Integer values come back as doubles.
    if (!v || !v->is_number()) return std::nullopt;
    return v->as_f64();
}

// Only a JSON true counts. A missing member, false and any non-boolean all give false.
bool is_true(Found v) { return v && v->as_bool().value_or(false); }

std::optional<std::string_view> text_member(View obj, std::string_view key) {
    const Found v = obj.find(key);
    return v ? v->as_string() : std::nullopt;
}

// A spoken text: absent when missing, not a text, or empty.
std::optional<std::string> voice_text(View obj, std::string_view key) {
    const std::optional<std::string_view> s = text_member(obj, key);
    if (!s || s->empty()) return std::nullopt;
    return std::string(*s);
}

std::optional<json::Value> copied(View obj, std::string_view key) {
    const Found v = obj.find(key);
    // A JSON null is treated like a missing member, so lanes or sign end up absent rather than
    // holding null.
    if (!v || v->is_null()) return std::nullopt;
    return v->to_value();
}

NavManeuver read_maneuver(View m, double factor) {
    NavManeuver out;
    // A non-object entry still yields a default maneuver, so the caller's list keeps one maneuver
    // per entry of the answer. Lengths are scaled to metres by factor, while times are taken as
    // given.
    if (!m.is_object()) return out;
    // The type goes through number_to_i64, so 3.7 becomes 3 and a text leaves the default.
    if (const Found v = m.find("type"); v && v->is_number()) out.type = number_to_i64(*v);
    if (const auto s = text_member(m, "instruction")) out.instruction = *s;
    out.verbal_alert = voice_text(m, "verbal_transition_alert_instruction");
    out.verbal_pre = voice_text(m, "verbal_pre_transition_instruction");
    out.verbal_post = voice_text(m, "verbal_post_transition_instruction");
    out.verbal_succinct = voice_text(m, "verbal_succinct_transition_instruction");
    // Shape indexes are unsigned: -2 becomes 0 and 4.9 becomes 4.
    if (const Found v = m.find("begin_shape_index"); v && v->is_number()) out.begin_shape_index = number_to_u64(*v);
    if (const Found v = m.find("end_shape_index"); v && v->is_number()) out.end_shape_index = number_to_u64(*v);
    if (auto len = number_member(m, "length")) out.length_m = *len * factor;
    if (auto time = number_member(m, "time")) out.time_s = *time;
    if (const Found v = m.find("street_names")) {
        for (const View n : v->elements()) {
            // Only text entries become street names; any other element of the list is skipped.
            if (const auto s = n.as_string()) out.street_names.emplace_back(*s);
        }
    }
    out.bearing_after = number_member(m, "bearing_after");
    out.lanes = copied(m, "lanes");
    out.sign = copied(m, "sign");
    return out;
}

// One flag per road feature, each ORed over maneuvers: a leg's over its own maneuvers and the
// route's over every leg.
struct Flags {
    bool toll = false;
    bool highway = false;
    bool ferry = false;
};

// Totals of a summary object; 0 when there is no summary or a member is not a number.
void read_totals(Found summary, double factor, double& length_m, double& time_s) {
    // Both outputs are zeroed first, so they never keep earlier values; route.length_m and
    // route.time_s are filled this way.
    length_m = 0.0;
    time_s = 0.0;
    if (!summary || !summary->is_object()) return;
    if (auto len = number_member(*summary, "length")) length_m = *len * factor;
    if (auto time = number_member(*summary, "time")) time_s = *time;
}

std::optional<bool> bool_member(Found obj, std::string_view key) {
    // Tells a missing or non-boolean member (nullopt) apart from an explicit false, which the
    // trip-level flags need.
    if (!obj) return std::nullopt;
    const Found v = obj->find(key);
    return v ? v->as_bool() : std::nullopt;
}

RouteResult fail(std::string text) {
    // Only error is set, so callers tell failure by an empty route.
    RouteResult r;
    r.error = std::move(text);
    return r;
}

}  // namespace

namespace route {

std::vector<Stretch> stretches(std::optional<json::View> list) {
    // Example: [[0,5,50],[7,3],[-1,2],"x"] gives one stretch with begin 0, end 5 and value 50.
    // [7,3] has its begin above its end, [-1,2] has a negative begin, and "x" is not an array.
    std::vector<Stretch> out;
    if (!list) return out;
    for (const View entry : list->elements()) {
        if (!entry.is_array() || entry.size() < 2) continue;
        auto e = entry.elements().begin();
        const View b = *e;
        const View en = *++e;
        if (!b.is_number() || !en.is_number()) continue;
        // With begin at or above 0 and end at or above begin, number_to_u64 never clamps either
        // bound. A fractional begin such as 2.7 passes and truncates to 2.
        if (*b.as_f64() < 0.0) continue;
        if (compare_numbers(b, en) > 0) continue;
        Stretch s;
        s.begin = number_to_u64(b);
        s.end = number_to_u64(en);
        // The third element is kept as given, of any type. A fourth element and any later ones are
        // ignored.
        if (entry.size() >= 3) s.value = *++e;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace route

void read_leg_attributes(NavLeg& leg, std::optional<json::View> attributes) {
    if (!attributes) return;
    leg.speed_limits.clear();
    leg.tunnels.clear();
    for (route::Stretch& s : route::stretches(attributes->find("speed_limits"))) {
        SpeedLimitStretch out{s.begin, s.end, std::nullopt};
        // A value that is not a number, or is 0 or less, still keeps its stretch with no limit:
        // [3,9,0] gives begin 3, end 9 and an empty limit.
        if (s.value && s.value->is_number()) {
            const double limit = *s.value->as_f64();
            if (limit > 0.0) out.limit = limit;
        }
        leg.speed_limits.push_back(out);
    }
    for (route::Stretch& s : route::stretches(attributes->find("tunnels"))) {
        leg.tunnels.push_back(TunnelStretch{s.begin, s.end});
    }
}

RouteResult read_spath_answer(json::View answer) {
    View trip = answer;
    // The trip may sit under "trip" or be the answer itself. A null "trip" also falls back to the
    // answer, which then needs its own "legs".
    if (const Found t = answer.find("trip"); t && !t->is_null()) trip = *t;
    if (!trip.is_object()) return fail("no trip");
    const Found legs = trip.find("legs");
    if (!legs || !legs->is_array()) return fail("no legs");

    const auto units = text_member(trip, "units");
    // Only the exact text "miles" selects miles; missing units or any other text mean kilometres.
    const double factor = units && *units == "miles" ? kMetresPerMile : kMetresPerKm;

    NavRoute route;
    Flags any_maneuver;  // some maneuver of some leg says true
    route.legs.reserve(legs->size());
    for (const View lv : legs->elements()) {
        const auto shape = text_member(lv, "shape");
        // One leg without a text shape fails the whole answer, and the legs already read are
        // dropped.
        if (!shape) return fail("a leg without its shape");

        std::vector<NavManeuver> maneuvers;
        Flags leg_maneuver;
        // A missing or non-array "maneuvers" gives a leg with no maneuvers, and each flag of that
        // leg then rests on its summary alone.
        if (const Found ms = lv.find("maneuvers"); ms && ms->is_array()) {
            maneuvers.reserve(ms->size());
            for (const View m : ms->elements()) {
                maneuvers.push_back(read_maneuver(m, factor));
                leg_maneuver.toll = leg_maneuver.toll || is_true(m.find("toll"));
                leg_maneuver.highway = leg_maneuver.highway || is_true(m.find("highway"));
                leg_maneuver.ferry = leg_maneuver.ferry || is_true(m.find("ferry"));
            }
        }
        const Found summary = lv.find("summary");
        double length_m = 0.0;
        double time_s = 0.0;
        read_totals(summary, factor, length_m, time_s);

        // The leg is built from its decoded shape, maneuvers and totals. The speed limits, tunnels
        // and flags are set on it afterwards.
        NavLeg leg = NavLeg::make(geo::decode_polyline(*shape), std::move(maneuvers), length_m, time_s);
        read_leg_attributes(leg, lv.find("attributes"));
        // A leg summary that says true wins; false or nothing defers to the maneuvers.
        leg.has_toll = bool_member(summary, "has_toll").value_or(false) || leg_maneuver.toll;
        leg.has_highway = bool_member(summary, "has_highway").value_or(false) || leg_maneuver.highway;
        leg.has_ferry = bool_member(summary, "has_ferry").value_or(false) || leg_maneuver.ferry;
        any_maneuver.toll = any_maneuver.toll || leg_maneuver.toll;
        any_maneuver.highway = any_maneuver.highway || leg_maneuver.highway;
        any_maneuver.ferry = any_maneuver.ferry || leg_maneuver.ferry;
        route.legs.push_back(std::move(leg));
    }

    const Found summary = trip.find("summary");
    read_totals(summary, factor, route.length_m, route.time_s);
    // A trip summary that gives the flag wins, whichever way.
    route.has_toll = bool_member(summary, "has_toll").value_or(any_maneuver.toll);
    route.has_highway = bool_member(summary, "has_highway").value_or(any_maneuver.highway);
    route.has_ferry = bool_member(summary, "has_ferry").value_or(any_maneuver.ferry);
    // With exactly one leg, the trip flags are ORed into it, so a trip summary that says true
    // reaches a leg whose own summary and maneuvers did not.
    if (route.legs.size() == 1) {
        NavLeg& leg = route.legs[0];
        leg.has_toll = leg.has_toll || route.has_toll;
        leg.has_highway = leg.has_highway || route.has_highway;
        leg.has_ferry = leg.has_ferry || route.has_ferry;
    }

    Found alts = answer.find("alternatives");
    // "alternates" is consulted only when "alternatives" is missing or is not an array.
    if (!alts || !alts->is_array()) alts = answer.find("alternates");
    if (alts) {
        for (const View a : alts->elements()) {
            if (!a.is_object()) continue;
            // Each alternative is read as a full answer by recursion, so its own trip wrapper,
            // units and nested alternatives are handled alike. One that fails or has no legs is
            // dropped without failing the main route.
            RouteResult alt = read_spath_answer(a);
            if (!alt.route || alt.route->legs.empty()) continue;
            route.alternatives.push_back(std::move(*alt.route));
        }
    }

    // probes and progress are read from the answer, and only when they are booleans; traffic and
    // language come from the trip.
    if (const Found v = answer.find("probes"); v && v->is_bool()) route.probes = v->as_bool();
    if (const Found v = answer.find("progress"); v && v->is_bool()) route.progress = v->as_bool();
    if (const Found v = trip.find("traffic"); v && v->is_object()) route.traffic = *v->to_value().as_object();
    if (const auto lang = text_member(trip, "language")) route.language = *lang;

    RouteResult out;
    out.route = std::move(route);
    return out;
}

namespace {

RouteResult superroute_of(json::View answer) {
    // Stops are read on top of the plain route. An answer without a stops array keeps an empty
    // stop list.
    RouteResult result = read_spath_answer(answer);
    if (!result.route) return result;
    NavRoute& route = *result.route;

    const Found stops = answer.find("stops");
    const Found session = answer.find("session");
    const bool stops_array = stops && stops->is_array();
    // own_stops is true for a stops array with a session missing or null, and false when a session
    // such as "abc" is present.
    route.own_stops = stops_array && (!session || session->is_null());
    if (!stops_array) return result;

    route.stops.reserve(stops->size());
    std::size_t k = 0;
    for (const View e : stops->elements()) {
        ++k;
        NavStop stop;
        auto lat = number_member(e, "lat");
        // A stop without a numeric lat or lng fails the whole answer, and the route already read
        // is discarded with it.
        if (!lat) return fail("a stop without lat");
        auto lng = number_member(e, "lng");
        if (!lng) return fail("a stop without lng");
        stop.at = LngLat{*lng, *lat};
        if (const Found ids = e.find("order_ids")) {
            for (const View id : ids->elements()) {
                // Non-numeric order ids are skipped, and 12.9 is kept as 12.
                if (id.is_number()) stop.order_ids.push_back(number_to_i64(id));
            }
        }
        stop.is_end = is_true(e.find("end"));
        if (const Found n = e.find("stop_number"); n && n->is_number()) stop.stop_number = number_to_i64(*n);
        if (const Found a = e.find("approach"); a && a->is_object()) stop.approach = a->to_value();
        if (const Found x = e.find("extra"); x && x->is_object()) stop.extra = std::move(*x->to_value().as_object());

        // Example: an end stop gets "end", order_ids [12,7] give "12,7", and a third entry without
        // ids gives "stop-3", because k counts every entry from 1.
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
    // The stop book knows a stop by its id: a second stop with the same id
    // (two ends, the pickup and drop-off of one order) gets its count after
    // a "#", which none of the forms above contains.
    std::unordered_map<std::string, std::size_t> seen;
    for (NavStop& stop : route.stops) {
        // The first stop with an id keeps it plain. Three end stops become "end", "end#2" and
        // "end#3".
        const std::size_t count = ++seen[stop.id];
        if (count > 1) stop.id += "#" + std::to_string(count);
    }
    return result;
}

}  // namespace

RouteResult read_superroute_answer(json::View answer) {
    RouteResult result = superroute_of(answer);
    // The service's session is read whether or not the route can be; the controller decides what to do with it.
    if (const Found s = answer.find("session")) {
        // An empty or non-text session leaves result.session unset.
        if (const auto text = s->as_string(); text && !text->empty()) result.session = std::string(*text);
    }
    return result;
}

std::optional<LngLat> stop_portal(const NavStop& stop) {
    if (!stop.approach) return std::nullopt;
    const json::Value* portal = stop.approach->find("portal");
    if (portal == nullptr || !portal->is_object()) return std::nullopt;
    const json::Value* lng = portal->find("lng");
    const json::Value* lat = portal->find("lat");
    if (lng == nullptr || lat == nullptr || !lng->is_number() || !lat->is_number()) return std::nullopt;
    return LngLat{*lng->as_f64(), *lat->as_f64()};
}

double stop_walk_m(const NavStop& stop) {
    if (!stop.approach) return 0.0;
    const json::Value* walk = stop.approach->find("walk_m");
    if (!walk) return 0.0;
    const std::optional<double> w = walk->as_f64();
    return w && std::isfinite(*w) && *w > 0.0 ? *w : 0.0;
}

std::optional<std::string> traffic_snapshot(const NavRoute& route) {
    if (!route.traffic) return std::nullopt;
    auto it = route.traffic->find("snapshot");
    if (it == route.traffic->end()) return std::nullopt;
    const std::string* s = it->second.as_string();
    if (s == nullptr) return std::nullopt;
    return *s;
}

}  // namespace vesk
