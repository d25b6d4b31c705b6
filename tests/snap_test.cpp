#include "core/snap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "json/writer.h"
#include "wire/values.h"

namespace vesk {
namespace {

// Metres to degrees on the equator (12742017.6 * pi / 360 metres per degree).
constexpr double kMetresPerDegree = 111194.92664455873;

LngLat at_m(double east, double north) { return {east / kMetresPerDegree, north / kMetresPerDegree}; }

NavLeg leg_of(std::vector<LngLat> shape) { return NavLeg::make(std::move(shape), {}, 0.0, 0.0); }

// East along the equator to `length` metres with a point every `step` metres.
std::vector<LngLat> eastward(double length, double step, double north = 0.0) {
    std::vector<LngLat> out;
    for (double x = 0.0; x <= length + 1e-9; x += step) out.push_back(at_m(x, north));
    return out;
}

// Out along the equator and back on a carriageway `gap` metres to the north.
NavLeg out_and_back(double length, double step, double gap) {
    std::vector<LngLat> shape = eastward(length, step);
    for (double x = length; x >= -1e-9; x -= step) shape.push_back(at_m(x, gap));
    return leg_of(std::move(shape));
}

NavFix fix_at(LngLat p, std::optional<double> speed = std::nullopt, std::optional<double> course = std::nullopt) {
    NavFix f;
    f.at = p;
    f.speed = speed;
    f.course = course;
    return f;
}

LegSnapper fresh() {
    LegSnapper s;
    s.reset();
    return s;
}

TEST(LegSnapper, ResetWritesTheWindowAndForgetsProgress) {
    LegSnapper s;
    s.ahead_m = 1.0;
    s.behind_m = 2.0;
    s.heading_min_speed = 3.0;
    s.reached_m = 400.0;
    s.last_seg = 7;
    s.slack_m = 99.0;
    s.reset();
    EXPECT_EQ(s.ahead_m, 500.0);
    EXPECT_EQ(s.behind_m, 30.0);
    EXPECT_EQ(s.heading_min_speed, 2.0);
    EXPECT_EQ(s.reached_m, 0.0);
    EXPECT_EQ(s.last_seg, 0u);
    EXPECT_EQ(s.slack_m, 0.0);
}

TEST(LegSnapper, ResetAtPlacesTheFurthestPointAndItsSegment) {
    const NavLeg leg = leg_of(eastward(500.0, 100.0));  // 6 points, 5 segments
    struct Case {
        double reached;
        std::size_t seg;
    } cases[] = {
        {-5.0, 0}, {0.0, 0}, {150.0, 1}, {leg.cum[2], 2}, {leg.cum[5], 4}, {9000.0, 4},
    };
    for (const auto& c : cases) {
        LegSnapper s = fresh();
        s.slack_m = 10.0;
        s.reset_at(leg, c.reached);
        EXPECT_EQ(s.reached_m, c.reached);
        EXPECT_EQ(s.last_seg, c.seg) << c.reached;
        EXPECT_EQ(s.slack_m, 0.0);
    }
}

TEST(LegSnapper, WideningOverAnEstimateCoversBothPlacesAndKeepsTheRest) {
    const NavLeg leg = leg_of(eastward(500.0, 100.0));  // 6 points, 5 segments
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double estimate;
        double reached;
        std::size_t seg;
        double slack;
    } cases[] = {
        {"ahead of the point reached", 320.0, 120.0, 1, 200.0},
        {"behind it", 60.0, 60.0, 0, 60.0},
        {"at it", 120.0, 120.0, 1, 0.0},
        {"before the leg's start", -30.0, 0.0, 0, 150.0},
        {"not a number", nan, 120.0, 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegSnapper s = fresh();
        s.reset_at(leg, 120.0);
        s.last_point = leg.shape[1];
        s.last_time = 5000;
        s.widen_over(leg, c.estimate);
        EXPECT_DOUBLE_EQ(s.reached_m, c.reached);
        EXPECT_EQ(s.last_seg, c.seg);
        EXPECT_DOUBLE_EQ(s.slack_m, c.slack);
        // Where and when the last snap placed the vehicle stays as it was.
        EXPECT_EQ(s.last_point, leg.shape[1]);
        EXPECT_EQ(s.last_time, 5000);
    }
}

TEST(LegSnapper, CourseResolvesParallelCarriageways) {
    // Carriageways 20 m apart; the fix is 11 m from the eastbound one, 9 m from the westbound one.
    const NavLeg leg = out_and_back(200.0, 200.0, 20.0);  // segs: 0 east, 1 north, 2 west
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> speed;
        std::optional<double> course;
        std::size_t seg;
        bool against;
    } cases[] = {
        {10.0, 90.0, 0, false},         // eastbound: 11 m against 9 m + 1000 m
        {10.0, 270.0, 2, false},        // westbound
        {10.0, 100.0, 0, false},        // 10 degrees off: 11 + 2.5 < 9 + 1000
        {3.0, 90.0, 0, false},          // creeping (weight 1/4): 11 against 9 + 45 / 4
        {2.0, 90.0, 2, false},          // at the threshold the course weighs nothing: nearest wins
        {1.9, 90.0, 2, false},          // too slow: the course is ignored, nearest wins
        {std::nullopt, 90.0, 2, false}, // no speed counts as 0
        {nan, 90.0, 2, false},          // NaN speed never qualifies
        {10.0, std::nullopt, 2, false}, // no course
    };
    for (const auto& c : cases) {
        LegSnapper s = fresh();
        // Ten seconds after the last snap both carriageways are within reach.
        s.last_time = -10000;
        const auto r = s.snap(leg, fix_at(at_m(100.0, 11.0), c.speed, c.course));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->seg, c.seg) << (c.course ? *c.course : -1.0) << " " << (c.speed ? *c.speed : -1.0);
        EXPECT_EQ(r->against, c.against);
        // off_m is the pure distance, without the heading penalty.
        EXPECT_NEAR(r->off_m, c.seg == 0 ? 11.0 : 9.0, 0.01);
        EXPECT_EQ(s.last_seg, r->seg);
    }
}

