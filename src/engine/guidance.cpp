#include "engine/guidance.h"

#include <algorithm>
#include <climits>

#include "core/time.h"

namespace vesk {

namespace {

// Right at the end of the leg the vehicle has arrived, whatever its speed.
constexpr double kArriveNowM = 3.0;
// The longest a backed-off reroute gap grows: the retry schedule's last step.
constexpr std::int64_t kBackoffCapMs = 60000;

}  // namespace

bool OffRouteRun::count(std::int64_t time, std::uint32_t needed_fixes, std::int64_t needed_ms) {
    if (fixes_ < UINT32_MAX) ++fixes_;
    if (!since_) since_ = time;
    return fixes_ >= needed_fixes && ms::passed(time, *since_, needed_ms);
}

bool OffRouteRun::gap_passed(std::int64_t time, std::int64_t gap_ms) const {
    // A recording that keeps lying beside every new route (a road the service
    // does not know, a receiver off by 60 m for minutes) would otherwise ask
    // again every gap.
    std::int64_t gap = gap_ms;
    if (gap > 0 && gap < kBackoffCapMs) {
        for (std::uint32_t i = 0; i < backoff_ && gap < kBackoffCapMs; ++i) gap *= 2;
        gap = std::min(gap, kBackoffCapMs);
    }
    return ms::passed(time, last_reroute_, gap);
}

void OffRouteRun::backed_off() {
    if (backoff_ < UINT32_MAX) ++backoff_;
}

bool CalmWatch::step(bool possible, std::int64_t time, std::int64_t after_ms) {
    if (!possible) {
        drop();
        return false;
    }
    if (!since_) since_ = time;
    on_ = ms::passed(time, *since_, after_ms);
    return on_;
}

SpeedingWatch::Change SpeedingWatch::step(std::optional<double> limit_kph, std::optional<double> speed_kph,
                                          std::int64_t time, double margin_kph, std::int64_t after_ms) {
    if (speed_kph && limit_kph) {
        if (*speed_kph > *limit_kph + margin_kph) {
            if (!since_) since_ = time;
            if (!warning_ && ms::passed(time, *since_, after_ms)) {
                warning_ = true;
                return Change::Started;
            }
            return Change::None;
        }
        if (*speed_kph > *limit_kph) {
            // Within the margin: a warning in force stays in force.
            since_.reset();
            return Change::None;
        }
    }
    since_.reset();
    if (!warning_) return Change::None;
    warning_ = false;
    return Change::Ended;
}

SpeedingWatch::Change SpeedingWatch::road_left() {
    if (!warning_) return Change::None;
    reset();
    return Change::Ended;
}

bool ArrivalWatch::step(const Seen& seen, std::int64_t time, double radius_m, double arrive_speed,
                        std::int64_t arrive_ms, bool serving_now) {
    const bool at_the_end = seen.leg_left_m <= kArriveNowM && seen.along_leg_m > 0.0;
    if (seen.leg_left_m <= radius_m && seen.speed < arrive_speed) {
        // A stop being served is not arrived at again.
        if (serving_now) {
            slow_since_.reset();
            return false;
        }
        if (!slow_since_) slow_since_ = time;
        return at_the_end || ms::passed(time, *slow_since_, arrive_ms);
    }
    slow_since_.reset();
    return at_the_end && !serving_now;
}

bool TrafficCheckClock::due(std::int64_t time, std::int64_t every_ms, bool may_ask) {
    if (!checked_at_) checked_at_ = time;
    if (!ms::passed(time, *checked_at_, every_ms) || !may_ask) return false;
    checked_at_ = time;
    return true;
}

}  // namespace vesk
