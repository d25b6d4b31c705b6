// UTF-8 encoding, shared by the string reader (escapes) and the language rules (case folding).
#pragma once

#include <cstdint>
#include <string>

namespace vesk::json {

// Appends code point `cp` (at most U+10FFFF) as one to four bytes.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace vesk::json
