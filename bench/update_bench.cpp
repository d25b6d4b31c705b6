// Cost of one fix (NavController::update plus writing its events) along legs
// of 1 000, 10 000 and 100 000 shape points. The cost per fix should not grow
// with the length of the leg: compare the per-iteration times of the three sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/controller.h"
#include "fixtures/trip.h"
#include "guided.h"
#include "winding_course.h"
#include "wire/events.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

struct Course {
    std::vector<LngLat> shape;
    std::string answer;
    NavLeg measured;
};

Course make_course(std::size_t points) {
    Course c;
    c.shape = winding_shape(points);
    c.measured = NavLeg::make(c.shape, {}, 0.0, 0.0);
    c.answer = test::route_answer({winding_leg(c.shape)});
    return c;
}

const Course& course(std::size_t points) { return course_once(points, make_course); }

std::unique_ptr<NavController> guiding(const Course& c) { return guiding_controller(c.shape, c.answer); }

void BM_Update(benchmark::State& state) {
    const std::size_t points = static_cast<std::size_t>(state.range(0));
    const Course& c = course(points);
    // Drive over the first 900 points only, so every size does the same work.
    const double lap_m = kSpacingM * 900.0;
    auto ctl = guiding(c);
    double along = 0.0;
    std::int64_t t = 1000;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (along > lap_m) {
            state.PauseTiming();
            ctl = guiding(c);
            along = 0.0;
            state.ResumeTiming();
        }
        const LegPlace place = c.measured.place_at(along);
        const NavFix f = steady_fix(place, t);
        std::vector<Event> events = ctl->update(f);
        std::string text = events_json(events);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
        along += kSpeed;
        t += 1000;
    }
    state.counters["bytes_per_fix"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_Update)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