TEST(LegSnapper, CourseWeighsBySpeedAndAccuracy) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> speed;
        std::optional<double> course;
        std::optional<double> accuracy;
        double weight;
    } cases[] = {
        {10.0, 90.0, 10.0, 1.0},                  // full from 2 + 0.4 * 10 = 6 m/s
        {6.0, 90.0, 10.0, 1.0},
        {4.0, 90.0, 10.0, 0.5},
        {3.0, 90.0, 10.0, 0.25},
        {2.0, 90.0, 10.0, 0.0},                   // the least speed itself says nothing
        {1.0, 90.0, 10.0, 0.0},
        {4.0, 90.0, std::nullopt, 0.5},           // no accuracy counts as 10 m
        {4.0, 90.0, nan, 0.5},                    // nor does a NaN one
        {4.0, 90.0, 0.0, 0.5},                    // nor does one of 0 m
        {4.0, 90.0, 1.0, 1.0},                    // accuracy counted from 5 m
        {4.0, 90.0, 2.0, 1.0},
        {4.0, 90.0, 5.0, 1.0},
        {4.0, 90.0, 50.0, 0.25},                  // and up to 20 m: full from 10 m/s
        {10.0, 90.0, 500.0, 1.0},
        {std::nullopt, 90.0, 10.0, 0.0},          // no speed
        {nan, 90.0, 10.0, 0.0},
        {10.0, std::nullopt, 10.0, 0.0},          // no course
        {10.0, nan, 10.0, 0.0},
    };
    for (const auto& c : cases) {
        NavFix f = fix_at(at_m(0, 0), c.speed, c.course);
        f.accuracy = c.accuracy;
        EXPECT_DOUBLE_EQ(course_weight(f, 2.0), c.weight)
            << (c.speed ? *c.speed : -1.0) << " m/s, accuracy " << (c.accuracy ? *c.accuracy : -1.0);
    }
}

TEST(LegSnapper, ACreepingCourseNeitherPullsOverNorTurnsAgainst) {
    // Carriageways 20 m apart; the fix 1 m from the westbound one with an
    // eastbound course. Trusted, the course rules the westbound one out; a
    // creeping vehicle's course (weight below a half) leans by at most 45 m
    // times its weight, and never makes it drive against the road.
    const NavLeg leg = out_and_back(200.0, 200.0, 20.0);  // segs: 0 east, 1 north, 2 west
    struct Case {
        double speed;
        std::size_t seg;
        bool against_on_west;
    } cases[] = {
        {10.0, 0, true},  // weight 1: 19 against 1 + 1000
        {4.0, 0, true},   // weight 1/2: 19 against 1 + 500
        {3.5, 2, false},  // weight 3/8: 19 against 1 + 45 * 3/8
        {2.5, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        LegSnapper s = fresh();
        s.last_time = -10000;
        NavFix f = fix_at(at_m(100.0, 19.0), c.speed, 90.0);
        f.accuracy = 10.0;
        const auto r = s.snap(leg, f, 40.0);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->seg, c.seg);
        EXPECT_FALSE(r->against);
        // On a road of its own that runs the other way.
        const NavLeg west = leg_of({at_m(200.0, 20.0), at_m(0.0, 20.0)});
        LegSnapper w = fresh();
        const auto on_west = w.snap(west, f, 40.0);
        ASSERT_TRUE(on_west.has_value());
        EXPECT_EQ(on_west->against, c.against_on_west);
    }
}

