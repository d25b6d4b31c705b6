// The vehicle's way in the sample drive: a polyline with speed limits,
// tunnels and the places where the driver halts, made from a route object as
// the engine wrote it or from a road.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "vesk/common.h"
#include "vesk/geometry.h"

namespace vesk::tool {

struct Path {
    std::vector<Point> pts;
    std::vector<double> cum;
    std::vector<double> limit_kph;  // per segment; NaN when unknown
    std::vector<char> tunnel;       // per segment
    std::vector<double> halts;      // along-distances where the vehicle stops (stops), ascending
    std::vector<double> leg_start;  // along-distance where each leg begins
    double fast_from = -1;          // a stretch where the driver goes too fast
    double fast_to = -1;

    double length() const { return cum.empty() ? 0.0 : cum.back(); }

    std::size_t seg_at(double s) const {
        if (pts.size() < 2) return 0;
        const auto it = std::upper_bound(cum.begin(), cum.end(), s);
        const std::size_t i = it == cum.begin() ? 0 : static_cast<std::size_t>(it - cum.begin()) - 1;
        return std::min(i, pts.size() - 2);
    }
    Point at(double s) const {
        if (pts.empty()) return {};
        if (pts.size() == 1) return pts[0];
        s = std::clamp(s, 0.0, length());
        const std::size_t i = seg_at(s);
        const double span = cum[i + 1] - cum[i];
        const double u = span > 0 ? (s - cum[i]) / span : 0.0;
        return {pts[i].lng + u * (pts[i + 1].lng - pts[i].lng), pts[i].lat + u * (pts[i + 1].lat - pts[i].lat)};
    }
    // Direction of travel, smoothed over a few metres so that corners are driven round.
    double bearing_at(double s) const {
        const double a = std::max(s - 4.0, 0.0);
        const double b = std::min(s + 4.0, length());
        if (b - a < 0.5) return pts.size() >= 2 ? bearing_deg(pts[pts.size() - 2], pts.back()) : 0.0;
        return bearing_deg(at(a), at(b));
    }
    double limit_at(double s) const { return limit_kph.empty() ? kNaN : limit_kph[seg_at(s)]; }
    bool in_tunnel(double s) const { return !tunnel.empty() && tunnel[seg_at(s)] != 0; }

    void add_points(const std::vector<Point>& more) {
        for (const Point& p : more) {
            if (!pts.empty() && distance_m(pts.back(), p) < 0.5) continue;
            if (!pts.empty()) {
                cum.push_back(cum.back() + distance_m(pts.back(), p));
            } else {
                cum.push_back(0.0);
            }
            pts.push_back(p);
        }
        limit_kph.resize(pts.size() > 1 ? pts.size() - 1 : 0, kNaN);
        tunnel.resize(limit_kph.size(), 0);
    }

    // Closest along-distance to a point, looked for among the first metres only.
    double locate(Point p, double within) const {
        double best = std::numeric_limits<double>::infinity();
        double along = 0;
        for (double s = 0; s <= std::min(within, length()); s += 1.0) {
            const double d = distance_m(at(s), p);
            if (d < best) {
                best = d;
                along = s;
            }
        }
        return along;
    }
};

// Speed-limit stretches [begin, end, limit] of one shape onto a path, from shape index `offset`.
void apply_stretches(Path& path, const Value* list, std::size_t offset, bool is_tunnel);

// The path along every leg of a route object as the engine wrote it.
Path path_from_route(const Value& route);

// The road ahead in a map-match answer, with its speed limits, to its end.
bool road_from_match(const std::string& answer, Path& road, std::string& error);

// Along-distance of the path's shape point at a place, or -1 when the path does not pass it.
double along_vertex(const Path& p, Point place);

}  // namespace vesk::tool
