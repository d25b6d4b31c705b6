// Dead reckoning along the leg: by the motion sensors' distance, or by the
// last speed, held in tunnels and fading elsewhere.
#include "engine/dead_reckoning.h"

#include <algorithm>
#include <cmath>

#include "core/geo.h"
#include "core/time.h"

namespace vesk {

namespace {

// By the motion sensors: steps of 5 m, so that a turn of the road is found within 5 m.
constexpr double kSensorStepM = 5.0;
constexpr int kSensorSteps = 10000;
// The route turns where the vehicle did not: stop extrapolating beyond this gap.
constexpr double kHeadingToleranceDeg = 45.0;
// By speed: steps of 100 ms, at most five minutes in one tick.
constexpr std::int64_t kSpeedStepMs = 100;
constexpr int kSpeedSteps = 3000;

// The first tunnel stretch holding segment `seg`.
const TunnelStretch* tunnel_at(const NavLeg& leg, std::size_t seg) {
    const std::uint64_t s = seg;
    for (const TunnelStretch& t : leg.tunnels)
        if (t.begin <= s && s < std::max(t.begin + 1, t.end)) return &t;
    return nullptr;
}

// The leg turns away from where the sensors say the vehicle is heading.
bool turns_away(const NavLeg& leg, double position, double heading) {
    return geo::heading_gap(leg.place_at(position).bearing, heading) > kHeadingToleranceDeg;
}

}  // namespace

bool motion_fresh(const MotionFilter& filter, bool motion_on, std::int64_t time) {
    if (!motion_on || !filter.last_time) return false;
    // Saturating differences both ways: a gap beyond the range of time is never fresh.
    return ms::sub(*filter.last_time, time) <= kMotionFreshMs && ms::sub(time, *filter.last_time) <= kMotionFreshMs;
}

std::optional<double> motion_heading(const MotionFilter& filter, bool motion_on, std::int64_t time) {
    if (!motion_fresh(filter, motion_on, time) || !filter.gain_known()) return std::nullopt;
    return filter.heading;
}

Reckoned DeadReckoning::advance(std::int64_t t, const NavLeg& leg, LegInUse on, const ReckoningStart& from,
                                const MotionFilter& filter, const NavOptions& options) {
    if (!runs_on(on)) {
        speed_ = geo::max_num(from.speed.value_or(0.0), 0.0);
        position_m_ = from.reached_m;
        start_m_ = from.reached_m;
        done_until_ = from.time;
        decay_from_ = from.time;
        travelled_used_ = 0.0;
    }
    const double limit_m = std::min(start_m_ + options.lost_max_m, leg.length());
    const std::optional<double> heading = motion_heading(filter, options.motion, t);
    const double speed = motion_fresh(filter, options.motion, t) && filter.distance_known()
                             ? by_sensors(leg, filter, heading, limit_m)
                             : by_speed(t, leg, heading, limit_m, options.lost_decay_ms);

    active_ = true;
    on_ = on;
    done_until_ = t;

    const LegPlace place = leg.place_at(position_m_);
    return Reckoned{Snapped{place.seg, position_m_, place.point, place.bearing, 0.0, false}, speed};
}

double DeadReckoning::by_sensors(const NavLeg& leg, const MotionFilter& filter, std::optional<double> heading,
                                 double limit_m) {
    // A plain value and flag rather than the optional: same meaning, and no false uninitialised warning at -O2.
    const bool use_heading = heading.has_value();
    const double toward = heading.value_or(0.0);
    double left = geo::max_num(filter.travelled - travelled_used_, 0.0);
    for (int i = 0; i < kSensorSteps && left > 0.0 && position_m_ < limit_m; ++i) {
        const double step = std::min(kSensorStepM, left);
        const double next = std::min(position_m_ + step, limit_m);
        if (use_heading && turns_away(leg, next, toward)) break;
        position_m_ = next;
        left -= step;
    }
    travelled_used_ = filter.travelled;
    return *filter.speed;
}

double DeadReckoning::by_speed(std::int64_t t, const NavLeg& leg, std::optional<double> heading, double limit_m,
                               std::int64_t decay_ms) {
    const bool use_heading = heading.has_value();
    const double toward = heading.value_or(0.0);
    const double decay = static_cast<double>(decay_ms < 2 ? 1 : decay_ms);
    double speed = 0.0;
    for (int i = 0; i < kSpeedSteps && done_until_ < t; ++i) {
        const std::int64_t dt = std::min(ms::sub(t, done_until_), kSpeedStepMs);
        const double dt_f = static_cast<double>(dt);
        double next;
        if (const TunnelStretch* tunnel = tunnel_at(leg, leg.place_at(position_m_).seg)) {
            // No reception in a tunnel is expected: the speed holds until its end.
            speed = speed_;
            next = std::min(position_m_ + dt_f * speed_ / 1000.0, limit_m);
            // A stretch of one point ([5,5]) covers its segment: it ends at the segment's end.
            const std::uint64_t end = std::max(tunnel->begin + 1, tunnel->end);
            const auto last = static_cast<std::uint64_t>(leg.cum.size()) - 1;
            const double end_m = leg.cum.empty() ? 0.0 : leg.cum[static_cast<std::size_t>(std::min(end, last))];
            if (next >= end_m) {
                next = end_m;
                decay_from_ = ms::add(done_until_, dt);
            }
        } else {
            const double elapsed = static_cast<double>(ms::add(ms::sub(done_until_, decay_from_), dt / 2));
            speed = geo::max_num(1.0 - elapsed / decay, 0.0) * speed_;
            next = std::min(position_m_ + dt_f * speed / 1000.0, limit_m);
        }
        if (use_heading && next > position_m_ && turns_away(leg, next, toward)) next = position_m_;
        position_m_ = std::max(next, position_m_);
        done_until_ = ms::add(done_until_, dt);
    }
    return speed;
}

void DeadReckoning::end_at_good_fix(const NavLeg* leg, LegInUse on, LegSnapper& snapper) {
    if (leg && runs_on(on)) snapper.widen_over(*leg, position_m_);
    active_ = false;
}

}  // namespace vesk
