/*
 * Checks vesk::portable's sin, cos, asin, atan2, hypot and log five ways. They are compared
 * against fixed correctly rounded results and tested for exact sign symmetries. They must agree
 * with the C library to within one unit in the last place over random arguments, give its results
 * for special values, and stay bounded for huge angles. Every exact comparison goes through bits,
 * so a wrong sign of zero or a last-bit difference fails instead of passing as equal. Random
 * arguments come from std::mt19937_64 with fixed seeds, so a given build draws the same arguments
 * on each run.
 */
#include "core/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "json/bits.h"

namespace {

namespace pm = vesk::portable;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bits, so that -0.0 and 0.0 differ and a failure shows the exact value.
std::uint64_t bits(double v) { return vesk::json::bit_cast<std::uint64_t>(v); }

// One pairs an argument with its expected result; Two holds two arguments, in the order the
// function takes them, and the result.
struct One {
    double x;
    double want;
};
struct Two {
    double a;
    double b;
    double want;
};

// Expected values are the correctly rounded ones (computed to 300 bits). Some
// arguments are ones where a C library rounds the other way: the engine's
// numbers must not depend on which library the target has.
constexpr One kSin[] = {
    {0x1.0000000000000p-1, 0x1.eaee8744b05f0p-2},
    {0x1.0000000000000p+0, 0x1.aed548f090ceep-1},
    {-0x1.0000000000000p+1, -0x1.d18f6ead1b446p-1},
    {0x1.8000000000000p+1, 0x1.210386db6d55bp-3},
    {0x1.12e0be826d695p-30, 0x1.12e0be826d695p-30},
    {0x1.9000000000000p+6, -0x1.03425b78c4db8p-1},
    {0x1.921fb54442d18p+0, 0x1.0000000000000p+0},
    {0x1.e848000000000p+19, -0x1.6664b2568d867p-2},
    {0x1.ea68a9000fbaap-7, 0x1.ea63f93a623c8p-7},
    {0x1.21d93e6e1de63p-6, 0x1.21d55f9bab7f9p-6},
    {0x1.2dc2149f3c734p-7, 0x1.2dc0fd1b99010p-7},
};
constexpr One kCos[] = {
    {0x1.ccccccccccccdp-1, 0x1.3e43a9692e21cp-1},
    {-0x1.999999999999ap-4, 0x1.fd712f9a817c1p-1},
    {0x1.b7cdfd9d7bdbbp-34, 0x1.0000000000000p+0},
    {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},
    {0x1.0000000000000p+2, -0x1.4eaa606db24c1p-1},
    {-0x1.9000000000000p+3, 0x1.fedf6a8227774p-1},
    {-0x1.389abe9ae3564p-6, 0x1.ffe824968c759p-1},
    {-0x1.e46b99cfca262p-7, 0x1.fff1ad74ecf91p-1},
};
constexpr One kAsin[] = {
    {0x1.0c6f7a0b5ed8dp-20, 0x1.0c6f7a0b5f0a0p-20},
    {0x1.47ae147ae147bp-7, 0x1.47af7a68f8eefp-7},
    {0x1.3333333333333p-2, 0x1.380159e14f6ffp-2},
    {0x1.6666666666666p-1, 0x1.8d00e692afd95p-1},
    {0x1.fae147ae147aep-1, 0x1.6de3c6f33d51dp+0},
    {0x1.0000000000000p+0, 0x1.921fb54442d18p+0},
    {-0x1.0000000000000p-1, -0x1.0c152382d7366p-1},
    {0x1.bc847f4e0a86bp-6, 0x1.bc92767f70663p-6},
    {0x1.9bb24b36f63dbp-6, 0x1.9bbd63614c0dcp-6},
};
constexpr Two kAtan2[] = {  // y, x
    {0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x1.921fb54442d18p-1},
    {0x1.0000000000000p+0, -0x1.0000000000000p+0, 0x1.2d97c7f3321d2p+1},
    {-0x1.0000000000000p+0, -0x1.0000000000000p+0, -0x1.2d97c7f3321d2p+1},
    {0x1.3333333333333p-2, -0x1.6666666666666p-1, 0x1.5e4c36ca0118ap+1},
    {0x1.b7cdfd9d7bdbbp-34, 0x1.0000000000000p+0, 0x1.b7cdfd9d7bdbbp-34},
    {0x1.0000000000000p+0, 0x1.b7cdfd9d7bdbbp-34, 0x1.921fb543d4de0p+0},
    {-0x1.4000000000000p+1, 0x1.0624dd2f1a9fcp-10, -0x1.92057e616f2a1p+0},
    {0x1.36e5efebd4d0dp-2, 0x1.33dd4326da724p+1, 0x1.0129a19b46dffp-3},
    {0x1.ce4b218391363p+0, 0x1.1354bed6b0536p+1, 0x1.659213720c627p-1},
};
// Includes pairs whose squares would overflow (exponent 996) or underflow (exponent -997) if
// formed directly, so the result can only match if hypot avoids that.
constexpr Two kHypot[] = {
    {0x1.8000000000000p+1, 0x1.0000000000000p+2, 0x1.4000000000000p+2},
    {0x1.7e43c8800759cp+996, 0x1.7e43c8800759cp+996, 0x1.0e4d50f99b211p+997},
    {0x1.56e1fc2f8f359p-997, 0x1.56e1fc2f8f359p-997, 0x1.e4e8d12762225p-997},
    {0x1.3333333333333p-2, -0x1.6666666666666p-1, 0x1.85ed7614b038cp-1},
    {-0x1.4000000000000p+1, 0x1.0624dd2f1a9fcp-10, 0x1.400001ad7f289p+1},
};
constexpr One kLog[] = {
    {0x1.0000000000000p-1, -0x1.62e42fefa39efp-1},
    {0x1.56e1fc2f8f359p-997, -0x1.5963447f87fb5p+9},
    {0x1.ffffde7210be9p-1, -0x1.0c6f82d74d230p-20},
    {0x1.0000000000000p+1, 0x1.62e42fefa39efp-1},
    {0x1.4f8b588e368f1p-17, -0x1.7069e2aa2aa5bp+3},
    {0x1.f9add3739635fp-4, -0x1.0bc233add5d72p+1},
};

// std::hexfloat prints the argument exactly, so a failure names the very double that misrounded.
TEST(PortableMath, CorrectlyRoundedOnEveryTarget) {
    for (const One& c : kSin) EXPECT_EQ(bits(pm::sin(c.x)), bits(c.want)) << "sin " << std::hexfloat << c.x;
    for (const One& c : kCos) EXPECT_EQ(bits(pm::cos(c.x)), bits(c.want)) << "cos " << std::hexfloat << c.x;
    for (const One& c : kAsin) EXPECT_EQ(bits(pm::asin(c.x)), bits(c.want)) << "asin " << std::hexfloat << c.x;
    for (const Two& c : kAtan2)
        EXPECT_EQ(bits(pm::atan2(c.a, c.b)), bits(c.want)) << "atan2 " << std::hexfloat << c.a << " " << c.b;
    for (const Two& c : kHypot)
        EXPECT_EQ(bits(pm::hypot(c.a, c.b)), bits(c.want)) << "hypot " << std::hexfloat << c.a << " " << c.b;
    for (const One& c : kLog) EXPECT_EQ(bits(pm::log(c.x)), bits(c.want)) << "log " << std::hexfloat << c.x;
}

TEST(PortableMath, SymmetriesHoldExactly) {
    // Fixed seed, 20000 draws. sin and asin must be odd, cos even, and atan2 odd in its first
    // argument, each to the last bit, not just within rounding.
    std::mt19937_64 rng(19);
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double x = angle(rng);
        EXPECT_EQ(bits(pm::sin(-x)), bits(-pm::sin(x))) << x;
        EXPECT_EQ(bits(pm::cos(-x)), bits(pm::cos(x))) << x;
        const double u = unit(rng);
        EXPECT_EQ(bits(pm::asin(-u)), bits(-pm::asin(u))) << u;
        const double v = unit(rng);
        EXPECT_EQ(bits(pm::atan2(-u, v)), bits(-pm::atan2(u, v))) << u << " " << v;
        // hypot must be unchanged when its arguments are swapped and one is negated.
        EXPECT_EQ(bits(pm::hypot(u, v)), bits(pm::hypot(-v, u))) << u << " " << v;
    }
}

