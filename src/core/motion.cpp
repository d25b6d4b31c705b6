/*
 * Keeps a dead-reckoning state between satellite fixes: `sample` integrates each gyro and
 * accelerometer reading into heading, speed and distance, while `fix` compares the interval since
 * the previous fix with the fix's own speed and course to learn the gyro bias, the mounting angle
 * and, via `count_turn`, the gyro gain and sign. Both share the per-interval sums, which `sample`
 * fills and `fix` reads and then clears, so calibration always covers exactly the samples between
 * two consecutive fixes.
 */
#include "core/motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/time.h"

#include "core/portable_math.h"

namespace vesk {

namespace {

// Saturating increment: a counter at its maximum stays there instead of wrapping to 0.
void bump(std::uint32_t& n) {
    if (n != std::numeric_limits<std::uint32_t>::max()) ++n;
}

// The outer fmod folds negatives into [0, 360): -30 gives 330.
double normalise_deg(double degrees) { return std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0); }

// Course change folded into (-180, 180].
double course_change(double course, double previous) {
    // Example: course 10 after 350 gives normalise(-340) = 20; course 350 after 10 gives 340,
    // folded to -20.
    double change = normalise_deg(course - previous);
    if (change > 180.0) change -= 360.0;
    return change;
}

}  // namespace

void MotionFilter::sample(const MotionSample& reading) {
    const double yaw = reading.yaw_rate;
    if (!std::isfinite(yaw)) return;

    // The first sample has no predecessor and integrates nothing; a backwards clock gives 0 and a
    // long gap at most step_cap_s.
    double dt = 0.0;
    if (last_time) {
        dt = static_cast<double>(ms::sub(reading.time_ms, *last_time)) / 1000.0;
        if (dt < 0.0) dt = 0.0;
        if (dt > step_cap_s) dt = step_cap_s;
    }
    last_time = reading.time_ms;

    double ax = 0.0;
    double ay = 0.0;
    // A non-finite acceleration counts as zero but is still counted in acc_n, diluting the mean
    // that fix uses.
    if (std::isfinite(reading.acc_x) && std::isfinite(reading.acc_y)) {
        ax = reading.acc_x;
        ay = reading.acc_y;
    }

    yaw_sum += yaw;
    acc[0] += ax;
    acc[1] += ay;
    bump(yaw_n);
    bump(acc_n);

    // Bias is learnt only while the last fix reported near-standstill, as a running average moving
    // 5% towards each reading.
    if (last_fix && last_fix->speed && *last_fix->speed < standing_speed) {
        bias += standing_smoothing * (yaw - bias);
    }
    yaw_int += dt * (yaw - bias);

    const double gain_now = gain ? *gain : 1.0;
    // The sign is inverted, matching the straight-road bias target in fix: there yaw - bias =
    // -gain × course rate, so this delta follows the course.
    const double delta = -(yaw - bias) / gain_now * dt;
    turned += delta;
    if (heading) heading = normalise_deg(*heading + delta);

    if (mount && speed) {
        const double along = ax * portable::cos(*mount) + ay * portable::sin(*mount);
        double next_speed = *speed + along * dt;
        // Upper bound first: a cap below 0 (never set by fix) still leaves the speed at 0.
        if (next_speed > cap) next_speed = cap;
        // Written negated so a NaN speed also becomes 0.
        if (!(next_speed >= 0.0)) next_speed = 0.0;
        // Trapezoid rule: the mean of the old and new speed over the step.
        travelled += (*speed + next_speed) / 2.0 * dt;
        speed = next_speed;
    }
}

