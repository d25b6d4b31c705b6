/*
 * Builds one Value from the text at depth 0, fails on anything but white space after it, and
 * returns a fault's description instead of throwing.
 */
#include "json/parse.h"

#include "json/scan.h"

namespace vesk::json {

ParseResult parse(std::string_view text) {
    ParseResult result;
    std::size_t pos = 0;
    detail::Cursor c(text, pos);
    try {
        Value v = detail::parse_value(c, 0);
        if (c.peek_ws() >= 0) c.fail_peek(detail::kTrailingCharacters);
        result.value = std::move(v);
    } catch (const ReadError& e) {
        result.error = e.description;
    }
    return result;
}

}  // namespace vesk::json
