/*
 * Spherical helpers for the host: haversine distance, initial bearing, signed turn, the scale for
 * flat local metres and the six-digit polyline codec. Trigonometry goes through the engine's
 * portable functions so a simulated drive gives the same numbers on every target. The codec stores
 * each point as rounded deltas from the point before, latitude first.
 */
#include "vesk/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/portable_math.h"
namespace vesk::tool {

// The simulated drive is the same on every target: its trigonometry is the engine's portable one.
namespace portable = vesk::portable;

bool usable(Point p) {
    return std::isfinite(p.lng) && std::isfinite(p.lat) && std::fabs(p.lat) <= 90.0 && std::fabs(p.lng) <= 180.0;
}

double distance_m(Point a, Point b) {
    const double dlat = (b.lat - a.lat) * kRad;
    const double dlng = (b.lng - a.lng) * kRad;
    const double h = portable::sin(dlat / 2) * portable::sin(dlat / 2) +
                     portable::cos(a.lat * kRad) * portable::cos(b.lat * kRad) * portable::sin(dlng / 2) * portable::sin(dlng / 2);
    // Capping sqrt(h) at 1 keeps asin inside its domain when rounding pushes h just above 1 for
    // nearly opposite points.
    return 2 * kEarthRadius * portable::asin(std::min(1.0, std::sqrt(h)));
}

double bearing_deg(Point a, Point b) {
    const double y = portable::sin((b.lng - a.lng) * kRad) * portable::cos(b.lat * kRad);
    const double x = portable::cos(a.lat * kRad) * portable::sin(b.lat * kRad) -
                     portable::sin(a.lat * kRad) * portable::cos(b.lat * kRad) * portable::cos((b.lng - a.lng) * kRad);
    // atan2 gives (-180, 180]; adding 360 and taking fmod moves that to [0, 360), so a point due
    // east gives 90 and due west 270.
    return std::fmod(portable::atan2(y, x) / kRad + 360.0, 360.0);
}

double turn_deg(double a, double b) {
    // From 350 to 10 this gives fmod(200, 360) - 180 = 20. From 10 to 190 it gives -180, which the
    // next line turns into 180 so the range stays (-180, 180].
    double d = std::fmod(b - a + 540.0, 360.0) - 180.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// k is the cosine of the origin's latitude, the factor by which an east-west degree shrinks there;
// to and from both scale by it.
Local::Local(Point o) : origin(o), k(portable::cos(o.lat * kRad)) {}

std::vector<Point> decode_polyline6(std::string_view text) {
    std::vector<Point> out;
    std::int64_t lat = 0;
    std::int64_t lng = 0;
    std::size_t i = 0;
    auto value = [&](std::int64_t& v) {
        std::uint64_t acc = 0;
        int shift = 0;
        while (i < text.size()) {
            const unsigned c = static_cast<unsigned char>(text[i++]);
            // Each character carries five bits offset by 63; one of 95 or more has the 0x20
            // continuation bit set. Chunks beyond 64 bits are dropped rather than shifted out of
            // range.
            const std::uint64_t chunk = (c - 63u) & 31u;
            if (shift < 64) acc |= chunk << shift;
            if (c < 95) {
                // Zigzag decoding puts the sign in the low bit: an accumulated 3 becomes -2 and 4
                // becomes 2.
                v = static_cast<std::int64_t>(acc >> 1) ^ -static_cast<std::int64_t>(acc & 1);
                return true;
            }
            shift += 5;
        }
        return false;
    };
    while (i < text.size()) {
        std::int64_t dlat = 0;
        std::int64_t dlng = 0;
        // A text that ends inside a value, or after a latitude without its longitude, stops
        // decoding; points already read are kept.
        if (!value(dlat) || !value(dlng)) break;
        // Wrapping sums: a damaged text gives wrong points, never overflow.
        lat = static_cast<std::int64_t>(static_cast<std::uint64_t>(lat) + static_cast<std::uint64_t>(dlat));
        lng = static_cast<std::int64_t>(static_cast<std::uint64_t>(lng) + static_cast<std::uint64_t>(dlng));
        const Point p{static_cast<double>(lng) / 1e6, static_cast<double>(lat) / 1e6};
        // Unusable points are left out, but their deltas have already entered the running sums, so
        // later points stay in place.
        if (usable(p)) out.push_back(p);
    }
    return out;
}

namespace {

void encode_value(std::int64_t value, std::string& out) {
    // Zigzag encoding, the inverse of the decoder's: 2 becomes 4 and -2 becomes 3.
    std::uint64_t v = static_cast<std::uint64_t>(value) << 1;
    if (value < 0) v = ~v;
    // Five bits go out at a time, lowest first; every chunk but the last carries 0x20 so the
    // decoder reads on.
    while (v >= 0x20) {
        out.push_back(static_cast<char>((0x20 | (v & 0x1f)) + 63));
        v >>= 5;
    }
    out.push_back(static_cast<char>(v + 63));
}

}  // namespace

std::string encode_polyline6(const std::vector<Point>& points) {
    std::string out;
    std::int64_t plat = 0;
    std::int64_t plng = 0;
    for (const Point& p : points) {
        // Deltas are taken between rounded values, so rounding error does not add up along the
        // shape.
        const std::int64_t lat = std::llround(p.lat * 1e6);
        const std::int64_t lng = std::llround(p.lng * 1e6);
        encode_value(lat - plat, out);
        encode_value(lng - plng, out);
        plat = lat;
        plng = lng;
    }
    return out;
}

}  // namespace vesk::tool
