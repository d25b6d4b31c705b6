// Placing position fixes onto the polyline of the leg being driven.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/geo.h"
#include "core/route.h"

namespace vesk {

// One position fix as the controller keeps it.
struct NavFix {
    LngLat at{};
    std::optional<double> speed;     // metres per second
    std::optional<double> course;    // degrees clockwise from north
    std::optional<double> accuracy;  // horizontal accuracy radius, metres
    std::int64_t time = 0;           // host clock, milliseconds
};

// A fix placed on a leg.
struct Snapped {
    std::size_t seg = 0;  // segment from shape point seg to seg+1
    double along_m = 0.0; // metres from the leg start, on the leg's cum
    LngLat point{};
    double bearing = 0.0; // of the segment, degrees in [0, 360)
    double off_m = 0.0;   // fix to point, metres
    // The course differs from the bearing by more than 120 degrees and
    // weighs at least course_against_weight.
    bool against = false;
};

// Remembers how far along the leg the vehicle has got and searches only a
// window around that point, so a fix cannot jump to a far part of a leg that
// passes close to itself.
struct LegSnapper {
    static constexpr double reset_ahead_m = 500.0;
    static constexpr double reset_behind_m = 30.0;
    static constexpr double reset_heading_min_speed = 2.0;

    // How far one snap may move the furthest point reached forward: as far as
    // the vehicle could plausibly have driven since the last snap, the larger
    // of the time since then at a generous top speed (250 km/h) and twice the
    // straight-line distance from the last snapped point (roads wind, but
    // seldom to twice the crow's distance), plus the fix's accuracy (counted up
    // to 100 m) and a floor for noise. On the recorded drives no true snap
    // moved the point further than a third of this, while a stray fix beside
    // a later part of the route (a hairpin, a loop, a street driven out and
    // back) lay hundreds of metres beyond it.
    static constexpr double reach_top_speed = 70.0;   // m/s
    static constexpr double reach_accuracy_cap_m = 100.0;
    static constexpr double reach_floor_m = 50.0;
    // A fix that reports its speed and comes within a few seconds of the last
    // snap tells how far the vehicle can have got: twice that speed over the
    // time since, plus the same accuracy and floor. Among the candidates near
    // the fix, one within that distance wins over one beyond it. A stray fix
    // at 1 to 14 m/s beside a part of the route 100 to 140 m ahead (a street
    // driven out and back, the other arm of a corner, a course jittering at
    // walking pace) otherwise moves the furthest point reached there for
    // good, within the reach above, which a second's drive at top speed makes
    // at least 130 m. Over longer gaps the speed of one moment says little of
    // the drive, so the reach above alone holds.
    static constexpr double speed_reach_factor = 2.0;
    static constexpr double speed_reach_max_s = 5.0;

    double ahead_m = reset_ahead_m;
    double behind_m = reset_behind_m;
    double heading_min_speed = reset_heading_min_speed;
    double reached_m = 0.0;    // furthest along_m on the current leg; only grows through snapping
    std::size_t last_seg = 0;  // seg of the last successful snap
    double slack_m = 0.0;      // extra forward reach after dead reckoning (see widen_over)
    // Where and when the last snap placed the vehicle; without one the leg's
    // start counts, since the route was asked from there.
    std::optional<LngLat> last_point;
    std::optional<std::int64_t> last_time;

    // Back to the start of a leg.
    void reset();
    // After an estimate carried the vehicle to `estimate_m` along `leg`
    // without fixes: the window covers both that place and the furthest point
    // reached, so the next fix can be placed wherever between them the
    // vehicle really is (a place not a number counts as the point reached).
    void widen_over(const NavLeg& leg, double estimate_m);
    // Reset, then place the furthest point reached at `reached` metres along
    // `leg`, with last_seg the last segment starting at or before it.
    void reset_at(const NavLeg& leg, double reached);
    // The fix placed on the leg, or nothing (fewer than two shape points, or
    // no segment in the window gives a candidate; the snapper is then unchanged).
    // Candidates beyond the reach above are taken only when none lies within
    // it; among those within, one farther from the fix than `near_m` (the
    // off-route distance) never wins over a nearer one through the heading
    // penalty: the course chooses among nearby roads only, and with none
    // within `near_m` the nearest place within reach wins whatever the course. Among those
    // near the fix, one within the distance the fix's speed allows goes
    // first; with none near within it, a place within it no more than `near_m`
    // farther from the fix wins over one beyond it. A fix lagging more
    // than `behind_m` behind the furthest point reached is placed on its own
    // segment at `behind_m` behind it, with its true distance.
    std::optional<Snapped> snap(const NavLeg& leg, const NavFix& fix,
                                double near_m = std::numeric_limits<double>::infinity());

private:
    // Trig of latitudes met again on the next fix (the last snapped point's
    // cosine, the shape points of the segments scanned), each kept with the
    // latitude it belongs to and used only for that very latitude: a cache
    // that can never give another value than computing afresh.
    struct LatCos {
        double lat = std::numeric_limits<double>::quiet_NaN();
        double cos = 0.0;
    };
    struct PointTrig {
        double lat = std::numeric_limits<double>::quiet_NaN();
        geo::LatTrig trig;
    };
    static constexpr std::size_t kPointTrigSlots = 4;
    LatCos last_point_cos_;
    PointTrig point_trig_[kPointTrigSlots];
    double cos_lat_of(const LngLat& p, const LatCos& known) const;
    geo::LatTrig point_trig(const LngLat& p, std::size_t index);
};

// How much a fix's course says about the way the vehicle moves, from 0
// (nothing) to 1 (all). A course is the direction of the last metres moved:
// below `min_speed`, or without a speed or a course, it says nothing; from
// there it gains weight linearly up to the speed at which the vehicle moves
// in a second clearly more than its position wanders, `min_speed` plus
// `course_trust_per_accuracy` times the fix's accuracy (counted from 5 to
// 20 m; without one, 10 m). A course made from consecutive fixes of a
// vehicle creeping at 2 to 4 m/s swings with each metre of jitter, and a
// receiver's own course at a standstill is junk: neither may pull the
// position onto another road or call the vehicle driving against it.
inline constexpr double course_trust_per_accuracy = 0.4;  // m/s per metre of accuracy
inline constexpr double course_accuracy_floor_m = 5.0;
inline constexpr double course_accuracy_cap_m = 20.0;
inline constexpr double course_accuracy_unknown_m = 10.0;
// The least weight at which a course reversed against the road counts as
// driving against it, and rules that road out in snapping (a weaker course
// leans toward the road it matches by at most a quarter metre a degree,
// times its weight).
inline constexpr double course_against_weight = 0.5;
double course_weight(const NavFix& fix, double min_speed);

// A position a vehicle can have: finite, latitude within ±90 and longitude
// within ±180 degrees. Fixes elsewhere are not used for guidance.
bool possible_position(const LngLat& at);

// Last segment index whose first point lies at or before `along` metres
// (0 if none, at most shape size - 2).
std::size_t segment_at_or_before(const NavLeg& leg, double along);

}  // namespace vesk
