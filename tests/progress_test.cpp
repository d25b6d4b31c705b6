/*
 * Exercises the progress module on small synthetic legs. progress_of places a snapped position
 * among a leg's maneuvers and sums the time and distance left on the leg and on the rest of the
 * route. road_progress gives distances and per-segment road data without times, return_to_route
 * finds the nearest way back onto the rest of a shape, and write_json serialises a NavProgress.
 * The helpers lay shapes out eastward on latitude 0 from metre offsets, build maneuvers and
 * snapped positions with only the fields a test needs, and wrap legs in a NavRoute. Expectations
 * read lengths from each leg's cum table rather than from the metre figures or the lengths passed
 * to make.
 */
#include "core/progress.h"

#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <vector>

#include "json/writer.h"
#include "wire/values.h"

namespace vesk {
namespace {

// Metres per degree of arc, used to turn metre offsets into degrees; 100 m east becomes about
// 0.0009 degrees of longitude, which measures back as nearly the same 100 m on latitude 0.
constexpr double kMetresPerDegree = 111194.92664455873;

// Returns {longitude, latitude}: east goes to the first member and north to the second, as the
// JSON test shows with point {13.0, 52.0} written as lat 52 and lng 13.
LngLat at_m(double east, double north) { return {east / kMetresPerDegree, north / kMetresPerDegree}; }

// Points every step metres east from 0 to length; the 1e-9 slack keeps the end point when repeated
// additions of step round just past length, so eastward(500, 100) gives six points and five
// segments.
std::vector<LngLat> eastward(double length, double step) {
    std::vector<LngLat> out;
    for (double x = 0.0; x <= length + 1e-9; x += step) out.push_back(at_m(x, 0.0));
    return out;
}

// Only the beginning shape index and the maneuver's time are set; lanes and sign stay empty unless
// a test assigns them.
NavManeuver maneuver(std::uint64_t begin, double time_s) {
    NavManeuver m;
    m.begin_shape_index = begin;
    m.time_s = time_s;
    return m;
}

// Only the segment index and the distance along the leg are set; every other Snapped field keeps
// its default.
Snapped snapped_at(std::size_t seg, double along) {
    Snapped s;
    s.seg = seg;
    s.along_m = along;
    return s;
}

// 500 m east, a point every 100 m; maneuvers begin at points 0, 2 and 4.
NavLeg three_maneuver_leg() {
    // Maneuvers span points 0 to 2, 2 to 4 and 4 to the end, about 200, 200 and 100 m, with 20, 30
    // and 10 s adding up to the leg's 60 s; the 510 m passed to make is not what the cases
    // measure, since they use leg.cum.
    std::vector<NavManeuver> ms = {maneuver(0, 20.0), maneuver(2, 30.0), maneuver(4, 10.0)};
    // Only maneuvers 1 and 2 carry lanes and only maneuver 1 a sign, so each case shows that
    // progress_of copies the attributes of the maneuver after the current one.
    ms[1].lanes = json::Value(json::Array{json::Value("left")});
    ms[1].sign = json::Value(json::Object{{"exit", json::Value("12")}});
    ms[2].lanes = json::Value(json::Array{json::Value("right")});
    return NavLeg::make(eastward(500.0, 100.0), std::move(ms), 510.0, 60.0);
}

NavRoute route_of(std::vector<NavLeg> legs) {
    NavRoute r;
    r.legs = std::move(legs);
    return r;
}

TEST(ProgressOf, CurrentAndNextManeuver) {
    const NavRoute route = route_of({three_maneuver_leg()});
    const NavLeg& leg = route.legs[0];
    const std::vector<double>& cum = leg.cum;
    const double length = cum.back();
    // Each case gives the snap, the expected current maneuver, metres to the next maneuver's
    // start, seconds left on the leg, and the next maneuver's lanes and sign presence. Worked for
    // first: segment 1 lies in maneuver 0, which runs from cum[0] to cum[2], about 0 to 200 m; 50
    // of its 200 m remain, so 5 of its 20 s plus the later 40 s gives 45 s.
    struct Case {
        const char* name;
        std::size_t seg;
        double along;
        std::size_t maneuver;
        double to_next;
        double left_s;
        std::optional<json::Value> lanes;
        bool sign;
    } cases[] = {
        // First maneuver: a quarter of its stretch left.
        {"first", 1, 150.0, 0, cum[2] - 150.0, (cum[2] - 150.0) / (cum[2] - cum[0]) * 20.0 + (30.0 + 10.0),
         leg.maneuvers[1].lanes, true},
        {"middle", 3, 350.0, 1, cum[4] - 350.0, (cum[4] - 350.0) / (cum[4] - cum[2]) * 30.0 + 10.0,
         leg.maneuvers[2].lanes, false},
        // Last maneuver: the next point is the end of the leg; nothing to copy.
        {"last", 4, 450.0, 2, length - 450.0, (length - 450.0) / (length - cum[4]) * 10.0, std::nullopt, false},
        // Past the start of the next maneuver on a shared point: nothing of the current one left.
        {"beyond", 1, cum[2] + 0.5, 0, 0.0, 0.0 * 20.0 + 40.0, leg.maneuvers[1].lanes, true},
        // At the very start.
        {"start", 0, 0.0, 0, cum[2], 20.0 + 40.0, leg.maneuvers[1].lanes, true},
    };
    // In beyond the distance lies past maneuver 1's start while the segment still belongs to
    // maneuver 0, so maneuver 0's remaining share is clamped to zero in metres and in seconds
    // instead of going negative.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current maneuver follows the snapped segment: in middle, segment 3 lies between
        // maneuver 1's start at point 2 and maneuver 2's at point 4.
        const NavProgress p = progress::progress_of(route, 0, snapped_at(c.seg, c.along));
        EXPECT_EQ(p.leg, 0u);
        EXPECT_EQ(p.maneuver, c.maneuver);
        // Exact equality holds because the distance along the leg is the snapped distance passed
        // through unchanged.
        EXPECT_EQ(p.along_leg_m, c.along);
        EXPECT_DOUBLE_EQ(p.to_next_maneuver_m, c.to_next);
        EXPECT_DOUBLE_EQ(p.leg_left_s, c.left_s);
        // Metres left are clamped at zero, which matters only when the distance along runs past
        // the leg's end.
        EXPECT_DOUBLE_EQ(p.leg_left_m, std::max(length - c.along, 0.0));
        EXPECT_EQ(p.lanes, c.lanes);
        EXPECT_EQ(p.sign.has_value(), c.sign);
        EXPECT_EQ(p.snapped.seg, c.seg);
        // On the last leg the trip is the leg.
        EXPECT_EQ(p.run_left_m, p.leg_left_m);
        EXPECT_EQ(p.run_left_s, p.leg_left_s);
        // stop_etas_s holds one cumulative arrival time per leg from the current one on, so a
        // one-leg route has just the leg's own seconds.
        EXPECT_EQ(p.stop_etas_s, std::vector<double>{p.leg_left_s});
        // Nothing here sets stop states, the estimated or calm flags, a way back, road names or
        // limits, so progress_of leaves all of them empty or false.
        EXPECT_TRUE(p.stop_states.empty());
        EXPECT_FALSE(p.estimated);
        EXPECT_FALSE(p.calm);
        EXPECT_FALSE(p.return_to_route.has_value());
        EXPECT_FALSE(p.road_name.has_value());
        EXPECT_FALSE(p.speed_limit_kph.has_value());
    }
    // On the last maneuver the distance to the next one is what is left of the leg.
    const NavProgress last = progress::progress_of(route, 0, snapped_at(4, 450.0));
    EXPECT_EQ(last.to_next_maneuver_m, last.leg_left_m);
}

// Point 3 repeats point 2, so maneuver 1 spans zero metres. Snapping at cum[2] on segment 2
// selects it, leaves 0 m to maneuver 2, and counts only maneuver 2's 10 s, never maneuver 1's 99
// s, although the passed leg time of 129 s includes them.
TEST(ProgressOf, ZeroLengthManeuverContributesNoTime) {
    // Points 2 and 3 coincide; maneuver 1 spans only that point.
    std::vector<LngLat> shape = {at_m(0, 0), at_m(100, 0), at_m(200, 0), at_m(200, 0), at_m(300, 0)};
    NavLeg leg = NavLeg::make(shape, {maneuver(0, 20.0), maneuver(2, 99.0), maneuver(3, 10.0)}, 300.0, 129.0);
    const NavRoute route = route_of({leg});
    const NavProgress p = progress::progress_of(route, 0, snapped_at(2, leg.cum[2]));
    EXPECT_EQ(p.maneuver, 1u);
    EXPECT_EQ(p.to_next_maneuver_m, 0.0);
    EXPECT_EQ(p.leg_left_s, 10.0);
}

// The passed lengths and times of these legs disagree with their shapes and maneuvers, so the
// expectations show which source each total takes.
TEST(ProgressOf, TripTotalsOverLaterLegs) {
    NavLeg a = three_maneuver_leg();
    // Leg b's second maneuver begins at its last point, so it spans nothing and its 0 s adds
    // nothing.
    NavLeg b = NavLeg::make(eastward(300.0, 100.0), {maneuver(0, 25.0), maneuver(3, 0.0)}, 300.0, 25.0);
    // Leg c is one 200 m segment against a passed 999 m, and 15 s of maneuver time against a
    // passed 15.5 s.
    NavLeg c = NavLeg::make(eastward(200.0, 200.0), {maneuver(0, 15.0)}, 999.0, 15.5);
    const NavRoute route = route_of({a, b, c});

    const NavProgress p0 = progress::progress_of(route, 0, snapped_at(1, 150.0));
    ASSERT_EQ(p0.stop_etas_s.size(), 3u);
    EXPECT_EQ(p0.stop_etas_s[0], p0.leg_left_s);
    // Later legs count with their service durations and their geometric lengths.
    EXPECT_EQ(p0.stop_etas_s[1], p0.leg_left_s + 25.0);
    // Entries accumulate: the current leg's remaining seconds, then each later leg's passed time
    // added in turn, here 25 and then 15.5.
    EXPECT_EQ(p0.stop_etas_s[2], p0.leg_left_s + 25.0 + 15.5);
    EXPECT_EQ(p0.run_left_s, p0.stop_etas_s[2]);
    EXPECT_EQ(p0.run_left_m, p0.leg_left_m + b.cum.back() + c.cum.back());

    // Starting on leg 1 drops leg 0 from the totals, leaving two legs and so two arrival times.
    const NavProgress p1 = progress::progress_of(route, 1, snapped_at(0, 50.0));
    EXPECT_EQ(p1.leg, 1u);
    ASSERT_EQ(p1.stop_etas_s.size(), 2u);
    EXPECT_EQ(p1.stop_etas_s[1], p1.leg_left_s + 15.5);

    const NavProgress p2 = progress::progress_of(route, 2, snapped_at(0, 50.0));
    EXPECT_EQ(p2.stop_etas_s, std::vector<double>{p2.leg_left_s});
    EXPECT_EQ(p2.run_left_s, p2.leg_left_s);
    EXPECT_EQ(p2.run_left_m, p2.leg_left_m);
    // One maneuver whose stretch reaches the end of the leg.
    EXPECT_DOUBLE_EQ(p2.leg_left_s, (c.cum.back() - 50.0) / c.cum.back() * 15.0);
}

// With no maneuvers there is no time to share out, so leg_left_s stays 0 and maneuver 0 is
// reported with the next-maneuver distance equal to the metres left, clamped at zero past the end.
TEST(ProgressOf, LegWithoutManeuvers) {
    const NavLeg leg = NavLeg::make(eastward(400.0, 100.0), {}, 400.0, 40.0);
    const NavRoute route = route_of({leg});
    for (double along : {0.0, 123.0, leg.cum.back(), leg.cum.back() + 10.0}) {
        const NavProgress p = progress::progress_of(route, 0, snapped_at(2, along));
        EXPECT_EQ(p.maneuver, 0u);
        EXPECT_EQ(p.leg_left_s, 0.0);
        EXPECT_EQ(p.to_next_maneuver_m, p.leg_left_m);
        EXPECT_EQ(p.leg_left_m, std::max(leg.cum.back() - along, 0.0));
        EXPECT_FALSE(p.lanes.has_value());
    }
}

// Maneuver 1 begins at index 50 on a three-point shape, so maneuver 0's stretch is taken to reach
// the leg's end, about 200 minus 150, 50 m.
TEST(ProgressOf, ManeuverIndexBeyondTheShapeCountsAsTheLegEnd) {
    // A next maneuver beginning past the last shape point sits at the end of the leg.
    NavLeg leg = NavLeg::make(eastward(200.0, 100.0), {maneuver(0, 20.0), maneuver(50, 0.0)}, 200.0, 20.0);
    const NavProgress p = progress::progress_of(route_of({leg}), 0, snapped_at(1, 150.0));
    EXPECT_EQ(p.maneuver, 0u);
    EXPECT_DOUBLE_EQ(p.to_next_maneuver_m, leg.cum.back() - 150.0);
}

// Each stretch is {begin, end, value} in segment indices. The cases show that an end after begin
// covers begin up to but not including end, an end at or before begin covers segment begin alone,
// and the first covering entry in list order wins even when its value is empty. Segment 4 falls
// between {0, 4} and {5, 3}, and segment 9 lies past every end, so both get nothing.
TEST(StretchLookup, FirstCoveringEntryWins) {
    NavLeg leg = NavLeg::make(eastward(1000.0, 100.0), {}, 1000.0, 0.0);
    leg.speed_limits = {
        {2, 2, 50.0},          // end == begin still covers segment 2
        {0, 4, 80.0},          // segments 0..3
        {5, 3, 30.0},          // end before begin: covers segment 5 only
        {7, 9, std::nullopt},  // unknown limit wins over the later entry
        {6, 9, 100.0},
    };
    // The same rules hold for names: {6, 9, "Long"} precedes {7, 9, "Never"}, so segments 7 and 8
    // read Long.
    leg.names = {{2, 2, "Short"}, {0, 4, "Main"}, {5, 3, "Odd"}, {6, 9, "Long"}, {7, 9, "Never"}};
    const NavRoute route = route_of({leg});
    struct Case {
        std::size_t seg;
        std::optional<double> limit;
        std::optional<std::string> name;
    } cases[] = {
        {0, 80.0, "Main"},  {2, 50.0, "Short"},          {3, 80.0, "Main"},         {4, std::nullopt, std::nullopt},
        {5, 30.0, "Odd"},   {6, 100.0, "Long"},          {7, std::nullopt, "Long"}, {8, std::nullopt, "Long"},
        {9, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seg);
        // The distance is one metre into the segment; only the segment index decides the lookup.
        const Snapped s = snapped_at(c.seg, 100.0 * static_cast<double>(c.seg) + 1.0);
        // progress_of and road_progress must agree on a segment's limit.
        EXPECT_EQ(progress::progress_of(route, 0, s).speed_limit_kph, c.limit);
        const NavProgress road = progress::road_progress(leg, s);
        EXPECT_EQ(road.speed_limit_kph, c.limit);
        EXPECT_EQ(road.road_name, c.name);
    }
}

// road_progress ignores maneuvers and times: with a maneuver starting at point 1 and the snap on
// segment 1, it still reports maneuver 0 and 0 s, and gives as next-maneuver distance the metres
// left, clamped at zero past the end.
TEST(RoadProgress, DistancesOnlyNoTimes) {
    NavLeg leg = NavLeg::make(eastward(300.0, 100.0), {maneuver(0, 20.0), maneuver(1, 20.0)}, 300.0, 40.0);
    for (double along : {0.0, 120.0, leg.cum.back() + 5.0}) {
        const NavProgress p = progress::road_progress(leg, snapped_at(1, along));
        const double left = std::max(leg.cum.back() - along, 0.0);
        EXPECT_EQ(p.leg, 0u);
        EXPECT_EQ(p.maneuver, 0u);
        EXPECT_EQ(p.along_leg_m, along);
        EXPECT_EQ(p.to_next_maneuver_m, left);
        EXPECT_EQ(p.leg_left_m, left);
        EXPECT_EQ(p.run_left_m, left);
        EXPECT_EQ(p.leg_left_s, 0.0);
        EXPECT_EQ(p.run_left_s, 0.0);
        EXPECT_TRUE(p.stop_etas_s.empty());
        EXPECT_FALSE(p.lanes.has_value());
        EXPECT_FALSE(p.road_name.has_value());
        EXPECT_EQ(p.snapped.along_m, along);
    }
}

TEST(ReturnToRoute, NearestPointOfTheRestOfTheLeg) {
    const std::vector<LngLat> shape = eastward(300.0, 100.0);  // 4 points, 3 segments
    const LngLat vehicle = at_m(150.0, 50.0);
    // The vehicle is 150 m east and 50 m north of a shape along latitude 0. From segment 0 or 1
    // the nearest point is (150, 0) on segment 1, 50 m due south at bearing 180. From segment 2
    // only the 200 to 300 m stretch is searched, and its nearest point is its start, 50 m east and
    // 50 m south: about 70.71 m at bearing 135. From the last point or past it no segment remains.
    struct Case {
        std::size_t seg;
        bool present;
        double distance;
        double bearing;
    } cases[] = {
        {0, true, 50.0, 180.0},
        {1, true, 50.0, 180.0},
        {2, true, std::hypot(50.0, 50.0), 135.0},  // the last segment only: its start
        {3, false, 0, 0},
        {99, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seg);
        const auto r = progress::return_to_route(shape, c.seg, vehicle);
        ASSERT_EQ(r.has_value(), c.present);
        if (!r) continue;
        EXPECT_NEAR(r->distance_m, c.distance, 0.01);
        EXPECT_NEAR(r->bearing_deg, c.bearing, 0.01);
    }
    // An empty or one-point shape has no segment, so there is no way back.
    EXPECT_FALSE(progress::return_to_route({}, 0, vehicle).has_value());
    EXPECT_FALSE(progress::return_to_route({vehicle}, 0, vehicle).has_value());
}

TEST(ReturnToRoute, EqualDistancesKeepTheEarlierSegment) {
    // Out along latitude 0 and back along latitude 0.5; the vehicle halfway between.
    const std::vector<LngLat> shape = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 0.5}, {0.0, 0.5}};
    // Latitude 0.25 is equally far from the outward line at 0 and the return line at 0.5;
    // searching from segment 0 the tie keeps the earlier, southern segment, hence bearing 180.
    const auto r = progress::return_to_route(shape, 0, {0.5, 0.25});
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->bearing_deg, 180.0, 1e-9);
    // From the return carriageway alone, the way back points north.
    const auto later = progress::return_to_route(shape, 2, {0.5, 0.25});
    ASSERT_TRUE(later.has_value());
    EXPECT_NEAR(later->bearing_deg, 0.0, 1e-9);
    // Both answers measure the same distance, so only the tie rule chose between them.
    EXPECT_EQ(later->distance_m, r->distance_m);
}

