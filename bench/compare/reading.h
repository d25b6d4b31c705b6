// Reading: the answer document against RapidJSON's and simdjson's DOMs, with
// every number checked for exactness first.
#pragma once

#include "compare/common.h"
#include "compare/by_turns.h"
#include "compare/documents.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// Exact numbers: each parser's doubles against the values written.

std::map<std::string, bool> g_exact;  // parser -> every checked number exact

// Parses the coordinates document and both route answers with json::parse_document, then compares
// every number against the values recorded with the documents. The result is one flag stored under
// "vesk". A failure in the first document leaves ok false, and the `ok && ...` steps that follow
// keep it false.
void check_ours() {
    bool ok = true;
    const Coordinates& c = coordinates();
    {
        const auto r = json::parse_document(c.text);
        // If parsing fails or there is no "coordinates" key, list is empty, and the check on the
        // next line sets ok to false.
        const auto list = r.document ? r.document->root().find("coordinates") : std::nullopt;
        ok = list && list->size() * 2 == c.values.size();
        std::size_t i = 0;
        // Without a list the loop walks the root's elements instead, but ok is already false, so
        // the body breaks on its first pass.
        for (const json::View p : list ? list->elements() : r.document->root().elements()) {
            if (!ok) break;
            auto it = p.elements().begin();
            // Each pair must hold exactly two f64 values equal to two consecutive recorded values.
            // For pair k, i is 2k, so the fourth pair is checked against values[6] and values[7].
            ok = p.size() == 2 && (*it).is_f64() && same((*it).f64(), c.values[i]) && (*++it).is_f64() &&
                 same((*it).f64(), c.values[i + 1]);
            i += 2;
        }
    }
    for (int points : {10000, 100000}) {
        const Answer& a = answer(points);
        const auto r = json::parse_document(a.text);
        std::optional<json::View> ms;
        // Maneuvers are taken from the first leg of trip.legs. When there is no "trip" key, "legs"
        // is looked up on the root. An empty legs list leaves ms empty, which fails the check.
        if (r.document)
            if (const auto legs = r.document->root().find("trip").value_or(r.document->root()).find("legs"))
                if (legs->size() > 0) ms = (*legs->elements().begin()).find("maneuvers");
        ok = ok && ms && ms->size() == a.lengths.size();
        std::size_t i = 0;
        for (const json::View m : ms ? ms->elements() : r.document->root().elements()) {
            if (!ok) break;
            // Both keys must be present, and their doubles must equal the recorded lengths[i] and
            // times[i].
            ok = m.find("length") && m.find("time") && same(*m.find("length")->as_f64(), a.lengths[i]) &&
                 same(*m.find("time")->as_f64(), a.times[i]);
            ++i;
        }
    }
    g_exact["vesk"] = ok;
}

// Runs the same checks with RapidJSON, using kParseFullPrecisionFlag so that its number parsing
// gives exact doubles rather than using its faster default path.
void check_rapidjson() {
    bool ok = true;
    const Coordinates& c = coordinates();
    {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(c.text.data(), c.text.size());
        // The pair count is checked before indexing. On a wrong count ok is false, so the loop
        // below does not run.
        ok = !d.HasParseError() && d["coordinates"].IsArray() && d["coordinates"].Size() * 2 == c.values.size();
        for (rapidjson::SizeType i = 0; ok && i < d["coordinates"].Size(); ++i) {
            const auto& p = d["coordinates"][i];
            ok = same(p[0].GetDouble(), c.values[2 * i]) && same(p[1].GetDouble(), c.values[2 * i + 1]);
        }
    }
    for (int points : {10000, 100000}) {
        const Answer& a = answer(points);
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(a.text.data(), a.text.size());
        ok = ok && !d.HasParseError();
        // A parse error ends the check, and the remaining answer size is skipped.
        if (!ok) break;
        const auto& ms = d["trip"]["legs"][0]["maneuvers"];
        // The loop is bounded by the parsed array's own size, and each maneuver is compared with
        // the recorded length and time at the same index.
        for (rapidjson::SizeType i = 0; ok && i < ms.Size(); ++i)
            ok = same(ms[i]["length"].GetDouble(), a.lengths[i]) && same(ms[i]["time"].GetDouble(), a.times[i]);
    }
    g_exact["RapidJSON"] = ok;
}

