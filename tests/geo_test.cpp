#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/portable_math.h"
#include "fixtures/polyline.h"
#include "json/reader.h"
#include "json/writer.h"
#include "wire/values.h"

using vesk::LngLat;
namespace geo = vesk::geo;
namespace portable = vesk::portable;

namespace {

const double kHalfCircumference = 12742017.6 * std::asin(1.0);

void expect_points(const std::vector<LngLat>& got, const std::vector<LngLat>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].lng, want[i].lng) << "point " << i;
        EXPECT_DOUBLE_EQ(got[i].lat, want[i].lat) << "point " << i;
    }
}

}  // namespace

TEST(Polyline, RoundTripsShapes) {
    const std::vector<std::vector<LngLat>> shapes = {
        {},
        {{13.4, 52.5}},
        {{13.404954, 52.520008}, {13.405, 52.5201}, {13.3, 52.4}},
        {{-122.419416, 37.774929}, {-0.000001, -0.000001}, {179.999999, -89.999999}, {0, 0}},
    };
    for (const auto& shape : shapes) {
        expect_points(geo::decode_polyline(encode_polyline(shape)), shape);
    }
}

TEST(Polyline, LatitudeComesFirstAndPrecisionScales) {
    // The classic three-point example of the format.
    const std::string text = "_p~iF~ps|U_ulLnnqC_mqNvxq`@";
    expect_points(geo::decode_polyline(text, 5), {{-120.2, 38.5}, {-120.95, 40.7}, {-126.453, 43.252}});
    expect_points(geo::decode_polyline(text), {{-12.02, 3.85}, {-12.095, 4.07}, {-12.6453, 4.3252}});
}

TEST(Polyline, DamagedTextKeepsCompletePoints) {
    const std::string full = encode_polyline({{1.5, 2.5}, {3.25, -4.75}});
    const std::string first = encode_polyline({{1.5, 2.5}});
    // Every cut inside the second point drops exactly that point.
    for (std::size_t cut = first.size(); cut < full.size(); ++cut) {
        expect_points(geo::decode_polyline(full.substr(0, cut)), {{1.5, 2.5}});
    }
    for (std::size_t cut = 0; cut < first.size(); ++cut) {
        EXPECT_TRUE(geo::decode_polyline(full.substr(0, cut)).empty()) << cut;
    }
}

TEST(Polyline, AnyByteIsAccepted) {
    struct Case {
        std::string text;
        std::vector<LngLat> want;
    };
    const std::vector<Case> cases = {
        // Bytes below the alphabet end a value: (1 + 1) & 31 = 2, zigzag 1.
        {std::string("\x01\x01", 2), {{0.000001, 0.000001}}},
        // Bytes at or above 128 continue a value; 0xC0 carries (192 + 1) & 31 = 1.
        {std::string("\xC0?\x3F", 3), {{0.0, -0.000001}}},
        {std::string("\0\0", 2), {{-0.000001, -0.000001}}},  // (0 + 1) & 31 = 1, zigzag -1
    };
    for (const Case& c : cases) expect_points(geo::decode_polyline(c.text), c.want);
}

TEST(Polyline, OverlongValuesDropHighChunksAndSumsWrap) {
    // 13 full chunks set all 64 bits; the rest are dropped: zigzag gives the smallest i64.
    const std::string huge = std::string(40, '~') + "?";
    const double min_deg = static_cast<double>(std::numeric_limits<std::int64_t>::min()) / 1000000.0;
    const auto pts = geo::decode_polyline(huge + "?" + huge + "?");
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].lat, min_deg);
    EXPECT_EQ(pts[0].lng, 0.0);
    EXPECT_EQ(pts[1].lat, 0.0);  // two smallest values wrap to zero
}

TEST(GreatCircle, KnownDistances) {
    struct Case {
        LngLat a, b;
        double want;
    };
    const std::vector<Case> cases = {
        {{13.4, 52.5}, {13.4, 52.5}, 0.0},
        {{7.0, 10.0}, {7.0, 11.0}, 12742017.6 * std::numbers::pi / 360.0},
        {{0.0, 0.0}, {1.0, 0.0}, 12742017.6 * std::numbers::pi / 360.0},
        {{0.0, 0.0}, {180.0, 0.0}, kHalfCircumference},
        {{0.0, 90.0}, {0.0, -90.0}, kHalfCircumference},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(geo::great_circle_m(c.a, c.b), c.want, 1e-6);
        EXPECT_NEAR(geo::great_circle_m(c.b, c.a), c.want, 1e-6);
    }
}

