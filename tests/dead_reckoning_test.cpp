// Dead reckoning through its own interface: the speed path (fading, held in
// tunnels, bounded), the sensor path and when stale or unusable sensors hand
// over to the speed path, the freshness of motion samples, and the snapping
// window a good fix gets after an estimate.
#include "engine/dead_reckoning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vesk {
namespace {

// Metres to degrees on the equator (12742017.6 * pi / 360 metres per degree).
constexpr double kMetresPerDegree = 111194.92664455873;

LngLat at_m(double east, double north) { return {east / kMetresPerDegree, north / kMetresPerDegree}; }

// 2000 m east along the equator, a point every 100 m (segment k from k*100 m).
NavLeg east_leg() {
    std::vector<LngLat> shape;
    for (int k = 0; k <= 20; ++k) shape.push_back(at_m(100.0 * k, 0.0));
    return NavLeg::make(std::move(shape), {}, 0.0, 0.0);
}

// East to 520 m, then 1000 m north, a point every 20 m.
NavLeg corner_leg() {
    std::vector<LngLat> shape;
    for (int k = 0; k <= 26; ++k) shape.push_back(at_m(20.0 * k, 0.0));
    for (int k = 1; k <= 50; ++k) shape.push_back(at_m(520.0, 20.0 * k));
    return NavLeg::make(std::move(shape), {}, 0.0, 0.0);
}

NavOptions reckoning_options(double max_m = 2000.0, std::int64_t decay_ms = 30000) {
    NavOptions o;
    o.lost_max_m = max_m;
    o.lost_decay_ms = decay_ms;
    return o;
}

// A motion filter that has learnt its mounting: it gives the distance
// travelled and the speed; with `heading`, also a trusted heading.
MotionFilter sensors(std::int64_t last_sample, double travelled, double speed,
                     std::optional<double> heading = std::nullopt) {
    MotionFilter f;
    f.last_time = last_sample;
    f.mount = 0.0;
    f.speed = speed;
    f.travelled = travelled;
    if (heading) {
        f.gain = 1.0;
        f.heading = heading;
    }
    return f;
}

const LegInUse kLeg{0, 1};
// The last good fix at 0 ms, 10 m/s, snapped 100 m along the leg.
const ReckoningStart kFrom{0, 10.0, 100.0};

TEST(Reckoning, BySpeedFadesToAHaltHoldsInTunnelsAndStaysWithinItsBounds) {
    struct Case {
        const char* what;
        std::vector<TunnelStretch> tunnels;
        double max_m;
        double from_m;
        std::int64_t t;
        double position_m;
        double speed;  // of the last step
    };
    // Fading linearly to nothing over 30 s from 10 m/s: 10 * (T - T^2 / 60) metres after T s, 150 m in all.
    const Case cases[] = {
        {"fading, after 1 s", {}, 2000.0, 100.0, 1000, 100.0 + 10.0 * (1.0 - 1.0 / 60.0), 10.0 * (1.0 - 0.95 / 30.0)},
        {"fading, at rest once faded", {}, 2000.0, 100.0, 60000, 250.0, 0.0},
        // A tunnel from the start to 500 m: 10 m/s held there, fading only from its end (at 40 s).
        {"in a tunnel", {{0, 5}}, 2000.0, 100.0, 20000, 300.0, 10.0},
        {"after a tunnel", {{0, 5}}, 2000.0, 100.0, 100000, 650.0, 0.0},
        {"no further than the most allowed", {}, 100.0, 100.0, 60000, 200.0, 0.0},
        {"no further than the leg's end", {{0, 20}}, 2000.0, 1900.0, 60000, -1.0, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavLeg leg = east_leg();
        leg.tunnels = c.tunnels;
        DeadReckoning dr;
        const Reckoned r = dr.advance(c.t, leg, kLeg, ReckoningStart{0, 10.0, c.from_m}, MotionFilter{},
                                      reckoning_options(c.max_m));
        const double expected = c.position_m < 0.0 ? leg.length() : c.position_m;
        // The leg's points lie within a millimetre of their round distances.
        EXPECT_NEAR(r.at.along_m, expected, 1e-3);
        EXPECT_NEAR(dr.position_m(), r.at.along_m, 0.0);
        EXPECT_NEAR(r.speed, c.speed, 1e-9);
        EXPECT_EQ(r.at.off_m, 0.0);
        EXPECT_FALSE(r.at.against);
        EXPECT_TRUE(dr.active());
    }
}

TEST(Reckoning, CarriesOnAlongItsLegAndStartsAfreshOnAnother) {
    const NavLeg leg = east_leg();
    const NavOptions o = reckoning_options();
    NavLeg tunnel = east_leg();
    tunnel.tunnels = {{0, 5}};
    for (const NavLeg* l : std::vector<const NavLeg*>{&leg, &tunnel}) {
        // Ticks every second carry the estimate exactly as one tick at the end does.
        DeadReckoning once, ticked;
        const double whole = once.advance(60000, *l, kLeg, kFrom, MotionFilter{}, o).at.along_m;
        double step = 0.0;
        for (std::int64_t t = 3000; t <= 60000; t += 1000)
            step = ticked.advance(t, *l, kLeg, kFrom, MotionFilter{}, o).at.along_m;
        EXPECT_NEAR(step, whole, 1e-9);
    }
    // A new route, or the next leg, starts from where the last fix was snapped on it.
    for (const LegInUse other : {LegInUse{0, 2}, LegInUse{1, 1}}) {
        DeadReckoning dr;
        dr.advance(30000, leg, kLeg, kFrom, MotionFilter{}, o);
        const ReckoningStart later{29000, 10.0, 1000.0};
        EXPECT_NEAR(dr.advance(30000, leg, other, later, MotionFilter{}, o).at.along_m,
                    1000.0 + 10.0 * (1.0 - 1.0 / 60.0), 1e-6);
        EXPECT_EQ(dr.on(), other);
    }
    // An estimate that was ended starts afresh too.
    DeadReckoning dr;
    dr.advance(30000, leg, kLeg, kFrom, MotionFilter{}, o);
    dr.end();
    EXPECT_FALSE(dr.active());
    EXPECT_NEAR(dr.advance(1000, leg, kLeg, kFrom, MotionFilter{}, o).at.along_m, 100.0 + 10.0 * (1.0 - 1.0 / 60.0),
                1e-6);
}

TEST(Reckoning, BySensorsOnlyWhileTheirSamplesAreFreshAndUsable) {
    // At 2 s after the last fix the speed path gives 10 * (2 - 4/60) m; the sensors measured 30 m at 8 m/s.
    const double by_speed = 100.0 + 10.0 * (2.0 - 4.0 / 60.0);
    const double by_sensors = 130.0;
    struct Case {
        const char* what;
        bool motion_on;
        std::int64_t last_sample;
        bool mount_known;
        double position_m;
    };
    const Case cases[] = {
        {"fresh", true, 2000, true, by_sensors},
        {"a second before the tick", true, 1000, true, by_sensors},
        {"a second and a millisecond before", true, 999, true, by_speed},
        {"a second after the tick", true, 3000, true, by_sensors},
        {"a second and a millisecond after", true, 3001, true, by_speed},
        {"sensors not used", false, 2000, true, by_speed},
        {"mounting not learnt", true, 2000, false, by_speed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavOptions o = reckoning_options();
        o.motion = c.motion_on;
        MotionFilter f = sensors(c.last_sample, 30.0, 8.0);
        if (!c.mount_known) f.mount.reset();
        DeadReckoning dr;
        const Reckoned r = dr.advance(2000, east_leg(), kLeg, kFrom, f, o);
        EXPECT_NEAR(r.at.along_m, c.position_m, 1e-6);
        if (c.position_m == by_sensors) {
            EXPECT_EQ(r.speed, 8.0);
        }
    }

    // Each tick adds only what was travelled since the one before.
    DeadReckoning dr;
    const NavLeg leg = east_leg();
    dr.advance(2000, leg, kLeg, kFrom, sensors(2000, 30.0, 8.0), reckoning_options());
    EXPECT_NEAR(dr.advance(3000, leg, kLeg, kFrom, sensors(3000, 45.0, 8.0), reckoning_options()).at.along_m, 145.0,
                1e-9);
}

TEST(Reckoning, StopsWhereTheRoadTurnsAwayFromTheSensorsHeading) {
    const NavLeg leg = corner_leg();
    const double corner = leg.cum[26];
    const NavOptions o = reckoning_options();
    // Heading east, the road turns north at 520 m: neither path goes round the corner.
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "by sensors" : "by speed");
        MotionFilter f = sensors(60000, 1000.0, 10.0, 90.0);
        if (!fresh) f.mount.reset();  // the heading is still known: the speed path uses it
        DeadReckoning dr;
        // 40 m/s fading over 30 s would carry the speed path 600 m; the sensors measured 1000 m.
        const double at = dr.advance(60000, leg, kLeg, ReckoningStart{0, 40.0, 102.0}, f, o).at.along_m;
        EXPECT_LT(at, corner);
        EXPECT_GT(at, corner - 5.0 - 1e-9);
    }
    // Without a trusted heading the estimate follows the road round the corner.
    MotionFilter f = sensors(60000, 1000.0, 10.0, 90.0);
    f.gain.reset();
    DeadReckoning dr;
    EXPECT_NEAR(dr.advance(60000, leg, kLeg, kFrom, f, o).at.along_m, 1100.0, 1e-6);
}

TEST(MotionFreshness, ASampleCountsWithinASecondEitherWay) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::optional<std::int64_t> last_sample;
        std::int64_t time;
        bool motion_on;
        bool fresh;
    };
    const Case cases[] = {
        {5000, 5000, true, true},    {4000, 5000, true, true},  {6000, 5000, true, true},
        {3999, 5000, true, false},   {6001, 5000, true, false}, {std::nullopt, 5000, true, false},
        {5000, 5000, false, false},  {kMin, kMax, true, false}, {kMax, kMin, true, false},
        {kMax, kMax - 1000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.last_sample ? *c.last_sample : -1) << " at " << c.time);
        MotionFilter f = sensors(0, 0.0, 0.0, 45.0);
        f.last_time = c.last_sample;
        EXPECT_EQ(motion_fresh(f, c.motion_on, c.time), c.fresh);
        EXPECT_EQ(motion_heading(f, c.motion_on, c.time), c.fresh ? std::optional<double>(45.0) : std::nullopt);
        // The heading is trusted only once the gyro's gain is known, however fresh.
        f.gain.reset();
        EXPECT_EQ(motion_heading(f, c.motion_on, c.time), std::nullopt);
    }
}

