#include "json/parse.h"

#include <cstring>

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

bool valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (n - i >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p + i, 8);
            if ((chunk & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = detail::utf8_sequence(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::optional<std::size_t> invalid_utf8_at(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = detail::utf8_sequence(p + i, n - i);
        if (len == 0) return i;
        i += len;
    }
    return std::nullopt;
}

std::string utf8_fault(std::string_view text) {
    const std::optional<std::size_t> at = invalid_utf8_at(text);
    if (!at) return {};
    return "not UTF-8 at byte " + std::to_string(*at);
}

namespace {

bool unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Code point of the sequence of `len` bytes at p (already known to be well formed).
std::uint32_t decode(const unsigned char* p, std::size_t len) {
    switch (len) {
        case 1: return p[0];
        case 2: return (std::uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3: return (std::uint32_t(p[0] & 0x0F) << 12) | (std::uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (std::uint32_t(p[0] & 0x07) << 18) | (std::uint32_t(p[1] & 0x3F) << 12) |
                   (std::uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const std::size_t len = detail::utf8_sequence(p + begin, end - begin);
        if (len == 0 || !unicode_space(decode(p + begin, len))) break;
        begin += len;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (p[start] & 0xC0) == 0x80 && end - start < 4) --start;
        const std::size_t len = detail::utf8_sequence(p + start, end - start);
        if (len != end - start || !unicode_space(decode(p + start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace vesk::json
