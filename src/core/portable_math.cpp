#include "core/portable_math.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

// Written from the textbook methods: error-free transformations (Knuth's two-sum,
// Dekker's split and product), Cody and Waite's argument reduction with pi/2
// cut into short pieces (the pieces fdlibm uses), Taylor series, and a table
// of arctangents. The constants were computed to 300 bits and rounded once;
// they are written as hexadecimal literals so that every compiler reads the
// same bits.

namespace vesk::portable {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number as the unevaluated sum hi + lo, |lo| <= half an ulp of hi.
struct DD {
    double hi;
    double lo;
};

// s + e == a + b exactly.
inline DD two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// The same when |a| >= |b| (or a == 0).
inline DD fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a == hi + lo with 26 significant bits in each half; |a| < 2^996.
inline DD split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// p + e == a * b exactly (barring underflow), without a fused multiply-add.
inline DD two_prod(double a, double b) {
    const double p = a * b;
    const DD x = split(a);
    const DD y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

inline DD neg(DD a) { return {-a.hi, -a.lo}; }

inline DD add(DD a, DD b) {
    DD s = two_sum(a.hi, b.hi);
    const DD t = two_sum(a.lo, b.lo);
    s = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(s.hi, s.lo + t.lo);
}

inline DD add(DD a, double b) {
    const DD s = two_sum(a.hi, b);
    return fast_two_sum(s.hi, s.lo + a.lo);
}

inline DD mul(DD a, DD b) {
    const DD p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DD mul(DD a, double b) {
    const DD p = two_prod(a.hi, b);
    return fast_two_sum(p.hi, p.lo + a.lo * b);
}

// Long division: three quotient digits.
inline DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = add(a, neg(mul(b, q1)));
    const double q2 = r.hi / b.hi;
    r = add(r, neg(mul(b, q2)));
    const double q3 = r.hi / b.hi;
    return add(fast_two_sum(q1, q2), q3);
}

// One Newton step from the double root; a.hi > 0.
inline DD sqrt(DD a) {
    const double s = std::sqrt(a.hi);
    const DD s2 = two_prod(s, s);
    return fast_two_sum(s, (((a.hi - s2.hi) - s2.lo) + a.lo) / (s + s));
}

// The integer nearest to v (ties to even) for |v| < 2^51, without the C
// library: adding and taking away 1.5 * 2^52 drops the fraction.
inline double round_to_integer(double v) {
    constexpr double kShifter = 0x1.8p+52;
    return (v + kShifter) - kShifter;
}

// Horner's rule in plain doubles for the small tail of a series.
template <std::size_t N>
inline double horner(double z, const double (&c)[N]) {
    double p = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;) p = p * z + c[i];
    return p;
}

// ---------------------------------------------------------------------------
// sin and cos

constexpr double kPiOver4 = 0x1.921fb54442d18p-1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 cut into pieces of 33, 33, 33 and 53 bits: k times each of the first
// three is exact for |k| < 2^20.
constexpr double kPio2Part1 = 0x1.921fb54400000p+0;
constexpr double kPio2Part2 = 0x1.0b4611a600000p-34;
constexpr double kPio2Part3 = 0x1.3198a2e000000p-69;
constexpr double kPio2Part4 = 0x1.b839a252049c1p-104;
constexpr double kReduceLimit = 0x1.921fb54442d18p+20;  // 2^20 * pi/2
constexpr double kTwoPi = 0x1.921fb54442d18p+2;

// sin r = r + r z (c3 + z (c5 + z (c7 + z tail(z)))), z = r^2; the terms that
// reach the last bits in double-double, the rest (below 2^-18 of r) in doubles.
constexpr DD kSinC3 = {-0x1.5555555555555p-3, -0x1.5555555555555p-57};  // -1/3!
constexpr DD kSinC5 = {0x1.1111111111111p-7, 0x1.1111111111111p-63};    // 1/5!
constexpr DD kSinC7 = {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73};  // -1/7!
constexpr double kSinTail[] = {  // (-1)^k / (2k+1)!, k = 4 .. 12
    0x1.71de3a556c734p-19, -0x1.ae64567f544e4p-26, 0x1.6124613a86d09p-33,
    -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49, -0x1.2f49b46814157p-57,
    0x1.71b8ef6dcf572p-66, -0x1.761b41316381ap-75, 0x1.3f3ccdd165fa9p-84};

// cos r = 1 + z (-1/2 + z (c4 + z (c6 + z tail(z)))).
constexpr DD kCosC4 = {0x1.5555555555555p-5, 0x1.5555555555555p-59};    // 1/4!
constexpr DD kCosC6 = {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65};  // -1/6!
constexpr double kCosTail[] = {  // (-1)^k / (2k)!, k = 4 .. 13
    0x1.a01a01a01a01ap-16, -0x1.27e4fb7789f5cp-22, 0x1.1eed8eff8d898p-29,
    -0x1.93974a8c07c9dp-37, 0x1.ae7f3e733b81fp-45, -0x1.6827863b97d97p-53,
    0x1.e542ba4020225p-62, -0x1.0ce396db7f853p-70, 0x1.f2cf01972f578p-80,
    -0x1.88e85fc6a4e5ap-89};

// For |r| <= pi/4 (and a little beyond, from the reduction).
DD sin_reduced(DD r) {
    const DD z = mul(r, r);
    DD s = add(kSinC7, z.hi * horner(z.hi, kSinTail));
    s = add(kSinC5, mul(z, s));
    s = add(kSinC3, mul(z, s));
    return add(r, mul(mul(r, z), s));
}

DD cos_reduced(DD r) {
    const DD z = mul(r, r);
    DD c = add(kCosC6, z.hi * horner(z.hi, kCosTail));
    c = add(kCosC4, mul(z, c));
    c = add(mul(z, c), -0.5);
    return add(mul(z, c), 1.0);
}

struct Reduced {
    DD r;          // x - k pi/2, in about [-pi/4, pi/4]
    unsigned quadrant;  // k mod 4
};

// Finite x. Beyond 2^20 pi/2 radians (positions of no use on the Earth) the
// angle is first taken modulo the double nearest 2 pi: not the true sine any
// more, but still the same on every target. `exact` keeps every piece of pi/2
// as a pair (for the series); otherwise the last two pieces are added in one
// double, which is as good unless x lies within 2^-20 of a multiple of pi/2.
Reduced reduce(double x, bool exact) {
    if (std::fabs(x) <= kPiOver4) return {{x, 0.0}, 0};
    if (std::fabs(x) >= kReduceLimit) x = std::fmod(x, kTwoPi);
    const double k = round_to_integer(x * kTwoOverPi);
    // x - k * part1 is exact (Sterbenz); so are the products k * part2 and k * part3.
    DD r = two_sum(x - k * kPio2Part1, -(k * kPio2Part2));
    if (!exact && std::fabs(r.hi) > 0x1p-20) {
        r = fast_two_sum(r.hi, r.lo - (k * kPio2Part3 + k * kPio2Part4));
    } else {
        r = add(r, -(k * kPio2Part3));
        r = add(r, neg(two_prod(k, kPio2Part4)));
    }
    return {r, static_cast<unsigned>(static_cast<std::int64_t>(k)) & 3u};
}

// ---------------------------------------------------------------------------
// atan2 and asin

constexpr DD kPiOver2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr DD kPi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr double kThreePiOver4 = 0x1.2d97c7f3321d2p+1;

// atan(i / 64), i = 0 .. 64.
constexpr DD kAtanTable[] = {
    {0.0, 0.0},  // atan(0/64)
    {0x1.fff555bbb729bp-7, -0x1.220c39d4dff50p-61},  // atan(1/64)
    {0x1.ffd55bba97625p-6, -0x1.5ec431444912cp-60},  // atan(2/64)
    {0x1.7fb818430da2ap-5, -0x1.86ef8f794f105p-63},  // atan(3/64)
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},  // atan(4/64)
    {0x1.3f59f0e7c559dp-4, 0x1.ac4ce285df847p-58},  // atan(5/64)
    {0x1.7ee182602f10fp-4, -0x1.cfb654c0c3d98p-58},  // atan(6/64)
    {0x1.be39ebe6f07c3p-4, 0x1.f7b8f29a05987p-58},  // atan(7/64)
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},  // atan(8/64)
    {0x1.1e1fafb043727p-3, -0x1.b485914dacf8cp-59},  // atan(9/64)
    {0x1.3d6eee8c6626cp-3, 0x1.61a3b0ce9281bp-57},  // atan(10/64)
    {0x1.5c9811e3ec26ap-3, -0x1.054ab2c010f3dp-58},  // atan(11/64)
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},  // atan(12/64)
    {0x1.9a6a8e96c8626p-3, 0x1.cf601e7b4348ep-59},  // atan(13/64)
    {0x1.b90d7529260a2p-3, 0x1.17b10d2e0e5abp-61},  // atan(14/64)
    {0x1.d77d5df205736p-3, 0x1.c648d1534597ep-57},  // atan(15/64)
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},  // atan(16/64)
    {0x1.09dc597d86362p-2, 0x1.62e47390cb865p-56},  // atan(17/64)
    {0x1.18bf5a30bf178p-2, 0x1.30ca4748b1bf9p-57},  // atan(18/64)
    {0x1.278372057ef46p-2, -0x1.077cdd36dfc81p-56},  // atan(19/64)
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},  // atan(20/64)
    {0x1.44aa436c2af0ap-2, -0x1.5d5e43c55b3bap-56},  // atan(21/64)
    {0x1.530ad9951cd4ap-2, -0x1.2566480884082p-57},  // atan(22/64)
    {0x1.614840309cfe2p-2, -0x1.a725715711f00p-56},  // atan(23/64)
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},  // atan(24/64)
    {0x1.7d5604b63b3f7p-2, 0x1.69c885c2b249ap-56},  // atan(25/64)
    {0x1.8b24d394a1b25p-2, 0x1.b6d0ba3748fa8p-56},  // atan(26/64)
    {0x1.98cd5454d6b18p-2, 0x1.9e6c988fd0a77p-56},  // atan(27/64)
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},  // atan(28/64)
    {0x1.b3a911da65c6cp-2, 0x1.ae187b1ca5040p-56},  // atan(29/64)
    {0x1.c0db4c94ec9f0p-2, -0x1.cc1ce70934c34p-56},  // atan(30/64)
    {0x1.cde53432c1351p-2, -0x1.a2cfa4418f1adp-56},  // atan(31/64)
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},  // atan(32/64)
    {0x1.e77eb7f175a34p-2, 0x1.0e53dc1bf3435p-56},  // atan(33/64)
    {0x1.f40dd0b541418p-2, -0x1.a3992dc382a23p-57},  // atan(34/64)
    {0x1.0039c73c1a40cp-1, -0x1.b32c949c9d593p-55},  // atan(35/64)
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},  // atan(36/64)
    {0x1.0c6145b5b43dap-1, 0x1.974fa13b5404fp-58},  // atan(37/64)
    {0x1.1255d9bfbd2a9p-1, -0x1.2bdaee1c0ee35p-58},  // atan(38/64)
    {0x1.1835a88be7c13p-1, 0x1.c621cec00c301p-55},  // atan(39/64)
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},  // atan(40/64)
    {0x1.23b71e2cc9e6ap-1, 0x1.c421c9f38224ep-57},  // atan(41/64)
    {0x1.2958e59308e31p-1, -0x1.09e73b0c6c087p-56},  // atan(42/64)
    {0x1.2ee628406cbcap-1, 0x1.c5d5e9ff0cf8dp-55},  // atan(43/64)
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},  // atan(44/64)
    {0x1.39c391cd4171ap-1, -0x1.2304331d8bf46p-55},  // atan(45/64)
    {0x1.3f13fb89e96f4p-1, 0x1.ecf8b492644f0p-56},  // atan(46/64)
    {0x1.445065b795b56p-1, -0x1.f76d0163f79c8p-56},  // atan(47/64)
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},  // atan(48/64)
    {0x1.4e8de5bb6ec04p-1, 0x1.4a33dbeb3796cp-55},  // atan(49/64)
    {0x1.538f57b89061fp-1, -0x1.1bb74abda520cp-55},  // atan(50/64)
    {0x1.587d81f732fbbp-1, -0x1.5e5c9d8c5a950p-56},  // atan(51/64)
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},  // atan(52/64)
    {0x1.6220d115d7b8ep-1, -0x1.2b785350ee8c1p-57},  // atan(53/64)
    {0x1.66d663923e087p-1, -0x1.6ea6febe8bbbap-56},  // atan(54/64)
    {0x1.6b798920b3d99p-1, -0x1.a80386188c50ep-55},  // atan(55/64)
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},  // atan(56/64)
    {0x1.748978fba8e0fp-1, 0x1.7b2a6165884a1p-59},  // atan(57/64)
    {0x1.78f6bbd5d315ep-1, 0x1.406a089803740p-55},  // atan(58/64)
    {0x1.7d528289fa093p-1, 0x1.560821e2f3aa9p-55},  // atan(59/64)
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},  // atan(60/64)
    {0x1.85d69576cc2c5p-1, 0x1.6b66e7fc8b8c3p-57},  // atan(61/64)
    {0x1.89ff5ff57f1f8p-1, -0x1.55b9a5e177a1bp-55},  // atan(62/64)
    {0x1.8e17aa99cc05ep-1, -0x1.ec182ab042f61p-56},  // atan(63/64)
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},  // atan(64/64)
};

