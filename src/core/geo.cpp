#include "core/geo.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <fast_float/fast_float.h>

#include "core/portable_math.h"

namespace vesk {
namespace geo {

namespace {

// Reads one polyline value starting at `i`; false when the text ends first.
inline bool read_polyline_value(std::string_view text, std::size_t& i, std::uint64_t& value) {
    std::uint64_t acc = 0;
    unsigned shift = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned c = static_cast<unsigned char>(text[i++]);
        const std::uint64_t chunk = (c + 1u) & 31u;  // (c - 63) mod 32
        // Chunks beyond 64 bits are dropped; the shift stays capped so it never overflows.
        if (shift < 64) {
            acc |= chunk << shift;
            shift += 5;
        }
        if (c < 95) {
            value = acc;
            return true;
        }
    }
    return false;
}

inline std::uint64_t zigzag(std::uint64_t v) { return (v >> 1) ^ (0 - (v & 1)); }

}  // namespace

std::vector<LngLat> decode_polyline(std::string_view text, unsigned precision) {
    double factor = 1.0;
    for (unsigned p = 0; p < precision && p < 22; ++p) factor *= 10.0;  // exact up to 1e22
    if (precision > 22) {
        // Beyond 1e22 a power of ten is not a double: read "1e<precision>" for the nearest one.
        char text[16];
        const int n = std::snprintf(text, sizeof text, "1e%u", precision);
        fast_float::from_chars(text, text + n, factor);
    }

    std::vector<LngLat> out;
    // Every value ends with a byte below 95, so the points are counted before
    // they are read: the shape is allocated once, at its size (routes keep it).
    std::size_t values = 0;
    for (const char c : text) values += static_cast<unsigned char>(c) < 95 ? 1 : 0;
    out.reserve(values / 2);
    // Running sums wrap like two's-complement 64-bit integers.
    std::uint64_t lat_sum = 0;
    std::uint64_t lng_sum = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint64_t lat_v = 0;
        std::uint64_t lng_v = 0;
        if (!read_polyline_value(text, i, lat_v)) break;
        if (!read_polyline_value(text, i, lng_v)) break;
        lat_sum += zigzag(lat_v);
        lng_sum += zigzag(lng_v);
        out.push_back(LngLat{static_cast<double>(static_cast<std::int64_t>(lng_sum)) / factor,
                             static_cast<double>(static_cast<std::int64_t>(lat_sum)) / factor});
    }
    return out;
}

double cos_lat(const LngLat& p) { return portable::cos(p.lat * kDegToRad); }

double great_circle_m(const LngLat& a, const LngLat& b) { return great_circle_m(a, b, cos_lat(a), cos_lat(b)); }

double great_circle_m(const LngLat& a, const LngLat& b, double cos_lat_a, double cos_lat_b) {
    const double dlng = (b.lng - a.lng) * kDegToRad * 0.5;
    const double dlat = (b.lat - a.lat) * kDegToRad * 0.5;
    const double sdlat = portable::sin(dlat);
    const double sdlng = portable::sin(dlng);
    const double h = sdlat * sdlat + cos_lat_a * cos_lat_b * (sdlng * sdlng);
    // Rounding can push the root above 1 for antipodal points.
    const double s = min_num(std::sqrt(h), 1.0);
    return portable::asin(s) * kEarthDiameterM;
}

LatTrig lat_trig(const LngLat& p) {
    const double lat = p.lat * kDegToRad;
    return LatTrig{portable::cos(lat), portable::sin(lat)};
}

namespace {

// fmod(v, 360) for v in [0, 720) without the call: v - 360 is exact there.
// Anything else (NaN included) takes the library's fmod.
inline double below_360(double v) {
    if (v >= 0.0 && v < 720.0) return v >= 360.0 ? v - 360.0 : v;
    return std::fmod(v, 360.0);
}

// fmod(fmod(d, 360) + 360, 360): the inner fmod leaves d as it is below 360
// in magnitude.
inline double wrap_360(double d) {
    const double r = std::fabs(d) < 360.0 ? d : std::fmod(d, 360.0);
    return below_360(r + 360.0);
}

}  // namespace

double initial_bearing(const LngLat& a, const LngLat& b) { return initial_bearing(a, b, lat_trig(a), lat_trig(b)); }

double initial_bearing(const LngLat& a, const LngLat& b, const LatTrig& ta, const LatTrig& tb) {
    const double dlng = b.lng * kDegToRad - a.lng * kDegToRad;
    const double y = portable::sin(dlng) * tb.cos;
    const double x = ta.cos * tb.sin - ta.sin * tb.cos * portable::cos(dlng);
    return below_360(portable::atan2(y, x) * kRadToDeg + 360.0);
}

double normalise_heading(double h) { return wrap_360(h); }

double heading_gap(double h1, double h2) {
    double d = wrap_360(h1 - h2);
    if (d > 180.0) d = 360.0 - d;
    return d;
}

Projection project_on_segment(const LngLat& p, const LngLat& a, const LngLat& b) {
    const double t = segment_fraction(p, portable::cos(p.lat * kDegToRad), a, b);
    return Projection{t, point_at(a, b, t)};
}

}  // namespace geo

}  // namespace vesk
