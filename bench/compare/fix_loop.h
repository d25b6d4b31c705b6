// The fix loop through the C interface: its cost against writing its events and
// against the length of the leg, and the allocations of quiet and busy fixes.
#pragma once

#include "compare/common.h"
#include "compare/writing.h"
#include "guided.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// The fix loop, through the C interface.

struct Course {
    std::vector<LngLat> shape;
    NavLeg measured;
    std::string answer;
    std::string start;  // start parameters
};

const Course& course(std::size_t points) {
    static std::map<std::size_t, Course> cache;
    auto it = cache.find(points);
    if (it != cache.end()) return it->second;
    Course c;
    c.shape = winding_shape(points);
    c.measured = NavLeg::make(c.shape, {}, 0.0, 0.0);
    c.answer = test::route_answer({winding_leg(c.shape)});
    json::Writer w;
    StartParams p;
    p.from = c.shape.front();
    p.stops.push_back(test::stop_at("end", c.shape.back()));
    write_json(w, p);
    c.start = w.take();
    return cache.emplace(points, std::move(c)).first->second;
}

std::uint64_t need_route_id(const char* events) {
    const auto r = json::parse(events);
    std::uint64_t id = 0;
    if (r.value && r.value->as_array())
        for (const json::Value& e : *r.value->as_array())
            if (const json::Value* t = e.find("type"); t && t->as_string() && *t->as_string() == "need_route")
                id = *e.find("id")->as_u64();
    return id;
}

struct Handle {
    VeskController* h = nullptr;
    ~Handle() { vesk_free(h); }
    void reset(VeskController* n) {
        vesk_free(h);
        h = n;
    }
};

// A handle guiding the course, just after the route was taken.
void guide(Handle& handle, const Course& c) {
    handle.reset(vesk_new(nullptr));
    char* started = vesk_start(handle.h, c.start.c_str());
    const std::uint64_t id = need_route_id(started);
    vesk_free_string(started);
    vesk_free_string(vesk_route_answer(handle.h, id, c.answer.c_str()));
}

// The same trip on a controller of our own, to get each call's events.
std::unique_ptr<NavController> guide_shadow(const Course& c) { return guiding_controller(c.shape, c.answer); }

std::map<std::string, std::string> g_busiest;  // course -> event types of its busiest fix

// Events in a returned array: every event ends with its "type" member, and no
// event of the fix loop nests another "type" key.
std::size_t event_count(const char* text) {
    std::size_t n = 0;
    for (const char* p = std::strstr(text, "\"type\":"); p; p = std::strstr(p + 1, "\"type\":")) ++n;
    return n;
}

// The "type" values of a returned array's events, joined by '+'.
std::string event_types(const char* text) {
    std::string out;
    const auto r = json::parse(text);
    if (!r.value || !r.value->as_array()) return out;
    for (const json::Value& e : *r.value->as_array()) {
        const json::Value* t = e.find("type");
        if (!out.empty()) out += '+';
        out += t && t->as_string() ? *t->as_string() : "?";
    }
    return out;
}

// One trip of the fix loop: the handle, and a controller of our own driven
// alike to get each call's events.
struct Trip {
    const Course& course;
    Handle handle;
    std::unique_ptr<NavController> shadow;
    std::vector<std::uint64_t> update_ns, write_ns;
    std::uint64_t news = 0;
    std::uint64_t most_news = 0;
    // Allocations of every kind beyond the returned text, by kind of fix:
    // quiet (a "progress" event alone), busy (more events, no request) and
    // asking (a "need_route" with its three bodies); the first fix of a trip,
    // which makes the room the later ones reuse, is counted apart.
    std::uint64_t quiet_fixes = 0, quiet_allocs = 0, quiet_most = 0;
    std::uint64_t busy_fixes = 0, busy_allocs = 0, busy_most = 0;
    std::uint64_t asking_most = 0, first_most = 0;
    std::string busiest;  // the event types of the busy fix that allocated most
    bool first = true;

    explicit Trip(const Course& c) : course(c) { restart(); }
    void restart() {
        guide(handle, course);
        shadow = guide_shadow(course);
        first = true;
    }

