// The fleet both fleet benchmarks drive (compare_bench in the process,
// host_calls through dlopen): 1000 handles on a 2k-point winding course, one
// fix a second each, every vehicle at a steady speed of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/route.h"

namespace vesk::bench {

constexpr std::size_t kFleetVehicles = 1000;
constexpr std::size_t kFleetPoints = 2000;
constexpr int kFleetSeconds = 60;  // one minute of fixes
constexpr int kMinutesOnACourse = 10;

// Minute `minute` of the fleet's trips: `fix(vehicle, time_ms, place, speed)`
// for every one of `vehicles` in turn, one second after another; the number
// of fixes.
template <class Fix>
std::uint64_t drive_fleet_minute(const NavLeg& course, std::size_t vehicles, int minute, Fix&& fix) {
    std::uint64_t fixes = 0;
    for (int s = minute * kFleetSeconds + 1; s <= (minute + 1) * kFleetSeconds; ++s) {
        for (std::size_t v = 0; v < vehicles; ++v) {
            const double speed = 10.0 + static_cast<double>(v % 11);
            fix(v, 1000 * static_cast<std::int64_t>(s), course.place_at(speed * s), speed);
            ++fixes;
        }
    }
    return fixes;
}

}  // namespace vesk::bench
