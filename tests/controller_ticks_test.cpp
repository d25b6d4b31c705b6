// Clock ticks: retries sent by kind, dead reckoning by speed (held in tunnels,
// fading elsewhere) and by motion sensors, and the return to snapping after
// the gap; motion samples.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/trip.h"

namespace vesk {
namespace {

using test::Driver;

const LngLat kOrigin{13.4, 52.5};

// The "progress" events of a call, copied: callers often pass the events of a
// call as a temporary, which is gone before the progress is looked at.
std::vector<std::optional<NavProgress>> progresses(const std::vector<Event>& events) {
    std::vector<std::optional<NavProgress>> out;
    for (const auto& e : events)
        if (const auto* p = e.get<ProgressEvent>()) out.emplace_back(p->progress);
    return out;
}

// One straight leg of 1500 m, a point every 100 m.
std::vector<test::TestLeg> straight_trip() {
    return {test::simple_leg(test::straight_shape(kOrigin, 90.0, 1500.0, 16), 10.0, std::nullopt, std::nullopt)};
}

// Drives `trip` up to `to_m` at 10 m/s and returns the time of the last fix.
std::int64_t drive_to(Driver& d, const test::TestLeg& leg, double to_m) {
    std::int64_t t = 10000;
    d.drive(leg.shape, 0.0, to_m, t);
    return t - 1000;
}

TEST(DeadReckoning, TunnelHoldsTheSpeedToItsEndThenFades) {
    // 1500 m east, a tunnel from 500 m to 1000 m, a right bend announced at 1100 m.
    test::TestLeg leg;
    leg.shape = test::straight_shape(kOrigin, 90.0, 1500.0, 16);
    leg.time_s = 150.0;
    leg.length_km = 1.5;
    leg.tunnels = {{5, 10}};
    test::TestManeuver m0, m1, m2;
    m0.begin = 0;
    m0.end = 11;
    m0.time_s = 110.0;
    m1.begin = 11;
    m1.end = 15;
    m1.pre = "Bear right";
    m1.time_s = 40.0;
    m2.begin = 15;
    m2.end = 15;
    m2.type = 4;
    leg.maneuvers = {m0, m1, m2};
    const std::vector<test::TestLeg> legs{leg};

    NavController c{NavOptions{}};
    Driver d{c};
    StartParams p = test::start_for(legs);
    p.stops[0].approach_m = 400.0;
    d.answer(test::need_route_id(d.start(p)), test::route_answer(legs));
    const std::int64_t last_fix = drive_to(d, leg, 510.0);
    const double reached = c.inspect().last_progress->along_leg_m;
    const double tunnel_end = c.inspect().route->legs[0].cum[10];

    std::vector<double> along;
    std::size_t bear_right = 0;
    std::size_t approached = 0;
    for (int k = 1; k <= 90; ++k) {
        const auto ev = d.tick(last_fix + 1000 * k);
        const auto ps = progresses(ev);
        if (k == 1) {
            EXPECT_TRUE(ps.empty());  // not lost yet
            continue;
        }
        ASSERT_EQ(ps.size(), 1u) << k;
        EXPECT_TRUE(ev.front().is<ProgressEvent>());
        EXPECT_TRUE(ps[0]->estimated);
        EXPECT_EQ(ps[0]->snapped.off_m, 0.0);
        along.push_back(ps[0]->along_leg_m);
        for (const auto& e : ev) {
            if (const auto* a = e.get<AnnouncementEvent>(); a && a->announcement.text == "Bear right") ++bear_right;
            if (e.is<ApproachEvent>()) ++approached;
        }
        const auto written = test::parsed(ev);
        const json::Value* estimated = written.front().find("progress")->find("estimated");
        ASSERT_NE(estimated, nullptr);
        EXPECT_TRUE(*estimated->as_bool());
    }
    // In the tunnel: 10 m per second, the speed of the last fix.
    for (int k = 2; reached + 10.0 * k < tunnel_end - 1.0; ++k) EXPECT_NEAR(along[k - 2], reached + 10.0 * k, 1e-6) << k;
    // Beyond it the speed fades to nothing over 30 s: 150 m more.
    EXPECT_NEAR(along.back(), tunnel_end + 150.0, 1e-6);
    double previous_step = 10.0;
    for (std::size_t i = 1; i < along.size(); ++i) {
        const double step = along[i] - along[i - 1];
        if (along[i - 1] < tunnel_end) continue;
        EXPECT_LE(step, previous_step + 1e-9) << i;
        EXPECT_GE(step, 0.0);
        previous_step = step;
    }
    EXPECT_EQ(bear_right, 1u);
    EXPECT_EQ(approached, 1u);

    // The first good fix ends the extrapolation and is snapped even beyond the old window.
    const auto ev = d.fix(test::fix_along(leg.shape, 1149.0, last_fix + 91000));
    const auto ps = progresses(ev);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_FALSE(ps[0]->estimated);
    EXPECT_NEAR(ps[0]->along_leg_m, 1149.0, 1.0);
    EXPECT_LT(ps[0]->snapped.off_m, 1.0);
    EXPECT_TRUE(progresses(d.tick(last_fix + 92000)).empty());
}

TEST(DeadReckoning, ATunnelOfOnePointCoversItsSegment) {
    // A stretch [5,5] (free drive makes such) covers segment 5, 500 m to 600 m:
    // the speed holds to 600 m, then fades over 30 s (150 m more).
    test::TestLeg leg = straight_trip()[0];
    leg.tunnels = {{5, 5}};
    const std::vector<test::TestLeg> legs{leg};
    NavController c{NavOptions{}};
    Driver d{c};
    d.start_with(legs);
    const std::int64_t last_fix = drive_to(d, leg, 510.0);
    const double reached = c.inspect().last_progress->along_leg_m;
    std::vector<double> along;
    for (int k = 2; k <= 60; ++k)
        for (const auto& p : progresses(d.tick(last_fix + 1000 * k))) along.push_back(p->along_leg_m);
    ASSERT_EQ(along.size(), 59u);
    EXPECT_NEAR(along[0], reached + 20.0, 1e-6);
    EXPECT_NEAR(along.back(), c.inspect().route->legs[0].cum[6] + 150.0, 1e-6);
}

TEST(DeadReckoning, SpeedFadesOutsideTunnels) {
    struct Case {
        std::int64_t decay_ms;
        double max_m;
        int seconds;  // after the last fix
        double moved_m;
    };
    const Case cases[] = {
        {30000, 2000.0, 10, 100.0 - 100.0 / 6.0},  // 10 m/s falling linearly to 0 over 30 s
        {30000, 2000.0, 30, 150.0},
        {30000, 2000.0, 60, 150.0},
        {60000, 2000.0, 10, 100.0 - 100.0 / 12.0},
        {30000, 50.0, 30, 50.0},  // never more than lost_max_m
        {0, 2000.0, 10, 0.0},     // no fading time: stands still at once
    };
    for (const Case& k : cases) {
        NavOptions o;
        o.lost_decay_ms = k.decay_ms;
        o.lost_max_m = k.max_m;
        NavController c{o};
        Driver d{c};
        const auto legs = straight_trip();
        d.start_with(legs);
        const std::int64_t last_fix = drive_to(d, legs[0], 500.0);
        const double reached = c.inspect().last_progress->along_leg_m;
        std::optional<double> along;
        for (int s = 1; s <= k.seconds; ++s) {
            const auto ps = progresses(d.tick(last_fix + 1000 * s));
            if (!ps.empty()) along = ps[0]->along_leg_m;
        }
        ASSERT_TRUE(along.has_value());
        EXPECT_NEAR(*along - reached, k.moved_m, 1e-6) << k.decay_ms << " " << k.max_m << " " << k.seconds;
    }
}

TEST(DeadReckoning, OneLongGapIsExtrapolatedAtMostFiveMinutes) {
    NavOptions o;
    o.lost_decay_ms = 1000000;
    o.lost_max_m = 100000.0;
    NavController c{o};
    Driver d{c};
    test::TestLeg leg = test::simple_leg(test::straight_shape(kOrigin, 90.0, 10000.0, 101), 10.0, std::nullopt,
                                         std::nullopt);
    leg.tunnels = {{0, 100}};
    d.start_with({leg});
    const std::int64_t last_fix = drive_to(d, leg, 100.0);
    const double reached = c.inspect().last_progress->along_leg_m;
    // 10 m/s held through a tunnel, but a single tick covers 3000 steps of 100 ms.
    const auto ps = progresses(d.tick(last_fix + 600000));
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_NEAR(ps[0]->along_leg_m - reached, 3000.0, 1e-6);
    // The time beyond is dropped, not carried over.
    const auto next = progresses(d.tick(last_fix + 601000));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NEAR(next[0]->along_leg_m - reached, 3010.0, 1e-6);
}

TEST(DeadReckoning, NeedsAGoodFixThatIsOldEnough) {
    struct Case {
        const char* what;
        std::optional<double> accuracy;  // of the fixes driven; none driven when NaN
        bool drive;
        std::int64_t after_ms;  // tick time after the last fix
        bool extrapolates;
    };
    const Case cases[] = {
        {"no fix at all", 5.0, false, 100000, false},
        {"only poor fixes", 80.0, true, 100000, false},
        {"good fix too recent", 5.0, true, 1999, false},
        {"good fix old enough", 5.0, true, 2000, true},
        {"fix without accuracy counts as good", std::nullopt, true, 2000, true},
    };
    for (const Case& k : cases) {
        NavController c{NavOptions{}};
        Driver d{c};
        const auto legs = straight_trip();
        d.start_with(legs);
        std::int64_t t = 10000;
        if (k.drive)
            for (double along = 0.0; along <= 300.0; along += 10.0, t += 1000)
                d.fix(test::fix_along(legs[0].shape, along, t, 10.0, 0.0, k.accuracy));
        const auto ps = progresses(d.tick(t - 1000 + k.after_ms));
        EXPECT_EQ(!ps.empty(), k.extrapolates) << k.what;
        if (!ps.empty()) {
            EXPECT_TRUE(ps[0]->estimated) << k.what;
        }
    }
}

TEST(DeadReckoning, PoorFixesAreIgnoredWhileExtrapolating) {
    NavController c{NavOptions{}};
    Driver d{c};
    const auto legs = straight_trip();
    d.start_with(legs);
    const std::int64_t last_fix = drive_to(d, legs[0], 300.0);
    ASSERT_EQ(progresses(d.tick(last_fix + 3000)).size(), 1u);
    EXPECT_TRUE(d.fix(test::fix_along(legs[0].shape, 900.0, last_fix + 3500, 10.0, 0.0, 200.0)).empty());
    EXPECT_TRUE(progresses(d.tick(last_fix + 4000))[0]->estimated);
}

TEST(DeadReckoning, MotionSensorsGiveTheDistanceAndStopWhereTheRoadTurns) {
    struct Case {
        const char* what;
        bool turning;
        bool gain_known;  // heading usable
    };
    const Case cases[] = {
        {"straight road", false, true},
        {"road turns, heading known", true, true},
        {"road turns, heading unknown", true, false},
    };
    for (const Case& k : cases) {
        NavController c{NavOptions{}};
        Driver d{c};
        // Mounting (and, when known, gain) learnt before the trip.
        std::int64_t taught = 0;
        test::teach_motion(c, kOrigin, taught, k.gain_known, true);
        // East, then (when turning) north from 520 m on.
        const auto shape = k.turning ? test::turning_shape(kOrigin, 90.0, 520.0, 0.0, 1000.0, 27)
                                     : test::straight_shape(kOrigin, 90.0, 1500.0, 76);
        const std::vector<test::TestLeg> legs{test::simple_leg(shape, 10.0, std::nullopt, std::nullopt)};
        d.start_with(legs);
        // The fixes anchor heading (east) and speed (10 m/s); the sensors run up to the last one.
        std::int64_t t = 10000;
        d.drive(legs[0].shape, 0.0, 490.0, t);
        const std::int64_t last_fix = t;
        c.motion(last_fix, 0.0, 0.0, 0.0);
        d.fix(test::fix_along(legs[0].shape, 500.0, last_fix));
        const double reached = c.inspect().last_progress->along_leg_m;
        const MotionFilter& filter = c.inspect().motion_filter;
        ASSERT_EQ(filter.mount, std::optional<double>(0.0)) << k.what;
        ASSERT_EQ(filter.gain_known(), k.gain_known) << k.what;
        ASSERT_NEAR(filter.bias, 0.0, 1e-3) << k.what;  // the courses of an east line drift a little
        // Samples every 100 ms, no acceleration: 1 m travelled each.
        for (std::int64_t s = last_fix; s <= last_fix + 3000; s += 100) EXPECT_TRUE(c.motion(s, 0.0, 0.0, 0.0).empty());
        const auto ps = progresses(d.tick(last_fix + 3000));
        ASSERT_EQ(ps.size(), 1u) << k.what;
        if (k.turning && k.gain_known) {
            const double corner = c.inspect().route->legs[0].cum[26];
            EXPECT_LT(ps[0]->along_leg_m, corner) << k.what;
            EXPECT_GT(ps[0]->along_leg_m, corner - 5.0 - 1e-9) << k.what;
        } else {
            EXPECT_NEAR(ps[0]->along_leg_m - reached, 30.0, 1e-6) << k.what;
            // Only the distance travelled since the previous tick is added.
            for (std::int64_t s = last_fix + 3100; s <= last_fix + 4000; s += 100) c.motion(s, 0.0, 0.0, 0.0);
            const auto next = progresses(d.tick(last_fix + 4000));
            ASSERT_EQ(next.size(), 1u);
            EXPECT_NEAR(next[0]->along_leg_m - reached, 40.0, 1e-6) << k.what;
        }
    }
}

TEST(Motion, SamplesReachTheFilterOnlyWithTheOptionAndNeverReport) {
    for (bool on : {true, false}) {
        NavOptions o;
        o.motion = on;
        NavController c{o};
        Driver d{c};
        const auto legs = straight_trip();
        test::AnswerExtras reporting;
        reporting.stops = std::vector<NavStop>{};
        d.start_with(legs, reporting);
        // A report is due (new route) once the clock is known; samples neither set the clock nor report.
        EXPECT_TRUE(c.motion(5000, 1.0, 0.5, 0.5).empty());
        EXPECT_FALSE(c.inspect().now.has_value());
        EXPECT_EQ(c.inspect().motion_filter.last_time.has_value(), on);
        EXPECT_EQ(test::count_type(d.tick(6000), "report"), 1u);
        EXPECT_TRUE(c.motion(7000, 1.0, 0.5, 0.5).empty());
    }
}

// ---- retries ----

struct RetryCase {
    const char* what;
    NavOptions options;
    // Brings the controller to a failed request after fixes up to `time`;
    // returns the failed request's id.
    std::uint64_t (*fail)(NavController&, Driver&, std::int64_t& time);
    RoutePurpose::Kind kind;
};

std::uint64_t fail_stop_change(NavController& c, Driver& d, std::int64_t&) {
    const auto ev = c.set_stops_left(c.stops_left());
    const std::uint64_t id = test::need_route_id(ev);
    d.fail(id);
    return id;
}

// The short check interval made the drive ask for the route again.
std::uint64_t fail_traffic_check(NavController&, Driver& d, std::int64_t&) {
    std::uint64_t id = 0;
    for (const auto& e : d.all)
        if (const auto* r = e.get<NeedRouteEvent>(); r && r->purpose.kind == RoutePurpose::Kind::TrafficCheck) id = r->id;
    if (id != 0) d.fail(id);
    return id;
}

std::vector<RetryCase> retry_cases() {
    NavOptions traffic;
    traffic.traffic_check_ms = 2000;
    return {
        {"reroute after a stop change", NavOptions{}, fail_stop_change, RoutePurpose::Kind::Reroute},
        {"traffic check", traffic, fail_traffic_check, RoutePurpose::Kind::TrafficCheck},
    };
}

TEST(Retries, SentByTicksOnlyOnceTheirTimeHasCome) {
    for (const RetryCase& k : retry_cases()) {
        NavController c{k.options};
        Driver d{c};
        const auto legs = straight_trip();
        d.start_with(legs);
        std::int64_t t = 10000;
        d.drive(legs[0].shape, 0.0, 200.0, t);
        const std::uint64_t failed = k.fail(c, d, t);
        ASSERT_NE(failed, 0u) << k.what;
        ASSERT_FALSE(c.inspect().requests.online()) << k.what;
        const std::int64_t failed_at = *c.inspect().now;

        EXPECT_EQ(test::need_route_id(d.tick(failed_at + 4999)), 0u) << k.what;
        // Fixes after the retry time do not send it.
        EXPECT_EQ(test::need_route_id(d.fix(test::fix_along(legs[0].shape, 260.0, failed_at + 6000))), 0u) << k.what;
        const auto ev = d.tick(failed_at + 6000);
        const auto* n = test::first_of<NeedRouteEvent>(ev);
        ASSERT_NE(n, nullptr) << k.what;
        EXPECT_EQ(n->purpose.kind, k.kind) << k.what;
        if (k.kind == RoutePurpose::Kind::Reroute) {
            EXPECT_EQ(n->purpose.reason, RerouteReason::StopsChanged);
        }
        EXPECT_GT(n->id, failed);
        // Sent once.
        EXPECT_EQ(test::need_route_id(d.tick(failed_at + 7000)), 0u) << k.what;

        // A second failure waits longer: 10 s.
        d.fail(n->id);
        const std::int64_t again = *c.inspect().now;
        EXPECT_EQ(test::need_route_id(d.tick(again + 9999)), 0u) << k.what;
        EXPECT_NE(test::need_route_id(d.tick(again + 10000)), 0u) << k.what;
    }
}

TEST(Retries, NotSentWhileAnotherRequestIsInFlight) {
    NavController c{NavOptions{}};
    Driver d{c};
    const auto legs = straight_trip();
    d.start_with(legs);
    std::int64_t t = 10000;
    d.drive(legs[0].shape, 0.0, 200.0, t);
    fail_stop_change(c, d, t);
    const std::int64_t failed_at = *c.inspect().now;
    // A new change of the stops asks at once; the retry must not replace it.
    const std::uint64_t asked = test::need_route_id(c.set_stops_left(c.stops_left()));
    ASSERT_NE(asked, 0u);
    EXPECT_EQ(test::need_route_id(d.tick(failed_at + 6000)), 0u);
    EXPECT_EQ(test::need_route_id(d.tick(failed_at + 30000)), 0u);
}

TEST(Retries, AHostThatNeverTicksGetsNoneAndNoExtrapolation) {
    NavController c{NavOptions{}};
    Driver d{c};
    const auto legs = straight_trip();
    d.start_with(legs);
    std::int64_t t = 10000;
    d.drive(legs[0].shape, 0.0, 200.0, t);
    fail_stop_change(c, d, t);
    // Fixes long after the retry time: guidance goes on, nothing is sent, nothing extrapolated.
    for (int i = 0; i < 5; ++i, t += 10000) {
        const auto ev = d.fix(test::fix_along(legs[0].shape, 210.0 + i, t));
        EXPECT_EQ(test::need_route_id(ev), 0u);
        for (const auto& p : progresses(ev)) EXPECT_FALSE(p->estimated);
    }
}

}  // namespace
}  // namespace vesk