TEST(LegSnapper, HeadingPenaltyAndAgainst) {
    // One segment due east: the only candidate is chosen whatever the course.
    const NavLeg leg = leg_of(eastward(200.0, 200.0));
    struct Case {
        double course;
        bool against;
    } cases[] = {{90.0, false}, {210.0, false}, {210.5, true}, {270.0, true}, {-40.0, true}, {-30.0, false}, {450.0, false}};
    for (const auto& c : cases) {
        LegSnapper s = fresh();
        const auto r = s.snap(leg, fix_at(at_m(50.0, 3.0), 5.0, c.course));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->against, c.against) << c.course;
        EXPECT_EQ(r->seg, 0u);
        EXPECT_NEAR(r->bearing, 90.0, 1e-9);
    }
}

TEST(LegSnapper, SmallHeadingDifferencesWeighAsMetres) {
    // A corner: east to (100, 0), then north. The fix is 20 m from the eastern
    // segment and 10 m from the northern one; a quarter metre per degree decides.
    const NavLeg leg = leg_of({at_m(0, 0), at_m(100, 0), at_m(100, 100)});
    struct Case {
        std::optional<double> course;
        std::size_t seg;
    } cases[] = {
        {80.0, 0},         // 20 + 2.5 against 10 + 20
        {60.0, 1},         // 20 + 7.5 against 10 + 15
        {10.0, 1},         // 20 + 20 against 10 + 2.5
        {std::nullopt, 1}, // distance alone
    };
    for (const auto& c : cases) {
        LegSnapper s = fresh();
        const auto r = s.snap(leg, fix_at(at_m(90, 20), 10.0, c.course));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->seg, c.seg) << (c.course ? *c.course : -1.0);
        EXPECT_NEAR(r->off_m, c.seg == 0 ? 20.0 : 10.0, 0.01);
        EXPECT_NEAR(r->bearing, c.seg == 0 ? 90.0 : 0.0, 1e-9);
    }
}

TEST(LegSnapper, SearchesNoFurtherThanTheWindowAhead) {
    // Out 1000 m and back 20 m north: near the start the way back lies 1900 m along the leg.
    const NavLeg leg = out_and_back(1000.0, 100.0, 20.0);
    const LngLat near_way_back = at_m(50.0, 18.0);
    struct Case {
        double slack;
        bool way_back;
    } cases[] = {{0.0, false}, {1000.0, false}, {1500.0, true}};
    for (const auto& c : cases) {
        LegSnapper s = fresh();
        s.slack_m = c.slack;
        // After a long gap the vehicle could be anywhere in the window.
        s.last_time = -600000;
        const auto r = s.snap(leg, fix_at(near_way_back));
        ASSERT_TRUE(r.has_value());
        if (c.way_back) {
            EXPECT_GT(r->along_m, 1900.0);
            EXPECT_NEAR(r->off_m, 2.0, 0.01);
        } else {
            EXPECT_EQ(r->seg, 0u);
            EXPECT_NEAR(r->along_m, 50.0, 0.01);
            EXPECT_NEAR(r->off_m, 18.0, 0.01);
        }
        // A successful snap clears the slack.
        EXPECT_EQ(s.slack_m, 0.0);
    }
    // Having driven out to 900 m, the way back at 650 m (1370 m along) comes into the window.
    LegSnapper s = fresh();
    for (double x = 100.0; x <= 900.0; x += 100.0) ASSERT_TRUE(s.snap(leg, fix_at(at_m(x, 0.0))));
    const auto r = s.snap(leg, fix_at(at_m(650.0, 18.0)));
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->along_m, 1370.0, 0.01);
    EXPECT_NEAR(r->off_m, 2.0, 0.01);
}

