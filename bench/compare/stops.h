// The stop calls at growing stop counts.
#pragma once

#include "compare/common.h"
#include "compare/whole_calls.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// `count` stops with ids `prefix` + number, a few metres apart near the course.
std::vector<NavStop> stop_list(std::size_t count, const std::string& prefix) {
    std::vector<NavStop> stops;
    stops.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        NavStop s = test::stop_at(prefix + std::to_string(i), LngLat{13.0 + 0.0001 * static_cast<double>(i % 1000),
                                                                       50.01 + 0.0001 * static_cast<double>(i / 1000)});
        s.order_ids = {static_cast<std::int64_t>(i)};
        stops.push_back(std::move(s));
    }
    return stops;
}

std::string stops_text(const std::vector<NavStop>& stops) {
    json::Writer w;
    w.begin_array();
    for (const NavStop& s : stops) write_json(w, s);
    w.end_array();
    return w.take();
}

// The ids of the stops in a fixed shuffled order, as a JSON list.
std::string shuffled_ids(const std::vector<NavStop>& stops) {
    std::vector<std::size_t> order(stops.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::uint64_t seed = 12345;
    for (std::size_t i = order.size(); i > 1; --i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(order[i - 1], order[(seed >> 33) % i]);
    }
    json::Writer w;
    w.begin_array();
    for (std::size_t i : order) w.string(stops[i].id);
    w.end_array();
    return w.take();
}

// A handle guiding a one-leg route with `stops` on the trip, one fix taken.
void guide_with_stops(Handle& handle, const std::vector<NavStop>& stops) {
    const Course& c = course(1000);
    if (!handle.h) handle.reset(vesk_new(nullptr));
    StartParams p;
    p.from = c.shape.front();
    p.stops = stops;
    json::Writer w;
    write_json(w, p);
    char* started = vesk_start(handle.h, w.take().c_str());
    const std::uint64_t id = need_route_id(started);
    vesk_free_string(started);
    vesk_free_string(vesk_route_answer(handle.h, id, c.answer.c_str()));
    const LegPlace place = c.measured.place_at(20.0);
    vesk_free_string(vesk_update(handle.h, 1000, place.point.lng, place.point.lat, kSpeed, place.bearing, 5.0));
}

// Completes every other stop of the trip, as a host does over a working day.
void complete_every_other(Handle& handle, const std::vector<NavStop>& stops) {
    json::Writer w;
    w.begin_array();
    for (std::size_t i = 0; i < stops.size(); i += 2) w.string(stops[i].id);
    w.end_array();
    vesk_free_string(vesk_complete_stops(handle.h, w.take().c_str()));
}

// Each call timed alone (CPU time of this thread); the figure is the median.
template <class Ready, class Call>
void timed_calls(benchmark::State& state, Ready&& ready, Call&& call) {
    std::vector<double> t;
    for (auto _ : state) {
        ready();
        const double t0 = cpu_now_ns();
        call();
        t.push_back(cpu_now_ns() - t0);
        state.SetIterationTime(t.back() * 1e-9);
    }
    state.counters["ns"] = median_of(t);
}

// The stop list given again and again: two lists of as many stops take turns,
// so every call drops the stops ahead and brings back the ones dropped before.
void BM_SetStops(benchmark::State& state, int count) {
    const auto n = static_cast<std::size_t>(count);
    const std::string lists[2] = {stops_text(stop_list(n, "a")), stops_text(stop_list(n, "b"))};
    Handle handle;
    guide_with_stops(handle, stop_list(n, "a"));
    int turn = 1;
    timed_calls(state, [] {}, [&] {
        char* out = vesk_set_stops(handle.h, lists[turn].c_str());
        turn ^= 1;
        benchmark::DoNotOptimize(out);
        vesk_free_string(out);
    });
}

// Every stop of the trip completed in one call, in a shuffled order.
void BM_CompleteStops(benchmark::State& state, int count) {
    const std::vector<NavStop> stops = stop_list(static_cast<std::size_t>(count), "s");
    const std::string ids = shuffled_ids(stops);
    Handle handle;
    timed_calls(state, [&] { guide_with_stops(handle, stops); }, [&] {
        char* out = vesk_complete_stops(handle.h, ids.c_str());
        benchmark::DoNotOptimize(out);
        vesk_free_string(out);
    });
}

// The states of a trip whose stops were half completed.
void BM_StopStates(benchmark::State& state, int count) {
    const std::vector<NavStop> stops = stop_list(static_cast<std::size_t>(count), "s");
    Handle handle;
    guide_with_stops(handle, stops);
    complete_every_other(handle, stops);
    timed_calls(state, [] {}, [&] {
        char* out = vesk_stop_states(handle.h);
        benchmark::DoNotOptimize(out);
        vesk_free_string(out);
    });
}

}  // namespace
