/*
 * Tests for MotionFilter, which merges gyro yaw rate and accelerometer samples with GNSS fixes.
 * `sample()` carries heading, speed and distance forward between fixes. `fix()` anchors speed and
 * heading to the receiver and uses the interval since the last fix to learn the gyro bias, the
 * gyro's sign (gain) and the device's mount angle. Each test builds a fresh filter, feeds 10 Hz
 * samples through `feed` and fixes through `fix`, then checks the public fields. Order matters: a
 * fix with speed and course makes the heading known, and the first sample only sets the time base.
 */
#include "core/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "wire/values.h"

namespace vesk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Samples every 100 ms after t0 up to and including t1.
void feed(MotionFilter& f, std::int64_t t0, std::int64_t t1, double yaw, double ax = 0.0, double ay = 0.0) {
    // Starting at t0 + 100 avoids repeating the sample at t0, so a 1000 ms span gives exactly 10
    // samples; a span shorter than 100 ms gives none.
    for (std::int64_t t = t0 + 100; t <= t1; t += 100) f.sample(t, yaw, ax, ay);
}

// Serializes the whole filter state as one JSON object for the snapshot test.
std::string json_of(const MotionFilter& f) {
    json::Writer w;
    write_json(w, f);
    return w.take();
}

// The step is the gap in seconds, clamped to [0, 0.5]; for example 3000 ms gives 0.5, so a rate of
// 10 turns the heading 5 degrees.
TEST(MotionSample, StepIsCappedAtHalfASecondAndNeverNegative) {
    struct Case {
        const char* name;
        std::int64_t gap_ms;
        double dt;
    };
    const Case cases[] = {
        {"short gap", 200, 0.2},
        {"exactly the cap", 500, 0.5},
        {"3 s gap", 3000, 0.5},
        {"time going back", -1000, 0.0},
        {"same time", 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionFilter f;
        // Speed 10 is above the 2 m/s a course needs to set the heading (see the 1.9 m/s case
        // further down), so course 0 becomes the heading.
        f.fix(0, 10.0, 0.0);  // heading known: 0
        // The first sample counts in the sums but advances nothing.
        f.sample(1000, -10.0, 0.0, 0.0);
        EXPECT_EQ(f.yaw_n, 1u);
        EXPECT_EQ(f.yaw_sum, -10.0);
        EXPECT_EQ(f.turned, 0.0);
        ASSERT_TRUE(f.heading);
        EXPECT_EQ(*f.heading, 0.0);

        // With yaw -10 and a 200 ms gap: turned = heading = 10 * 0.2 = 2 degrees, and yaw_int =
        // -2.
        f.sample(1000 + c.gap_ms, -10.0, 0.0, 0.0);
        EXPECT_EQ(f.last_time, 1000 + c.gap_ms);
        // A negative yaw rate turns the heading clockwise while the gain is unknown (taken as 1).
        EXPECT_NEAR(f.turned, 10.0 * c.dt, 1e-12);
        EXPECT_NEAR(*f.heading, 10.0 * c.dt, 1e-12);
        EXPECT_NEAR(f.yaw_int, -10.0 * c.dt, 1e-12);
    }
}

// 359 + 5 = 364 wraps to 4; then a rate of +20 for 0.5 s turns 10 degrees back: 4 - 10 = -6 wraps
// to 354.
TEST(MotionSample, HeadingWrapsIntoFullCircle) {
    MotionFilter f;
    f.fix(0, 10.0, 359.0);
    // Only sets the time base, so the next sample has a full 0.5 s step.
    f.sample(0, 0.0, 0.0, 0.0);
    f.sample(500, -10.0, 0.0, 0.0);  // +5 degrees
    EXPECT_NEAR(*f.heading, 4.0, 1e-9);
    f.sample(1000, 20.0, 0.0, 0.0);  // -10 degrees
    EXPECT_NEAR(*f.heading, 354.0, 1e-9);
}

TEST(MotionSample, YawRateNotFiniteChangesNothing) {
    MotionFilter f;
    f.fix(0, 0.0, 10.0);
    f.sample(100, 1.0, 0.5, 0.5);
    f.sample(200, 1.5, 0.5, 0.5);
    for (double yaw : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(yaw);
        // A full copy compared with operator== shows that no field moved, not even last_time, even
        // though this sample is 4.8 s later.
        const MotionFilter before = f;
        f.sample(5000, yaw, 1.0, 1.0);
        EXPECT_TRUE(f == before);
        EXPECT_EQ(f.last_time, 200);
    }
}

// The yaw rate is finite, so the sample still counts in both sums; only the non-finite
// acceleration is replaced by zero.
TEST(MotionSample, AccelerationNotFiniteCountsAsZero) {
    struct Case {
        double ax, ay;
    };
    for (const Case& c : {Case{kNaN, 1.0}, Case{1.0, kInf}, Case{kNaN, kNaN}}) {
        MotionFilter f;
        f.sample(100, 2.0, c.ax, c.ay);
        EXPECT_EQ(f.yaw_n, 1u);
        EXPECT_EQ(f.acc_n, 1u);
        EXPECT_EQ(f.acc[0], 0.0);
        EXPECT_EQ(f.acc[1], 0.0);
    }
}

// Learning needs a fix whose speed is strictly below 0.3 m/s; a fix without speed, or no fix at
// all, learns nothing.
TEST(MotionBias, LearntWhileStandingStill) {
    struct Case {
        const char* name;
        bool fix;
        std::optional<double> speed;
        bool learns;
    };
    const Case cases[] = {
        {"standing", true, 0.0, true},
        {"creeping below the limit", true, 0.29, true},
        {"at the limit", true, 0.3, false},
        {"driving", true, 10.0, false},
        {"fix without speed", true, std::nullopt, false},
        {"no fix yet", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionFilter f;
        if (c.fix) f.fix(0, c.speed, std::nullopt);
        for (int i = 1; i <= 20; ++i) f.sample(i * 100, 2.0, 0.0, 0.0);
        // Exponential smoothing with 0.05 per sample towards the raw rate.
        const double expected = c.learns ? 2.0 * (1.0 - std::pow(0.95, 20)) : 0.0;
        EXPECT_NEAR(f.bias, expected, 1e-12);
    }
}

// The expected biases fit a step of 0.2 times the difference between the mean raw rate and the
// rate implied by the course change (counter-clockwise positive). Straight: 0.2 * (1 - 0) = 0.2.
// From 90 to 91 the implied rate is -1, giving 0.2 * 2 = 0.4. From 0.5 to 359.5 the course changes
// -1 degree across north, implying +1 and giving 0. A 2 degree change, an interval of 200 or 5000
// ms, or either speed below 2 m/s leaves the bias alone.
TEST(MotionBias, LearntWhileDrivingStraight) {
    struct Case {
        const char* name;
        std::int64_t dt_ms;
        double s0, s1;
        double k0, k1;
        double bias;
    };
    // Raw yaw rate 1.0 throughout; gain unknown (1).
    const Case cases[] = {
        {"straight", 1000, 10, 10, 90, 90, 0.2},
        {"slight right drift", 1000, 10, 10, 90, 91, 0.4},
        {"slight left drift across north", 1000, 10, 10, 0.5, 359.5, 0.0},
        {"turning", 1000, 10, 10, 90, 92, 0.0},
        {"interval too short", 200, 10, 10, 90, 90, 0.0},
        {"interval too long", 5000, 10, 10, 90, 90, 0.0},
        {"too slow before", 1000, 1.9, 10, 90, 90, 0.0},
        {"too slow after", 1000, 10, 1.9, 90, 90, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionFilter f;
        f.fix(0, c.s0, c.k0);
        // dt_ms / 100 samples at raw rate 1.0 between the two fixes.
        feed(f, 0, c.dt_ms, 1.0);
        f.fix(c.dt_ms, c.s1, c.k1);
        EXPECT_NEAR(f.bias, c.bias, 1e-12);
        // Every good fix starts a new interval.
        EXPECT_EQ(f.yaw_n, 0u);
        EXPECT_EQ(f.acc_n, 0u);
        EXPECT_EQ(f.yaw_sum, 0.0);
        EXPECT_EQ(f.yaw_int, 0.0);
    }
}

// Drives one turn of `angle` degrees at 10 degrees per second and 10 m/s with a
// fix each second, the gyro reporting `sign` times the true yaw rate, then one
// straight second, which ends the turn.
std::int64_t drive_turn(MotionFilter& f, std::int64_t t, double& course, double angle, double sign) {
    // Right turns (positive angle) raise the course. The gyro reports -sign * rate because a
    // negative yaw rate turns clockwise. `seconds` = |angle| / 10, so 30 degrees gives three
    // turning seconds plus one straight second.
    const double rate = angle > 0 ? 10.0 : -10.0;
    const int seconds = static_cast<int>(std::fabs(angle) / 10.0);
    for (int i = 0; i < seconds; ++i) {
        feed(f, t, t + 1000, -sign * rate);
        t += 1000;
        course += rate;
        f.fix(t, 10.0, course);
    }
    feed(f, t, t + 1000, 0.0);
    t += 1000;
    f.fix(t, 10.0, course);
    return t;
}

// From these cases, a turn counts only when it is at least 20 degrees. The gain takes one sign
// only once at least three turns of that sign outnumber the other sign by three or more: 3 to 0
// and 4 to 1 are enough, while 2 to 0, 3 to 1 and 3 to 3 are not.
TEST(MotionGain, SignLearntFromTurns) {
    struct Case {
        const char* name;
        int turns_pos;  // turns seen by a gyro with the right sign
        int turns_neg;  // turns seen by a gyro reporting the opposite sign
        double angle;
        std::optional<double> gain;
    };
    const Case cases[] = {
        {"three right-way turns", 3, 0, 30, 1.0},
        {"three reversed turns", 0, 3, 30, -1.0},
        {"two reversed turns are not enough", 0, 2, 30, std::nullopt},
        {"equal numbers", 3, 3, 30, std::nullopt},
        {"three more reversed turns", 1, 4, 30, -1.0},
        {"two more reversed turns", 1, 3, 30, std::nullopt},
        {"turns below 20 degrees do not count", 0, 4, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionFilter f;
        f.sample(0, 0.0, 0.0, 0.0);
        f.fix(0, 10.0, 90.0);
        double course = 90.0;
        std::int64_t t = 0;
        // Left and right turns alternate.
        int n = 0;
        // `n` runs on across both loops, so directions keep alternating and the course swings
        // around 90 degrees instead of drifting.
        for (int i = 0; i < c.turns_pos; ++i) t = drive_turn(f, t, course, (n++ % 2 ? -c.angle : c.angle), 1.0);
        for (int i = 0; i < c.turns_neg; ++i) t = drive_turn(f, t, course, (n++ % 2 ? -c.angle : c.angle), -1.0);
        // Each turn ends with a straight second at raw rate 0 and an unchanged course, so the bias
        // stays at zero throughout.
        EXPECT_NEAR(f.bias, 0.0, 1e-12);
        ASSERT_EQ(f.gain.has_value(), c.gain.has_value());
        if (c.gain) {
            EXPECT_NEAR(*f.gain, *c.gain, 1e-9);
        }
    }
}

// Once the gain is negative, a positive raw rate of 10 for 0.5 s must turn the heading clockwise
// by 5 degrees, matching a right turn.
TEST(MotionGain, NegativeGainTurnsHeadingTheRightWay) {
    MotionFilter f;
    f.sample(0, 0.0, 0.0, 0.0);
    f.fix(0, 10.0, 90.0);
    double course = 90.0;
    std::int64_t t = 0;
    for (int i = 0; i < 3; ++i) t = drive_turn(f, t, course, i % 2 ? -30.0 : 30.0, -1.0);
    ASSERT_TRUE(f.gain);
    ASSERT_LT(*f.gain, 0.0);
    ASSERT_NEAR(*f.heading, course, 1e-9);
    // A right turn of 10 degrees per second, reported with the opposite sign.
    feed(f, t, t + 500, 10.0);
    EXPECT_NEAR(*f.heading, course + 5.0, 1e-6);
}

TEST(MotionGain, RatiosOutsideTheWindowAreIgnoredAndTheGainIsClamped) {
    struct Case {
        const char* name;
        double ratio;
        std::optional<double> gain;
    };
    const Case cases[] = {
        {"large ratio clamped", 1.5, 1.25},
        {"small ratio clamped", 0.6, 0.8},
        {"negative ratio", -0.9, -0.9},
        {"large negative ratio clamped", -1.9, -1.25},
        {"below the window", 0.4, std::nullopt},
        {"above the window", 2.1, std::nullopt},
        {"negative above the window", -2.5, std::nullopt},
        {"not a number", kNaN, std::nullopt},
        {"infinite", kInf, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionFilter f;
        for (int i = 0; i < 3; ++i) f.count_turn(c.ratio);
        ASSERT_EQ(f.gain.has_value(), c.gain.has_value());
        if (c.gain) {
            EXPECT_NEAR(*f.gain, *c.gain, 1e-12);
        }
        if (!c.gain) {
            EXPECT_EQ(f.turns_pos + f.turns_neg, 0u);
        }
    }
}

struct Push {
    double dv;     // speed change over one second, m/s
    double angle;  // the vehicle's forward axis in the device frame, radians
    double scale;  // measured magnitude relative to the true one
};

// Straight driving, one fix per second, samples at 10 Hz; returns the time of the last fix.
std::int64_t drive_pushes(MotionFilter& f, const std::vector<Push>& pushes, double v0 = 5.0) {
    f.sample(0, 0.0, 0.0, 0.0);
    f.fix(0, v0, 0.0);
    std::int64_t t = 0;
    double v = v0;
    for (const Push& p : pushes) {
        const double a = p.dv * p.scale;
        feed(f, t, t + 1000, 0.0, a * std::cos(p.angle), a * std::sin(p.angle));
        t += 1000;
        v += p.dv;
        f.fix(t, v, 0.0);
    }
    return t;
}

// From these cases, the mount needs three speed changes of at least 1 m/s (0.4 does not count)
// pointing the same way. The measured magnitude must stay within a window that accepts 1.99 times
// the true one but rejects 3 and 0.4. A braking push flips the measured vector, so it still agrees
// with -2.5.
TEST(MotionMount, LearntFromSpeedChanges) {
    const double pi = std::acos(-1.0);
    struct Case {
        const char* name;
        std::vector<Push> pushes;
        std::optional<double> mount;
    };
    const Case cases[] = {
        {"forward along x", {{1, 0, 1}, {1, 0, 1}, {1, 0, 1}}, 0.0},
        {"turned device", {{1, 1.0, 1}, {1, 1.0, 1}, {1, 1.0, 1}}, 1.0},
        // Braking pushes the sensor backwards: it counts with the opposite sign.
        {"speeding up and braking", {{1, -2.5, 1}, {-1, -2.5, 1}, {1, -2.5, 1}}, -2.5},
        {"two observations are not enough", {{1, 1.0, 1}, {1, 1.0, 1}}, std::nullopt},
        {"small speed changes do not count", {{0.4, 1.0, 1}, {0.4, 1.0, 1}, {0.4, 1.0, 1}}, std::nullopt},
        {"inconsistent directions", {{1, 0, 1}, {1, pi / 2, 1}, {1, pi, 1}}, std::nullopt},
        {"sensor three times too strong", {{1, 1.0, 3}, {1, 1.0, 3}, {1, 1.0, 3}}, std::nullopt},
        {"sensor too weak", {{1, 1.0, 0.4}, {1, 1.0, 0.4}, {1, 1.0, 0.4}}, std::nullopt},
        {"at twice the scale", {{1, 1.0, 1.99}, {1, 1.0, 1.99}, {1, 1.0, 1.99}}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionFilter f;
        drive_pushes(f, c.pushes);
        ASSERT_EQ(f.mount.has_value(), c.mount.has_value());
        if (c.mount) {
            EXPECT_NEAR(*f.mount, *c.mount, 1e-9);
        }
    }
}

// Each second the course moves 5 degrees while speed rises by 1 m/s, and none of these intervals
// is counted toward the mount.
TEST(MotionMount, TurnsDoNotTeachTheMount) {
    MotionFilter f;
    f.sample(0, 0.0, 0.0, 0.0);
    f.fix(0, 5.0, 0.0);
    double course = 0.0;
    for (int i = 1; i <= 4; ++i) {
        feed(f, (i - 1) * 1000, i * 1000, 0.0, 1.0, 0.0);
        course += 5.0;
        f.fix(i * 1000, 5.0 + i, course);
    }
    EXPECT_EQ(f.mount_n, 0u);
    EXPECT_FALSE(f.mount);
}

// Speed advances per 0.1 s sample and stays within [0, cap]; distance adds the mean of the old and
// new speed times the step. Capped case: 8, 8.5, 9.0, 9.5, then 9.6 for the last six steps,
// travelling 0.825 + 0.875 + 0.925 + 0.955 + 6 * 0.96 = 9.34 m. Braking: 8, 6, 4, 2, 0, travelling
// 0.7 + 0.5 + 0.3 + 0.1 = 1.6 m.
TEST(MotionSpeed, IntegratedBetweenFixesWithinBounds) {
    struct Case {
        const char* name;
        double forward_acc;
        double speed;
        double travelled;
    };
    // From 8 m/s at the fix, 1 s of samples at 10 Hz.
    const Case cases[] = {
        {"steady acceleration", 1.0, 9.0, 8.5},
        {"capped at 1.2 times the fix speed", 5.0, 9.6, 9.34},
        {"braking hard stops at 0", -20.0, 0.0, 1.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionFilter f;
        const std::int64_t t = drive_pushes(f, {{1, 1.0, 1}, {1, 1.0, 1}, {1, 1.0, 1}});
        ASSERT_TRUE(f.distance_known());
        // A fix resets the speed to the fix speed exactly and restarts `travelled` at zero; the
        // cap is 1.2 times that speed.
        ASSERT_EQ(*f.speed, 8.0);
        EXPECT_EQ(f.cap, 1.2 * 8.0);
        EXPECT_EQ(f.travelled, 0.0);
        // The learnt mount is 1.0 radian, so acceleration along that angle is all forward.
        feed(f, t, t + 1000, 0.0, c.forward_acc * std::cos(1.0), c.forward_acc * std::sin(1.0));
        EXPECT_NEAR(*f.speed, c.speed, 1e-9);
        EXPECT_NEAR(f.travelled, c.travelled, 1e-9);
    }
}

// Courses are wrapped into [0, 360): 370 becomes 10 and -90 becomes 270. The heading is set only
// when speed is at least 2 m/s. Without a speed, both speed and cap are empty or zero. last_fix
// keeps the raw speed and course as given.
TEST(MotionSpeed, FixSpeedAnchorsSpeedAndHeading) {
    struct Case {
        const char* name;
        std::optional<double> speed;
        std::optional<double> course;
        std::optional<double> expect_speed;
        double cap;
        std::optional<double> heading;
    };
    const Case cases[] = {
        {"moving with course", 10.0, 370.0, 10.0, 12.0, 10.0},
        {"negative course", 2.0, -90.0, 2.0, 2.4, 270.0},
        {"too slow for heading", 1.9, 90.0, 1.9, 1.2 * 1.9, std::nullopt},
        {"no course", 10.0, std::nullopt, 10.0, 12.0, std::nullopt},
        {"no speed", std::nullopt, 90.0, std::nullopt, 0.0, std::nullopt},
        // A negative speed is taken as standing rather than giving an empty speed range.
        {"negative speed", -3.0, 90.0, 0.0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionFilter f;
        f.fix(0, c.speed, c.course);
        EXPECT_EQ(f.speed, c.expect_speed);
        EXPECT_EQ(f.cap, c.cap);
        ASSERT_EQ(f.heading.has_value(), c.heading.has_value());
        if (c.heading) {
            EXPECT_NEAR(*f.heading, *c.heading, 1e-12);
        }
        ASSERT_TRUE(f.last_fix);
        EXPECT_EQ(f.last_fix->speed, c.speed);
        EXPECT_EQ(f.last_fix->course, c.course);
    }
}

TEST(MotionSpeed, FixWithoutSpeedStopsIntegrationButKeepsHeading) {
    MotionFilter f;
    const std::int64_t t = drive_pushes(f, {{1, 0.0, 1}, {1, 0.0, 1}, {1, 0.0, 1}});
    ASSERT_TRUE(f.distance_known());
    // A fix without speed clears the speed, which stops distance integration, while the learnt
    // mount and heading remain.
    f.fix(t + 1000, std::nullopt, std::nullopt);
    EXPECT_FALSE(f.distance_known());
    EXPECT_TRUE(f.mount);
    EXPECT_TRUE(f.heading);
    feed(f, t + 1000, t + 2000, 0.0, 1.0, 0.0);
    EXPECT_EQ(f.travelled, 0.0);
    EXPECT_FALSE(f.speed);
}

TEST(MotionJson, SnapshotForm) {
    // Keys come out in alphabetical order, doubles always carry a decimal point, and empty
    // optionals are written as null.
    EXPECT_EQ(json_of(MotionFilter{}),
              "{\"acc\":[0.0,0.0],\"acc_n\":0,\"bias\":0.0,\"cap\":0.0,\"gain\":null,\"gnss_abs\":0.0,"
              "\"heading\":null,\"last_fix\":null,\"last_time\":null,\"mount\":null,\"mount_abs\":0.0,"
              "\"mount_n\":0,\"mount_sum\":[0.0,0.0],\"ratio_neg\":0.0,\"ratio_pos\":0.0,\"speed\":null,"
              "\"travelled\":0.0,\"turn_gnss\":0.0,\"turn_gyro\":0.0,\"turn_s\":0.0,\"turned\":0.0,"
              "\"turns_neg\":0,\"turns_pos\":0,\"yaw_int\":0.0,\"yaw_n\":0,\"yaw_sum\":0.0}");

    // Every field gets a distinct non-default value, so each key is checked against its own field.
    // last_fix is written as an array of time, speed and course.
    MotionFilter f;
    f.last_time = -5;
    f.heading = 12.5;
    f.bias = -0.25;
    f.yaw_sum = 1.5;
    f.yaw_n = 3;
    f.acc = {0.5, -2.0};
    f.acc_n = 4;
    f.turned = 7.0;
    f.mount_sum = {1.0, 2.0};
    f.mount_n = 5;
    f.mount_abs = 3.0;
    f.gnss_abs = 4.0;
    f.turn_gyro = -1.0;
    f.turn_gnss = 2.0;
    f.turn_s = 6.0;
    f.yaw_int = 0.125;
    f.turns_pos = 1;
    f.turns_neg = 4;
    f.ratio_pos = 0.75;
    f.ratio_neg = 3.5;
    f.gain = -1.25;
    f.mount = 0.5;
    f.last_fix = MotionFix{1700000000000, std::nullopt, 90.0};
    f.speed = 8.0;
    f.cap = 9.6;
    f.travelled = 11.0;
    EXPECT_EQ(json_of(f),
              "{\"acc\":[0.5,-2.0],\"acc_n\":4,\"bias\":-0.25,\"cap\":9.6,\"gain\":-1.25,\"gnss_abs\":4.0,"
              "\"heading\":12.5,\"last_fix\":[1700000000000,null,90.0],\"last_time\":-5,\"mount\":0.5,"
              "\"mount_abs\":3.0,\"mount_n\":5,\"mount_sum\":[1.0,2.0],\"ratio_neg\":3.5,\"ratio_pos\":0.75,"
              "\"speed\":8.0,\"travelled\":11.0,\"turn_gnss\":2.0,\"turn_gyro\":-1.0,\"turn_s\":6.0,"
              "\"turned\":7.0,\"turns_neg\":4,\"turns_pos\":1,\"yaw_int\":0.125,\"yaw_n\":3,\"yaw_sum\":1.5}");
}

}  // namespace
}  // namespace vesk