TEST(LegSnapper, ALaggingFixSitsAtTheBackOfTheWindowWithItsTrueDistance) {
    // One long segment: the furthest point reached is 500 m, the window's back 470 m.
    const NavLeg leg = leg_of(eastward(1000.0, 1000.0));
    struct Case {
        double x;
        double along;
        double off;
    } cases[] = {{300.0, 470.0, 170.07}, {460.0, 470.0, 11.18}, {469.0, 470.0, 5.10},
                 {471.0, 471.0, 5.0},    {480.0, 480.0, 5.0},   {600.0, 600.0, 5.0}};
    for (const auto& c : cases) {
        LegSnapper s = fresh();
        ASSERT_TRUE(s.snap(leg, fix_at(at_m(500.0, 0.0))));
        const double reached = s.reached_m;
        const auto r = s.snap(leg, fix_at(at_m(c.x, 5.0)));
        ASSERT_TRUE(r.has_value()) << c.x;
        EXPECT_NEAR(r->along_m, c.along, 0.01) << c.x;
        EXPECT_NEAR(r->off_m, c.off, 0.01) << c.x;
        EXPECT_EQ(r->seg, 0u);
        // Reversing never pulls the furthest point back.
        EXPECT_EQ(s.reached_m, std::max(reached, r->along_m));
        EXPECT_GE(s.reached_m, reached);
    }
    // Placed on its own segment, not at the start of the next one ahead of the vehicle.
    const NavLeg stepped = leg_of(eastward(1000.0, 100.0));
    LegSnapper s = fresh();
    for (double x = 100.0; x <= 500.0; x += 100.0) ASSERT_TRUE(s.snap(stepped, fix_at(at_m(x, 0.0))));
    const auto r = s.snap(stepped, fix_at(at_m(420.0, 0.0)));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->seg, 4u);
    EXPECT_NEAR(r->along_m, 470.0, 0.01);
    EXPECT_NEAR(r->off_m, 50.0, 0.01);
    EXPECT_NEAR(s.reached_m, 500.0, 0.01);
}

// A mountain road: 300 m north, a hairpin, 300 m back south 30 m to the east.
NavLeg hairpin() {
    std::vector<LngLat> shape;
    for (double y = 0.0; y <= 300.0; y += 50.0) shape.push_back(at_m(0.0, y));
    for (double y = 300.0; y >= 0.0; y -= 50.0) shape.push_back(at_m(30.0, y));
    return leg_of(std::move(shape));
}