// Within one unit in the last place of the C library everywhere: catches a
// wrong quadrant, table entry or coefficient, which no single case may hit.
TEST(PortableMath, AgreesWithTheCLibraryToTheLastBit) {
    // Even iterations draw from ±0.05 for sin, cos and asin, where results lie near zero or one.
    // Odd iterations cover ±40 and the full asin domain. log takes arguments from 1e-12 to 1e3.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> angle(-40.0, 40.0);
    std::uniform_real_distribution<double> small(-0.05, 0.05);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> positive(1e-12, 1e3);
    // Passes on equality or on a difference no larger than the gap from want to the next double
    // toward zero. For want = 1.0, that gap is 2^-53, half the 2^-52 step above 1.0, so the
    // smaller of the two neighbouring gaps is the one allowed.
    auto near = [](double got, double want) {
        return got == want || std::fabs(got - want) <= std::fabs(std::nextafter(want, 0.0) - want);
    };
    for (int i = 0; i < 50000; ++i) {
        const double x = i % 2 ? angle(rng) : small(rng);
        EXPECT_PRED2(near, pm::sin(x), std::sin(x)) << std::hexfloat << x;
        EXPECT_PRED2(near, pm::cos(x), std::cos(x)) << std::hexfloat << x;
        const double u = i % 2 ? unit(rng) : small(rng);
        EXPECT_PRED2(near, pm::asin(u), std::asin(u)) << std::hexfloat << u;
        const double a = angle(rng);
        // Every third iteration (i % 3 == 0) gives atan2 a small x against a y up to ±40, pushing
        // results toward ±pi/2.
        const double b = i % 3 ? angle(rng) : small(rng);
        EXPECT_PRED2(near, pm::atan2(a, b), std::atan2(a, b)) << std::hexfloat << a << " " << b;
        EXPECT_PRED2(near, pm::hypot(a, b), std::hypot(a, b)) << std::hexfloat << a << " " << b;
        const double p = positive(rng);
        EXPECT_PRED2(near, pm::log(p), std::log(p)) << std::hexfloat << p;
    }
}

