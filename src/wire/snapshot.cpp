/*
 * Saves a navigation session as one JSON object and restores it, with a writer and a reader of the
 * same name for each record it holds. write_json nests the records in ascending key order,
 * read_snapshot reads them back, and same_snapshot compares two sessions by their written texts.
 * Every double goes through num, so infinities, NaN and negative zero survive as texts, and a
 * shape is written as an encoded polyline only when each point reads back exactly. Five parts are
 * written through changed_members with only their changed members; the four readers of these shown
 * here start from the initial value and mark every member false. read_snapshot checks the format
 * in a first pass over the text before it reads the rest.
 */
#include "wire/snapshot.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/geo.h"
#include "json/parse.h"
#include "json/reader.h"
#include "wire/records.h"
#include "wire/values.h"

namespace vesk {

namespace {

using json::Field;
using json::Reader;
using json::Writer;

// ---- numbers, bit for bit ----

// Finite numbers as the shortest digits that read back to the same double;
// the values JSON has no number for as texts.
void num(Writer& w, double d) {
    // d == 0.0 holds for both zeros, so signbit is what separates -0.0, written as "-0", from
    // +0.0, which is written as a number.
    if (std::isnan(d)) w.string("nan");
    else if (std::isinf(d)) w.string(d > 0 ? "inf" : "-inf");
    else if (d == 0.0 && std::signbit(d)) w.string("-0");
    else w.f64(d);
}

double num(Reader& r) {
    // A number is read as f64. A string must be exactly one of the four texts the writer uses:
    // "Infinity", "1.5" or any other text is refused through r.fail, which lists the accepted
    // forms.
    if (r.peek() != Reader::Kind::String) return r.f64();
    const std::string s = r.string();
    if (s == "-0") return -0.0;
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    r.fail("invalid value: string \"" + s + "\", expected a number, \"-0\", \"nan\", \"inf\" or \"-inf\"");
}

template <class T, class F>
void opt(Writer& w, const std::optional<T>& v, F&& write) {
    // An empty optional is written as null, so in a snapshot null always stands for an absent
    // member.
    if (v) write(w, *v);
    else w.null();
}

template <class T, class F>
std::optional<T> opt(Reader& r, F&& read) {
    // The given reader runs only when the next value is not null.
    if (r.take_null()) return std::nullopt;
    return read(r);
}

// These typed forms of opt cover the member kinds the records use. opt_num keeps non-finite values
// and negative zero through num.
void opt_num(Writer& w, const std::optional<double>& v) { opt(w, v, [](Writer& o, double d) { num(o, d); }); }
std::optional<double> opt_num(Reader& r) { return opt<double>(r, [](Reader& rr) { return num(rr); }); }
void opt_i64(Writer& w, const std::optional<std::int64_t>& v) { opt(w, v, [](Writer& o, std::int64_t t) { o.i64(t); }); }
std::optional<std::int64_t> opt_i64(Reader& r) { return opt<std::int64_t>(r, [](Reader& rr) { return rr.i64(); }); }
void opt_text(Writer& w, const std::optional<std::string>& v) { opt(w, v, [](Writer& o, const std::string& s) { o.string(s); }); }
std::optional<std::string> opt_text(Reader& r) { return opt<std::string>(r, [](Reader& rr) { return rr.string(); }); }
void opt_bool(Writer& w, const std::optional<bool>& v) { opt(w, v, [](Writer& o, bool b) { o.boolean(b); }); }
std::optional<bool> opt_bool(Reader& r) { return opt<bool>(r, [](Reader& rr) { return rr.boolean(); }); }

std::size_t size(Reader& r) {
    // A count or index is read as u64 and refused when it does not fit size_t, which can only
    // happen where size_t is narrower than 64 bits: 2^32 then fails instead of wrapping to 0.
    const std::uint64_t n = r.u64();
    if (n > std::numeric_limits<std::size_t>::max()) r.fail("invalid value: " + std::to_string(n) + ", expected a size");
    return static_cast<std::size_t>(n);
}

template <class T, class F>
void list(Writer& w, const T& items, F&& write) {
    // Writes any iterable as a JSON array, one element per item in iteration order. The readers
    // collect the elements back with sequence in the same order.
    w.begin_array();
    for (const auto& item : items) write(w, item);
    w.end_array();
}

void texts(Writer& w, const std::vector<std::string>& v) {
    // A list of texts is written as a plain array of strings.
    list(w, v, [](Writer& o, const std::string& s) { o.string(s); });
}
std::vector<std::string> texts(Reader& r) {
    return r.sequence<std::string>([](Reader& rr) { return rr.string(); });
}

// An enumeration by the names its to_text gives, in declaration order.
template <class E, std::size_t N>
E variant(Reader& r, const std::array<std::string_view, N>& names) {
    // unit_variant gives the position of the matched name, and that position is cast straight to
    // E. The names must therefore sit in the enumeration's value order, starting from 0 with no
    // gaps.
    return static_cast<E>(r.unit_variant(std::span<const std::string_view>(names.data(), names.size())));
}
template <class E, std::size_t N>
std::array<std::string_view, N> names_of() {
    // Names the values 0 to N-1 through to_text, so each table matches what the writers emit with
    // to_text for the same enumeration.
    std::array<std::string_view, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = to_text(static_cast<E>(i));
    return out;
}
// The name tables are built once, before any snapshot is read, and are shared by every reader of
// these enumerations.
const auto kNavStates = names_of<NavState, 7>();
const auto kReasons = names_of<RerouteReason, 5>();
const auto kStopStates = names_of<StopState, 5>();
const auto kKinds = names_of<RoutePurpose::Kind, 4>();
const auto kAnnouncements = names_of<AnnouncementKind, 3>();
// These two enumerations are named by literal tables rather than to_text. requests writes them by
// indexing with the enumerator's value, and reads them through the same tables, so each table's
// order is the enumeration's.
constexpr std::array<std::string_view, 3> kRetryStates{"none", "waiting", "scheduled"};
constexpr std::array<std::string_view, 3> kRetryKinds{"reroute", "traffic_check", "match"};

// A record with only the members that differ from its initial value (`T{}`,
// which its reader starts from): a session that never used a part writes
// `{}` for it. Members are compared as written texts, so one is left out only
// when reading gives back the same bits.
template <class T, class Write>
void changed_members(Writer& w, const T& value, Write write) {
    // Writes a value with the part's own writer and parses the text back into an object. If the
    // text does not parse as an object, the part counts as having no members.
    const auto members = [&write](const T& v) {
        Writer text;
        write(text, v);
        json::ParseResult parsed = json::parse(text.str());
        json::Object* object = parsed.value ? parsed.value->as_object() : nullptr;
        return object ? std::move(*object) : json::Object{};
    };
    // The initial value is built and written on every call, so the comparison always follows what
    // the part's writer currently emits.
    const json::Object initial = members(T{});
    json::Object changed = members(value);
    // A member is dropped when its written text equals the initial one. For example, a
    // SavedWatches whose only change is calm_on set to true writes just {"calm_on":true}. A member
    // that the initial object lacks is kept.
    std::erase_if(changed, [&initial](const auto& member) {
        const auto found = initial.find(member.first);
        return found != initial.end() && json::to_string(found->second) == json::to_string(member.second);
    });
    write_object(w, changed);
}

// ---- places and fixes ----

void point(Writer& w, const LngLat& p) {
    // A position is written as [lng, lat], longitude first, each through num.
    w.begin_array();
    num(w, p.lng);
    num(w, p.lat);
    w.end_array();
}
LngLat point(Reader& r) {
    LngLat p;
    // Exactly two elements are accepted: [] fails as length 0, [lng] as length 1, and a third
    // element as trailing characters.
    r.begin_array("a position [lng, lat]");
    if (!r.next_element()) r.fail("invalid length 0, expected a position [lng, lat]");
    p.lng = num(r);
    if (!r.next_element()) r.fail("invalid length 1, expected a position [lng, lat]");
    p.lat = num(r);
    if (r.next_element()) r.fail("trailing characters");
    return p;
}

void fix(Writer& w, const NavFix& f) {
    // Keys are written in ascending order here as in every record, so two equal records always
    // give the same text, which same_snapshot relies on.
    w.begin_object();
    w.key("accuracy");
    opt_num(w, f.accuracy);
    w.key("at");
    point(w, f.at);
    w.key("course");
    opt_num(w, f.course);
    w.key("speed");
    opt_num(w, f.speed);
    w.key("time").i64(f.time);
    w.end_object();
}
NavFix fix(Reader& r) {
    NavFix f;
    // Every field is marked true in the records that are written in full. The readers of parts
    // written through changed_members (watches, dead reckoning, probes and motion) mark theirs
    // false.
    Field fields[] = {
        {"accuracy", true, [&](Reader& rr) { f.accuracy = opt_num(rr); }},
        {"at", true, [&](Reader& rr) { f.at = point(rr); }},
        {"course", true, [&](Reader& rr) { f.course = opt_num(rr); }},
        {"speed", true, [&](Reader& rr) { f.speed = opt_num(rr); }},
        {"time", true, [&](Reader& rr) { f.time = rr.i64(); }},
    };
    json::read_record(r, "fix", fields);
    return f;
}
// A missing fix is written as null; the clock's last and last_good fixes go through this pair.
void opt_fix(Writer& w, const std::optional<NavFix>& f) { opt(w, f, [](Writer& o, const NavFix& x) { fix(o, x); }); }
std::optional<NavFix> opt_fix(Reader& r) { return opt<NavFix>(r, [](Reader& rr) { return fix(rr); }); }

void snapped(Writer& w, const Snapped& s) {
    w.begin_object();
    w.key("against").boolean(s.against);
    w.key("along_m");
    num(w, s.along_m);
    w.key("bearing");
    num(w, s.bearing);
    w.key("off_m");
    num(w, s.off_m);
    w.key("point");
    point(w, s.point);
    // seg is written as u64 and read back through size, so it must fit the reader's size_t.
    w.key("seg").u64(s.seg);
    w.end_object();
}
Snapped snapped(Reader& r) {
    Snapped s;
    Field fields[] = {
        {"against", true, [&](Reader& rr) { s.against = rr.boolean(); }},
        {"along_m", true, [&](Reader& rr) { s.along_m = num(rr); }},
        {"bearing", true, [&](Reader& rr) { s.bearing = num(rr); }},
        {"off_m", true, [&](Reader& rr) { s.off_m = num(rr); }},
        {"point", true, [&](Reader& rr) { s.point = point(rr); }},
        {"seg", true, [&](Reader& rr) { s.seg = size(rr); }},
    };
    json::read_record(r, "snapped", fields);
    return s;
}

void opt_value(Writer& w, const std::optional<json::Value>& v) {
    // Any JSON value is written as it is. A value that is itself null reads back as an empty
    // optional, because opt takes the null first.
    opt(w, v, [](Writer& o, const json::Value& x) { o.value(x); });
}
std::optional<json::Value> opt_value(Reader& r) { return opt<json::Value>(r, [](Reader& rr) { return rr.value(); }); }

// ---- stops ----

void stop(Writer& w, const NavStop& s) {
    // approach is written as its JSON value or as null, and extra is always written as an object,
    // possibly empty.
    w.begin_object();
    w.key("approach");
    if (s.approach) w.value(*s.approach);
    else w.null();
    w.key("approach_m");
    opt_num(w, s.approach_m);
    w.key("arrive_m");
    opt_num(w, s.arrive_m);
    w.key("at");
    point(w, s.at);
    w.key("extra");
    write_object(w, s.extra);
    w.key("id").string(s.id);
    w.key("is_end").boolean(s.is_end);
    w.key("order_ids");
    list(w, s.order_ids, [](Writer& o, std::int64_t id) { o.i64(id); });
    w.key("stop_number");
    opt_i64(w, s.stop_number);
    w.end_object();
}
NavStop stop(Reader& r) {
    NavStop s;
    Field fields[] = {
        {"approach", true,
         [&](Reader& rr) {
             // A null resets approach, so a stop read back has no approach rather than one holding
             // a JSON null. Any other value is stored as read.
             if (rr.take_null()) s.approach.reset();
             else s.approach = rr.value();
         }},
        {"approach_m", true, [&](Reader& rr) { s.approach_m = opt_num(rr); }},
        {"arrive_m", true, [&](Reader& rr) { s.arrive_m = opt_num(rr); }},
        {"at", true, [&](Reader& rr) { s.at = point(rr); }},
        {"extra", true, [&](Reader& rr) { s.extra = rr.object(); }},
        {"id", true, [&](Reader& rr) { s.id = rr.string(); }},
        {"is_end", true, [&](Reader& rr) { s.is_end = rr.boolean(); }},
        {"order_ids", true,
         [&](Reader& rr) { s.order_ids = rr.sequence<std::int64_t>([](Reader& e) { return e.i64(); }); }},
        {"stop_number", true, [&](Reader& rr) { s.stop_number = opt_i64(rr); }},
    };
    json::read_record(r, "stop", fields);
    return s;
}
void stops(Writer& w, const std::vector<NavStop>& v) { list(w, v, [](Writer& o, const NavStop& s) { stop(o, s); }); }
// The stops are read back in the order they were written, ids included; the ids are not formed
// again as they are when an answer is read.
std::vector<NavStop> stops(Reader& r) { return r.sequence<NavStop>([](Reader& rr) { return stop(rr); }); }

// ---- routes ----

// A shape as an encoded polyline (six decimals) when every point reads back
// from it exactly, as the shapes of routing answers do; else as positions.
bool polyline_exact(double d, double& scaled) {
    // Only values the encoding can give back are accepted. Non-finite values and magnitudes above
    // 1e12 are refused; the latter keeps the scaled value, at most 1e18, inside int64. -0.0 is
    // refused as well, because its scaled integer 0 carries no sign.
    if (!std::isfinite(d) || std::fabs(d) > 1e12 || (d == 0.0 && std::signbit(d))) return false;
    scaled = std::nearbyint(d * 1e6);
    // Example: 0.5 scales to 500000 and back to 0.5, so it passes. 1e-7 scales to 0, which is not
    // 1e-7, so the whole shape is written as positions.
    return scaled / 1e6 == d;
}

void polyline_value(std::string& out, std::int64_t delta) {
    // Folds the sign into the low bit, so 0, -1, 1 and -2 become 0, 1, 2 and 3. It then emits five
    // bits per character, least significant first, sets 0x20 when more bits follow, and adds 63 to
    // each.
    std::uint64_t v = (static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63);
    while (v >= 0x20) {
        // Example: a delta of 40 folds to 80. That gives 'o' (0x20|16 plus 63 is 111), then 2 is
        // left, giving 'A' (2 plus 63 is 65).
        out.push_back(static_cast<char>((0x20 | (v & 0x1f)) + 63));
        v >>= 5;
    }
    out.push_back(static_cast<char>(v + 63));
}

bool encode_polyline(const std::vector<LngLat>& shape, std::string& out) {
    // About eight characters per point are reserved; small moves between points need fewer.
    out.reserve(shape.size() * 8);
    std::int64_t lat_before = 0;
    std::int64_t lng_before = 0;
    for (const LngLat& p : shape) {
        double lat = 0.0;
        double lng = 0.0;
        // One inexact coordinate returns false at once, with out only partly filled; shape then
        // ignores out and writes positions.
        if (!polyline_exact(p.lat, lat) || !polyline_exact(p.lng, lng)) return false;
        const auto lat_i = static_cast<std::int64_t>(lat);
        const auto lng_i = static_cast<std::int64_t>(lng);
        // Each point adds its latitude and then its longitude as the change from the previous
        // point, starting from 0, so the first point is written whole.
        polyline_value(out, lat_i - lat_before);
        polyline_value(out, lng_i - lng_before);
        lat_before = lat_i;
        lng_before = lng_i;
    }
    return true;
}

void shape(Writer& w, const std::vector<LngLat>& v) {
    std::string encoded;
    // The written form depends on the values: a single inexact coordinate switches the whole shape
    // to an array of [lng, lat] positions.
    if (encode_polyline(v, encoded)) w.string(encoded);
    else list(w, v, [](Writer& o, const LngLat& p) { point(o, p); });
}
std::vector<LngLat> shape(Reader& r) {
    // Either form is accepted, chosen by the kind of the next value; a string is decoded with
    // geo::decode_polyline.
    if (r.peek() == Reader::Kind::String) return geo::decode_polyline(r.string());
    return r.sequence<LngLat>([](Reader& rr) { return point(rr); });
}

void maneuver(Writer& w, const NavManeuver& m) {
    // These keys are the snapshot's own, not the routing answer's. Nothing is scaled, because
    // length_m and time_s already hold metres and seconds.
    w.begin_object();
    w.key("bearing_after");
    opt_num(w, m.bearing_after);
    w.key("begin_shape_index").u64(m.begin_shape_index);
    w.key("end_shape_index").u64(m.end_shape_index);
    w.key("instruction").string(m.instruction);
    w.key("lanes");
    opt_value(w, m.lanes);
    w.key("length_m");
    num(w, m.length_m);
    w.key("sign");
    opt_value(w, m.sign);
    w.key("street_names");
    texts(w, m.street_names);
    w.key("time_s");
    num(w, m.time_s);
    w.key("type").i64(m.type);
    w.key("verbal_alert");
    opt_text(w, m.verbal_alert);
    w.key("verbal_post");
    opt_text(w, m.verbal_post);
    w.key("verbal_pre");
    opt_text(w, m.verbal_pre);
    w.key("verbal_succinct");
    opt_text(w, m.verbal_succinct);
    w.end_object();
}
NavManeuver maneuver(Reader& r) {
    NavManeuver m;
    Field fields[] = {
        {"bearing_after", true, [&](Reader& rr) { m.bearing_after = opt_num(rr); }},
        {"begin_shape_index", true, [&](Reader& rr) { m.begin_shape_index = rr.u64(); }},
        {"end_shape_index", true, [&](Reader& rr) { m.end_shape_index = rr.u64(); }},
        {"instruction", true, [&](Reader& rr) { m.instruction = rr.string(); }},
        {"lanes", true, [&](Reader& rr) { m.lanes = opt_value(rr); }},
        {"length_m", true, [&](Reader& rr) { m.length_m = num(rr); }},
        {"sign", true, [&](Reader& rr) { m.sign = opt_value(rr); }},
        {"street_names", true, [&](Reader& rr) { m.street_names = texts(rr); }},
        {"time_s", true, [&](Reader& rr) { m.time_s = num(rr); }},
        {"type", true, [&](Reader& rr) { m.type = rr.i64(); }},
        {"verbal_alert", true, [&](Reader& rr) { m.verbal_alert = opt_text(rr); }},
        {"verbal_post", true, [&](Reader& rr) { m.verbal_post = opt_text(rr); }},
        {"verbal_pre", true, [&](Reader& rr) { m.verbal_pre = opt_text(rr); }},
        {"verbal_succinct", true, [&](Reader& rr) { m.verbal_succinct = opt_text(rr); }},
    };
    json::read_record(r, "maneuver", fields);
    return m;
}

// The distances along the shape and the maneuvers' indexes are not written:
// a leg read back computes them again, as the leg of an answer did.
void leg(Writer& w, const NavLeg& l) {
    w.begin_object();
    // The three flags are written under ferry, highway and toll rather than their member names.
    w.key("ferry").boolean(l.has_ferry);
    w.key("highway").boolean(l.has_highway);
    w.key("length_m");
    num(w, l.length_m);
    w.key("maneuvers");
    list(w, l.maneuvers, [](Writer& o, const NavManeuver& m) { maneuver(o, m); });
    w.key("names");
    // Name stretches are written as arrays [begin, end, name], and speed limits and tunnels as
    // arrays in the same way. The readers list their fields in this array order.
    list(w, l.names, [](Writer& o, const NameStretch& s) { o.begin_array().u64(s.begin).u64(s.end).string(s.name).end_array(); });
    w.key("shape");
    shape(w, l.shape);
    w.key("speed_limits");
    list(w, l.speed_limits, [](Writer& o, const SpeedLimitStretch& s) {
        o.begin_array().u64(s.begin).u64(s.end);
        // A stretch without a limit writes null in its third slot, and the reader turns that back
        // into an empty limit.
        opt_num(o, s.limit);
        o.end_array();
    });
    w.key("time_s");
    num(w, l.time_s);
    w.key("toll").boolean(l.has_toll);
    w.key("tunnels");
    list(w, l.tunnels, [](Writer& o, const TunnelStretch& s) { o.begin_array().u64(s.begin).u64(s.end).end_array(); });
    w.end_object();
}
NavLeg leg(Reader& r) {
    // Members are gathered into locals first, because NavLeg::make takes the shape, maneuvers and
    // totals together.
    std::vector<LngLat> points;
    std::vector<NavManeuver> maneuvers;
    double length_m = 0.0;
    double time_s = 0.0;
    std::vector<SpeedLimitStretch> limits;
    std::vector<TunnelStretch> tunnels;
    std::vector<NameStretch> names;
    bool toll = false, highway = false, ferry = false;
    Field fields[] = {
        {"ferry", true, [&](Reader& rr) { ferry = rr.boolean(); }},
        {"highway", true, [&](Reader& rr) { highway = rr.boolean(); }},
        {"length_m", true, [&](Reader& rr) { length_m = num(rr); }},
        {"maneuvers", true, [&](Reader& rr) { maneuvers = rr.sequence<NavManeuver>([](Reader& e) { return maneuver(e); }); }},
        {"names", true,
         [&](Reader& rr) {
             // Fields are listed as begin, end, name, the order of the written array.
             names = rr.sequence<NameStretch>([](Reader& e) {
                 NameStretch s;
                 Field f[] = {{"begin", true, [&](Reader& x) { s.begin = x.u64(); }},
                              {"end", true, [&](Reader& x) { s.end = x.u64(); }},
                              {"name", true, [&](Reader& x) { s.name = x.string(); }}};
                 json::read_record(e, "name stretch", f);
                 return s;
             });
         }},
        {"shape", true, [&](Reader& rr) { points = shape(rr); }},
        {"speed_limits", true,
         [&](Reader& rr) {
             limits = rr.sequence<SpeedLimitStretch>([](Reader& e) {
                 SpeedLimitStretch s;
                 Field f[] = {{"begin", true, [&](Reader& x) { s.begin = x.u64(); }},
                              {"end", true, [&](Reader& x) { s.end = x.u64(); }},
                              {"limit", true, [&](Reader& x) { s.limit = opt_num(x); }}};
                 json::read_record(e, "speed limit stretch", f);
                 return s;
             });
         }},
        {"time_s", true, [&](Reader& rr) { time_s = num(rr); }},
        {"toll", true, [&](Reader& rr) { toll = rr.boolean(); }},
        {"tunnels", true,
         [&](Reader& rr) {
             tunnels = rr.sequence<TunnelStretch>([](Reader& e) {
                 TunnelStretch s;
                 Field f[] = {{"begin", true, [&](Reader& x) { s.begin = x.u64(); }},
                              {"end", true, [&](Reader& x) { s.end = x.u64(); }}};
                 json::read_record(e, "tunnel stretch", f);
                 return s;
             });
         }},
    };
    json::read_record(r, "leg", fields);
    // The stretches and flags are assigned after make, so they replace whatever make set for them.
    NavLeg l = NavLeg::make(std::move(points), std::move(maneuvers), length_m, time_s);
    l.speed_limits = std::move(limits);
    l.tunnels = std::move(tunnels);
    l.names = std::move(names);
    l.has_toll = toll;
    l.has_highway = highway;
    l.has_ferry = ferry;
    return l;
}
void legs(Writer& w, const std::vector<NavLeg>& v) { list(w, v, [](Writer& o, const NavLeg& l) { leg(o, l); }); }
std::vector<NavLeg> legs(Reader& r) { return r.sequence<NavLeg>([](Reader& rr) { return leg(rr); }); }

void route_record(Writer& w, const NavRoute& rt) {
    // The record is recursive: each alternative is written as a full route record, alternatives of
    // its own included.
    w.begin_object();
    w.key("alternatives");
    list(w, rt.alternatives, [](Writer& o, const NavRoute& a) { route_record(o, a); });
    w.key("ferry").boolean(rt.has_ferry);
    w.key("highway").boolean(rt.has_highway);
    w.key("language").string(rt.language);
    w.key("legs");
    legs(w, rt.legs);
    w.key("length_m");
    num(w, rt.length_m);
    // own_stops and the stops are kept as read from the answer; they are not derived again when
    // the snapshot is read.
    w.key("own_stops").boolean(rt.own_stops);
    w.key("probes");
    opt_bool(w, rt.probes);
    w.key("progress");
    opt_bool(w, rt.progress);
    w.key("stops");
    stops(w, rt.stops);
    w.key("time_s");
    num(w, rt.time_s);
    w.key("toll").boolean(rt.has_toll);
    w.key("traffic");
    // A route without traffic writes null, and the reader gives an empty optional for it.
    opt(w, rt.traffic, [](Writer& o, const json::Object& t) { write_object(o, t); });
    w.end_object();
}
NavRoute route_record(Reader& r) {
    NavRoute rt;
    Field fields[] = {
        {"alternatives", true, [&](Reader& rr) { rt.alternatives = rr.sequence<NavRoute>([](Reader& e) { return route_record(e); }); }},
        {"ferry", true, [&](Reader& rr) { rt.has_ferry = rr.boolean(); }},
        {"highway", true, [&](Reader& rr) { rt.has_highway = rr.boolean(); }},
        {"language", true, [&](Reader& rr) { rt.language = rr.string(); }},
        {"legs", true, [&](Reader& rr) { rt.legs = legs(rr); }},
        {"length_m", true, [&](Reader& rr) { rt.length_m = num(rr); }},
        {"own_stops", true, [&](Reader& rr) { rt.own_stops = rr.boolean(); }},
        {"probes", true, [&](Reader& rr) { rt.probes = opt_bool(rr); }},
        {"progress", true, [&](Reader& rr) { rt.progress = opt_bool(rr); }},
        {"stops", true, [&](Reader& rr) { rt.stops = stops(rr); }},
        {"time_s", true, [&](Reader& rr) { rt.time_s = num(rr); }},
        {"toll", true, [&](Reader& rr) { rt.has_toll = rr.boolean(); }},
        {"traffic", true, [&](Reader& rr) { rt.traffic = opt<json::Object>(rr, [](Reader& e) { return e.object(); }); }},
    };
    json::read_record(r, "route", fields);
    return rt;
}
void opt_route(Writer& w, const std::optional<NavRoute>& v) { opt(w, v, [](Writer& o, const NavRoute& x) { route_record(o, x); }); }
std::optional<NavRoute> opt_route(Reader& r) { return opt<NavRoute>(r, [](Reader& rr) { return route_record(rr); }); }

// ---- progress ----

void progress_record(Writer& w, const NavProgress& p) {
    // The progress record has the same ascending key order as the other records.
    w.begin_object();
    w.key("along_leg_m");
    num(w, p.along_leg_m);
    w.key("calm").boolean(p.calm);
    w.key("estimated").boolean(p.estimated);
    w.key("lanes");
    opt_value(w, p.lanes);
    w.key("leg").u64(p.leg);
    w.key("leg_left_m");
    num(w, p.leg_left_m);
    w.key("leg_left_s");
    num(w, p.leg_left_s);
    w.key("maneuver").u64(p.maneuver);
    w.key("return_to_route");
    // return_to_route is written as [bearing_deg, distance_m] or as null.
    opt(w, p.return_to_route, [](Writer& o, const ReturnToRoute& rt) {
        o.begin_array();
        num(o, rt.bearing_deg);
        num(o, rt.distance_m);
        o.end_array();
    });
    w.key("road_name");
    opt_text(w, p.road_name);
    w.key("run_left_m");
    num(w, p.run_left_m);
    w.key("run_left_s");
    num(w, p.run_left_s);
    w.key("sign");
    opt_value(w, p.sign);
    w.key("snapped");
    snapped(w, p.snapped);
    w.key("speed_limit_kph");
    opt_num(w, p.speed_limit_kph);
    w.key("stop_etas_s");
    // ETAs go through num, so an infinite or NaN ETA survives as a text.
    list(w, p.stop_etas_s, [](Writer& o, double d) { num(o, d); });
    w.key("stop_states");
    // Each stop state is written as [id, state name], with the name taken from to_text.
    list(w, p.stop_states, [](Writer& o, const StopStatus& s) { o.begin_array().string(s.id).string(to_text(s.state)).end_array(); });
    w.key("to_next_maneuver_m");
    num(w, p.to_next_maneuver_m);
    w.end_object();
}
NavProgress progress_record(Reader& r) {
    NavProgress p;
    Field fields[] = {
        {"along_leg_m", true, [&](Reader& rr) { p.along_leg_m = num(rr); }},
        {"calm", true, [&](Reader& rr) { p.calm = rr.boolean(); }},
        {"estimated", true, [&](Reader& rr) { p.estimated = rr.boolean(); }},
        {"lanes", true, [&](Reader& rr) { p.lanes = opt_value(rr); }},
        {"leg", true, [&](Reader& rr) { p.leg = size(rr); }},
        {"leg_left_m", true, [&](Reader& rr) { p.leg_left_m = num(rr); }},
        {"leg_left_s", true, [&](Reader& rr) { p.leg_left_s = num(rr); }},
        {"maneuver", true, [&](Reader& rr) { p.maneuver = size(rr); }},
        {"return_to_route", true,
         [&](Reader& rr) {
             // The fields bearing_deg and distance_m are listed in the order of the written array.
             p.return_to_route = opt<ReturnToRoute>(rr, [](Reader& e) {
                 ReturnToRoute rt;
                 Field f[] = {{"bearing_deg", true, [&](Reader& x) { rt.bearing_deg = num(x); }},
                              {"distance_m", true, [&](Reader& x) { rt.distance_m = num(x); }}};
                 json::read_record(e, "return to route", f);
                 return rt;
             });
         }},
        {"road_name", true, [&](Reader& rr) { p.road_name = opt_text(rr); }},
        {"run_left_m", true, [&](Reader& rr) { p.run_left_m = num(rr); }},
        {"run_left_s", true, [&](Reader& rr) { p.run_left_s = num(rr); }},
        {"sign", true, [&](Reader& rr) { p.sign = opt_value(rr); }},
        {"snapped", true, [&](Reader& rr) { p.snapped = snapped(rr); }},
        {"speed_limit_kph", true, [&](Reader& rr) { p.speed_limit_kph = opt_num(rr); }},
        {"stop_etas_s", true, [&](Reader& rr) { p.stop_etas_s = rr.sequence<double>([](Reader& e) { return num(e); }); }},
        {"stop_states", true,
         [&](Reader& rr) {
             // States are read through kStopStates, which was built from the same to_text the
             // writer uses.
             p.stop_states = rr.sequence<StopStatus>([](Reader& e) {
                 StopStatus s;
                 Field f[] = {{"id", true, [&](Reader& x) { s.id = x.string(); }},
                              {"state", true, [&](Reader& x) { s.state = variant<StopState>(x, kStopStates); }}};
                 json::read_record(e, "stop state", f);
                 return s;
             });
         }},
        {"to_next_maneuver_m", true, [&](Reader& rr) { p.to_next_maneuver_m = num(rr); }},
    };
    json::read_record(r, "progress", fields);
    return p;
}

// ---- the parts ----

void stop_book(Writer& w, const SavedStopBook& b) {
    // The stop book is written in full, with passed and current stops as full stop records.
    w.begin_object();
    w.key("approached");
    texts(w, b.approached);
    w.key("current_leg").u64(b.current_leg);
    w.key("passed");
    stops(w, b.passed);
    w.key("stops");
    stops(w, b.stops);
    w.key("tracks");
    list(w, b.tracks, [](Writer& o, const SavedStopBook::Track& t) {
        // Each track is written as [id, state name, left].
        o.begin_array().string(t.id).string(to_text(t.state)).boolean(t.left).end_array();
    });
    w.end_object();
}
SavedStopBook stop_book(Reader& r) {
    SavedStopBook b;
    Field fields[] = {
        {"approached", true, [&](Reader& rr) { b.approached = texts(rr); }},
        {"current_leg", true, [&](Reader& rr) { b.current_leg = size(rr); }},
        {"passed", true, [&](Reader& rr) { b.passed = stops(rr); }},
        {"stops", true, [&](Reader& rr) { b.stops = stops(rr); }},
        {"tracks", true,
         [&](Reader& rr) {
             b.tracks = rr.sequence<SavedStopBook::Track>([](Reader& e) {
                 SavedStopBook::Track t;
                 // Fields are listed id, state, left, the order of the written array, not
                 // ascending key order.
                 Field f[] = {{"id", true, [&](Reader& x) { t.id = x.string(); }},
                              {"state", true, [&](Reader& x) { t.state = variant<StopState>(x, kStopStates); }},
                              {"left", true, [&](Reader& x) { t.left = x.boolean(); }}};
                 json::read_record(e, "stop track", f);
                 return t;
             });
         }},
    };
    json::read_record(r, "stop book", fields);
    return b;
}

void requests(Writer& w, const SavedRequests& q) {
    // The request bookkeeping is always written in full. pending is written as an object or as
    // null.
    w.begin_object();
    w.key("next_id").u64(q.next_id);
    w.key("online").boolean(q.online);
    w.key("pending");
    opt(w, q.pending, [](Writer& o, const SavedRequests::Pending& p) {
        o.begin_object();
        o.key("asked_at");
        opt_i64(o, p.asked_at);
        o.key("id").u64(p.id);
        o.key("kind").string(to_text(p.purpose.kind));
        o.key("left_s");
        num(o, p.left_s);
        o.key("leg").u64(p.leg);
        o.key("reason").string(to_text(p.purpose.reason));
        o.end_object();
    });
    const SavedRequests::Retry& t = q.retry;
    // retry is always an object, never null.
    w.key("retry").begin_object();
    w.key("at").i64(t.at);
    w.key("attempts").u64(t.attempts);
    // kind and state are named from the literal tables, and the reader maps them back through the
    // same tables.
    w.key("kind").string(kRetryKinds[static_cast<std::size_t>(t.kind)]);
    w.key("reason").string(to_text(t.reason));
    w.key("sent").boolean(t.sent);
    w.key("state").string(kRetryStates[static_cast<std::size_t>(t.state)]);
    w.end_object();
    w.end_object();
}
SavedRequests requests(Reader& r) {
    SavedRequests q;
    Field fields[] = {
        {"next_id", true, [&](Reader& rr) { q.next_id = rr.u64(); }},
        {"online", true, [&](Reader& rr) { q.online = rr.boolean(); }},
        {"pending", true,
         [&](Reader& rr) {
             q.pending = opt<SavedRequests::Pending>(rr, [](Reader& e) {
                 SavedRequests::Pending p;
                 Field f[] = {
                     {"asked_at", true, [&](Reader& x) { p.asked_at = opt_i64(x); }},
                     {"id", true, [&](Reader& x) { p.id = x.u64(); }},
                     {"kind", true, [&](Reader& x) { p.purpose.kind = variant<RoutePurpose::Kind>(x, kKinds); }},
                     {"leg", true, [&](Reader& x) { p.leg = size(x); }},
                     {"left_s", true, [&](Reader& x) { p.left_s = num(x); }},
                     {"reason", true, [&](Reader& x) { p.purpose.reason = variant<RerouteReason>(x, kReasons); }},
                 };
                 json::read_record(e, "request", f);
                 return p;
             });
         }},
        {"retry", true,
         [&](Reader& rr) {
             // retry is filled in place rather than through opt, since it is never written as
             // null.
             SavedRequests::Retry& t = q.retry;
             Field f[] = {
                 {"at", true, [&](Reader& x) { t.at = x.i64(); }},
                 {"attempts", true, [&](Reader& x) { t.attempts = size(x); }},
                 {"kind", true, [&](Reader& x) { t.kind = variant<SavedRequests::RetryKind>(x, kRetryKinds); }},
                 {"reason", true, [&](Reader& x) { t.reason = variant<RerouteReason>(x, kReasons); }},
                 {"sent", true, [&](Reader& x) { t.sent = x.boolean(); }},
                 {"state", true, [&](Reader& x) { t.state = variant<SavedRequests::RetryState>(x, kRetryStates); }},
             };
             json::read_record(rr, "retry", f);
         }},
    };
    json::read_record(r, "requests", fields);
    return q;
}

void watches(Writer& w, const SavedWatches& s) {
    w.begin_object();
    w.key("calm_on").boolean(s.calm_on);
    w.key("calm_since");
    opt_i64(w, s.calm_since);
    w.key("come_back_fixes").u64(s.come_back_fixes);
    w.key("last_reroute").i64(s.last_reroute);
    w.key("off_route_fixes").u64(s.off_route_fixes);
    w.key("off_route_since");
    opt_i64(w, s.off_route_since);
    w.key("reroute_backoff").u64(s.reroute_backoff);
    w.key("slow_since");
    opt_i64(w, s.slow_since);
    w.key("speeding_since");
    opt_i64(w, s.speeding_since);
    w.key("speeding_warning").boolean(s.speeding_warning);
    w.key("traffic_checked_at");
    opt_i64(w, s.traffic_checked_at);
    w.end_object();
}
SavedWatches watches(Reader& r) {
    // The reader starts from SavedWatches{} with every field marked false, so any member
    // changed_members left out keeps its initial value.
    SavedWatches s{};
    Field fields[] = {
        {"calm_on", false, [&](Reader& rr) { s.calm_on = rr.boolean(); }},
        {"calm_since", false, [&](Reader& rr) { s.calm_since = opt_i64(rr); }},
        {"come_back_fixes", false, [&](Reader& rr) { s.come_back_fixes = rr.u32(); }},
        {"last_reroute", false, [&](Reader& rr) { s.last_reroute = rr.i64(); }},
        {"off_route_fixes", false, [&](Reader& rr) { s.off_route_fixes = rr.u32(); }},
        {"off_route_since", false, [&](Reader& rr) { s.off_route_since = opt_i64(rr); }},
        {"reroute_backoff", false, [&](Reader& rr) { s.reroute_backoff = rr.u32(); }},
        {"slow_since", false, [&](Reader& rr) { s.slow_since = opt_i64(rr); }},
        {"speeding_since", false, [&](Reader& rr) { s.speeding_since = opt_i64(rr); }},
        {"speeding_warning", false, [&](Reader& rr) { s.speeding_warning = rr.boolean(); }},
        {"traffic_checked_at", false, [&](Reader& rr) { s.traffic_checked_at = opt_i64(rr); }},
    };
    json::read_record(r, "watches", fields);
    return s;
}

void dead_reckoning(Writer& w, const SavedDeadReckoning& d) {
    w.begin_object();
    w.key("active").boolean(d.active);
    w.key("decay_from").i64(d.decay_from);
    w.key("done_until").i64(d.done_until);
    w.key("generation").u64(d.generation);
    w.key("leg").u64(d.leg);
    w.key("position_m");
    num(w, d.position_m);
    w.key("speed");
    num(w, d.speed);
    w.key("start_m");
    num(w, d.start_m);
    w.key("travelled_used");
    num(w, d.travelled_used);
    w.end_object();
}
SavedDeadReckoning dead_reckoning(Reader& r) {
    // This reader follows the pattern of watches, starting from SavedDeadReckoning{} with every
    // member optional.
    SavedDeadReckoning d{};
    Field fields[] = {
        {"active", false, [&](Reader& rr) { d.active = rr.boolean(); }},
        {"decay_from", false, [&](Reader& rr) { d.decay_from = rr.i64(); }},
        {"done_until", false, [&](Reader& rr) { d.done_until = rr.i64(); }},
        {"generation", false, [&](Reader& rr) { d.generation = rr.u64(); }},
        {"leg", false, [&](Reader& rr) { d.leg = size(rr); }},
        {"position_m", false, [&](Reader& rr) { d.position_m = num(rr); }},
        {"speed", false, [&](Reader& rr) { d.speed = num(rr); }},
        {"start_m", false, [&](Reader& rr) { d.start_m = num(rr); }},
        {"travelled_used", false, [&](Reader& rr) { d.travelled_used = num(rr); }},
    };
    json::read_record(r, "dead reckoning", fields);
    return d;
}

void reports(Writer& w, const SavedReports& s) {
    w.begin_object();
    w.key("last");
    opt_i64(w, s.last);
    w.key("on").boolean(s.on);
    w.key("share");
    // share_override is stored under the key "share"; null means no override.
    opt_bool(w, s.share_override);
    w.key("stops_changed").boolean(s.stops_changed);
    w.end_object();
}
SavedReports reports(Reader& r) {
    SavedReports s;
    Field fields[] = {
        {"last", true, [&](Reader& rr) { s.last = opt_i64(rr); }},
        {"on", true, [&](Reader& rr) { s.on = rr.boolean(); }},
        {"share", true, [&](Reader& rr) { s.share_override = opt_bool(rr); }},
        {"stops_changed", true, [&](Reader& rr) { s.stops_changed = rr.boolean(); }},
    };
    json::read_record(r, "reports", fields);
    return s;
}

void free_drive(Writer& w, const SavedFreeDrive& f) {
    w.begin_object();
    w.key("asked_at");
    opt_i64(w, f.asked_at);
    w.key("fixes");
    list(w, f.fixes, [](Writer& o, const NavFix& x) { fix(o, x); });
    w.key("params");
    // params are written with write_json and read back with read_free_drive_params, which must
    // keep the same form.
    write_json(w, f.params);
    w.key("road_left_asked").boolean(f.road_left_asked);
    w.end_object();
}
SavedFreeDrive free_drive(Reader& r) {
    SavedFreeDrive f;
    Field fields[] = {
        {"asked_at", true, [&](Reader& rr) { f.asked_at = opt_i64(rr); }},
        {"fixes", true, [&](Reader& rr) { f.fixes = rr.sequence<NavFix>([](Reader& e) { return fix(e); }); }},
        {"params", true, [&](Reader& rr) { f.params = read_free_drive_params(rr); }},
        {"road_left_asked", true, [&](Reader& rr) { f.road_left_asked = rr.boolean(); }},
    };
    json::read_record(r, "free drive", fields);
    return f;
}

void snapper(Writer& w, const LegSnapper& s) {
    w.begin_object();
    w.key("ahead_m");
    num(w, s.ahead_m);
    w.key("behind_m");
    num(w, s.behind_m);
    w.key("heading_min_speed");
    num(w, s.heading_min_speed);
    w.key("last_point");
    // last_point is written as a [lng, lat] position or as null.
    opt(w, s.last_point, [](Writer& o, const LngLat& p) { point(o, p); });
    w.key("last_seg").u64(s.last_seg);
    w.key("last_time");
    opt_i64(w, s.last_time);
    w.key("reached_m");
    num(w, s.reached_m);
    w.key("slack_m");
    num(w, s.slack_m);
    w.end_object();
}
LegSnapper snapper(Reader& r) {
    LegSnapper s;
    Field fields[] = {
        {"ahead_m", true, [&](Reader& rr) { s.ahead_m = num(rr); }},
        {"behind_m", true, [&](Reader& rr) { s.behind_m = num(rr); }},
        {"heading_min_speed", true, [&](Reader& rr) { s.heading_min_speed = num(rr); }},
        {"last_point", true, [&](Reader& rr) { s.last_point = opt<LngLat>(rr, [](Reader& e) { return point(e); }); }},
        {"last_seg", true, [&](Reader& rr) { s.last_seg = size(rr); }},
        {"last_time", true, [&](Reader& rr) { s.last_time = opt_i64(rr); }},
        {"reached_m", true, [&](Reader& rr) { s.reached_m = num(rr); }},
        {"slack_m", true, [&](Reader& rr) { s.slack_m = num(rr); }},
    };
    json::read_record(r, "snapper", fields);
    return s;
}

void probe_sample(Writer& w, const ProbeSample& s) {
    w.begin_object();
    w.key("course");
    opt_num(w, s.course);
    w.key("lat");
    // A sample keeps lat and lng as separate members, not as a position array.
    num(w, s.lat);
    w.key("lng");
    num(w, s.lng);
    w.key("speed");
    opt_num(w, s.speed);
    w.key("time").i64(s.time);
    w.end_object();
}
ProbeSample probe_sample(Reader& r) {
    ProbeSample s;
    Field fields[] = {
        {"course", true, [&](Reader& rr) { s.course = opt_num(rr); }},
        {"lat", true, [&](Reader& rr) { s.lat = num(rr); }},
        {"lng", true, [&](Reader& rr) { s.lng = num(rr); }},
        {"speed", true, [&](Reader& rr) { s.speed = opt_num(rr); }},
        {"time", true, [&](Reader& rr) { s.time = rr.i64(); }},
    };
    json::read_record(r, "probe sample", fields);
    return s;
}

void probes(Writer& w, const Probes& p) {
    w.begin_object();
    w.key("flushed_at");
    opt_i64(w, p.flushed_at);
    w.key("held");
    list(w, p.held, [](Writer& o, const HeldProbe& h) {
        // Each held probe is written as [sample, odometer], and the reader lists those two fields
        // in that order.
        o.begin_array();
        probe_sample(o, h.sample);
        num(o, h.odometer);
        o.end_array();
    });
    w.key("odometer");
    num(w, p.odometer);
    w.key("position");
    opt(w, p.position, [](Writer& o, const LngLat& x) { point(o, x); });
    w.key("ready");
    list(w, p.ready, [](Writer& o, const ProbeSample& s) { probe_sample(o, s); });
    w.key("sampled_at");
    opt_i64(w, p.sampled_at);
    w.end_object();
}
Probes probes(Reader& r) {
    // The reader starts from Probes{} with every member optional, because probes is written
    // through changed_members.
    Probes p{};
    Field fields[] = {
        {"flushed_at", false, [&](Reader& rr) { p.flushed_at = opt_i64(rr); }},
        {"held", false,
         [&](Reader& rr) {
             std::vector<HeldProbe> held = rr.sequence<HeldProbe>([](Reader& e) {
                 HeldProbe h;
                 Field f[] = {{"sample", true, [&](Reader& x) { h.sample = probe_sample(x); }},
                              {"odometer", true, [&](Reader& x) { h.odometer = num(x); }}};
                 json::read_record(e, "held probe", f);
                 return h;
             });
             // The samples are read into a vector and then copied into p.held in the same order.
             p.held.assign(held.begin(), held.end());
         }},
        {"odometer", false, [&](Reader& rr) { p.odometer = num(rr); }},
        {"position", false, [&](Reader& rr) { p.position = opt<LngLat>(rr, [](Reader& e) { return point(e); }); }},
        {"ready", false, [&](Reader& rr) { p.ready = rr.sequence<ProbeSample>([](Reader& e) { return probe_sample(e); }); }},
        {"sampled_at", false, [&](Reader& rr) { p.sampled_at = opt_i64(rr); }},
    };
    json::read_record(r, "probes", fields);
    return p;
}

void pair(Writer& w, const std::array<double, 2>& a) {
    // The pair is written like a position, two numbers through num.
    w.begin_array();
    num(w, a[0]);
    num(w, a[1]);
    w.end_array();
}
std::array<double, 2> pair(Reader& r) {
    // The pair reader reuses point, so it needs exactly two elements. Slot 0 comes from lng and
    // slot 1 from lat, and these names carry no meaning for a pair.
    const LngLat p = point(r);
    return {p.lng, p.lat};
}

void motion(Writer& w, const MotionFilter& f) {
    w.begin_object();
    w.key("acc");
    pair(w, f.acc);
    w.key("acc_n").u64(f.acc_n);
    w.key("bias");
    num(w, f.bias);
    w.key("cap");
    num(w, f.cap);
    w.key("gain");
    opt_num(w, f.gain);
    w.key("gnss_abs");
    num(w, f.gnss_abs);
    w.key("heading");
    opt_num(w, f.heading);
    w.key("last_fix");
    opt(w, f.last_fix, [](Writer& o, const MotionFix& x) {
        // last_fix is written as [time, speed, course], with null for a missing speed or course.
        o.begin_array().i64(x.time);
        opt_num(o, x.speed);
        opt_num(o, x.course);
        o.end_array();
    });
    w.key("last_time");
    opt_i64(w, f.last_time);
    w.key("mount");
    opt_num(w, f.mount);
    w.key("mount_abs");
    num(w, f.mount_abs);
    w.key("mount_n").u64(f.mount_n);
    w.key("mount_sum");
    pair(w, f.mount_sum);
    w.key("ratio_neg");
    num(w, f.ratio_neg);
    w.key("ratio_pos");
    num(w, f.ratio_pos);
    w.key("speed");
    opt_num(w, f.speed);
    w.key("travelled");
    num(w, f.travelled);
    w.key("turn_gnss");
    num(w, f.turn_gnss);
    w.key("turn_gyro");
    num(w, f.turn_gyro);
    w.key("turn_s");
    num(w, f.turn_s);
    w.key("turned");
    num(w, f.turned);
    w.key("turns_neg").u64(f.turns_neg);
    w.key("turns_pos").u64(f.turns_pos);
    w.key("yaw_int");
    num(w, f.yaw_int);
    w.key("yaw_n").u64(f.yaw_n);
    w.key("yaw_sum");
    num(w, f.yaw_sum);
    w.end_object();
}
MotionFilter motion(Reader& r) {
    // The reader starts from MotionFilter{} with every member optional, because motion is written
    // through changed_members.
    MotionFilter f{};
    Field fields[] = {
        {"acc", false, [&](Reader& rr) { f.acc = pair(rr); }},
        {"acc_n", false, [&](Reader& rr) { f.acc_n = rr.u32(); }},
        {"bias", false, [&](Reader& rr) { f.bias = num(rr); }},
        {"cap", false, [&](Reader& rr) { f.cap = num(rr); }},
        {"gain", false, [&](Reader& rr) { f.gain = opt_num(rr); }},
        {"gnss_abs", false, [&](Reader& rr) { f.gnss_abs = num(rr); }},
        {"heading", false, [&](Reader& rr) { f.heading = opt_num(rr); }},
        {"last_fix", false,
         [&](Reader& rr) {
             f.last_fix = opt<MotionFix>(rr, [](Reader& e) {
                 MotionFix x;
                 // Fields are listed time, speed, course, the order of the written array.
                 Field ff[] = {{"time", true, [&](Reader& y) { x.time = y.i64(); }},
                               {"speed", true, [&](Reader& y) { x.speed = opt_num(y); }},
                               {"course", true, [&](Reader& y) { x.course = opt_num(y); }}};
                 json::read_record(e, "motion fix", ff);
                 return x;
             });
         }},
        {"last_time", false, [&](Reader& rr) { f.last_time = opt_i64(rr); }},
        {"mount", false, [&](Reader& rr) { f.mount = opt_num(rr); }},
        {"mount_abs", false, [&](Reader& rr) { f.mount_abs = num(rr); }},
        {"mount_n", false, [&](Reader& rr) { f.mount_n = rr.u32(); }},
        {"mount_sum", false, [&](Reader& rr) { f.mount_sum = pair(rr); }},
        {"ratio_neg", false, [&](Reader& rr) { f.ratio_neg = num(rr); }},
        {"ratio_pos", false, [&](Reader& rr) { f.ratio_pos = num(rr); }},
        {"speed", false, [&](Reader& rr) { f.speed = opt_num(rr); }},
        {"travelled", false, [&](Reader& rr) { f.travelled = num(rr); }},
        {"turn_gnss", false, [&](Reader& rr) { f.turn_gnss = num(rr); }},
        {"turn_gyro", false, [&](Reader& rr) { f.turn_gyro = num(rr); }},
        {"turn_s", false, [&](Reader& rr) { f.turn_s = num(rr); }},
        {"turned", false, [&](Reader& rr) { f.turned = num(rr); }},
        {"turns_neg", false, [&](Reader& rr) { f.turns_neg = rr.u32(); }},
        {"turns_pos", false, [&](Reader& rr) { f.turns_pos = rr.u32(); }},
        {"yaw_int", false, [&](Reader& rr) { f.yaw_int = num(rr); }},
        {"yaw_n", false, [&](Reader& rr) { f.yaw_n = rr.u32(); }},
        {"yaw_sum", false, [&](Reader& rr) { f.yaw_sum = num(rr); }},
    };
    json::read_record(r, "motion filter", fields);
    return f;
}

void voice(Writer& w, const std::vector<VoiceTimer::Key>& fired) {
    list(w, fired, [](Writer& o, const VoiceTimer::Key& k) {
        // Each fired announcement is written as [leg, maneuver, kind name].
        o.begin_array().u64(std::get<0>(k)).u64(std::get<1>(k)).string(to_text(std::get<2>(k))).end_array();
    });
}
std::vector<VoiceTimer::Key> voice(Reader& r) {
    return r.sequence<VoiceTimer::Key>([](Reader& e) {
        std::size_t leg = 0, man = 0;
        // Pre is only the starting value; the kind is always read from the record.
        AnnouncementKind kind = AnnouncementKind::Pre;
        Field f[] = {{"leg", true, [&](Reader& x) { leg = size(x); }},
                     {"maneuver", true, [&](Reader& x) { man = size(x); }},
                     {"kind", true, [&](Reader& x) { kind = variant<AnnouncementKind>(x, kAnnouncements); }}};
        json::read_record(e, "announced", f);
        return VoiceTimer::Key{leg, man, kind};
    });
}

// The format is checked before anything else is read, so that a snapshot of
// another format is refused for that and not for a member it lacks.
void check_format(Reader& r) {
    // Any value other than kFormat fails, and the message holds both numbers.
    const std::int64_t format = r.i64();
    if (format != snapshot::kFormat)
        r.fail("snapshot format " + std::to_string(format) + ", this library reads format " +
               std::to_string(snapshot::kFormat));
}

}  // namespace

void write_json(Writer& w, const SessionState& s) {
    // Keys are in ascending order at every level, with the clock members nested in their own
    // object.
    w.begin_object();
    w.key("alternatives").u64(s.alternatives);
    w.key("avoid");
    texts(w, s.avoid);
    w.key("clock").begin_object();
    w.key("last");
    opt_fix(w, s.last);
    w.key("last_good");
    opt_fix(w, s.last_good);
    w.key("now");
    opt_i64(w, s.now);
    w.key("ticking").boolean(s.ticking);
    w.end_object();
    w.key("costing").string(s.costing);
    w.key("dead_reckoning");
    // Dead reckoning, motion, options, probes and watches go through changed_members, so a part a
    // session never touched is written as {}.
    changed_members(w, s.dead_reckoning, [](Writer& o, const SavedDeadReckoning& v) { dead_reckoning(o, v); });
    w.key("extra");
    write_object(w, s.extra);
    w.key("faster_route");
    opt_route(w, s.faster_route);
    // format is always written from kFormat, in its sorted key position.
    w.key("format").i64(snapshot::kFormat);
    w.key("free_drive");
    opt(w, s.free_drive, [](Writer& o, const SavedFreeDrive& f) { free_drive(o, f); });
    w.key("journal").boolean(s.journal_on);
    w.key("language").string(s.language);
    w.key("last_progress");
    opt(w, s.last_progress, [](Writer& o, const NavProgress& p) { progress_record(o, p); });
    w.key("motion");
    changed_members(w, s.motion_filter, [](Writer& o, const MotionFilter& v) { motion(o, v); });
    w.key("offered_alternatives");
    opt(w, s.offered_alternatives, [](Writer& o, const SavedAlternatives& a) {
        o.begin_object();
        o.key("at");
        opt_i64(o, a.at);
        o.key("legs");
        legs(o, a.legs);
        o.end_object();
    });
    w.key("options");
    changed_members(w, s.options, [](Writer& o, const NavOptions& v) { write_json(o, v); });
    w.key("probes");
    changed_members(w, s.probes, [](Writer& o, const Probes& v) { probes(o, v); });
    w.key("progress_generation").u64(s.progress_generation);
    w.key("reports");
    reports(w, s.reports);
    w.key("requests");
    requests(w, s.requests);
    w.key("return_notice_sent").boolean(s.return_notice_sent);
    w.key("route");
    // A session without a route writes null.
    if (s.route) route_record(w, *s.route);
    else w.null();
    w.key("route_generation").u64(s.route_generation);
    w.key("session");
    opt_text(w, s.session);
    w.key("snapper");
    snapper(w, s.snapper);
    w.key("snapping").boolean(s.snapping);
    w.key("state").string(to_text(s.state));
    w.key("stops");
    stop_book(w, s.stops);
    w.key("units").string(s.units);
    w.key("voice");
    voice(w, s.voice_fired);
    w.key("watches");
    changed_members(w, s.watches, [](Writer& o, const SavedWatches& v) { watches(o, v); });
    w.end_object();
}

bool same_snapshot(const SessionState& a, const SessionState& b) {
    // Two sessions count as equal when their written texts match byte for byte. Doubles therefore
    // compare by num's form: any two NaNs are equal, while -0.0 and 0.0 differ.
    json::Writer first;
    write_json(first, a);
    json::Writer second;
    write_json(second, b);
    return first.str() == second.str();
}

std::optional<SessionState> read_snapshot(std::string_view text, std::string& fault) {
    // This first pass reads the same text but looks only at "format", skipping every other member.
    const auto format_known = json::read_text<bool>(
        text,
        [](Reader& r) {
            r.begin_object("a snapshot object");
            bool found = false;
            while (const std::optional<std::string> key = r.next_key()) {
                // Only the first "format" is checked; any later one is skipped like every other
                // key.
                if (*key != "format" || found) {
                    r.skip();
                    continue;
                }
                check_format(r);
                found = true;
            }
            return found;
        },
        fault);
    // An empty result here means the first pass failed, and fault carries what read_text reported.
    if (!format_known) return std::nullopt;
    // A well-formed object without format is refused here with its own message.
    if (!*format_known) {
        fault = "not a snapshot: no \"format\"";
        return std::nullopt;
    }
    return json::read_text<SessionState>(
        text,
        [](Reader& r) {
            SessionState s;
            Field fields[] = {
                {"format", true, [](Reader& rr) { rr.skip(); }},
                {"alternatives", true, [&](Reader& rr) { s.alternatives = rr.u8(); }},
                {"avoid", true, [&](Reader& rr) { s.avoid = texts(rr); }},
                {"clock", true,
                 [&](Reader& rr) {
                     Field f[] = {{"last", true, [&](Reader& x) { s.last = opt_fix(x); }},
                                  {"last_good", true, [&](Reader& x) { s.last_good = opt_fix(x); }},
                                  {"now", true, [&](Reader& x) { s.now = opt_i64(x); }},
                                  {"ticking", true, [&](Reader& x) { s.ticking = x.boolean(); }}};
                     json::read_record(rr, "clock", f);
                 }},
                {"costing", true, [&](Reader& rr) { s.costing = rr.string(); }},
                {"dead_reckoning", true, [&](Reader& rr) { s.dead_reckoning = dead_reckoning(rr); }},
                {"extra", true, [&](Reader& rr) { s.extra = rr.object(); }},
                {"faster_route", true, [&](Reader& rr) { s.faster_route = opt_route(rr); }},
                {"free_drive", true,
                 [&](Reader& rr) { s.free_drive = opt<SavedFreeDrive>(rr, [](Reader& e) { return free_drive(e); }); }},
                {"journal", true, [&](Reader& rr) { s.journal_on = rr.boolean(); }},
                {"language", true, [&](Reader& rr) { s.language = rr.string(); }},
                {"last_progress", true,
                 [&](Reader& rr) { s.last_progress = opt<NavProgress>(rr, [](Reader& e) { return progress_record(e); }); }},
                {"motion", true, [&](Reader& rr) { s.motion_filter = motion(rr); }},
                {"offered_alternatives", true,
                 [&](Reader& rr) {
                     s.offered_alternatives = opt<SavedAlternatives>(rr, [](Reader& e) {
                         SavedAlternatives a;
                         Field f[] = {{"at", true, [&](Reader& x) { a.at = opt_i64(x); }},
                                      {"legs", true, [&](Reader& x) { a.legs = legs(x); }}};
                         json::read_record(e, "offered alternatives", f);
                         return a;
                     });
                 }},
                {"options", true, [&](Reader& rr) { s.options = read_options(rr); }},
                {"probes", true, [&](Reader& rr) { s.probes = probes(rr); }},
                {"progress_generation", true, [&](Reader& rr) { s.progress_generation = rr.u64(); }},
                {"reports", true, [&](Reader& rr) { s.reports = reports(rr); }},
                {"requests", true, [&](Reader& rr) { s.requests = requests(rr); }},
                {"return_notice_sent", true, [&](Reader& rr) { s.return_notice_sent = rr.boolean(); }},
                {"route", true,
                 [&](Reader& rr) {
                     // A route read back is placed in a new shared_ptr to const; null resets the
                     // pointer.
                     if (std::optional<NavRoute> read = opt_route(rr)) s.route = std::make_shared<const NavRoute>(std::move(*read));
                     else s.route.reset();
                 }},
                {"route_generation", true, [&](Reader& rr) { s.route_generation = rr.u64(); }},
                {"session", true, [&](Reader& rr) { s.session = opt_text(rr); }},
                {"snapper", true, [&](Reader& rr) { s.snapper = snapper(rr); }},
                {"snapping", true, [&](Reader& rr) { s.snapping = rr.boolean(); }},
                {"state", true, [&](Reader& rr) { s.state = variant<NavState>(rr, kNavStates); }},
                {"stops", true, [&](Reader& rr) { s.stops = stop_book(rr); }},
                {"units", true, [&](Reader& rr) { s.units = rr.string(); }},
                {"voice", true, [&](Reader& rr) { s.voice_fired = voice(rr); }},
                {"watches", true, [&](Reader& rr) { s.watches = watches(rr); }},
            };
            json::read_record(r, "snapshot", fields);
            return s;
        },
        fault);
}

}  // namespace vesk
