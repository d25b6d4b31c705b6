// Parse and write speed on a document shaped like a long route answer:
// coordinate pairs and many short objects.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "json/parse.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

// Builds the benchmark input: four legs, each with 700 maneuver objects followed by 6000
// two-number arrays. All of it goes through the Writer, so the bytes are whatever that Writer
// emits.
std::string route_like_document() {
    vesk::json::Writer w;
    w.begin_object();
    w.key("legs").begin_array();
    // A fixed seed makes the numbers, and so the document bytes, the same on every run, which
    // keeps timings comparable between runs.
    std::uint64_t seed = 12345;
    auto next = [&]() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shifted seed is always below the divisor, so each call yields a double in [0, 1).
        // Callers scale it, e.g. next() * 360 gives a bearing below 360.
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (int leg = 0; leg < 4; ++leg) {
        w.begin_object();
        w.key("maneuvers").begin_array();
        for (int m = 0; m < 700; ++m) {
            w.begin_object()
                .key("bearing_after")
                .i64(static_cast<std::int64_t>(next() * 360))
                .key("distance_m")
                .f64(next() * 2000)
                .key("instruction")
                .string("Turn right onto Main Street")
                .key("time_s")
                .f64(next() * 120)
                .key("type")
                .string("turn")
                .end_object();
        }
        w.end_array();
        w.key("shape").begin_array();
        for (int p = 0; p < 6000; ++p) {
            w.begin_array().f64(13.0 + next()).f64(52.0 + next()).end_array();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

const std::string& document() {
    // Function-local static: the text is built on first use only and shared by every benchmark
    // here, so building it stays outside the timed loops.
    static const std::string doc = route_like_document();
    return doc;
}

void BM_Parse(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        auto r = vesk::json::parse(doc);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Parse);

void BM_Skip(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        vesk::json::Reader r(doc);
        r.skip();
        r.finish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Skip);

void BM_WriteValue(benchmark::State& state) {
    const std::string& doc = document();
    // Parses once, outside the loop, and dereferences the result without a check, so the generated
    // document must parse.
    const vesk::json::Value v = *vesk::json::parse(doc).value;
    std::string out;
    for (auto _ : state) {
        // clear() keeps the string's capacity, so after the first pass the loop times writing
        // rather than growing the buffer.
        out.clear();
        vesk::json::write_value(out, v);
        benchmark::DoNotOptimize(out.data());
    }
    // out still holds the last iteration's text, so its size is the bytes written by one
    // iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteValue);

void BM_WriteRecords(benchmark::State& state) {
    std::size_t bytes = 0;
    std::string reuse;
    for (auto _ : state) {
        // The Writer starts from the buffer handed back by take() in the previous pass, so
        // allocations are reused across iterations.
        vesk::json::Writer w(std::move(reuse));
        w.begin_array();
        for (int p = 0; p < 24000; ++p) {
            w.begin_object().key("lat").f64(52.0 + p * 1e-5).key("lng").f64(13.0 + p * 1.3e-5).end_object();
        }
        w.end_array();
        // Read before take() moves the buffer out of the Writer.
        bytes = w.str().size();
        reuse = w.take();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteRecords);

}  // namespace

BENCHMARK_MAIN();