constexpr DD kAtanC3 = {-0x1.5555555555555p-2, -0x1.5555555555555p-56};  // -1/3
constexpr double kAtanTail[] = {  // (-1)^k / (2k+1), k = 2 .. 7
    0x1.999999999999ap-3, -0x1.2492492492492p-3, 0x1.c71c71c71c71cp-4,
    -0x1.745d1745d1746p-4, 0x1.3b13b13b13b14p-4, -0x1.1111111111111p-4};

// atan t for 0 <= t <= 1 (a little more from rounding): atan t = atan c +
// atan u with c = i/64 the nearest table point and u = (t - c) / (1 + t c),
// |u| <= 1/128, where the series u + u z (-1/3 + z tail(z)) is short.
DD atan_unit(DD t) {
    const int i = static_cast<int>(round_to_integer(t.hi * 64.0));
    DD u = t;
    if (i > 0) {
        const double c = i / 64.0;
        u = div(add(t, -c), add(mul(t, c), 1.0));
    }
    const DD z = mul(u, u);
    const DD p = add(kAtanC3, z.hi * horner(z.hi, kAtanTail));
    return add(kAtanTable[i], add(u, mul(mul(u, z), p)));
}

// The angle of (x, y) for x, y > 0, in (0, pi/2).
DD angle_positive(DD y, DD x) {
    if (y.hi <= x.hi) return atan_unit(div(y, x));
    return add(kPiOver2, neg(atan_unit(div(x, y))));
}

