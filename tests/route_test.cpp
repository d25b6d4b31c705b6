/*
 * Tests the navigation route model in the vesk namespace. It covers how a leg is built from shape
 * points and maneuvers (cumulative distances, placing a distance on the shape, maneuver lookup,
 * remaining-time sums and shape blocks), how stop approaches are copied and read, and how stops,
 * legs and routes are read from and written to JSON. Each test builds values through NavLeg::make
 * or NavRoute::from_legs and then checks fields, or compares exact writer text. The expected text
 * shows object keys in sorted order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "json/parse.h"
#include "json/reader.h"
#include "json/writer.h"
#include "wire/route.h"
#include "wire/route_answer.h"
#include "wire/values.h"

using namespace vesk;

namespace {

// Sets only the begin index and time and leaves every other field at its default, which is all
// that maneuver_at and time_after look at.
NavManeuver maneuver(std::uint64_t begin, double time_s) {
    NavManeuver m;
    m.begin_shape_index = begin;
    m.time_s = time_s;
    return m;
}

// Three segments along the equator, 1 degree each, then a turn north.
NavLeg sample_leg() {
    // Has no maneuvers and a stated length and time of zero, so only the fields derived from the
    // shape carry information.
    return NavLeg::make({{0, 0}, {1, 0}, {2, 0}, {2, 1}}, {}, 0.0, 0.0);
}

// Turns a stop into the writer's text so that stops read back from JSON can be compared as
// strings.
std::string stop_json(const NavStop& s) {
    json::Writer w;
    write_json(w, s);
    return w.take();
}

// On a parse failure this records a test failure naming the text and the error, then returns a
// default Value so the calling test keeps running.
json::Value parse(std::string_view text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.value) << text << ": " << r.error;
    return r.value ? *r.value : json::Value();
}

}  // namespace

TEST(NavLegMake, CumulativeDistances) {
    const NavLeg leg = sample_leg();
    ASSERT_EQ(leg.cum.size(), 4u);
    EXPECT_EQ(leg.cum[0], 0.0);
    double sum = 0.0;
    for (std::size_t i = 1; i < 4; ++i) {
        sum = sum + geo::great_circle_m(leg.shape[i - 1], leg.shape[i]);
        EXPECT_EQ(leg.cum[i], sum) << i;  // summed in shape order, bit for bit
    }
    // length() is the distance derived from the shape. The empty leg below shows that it is
    // separate from the stated length_m and time_s passed to make.
    EXPECT_EQ(leg.length(), leg.cum.back());
    EXPECT_TRUE(leg.speed_limits.empty() && leg.tunnels.empty() && leg.names.empty());
    EXPECT_FALSE(leg.has_toll || leg.has_highway || leg.has_ferry);

    const NavLeg empty = NavLeg::make({}, {}, 5.0, 6.0);
    EXPECT_TRUE(empty.cum.empty());
    EXPECT_EQ(empty.length(), 0.0);
    EXPECT_EQ(empty.length_m, 5.0);
    EXPECT_EQ(empty.time_s, 6.0);
    // A single point has no segment, so its cum holds only the starting 0.
    EXPECT_EQ(NavLeg::make({{3, 4}}, {}, 0, 0).cum, std::vector<double>{0.0});
}

// place_at maps a distance along the leg to a point, a segment index and a bearing. Distances
// below 0 or above the total are clamped to the ends, and NaN falls back to the start.
TEST(NavLegPlaceAt, SegmentsAndBoundaries) {
    const NavLeg leg = sample_leg();
    const double c1 = leg.cum[1];
    const double c2 = leg.cum[2];
    const double total = leg.cum[3];
    struct Case {
        double x;
        LngLat point;
        std::size_t seg;
        double bearing;
    };
    // Bearings are in degrees: 90 while heading east along the equator and 0 on the final
    // northward segment. Half of c1 lands at (0.5, 0), halfway through segment 0.
    const std::vector<Case> cases = {
        {-50.0, {0, 0}, 0, 90.0},                 // before the start: first point, first segment
        {0.0, {0, 0}, 0, 90.0},
        {c1 / 2, {0.5, 0}, 0, 90.0},
        {c1, {1, 0}, 1, 90.0},                    // an inner point belongs to the segment starting there
        {c2, {2, 0}, 2, 0.0},
        {(c2 + total) / 2, {2, 0.5}, 2, 0.0},
        {total, {2, 1}, 2, 0.0},                  // the end stays on the last segment
        {total * 3, {2, 1}, 2, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), {0, 0}, 0, 90.0},
    };
    for (const Case& c : cases) {
        const LegPlace p = leg.place_at(c.x);
        EXPECT_NEAR(p.point.lng, c.point.lng, 1e-12) << c.x;
        EXPECT_NEAR(p.point.lat, c.point.lat, 1e-12) << c.x;
        EXPECT_EQ(p.seg, c.seg) << c.x;
        EXPECT_NEAR(p.bearing, c.bearing, 1e-9) << c.x;
    }
}

TEST(NavLegPlaceAt, DegenerateShapes) {
    // A single point gives that point, segment 0 and bearing 0. An empty shape gives (0, 0).
    const LegPlace one = NavLeg::make({{7, 8}}, {}, 0, 0).place_at(100.0);
    EXPECT_EQ(one.point, (LngLat{7, 8}));
    EXPECT_EQ(one.seg, 0u);
    EXPECT_EQ(one.bearing, 0.0);
    const LegPlace none = NavLeg::make({}, {}, 0, 0).place_at(1.0);
    EXPECT_EQ(none.point, (LngLat{0, 0}));
    EXPECT_EQ(none.seg, 0u);

    // Repeated points give zero-length segments: t is 0 there, and the last
    // segment starting at the distance is chosen.
    const NavLeg dup = NavLeg::make({{0, 0}, {1, 0}, {1, 0}, {1, 0}}, {}, 0, 0);
    // Here cum is {0, d, d, d} and the segments are 0 to 2. Segments 1 and 2 both start at d, so
    // segment 2 is chosen.
    const LegPlace mid = dup.place_at(dup.cum[1]);
    EXPECT_EQ(mid.seg, 2u);
    EXPECT_EQ(mid.point, (LngLat{1, 0}));
    const NavLeg all_same = NavLeg::make({{4, 4}, {4, 4}}, {}, 0, 0);
    EXPECT_EQ(all_same.place_at(0.0).point, (LngLat{4, 4}));
}

TEST(NavLegManeuvers, ManeuverAtAndTimeAfter) {
    // maneuver_at returns the index of the last maneuver whose begin_shape_index is at most seg.
    // With begins {0, 2, 2, 5}, seg 1 gives 0, seg 4 gives 2 (the later of the two that begin at
    // 2), and any seg from 5 up gives 3.
    std::vector<NavManeuver> ms = {maneuver(0, 10), maneuver(2, 20), maneuver(2, 30), maneuver(5, 40)};
    const NavLeg leg = NavLeg::make({{0, 0}, {1, 0}}, ms, 0, 0);
    EXPECT_TRUE(leg.maneuvers_sorted);
    struct Case {
        std::size_t seg, want;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 0}, {2, 2}, {4, 2}, {5, 3}, {1000000, 3}}) {
        EXPECT_EQ(leg.maneuver_at(c.seg), c.want) << c.seg;
    }
    // Assembled by hand, without the begin indexes side by side: the same
    // maneuvers, found from the maneuvers themselves.
    NavLeg by_hand = leg;
    // With maneuver_begins emptied, the lookup has to read begin_shape_index from the maneuvers
    // and must still give the same answers.
    by_hand.maneuver_begins.clear();
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 0}, {2, 2}, {4, 2}, {5, 3}, {1000000, 3}}) {
        EXPECT_EQ(by_hand.maneuver_at(c.seg), c.want) << c.seg;
    }
    // Each entry sums the times of the maneuvers that follow. With times 10, 20, 30 and 40, the
    // first entry is 20+30+40 = 90, then 70, then 40, and the last is 0. time_after past the end
    // gives 0.
    EXPECT_EQ(leg.maneuver_time_after, (std::vector<double>{90, 70, 40, 0}));
    EXPECT_EQ(leg.time_after(1), 70.0);
    EXPECT_EQ(leg.time_after(3), 0.0);
    EXPECT_EQ(leg.time_after(99), 0.0);

    // Begin indexes that go back: the last maneuver at or before seg, found by a scan.
    const NavLeg odd = NavLeg::make({}, {maneuver(3, 1), maneuver(1, 1), maneuver(4, 1), maneuver(2, 1)}, 0, 0);
    EXPECT_FALSE(odd.maneuvers_sorted);
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {2, 3}, {3, 3}, {10, 3}}) {
        EXPECT_EQ(odd.maneuver_at(c.seg), c.want) << c.seg;
    }
    // Nothing at or before seg: 0 (also without maneuvers).
    const NavLeg late = NavLeg::make({}, {maneuver(5, 1), maneuver(9, 1)}, 0, 0);
    EXPECT_EQ(late.maneuver_at(2), 0u);
    EXPECT_EQ(NavLeg::make({}, {}, 0, 0).maneuver_at(7), 0u);
}

TEST(NavLegManeuvers, TimeAfterMatchesDrivingOrderSums) {
    // Values whose sum depends on the order of addition.
    std::vector<NavManeuver> ms;
    for (int i = 0; i < 300; ++i) ms.push_back(maneuver(static_cast<std::uint64_t>(i), 0.1 * (i % 7) + 1e-3 * i));
    NavLeg leg = NavLeg::make({}, ms, 0, 0);
    // The expected sums are added in driving order, f+1 then f+2 and so on, and are compared with
    // exact equality. Any other order of addition would fail on these values.
    for (std::size_t f = 0; f < ms.size(); ++f) {
        double sum = 0.0;
        for (std::size_t j = f + 1; j < ms.size(); ++j) sum += ms[j].time_s;
        ASSERT_EQ(leg.maneuver_time_after[f], sum) << f;
    }
    // A leg whose maneuvers were changed by hand still answers from the maneuvers.
    leg.maneuvers.resize(2);
    EXPECT_EQ(leg.time_after(0), ms[1].time_s);
}

// stop_portal yields a point only when the approach is an object whose "portal" is an object with
// numeric lng and lat. Extra keys are allowed. An array, a missing lat, a string lng, null, a
// top-level array or a bare string all give nothing.
TEST(NavStopPortal, OnlyAnObjectWithNumbers) {
    struct Case {
        const char* approach;  // nullptr: no approach
        std::optional<LngLat> want;
    };
    const std::vector<Case> cases = {
        {nullptr, std::nullopt},
        {R"({"portal":{"lng":1,"lat":2}})", LngLat{1, 2}},
        {R"({"portal":{"lat":2.5,"lng":-1.5,"x":0},"walk_m":3})", LngLat{-1.5, 2.5}},
        {R"({"portal":[1,2]})", std::nullopt},
        {R"({"portal":{"lng":1}})", std::nullopt},
        {R"({"portal":{"lng":"1","lat":2}})", std::nullopt},
        {R"({"portal":null})", std::nullopt},
        {R"([{"portal":{"lng":1,"lat":2}}])", std::nullopt},
        {R"("portal")", std::nullopt},
    };
    for (const Case& c : cases) {
        NavStop s;
        if (c.approach) s.approach = parse(c.approach);
        EXPECT_EQ(stop_portal(s), c.want) << (c.approach ? c.approach : "none");
    }
}

// A stop's approach lives on the heap: copies must own their own object, and
// stops compare by what they carry, as they did with an optional in place.
TEST(NavStopApproach, CopiesAreDeepAndCompareByValue) {
    NavStop a;
    a.id = "a";
    NavStop b = a;
    EXPECT_EQ(a, b);  // both without an approach

    // Setting an approach on one of two equal stops must make them unequal, so equality compares
    // the approach's content.
    a.approach = json::Value(json::Object{{"walk_m", json::Value(20.0)}});
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    ASSERT_TRUE(b.approach);
    // Different addresses show that the copy holds its own Value and not a shared one.
    EXPECT_NE(&*a.approach, &*b.approach);

    // Changing the copy leaves the original as it was.
    *b.approach = json::Value(json::Object{{"walk_m", json::Value(5.0)}});
    EXPECT_NE(a, b);
    EXPECT_EQ(a.approach->find("walk_m")->as_f64(), 20.0);

    NavStop moved = std::move(b);
    EXPECT_EQ(moved.approach->find("walk_m")->as_f64(), 5.0);
    moved.approach.reset();
    EXPECT_FALSE(moved.approach);
    // Assigning an empty optional clears the approach just as reset does.
    moved.approach = std::optional<json::Value>{};
    EXPECT_FALSE(moved.approach);
}

TEST(StopStates, Texts) {
    EXPECT_EQ(to_text(StopState::Pending), "pending");
    EXPECT_EQ(to_text(StopState::Approaching), "approaching");
    EXPECT_EQ(to_text(StopState::Awaiting), "awaiting");
    EXPECT_EQ(to_text(StopState::Done), "done");
    EXPECT_EQ(to_text(StopState::Skipped), "skipped");
    EXPECT_EQ(StopStatus{}.state, StopState::Pending);
    json::Writer w;
    // The quote inside the id must come out escaped in the written text.
    write_json(w, StopStatus{"a\"b", StopState::Awaiting});
    EXPECT_EQ(w.str(), R"({"id":"a\"b","state":"awaiting"})");
}

TEST(NavStopJson, ReadAndWriteBack) {
    struct Case {
        std::string in;
        std::string out;  // written back
    };
    // read_stop takes an object, or an array with fields in the order id, at, order_ids,
    // stop_number, is_end, approach_m, arrive_m, approach, extra. The array may stop after at. A
    // point is read from [lng, lat] or from an object. When written back, unknown keys, nulls and
    // an empty extra are dropped, but stop_number is always written and is null when absent.
    // Numbers in f64 fields gain ".0", while approach and extra keep their JSON as given, with
    // sorted keys.
    const std::vector<Case> cases = {
        {R"({"id":"a","at":[13.4,52.5]})",
         R"({"at":{"lat":52.5,"lng":13.4},"id":"a","is_end":false,"order_ids":[],"stop_number":null})"},
        {R"({"id":"a","at":{"lng":1,"lat":2},"approach":null,"extra":{},"stop_number":null,"approach_m":null})",
         R"({"at":{"lat":2.0,"lng":1.0},"id":"a","is_end":false,"order_ids":[],"stop_number":null})"},
        {R"({"extra":{"z":1,"a":[true]},"arrive_m":15,"approach_m":100,"is_end":true,"stop_number":-3,)"
         R"("order_ids":[7,-12],"approach":{"walk_m":20,"portal":{"lng":1,"lat":2}},"id":"s1","at":[0,0],"unknown":[{}]})",
         R"({"approach":{"portal":{"lat":2,"lng":1},"walk_m":20},"approach_m":100.0,"arrive_m":15.0,)"
         R"("at":{"lat":0.0,"lng":0.0},"extra":{"a":[true],"z":1},"id":"s1","is_end":true,"order_ids":[7,-12],)"
         R"("stop_number":-3})"},
        {R"(["a",[1,2]])", R"({"at":{"lat":2.0,"lng":1.0},"id":"a","is_end":false,"order_ids":[],"stop_number":null})"},
        {R"(["b",{"lat":2,"lng":1},[5],9,true,1.5,2.5,"door",{"k":"v"}])",
         R"({"approach":"door","approach_m":1.5,"arrive_m":2.5,"at":{"lat":2.0,"lng":1.0},"extra":{"k":"v"},)"
         R"("id":"b","is_end":true,"order_ids":[5],"stop_number":9})"},
    };
    for (const Case& c : cases) {
        std::string err;
        auto s = json::read_text<NavStop>(c.in, read_stop, err);
        ASSERT_TRUE(s) << c.in << ": " << err;
        EXPECT_EQ(stop_json(*s), c.out) << c.in;
    }
    std::string err;
    // Giving approach_m alone sets neither arrive_m nor approach.
    auto s = json::read_text<NavStop>(R"({"id":"a","at":[0,0],"approach_m":100})", read_stop, err);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->approach_m, 100.0);
    EXPECT_FALSE(s->arrive_m);
    EXPECT_FALSE(s->approach);
}

TEST(NavStopJson, Faults) {
    struct Case {
        std::string in;
        std::string fault;  // the description up to " at line"
    };
    // Required id and at, no duplicate keys, and arrays of 2 to 9 elements (a 10th gives "trailing
    // characters"). stop_number must be an integer. null is refused for order_ids, is_end and
    // extra, though it is accepted for stop_number, approach and approach_m in the earlier test.
    const std::vector<Case> cases = {
        {R"({"id":"a"})", "missing field `at`"},
        {R"({"at":[0,0]})", "missing field `id`"},
        {R"({"id":"a","id":"b","at":[0,0]})", "duplicate field `id`"},
        {R"(["a"])", "invalid length 1, expected struct NavStop with 9 elements"},
        {R"([])", "invalid length 0, expected struct NavStop with 9 elements"},
        {R"(["a",[0,0],[],null,false,null,null,null,{},1])", "trailing characters"},
        {R"({"id":"a","at":[0,0],"stop_number":2.5})", "invalid type: floating point `2.5`, expected i64"},
        {R"({"id":"a","at":[0,0],"order_ids":null})", "invalid type: null, expected a sequence"},
        {R"({"id":"a","at":[0,0],"is_end":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"a","at":[0,0],"extra":null})", "invalid type: null, expected a map"},
        {R"({"id":5,"at":[0,0]})", "invalid type: integer `5`, expected a string"},
        {R"({"id":"a","at":[0]})", "invalid length 1, expected struct LngLat with 2 elements"},
        {R"("a")", "invalid type: string \"a\", expected struct NavStop"},
        {R"(7)", "invalid type: integer `7`, expected struct NavStop"},
    };
    for (const Case& c : cases) {
        std::string err;
        auto s = json::read_text<NavStop>(c.in, read_stop, err);
        EXPECT_FALSE(s) << c.in;
        // The error text ends with a position, so only the part before " at line " is compared.
        EXPECT_EQ(err.substr(0, err.find(" at line ")), c.fault) << c.in;
    }
}

TEST(NavStopJson, ListFailsAsAWhole) {
    std::string err;
    // A list may mix the object and array forms of a stop.
    auto ok = json::read_text<std::vector<NavStop>>(R"([{"id":"a","at":[1,2]},["b",[3,4]]])", read_stops, err);
    ASSERT_TRUE(ok) << err;
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[1].id, "b");
    EXPECT_EQ((*ok)[1].at, (LngLat{3, 4}));

    auto bad = json::read_text<std::vector<NavStop>>(R"([{"id":"a","at":[1,2]},{"id":"b"}])", read_stops, err);
    EXPECT_FALSE(bad);
    EXPECT_EQ(err.rfind("missing field `at` at line 1 column ", 0), 0u) << err;
}

// from_legs sums the legs' stated length_m and time_s (100.5+200 = 300.5 and 10.25+20 = 30.25) and
// does not use their shape distances. Every other field keeps its default.
TEST(NavRouteFromLegs, SumsAndDefaults) {
    NavLeg a = NavLeg::make({{0, 0}, {0, 1}}, {}, 100.5, 10.25);
    NavLeg b = NavLeg::make({{0, 1}, {0, 2}}, {}, 200.0, 20.0);
    a.has_toll = true;
    const NavRoute r = NavRoute::from_legs({a, b});
    EXPECT_EQ(r.legs.size(), 2u);
    EXPECT_EQ(r.length_m, 300.5);
    EXPECT_EQ(r.time_s, 30.25);
    EXPECT_FALSE(r.has_toll);  // the legs' flags are not looked at
    EXPECT_EQ(r.language, "en-US");
    EXPECT_FALSE(r.traffic || r.probes || r.progress || r.own_stops);
    EXPECT_TRUE(r.stops.empty() && r.alternatives.empty());
    EXPECT_EQ(NavRoute::from_legs({}).length_m, 0.0);
}

// A snapshot is returned only when the traffic object holds "snapshot" as a string.
TEST(NavRouteTraffic, Snapshot) {
    NavRoute r;
    EXPECT_FALSE(traffic_snapshot(r));
    r.traffic = json::Object{{"snapshot", json::Value("s-1")}};
    EXPECT_EQ(traffic_snapshot(r), std::optional<std::string>("s-1"));
    r.traffic = json::Object{{"snapshot", json::Value(5)}};
    EXPECT_FALSE(traffic_snapshot(r));
    r.traffic = json::Object{{"other", json::Value("x")}};
    EXPECT_FALSE(traffic_snapshot(r));
}

TEST(NavRouteJson, RouteLegAndManeuverForms) {
    NavManeuver m;
    m.type = 15;
    m.instruction = "Turn right";
    m.verbal_pre = "Turn right now";
    m.begin_shape_index = 1;
    m.end_shape_index = 2;
    m.length_m = 111.0;
    m.time_s = 8.5;
    m.street_names = {"Main"};
    m.lanes = parse(R"([{"valid":true,"directions":["right"]}])");
    NavManeuver bare;
    NavLeg leg = NavLeg::make({{0, 0}, {0, 0.001}}, {m, bare}, 111.0, 8.5);
    leg.speed_limits = {{0, 1, 50.0}, {1, 2, std::nullopt}};
    leg.tunnels = {{1, 1}};
    NavLeg plain = NavLeg::make({{1, 1}}, {}, 0.0, std::numeric_limits<double>::infinity());
    NavRoute r = NavRoute::from_legs({leg, plain});
    r.traffic = json::Object{{"z", json::Value(1)}, {"snapshot", json::Value("t")}};
    // The aggregate fields are id, at, order_ids, stop_number, is_end, approach_m, arrive_m,
    // approach and extra. This makes a stop at (1, 1) that marks the end.
    r.stops.push_back(NavStop{"end", {1, 1}, {}, std::nullopt, true, {}, {}, {}, {}});
    // names is set after from_legs has copied the leg, so it shows up only in the separate leg
    // write below and not in the route text.
    leg.names = {{0, 1, "Main"}};

    json::Writer w;
    write_json(w, r);
    // The expected text uses write_f64 itself, so the great-circle distance in cum matches the
    // writer's formatting digit for digit.
    const std::string cum1 = [&] {
        std::string s;
        json::write_f64(s, leg.cum[1]);
        return s;
    }();
    // Legs write speed_limits, tunnels and names only when they are not empty, and a maneuver
    // omits lanes when it has none. The plain leg's infinite time, and the route's infinite sum,
    // are written as null.
    const std::string want =
        R"({"language":"en-US","legs":[{"cum":[0.0,)" + cum1 +
        R"(],"length_m":111.0,"maneuvers":[)"
        R"({"bearing_after":null,"begin_shape_index":1,"end_shape_index":2,"instruction":"Turn right",)"
        R"("lanes":[{"directions":["right"],"valid":true}],"length_m":111.0,"street_names":["Main"],"time_s":8.5,)"
        R"("type":15,"verbal_alert":null,"verbal_post":null,"verbal_pre":"Turn right now","verbal_succinct":null},)"
        R"({"bearing_after":null,"begin_shape_index":0,"end_shape_index":0,"instruction":"","length_m":0.0,)"
        R"("street_names":[],"time_s":0.0,"type":0,"verbal_alert":null,"verbal_post":null,"verbal_pre":null,)"
        R"("verbal_succinct":null}],"shape":[[0.0,0.0],[0.0,0.001]],"speed_limits":[[0,1,50.0],[1,2,null]],)"
        R"("time_s":8.5,"tunnels":[[1,1]]},)"
        R"({"cum":[0.0],"length_m":0.0,"maneuvers":[],"shape":[[1.0,1.0]],"time_s":null}],)"
        R"("length_m":111.0,"stops":[{"at":{"lat":1.0,"lng":1.0},"id":"end","is_end":true,"order_ids":[],)"
        R"("stop_number":null}],"time_s":null,"traffic":{"snapshot":"t","z":1}})";
    EXPECT_EQ(w.str(), want);

    json::Writer wl;
    write_json(wl, leg);
    EXPECT_NE(wl.str().find(R"("names":[[0,1,"Main"]],"shape")"), std::string::npos) << wl.str();

    json::Writer wn;
    // A default route writes traffic as null and time_s as 0.0.
    write_json(wn, NavRoute{});
    EXPECT_EQ(wn.str(), R"({"language":"en-US","legs":[],"length_m":0.0,"stops":[],"time_s":0.0,"traffic":null})");
}

TEST(NavLegShape, BlocksCoverRunsOfSegmentsWithTheirBoxAndDistances) {
    // 20 points zig-zagging north-east: blocks of points 0-8, 8-16 and 16-19.
    std::vector<LngLat> shape;
    // Longitude rises with i, so each block's lowest and highest lng are its first and last
    // points.
    for (int i = 0; i < 20; ++i) shape.push_back({0.001 * i, (i % 3 == 0 ? 0.002 : 0.0) + 0.0001 * i});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    shape[11].lat = nan;  // passed over by its block's box
    const NavLeg leg = NavLeg::make(shape, {}, 0, 0);
    ASSERT_EQ(leg.shape_blocks.size(), 3u);
    struct Case {
        std::size_t block, from, to;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 8}, {1, 8, 16}, {2, 16, 19}}) {
        const ShapeBlock& b = leg.shape_blocks[c.block];
        // The expected lat range starts from the block's first point and skips the NaN at point
        // 11.
        double lat_lo = shape[c.from].lat, lat_hi = lat_lo;
        for (std::size_t j = c.from; j <= c.to; ++j) {
            if (std::isnan(shape[j].lat)) continue;
            lat_lo = std::min(lat_lo, shape[j].lat);
            lat_hi = std::max(lat_hi, shape[j].lat);
        }
        EXPECT_EQ(b.lat_lo, lat_lo) << c.block;
        EXPECT_EQ(b.lat_hi, lat_hi) << c.block;
        EXPECT_EQ(b.lng_lo, shape[c.from].lng) << c.block;
        EXPECT_EQ(b.lng_hi, shape[c.to].lng) << c.block;
        EXPECT_EQ(b.cum_first, leg.cum[c.from]) << c.block;
        EXPECT_EQ(b.cum_inner_max, leg.cum[c.to - 1]) << c.block;  // cum never decreases
    }
    // The largest inner cum passes over NaN entries; a block of one segment has none.
    const std::vector<double> cum = {0.0, 5.0, nan, 3.0, 9.0};
    EXPECT_EQ(shape_block(shape, cum, 0, 4).cum_inner_max, 5.0);
    EXPECT_EQ(shape_block(shape, cum, 3, 4).cum_inner_max, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(shape_block(shape, cum, 3, 4).cum_first, 3.0);
    // A NaN first point makes the box NaN, so no bound is drawn from it.
    shape[8].lat = nan;
    EXPECT_TRUE(std::isnan(NavLeg::make(shape, {}, 0, 0).shape_blocks[1].lat_lo));
    // Fewer than two points: no segment, no block.
    EXPECT_TRUE(NavLeg::make({{1, 1}}, {}, 0, 0).shape_blocks.empty());
    EXPECT_TRUE(NavLeg::make({}, {}, 0, 0).shape_blocks.empty());
    // Blocks hold up to 8 segments. Nine points give 8 segments and one block, ten give 9 segments
    // and two blocks, and twenty points give 8+8+3 segments.
    EXPECT_EQ(NavLeg::make({{0, 0}, {1, 0}}, {}, 0, 0).shape_blocks.size(), 1u);
    EXPECT_EQ(NavLeg::make(std::vector<LngLat>(9, LngLat{0, 0}), {}, 0, 0).shape_blocks.size(), 1u);
    EXPECT_EQ(NavLeg::make(std::vector<LngLat>(10, LngLat{0, 0}), {}, 0, 0).shape_blocks.size(), 2u);
}
