// Guidance on the fixes real receivers give: a stray fix beside a later part
// of the route, jitter at a standstill, a fix lagging behind, fixes too poor to
// use and positions no vehicle can have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/controller.h"
#include "fixtures/trip.h"

namespace vesk {
namespace {

using test::Driver;
using test::TestLeg;

const LngLat kOrigin{11.40, 47.26};

// A mountain road: 300 m north, 30 m east through a hairpin, 300 m back south.
// The hairpin is announced ("Turn round") at its first corner.
TestLeg hairpin_leg() {
    std::vector<LngLat> shape = test::straight_shape(kOrigin, 0.0, 300.0, 7);
    const auto across = test::straight_shape(shape.back(), 90.0, 30.0, 2);
    const auto back = test::straight_shape(across.back(), 180.0, 300.0, 7);
    shape.push_back(across.back());
    shape.insert(shape.end(), back.begin() + 1, back.end());
    TestLeg leg = test::simple_leg(shape, 10.0, std::nullopt, std::nullopt);
    test::TestManeuver start = leg.maneuvers[0];
    start.end = 6;
    test::TestManeuver turn;
    turn.begin = 6;
    turn.end = shape.size() - 1;
    turn.pre = "Turn round";
    turn.type = 10;
    leg.maneuvers = {start, turn, leg.maneuvers[1]};
    return leg;
}

// A fix `east_m` east and `north_m` north of the origin.
LngLat at(double east_m, double north_m) {
    return test::offset(test::offset(kOrigin, 0.0, north_m), 90.0, east_m);
}

const NavProgress* progress_in(const std::vector<Event>& ev) {
    const auto* p = test::first_of<ProgressEvent>(ev);
    return p ? &p->progress : nullptr;
}

std::size_t announced(const std::vector<Event>& ev, const std::string& text) {
    std::size_t n = 0;
    for (const auto& e : ev)
        if (const auto* a = e.get<AnnouncementEvent>()) n += a->announcement.text == text;
    return n;
}

TEST(StrayFixes, OneFixBesideTheWayBackNeitherLocksTheRouteNorSilencesTheHairpin) {
    for (bool with_course : {true, false}) {
        SCOPED_TRACE(with_course);
        NavController ctl(NavOptions{});
        Driver d(ctl);
        const TestLeg leg = hairpin_leg();
        d.start_with({leg});
        std::int64_t t = 1000;
        std::vector<Event> all;
        for (double y = 0.0; y <= 320.0; y += 10.0, t += 1000) {
            // At 150 m one fix lies 22 m east: 8 m from the way back (480 m along the leg).
            const LngLat p = y == 150.0 ? at(22.0, y) : at(0.0, std::min(y, 300.0));
            auto ev = d.fix(test::fix_at(p, t, 10.0, with_course ? std::optional<double>(0.0) : std::nullopt));
            const NavProgress* progress = progress_in(ev);
            ASSERT_TRUE(progress) << y;
            EXPECT_NEAR(progress->along_leg_m, std::min(y, 300.0), 1.0) << y;
            all.insert(all.end(), ev.begin(), ev.end());
        }
        EXPECT_EQ(test::count_type(all, "need_route"), 0u);
        EXPECT_EQ(announced(all, "Turn round"), 1u);
    }
}

TEST(StrayFixes, JitterAtLightsBesideTheWayBackKeepsThePlace) {
    // Standing 150 m up the road, the way back 30 m to the east (480 m along
    // the leg): positions scatter by metres, the receiver reports 2 to 3.5 m/s
    // and any course.
    NavController ctl(NavOptions{});
    Driver d(ctl);
    d.start_with({hairpin_leg()});
    std::int64_t t = 1000;
    for (double y = 0.0; y <= 150.0; y += 10.0, t += 1000) d.fix(test::fix_at(at(0.0, y), t, 10.0, 0.0));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> scatter(-6.0, 6.0), course(0.0, 360.0), speed(2.0, 3.5);
    std::vector<Event> all;
    for (int i = 0; i < 90; ++i, t += 1000) {
        auto ev = d.fix(test::fix_at(at(scatter(rng), 150.0 + scatter(rng)), t, speed(rng), course(rng)));
        const NavProgress* progress = progress_in(ev);
        ASSERT_TRUE(progress) << i;
        EXPECT_NEAR(progress->along_leg_m, 150.0, 10.0) << i;
        all.insert(all.end(), ev.begin(), ev.end());
    }
    EXPECT_LT(ctl.inspect().snapper.reached_m, 160.0);
    EXPECT_EQ(test::count_type(all, "need_route"), 0u);
    // Driving on afterwards is guided as before, round the hairpin too.
    for (double y = 160.0; y <= 300.0; y += 10.0, t += 1000) d.fix(test::fix_at(at(0.0, y), t, 10.0, 0.0));
    auto ev = d.fix(test::fix_at(at(30.0, 250.0), t + 5000, 10.0, 180.0));
    ASSERT_TRUE(progress_in(ev));
    EXPECT_NEAR(progress_in(ev)->along_leg_m, 380.0, 1.0);
    EXPECT_EQ(test::count_type(ev, "need_route"), 0u);
}

TEST(StrayFixes, AStrayFixAtWalkingPaceStaysOnTheDeadEndStreet) {
    // The route comes 200 m south, turns west into a dead-end street 60 m
    // long, comes back out and goes north on the street it came by (along
    // 320 m on). Creeping west along the dead end, one fix lands 17 m north of
    // it and 13 m west of the street: nearer to the way north, 107 m ahead,
    // by distance or (at 2.5 m/s, reporting north) by its course. A vehicle
    // that reports such a speed cannot have got there in one second.
    std::vector<LngLat> shape = test::straight_shape(at(0.0, 200.0), 180.0, 200.0, 11);
    for (const auto& [bearing, length, points] : {std::tuple{270.0, 60.0, 4}, {90.0, 60.0, 4}, {0.0, 300.0, 16}}) {
        const auto piece = test::straight_shape(shape.back(), bearing, length, static_cast<std::size_t>(points));
        shape.insert(shape.end(), piece.begin() + 1, piece.end());
    }
    struct Case {
        double speed;
        std::optional<double> course;
    };
    for (const Case c : {Case{1.5, std::nullopt}, Case{2.5, 0.0}}) {
        SCOPED_TRACE(c.speed);
        NavController ctl(NavOptions{});
        Driver d(ctl);
        d.start_with({test::simple_leg(shape)});
        std::int64_t t = 1000;
        d.drive(shape, 0.0, 200.0, t);
        std::vector<Event> all;
        // West along the dead end at 1.5 m/s from 210 m to 255 m; the stray fix at 230 m.
        for (double x = 10.0; x <= 55.0; x += 1.5, t += 1000) {
            const bool stray = x == 31.0;
            const LngLat p = stray ? at(-13.0, 17.0) : at(-x, 0.0);
            auto ev = d.fix(test::fix_at(p, t, stray ? c.speed : 1.5, stray ? c.course : std::optional<double>(270.0)));
            const NavProgress* progress = progress_in(ev);
            ASSERT_TRUE(progress) << x;
            EXPECT_LT(progress->along_leg_m, 265.0) << x;
            EXPECT_GT(progress->along_leg_m, 200.0 + x - 30.0) << x;
            all.insert(all.end(), ev.begin(), ev.end());
        }
        EXPECT_LT(ctl.inspect().snapper.reached_m, 260.0);
        EXPECT_EQ(test::count_type(all, "need_route"), 0u);
    }
}

TEST(SlowCourses, ACourseWeighsByTheSpeedAndAccuracyOfItsFix) {
    // On the road, 600 m east, fixes reporting the course reversed: a course
    // made of jitter by a creeping vehicle, or a vehicle really driving back.
    // Only a course trusted by its speed and accuracy calls it against the
    // route.
    const std::vector<LngLat> shape = test::straight_shape(kOrigin, 90.0, 600.0, 13);
    struct Case {
        double speed;
        double accuracy;
        bool reroutes;
    } cases[] = {
        {3.5, 10.0, false},  // weight 3/8: says little
        {3.5, 20.0, false},
        {3.5, 5.0, true},    // a precise receiver at the same speed: weight 3/4
        {8.0, 10.0, true},   // in full
        {5.0, 10.0, true},   // weight 3/4
        {5.0, 40.0, false},  // a poor fix (counted as 20 m): weight 3/8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s at " << c.accuracy << " m");
        NavController ctl(NavOptions{});
        Driver d(ctl);
        d.start_with({test::simple_leg(shape)});
        std::vector<Event> all;
        std::int64_t t = 1000;
        for (double a = 100.0; a < 140.0; a += 4.0, t += 1000) {
            NavFix f = test::fix_along(shape, a, t, c.speed, 0.0, c.accuracy);
            f.course = 270.0;
            auto ev = d.fix(f);
            if (test::count_type(all, "need_route") == 0) {
                ASSERT_TRUE(progress_in(ev));
                EXPECT_LT(progress_in(ev)->snapped.off_m, 1.0);
            }
            all.insert(all.end(), ev.begin(), ev.end());
        }
        EXPECT_EQ(test::count_type(all, "need_route") > 0, c.reroutes);
    }
}

// How a host knows the course: from the receiver, made from consecutive
// fixes, or not at all.
enum class CourseFrom { Receiver, Derived, None };

// Fixes along `path` (metres along it, one a second) as a host feeds them:
// each shifted by jitter (sigma `jitter_m` a side, seeded), with speed and
// course as `from` gives them. A receiver's course at a standstill is junk.
std::vector<NavFix> noisy_fixes(const std::vector<LngLat>& path, const std::vector<double>& along, double jitter_m,
                                CourseFrom from, std::int64_t t0, unsigned seed) {
    const NavLeg line = NavLeg::make(path, {}, 0.0, 0.0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, jitter_m);
    std::uniform_real_distribution<double> turn(0.0, 360.0);
    std::vector<NavFix> out;
    for (std::size_t i = 0; i < along.size(); ++i) {
        const LegPlace place = line.place_at(along[i]);
        LngLat p = test::offset(test::offset(place.point, 0.0, gauss(rng)), 90.0, gauss(rng));
        NavFix f = test::fix_at(p, t0 + static_cast<std::int64_t>(i) * 1000, std::nullopt, std::nullopt, 10.0);
        const double moved = i > 0 ? std::fabs(along[i] - along[i - 1]) : 0.0;
        if (from == CourseFrom::Receiver) {
            f.speed = moved;
            f.course = moved > 0.5 ? place.bearing : turn(rng);
            // Moving backwards along the path: the course is the other way.
            if (i > 0 && along[i] < along[i - 1]) f.course = std::fmod(place.bearing + 180.0, 360.0);
        } else if (from == CourseFrom::Derived && i > 0) {
            f.speed = geo::great_circle_m(out.back().at, p);
            if (*f.speed > 0.0) f.course = geo::initial_bearing(out.back().at, p);
        }
        out.push_back(f);
    }
    return out;
}

TEST(TurningBack, AVehicleThatTurnsRoundFollowsTheWayBack) {
    // The route goes 300 m north to the end of a street, turns round there
    // and comes back along the same line, then 200 m east. The vehicle drives
    // up, stands 10 s at the end with its position wandering, creeps round
    // and drives back. Whichever way the host knows its course, it follows
    // the way back: never against the route, never off it.
    std::vector<LngLat> shape = test::straight_shape(kOrigin, 0.0, 300.0, 16);
    for (const auto& [bearing, length, points] : {std::tuple{180.0, 300.0, 16}, {90.0, 200.0, 11}}) {
        const auto piece = test::straight_shape(shape.back(), bearing, length, static_cast<std::size_t>(points));
        shape.insert(shape.end(), piece.begin() + 1, piece.end());
    }
    std::vector<double> along;
    for (double a = 0.0; a < 296.0; a += 8.0) along.push_back(a);
    for (double a : {298.0, 299.5, 300.0}) along.push_back(a);
    for (int i = 0; i < 10; ++i) along.push_back(300.0);
    for (double v : {1.0, 2.0, 3.0, 4.0, 6.0}) along.push_back(along.back() + v);
    while (along.back() < 792.0) along.push_back(along.back() + 8.0);
    for (int i = 0; i < 8; ++i) along.push_back(800.0);
    for (const CourseFrom from : {CourseFrom::Receiver, CourseFrom::Derived, CourseFrom::None}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "course from " << static_cast<int>(from) << ", seed " << seed);
            NavController ctl(NavOptions{});
            Driver d(ctl);
            d.start_with({test::simple_leg(shape)});
            std::vector<Event> all;
            const auto fixes = noisy_fixes(shape, along, 2.0, from, 1000, seed);
            for (std::size_t i = 0; i < fixes.size() && test::count_type(all, "arrive") == 0; ++i) {
                auto ev = d.fix(fixes[i]);
                const NavProgress* progress = progress_in(ev);
                ASSERT_TRUE(progress) << i;
                EXPECT_FALSE(progress->snapped.against) << i;
                EXPECT_LT(progress->snapped.off_m, 15.0) << i;
                // Once back 40 m, the vehicle is placed on the way back.
                if (along[i] > 340.0) {
                    EXPECT_NEAR(progress->along_leg_m, along[i], 15.0) << i;
                }
                all.insert(all.end(), ev.begin(), ev.end());
            }
            EXPECT_EQ(test::count_type(all, "need_route"), 0u);
            EXPECT_EQ(test::count_type(all, "arrive"), 1u);
            EXPECT_GT(ctl.inspect().snapper.reached_m, 750.0);
        }
    }
}

