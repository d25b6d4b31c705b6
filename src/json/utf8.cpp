/*
 * Checks, decodes, counts, trims and encodes UTF-8 text, with most of the checking resting on
 * utf8_sequence, which gives the length of one well-formed sequence or 0. decode_utf8 turns that
 * length into a code point, valid_utf8 and invalid_utf8_at scan whole texts with it, and
 * trim_unicode_space decodes characters from both ends and tests each with unicode_space.
 * append_utf8 goes the other way, and no state is shared between calls.
 */
#include "json/utf8.h"

#include <cstring>

namespace vesk::json {

// p[0] is read without checking avail, so avail must be at least 1. Lead bytes 80 to C1 and F5 and
// above reach the final return 0, since C0 and C1 could only begin overlong two-byte forms.
std::size_t utf8_sequence(const unsigned char* p, std::size_t avail) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](std::size_t i, unsigned char lo, unsigned char hi) {
        return i < avail && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // No overlong forms (E0) and no surrogates (ED).
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // No overlong forms (F0) and nothing beyond U+10FFFF (F4).
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

std::size_t decode_utf8(std::string_view text, std::size_t at, std::uint32_t& cp) {
    if (at >= text.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t len = utf8_sequence(p, text.size() - at);
    switch (len) {
        case 0: return 0;
        case 1: cp = p[0]; break;
        // For C3 A9: (0x03 << 6) | 0x29 gives 0xE9.
        case 2: cp = (std::uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F); break;
        case 3: cp = (std::uint32_t(p[0] & 0x0F) << 12) | (std::uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F); break;
        // Only a length of 4 reaches here, since utf8_sequence returns 0 to 4.
        default:
            cp = (std::uint32_t(p[0] & 0x07) << 18) | (std::uint32_t(p[1] & 0x3F) << 12) |
                 (std::uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
    return len;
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
        const std::size_t len = utf8_sequence(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Steps by whole sequences, so the offset is that of the lead byte: for E2 28 A1 it is the offset
// of E2.
std::optional<std::size_t> invalid_utf8_at(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8_sequence(p + i, n - i);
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

std::size_t utf8_characters(std::string_view text) {
    std::size_t characters = 0;
    // Counts bytes outside 80..BF, so in ill-formed text a stray lead byte counts as a character
    // and a stray continuation byte counts as none.
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters;
}

bool unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    std::uint32_t cp = 0;
    while (begin < end) {
        const std::size_t len = decode_utf8(text.substr(0, end), begin, cp);
        // An ill-formed byte stops the trim just as a non-space character does, and stays in the
        // result.
        if (len == 0 || !unicode_space(cp)) break;
        begin += len;
    }
    while (end > begin) {
        // Back to the byte that begins the last character (at most four).
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        const std::size_t len = decode_utf8(text.substr(0, end), start, cp);
        // A decoded length other than end - start means the tail is not one whole character, so
        // trimming stops there.
        if (len != end - start || !unicode_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

void append_utf8(std::string& out, std::uint32_t cp) {
    char buf[4];
    std::size_t n;
    // For U+20AC, the three-byte branch writes E2 82 AC.
    if (cp < 0x80) {
        buf[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = static_cast<char>(0xF0 | (cp >> 18));
        buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(buf, n);
}

}  // namespace vesk::json