    void fix(double along, std::int64_t t) {
        const LegPlace place = course.measured.place_at(along);
        g_news = 0;
        g_mallocs = 0;
        g_counting = true;
        const auto t0 = std::chrono::steady_clock::now();
        char* text = vesk_update(handle.h, t, place.point.lng, place.point.lat, kSpeed, place.bearing, 5.0);
        const std::uint64_t took_ns = ns_since(t0);
        // Counting stops before the time is kept: a growing list of times is no allocation of the call.
        g_counting = false;
        update_ns.push_back(took_ns);
        news += g_news;
        most_news = std::max(most_news, g_news);
        const std::uint64_t beyond_text = g_mallocs > 0 ? g_mallocs - 1 : 0;
        if (first) {
            first = false;
            first_most = std::max(first_most, beyond_text);
        } else if (std::strstr(text, "\"need_route\"") != nullptr) {
            asking_most = std::max(asking_most, beyond_text);
        } else if (event_count(text) <= 1 && std::strncmp(text, "[{\"progress\":", 13) == 0) {
            ++quiet_fixes;
            quiet_allocs += beyond_text;
            quiet_most = std::max(quiet_most, beyond_text);
        } else {
            ++busy_fixes;
            busy_allocs += beyond_text;
            if (beyond_text > busy_most) busiest = event_types(text);
            busy_most = std::max(busy_most, beyond_text);
        }
        benchmark::DoNotOptimize(text);
        vesk_free_string(text);

        const NavFix f = steady_fix(place, t);
        const std::vector<Event> events = shadow->update(f);
        const auto t1 = std::chrono::steady_clock::now();
        std::string written = events_json(events);
        write_ns.push_back(ns_since(t1));
        benchmark::DoNotOptimize(written.data());
    }
};

// One iteration is one fix on a leg of 1 000 points and the same fix on a
// leg of 100 000 (their first 900 points are the same road), taken by turns.
// Both drive those 900 points again and again, so the work per fix is alike;
// each call is timed on its own, and the figures are medians.
void BM_FixLoop(benchmark::State& state) {
    Trip small(course(1000));
    Trip large(course(100000));
    const double lap_m = kSpacingM * 900.0;
    double along = 0.0;
    std::int64_t t = 1000;
    bool flip = false;
    for (auto _ : state) {
        if (along > lap_m) {
            small.restart();
            large.restart();
            along = 0.0;
        }
        if (flip) {
            large.fix(along, t);
            small.fix(along, t);
        } else {
            small.fix(along, t);
            large.fix(along, t);
        }
        flip = !flip;
        state.SetIterationTime(static_cast<double>(small.update_ns.back() + large.update_ns.back()) * 1e-9);
        along += kSpeed;
        t += 1000;
    }
    for (auto [trip, name] : {std::pair<Trip*, std::string>{&small, "1k"}, {&large, "100k"}}) {
        state.counters["update_ns_" + name] = static_cast<double>(median(trip->update_ns));
        state.counters["write_ns_" + name] = static_cast<double>(median(trip->write_ns));
        state.counters["news_" + name] =
            static_cast<double>(trip->news) / static_cast<double>(std::max<std::size_t>(trip->update_ns.size(), 1));
        state.counters["news_max_" + name] = static_cast<double>(trip->most_news);
        auto mean = [](std::uint64_t sum, std::uint64_t n) {
            return n == 0 ? std::nan("") : static_cast<double>(sum) / static_cast<double>(n);
        };
        state.counters["quiet_allocs_" + name] = mean(trip->quiet_allocs, trip->quiet_fixes);
        state.counters["quiet_most_" + name] = static_cast<double>(trip->quiet_most);
        state.counters["busy_allocs_" + name] = mean(trip->busy_allocs, trip->busy_fixes);
        state.counters["busy_most_" + name] = static_cast<double>(trip->busy_most);
        state.counters["busy_share_" + name] = mean(trip->busy_fixes, trip->busy_fixes + trip->quiet_fixes);
        g_busiest[name] = trip->busiest;
        state.counters["asking_most_" + name] = static_cast<double>(trip->asking_most);
        state.counters["first_most_" + name] = static_cast<double>(trip->first_most);
    }
}

}  // namespace
