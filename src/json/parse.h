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

}  // namespace vesk::json
