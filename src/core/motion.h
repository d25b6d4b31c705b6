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

    // Between two samples.
    std::optional<std::int64_t> last_time;  // of the last sample, host milliseconds
    std::optional<double> heading;          // degrees clockwise from north, carried by the gyro since the last fix
    double bias = 0.0;                      // the gyro's yaw rate at rest, degrees per second
    // Since the last good fix (cleared by each fix).
    double yaw_sum = 0.0;                   // sum of the yaw rates sampled, degrees per second
    std::uint32_t yaw_n = 0;                // samples in yaw_sum
    std::array<double, 2> acc{0.0, 0.0};    // sums of the two accelerations sampled, m/s²
    std::uint32_t acc_n = 0;                // samples in acc
    double turned = 0.0;                    // heading change the gyro measured, degrees
    double yaw_int = 0.0;                   // yaw rate less the bias, integrated, degrees
    double travelled = 0.0;                 // distance the accelerations give, metres
    // Learning the mounting: speed changes on straight road, signed by speeding up or slowing.
    std::array<double, 2> mount_sum{0.0, 0.0};  // mean accelerations of each such interval, summed, m/s²
    std::uint32_t mount_n = 0;                  // intervals in mount_sum
    double mount_abs = 0.0;                     // their lengths summed, m/s²
    double gnss_abs = 0.0;                      // the speed changes the fixes gave, summed, m/s²
    // Learning the gyro's gain and sign: turns measured by both the gyro and the fixes' courses.
    double turn_gyro = 0.0;                     // the gyro's part of the turn under way, degrees
    double turn_gnss = 0.0;                     // the courses' part of it (gyro's sign), degrees
    double turn_s = 0.0;                        // how long it has lasted, seconds
    std::uint32_t turns_pos = 0;                // finished turns with a positive gyro-to-course ratio
    std::uint32_t turns_neg = 0;                // and with a negative one
    double ratio_pos = 0.0;                     // their ratios summed
    double ratio_neg = 0.0;                     // their ratios' sizes summed
    // What has been learnt.
    std::optional<double> gain;   // gyro degrees per course degree, negative when mounted upside down
    std::optional<double> mount;  // direction of travel in the device frame, radians
    // The last good fix and the speed carried from it.
    std::optional<MotionFix> last_fix;
    std::optional<double> speed;  // metres per second, integrated from the accelerations
    double cap = 0.0;             // the most `speed` may reach before the next fix, m/s

    // One sensor sample; a sample whose yaw rate is not finite is ignored.
    void sample(const MotionSample& reading);
    void sample(std::int64_t time_ms, double yaw_rate, double acc_x, double acc_y) {
        sample(MotionSample{time_ms, yaw_rate, acc_x, acc_y});
    }
    // One good fix: calibrates from the interval since the previous one and
    // re-anchors heading and speed.
    void fix(std::int64_t time, std::optional<double> fix_speed, std::optional<double> fix_course);
    // The gyro-to-course ratio of one finished turn.
    void count_turn(double ratio);

    // The heading is only trusted once the gyro gain and sign are known.
    bool gain_known() const { return gain.has_value(); }
    // Travelled distance and speed are usable once mounting and speed are known.
    bool distance_known() const { return mount.has_value() && speed.has_value(); }

    bool operator==(const MotionFilter&) const = default;
};

}  // namespace vesk
