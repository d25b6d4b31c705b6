#include "json/parse.h"

namespace vesk::json {
ParseResult parse(std::string_view) { return {std::nullopt, "unimplemented"}; }
bool valid_utf8(std::string_view) { return true; }
}  // namespace vesk::json
namespace vesk::json {
std::string_view trim_unicode_space(std::string_view t) { return t; }
}
