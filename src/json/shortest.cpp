#include "json/shortest.h"

#include "json/bits.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The shortest digits come from the rounding interval of the double (the
// values that read back as it) scaled by a power of ten chosen so that the
// scaled interval holds at most one multiple of ten and at most a few whole
// numbers: the multiple of ten, when there is one, gives the shorter digits,
// otherwise the whole number nearest to the double does. The power of ten is
// a 128-bit upper approximation from a table computed when the program is
// compiled, and the products keep a sticky last bit, which keeps every
// comparison exact (the method published as "Schubfach").

namespace vesk::json::detail {

namespace {

// ---- 128-bit arithmetic, with or without the compiler's 128-bit integers

struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

inline U128 multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
#endif
}

// ---- logarithms of powers, exact over the range of doubles

// floor(e log10 2), for |e| <= 2620.
constexpr int floor_log10_pow2(int e) { return (e * 1262611) >> 22; }
// floor(log10(3/4 x 2^e)), for |e| <= 2620.
constexpr int floor_log10_three_quarters_pow2(int e) { return (e * 1262611 - 524031) >> 22; }
// floor(e log2 10), for |e| <= 1233.
constexpr int floor_log2_pow10(int e) { return (e * 1741647) >> 19; }

// ---- the table: g(e) = floor(10^e x 2^(127 - floor(e log2 10))) + 1, in [2^127, 2^128]

constexpr int kPow10Min = -292;  // -k for the largest doubles
constexpr int kPow10Max = 324;   // -k for the smallest

// A whole number in 32-bit limbs, least significant first: 10^324 and
// 2^127 x 2^bitlength(10^292) both fit in 1120 bits.
struct Big {
    static constexpr int kLimbs = 35;
    std::uint32_t limb[kLimbs] = {};

    constexpr void multiply_small(std::uint32_t factor) {
        std::uint64_t carry = 0;
        const int used = top() + 1;
        for (int i = 0; i < used; ++i) {
            const std::uint64_t v = std::uint64_t{limb[i]} * factor + carry;
            limb[i] = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0) {
            if (used == kLimbs) throw "a table number outgrew its room";
            limb[used] = static_cast<std::uint32_t>(carry);
        }
    }
    // The highest limb in use (the work below starts there: compilers bound
    // the steps of a constant evaluation).
    constexpr int top() const {
        int i = kLimbs - 1;
        while (i > 0 && limb[i] == 0) --i;
        return i;
    }
    constexpr void divide_small(std::uint32_t divisor) {
        std::uint64_t rest = 0;
        for (int i = top(); i >= 0; --i) {
            const std::uint64_t v = (rest << 32) | limb[i];
            limb[i] = static_cast<std::uint32_t>(v / divisor);
            rest = v % divisor;
        }
    }
    constexpr int bit_length() const {
        const int i = top();
        int b = 31;
        while (b > 0 && ((limb[i] >> b) & 1u) == 0) --b;
        return limb[i] == 0 ? 0 : 32 * i + b + 1;
    }
    constexpr std::uint64_t word(int i) const { return i >= 0 && i < kLimbs ? limb[i] : 0; }
    // The 64 bits from bit `from` up (bits below 0 count as zeros).
    constexpr std::uint64_t bits64(int from) const {
        const int i = from >= 0 ? from / 32 : -((31 - from) / 32);  // floor(from / 32)
        const int offset = from - 32 * i;
        const std::uint64_t low = word(i) | (word(i + 1) << 32);
        return offset == 0 ? low : (low >> offset) | (word(i + 2) << (64 - offset));
    }
};

struct Pow10Table {
    U128 g[kPow10Max - kPow10Min + 1];

    // The leading 128 bits of n (a bit length of `length`), plus one.
    static constexpr U128 leading_plus_one(const Big& n, int length) {
        U128 r{n.bits64(length - 64), n.bits64(length - 128)};
        if (++r.lo == 0) ++r.hi;
        return r;
    }

