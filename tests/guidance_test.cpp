// The fix loop's watches on their own: each decides from a run of fixes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "engine/guidance.h"

namespace vesk {
namespace {

TEST(OffRouteRunTest, NeedsBothTheFixesAndTheTime) {
    OffRouteRun run;
    EXPECT_FALSE(run.count(1000, 3, 4000));  // one fix
    EXPECT_FALSE(run.count(2000, 3, 4000));
    EXPECT_FALSE(run.count(3000, 3, 4000));  // three fixes, but only 2 s
    EXPECT_TRUE(run.count(5000, 3, 4000));   // 4 s since the first
    EXPECT_EQ(run.fixes(), 4u);

    // Many fixes in a short time are not enough either.
    OffRouteRun burst;
    for (std::int64_t t = 0; t < 10; ++t) EXPECT_FALSE(burst.count(t * 100, 3, 4000));
}

TEST(OffRouteRunTest, EndingTheRunStartsTheCountAgain) {
    OffRouteRun run;
    run.count(0, 2, 1000);
    EXPECT_TRUE(run.count(1000, 2, 1000));
    run.end();
    EXPECT_EQ(run.fixes(), 0u);
    EXPECT_FALSE(run.count(50000, 2, 1000));  // the time counts from the new run's first fix
    EXPECT_TRUE(run.count(51000, 2, 1000));
}

TEST(OffRouteRunTest, TheGapDoublesPerReroutedRunUpToAMinuteAndAFixOnTheRouteClearsIt) {
    OffRouteRun run;
    EXPECT_TRUE(run.gap_passed(0, 10000));  // nothing asked yet
    run.rerouted(0);
    EXPECT_FALSE(run.gap_passed(9999, 10000));
    EXPECT_TRUE(run.gap_passed(10000, 10000));

    struct Case {
        std::uint32_t backoff;
        std::int64_t gap_ms;
    } cases[] = {{1, 20000}, {2, 40000}, {3, 60000}, {10, 60000}};
    for (const Case& c : cases) {
        OffRouteRun r;
        r.rerouted(0);
        for (std::uint32_t i = 0; i < c.backoff; ++i) r.backed_off();
        EXPECT_FALSE(r.gap_passed(c.gap_ms - 1, 10000)) << c.backoff;
        EXPECT_TRUE(r.gap_passed(c.gap_ms, 10000)) << c.backoff;
    }

    run.backed_off();
    run.backed_off();
    run.end();  // a new route keeps the back-off
    EXPECT_FALSE(run.gap_passed(39999, 10000));
    run.back_on_route();
    EXPECT_TRUE(run.gap_passed(10000, 10000));

    // A gap of a minute or more, or none, is taken as given.
    OffRouteRun wide;
    wide.rerouted(0);
    for (int i = 0; i < 5; ++i) wide.backed_off();
    EXPECT_TRUE(wide.gap_passed(90000, 90000));
    EXPECT_TRUE(wide.gap_passed(0, 0));
}

TEST(OffRouteRunTest, LettingTheNextThroughAndExtremeTimesNeverOverflow) {
    OffRouteRun run;
    run.rerouted(std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(run.gap_passed(std::numeric_limits<std::int64_t>::min(), 10000));
    run.let_next_through();
    EXPECT_EQ(run.last_reroute(), kLongAgoMs);
    EXPECT_TRUE(run.gap_passed(0, 10000));
    for (int i = 0; i < 3; ++i) run.count(std::numeric_limits<std::int64_t>::min(), 1, 0);
    EXPECT_TRUE(run.count(std::numeric_limits<std::int64_t>::max(), 1, std::numeric_limits<std::int64_t>::max()));
}

TEST(CalmWatchTest, OnAfterAnUnbrokenStretchWithALowerThresholdOnceOn) {
    CalmWatch calm;
    EXPECT_EQ(calm.threshold(20.0, 2.0), 20.0);
    EXPECT_FALSE(calm.step(true, 0, 3000));
    EXPECT_FALSE(calm.step(true, 2000, 3000));
    EXPECT_TRUE(calm.step(true, 3000, 3000));
    EXPECT_TRUE(calm.on());
    EXPECT_EQ(calm.threshold(20.0, 2.0), 18.0);

    // One fix where calm is not possible breaks the stretch.
    EXPECT_FALSE(calm.step(false, 4000, 3000));
    EXPECT_FALSE(calm.on());
    EXPECT_FALSE(calm.step(true, 5000, 3000));
    EXPECT_FALSE(calm.step(true, 7000, 3000));
    EXPECT_TRUE(calm.step(true, 8000, 3000));
    calm.drop();
    EXPECT_FALSE(calm.on());
}

TEST(SpeedingWatchTest, WarnsAfterTheDelayHoldsWithinTheMarginAndEndsAtTheLimit) {
    using Change = SpeedingWatch::Change;
    struct Step {
        std::optional<double> limit;
        std::optional<double> kph;
        std::int64_t time;
        Change expected;
    };
    // Limit 50, margin 5, 2 s above it before the warning.
    const std::vector<Step> steps = {
        {50, 56, 0, Change::None},        {50, 56, 1000, Change::None},
        {50, 56, 2000, Change::Started},  {50, 60, 3000, Change::None},     // already warned
        {50, 53, 4000, Change::None},     {50, 56, 5000, Change::None},     // within the margin: still in force
        {50, 50, 6000, Change::Ended},    {50, 56, 7000, Change::None},     // the delay starts again
        {50, 53, 8000, Change::None},     {50, 56, 9000, Change::None},     // the margin broke the stretch
        {50, 56, 11000, Change::Started}, {std::nullopt, 80, 12000, Change::Ended},  // no limit known
        {50, std::nullopt, 13000, Change::None},
    };
    SpeedingWatch watch;
    for (const Step& s : steps) EXPECT_EQ(watch.step(s.limit, s.kph, s.time, 5.0, 2000), s.expected) << s.time;
}

TEST(SpeedingWatchTest, LeavingTheRoadEndsAWarningOnce) {
    SpeedingWatch watch;
    EXPECT_EQ(watch.road_left(), SpeedingWatch::Change::None);
    watch.step(50, 70, 0, 5.0, 0);
    EXPECT_TRUE(watch.warning());
    EXPECT_EQ(watch.road_left(), SpeedingWatch::Change::Ended);
    EXPECT_EQ(watch.road_left(), SpeedingWatch::Change::None);
    // The delay starts again after the road was left.
    EXPECT_EQ(watch.step(50, 70, 1000, 5.0, 2000), SpeedingWatch::Change::None);
}

TEST(ArrivalWatchTest, SlowInsideTheRadiusForLongEnoughOrRightAtTheEnd) {
    struct Step {
        double leg_left_m;
        double along_m;
        double speed;
        std::int64_t time;
        bool serving;
        bool arrived;
    };
    // Radius 30 m, below 3 m/s for 5 s.
    const std::vector<Step> steps = {
        {100, 400, 10, 0, false, false},  // outside the radius
        {25, 475, 2, 1000, false, false}, {20, 480, 1, 5000, false, false},
        {20, 480, 1, 6000, false, true},  // 5 s slow inside the radius
        {20, 480, 8, 7000, false, false}, // too fast: the slow stretch ends
        {20, 480, 1, 8000, false, false}, {2, 498, 9, 9000, false, true},  // right at the end, whatever the speed
        {2, 0, 9, 10000, false, false},  // the leg's end at its start: not arrived by being there
        {2, 498, 1, 11000, true, false}, {20, 480, 1, 20000, true, false},  // a stop being served
    };
    ArrivalWatch watch;
    for (const Step& s : steps)
        EXPECT_EQ(watch.step({s.leg_left_m, s.along_m, s.speed}, s.time, 30.0, 3.0, 5000, s.serving), s.arrived)
            << s.time;
}

TEST(TrafficCheckClockTest, PacedFromTheFirstFixAndHeldWhileAskingIsNotAllowed) {
    TrafficCheckClock clock;
    EXPECT_FALSE(clock.due(1000, 60000, true));  // starts the clock
    EXPECT_FALSE(clock.due(60999, 60000, true));
    EXPECT_FALSE(clock.due(61000, 60000, false));  // due, but a request is in flight
    EXPECT_TRUE(clock.due(62000, 60000, true));
    EXPECT_FALSE(clock.due(121999, 60000, true));
    EXPECT_TRUE(clock.due(122000, 60000, true));
    clock.restart();
    EXPECT_FALSE(clock.due(500000, 60000, true));
    EXPECT_TRUE(clock.due(560000, 60000, true));
}

}  // namespace
}  // namespace vesk
