// Free drive: roads read from map-match answers, the map-match requests and
// their pacing, and roads followed with name and speed limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/controller.h"
#include "core/free_drive.h"
#include "fixtures/bodies.h"
#include "fixtures/document.h"
#include "fixtures/trip.h"
#include "json/parse.h"
#include "wire/match_answer.h"

namespace vesk {
namespace {

using json::Array;
using json::Object;
using json::Value;

// Start of every straight test shape; each shape is built from here with test::straight_shape at
// the heading given.
const LngLat kOrigin{13.40, 52.50};

// Points rounded as the polyline keeps them.
std::vector<LngLat> rounded(const std::vector<LngLat>& points) {
    // Passes the points through the test encoder and the decoder, so expected shapes lose the same
    // precision as the shape road_from_match decodes from the answer; unrounded points would fail
    // the exact EXPECT_EQ on leg.shape.
    return geo::decode_polyline(test::encode_polyline(points));
}

// Builds one matched edge as a JSON object; any argument left as a null Value is left out of the
// object, not written as null, so tests can drive edges that lack a member.
Value edge(Value begin, Value end, Value names = Value(), Value limit = Value(), Value tunnel = Value()) {
    Object e;
    if (!begin.is_null()) e.emplace("begin_shape_index", std::move(begin));
    if (!end.is_null()) e.emplace("end_shape_index", std::move(end));
    if (!names.is_null()) e.emplace("names", std::move(names));
    if (!limit.is_null()) e.emplace("speed_limit", std::move(limit));
    if (!tunnel.is_null()) e.emplace("tunnel", std::move(tunnel));
    return Value(std::move(e));
}

// A stretch is the array [begin, end] or [begin, end, value]; a null third argument gives the
// two-member form that the tunnel stretches use.
Value stretch(Value b, Value e, Value v = Value()) {
    Array a{std::move(b), std::move(e)};
    if (!v.is_null()) a.push_back(std::move(v));
    return Value(std::move(a));
}

// Two names per edge; the expected stretches carry only the first, so "other" never appears in a
// result.
Value names(const char* first) { return Value(Array{Value(first), Value("other")}); }

// The pieces of one map-match answer: a nullopt shape leaves out "matched" or "ahead", and an
// empty array leaves out its member.
struct AnswerParts {
    std::optional<std::vector<LngLat>> matched;
    Array edges;
    std::optional<std::vector<LngLat>> ahead;
    Array ahead_names;
    Array ahead_limits;
    Array ahead_tunnels;
};

// Writes
// {"matched":{"shape","edges"},"ahead":{"shape","names","attributes":{"speed_limits","tunnels"}}};
// the attributes object is added only when limits or tunnels are present, so an answer with
// neither has no attributes member at all.
Value answer_of(const AnswerParts& p) {
    Object a;
    if (p.matched) {
        Object m{{"shape", Value(test::encode_polyline(*p.matched))}};
        if (!p.edges.empty()) m.emplace("edges", Value(p.edges));
        a.emplace("matched", Value(std::move(m)));
    }
    if (p.ahead) {
        Object h{{"shape", Value(test::encode_polyline(*p.ahead))}};
        if (!p.ahead_names.empty()) h.emplace("names", Value(p.ahead_names));
        Object attributes;
        if (!p.ahead_limits.empty()) attributes.emplace("speed_limits", Value(p.ahead_limits));
        if (!p.ahead_tunnels.empty()) attributes.emplace("tunnels", Value(p.ahead_tunnels));
        if (!attributes.empty()) h.emplace("attributes", Value(std::move(attributes)));
        a.emplace("ahead", Value(std::move(h)));
    }
    return Value(std::move(a));
}

// ---------- reading the road (the answer read in wire, its pieces joined in core) ----------

TEST(RoadFromMatch, JoinsTheMatchedAndAheadShapesAndShiftsTheAheadStretches) {
    // Points 100 m apart along one straight road.
    const auto line = test::straight_shape(kOrigin, 90.0, 1000.0, 11);
    // Matched points are road indexes 0..4; the last one, at 400 m, is taken as where the vehicle
    // is.
    const std::vector<LngLat> matched(line.begin(), line.begin() + 5);  // 0..400 m

    struct Case {
        const char* name;
        std::vector<LngLat> ahead;
        std::vector<LngLat> road;  // expected shape
        std::vector<NameStretch> names;
        std::vector<SpeedLimitStretch> limits;
        std::vector<TunnelStretch> tunnels;
    };
    // In the overlapping case the ahead shape starts at line point 2, and its index 2 (line point
    // 4, the last matched one) is the join, so ahead indexes shift by 2: "Ahead Rd" (0,2) becomes
    // (2,4), which ends at the join and is dropped; "Far Rd" (2,4) becomes (4,6); the limit (0,4)
    // becomes (2,6) and is cut to (4,6); the tunnel (3,4) becomes (5,6).
    const std::vector<Case> cases = {
        // The ahead shape repeats the last matched point: it appears once, stretches shift one less.
        {"repeated join point", {line.begin() + 4, line.begin() + 9}, {line.begin(), line.begin() + 9},
         {{0, 2, "A St"}, {4, 6, "Ahead Rd"}, {6, 8, "Far Rd"}},
         {{0, 2, 50.0}, {2, 4, std::nullopt}, {4, 8, 70.0}},
         {{0, 2}, {7, 8}}},
        // The ahead shape starts 100 m on: nothing is repeated.
        {"separate join point", {line.begin() + 5, line.begin() + 10}, {line.begin(), line.begin() + 10},
         {{0, 2, "A St"}, {5, 7, "Ahead Rd"}, {7, 9, "Far Rd"}},
         {{0, 2, 50.0}, {2, 4, std::nullopt}, {5, 9, 70.0}},
         {{0, 2}, {8, 9}}},
        // The ahead shape overlaps the matched one: it joins at its point nearest to the vehicle,
        // and stretches ending at or before the join point are dropped.
        {"overlapping ahead", {line.begin() + 2, line.begin() + 7}, {line.begin(), line.begin() + 7},
         {{0, 2, "A St"}, {4, 6, "Far Rd"}},
         {{0, 2, 50.0}, {2, 4, std::nullopt}, {4, 6, 70.0}},
         {{0, 2}, {5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerParts p;
        p.matched = matched;
        // The first edge yields a name, a 50 km/h limit and a tunnel over (0,2); the second yields
        // only a limit stretch with no value, which is the {2,4,nullopt} in every case.
        p.edges = {edge(Value(0), Value(2), names("A St"), Value(50), Value(true)),
                   edge(Value(2), Value(4), Value(), Value(0))};  // no names: no name stretch; limit 0: unknown
        p.ahead = c.ahead;
        p.ahead_names = {stretch(Value(0), Value(2), Value("Ahead Rd")), stretch(Value(2), Value(4), Value("Far Rd")),
                         stretch(Value(1), Value(3), Value(7))};  // not a text: skipped
        p.ahead_limits = {stretch(Value(0), Value(4), Value(70.0))};
        p.ahead_tunnels = {stretch(Value(3), Value(4))};

        // test::Parsed turns the built JSON into the input road_from_match reads; on failure
        // r.error holds the reason printed by the assertion.
        const FreeRoadResult r = road_from_match(test::Parsed(answer_of(p)));
        ASSERT_TRUE(r.ok()) << r.error;
        const NavLeg& leg = r.road->leg;
        EXPECT_EQ(leg.shape, rounded(c.road));
        EXPECT_EQ(leg.cum.size(), leg.shape.size());
        // A free road is shape and stretches only: no maneuvers and zero length and time, while
        // cum still gets one entry per shape point.
        EXPECT_TRUE(leg.maneuvers.empty());
        EXPECT_EQ(leg.length_m, 0.0);
        EXPECT_EQ(leg.time_s, 0.0);
        EXPECT_EQ(leg.names, c.names);
        EXPECT_EQ(leg.speed_limits, c.limits);
        EXPECT_EQ(leg.tunnels, c.tunnels);
        // matched_m is the cumulative distance at the last matched point, index 4, about 400 m on
        // this 100 m spacing.
        EXPECT_EQ(r.road->matched_m, leg.cum[4]);
        EXPECT_NEAR(r.road->matched_m, 400.0, 0.5);
    }
}

TEST(RoadFromMatch, AheadOnlyAndTooShortAnswers) {
    // Four points 100 m apart heading north, so a road built from all of them has 4 points.
    const auto line = test::straight_shape(kOrigin, 0.0, 300.0, 4);
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::size_t> points;  // nullopt: "no road"
    };
    const std::string ahead3 = test::encode_polyline(line);
    const std::string one = test::encode_polyline({line[0]});
    // A road needs two points from matched and ahead together: one matched point plus one ahead
    // point is enough, one matched point alone is "no road", and any answer whose shapes can't be
    // read is "no road" as well.
    const std::vector<Case> cases = {
        {"ahead only", R"({"ahead":{"shape":")" + ahead3 + R"("}})", 4},
        {"matched point and one ahead point", R"({"matched":{"shape":")" + one + R"("},"ahead":{"shape":")" +
                                                   test::encode_polyline({line[3]}) + R"("}})",
         2},
        {"one point", R"({"matched":{"shape":")" + one + R"("}})", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"not an object", "[1,2]", std::nullopt},
        {"matched is an array", R"({"matched":[")" + ahead3 + R"("]})", std::nullopt},
        {"shape is a number", R"({"ahead":{"shape":12}})", std::nullopt},
        {"shape of nonsense", R"({"ahead":{"shape":"\u0001"}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FreeRoadResult r = road_from_match(test::Parsed(c.answer));
        if (!c.points) {
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.error, "no road");
            continue;
        }
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.road->leg.shape.size(), *c.points);
        EXPECT_EQ(r.road->matched_m, 0.0);  // no matched points, or only the first

