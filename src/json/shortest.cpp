#include "json/shortest.h"

#include "json/bits.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vesk::json::detail {

namespace {

// 0.d1 d2 .. dn x 10^k, without trailing zeros.
struct Decimal {
    char digits[24];
    int n = 0;
    int k = 0;
};

constexpr std::uint64_t pow10(int p) {
    std::uint64_t r = 1;
    while (p-- > 0) r *= 10;
    return r;
}

// The double nearest to digits x 10^scale, by the C library's exact reading.
double read_back(std::uint64_t digits, int scale) {
    char text[48];
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(digits), scale);
    return std::strtod(text, nullptr);
}

Decimal decimal_of(std::uint64_t digits, int scale) {
    Decimal d;
    const int length = std::snprintf(d.digits, sizeof d.digits, "%llu", static_cast<unsigned long long>(digits));
    d.n = length;
    d.k = scale + length;
    while (d.n > 1 && d.digits[d.n - 1] == '0') --d.n;
    return d;
}

// The C library rounds correctly to a given number of digits; the shortest
// digits that read back are, for the first length where any do, the rounded
// ones or, next to a power of two where the gap below is half the gap above,
// their neighbour on the other side of the value.
Decimal shortest_decimal(double a) {
    if (a == 0.0) return decimal_of(0, 0);
    char text[48];
    for (int p = 1; p < 17; ++p) {
        std::snprintf(text, sizeof text, "%.*e", p - 1, a);
        std::uint64_t digits = 0;
        const char* s = text;
        for (; *s != 'e'; ++s)
            if (*s != '.') digits = digits * 10 + static_cast<std::uint64_t>(*s - '0');
        int scale = std::atoi(s + 1) - (p - 1);
        const double back = read_back(digits, scale);
        if (back == a) return decimal_of(digits, scale);
        if (back > a) {
            if (digits == pow10(p - 1)) {  // 10^e: the grid below is ten times finer
                digits = pow10(p) - 1;
                --scale;
            } else {
                --digits;
            }
        } else {
            ++digits;
        }
        if (read_back(digits, scale) == a) return decimal_of(digits, scale);
    }
    // Seventeen digits always read back.
    std::snprintf(text, sizeof text, "%.16e", a);
    std::uint64_t digits = 0;
    const char* s = text;
    for (; *s != 'e'; ++s)
        if (*s != '.') digits = digits * 10 + static_cast<std::uint64_t>(*s - '0');
    return decimal_of(digits, std::atoi(s + 1) - 16);
}

