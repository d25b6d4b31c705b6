// The fix loop while guiding: progress, the off-route decision, return to
// route, speeding, calm mode, traffic checks, the alternatives window, resuming
// after dead reckoning, and fixes with odd times or values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/controller.h"
#include "fixtures/trip.h"
#include "wire/events.h"

namespace vesk {
namespace {

using test::Driver;
using test::TestLeg;

const LngLat kOrigin{13.40, 52.50};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A straight leg 5 km east, a shape point every 100 m.
std::vector<LngLat> east_shape() { return test::straight_shape(kOrigin, 90.0, 5000.0, 51); }

TestLeg east_leg(double limit_kph = 0.0) {
    TestLeg leg = test::simple_leg(east_shape(), 10.0, std::nullopt, std::nullopt);
    if (limit_kph > 0.0) leg.speed_limits = {{0, 50, limit_kph}};
    return leg;
}

// A controller guiding along `leg`.
void guide(Driver& d, const TestLeg& leg) {
    d.start_with({leg});
    ASSERT_EQ(d.c.state(), NavState::Guiding);
}

const NavProgress* progress_in(const std::vector<Event>& ev) {
    const auto* p = test::first_of<ProgressEvent>(ev);
    return p ? &p->progress : nullptr;
}

TEST(FixLoop, EveryGuidedFixGivesOneProgress) {
    NavController ctl(NavOptions{});
    Driver d(ctl);
    guide(d, east_leg());
    std::int64_t t = 1000;
    for (double along : {0.0, 150.0, 623.5, 1000.0}) {
        auto ev = d.fix(test::fix_along(east_shape(), along, t += 1000));
        ASSERT_EQ(test::count_type(ev, "progress"), 1u) << along;
        EXPECT_EQ(ev[0].type(), "progress");
        const NavProgress* p = progress_in(ev);
        EXPECT_NEAR(p->along_leg_m, along, 0.5);
        EXPECT_NEAR(p->leg_left_m, 5000.0 - along, 1.0);
        ASSERT_EQ(p->stop_states.size(), 1u);
        EXPECT_EQ(p->stop_states[0].id, "s0");
        EXPECT_EQ(ctl.inspect().last_progress->along_leg_m, p->along_leg_m);
    }
}

TEST(FixLoop, OffRouteReroutesOnTheSixthFixOrTheFifthWhenTurning) {
    struct Case {
        const char* name;
        bool turning;
        int reroute_on;  // 1-based index of the off-route fix that reroutes
    };
    for (const Case c : {Case{"straight on", false, 6}, Case{"turning away", true, 5}}) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d(ctl);
        if (c.turning) {
            // The gyro's gain is learnt before the trip.
            std::int64_t taught = 0;
            test::teach_motion(ctl, kOrigin, taught, true, false);
        }
        guide(d, east_leg());
        std::int64_t t = 10000;
        d.drive(east_shape(), 0.0, 40.0, t);
        int rerouted_on = 0;
        for (int i = 1; i <= 8 && rerouted_on == 0; ++i) {
            if (c.turning) {
                // The gyro says the vehicle heads south while the road runs east:
                // 90 degrees right in the second since the last fix.
                const double yaw = ctl.inspect().motion_filter.bias - 90.0;
                ctl.motion(t - 500, yaw, 0.0, 0.0);
                ctl.motion(t, yaw, 0.0, 0.0);
                ASSERT_TRUE(ctl.inspect().motion_filter.gain_known());
                ASSERT_NEAR(*ctl.inspect().motion_filter.heading, 180.0, 1e-6);
            }
            auto ev = d.fix(test::fix_along(east_shape(), 40.0 + 10.0 * i, t, 10.0, 60.0));
            t += 1000;
            if (test::count_type(ev, "need_route") == 0) {
                EXPECT_EQ(test::count_type(ev, "progress"), 1u);
                continue;
            }
            rerouted_on = i;
            auto kinds = test::types(ev);
            EXPECT_EQ(kinds, (std::vector<std::string>{"progress", "state", "need_route"}));
            const auto* need = test::first_of<NeedRouteEvent>(ev);
            EXPECT_EQ(need->purpose, RoutePurpose::reroute(RerouteReason::OffRoute));
            ASSERT_TRUE(need->request.heading);
            EXPECT_NEAR(*need->request.heading, 90.0, 0.01);
        }
        EXPECT_EQ(rerouted_on, c.reroute_on);
        EXPECT_EQ(ctl.state(), NavState::Rerouting);
        // While rerouting a fix moves the vehicle on the route in use, and does nothing else.
        auto ev = d.fix(test::fix_along(east_shape(), 200.0, t));
        EXPECT_EQ(test::types(ev), std::vector<std::string>{"progress"});
        EXPECT_EQ(ctl.inspect().last->time, t);
    }
}

TEST(FixLoop, RerouteGapHoldsBackTheNextOffRouteReroute) {
    enum class First { Lands, NotReached, Fails, TimesOut };
    struct Case {
        const char* name;
        First first;  // what became of the first reroute
        std::vector<std::int64_t> asked_at;
    };
    // Off the road from the first fix (a host that never ticks): the sixth
    // (t = 15000) asks; the next run counts again at once but waits for 10 s
    // since that request, or twice that when its route came and no fix landed
    // on it. A request that failed or timed out brought no route to miss.
    const Case cases[] = {
        {"answered, a fix lands on it", First::Lands, {15000, 25000}},
        {"answered, no fix reaches it", First::NotReached, {15000, 35000}},
        {"failed", First::Fails, {15000, 25000}},
        {"timed out", First::TimesOut, {15000, 25000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavOptions o;
        o.request_timeout_ms = 1000;
        NavController ctl(o);
        Driver d(ctl);
        guide(d, east_leg());
        std::int64_t t = 10000;
        std::vector<std::int64_t> asked_at;
        double along = 0.0;
        bool land = false;
        for (int i = 0; i < 30; ++i, t += 1000, along += 10.0) {
            auto ev = d.fix(test::fix_along(east_shape(), along, t, 10.0, land ? 0.0 : 60.0));
            land = false;
            if (auto id = test::need_route_id(ev)) {
                asked_at.push_back(t);
                const bool first = asked_at.size() == 1;
                // Back to guiding, except while the first one waits for its timeout.
                if (!first || c.first == First::Lands || c.first == First::NotReached)
                    d.answer(id, test::route_answer({east_leg()}));
                else if (c.first == First::Fails)
                    d.fail(id);
                land = c.first == First::Lands && first;
            }
        }
        EXPECT_EQ(asked_at, c.asked_at);
    }
}

TEST(FixLoop, WhileReroutingAFixGivesProgressOnTheRouteInUseAndNothingElse) {
    struct Case {
        const char* name;
        double along;
        double aside;
        double speed;
        bool offline;  // the service failed before
    };
    // The leg ends at 5000 m with an arrival text, due 120 m before at 10 m/s.
    const Case cases[] = {
        {"on the route", 300.0, 0.0, 10.0, false},
        {"60 m beside it", 310.0, 60.0, 10.0, false},
        {"beside it while offline", 320.0, 60.0, 10.0, true},
        {"where the arrival text falls due", 4870.0, 0.0, 10.0, false},
        {"slowly within the arrival radius", 4990.0, 0.0, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d(ctl);
        TestLeg leg = test::simple_leg(east_shape(), 10.0, std::nullopt, std::string("You have arrived"));
        guide(d, leg);
        std::int64_t t = 1000;
        d.drive(east_shape(), 0.0, c.along - 10.0, t);
        if (c.offline) d.fail(test::need_route_id(ctl.set_avoid({"tolls"})));
        // A reroute for a changed avoid list: nothing brings it to an end but its answer.
        ASSERT_NE(test::need_route_id(ctl.set_avoid({"ferries"})), 0u);
        ASSERT_EQ(ctl.state(), NavState::Rerouting);
        for (int i = 0; i < 5; ++i, t += 1000) {
            const auto ev = d.fix(test::fix_along(east_shape(), c.along + c.speed * i, t, c.speed, c.aside));
            ASSERT_EQ(test::types(ev), std::vector<std::string>{"progress"}) << i;
            const NavProgress* p = progress_in(ev);
            EXPECT_NEAR(p->along_leg_m, c.along + c.speed * i, 1.0);
            EXPECT_NEAR(p->snapped.off_m, c.aside, 1.0);
            EXPECT_EQ(p->return_to_route.has_value(), c.offline && c.aside > 0.0);
            EXPECT_EQ(ctl.inspect().last_progress->along_leg_m, p->along_leg_m);
        }
        EXPECT_EQ(ctl.state(), NavState::Rerouting);
    }
}

TEST(FixLoop, ComingBackOntoTheRouteEndsAnOffRouteReroute) {
    struct Case {
        const char* name;
        bool off_route_reroute;     // else the avoid list changed
        std::vector<double> aside;  // the fixes after the reroute was asked
        std::size_t back_at;        // index of the fix that returns to guiding; 0: none
    };
    const Case cases[] = {
        {"three fixes on the route", true, {60, 0, 0, 0, 0}, 3},
        {"a fix off again restarts the count", true, {0, 0, 60, 0, 0, 0}, 5},
        {"a fix against the road counts as off", true, {0, 0, -1, 0, 0, 0}, 5},
        {"a changed avoid list still needs its route", false, {0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d(ctl);
        guide(d, east_leg());
        std::int64_t t = 1000;
        double along = 0.0;
        std::uint64_t id = 0;
        if (c.off_route_reroute) {
            for (; id == 0 && along < 500.0; along += 10.0, t += 1000)
                id = test::need_route_id(d.fix(test::fix_along(east_shape(), along, t, 10.0, 60.0)));
        } else {
            d.fix(test::fix_along(east_shape(), along, t));
            id = test::need_route_id(ctl.set_avoid({"tolls"}));
        }
        ASSERT_NE(id, 0u);
        ASSERT_EQ(ctl.state(), NavState::Rerouting);
        std::size_t back_at = 0;
        for (std::size_t i = 0; i < c.aside.size(); ++i, along += 10.0, t += 1000) {
            NavFix f = test::fix_along(east_shape(), along, t, 10.0, c.aside[i] > 0.0 ? c.aside[i] : 0.0);
            if (c.aside[i] < 0.0) f.course = 270.0;
            const auto ev = d.fix(f);
            ASSERT_FALSE(ev.empty());
            EXPECT_EQ(ev.front().type(), "progress");
            if (back_at == 0 && test::count_type(ev, "state") == 1) {
                back_at = i;
                EXPECT_EQ(test::types(ev), (std::vector<std::string>{"progress", "state"}));
                EXPECT_EQ(ev.back().get<StateEvent>()->state, NavState::Guiding);
            } else {
                EXPECT_EQ(test::types(ev), std::vector<std::string>{"progress"}) << i;
            }
        }
        EXPECT_EQ(back_at, c.back_at);
        if (c.back_at == 0) {
            EXPECT_EQ(ctl.state(), NavState::Rerouting);
            continue;
        }
        // The route in use goes on as before: its late answer is stale, and
        // the drive arrives at its end.
        EXPECT_FALSE(ctl.inspect().requests.in_flight());
        const std::uint64_t generation = ctl.inspect().route_generation;
        EXPECT_TRUE(d.answer(id, test::route_answer({east_leg()})).empty());
        EXPECT_EQ(ctl.inspect().route_generation, generation);
        const auto rest = d.drive(east_shape(), along, 5000.0, t);
        EXPECT_EQ(test::count_type(rest, "arrive"), 1u);
        EXPECT_EQ(ctl.state(), NavState::Arrived);
    }
}

TEST(FixLoop, AgainstTheRoadCountsAsOffRouteOnlyAboveAgainstSpeed) {
    struct Case {
        double speed;
        double against_speed;
        bool against;   // the course (accuracy 5 m) weighs enough from 4 m/s
        bool reroutes;
    };
    for (const Case c : {Case{5.0, 3.0, true, true}, Case{4.5, 5.0, true, false}, Case{2.5, 3.0, false, false},
                         Case{2.5, 2.0, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s, against_speed " << c.against_speed);
        NavOptions o;
        o.against_speed = c.against_speed;
        NavController ctl(o);
        Driver d(ctl);
        guide(d, east_leg());
        std::int64_t t = 1000;
        bool asked = false;
        for (int i = 0; i < 10; ++i, t += 1000) {
            // On the road, heading west.
            NavFix f = test::fix_along(east_shape(), 300.0, t, c.speed);
            f.course = 270.0;
            auto ev = d.fix(f);
            asked = asked || test::need_route_id(ev) != 0;
            if (!asked) {
                ASSERT_TRUE(progress_in(ev));
                EXPECT_EQ(progress_in(ev)->snapped.against, c.against);
                EXPECT_LT(progress_in(ev)->snapped.off_m, 1.0);
            }
        }
        EXPECT_EQ(asked, c.reroutes);
    }
}

TEST(FixLoop, ReturnToRouteOncePerOffRouteRunWhileOffline) {
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        NavOptions o;
        o.reroute_gap_ms = std::numeric_limits<std::int64_t>::max();  // keep the run going
        NavController ctl(o);
        Driver d(ctl);
        guide(d, east_leg());
        std::int64_t t = 1000;
        d.fix(test::fix_along(east_shape(), 0.0, t));
        if (offline) {
            d.fail(test::need_route_id(ctl.set_avoid({"tolls"})));
            ASSERT_FALSE(ctl.inspect().requests.online());
        }
        // on, off x4, on x2, off x3
        const double aside[] = {0, 60, 60, 60, 60, 0, 0, 60, 60, 60};
        const bool notice[] = {false, true, false, false, false, false, false, true, false, false};
        double along = 10.0;
        for (std::size_t i = 0; i < std::size(aside); ++i, along += 10.0) {
            SCOPED_TRACE(i);
            auto ev = d.fix(test::fix_along(east_shape(), along, t += 1000, 10.0, aside[i]));
            ASSERT_EQ(test::count_type(ev, "progress"), 1u);
            const NavProgress* p = progress_in(ev);
            const bool expect_way = offline && aside[i] > 0.0;
            EXPECT_EQ(p->return_to_route.has_value(), expect_way);
            EXPECT_EQ(ctl.inspect().last_progress->return_to_route.has_value(), expect_way);
            EXPECT_EQ(test::count_type(ev, "return_to_route"), offline && notice[i] ? 1u : 0u);
            if (expect_way) {
                EXPECT_NEAR(p->return_to_route->distance_m, 60.0, 1.0);
                // Back north to the road.
                EXPECT_NEAR(std::fmod(p->return_to_route->bearing_deg + 180.0, 360.0), 180.0, 2.0);
            }
            if (const auto* r = test::first_of<ReturnToRouteEvent>(ev)) {
                EXPECT_EQ(r->distance_m, p->return_to_route->distance_m);
                EXPECT_EQ(r->bearing_deg, p->return_to_route->bearing_deg);
            }
            EXPECT_EQ(test::count_type(ev, "need_route"), 0u);
        }
    }
}

TEST(FixLoop, SpeedingStartsAfterItsDelayAndEndsAtTheLimit) {
    // One fix per second; speeds in km/h and what the fix emits.
    struct Step {
        double kph;
        const char* emits;  // "", "speeding", "speeding_ended"
    };
    const Step steps[] = {
        {60, ""}, {60, ""}, {60, ""}, {60, "speeding"},  // 3 s above limit plus margin
        {60, ""}, {53, ""},                               // within the margin: stays on
        {60, ""}, {45, "speeding_ended"},                 // at or below the limit: off
        {60, ""}, {60, ""}, {53, ""},                     // the run restarts after the margin
        {60, ""}, {60, ""}, {60, ""}, {60, "speeding"},
        {30, "speeding_ended"},
    };
    NavController ctl(NavOptions{});
    Driver d(ctl);
    guide(d, east_leg(50.0));
    std::int64_t t = 1000;
    double along = 0.0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const double mps = steps[i].kph / 3.6;
        auto ev = d.fix(test::fix_along(east_shape(), along, t, mps));
        t += 1000;
        along += mps;
        const bool on = std::string_view(steps[i].emits) == "speeding";
        const bool off = std::string_view(steps[i].emits) == "speeding_ended";
        EXPECT_EQ(test::count_type(ev, "speeding"), on ? 1u : 0u);
        EXPECT_EQ(test::count_type(ev, "speeding_ended"), off ? 1u : 0u);
        if (on) {
            const auto* s = test::first_of<SpeedingEvent>(ev);
            EXPECT_EQ(s->limit_kph, 50.0);
            EXPECT_NEAR(s->speed_kph, 60.0, 1e-9);
        }
    }
}

TEST(FixLoop, PoorFixesAreGuidedButNotCheckedForSpeeding) {
    NavController ctl(NavOptions{});
    Driver d(ctl);
    guide(d, east_leg(50.0));
    std::int64_t t = 1000;
    for (int i = 0; i < 8; ++i, t += 1000) {
        auto ev = d.fix(test::fix_along(east_shape(), 20.0 * i, t, 20.0, 0.0, 80.0));
        EXPECT_EQ(test::count_type(ev, "progress"), 1u);
        EXPECT_EQ(test::count_type(ev, "speeding"), 0u);
    }
    EXPECT_FALSE(ctl.inspect().motion_filter.last_fix);  // poor fixes do not reach the motion filter
}

TEST(FixLoop, CalmModeInSavingPowerOnly) {
    // Speeds in m/s, one fix per second; whether the progress is calm.
    struct Step {
        double speed;
        bool calm;
    };
    const Step steps[] = {
        {10, false}, {10, false}, {10, false}, {10, false}, {10, false}, {10, true},  // 5 s of calm conditions
        {7, true},                                                                    // 2 m/s lower while on
        {5.5, false},                                                                 // below: off at once
        {7, false},                                                                   // 8 m/s needed again
        {10, false},
    };
    for (Power power : {Power::Saving, Power::Full}) {
        SCOPED_TRACE(std::string(to_text(power)));
        NavOptions o;
        o.power = power;
        NavController ctl(o);
        Driver d(ctl);
        guide(d, east_leg());
        std::int64_t t = 1000;
        double along = 0.0;
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(i);
            auto ev = d.fix(test::fix_along(east_shape(), along, t, steps[i].speed));
            t += 1000;
            along += steps[i].speed;
            ASSERT_EQ(test::count_type(ev, "progress"), 1u);
            const bool expected = power == Power::Saving && steps[i].calm;
            EXPECT_EQ(progress_in(ev)->calm, expected);
            EXPECT_EQ(ctl.inspect().last_progress->calm, expected);
        }
    }
}

TEST(FixLoop, CalmModeNeedsDistanceToTheNextManeuver) {
    NavOptions o;
    o.power = Power::Saving;
    o.calm_after_ms = 0;
    NavController ctl(o);
    Driver d(ctl);
    guide(d, east_leg());
    // The arrival maneuver begins at 5000 m: calm only while more than 1000 m away.
    std::int64_t t = 1000;
    d.drive(east_shape(), 0.0, 3800.0, t, 400.0);
    EXPECT_TRUE(progress_in(d.fix(test::fix_along(east_shape(), 3900.0, t += 1000, 20.0)))->calm);
    EXPECT_FALSE(progress_in(d.fix(test::fix_along(east_shape(), 4100.0, t += 1000, 20.0)))->calm);
}

TEST(FixLoop, TrafficChecksAtTheirIntervalWhenRequestsMayBeSent) {
    struct Case {
        const char* name;
        bool answer_checks;
        bool offline_ticking;  // offline, the host ticks and a retry is pending
        std::vector<std::int64_t> asked_at;
    };
    const Case cases[] = {
        {"answered", true, false, {11000, 21000, 31000}},
        {"left unanswered", false, false, {11000}},
        {"offline with ticks", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavOptions o;
        o.traffic_check_ms = 10000;
        NavController ctl(o);
        Driver d(ctl);
        guide(d, east_leg());
        if (c.offline_ticking) {
            d.fix(test::fix_along(east_shape(), 0.0, 500));
            d.fail(test::need_route_id(ctl.set_avoid({"tolls"})));
            d.tick(500);  // the host ticks
        }
        std::vector<std::int64_t> asked_at;
        double along = 0.0;
        for (std::int64_t t = 1000; t <= 35000; t += 1000, along += 10.0) {
            auto ev = d.fix(test::fix_along(east_shape(), along, t));
            const auto* need = test::first_of<NeedRouteEvent>(ev);
            if (!need) continue;
            asked_at.push_back(t);
            EXPECT_EQ(need->purpose, RoutePurpose::traffic_check());
            EXPECT_EQ(need->request.alternatives, 0);
            EXPECT_EQ(need->request.stops.size(), 1u);
            ASSERT_TRUE(ctl.inspect().requests.pending());
            EXPECT_EQ(ctl.inspect().requests.pending()->left_s, ctl.inspect().last_progress->run_left_s);
            EXPECT_EQ(ctl.state(), NavState::Guiding);
            // The answer is judged elsewhere; here it only ends the request.
            if (c.answer_checks) d.answer(need->id, test::route_answer({east_leg()}));
        }
        EXPECT_EQ(asked_at, c.asked_at);
    }
}

TEST(FixLoop, AlternativesWindowClosesByDistanceOrTime) {
    struct Case {
        const char* name;
        double speed;
        std::int64_t closes_at;
    };
    // Offer stamped by the first fix at t = 1000.
    for (const Case c : {Case{"by distance (over 300 m)", 20.0, 17000}, Case{"by time (over 30 s)", 5.0, 32000}}) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d(ctl);
        StartParams p = test::start_for({east_leg()});
        p.alternatives = 1;
        auto id = test::need_route_id(d.start(p));
        test::AnswerExtras extras;
        extras.alternatives = {{test::simple_leg(test::turning_shape(kOrigin, 0.0, 2000.0, 90.0, 5000.0, 11))}};
        d.answer(id, test::route_answer({east_leg()}, extras));
        ASSERT_TRUE(ctl.inspect().offered_alternatives);
        std::int64_t closed = 0;
        double along = 0.0;
        for (std::int64_t t = 1000; t <= 40000 && !closed; t += 1000, along += c.speed) {
            auto ev = d.fix(test::fix_along(east_shape(), along, t, c.speed));
            if (t == 1000) {
                EXPECT_EQ(ctl.inspect().offered_alternatives->at, 1000);
            }
            if (const auto* a = test::first_of<AlternativesEvent>(ev)) {
                EXPECT_TRUE(a->routes.empty());
                closed = t;
            }
        }
        EXPECT_EQ(closed, c.closes_at);
        EXPECT_FALSE(ctl.inspect().offered_alternatives);
    }
}

TEST(FixLoop, AGoodFixAfterDeadReckoningWidensTheWindow) {
    for (bool extrapolated : {false, true}) {
        SCOPED_TRACE(extrapolated);
        // 10 m/s fading over 120 s carries the extrapolation 600 m further.
        NavOptions o;
        o.lost_decay_ms = 120000;
        NavController ctl(o);
        Driver d(ctl);
        guide(d, east_leg());
        d.fix(test::fix_along(east_shape(), 300.0, 1000));
        ASSERT_NEAR(ctl.inspect().snapper.reached_m, 300.0, 0.5);
        std::int64_t t = 2000;
        if (extrapolated) {
            // Ticks long after the last fix extrapolate along the leg to about 900 m.
            d.tick(200000);
            const DeadReckoning& dr = ctl.inspect().dead_reckoning;
            ASSERT_TRUE(dr.active());
            ASSERT_NEAR(dr.position_m(), 900.0, 1.0);
            // A poor fix while extrapolating is ignored altogether.
            EXPECT_TRUE(d.fix(test::fix_along(east_shape(), 350.0, 200500, 10.0, 0.0, 90.0)).empty());
            EXPECT_EQ(ctl.inspect().now, 200000);
            EXPECT_EQ(ctl.inspect().last->time, 1000);
            t = 201000;
        }
        // 950 m lies on a segment beginning beyond the 500 m window ahead of the last snap.
        auto ev = d.fix(test::fix_along(east_shape(), 950.0, t));
        const NavProgress* p = progress_in(ev);
        ASSERT_TRUE(p);
        EXPECT_FALSE(ctl.inspect().dead_reckoning.active());
        if (extrapolated) {
            EXPECT_NEAR(p->along_leg_m, 950.0, 0.5);
            EXPECT_LT(p->snapped.off_m, 0.5);
            EXPECT_EQ(ctl.inspect().snapper.slack_m, 0.0);
        } else {
            EXPECT_NEAR(p->along_leg_m, 900.0, 0.5);
            EXPECT_NEAR(p->snapped.off_m, 50.0, 1.0);
        }
    }
}

TEST(FixLoop, TimeNeverGoesBackAndOddValuesDoNotUpsetTheLoop) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t time;
        LngLat at;
        std::optional<double> speed;
        std::optional<double> accuracy;
        std::int64_t clock;
    };
    const LngLat on = test::fix_along(east_shape(), 100.0, 0).at;
    const Case cases[] = {
        {5000, on, 10.0, 5.0, 5000},
        {3000, on, 10.0, 5.0, 5000},  // older fix: the clock stays
        {kMin, on, 10.0, 5.0, 5000},
        {6000, {kNaN, kNaN}, 10.0, 5.0, 5000},  // an impossible position changes nothing, not even the clock
        {7000, on, kNaN, kNaN, 7000},
        {8000, {13.45, 52.6}, std::numeric_limits<double>::infinity(), 5.0, 8000},
        {kMax, {13.45, 52.6}, 10.0, 5.0, kMax},
        {kMax, {13.45, 52.6}, 10.0, 5.0, kMax},
        {kMin, {13.45, 52.6}, 10.0, 5.0, kMax},
    };
    NavOptions o;
    o.off_route_fixes = 1;
    o.off_route_ms = 0;
    NavController ctl(o);
    Driver d(ctl);
    guide(d, east_leg(50.0));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        auto ev = d.fix(test::fix_at(c.at, c.time, c.speed, 90.0, c.accuracy));
        EXPECT_EQ(ctl.inspect().now, c.clock);
        EXPECT_LE(test::count_type(ev, "progress"), 1u);
        EXPECT_FALSE(events_json(ev).empty());
    }
}

}  // namespace
}  // namespace vesk