void MotionFilter::fix(std::int64_t time, std::optional<double> fix_speed, std::optional<double> fix_course) {
    bool turn_measured = false;
    if (last_fix) {
        const MotionFix& prev = *last_fix;
        const double dt = static_cast<double>(ms::sub(time, prev.time)) / 1000.0;
        // Calibration needs speed and course on both fixes, at least one sample between them, and
        // a gap strictly inside (0.2 s, 5 s).
        if (fix_speed && fix_course && prev.speed && prev.course && yaw_n > 0 && dt > interval_min_s &&
            dt < interval_max_s) {
            const double course_delta = course_change(*fix_course, *prev.course);

            if (*fix_speed >= calibration_speed && *prev.speed >= calibration_speed) {
                const double course_rate = course_delta / dt;
                if (std::fabs(course_rate) < straight_rate_dps) {
                    const double gain_now = gain ? *gain : 1.0;
                    // The target is the bias that would make the gyro's mean rate reproduce the
                    // course rate under the current gain.
                    bias += straight_smoothing * (yaw_sum / yaw_n + course_rate * gain_now - bias);

                    const double acceleration = (*fix_speed - *prev.speed) / dt;
                    if (std::fabs(acceleration) >= speed_change && acc_n > 0) {
                        const double mx = acc[0] / acc_n;
                        const double my = acc[1] / acc_n;
                        const double sign = acceleration > 0.0 ? 1.0 : -1.0;
                        mount_sum[0] += sign * mx;
                        mount_sum[1] += sign * my;
                        mount_abs += portable::hypot(mx, my);
                        gnss_abs += std::fabs(acceleration);
                        bump(mount_n);
                        const double len = portable::hypot(mount_sum[0], mount_sum[1]);
                        // The mounting is accepted only after three speed changes whose signed
                        // directions agree (sum length at least 80% of lengths summed) and whose
                        // scale matches the fixes within 0.5 to 2; otherwise any earlier mounting
                        // is withdrawn.
                        if (mount_abs > 0.0 && gnss_abs > 0.0 && mount_n >= mount_observations &&
                            len / mount_abs >= mount_consistency && mount_scale_min <= len / gnss_abs &&
                            len / gnss_abs <= mount_scale_max) {
                            mount = portable::atan2(mount_sum[1], mount_sum[0]);
                        } else {
                            mount.reset();
                        }
                    }
                }
            }

            if (*fix_speed >= turn_speed && *prev.speed >= turn_speed) {
                turn_measured = true;
                if (std::fabs(course_delta) / dt >= straight_rate_dps && turn_s <= turn_length_s) {
                    turn_gyro += yaw_int;
                    // Subtracted so the course part has the gyro's sign; a correct, upright gyro
                    // then gives a positive ratio.
                    turn_gnss -= course_delta;
                    turn_s += dt;
                } else {
                    // A turn ends at the first straight or over-long interval; it counts only if
                    // the courses moved at least turn_size_deg.
                    if (std::fabs(turn_gnss) >= turn_size_deg) count_turn(turn_gyro / turn_gnss);
                    turn_gyro = 0.0;
                    turn_gnss = 0.0;
                    turn_s = 0.0;
                }
            }
        }
    }
    // A turn in progress is abandoned when this interval could not be measured at turn speed.
    if (!turn_measured) {
        turn_gyro = 0.0;
        turn_gnss = 0.0;
        turn_s = 0.0;
    }

    last_fix = MotionFix{time, fix_speed, fix_course};

    if (fix_speed) {
        if (fix_course && *fix_speed >= calibration_speed) heading = normalise_deg(*fix_course);
        // A negative speed would give a negative bound for the integrated speed: take it as standing.
        const double standing_or_moving = *fix_speed < 0.0 ? 0.0 : *fix_speed;
        speed = standing_or_moving;
        // The integrated speed may rise at most 20% above the fix's speed before the next fix.
        cap = speed_cap_factor * standing_or_moving;
    } else {
        speed.reset();
        cap = 0.0;
    }

    yaw_int = 0.0;
    yaw_sum = 0.0;
    acc = {0.0, 0.0};
    turned = 0.0;
    travelled = 0.0;
    yaw_n = 0;
    acc_n = 0;
}

void MotionFilter::count_turn(double ratio) {
    const double size = std::fabs(ratio);
    // Written so that a ratio that is not a number is ignored too.
    if (!(size >= ratio_min && size <= ratio_max)) return;
    if (ratio > 0.0) {
        bump(turns_pos);
        ratio_pos += ratio;
    } else {
        bump(turns_neg);
        ratio_neg += size;
    }
    if (turns_pos >= turns_neg) {
        if (turns_pos - turns_neg >= turn_majority) {
            gain = std::clamp(ratio_pos / turns_pos, gain_min, gain_max);
        } else {
            gain.reset();
        }
    } else if (turns_neg - turns_pos >= turn_majority) {
        gain = -std::clamp(ratio_neg / turns_neg, gain_min, gain_max);
    } else {
        gain.reset();
    }
}

}  // namespace vesk
