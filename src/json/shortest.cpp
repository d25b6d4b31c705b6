#include "json/shortest.h"

#include "json/bits.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fast_float/fast_float.h>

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

// The double nearest to digits x 10^scale (fast_float reads exactly as strtod does).
double read_back(std::uint64_t digits, int scale) {
    // Written from the end: the scale's digits, its sign, "e", then the digits.
    char text[48];
    char* o = text + sizeof text;
    unsigned magnitude = static_cast<unsigned>(scale < 0 ? -scale : scale);
    do {
        *--o = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (scale < 0) *--o = '-';
    *--o = 'e';
    do {
        *--o = static_cast<char>('0' + digits % 10);
        digits /= 10;
    } while (digits != 0);
    double back = 0.0;
    fast_float::from_chars(o, text + sizeof text, back);
    return back;
}

Decimal decimal_of(std::uint64_t digits, int scale) {
    Decimal d;
    const int length = static_cast<int>(std::to_chars(d.digits, d.digits + sizeof d.digits, digits).ptr - d.digits);
    d.n = length;
    d.k = scale + length;
    while (d.n > 1 && d.digits[d.n - 1] == '0') --d.n;
    return d;
}

// Every decimal digit of a finite positive double: 0.d1 d2 .. dn x 10^point,
// without trailing zeros. A double is m x 2^e; for e < 0 that is m x 5^-e
// x 10^e, so the digits are those of a whole number either way, worked out
// in base 10^9 (at most 767 significant digits, for the smallest doubles).
class ExactDigits {
public:
    explicit ExactDigits(double a) {
        int exponent = 0;
        const double fraction = std::frexp(a, &exponent);  // a = fraction x 2^exponent, fraction in [0.5, 1)
        auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        int e = exponent - 53;
        while ((m & 1) == 0 && e < 0) {
            m >>= 1;
            ++e;
        }
        while (m != 0) {
            limbs_[count_++] = static_cast<std::uint32_t>(m % kBase);
            m /= kBase;
        }
        for (int left = e; left > 0; left -= 32) multiply(std::uint64_t{1} << (left < 32 ? left : 32));
        for (int left = -e; left > 0; left -= 13) multiply(left < 13 ? pow5(left) : pow5(13));
        write_digits();
        point_ = n_ + (e < 0 ? e : 0);
        while (n_ > 1 && digits_[n_ - 1] == '0') --n_;
    }

    // The `p` leading digits, rounded to nearest (half to even, as printf and
    // the C++ library round), as digits x 10^scale.
    void rounded(int p, std::uint64_t& digits, int& scale) const {
        digits = 0;
        for (int i = 0; i < p; ++i) digits = digits * 10 + static_cast<std::uint64_t>(i < n_ ? digits_[i] - '0' : 0);
        scale = point_ - p;
        if (p >= n_) return;
        const char next = digits_[p];
        const bool more = n_ > p + 1;  // a nonzero digit after `next`: trailing zeros were dropped
        if (next > '5' || (next == '5' && (more || (digits & 1) != 0))) {
            ++digits;
            if (digits == pow10(p)) {
                digits = pow10(p - 1);
                ++scale;
            }
        }
    }

private:
    static constexpr std::uint64_t kBase = 1000000000;

    static constexpr std::uint64_t pow5(int p) {
        std::uint64_t r = 1;
        while (p-- > 0) r *= 5;
        return r;
    }

    // factor below 2^33: a limb times it, plus the carry, stays below 2^64.
    void multiply(std::uint64_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < count_; ++i) {
            const std::uint64_t v = limbs_[i] * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(v % kBase);
            carry = v / kBase;
        }
        while (carry != 0) {
            limbs_[count_++] = static_cast<std::uint32_t>(carry % kBase);
            carry /= kBase;
        }
    }

    void write_digits() {
        char* o = std::to_chars(digits_, digits_ + sizeof digits_, limbs_[count_ - 1]).ptr;
        for (int i = count_ - 2; i >= 0; --i) {
            std::uint32_t v = limbs_[i];
            for (int j = 8; j >= 0; --j) {
                o[j] = static_cast<char>('0' + v % 10);
                v /= 10;
            }
            o += 9;
        }
        n_ = static_cast<int>(o - digits_);
    }

    // Only the first count_ limbs and n_ digits are ever read: no need to clear them.
    std::uint32_t limbs_[96];  // 2^1024 and 5^1074 x 2^53 both fit in 96 x 9 digits
    int count_ = 0;
    char digits_[96 * 9];
    int n_ = 0;
    int point_ = 0;
};

// The shortest digits that read back are, for the fewest digits where any do,
// the rounded ones or, next to a power of two where the gap below is half
// the gap above, their neighbour on the other side of the value. When some
// p digits read back, p + 1 do as well (the p-digit one is on the finer grid
// too, and the nearest of that grid on either side is no farther), so the
// fewest are found by a search over 1..17 (seventeen always read back).
Decimal shortest_decimal(double a) {
    if (a == 0.0) return decimal_of(0, 0);
    const ExactDigits exact(a);
    std::uint64_t digits = 0;
    int scale = 0;
    const auto attempt = [&](int p, Decimal& found) {
        exact.rounded(p, digits, scale);
        const double back = read_back(digits, scale);
        if (back == a) {
            found = decimal_of(digits, scale);
            return true;
        }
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
        if (read_back(digits, scale) != a) return false;
        found = decimal_of(digits, scale);
        return true;
    };
    exact.rounded(17, digits, scale);
    Decimal best = decimal_of(digits, scale);
    // Most doubles an engine computes need 16 or 17 digits: those are tried
    // first, the bisection covers the rest.
    Decimal found;
    if (!attempt(16, found)) return best;
    best = found;
    if (!attempt(15, found)) return best;
    best = found;
    int low = 1;
    int high = 15;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (attempt(mid, found)) {
            best = found;
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return best;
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

// m x 5^j / 2^shift for 0 < shift < 128 and a quotient below 2^64: the
// quotient, and the remainder as a fraction of 2^64 (2^63 is one half). A
// remainder finer than 2^-64 keeps a sticky lowest bit, so that comparing
// the fraction with zero and with one half stays exact.
struct Scaled {
    std::uint64_t quotient;
    std::uint64_t rest;
};

Scaled scaled(std::uint64_t m, int j, int shift) {
    const u128 x = static_cast<u128>(m) * kPow5.v[j];
    const auto quotient = static_cast<std::uint64_t>(x >> shift);
    const u128 remainder = x & ((static_cast<u128>(1) << shift) - 1);
    if (shift <= 64) return {quotient, static_cast<std::uint64_t>(remainder << (64 - shift))};
    const u128 below = remainder & ((static_cast<u128>(1) << (shift - 64)) - 1);
    return {quotient, static_cast<std::uint64_t>(remainder >> (shift - 64)) | (below != 0 ? 1u : 0u)};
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
    const int shift = s - j;  // from 1 to 52 here; larger once decimals are dropped below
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
    if (dec.k > dec.n) {
        if (a < 0x1p64) return std::to_chars(first, first + kShortestChars, static_cast<std::uint64_t>(a)).ptr;
        return first + std::snprintf(first, kShortestChars, "%.0f", a);
    }
    return put_fixed(first, dec);
}

char* shortest_scientific_chars(char* first, double d) {
    if (std::signbit(d)) *first++ = '-';
    return put_scientific(first, shortest_decimal(std::fabs(d)));
}

}  // namespace vesk::json::detail