        // into_route wraps the road's leg in a one-leg route in the given language, with the
        // length from the leg's last cum and no time, stops or traffic.
        const NavRoute route = r.road->into_route("de-DE");
        ASSERT_EQ(route.legs.size(), 1u);
        EXPECT_EQ(route.legs[0], r.road->leg);
        EXPECT_EQ(route.length_m, r.road->leg.cum.back());
        EXPECT_EQ(route.time_s, 0.0);
        EXPECT_EQ(route.language, "de-DE");
        EXPECT_TRUE(route.stops.empty());
        EXPECT_FALSE(route.traffic);
    }
}

TEST(RoadFromMatch, MalformedEdgesAndStretchesAreSkippedOrCutToTheShape) {
    // Matched indexes 0..2 and ahead indexes 0..2 share line point 2, so the joined road has 5
    // points and each ahead index is shifted by 2.
    const auto line = test::straight_shape(kOrigin, 90.0, 400.0, 5);  // road indexes 0..4 after joining
    AnswerParts p;
    p.matched = std::vector<LngLat>(line.begin(), line.begin() + 3);
    p.ahead = std::vector<LngLat>(line.begin() + 2, line.end());
    // Larger than any shape index, to check that begins past the road are dropped and ends past it
    // are cut to the last index, 4.
    const Value huge(std::numeric_limits<std::uint64_t>::max());
    // Edges give name stretches only when their first name is text, yet every edge that is kept
    // gives a speed-limit stretch, with no value when the limit is missing, not a number or not
    // positive; that is why the expected limits hold (0,0) and (1,1) entries with no names.
    p.edges = {
        Value("not an edge"),
        edge(huge, huge, names("Huge")),                        // begins beyond the road
        edge(Value(-1), Value(1), names("Negative")),           // begin defaults to 0
        edge(Value(1.5), Value(2.5), names("Fractional")),      // both default: (0, 0)
        edge(Value(1), huge, names("Long"), Value(30)),         // end cut to the road
        edge(Value(2), Value(1), names("Backwards")),           // end before begin: skipped
        edge(Value(1), Value(), Value(Array{}), Value("fast"), Value("yes")),  // (1, 1), no name, no limit, no tunnel
        edge(Value(), Value(), Value(Array{Value(5)}), Value(-5), Value(true)),  // (0, 0), tunnel
    };
    // Each ahead stretch is shifted by 2: (0,2.7) truncates to (0,2) and becomes (2,4); (1,huge)
    // becomes (3,huge) and is cut to (3,4).
    p.ahead_names = {stretch(Value(0), Value(2.7), Value("Ahead")),   // fractional ends are truncated
                     stretch(Value(50), Value(60), Value("Gone")),    // beyond the ahead shape
                     stretch(Value(1), huge, Value("Long ahead")),    // cut to the road
                     stretch(Value(-1), Value(2), Value("Negative")), // negative: skipped
                     Value("junk")};
    // A limit that is not a number still keeps its stretch, shifted to (3,4) with an unknown
    // value, while the backwards (2,1) stretch is dropped; non-text names, by contrast, drop their
    // stretch.
    p.ahead_limits = {stretch(Value(1), Value(2), Value("x")), stretch(Value(2), Value(1), Value(30))};

    const FreeRoadResult r = road_from_match(test::Parsed(answer_of(p)));
    ASSERT_TRUE(r.ok());
    const NavLeg& leg = r.road->leg;
    ASSERT_EQ(leg.shape.size(), 5u);
    // Matched-edge stretches come first in edge order, then ahead stretches, not sorted by begin.
    const std::vector<NameStretch> expected_names = {
        {0, 1, "Negative"}, {0, 0, "Fractional"}, {1, 4, "Long"}, {2, 4, "Ahead"}, {3, 4, "Long ahead"}};
    EXPECT_EQ(leg.names, expected_names);
    const std::vector<SpeedLimitStretch> expected_limits = {{0, 1, std::nullopt}, {0, 0, std::nullopt}, {1, 4, 30.0},
                                                            {1, 1, std::nullopt}, {0, 0, std::nullopt},
                                                            {3, 4, std::nullopt}};
    EXPECT_EQ(leg.speed_limits, expected_limits);
    // Only the last edge has a tunnel true; "yes" is not taken as a tunnel, and the (0,0) range is
    // kept even though it is empty.
    EXPECT_EQ(leg.tunnels, (std::vector<TunnelStretch>{{0, 0}}));
}