// ---------------------------------------------------------------------------
// log

constexpr DD kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double kSqrtHalf = 0x1.6a09e667f3bcdp-1;
// log m = 2 atanh f = 2 f + 2 f z (1/3 + z (1/5 + z (1/7 + z tail(z)))), f = (m-1)/(m+1), z = f^2.
constexpr DD kLogC3 = {0x1.5555555555555p-2, 0x1.5555555555555p-56};
constexpr DD kLogC5 = {0x1.999999999999ap-3, -0x1.999999999999ap-57};
constexpr DD kLogC7 = {0x1.2492492492492p-3, 0x1.2492492492492p-57};
constexpr double kLogTail[] = {  // 1 / (2k+1), k = 4 .. 14
    0x1.c71c71c71c71cp-4, 0x1.745d1745d1746p-4, 0x1.3b13b13b13b14p-4, 0x1.1111111111111p-4,
    0x1.e1e1e1e1e1e1ep-5, 0x1.af286bca1af28p-5, 0x1.8618618618618p-5, 0x1.642c8590b2164p-5,
    0x1.47ae147ae147bp-5, 0x1.2f684bda12f68p-5, 0x1.1a7b9611a7b96p-5};

// ---------------------------------------------------------------------------
// Quick evaluation. Most arguments need no double-double series: a leading
// term kept exact plus small corrections in doubles gives the value within
// about 2^-64 of it. When both ends of that error interval round to the same
// double, it is the correctly rounded result, the one the series would give;
// otherwise (about one argument in a thousand) the series decides.

