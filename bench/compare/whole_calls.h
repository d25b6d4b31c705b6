// Whole calls as a host makes them, against the RapidJSON route program.
#pragma once

#include "compare/common.h"
#include "compare/by_turns.h"
#include "compare/fix_loop.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// Whole calls, as a host makes them: the answer reader and the answer call
// against the same job done with RapidJSON, the stop calls at growing stop
// counts, the memory each large call takes, and a fleet of handles.

// The sizes of the whole-call rows: winding courses of that many points
// (a maneuver, spoken texts and a speed limit every 100 points).
constexpr int kWholeSizes[] = {1000, 10000, 50000, 100000, 200000};
constexpr int kStopCounts[] = {100, 1000, 10000};

std::string size_name(int points) { return std::to_string(points / 1000) + "k"; }

// The RapidJSON route program (bench/rapidjson_route.h), shared with host_calls.
using bench::rj::malloc_copy;
using bench::rj::rj_route_answer;
using bench::rj::rj_route_parse;

// Ours and the other side by turns, each call timed alone in CPU time of this
// thread, after an untimed preparation of its own; the figures are medians.
template <class OursReady, class Ours, class TheirsReady, class Theirs>
void paired_calls(benchmark::State& state, OursReady&& ours_ready, Ours&& ours, TheirsReady&& theirs_ready,
                  Theirs&& theirs) {
    auto timed = [](auto& ready, auto& call) {
        ready();
        const double t0 = cpu_now_ns();
        call();
        return cpu_now_ns() - t0;
    };
    by_turns(
        state, [&] { return timed(ours_ready, ours); }, [&] { return timed(theirs_ready, theirs); }, 1.0);
}

void BM_WholeRouteParse(benchmark::State& state, int points) {
    const std::string& text = course(static_cast<std::size_t>(points)).answer;
    auto nothing = [] {};
    paired_calls(
        state, nothing,
        [&] {
            char* out = vesk_route_parse(text.c_str());
            benchmark::DoNotOptimize(out);
            vesk_free_string(out);
        },
        nothing,
        [&] {
            char* out = rj_route_parse(text);
            benchmark::DoNotOptimize(out);
            std::free(out);
        });
}

// The reading part alone, against simdjson's DOM.
void BM_WholeRouteRead(benchmark::State& state, int points) {
    const std::string& source = course(static_cast<std::size_t>(points)).answer;
    const simdjson::padded_string text(source);
    simdjson::dom::parser parser;
    auto nothing = [] {};
    paired_calls(
        state, nothing,
        [&] {
            auto r = json::parse_document(source);
            if (!r.document) std::abort();
            benchmark::DoNotOptimize(r);
        },
        nothing,
        [&] {
            simdjson::dom::element doc;
            if (parser.parse(text).get(doc) != simdjson::SUCCESS) std::abort();
            benchmark::DoNotOptimize(doc);
        });
}

void BM_WholeRouteAnswer(benchmark::State& state, int points) {
    const Course& c = course(static_cast<std::size_t>(points));
    Handle handle;
    handle.reset(vesk_new(nullptr));
    std::uint64_t id = 0;
    paired_calls(
        state,
        [&] {
            // A fresh start (which also lets the last route go) asks for the route.
            char* started = vesk_start(handle.h, c.start.c_str());
            id = need_route_id(started);
            vesk_free_string(started);
        },
        [&] {
            char* out = vesk_route_answer(handle.h, id, c.answer.c_str());
            benchmark::DoNotOptimize(out);
            vesk_free_string(out);
        },
        [] {},
        [&] {
            char* out = rj_route_answer(c.answer);
            benchmark::DoNotOptimize(out);
            std::free(out);
        });
}

// The cost per point of a call at 200k points against the same call at 10k,
// the two taken by turns (as "ours" and "theirs"); the ratio of each pair is
// (time at 200k / 200k) / (time at 10k / 10k).
void BM_PerPoint(benchmark::State& state, bool answer_call) {
    const Course& large = course(200000);
    const Course& small = course(10000);
    Handle handle;
    handle.reset(vesk_new(nullptr));
    std::uint64_t id = 0;
    auto ready = [&](const Course& c) {
        return [&handle, &id, &c, answer_call] {
            if (!answer_call) return;
            char* started = vesk_start(handle.h, c.start.c_str());
            id = need_route_id(started);
            vesk_free_string(started);
        };
    };
    auto call = [&](const Course& c) {
        return [&handle, &id, &c, answer_call] {
            char* out = answer_call ? vesk_route_answer(handle.h, id, c.answer.c_str()) : vesk_route_parse(c.answer.c_str());
            benchmark::DoNotOptimize(out);
            vesk_free_string(out);
        };
    };
    paired_calls(state, ready(large), call(large), ready(small), call(small));
    // "ratio" is time(10k) / time(200k); the cost per point compares the other way round.
    state.counters["per_point"] = 1.0 / (20.0 * state.counters["ratio"]);
}

// Both programs' route objects read back to the same value.
std::map<int, bool> g_same_route;

void check_whole_calls() {
    for (int points : {1000, 10000}) {
        const std::string& text = course(static_cast<std::size_t>(points)).answer;
        char* ours = vesk_route_parse(text.c_str());
        char* theirs = rj_route_parse(text);
        const auto a = json::parse(ours);
        const auto b = json::parse(theirs);
        g_same_route[points] = a.value && b.value && *a.value == *b.value && !a.value->find("error");
        vesk_free_string(ours);
        std::free(theirs);
    }
}

}  // namespace
