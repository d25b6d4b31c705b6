// Progress reports: when they are due, what they hold, and when none is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/bodies.h"
#include "fixtures/trip.h"

namespace vesk {
namespace {

using test::Driver;

// Start point of the first leg of every chain; each later leg starts where the previous shape
// ends.
const LngLat kOrigin{13.4, 52.5};

// Builds one leg per given length in metres, all heading east (90) and joined end to end. Each leg
// gets the same further arguments to simple_leg, so tests that need another time set time_s
// afterwards.
std::vector<test::TestLeg> chain(const std::vector<double>& lengths) {
    std::vector<test::TestLeg> legs;
    LngLat at = kOrigin;
    for (double length : lengths) {
        // One shape point per 100 m plus one, never fewer than two. For example, 3000 m gives 31
        // points and 50 m gives max(2, 1) = 2.
        const std::size_t points = std::max<std::size_t>(2, static_cast<std::size_t>(length / 100.0) + 1);
        auto shape = test::straight_shape(at, 90.0, length, points);
        // The next leg starts at this leg's last point, so the chain has no gaps between legs.
        at = shape.back();
        legs.push_back(test::simple_leg(std::move(shape), 10.0, std::nullopt, std::nullopt));
    }
    return legs;
}

// An answer that carries its own (empty) stop list and no session switches reports on.
test::AnswerExtras reporting_answer() {
    // An empty list still counts as a stop list. In the routing tests' "plain answer" case, an
    // answer that leaves stops unset gives no reports at all.
    test::AnswerExtras x;
    x.stops = std::vector<NavStop>{};
    return x;
}

// Returns pointers into `events`, so the result is only valid while that vector lives and is not
// resized.
std::vector<const ReportEvent*> reports(const std::vector<Event>& events) {
    // Collects every report of a call, so a test can check there is at most one per call.
    std::vector<const ReportEvent*> out;
    for (const auto& e : events)
        if (const auto* r = e.get<ReportEvent>()) out.push_back(r);
    return out;
}

// The report of a call, which must be its last event.
const Report* last_report(const std::vector<Event>& events) {
    // Only the final event is checked. A report that appears earlier in the call gives null here.
    if (events.empty()) return nullptr;
    const auto* r = events.back().get<ReportEvent>();
    return r ? &r->body : nullptr;
}

// The body of a call's report as the host reads it; null when the call has none.
json::Value last_report_body(const std::vector<Event>& events) {
    // Tests check is_object() on the result to tell a missing report from a present one.
    const Report* report = last_report(events);
    return report ? test::body_value(*report) : json::Value();
}

TEST(Reports, OnePerIntervalAtTheEndOfTheCrossingFix) {
    NavOptions o;
    // A 60 s interval, counted on the host times that fixes carry.
    o.report_every_ms = 60000;
    NavController c{o};
    Driver d{c};
    const auto legs = chain({3000, 2000});
    const auto answered = d.start_with(legs, reporting_answer());
    // The answer call has no host time, so no report can be timed yet.
    EXPECT_TRUE(reports(answered).empty());  // no clock yet

    std::vector<std::int64_t> times;
    std::int64_t t = 100000;
    // 151 fixes 10 m apart, one per second of host time, from t = 100000 to t = 250000.
    for (double along = 0.0; along <= 1500.0; along += 10.0) {
        const auto ev = d.fix(test::fix_along(legs[0].shape, along, t));
        const auto rs = reports(ev);
        ASSERT_LE(rs.size(), 1u);
        if (!rs.empty()) {
            // Both helpers must point at the same body, which proves the report is the call's last
            // event.
            EXPECT_EQ(last_report(ev), &rs.front()->body);
            times.push_back(t);
        }
        t += 1000;
    }
    // At once for the new route, then every 60 s of host time.
    EXPECT_EQ(times, (std::vector<std::int64_t>{100000, 160000, 220000}));
}

TEST(Reports, BodyFromTheCurrentProgress) {
    NavController c{NavOptions{}};
    Driver d{c};
    const auto legs = chain({1000, 800});
    StartParams p = test::start_for(legs);
    // Order ids go only on the first stop and a stop number only on the second. The expected text
    // therefore shows "stop_number":null on the first stop and "order_ids":[] on the second.
    p.stops[0].order_ids = {7, 8};
    p.stops[1].stop_number = 2;
    d.answer(test::need_route_id(d.start(p)), test::route_answer(legs, reporting_answer()));
    const auto ev = d.fix(test::fix_along(legs[0].shape, 250, 5000));
    const json::Value body = last_report_body(ev);
    ASSERT_TRUE(body.is_object());
    // The expected numbers come from the controller's own progress, rounded with llround. The test
    // checks the layout and the rounding, not the distances themselves.
    const NavProgress& progress = *c.inspect().last_progress;
    // In the expected text the keys are sorted by name, both at the top level and inside each
    // stop.
    const std::string expected = std::string(R"({"estimated":false,"run_left_m":)") +
                                 std::to_string(std::llround(progress.run_left_m)) + R"(,"run_left_s":)" +
                                 std::to_string(std::llround(progress.run_left_s)) +
                                 R"(,"stops":[{"drive_s":)" + std::to_string(std::llround(progress.stop_etas_s[0])) +
                                 R"(,"order_ids":[7,8],"state":"pending","stop_number":null},{"drive_s":)" +
                                 std::to_string(std::llround(progress.stop_etas_s[1])) +
                                 R"(,"order_ids":[],"state":"pending","stop_number":2}],"time_ms":5000,"traffic":null})";
    EXPECT_EQ(json::to_string(body), expected);
    EXPECT_EQ(test::types(ev).back(), "report");
}

TEST(Reports, DrivingTimesAreRoundedHalfAwayFromZero) {
    struct Case {
        double leg_s;
        std::int64_t drive_s;
    };
    // 12.5 → 13 and 2.5 → 3 round half away from zero, not to even (to even would give 2 for 2.5).
    // 0.49999999999999994 is the largest double below 0.5 and must give 0. 1e300 is too large for
    // int64 and clamps to INT64_MAX.
    const Case cases[] = {{12.5, 13}, {12.4, 12}, {0.49999999999999994, 0}, {2.5, 3}, {1e300, INT64_MAX}};
    for (const Case& k : cases) {
        NavController c{NavOptions{}};
        Driver d{c};
        auto legs = chain({1000});
        // Sets the only leg's time, so the expected drive_s follows from it directly.
        legs[0].time_s = k.leg_s;
        d.start_with(legs, reporting_answer());
        // Before any fix the times come from the route itself.
        const auto ev = d.tick(1000);
        const json::Value body = last_report_body(ev);
        ASSERT_TRUE(body.is_object()) << k.leg_s;
        const json::Value& stop = (*body.find("stops")->as_array())[0];
        EXPECT_EQ(stop.find("drive_s")->as_i64(), k.drive_s) << k.leg_s;
        // With one leg and one stop, the time left for the whole run equals that stop's drive
        // time.
        EXPECT_EQ(body.find("run_left_s")->as_i64(), k.drive_s) << k.leg_s;
    }
}

TEST(Reports, AtOnceAfterAStopChangeEvenWithinTheInterval) {
    NavOptions o;
    o.continuous = true;
    // A ten-minute interval, so any report after the first fix within this test must come from the
    // stop change.
    o.report_every_ms = 600000;
    NavController c{o};
    Driver d{c};
    const auto legs = chain({1000, 800});
    d.start_with(legs, reporting_answer());
    std::int64_t t = 1000;
    const auto driven = d.drive(legs[0].shape, 0, 1000, t);
    // Reaching the end of leg one leaves s0 awaiting; it is completed only by the explicit
    // complete_stop below.
    ASSERT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Awaiting);
    ASSERT_EQ(reports(driven).size(), 1u);  // the new route's, at the first fix