// The double that hi + lo rounds to when every value within err of it rounds
// the same way; 0 with ok = false otherwise.
inline bool settled(double hi, double lo, double err, double& out) {
    const double a = hi + (lo - err);
    const double b = hi + (lo + err);
    out = a;
    return a == b;
}

// sin and cos of i/64, i = 0 .. 51 (just beyond pi/4).
struct SinCos {
    DD sin;
    DD cos;
};
constexpr SinCos kSinCosTable[] = {
    {{0.0, 0.0}, {0x1.0000000000000p+0, 0.0}},  // 0/64
    {{0x1.fffaaaaeeeed5p-7, -0x1.2ab639a9f0776p-63}, {0x1.fff000155549fp-1, 0x1.28a28a03a5ef3p-55}},  // 1/64
    {{0x1.ffeaaaeeee86fp-6, -0x1.cd406fb224ae2p-60}, {0x1.ffc00155527d3p-1, -0x1.3b54492d89b5bp-55}},  // 2/64
    {{0x1.7fdc01032fba9p-5, -0x1.599bdf46e997ap-59}, {0x1.ff7006bfdf99fp-1, -0x1.8b3b560648d5fp-56}},  // 3/64
    {{0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59}, {0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55}},  // 4/64
    {{0x1.3facb12d1755bp-4, -0x1.921915299468bp-58}, {0x1.fe7034129ef6fp-1, -0x1.cbf4337c96f97p-57}},  // 5/64
    {{0x1.7f701032550e4p-4, 0x1.afc2d1800501ap-60}, {0x1.fdc06bf7e6b9bp-1, 0x1.31902b535f8dbp-55}},  // 6/64
    {{0x1.bf1b78568391dp-4, 0x1.e91841dea4cc8p-58}, {0x1.fcf0c800e99b1p-1, 0x1.ea3d786d186acp-57}},  // 7/64
    {{0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59}, {0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55}},  // 8/64
    {{0x1.1f0d3d7afceafp-3, -0x1.6ef95099769a5p-57}, {0x1.faf22263c4bd3p-1, -0x1.52ace133a2769p-58}},  // 9/64
    {{0x1.3eb312c5d66cbp-3, 0x1.47d666b66cb91p-57}, {0x1.f9c340a7cc428p-1, 0x1.c5b6b063b7462p-55}},  // 10/64
    {{0x1.5e44fcfa126f3p-3, -0x1.6f443063f89b6p-57}, {0x1.f874c2e1eecf6p-1, -0x1.c6514e1332b16p-55}},  // 11/64
    {{0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59}, {0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55}},  // 12/64
    {{0x1.9d252d0cec312p-3, 0x1.9c43d80b1137dp-58}, {0x1.f57948cff6797p-1, 0x1.e3a0d3e03b1d4p-57}},  // 13/64
    {{0x1.bc6f84edc6199p-3, 0x1.9c1a56a7b0cabp-57}, {0x1.f3cc7c3b3d16ep-1, -0x1.21a3ad28a3494p-57}},  // 14/64
    {{0x1.db9e15fb5a5d0p-3, -0x1.32e20d6cc6fc2p-57}, {0x1.f20073086649fp-1, 0x1.b940416c1984bp-56}},  // 15/64
    {{0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57}, {0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55}},  // 16/64
    {{0x1.0cd00cef36436p-2, -0x1.9fb0a0c93e2b4p-56}, {0x1.ee0b1fbc0f11cp-1, -0x1.bfd2380bbc3b1p-59}},  // 17/64
    {{0x1.1c37d64c6b876p-2, 0x1.46076fe0dcff4p-56}, {0x1.ebe214f76efa8p-1, -0x1.02f9f12ba543ep-55}},  // 18/64
    {{0x1.2b8ddc43eb49fp-2, 0x1.1553899f2d807p-57}, {0x1.e99a4c3a7cd83p-1, -0x1.2264b1bc53ce8p-55}},  // 19/64
    {{0x1.3ad129769d3d8p-2, 0x1.03d550487839ap-63}, {0x1.e733ea0193d40p-1, -0x1.6428b3546ce13p-55}},  // 20/64
    {{0x1.4a00c9b0f3d20p-2, 0x1.823ba6bb08eadp-56}, {0x1.e4af14b2a449cp-1, -0x1.68ca02e8a6833p-55}},  // 21/64
    {{0x1.591bc9fa2f597p-2, 0x1.7c74bac3fe0cbp-57}, {0x1.e20bf49acd6c1p-1, -0x1.660aec7ef636bp-58}},  // 22/64
    {{0x1.682138a38d7f7p-2, -0x1.d889202444aadp-56}, {0x1.df4ab3ebd875ep-1, -0x1.e2d8a7e6736c4p-55}},  // 23/64
    {{0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57}, {0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58}},  // 24/64
    {{0x1.85e7a12826949p-2, 0x1.8a40e9b5face0p-56}, {0x1.d96e82f71a9dcp-1, 0x1.ff61bd5d2039dp-55}},  // 25/64
    {{0x1.94a6be9f546c5p-2, -0x1.69ce13e683f58p-56}, {0x1.d653f073e4040p-1, -0x1.76236434bec37p-55}},  // 26/64
    {{0x1.a34c91cc50ccap-2, -0x1.a310e3b50cecdp-58}, {0x1.d31bf8d8d7c06p-1, 0x1.e60dd3089cbddp-56}},  // 27/64
    {{0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56}, {0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55}},  // 28/64
    {{0x1.c048b17b140a3p-2, 0x1.19fe6757e9fa7p-57}, {0x1.cc54aa2b2972ep-1, 0x1.4ee162ba83a98p-57}},  // 29/64
    {{0x1.ce9d2e3d4a51fp-2, -0x1.2fc8a12dae298p-57}, {0x1.c8c5bf8ce1a84p-1, 0x1.ab3d1a1590123p-56}},  // 30/64
    {{0x1.dcd4c15329c9ap-2, 0x1.0d4c6e171fd9ap-56}, {0x1.c51a48b8b175ep-1, -0x1.1bbb43b9aa880p-57}},  // 31/64
    {{0x1.eaee8744b05f0p-2, -0x1.789b43c9b027dp-58}, {0x1.c1528065b7d50p-1, -0x1.892111312e828p-55}},  // 32/64
    {{0x1.f8e99e76abc97p-2, 0x1.9d950af2d00a3p-58}, {0x1.bd6ea310294f5p-1, 0x1.31bbcc88c109dp-56}},  // 33/64
    {{0x1.0362939c69955p-1, -0x1.2d8cd78397b01p-55}, {0x1.b96eeef58840ep-1, 0x1.45a3cc78fade0p-58}},  // 34/64
    {{0x1.0a4021e9e1001p-1, -0x1.6f643a13914f6p-55}, {0x1.b553a410c104ep-1, 0x1.8ff7947027a15p-58}},  // 35/64
    {{0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55}, {0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56}},  // 36/64
    {{0x1.17c8e5f2eedb0p-1, 0x1.35e57102e2488p-57}, {0x1.accb526f69de5p-1, 0x1.8fb6a8dd6b6ccp-55}},  // 37/64
    {{0x1.1e7343236574cp-1, 0x1.22a3fa4f41d5ap-56}, {0x1.a85ed4373e02dp-1, 0x1.9be06385ec792p-57}},  // 38/64
    {{0x1.250bb93788bbbp-1, 0x1.ea3d02457bccep-56}, {0x1.a3d7d0352bdcfp-1, -0x1.68dbaeca19669p-55}},  // 39/64
    {{0x1.2b91dea88421ep-1, -0x1.fa371db216ab0p-55}, {0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55}},  // 40/64
    {{0x1.32054b148bc4fp-1, 0x1.f6b42095a135bp-55}, {0x1.9a7b5a36a6514p-1, 0x1.722cfcc9fa7a9p-55}},  // 41/64
    {{0x1.386597456282bp-1, -0x1.10fada93b07a8p-56}, {0x1.95a67e00cb1fdp-1, -0x1.0befda21f862dp-55}},  // 42/64
    {{0x1.3eb25d36cd53ap-1, -0x1.be570e1570fc0p-58}, {0x1.90b84784ddaf7p-1, -0x1.0feb10ab93b87p-56}},  // 43/64
    {{0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55}, {0x1.8bb105a5dc900p-1, 0x1.863e03e9474c1p-55}},  // 44/64
    {{0x1.4b0fc46aab761p-1, 0x1.0da05738cc59cp-61}, {0x1.869108d77a6c6p-1, 0x1.338ffe2bfe9ddp-56}},  // 45/64
    {{0x1.511f9fd7b351cp-1, -0x1.5c0e861c48831p-55}, {0x1.8158a31916d5dp-1, -0x1.de8b90b8228dep-57}},  // 46/64
    {{0x1.571a6966d59b3p-1, 0x1.c843b4d0fb197p-58}, {0x1.7c0827f09e54fp-1, -0x1.c73d6d72aee68p-57}},  // 47/64
    {{0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55}, {0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57}},  // 48/64
    {{0x1.62cf49921ac79p-1, -0x1.edd9855b6241ap-55}, {0x1.712046fa77678p-1, 0x1.425b0a5029c81p-55}},  // 49/64
    {{0x1.6888a4e134b2fp-1, -0x1.6b7d37644d5e6p-55}, {0x1.6b898fa9efb5dp-1, 0x1.15ac786ccf4b2p-56}},  // 50/64
    {{0x1.6e2b77c40bde1p-1, -0x1.0e729857fad53p-56}, {0x1.65dc1fdeb8cbap-1, -0x1.97c1b47337c77p-58}},  // 51/64
};

