// The host's own geometry, independent of the engine's: points, distances and
// headings on the sphere, flat metres around a point, and the six-digit
// polylines the routing and matching services write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::tool {

struct Point {
    double lng = 0;
    double lat = 0;
};

constexpr double kRad = 0.017453292519943295;
constexpr double kEarthRadius = 6371008.8;

// A finite position on the globe.
bool usable(Point p);

double distance_m(Point a, Point b);
double bearing_deg(Point a, Point b);
// Signed change of direction from heading a to heading b, in (-180, 180].
double turn_deg(double a, double b);

// Flat metres around one point: good enough over a town.
struct Local {
    Point origin;
    double k;
    explicit Local(Point o);
    void to(Point p, double& x, double& y) const {
        x = (p.lng - origin.lng) * kRad * kEarthRadius * k;
        y = (p.lat - origin.lat) * kRad * kEarthRadius;
    }
    Point from(double x, double y) const {
        return {origin.lng + x / (kRad * kEarthRadius * k), origin.lat + y / (kRad * kEarthRadius)};
    }
};

// A shape as the routing and matching services encode it (six digits); the
// points that are not usable are left out.
std::vector<Point> decode_polyline6(std::string_view text);
std::string encode_polyline6(const std::vector<Point>& points);

}  // namespace vesk::tool
