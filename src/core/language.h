// Choice of the instruction language asked of the routing service.
#pragma once

#include <string>
#include <string_view>

namespace vesk::language {

// One of the fourteen instruction languages for a locale tag such as "de_AT"
// or "zh-Hant-HK"; "en-US" for anything not recognised. Static text.
const char* nav_language_for(std::string_view locale);

// Full Unicode lower-casing of UTF-8 text; bytes that are not well-formed
// UTF-8 are kept as they are.
std::string to_lower(std::string_view text);

}  // namespace vesk::language
