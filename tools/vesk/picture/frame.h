// Where a place is drawn: positions projected flat around the middle latitude,
// north up, fitted to a box of the picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "vesk/common.h"
#include "vesk/picture/drive_record.h"
#include "vesk/picture/svg_text.h"

namespace vesk::picture {

constexpr double kMetresPerDegree = tool::kRad * tool::kEarthRadius;

// Flat projection around the middle latitude, north up, fitted to a box.
struct Frame {
    double west = 0;
    double north = 0;
    double k = 1;      // metres east per degree, as a share of metres north per degree
    double scale = 1;  // picture units per metre
    double left = 0;
    double top = 0;
    double height = 0;  // of the map frame
    bool empty = true;

    double x(Point p) const { return left + (p.lng - west) * k * kMetresPerDegree * scale; }
    double y(Point p) const { return top + (north - p.lat) * kMetresPerDegree * scale; }
    std::string xy(Point p) const { return num(x(p)) + "," + num(y(p)); }
    // Points of a polyline, without repeats that would not show.
    std::string points(const std::vector<Point>& pts, std::optional<Point> first = std::nullopt) const;
};

struct Bounds {
    double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
    void take(Point p) {
        west = std::min(west, p.lng);
        east = std::max(east, p.lng);
        south = std::min(south, p.lat);
        north = std::max(north, p.lat);
    }
    bool empty() const { return !(west <= east); }
};

// The bounds fitted into a box `inner_w` wide and at most `inner_h` high, centred across.
Frame fit_bounds(Bounds b, double left, double top, double inner_w, double inner_h, double least_span_m);

// The whole drive fitted into the map's frame, whose top is at `top`.
Frame fit_drive(const Drive& d, double top);

}  // namespace vesk::picture
