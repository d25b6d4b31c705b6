// What the host reads from the simulated vehicle: a GPS receiver whose noise
// wanders like a real one's and that has no fix in a tunnel, and a motion
// sensor (gyro and accelerometer) mounted askew with an offset and a gain.
// The noise is deterministic: the same seed gives the same drive on every run.
#pragma once

#include <cstdint>

#include "vesk/demo/vehicle.h"

namespace vesk::tool {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    double uniform();
    double normal();

private:
    std::uint64_t state_;
};

class Sensors {
public:
    explicit Sensors(std::uint64_t seed) : rng_(seed) {}

    // A motion sample, rounded as a device reports it.
    struct Motion {
        double yaw_rate;  // deg/s
        double ax;        // m/s², along the device's axes
        double ay;
    };
    Motion motion(const Vehicle& car);

    // A position fix, rounded as a receiver reports it; course is NaN when standing.
    struct Fix {
        double lng, lat;
        double speed;     // m/s
        double course;    // degrees
        double accuracy;  // metres
    };
    Fix fix(const Vehicle& car);

    // The sky over the receiver this second: whether the vehicle just went
    // into a tunnel, and whether there is a fix (none until two seconds out).
    struct Sky {
        bool entered_tunnel;
        bool has_fix;
    };
    Sky sky(bool in_tunnel, std::int64_t now);

private:
    Rng rng_;
    double noise_x_ = 0;  // metres east of the true place
    double noise_y_ = 0;  // metres north
    bool in_tunnel_ = false;
    std::int64_t gps_back_at_ = 0;
};

}  // namespace vesk::tool
