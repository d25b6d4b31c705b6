/*
 * Turns geographic places into picture coordinates. fit_bounds makes a Frame from a
 * latitude/longitude box: its origin is the box's west and north edge, k shrinks east-west
 * distances by the cosine of the middle latitude, and scale is picture units per metre. fit_drive
 * gathers every place the map draws into Bounds and fits them under the map's top. Callers fit a
 * Frame first, then use its x, y, xy and points to write coordinates.
 */
#include "vesk/picture/frame.h"

#include <algorithm>

#include "vesk/picture/layout.h"

namespace vesk::picture {

using tool::kRad;

// Builds "x,y x,y ..." text. A point whose rounded text equals the one before it is dropped, and
// `first` (a trace's joined_from) is put before the rest.
std::string Frame::points(const std::vector<Point>& pts, std::optional<Point> first) const {
    std::string s;
    std::string last;
    auto add = [&](Point p) {
        std::string at = xy(p);
        if (at == last) return;
        if (!s.empty()) s += ' ';
        s += at;
        last = std::move(at);
    };
    if (first) add(*first);
    for (Point p : pts) add(p);
    // A single point is drawn as a dot by the line's round caps.
    if (!s.empty() && s == last) s += ' ' + last;
    return s;
}

Frame fit_bounds(Bounds b, double left, double top, double inner_w, double inner_h, double least_span_m) {
    Frame f;
    // Empty bounds give a default Frame whose `empty` is still true.
    if (b.empty()) return f;
    // At 60° latitude k is 0.5, so a degree east is drawn half as long as a degree north.
    f.k = std::cos((b.south + b.north) / 2 * kRad);
    double span_x = (b.east - b.west) * f.k * kMetresPerDegree;
    double span_y = (b.north - b.south) * kMetresPerDegree;
    // A span that is too small is widened by moving only the west edge by half the shortfall while
    // span_x is set to the full least span. With 120 m and a least span of 200 m, west moves 40 m,
    // so the content sits from 40 m to 160 m, in the middle.
    if (span_x < least_span_m) {
        b.west -= (least_span_m - span_x) / 2 / (f.k * kMetresPerDegree);
        span_x = least_span_m;
    }
    if (span_y < least_span_m) {
        b.north += (least_span_m - span_y) / 2 / kMetresPerDegree;
        span_y = least_span_m;
    }
    f.empty = false;
    f.west = b.west;
    f.north = b.north;
    // The smaller of the two fits keeps both spans inside the box. left and top then centre the
    // space that is left over.
    f.scale = std::min(inner_w / span_x, inner_h / span_y);
    f.left = left + (inner_w - span_x * f.scale) / 2;
    f.top = top + (inner_h - span_y * f.scale) / 2;
    f.height = span_y * f.scale;
    return f;
}

Frame fit_drive(const Drive& d, double top) {
    Bounds b;
    if (d.start) b.take(*d.start);
    for (const StopMark& s : d.stops) b.take(s.at);
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs)
            for (Point p : l.shape) b.take(p);
    }
    for (const Road& r : d.roads)
        for (Point p : r.shape) b.take(p);
    for (const Fix& f : d.fixes) b.take(f.at);
    for (const Trace& t : d.traces)
        for (Point p : t.points) b.take(p);

    const double inner_w = kMapWidth - 2 * kPad;
    if (b.empty()) {  // nothing at all to draw
        Frame f;
        f.height = 2 * kPad + 120;
        f.top = top;
        return f;
    }
    // As high as the drive's shape wants, within the most the picture allows.
    Frame f = fit_bounds(b, kMapLeft + kPad, top + kPad, inner_w, kMostMapHeight - 2 * kPad, kLeastSpanM);
    f.top = top + kPad;
    f.height = f.height + 2 * kPad;
    return f;
}

}  // namespace vesk::picture
