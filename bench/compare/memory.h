// Memory of the large calls and of long drives, each measured in a child
// process of this program so nothing else is counted.
#pragma once

#include "compare/common.h"
#include "compare/fleet.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// Bytes held at the peak of one call above what was held before it, and
// after it; the returned text is still held after.
int memory_calls() {
    const Course& c = course(200000);
    Handle handle;
    handle.reset(vesk_new(nullptr));
    char* started = vesk_start(handle.h, c.start.c_str());
    const std::uint64_t id = need_route_id(started);
    vesk_free_string(started);
    g_tracking = true;
    g_live = 0;

    g_peak = g_live;
    std::int64_t base = g_live;
    char* parsed = vesk_route_parse(c.answer.c_str());
    const std::int64_t parse_peak = g_peak - base;
    const std::size_t parse_text = std::strlen(parsed) + 1;
    vesk_free_string(parsed);

    g_peak = g_live;
    base = g_live;
    char* answered = vesk_route_answer(handle.h, id, c.answer.c_str());
    const std::int64_t answer_peak = g_peak - base;
    const std::int64_t answer_after = g_live - base;
    const std::size_t answer_text = std::strlen(answered) + 1;
    const auto answer_text_held = static_cast<std::int64_t>(malloc_usable_size(answered));
    vesk_free_string(answered);
    std::printf("input=%zu parse_peak=%lld parse_text=%zu answer_peak=%lld answer_kept=%lld answer_text=%zu\n",
                c.answer.size(), static_cast<long long>(parse_peak), parse_text, static_cast<long long>(answer_peak),
                static_cast<long long>(answer_after - answer_text_held), answer_text);
    return 0;
}

// ---------------------------------------------------------------------------
// Memory, measured in a child process of this program.

long status_kb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

// Peak RSS while a controller takes a 100 000-point route and guides 2 000 fixes along it.
int memory_peak() {
    const Course& c = course(100000);
    const long before = status_kb("VmRSS");
    // Start the peak from here (nothing else of this process is counted).
    const bool reset = std::ofstream("/proc/self/clear_refs") << "5" ? true : false;
    {
        Handle handle;
        guide(handle, c);
        double along = 0.0;
        for (std::int64_t t = 1000; t <= 2'000'000; t += 1000, along += kSpeed) {
            const LegPlace place = c.measured.place_at(along);
            vesk_free_string(vesk_update(handle.h, t, place.point.lng, place.point.lat, kSpeed, place.bearing, 5.0));
        }
    }
    std::printf("peak_kb=%ld before_kb=%ld answer_bytes=%zu reset=%d\n", status_kb("VmHWM"), before, c.answer.size(),
                reset ? 1 : 0);
    return 0;
}

struct Memory {
    long rss_kb = 0;
    long anon_kb = 0;     // heap, stack and anonymous maps: the memory of the process itself
    std::int64_t live = 0;
};

// Free memory that the C allocator keeps for reuse is given back first, so
// that only what is in use (and the pages it is spread over) is counted.
Memory snapshot() {
    malloc_trim(0);
    Memory m;
    m.live = g_live;
    m.rss_kb = status_kb("VmRSS");
    m.anon_kb = status_kb("RssAnon");
    return m;
}

// 24 hours at 1 Hz on a long road: every 10 minutes the vehicle leaves the
// route until the engine asks for a new one; every request (reroutes and
// traffic checks) is answered with 30 km of road from the vehicle's place.
int memory_day() {
    g_tracking = true;
    constexpr int kFixes = 86400;
    constexpr std::size_t kAnswerPoints = 3000;
    const std::size_t points = static_cast<std::size_t>(kFixes * kSpeed / kSpacingM) + kAnswerPoints + 100;
    const std::vector<LngLat> road = winding_shape(points);
    const NavLeg measured = NavLeg::make(road, {}, 0.0, 0.0);
    auto answer_from = [&](std::size_t i) {
        const std::size_t end = std::min(i + kAnswerPoints, road.size());
        return test::route_answer({winding_leg(std::vector<LngLat>(road.begin() + static_cast<std::ptrdiff_t>(i),
                                                                    road.begin() + static_cast<std::ptrdiff_t>(end)))});
    };
    Handle handle;
    handle.reset(vesk_new(R"({"share_speeds":true})"));
    json::Writer w;
    StartParams p;
    p.from = road.front();
    p.stops.push_back(test::stop_at("end", road.back()));
    write_json(w, p);
    char* started = vesk_start(handle.h, w.take().c_str());
    const std::uint64_t first = need_route_id(started);
    vesk_free_string(started);
    vesk_free_string(vesk_route_answer(handle.h, first, answer_from(0).c_str()));

    Memory hour;
    int reroutes = 0;
    int answers = 0;
    bool leave = false;
    double along = 0.0;
    for (int k = 0; k < kFixes; ++k) {
        const std::int64_t t = 1000 + static_cast<std::int64_t>(k) * 1000;
        if (k % 600 == 300) leave = true;
        const LegPlace place = measured.place_at(along);
        const LngLat at = leave ? test::offset(place.point, place.bearing + 90.0, 150.0) : place.point;
        char* text = vesk_update(handle.h, t, at.lng, at.lat, kSpeed, place.bearing, 5.0);
        const bool reroute = std::strstr(text, "\"reroute\"") != nullptr;
        const std::uint64_t id = std::strstr(text, "need_route") ? need_route_id(text) : 0;
        vesk_free_string(text);
        if (id != 0) {
            vesk_free_string(vesk_route_answer(handle.h, id, answer_from(place.seg).c_str()));
            ++answers;
            if (reroute) {
                ++reroutes;
                leave = false;
            }
        }
        along += kSpeed;
        if (k + 1 == 3600) hour = snapshot();
    }
    const Memory day = snapshot();
    std::printf("hour_rss=%ld day_rss=%ld hour_anon=%ld day_anon=%ld hour_live=%lld day_live=%lld reroutes=%d "
                "answers=%d\n",
                hour.rss_kb, day.rss_kb, hour.anon_kb, day.anon_kb, static_cast<long long>(hour.live),
                static_cast<long long>(day.live), reroutes, answers);
    return 0;
}

}  // namespace