// Keys come out sorted, and unset optionals are left out. calm and estimated are omitted while
// false, doubles keep a fractional digit as in 30.0, stop_states is written even when empty, and
// snapped always carries against.
TEST(ProgressJson, OmissionsAndFlags) {
    NavProgress p;
    p.leg = 1;
    p.maneuver = 2;
    p.along_leg_m = 10.5;
    p.to_next_maneuver_m = 20.0;
    p.leg_left_m = 30.0;
    p.leg_left_s = 4.0;
    p.run_left_m = 50.0;
    p.run_left_s = 6.0;
    p.stop_etas_s = {4.0, 6.0};
    p.snapped.seg = 3;
    p.snapped.along_m = 10.5;
    p.snapped.point = {13.0, 52.0};
    p.snapped.bearing = 90.0;
    p.snapped.off_m = 1.0;
    json::Writer w;
    write_json(w, p);
    EXPECT_EQ(w.str(),
              R"({"along_leg_m":10.5,"leg":1,"leg_left_m":30.0,"leg_left_s":4.0,"maneuver":2,"run_left_m":50.0,)"
              R"("run_left_s":6.0,"snapped":{"against":false,"along_m":10.5,"bearing":90.0,"off_m":1.0,)"
              R"("point":{"lat":52.0,"lng":13.0},"seg":3},"stop_etas_s":[4.0,6.0],"stop_states":[],)"
              R"("to_next_maneuver_m":20.0})");

    p.calm = true;
    p.estimated = true;
    p.lanes = json::Value(json::Array{json::Value("left")});
    // Keys are given as b then a and written a first, so object keys are sorted on writing too.
    p.sign = json::Value(json::Object{{"b", json::Value(1)}, {"a", json::Value(nullptr)}});
    p.return_to_route = ReturnToRoute{270.0, 12.5};
    // The embedded quotes come out escaped in the expected text.
    p.road_name = "Main \"St\"";
    p.speed_limit_kph = 50.0;
    p.stop_states = {{"s1", StopState::Approaching}, {"s2", StopState::Pending}};
    // A NaN arrival time is written as null.
    p.stop_etas_s = {std::nan("")};
    json::Writer w2;
    write_json(w2, p);
    EXPECT_EQ(w2.str(),
              R"({"along_leg_m":10.5,"calm":true,"estimated":true,"lanes":["left"],"leg":1,"leg_left_m":30.0,)"
              R"("leg_left_s":4.0,"maneuver":2,"return_to_route":{"bearing_deg":270.0,"distance_m":12.5},)"
              R"("road_name":"Main \"St\"","run_left_m":50.0,"run_left_s":6.0,"sign":{"a":null,"b":1},)"
              R"("snapped":{"against":false,"along_m":10.5,"bearing":90.0,"off_m":1.0,)"
              R"("point":{"lat":52.0,"lng":13.0},"seg":3},"speed_limit_kph":50.0,"stop_etas_s":[null],)"
              R"("stop_states":[{"id":"s1","state":"approaching"},{"id":"s2","state":"pending"}],)"
              R"("to_next_maneuver_m":20.0})");
}