TEST(StrayFixes, FarFromEveryRoadTheNearestPlaceWinsWhateverTheCourse) {
    // 280 m up the hairpin's first arm a fix lies 45 m west of it (multipath)
    // with a course south: the way back (75 m east of the fix, 70 m ahead
    // along the leg) runs that way. The fix is off the route either way; the
    // course must not move the vehicle to the way back.
    for (const double speed : {5.0, 40.0}) {
        SCOPED_TRACE(speed);
        NavController ctl(NavOptions{});
        Driver d(ctl);
        d.start_with({hairpin_leg()});
        std::int64_t t = 1000;
        for (double y = 0.0; y <= 270.0; y += 10.0, t += 1000) d.fix(test::fix_at(at(0.0, y), t, 10.0, 0.0));
        auto ev = d.fix(test::fix_at(at(-45.0, 280.0), t, speed, 180.0));
        ASSERT_TRUE(progress_in(ev));
        EXPECT_NEAR(progress_in(ev)->along_leg_m, 280.0, 1.0);
        EXPECT_NEAR(progress_in(ev)->snapped.off_m, 45.0, 1.0);
        EXPECT_LT(ctl.inspect().snapper.reached_m, 290.0);
        // The next fixes on the road are on the route again.
        ev = d.fix(test::fix_at(at(0.0, 290.0), t + 1000, 10.0, 0.0));
        ASSERT_TRUE(progress_in(ev));
        EXPECT_NEAR(progress_in(ev)->along_leg_m, 290.0, 1.0);
    }
}

