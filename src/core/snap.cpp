#include "core/snap.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace vesk {

namespace {

// A NaN parameter falls to 0.
double clamp01(double t) { return geo::min_num(geo::max_num(t, 0.0), 1.0); }

// Lower bounds of the great-circle distance from a fix to the points of a
// segment, cheap enough to skip the segments that cannot beat the best one so
// far without their trigonometry. From the haversine (d = D asin(sqrt h)):
// h >= sin^2(dlat/2) and h >= cos(lat_p) cos(lat_q) sin^2(dlng/2), with
// sin x >= x - x^3/6 (x >= 0), cos x >= 1 - x^2/2 and asin s >= s, so
// d >= D sqrt(h_floor). No bound (0) for latitudes beyond the poles,
// longitudes more than half a turn apart, or NaN.
struct DistanceFloor {
    LngLat p;
    double cos_p = 0.0;
    bool usable = false;

    DistanceFloor(const LngLat& fix, double cos_lat) : p(fix), cos_p(cos_lat) {
        usable = std::fabs(p.lat) <= 90.0 && cos_p >= 0.0;
    }

    // h_floor for the points of a box.
    double h(double lat_lo, double lat_hi, double lng_lo, double lng_hi) const {
        // Also false for NaN; then any point of the box is NaN and never the best anyway.
        if (!(usable && lat_lo >= -90.0 && lat_hi <= 90.0 && p.lng <= lng_lo + 180.0 && p.lng >= lng_hi - 180.0))
            return 0.0;
        const double dlat = std::max(std::max(lat_lo - p.lat, p.lat - lat_hi), 0.0);
        const double dlng = std::max(std::max(lng_lo - p.lng, p.lng - lng_hi), 0.0);
        const double x = dlat * (geo::kDegToRad * 0.5);
        const double y = dlng * (geo::kDegToRad * 0.5);
        const double sx = x - x * x * x * (1.0 / 6.0);
        const double sy = y - y * y * y * (1.0 / 6.0);
        const double far = std::max(-lat_lo, lat_hi) * geo::kDegToRad;
        const double cos_q = std::max(1.0 - far * far * 0.5, 0.0);
        return std::max(sx * sx, cos_p * cos_q * (sy * sy));
    }

    // h_floor for the points of a segment and the segment between them.
    double h(const LngLat& a, const LngLat& b) const {
        return h(std::min(a.lat, b.lat), std::max(a.lat, b.lat), std::min(a.lng, b.lng), std::max(a.lng, b.lng));
    }

    // h_floor for the points of a block and the segments between them.
    double h(const ShapeBlock& block) const { return h(block.lat_lo, block.lat_hi, block.lng_lo, block.lng_hi); }

    // The h_floor above which a segment's distance surely exceeds `score`
    // (the margin covers rounding in both computations).
    static double beyond(double score) {
        const double s = (score + 1e-6) / (1.0 - 1e-6) / geo::kEarthDiameterM;
        return s * s;
    }
};

}  // namespace

double LegSnapper::cos_lat_of(const LngLat& p, const LatCos& known) const {
    return p.lat == known.lat ? known.cos : geo::cos_lat(p);
}

geo::LatTrig LegSnapper::point_trig(const LngLat& p, std::size_t index) {
    PointTrig& slot = point_trig_[index % kPointTrigSlots];
    if (p.lat != slot.lat) slot = PointTrig{p.lat, geo::lat_trig(p)};
    return slot.trig;
}

void LegSnapper::reset() {
    ahead_m = reset_ahead_m;
    behind_m = reset_behind_m;
    heading_min_speed = reset_heading_min_speed;
    reached_m = 0.0;
    last_seg = 0;
    slack_m = 0.0;
    last_point.reset();
    last_time.reset();
}

double course_weight(const NavFix& fix, double min_speed) {
    if (!fix.course || !std::isfinite(*fix.course) || !fix.speed) return 0.0;
    const double speed = *fix.speed;
    // Also false for NaN.
    if (!(speed >= min_speed)) return 0.0;
    double accuracy = course_accuracy_unknown_m;
    if (fix.accuracy && *fix.accuracy > 0.0) accuracy = *fix.accuracy;  // a NaN accuracy fails here
    accuracy = std::clamp(accuracy, course_accuracy_floor_m, course_accuracy_cap_m);
    const double span = course_trust_per_accuracy * accuracy;
    return std::min((speed - min_speed) / span, 1.0);
}