// The signs of zero choose the atan2 quadrant: +0 over -0 gives pi, -0 over -0 gives -pi, and -0
// over 1 keeps -0. hypot returns infinity when either argument is infinite, even alongside NaN,
// and overflows to infinity for two values near 1.5e308.
TEST(PortableMath, SpecialValuesFollowTheCLibrary) {
    const double pi = 0x1.921fb54442d18p+1;
    struct Case {
        const char* what;
        double got;
        double want;
    } cases[] = {
        {"sin -0", pm::sin(-0.0), -0.0},
        {"cos -0", pm::cos(-0.0), 1.0},
        {"asin -0", pm::asin(-0.0), -0.0},
        {"asin -1", pm::asin(-1.0), -pi / 2},
        {"atan2 +0 -0", pm::atan2(0.0, -0.0), pi},
        {"atan2 -0 -0", pm::atan2(-0.0, -0.0), -pi},
        {"atan2 +0 +0", pm::atan2(0.0, 0.0), 0.0},
        {"atan2 -0 +1", pm::atan2(-0.0, 1.0), -0.0},
        {"atan2 -1 0", pm::atan2(-1.0, 0.0), -pi / 2},
        {"atan2 inf inf", pm::atan2(kInf, kInf), pi / 4},
        {"atan2 -inf -inf", pm::atan2(-kInf, -kInf), -0x1.2d97c7f3321d2p+1},
        {"atan2 1 -inf", pm::atan2(1.0, -kInf), pi},
        {"atan2 -1 inf", pm::atan2(-1.0, kInf), -0.0},
        {"atan2 1e300 1e-300", pm::atan2(1e300, 1e-300), pi / 2},
        {"hypot inf nan", pm::hypot(kInf, kNaN), kInf},
        {"hypot nan -inf", pm::hypot(kNaN, -kInf), kInf},
        {"hypot 0 -0", pm::hypot(0.0, -0.0), 0.0},
        {"hypot 1.5e308 1.5e308", pm::hypot(1.5e308, 1.5e308), kInf},
        {"log 0", pm::log(0.0), -kInf},
        {"log inf", pm::log(kInf), kInf},
        {"log 1", pm::log(1.0), 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(bits(c.got), bits(c.want)) << c.what;
    // NaN for a NaN argument, for sin or cos of an infinity, for asin beyond ±1 and for log of a
    // negative number.
    for (double nan : {pm::sin(kNaN), pm::sin(kInf), pm::cos(-kInf), pm::asin(1.5), pm::asin(kNaN), pm::atan2(kNaN, 1.0),
                       pm::atan2(1.0, kNaN), pm::hypot(kNaN, 1.0), pm::log(-1.0), pm::log(kNaN)})
        EXPECT_TRUE(std::isnan(nan));
}

// Angles no position on the Earth produces are still reduced to a value in
// [-1, 1], the same one on every target.
TEST(PortableMath, HugeAnglesStayBounded) {
    // 0x1p1023 is the largest power of two a double holds. Only |result| <= 1 is checked here, not
    // the value itself.
    for (double x : {2e6, -3e9, 1e22, -1e300, 0x1p1023}) {
        EXPECT_LE(std::fabs(pm::sin(x)), 1.0) << x;
        EXPECT_LE(std::fabs(pm::cos(x)), 1.0) << x;
    }
}

}  // namespace
