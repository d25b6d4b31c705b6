#include "core/probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/geo.h"
#include "json/writer.h"
#include "wire/values.h"

namespace vesk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A point `m` metres north of (13.0, 0.0) along the meridian.
LngLat north(double m) { return LngLat{13.0, m / (geo::kEarthDiameterM / 2.0 * geo::kDegToRad)}; }

// Drives north at 10 m/s with a fix each second, as the fix loop does: every
// fix moves the odometer, then offers a sample snapped 3 m to the east.
// Returns the samples handed out at the end of the trip.
std::vector<ProbeSample> drive(Probes& p, double length_m) {
    for (int i = 0; i * 10.0 <= length_m; ++i) {
        const LngLat raw = north(i * 10.0);
        p.moved(raw);
        p.sample(i * 1000, 5.0, 10.0, 0.0, LngLat{raw.lng + 0.00003, raw.lat});
    }
    return p.finish();
}

TEST(Probes, EndsOfTheTripAreNeverHandedOut) {
    struct Case {
        const char* name;
        double length_m;
        std::size_t released;
    };
    // One sample every 50 m; only samples taken between 500 m and 500 m before the end go out.
    const Case cases[] = {
        {"short drive", 300, 0},
        {"just under 1 km", 990, 0},
        {"just over 1 km", 1020, 1},
        {"1.52 km", 1520, 11},
        {"3 km", 3020, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probes p;
        const std::vector<ProbeSample> out = drive(p, c.length_m);
        ASSERT_EQ(out.size(), c.released);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Taken after the first 500 m (50 s at 10 m/s), oldest first, 5 s apart.
            EXPECT_EQ(out[i].time, 50000 + static_cast<std::int64_t>(i) * 5000);
        }
        // Finishing empties everything, held samples included.
        EXPECT_TRUE(p.held.empty());
        EXPECT_TRUE(p.ready.empty());
        EXPECT_FALSE(p.position);
        EXPECT_FALSE(p.sampled_at);
        EXPECT_FALSE(p.flushed_at);
        EXPECT_EQ(p.odometer, 0.0);
    }
}

TEST(Probes, ReleasedOnlyAfterFiveHundredMetresMore) {
    Probes p;
    p.moved(north(0));
    p.moved(north(600));
    p.sample(1000, 5.0, 12.0, 0.0, north(600));
    p.moved(north(1090));
    EXPECT_TRUE(p.ready.empty());
    EXPECT_EQ(p.held.size(), 1u);
    // Positions off the route still drive the odometer.
    p.moved(north(1110));
    ASSERT_EQ(p.ready.size(), 1u);
    EXPECT_TRUE(p.held.empty());
}

TEST(Probes, AtMostOneSampleEveryFiveSecondsFromAccurateFixes) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;
        std::optional<double> accuracy;
        std::size_t taken;
    };
    const std::vector<std::int64_t> every_second{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000,
                                                 8000, 9000, 10000, 11000, 12000};
    const Case cases[] = {
        {"fixes each second", every_second, 5.0, 3},
        {"accuracy at the limit", every_second, 30.0, 3},
        {"accuracy above the limit", every_second, 31.0, 0},
        {"no accuracy", every_second, std::nullopt, 0},
        {"accuracy not a number", every_second, kNaN, 0},
        {"just under the interval", {0, 4999, 9998, 14997}, 5.0, 2},
        {"time going back", {10000, 4000, 14999, 15000}, 5.0, 2},
        {"times at the ends of the range", {kMin, kMax}, 5.0, 2},
        {"time jumping back across the range", {kMax, kMin}, 5.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probes p;
        for (std::int64_t t : c.times) p.sample(t, c.accuracy, 10.0, 90.0, north(0));
        EXPECT_EQ(p.held.size(), c.taken);
    }
}

TEST(Probes, SampleCarriesTheSnappedPositionAndTheFixValues) {
    Probes p;
    const LngLat raw{13.0005, 52.5005};
    const LngLat snapped{13.0001, 52.5002};
    p.moved(raw);
    p.sample(777, 4.0, std::nullopt, 181.5, snapped);
    ASSERT_EQ(p.held.size(), 1u);
    const ProbeSample& s = p.held.front().sample;
    EXPECT_EQ(s.lat, snapped.lat);
    EXPECT_EQ(s.lng, snapped.lng);
    EXPECT_EQ(s.time, 777);
    EXPECT_FALSE(s.speed);
    EXPECT_EQ(s.course, 181.5);
    EXPECT_EQ(p.sampled_at, 777);
}

TEST(Probes, PeriodicHandOutEveryMinute) {
    Probes p;
    for (int i = 0; i <= 200; ++i) {
        p.moved(north(i * 10.0));
        p.sample(i * 1000, 5.0, 10.0, 0.0, north(i * 10.0));
    }
    ASSERT_FALSE(p.ready.empty());
    const std::size_t ready = p.ready.size();
    const std::size_t held = p.held.size();
    const double odometer = p.odometer;

    EXPECT_TRUE(p.hand_out(200000).empty());  // starts the clock
    EXPECT_EQ(p.flushed_at, 200000);
    EXPECT_TRUE(p.hand_out(259999).empty());
    EXPECT_TRUE(p.hand_out(100000).empty());  // time going back hands nothing out
    EXPECT_EQ(p.flushed_at, 200000);
    EXPECT_EQ(p.hand_out(260000).size(), ready);
    EXPECT_EQ(p.flushed_at, 260000);
    // Only the ready list is handed out; the odometer and held samples stay.
    EXPECT_TRUE(p.ready.empty());
    EXPECT_EQ(p.held.size(), held);
    EXPECT_EQ(p.odometer, odometer);
    EXPECT_TRUE(p.position);
    EXPECT_TRUE(p.hand_out(400000).empty());
    EXPECT_EQ(p.flushed_at, 400000);
}

TEST(Probes, JsonForm) {
    struct Case {
        ProbeSample sample;
        const char* text;
    };
    const Case cases[] = {
        {{12.5, 90.0, 1234, 52.5, 13.25}, "{\"course\":90.0,\"lat\":52.5,\"lng\":13.25,\"speed\":12.5,\"time\":1234}"},
        {{std::nullopt, std::nullopt, -7, -0.5, 0.0},
         "{\"course\":null,\"lat\":-0.5,\"lng\":0.0,\"speed\":null,\"time\":-7}"},
    };
    for (const Case& c : cases) {
        json::Writer w;
        write_json(w, c.sample);
        EXPECT_EQ(w.str(), c.text);
    }
}

}  // namespace
}  // namespace vesk
