// Shortest round-trip text of a double, as std::to_chars writes it, for C++
// libraries without floating-point to_chars (the WebAssembly toolchain's).
// Private to the JSON module.
#pragma once

namespace vesk::json::detail {

// Room enough for any text written below.
inline constexpr int kShortestChars = 32;

// What std::to_chars(first, last, d) writes for a finite d: the fewest digits
// that read back as d (the nearest to d among as few), in fixed or scientific
// notation, whichever is shorter, fixed on a tie. Returns the end.
char* shortest_chars(char* first, double d);

// What std::to_chars(first, last, d, std::chars_format::scientific) writes for
// a finite d: the same digits as d[.ddd]e(+|-)xx. Returns the end.
char* shortest_scientific_chars(char* first, double d);

}  // namespace vesk::json::detail
