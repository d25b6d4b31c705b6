// Cost of one motion sample at 100 Hz, before and after calibration.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/motion.h"

namespace {

using vesk::MotionFilter;

// A filter that has learnt gain and mounting and holds a heading and a speed,
// so every sample takes the full path (heading and speed integration).
MotionFilter calibrated() {
    MotionFilter f;
    f.fix(0, 10.0, 90.0);
    f.gain = -1.05;
    f.mount = 0.7;
    f.bias = 0.02;
    return f;
}

void run(benchmark::State& state, MotionFilter f) {
    std::int64_t t = 0;
    double yaw = 0.5;
    for (auto _ : state) {
        t += 10;
        yaw = -yaw;  // keeps heading and speed near their anchors
        f.sample(t, yaw, 0.3, -0.2);
        benchmark::DoNotOptimize(f.heading);
    }
    benchmark::DoNotOptimize(f);
}

void BM_MotionSampleCalibrated(benchmark::State& state) { run(state, calibrated()); }
void BM_MotionSampleUncalibrated(benchmark::State& state) { run(state, MotionFilter{}); }

}  // namespace

BENCHMARK(BM_MotionSampleCalibrated);
BENCHMARK(BM_MotionSampleUncalibrated);

BENCHMARK_MAIN();
