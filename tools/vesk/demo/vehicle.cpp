/*
 * Plans and carries out the vehicle's motion along its path. plan_speeds turns limits, corners and
 * halts into a speed ceiling every 2 m. On each step the caller reads cap_at, rolls, settles and
 * steers. A path must be set through follow, so that the ceilings are replanned for it.
 */
#include "vesk/demo/vehicle.h"

#include <algorithm>
#include <cmath>

namespace vesk::tool {

void Vehicle::follow(Path next, double at) {
    way = std::move(next);
    along = at;
    plan_speeds();
}

void Vehicle::plan_speeds() {
    const double step = 2.0;
    // Covers the whole length plus an end cell: a 101 m path gives 50 + 2 = 52 cells.
    const std::size_t n = static_cast<std::size_t>(way.length() / step) + 2;
    caps_.assign(n, 0.0);
    for (std::size_t g = 0; g < n; ++g) {
        const double s = std::min(g * step, way.length());
        double limit = way.limit_at(s);
        // A missing or infinite limit is taken as 30 km/h.
        if (!std::isfinite(limit)) limit = 30.0;
        double factor = 0.93;
        // The driver keeps to 93% of the limit, except at 127% in the planned fast stretch: 50
        // km/h gives about 12.9 m/s normally.
        if (s >= way.fast_from && s <= way.fast_to) factor = 1.27;
        caps_[g] = limit / 3.6 * factor;
    }
    for (std::size_t i = 1; i + 1 < way.pts.size(); ++i) {
        const double angle =
            std::fabs(turn_deg(bearing_deg(way.pts[i - 1], way.pts[i]), bearing_deg(way.pts[i], way.pts[i + 1])));
        if (angle < 15.0) continue;
        // Corner speed in m/s falls with the angle: 15 degrees gives 13, 90 gives 5, and 180 gives
        // 2.
        double cap = angle <= 90.0 ? 5.0 + (90.0 - angle) / 75.0 * 8.0 : 5.0 - (angle - 90.0) / 90.0 * 3.0;
        const std::size_t g = std::min(n - 1, static_cast<std::size_t>(way.cum[i] / step + 0.5));
        caps_[g] = std::min(caps_[g], cap);
    }
    for (double h : way.halts) {
        const std::size_t g = std::min(n - 1, static_cast<std::size_t>(h / step + 0.5));
        caps_[g] = 0.0;
    }
    caps_[n - 1] = 0.0;
    for (std::size_t g = n - 1; g-- > 0;) {
        // This backward pass lets each cell be at most what braking at 1.6 m/s² over 2 m allows
        // before the next one. From a halt at 0, the cell before gets sqrt(6.4), about 2.53 m/s.
        caps_[g] = std::min(caps_[g], std::sqrt(caps_[g + 1] * caps_[g + 1] + 2.0 * 1.6 * step));
    }
}

double Vehicle::cap_at(double s) const {
    if (caps_.empty()) return 0.0;
    const std::size_t g = std::min(caps_.size() - 1, static_cast<std::size_t>(std::max(s, 0.0) / 2.0));
    // A cell may exceed the next one by at most 1 m/s. The 0.9 floor keeps the vehicle crawling
    // into a halt, where roll makes the final stop.
    return std::max(std::min(caps_[g], g + 1 < caps_.size() ? caps_[g + 1] + 1.0 : caps_[g]), 0.9);
}

double Vehicle::next_halt() const {
    for (double h : way.halts) {
        if (h > along + 1e-6) return h;
    }
    return way.length();
}

Vehicle::Roll Vehicle::roll(double cap, double dt) {
    double v = speed;
    // The vehicle brakes at 3 m/s² and speeds up at 1.3 m/s² towards the cap.
    if (v > cap) v = std::max(cap, v - 3.0 * dt);
    else v = std::min(cap, v + 1.3 * dt);
    v = std::max(v, 0.0);
    const double halt = next_halt();
    // The vehicle halts when this step would reach or pass the halt, or when it crawls below 0.9
    // m/s within 0.5 m of it. driven then adds only the remaining gap.
    if (along + v * dt >= halt || (halt - along < 0.5 && v < 0.9)) {
        driven += std::max(halt - along, 0.0);
        along = halt;
        return {0, true};
    }
    along += v * dt;
    driven += v * dt;
    return {v, false};
}

void Vehicle::settle(double v, double dt) {
    // settle runs after roll, so acceleration compares the new speed with the one before the step;
    // pos is read from the current way at along.
    accel = (v - speed) / dt;
    speed = v;
    pos = way.at(along);
}

double Vehicle::steer(double dt) {
    const double target = way.bearing_at(along);
    const double gap = turn_deg(heading, target);
    const double rate = 45.0 * dt;
    // The heading turns at most 45 degrees per second of dt, towards the shorter side, and is kept
    // within 0 to 360.
    heading = std::fmod(heading + std::clamp(gap, -rate, rate) + 360.0, 360.0);
    return target;
}

void Vehicle::stand(double dt) {
    accel = -speed / dt;
    speed = 0;
}

}  // namespace vesk::tool
