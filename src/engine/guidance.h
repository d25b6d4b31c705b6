// The watches of the fix loop: small state machines that each decide one
// thing from the fixes of a guided drive (leaving the route, calm mode,
// speeding, arrival, the pace of traffic checks). They hold only their timers;
// the controller feeds them what a fix showed and acts on their answer.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>

#include "core/saved_state.h"

namespace vesk {

// Far in the past: a reroute is let through at once after this value.
inline constexpr std::int64_t kLongAgoMs = -1099511627776;

// The run of fixes off the route and the pace of the reroutes it asks for.
class OffRouteRun {
public:
    // Counts one more fix off the route at `time`; true once the run holds
    // `needed_fixes` fixes and has lasted `needed_ms`.
    bool count(std::int64_t time, std::uint32_t needed_fixes, std::int64_t needed_ms);
    // Whether a reroute may be asked at `time`: `gap_ms` after the last one,
    // doubled for every route taken after leaving the route that no fix has
    // reached since (at most a minute, the retry schedule's last step). A
    // failed or timed-out request brings no route and adds nothing: the retry
    // schedule spaces those.
    bool gap_passed(std::int64_t time, std::int64_t gap_ms) const;
    // A reroute was asked at `time` (any reason).
    void rerouted(std::int64_t time) { last_reroute_ = time; }
    // The route of an off-route reroute was taken: until a fix reaches a
    // route, the next reroute waits twice as long.
    void backed_off();
    // The trip changed: the next reroute is let through at once.
    void let_next_through() { last_reroute_ = kLongAgoMs; }
    // The run ends (a new route, or the vehicle is where it should be); the back-off stays.
    void end() {
        fixes_ = 0;
        since_.reset();
    }
    // A fix landed on the route: the run ends and the back-off is cleared.
    void back_on_route() {
        end();
        backoff_ = 0;
    }
    void clear_backoff() { backoff_ = 0; }

    std::uint32_t fixes() const { return fixes_; }
    std::int64_t last_reroute() const { return last_reroute_; }
    std::uint32_t backoff() const { return backoff_; }

    // Its timers in the session's saved state, and back.
    void save(SavedWatches& out) const {
        out.off_route_since = since_;
        out.off_route_fixes = fixes_;
        out.last_reroute = last_reroute_;
        out.reroute_backoff = backoff_;
    }
    void restore(const SavedWatches& in) {
        since_ = in.off_route_since;
        fixes_ = in.off_route_fixes;
        last_reroute_ = in.last_reroute;
        backoff_ = in.reroute_backoff;
    }

private:
    std::optional<std::int64_t> since_;
    std::uint32_t fixes_ = 0;
    std::int64_t last_reroute_ = kLongAgoMs;
    std::uint32_t backoff_ = 0;
};

// Back on the route while a reroute for leaving it is in flight: the run of
// fixes on the route in use since the reroute was asked.
class ComeBackRun {
public:
    // One more fix on the route; true once the run holds `needed` fixes.
    bool on_route(std::uint32_t needed) {
        if (fixes_ < UINT32_MAX) ++fixes_;
        return fixes_ >= needed;
    }
    // A fix off the route, or a new reroute: the run starts again.
    void restart() { fixes_ = 0; }

    // Its timers in the session's saved state, and back.
    void save(SavedWatches& out) const {
        out.come_back_fixes = fixes_;
    }
    void restore(const SavedWatches& in) {
        fixes_ = in.come_back_fixes;
    }

private:
    std::uint32_t fixes_ = 0;
};

// Calm mode: on once calm was possible for `after_ms` without a break.
class CalmWatch {
public:
    // The speed the vehicle must exceed for calm mode: lower once it is on.
    double threshold(double calm_speed, double hysteresis) const { return on_ ? calm_speed - hysteresis : calm_speed; }
    // Whether calm mode is on after a fix at `time` for which calm was `possible`.
    bool step(bool possible, std::int64_t time, std::int64_t after_ms);
    void drop() {
        since_.reset();
        on_ = false;
    }
    bool on() const { return on_; }

    // Its timers in the session's saved state, and back.
    void save(SavedWatches& out) const {
        out.calm_since = since_;
        out.calm_on = on_;
    }
    void restore(const SavedWatches& in) {
        since_ = in.calm_since;
        on_ = in.calm_on;
    }

private:
    std::optional<std::int64_t> since_;
    bool on_ = false;
};

// The speeding warning: starts after `after_ms` above the limit plus the
// margin; a warning in force stays within the margin and ends at or below the limit.
class SpeedingWatch {
public:
    enum class Change { None, Started, Ended };
    Change step(std::optional<double> limit_kph, std::optional<double> speed_kph, std::int64_t time,
                double margin_kph, std::int64_t after_ms);
    // The vehicle left every known road: a warning in force ends.
    Change road_left();
    void reset() {
        since_.reset();
        warning_ = false;
    }
    bool warning() const { return warning_; }

    // Its timers in the session's saved state, and back.
    void save(SavedWatches& out) const {
        out.speeding_since = since_;
        out.speeding_warning = warning_;
    }
    void restore(const SavedWatches& in) {
        since_ = in.speeding_since;
        warning_ = in.speeding_warning;
    }

private:
    std::optional<std::int64_t> since_;
    bool warning_ = false;
};

// Arrival at the end of the leg: slow within the arrival radius for long
// enough, or right at the end.
class ArrivalWatch {
public:
    struct Seen {
        double leg_left_m;
        double along_leg_m;
        double speed;
    };
    bool step(const Seen& seen, std::int64_t time, double radius_m, double arrive_speed, std::int64_t arrive_ms,
              bool serving_now);
    void drop() { slow_since_.reset(); }

    // Its timers in the session's saved state, and back.
    void save(SavedWatches& out) const {
        out.slow_since = slow_since_;
    }
    void restore(const SavedWatches& in) {
        slow_since_ = in.slow_since;
    }

private:
    std::optional<std::int64_t> slow_since_;
};

// The pace of traffic checks: one every `every_ms` from the first fix of a trip.
class TrafficCheckClock {
public:
    bool due(std::int64_t time, std::int64_t every_ms, bool may_ask);
    void restart() { checked_at_.reset(); }

    // Its timers in the session's saved state, and back.
    void save(SavedWatches& out) const {
        out.traffic_checked_at = checked_at_;
    }
    void restore(const SavedWatches& in) {
        checked_at_ = in.traffic_checked_at;
    }

private:
    std::optional<std::int64_t> checked_at_;
};

}  // namespace vesk
