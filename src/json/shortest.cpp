#include "json/shortest.h"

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

}  // namespace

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
