// Lenient JSON parser: whole text, one value, JSON white space around it.
// A repeated object key keeps the later value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vesk::json {

struct ParseResult {
    std::optional<Value> value;  // set on success
    std::string error;           // on failure: fault + " at line L column C"
};

ParseResult parse(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Offset (from 0) of the first byte that does not begin a well-formed UTF-8
// sequence; nullopt for well-formed text.
std::optional<std::size_t> invalid_utf8_at(std::string_view text);

// "not UTF-8 at byte N" for text that is not well-formed; empty otherwise.
std::string utf8_fault(std::string_view text);

// The text without leading and trailing Unicode white space (the text must be
// valid UTF-8).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vesk::json
