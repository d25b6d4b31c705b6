/*
 * Plans the sample drive's two mistakes from the first route's legs and builds the detour that a
 * missed turn leads onto. plan_trouble writes the too-fast stretch into the path, where the
 * vehicle's speed planning reads it. It also returns the missed turn's junction in metres along
 * the whole path, placed through the path's leg_start offsets. wrong_branch then builds, from that
 * junction, a dead-end street and a way back onto the planned path. Each maneuver's position comes
 * from looking up its begin_shape_index in the leg's "cum" array.
 */
#include "vesk/demo/trouble.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/portable_math.h"

namespace vesk::tool {

namespace portable = vesk::portable;

MissedTurn plan_trouble(const Value* legs, Path& p) {
    MissedTurn turn;
    // With no legs, turn keeps at = -1, meaning no missed turn, and the path's fast stretch is
    // left as it was.
    if (!legs || !legs->as_array() || legs->as_array()->empty()) return turn;
    const Array& all = *legs->as_array();
    // Too fast on the longest street of the first leg after departing.
    if (const Value* m = all.front().find("maneuvers"); m && m->as_array()) {
        const Value* cum = all.front().find("cum");
        double best = 0;
        // k starts at 1, skipping the departure. The strict > keeps the first of equally long
        // maneuvers. The middle half becomes the fast stretch: a 400 m maneuver starting 800 m
        // into the leg gives 900 to 1100 m.
        for (std::size_t k = 1; k < m->as_array()->size(); ++k) {
            const Value& man = (*m->as_array())[k];
            const double len = num_or(man.find("length_m"), 0);
            const std::size_t b = static_cast<std::size_t>(num_or(man.find("begin_shape_index"), 0));
            // A longer maneuver whose shape index lies outside "cum" is skipped without raising
            // best.
            if (len > best && cum && cum->as_array() && b < cum->as_array()->size()) {
                best = len;
                const double at = num_or(&(*cum->as_array())[b], 0);
                p.fast_from = at + 0.25 * len;
                p.fast_to = at + 0.75 * len;
            }
        }
    }
    // A wrong turn on the last leg: the first real turn at least 400 m into it.
    const std::size_t last = all.size() - 1;
    const Value* m = all[last].find("maneuvers");
    const Value* cum = all[last].find("cum");
    // Without maneuvers, "cum", or a leg_start entry for the last leg, no turn is planned; the
    // fast stretch set above still stands.
    if (!m || !m->as_array() || !cum || !cum->as_array() || last >= p.leg_start.size()) return turn;
    for (std::size_t k = 1; k < m->as_array()->size(); ++k) {
        const Value& man = (*m->as_array())[k];
        const std::int64_t type = static_cast<std::int64_t>(num_or(man.find("type"), 0));
        const std::size_t b = static_cast<std::size_t>(num_or(man.find("begin_shape_index"), 0));
        // Only maneuvers of type 4 or 8 are taken as turns.
        if ((type != 4 && type != 8) || b >= cum->as_array()->size()) continue;
        const double along = num_or(&(*cum->as_array())[b], 0);
        if (along < 400.0) continue;
        // "cum" is measured from the leg's start, so the leg's offset turns it into metres along
        // the whole path; the loop stops at the first turn that qualifies.
        turn.at = p.leg_start[last] + along;
        turn.junction = p.at(turn.at);
        turn.text = str_or(man.find("instruction"), "the turn");
        break;
    }
    return turn;
}

WrongBranch wrong_branch(const Path& way, double at) {
    // Leave along the street on the other side of the junction.
    const Point junction = way.at(at);
    // The exit direction is read 10 m past the junction, and the wrong street points the opposite
    // way: an exit at 70 degrees gives a street at 250.
    const double out = way.bearing_at(at + 10.0);
    const double wrong = std::fmod(out + 180.0, 360.0);
    const Local local(junction);
    std::vector<Point> street;
    // Seven points 50 m apart make a 300 m street starting at the junction.
    for (int k = 0; k <= 6; ++k) {
        const double d = 50.0 * k;
        street.push_back(local.from(d * portable::sin(wrong * kRad), d * portable::cos(wrong * kRad)));
    }
    WrongBranch branch;
    branch.wrong.add_points(street);
    std::fill(branch.wrong.limit_kph.begin(), branch.wrong.limit_kph.end(), way.limit_at(at));
    // The single halt at the street's end makes the vehicle stop there unless it is rerouted.
    branch.wrong.halts.push_back(branch.wrong.length());
    // The way back joins the planned path at the junction.
    std::vector<Point> back(street.rbegin(), street.rend());
    // The way back retraces the street, then follows the planned path in 10 m steps from the
    // junction. The path's last point is appended so that it ends exactly at the path's end.
    for (double s = at; s < way.length(); s += 10.0) back.push_back(way.at(s));
    back.push_back(way.pts.back());
    branch.back.add_points(back);
    std::fill(branch.back.limit_kph.begin(), branch.back.limit_kph.end(), 50.0);
    branch.back.halts.push_back(branch.back.length());
    return branch;
}

}  // namespace vesk::tool