TEST(LegSnapper, AStrayFixBesideALaterPartOfTheRouteStaysWhereTheVehicleCanBe) {
    // Driving north at 12 m/s to 120 m, then one fix 22 m east: 8 m from the way
    // back (at 510 m along the leg), well inside the 500 m window.
    const NavLeg leg = hairpin();
    struct Case {
        const char* name;
        LngLat at;
        std::optional<double> speed;
        std::optional<double> course;
        double along;
    } cases[] = {
        {"stray position", at_m(22.0, 120.0), 12.0, 0.0, 120.0},
        // Standing at lights: jitter says 2.5 m/s heading south, right for the way back.
        {"jittery course", at_m(14.0, 120.0), 2.5, 180.0, 120.0},
        {"no course", at_m(22.0, 120.0), std::nullopt, std::nullopt, 120.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LegSnapper s = fresh();
        std::int64_t t = 0;
        for (double y = 0.0; y <= 120.0; y += 12.0, t += 1000) {
            NavFix f = fix_at(at_m(0.0, y), 12.0, 0.0);
            f.time = t;
            ASSERT_TRUE(s.snap(leg, f));
        }
        NavFix stray = fix_at(c.at, c.speed, c.course);
        stray.time = t;
        const auto r = s.snap(leg, stray);
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(r->along_m, c.along, 0.5);
        EXPECT_LT(s.reached_m, 130.0);
        // The next fix on the road is on the route again.
        NavFix next = fix_at(at_m(0.0, 132.0), 12.0, 0.0);
        next.time = t + 1000;
        const auto back = s.snap(leg, next);
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(back->along_m, 132.0, 0.5);
        EXPECT_LT(back->off_m, 0.5);
    }
}

TEST(LegSnapper, AStrayFixOffEveryRoadStaysWithinWhatItsSpeedAllows) {
    // A hairpin 130 m long with its arms 46 m apart. Driving north at 10 m/s
    // to 100 m, one fix 23.5 m east lies off both arms (the off-route distance
    // is 20 m): 1 m nearer the way back (206 m along, within reach), which
    // would move the furthest point reached past the whole bend.
    std::vector<LngLat> shape;
    for (double y = 0.0; y <= 130.0; y += 10.0) shape.push_back(at_m(0.0, y));
    for (double y = 130.0; y >= 0.0; y -= 10.0) shape.push_back(at_m(46.0, y));
    const NavLeg leg = leg_of(std::move(shape));
    struct Case {
        const char* name;
        double east;  // of the stray fix, at 100 m north
        std::optional<double> speed;
        std::int64_t gap_ms;
        double along;  // where the stray fix is placed
    } cases[] = {
        {"speed known", 23.5, 10.0, 1000, 100.0},
        // 16 m from the way back, 30 m from its own arm: near a road only far ahead.
        {"near the way back only", 30.0, 10.0, 1000, 100.0},
        // Without a speed, or after a long gap, nothing says how far it got: the nearest place within reach.
        {"no speed", 23.5, std::nullopt, 1000, 206.0},
        {"after a gap", 23.5, 10.0, 6000, 206.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LegSnapper s = fresh();
        std::int64_t t = 0;
        for (double y = 0.0; y <= 100.0; y += 10.0, t += 1000) {
            NavFix f = fix_at(at_m(0.0, y), 10.0, 0.0);
            f.time = t;
            ASSERT_TRUE(s.snap(leg, f, 20.0));
        }
        NavFix stray = fix_at(at_m(c.east, 100.0), c.speed, 0.0);
        stray.time = t - 1000 + c.gap_ms;
        const auto r = s.snap(leg, stray, 20.0);
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(r->along_m, c.along, 0.5);
        EXPECT_GT(r->off_m, 15.0);
    }
}

TEST(LegSnapper, TheCourseChoosesAmongNearbyRoadsOnly) {
    // A U-bend: 100 m east, 60 m north, 100 m back west. A vehicle that stood
    // for 10 s (so the whole bend is within reach) reports a reversed course
    // (jitter): it keeps to its own road rather than the way back 58 m off;
    // without the near-road rule the penalty of 1000 m on its own road would
    // hand the snap to the way back.
    const NavLeg leg = leg_of({at_m(0, 0), at_m(100, 0), at_m(100, 60), at_m(0, 60)});
    LegSnapper s = fresh();
    NavFix f = fix_at(at_m(45, 0), 8.0, 90.0);
    f.time = 0;
    ASSERT_TRUE(s.snap(leg, f, 40.0));
    NavFix jitter = fix_at(at_m(50, 2), 4.0, 270.0);
    jitter.time = 10000;
    const auto r = s.snap(leg, jitter, 40.0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->seg, 0u);
    EXPECT_NEAR(r->off_m, 2.0, 0.01);
    EXPECT_TRUE(r->against);
    // Beyond the near distance the course still decides.
    LegSnapper wide = fresh();
    ASSERT_TRUE(wide.snap(leg, f));
    const auto far = wide.snap(leg, jitter);
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->seg, 2u);
}

TEST(LegSnapper, TheReachKeepsTrueMovesForward) {
    // Moves the reach must not hold back, on a straight leg 3 km east.
    const NavLeg leg = leg_of(eastward(3000.0, 100.0));
    struct Case {
        const char* name;
        double from;  // last snap, metres along
        std::int64_t gap_ms;
        double to;
    } cases[] = {
        {"hundreds of metres in one second", 100.0, 1000, 400.0},
        {"highway at 1 fix a second", 300.0, 1000, 345.0},
        {"fixes sent rarely", 300.0, 20000, 780.0},
        {"no time between fixes", 200.0, 0, 600.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LegSnapper s = fresh();
        NavFix a = fix_at(at_m(c.from, 0.0));
        ASSERT_TRUE(s.snap(leg, a));
        NavFix b = fix_at(at_m(c.to, 3.0));
        b.time = c.gap_ms;
        const auto r = s.snap(leg, b);
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(r->along_m, c.to, 0.01);
    }
    // Resuming far ahead after a gap, beside a part of the leg that winds back:
    // the time since the last snap covers it.
    const NavLeg bend = hairpin();
    LegSnapper s = fresh();
    ASSERT_TRUE(s.snap(bend, fix_at(at_m(0.0, 100.0))));
    NavFix later = fix_at(at_m(30.0, 150.0));
    later.time = 30000;
    const auto r = s.snap(bend, later);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->along_m, 480.0, 0.5);
}

TEST(Positions, OnlyPositionsAVehicleCanHave) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        LngLat at;
        bool possible;
    } cases[] = {{{13.4, 52.5}, true},  {{180.0, 90.0}, true},  {{-180.0, -90.0}, true}, {{180.01, 0.0}, false},
                 {{0.0, -90.5}, false}, {{nan, 52.5}, false},   {{13.4, nan}, false},    {{inf, 0.0}, false},
                 {{0.0, -inf}, false}};
    for (const auto& c : cases) EXPECT_EQ(possible_position(c.at), c.possible) << c.at.lng << " " << c.at.lat;
}

