/*
 * Tests how routing answers are read into NavRoute. Parsed fixtures go through
 * read_superroute_answer and read_spath_answer, attribute lists through route::stretches and
 * read_leg_attributes, and the host entry vesk_route_parse returns JSON text. Answers are built as
 * strings around encoded polylines. The tests check which answers fail and with which error text,
 * how legs, maneuvers, units, flags, stops and alternatives are filled, and how members of the
 * wrong type fall back to defaults.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/route.h"
#include "fixtures/document.h"
#include "fixtures/polyline.h"
#include "json/parse.h"
#include "vesk.h"
#include "wire/route.h"
#include "wire/route_answer.h"

using namespace vesk;

namespace {

// On a parse failure the test is marked failed and a default Value comes back, so the caller can
// still run its checks.
json::Value parse(const std::string& text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.value) << text << ": " << r.error;
    return r.value ? *r.value : json::Value();
}

using test::Parsed;

// A routing answer read as vesk_route_parse reads it for the host.
std::string route_parse(const std::string& answer) {
    // The returned C string is released with vesk_free_string after it is copied. A null result
    // becomes empty text.
    char* out = vesk_route_parse(answer.c_str());
    std::string text = out ? out : "";
    vesk_free_string(out);
    return text;
}

// A one-leg trip whose leg has the given maneuvers and extra leg members.
std::string trip_with(const std::string& maneuvers, const std::string& leg_extra = "",
                      const std::string& trip_extra = "") {
    // Three points 0.001° of longitude apart give a leg with two segments. leg_extra goes inside
    // the leg object, and trip_extra goes at answer level after "legs", with no "trip" wrapper.
    const std::string shape = encode_polyline({{13.0, 52.0}, {13.001, 52.0}, {13.002, 52.0}});
    return R"({"legs":[{"shape":")" + shape + R"(","maneuvers":)" + maneuvers + leg_extra + "}]" + trip_extra + "}";
}

// A failed read is reported and replaced by an empty route, so the remaining expectations still
// run.
NavRoute read_ok(const std::string& text) {
    RouteResult r = read_superroute_answer(Parsed(text));
    EXPECT_TRUE(r.ok()) << text << ": " << r.error;
    return r.route ? *r.route : NavRoute{};
}

}  // namespace

// A null "trip" falls back to the answer's own "legs", and a "trip" object is used even when the
// top-level legs is malformed. Any other trip value, or an answer that is not an object, gives "no
// trip". A valid first leg does not save the answer from a bad second one. A stop's lat is checked
// before its lng.
TEST(RouteAnswer, TripSelectionAndErrors) {
    struct Case {
        std::string answer;
        std::string error;  // empty: reads
    };
    const std::string shape = encode_polyline({{1, 1}, {1, 2}});
    const std::vector<Case> cases = {
        {R"({"trip":null,"legs":[]})", ""},
        {R"({"trip":{"legs":[]},"legs":5})", ""},
        {R"({"trip":5})", "no trip"},
        {R"({"trip":[],"legs":[]})", "no trip"},
        {R"([{"legs":[]}])", "no trip"},
        {R"("legs")", "no trip"},
        {R"({})", "no legs"},
        {R"({"legs":{}})", "no legs"},
        {R"({"trip":{"legs":null}})", "no legs"},
        {R"({"legs":[{"shape":")" + shape + R"("},{"shape":5}]})", "a leg without its shape"},
        {R"({"legs":[{}]})", "a leg without its shape"},
        {R"({"legs":[7]})", "a leg without its shape"},
        {R"({"legs":[],"stops":[{"lng":1}]})", "a stop without lat"},
        {R"({"legs":[],"stops":[{"lat":1,"lng":2},{"lat":"1","lng":2}]})", "a stop without lat"},
        {R"({"legs":[],"stops":[{"lat":1}]})", "a stop without lng"},
        {R"({"legs":[],"stops":[{"lat":1,"lng":null}]})", "a stop without lng"},
    };
    for (const Case& c : cases) {
        RouteResult r = read_superroute_answer(Parsed(c.answer));
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.answer << ": " << r.error;
        } else {
            EXPECT_FALSE(r.ok()) << c.answer;
            EXPECT_EQ(r.error, c.error) << c.answer;
        }
    }
}

// Lengths are in kilometres and stored in metres (2.5 gives 2500). A non-numeric time gives 0, and
// an empty shape string gives an empty shape and cum. Route totals come from the trip summary, so
// 9 gives 9000 m.
TEST(RouteAnswer, LegsShapesAndTotals) {
    const std::string shape = encode_polyline({{13.4, 52.5}, {13.41, 52.51}});
    const NavRoute r = read_ok(R"({"trip":{"legs":[{"shape":")" + shape +
                               R"(","summary":{"length":2.5,"time":"x"}},{"shape":""}],)"
                               R"("summary":{"length":9,"time":70.5},"language":"de-DE","traffic":{"snapshot":"s"}}})");
    ASSERT_EQ(r.legs.size(), 2u);
    const NavLeg& a = r.legs[0];
    ASSERT_EQ(a.shape.size(), 2u);
    EXPECT_DOUBLE_EQ(a.shape[1].lng, 13.41);
    EXPECT_DOUBLE_EQ(a.shape[1].lat, 52.51);
    EXPECT_EQ(a.cum.size(), 2u);
    EXPECT_EQ(a.length_m, 2500.0);
    EXPECT_EQ(a.time_s, 0.0);  // not a number
    const NavLeg& b = r.legs[1];
    EXPECT_TRUE(b.shape.empty() && b.cum.empty() && b.maneuvers.empty());
    EXPECT_EQ(b.length_m, 0.0);
    EXPECT_EQ(b.time_s, 0.0);
    // Totals come from the trip summary, never from the legs.
    EXPECT_EQ(r.length_m, 9000.0);
    EXPECT_EQ(r.time_s, 70.5);
    EXPECT_EQ(r.language, "de-DE");
    EXPECT_EQ(traffic_snapshot(r), std::optional<std::string>("s"));

    // A non-string language falls back to "en-US", but an empty string is kept. A non-object
    // traffic gives no traffic, and a non-object summary gives zero totals.
    const NavRoute d = read_ok(R"({"legs":[],"language":5,"traffic":"busy","summary":[1]})");
    EXPECT_EQ(d.language, "en-US");
    EXPECT_FALSE(d.traffic);
    EXPECT_EQ(d.length_m, 0.0);
    EXPECT_EQ(read_ok(R"({"legs":[],"language":""})").language, "");
}

// Only the exact word "miles" switches to 1609.344 m per unit. "Miles", a number or an absent
// member all keep 1000. The same factor scales maneuver, leg and route lengths, so 3 miles gives
// 4828.032 m.
TEST(RouteAnswer, UnitsFactor) {
    struct Case {
        std::string units;
        double factor;
    };
    const std::vector<Case> cases = {
        {R"(,"units":"miles")", 1609.344},
        {R"(,"units":"Miles")", 1000.0},
        {R"(,"units":"kilometers")", 1000.0},
        {R"(,"units":1)", 1000.0},
        {"", 1000.0},
    };
    for (const Case& c : cases) {
        const NavRoute r =
            read_ok(trip_with(R"([{"length":1}])", R"(,"summary":{"length":2})", R"(,"summary":{"length":3})" + c.units));
        ASSERT_EQ(r.legs.size(), 1u);
        EXPECT_EQ(r.legs[0].maneuvers[0].length_m, 1 * c.factor) << c.units;
        EXPECT_EQ(r.legs[0].length_m, 2 * c.factor) << c.units;
        EXPECT_EQ(r.length_m, 3 * c.factor) << c.units;
    }
}

// type truncates toward zero (15.9 to 15, -2.9 to -2) and saturates at the int64 limit. Shape
// indexes clamp negatives to 0, truncate 2.7 to 2 and saturate at the uint64 limit. Empty or
// non-string verbal texts become absent, street_names keeps only strings, lanes and sign are kept
// as raw JSON, and a null sign is absent.
TEST(RouteAnswer, ManeuverMembers) {
    const NavRoute r = read_ok(trip_with(
        R"([{"type":15.9,"instruction":"Turn left onto Main","verbal_transition_alert_instruction":"Turn left soon",)"
        R"("verbal_pre_transition_instruction":"Turn left","verbal_post_transition_instruction":"",)"
        R"("verbal_succinct_transition_instruction":7,"begin_shape_index":1,"end_shape_index":2.7,"length":0.25,)"
        R"("time":12.5,"street_names":["A",1,"B",null],"bearing_after":270,"lanes":[{"valid":true}],"sign":null},)"
        R"(5,{"type":-2.9,"begin_shape_index":-4,"end_shape_index":1e300,"street_names":"A","bearing_after":"n"},)"
        R"({"type":1e300,"begin_shape_index":18446744073709551615,"instruction":["x"],"sign":{"exit":"12"}}])"));
    ASSERT_EQ(r.legs[0].maneuvers.size(), 4u);
    const NavManeuver& m = r.legs[0].maneuvers[0];
    EXPECT_EQ(m.type, 15);
    EXPECT_EQ(m.instruction, "Turn left onto Main");
    EXPECT_EQ(m.verbal_alert, std::optional<std::string>("Turn left soon"));
    EXPECT_EQ(m.verbal_pre, std::optional<std::string>("Turn left"));
    EXPECT_FALSE(m.verbal_post);      // empty text
    EXPECT_FALSE(m.verbal_succinct);  // not a text
    EXPECT_EQ(m.begin_shape_index, 1u);
    EXPECT_EQ(m.end_shape_index, 2u);
    EXPECT_EQ(m.length_m, 250.0);
    EXPECT_EQ(m.time_s, 12.5);
    EXPECT_EQ(m.street_names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m.bearing_after, std::optional<double>(270.0));
    ASSERT_TRUE(m.lanes);
    EXPECT_EQ(json::to_string(*m.lanes), R"([{"valid":true}])");
    EXPECT_FALSE(m.sign);

    EXPECT_EQ(r.legs[0].maneuvers[1], NavManeuver{});  // a non-object gives every default

    const NavManeuver& neg = r.legs[0].maneuvers[2];
    EXPECT_EQ(neg.type, -2);
    EXPECT_EQ(neg.begin_shape_index, 0u);
    EXPECT_EQ(neg.end_shape_index, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(neg.street_names.empty());
    EXPECT_FALSE(neg.bearing_after);

    const NavManeuver& big = r.legs[0].maneuvers[3];
    EXPECT_EQ(big.type, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(big.begin_shape_index, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(big.instruction, "");
    ASSERT_TRUE(big.sign);
    EXPECT_EQ(json::to_string(*big.sign), R"({"exit":"12"})");
    // An index far beyond the shape is just an index: lookups stay in range.
    EXPECT_EQ(r.legs[0].maneuver_at(2), 2u);
    EXPECT_EQ(r.legs[0].place_at(1e9).seg, 1u);
}

// Per the table, a leg is tolled when its summary says true or a maneuver has "toll":true (1 does
// not count). The route flag takes a boolean from the trip summary. Without one, it comes from the
// maneuvers, not from the leg summaries: in row 2 the leg says true but the route stays false. A
// single leg also takes a true route flag.
TEST(RouteAnswer, LegAndRouteFlags) {
    struct Case {
        std::string leg_summary;   // members of the leg summary
        std::string trip_summary;  // members of the trip summary; "-" for none
        std::string maneuver;      // members of the one maneuver
        bool leg_toll, route_toll;
    };
    const std::vector<Case> cases = {
        {"", "-", "", false, false},
        {R"("has_toll":true)", "-", "", true, false},
        {R"("has_toll":false)", "-", R"("toll":true)", true, true},
        // A trip summary that says false wins over the maneuvers; the single
        // leg still keeps its own tolls.
        {R"("has_toll":false)", R"("has_toll":false)", R"("toll":true)", true, false},
        {"", R"("has_toll":true)", "", true, true},  // one leg takes the route's flag
        {"", R"("has_toll":"yes")", R"("toll":true)", true, true},
        {"", R"("has_toll":null)", R"("toll":1)", false, false},
    };
    for (const Case& c : cases) {
        // "-" leaves out the trip summary entirely, which differs from an empty one.
        const std::string trip_summary = c.trip_summary == "-" ? "" : R"(,"summary":{)" + c.trip_summary + "}";
        const NavRoute r = read_ok(trip_with("[{" + c.maneuver + "}]", R"(,"summary":{)" + c.leg_summary + "}", trip_summary));
        EXPECT_EQ(r.legs[0].has_toll, c.leg_toll) << c.leg_summary << " | " << c.trip_summary << " | " << c.maneuver;
        EXPECT_EQ(r.has_toll, c.route_toll) << c.leg_summary << " | " << c.trip_summary << " | " << c.maneuver;
    }

    // With two legs the legs keep their own flags; highway and ferry follow the same rules.
    const std::string shape = encode_polyline({{1, 1}, {1, 2}});
    const NavRoute two = read_ok(
        R"({"legs":[{"shape":")" + shape + R"(","maneuvers":[{"highway":true}]},)"
        R"({"shape":")" + shape + R"(","summary":{"has_ferry":true}}],"summary":{"has_toll":true,"has_ferry":false}})");
    // With two legs, the route's has_toll true is not copied into either leg. The route's highway
    // flag comes from leg 0's maneuver. The trip summary's has_ferry false overrides leg 1's true.
    EXPECT_FALSE(two.legs[0].has_toll);
    EXPECT_TRUE(two.legs[0].has_highway);
    EXPECT_FALSE(two.legs[0].has_ferry);
    EXPECT_FALSE(two.legs[1].has_toll);
    EXPECT_FALSE(two.legs[1].has_highway);
    EXPECT_TRUE(two.legs[1].has_ferry);
    EXPECT_TRUE(two.has_toll);
    EXPECT_TRUE(two.has_highway);
    EXPECT_FALSE(two.has_ferry);
}

// Entries need an array of at least two numbers, with begin not above end and not negative. The
// comparison uses the raw numbers before fractions are dropped: [2.9,2.1] is skipped, while
// [2.1,2.9,"x"] gives 2..2. Huge numbers saturate. A third element is kept as any JSON value.
TEST(RouteAnswer, Stretches) {
    const Parsed list(
        R"([[0,5,50],[6,4,30],[7,9,0],[10,12],[-1,3],[2.9,2.1],[2.1,2.9,"x"],)"
              R"([1e300,1e301],[3],"x",[1,"2"],[18446744073709551615,18446744073709551615],)"
              // Indexes beyond 32 bits are kept whole on every target; an integer
              // begin above a signed end is told exactly.
              R"([4294967296,5000000000],[9223372036854775808,9223372036854775807],[4294967297,4294967296]])");
    const auto got = route::stretches(list.root());
    struct Want {
        std::uint64_t begin, end;
        std::string value;  // JSON of the value, empty when none
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::vector<Want> want = {{0, 5, "50"},    {7, 9, "0"},    {10, 12, ""},
                                    {2, 2, "\"x\""}, {max, max, ""}, {max, max, ""},
                                    {4294967296, 5000000000, ""}};
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].begin, want[i].begin) << i;
        EXPECT_EQ(got[i].end, want[i].end) << i;
        EXPECT_EQ(got[i].value ? json::to_string(got[i].value->to_value()) : "", want[i].value) << i;
    }
    // An absent value or an object instead of an array gives no stretches.
    EXPECT_TRUE(route::stretches(std::nullopt).empty());
    const Parsed obj(R"({"0":[1,2]})");
    EXPECT_TRUE(route::stretches(obj.root()).empty());
}

// A speed limit needs a positive number: 0, -5 and "50" keep the stretch but give no limit, while
// 80.5 is kept. Tunnels ignore any third element and skip reversed pairs; [4,4] is kept.
TEST(RouteAnswer, Attributes) {
    const NavRoute r = read_ok(trip_with(
        "[]", R"(,"attributes":{"speed_limits":[[0,5,50],[6,4,30],[7,9,0],[10,12],[13,14,-5],[15,16,"50"],[17,18,80.5]],)"
              R"("tunnels":[[1,2,"ignored"],[3,1],[4,4]]})"));
    const NavLeg& leg = r.legs[0];
    const std::vector<SpeedLimitStretch> limits = {{0, 5, 50.0},          {7, 9, std::nullopt},
                                                   {10, 12, std::nullopt}, {13, 14, std::nullopt},
                                                   {15, 16, std::nullopt}, {17, 18, 80.5}};
    EXPECT_EQ(leg.speed_limits, limits);
    EXPECT_EQ(leg.tunnels, (std::vector<TunnelStretch>{{1, 2}, {4, 4}}));
    EXPECT_TRUE(leg.names.empty());

    // read_leg_attributes replaces the lists, and leaves them alone without a value.
    NavLeg l = leg;
    // Without a value the lists stay as they are. With one, every list is replaced, so a value
    // holding only tunnels empties speed_limits.
    read_leg_attributes(l, std::nullopt);
    EXPECT_EQ(l.speed_limits.size(), limits.size());
    const Parsed other(R"({"tunnels":[[0,1]]})");
    read_leg_attributes(l, other.root());
    EXPECT_TRUE(l.speed_limits.empty());
    EXPECT_EQ(l.tunnels, (std::vector<TunnelStretch>{{0, 1}}));
}

// An end stop's id is "end" even when it has order ids. Otherwise the id is the order ids joined
// by commas. The n-th repeat of an id gets "#n", so "5" becomes "5#2" and later "5#3", while "5,2"
// is a different id.
TEST(RouteAnswer, ReturnedStopsWithTheSameIdAreToldApart) {
    // The pickup and drop-off of one order, and two stops marked as the end:
    // the stop book knows a stop by its id, so a repeat gets its count.
    const NavRoute r = read_ok(
        R"({"legs":[],"stops":[{"lat":1,"lng":2,"order_ids":[5]},{"lat":1,"lng":3,"order_ids":[5]},)"
        R"({"lat":1,"lng":4,"end":true},{"lat":1,"lng":5,"end":true,"order_ids":[5]},)"
        R"({"lat":1,"lng":6,"order_ids":[5]},{"lat":1,"lng":7,"order_ids":[5,2]}]})");
    std::vector<std::string> ids;
    for (const NavStop& stop : r.stops) ids.push_back(stop.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"5", "5#2", "end", "end#2", "5#3", "5,2"}));
    // The order ids stay as the service gave them.
    EXPECT_EQ(r.stops[1].order_ids, std::vector<std::int64_t>{5});
}

// A stop without order ids gets "stop-" plus its 1-based position. Non-numeric order ids are
// dropped, 2.9 becomes 2 and 1e300 saturates. "end":"yes" is not a boolean, so the stop is not an
// end. stop_number truncates 4.7 to 4 and ignores a string. A non-object extra gives an empty one.
TEST(RouteAnswer, ReturnedStopsAndOwnStops) {
    const NavRoute r = read_ok(
        R"({"legs":[],"stops":[{"lat":1,"lng":2,"order_ids":[12,7]},{"lat":1,"lng":2,"end":true,"order_ids":[3]},)"
        R"({"lat":1.5,"lng":2.5},{"lat":0,"lng":0,"order_ids":[-4,"x",2.9,1e300],"stop_number":4.7,)"
        R"("approach":{"portal":{"lat":1,"lng":2}},"extra":{"k":1},"end":"yes"},)"
        R"({"lat":0,"lng":0,"order_ids":"12","stop_number":"4","approach":[1],"extra":5}]})");
    ASSERT_EQ(r.stops.size(), 5u);
    EXPECT_EQ(r.stops[0].id, "12,7");
    EXPECT_EQ(r.stops[0].at, (LngLat{2, 1}));
    EXPECT_EQ(r.stops[1].id, "end");
    EXPECT_TRUE(r.stops[1].is_end);
    EXPECT_EQ(r.stops[2].id, "stop-3");
    EXPECT_EQ(r.stops[2].order_ids, std::vector<std::int64_t>{});
    const NavStop& s = r.stops[3];
    EXPECT_EQ(s.order_ids, (std::vector<std::int64_t>{-4, 2, std::numeric_limits<std::int64_t>::max()}));
    EXPECT_EQ(s.id, "-4,2,9223372036854775807");
    EXPECT_FALSE(s.is_end);
    EXPECT_EQ(s.stop_number, std::optional<std::int64_t>(4));
    EXPECT_EQ(stop_portal(s), std::optional<LngLat>(LngLat{2, 1}));
    EXPECT_EQ(s.extra.size(), 1u);
    EXPECT_FALSE(s.approach_m || s.arrive_m);
    const NavStop& t = r.stops[4];
    EXPECT_EQ(t.id, "stop-5");
    EXPECT_FALSE(t.stop_number || t.approach);
    EXPECT_TRUE(t.extra.empty());
    EXPECT_TRUE(r.own_stops);

    struct Case {
        std::string members;
        bool own_stops;
        std::size_t stops;
    };
    // own_stops is true only when the answer's own "stops" is an array and "session" is absent or
    // null. A nested trip's stops are neither read nor counted.
    const std::vector<Case> cases = {
        {R"("stops":[])", true, 0},
        {R"("stops":[],"session":"abc")", false, 0},
        {R"("stops":[],"session":null)", true, 0},
        {R"("stops":[],"session":{})", false, 0},
        {R"("stops":{"lat":1,"lng":2})", false, 0},
        {"", false, 0},
        {R"("trip":{"legs":[],"stops":[{"lat":1,"lng":1}]})", false, 0},  // only the answer's own member
    };
    for (const Case& c : cases) {
        // rfind at position 0 tests whether the members start with "trip". Those form the whole
        // answer, and the others are appended after an empty legs array.
        const NavRoute x = read_ok(c.members.rfind("\"trip\"", 0) == 0 ? "{" + c.members + "}"
                                                                       : R"({"legs":[])" + (c.members.empty() ? "" : "," + c.members) + "}");
        EXPECT_EQ(x.own_stops, c.own_stops) << c.members;
        EXPECT_EQ(x.stops.size(), c.stops) << c.members;
    }
    // The spath reader leaves stops alone.
    const RouteResult spath = read_spath_answer(Parsed(R"({"legs":[],"stops":[{"lat":1,"lng":2}]})"));
    ASSERT_TRUE(spath.ok());
    EXPECT_TRUE(spath.route->stops.empty());
    EXPECT_FALSE(spath.route->own_stops);
}

// probes and progress are read only at answer level and only as booleans. 1, null and a "probes"
// inside the trip leave them unset.
TEST(RouteAnswer, AnswerLevelMembers) {
    struct Case {
        std::string answer;
        std::optional<bool> probes, progress;
    };
    const std::vector<Case> cases = {
        {R"({"legs":[],"probes":true,"progress":false})", true, false},
        {R"({"legs":[],"probes":1,"progress":null})", std::nullopt, std::nullopt},
        {R"({"trip":{"legs":[],"probes":true},"progress":true})", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const NavRoute r = read_ok(c.answer);
        EXPECT_EQ(r.probes, c.probes) << c.answer;
        EXPECT_EQ(r.progress, c.progress) << c.answer;
    }
}

TEST(RouteAnswer, Alternatives) {
    const std::string shape = encode_polyline({{1, 1}, {1, 2}});
    // The fragment stops right after "time":, so "1}}" closes the summary and the route, and
    // "2}}}" also closes the "trip" wrapper.
    const std::string leg = R"({"legs":[{"shape":")" + shape + R"("}],"summary":{"time":)";
    struct Case {
        std::string members;
        std::vector<double> times;  // times of the alternatives kept
    };
    // "alternates" is read only when "alternatives" is not an array: an empty "alternatives" array
    // still wins. Each entry is read like an answer, and entries that fail or have no legs are
    // dropped.
    const std::vector<Case> cases = {
        {R"("alternatives":[)" + leg + "1}}," + R"({"trip":)" + leg + "2}}}]", {1, 2}},
        // Non-objects, failures and routes without legs are skipped.
        {R"("alternatives":[5,null,{"trip":5},{"legs":[{}]},{"legs":[]},)" + leg + "3}}]", {3}},
        {R"("alternatives":{},"alternates":[)" + leg + "4}}]", {4}},
        {R"("alternates":[{"trip":{"legs":[]}}])", {}},
        {R"("alternatives":[],"alternates":[)" + leg + "5}}]", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const NavRoute r = read_ok(R"({"legs":[])" + (c.members.empty() ? "" : "," + c.members) + "}");
        ASSERT_EQ(r.alternatives.size(), c.times.size()) << c.members;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(r.alternatives[i].time_s, c.times[i]) << c.members;
            EXPECT_EQ(r.alternatives[i].legs.size(), 1u);
        }
    }
}

// Whitespace around the answer is accepted. Trailing text, a second value, empty input, unquoted
// keys and invalid UTF-8 all give "not JSON". Read errors come back as {"error":…}. Routes that
// read but cannot be guided carry an "unusable" reason.
TEST(RouteParseToJson, ObjectsAndErrors) {
    struct Case {
        std::string answer;
        std::string want;
    };
    // A route without legs reads, and says why the engine would not guide along it.
    const std::string empty_route =
        R"({"language":"en-US","legs":[],"length_m":0.0,"stops":[],"time_s":0.0,"traffic":null,"unusable":"no legs"})";
    const std::vector<Case> cases = {
        {R"({"legs":[]})", empty_route},
        {"{\"legs\":[]}\n", empty_route},
        {" \t\r\n{\"legs\":[]} \t\r\n", empty_route},
        {R"({"legs":[]} x)", R"({"error":"not JSON"})"},
        {R"({"legs":[]}{})", R"({"error":"not JSON"})"},
        {"", R"({"error":"not JSON"})"},
        {"   ", R"({"error":"not JSON"})"},
        {"{legs:[]}", R"({"error":"not JSON"})"},
        {"{\"legs\":[],\"language\":\"\xC3\"}", R"({"error":"not JSON"})"},  // not UTF-8
        {"{\"legs\":[],\"language\":\"d\xC3\xA9\"}",
         "{\"language\":\"d\xC3\xA9\",\"legs\":[],\"length_m\":0.0,\"stops\":[],\"time_s\":0.0,\"traffic\":null,"
         "\"unusable\":\"no legs\"}"},
        {R"({})", R"({"error":"no legs"})"},
        {R"({"trip":5})", R"({"error":"no trip"})"},
        {R"({"legs":[{"shape":1}]})", R"({"error":"a leg without its shape"})"},
        {R"({"legs":[],"stops":[{"lat":1}]})", R"({"error":"a stop without lng"})"},
        {R"({"legs":[],"stops":[{"lat":1,"lng":2,"order_ids":[5]}],"session":"s","language":"fr",)"
         R"("units":"miles","summary":{"length":1,"time":2},"traffic":{"b":1,"a":2},"probes":true})",
         R"({"language":"fr","legs":[],"length_m":1609.344,"stops":[{"at":{"lat":1.0,"lng":2.0},"id":"5",)"
         R"("is_end":false,"order_ids":[5],"stop_number":null}],"time_s":2.0,"traffic":{"a":2,"b":1},)"
         R"("unusable":"no legs"})"},
        // One shape point, or an empty shape: read, but not a leg to be guided along.
        {R"({"legs":[{"shape":"_}wr`B_owyR"}]})",
         R"({"language":"en-US","legs":[{"cum":[0.0],"length_m":0.0,"maneuvers":[],"shape":[[10.4,51.18]],"time_s":0.0}],)"
         R"("length_m":0.0,"stops":[],"time_s":0.0,"traffic":null,"unusable":"leg 0 has fewer than two shape points"})"},
    };
    // Each case compares the complete output text, so the key order and number forms of the host
    // JSON are fixed too.
    for (const Case& c : cases) EXPECT_EQ(route_parse(c.answer), c.want) << c.answer;
}

TEST(RouteParseToJson, WholeLegRoundTrip) {
    // Two points 0.001° of latitude apart, so the leg's second cum value is about 111.2 m.
    const std::string shape = encode_polyline({{13.0, 52.0}, {13.0, 52.001}});
    const std::string out = route_parse(
        R"({"trip":{"legs":[{"shape":")" + shape +
        R"(","maneuvers":[{"type":1,"instruction":"Go","begin_shape_index":0,"end_shape_index":1,"length":0.111,)"
        R"("time":10,"verbal_pre_transition_instruction":"Go now","sign":{"b":[2,1],"a":true}}],)"
        R"("summary":{"length":0.111,"time":10},"attributes":{"speed_limits":[[0,1,50],[1,1]],)"
        R"("tunnels":[[0,1],[4294967296,5000000000]]}}],)"
        R"("summary":{"length":0.111,"time":10}},"alternatives":[{"legs":[{"shape":""}]}]})");
    const json::Value v = parse(out);
    const json::Value* legs = v.find("legs");
    ASSERT_TRUE(legs && legs->is_array());
    ASSERT_EQ(legs->as_array()->size(), 1u);
    const json::Value& leg = (*legs->as_array())[0];
    // Shape points are written as [lng, lat] pairs.
    EXPECT_EQ(json::to_string(*leg.find("shape")), "[[13.0,52.0],[13.0,52.001]]");
    // Speed limits are written as [begin, end, limit], with the limit as a double and null when
    // absent.
    EXPECT_EQ(json::to_string(*leg.find("speed_limits")), "[[0,1,50.0],[1,1,null]]");
    EXPECT_EQ(json::to_string(*leg.find("tunnels")), "[[0,1],[4294967296,5000000000]]");
    EXPECT_EQ(leg.find("names"), nullptr);
    EXPECT_NEAR(*(*leg.find("cum")->as_array())[1].as_f64(), 111.2, 0.1);
    // Absent optional maneuver members are written as null, the sign keeps its keys sorted and
    // 0.111 km becomes 111.0 m.
    const json::Value& m = (*leg.find("maneuvers")->as_array())[0];
    EXPECT_EQ(json::to_string(m),
              R"({"bearing_after":null,"begin_shape_index":0,"end_shape_index":1,"instruction":"Go","length_m":111.0,)"
              R"("sign":{"a":true,"b":[2,1]},"street_names":[],"time_s":10.0,"type":1,"verbal_alert":null,)"
              R"("verbal_post":null,"verbal_pre":"Go now","verbal_succinct":null})");
    EXPECT_EQ(v.find("alternatives"), nullptr);
}
