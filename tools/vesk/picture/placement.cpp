/*
 * Helps place labels by keeping two lists: the ink, which is the drive's lines sampled into
 * picture points once at construction, and the boxes already taken, added through take. A
 * candidate box is scored by counting the ink points inside it and the taken boxes it overlaps.
 */
#include "vesk/picture/placement.h"

#include <algorithm>
#include <cmath>

namespace vesk::picture {

double segment_gap(XY p, XY a, XY b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is p's projection onto the segment, clamped to its ends; a zero-length segment gives the
    // distance to a.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

std::vector<XY> sampled(const Frame& f, const std::vector<Point>& pts, double step) {
    std::vector<XY> out;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double x = f.x(pts[i]), y = f.y(pts[i]);
        out.push_back({x, y});
        if (i + 1 == pts.size()) break;
        const double dx = f.x(pts[i + 1]) - x, dy = f.y(pts[i + 1]) - y;
        // At most 2000 steps per segment; a 10-unit segment with step 3 gives 3 steps, adding
        // points at 1/3 and 2/3 between the ends.
        const int steps = static_cast<int>(std::min(std::hypot(dx, dy) / step, 2000.0));
        for (int k = 1; k < steps; ++k) out.push_back({x + dx * k / steps, y + dy * k / steps});
    }
    return out;
}

Placement::Placement(const Frame& f, const Drive& d) {
    auto ink_line = [&](const std::vector<Point>& pts) {
        const auto more = sampled(f, pts, 3);
        ink_.insert(ink_.end(), more.begin(), more.end());
    };
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs) ink_line(l.shape);
    }
    for (const Road& r : d.roads) ink_line(r.shape);
    for (const Trace& t : d.traces) ink_line(t.points);
    for (const OffRoute& o : d.off_route) ink_line(o.fixes);
}

double Placement::ink_in(const Box& b) const {
    double n = 0;
    for (const XY& p : ink_) n += b.holds(p.x, p.y);
    return n;
}

double Placement::clashes(const Box& b) const {
    double n = 0;
    for (const Box& t : taken_) n += t.meets(b);
    return n;
}

}  // namespace vesk::picture