// Runs the same checks with simdjson's DOM. One parser is reused for all three documents. Each
// text is copied into a padded_string first, because simdjson reads its input from a padded
// buffer.
void check_simdjson() {
    bool ok = true;
    simdjson::dom::parser parser;
    const Coordinates& c = coordinates();
    {
        const simdjson::padded_string text(c.text);
        simdjson::dom::array pairs;
        // An error from the parse, a missing key or a wrong type passes through the chained
        // lookups. In each case the result is something other than SUCCESS.
        ok = parser.parse(text)["coordinates"].get_array().get(pairs) == simdjson::SUCCESS &&
             pairs.size() * 2 == c.values.size();
        std::size_t i = 0;
        for (simdjson::dom::element p : pairs) {
            if (!ok) break;
            double lng = 0.0, lat = 0.0;
            ok = p.at(0).get_double().get(lng) == simdjson::SUCCESS && p.at(1).get_double().get(lat) == simdjson::SUCCESS &&
                 same(lng, c.values[2 * i]) && same(lat, c.values[2 * i + 1]);
            ++i;
        }
    }
    for (int points : {10000, 100000}) {
        const Answer& a = answer(points);
        const simdjson::padded_string text(a.text);
        simdjson::dom::array ms;
        ok = ok && parser.parse(text)["trip"]["legs"].at(0)["maneuvers"].get_array().get(ms) == simdjson::SUCCESS;
        std::size_t i = 0;
        for (simdjson::dom::element m : ms) {
            if (!ok) break;
            double length = 0.0, time = 0.0;
            ok = m["length"].get_double().get(length) == simdjson::SUCCESS &&
                 m["time"].get_double().get(time) == simdjson::SUCCESS && same(length, a.lengths[i]) &&
                 same(time, a.times[i]);
            ++i;
        }
    }
    g_exact["simdjson"] = ok;
}

// ---------------------------------------------------------------------------
// Reading

const std::string& document(int which) { return which == 0 ? coordinates().text : answer(which).text; }

// Each turn times a batch of one side.
template <class Ours, class Theirs>
void paired(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
    // Runs f batch times and returns the mean CPU nanoseconds per call. The batch size is worked
    // out once from a single call of ours, and the same size is used for both sides.
    auto time = [](auto& f, std::size_t batch) {
        const double t0 = cpu_now_ns();
        for (std::size_t k = 0; k < batch; ++k) f();
        return (cpu_now_ns() - t0) / static_cast<double>(batch);
    };
    // Batches of about 200 us, so the clock's cost does not count.
    const double once = std::max(time(ours, 1), 1.0);
    // For example, if one call takes 1000 ns, the batch is 200 calls. A call longer than 200 us
    // gives a batch of 1. The 1 ns floor on once keeps the division finite.
    const std::size_t batch = std::max<std::size_t>(1, static_cast<std::size_t>(200'000.0 / once));
    by_turns(
        state, [&] { return time(ours, batch); }, [&] { return time(theirs, batch); }, static_cast<double>(batch));
}

// Times parse_document against RapidJSON's full-precision parse of the same text. Either side
// aborts on a parse error, so a failed parse is never timed as a fast one.
void BM_ReadRapidJson(benchmark::State& state, int which) {
    const std::string& text = document(which);
    paired(
        state,
        [&] {
            auto r = json::parse_document(text);
            if (!r.document) std::abort();
            benchmark::DoNotOptimize(r);
        },
        [&] {
            rapidjson::Document d;
            d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
            if (d.HasParseError()) std::abort();
            benchmark::DoNotOptimize(d);
        });
}

// The padded copy and the simdjson parser are made before timing, so only parsing is timed. The
// parser is reused across calls.
void BM_ReadSimdJson(benchmark::State& state, int which) {
    const std::string& source = document(which);
    const simdjson::padded_string text(source);
    simdjson::dom::parser parser;
    paired(
        state,
        [&] {
            auto r = json::parse_document(source);
            if (!r.document) std::abort();
            benchmark::DoNotOptimize(r);
        },
        [&] {
            simdjson::dom::element doc;
            if (parser.parse(text).get(doc) != simdjson::SUCCESS) std::abort();
            benchmark::DoNotOptimize(doc);
        });
}

}  // namespace