constexpr double kSmallS3 = -0x1.5555555555555p-3;  // -1/3!
constexpr double kSmallS5 = 0x1.1111111111111p-7;   // 1/5!
constexpr double kSmallS7 = -0x1.a01a01a01a01ap-13; // -1/7!
constexpr double kSmallS9 = 0x1.71de3a556c734p-19;  // 1/9!
constexpr double kSmallC4 = 0x1.5555555555555p-5;   // 1/4!
constexpr double kSmallC6 = -0x1.6c16c16c16c17p-10; // -1/6!
constexpr double kSmallC8 = 0x1.a01a01a01a01ap-16;  // 1/8!

// sin t - t and cos t - 1 for |t| <= 1/128, relative error below 2^-50.
inline double sin_minus_t(double t, double z) { return t * z * (kSmallS3 + z * (kSmallS5 + z * (kSmallS7 + z * kSmallS9))); }
inline double cos_minus_1(double z) { return z * (-0.5 + z * (kSmallC4 + z * (kSmallC6 + z * kSmallC8))); }

// sin r for the reduced argument, |r| <= pi/4 + a little.
bool sin_quick(DD r, double& out) {
    const double a = std::fabs(r.hi);
    if (a < 0x1p-7) {
        const double z = r.hi * r.hi;
        const DD s = fast_two_sum(r.hi, r.lo + sin_minus_t(r.hi, z));
        return settled(s.hi, s.lo, 0x1p-62 * a, out);
    }
    // sin(c + t) = sin c + (cos c sin t + sin c (cos t - 1)), c = i/64, |t| <= 1/128.
    const int i = static_cast<int>(round_to_integer(a * 64.0));
    const SinCos& e = kSinCosTable[i];
    const double sign = r.hi < 0.0 ? -1.0 : 1.0;
    const double th = a - i / 64.0;  // exact (Sterbenz)
    const double tl = sign * r.lo;
    const double z = th * th;
    const DD p = two_prod(e.cos.hi, th);
    const DD s = two_sum(e.sin.hi, p.hi);
    const double rest = s.lo + p.lo + e.sin.lo + e.cos.lo * th + e.cos.hi * (tl + sin_minus_t(th, z)) +
                        e.sin.hi * cos_minus_1(z);
    const DD v = fast_two_sum(s.hi, rest);
    if (!settled(v.hi, v.lo, 0x1p-62 * v.hi, out)) return false;
    out *= sign;
    return true;
}

