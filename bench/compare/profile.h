// One kind of work repeated for a profiler.
#pragma once

#include "compare/common.h"
#include "compare/table.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// Repeats one kind of work for a profiler (perf record, valgrind --tool=callgrind)
// with nothing else in the process: "fix" (vesk_update along a 10k-point
// course), "read" (parsing the 10k answer and the coordinates), "write"
// (the 10k route event and the progress event), "fleet" (minutes of the
// fleet's fixes; every vehicle starts again after ten), "stops" (two lists
// of stops given in turn while guiding), "complete" (every stop of a trip
// completed at once), "states" (the states of a half-completed trip); the
// stop modes take the number of stops after the rounds (10k when left out).
int profile(std::string_view what, int rounds, std::size_t count) {
    if (what == "fix") {
        const Course& c = course(10000);
        Handle handle;
        for (int r = 0; r < rounds; ++r) {
            guide(handle, c);
            double along = 0.0;
            for (std::int64_t t = 1000; along < kSpacingM * 900.0; t += 1000, along += kSpeed) {
                const LegPlace place = c.measured.place_at(along);
                vesk_free_string(vesk_update(handle.h, t, place.point.lng, place.point.lat, kSpeed, place.bearing, 5.0));
            }
        }
    } else if (what == "fleet") {
        const Course& c = course(kFleetPoints);
        std::vector<Handle> fleet(kFleetVehicles);
        for (int r = 0; r < rounds; ++r) {
            if (r % kMinutesOnACourse == 0)
                for (Handle& h : fleet) guide(h, c);
            fleet_minute(c, fleet, r % kMinutesOnACourse);
        }
    } else if (what == "stops") {
        const std::string lists[2] = {stops_text(stop_list(count, "a")), stops_text(stop_list(count, "b"))};
        Handle handle;
        guide_with_stops(handle, stop_list(count, "a"));
        for (int r = 0; r < rounds; ++r) vesk_free_string(vesk_set_stops(handle.h, lists[(r + 1) % 2].c_str()));
    } else if (what == "complete" || what == "states") {
        // The stop calls at `count` stops: every stop completed in a shuffled
        // order after a fresh start, or the states of a half-completed trip.
        const std::vector<NavStop> stops = stop_list(count, "s");
        Handle handle;
        if (what == "complete") {
            const std::string ids = shuffled_ids(stops);
            for (int r = 0; r < rounds; ++r) {
                guide_with_stops(handle, stops);
                vesk_free_string(vesk_complete_stops(handle.h, ids.c_str()));
            }
        } else {
            guide_with_stops(handle, stops);
            complete_every_other(handle, stops);
            for (int r = 0; r < rounds; ++r) vesk_free_string(vesk_stop_states(handle.h));
        }
    } else if (what == "read") {
        for (int r = 0; r < rounds; ++r) {
            benchmark::DoNotOptimize(json::parse_document(answer(10000).text));
            benchmark::DoNotOptimize(json::parse_document(coordinates().text));
        }
    } else if (what == "write") {
        prepare_written();
        json::Writer w;
        for (int r = 0; r < rounds; ++r) {
            w.clear();
            write_json(w, *g_written.at(10000).event);
            for (int i = 0; i < 1000; ++i) write_json(w, *g_written.at(0).event);
        }
    } else if (what == "answer") {
        for (int r = 0; r < rounds; ++r) benchmark::DoNotOptimize(json::parse_document(answer(10000).text));
    } else if (what == "coords") {
        for (int r = 0; r < rounds; ++r) benchmark::DoNotOptimize(json::parse_document(coordinates().text));
    } else if (what == "progress") {
        prepare_written();
        json::Writer w;
        for (int r = 0; r < rounds; ++r) {
            w.clear();
            for (int i = 0; i < 1000; ++i) write_json(w, *g_written.at(0).event);
        }
    } else {
        std::fprintf(stderr, "profile: fix, fleet, stops, complete, states, read, answer, coords, write or progress\n");
        return 2;
    }
    return 0;
}

}  // namespace
