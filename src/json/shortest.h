// Shortest round-trip text of a double: as std::to_chars writes it, for C++
// libraries without floating-point to_chars (the WebAssembly toolchain's), and
// a quick exact path for the values events carry most. Private to the JSON module.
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

// The writer's decimal form of d ("12.5", "-0.25", "3.0") for a normal d of
// magnitude from about 1.5e-5 up to 2^53, written from the same digits as
// std::to_chars (the fewest that read back as d, the nearest to d among as
// few, an exact tie to the even last digit), with exact integer arithmetic
// instead of the general search. Returns the end, or nullptr for any other d
// (the room may have been written to).
// Needs kDecimalRoom bytes of room from `first`, whatever it writes.
inline constexpr int kDecimalRoom = 48;
char* decimal_chars(char* first, double d);

}  // namespace vesk::json::detail
