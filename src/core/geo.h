// Positions and spherical arithmetic shared by every part that measures.
// The order of floating-point operations in each formula is fixed: callers
// anywhere in the engine must get the same numbers bit for bit.
#pragma once

#include <string_view>
#include <vector>

namespace vesk {

// Longitude first, then latitude, degrees; never range-checked or wrapped.
struct LngLat {
    double lng = 0.0;
    double lat = 0.0;

    bool operator==(const LngLat&) const = default;
};

namespace geo {

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
// Twice the mean Earth radius, metres.
inline constexpr double kEarthDiameterM = 12742017.6;
inline constexpr unsigned kPolylinePrecision = 6;

// Smaller / larger of two numbers where a NaN operand yields the other one,
// so a NaN never leaks out of a clamp.
inline double min_num(double a, double b) {
    if (a < b) return a;
    if (b < a) return b;
    return a != a ? b : a;
}
inline double max_num(double a, double b) {
    if (a > b) return a;
    if (b > a) return b;
    return a != a ? b : a;
}

// Decodes an encoded polyline (latitude first in the text). Never fails:
// a text ending inside a point drops that point; any byte is accepted.
std::vector<LngLat> decode_polyline(std::string_view text, unsigned precision = kPolylinePrecision);

// Haversine distance in metres (root clamped to 1, so antipodes give half the circumference).
double great_circle_m(const LngLat& a, const LngLat& b);
// The same with cos(lat in radians) of both points already known (a shape's
// cumulative distances compute each point's cosine once).
double great_circle_m(const LngLat& a, const LngLat& b, double cos_lat_a, double cos_lat_b);
// cos(lat in radians), as great_circle_m computes it.
double cos_lat(const LngLat& p);

// Bearing of the great circle leaving a towards b, degrees in [0, 360).
double initial_bearing(const LngLat& a, const LngLat& b);

// cos and sin of a point's latitude in radians, as the bearing computes them.
struct LatTrig {
    double cos = 0.0;
    double sin = 0.0;
};
LatTrig lat_trig(const LngLat& p);
// The same bearing with both latitudes' trig already known (the same bits):
// a caller bearing along a shape reuses each point's.
double initial_bearing(const LngLat& a, const LngLat& b, const LatTrig& ta, const LatTrig& tb);

// A heading normalised into [0, 360).
double normalise_heading(double h);

// Absolute difference of two headings, degrees in [0, 180].
double heading_gap(double h1, double h2);

struct Projection {
    double t = 0.0;  // fraction along the segment, in [0, 1]
    LngLat point;    // the projected point
};

// Nearest point to p on the segment a-b in a flat frame local to p
// (longitudes scaled by cos(p.lat)).
Projection project_on_segment(const LngLat& p, const LngLat& a, const LngLat& b);

// The fraction part of that projection with the frame's scale k = cos_lat(p)
// given: a caller placing one point against many segments computes it once.
// The order of operations is that of project_on_segment.
inline double segment_fraction(const LngLat& p, double k, const LngLat& a, const LngLat& b) {
    const double dy = b.lat - a.lat;
    const double ka = k * a.lng;
    const double dx = k * b.lng - ka;
    const double len2 = dy * dy + dx * dx;
    double t = 0.0;
    if (len2 != 0.0) t = ((p.lat - a.lat) * dy + (k * p.lng - ka) * dx) / len2;
    return min_num(max_num(t, 0.0), 1.0);
}

// The point at fraction t of the segment a-b.
inline LngLat point_at(const LngLat& a, const LngLat& b, double t) {
    return LngLat{a.lng + (b.lng - a.lng) * t, a.lat + (b.lat - a.lat) * t};
}

}  // namespace geo

}  // namespace vesk
