/*
 * Checks the JSON text that events are written as: the wire spelling of each enum, the exact text
 * of small events, and the key-order, omission and null rules of large ones. Events are built
 * directly or through the sample_* builders. They are serialized through one() or events_json and
 * then compared as literal text, parsed back, or scanned by order_faults. The builders nest
 * objects whose keys are given out of order, so a writer that sorts only the top level shows up as
 * an order fault.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/bodies.h"
#include "json/parse.h"
#include "wire/events.h"
#include "wire/records.h"
#include "wire/route.h"
#include "wire/values.h"

namespace vesk {
namespace {

// NaN and infinity stand for non-finite numbers; the expected texts below show both written as
// null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Serializes a single event through a fresh writer and returns the text, so each case is compared
// without any other event around it.
std::string one(const Event& e) {
    json::Writer w;
    write_json(w, e);
    return w.take();
}

// Walks the raw text (a parsed tree would hide the order) and collects every
// object whose keys are not strictly ascending, with the offending pair.
std::vector<std::string> order_faults(std::string_view text) {
    std::vector<std::string> faults;
    // One frame per open object or array: last holds the previous key of an object, and any says
    // whether a key was seen yet, so the first key is never compared.
    struct Frame {
        bool object;
        std::string last;
        bool any;
    };
    std::vector<Frame> stack;
    // True only where the next string must be a key, that is right after '{' or after a ',' inside
    // an object; a string value after ':' finds it false and is skipped.
    bool expect_key = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            std::string s;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Skips the backslash and keeps the escaped byte, so an escaped quote never ends
                // the string and a key is compared on its bytes without the backslashes.
                if (text[i] == '\\') ++i;  // escaped byte; keys are compared on their raw spelling
                if (i < text.size()) s.push_back(text[i]);
            }
            if (expect_key && !stack.empty() && stack.back().object) {
                Frame& f = stack.back();
                // Strict ascent: an equal key is a fault too, so duplicates are caught, and
                // std::string compares bytewise, so "Z" sorts before "a"; keys "z" then "a" give
                // the fault "z" before "a".
                if (f.any && !(f.last < s)) faults.push_back("\"" + f.last + "\" before \"" + s + "\"");
                f.last = s;
                f.any = true;
                expect_key = false;
            }
            continue;
        }
        if (c == '{') {
            stack.push_back({true, "", false});
            expect_key = true;
        } else if (c == '[') {
            stack.push_back({false, "", false});
        } else if (c == '}' || c == ']') {
            // Closing a container ends any key expectation; the next ',' decides it afresh from
            // the enclosing frame.
            stack.pop_back();
            expect_key = false;
        } else if (c == ',') {
            // A comma inside an array separates values, so only a comma whose innermost container
            // is an object announces a key.
            expect_key = !stack.empty() && stack.back().object;
        }
    }
    return faults;
}

// Minimal stop with only id and position, so its written form shows the defaults seen in the
// arrive cases: is_end false, empty order_ids and null stop_number.
NavStop stop_a() {
    NavStop s;
    s.id = "a";
    s.at = {13.4, 52.5};
    return s;
}

// Sets every stop member, including a negative order id and two free-form JSON members whose keys
// are out of order at several depths: "z" before "a" inside an array, "zeta" before "alpha", and
// "y" before "x".
NavStop full_stop() {
    NavStop s;
    s.id = "s1";
    s.at = {1.5, 2.5};
    s.order_ids = {7, -3};
    s.stop_number = 4;
    s.is_end = true;
    s.approach_m = 120.0;
    s.arrive_m = 30.0;
    s.approach = json::parse(R"({"walk_m":5,"portal":{"lng":1,"lat":2},"b":[{"z":1,"a":2}]})").value;
    s.extra = json::Object{{"zeta", json::Value(1)}, {"alpha", json::Value(json::Object{{"y", 1}, {"x", 2}})}};
    return s;
}

// A one-leg route with two maneuvers over a two-point shape. The second maneuver leaves length and
// time unset but sets a bearing and a sign, and the traffic object and the stop carry unsorted
// nested keys.
NavRoute sample_route() {
    NavManeuver m1;
    m1.type = 1;
    m1.instruction = "Drive north.";
    m1.verbal_pre = "Drive north.";
    m1.end_shape_index = 1;
    m1.length_m = 100.0;
    m1.time_s = 10.0;
    m1.street_names = {"Main"};
    m1.lanes = json::parse(R"([{"valid":true,"directions":["left"]}])").value;
    NavManeuver m2;
    m2.type = 4;
    m2.instruction = "Arrive.";
    m2.bearing_after = 90.0;
    m2.begin_shape_index = 1;
    m2.end_shape_index = 1;
    m2.sign = json::parse(R"({"exit_number":[{"text":"3"}],"consecutive_count":0})").value;
    NavLeg leg = NavLeg::make({{0.0, 0.0}, {0.0, 0.001}}, {m1, m2}, 111.0, 10.0);
    // The second speed-limit span has no value, which covers the null branch of span writing.
    leg.speed_limits = {{0, 1, 50.0}, {1, 1, std::nullopt}};
    leg.tunnels = {{0, 1}};
    leg.names = {{0, 1, "Main"}};
    NavRoute r;
    r.legs = {leg};
    r.length_m = 111.0;
    r.time_s = 10.0;
    r.traffic = json::Object{{"snapshot", "s1"}, {"congestion", json::Value(json::Object{{"z", 1}, {"a", 2}})}};
    r.stops = {full_stop()};
    return r;
}

// Progress with every optional member present and both flags true; the omission test clears these
// one at a time.
NavProgress sample_progress() {
    NavProgress p;
    p.leg = 0;
    p.maneuver = 1;
    p.along_leg_m = 10.0;
    p.to_next_maneuver_m = 5.0;
    p.leg_left_m = 20.0;
    p.leg_left_s = 2.0;
    p.run_left_m = 20.0;
    p.run_left_s = 2.0;
    p.stop_etas_s = {2.0};
    p.stop_states = {{"a", StopState::Approaching}};
    p.lanes = json::parse(R"([{"valid":true,"directions":["left"]}])").value;
    p.sign = json::parse(R"({"b":1,"a":2})").value;
    p.speed_limit_kph = 50.0;
    p.estimated = true;
    p.return_to_route = ReturnToRoute{90.0, 12.0};
    p.road_name = "Main";
    p.calm = true;
    return p;
}

// A request whose trip extras nest unsorted keys two objects deep under "costing_options". It is
// used in the large-event test and as the source of the three route bodies.
NavRequest sample_request() {
    NavRequest r;
    r.from = {13.4, 52.5};
    r.heading = 89.5;
    r.stops = {stop_a()};
    r.trip.extra = json::Object{{"zz", 1}, {"costing_options", json::Value(json::Object{{"auto", json::Value(json::Object{{"b", 1}, {"a", 2}})}})}};
    r.alternatives = 2;
    r.avoid = {"tolls"};
    return r;
}

TEST(EventText, EnumsSpellTheirWireTexts) {
    const std::pair<NavState, std::string_view> states[] = {
        {NavState::Idle, "idle"},         {NavState::Loading, "loading"}, {NavState::Guiding, "guiding"},
        {NavState::Rerouting, "rerouting"}, {NavState::Arrived, "arrived"}, {NavState::Failed, "failed"},
        {NavState::FreeDrive, "free_drive"},
    };
    // Each pair checks to_text on one enumerator; a misspelt text fails here, but an enumerator
    // left out of the table would not.
    for (auto [s, t] : states) EXPECT_EQ(to_text(s), t);
    const std::pair<RerouteReason, std::string_view> reasons[] = {
        {RerouteReason::OffRoute, "off_route"},     {RerouteReason::StopsChanged, "stops_changed"},
        {RerouteReason::Traffic, "traffic"},        {RerouteReason::Alternative, "alternative"},
        {RerouteReason::OptionsChanged, "options_changed"},
    };
    for (auto [r, t] : reasons) EXPECT_EQ(to_text(r), t);
    EXPECT_EQ(to_text(RoutePurpose::start()), "start");
    // A reroute purpose writes just "reroute". Its reason is kept apart and read through
    // reroute_reason, and purposes with different reasons still compare unequal.
    EXPECT_EQ(to_text(RoutePurpose::reroute(RerouteReason::Traffic)), "reroute");
    EXPECT_EQ(to_text(RoutePurpose::traffic_check()), "traffic_check");
    EXPECT_EQ(RoutePurpose::reroute(RerouteReason::Traffic).reroute_reason(), RerouteReason::Traffic);
    EXPECT_EQ(RoutePurpose::start().reroute_reason(), std::nullopt);
    EXPECT_NE(RoutePurpose::reroute(RerouteReason::Traffic), RoutePurpose::reroute(RerouteReason::OffRoute));
}

TEST(EventJson, SmallEventsHaveExactText) {
    // In each expected text the keys are in ascending byte order, which puts "type" last in every
    // case here. Finite doubles keep a ".0" (50.0), while integers such as leg, id and time do
    // not, and NaN or infinity becomes null.
    const std::pair<Event, std::string_view> cases[] = {
        {state_event(NavState::Guiding), R"({"state":"guiding","type":"state"})"},
        {state_event(NavState::FreeDrive), R"({"state":"free_drive","type":"state"})"},
        {RerouteEvent{RerouteReason::StopsChanged}, R"({"reason":"stops_changed","type":"reroute"})"},
        {SpeedingEvent{50.0, 63.5}, R"({"limit_kph":50.0,"speed_kph":63.5,"type":"speeding"})"},
        {SpeedingEndedEvent{}, R"({"type":"speeding_ended"})"},
        {connection_event(false), R"({"online":false,"type":"connection"})"},
        {connection_event(true), R"({"online":true,"type":"connection"})"},
        // A failure's reason sits in its key order, escaped like any text.
        {StateEvent{NavState::Failed, "no \"legs\""}, R"({"reason":"no \"legs\"","state":"failed","type":"state"})"},
        {ConnectionEvent{false, "timed out"}, R"({"online":false,"reason":"timed out","type":"connection"})"},
        {ReturnToRouteEvent{271.25, 40.0}, R"({"bearing_deg":271.25,"distance_m":40.0,"type":"return_to_route"})"},
        {ReturnToRouteEvent{kNaN, kInf}, R"({"bearing_deg":null,"distance_m":null,"type":"return_to_route"})"},
        {AnnouncementEvent{Announcement{"Turn \"left\"", 1, 3, AnnouncementKind::Alert}},
         R"({"announcement":{"kind":"alert","leg":1,"maneuver":3,"text":"Turn \"left\""},"type":"announcement"})"},
        {ArriveEvent{2, std::nullopt}, R"({"leg":2,"stop":null,"type":"arrive"})"},
        {ArriveEvent{0, stop_a()},
         R"({"leg":0,"stop":{"at":{"lat":52.5,"lng":13.4},"id":"a","is_end":false,"order_ids":[],"stop_number":null},"type":"arrive"})"},
        {ApproachEvent{1, stop_a(), 250.5},
         R"({"distance_m":250.5,"leg":1,"stop":{"at":{"lat":52.5,"lng":13.4},"id":"a","is_end":false,"order_ids":[],"stop_number":null},"type":"approach"})"},
        {LeftUnfinishedEvent{stop_a(), kNaN},
         R"({"distance_m":null,"stop":{"at":{"lat":52.5,"lng":13.4},"id":"a","is_end":false,"order_ids":[],"stop_number":null},"type":"left_unfinished"})"},
        {AlternativesEvent{}, R"({"routes":[],"type":"alternatives"})"},
        {AlternativesEvent{{AlternativeRoute{{{1.0, 2.0}, {1.5, 2.5}}, 0, 600.0, 5000.0, -30.0, 120.0, true, false, true}}},
         R"({"routes":[{"delta_length_m":120.0,"delta_time_s":-30.0,"ferry":true,"highway":false,"index":0,"length_m":5000.0,"shape":[[1.0,2.0],[1.5,2.5]],"time_s":600.0,"toll":true}],"type":"alternatives"})"},
        {NeedMatchEvent{7, MatchRequest{}},
         R"({"body":{"costing":"auto","language":"en-US","points":[],"units":"kilometers"},"id":7,"type":"need_match"})"},
        {ProbeEvent{}, R"({"samples":[],"type":"probe"})"},
        {ProbeEvent{{ProbeSample{12.5, std::nullopt, 1000, 52.5, 13.4}, ProbeSample{std::nullopt, 90.0, 6000, 1.0, 2.0}}},
         R"({"samples":[{"course":null,"lat":52.5,"lng":13.4,"speed":12.5,"time":1000},{"course":90.0,"lat":1.0,"lng":2.0,"speed":null,"time":6000}],"type":"probe"})"},
        {ReportEvent{Report{}},
         R"({"body":{"estimated":false,"run_left_m":0,"run_left_s":0,"stops":[],"time_ms":0,"traffic":null},"type":"report"})"},
    };
    // The event's type name is streamed on failure so the mismatching case can be identified.
    for (const auto& [event, text] : cases) EXPECT_EQ(one(event), text) << event.type();
}

TEST(EventJson, EventsJsonKeepsOrderAndWritesEmptyArray) {
    // An empty list still writes a complete array, not an empty string.
    EXPECT_EQ(events_json({}), "[]");
    std::vector<Event> events;
    events.push_back(RerouteEvent{RerouteReason::OffRoute});
    events.push_back(state_event(NavState::Rerouting));
    events.push_back(connection_event(true));
    // Events are written in the order they were pushed, joined by commas without spaces.
    EXPECT_EQ(events_json(events),
              R"([{"reason":"off_route","type":"reroute"},{"state":"rerouting","type":"state"},{"online":true,"type":"connection"}])");
}

TEST(EventJson, TypeNamesMatchWrittenType) {
    // Default-built events of all eighteen kinds, paired by position with the type names below.
    const std::vector<Event> events = {
        StateEvent{},        RouteEvent{},        ProgressEvent{},      AnnouncementEvent{}, ArriveEvent{},
        ApproachEvent{},     LeftUnfinishedEvent{}, RerouteEvent{},     NeedRouteEvent{},    FasterRouteEvent{},
        SpeedingEvent{},     SpeedingEndedEvent{}, ConnectionEvent{},   ReturnToRouteEvent{}, AlternativesEvent{},
        NeedMatchEvent{},    ProbeEvent{},        ReportEvent{},
    };
    const std::string_view types[] = {"state",   "route",          "progress",        "announcement", "arrive",
                                      "approach", "left_unfinished", "reroute",         "need_route",   "faster_route",
                                      "speeding", "speeding_ended",  "connection",      "return_to_route",
                                      "alternatives", "need_match",  "probe",           "report"};
    // Guards the parallel indexing below: an event added without its type name fails here instead
    // of reading past the end of types.
    ASSERT_EQ(events.size(), std::size(types));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type(), types[i]);
        // The written "type" member is read back by parsing, so type() and the serialized text
        // must agree for every kind.
        auto parsed = json::parse(one(events[i]));
        ASSERT_TRUE(parsed.value) << parsed.error;
        const json::Value* type = parsed.value->find("type");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(*type->as_string(), types[i]);
    }
}

TEST(EventJson, LargeEventsKeepKeyOrderAtEveryDepth) {
    NavRoute route = sample_route();
    FasterRouteEvent faster{route, 150.0, false};
    NeedRouteEvent need{3, RoutePurpose::reroute(RerouteReason::Traffic), sample_request(), std::string("sess"), true};
    const std::vector<Event> events = {
        RouteEvent{route},
        ProgressEvent{sample_progress()},
        faster,
        need,
        ArriveEvent{0, full_stop()},
        AlternativesEvent{{AlternativeRoute{{{1.0, 2.0}}, 1, 1.0, 2.0, 3.0, 4.0, false, true, false}}},
    };
    std::string text = events_json(events);
    // The whole batch is scanned at once, and an empty fault list means every object at every
    // depth came out sorted, including the builders' unsorted inputs; the text is printed on
    // failure.
    EXPECT_EQ(order_faults(text), std::vector<std::string>{}) << text;
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.value) << parsed.error;
    // Parsing back confirms the sorted text is still well-formed and holds one element per event.
    ASSERT_EQ(parsed.value->as_array()->size(), events.size());
}

TEST(EventJson, FasterRouteWritesTotalsAndTrafficOnly) {
    NavRoute route = sample_route();
    // Only the totals, the saving, the take flag and the traffic object are written, not the legs
    // or stops of sample_route. The nested congestion keys given as "z","a" come out as "a","z".
    EXPECT_EQ(one(FasterRouteEvent{route, 150.0, true}),
              R"({"length_m":111.0,"saves_s":150.0,"take":true,"time_s":10.0,"traffic":{"congestion":{"a":2,"z":1},"snapshot":"s1"},"type":"faster_route"})");
    // With traffic removed and an infinite length, both members are still written, as null, rather
    // than dropped.
    route.traffic.reset();
    route.length_m = kInf;
    EXPECT_EQ(one(FasterRouteEvent{route, 120.0, false}),
              R"({"length_m":null,"saves_s":120.0,"take":false,"time_s":10.0,"traffic":null,"type":"faster_route"})");
}

TEST(EventJson, NeedRouteCarriesPurposeReasonRequestAndThreeBodies) {
    // Each case pairs a purpose, an optional session and a live flag with the purpose text and
    // reason the event must write.
    struct Case {
        RoutePurpose purpose;
        std::optional<std::string> session;
        bool live;
        std::string_view purpose_text;
        std::optional<std::string_view> reason;
    };
    const Case cases[] = {
        {RoutePurpose::start(), std::nullopt, false, "start", std::nullopt},
        {RoutePurpose::reroute(RerouteReason::OffRoute), std::string("abc"), true, "reroute", "off_route"},
        {RoutePurpose::reroute(RerouteReason::OptionsChanged), std::nullopt, true, "reroute", "options_changed"},
        {RoutePurpose::traffic_check(), std::string("s"), false, "traffic_check", std::nullopt},
    };
    const NavRequest request = sample_request();
    for (const Case& c : cases) {
        std::string text = one(NeedRouteEvent{42, c.purpose, request, c.session, c.live});
        EXPECT_EQ(order_faults(text), std::vector<std::string>{}) << text;
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed.value) << parsed.error;
        const json::Object& o = *parsed.value->as_object();
        // The key list must hold exactly these eight names, so "reason" is present even when null
        // and nothing else is added.
        std::vector<std::string> keys;
        for (const auto& [k, v] : o) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "open_body", "purpose", "reason", "request", "spath_body",
                                                  "superroute_body", "type"}));
        EXPECT_EQ(o.at("id").as_u64(), 42u);
        EXPECT_EQ(*o.at("purpose").as_string(), c.purpose_text);
        // Only reroute purposes write a reason text; start and traffic_check write null.
        if (c.reason) EXPECT_EQ(*o.at("reason").as_string(), *c.reason);
        else EXPECT_TRUE(o.at("reason").is_null());
        // The bodies are exactly what the request builds for this session and traffic mode.
        // (Compared as text: a parsed integer and a built one may differ in signedness.)
        EXPECT_EQ(json::to_string(o.at("spath_body")), json::to_string(test::spath_body(request)));
        EXPECT_EQ(json::to_string(o.at("superroute_body")), json::to_string(test::superroute_body(request)));
        EXPECT_EQ(json::to_string(o.at("open_body")), json::to_string(test::open_body(request, c.session, c.live)));
        json::Writer w;
        write_json(w, request);
        // The request member must match the request written on its own by a separate writer.
        EXPECT_EQ(json::to_string(o.at("request")), w.str());
        const json::Value* traffic = o.at("open_body").find("traffic");
        ASSERT_NE(traffic, nullptr);
        // The open body's traffic member follows the live flag: "live" when true, "none" when
        // false.
        EXPECT_EQ(*traffic->as_string(), c.live ? "live" : "none");
        // The session appears in the open body only when one is given; without one the key is
        // missing, not null.
        EXPECT_EQ(o.at("open_body").find("session") != nullptr, c.session.has_value());
    }
}

TEST(EventJson, ProgressOmitsAbsentMembersAndNeverWritesFalseFlags) {
    NavProgress p = sample_progress();
    // Each optional member is cleared and both flags are set false, after which the written text
    // must contain none of the seven keys.
    p.lanes.reset();
    p.sign.reset();
    p.speed_limit_kph.reset();
    p.estimated = false;
    p.return_to_route.reset();
    p.road_name.reset();
    p.calm = false;
    std::string text = one(ProgressEvent{p});
    for (std::string_view key : {"\"lanes\"", "\"sign\"", "\"speed_limit_kph\"", "\"estimated\"",
                                 "\"return_to_route\"", "\"road_name\"", "\"calm\""})
        EXPECT_EQ(text.find(key), std::string::npos) << key << " in " << text;
    // The full sample, by contrast, writes both flags as true along with the road name and the
    // return-to-route object, whose keys are sorted.
    std::string full = one(ProgressEvent{sample_progress()});
    for (std::string_view key : {"\"calm\":true", "\"estimated\":true", "\"road_name\":\"Main\"",
                                 "\"return_to_route\":{\"bearing_deg\":90.0,\"distance_m\":12.0}"})
        EXPECT_NE(full.find(key), std::string::npos) << key << " not in " << full;
}

}  // namespace
}  // namespace vesk
