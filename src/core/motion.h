// Gyroscope and accelerometer filter: learns the gyro bias, gain and sign and
// the device's mounting angle from the fixes, and between fixes offers a
// heading, a speed and the distance travelled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vesk {

// One sample of the motion sensors: yaw rate in degrees per second, the two
// horizontal accelerations in metres per second squared (device frame).
struct MotionSample {
    std::int64_t time_ms = 0;
    double yaw_rate = 0.0;
    double acc_x = 0.0;
    double acc_y = 0.0;
};

// The previous good fix as the filter remembers it.
struct MotionFix {
    std::int64_t time = 0;
    std::optional<double> speed;
    std::optional<double> course;

    bool operator==(const MotionFix&) const = default;
};

struct MotionFilter {
    // Largest time step integrated between two samples, seconds.
    static constexpr double step_cap_s = 0.5;
    // Bias learning while standing still.
    static constexpr double standing_speed = 0.3;
    static constexpr double standing_smoothing = 0.05;
    // Bias learning while driving straight.
    static constexpr double straight_rate_dps = 1.5;
    static constexpr double straight_smoothing = 0.2;
    // Least speeds for calibration and heading from course, and for turns.
    static constexpr double calibration_speed = 2.0;
    static constexpr double turn_speed = 3.0;
    // Fix intervals usable for calibration, seconds (both ends excluded).
    static constexpr double interval_min_s = 0.2;
    static constexpr double interval_max_s = 5.0;
    // Least speed change that shows the mounting, metres per second squared.
    static constexpr double speed_change = 0.5;
    static constexpr std::uint32_t mount_observations = 3;
    static constexpr double mount_consistency = 0.8;
    static constexpr double mount_scale_min = 0.5;
    static constexpr double mount_scale_max = 2.0;
    // A turn counts when the course changed at least this much in at most turn_length_s.
    static constexpr double turn_size_deg = 20.0;
    static constexpr double turn_length_s = 20.0;
    static constexpr double ratio_min = 0.5;
    static constexpr double ratio_max = 2.0;
    static constexpr std::uint32_t turn_majority = 3;
    static constexpr double gain_min = 0.8;
    static constexpr double gain_max = 1.25;
    static constexpr double speed_cap_factor = 1.2;

    std::optional<std::int64_t> last_time;
    std::optional<double> heading;
    double bias = 0.0;
    double yaw_sum = 0.0;
    std::uint32_t yaw_n = 0;
    std::array<double, 2> acc{0.0, 0.0};
    std::uint32_t acc_n = 0;
    double turned = 0.0;
    std::array<double, 2> mount_sum{0.0, 0.0};
    std::uint32_t mount_n = 0;
    double mount_abs = 0.0;
    double gnss_abs = 0.0;
    double turn_gyro = 0.0;
    double turn_gnss = 0.0;
    double turn_s = 0.0;
    double yaw_int = 0.0;
    std::uint32_t turns_pos = 0;
    std::uint32_t turns_neg = 0;
    double ratio_pos = 0.0;
    double ratio_neg = 0.0;
    std::optional<double> gain;
    std::optional<double> mount;  // radians
    std::optional<MotionFix> last_fix;
    std::optional<double> speed;
    double cap = 0.0;
    double travelled = 0.0;

    static MotionFilter make() { return MotionFilter{}; }

    // One sensor sample; a sample whose yaw rate is not finite is ignored.
    void sample(const MotionSample& s);
    void sample(std::int64_t time_ms, double yaw_rate, double acc_x, double acc_y) {
        sample(MotionSample{time_ms, yaw_rate, acc_x, acc_y});
    }
    // One good fix: calibrates from the interval since the previous one and
    // re-anchors heading and speed.
    void fix(std::int64_t time, std::optional<double> speed, std::optional<double> course);
    // The gyro-to-course ratio of one finished turn.
    void count_turn(double ratio);

    // The heading is only trusted once the gyro gain and sign are known.
    bool gain_known() const { return gain.has_value(); }
    // Travelled distance and speed are usable once mounting and speed are known.
    bool distance_known() const { return mount.has_value() && speed.has_value(); }

    bool operator==(const MotionFilter&) const = default;
};

}  // namespace vesk