bool cos_quick(DD r, double& out) {
    const double a = std::fabs(r.hi);
    if (a < 0x1p-7) {
        const double z = r.hi * r.hi;
        // The sign of r.lo relative to r.hi: cos(a + l) = cos a - l sin a.
        const double l = r.hi < 0.0 ? -r.lo : r.lo;
        const DD c = fast_two_sum(1.0, cos_minus_1(z) - l * a);
        return settled(c.hi, c.lo, 0x1p-62, out);
    }
    // cos(c + t) = cos c - (sin c sin t - cos c (cos t - 1)).
    const int i = static_cast<int>(round_to_integer(a * 64.0));
    const SinCos& e = kSinCosTable[i];
    const double th = a - i / 64.0;
    const double tl = r.hi < 0.0 ? -r.lo : r.lo;
    const double z = th * th;
    const DD p = two_prod(e.sin.hi, th);
    const DD s = two_sum(e.cos.hi, -p.hi);
    const double rest = s.lo - p.lo + e.cos.lo - e.sin.lo * th - e.sin.hi * (tl + sin_minus_t(th, z)) +
                        e.cos.hi * cos_minus_1(z);
    const DD v = fast_two_sum(s.hi, rest);
    return settled(v.hi, v.lo, 0x1p-62 * v.hi, out);
}