TEST(LegSnapper, SearchStartsAtTheSegmentWindowBehind) {
    // Points every 10 m; reach 105 m (segment 10), then a fix at 78 m lies on segment 7,
    // the last segment starting at least 30 m behind the furthest point.
    const NavLeg leg = leg_of(eastward(300.0, 10.0));
    LegSnapper s = fresh();
    ASSERT_TRUE(s.snap(leg, fix_at(at_m(105.0, 1.0))));
    ASSERT_EQ(s.last_seg, 10u);
    const auto r = s.snap(leg, fix_at(at_m(78.0, 1.0)));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->seg, 7u);
    EXPECT_NEAR(r->along_m, 78.0, 0.01);
    EXPECT_EQ(s.last_seg, 7u);
    EXPECT_NEAR(s.reached_m, 105.0, 0.01);
    // Far behind: segment 7 projects to 70 m, below the 75 m floor, so the
    // fix is placed on segment 7 at the floor, with its true distance.
    const auto back = s.snap(leg, fix_at(at_m(40.0, 1.0)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->seg, 7u);
    EXPECT_NEAR(back->along_m, 75.0, 0.01);
    EXPECT_NEAR(back->off_m, 35.01, 0.02);
}

TEST(LegSnapper, EqualScoresKeepTheEarlierSegment) {
    // Corner at (100, 0): a fix beyond the corner projects onto the shared point from both segments.
    const NavLeg leg = leg_of({at_m(0, 0), at_m(100, 0), at_m(100, 100)});
    for (std::optional<double> course : {std::optional<double>{}, std::optional<double>{45.0}}) {
        LegSnapper s = fresh();
        const auto r = s.snap(leg, fix_at(at_m(110, -10), 10.0, course));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->seg, 0u);
        EXPECT_EQ(r->along_m, leg.cum[1]);
        EXPECT_EQ(r->point, leg.shape[1]);
        EXPECT_NEAR(r->bearing, 90.0, 1e-9);
    }
}

TEST(LegSnapper, DegenerateLegsAndSegments) {
    // Fewer than two points: no result, snapper untouched.
    for (const NavLeg& leg : {leg_of({}), leg_of({at_m(5, 5)})}) {
        LegSnapper s = fresh();
        s.reached_m = 12.0;
        s.last_seg = 3;
        s.slack_m = 7.0;
        EXPECT_FALSE(s.snap(leg, fix_at(at_m(5, 5))).has_value());
        EXPECT_EQ(s.reached_m, 12.0);
        EXPECT_EQ(s.last_seg, 3u);
        EXPECT_EQ(s.slack_m, 7.0);
    }
    // A segment whose points coincide projects every fix onto its first point.
    const LngLat a = at_m(10, 10);
    const NavLeg dot = leg_of({a, a});
    LegSnapper s = fresh();
    const auto r = s.snap(dot, fix_at(at_m(40, 50), 9.0, 0.0));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->point, a);
    EXPECT_EQ(r->along_m, 0.0);
    EXPECT_EQ(r->bearing, 0.0);
    EXPECT_NEAR(r->off_m, 50.0, 0.01);
    // A coinciding pair inside a leg: the fix still lands on the real segment after it.
    const NavLeg kinked = leg_of({at_m(0, 0), at_m(50, 0), at_m(50, 0), at_m(100, 0)});
    LegSnapper k = fresh();
    const auto on = k.snap(kinked, fix_at(at_m(80, 2)));
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(on->seg, 2u);
    EXPECT_NEAR(on->along_m, 80.0, 0.01);
    // A last_seg beyond the shape is clamped rather than read out of range.
    LegSnapper far = fresh();
    far.last_seg = 1000;
    far.reached_m = 1e9;
    EXPECT_FALSE(far.snap(kinked, fix_at(at_m(80, 2))).has_value());
}

