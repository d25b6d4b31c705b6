// Room on the map for labels, badges and the close-up: what is already drawn
// there (the lines) and what has been placed so far, so that a new thing goes
// where it hides the least.
#pragma once

#include <vector>

#include "vesk/picture/drive_record.h"
#include "vesk/picture/frame.h"

namespace vesk::picture {

struct Box {
    double x0, y0, x1, y1;
    bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool within(const Box& o) const { return x0 >= o.x0 && x1 <= o.x1 && y0 >= o.y0 && y1 <= o.y1; }
};

struct XY {
    double x, y;
};

// How far a point lies from the segment a-b.
double segment_gap(XY p, XY a, XY b);

// Points along a polyline every `step` picture units.
std::vector<XY> sampled(const Frame& f, const std::vector<Point>& pts, double step);

class Placement {
public:
    // The drive's lines, sampled every few units, are the ink a label should keep off.
    Placement(const Frame& f, const Drive& d);
    // How many sampled points of the lines lie in the box.
    double ink_in(const Box& b) const;
    // How many of the things placed so far the box meets.
    double clashes(const Box& b) const;
    void take(const Box& b) { taken_.push_back(b); }

private:
    std::vector<XY> ink_;
    std::vector<Box> taken_;
};

}  // namespace vesk::picture