char* put_scientific(char* o, const Decimal& d) {
    *o++ = d.digits[0];
    if (d.n > 1) {
        *o++ = '.';
        std::memcpy(o, d.digits + 1, static_cast<std::size_t>(d.n - 1));
        o += d.n - 1;
    }
    const int x = d.k - 1;
    return o + std::snprintf(o, 8, "e%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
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

// The eight decimal digits of n < 10^8, zeros in front included, from `at`.
void eight_digits(char* at, std::uint32_t n) {
    const std::uint32_t high = n / 10000;
    const std::uint32_t low = n % 10000;
    std::memcpy(at, kDigitPairs + (high / 100) * 2, 2);
    std::memcpy(at + 2, kDigitPairs + (high % 100) * 2, 2);
    std::memcpy(at + 4, kDigitPairs + (low / 100) * 2, 2);
    std::memcpy(at + 6, kDigitPairs + (low % 100) * 2, 2);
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

#if defined(__SIZEOF_INT128__)
using u128 = unsigned __int128;

constexpr int kMostDecimals = 21;  // 5^21 x 2^55 stays below 2^128

constexpr std::uint64_t pow5(int p) {
    std::uint64_t r = 1;
    while (p-- > 0) r *= 5;
    return r;
}

struct Pow5Table {
    std::uint64_t v[kMostDecimals + 1];
    constexpr Pow5Table() : v() {
        for (int i = 0; i <= kMostDecimals; ++i) v[i] = pow5(i);
    }
};
constexpr Pow5Table kPow5;

// m x 5^j / 2^shift for 0 < shift < 64 and a quotient below 2^64: the
// quotient, and the remainder as a fraction of 2^64 (2^63 is one half).
struct Scaled {
    std::uint64_t quotient;
    std::uint64_t rest;
};

Scaled scaled(std::uint64_t m, int j, int shift) {
    const u128 x = static_cast<u128>(m) * kPow5.v[j];
    const auto high = static_cast<std::uint64_t>(x >> 64);
    const auto low = static_cast<std::uint64_t>(x);
    return {(low >> shift) | (high << (64 - shift)), low << (64 - shift)};
}
#endif

}  // namespace

char* decimal_chars(char* first, double d) {
#if defined(__SIZEOF_INT128__)
    const auto bits = bit_cast<std::uint64_t>(d);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0 || biased == 0x7FF) return nullptr;  // zero, subnormal, infinite, NaN
    const std::uint64_t c = fraction | (std::uint64_t{1} << 52);
    const int q = biased - 1075;  // d = c x 2^q
    if (q > 0) return nullptr;    // 2^53 and beyond
    char* o = first;
    if (bits >> 63) *o++ = '-';
    // Digits end at the middle of buf, so that copies of a fixed kCopied bytes
    // (plain moves, not a call) stay inside it; the room is large enough for them.
    constexpr std::size_t kCopied = 24;
    char buf[2 * kCopied];
    char* const buf_end = buf + kCopied;
    if (q > -53 && (c & ((std::uint64_t{1} << -q) - 1)) == 0) {  // a whole number
        const char* start = digits_before(buf_end, c >> -q);
        std::memcpy(o, start, kCopied);
        o += buf_end - start;
        std::memcpy(o, ".0", 2);
        return o + 2;
    }
    // In units of 2^-s: the value 4c, and the bounds of the doubles that
    // read back as d, halfway to each neighbour (the one below is nearer when
    // c is a power of two); a bound itself reads back as d when c is even.
    const int s = 2 - q;
    const std::uint64_t value = c << 2;
    const std::uint64_t lower = fraction == 0 && biased > 1 ? value - 1 : value - 2;
    const std::uint64_t upper = value + 2;
    const bool inclusive = (c & 1) == 0;
    // With j decimals the bounds are N x 10^j / 2^s = N x 5^j / 2^(s-j). The
    // first j with 10^j > 2^(s-1) spreads them more than 1.5 apart, so some
    // integer lies between.
    int j = ((s - 1) * 78913 >> 18) + 1;
    if (j > kMostDecimals) return nullptr;
    const int shift = s - j;  // from 1 to 52 here and below
    const Scaled l = scaled(lower, j, shift);
    std::uint64_t lo = l.quotient + (l.rest != 0 || !inclusive ? 1 : 0);
    const Scaled u = scaled(upper, j, shift);
    std::uint64_t hi = u.quotient - (u.rest == 0 && !inclusive ? 1 : 0);
    // Fewer decimals while some integer is still between the bounds (for a
    // fraction this stops before j reaches 0).
    while (j > 0) {
        const std::uint64_t lo10 = (lo + 9) / 10;
        const std::uint64_t hi10 = hi / 10;
        if (lo10 > hi10) break;
        lo = lo10;
        hi = hi10;
        --j;
    }
    // The one nearest to d (an exact tie to the even one), kept between the bounds.
    const Scaled v = scaled(value, j, s - j);
    const std::uint64_t kHalf = std::uint64_t{1} << 63;
    std::uint64_t n = v.quotient + (v.rest > kHalf || (v.rest == kHalf && (v.quotient & 1) != 0) ? 1 : 0);
    n = n < lo ? lo : (n > hi ? hi : n);

    const char* start = digits_before(buf_end, n);
    const int length = static_cast<int>(buf_end - start);
    if (length - j <= -5) return nullptr;  // scientific form
    if (length > j) {
        const int whole = length - j;
        std::memcpy(o, start, kCopied);
        o += whole;
        *o++ = '.';
        std::memcpy(o, start + whole, kCopied);
        return o + j;
    }
    std::memcpy(o, "0.0000", 6);  // at most four zeros after the point
    o += 2 + (j - length);
    std::memcpy(o, start, kCopied);
    return o + length;
#else
    (void)first;
    (void)d;
    return nullptr;
#endif
}

char* shortest_chars(char* first, double d) {
    if (std::signbit(d)) *first++ = '-';
    const double a = std::fabs(d);
    const Decimal dec = shortest_decimal(a);
    if (fixed_length(dec) > scientific_length(dec)) return put_scientific(first, dec);
    // A whole number beyond its shortest digits is written exactly, not padded with zeros.
    if (dec.k > dec.n) return first + std::snprintf(first, kShortestChars, "%.0f", a);
    return put_fixed(first, dec);
}

char* shortest_scientific_chars(char* first, double d) {
    if (std::signbit(d)) *first++ = '-';
    return put_scientific(first, shortest_decimal(std::fabs(d)));
}

}  // namespace vesk::json::detail