TEST(Reckoning, AGoodFixWidensTheSnappingWindowOverTheEstimate) {
    const NavLeg leg = east_leg();
    struct Case {
        const char* what;
        bool estimated;
        const NavLeg* snapped_to;
        LegInUse on;
        double reached_before;
        // The snapper afterwards.
        double reached_m;
        double slack_m;
    };
    // The estimate runs from 150 m to 400 m.
    const Case cases[] = {
        {"estimate ahead of the last snap", true, &leg, kLeg, 150.0, 150.0, 250.0},
        {"last snap ahead of the estimate", true, &leg, kLeg, 700.0, 400.0, 300.0},
        {"estimate on another route", true, &leg, LegInUse{0, 2}, 150.0, 150.0, 0.0},
        {"estimate on another leg", true, &leg, LegInUse{1, 1}, 150.0, 150.0, 0.0},
        {"nothing snapped", true, nullptr, kLeg, 150.0, 150.0, 0.0},
        {"no estimate", false, &leg, kLeg, 150.0, 150.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeadReckoning dr;
        if (c.estimated) {
            // In a tunnel the speed holds: 25 s at 10 m/s.
            NavLeg tunnel = leg;
            tunnel.tunnels = {{0, 20}};
            ASSERT_NEAR(dr.advance(25000, tunnel, kLeg, ReckoningStart{0, 10.0, 150.0}, MotionFilter{},
                                   reckoning_options())
                            .at.along_m,
                        400.0, 1e-6);
        }
        LegSnapper snapper;
        snapper.reached_m = c.reached_before;
        snapper.last_seg = segment_at_or_before(leg, c.reached_before);
        dr.end_at_good_fix(c.snapped_to, c.on, snapper);
        EXPECT_NEAR(snapper.reached_m, c.reached_m, 1e-6);
        EXPECT_NEAR(snapper.slack_m, c.slack_m, 1e-6);
        EXPECT_EQ(snapper.last_seg, segment_at_or_before(leg, c.reached_m));
        EXPECT_FALSE(dr.active());
    }
}

}  // namespace
}  // namespace vesk
