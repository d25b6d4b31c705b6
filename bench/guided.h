// What the fix-loop benchmarks share: each size's course made once, and a
// controller guiding a course just after its route was taken.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/geo.h"
#include "engine/controller.h"
#include "fixtures/trip.h"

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

}  // namespace vesk::bench