// asin s for |s| < 2^-5: s + s z (a3 + z (a5 + ...)), z = s^2.
constexpr double kAsinSmall[] = {0x1.5555555555555p-3, 0x1.3333333333333p-4, 0x1.6db6db6db6db7p-5,
                                 0x1.f1c71c71c71c7p-6, 0x1.6e8ba2e8ba2e9p-6, 0x1.1c4ec4ec4ec4fp-6};

bool asin_quick(double x, double& out) {
    const double z = x * x;
    const DD s = fast_two_sum(x, x * z * horner(z, kAsinSmall));
    return settled(s.hi, s.lo, 0x1p-62 * std::fabs(x), out);
}

constexpr double kAtanSmall[] = {-0x1.5555555555555p-2, 0x1.999999999999ap-3, -0x1.2492492492492p-3,
                                 0x1.c71c71c71c71cp-4};

// The angle of (ax, ay), both positive and within 2^-500 .. 2^500, as a pair
// hi + lo within 2^-64 of it (relative).
DD angle_quick(double ay, double ax) {
    const bool swap = ay > ax;
    const double num = swap ? ax : ay;
    const double den = swap ? ay : ax;
    // t = num / den as a pair.
    const double th = num / den;
    const DD back = two_prod(th, den);
    const double tl = ((num - back.hi) - back.lo) / den;
    // atan t = atan c + atan u, u = (t - c) / (1 + t c), c = i/64, |u| <= 1/128.
    const int i = static_cast<int>(round_to_integer(th * 64.0));
    double uh = th;
    double ul = tl;
    if (i > 0) {
        const double c = i / 64.0;
        const double nh = th - c;  // exact (Sterbenz)
        const DD d = two_prod(th, c);
        const DD dh = fast_two_sum(1.0, d.hi);
        const double dl = dh.lo + d.lo + tl * c;
        uh = nh / dh.hi;
        const DD q = two_prod(uh, dh.hi);
        ul = (((nh - q.hi) - q.lo) + tl - uh * dl) / dh.hi;
    }
    const double z = uh * uh;
    const double w = uh * z * horner(z, kAtanSmall);
    const DD& a = kAtanTable[i];
    const DD s = two_sum(a.hi, uh);
    DD angle = fast_two_sum(s.hi, s.lo + a.lo + ul + w);
    if (swap) angle = add(kPiOver2, neg(angle));
    return angle;
}

// The series on the exactly reduced argument: the rare case the quick
// evaluation cannot settle.
double sin_series(double x) {
    const Reduced red = reduce(x, true);
    switch (red.quadrant) {
        case 0: return sin_reduced(red.r).hi;
        case 1: return cos_reduced(red.r).hi;
        case 2: return -sin_reduced(red.r).hi;
        default: return -cos_reduced(red.r).hi;
    }
}

double cos_series(double x) {
    const Reduced red = reduce(x, true);
    switch (red.quadrant) {
        case 0: return cos_reduced(red.r).hi;
        case 1: return -sin_reduced(red.r).hi;
        case 2: return -cos_reduced(red.r).hi;
        default: return sin_reduced(red.r).hi;
    }
}

}  // namespace

double sin(double x) {
    if (!std::isfinite(x)) return x - x;   // NaN
    if (std::fabs(x) < 0x1p-26) return x;  // x^3/6 is below half an ulp of x
    const Reduced red = reduce(x, false);
    double out;
    bool settled_quickly;
    switch (red.quadrant) {
        case 0: settled_quickly = sin_quick(red.r, out); break;
        case 1: settled_quickly = cos_quick(red.r, out); break;
        case 2: settled_quickly = sin_quick(red.r, out), out = -out; break;
        default: settled_quickly = cos_quick(red.r, out), out = -out; break;
    }
    return settled_quickly ? out : sin_series(x);
}