    // Completing the stop reports at once, even though the ten-minute interval has not elapsed.
    const auto ev = c.complete_stop("s0");
    const json::Value body = last_report_body(ev);
    ASSERT_TRUE(body.is_object());
    const auto& entries = *body.find("stops")->as_array();
    ASSERT_EQ(entries.size(), 1u);  // the completed stop is behind
    EXPECT_EQ(*entries[0].find("state")->as_string(), "pending");
    // The next call within the interval has nothing new to say.
    EXPECT_TRUE(reports(d.tick(t)).empty());
}

TEST(Reports, NoneWhileTheStopsDisagreeWithTheRoute) {
    NavController c{NavOptions{}};
    Driver d{c};
    // start_for gives one stop per leg, presumably s0 to s2; completing s1 below leaves two stops
    // against three legs.
    const auto legs = chain({1000, 800, 600});
    d.start_with(legs, reporting_answer());
    // The first tick gives the host time, so the new route's report comes here.
    ASSERT_EQ(reports(d.tick(1000)).size(), 1u);
    // Without a fix no route is asked; the route keeps three legs for two stops.
    const auto ev = c.complete_stop("s1");
    EXPECT_EQ(c.state(), NavState::Guiding);
    EXPECT_TRUE(reports(ev).empty());
    // Even 200 s later no report is made while the stop count and the leg count disagree.
    EXPECT_TRUE(reports(d.tick(200000)).empty());
}

TEST(Reports, NoneWhileReroutingThenAtOnceForTheNewRoute) {
    NavController c{NavOptions{}};
    Driver d{c};
    const auto legs = chain({1000, 800, 600});
    d.start_with(legs, reporting_answer());
    std::int64_t t = 1000;
    // This fix, which the previous test lacks, lets completing s1 ask for a reroute instead of
    // staying in guiding.
    d.drive(legs[0].shape, 0, 100, t);
    const auto ev = c.complete_stop("s1");
    ASSERT_EQ(c.state(), NavState::Rerouting);
    EXPECT_TRUE(reports(ev).empty());
    // Two minutes later nothing is reported either, while the reroute is unanswered.
    EXPECT_TRUE(reports(d.tick(t + 120000)).empty());

    // Two legs for the two stops still ahead, so the answer can be taken.
    const auto rest = std::vector<test::TestLeg>{chain({1000, 1400})};
    const auto answered = d.answer(test::need_route_id(ev), test::route_answer(rest));
    ASSERT_EQ(c.state(), NavState::Guiding);
    const json::Value body = last_report_body(answered);
    ASSERT_TRUE(body.is_object());
    // Taking the answer reports at once, listing both stops that remain.
    EXPECT_EQ(body.find("stops")->as_array()->size(), 2u);
}

TEST(Reports, NoneAfterArrivalOrWhenSwitchedOff) {
    struct Case {
        const char* what;
        bool switch_off;
        bool arrive;
    };
    const Case cases[] = {{"arrived", false, true}, {"switched off", true, false}};
    for (const Case& k : cases) {
        NavOptions o;
        // A ten-minute interval, so within a drive only the new route's report at the first fix is
        // expected.
        o.report_every_ms = 600000;
        NavController c{o};
        Driver d{c};
        const auto legs = chain({1000});
        d.start_with(legs, reporting_answer());
        std::int64_t t = 1000;
        if (k.switch_off) {
            // Switching reports off emits no events of its own.
            EXPECT_TRUE(c.reports_off().empty());
        }
        // The "arrived" case drives the whole 1000 m leg; the other case stops halfway.
        const auto driven = d.drive(legs[0].shape, 0, k.arrive ? 1000 : 500, t);
        if (k.arrive) {
            ASSERT_EQ(c.state(), NavState::Arrived);
        }
        // Only the new route's report at the first fix, when reports are on.
        EXPECT_EQ(reports(driven).size(), k.switch_off ? 0u : 1u) << k.what;
        // In neither case does the drive end with a report, not even on the fix that arrives.
        EXPECT_FALSE(driven.back().is<ReportEvent>()) << k.what;
        // Ten minutes later, past the interval, still nothing is reported in either case.
        EXPECT_TRUE(reports(d.tick(t + 600000)).empty()) << k.what;
    }
}

TEST(Reports, TheAnswerCanSwitchReportsOff) {
    NavController c{NavOptions{}};
    Driver d{c};
    const auto legs = chain({1000});
    test::AnswerExtras x = reporting_answer();
    // The answer has a stop list, which would turn reports on, but progress = false keeps them
    // off.
    x.progress = false;
    d.start_with(legs, x);
    EXPECT_TRUE(reports(d.tick(1000)).empty());
}

}  // namespace
}  // namespace vesk