bool possible_position(const LngLat& at) {
    // Also false for NaN.
    return std::fabs(at.lat) <= 90.0 && std::fabs(at.lng) <= 180.0;
}

std::size_t segment_at_or_before(const NavLeg& leg, double along) {
    const auto& cum = leg.cum;
    if (cum.size() < 2) return 0;
    // Number of entries <= along, minus one.
    const auto count = static_cast<std::size_t>(std::upper_bound(cum.begin(), cum.end(), along) - cum.begin());
    const std::size_t c = count == 0 ? 0 : count - 1;
    return std::min(c, cum.size() - 2);
}

void LegSnapper::widen_over(const NavLeg& leg, double estimate_m) {
    const double position = std::isnan(estimate_m) ? reached_m : estimate_m;
    const double lo = geo::min_num(reached_m, position);
    const double hi = geo::max_num(reached_m, position);
    reached_m = geo::max_num(lo, 0.0);
    last_seg = segment_at_or_before(leg, reached_m);
    slack_m = geo::max_num(hi - lo, 0.0);
}

void LegSnapper::reset_at(const NavLeg& leg, double reached) {
    reset();
    reached_m = reached;
    last_seg = segment_at_or_before(leg, reached);
    if (leg.shape.size() >= 2 && leg.cum.size() == leg.shape.size()) last_point = leg.place_at(reached).point;
}