TEST(StrayFixes, AFixFarBehindIsOffTheRouteLikeAnyOther) {
    // A straight road: having reached 500 m, fixes 100 m back (a lagging
    // receiver, or a U-turn) are placed 30 m behind with their true distance.
    const auto shape = test::straight_shape(kOrigin, 90.0, 2000.0, 21);
    NavController ctl(NavOptions{});
    Driver d(ctl);
    d.start_with({test::simple_leg(shape)});
    std::int64_t t = 1000;
    d.drive(shape, 0.0, 500.0, t);
    int asked_on = 0;
    for (int i = 1; i <= 8 && asked_on == 0; ++i, t += 1000) {
        auto ev = d.fix(test::fix_along(shape, 400.0, t, 0.0));
        const NavProgress* progress = progress_in(ev);
        ASSERT_TRUE(progress) << i;
        EXPECT_NEAR(progress->along_leg_m, 470.0, 0.5);
        EXPECT_NEAR(progress->snapped.off_m, 70.0, 0.5);
        if (test::count_type(ev, "need_route")) asked_on = i;
    }
    EXPECT_EQ(asked_on, 6);
}

TEST(LongOffsets, ReroutesBackOffWhileNoFixLandsOnTheNewRoute) {
    // The recording lies 60 m beside the road (a road the service does not
    // know) and every new route is the same road: the first reroute comes as
    // always, after 5 s; each next one waits twice as long as the last gap, up
    // to a minute. One fix on the route brings the usual pace back.
    const auto shape = test::straight_shape(kOrigin, 90.0, 6000.0, 61);
    const TestLeg leg = test::simple_leg(shape);
    NavController ctl(NavOptions{});
    Driver d(ctl);
    d.start_with({leg});
    std::int64_t t = 1000;
    d.drive(shape, 0.0, 100.0, t);
    const std::int64_t off_from = t;
    std::vector<std::int64_t> asked;
    auto beside = [&](double along, bool aside) {
        auto ev = d.fix(test::fix_along(shape, along, t, 10.0, aside ? 60.0 : 0.0));
        if (const std::uint64_t id = test::need_route_id(ev)) {
            asked.push_back(t);
            d.answer(id, test::route_answer({leg}));
        }
        t += 1000;
    };
    // 200 s beside the road, one fix a second.
    for (int i = 0; i < 200; ++i) beside(110.0 + 10.0 * i, true);
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0] - off_from, 5000);
    const std::int64_t gaps[] = {20000, 40000, 60000, 60000};
    for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i] - asked[i - 1], gaps[i - 1]) << i;
    // On the route for one fix, then beside it again: as fast as the first time.
    beside(2110.0, false);
    asked.clear();
    const std::int64_t again_from = t;
    for (double along = 2120.0; asked.empty() && along < 2300.0; along += 10.0) beside(along, true);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0] - again_from, 5000);
}

