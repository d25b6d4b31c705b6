// Reading a large routing answer for the host: one leg of 10 000 shape points
// and 500 maneuvers with long spoken texts, parsed, read and written back.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "fixtures/polyline.h"
#include "json/parse.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "wire/route.h"
#include "wire/route_answer.h"

namespace {

// Repeats the phrase until the text reaches 180 bytes; each copy is added whole, so the result
// usually runs past 180, e.g. "Turn 7: " plus enough phrase copies to cross that size.
std::string long_text(int i, const char* what) {
    std::string s = std::string(what) + " " + std::to_string(i) + ": ";
    while (s.size() < 180) s += "continue along Kurfuerstendamm towards the city centre, ";
    return s;
}

std::string big_answer() {
    constexpr int kPoints = 10000;
    constexpr int kManeuvers = 500;
    std::vector<vesk::LngLat> shape;
    shape.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        // Points march steadily north-east with a small sine wobble in longitude, so consecutive
        // steps differ.
        shape.push_back({13.0 + i * 0.00013 + 0.00002 * std::sin(i * 0.1), 52.0 + i * 0.00007});
    }
    // Built by string concatenation, so keys keep this source order rather than any order a Writer
    // would impose.
    std::string a = R"({"trip":{"language":"en-US","units":"kilometers","legs":[{"shape":")";
    a += encode_polyline(shape);
    a += R"(","maneuvers":[)";
    for (int m = 0; m < kManeuvers; ++m) {
        if (m > 0) a += ',';
        // Each maneuver spans kPoints / kManeuvers = 20 shape points: maneuver 3 covers 60 to 80,
        // and the last ends at 10000, one past the final index 9999.
        const int begin = m * (kPoints / kManeuvers);
        a += R"({"type":)" + std::to_string(m % 30) + R"(,"instruction":")" + long_text(m, "Turn") +
             R"(","verbal_transition_alert_instruction":")" + long_text(m, "Soon") +
             R"(","verbal_pre_transition_instruction":")" + long_text(m, "Now") +
             R"(","verbal_post_transition_instruction":")" + long_text(m, "Then") +
             R"(","verbal_succinct_transition_instruction":"Turn right","street_names":["Main Street","B 96"],)"
             R"("begin_shape_index":)" + std::to_string(begin) + R"(,"end_shape_index":)" +
             std::to_string(begin + kPoints / kManeuvers) +
             R"(,"length":0.187,"time":13.4,"bearing_after":91,"lanes":[{"directions":["left"],"valid":false},)"
             R"({"directions":["straight"],"valid":true}],"toll":false,"highway":true})";
    }
    // Two speed-limit stretches and one tunnel give the attribute paths of the reader some work;
    // the trip-level summary and traffic close the object.
    a += R"(],"summary":{"length":93.5,"time":6700,"has_toll":false},)"
         R"("attributes":{"speed_limits":[[0,5000,50],[5000,9999,100]],"tunnels":[[100,200]]}}],)"
         R"("summary":{"length":93.5,"time":6700},"traffic":{"snapshot":"abc"}}})";
    return a;
}

const std::string& answer() {
    // Built once on first use and shared, so construction never lands inside a timed loop.
    static const std::string a = big_answer();
    return a;
}

void BM_RouteParseToJson(benchmark::State& state) {
    const std::string& a = answer();
    std::size_t out = 0;
    for (auto _ : state) {
        // As vesk_route_parse reads an answer for the host.
        vesk::json::Writer w;
        // Invalid UTF-8 would leave the writer empty; the generated answer is all ASCII, so
        // write_parsed runs on every pass.
        if (vesk::json::valid_utf8(a)) vesk::route::write_parsed(w, a);
        std::string s = w.take();
        out = s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
    // Reported once per run in KiB, from the input and from the last pass's output.
    state.counters["answer_kb"] = static_cast<double>(a.size()) / 1024.0;
    state.counters["output_kb"] = static_cast<double>(out) / 1024.0;
}

// The reader alone, on an already parsed answer (what the controller does).
void BM_RouteFromSuperroute(benchmark::State& state) {
    const std::string& a = answer();
    // Parsing happens before the loop so only the reader is timed.
    const auto parsed = vesk::json::parse_document(a);
    for (auto _ : state) {
        auto r = vesk::read_superroute_answer(parsed.document->root());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}

// The two halves around the reader: parsing the text, writing the route object.
void BM_ParseAnswer(benchmark::State& state) {
    const std::string& a = answer();
    for (auto _ : state) {
        auto parsed = vesk::json::parse_document(a);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}

void BM_WriteRoute(benchmark::State& state) {
    const std::string& a = answer();
    const auto parsed = vesk::json::parse_document(a);
    // The route is dereferenced below without a check, so the reader must succeed on this answer.
    const auto route = vesk::read_superroute_answer(parsed.document->root());
    vesk::json::Writer w;
    for (auto _ : state) {
        // clear() empties the Writer between passes, so each pass writes the route object once
        // into the same Writer.
        w.clear();
        vesk::write_json(w, *route.route);
        benchmark::DoNotOptimize(w.str().data());
    }
    // After the loop w holds one pass's output, so its size is the bytes written per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.size()));
}

void BM_DecodePolyline(benchmark::State& state) {
    std::vector<vesk::LngLat> shape;
    // A straight line with no wobble, encoded once outside the loop so only decoding is timed.
    for (int i = 0; i < 10000; ++i) shape.push_back({13.0 + i * 0.00013, 52.0 + i * 0.00007});
    const std::string text = encode_polyline(shape);
    for (auto _ : state) {
        auto pts = vesk::geo::decode_polyline(text);
        benchmark::DoNotOptimize(pts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// Results are shown in microseconds.
BENCHMARK(BM_RouteParseToJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteFromSuperroute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteRoute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePolyline)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