// ---------- the controller in free drive ----------

const std::optional<PendingRequest>& pending(const NavController& c) { return c.inspect().requests.pending(); }
// The controller's retry record for requests that failed, read through inspect().
const Retry& retry(const NavController& c) { return c.inspect().requests.retry(); }

// Costing, language and units differ from the defaults so the tests can see them carried into the
// request body and the installed route.
FreeDriveParams params_with(json::Object extra = {}) {
    FreeDriveParams p;
    p.trip.costing = "motorcycle";
    p.trip.language = "fr-FR";
    p.trip.units = "miles";
    p.trip.extra = std::move(extra);
    return p;
}

// Id of the last need_match event in the batch, or 0 when none was asked; controller ids start at
// 1, so 0 never clashes.
std::uint64_t match_id(const std::vector<Event>& events) {
    std::uint64_t id = 0;
    for (const Event& e : events)
        if (const auto* n = e.get<NeedMatchEvent>()) id = n->id;
    return id;
}

// Switching from guidance drops the route and its stops and emits only the state change; free
// drive starts with no fixes and nothing asked.
TEST(FreeDriveStart, EntersFreeDriveWithItsOwnSettings) {
    NavController c(NavOptions{});
    test::Driver d{c};
    const auto legs = std::vector<test::TestLeg>{test::simple_leg(test::straight_shape(kOrigin, 90.0, 900.0, 10))};
    d.start_with(legs);
    ASSERT_EQ(c.state(), NavState::Guiding);

    const auto ev = c.start_free_drive(params_with());
    ASSERT_EQ(test::types(ev), std::vector<std::string>{"state"});
    EXPECT_EQ(ev[0].get<StateEvent>()->state, NavState::FreeDrive);
    EXPECT_FALSE(c.inspect().route);
    EXPECT_TRUE(c.stops_left().empty());
    EXPECT_TRUE(c.stop_states().empty());
    ASSERT_TRUE(c.inspect().free_drive);
    EXPECT_FALSE(c.inspect().free_drive->asked_at());
    EXPECT_TRUE(c.inspect().free_drive->fixes().empty());
    EXPECT_EQ(c.inspect().free_drive->trip().costing, "motorcycle");
}

