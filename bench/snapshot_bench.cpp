// The cost of a session's snapshot beside the route it holds: for routes of
// 1k, 10k and 100k shape points as a real service answers them, the time of
// one vesk_route_answer (the route taken into use), of vesk_snapshot and of
// vesk_restore, and the snapshot's size against the answer's text.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "service_answer.h"
#include "vesk.h"
#include "winding_course.h"

namespace {

using vesk::LngLat;

void append_number(std::string& out, double d) {
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

std::string start_text(const std::vector<LngLat>& shape) {
    std::string s = "{\"from\":[";
    append_number(s, shape.front().lng);
    s += ',';
    append_number(s, shape.front().lat);
    s += "],\"stops\":[{\"id\":\"end\",\"at\":[";
    append_number(s, shape.back().lng);
    s += ',';
    append_number(s, shape.back().lat);
    return s + "]}]}";
}

std::uint64_t need_route_id(const char* events) {
    const char* at = std::strstr(events, "{\"id\":");
    return at ? std::strtoull(at + 6, nullptr, 10) : 0;
}

struct Sized {
    std::string answer;
    std::string start;
};

Sized sized(std::int64_t points) {
    const auto n = static_cast<std::size_t>(points);
    return {vesk::bench::service_answer(n), start_text(vesk::bench::winding_shape(n))};
}

// A session guiding along the route of the answer (one fix on it).
VeskController* guiding(const Sized& s) {
    VeskController* h = vesk_new(nullptr);
    char* started = vesk_start(h, s.start.c_str());
    const std::uint64_t id = need_route_id(started);
    vesk_free_string(started);
    vesk_free_string(vesk_route_answer(h, id, s.answer.c_str()));
    return h;
}

void BM_RouteAnswer(benchmark::State& state) {
    const Sized s = sized(state.range(0));
    VeskController* h = vesk_new(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        char* started = vesk_start(h, s.start.c_str());
        const std::uint64_t id = need_route_id(started);
        vesk_free_string(started);
        state.ResumeTiming();
        char* events = vesk_route_answer(h, id, s.answer.c_str());
        benchmark::DoNotOptimize(events);
        state.PauseTiming();
        vesk_free_string(events);
        state.ResumeTiming();
    }
    vesk_free(h);
    state.counters["answer_kb"] = static_cast<double>(s.answer.size()) / 1024.0;
}

void BM_Snapshot(benchmark::State& state) {
    const Sized s = sized(state.range(0));
    VeskController* h = guiding(s);
    std::size_t size = 0;
    for (auto _ : state) {
        char* text = vesk_snapshot(h);
        size = std::strlen(text);
        vesk_free_string(text);
    }
    vesk_free(h);
    state.counters["snapshot_kb"] = static_cast<double>(size) / 1024.0;
    state.counters["of_answer"] = static_cast<double>(size) / static_cast<double>(s.answer.size());
}

void BM_Restore(benchmark::State& state) {
    const Sized s = sized(state.range(0));
    VeskController* h = guiding(s);
    char* text = vesk_snapshot(h);
    for (auto _ : state) {
        VeskController* r = vesk_restore(text);
        benchmark::DoNotOptimize(r);
        vesk_free(r);
    }
    vesk_free_string(text);
    vesk_free(h);
}

BENCHMARK(BM_RouteAnswer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Restore)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
