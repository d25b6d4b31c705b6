// The course the fix-loop benchmarks drive: a gentle zigzag with a maneuver,
// spoken texts and a speed-limit stretch every 100 shape points and a tunnel
// every 1 000, driven at a steady speed with one fix per second.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "fixtures/trip.h"

namespace vesk::bench {

constexpr double kSpacingM = 10.0;  // between shape points
constexpr std::size_t kPointsPerManeuver = 100;
constexpr double kSpeed = 15.0;  // metres per second, one fix per second

inline std::vector<LngLat> winding_shape(std::size_t points) {
    std::vector<LngLat> shape;
    shape.reserve(points);
    LngLat p{13.0, 50.0};
    for (std::size_t i = 0; i < points; ++i) {
        shape.push_back(p);
        p = test::offset(p, (i / 50) % 2 == 0 ? 80.0 : 100.0, kSpacingM);
    }
    return shape;
}

inline test::TestLeg winding_leg(const std::vector<LngLat>& shape) {
    test::TestLeg leg;
    leg.shape = shape;
    const double length = NavLeg::make(shape, {}, 0.0, 0.0).length();
    leg.length_km = length / 1000.0;
    leg.time_s = length / kSpeed;
    const std::size_t points = shape.size();
    for (std::size_t b = 0; b + 1 < points; b += kPointsPerManeuver) {
        test::TestManeuver m;
        m.begin = b;
        m.end = std::min(b + kPointsPerManeuver, points - 1);
        m.alert = "In one kilometre, keep left";
        m.pre = "Keep left";
        m.post = "Continue for a while";
        m.length_km = kSpacingM * static_cast<double>(m.end - m.begin) / 1000.0;
        m.time_s = m.length_km * 1000.0 / kSpeed;
        leg.maneuvers.push_back(m);
        leg.speed_limits.emplace_back(b, m.end, b % 300 == 0 ? 50.0 : 80.0);
        if (b % 1000 == 500) leg.tunnels.emplace_back(b, b + 20);
    }
    test::TestManeuver arrive;
    arrive.begin = arrive.end = points - 1;
    arrive.pre = "You have arrived";
    leg.maneuvers.push_back(arrive);
    return leg;
}

}  // namespace vesk::bench
