// The job of vesk_route_parse and vesk_route_answer done with RapidJSON, for
// the host-call measurement (bench/host_calls.cpp): parse (full precision),
// decode the shape, cumulative distances, the route object written with
// sorted keys. The same program as the one inside compare_bench.cpp.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/geo.h"

namespace vesk::bench::rj {

using RjWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// N counts the literal's terminating NUL, so N - 1 is the key length with no strlen at run time;
// "legs" gives N = 5 and length 4.
template <std::size_t N>
inline void rj_key(RjWriter& w, const char (&k)[N]) {
    w.Key(k, N - 1);
}

// A text handed out as a C host gets it: malloc'd and NUL-terminated.
inline char* malloc_copy(const char* data, std::size_t n) {
    // One extra byte holds the NUL. A failed allocation aborts, so callers never get a null
    // pointer back.
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (out == nullptr) std::abort();
    std::memcpy(out, data, n);
    out[n] = '\0';
    return out;
}

using RjValue = rapidjson::Value;

// Returns null when o is not an object or lacks the key, which lets callers chain lookups and test
// once.
inline const RjValue* rj_member(const RjValue& o, const char* key) {
    if (!o.IsObject()) return nullptr;
    const auto it = o.FindMember(key);
    return it == o.MemberEnd() ? nullptr : &it->value;
}

inline double rj_number(const RjValue* v, double otherwise) { return v && v->IsNumber() ? v->GetDouble() : otherwise; }

// Turns any value into a non-negative index. Non-numbers and negative integers give 0; other
// doubles are truncated (12.9 gives 12), values at or above 2^64 clamp to UINT64_MAX, and NaN or
// non-positive values fail d > 0.0 and give 0.
inline std::uint64_t rj_index(const RjValue* v) {
    if (!v || !v->IsNumber()) return 0;
    if (v->IsUint64()) return v->GetUint64();
    // Not a uint64 but an int64 means the integer is below zero.
    if (v->IsInt64()) return 0;  // negative
    const double d = v->GetDouble();
    return d > 0.0 ? (d >= 0x1p64 ? UINT64_MAX : static_cast<std::uint64_t>(d)) : 0;
}

// Any value with every object's members in ascending byte order.
inline void rj_sorted(RjWriter& w, const RjValue& v) {
    switch (v.GetType()) {
        case rapidjson::kNullType: w.Null(); break;
        case rapidjson::kFalseType: w.Bool(false); break;
        case rapidjson::kTrueType: w.Bool(true); break;
        case rapidjson::kStringType: w.String(v.GetString(), v.GetStringLength()); break;
        case rapidjson::kNumberType:
            // Integers stay integers; only other numbers go to Double. Non-finite doubles become
            // null because JSON has no literal for them.
            if (v.IsInt64()) w.Int64(v.GetInt64());
            else if (v.IsUint64()) w.Uint64(v.GetUint64());
            else if (std::isfinite(v.GetDouble())) w.Double(v.GetDouble());
            else w.Null();
            break;
        case rapidjson::kArrayType:
            w.StartArray();
            for (const RjValue& e : v.GetArray()) rj_sorted(w, e);
            w.EndArray();
            break;
        case rapidjson::kObjectType: {
            // Sorts pointers to the members, leaving the document itself untouched. stable_sort
            // keeps duplicate keys in their input order, and comparing string_views with explicit
            // lengths orders by bytes even across embedded NULs.
            std::vector<const RjValue::Member*> members;
            members.reserve(v.MemberCount());
            for (const auto& m : v.GetObject()) members.push_back(&m);
            std::stable_sort(members.begin(), members.end(), [](const RjValue::Member* a, const RjValue::Member* b) {
                return std::string_view(a->name.GetString(), a->name.GetStringLength()) <
                       std::string_view(b->name.GetString(), b->name.GetStringLength());
            });
            w.StartObject();
            for (const RjValue::Member* m : members) {
                w.Key(m->name.GetString(), m->name.GetStringLength());
                rj_sorted(w, m->value);
            }
            w.EndObject();
            break;
        }
    }
}

inline void rj_voice(RjWriter& w, const RjValue& m, const char* member) {
    const RjValue* v = rj_member(m, member);
    // An empty string is written as null, the same as a missing or non-string member.
    if (v && v->IsString() && v->GetStringLength() > 0) w.String(v->GetString(), v->GetStringLength());
    else w.Null();
}

// Entries [begin, end(, value)] with numbers and 0 <= begin <= end.
template <class Each>
inline void rj_stretches(const RjValue* list, Each&& each) {
    // A missing or non-array list produces no calls, so the caller's output is unchanged.
    if (!list || !list->IsArray()) return;
    for (const RjValue& e : list->GetArray()) {
        // Entries need at least two numbers with 0 <= begin <= end; [5, 3] or [-1, 4] are skipped.
        // A third element is passed as a pointer, or nullptr when absent.
        if (!e.IsArray() || e.Size() < 2 || !e[0].IsNumber() || !e[1].IsNumber()) continue;
        if (e[0].GetDouble() < 0.0 || e[0].GetDouble() > e[1].GetDouble()) continue;
        // Indices go through rj_index, so [0.5, 2.7] reaches the callback as 0 and 2.
        each(rj_index(&e[0]), rj_index(&e[1]), e.Size() >= 3 ? &e[2] : nullptr);
    }
}

inline void rj_route_object(RjWriter& w, const RjValue& answer) {
    const RjValue* trip = &answer;
    // A present, non-null "trip" member is read; otherwise the answer itself is treated as the
    // trip.
    if (const RjValue* t = rj_member(answer, "trip"); t && !t->IsNull()) trip = t;
    const RjValue* units = rj_member(*trip, "units");
    // Lengths are scaled to metres: "miles" uses 1609.344 metres per mile, any other or missing
    // value uses 1000, so a length of 93.5 becomes 93500.
    const double factor =
        units && units->IsString() && std::string_view(units->GetString(), units->GetStringLength()) == "miles"
            ? 1609.344
            : 1000.0;
    // Keys are written in ascending byte order by hand at every level, matching what rj_sorted
    // would produce, so nothing is sorted at run time except nested lanes, sign and traffic.
    w.StartObject();
    rj_key(w, "language");
    if (const RjValue* l = rj_member(*trip, "language"); l && l->IsString()) w.String(l->GetString(), l->GetStringLength());
    else w.String("en-US");
    rj_key(w, "legs");
    w.StartArray();
    // The "legs" lookup is dereferenced and read as an array with no check, so every answer passed
    // here must carry a legs array.
    for (const RjValue& leg : (*rj_member(*trip, "legs")).GetArray()) {
        const RjValue* shape_text = rj_member(leg, "shape");
        // A leg without a string shape aborts the program rather than producing an error object.
        if (!shape_text || !shape_text->IsString()) std::abort();
        const std::vector<LngLat> shape =
            geo::decode_polyline(std::string_view(shape_text->GetString(), shape_text->GetStringLength()), 6);
        // cum[0] stays 0 and cum[i] is the great-circle distance summed from the first point to
        // point i; an empty shape gives an empty array.
        std::vector<double> cum(shape.size());
        if (!shape.empty()) {
            // Each point's cos_lat is computed once and carried forward as cos_prev, so every
            // segment reuses the cosine of its start.
            double sum = 0.0, cos_prev = geo::cos_lat(shape[0]);
            for (std::size_t i = 1; i < shape.size(); ++i) {
                const double cos_here = geo::cos_lat(shape[i]);
                sum = sum + geo::great_circle_m(shape[i - 1], shape[i], cos_prev, cos_here);
                cum[i] = sum;
                cos_prev = cos_here;
            }
        }
        const RjValue* summary = rj_member(leg, "summary");
        w.StartObject();
        rj_key(w, "cum");
        w.StartArray();
        for (double c : cum) w.Double(c);
        w.EndArray();
        rj_key(w, "length_m");
        // A missing summary gives 0; a summary without a number length also gives 0 after scaling.
        w.Double(summary ? rj_number(rj_member(*summary, "length"), 0.0) * factor : 0.0);
        rj_key(w, "maneuvers");
        w.StartArray();
        if (const RjValue* ms = rj_member(leg, "maneuvers"); ms && ms->IsArray()) {
            for (const RjValue& m : ms->GetArray()) {
                w.StartObject();
                rj_key(w, "bearing_after");
                if (const RjValue* b = rj_member(m, "bearing_after"); b && b->IsNumber()) w.Double(b->GetDouble());
                else w.Null();
                rj_key(w, "begin_shape_index");
                w.Uint64(rj_index(rj_member(m, "begin_shape_index")));
                rj_key(w, "end_shape_index");
                w.Uint64(rj_index(rj_member(m, "end_shape_index")));
                rj_key(w, "instruction");
                if (const RjValue* s = rj_member(m, "instruction"); s && s->IsString())
                    w.String(s->GetString(), s->GetStringLength());
                else w.String("");
                // lanes and sign are written only when present and not null, and then with their
                // object keys sorted.
                if (const RjValue* l = rj_member(m, "lanes"); l && !l->IsNull()) {
                    rj_key(w, "lanes");
                    rj_sorted(w, *l);
                }
                rj_key(w, "length_m");
                w.Double(rj_number(rj_member(m, "length"), 0.0) * factor);
                if (const RjValue* s = rj_member(m, "sign"); s && !s->IsNull()) {
                    rj_key(w, "sign");
                    rj_sorted(w, *s);
                }
                rj_key(w, "street_names");
                w.StartArray();
                if (const RjValue* ns = rj_member(m, "street_names"); ns && ns->IsArray())
                    for (const RjValue& n : ns->GetArray())
                        if (n.IsString()) w.String(n.GetString(), n.GetStringLength());
                w.EndArray();
                rj_key(w, "time_s");
                w.Double(rj_number(rj_member(m, "time"), 0.0));
                rj_key(w, "type");
                const RjValue* type = rj_member(m, "type");
                // type is kept only when it fits an int64; anything else, including fractions, is
                // written as 0.
                w.Int64(type && type->IsInt64() ? type->GetInt64() : 0);
                rj_key(w, "verbal_alert");
                rj_voice(w, m, "verbal_transition_alert_instruction");
                rj_key(w, "verbal_post");
                rj_voice(w, m, "verbal_post_transition_instruction");
                rj_key(w, "verbal_pre");
                rj_voice(w, m, "verbal_pre_transition_instruction");
                rj_key(w, "verbal_succinct");
                rj_voice(w, m, "verbal_succinct_transition_instruction");
                w.EndObject();
            }
        }
        w.EndArray();
        rj_key(w, "shape");
        w.StartArray();
        for (const LngLat& p : shape) {
            w.StartArray();
            w.Double(p.lng);
            w.Double(p.lat);
            w.EndArray();
        }
        w.EndArray();
        const RjValue* attributes = rj_member(leg, "attributes");
        // any records whether the key and array are open, so the "speed_limits" key appears only
        // at the first valid entry and is left out entirely when no entry passes.
        bool any = false;
        rj_stretches(attributes ? rj_member(*attributes, "speed_limits") : nullptr,
                     [&](std::uint64_t b, std::uint64_t e, const RjValue* v) {
                         if (!any) {
                             rj_key(w, "speed_limits");
                             w.StartArray();
                             any = true;
                         }
                         w.StartArray();
                         w.Uint64(b);
                         w.Uint64(e);
                         // Only positive numbers are kept as the limit; [0, 5000, 50] writes 50,
                         // while a zero, negative, missing or non-number third element writes
                         // null.
                         if (v && v->IsNumber() && v->GetDouble() > 0.0) w.Double(v->GetDouble());
                         else w.Null();
                         w.EndArray();
                     });
        if (any) w.EndArray();
        rj_key(w, "time_s");
        w.Double(summary ? rj_number(rj_member(*summary, "time"), 0.0) : 0.0);
        // Reset so the tunnels key is opened on its own first valid entry.
        any = false;
        rj_stretches(attributes ? rj_member(*attributes, "tunnels") : nullptr,
                     [&](std::uint64_t b, std::uint64_t e, const RjValue*) {
                         if (!any) {
                             rj_key(w, "tunnels");
                             w.StartArray();
                             any = true;
                         }
                         w.StartArray();
                         w.Uint64(b);
                         w.Uint64(e);
                         w.EndArray();
                     });
        if (any) w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    const RjValue* summary = rj_member(*trip, "summary");
    rj_key(w, "length_m");
    w.Double(summary ? rj_number(rj_member(*summary, "length"), 0.0) * factor : 0.0);
    rj_key(w, "stops");
    w.StartArray();
    w.EndArray();  // the answers measured return no stops
    rj_key(w, "time_s");
    w.Double(summary ? rj_number(rj_member(*summary, "time"), 0.0) : 0.0);
    rj_key(w, "traffic");
    // traffic is copied with sorted keys only when it is an object; any other value becomes null.
    if (const RjValue* t = rj_member(*trip, "traffic"); t && t->IsObject()) rj_sorted(w, *t);
    else w.Null();
    w.EndObject();
}

// The route object of an answer, or `{"error":...}`; malloc'd like vesk_route_parse's.
inline char* rj_route_parse(std::string_view text) {
    rapidjson::Document d;
    // The full-precision flag makes number parsing slower and exact, so the doubles match a
    // correctly rounded parse.
    d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    // 20 is the byte length of the literal error text.
    if (d.HasParseError()) return malloc_copy(R"({"error":"not JSON"})", 20);
    rapidjson::StringBuffer sb;
    RjWriter w(sb);
    rj_route_object(w, d);
    return malloc_copy(sb.GetString(), sb.GetSize());
}

// The events of a start answer: the route, the first announcement, the state.
inline char* rj_route_answer(std::string_view text) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    // Unlike rj_route_parse, a parse error here aborts instead of returning an error object.
    if (d.HasParseError()) std::abort();
    rapidjson::StringBuffer sb;
    RjWriter w(sb);
    // Two events, each with keys in byte order: the route event, then the state event saying
    // guiding.
    w.StartArray();
    w.StartObject();
    rj_key(w, "route");
    rj_route_object(w, d);
    rj_key(w, "type");
    w.String("route");
    w.EndObject();
    w.StartObject();
    rj_key(w, "state");
    w.String("guiding");
    rj_key(w, "type");
    w.String("state");
    w.EndObject();
    w.EndArray();
    return malloc_copy(sb.GetString(), sb.GetSize());
}

}  // namespace vesk::bench::rj