TEST(GreatCircle, AntipodalRoundingIsClamped) {
    // For this pair the haversine term rounds to slightly above 1.
    const LngLat a{43.897532375441926, 63.276364042259047};
    const LngLat b{223.89753151209032, -63.276363866239926};
    const double d = geo::great_circle_m(a, b);
    EXPECT_FALSE(std::isnan(d));
    EXPECT_EQ(d, kHalfCircumference);
}

TEST(Bearing, CardinalDirections) {
    struct Case {
        LngLat a, b;
        double want;
    };
    const std::vector<Case> cases = {
        {{0, 0}, {0, 1}, 0.0},   {{0, 0}, {1, 0}, 90.0},  {{0, 0}, {0, -1}, 180.0},
        {{0, 0}, {-1, 0}, 270.0}, {{5, 5}, {5, 5}, 0.0},
    };
    for (const Case& c : cases) {
        const double b = geo::initial_bearing(c.a, c.b);
        EXPECT_NEAR(b, c.want, 1e-9);
        EXPECT_GE(b, 0.0);
        EXPECT_LT(b, 360.0);
    }
    // atan2 gives -0.0 here; the normalisation turns it into +0.
    const double z = geo::initial_bearing({0.0, 0.0}, {-0.0, 1.0});
    EXPECT_EQ(z, 0.0);
    EXPECT_FALSE(std::signbit(z));
    // Tiny negative angles wrap to 360, which becomes 0, never 360.
    EXPECT_LT(geo::initial_bearing({0.0, 0.0}, {-1e-300, 1.0}), 360.0);
}

