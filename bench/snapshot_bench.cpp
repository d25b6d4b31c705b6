// What saving a session costs a host: the size of vesk_snapshot's text and
// the microseconds to take it and to restore it (vesk_restore), for a session
// guiding along a 1k-, 10k- and 100k-point route of the winding course as a
// real service answers it (service_answer.h), set against one
// vesk_route_answer of the same route and the answer's own text.
// Goals: taking a snapshot costs less than one vesk_route_answer, and the
// snapshot is at most 1.2 times the size of the route's text.
//
//   build-bench/snapshot_bench [rounds-scale]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "measure.h"
#include "service_answer.h"
#include "vesk.h"
#include "winding_course.h"

namespace {

using vesk::LngLat;
using Clock = std::chrono::steady_clock;

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string start_text(const std::vector<LngLat>& shape) {
    return "{\"from\":[" + number(shape.front().lng) + "," + number(shape.front().lat) +
           "],\"stops\":[{\"id\":\"end\",\"at\":[" + number(shape.back().lng) + "," + number(shape.back().lat) + "]}]}";
}

// The id of the "need_route" request in the events of a start: the first
// numeric "id" (the request's members are sorted, so its own id comes first;
// the stops' ids inside it are texts).
std::uint64_t need_route_id(const std::string& events) {
    for (std::size_t at = events.find("{\"id\":"); at != std::string::npos; at = events.find("{\"id\":", at + 1))
        if (events[at + 6] >= '0' && events[at + 6] <= '9') return std::strtoull(events.c_str() + at + 6, nullptr, 10);
    return 0;
}

std::string take(char* text) {
    std::string s = text ? text : "";
    vesk_free_string(text);
    return s;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }


// A session started along the shape, before its route is answered.
VeskController* started(const std::string& start, std::uint64_t& id) {
    VeskController* h = vesk_new(nullptr);
    id = need_route_id(take(vesk_start(h, start.c_str())));
    return h;
}

struct Row {
    std::size_t points = 0;
    std::size_t text_bytes = 0;
    double answer_us = 0;
    std::size_t snapshot_bytes = 0;
    double take_us = 0;
    double restore_us = 0;
    bool guiding = false;  // the route was installed, so the figures are about a session that holds it
    bool same = false;     // the restored session's snapshot is the one it came from
};

Row measure(std::size_t points, int rounds) {
    const std::vector<LngLat> shape = vesk::bench::winding_shape(points);
    const std::string answer = vesk::bench::service_answer(points);
    const std::string start = start_text(shape);
    Row row;
    row.points = points;
    row.text_bytes = answer.size();

    std::vector<double> spent;
    for (int r = 0; r < rounds; ++r) {
        std::uint64_t id = 0;
        VeskController* h = started(start, id);
        const auto t0 = Clock::now();
        char* events = vesk_route_answer(h, id, answer.c_str());
        spent.push_back(micros(Clock::now() - t0));
        vesk_free_string(events);
        vesk_free(h);
    }
    row.answer_us = vesk::bench::median_of(spent);

    // The session saved: guiding, a minute into the drive, fixes and ticks every second.
    std::uint64_t id = 0;
    VeskController* h = started(start, id);
    row.guiding = take(vesk_route_answer(h, id, answer.c_str())).find("\"state\":\"guiding\"") != std::string::npos;
    const double step = vesk::bench::kSpeed / vesk::bench::kSpacingM;  // shape points a second
    for (int s = 1; s <= 60; ++s) {
        const LngLat p = shape[std::min(points - 1, static_cast<std::size_t>(s * step))];
        vesk_free_string(vesk_update(h, s * 1000, p.lng, p.lat, vesk::bench::kSpeed, 90.0, 5.0));
        vesk_free_string(vesk_tick(h, s * 1000));
    }
    std::string snapshot;
    spent.clear();
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        char* text = vesk_snapshot(h);
        spent.push_back(micros(Clock::now() - t0));
        snapshot = take(text);
    }
    row.take_us = vesk::bench::median_of(spent);
    row.snapshot_bytes = snapshot.size();

    spent.clear();
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        VeskController* restored = vesk_restore(snapshot.c_str());
        spent.push_back(micros(Clock::now() - t0));
        if (r == 0) row.same = restored && take(vesk_snapshot(restored)) == snapshot;
        vesk_free(restored);
    }
    row.restore_us = vesk::bench::median_of(spent);
    vesk_free(h);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    struct Size {
        std::size_t points;
        int rounds;
    };
    const Size sizes[] = {{1000, 200}, {10000, 40}, {100000, 8}};
    std::printf("Saving a session: vesk_snapshot and vesk_restore against one vesk_route_answer of the same route\n");
    std::printf("(median of the rounds; the session guides a minute into the winding course)\n\n");
    std::printf("%8s %10s %10s %12s %9s %9s %9s %11s %9s %5s\n", "points", "route KB", "answer us", "snapshot KB",
                "size/text", "take us", "take/ans", "restore us", "rest/ans", "same");
    bool met = true;
    for (const Size& s : sizes) {
        const Row r = measure(s.points, std::max(1, static_cast<int>(s.rounds * scale)));
        const double size_ratio = static_cast<double>(r.snapshot_bytes) / static_cast<double>(r.text_bytes);
        const double take_ratio = r.take_us / r.answer_us;
        std::printf("%8zu %10.1f %10.0f %12.1f %9.2f %9.0f %9.2f %11.0f %9.2f %5s\n", r.points, r.text_bytes / 1024.0,
                    r.answer_us, r.snapshot_bytes / 1024.0, size_ratio, r.take_us, take_ratio, r.restore_us,
                    r.restore_us / r.answer_us, r.same ? "yes" : "NO");
        if (!r.guiding) {
            std::printf("the route of %zu points was not installed: no figures\n", r.points);
            return 1;
        }
        met = met && r.same && take_ratio < 1.0 && size_ratio <= 1.2;
    }
    VeskController* idle = vesk_new(nullptr);
    const std::size_t idle_bytes = take(vesk_snapshot(idle)).size();
    vesk_free(idle);
    std::printf("\na session without a route: %.1f KB of snapshot (its options and state), in every row above\n",
                idle_bytes / 1024.0);
    std::printf("goals: take/ans < 1 (taking costs less than one vesk_route_answer), size/text <= 1.2: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