std::optional<Snapped> LegSnapper::snap(const NavLeg& leg, const NavFix& fix, double near_m) {
    const auto& shape = leg.shape;
    const auto& cum = leg.cum;
    const std::size_t n = std::min(shape.size(), cum.size());
    if (n < 2) return std::nullopt;

    // The course weighs by speed and accuracy; at a weight of 0 (too slow, a
    // NaN speed) it is not used at all.
    const double weight = course_weight(fix, heading_min_speed);
    const bool use_course = weight > 0.0;
    const double course = use_course ? *fix.course : 0.0;

    const double floor_m = reached_m - behind_m;
    std::size_t s = std::min(last_seg, n - 1);
    while (s > 0 && cum[s] > floor_m) --s;
    if (s >= n - 1) return std::nullopt;

    const double limit_m = reached_m + ahead_m + slack_m;
    const LngLat p = fix.at;
    // The fix is the first point of every distance and the centre of the flat frame.
    const double k = geo::cos_lat(p);
    // The furthest along a snap may reach (NaN: no limit; a NaN position is never snapped by the controller).
    const LngLat& from = last_point ? *last_point : shape[0];
    double reach = 2.0 * geo::great_circle_m(from, p, cos_lat_of(from, last_point_cos_), k);
    if (last_time) {
        const double elapsed_s = (static_cast<double>(fix.time) - static_cast<double>(*last_time)) / 1000.0;
        reach = geo::max_num(reach, elapsed_s * reach_top_speed);
    }
    const double allowance =
        (fix.accuracy && *fix.accuracy > 0.0 ? std::min(*fix.accuracy, reach_accuracy_cap_m) : 0.0) + reach_floor_m;
    const double reach_m = reached_m + slack_m + reach + allowance;
    // How far the fix's own speed lets the vehicle have got; infinite (no such
    // preference) without a usable speed or after a longer gap.
    double speed_reach_m = std::numeric_limits<double>::infinity();
    if (last_time && fix.speed && std::isfinite(*fix.speed) && *fix.speed >= 0.0) {
        const double elapsed_s = (static_cast<double>(fix.time) - static_cast<double>(*last_time)) / 1000.0;
        if (elapsed_s >= 0.0 && elapsed_s <= speed_reach_max_s)
            speed_reach_m = reached_m + slack_m +
                            elapsed_s * std::min(speed_reach_factor * *fix.speed, reach_top_speed) + allowance;
    }
    const bool by_speed = speed_reach_m < reach_m;

    struct Candidate {
        double score;
        Snapped snapped;
        double cos_lat;  // of the snapped point
    };
    // Segment i's point and score; nothing when the point lies behind the
    // window, or lies `worse` or farther away (its score could not be lower).
    auto evaluate = [&](std::size_t i, double worse) -> std::optional<Candidate> {
        const LngLat a = shape[i];
        const LngLat b = shape[i + 1];
        double t = geo::segment_fraction(p, k, a, b);
        double along = cum[i] + t * (cum[i + 1] - cum[i]);
        if (along < floor_m) {
            // Lagging behind the window: at its back on this segment, never ahead of it.
            if (!(cum[i + 1] >= floor_m && cum[i + 1] > cum[i])) return std::nullopt;
            t = clamp01((floor_m - cum[i]) / (cum[i + 1] - cum[i]));
            along = floor_m;
        }
        const LngLat q = geo::point_at(a, b, t);
        // k is the fix's cos_lat, the same bits great_circle_m would compute again.
        const double cos_q = geo::cos_lat(q);
        const double d = geo::great_circle_m(p, q, k, cos_q);
        if (d >= worse) return std::nullopt;
        double score = d;
        bool against = false;
        double bearing = 0.0;  // filled below when the course is not used
        if (use_course) {
            bearing = geo::initial_bearing(a, b, point_trig(a, i), point_trig(b, i + 1));
            const double h = geo::heading_gap(course, bearing);
            // Off the route wherever it is placed, a fix far from every road
            // within reach is placed where it is nearest: a course (at a
            // standstill, or derived from a multipath jump) must not carry it
            // hundreds of metres ahead. Beyond reach the course still chooses.
            // A course trusted enough to call the vehicle against a road
            // rules that road out; a weaker one only leans by up to a quarter
            // metre a degree, times its weight.
            const bool trusted = weight >= course_against_weight;
            if (d <= near_m || along > reach_m) score = d + weight * (trusted && h > 100.0 ? 1000.0 : 0.25 * h);
            against = trusted && h > 120.0;
        }
        return Candidate{score, Snapped{i, along, q, bearing, d, against}, cos_q};
    };

    // Every score is at least the distance, so a segment surely farther than
    // some candidate's score cannot be the best. The segment of the last snap
    // is tried first for such a candidate; the window is still scanned in
    // order, and the first segment with the smallest score wins.
    const DistanceFloor distance_floor(p, k);
    double beyond = std::numeric_limits<double>::infinity();
    std::size_t guess = std::max(std::min(last_seg, n - 2), s);
    {
        // The nearest of the next few segments in the flat frame: usually the best.
        double nearest = std::numeric_limits<double>::infinity();
        const std::size_t from = guess;
        const std::size_t to = std::min(from + 4, n - 2);
        for (std::size_t i = from; i <= to; ++i) {
            const LngLat a = shape[i];
            const LngLat b = shape[i + 1];
            const double dy = b.lat - a.lat;
            const double dx = k * (b.lng - a.lng);
            const double len2 = dy * dy + dx * dx;
            double t = 0.0;
            if (len2 != 0.0) t = clamp01(((p.lat - a.lat) * dy + k * (p.lng - a.lng) * dx) / len2);
            const double ey = a.lat + dy * t - p.lat;
            const double ex = k * (a.lng - p.lng) + dx * t;
            const double d2 = ey * ey + ex * ex;
            if (d2 < nearest) {
                nearest = d2;
                guess = i;
            }
        }
    }
    // Candidates near the fix within the speed's reach, near the fix within
    // reach, within reach, and beyond reach, in that order of choice.
    enum Rank : std::size_t { kNearSure = 0, kNear = 1, kWithin = 2, kBeyond = 3 };
    auto rank = [&](const Snapped& c) -> Rank {
        if (c.along_m > reach_m) return kBeyond;
        if (c.off_m > near_m) return kWithin;
        return c.along_m <= speed_reach_m ? kNearSure : kNear;
    };
    // The score that bounds the search: a farther segment cannot beat it.
    // While a candidate of the first rank may still come, one of a later rank
    // bounds only beyond the near distance.
    auto bound_of = [&](Rank r, double score) {
        if (r == kBeyond) return std::numeric_limits<double>::infinity();
        if (r == kNearSure || !by_speed) return score;
        return geo::max_num(score, std::nextafter(near_m, std::numeric_limits<double>::infinity()));
    };
    std::optional<Candidate> guessed;
    bool in_window = true;
    for (std::size_t i = s; i <= guess && in_window; ++i) in_window = !(cum[i] > limit_m);
    if (in_window) {
        guessed = evaluate(guess, std::numeric_limits<double>::infinity());
        if (guessed) beyond = DistanceFloor::beyond(bound_of(rank(guessed->snapped), guessed->score));
    }
    // A segment before the guess still wins a tie with it, so only a farther one is left out.
    const double guess_bound =
        guessed ? std::nextafter(bound_of(rank(guessed->snapped), guessed->score),
                                 std::numeric_limits<double>::infinity())
                : std::numeric_limits<double>::infinity();

    // Only a candidate within reach bounds the search: one farther away than
    // its score is neither nearer nor within reach and near.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double best[4] = {kInf, kInf, kInf, kInf};
    bool found[4] = {false, false, false, false};
    Snapped outs[4]{};
    double outs_cos[4] = {0.0, 0.0, 0.0, 0.0};
    double bound = std::numeric_limits<double>::infinity();
    // Segments are first judged in blocks (one box for several), then one by
    // one. A block is the leg's own (its record kept with the route, so a
    // block passed over costs none of its points), except where the window
    // starts inside one: from there to the block's end is worked out here.
    const bool kept_blocks = shape.size() == n && cum.size() == n &&
                             leg.shape_blocks.size() == (n - 2) / kShapeBlock + 1;
    std::size_t block_end = s;
    for (std::size_t i = s; i + 1 < n; ++i) {
        if (i >= block_end) {
            block_end = std::min((i / kShapeBlock + 1) * kShapeBlock, n - 1);
            const ShapeBlock block = kept_blocks && i % kShapeBlock == 0 ? leg.shape_blocks[i / kShapeBlock]
                                                                          : shape_block(shape, cum, i, block_end);
            if (block.cum_first > limit_m) break;
            if (distance_floor.h(block) > beyond) {
                // No segment of the block can win: on past it, unless the window ends within it.
                if (block.cum_inner_max > limit_m) break;
                i = block_end - 1;
                continue;
            }
        } else if (cum[i] > limit_m) {
            break;
        }
        if (distance_floor.h(shape[i], shape[i + 1]) > beyond) continue;
        const std::optional<Candidate> c = in_window && i == guess ? guessed : evaluate(i, std::min(bound, guess_bound));
        if (!c) continue;
        const Rank r = rank(c->snapped);
        if (c->score < best[r]) {
            best[r] = c->score;
            found[r] = true;
            outs[r] = c->snapped;
            outs_cos[r] = c->cos_lat;
            if (r != kBeyond) {
                const Rank top = found[kNearSure] ? kNearSure : found[kNear] ? kNear : kWithin;
                bound = bound_of(top, best[top]);
                beyond = std::min(beyond, DistanceFloor::beyond(bound));
            }
        }
    }
    const std::size_t chosen = found[kNearSure] ? kNearSure : found[kNear] ? kNear : found[kWithin] ? kWithin : kBeyond;
    if (!found[chosen]) return std::nullopt;
    Snapped out = outs[chosen];
    double out_cos = outs_cos[chosen];
    if ((chosen == kWithin || chosen == kNear) && by_speed && out.along_m > speed_reach_m) {
        // Farther ahead than its speed allows, with no place near the fix
        // within that: a stray fix between the two arms of a hairpin or beside
        // a later part of the route. A place within the speed's reach no more
        // than the off-route distance farther from the fix wins, so that the
        // furthest point reached does not jump past the road the vehicle is
        // on; a fix far ahead on the road keeps its place.
        double nearest = out.off_m + near_m;
        for (std::size_t i = s; i + 1 < n && !(cum[i] > speed_reach_m); ++i) {
            const std::optional<Candidate> c = evaluate(i, nearest);
            if (c && c->snapped.along_m <= speed_reach_m && c->snapped.off_m < nearest) {
                nearest = c->snapped.off_m;
                out = c->snapped;
                out_cos = c->cos_lat;
            }
        }
    }
    if (!use_course) out.bearing = geo::initial_bearing(shape[out.seg], shape[out.seg + 1]);

    // A NaN along leaves reached_m as it was.
    reached_m = geo::max_num(reached_m, out.along_m);
    last_seg = out.seg;
    slack_m = 0.0;
    last_point = out.point;
    last_point_cos_ = LatCos{out.point.lat, out_cos};
    last_time = fix.time;
    return out;
}

}  // namespace vesk