    constexpr Pow10Table() : g() {
        Big power;  // 10^e
        power.limb[0] = 1;
        for (int e = 0; e <= kPow10Max; ++e) {
            const int length = power.bit_length();
            if (floor_log2_pow10(e) != length - 1) throw "floor_log2_pow10 is off";
            g[e - kPow10Min] = leading_plus_one(power, length);
            power.multiply_small(10);
        }
        power = Big{};
        power.limb[0] = 10;
        for (int m = 1; m <= -kPow10Min; ++m) {  // 10^-m = 2^(127 + L) / 10^m / 2^(127 + L), L the bit length of 10^m
            const int length = power.bit_length();
            if (floor_log2_pow10(-m) != -length) throw "floor_log2_pow10 is off";
            Big q;
            q.limb[(127 + length) / 32] = std::uint32_t{1} << ((127 + length) % 32);
            int left = m;
            for (; left >= 9; left -= 9) q.divide_small(1000000000u);
            for (; left > 0; --left) q.divide_small(10u);
            g[-m - kPow10Min] = leading_plus_one(q, 128);
            power.multiply_small(10);
        }
    }
};

constexpr Pow10Table kPow10;

// floor(g x cp / 2^128), its last bit set when the rest is not zero ("round
// to odd"): g overstates the power by less than one unit, so a rest of at most
// one unit of the lower word is taken as none.
inline std::uint64_t round_to_odd(const U128& g, std::uint64_t cp) {
    const U128 x = multiply(g.lo, cp);
    U128 y = multiply(g.hi, cp);
    y.lo += x.hi;
    y.hi += y.lo < x.hi ? 1 : 0;
    return y.hi | (y.lo > 1 ? 1 : 0);
}

// The scaling shift lies in 1..4 for every binary exponent of a double.
constexpr bool shifts_in_range() {
    for (int e2 = -1074; e2 <= 971; ++e2) {
        const int ks[2] = {floor_log10_pow2(e2), floor_log10_three_quarters_pow2(e2)};
        for (const int k : ks) {
            const int h = e2 + floor_log2_pow10(-k) + 1;
            if (h < 1 || h > 4 || -k < kPow10Min || -k > kPow10Max) return false;
        }
    }
    return true;
}
static_assert(shifts_in_range());

}  // namespace

ShortestDecimal shortest_decimal(double positive) {
    const auto bits = bit_cast<std::uint64_t>(positive);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // The double is c x 2^e2.
    const std::uint64_t c = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int e2 = biased == 0 ? -1074 : biased - 1075;
    // The bounds of the rounding interval lie halfway to the neighbours, the
    // one below nearer at a power of two (but not at the smallest normal);
    // they read back as the double when c is even.
    const bool lower_nearer = fraction == 0 && biased > 1;
    const bool inclusive = (c & 1) == 0;
    const int k = lower_nearer ? floor_log10_three_quarters_pow2(e2) : floor_log10_pow2(e2);
    const int h = e2 + floor_log2_pow10(-k) + 1;
    const U128& g = kPow10.g[-k - kPow10Min];
    // In units of 10^k / 4: the double, and its interval's bounds.
    const std::uint64_t vb = round_to_odd(g, (4 * c) << h);
    const std::uint64_t vbl = round_to_odd(g, (4 * c - 2 + (lower_nearer ? 1 : 0)) << h);
    const std::uint64_t vbr = round_to_odd(g, (4 * c + 2) << h);
    const std::uint64_t lower = vbl + (inclusive ? 0 : 1);
    const std::uint64_t upper = vbr - (inclusive ? 0 : 1);
    ShortestDecimal out;
    const std::uint64_t s = vb / 4;
    bool done = false;
    if (s >= 10) {
        // A multiple of ten in the interval: one digit fewer.
        const std::uint64_t sp = s / 10;
        const bool below_inside = lower <= 40 * sp;
        const bool above_inside = 40 * sp + 40 <= upper;
        if (below_inside != above_inside) {
            out = {sp + (above_inside ? 1 : 0), k + 1};
            done = true;
        }
    }
    if (!done) {
        const bool below_inside = lower <= 4 * s;
        const bool above_inside = 4 * s + 4 <= upper;
        if (below_inside != above_inside) {
            out = {s + (above_inside ? 1 : 0), k};
        } else {
            // Both (or, by the choice of k, neither can be): the nearer, a tie to the even one.
            const std::uint64_t mid = 4 * s + 2;
            const bool up = vb > mid || (vb == mid && (s & 1) != 0);
            out = {s + (up ? 1 : 0), k};
        }
    }
    if (out.digits % 10 == 0) {
        while (out.digits % 10000 == 0) {
            out.digits /= 10000;
            out.exponent += 4;
        }
        while (out.digits % 10 == 0) {
            out.digits /= 10;
            ++out.exponent;
        }
    }
    return out;
}