TEST(LegSnapper, NaNAlongLeavesReachedAlone) {
    NavLeg leg = leg_of(eastward(100.0, 100.0));
    leg.cum[1] = std::numeric_limits<double>::quiet_NaN();
    leg.shape_blocks.clear();
    LegSnapper s = fresh();
    s.reached_m = 10.0;
    const auto r = s.snap(leg, fix_at(at_m(50, 0)));
    // A NaN along is not below the floor, so the segment still gives a result.
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(std::isnan(r->along_m));
    EXPECT_EQ(s.reached_m, 10.0);
}

TEST(LegSnapper, TheLegsBlockRecordsPlaceFixesAsRecordsWorkedOutAfresh) {
    // A street winding north-east with a hairpin back beside itself, driven
    // with fixes that wander off it, lag, jump ahead and come back.
    std::vector<LngLat> shape;
    for (int i = 0; i < 240; ++i) shape.push_back(at_m(12.0 * i, 40.0 * std::sin(i * 0.3)));
    for (int i = 239; i >= 0; --i) shape.push_back(at_m(12.0 * i, 90.0 + 40.0 * std::sin(i * 0.3)));
    const NavLeg kept = leg_of(shape);
    ASSERT_FALSE(kept.shape_blocks.empty());
    NavLeg by_hand = kept;
    by_hand.shape_blocks.clear();

    LegSnapper a = fresh();
    LegSnapper b = fresh();
    std::int64_t t = 0;
    for (int k = 0; k < 500; ++k) {
        t += 1000;
        double x = 11.0 * k;
        double north = 40.0 * std::sin(x / 12.0 * 0.3) + 6.0 * std::sin(k * 1.7);
        if (k % 37 == 5) north += 95.0;  // beside the way back
        if (k % 53 == 9) x += 300.0;     // far ahead
        if (k % 41 == 7) x -= 80.0;      // lagging
        if (k > 250) {
            x = 11.0 * (500 - k);  // the way back
            north += 90.0;
        }
        NavFix f = fix_at(at_m(x, north), 11.0, k > 250 ? 270.0 : 90.0);
        f.accuracy = 5.0 + k % 9;
        f.time = t;
        const auto ra = a.snap(kept, f, 30.0);
        const auto rb = b.snap(by_hand, f, 30.0);
        ASSERT_EQ(ra.has_value(), rb.has_value()) << k;
        if (!ra) continue;
        EXPECT_EQ(ra->seg, rb->seg) << k;
        EXPECT_EQ(ra->along_m, rb->along_m) << k;
        EXPECT_EQ(ra->point, rb->point) << k;
        EXPECT_EQ(ra->bearing, rb->bearing) << k;
        EXPECT_EQ(ra->off_m, rb->off_m) << k;
        EXPECT_EQ(ra->against, rb->against) << k;
        EXPECT_EQ(a.reached_m, b.reached_m) << k;
    }
    EXPECT_GT(a.reached_m, 5000.0);  // the drive went round the hairpin
}

TEST(SnapJson, SnappedAndFix) {
    Snapped s;
    s.seg = 3;
    s.along_m = 12.5;
    s.point = {13.25, 52.5};
    s.bearing = 90.0;
    s.off_m = 1.5;
    s.against = true;
    json::Writer w;
    write_json(w, s);
    EXPECT_EQ(w.str(),
              R"({"against":true,"along_m":12.5,"bearing":90.0,"off_m":1.5,"point":{"lat":52.5,"lng":13.25},"seg":3})");

    NavFix f;
    f.at = {13.25, 52.5};
    f.time = -17;
    f.speed = 4.5;
    json::Writer w2;
    write_json(w2, f);
    EXPECT_EQ(w2.str(), R"({"accuracy":null,"at":{"lat":52.5,"lng":13.25},"course":null,"speed":4.5,"time":-17})");
    f.course = 270.0;
    f.accuracy = 8.0;
    f.speed.reset();
    json::Writer w3;
    write_json(w3, f);
    EXPECT_EQ(w3.str(), R"({"accuracy":8.0,"at":{"lat":52.5,"lng":13.25},"course":270.0,"speed":null,"time":-17})");
}

}  // namespace
}  // namespace vesk