TEST(ProgressJson, RepeatedNumbersReadTheSameAsTheirFirstText) {
    // A one-leg trip repeats its totals and the distance along; signed zeros
    // and NaN differ by their bits, and past sixteen numbers each is written anew.
    NavProgress p;
    // The expected text spells each value with the same digits as its literal, whether it is
    // written the first time or repeated.
    p.along_leg_m = 85.0010221638773;
    p.snapped.along_m = 85.0010221638773;
    p.leg_left_m = p.run_left_m = 19905.41746222945;
    p.leg_left_s = p.run_left_s = 1326.9998517650922;
    // Negative zero keeps its sign in the text as -0.0, in fields and in array entries alike.
    p.snapped.bearing = -0.0;
    p.snapped.off_m = 0.0;
    p.snapped.point = {0.0, -0.0};
    p.stop_etas_s = {1326.9998517650922, std::nan(""), 0.0, -0.0, std::nan("")};
    p.to_next_maneuver_m = 19905.41746222945;
    json::Writer w;
    write_json(w, p);
    EXPECT_EQ(w.str(),
              R"({"along_leg_m":85.0010221638773,"leg":0,"leg_left_m":19905.41746222945,)"
              R"("leg_left_s":1326.9998517650922,"maneuver":0,"run_left_m":19905.41746222945,)"
              R"("run_left_s":1326.9998517650922,"snapped":{"against":false,"along_m":85.0010221638773,)"
              R"("bearing":-0.0,"off_m":0.0,"point":{"lat":-0.0,"lng":0.0},"seg":0},)"
              R"("stop_etas_s":[1326.9998517650922,null,0.0,-0.0,null],"stop_states":[],)"
              R"("to_next_maneuver_m":19905.41746222945})");

    p.stop_etas_s.clear();
    std::string etas;
    for (int i = 0; i < 20; ++i) {
        p.stop_etas_s.push_back(i + 0.1);
        // std::to_string of an int gives its integral digits, so the expected list reads 0.1, 1.1
        // up to 19.1.
        etas += (i == 0 ? "" : ",") + std::to_string(i) + ".1";
    }
    // 0.1 was the first of twenty values and 19.1 the last, so one repeat follows many other
    // numbers and the other comes right after its first write; both must read as first written.
    p.stop_etas_s.push_back(0.1);
    p.stop_etas_s.push_back(19.1);
    // 18.1 was written three numbers earlier and must read the same again.
    p.to_next_maneuver_m = 18.1;
    json::Writer w2;
    write_json(w2, p);
    const std::string text(w2.str());
    EXPECT_NE(text.find(R"("stop_etas_s":[)" + etas + R"(,0.1,19.1],)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("to_next_maneuver_m":18.1})"), std::string::npos) << text;
}

}  // namespace
}  // namespace vesk