namespace {

// Two decimal digits at a time, "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of n < 10^8, ending at `end`; returns where they start.
char* small_digits_before(char* end, std::uint32_t n) {
    while (n >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + (n % 100) * 2, 2);
        n /= 100;
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + n * 2, 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

// The eight decimal digits of n < 10^8, zeros in front included, from `at`:
// all eight at once in the lanes of one 64-bit number (the four-digit halves
// in 32-bit lanes, split into pairs in 16-bit lanes, then into digits in
// bytes; a product by 10486 / 2^20 or 103 / 2^10 divides a lane by 100 or 10
// exactly in its range).
void eight_digits(char* at, std::uint32_t n) {
    std::uint64_t v = (n / 10000) | (std::uint64_t{n % 10000} << 32);
    const std::uint64_t hundreds = ((v * 10486) >> 20) & 0x0000007F0000007FULL;
    v = ((v - hundreds * 100) << 16) | hundreds;
    const std::uint64_t tens = ((v * 103) >> 10) & 0x000F000F000F000FULL;
    v = ((v - tens * 10) << 8) | tens;
    v += 0x3030303030303030ULL;
    // The first digit in the lowest byte: one store where that byte comes first in memory.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(v >> (8 * i));
    }
}

// The decimal digits of n, ending at `end`; returns where they start. Eight at
// a time in 32-bit arithmetic.
char* digits_before(char* end, std::uint64_t n) {
    while (n >= 100000000) {
        end -= 8;
        eight_digits(end, static_cast<std::uint32_t>(n % 100000000));
        n /= 100000000;
    }
    return small_digits_before(end, static_cast<std::uint32_t>(n));
}

// ---- the forms of std::to_chars

// 0.d1 d2 .. dn x 10^k, without trailing zeros.
struct Decimal {
    char digits[24];
    int n = 0;
    int k = 0;
};

Decimal decimal_of(double a) {
    Decimal d;
    if (a == 0.0) {
        d.digits[0] = '0';
        d.n = 1;
        d.k = 1;
        return d;
    }
    const ShortestDecimal s = shortest_decimal(a);
    char* const end = d.digits + sizeof d.digits;
    const char* start = digits_before(end, s.digits);
    d.n = static_cast<int>(end - start);
    std::memmove(d.digits, start, static_cast<std::size_t>(d.n));
    d.k = s.exponent + d.n;
    return d;
}

char* put_scientific(char* o, const Decimal& d) {
    *o++ = d.digits[0];
    if (d.n > 1) {
        *o++ = '.';
        std::memcpy(o, d.digits + 1, static_cast<std::size_t>(d.n - 1));
        o += d.n - 1;
    }
    const int x = d.k - 1;
    const int magnitude = x < 0 ? -x : x;
    *o++ = 'e';
    *o++ = x < 0 ? '-' : '+';
    if (magnitude < 10) *o++ = '0';
    return std::to_chars(o, o + 4, magnitude).ptr;
}

int scientific_length(const Decimal& d) {
    const int x = std::abs(d.k - 1);
    return d.n + (d.n > 1 ? 1 : 0) + 2 + (x >= 100 ? 3 : 2);
}

int fixed_length(const Decimal& d) {
    if (d.k >= d.n) return d.k;
    if (d.k > 0) return d.n + 1;
    return 2 - d.k + d.n;
}

char* put_fixed(char* o, const Decimal& d) {
    if (d.k >= d.n) {
        std::memcpy(o, d.digits, static_cast<std::size_t>(d.n));
        o += d.n;
        std::memset(o, '0', static_cast<std::size_t>(d.k - d.n));
        return o + (d.k - d.n);
    }
    if (d.k > 0) {
        std::memcpy(o, d.digits, static_cast<std::size_t>(d.k));
        o += d.k;
        *o++ = '.';
        std::memcpy(o, d.digits + d.k, static_cast<std::size_t>(d.n - d.k));
        return o + (d.n - d.k);
    }
    *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', static_cast<std::size_t>(-d.k));
    o += -d.k;
    std::memcpy(o, d.digits, static_cast<std::size_t>(d.n));
    return o + d.n;
}

}  // namespace

