#include "json/parse.h"

namespace vesk::json {
ParseResult parse(std::string_view) { return {std::nullopt, "unimplemented"}; }
bool valid_utf8(std::string_view) { return true; }
}  // namespace vesk::json