TEST(PoorFixes, FixesTooPoorToUseNeverLeaveTheRoute) {
    // Fixes 60 m beside the road: with accuracy 80 m (worse than "lost_accuracy_m"
    // 50 m) they still give progress but never count as leaving the route.
    const auto shape = test::straight_shape(kOrigin, 90.0, 2000.0, 21);
    struct Case {
        double accuracy;
        int reroute_on;  // 0: none
    };
    for (const Case c : {Case{80.0, 0}, Case{10.0, 6}}) {
        SCOPED_TRACE(c.accuracy);
        NavController ctl(NavOptions{});
        Driver d(ctl);
        d.start_with({test::simple_leg(shape)});
        std::int64_t t = 1000;
        d.drive(shape, 0.0, 100.0, t);
        int asked_on = 0;
        for (int i = 1; i <= 10 && asked_on == 0; ++i, t += 1000) {
            auto ev = d.fix(test::fix_along(shape, 100.0 + 10.0 * i, t, 10.0, 60.0, c.accuracy));
            EXPECT_TRUE(progress_in(ev));
            if (test::count_type(ev, "need_route")) asked_on = i;
        }
        EXPECT_EQ(asked_on, c.reroute_on);
    }
    // Poor fixes between good ones neither start nor continue the run.
    NavController ctl(NavOptions{});
    Driver d(ctl);
    d.start_with({test::simple_leg(shape)});
    std::int64_t t = 1000;
    d.drive(shape, 0.0, 100.0, t);
    d.fix(test::fix_along(shape, 110.0, t += 1000, 10.0, 60.0, 80.0));
    EXPECT_EQ(ctl.inspect().off_route_count, 0u);
    d.fix(test::fix_along(shape, 120.0, t += 1000, 10.0, 60.0, 10.0));
    d.fix(test::fix_along(shape, 130.0, t += 1000, 10.0, 60.0, 80.0));
    EXPECT_EQ(ctl.inspect().off_route_count, 1u);
}

