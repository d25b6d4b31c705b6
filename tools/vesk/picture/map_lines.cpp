/*
 * Draws the map's lines and marks for one drive in a fixed order, so later ones lie on top: roads,
 * tunnels, given-up pieces of replaced routes, driven legs, speeding stretches, off-route
 * episodes, host fixes, placed traces, estimated traces and reroute diamonds. Each class gets the
 * Layers suffix, and most elements carry a title. split cuts a replaced leg at its cut point, and
 * uncovered keeps only the parts of the given-up remainder that no later route runs along.
 * any_replaced_drawn is set whenever such a part is drawn, so the key can list it.
 */
#include "vesk/picture/map_lines.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "vesk/common.h"
#include "vesk/picture/layout.h"
#include "vesk/picture/placement.h"

namespace vesk::picture {

namespace {

using tool::clock_text;

std::string stop_label(const Drive& d, std::optional<std::size_t> stop) {
    // A missing stop or an index outside the stop list falls back to a generic phrase.
    if (!stop || *stop >= d.stops.size()) return "the end of the leg";
    const StopMark& s = d.stops[*stop];
    return "stop " + std::to_string(s.number) + " (" + s.name + ")";
}

// The driven and the given-up part of a replaced route's leg (of two points or more) at the cut.
void split(const LegLine& leg, const RouteLine& r, std::vector<Point>& driven, std::vector<Point>& rest) {
    // The segment is clamped so that seg + 1 is a valid index. For a 5-point shape with cut_seg 7,
    // seg is 3: driven is points 0 to 3 plus the cut, and rest is the cut plus point 4. The cut
    // point ends one part and starts the other, so they join.
    const std::size_t seg = std::min(*r.cut_seg, leg.shape.size() - 2);
    driven.assign(leg.shape.begin(), leg.shape.begin() + static_cast<std::ptrdiff_t>(seg + 1));
    driven.push_back(r.cut);
    rest.assign(1, r.cut);
    rest.insert(rest.end(), leg.shape.begin() + static_cast<std::ptrdiff_t>(seg + 1), leg.shape.end());
}

// Pieces of a replaced route's given-up part that no later route covers: the
// way the vehicle would have taken, not lines on top of the road it did take.
std::vector<std::vector<Point>> uncovered(const Frame& f, const std::vector<Point>& rest,
                                          const std::vector<std::vector<Point>>& later) {
    constexpr double kNear = 6;  // picture units
    std::vector<std::vector<Point>> out;
    std::vector<Point> run;
    auto covered = [&](Point p) {
        const XY q{f.x(p), f.y(p)};
        for (const auto& line : later) {
            for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                if (segment_gap(q, {f.x(line[i]), f.y(line[i])}, {f.x(line[i + 1]), f.y(line[i + 1])}) < kNear)
                    return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
        const Point a = rest[i], b = rest[i + 1];
        const double len = std::hypot(f.x(b) - f.x(a), f.y(b) - f.y(a));
        // Each segment is sampled about every 3 picture units, with at least 1 and at most 2000
        // steps. A 30-unit segment gets 10 steps, giving 11 samples, interpolated linearly in
        // longitude and latitude.
        const int steps = std::max(1, static_cast<int>(std::min(len / 3, 2000.0)));
        for (int k = 0; k <= steps; ++k) {
            // A segment's end sample is skipped except on the last segment, because the next
            // segment's first sample is the same point.
            if (k == steps && i + 2 < rest.size()) break;
            const Point p{a.lng + (b.lng - a.lng) * k / steps, a.lat + (b.lat - a.lat) * k / steps};
            if (!covered(p)) {
                run.push_back(p);
            } else if (!run.empty()) {
                out.push_back(std::move(run));
                run.clear();
            }
        }
    }
    if (!run.empty()) out.push_back(std::move(run));
    // Crumbs shorter than a few units would only look like noise.
    std::vector<std::vector<Point>> kept;
    for (auto& piece : out) {
        // Only the straight distance between a piece's ends is tested, not its path length.
        if (piece.size() >= 2 &&
            std::hypot(f.x(piece.back()) - f.x(piece.front()), f.y(piece.back()) - f.y(piece.front())) > 12)
            kept.push_back(std::move(piece));
    }
    return kept;
}

}  // namespace

void draw_lines(Svg& svg, const Frame& f, const Drive& d, const Layers& layer, bool& any_replaced_drawn) {
    const std::string sfx = layer.suffix();
    for (const Road& r : d.roads)
        svg.line("<polyline class=\"road" + sfx + "\" points=\"" + f.points(r.shape) + "\">" +
                 title("Free-drive road" + (r.name.empty() ? std::string() : ": " + r.name)) + "</polyline>");

    // Tunnels under the routes, once each.
    std::set<std::string> tunnels;
    for (const RouteLine& r : d.routes) {
        for (const LegLine& leg : r.legs) {
            for (const auto& [b, e] : leg.tunnels) {
                // Ends are clamped like the tunnel labels'. The points text serves as the key, so
                // a tunnel that appears in several routes is drawn once.
                if (b >= leg.shape.size()) continue;
                const std::size_t end = std::min(std::max(e, b + 1), leg.shape.size() - 1);
                std::vector<Point> pts(leg.shape.begin() + static_cast<std::ptrdiff_t>(b),
                                       leg.shape.begin() + static_cast<std::ptrdiff_t>(end + 1));
                const std::string key = f.points(pts);
                if (!tunnels.insert(key).second) continue;
                svg.line("<polyline class=\"tunnel" + sfx + "\" points=\"" + key + "\">" + title("Tunnel") +
                         "</polyline>");
            }
        }
    }

    // What a route gave up, where no later route took the same way.
    for (std::size_t ri = 0; ri < d.routes.size(); ++ri) {
        const RouteLine& r = d.routes[ri];
        if (!r.replaced) continue;
        std::vector<std::vector<Point>> later;
        // Every leg of every later route counts, including later routes that were themselves
        // replaced.
        for (std::size_t rj = ri + 1; rj < d.routes.size(); ++rj)
            for (const LegLine& l : d.routes[rj].legs) later.push_back(l.shape);
        for (std::size_t i = r.leg_at_replace; i < r.legs.size(); ++i) {
            const LegLine& leg = r.legs[i];
            if (leg.shape.size() < 2) continue;
            std::vector<Point> driven, rest = leg.shape;
            // At the leg being driven when the route was replaced, only the part after the cut
            // counts when the cut is known; otherwise the whole leg counts, as it does for every
            // later leg.
            if (i == r.leg_at_replace && r.cut_seg) split(leg, r, driven, rest);
            for (const auto& piece : uncovered(f, rest, later)) {
                any_replaced_drawn = true;
                svg.line(std::string("<polyline class=\"replaced") + sfx + "\" stroke=\"" + leg_colour(leg.stop) +
                         "\" points=\"" + f.points(piece) + "\">" +
                         title("Replaced route, not driven: leg to " + stop_label(d, leg.stop)) + "</polyline>");
            }
        }
    }
    for (const RouteLine& r : d.routes) {
        // A replaced route draws its legs up to and including the one it was left on. That leg is
        // drawn only up to the cut, and not at all when no cut is known.
        const std::size_t n = r.replaced ? std::min(r.leg_at_replace + 1, r.legs.size()) : r.legs.size();
        for (std::size_t i = 0; i < n; ++i) {
            const LegLine& leg = r.legs[i];
            if (leg.shape.size() < 2) continue;
            std::vector<Point> driven = leg.shape, rest;
            if (r.replaced && i == r.leg_at_replace) {
                if (!r.cut_seg) continue;
                split(leg, r, driven, rest);
            }
            std::string what = "Leg to " + stop_label(d, leg.stop) + ", " + length_text(leg.length_m);
            // A trip's first route has an empty reason, so it gets no clause about being taken.
            if (!r.reason.empty()) what += "; route taken at " + clock_text(r.time_ms) + " (" + r.reason + ")";
            svg.line(std::string("<polyline class=\"route") + sfx + "\" stroke=\"" + leg_colour(leg.stop) +
                     "\" points=\"" + f.points(driven) + "\">" + title(what) + "</polyline>");
        }
    }

    for (const auto& path : d.speeding_paths) {
        if (path.empty()) continue;
        svg.line("<polyline class=\"speeding" + sfx + "\" points=\"" + f.points(path) + "\">" +
                 title("Speeding warning in force") + "</polyline>");
    }

    for (const OffRoute& o : d.off_route) {
        // The cross marks the episode's last fix.
        const Point at = o.fixes.back();  // where the engine found it out
        svg.line("<g class=\"offroute" + sfx + "\">" + title("Off the route at " + clock_text(o.time_ms)) +
                 "<polyline points=\"" + f.points(o.fixes) + "\"/><path d=\"" + cross(f.x(at), f.y(at), 6) +
                 "\"/></g>");
    }

    for (const Fix& x : d.fixes)
        svg.line("<circle class=\"fix" + sfx + "\" cx=\"" + num(f.x(x.at)) + "\" cy=\"" + num(f.y(x.at)) +
                 "\" r=\"" + (layer.detail ? "2.2" : "1.6") + "\"/>");

    for (const Trace& t : d.traces) {
        if (t.estimated) continue;
        const std::string pts = f.points(t.points, t.joined_from);
        // points doubles a lone point, so only a trace with nothing to draw lacks a space.
        if (pts.find(' ') != std::string::npos)
            svg.line("<polyline class=\"snapped" + sfx + "\" points=\"" + pts + "\"/>");
    }
    // Estimated traces are drawn after placed ones, with a dot at each carried-on position.
    // joined_from links each one to the previous trace's end.
    for (const Trace& t : d.traces) {
        if (!t.estimated) continue;
        svg.line("<polyline class=\"estimated-path" + sfx + "\" points=\"" + f.points(t.points, t.joined_from) +
                 "\"/>");
        for (Point p : t.points)
            svg.line("<circle class=\"estimated" + sfx + "\" cx=\"" + num(f.x(p)) + "\" cy=\"" + num(f.y(p)) +
                     "\" r=\"2.6\"/>");
    }

    for (const Reroute& r : d.reroutes)
        svg.line("<path class=\"reroute" + sfx + "\" d=\"" + diamond(f.x(r.at), f.y(r.at), 10) + "\">" +
                 title("New route taken at " + clock_text(r.time_ms) + " (" + r.reason + ")") + "</path>");
}

}  // namespace vesk::picture