TEST(Heading, GapAndNormalise) {
    struct Case {
        double h1, h2, gap;
    };
    const std::vector<Case> cases = {
        {350, 10, 20}, {10, 350, 20}, {0, 180, 180}, {180, 0, 180}, {-90, 90, 180},
        {720, 0, 0},   {45, -45, 90}, {-710, 10, 0}, {359.5, 0.5, 1},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(geo::heading_gap(c.h1, c.h2), c.gap) << c.h1 << " " << c.h2;
    EXPECT_EQ(geo::normalise_heading(-90), 270.0);
    EXPECT_EQ(geo::normalise_heading(720), 0.0);
    EXPECT_EQ(geo::normalise_heading(359.0), 359.0);
}

// The wrapping skips the library's fmod where the result is exact without it:
// every bit must still be the one the plain formula gives, at the edges of
// that shortcut (a sum rounding up to 720, signed zeros, whole turns, values
// beyond a turn, NaN), and a bearing with its latitudes' trig given is the
// bearing computed afresh.
TEST(Heading, WrappingGivesThePlainFormulasBits) {
    const auto plain = [](double h) { return std::fmod(std::fmod(h, 360.0) + 360.0, 360.0); };
    const auto same = [](double a, double b) {
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    };
    const double below_360 = std::nextafter(360.0, 0.0);
    const double values[] = {0.0, -0.0, 1e-300, -1e-300, 359.0, below_360, 360.0, -below_360, -360.0,
                             std::nextafter(-360.0, -1e300), 719.9, 720.0, -719.9, 1e6 + 0.25, -1e17, 1e300,
                             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (const double h : values) {
        EXPECT_TRUE(same(geo::normalise_heading(h), plain(h))) << h;
        for (const double other : {0.0, 10.0, -10.0, 359.5}) {
            double want = plain(h - other);
            if (want > 180.0) want = 360.0 - want;
            EXPECT_TRUE(same(geo::heading_gap(h, other), want)) << h << " " << other;
        }
    }
    const LngLat points[] = {{13.4, 52.5}, {13.41, 52.49}, {-0.0, 0.0}, {179.9, -89.9}, {-179.9, 45.0}, {5, 5}};
    // The bearing's formula in its fixed order, each trig value computed where it is used.
    const auto plain_bearing = [](const LngLat& a, const LngLat& b) {
        const double lat1 = a.lat * geo::kDegToRad;
        const double lat2 = b.lat * geo::kDegToRad;
        const double dlng = b.lng * geo::kDegToRad - a.lng * geo::kDegToRad;
        const double y = portable::sin(dlng) * portable::cos(lat2);
        const double x = portable::cos(lat1) * portable::sin(lat2) -
                         portable::sin(lat1) * portable::cos(lat2) * portable::cos(dlng);
        return std::fmod(portable::atan2(y, x) * geo::kRadToDeg + 360.0, 360.0);
    };
    for (const LngLat& a : points)
        for (const LngLat& b : points) {
            EXPECT_TRUE(same(geo::initial_bearing(a, b), plain_bearing(a, b))) << a.lng << " " << b.lng;
            EXPECT_TRUE(same(geo::initial_bearing(a, b, geo::lat_trig(a), geo::lat_trig(b)), plain_bearing(a, b)));
        }
}

TEST(Projection, ClampsAndDegenerateSegments) {
    struct Case {
        LngLat p, a, b;
        double t;
        LngLat point;
    };
    const std::vector<Case> cases = {
        {{0.5, 1.0}, {0, 0}, {1, 0}, 0.5, {0.5, 0}},     // beside the middle
        {{-3, 0.2}, {0, 0}, {1, 0}, 0.0, {0, 0}},        // before the start
        {{7, -0.2}, {0, 0}, {1, 0}, 1.0, {1, 0}},        // after the end
        {{0.3, 0.4}, {2, 2}, {2, 2}, 0.0, {2, 2}},       // zero-length segment
        {{0, 0.25}, {0, 0}, {0, 1}, 0.25, {0, 0.25}},    // along a meridian
    };
    for (const Case& c : cases) {
        const geo::Projection pr = geo::project_on_segment(c.p, c.a, c.b);
        EXPECT_DOUBLE_EQ(pr.t, c.t);
        EXPECT_DOUBLE_EQ(pr.point.lng, c.point.lng);
        EXPECT_DOUBLE_EQ(pr.point.lat, c.point.lat);
    }
    // Longitudes are shrunk by cos(lat) of the point: at 60 degrees a degree of
    // longitude counts half (0.2 here, where an unscaled frame would give 0.5).
    const geo::Projection scaled = geo::project_on_segment({1.0, 60.0}, {0.0, 60.0}, {1.0, 61.0});
    EXPECT_NEAR(scaled.t, 0.2, 1e-12);
    EXPECT_NEAR(scaled.point.lng, 0.2, 1e-12);
    EXPECT_NEAR(scaled.point.lat, 60.2, 1e-12);
    // A NaN parameter is clamped away rather than spread into the point.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const geo::Projection pn = geo::project_on_segment({nan, 0.0}, {0.0, 0.0}, {1.0, 0.0});
    EXPECT_EQ(pn.t, 0.0);
    EXPECT_EQ(pn.point, (LngLat{0.0, 0.0}));
}

TEST(LngLatJson, WriteAndRead) {
    vesk::json::Writer w;
    vesk::write_json(w, LngLat{13.4, 52.5});
    EXPECT_EQ(w.str(), R"({"lat":52.5,"lng":13.4})");

    struct Case {
        std::string text;
        LngLat want;
    };
    const std::vector<Case> ok = {
        {"[13.4,52.5]", {13.4, 52.5}},
        {R"({"lat":52.5,"lng":13.4})", {13.4, 52.5}},
        {R"({"lng":13,"x":[1,{}],"lat":-5e1})", {13.0, -50.0}},
        {" [ -180 , 90 ] ", {-180.0, 90.0}},  // the edges of the range
    };
    for (const Case& c : ok) {
        std::string err;
        auto p = vesk::json::read_text<LngLat>(c.text, vesk::read_lnglat, err);
        ASSERT_TRUE(p) << c.text << ": " << err;
        EXPECT_EQ(*p, c.want) << c.text;
    }

    struct Fault {
        std::string text;
        std::string prefix;
    };
    const std::vector<Fault> faults = {
        {R"({"lng":13.4})", "missing field `lat`"},
        {R"({"lat":1})", "missing field `lng`"},
        {"[13.4]", "invalid length 1, expected struct LngLat with 2 elements"},
        {"[]", "invalid length 0, expected struct LngLat with 2 elements"},
        {"[1,2,3]", "trailing characters"},
        {R"({"lng":1,"lng":2,"lat":3})", "duplicate field `lng`"},
        {R"("north")", "invalid type: string \"north\", expected struct LngLat"},
        {R"(["1",2])", "invalid type: string \"1\", expected f64"},
        {"null", "invalid type: null, expected struct LngLat"},
        // A host's position goes out in request bodies: none beyond the Earth's range.
        {"[400,-100]", "invalid value: floating point `400.0`, expected a longitude from -180 to 180"},
        {R"({"lat":-90.000001,"lng":0})", "invalid value: floating point `-90.000001`, expected a latitude from -90 to 90"},
        {"[1,1e400]", "number out of range"},
    };
    for (const Fault& f : faults) {
        std::string err;
        auto p = vesk::json::read_text<LngLat>(f.text, vesk::read_lnglat, err);
        EXPECT_FALSE(p) << f.text;
        EXPECT_EQ(err.rfind(f.prefix, 0), 0u) << f.text << " gave: " << err;
        EXPECT_NE(err.find(" at line 1 column "), std::string::npos) << err;
    }
}
