// The documentation against the engine. A scripted drive through the C
// interface produces one real example of every event type, the request
// bodies and the answers; the documents must show exactly those texts.
// `docs_test --write` rewrites the examples in the documents instead
// (scripts/docs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <string_view>
#include <utility>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "fixtures/polyline.h"
#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"

namespace {

using vesk::LngLat;
using vesk::json::Array;
using vesk::json::Object;
using vesk::json::Value;

const std::string kSource = VESK_SOURCE_DIR;

// The eighteen event types, in the order the events document lists them.
const std::vector<std::string> kEventTypes = {
    "state",          "route",          "progress",        "announcement",  "arrive",     "approach",
    "left_unfinished", "reroute",       "need_route",      "faster_route",  "speeding",   "speeding_ended",
    "connection",     "return_to_route", "alternatives",   "need_match",    "probe",      "report"};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A text returned by the library, freed at once.
std::string take(char* text) {
    std::string s = text != nullptr ? text : "";
    vesk_free_string(text);
    return s;
}

// ---------- compact JSON text, taken apart and laid out for reading ----------

std::size_t skip_string(const std::string& s, std::size_t i) {
    // Returns the index just past the closing quote of the string that opens at i. A backslash
    // skips the character after it, so an escaped quote does not end the text. With no closing
    // quote, the end of s is returned. Example: for `"a\"b",` starting at 0, the escaped quote at
    // 3 is stepped over and 6 is returned.
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return s.size();
}

// End of the compact JSON value that begins at i.
std::size_t skip_value(const std::string& s, std::size_t i) {
    // A string ends past its closing quote. An object or array ends past the bracket that brings
    // the depth back to zero, and strings are skipped whole so brackets inside them are not
    // counted. A number, true, false or null runs to the next comma or closing bracket, so white
    // space would be taken into it; only compact text works here. Example: at `[1,[2]],x` from 0
    // the depth goes 1, 2, 1, 0 and 7 is returned.
    if (i >= s.size()) return i;
    if (s[i] == '"') return skip_string(s, i);
    if (s[i] == '{' || s[i] == '[') {
        // Depth starts at zero because the opening bracket at i is counted by the loop itself on
        // its first pass.
        int depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                i = skip_string(s, i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        // Unbalanced text runs to the end of s rather than past it.
        return s.size();
    }
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
}

// The elements of an array, or the members ("key":value) of an object, at [b, e).
std::vector<std::pair<std::size_t, std::size_t>> parts(const std::string& s, std::size_t b, std::size_t e) {
    // b is the opening bracket and e is one past the closing one, so the scan runs from b+1 up to
    // e-1. An object's part starts at its key, and the key string and colon are stepped over
    // before the value is measured, so each pair spans `"key":value`. Separating commas are left
    // out of every part. An empty `[]` or `{}` gives no parts, since b+1 already equals e-1.
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = b + 1;
    while (i < e - 1) {
        const std::size_t start = i;
        if (s[b] == '{') i = skip_string(s, i) + 1;  // the key and its colon
        i = skip_value(s, i);
        out.emplace_back(start, i);
        if (i < e && s[i] == ',') ++i;
    }
    return out;
}

// Text that does not begin with '[' gives no elements; this includes the empty text of a call that
// returned nothing. Each element comes back as its own compact text. Example:
// `[{"type":"state"},{"type":"route"}]` gives the two object texts.
std::vector<std::string> elements(const std::string& array) {
    std::vector<std::string> out;
    if (array.empty() || array[0] != '[') return out;
    for (auto [b, e] : parts(array, 0, array.size())) out.push_back(array.substr(b, e - b));
    return out;
}

// The value of member `key` of a compact object text, as it stands in the text.
std::string member(const std::string& object, std::string_view key) {
    // The key is matched together with its quotes and colon, so "ab" cannot match a member named
    // "abc". Only the outer object's members are searched, because parts splits only one level. A
    // missing key gives an empty string, and pretty keeps that empty.
    const std::string quoted = "\"" + std::string(key) + "\":";
    for (auto [b, e] : parts(object, 0, object.size()))
        if (object.compare(b, quoted.size(), quoted) == 0) return object.substr(b + quoted.size(), e - b - quoted.size());
    return {};
}

// Column limit for the layout: a container whose compact text would reach past this column from
// where it starts is broken over lines.
constexpr std::size_t kWidth = 78;

// Line breaks and indentation only: removing the white space outside texts
// gives back the compact text. A value that fits stays on its line.
void lay_out(const std::string& s, std::size_t b, std::size_t e, std::size_t column, std::size_t indent,
             std::string& out) {
    // column is where the value's first character will stand; indent is the indentation of the
    // line that holds it. A scalar, an empty container, or a container whose whole compact text
    // fits is copied unchanged. Otherwise the opening bracket ends its line, and each part goes on
    // a line two spaces deeper. The closing bracket goes back to indent. Example: the member
    // `"d":[...]` of a top-level object starts its array at column 2 + 4 = 6.
    const bool container = s[b] == '{' || s[b] == '[';
    const auto ps = container ? parts(s, b, e) : std::vector<std::pair<std::size_t, std::size_t>>{};
    if (!container || ps.empty() || column + (e - b) <= kWidth) {
        out.append(s, b, e - b);
        return;
    }
    out += s[b];
    out += '\n';
    for (std::size_t k = 0; k < ps.size(); ++k) {
        out.append(indent + 2, ' ');
        std::size_t vb = ps[k].first;
        if (s[b] == '{') {
            // An object's key and colon are copied as they are, and only the value after them is
            // laid out.
            const std::size_t ke = skip_string(s, vb) + 1;
            out.append(s, vb, ke - vb);
            vb = ke;
        }
        // The child's column counts the key just written, so a long key sends its value to a
        // broken layout sooner. The child's inner lines indent from the part's line, not from the
        // key.
        lay_out(s, vb, ps[k].second, indent + 2 + (vb - ps[k].first), indent + 2, out);
        // No comma follows the last part, so removing the added line breaks and spaces gives back
        // exactly the compact text.
        if (k + 1 < ps.size()) out += ',';
        out += '\n';
    }
    out.append(indent, ' ');
    // s[e-1] is the bracket that closes s[b], because parts and skip_value measured the container
    // to it.
    out += s[e - 1];
}

std::string pretty(const std::string& compact) {
    std::string out;
    // Empty input, such as a missing member, stays empty instead of indexing its first character.
    if (!compact.empty()) lay_out(compact, 0, compact.size(), 0, 0, out);
    return out;
}

// Serialises with the library. The examples are compared with this text, and skip_value and parts
// expect its compact form.
std::string compact(const Value& v) { return vesk::json::to_string(v); }

Value parse(const std::string& text) {
    auto r = vesk::json::parse(text);
    // Text that does not parse gives a default-constructed Value, so the lookups that follow find
    // nothing instead of reading a failed result.
    return r.value ? *r.value : Value();
}

std::string text_of(const Value& v, std::string_view key) {
    const Value* m = v.find(key);
    // A missing member and a member that is not a string both give an empty string, so a
    // comparison with an expected name simply fails.
    return m != nullptr && m->as_string() != nullptr ? *m->as_string() : std::string();
}

// ---------- the town of the scripted drive ----------

LngLat rounded(LngLat p) { return {std::round(p.lng * 1e6) / 1e6, std::round(p.lat * 1e6) / 1e6}; }

// A street of a leg: driven from the previous point to `end`.
struct Street {
    std::string name;
    LngLat end;
    // Written as the street's range in the leg's speed_limits attribute.
    double limit_kph = 0.0;
    std::int64_t type = 1;                 // maneuver type entering the street
    std::string instruction;               // written and spoken before entering it
    std::optional<std::string> alert;      // spoken well before entering it
    // Written as the maneuver's bearing_after.
    double bearing_after = 0.0;
    // When set, the maneuver carries the two lanes from lanes_json.
    bool lanes = false;
};

// A leg: a start and the streets driven, the last one ending at the stop.
struct LegPlan {
    LngLat start;
    std::vector<Street> streets;
    // Text of the closing arrive maneuver; second_leg replaces it with the destination wording.
    std::string arrival = "You have arrived at your stop.";

    // The start point, then each street's end. Street k therefore runs from shape point k to k+1,
    // and leg_answer's begin and end shape indexes rely on this.
    std::vector<LngLat> shape() const {
        std::vector<LngLat> s{start};
        for (const Street& st : streets) s.push_back(st.end);
        return s;
    }
};

// A NavLeg built from the shape alone. Its cum distances per shape point and its length size the
// maneuvers and place the scripted fixes.
vesk::NavLeg measured(const std::vector<LngLat>& shape) { return vesk::NavLeg::make(shape, {}, 0.0, 0.0); }

Value lanes_json() {
    // Two lanes: a left lane marked valid and a straight lane marked not valid. Only the Mill Road
    // turn uses them.
    Object left;
    left.emplace("indications", Value(Array{Value("left")}));
    left.emplace("valid", Value(true));
    Object straight;
    straight.emplace("indications", Value(Array{Value("straight")}));
    straight.emplace("valid", Value(false));
    return Value(Array{Value(std::move(left)), Value(std::move(straight))});
}

// The leg as a routing service writes it, driven at `speed_mps`.
Value leg_answer(const LegPlan& plan, double speed_mps) {
    // Each street becomes one maneuver over shape points k to k+1. Its length is the measured
    // distance in km, rounded to the metre, and its time is that distance over speed_mps, rounded
    // to a tenth of a second. Each street also adds a speed-limit range [k, k+1, kph]. Example: a
    // 700 m street at 10 m/s gives length 0.7 and time 70. A type 4 arrive maneuver at the last
    // shape point closes the leg.
    const std::vector<LngLat> shape = plan.shape();
    const vesk::NavLeg leg = measured(shape);
    Array maneuvers;
    Array limits;
    for (std::size_t k = 0; k < plan.streets.size(); ++k) {
        const Street& st = plan.streets[k];
        // cum holds metres along the leg, so the difference between consecutive shape points is
        // this street's length.
        const double km = (leg.cum[k + 1] - leg.cum[k]) / 1000.0;
        Object m;
        m.emplace("type", Value(st.type));
        m.emplace("instruction", Value(st.instruction));
        m.emplace("verbal_pre_transition_instruction", Value(st.instruction));
        if (st.alert) m.emplace("verbal_transition_alert_instruction", Value(*st.alert));
        m.emplace("street_names", Value(Array{Value(st.name)}));
        m.emplace("begin_shape_index", Value(static_cast<std::uint64_t>(k)));
        m.emplace("end_shape_index", Value(static_cast<std::uint64_t>(k + 1)));
        m.emplace("length", Value(std::round(km * 1000.0) / 1000.0));
        // km * 1000 turns the length back into metres before dividing by the speed in m/s.
        m.emplace("time", Value(std::round(km * 1000.0 / speed_mps * 10.0) / 10.0));
        m.emplace("bearing_after", Value(st.bearing_after));
        if (st.lanes) m.emplace("lanes", lanes_json());
        maneuvers.push_back(Value(std::move(m)));
        limits.push_back(Value(Array{Value(static_cast<std::uint64_t>(k)), Value(static_cast<std::uint64_t>(k + 1)),
                                     Value(st.limit_kph)}));
    }
    Object arrive;
    arrive.emplace("type", Value(4));
    arrive.emplace("instruction", Value(plan.arrival));
    arrive.emplace("verbal_pre_transition_instruction", Value(plan.arrival));
    // The arrive maneuver begins and ends at the last shape point and adds no length or time.
    arrive.emplace("begin_shape_index", Value(static_cast<std::uint64_t>(shape.size() - 1)));
    arrive.emplace("end_shape_index", Value(static_cast<std::uint64_t>(shape.size() - 1)));
    arrive.emplace("length", Value(0.0));
    arrive.emplace("time", Value(0.0));
    maneuvers.push_back(Value(std::move(arrive)));

    // The leg's length is rounded to whole metres before being given in km.
    const double km = std::round(leg.length()) / 1000.0;
    Object summary;
    summary.emplace("length", Value(km));
    summary.emplace("time", Value(std::round(leg.length() / speed_mps * 10.0) / 10.0));
    summary.emplace("has_toll", Value(false));
    summary.emplace("has_highway", Value(false));
    summary.emplace("has_ferry", Value(false));
    Object attributes;
    attributes.emplace("speed_limits", Value(std::move(limits)));
    Object o;
    o.emplace("shape", Value(encode_polyline(shape)));
    o.emplace("maneuvers", Value(std::move(maneuvers)));
    o.emplace("summary", Value(std::move(summary)));
    o.emplace("attributes", Value(std::move(attributes)));
    return Value(std::move(o));
}

// Builds every leg with leg_answer and adds up the leg summaries' lengths and times for the trip
// summary. The totals are rounded again, to the metre and to a tenth of a second. The snapshot
// string goes unchanged into traffic.snapshot, which lets a test tell answers apart.
Value trip_answer(const std::vector<LegPlan>& legs, double speed_mps, const std::string& snapshot) {
    Array ls;
    double km = 0.0;
    double s = 0.0;
    for (const LegPlan& p : legs) {
        Value leg = leg_answer(p, speed_mps);
        const Value* summary = leg.find("summary");
        // leg_answer writes summary.length and summary.time for every leg, so these lookups are
        // not checked for null.
        km += summary->find("length")->as_f64().value_or(0.0);
        s += summary->find("time")->as_f64().value_or(0.0);
        ls.push_back(std::move(leg));
    }
    Object summary;
    summary.emplace("length", Value(std::round(km * 1000.0) / 1000.0));
    summary.emplace("time", Value(std::round(s * 10.0) / 10.0));
    summary.emplace("has_toll", Value(false));
    summary.emplace("has_highway", Value(false));
    summary.emplace("has_ferry", Value(false));
    Object traffic;
    traffic.emplace("snapshot", Value(snapshot));
    Object trip;
    trip.emplace("legs", Value(std::move(ls)));
    trip.emplace("summary", Value(std::move(summary)));
    trip.emplace("units", Value("kilometers"));
    trip.emplace("language", Value("en-US"));
    trip.emplace("traffic", Value(std::move(traffic)));
    return Value(std::move(trip));
}

struct TripStop {
    // One planned stop. It feeds both the start request (id, at, order_ids, stop_number, is_end,
    // extra.note) and the stops list of a service answer (lat, lng, order_ids, stop_number, end).
    std::string id;
    LngLat at;
    std::int64_t order = 0;
    std::int64_t number = 0;
    bool end = false;
    std::string note;
};

// A superroute answer: the trip, the stops as the service planned them and, for a start, alternatives.
std::string route_answer(const std::vector<LegPlan>& legs, double speed_mps, const std::string& snapshot,
                         const std::vector<TripStop>& stops, const std::vector<std::vector<LegPlan>>& alternatives = {}) {
    // The service's stops carry lat/lng, a one-element order_ids, stop_number and end, but not the
    // stop ids. Each alternative is wrapped as {"trip": ...} under "alternatives", and that member
    // is left out when there are none. The result is compact text, ready for vesk_route_answer.
    Object answer;
    answer.emplace("trip", trip_answer(legs, speed_mps, snapshot));
    Array ss;
    for (const TripStop& st : stops) {
        Object o;
        o.emplace("lat", Value(st.at.lat));
        o.emplace("lng", Value(st.at.lng));
        o.emplace("order_ids", Value(Array{Value(st.order)}));
        o.emplace("stop_number", Value(st.number));
        o.emplace("end", Value(st.end));
        ss.push_back(Value(std::move(o)));
    }
    answer.emplace("stops", Value(std::move(ss)));
    if (!alternatives.empty()) {
        Array alts;
        for (const auto& a : alternatives) {
            Object wrapped;
            wrapped.emplace("trip", trip_answer(a, speed_mps, snapshot));
            alts.push_back(Value(std::move(wrapped)));
        }
        answer.emplace("alternatives", Value(std::move(alts)));
    }
    return compact(Value(std::move(answer)));
}

// Metres to degrees near the town.
constexpr double kLatPerM = 1.0 / 111195.0;

// The town's streets: Quay Street runs east from kDepot to kQuayMill, and Mill Road runs north
// through kBakery to kMillSchool. School Lane runs east to kSchool and on to kLaneEnd. kRidgeCanal
// is the corner of the alternative via Ridge Road and Canal Street.
const LngLat kDepot{10.4, 51.18};
const LngLat kQuayMill{10.41, 51.18};
const LngLat kBakery{10.41, 51.183};
const LngLat kMillSchool{10.41, 51.186};
const LngLat kSchool{10.414, 51.186};
const LngLat kRidgeCanal{10.4, 51.183};
const LngLat kLaneEnd{10.4226, 51.186};

// The bakery comes first and the school ends the trip. These ids are the ones vesk_complete_stop
// is given.
const std::vector<TripStop> kStops = {
    {"bakery", kBakery, 1041, 1, false, "Back door"},
    {"school", kSchool, 1042, 2, true, "Main gate"},
};

Street quay(std::string instruction, std::int64_t type = 1) {
    // Quay Street from wherever the leg stands to kQuayMill, at 50 km/h, with no alert and no
    // lanes. type is 1 by default; the reroute passes 15, the type that goes with the left-turn
    // instructions here (right turns use 10).
    return Street{"Quay Street", kQuayMill, 50.0, type, std::move(instruction), std::nullopt, 90.0, false};
}

Street mill_to_bakery() {
    // The left turn onto Mill Road is the only street with both an alert and lanes, so the first
    // leg is where the drive can meet an alert and lanes ahead.
    return Street{"Mill Road", kBakery, 50.0, 15, "Turn left onto Mill Road.",
                  std::string("Up ahead, turn left onto Mill Road."), 0.0, true};
}

// Depot to bakery: east along Quay Street, then left onto Mill Road.
LegPlan first_leg() { return LegPlan{kDepot, {quay("Head east on Quay Street."), mill_to_bakery()}}; }

LegPlan second_leg() {
    // Bakery to school: north on Mill Road, then right onto School Lane, ending with the
    // destination arrival text.
    return LegPlan{kBakery,
                   {Street{"Mill Road", kMillSchool, 50.0, 1, "Head north on Mill Road.", std::nullopt, 0.0, false},
                    Street{"School Lane", kSchool, 30.0, 10, "Turn right onto School Lane.",
                           std::string("Up ahead, turn right onto School Lane."), 90.0, false}},
                   "You have arrived at your destination."};
}

LegPlan ridge_leg() {
    // The alternative first leg, depot to bakery: north on Ridge Road, then right onto Canal
    // Street.
    return LegPlan{kDepot,
                   {Street{"Ridge Road", kRidgeCanal, 30.0, 1, "Head north on Ridge Road.", std::nullopt, 0.0, false},
                    Street{"Canal Street", kBakery, 50.0, 10, "Turn right onto Canal Street.",
                           std::string("Up ahead, turn right onto Canal Street."), 90.0, false}}};
}

// The rest of a leg from `along_m` on: it starts there, on the street being driven.
LegPlan rest_of(const LegPlan& plan, double along_m) {
    // place_at gives the point and the segment index at along_m. The streets from that segment on
    // are kept, and the start moves to the rounded point. The first kept street becomes a plain
    // "Continue on" of type 1 with no alert, since the vehicle is already on it. Example: 300 m
    // into the first leg lies on Quay Street, segment 0, so both streets stay and Quay Street
    // reads "Continue on Quay Street.".
    const std::vector<LngLat> shape = plan.shape();
    const vesk::NavLeg leg = measured(shape);
    const vesk::LegPlace here = leg.place_at(along_m);
    LegPlan out;
    out.start = rounded(here.point);
    out.arrival = plan.arrival;
    for (std::size_t k = here.seg; k < plan.streets.size(); ++k) out.streets.push_back(plan.streets[k]);
    // Guards against touching the front of an empty street list.
    if (!out.streets.empty()) {
        out.streets.front().type = 1;
        out.streets.front().instruction = "Continue on " + out.streets.front().name + ".";
        out.streets.front().alert.reset();
    }
    return out;
}

// ---------- the drive ----------

constexpr std::int64_t kT0 = 1718000000000;  // the host's clock at the first fix, ms

struct Call {
    // Keeps each call with the text it returned; sequence and the checks over the whole drive read
    // them in order.
    std::string label;   // the call, for the sequence listing
    std::string events;  // the event array as returned
};

// Owns one controller for the whole scripted drive. Every library call goes through record, which
// keeps the call and its events, then answers any requests among them through respond, and respond
// may record further calls in turn. The clock t_ starts at kT0 and moves one second per fix.
// Copying is deleted because the object frees nav_.
class DocsDrive {
public:
    DocsDrive() = default;
    DocsDrive(const DocsDrive&) = delete;
    DocsDrive& operator=(const DocsDrive&) = delete;
    // Frees the controller that run created.
    ~DocsDrive() { vesk_free(nav_); }

    void run();

    // Every call of the drive, in the order made, including those made from respond.
    std::vector<Call> calls;
    std::map<std::string, std::string> texts;  // answers and bodies kept for the services document

private:
    VeskController* nav_ = nullptr;
    // Host clock in ms, sent with each fix.
    std::int64_t t_ = kT0;
    std::vector<LngLat> path_;  // what the vehicle drives along
    LegPlan plan_;
    // Metres driven along path_; drive caps it at the path's length.
    double along_ = 0.0;
    // The rounded position last sent. The off-route answer starts its way back from here.
    LngLat last_fix_{};
    // Set when the off-route reroute was answered; this ends the off-road part of run.
    bool rerouted_ = false;
    // Set once a faster route has been offered; this ends the drive back to Quay Street.
    bool faster_offered_ = false;
    // Traffic-check requests seen so far; respond uses the count to pick the answer.
    int traffic_checks_ = 0;

    std::string record(std::string label, char* result) {
        // The call is stored before respond runs, so the listing shows each call ahead of the
        // answers it provoked, even when respond records more calls recursively.
        Call c{std::move(label), take(result)};
        calls.push_back(c);
        respond(c.events);
        return c.events;
    }

    std::string seconds() const {
        // Whole seconds since kT0, as "t=N s". sequence cuts the "vesk_update t=" prefix from this
        // label to show a range.
        char buf[32];
        std::snprintf(buf, sizeof buf, "t=%lld s", static_cast<long long>((t_ - kT0) / 1000));
        return buf;
    }

    void follow(const LegPlan& plan) {
        // Changes only where the scripted fixes go and restarts at the path's start; the engine's
        // route changes only through the answers sent to it.
        plan_ = plan;
        path_ = plan.shape();
        along_ = 0.0;
    }

    void fix_at(LngLat p, double speed, double course) {
        // The position is rounded to six decimals and sent with a 5 m accuracy. Then the clock
        // moves one second, so consecutive fixes are exactly 1000 ms apart.
        last_fix_ = rounded(p);
        record("vesk_update " + seconds(),
               vesk_update(nav_, t_, last_fix_.lng, last_fix_.lat, speed, course, 5.0));
        t_ += 1000;
    }

    // One fix a second at `speed`, `aside_m` north of the path, for at most
    // `count` fixes; stops early once `until` holds.
    void drive(double speed, int count, double aside_m = 0.0, const std::function<bool()>& until = nullptr) {
        // The stop condition is checked before every fix, so a condition that already holds sends
        // none. Each step moves along_ by speed metres, one second's driving. The path is measured
        // again each step because fix_at can reach respond, which may call follow and change path_
        // mid-loop.
        for (int i = 0; i < count && !(until && until()); ++i) {
            const vesk::NavLeg leg = measured(path_);
            along_ = std::min(along_ + speed, leg.length());
            const vesk::LegPlace place = leg.place_at(along_);
            LngLat p = place.point;
            // The offset moves the point north only; on the east-running Quay Street, 60 puts the
            // fix 60 m off the road.
            p.lat += aside_m * kLatPerM;
            fix_at(p, speed, place.bearing);
        }
    }

    // Drives on to the end of the path and stops there.
    void drive_to_end(double speed) {
        // Drives the whole seconds that fit in the remaining length at speed, then sends a
        // standing fix exactly at the end point. Example: 250 m left at 12 m/s gives 20 fixes
        // reaching 240 m, then a fix at speed 0 at 250 m.
        const double length = measured(path_).length();
        drive(speed, static_cast<int>((length - along_) / speed));
        const vesk::LegPlace end = measured(path_).place_at(length);
        along_ = length;
        fix_at(end.point, 0.0, end.bearing);
    }

    // Answers the requests of the events as the scripted services would.
    void respond(const std::string& events) {
        // Each event is parsed on its own. need_route is answered according to its purpose and the
        // number of traffic checks so far, and need_match with a match along School Lane. Other
        // events need no answer.
        for (const std::string& e : elements(events)) {
            const Value ev = parse(e);
            const std::string type = text_of(ev, "type");
            if (type == "need_route") {
                // The answer must carry the request's id to be tied to it.
                const std::uint64_t id = ev.find("id")->as_u64().value_or(0);
                const std::string purpose = text_of(ev, "purpose");
                if (purpose == "start") {
                    // The start request and its answer are kept as they came, for the services
                    // document.
                    texts["need_route_start"] = e;
                    const std::string answer =
                        route_answer({first_leg(), second_leg()}, 10.0, "0613-a", kStops, {{ridge_leg(), second_leg()}});
                    texts["route_answer"] = answer;
                    follow(first_leg());
                    record("vesk_route_answer #" + std::to_string(id), vesk_route_answer(nav_, id, answer.c_str()));
                } else if (purpose == "traffic_check" && ++traffic_checks_ == 1) {
                    record("vesk_route_failed #" + std::to_string(id), vesk_route_failed(nav_, id));
                } else if (purpose == "traffic_check" && traffic_checks_ > 2) {
                    // Traffic as before: nothing to offer.
                    const std::string answer =
                        route_answer({rest_of(plan_, along_), second_leg()}, 15.0, "0613-b", kStops);
                    record("vesk_route_answer #" + std::to_string(id), vesk_route_answer(nav_, id, answer.c_str()));
                } else if (purpose == "traffic_check") {
                    // The rest of the current leg from the vehicle's place, then the second leg,
                    // timed at 15 m/s instead of 10. The legs are kept so run can follow them once
                    // vesk_accept_faster is called.
                    faster_ = {rest_of(plan_, along_), second_leg()};
                    const std::string answer = route_answer(faster_, 15.0, "0613-b", kStops);
                    record("vesk_route_answer #" + std::to_string(id), vesk_route_answer(nav_, id, answer.c_str()));
                    faster_offered_ = true;
                } else if (purpose == "reroute" && text_of(ev, "reason") == "off_route") {
                    // From where the vehicle is, back to Quay Street 100 m further on.
                    const vesk::NavLeg leg = measured(path_);
                    // The rejoin point lies 100 m further along the current path, rounded like a
                    // fix.
                    const LngLat rejoin = rounded(leg.place_at(along_ + 100.0).point);
                    // The way back starts at the last fix: south on Dock Lane to the rejoin point,
                    // left onto Quay Street, then Mill Road to the bakery.
                    LegPlan back{last_fix_,
                                 {Street{"Dock Lane", rejoin, 50.0, 1, "Head south on Dock Lane.", std::nullopt, 180.0,
                                         false},
                                  quay("Turn left onto Quay Street.", 15), mill_to_bakery()}};
                    const std::string answer = route_answer({back, second_leg()}, 10.0, "0613-a", kStops);
                    record("vesk_route_answer #" + std::to_string(id), vesk_route_answer(nav_, id, answer.c_str()));
                    // From now on the fixes follow Dock Lane from the off-road position. rerouted_
                    // ends the off-road drive in run.
                    follow(back);
                    rerouted_ = true;
                }
            } else if (type == "need_match") {
                const std::uint64_t id = ev.find("id")->as_u64().value_or(0);
                // The request and its answer are kept for the services document.
                texts["need_match"] = e;
                const std::string answer = match_answer(ev);
                texts["match_answer"] = answer;
                record("vesk_match_answer #" + std::to_string(id), vesk_match_answer(nav_, id, answer.c_str()));
            }
        }
    }

    // The road under the queued fixes and the road ahead: School Lane, eastwards.
    std::string match_answer(const Value& need_match) {
        // The points of the request body become the matched shape, with one edge named School Lane
        // at 30 km/h over all of them. The road ahead runs from the last point to kLaneEnd, with
        // School Lane named on its only segment. The answer is compact text for vesk_match_answer.
        std::vector<LngLat> matched;
        for (const Value& p : *need_match.find("body")->find("points")->as_array())
            matched.push_back(LngLat{p.find("lng")->as_f64().value_or(0.0), p.find("lat")->as_f64().value_or(0.0)});
        Object edge;
        edge.emplace("begin_shape_index", Value(0));
        edge.emplace("end_shape_index", Value(static_cast<std::int64_t>(matched.size() - 1)));
        edge.emplace("names", Value(Array{Value("School Lane")}));
        edge.emplace("speed_limit", Value(30));
        Object m;
        m.emplace("shape", Value(encode_polyline(matched)));
        m.emplace("edges", Value(Array{Value(std::move(edge))}));
        Object attributes;
        attributes.emplace("speed_limits", Value(Array{Value(Array{Value(0), Value(1), Value(30)})}));
        Object ahead;
        ahead.emplace("shape", Value(encode_polyline({matched.back(), kLaneEnd})));
        ahead.emplace("names", Value(Array{Value(Array{Value(0), Value(1), Value("School Lane")})}));
        ahead.emplace("attributes", Value(std::move(attributes)));
        Object answer;
        answer.emplace("matched", Value(std::move(m)));
        answer.emplace("ahead", Value(std::move(ahead)));
        return compact(Value(std::move(answer)));
    }

    // Legs of the last faster offer; empty until a second traffic check has been answered.
    std::vector<LegPlan> faster_;
};

void DocsDrive::run() {
    // The controller lives for the whole drive and is freed by the destructor.
    nav_ = vesk_new(R"({"continuous":true,"share_speeds":true,"traffic_check_ms":30000,"faster_by_s":20})");
    // A trip to two stops, avoiding tolls, with one alternative route.
    std::string start = R"({"from":[10.4,51.18],"heading":90,"stops":[)";
    // Each stop becomes a compact object with id, at as [lng, lat], order_ids, stop_number, is_end
    // and an extra note, joined with commas into the stops array.
    for (std::size_t i = 0; i < kStops.size(); ++i) {
        const TripStop& s = kStops[i];
        Object o;
        o.emplace("id", Value(s.id));
        o.emplace("at", Value(Array{Value(s.at.lng), Value(s.at.lat)}));
        o.emplace("order_ids", Value(Array{Value(s.order)}));
        o.emplace("stop_number", Value(s.number));
        o.emplace("is_end", Value(s.end));
        Object extra;
        extra.emplace("note", Value(s.note));
        o.emplace("extra", Value(std::move(extra)));
        start += (i > 0 ? "," : "") + compact(Value(std::move(o)));
    }
    start += R"(],"alternatives":1,"avoid":["tolls"],"extra":{"costing_options":{"auto":{"top_speed":120}}}})";
    texts["start_params"] = start;
    // The start gives the first need_route, which respond answers within this same record.
    record("vesk_start", vesk_start(nav_, start.c_str()));

    // Standing at the depot; the alternative is taken and given back.
    fix_at(kDepot, 0.0, 90.0);
    record("vesk_choose_alternative 0", vesk_choose_alternative(nav_, 0));
    record("vesk_choose_alternative 0", vesk_choose_alternative(nav_, 0));

    // Along Quay Street, too fast for a while; the first traffic check fails.
    drive(10.0, 4);
    drive(16.0, 4);
    // Ends once respond has seen the first traffic check; the 40 fixes are a bound.
    drive(12.0, 40, 0.0, [this] { return traffic_checks_ > 0; });
    // Off the road, 60 m north of it, until the engine asks for a way back.
    drive(12.0, 15, 60.0, [this] { return rerouted_; });
    // On the way back to Quay Street the second traffic check finds a faster route.
    drive(12.0, 60, 0.0, [this] { return faster_offered_; });
    // The faster route is accepted only if one was offered, and the fixes then follow its first
    // leg.
    if (!faster_.empty()) {
        record("vesk_accept_faster", vesk_accept_faster(nav_));
        follow(faster_.front());
    }
    // Drives to the bakery and stands there before the stop is completed.
    drive_to_end(12.0);
    record("vesk_complete_stop bakery", vesk_complete_stop(nav_, "bakery"));
    // The second leg is driven at 8 m/s.
    follow(second_leg());
    drive_to_end(8.0);
    // Leaving the school without completing it, then completing it.
    const vesk::NavLeg lane = measured({kSchool, kLaneEnd});
    // Fixes 80 m and 160 m east of the school on School Lane, one second apart.
    fix_at(lane.place_at(80.0).point, 8.0, 90.0);
    fix_at(lane.place_at(160.0).point, 8.0, 90.0);
    record("vesk_complete_stop school", vesk_complete_stop(nav_, "school"));
    record("vesk_stop", vesk_stop(nav_));

    // Driving on without a destination.
    record("vesk_start_free_drive", vesk_start_free_drive(nav_, R"({"costing":"auto"})"));
    // Six more fixes along School Lane, 8 m apart and a second apart, from 168 m to 208 m past the
    // school.
    for (int i = 1; i <= 6; ++i) {
        const vesk::LegPlace p = lane.place_at(160.0 + 8.0 * i);
        fix_at(p.point, 8.0, p.bearing);
    }
    record("vesk_stop", vesk_stop(nav_));
}

// ---------- what the documents show ----------

std::string summary_of(const std::string& event) {
    // Short form of an event for the sequence listing. The listed types carry one detail in
    // parentheses, and all others give just their type. Example: a need_route with purpose
    // "reroute", reason "off_route" and id 3 gives "need_route(reroute off_route #3)".
    const Value ev = parse(event);
    const std::string type = text_of(ev, "type");
    if (type == "state") return "state(" + text_of(ev, "state") + ")";
    if (type == "need_route") {
        std::string s = "need_route(" + text_of(ev, "purpose");
        // The reason is added only when the event has one.
        if (!text_of(ev, "reason").empty()) s += " " + text_of(ev, "reason");
        return s + " #" + std::to_string(ev.find("id")->as_u64().value_or(0)) + ")";
    }
    if (type == "need_match") return "need_match(#" + std::to_string(ev.find("id")->as_u64().value_or(0)) + ")";
    if (type == "reroute") return "reroute(" + text_of(ev, "reason") + ")";
    if (type == "announcement") return "announcement(" + text_of(*ev.find("announcement"), "kind") + ")";
    if (type == "connection") return std::string("connection(") + (*ev.find("online")->as_bool() ? "true" : "false") + ")";
    if (type == "alternatives") return "alternatives(" + std::to_string(ev.find("routes")->as_array()->size()) + ")";
    return type;
}

// Every call of the drive with the types of its events; runs of fixes with the
// same events are shown once.
std::string sequence(const std::vector<Call>& calls) {
    // Consecutive vesk_update calls with the same event summaries are merged into one line; every
    // other call gets its own line. The label is padded to 34 columns. Example: updates at t=5 s
    // to t=9 s that each give only progress become "vesk_update t=5 s .. 9 s" followed by
    // "progress".
    std::string out;
    for (std::size_t i = 0; i < calls.size();) {
        std::string events;
        for (const std::string& e : elements(calls[i].events)) events += (events.empty() ? "" : " ") + summary_of(e);
        // A call with no events shows "-".
        if (events.empty()) events = "-";
        std::size_t j = i + 1;
        // rfind with position 0 tests a prefix.
        const bool fix = calls[i].label.rfind("vesk_update", 0) == 0;
        while (fix && j < calls.size() && calls[j].label.rfind("vesk_update", 0) == 0) {
            std::string next;
            for (const std::string& e : elements(calls[j].events)) next += (next.empty() ? "" : " ") + summary_of(e);
            if (next != events) break;
            ++j;
        }
        std::string label = calls[i].label;
        // The last label's "vesk_update t=" prefix is cut, leaving just "N s" after the "..".
        if (j > i + 1) label += " .. " + calls[j - 1].label.substr(std::string("vesk_update t=").size());
        char line[64];
        std::snprintf(line, sizeof line, "%-34s", label.c_str());
        out += line + events + "\n";
        i = j;
    }
    // The last newline goes, because fenced adds its own after the content.
    if (!out.empty()) out.pop_back();
    return out;
}

// The example of each event type: the first such event of the drive, unless a
// later one shows more.
// The scripted drive, run once for the examples and the checks.
DocsDrive& the_drive() {
    // Function-local statics run the drive once, on first use, for both the generated examples and
    // the tests that read its calls. The comma expression calls run() while initialising ran.
    static DocsDrive drive;
    static const bool ran = (drive.run(), true);
    (void)ran;
    return drive;
}

// The recorded calls of the single drive, for tests that check claims across all of it.
const std::vector<Call>& drive_calls() { return the_drive().calls; }

std::map<std::string, std::string> generate() {
    // For each event type, the first event of the drive is kept. Separately, the first event that
    // the type's preference accepts is kept too, and emplace keeps the earliest in both maps. A
    // preferred event wins over the first. Example: the state example is the first state "guiding"
    // even if an earlier state event came first. A type from kEventTypes that the drive never
    // produced gets no block.
    DocsDrive& drive = the_drive();
    std::map<std::string, std::function<bool(const Value&)>> prefer = {
        {"progress", [](const Value& e) { return e.find("progress")->find("return_to_route") != nullptr; }},
        {"announcement",
         [](const Value& e) { return text_of(*e.find("announcement"), "kind") == "alert"; }},
        {"alternatives", [](const Value& e) { return !e.find("routes")->as_array()->empty(); }},
        {"state", [](const Value& e) { return text_of(e, "state") == "guiding"; }},
        {"reroute", [](const Value& e) { return text_of(e, "reason") == "off_route"; }},
    };
    std::map<std::string, std::string> first;
    std::map<std::string, std::string> preferred;
    for (const Call& c : drive.calls)
        for (const std::string& e : elements(c.events)) {
            const Value ev = parse(e);
            const std::string type = text_of(ev, "type");
            first.emplace(type, e);
            auto p = prefer.find(type);
            if (p != prefer.end() && p->second(ev)) preferred.emplace(type, e);
        }
    std::map<std::string, std::string> blocks;
    for (const std::string& type : kEventTypes) {
        auto p = preferred.find(type);
        auto f = first.find(type);
        if (p != preferred.end()) blocks[type] = pretty(p->second);
        else if (f != first.end()) blocks[type] = pretty(f->second);
    }
    blocks["sequence"] = sequence(drive.calls);
    const std::string& need_route = drive.texts["need_route_start"];
    // These bodies are members of the start need_route event. A missing member gives an empty
    // block.
    for (const char* body : {"spath_body", "superroute_body", "open_body", "request"})
        blocks[body] = pretty(member(need_route, body));
    blocks["start_params"] = pretty(drive.texts["start_params"]);
    blocks["route_answer"] = pretty(drive.texts["route_answer"]);
    blocks["match_body"] = pretty(member(drive.texts["need_match"], "body"));
    blocks["match_answer"] = pretty(drive.texts["match_answer"]);
    return blocks;
}

// ---------- marked blocks in the documents ----------

// A block: "<!-- example:NAME -->\n```LANG\n...\n```\n<!-- /example:NAME -->".
struct Block {
    std::size_t begin = 0;  // first character of the content
    std::size_t end = 0;    // one past the closing fence line
    std::string content;
    bool found = false;
};

Block find_block(const std::string& doc, const std::string& name) {
    // The closing marker is searched only after the opening one. The content loses the opening
    // fence line with its language, the closing "```\n" and one trailing newline, so it equals a
    // generated block. Example: "```json\n{}\n```\n" gives "{}". found stays false when either
    // marker is missing.
    Block b;
    const std::string open = "<!-- example:" + name + " -->\n";
    const std::string close = "<!-- /example:" + name + " -->";
    const std::size_t o = doc.find(open);
    if (o == std::string::npos) return b;
    const std::size_t c = doc.find(close, o);
    if (c == std::string::npos) return b;
    b.begin = o + open.size();
    b.end = c;
    std::string inner = doc.substr(b.begin, c - b.begin);
    // Strip the fences.
    const std::size_t first_nl = inner.find('\n');
    if (inner.rfind("```", 0) == 0 && first_nl != std::string::npos) inner = inner.substr(first_nl + 1);
    if (inner.size() >= 4 && inner.compare(inner.size() - 4, 4, "```\n") == 0) inner.resize(inner.size() - 4);
    if (!inner.empty() && inner.back() == '\n') inner.pop_back();
    b.content = inner;
    b.found = true;
    return b;
}

std::set<std::string> block_names(const std::string& doc) {
    // Every "<!-- example:" opening gives the name up to " -->". Closing markers begin "<!--
    // /example:" and do not match. Being a set, a name used twice appears once.
    std::set<std::string> names;
    const std::string open = "<!-- example:";
    for (std::size_t p = doc.find(open); p != std::string::npos; p = doc.find(open, p + 1)) {
        const std::size_t e = doc.find(" -->", p);
        if (e != std::string::npos) names.insert(doc.substr(p + open.size(), e - p - open.size()));
    }
    return names;
}

std::string fenced(const std::string& lang, const std::string& content) {
    // The content, then a newline, the closing fence and a newline: the inverse of what find_block
    // strips.
    return "```" + lang + "\n" + content + "\n```\n";
}

// Replaces the content of every block of the document with `blocks`; false when one is unknown.
bool rewrite(std::string& doc, const std::map<std::string, std::string>& blocks, std::string& missing) {
    // Unknown names are gathered in missing, each followed by a space, and their blocks are left
    // as they are. Each known block is found again in the current text, since earlier replacements
    // shift positions. It is replaced with fenced content: text for the sequence, json for all
    // others.
    for (const std::string& name : block_names(doc)) {
        auto it = blocks.find(name);
        if (it == blocks.end()) {
            missing += name + " ";
            continue;
        }
        const Block b = find_block(doc, name);
        if (!b.found) continue;
        const std::string lang = name == "sequence" ? "text" : "json";
        doc.replace(b.begin, b.end - b.begin, fenced(lang, it->second));
    }
    return missing.empty();
}

// The example program, copied into the host guide between include markers.
const std::string kIncludeOpen = "<!-- include:examples/host.c -->\n";
const std::string kIncludeClose = "<!-- /include:examples/host.c -->";

bool include_host(std::string& guide, const std::string& host) {
    // The text between the markers becomes the program in a c fence, with one trailing newline
    // dropped first because fenced adds its own. If either marker is missing or the close comes
    // before the open, the result is false and guide is unchanged.
    const std::size_t o = guide.find(kIncludeOpen);
    const std::size_t c = guide.find(kIncludeClose);
    if (o == std::string::npos || c == std::string::npos || c < o) return false;
    const std::size_t b = o + kIncludeOpen.size();
    guide.replace(b, c - b, fenced("c", host.empty() || host.back() != '\n' ? host : host.substr(0, host.size() - 1)));
    return true;
}

// The documents whose example blocks are generated and checked.
const std::vector<std::string> kExampleDocs = {"docs/events.md", "docs/services.md", "docs/host-guide.md"};

int write_documents() {
    // Each document is written back even when it names an unknown example, so its known blocks
    // still update. Status 1 means a missing document, an unknown name, a failed write, or missing
    // include markers. An event type with no example is only reported and does not change the
    // status. The host guide is read again after its blocks were written, so both changes land.
    const auto blocks = generate();
    int status = 0;
    for (const std::string& rel : kExampleDocs) {
        std::string doc = read_file(kSource + "/" + rel);
        if (doc.empty()) {
            std::fprintf(stderr, "%s: missing\n", rel.c_str());
            status = 1;
            continue;
        }
        std::string missing;
        if (!rewrite(doc, blocks, missing)) {
            std::fprintf(stderr, "%s: no example named %s\n", rel.c_str(), missing.c_str());
            status = 1;
        }
        if (!write_file(kSource + "/" + rel, doc)) status = 1;
    }
    std::string guide = read_file(kSource + "/docs/host-guide.md");
    if (guide.empty() || !include_host(guide, read_file(kSource + "/examples/host.c")) ||
        !write_file(kSource + "/docs/host-guide.md", guide)) {
        std::fprintf(stderr, "docs/host-guide.md: no include markers for examples/host.c\n");
        status = 1;
    }
    for (const std::string& type : kEventTypes)
        if (blocks.find(type) == blocks.end())
            std::fprintf(stderr, "the drive produced no \"%s\" event\n", type.c_str());
    return status;
}

// ---------- tests ----------

const std::map<std::string, std::string>& generated() {
    // The blocks generated once and shared by all tests.
    static const std::map<std::string, std::string> blocks = generate();
    return blocks;
}

// ---------- what the documents say the engine does ----------

std::vector<Value> events_of(const std::string& text) {
    // A text that is not an array gives no events.
    std::vector<Value> out;
    const Value v = parse(text);
    if (const Array* a = v.as_array())
        for (const Value& e : *a) out.push_back(e);
    return out;
}

std::vector<std::string> types_of(const std::vector<Value>& events) {
    std::vector<std::string> out;
    for (const Value& e : events) out.push_back(text_of(e, "type"));
    return out;
}

bool has_type(const std::vector<Value>& events, const std::string& type) {
    const auto types = types_of(events);
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The pointer points into events and is valid only while that vector lives.
const Value* first_of(const std::vector<Value>& events, const std::string& type) {
    for (const Value& e : events)
        if (text_of(e, "type") == type) return &e;
    return nullptr;
}

double num_of(const Value* v, std::initializer_list<std::string_view> path) {
    // Follows the keys in turn. A missing step or a value that is not a number gives NaN, which
    // makes the comparisons against it fail.
    for (std::string_view k : path) v = v != nullptr ? v->find(k) : nullptr;
    return v != nullptr ? v->as_f64().value_or(NAN) : NAN;
}

// A session guiding the example trip: started, answered, one fix at the depot.
class Guided {
public:
    // Starts a trip to the two stops, the school marked as the end, and answers its need_route at
    // once with the two-leg route at 10 m/s. id holds the last need_route id seen, so answer
    // replies to the latest request.
    explicit Guided(const char* options = R"({"continuous":true})") : nav(vesk_new(options)) {
        call(vesk_start(nav, R"({"from":[10.4,51.18],"stops":[{"id":"bakery","at":[10.41,51.183]},)"
                             R"({"id":"school","at":[10.414,51.186],"is_end":true}]})"));
        answer(route_answer({first_leg(), second_leg()}, 10.0, "0613-a", kStops));
    }
    Guided(const Guided&) = delete;
    Guided& operator=(const Guided&) = delete;
    ~Guided() { vesk_free(nav); }

    std::vector<Value> call(char* text) {
        // Any need_route among the events updates id before they are returned.
        std::vector<Value> events = events_of(take(text));
        for (const Value& e : events)
            if (text_of(e, "type") == "need_route") id = e.find("id")->as_u64().value_or(0);
        return events;
    }
    std::vector<Value> answer(const std::string& text) { return call(vesk_route_answer(nav, id, text.c_str())); }
    // A fix `along_m` along Quay Street (the first leg), `north_m` beside it, at t0 + `s` seconds.
    std::vector<Value> fix(double s, double along_m, double north_m = 0.0, double speed = 10.0, double accuracy = 5.0) {
        // Positions are measured along the first leg whatever route was last answered. The heading
        // is 90 and the time is kT0 plus s seconds.
        LngLat p = measured(first_leg().shape()).place_at(along_m).point;
        p.lat += north_m * kLatPerM;
        return call(vesk_update(nav, kT0 + static_cast<std::int64_t>(s * 1000), p.lng, p.lat, speed, 90.0, accuracy));
    }

    // Owned by the session, made from the options and freed by the destructor.
    VeskController* nav;
    std::uint64_t id = 0;
};

// docs/services.md, vesk.h: an answer whose trip has no legs, or whose first
// leg has fewer than two shape points, cannot be guided along and counts as a
// failed request: no "route", a failed start, a retried reroute.
TEST(Claims, AnAnswerThatCannotBeGuidedAlongIsAFailedRequest) {
    // Three answers that cannot be guided along are made from a good one by editing the parsed
    // value: the legs emptied, the first leg's shape cut to one point, and that shape made an
    // empty text. Each is tried in two places: as the answer to a start, and as the answer to a
    // reroute asked for while guiding.
    const Value good = parse(route_answer({first_leg(), second_leg()}, 10.0, "0613-a", kStops));
    Value no_legs = good;
    (*no_legs.as_object())["trip"].as_object()->at("legs") = Value(Array{});
    Value one_point = good;
    (*(*one_point.as_object())["trip"].as_object()->at("legs").as_array())[0].as_object()->at("shape") =
        Value(encode_polyline({kDepot}));
    Value empty_shape = good;
    (*(*empty_shape.as_object())["trip"].as_object()->at("legs").as_array())[0].as_object()->at("shape") = Value("");
    const std::string short_leg = "leg 0 has fewer than two shape points";
    for (const auto& [name, answer, reason] : std::vector<std::tuple<std::string, Value, std::string>>{
             {"no legs", no_legs, "no legs"},
             {"a first leg of one point", one_point, short_leg},
             {"a first leg without points", empty_shape, short_leg}}) {
        SCOPED_TRACE(name);
        {
            // A controller made with no options, whose start request is answered as id 1.
            VeskController* nav = vesk_new(nullptr);
            take(vesk_start(nav, R"({"from":[10.4,51.18],"stops":[{"id":"s","at":[10.414,51.186]}]})"));
            const auto events = events_of(take(vesk_route_answer(nav, 1, compact(answer).c_str())));
            EXPECT_FALSE(has_type(events, "route"));
            EXPECT_EQ(compact(Value(Array(events.begin(), events.end()))),
                      R"([{"reason":")" + reason + R"(","state":"failed","type":"state"}])");
            vesk_free(nav);
        }
        {
            Guided g;
            g.fix(0, 0);
            // Changing the avoids while guiding asks for a new route; g.id now holds that
            // request's id.
            EXPECT_TRUE(has_type(g.call(vesk_set_avoid(g.nav, R"(["ferries"])")), "need_route"));
            const auto events = g.answer(compact(answer));
            EXPECT_FALSE(has_type(events, "route"));
            EXPECT_EQ(types_of(events), (std::vector<std::string>{"state", "connection"}));
            EXPECT_EQ(text_of(events[0], "state"), "guiding");
            EXPECT_EQ(text_of(events[1], "reason"), reason);
            // Guidance goes on along the route in use, and the request is asked again.
            EXPECT_EQ(types_of(g.fix(1, 10)).front(), "progress");
            // The tick is 6 s after the last fix.
            EXPECT_TRUE(has_type(g.call(vesk_tick(g.nav, kT0 + 7000)), "need_route"));
        }
    }
    // Read without a session, such an answer still gives what it holds, and says why it cannot be used.
    const Value parsed = parse(take(vesk_route_parse(compact(no_legs).c_str())));
    ASSERT_NE(parsed.find("legs"), nullptr);
    EXPECT_EQ(compact(*parsed.find("legs")), "[]");
    EXPECT_EQ(text_of(parsed, "unusable"), "no legs");
    EXPECT_EQ(parse(take(vesk_route_parse(compact(good).c_str()))).find("unusable"), nullptr);
}

// docs/events.md, docs/host-guide.md: while guiding, every fix gives a
// "progress" first, on the route or far off it; while rerouting, only that.
TEST(Claims, EveryFixWhileGuidingGivesProgressFirst) {
    // The cases run one second apart along the first leg. The progress off_m must equal the
    // distance beside the road within 1 m, so 500 m south gives 500, like 500 m north would.
    Guided g(R"({"continuous":true,"off_route_fixes":100})");
    struct Case {
        const char* what;
        double along_m;
        double north_m;
    };
    double s = 0;
    for (const Case& c : {Case{"on the route", 10, 0}, Case{"60 m beside it", 20, 60}, Case{"2 km beside it", 30, 2000},
                          Case{"500 m south of it", 40, -500}, Case{"back on it", 50, 0}}) {
        SCOPED_TRACE(c.what);
        const auto events = g.fix(s++, c.along_m, c.north_m);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(text_of(events.front(), "type"), "progress");
        EXPECT_NEAR(num_of(&events.front(), {"progress", "snapped", "off_m"}), std::fabs(c.north_m), 1.0);
    }
    // A poor fix while ticks carry the position on gives nothing; a good one gives progress again.
    EXPECT_TRUE(has_type(g.call(vesk_tick(g.nav, kT0 + static_cast<std::int64_t>(s + 3) * 1000)), "progress"));
    EXPECT_EQ(take(vesk_update(g.nav, kT0 + static_cast<std::int64_t>(s + 3) * 1000 + 500, 10.401, 51.18, 10.0, 90.0, 80.0)),
              "[]");
    // s moves past the tick's time so the next fix is later than it.
    s += 4;
    EXPECT_EQ(types_of(g.fix(s++, 90)).front(), "progress");
    // A new route asked for: the state is rerouting, and fixes give their progress and nothing else.
    EXPECT_TRUE(has_type(g.call(vesk_set_avoid(g.nav, R"(["ferries"])")), "need_route"));
    EXPECT_EQ(types_of(g.fix(s++, 50)), std::vector<std::string>{"progress"});
    // The new route starts 50 m along the first leg, where the vehicle stands.
    g.answer(route_answer({rest_of(first_leg(), 50), second_leg()}, 10.0, "0613-a", kStops));
    EXPECT_EQ(types_of(g.fix(s++, 60)).front(), "progress");
}

TEST(Claims, AFixFarBehindTheVehicleGivesProgressToo) {
    Guided g(R"({"continuous":true,"off_route_fixes":100})");
    // A fix at 400 m, then one a second later at 100 m, 300 m behind it.
    g.fix(0, 400);
    const auto events = g.fix(1, 100);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(text_of(events.front(), "type"), "progress");
}

// docs/events.md: "calm" and "estimated" appear in a progress only when true;
// the report body always carries "estimated".
TEST(Claims, ProgressFlagsOnlyWhenTrueReportAlwaysSaysEstimated) {
    // Across the whole drive, every report body must have a boolean "estimated", and every calm or
    // estimated flag present in a progress must be true. Both event types must occur at least
    // once.
    int reports = 0;
    int progresses = 0;
    for (const Call& c : drive_calls())
        for (const Value& e : events_of(c.events)) {
            if (text_of(e, "type") == "report") {
                ++reports;
                const Value* estimated = e.find("body")->find("estimated");
                ASSERT_NE(estimated, nullptr);
                EXPECT_NE(estimated->as_bool(), nullptr);
            } else if (text_of(e, "type") == "progress") {
                ++progresses;
                for (const char* flag : {"calm", "estimated"}) {
                    const Value* f = e.find("progress")->find(flag);
                    if (f != nullptr) {
                        EXPECT_TRUE(f->as_bool() != nullptr && *f->as_bool()) << flag;
                    }
                }
            }
        }
    EXPECT_GT(reports, 0);
    EXPECT_GT(progresses, 0);
    // A progress carried on by a tick has the flag, and the report made from it says so too.
    Guided g(R"({"continuous":true,"report_every_ms":1000})");
    g.fix(0, 0);
    g.fix(1, 10);
    // A tick 3 s after the last fix, with reports due each second.
    const auto ticked = g.call(vesk_tick(g.nav, kT0 + 4000));
    const Value* progress = first_of(ticked, "progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(compact(*progress->find("progress")->find("estimated")), "true");
    const Value* report = first_of(ticked, "report");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(compact(*report->find("body")->find("estimated")), "true");
}

// docs/host-guide.md: a time that goes back does not set the engine's clock
// back; the fix is still placed, and intervals run on the latest time.
TEST(Claims, ATimeGoingBackDoesNotSetTheClockBack) {
    // Reports are due every 60 s. The first comes at 0 s and the next at 61 s. The fixes at 62 s
    // and 120 s follow that report by less than 60 s and give none. The fix at 121 s is 60 s after
    // it and gives one. The fix at 11 s lies 50 s back; if the clock had followed it, the fix at
    // 62 s would be 51 s later, not 1 s.
    Guided g(R"({"continuous":true,"report_every_ms":60000})");
    EXPECT_TRUE(has_type(g.fix(0, 0), "report"));
    EXPECT_TRUE(has_type(g.fix(61, 100), "report"));
    // 50 s back: still a progress, and no report, which the clock would give if it went back.
    const auto back = g.fix(11, 110);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(text_of(back.front(), "type"), "progress");
    EXPECT_FALSE(has_type(back, "report"));
    EXPECT_FALSE(has_type(g.fix(62, 120), "report"));
    EXPECT_FALSE(has_type(g.fix(120, 130), "report"));
    EXPECT_TRUE(has_type(g.fix(121, 140), "report"));
    // A tick from the past changes nothing either.
    EXPECT_EQ(take(vesk_tick(g.nav, kT0)), "[]");
}

// docs/services.md: the alert is spoken "alert_seconds" of driving before the
// maneuver (600 m at 10 m/s), so a text naming a fixed distance would be wrong.
TEST(Claims, TheAlertIsSpokenAtAlertSecondsOfDriving) {
    // Both cases come to 60 s of driving before the turn: 600 m at 10 m/s and 480 m at 8 m/s. The
    // alert must come on the first fix within that distance, so its distance lies above the limit
    // minus one fix's travel and 1 m.
    struct Case {
        double speed;
        double first_at_most_m;  // the alert comes on the first fix at most this far from the turn
    };
    for (const Case& c : {Case{10.0, 600.0}, Case{8.0, 480.0}}) {
        SCOPED_TRACE(c.speed);
        Guided g;
        double along = 0;
        double said_at = NAN;
        // At most 60 fixes; the loop ends as soon as an alert has been heard.
        for (int s = 0; s < 60 && std::isnan(said_at); ++s, along += c.speed) {
            const auto events = g.fix(s, along, 0, c.speed);
            for (const Value& e : events)
                if (text_of(e, "type") == "announcement" && text_of(*e.find("announcement"), "kind") == "alert")
                    said_at = num_of(&events.front(), {"progress", "to_next_maneuver_m"});
        }
        EXPECT_LE(said_at, c.first_at_most_m);
        EXPECT_GT(said_at, c.first_at_most_m - c.speed - 1.0);
    }
}

// docs/events.md: the banner shows the maneuver after the current one; the
// lanes and sign of a progress, and its distance to the next maneuver, are that maneuver's.
TEST(Claims, TheNextManeuverIsTheOneAfterProgressManeuver) {
    // The drive's events are replayed in order. The latest route is kept, and it is dropped when
    // the state turns idle. Progress with a road_name, as in free drive, is skipped, as is the
    // last maneuver of a leg. For each remaining progress, its lanes must be the next maneuver's,
    // and to_next_maneuver_m must equal cum at that maneuver's begin shape index minus
    // along_leg_m, within a centimetre. More than 50 progresses must be checked.
    Value route;
    int checked = 0;
    for (const Call& c : drive_calls())
        for (const Value& e : events_of(c.events)) {
            const std::string type = text_of(e, "type");
            if (type == "route") route = *e.find("route");
            if (type == "state" && text_of(e, "state") == "idle") route = Value();
            if (type != "progress" || route.is_null()) continue;
            const Value& p = *e.find("progress");
            if (p.find("road_name") != nullptr) continue;
            const Value& leg = (*route.find("legs")->as_array())[p.find("leg")->as_u64().value_or(0)];
            const Array& maneuvers = *leg.find("maneuvers")->as_array();
            const std::size_t m = p.find("maneuver")->as_u64().value_or(0);
            if (m + 1 >= maneuvers.size()) continue;
            const Value& next = maneuvers[m + 1];
            const Value* lanes = p.find("lanes");
            const Value* next_lanes = next.find("lanes");
            EXPECT_EQ(lanes != nullptr, next_lanes != nullptr);
            if (lanes != nullptr && next_lanes != nullptr) {
                EXPECT_EQ(compact(*lanes), compact(*next_lanes));
            }
            const std::size_t begin = next.find("begin_shape_index")->as_u64().value_or(0);
            const double at = (*leg.find("cum")->as_array())[begin].as_f64().value_or(NAN);
            EXPECT_NEAR(num_of(&p, {"to_next_maneuver_m"}), at - num_of(&p, {"along_leg_m"}), 0.01);
            ++checked;
        }
    EXPECT_GT(checked, 50);
}

// README, vesk.h: which functions answer an unusable argument with the error
// array, and what the others give instead.
TEST(Claims, UnusableArgumentsGiveWhatEachFunctionDocuments) {
    // Without a controller, the update and the tick give the error array.
    const std::string no_controller = R"([{"message":"no controller","type":"error"}])";
    EXPECT_EQ(take(vesk_update(nullptr, 0, 10.4, 51.18, NAN, NAN, NAN)), no_controller);
    EXPECT_EQ(take(vesk_tick(nullptr, 0)), no_controller);
    VeskController* nav = vesk_new(nullptr);
    EXPECT_EQ(take(vesk_start(nav, nullptr)), R"([{"message":"no start parameters","type":"error"}])");
    EXPECT_EQ(take(vesk_complete_stop(nav, nullptr)), R"([{"message":"no stop id","type":"error"}])");
    vesk_free(nav);
    // An unclosed object, text after the object, a wrong type and a duplicated key each give no
    // controller.
    for (const char* options : {"{", "{} x", R"({"arrive_m":"far"})", R"({"arrive_m":1,"arrive_m":2})"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(vesk_new(options), nullptr);
    }
    // The functions without a controller or text give a fixed value rather than an error array.
    EXPECT_EQ(take(vesk_route_parse(nullptr)), R"({"error":"not JSON"})");
    EXPECT_EQ(take(vesk_route_parse("{")), R"({"error":"not JSON"})");
    EXPECT_EQ(take(vesk_route_parse("{}")), R"({"error":"no legs"})");
    EXPECT_EQ(take(vesk_stop_states(nullptr)), "[]");
    EXPECT_EQ(take(vesk_stops_left(nullptr)), "[]");
    EXPECT_EQ(take(vesk_journal_take(nullptr)), "");
    EXPECT_EQ(take(vesk_language_for(nullptr)), "en-US");
    // An answer that cannot be read is no error of the call: the request failed.
    Guided g;
    g.fix(0, 0);
    g.call(vesk_set_avoid(g.nav, R"(["ferries"])"));
    EXPECT_EQ(take(vesk_route_answer(g.nav, g.id, "not json")),
              R"([{"state":"guiding","type":"state"},{"online":false,)"
              R"("reason":"not JSON: expected ident at line 1 column 2","type":"connection"}])");
}

TEST(EventsDocument, EveryEventTypeHasItsSectionAndARealExample) {
    // Each event type needs a section headed `## "type"`, a generated example and an example block
    // in the document.
    const std::string doc = read_file(kSource + "/docs/events.md");
    ASSERT_FALSE(doc.empty());
    const auto& blocks = generated();
    for (const std::string& type : kEventTypes) {
        SCOPED_TRACE(type);
        EXPECT_NE(doc.find("\n## \"" + type + "\""), std::string::npos) << "no section for the event";
        ASSERT_TRUE(blocks.count(type)) << "the scripted drive produced no such event";
        const Block b = find_block(doc, type);
        ASSERT_TRUE(b.found) << "no example block";
        // Every example is an event of its own type.
        std::string squeezed;
        bool in_text = false;
        for (std::size_t i = 0; i < b.content.size(); ++i) {
            const char ch = b.content[i];
            // Inside a string, a backslash and the character after it are kept together, so an
            // escaped quote does not end the string.
            if (in_text && ch == '\\') {
                squeezed += ch;
                squeezed += b.content[++i];
                continue;
            }
            if (ch == '"') in_text = !in_text;
            // Spaces and line breaks outside strings are dropped, which undoes the layout before
            // parsing.
            if (in_text || (ch != ' ' && ch != '\n')) squeezed += ch;
        }
        EXPECT_EQ(text_of(parse(squeezed), "type"), type);
    }
}

TEST(Documents, ExamplesAreWhatTheEngineEmits) {
    // Every block named in each document must be a generated one and match it exactly.
    const auto& blocks = generated();
    for (const std::string& rel : kExampleDocs) {
        const std::string doc = read_file(kSource + "/" + rel);
        ASSERT_FALSE(doc.empty()) << rel;
        for (const std::string& name : block_names(doc)) {
            SCOPED_TRACE(rel + ": " + name + " (run scripts/docs to regenerate)");
            ASSERT_TRUE(blocks.count(name)) << "unknown example";
            EXPECT_EQ(find_block(doc, name).content, blocks.at(name));
        }
    }
}

TEST(Documents, ServicesShowEveryBodyAndAnswer) {
    // The services document must name a block for each start parameter set, request body and
    // answer that generate produces.
    const std::set<std::string> names = block_names(read_file(kSource + "/docs/services.md"));
    for (const char* needed : {"start_params", "spath_body", "superroute_body", "open_body", "route_answer",
                               "match_body", "match_answer"})
        EXPECT_TRUE(names.count(needed)) << needed;
}

// The laid-out examples keep the engine's text: only white space is added.
TEST(EventsDocument, LayoutOnlyAddsWhiteSpace) {
    // The long "d" array forces line breaks. The string in "c" holds commas, escaped quotes and
    // braces that the splitting must not take for structure. "e" and "f" are empty containers.
    const std::string text =
        R"({"a":[1,2.5,null],"b":{"c":"x, \"y\": {z}","d":[[10.4,51.18],[10.41,51.18],[10.41,51.183],)"
        R"([10.41,51.186],[10.414,51.186],[10.4226,51.186]]},"e":[],"f":{}})";
    const std::string laid = pretty(text);
    EXPECT_NE(laid.find('\n'), std::string::npos);
    std::string back;
    bool in_text = false;
    for (std::size_t i = 0; i < laid.size(); ++i) {
        if (in_text && laid[i] == '\\') {
            back += laid[i];
            back += laid[++i];
            continue;
        }
        if (laid[i] == '"') in_text = !in_text;
        if (in_text || (laid[i] != ' ' && laid[i] != '\n')) back += laid[i];
    }
    EXPECT_EQ(back, text);
    // A short object stays on one line unchanged.
    EXPECT_EQ(pretty(R"({"state":"idle","type":"state"})"), R"({"state":"idle","type":"state"})");
    EXPECT_EQ(member(text, "b"), R"({"c":"x, \"y\": {z}","d":[[10.4,51.18],[10.41,51.18],[10.41,51.183],)"
                                 R"([10.41,51.186],[10.414,51.186],[10.4226,51.186]]})");
    EXPECT_EQ(member(text, "e"), "[]");
}

TEST(HostGuide, ShowsTheExampleProgramAsItIs) {
    // The guide must be unchanged when the program is put between its markers once more.
    const std::string guide = read_file(kSource + "/docs/host-guide.md");
    const std::string host = read_file(kSource + "/examples/host.c");
    ASSERT_FALSE(host.empty());
    std::string expected = guide;
    ASSERT_TRUE(include_host(expected, host)) << "no include markers for examples/host.c";
    EXPECT_EQ(guide, expected) << "docs/host-guide.md holds an old copy of examples/host.c (run scripts/docs)";
}

// Options table rows: | "key" | type | unit | default | meaning |
struct OptionRow {
    // Only the key, type and default columns are kept; the unit and meaning columns are not read.
    std::string key;
    std::string type;
    std::string def;
};

std::vector<OptionRow> option_rows(const std::string& doc) {
    // Only lines that start with "| `" are rows. Cells are split on '|' and trimmed of spaces.
    // Rows with fewer than four cells are skipped, and backticks around the key and the default
    // are removed. Example: "| `x` | float | m | `2` | ... |" gives key x, type float and default
    // 2.
    std::vector<OptionRow> rows;
    std::istringstream in(doc);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        // Starts after the leading pipe.
        std::size_t p = 1;
        while (p < line.size()) {
            const std::size_t q = line.find('|', p);
            if (q == std::string::npos) break;
            std::string cell = line.substr(p, q - p);
            while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
            while (!cell.empty() && cell.back() == ' ') cell.pop_back();
            cells.push_back(cell);
            p = q + 1;
        }
        if (cells.size() < 4) continue;
        auto unquote = [](std::string s) {
            if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
            return s;
        };
        rows.push_back(OptionRow{unquote(cells[0]), cells[1], unquote(cells[3])});
    }
    return rows;
}

std::string snapshot_options(VeskController* nav) {
    // Turns the journal on, reads its first line as a JSON snapshot, and returns its options
    // compact. The result is empty when the snapshot has no options.
    vesk_journal(nav, true);
    const std::string lines = take(vesk_journal_take(nav));
    const Value snapshot = parse(lines.substr(0, lines.find('\n')));
    const Value* options = snapshot.find("options");
    return options != nullptr ? compact(*options) : std::string();
}

TEST(OptionsDocument, ListsEveryOptionWithItsDefaultInDeclarationOrder) {
    const std::vector<OptionRow> rows = option_rows(read_file(kSource + "/docs/options.md"));
    // The table must have 38 rows, and the engine's defaults must have as many options.
    ASSERT_EQ(rows.size(), 38u);

    // The documented defaults are the engine's.
    VeskController* nav = vesk_new(nullptr);
    const Value defaults = parse(snapshot_options(nav));
    vesk_free(nav);
    ASSERT_NE(defaults.as_object(), nullptr);
    EXPECT_EQ(defaults.as_object()->size(), rows.size());
    for (const OptionRow& r : rows) {
        SCOPED_TRACE(r.key);
        const Value* engine = defaults.find(r.key);
        ASSERT_NE(engine, nullptr) << "not an option";
        EXPECT_EQ(compact(parse(r.def)), compact(*engine));
    }

    // The documented order is the order of the array form: an array of values
    // that differ from the defaults, in the table's order, sets each named option.
    Array changed;
    Object expected;
    for (const OptionRow& r : rows) {
        const Value def = parse(r.def);
        Value other;
        // Each option gets a value other than its default: a boolean is flipped, a string becomes
        // "saving", a float gets +0.5 and any other number +7.
        if (const bool* b = def.as_bool()) other = Value(!*b);
        else if (def.as_string() != nullptr) other = Value("saving");
        else if (r.type.find("float") != std::string::npos) other = Value(def.as_f64().value_or(0.0) + 0.5);
        else other = Value(def.as_i64().value_or(0) + 7);
        changed.push_back(other);
        expected.emplace(r.key, other);
    }
    // A plain array of values is the positional form, so its order must match the table's order
    // for every option to be set.
    const std::string array = compact(Value(std::move(changed)));
    nav = vesk_new(array.c_str());
    ASSERT_NE(nav, nullptr) << array;
    EXPECT_EQ(snapshot_options(nav), compact(Value(std::move(expected))));
    vesk_free(nav);
}

TEST(Header, EveryFunctionHasADocComment) {
    const std::string header = read_file(kSource + "/include/vesk.h");
    std::istringstream in(header);
    std::string line;
    std::string previous;
    int functions = 0;
    while (std::getline(in, line)) {
        if (line.rfind("VESK_API ", 0) == 0) {
            ++functions;
            EXPECT_NE(previous.find("*/"), std::string::npos) << "no comment before: " << line;
        }
        if (!line.empty()) previous = line;
    }
    EXPECT_EQ(functions, 34);  // the three snapshot functions among them
}

}  // namespace

int main(int argc, char** argv) {
    // "--write" anywhere among the arguments rewrites the documents and exits with their status,
    // without running the tests.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--write") return write_documents();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
