// Dead reckoning: the position carried along the leg on clock ticks while no
// good fix comes, by the distance the motion sensors measured or else by the
// last speed (held in a tunnel, fading elsewhere); and, when a good fix ends
// the estimate, the snapping window widened to cover it. The part owns only
// its estimate; the leg, the last good fix, the motion filter and the snapper
// are passed in by the controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/motion.h"
#include "core/options.h"
#include "core/route.h"
#include "core/saved_state.h"
#include "core/snap.h"

namespace vesk {

// The motion filter's last sample must be this close to a fix or tick to be used.
inline constexpr std::int64_t kMotionFreshMs = 1000;

// Whether the sensors are used (`motion_on`) and the filter's last sample lies
// within kMotionFreshMs of `time`, before or after it.
bool motion_fresh(const MotionFilter& filter, bool motion_on, std::int64_t time);
// The sensors' heading at `time`: only from a fresh sample, and only once the
// gyro's gain and sign are known.
std::optional<double> motion_heading(const MotionFilter& filter, bool motion_on, std::int64_t time);

// A leg of one route: an estimate carries on only along the leg it began on.
struct LegInUse {
    std::size_t index = 0;         // of the leg on the route
    std::uint64_t generation = 0;  // of the route; a new route is a new generation
    bool operator==(const LegInUse&) const = default;
};

// Where a new estimate starts: the last good fix and how far snapping had got.
struct ReckoningStart {
    std::int64_t time = 0;        // of the last good fix
    std::optional<double> speed;  // of the last good fix, m/s
    double reached_m = 0.0;       // the snapper's furthest point reached on the leg
};

// The estimate after a tick.
struct Reckoned {
    Snapped at;           // the estimated place on the leg (never off it, never against it)
    double speed = 0.0;   // m/s the last step went at; announcements are timed by it
};

class DeadReckoning {
public:
    // Carries the estimate to `t` along `leg` (`on`), starting afresh from
    // `from` unless an estimate already runs on that leg. Never further than
    // the option's lost_max_m from where it started, nor beyond the leg's end.
    Reckoned advance(std::int64_t t, const NavLeg& leg, LegInUse on, const ReckoningStart& from,
                     const MotionFilter& filter, const NavOptions& options);
    // A good fix ends the estimate. When it ran on the leg the fixes are
    // snapped to (`leg`, `on`; `leg` is null when nothing is snapped), the
    // snapper's window is widened to cover both the estimated position and
    // the last snapped one, so the fix can be placed wherever between them the
    // vehicle really is.
    void end_at_good_fix(const NavLeg* leg, LegInUse on, LegSnapper& snapper);
    // The estimate ends without a fix (a new route, free drive, the end of the session).
    void end() { active_ = false; }

    bool active() const { return active_; }
    double position_m() const { return position_m_; }  // along the leg it runs on
    LegInUse on() const { return on_; }

    SavedDeadReckoning saved() const {
        return {active_, on_.index, on_.generation, position_m_, start_m_, done_until_, decay_from_, speed_,
                travelled_used_};
    }
    static DeadReckoning restored(const SavedDeadReckoning& s) {
        DeadReckoning d;
        d.active_ = s.active;
        d.on_ = LegInUse{s.leg, s.generation};
        d.position_m_ = s.position_m;
        d.start_m_ = s.start_m;
        d.done_until_ = s.done_until;
        d.decay_from_ = s.decay_from;
        d.speed_ = s.speed;
        d.travelled_used_ = s.travelled_used;
        return d;
    }

private:
    bool runs_on(LegInUse on) const { return active_ && on_ == on; }
    // By the distance the sensors measured since the last tick; the speed used.
    double by_sensors(const NavLeg& leg, const MotionFilter& filter, std::optional<double> heading, double limit_m);
    // By the last fix's speed, from done_until to `t` in small steps; the speed of the last step.
    double by_speed(std::int64_t t, const NavLeg& leg, std::optional<double> heading, double limit_m,
                    std::int64_t decay_ms);

    bool active_ = false;
    LegInUse on_;
    double position_m_ = 0.0;      // the estimate, along the leg
    double start_m_ = 0.0;         // where it started, along the leg
    std::int64_t done_until_ = 0;  // time the estimate has been carried to
    std::int64_t decay_from_ = 0;  // the speed fades from this time on (the last fix, or a tunnel's end)
    double speed_ = 0.0;           // the last good fix's speed, m/s
    double travelled_used_ = 0.0;  // the motion filter's distance already added, m
};

}  // namespace vesk
