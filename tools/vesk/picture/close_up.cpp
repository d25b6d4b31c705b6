/*
 * Draws an inset that repeats the first off-route episode of a drive at a larger scale, in the map
 * corner with the least ink. area_of builds a square ground area around the episode's fixes and
 * the reroutes of the following minute. draw_close_up projects that area onto the main map, and
 * emptiest_corner then picks a corner that stays inside the map and clear of the area; it returns
 * none when the area is already wide on the map. draw_inside redraws a trimmed copy of the drive
 * through a second frame fitted to that corner, inside a clip path. The inset and the outlined
 * area are then taken by the placement, so later marks avoid both.
 */
#include "vesk/picture/close_up.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vesk/common.h"
#include "vesk/picture/layout.h"
#include "vesk/picture/map_lines.h"
#include "vesk/picture/marks.h"

namespace vesk::picture {

using tool::clock_text;
using tool::kRad;

namespace {

// The ground the close-up shows: the episode's fixes and the new routes
// taken within a minute, with room around them, square.
Bounds area_of(const OffRoute& o, const Drive& d) {
    // Bounds grows to hold every point it takes: first the episode's fixes, then only the reroutes
    // from the episode's start up to, but not including, 60000 ms after it.
    Bounds b;
    for (Point p : o.fixes) b.take(p);
    for (const Reroute& r : d.reroutes) {
        if (r.time_ms >= o.time_ms && r.time_ms - o.time_ms < 60000) b.take(r.at);
    }
    const double mid_lat = (b.south + b.north) / 2;
    // A degree of longitude shrinks by cos(latitude), so k turns east-west degrees into ground
    // metres at the middle latitude; at 60 degrees k is 0.5.
    const double k = std::cos(mid_lat * kRad);
    // The side of the square in metres is the larger extent widened by 1.6, and never less than
    // kDetailLeastSpanM. For example, 200 m wide by 100 m tall gives max(320, 160,
    // kDetailLeastSpanM).
    const double span = std::max({(b.east - b.west) * k * kMetresPerDegree * 1.6,
                                  (b.north - b.south) * kMetresPerDegree * 1.6, kDetailLeastSpanM});
    const Point mid{(b.west + b.east) / 2, mid_lat};
    Bounds area;
    // Half the span goes on each side of the middle, turned back into degrees separately for
    // longitude (divided by k) and latitude, so the area is square on the ground.
    area.take({mid.lng - span / 2 / (k * kMetresPerDegree), mid.lat - span / 2 / kMetresPerDegree});
    area.take({mid.lng + span / 2 / (k * kMetresPerDegree), mid.lat + span / 2 / kMetresPerDegree});
    return area;
}

// The corner of the map with the least ink and no stop that keeps clear of
// the area itself; none when the episode is large enough to see on the map.
std::optional<Box> emptiest_corner(const Frame& f, const Drive& d, const Box& map_box, const Box& area_box,
                                   const Placement& placement) {
    std::optional<Box> detail_box;
    // When the area already spans at least 0.6 of the inset size on the map, the episode is
    // readable there and no corner is returned.
    if (area_box.x1 - area_box.x0 >= kDetailSize * 0.6) return detail_box;
    const double inset = 8;
    // Each candidate is kDetailSize wide and 18 taller, to leave room for the title row. The
    // top-right one starts 40 lower, below where draw_svg puts the north arrow.
    const Box corners[] = {
        {map_box.x0 + inset, map_box.y0 + inset, map_box.x0 + inset + kDetailSize, map_box.y0 + inset + kDetailSize + 18},
        {map_box.x1 - inset - kDetailSize, map_box.y0 + inset + 40, map_box.x1 - inset, map_box.y0 + inset + 58 + kDetailSize},
        {map_box.x0 + inset, map_box.y1 - inset - kDetailSize - 18, map_box.x0 + inset + kDetailSize, map_box.y1 - inset},
        {map_box.x1 - inset - kDetailSize, map_box.y1 - inset - kDetailSize - 18, map_box.x1 - inset, map_box.y1 - inset},
    };
    // Each corner scores the ink under it plus 1000 for each stop it covers. Only a strictly lower
    // score replaces the best, so a tie keeps the corner listed first. If every corner is skipped,
    // the result stays empty.
    double least = INFINITY;
    for (const Box& c : corners) {
        if (!c.within(map_box) || c.meets(area_box)) continue;
        double cost = placement.ink_in(c);
        for (const StopMark& s : d.stops) cost += c.holds(f.x(s.at), f.y(s.at)) ? 1000 : 0;
        if (cost < least) {
            least = cost;
            detail_box = c;
        }
    }
    return detail_box;
}

// The map's lines again at the close-up's scale, only what lies inside it
// so that nothing is drawn beyond the map, and the episode's badges.
void draw_inside(Svg& svg, const Frame& df, const Box& view, const Drive& d) {
    // Only the first episode is drawn, the same one draw_close_up sized the area for.
    const OffRoute& o = d.off_route.front();
    // The drive is copied so that fixes and estimated trace points outside the view can be dropped
    // without touching the caller's drive.
    Drive near = d;
    auto inside = [&](Point p) { return view.holds(df.x(p), df.y(p)); };
    near.fixes.erase(std::remove_if(near.fixes.begin(), near.fixes.end(), [&](const Fix& x) { return !inside(x.at); }),
                     near.fixes.end());
    // Only estimated traces are trimmed; other traces and all other lines keep their points and
    // are cut at the view's edge by the clip path.
    for (Trace& t : near.traces) {
        if (t.estimated)
            t.points.erase(std::remove_if(t.points.begin(), t.points.end(), [&](Point p) { return !inside(p); }),
                           t.points.end());
    }
    bool ignored = false;
    // The flag draw_lines reports back is not used here; only the main map's key depends on it.
    draw_lines(svg, df, near, Layers{true}, ignored);
    // The label sits at the episode's last fix, 12 pixels right of and 18 below it in the inset's
    // own frame.
    const Point at = o.fixes.back();
    svg.line("<text class=\"label\" x=\"" + num(df.x(at) + 12) + "\" y=\"" + num(df.y(at) + 18) + "\" fill=\"" +
             kTrouble + "\">off the route</text>");
    std::vector<Box> stacked;  // badges at one place go up a row each
    // Badge numbers come from the index into all happenings, so a happening skipped here leaves a
    // gap in the numbers shown.
    for (std::size_t i = 0; i < d.happenings.size(); ++i) {
        const Happening& h = d.happenings[i];
        // Only happenings with a place inside the view, from 20 s before to 30 s after the
        // episode's start, get a badge.
        if (!h.at || !inside(*h.at) || h.time_ms < o.time_ms - 20000 || h.time_ms > o.time_ms + 30000) continue;
        const double x = df.x(*h.at) + 16;
        double y = df.y(*h.at) - 12;
        // The badge moves up until its 20 by 18 box meets no earlier badge. Each hit sets y to 10
        // above the box it met, and the scan repeats because the new spot may meet another box.
        for (bool moved = true; moved;) {
            moved = false;
            for (const Box& b : stacked) {
                if (b.meets({x - 10, y - 9, x + 10, y + 9})) {
                    y = b.y0 - 10;
                    moved = true;
                }
            }
        }
        stacked.push_back({x - 10, y - 9, x + 10, y + 9});
        svg.line(badge(x, y, std::to_string(i + 1), h.kind, "badge d", ""));
    }
}

}  // namespace

// The caller must check that the drive has at least one off-route episode, because front() is read
// without a check.
void draw_close_up(Svg& svg, const Frame& f, const Drive& d, const Box& map_box, Placement& placement) {
    const Bounds area = area_of(d.off_route.front(), d);
    // The area's north-west and south-east corners become the top-left and bottom-right of its box
    // on the map.
    const double ax0 = f.x({area.west, area.north}), ay0 = f.y({area.west, area.north});
    const double ax1 = f.x({area.east, area.south}), ay1 = f.y({area.east, area.south});
    const Box area_box{ax0, ay0, ax1, ay1};
    const std::optional<Box> corner = emptiest_corner(f, d, map_box, area_box, placement);
    // When there is no corner, nothing is drawn and no room is taken from the placement.
    if (!corner) return;
    const Box& c = *corner;
    // The top 18 pixels of the corner hold the title; the lines are fitted into the rest.
    const Box view{c.x0, c.y0 + 18, c.x1, c.y1};  // under the close-up's title
    const Frame df = fit_bounds(area, view.x0, view.y0, view.x1 - view.x0, view.y1 - view.y0, kDetailLeastSpanM);
    // The zoom is the inset frame's pixels per metre divided by the main map's, rounded to a whole
    // number; for example, 4.6 over 1.2 gives 4.
    const int zoom = static_cast<int>(std::lround(df.scale / f.scale));
    // The dashed outline on the main map marks the ground the inset enlarges.
    svg.line("<rect class=\"detail-area\" x=\"" + num(ax0) + "\" y=\"" + num(ay0) + "\" width=\"" + num(ax1 - ax0) +
             "\" height=\"" + num(ay1 - ay0) + "\"/>");
    svg.line("<g class=\"detail\">");
    svg.line("<clipPath id=\"detail-clip\"><rect x=\"" + num(view.x0) + "\" y=\"" + num(view.y0) + "\" width=\"" +
             num(view.x1 - view.x0) + "\" height=\"" + num(view.y1 - view.y0) + "\"/></clipPath>");
    svg.line("<rect class=\"detail-frame\" x=\"" + num(c.x0) + "\" y=\"" + num(c.y0) + "\" width=\"" + num(c.x1 - c.x0) +
             "\" height=\"" + num(c.y1 - c.y0) + "\"/>");
    svg.line("<text class=\"label\" x=\"" + num(c.x0 + 6) + "\" y=\"" + num(c.y0 + 13) + "\">" +
             escape("Close-up, \xC3\x97" + std::to_string(zoom) + ": off the route at " +
                    clock_text(d.off_route.front().time_ms)) +
             "</text>");
    // Everything drawn inside this group is cut to the view by the clip path defined above.
    svg.line("<g clip-path=\"url(#detail-clip)\">");
    draw_inside(svg, df, view, d);
    svg.line("</g></g>");
    // Both boxes are marked as taken, so the street names, stops and badges drawn after this avoid
    // them.
    placement.take(c);
    placement.take(area_box);
}

}  // namespace vesk::picture
