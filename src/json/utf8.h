// UTF-8, the one place that knows its bytes: checking a text, decoding a
// character, counting characters, trimming Unicode white space and appending a
// code point. Used by the parser and the strict reader, the language rules
// (case folding) and the host-facing text checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::json {

// Length of the well-formed UTF-8 sequence at p (1 to 4, reading at most
// `avail` bytes), 0 when ill-formed: overlong, a surrogate, beyond U+10FFFF,
// cut off, or a byte that begins no sequence.
std::size_t utf8_sequence(const unsigned char* p, std::size_t avail);

// The character at byte `at` of `text`: its length with `cp` set, or 0 (and
// `cp` untouched) where the bytes there are not well-formed.
std::size_t decode_utf8(std::string_view text, std::size_t at, std::uint32_t& cp);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Offset (from 0) of the first byte that does not begin a well-formed
// sequence; nullopt for well-formed text.
std::optional<std::size_t> invalid_utf8_at(std::string_view text);

// "not UTF-8 at byte N" for text that is not well-formed; empty otherwise.
std::string utf8_fault(std::string_view text);

// Characters in `text`: the bytes that do not continue a sequence.
std::size_t utf8_characters(std::string_view text);

// Unicode white space (White_Space property), JSON's four among them.
bool unicode_space(std::uint32_t cp);

// The text without leading and trailing Unicode white space (the text must be
// valid UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// Appends code point `cp` (at most U+10FFFF) as one to four bytes.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace vesk::json