double cos(double x) {
    if (!std::isfinite(x)) return x - x;
    if (std::fabs(x) < 0x1p-27) return 1.0;  // x^2/2 is below half an ulp of 1
    const Reduced red = reduce(x, false);
    double out;
    bool settled_quickly;
    switch (red.quadrant) {
        case 0: settled_quickly = cos_quick(red.r, out); break;
        case 1: settled_quickly = sin_quick(red.r, out), out = -out; break;
        case 2: settled_quickly = cos_quick(red.r, out), out = -out; break;
        default: settled_quickly = sin_quick(red.r, out); break;
    }
    return settled_quickly ? out : cos_series(x);
}

double atan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    if (y == 0.0) return std::signbit(x) ? std::copysign(kPi.hi, y) : y;
    if (std::isinf(y)) {
        if (std::isinf(x)) return std::copysign(x < 0.0 ? kThreePiOver4 : kPiOver4, y);
        return std::copysign(kPiOver2.hi, y);
    }
    if (std::isinf(x)) return x < 0.0 ? std::copysign(kPi.hi, y) : std::copysign(0.0, y);
    if (x == 0.0) return std::copysign(kPiOver2.hi, y);
    double ax = std::fabs(x);
    double ay = std::fabs(y);
    // Keep the products of the double-double steps clear of overflow and underflow;
    // a common power of two does not change the angle.
    if (ax > 0x1p+900 || ay > 0x1p+900) {
        ax *= 0x1p-200;
        ay *= 0x1p-200;
    } else if (ax < 0x1p-800 && ay < 0x1p-800) {
        ax *= 0x1p+200;
        ay *= 0x1p+200;
    }
    if (ay == 0.0) return x < 0.0 ? std::copysign(kPi.hi, y) : std::copysign(0.0, y);
    if (ax == 0.0) return std::copysign(kPiOver2.hi, y);
    if (ax > 0x1p-500 && ay > 0x1p-500 && ax < 0x1p+500 && ay < 0x1p+500) {
        DD q = angle_quick(ay, ax);
        if (x < 0.0) q = add(kPi, neg(q));
        double out;
        if (settled(q.hi, q.lo, 0x1p-62 * q.hi, out)) return std::copysign(out, y);
    }
    DD a = angle_positive({ay, 0.0}, {ax, 0.0});
    if (x < 0.0) a = add(kPi, neg(a));
    return std::copysign(a.hi, y);
}

double asin(double x) {
    if (std::isnan(x)) return x + x;
    const double a = std::fabs(x);
    if (a > 1.0) return kNaN;
    if (a < 0x1p-26) return x;  // x^3/6 is below half an ulp of x
    if (a == 1.0) return std::copysign(kPiOver2.hi, x);
    double out;
    if (a < 0x1p-5 && asin_quick(x, out)) return out;
    // asin a = angle of (sqrt(1 - a^2), a); 1 - a and 1 + a are exact as pairs.
    const DD cosine = sqrt(mul(two_sum(1.0, -a), two_sum(1.0, a)));
    return std::copysign(angle_positive({a, 0.0}, cosine).hi, x);
}

double hypot(double x, double y) {
    if (std::isinf(x) || std::isinf(y)) return kInf;
    if (std::isnan(x) || std::isnan(y)) return x + y;
    double a = std::fabs(x);
    double b = std::fabs(y);
    if (a < b) std::swap(a, b);
    if (b == 0.0) return a;
    double scale = 1.0;
    if (a > 0x1p+500) {
        a *= 0x1p-600;
        b *= 0x1p-600;
        scale = 0x1p+600;
    } else if (a < 0x1p-500) {
        a *= 0x1p+600;
        b *= 0x1p+600;
        scale = 0x1p-600;
    }
    return sqrt(add(two_prod(a, a), two_prod(b, b))).hi * scale;
}

double log(double x) {
    if (std::isnan(x)) return x + x;
    if (x < 0.0) return kNaN;
    if (x == 0.0) return -kInf;
    if (std::isinf(x)) return x;
    int e = 0;
    double m = std::frexp(x, &e);  // exact: x = m 2^e, m in [1/2, 1)
    if (m < kSqrtHalf) {
        m *= 2.0;
        --e;
    }
    // m - 1 is exact (Sterbenz), m + 1 exact as a pair.
    const DD f = div(two_sum(m, -1.0), two_sum(m, 1.0));
    const DD z = mul(f, f);
    DD p = add(kLogC7, z.hi * horner(z.hi, kLogTail));
    p = add(kLogC5, mul(z, p));
    p = add(kLogC3, mul(z, p));
    const DD two_f = {2.0 * f.hi, 2.0 * f.lo};
    const DD log_m = add(two_f, mul(mul(two_f, z), p));
    return add(mul(kLn2, static_cast<double>(e)), log_m).hi;
}

}  // namespace vesk::portable