TEST(ImpossibleFixes, AreJournaledAndChangeNothingElse) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto shape = test::straight_shape(kOrigin, 90.0, 2000.0, 21);
    const LngLat on = test::fix_along(shape, 200.0, 0).at;
    struct Case {
        const char* name;
        LngLat at;
    } cases[] = {
        {"NaN latitude", {on.lng, nan}},   {"NaN longitude", {nan, on.lat}}, {"infinite longitude", {inf, on.lat}},
        {"latitude beyond 90", {on.lng, 90.5}}, {"longitude beyond 180", {180.5, on.lat}},
        {"longitude below -180", {-200.0, on.lat}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavOptions o;
        o.off_route_fixes = 1;
        o.off_route_ms = 0;
        NavController ctl(o);
        Driver d(ctl);
        d.start_with({test::simple_leg(shape)});
        std::int64_t t = 1000;
        d.drive(shape, 0.0, 100.0, t);
        const std::int64_t clock = *ctl.inspect().now;
        const double reached = ctl.inspect().snapper.reached_m;
        ctl.journal(true);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(d.fix(test::fix_at(c.at, t + 1000 * i)).empty());
        EXPECT_EQ(ctl.inspect().now, clock);
        EXPECT_EQ(ctl.inspect().last->time, t - 1000);
        EXPECT_EQ(ctl.inspect().snapper.reached_m, reached);
        EXPECT_EQ(ctl.state(), NavState::Guiding);
        const std::string journal = ctl.journal_take();
        // The snapshot taken when the journal was turned on, then the three fixes.
        EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 4);
        EXPECT_NE(journal.find("\"fix\""), std::string::npos);
        // The next real fix carries on where guidance was.
        auto ev = d.fix(test::fix_along(shape, 110.0, t + 3000));
        ASSERT_TRUE(progress_in(ev));
        EXPECT_NEAR(progress_in(ev)->along_leg_m, 110.0, 0.5);
        EXPECT_EQ(test::count_type(ev, "need_route"), 0u);
    }
}

}  // namespace
}  // namespace vesk
