#include "vesk/demo/sensors.h"

#include <algorithm>
#include <cmath>

#include "core/portable_math.h"
#include "vesk/common.h"

namespace vesk::tool {

namespace {

// The simulated drive is the same on every target: its trigonometry is the engine's portable one.
namespace portable = vesk::portable;

constexpr double kDeviceBias = 0.35;  // deg/s: the gyro's offset
constexpr double kDeviceGain = 1.04;  // the gyro's scale
constexpr double kDeviceMount = 0.6;  // rad: the device's forward axis in its own frame

}  // namespace

std::uint64_t Rng::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Rng::normal() {
    const double u = std::max(uniform(), 1e-300);
    const double v = uniform();
    return std::sqrt(-2.0 * portable::log(u)) * portable::cos(2.0 * M_PI * v);
}

Sensors::Motion Sensors::motion(const Vehicle& car) {
    const double w = car.heading_rate;
    const double yaw = kDeviceBias - kDeviceGain * w + 0.04 * rng_.normal();
    const double lateral = car.speed * w * kRad;
    const double ax =
        car.accel * portable::cos(kDeviceMount) - lateral * portable::sin(kDeviceMount) + 0.05 * rng_.normal();
    const double ay =
        car.accel * portable::sin(kDeviceMount) + lateral * portable::cos(kDeviceMount) + 0.05 * rng_.normal();
    return {round_to(yaw, 0.001), round_to(ax, 0.001), round_to(ay, 0.001)};
}

Sensors::Fix Sensors::fix(const Vehicle& car) {
    // Noise that wanders like a real receiver's rather than jumping every second.
    noise_x_ = 0.75 * noise_x_ + 1.4 * rng_.normal();
    noise_y_ = 0.75 * noise_y_ + 1.4 * rng_.normal();
    const Local local(car.pos);
    const Point seen = local.from(noise_x_, noise_y_);
    const double speed = std::max(0.0, car.speed + 0.12 * rng_.normal());
    const double course = car.speed > 1.0 ? std::fmod(car.heading + 2.0 * rng_.normal() + 360.0, 360.0) : kNaN;
    const double accuracy = 3.5 + std::fabs(rng_.normal()) * 1.5;
    return {round_to(seen.lng, 1e-7), round_to(seen.lat, 1e-7), round_to(speed, 0.01),
            std::isnan(course) ? course : round_to(course, 0.1), round_to(accuracy, 0.1)};
}

Sensors::Sky Sensors::sky(bool in_tunnel, std::int64_t now) {
    const bool entered = in_tunnel && !in_tunnel_;
    if (in_tunnel) gps_back_at_ = now + 2000;
    in_tunnel_ = in_tunnel;
    return {entered, !in_tunnel && now >= gps_back_at_};
}

}  // namespace vesk::tool
