// What the fix-loop benchmarks share: each size's course made once, a
// controller guiding a course just after its route was taken, and the fix of
// a vehicle driving it steadily.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/geo.h"
#include "engine/controller.h"
#include "fixtures/trip.h"
#include "winding_course.h"

namespace vesk::bench {

// The course of `points` points, made by `make` on the first call for that
// size only: the benchmarks ask for the same few sizes again and again.
template <class Course>
const Course& course_once(std::size_t points, Course (*make)(std::size_t)) {
    static std::vector<std::pair<std::size_t, std::unique_ptr<Course>>> cache;
    for (auto& [n, c] : cache)
        if (n == points) return *c;
    cache.emplace_back(points, std::make_unique<Course>(make(points)));
    return *cache.back().second;
}

// A controller guiding from the first point of `shape` to a stop at its last,
// on the route `answer`.
inline std::unique_ptr<NavController> guiding_controller(const std::vector<LngLat>& shape,
                                                         const std::string& answer) {
    auto ctl = std::make_unique<NavController>(NavOptions{});
    StartParams p;
    p.from = shape.front();
    p.stops.push_back(test::stop_at("end", shape.back()));
    auto ev = ctl->start(p);
    ctl->route_arrived(test::need_route_id(ev), answer);
    return ctl;
}

// The fix at `place` at time `t_ms` of a vehicle at the course's steady speed,
// with a good accuracy.
inline NavFix steady_fix(const LegPlace& place, std::int64_t t_ms) {
    NavFix f;
    f.at = place.point;
    f.speed = kSpeed;
    f.course = place.bearing;
    f.accuracy = 5.0;
    f.time = t_ms;
    return f;
}

}  // namespace vesk::bench
