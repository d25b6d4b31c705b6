// Per-call cost through the C interface of a clock tick that extrapolates the
// position (dead reckoning by speed, one tick per second: ten 100 ms steps,
// progress, announcements, approach and the written events), on legs of
// 1 000 and 100 000 shape points, and of one motion sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/trip.h"
#include "guided.h"
#include "vesk.h"
#include "winding_course.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

struct Course {
    std::vector<LngLat> shape;
    std::string params;
    std::string answer;
};

Course make_course(std::size_t points) {
    Course c;
    c.shape = winding_shape(points);
    c.answer = test::route_answer({winding_leg(c.shape)});
    const LngLat end = c.shape.back();
    c.params = "{\"from\":[" + std::to_string(c.shape.front().lng) + "," + std::to_string(c.shape.front().lat) +
               "],\"stops\":[{\"id\":\"end\",\"at\":[" + std::to_string(end.lng) + "," + std::to_string(end.lat) +
               "]}]}";
    return c;
}

const Course& course(std::size_t points) { return course_once(points, make_course); }

void drop(char* text) { vesk_free_string(text); }

// A controller guiding on the course with one good fix at the start; the
// extrapolation neither fades nor stops within a lap.
VeskController* guiding(const Course& c) {
    VeskController* h = vesk_new(R"({"lost_decay_ms":100000000,"lost_max_m":10000000.0})");
    drop(vesk_start(h, c.params.c_str()));
    drop(vesk_route_answer(h, 1, c.answer.c_str()));
    const LngLat at = c.shape.front();
    drop(vesk_update(h, 0, at.lng, at.lat, kSpeed, 80.0, 5.0));
    return h;
}

void BM_TickDeadReckoning(benchmark::State& state) {
    const Course& c = course(static_cast<std::size_t>(state.range(0)));
    // One lap covers 900 points at 15 m/s, the same work for every size.
    const std::int64_t lap_ticks = static_cast<std::int64_t>(kSpacingM * 900.0 / kSpeed);
    VeskController* h = guiding(c);
    std::int64_t tick = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (++tick > lap_ticks) {
            state.PauseTiming();
            vesk_free(h);
            h = guiding(c);
            tick = 1;
            state.ResumeTiming();
        }
        // From the third tick on the position counts as lost (2 s).
        char* text = vesk_tick(h, 1000 + tick * 1000);
        bytes += std::char_traits<char>::length(text);
        benchmark::DoNotOptimize(text);
        vesk_free_string(text);
    }
    vesk_free(h);
    state.counters["bytes_per_tick"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_MotionSample(benchmark::State& state) {
    const Course& c = course(1000);
    VeskController* h = guiding(c);
    std::int64_t t = 0;
    double yaw = 0.5;
    for (auto _ : state) {
        t += 10;
        yaw = -yaw;
        char* text = vesk_motion(h, t, yaw, 0.3, -0.2);
        benchmark::DoNotOptimize(text);
        vesk_free_string(text);
    }
    vesk_free(h);
}

BENCHMARK(BM_TickDeadReckoning)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionSample);

}  // namespace

BENCHMARK_MAIN();