TEST(FreeDriveMatch, TwoQueuedFixesAskWithTheirPointsAndSettings) {
    struct Case {
        const char* name;
        json::Object extra;
        json::Object expected;  // members besides "points"
    };
    const std::vector<Case> cases = {
        {"plain", {},
         {{"costing", Value("motorcycle")}, {"language", Value("fr-FR")}, {"units", Value("miles")}}},
        {"extra members, one replacing the costing",
         {{"costing", Value("bicycle")}, {"shape_match", Value("walk_or_snap")}},
         {{"costing", Value("bicycle")},
          {"language", Value("fr-FR")},
          {"shape_match", Value("walk_or_snap")},
          {"units", Value("miles")}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        NavController c(NavOptions{});
        c.start_free_drive(params_with(k.extra));

        // One fix in the queue: nothing can be matched yet.
        NavFix bare = test::fix_at(kOrigin, 10000, std::nullopt, std::nullopt, std::nullopt);
        auto ev = c.update(bare);
        EXPECT_EQ(match_id(ev), 0u);
        EXPECT_FALSE(c.inspect().free_drive->asked_at());
        // Less than a second later: not queued, still nothing.
        ev = c.update(test::fix_at(test::offset(kOrigin, 0.0, 5.0), 10500, 5.0, 0.0, 4.0));
        EXPECT_EQ(match_id(ev), 0u);
        EXPECT_EQ(c.inspect().free_drive->fixes().size(), 1u);

        // One second after the first fix: two fixes are queued, and the first ask goes out at
        // once.
        const NavFix full = test::fix_at(test::offset(kOrigin, 0.0, 10.0), 11000, 5.0, 3.5, 4.0);
        ev = c.update(full);
        ASSERT_EQ(test::types(ev), std::vector<std::string>{"need_match"});
        const auto* need = ev[0].get<NeedMatchEvent>();
        EXPECT_EQ(need->id, 1u);
        ASSERT_TRUE(pending(c));
        EXPECT_EQ(pending(c)->purpose.kind, RoutePurpose::Kind::Match);
        EXPECT_EQ(pending(c)->id, 1u);
        EXPECT_EQ(c.inspect().free_drive->asked_at(), 11000);

        // Extra members are merged over the trip settings, so an extra "costing" replaces the
        // trip's own.
        json::Object expected = k.expected;
        expected.emplace(
            "points",
            Value(Array{Value(Object{{"lat", Value(bare.at.lat)}, {"lng", Value(bare.at.lng)},
                                     {"time_ms", Value(std::int64_t{10000})}}),
                        Value(Object{{"accuracy", Value(4.0)}, {"course", Value(3.5)}, {"lat", Value(full.at.lat)},
                                     {"lng", Value(full.at.lng)}, {"speed", Value(5.0)},
                                     {"time_ms", Value(std::int64_t{11000})}})}));
        // Both sides are serialized before comparing, so member order and number formatting must
        // match too.
        EXPECT_EQ(json::to_string(test::body_value(need->body)), json::to_string(Value(expected)));
    }
}

// A road of 11 points 125 m apart going north, matched up to `matched_points`,
// named and limited per edge, with the rest ahead.
struct RoadRig {
    // Eleven points 125 m apart going north: index i lies at 125·i metres, 0..1250 m.
    std::vector<LngLat> line = test::straight_shape(kOrigin, 0.0, 1250.0, 11);

    // The one edge covers matched indexes 0..matched_points-1; the ahead shape starts at that last
    // matched point, so ahead index 0 is road index matched_points-1, and ahead stretches ending
    // at 100 are cut to the road's end. Callers pass at least 1 matched point.
    std::string answer(std::size_t matched_points, std::string session = "") const {
        AnswerParts p;
        p.matched = std::vector<LngLat>(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(matched_points));
        const auto last = static_cast<std::int64_t>(matched_points - 1);
        p.edges = {edge(Value(0), Value(last), names("Main St"), Value(50))};
        p.ahead = std::vector<LngLat>(line.begin() + static_cast<std::ptrdiff_t>(matched_points - 1), line.end());
        p.ahead_names = {stretch(Value(0), Value(100), Value("High Rd"))};
        p.ahead_limits = {stretch(Value(0), Value(100), Value(80))};
        Value a = answer_of(p);
        if (!session.empty()) a.as_object()->emplace("session", Value(session));
        // "probes": true is what the install test sees as reports().share_override() being true.
        a.as_object()->emplace("probes", Value(true));
        return json::to_string(a);
    }

    // A fix along_m metres along the line and aside_m metres to the side of it, at the given
    // speed.
    NavFix at(double along_m, std::int64_t time, double aside_m = 0.0, double speed = 10.0) const {
        return test::fix_along(line, along_m, time, speed, aside_m);
    }
};

// Free drive with two queued fixes and the first match in flight.
std::uint64_t ask_first(NavController& c, const RoadRig& road, std::int64_t& t) {
    // Two fixes one second apart: the first is only queued, the second makes two and asks at once.
    // t is left one second past the last fix, so with t = 1000 the ask is at 2000 and t returns as
    // 3000.
    c.start_free_drive(params_with());
    c.update(road.at(0.0, t));
    t += 1000;
    const std::uint64_t id = match_id(c.update(road.at(10.0, t)));
    t += 1000;
    return id;
}

TEST(FreeDriveMatch, TheSessionOfAnAnswerReplacesOneFromExtra) {
    // Free drive starts without a session; a match answer brings one, and the
    // next request carries it in place of the host's.
    const RoadRig road;
    NavController c(NavOptions{});
    c.start_free_drive(params_with({{"session", Value("from-host")}}));
    c.update(road.at(0.0, 1000));
    const std::uint64_t first = match_id(c.update(road.at(10.0, 2000)));
    ASSERT_NE(first, 0u);
    // Three matched points give matched_m = 250 m, so snapping resumes at 150 m and the fix at 210
    // m is on the road.
    c.match_arrived(first, road.answer(3, "s-42"));
    ASSERT_EQ(c.inspect().session, std::optional<std::string>("s-42"));
    c.update(road.at(210.0, 3000));
    const auto ev = c.update(road.at(220.0, 4000, 200.0));  // off the road: asks at once
    const auto* need = test::first_of<NeedMatchEvent>(ev);
    ASSERT_NE(need, nullptr);
    // Only the members besides the points are compared; the answer's session stands in place of
    // the host's "from-host".
    json::Object members = *test::body_value(need->body).as_object();
    EXPECT_NE(members.find("points"), members.end());
    members.erase("points");
    const json::Object expected = {{"costing", Value("motorcycle")},
                                   {"language", Value("fr-FR")},
                                   {"session", Value("s-42")},
                                   {"units", Value("miles")}};
    EXPECT_EQ(json::to_string(Value(members)), json::to_string(Value(expected)));
}

TEST(FreeDriveMatch, TheAnswerInstallsTheRoadAndResumesSnapping100MetresBehind) {
    const RoadRig road;
    struct Case {
        const char* name;
        std::size_t matched_points;
        double expected_reached;  // metres; negative: matched_m - 100
        std::size_t expected_seg;
    };
    // Worked values: nine points give matched_m = cum[8] = 1000, so snapping resumes at 900 m,
    // inside segment 7 (875..1000 m); eleven give 1250 → 1150 m, inside segment 9 (1125..1250 m),
    // the last; 60 m gives 60 − 100, held at 0.
    const Case cases[] = {
        {"60 m matched: not below 0", 0, 0.0, 0},  // filled below with a 60 m matched stretch
        {"1000 m matched: 900 m", 9, -1.0, 7},
        {"1250 m matched: 1150 m, on the last segment", 11, -1.0, 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        NavController c(NavOptions{});
        std::int64_t t = 1000;
        const std::uint64_t id = ask_first(c, road, t);
        ASSERT_EQ(id, 1u);
        std::string answer;
        if (k.matched_points == 0) {
            AnswerParts p;
            // Two matched points 60 m apart and no ahead shape, session or probes: the smallest
            // road an answer can give.
            p.matched = std::vector<LngLat>{road.line[0], test::offset(road.line[0], 0.0, 60.0)};
            answer = json::to_string(answer_of(p));
        } else {
            answer = road.answer(k.matched_points, "fd-7");
        }
        const std::uint64_t generation = c.inspect().route_generation;
        const auto ev = c.match_arrived(id, answer);
        EXPECT_TRUE(ev.empty());  // the road is learnt through the progress that follows
        EXPECT_FALSE(pending(c));
        ASSERT_TRUE(c.inspect().route);
        ASSERT_EQ(c.inspect().route->legs.size(), 1u);
        EXPECT_EQ(c.inspect().route->language, "fr-FR");
        EXPECT_TRUE(c.inspect().snapping);
        // Installing the road counts as a new route, raising the generation by exactly one.
        EXPECT_EQ(c.inspect().route_generation, generation + 1);
        // The index of the last matched point: 1 for the 60 m answer, matched_points − 1
        // otherwise.
        const double matched_m = c.inspect().route->legs[0].cum[k.matched_points == 0 ? 1 : k.matched_points - 1];
        const double reached = k.expected_reached < 0.0 ? matched_m - 100.0 : k.expected_reached;
        EXPECT_EQ(c.inspect().snapper.reached_m, reached);
        EXPECT_EQ(c.inspect().snapper.last_seg, k.expected_seg);
        // The snapper starts fresh on the new road: no slack, and the reset look-ahead.
        EXPECT_EQ(c.inspect().snapper.slack_m, 0.0);
        EXPECT_EQ(c.inspect().snapper.ahead_m, LegSnapper::reset_ahead_m);
        // Only the rig's answers carry a session and probes, so these checks skip the 60 m answer.
        if (k.matched_points != 0) {
            EXPECT_EQ(c.inspect().session, std::optional<std::string>("fd-7"));
            EXPECT_EQ(c.inspect().reports.share_override(), std::optional<bool>(true));
        }
    }
}

TEST(FreeDriveMatch, ProgressOnTheRoadCarriesItsNameAndSpeedLimit) {
    const RoadRig road;
    NavController c(NavOptions{});
    std::int64_t t = 1000;
    const std::uint64_t id = ask_first(c, road, t);
    // Edge (0,3) gives Main St at 50 up to 375 m; the ahead stretch (0,100) shifts by 3 and is cut
    // to (3,10), giving High Rd at 80 from 375 m on.
    c.match_arrived(id, road.answer(4));  // matched up to 375 m (snapping resumes at 275 m), the rest ahead

    const struct {
        double along;
        const char* name;
        double limit;
    } cases[] = {{260.0, "Main St", 50.0}, {360.0, "Main St", 50.0}, {400.0, "High Rd", 80.0}, {700.0, "High Rd", 80.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.along);
        const auto ev = c.update(road.at(k.along, t));
        t += 1000;
        const auto* p = test::first_of<ProgressEvent>(ev);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->progress.road_name, std::optional<std::string>(k.name));
        EXPECT_EQ(p->progress.speed_limit_kph, std::optional<double>(k.limit));
        // Progress follows the fix within a metre, even at 260 m, which is behind the 275 m where
        // snapping resumed.
        EXPECT_NEAR(p->progress.along_leg_m, k.along, 1.0);
        EXPECT_NEAR(p->progress.leg_left_m, 1250.0 - k.along, 1.0);
    }
}

TEST(FreeDriveMatch, LeavingTheRoadAsksAtOnceThenEveryFiveSeconds) {
    const RoadRig road;
    NavController c(NavOptions{});
    std::int64_t t = 1000;
    // Three matched points; the first request was at 2000, so the five-second pace counts from
    // there.
    const std::uint64_t first = ask_first(c, road, t);  // asked at 2000
    c.match_arrived(first, road.answer(3));

    const struct {
        std::int64_t time;
        double aside;  // metres off the road
        bool asks;
    } steps[] = {
        {3000, 0.0, false},    // on the road, 1 s after asking
        {4000, 200.0, true},   // left the road: at once
        {5000, 200.0, false},  // the flag is set: wait 5 s
        {8000, 200.0, false},
        {9000, 200.0, true},   // 5 s after the last request
        {10000, 200.0, false},
        {12000, 0.0, false},   // back on the road: the usual pace from the last request
        {14000, 0.0, true},
    };
    // Starts inside the 250 m matched stretch and moves 10 m per step, so the on-road fixes snap
    // to the road.
    double along = 210.0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.time);
        const auto ev = c.update(road.at(along, s.time, s.aside));
        along += 10.0;
        const std::uint64_t id = match_id(ev);
        EXPECT_EQ(id != 0, s.asks);
        // Progress is emitted only while on the road; fixes 200 m off it give none.
        EXPECT_EQ(test::count_type(ev, "progress"), s.aside == 0.0 ? 1u : 0u);
        // A failed request keeps the road; nothing is asked while one is in flight, so each is failed.
        if (id != 0) c.match_failed(id);
    }
    // Failed requests never remove the installed road.
    EXPECT_TRUE(c.inspect().route);
}

