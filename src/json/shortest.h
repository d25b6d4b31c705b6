// Shortest round-trip text of a double, exact and table-driven: the writer's
// number form, and the forms std::to_chars writes, for C++ libraries without
// floating-point to_chars (the WebAssembly toolchain's). The same bits on
// every target, with or without 128-bit integers. Private to the JSON module.
#pragma once

#include <cstdint>

namespace vesk::json::detail {

// A positive finite double as digits x 10^exponent, the digits without
// trailing zeros: the fewest that read back as the double, the nearest to it
// among as few, an exact tie to the even last digit (what std::to_chars picks).
struct ShortestDecimal {
    std::uint64_t digits = 0;  // at most 17 decimal digits
    int exponent = 0;
};
ShortestDecimal shortest_decimal(double positive);

// Room enough for any text written below.
inline constexpr int kShortestChars = 32;

// What std::to_chars(first, last, d) writes for a finite d: the fewest digits
// that read back as d (the nearest to d among as few), in fixed or scientific
// notation, whichever is shorter, fixed on a tie. Returns the end.
char* shortest_chars(char* first, double d);

// What std::to_chars(first, last, d, std::chars_format::scientific) writes for
// a finite d: the same digits as d[.ddd]e(+|-)xx. Returns the end.
char* shortest_scientific_chars(char* first, double d);

// The writer's text of a finite d from its shortest digits: decimal when
// 0.d1..dn x 10^k has -5 < k <= 16 ("12.5", "-0.25", "3.0", a whole number
// with ".0"), otherwise scientific ("1e-7", "-2.5e20"). Returns the end.
// Needs kNumberRoom bytes of room from `first`, whatever it writes.
inline constexpr int kNumberRoom = 48;
char* number_chars(char* first, double d);

}  // namespace vesk::json::detail
