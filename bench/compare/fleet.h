// A fleet of handles on one core.
#pragma once

#include "compare/common.h"
#include "compare/stops.h"
#include "fleet_drive.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// Minute `minute` of the fleet's fixes (ten minutes stay on a 2k-point
// course); the number of fixes.
std::uint64_t fleet_minute(const Course& c, std::vector<Handle>& fleet, int minute = 0) {
    // Returns the fix count reported by drive_fleet_minute. The callback receives a vehicle index,
    // time, place on the measured leg and speed, and feeds them to that vehicle's handle.
    return drive_fleet_minute(c.measured, fleet.size(), minute,
                              [&](std::size_t v, std::int64_t t, const LegPlace& place, double speed) {
                                  char* out = vesk_update(fleet[v].h, t, place.point.lng, place.point.lat, speed,
                                                          place.bearing, 5.0);
                                  // Keeps the returned text from being optimized away before it is
                                  // freed.
                                  benchmark::DoNotOptimize(out);
                                  vesk_free_string(out);
                              });
}

// Every handle is guided along the same course before the timed loop, so only the minutes of fixes
// are timed.
void BM_Fleet(benchmark::State& state) {
    const Course& c = course(kFleetPoints);
    std::vector<Handle> fleet(kFleetVehicles);
    for (Handle& h : fleet) guide(h, c);
    double cpu = 0.0;
    std::uint64_t fixes = 0;
    for (auto _ : state) {
        // Readings of cpu_now_ns are summed over all iterations, and fixes_per_s divides the total
        // fix count by that sum in seconds.
        const double t0 = cpu_now_ns();
        fixes += fleet_minute(c, fleet);
        cpu += cpu_now_ns() - t0;
        state.SetIterationTime((cpu_now_ns() - t0) * 1e-9);
    }
    state.counters["fixes_per_s"] = static_cast<double>(fixes) / (cpu * 1e-9);
    state.counters["vehicles"] = kFleetVehicles;
}

}  // namespace