TEST(FreeDriveMatch, AnswersFailuresAndStaleIds) {
    const RoadRig road;
    struct Case {
        const char* name;
        bool through_route_answer;
        std::string answer;  // empty: a failure
        bool installs;
        std::vector<std::string> types;
    };
    // A match answer sent through route_arrived is handled as a match answer; unreadable, roadless
    // and failed answers each take the controller offline, which emits a connection event.
    const std::vector<Case> cases = {
        {"match answer", false, road.answer(3), true, {}},
        {"match answer given as a route answer", true, road.answer(3), true, {}},
        {"not JSON", false, "<html>", false, {"connection"}},
        {"not JSON as a route answer", true, "<html>", false, {"connection"}},
        {"no road", false, R"({"matched":{"shape":""}})", false, {"connection"}},
        {"failure", false, "", false, {"connection"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        NavController c(NavOptions{});
        std::int64_t t = 1000;
        const std::uint64_t id = ask_first(c, road, t);

        // An unknown id changes nothing.
        EXPECT_TRUE(c.match_arrived(id + 1, road.answer(3)).empty());
        EXPECT_TRUE(c.match_failed(id + 1).empty());
        EXPECT_TRUE(pending(c));

        std::vector<Event> ev;
        if (k.answer.empty())
            ev = c.match_failed(id);
        else
            ev = k.through_route_answer ? c.route_arrived(id, k.answer) : c.match_arrived(id, k.answer);
        EXPECT_EQ(test::types(ev), k.types);
        EXPECT_FALSE(pending(c));
        EXPECT_EQ(c.inspect().route != nullptr, k.installs);
        // The controller stays online only when the answer installed a road.
        EXPECT_EQ(c.inspect().requests.online(), k.installs);
        if (!k.installs) {
            EXPECT_EQ(retry(c).kind, RetryKind::Match);
            EXPECT_EQ(retry(c).state, RetryState::Scheduled);
            // ask_first left t at 3000, one second past the last fix at 2000, so the retry is due
            // at 7000.
            EXPECT_EQ(retry(c).at, t - 1000 + 5000);  // 5 s after the last fix
            // The next usable answer brings the connection back.
            c.tick(retry(c).at);
            ASSERT_TRUE(pending(c));
            // The first usable answer after going offline emits one connection event, goes back
            // online and clears the retry.
            const auto back = c.match_arrived(pending(c)->id, road.answer(3));
            EXPECT_EQ(test::types(back), std::vector<std::string>{"connection"});
            EXPECT_TRUE(c.inspect().requests.online());
            EXPECT_TRUE(c.inspect().route);
            EXPECT_EQ(retry(c).state, RetryState::None);
        }
    }
}

}  // namespace
}  // namespace vesk