char* shortest_chars(char* first, double d) {
    if (std::signbit(d)) *first++ = '-';
    const double a = std::fabs(d);
    const Decimal dec = decimal_of(a);
    if (fixed_length(dec) > scientific_length(dec)) return put_scientific(first, dec);
    // A whole number beyond its shortest digits is written exactly, not padded with zeros.
    if (dec.k > dec.n) {
        if (a < 0x1p64) return std::to_chars(first, first + kShortestChars, static_cast<std::uint64_t>(a)).ptr;
        return first + std::snprintf(first, kShortestChars, "%.0f", a);
    }
    return put_fixed(first, dec);
}

char* shortest_scientific_chars(char* first, double d) {
    if (std::signbit(d)) *first++ = '-';
    return put_scientific(first, decimal_of(std::fabs(d)));
}

char* number_chars(char* first, double d) {
    const auto bits = bit_cast<std::uint64_t>(d);
    char* o = first;
    if (bits >> 63) *o++ = '-';
    if ((bits << 1) == 0) {
        std::memcpy(o, "0.0", 3);
        return o + 3;
    }
    const ShortestDecimal s = shortest_decimal(std::fabs(d));
    // Digits end at the middle of buf, so that copies of a fixed kCopied bytes
    // (plain moves, not a call) stay inside it; the room is large enough for them.
    constexpr int kCopied = 24;
    char buf[2 * kCopied];
    char* const buf_end = buf + kCopied;
    const char* start = digits_before(buf_end, s.digits);
    const int n = static_cast<int>(buf_end - start);
    const int k = n + s.exponent;  // the value is 0.d1..dn x 10^k
    if (k > 16 || k <= -5) {
        *o++ = start[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, start + 1, kCopied);
            o += n - 1;
        }
        *o++ = 'e';
        int x = k - 1;
        if (x < 0) {
            *o++ = '-';
            x = -x;
        }
        char* const exponent_end = buf + 2 * kCopied;
        const char* exponent = small_digits_before(exponent_end, static_cast<std::uint32_t>(x));
        const auto length = static_cast<std::size_t>(exponent_end - exponent);
        std::memcpy(o, exponent, length);
        return o + length;
    }
    if (k >= n) {  // a whole number: its digits, zeros, ".0"
        std::memcpy(o, start, kCopied);
        o += n;
        std::memset(o, '0', 16);
        o += k - n;
        std::memcpy(o, ".0", 2);
        return o + 2;
    }
    if (k > 0) {
        std::memcpy(o, start, kCopied);
        o += k;
        *o++ = '.';
        std::memcpy(o, start + k, kCopied);
        return o + (n - k);
    }
    std::memcpy(o, "0.0000", 6);  // at most four zeros after the point
    o += 2 - k;
    std::memcpy(o, start, kCopied);
    return o + n;
}

}  // namespace vesk::json::detail
