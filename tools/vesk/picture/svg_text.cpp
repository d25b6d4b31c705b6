/*
 * Builds the small text pieces the pictures are assembled from; every function depends only on its
 * arguments. Widths, shortening and wrapping count UTF-8 characters, not bytes, so a multi-byte
 * letter counts once.
 */
#include "vesk/picture/svg_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "json/utf8.h"

namespace vesk::picture {

namespace {

std::size_t chars_of(std::string_view s) { return json::utf8_characters(s); }

}  // namespace

std::string num(double v) {
    // NaN and infinities become 0; "12.0" becomes "12", and -0.04 prints as "-0.0", then "-0",
    // then "0".
    if (!std::isfinite(v)) v = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    if (s == "-0") s = "0";
    return s;
}

std::string escape(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                // Every ASCII control character, tab and newline included, becomes a space.
                default: out += c < 0x20 ? ' ' : static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        // When decoding fails (n is 0), only the current byte is replaced and the scan resumes at
        // the next byte, so a broken sequence gives one replacement per byte.
        const std::size_t n = json::decode_utf8(in, i, cp);
        // The two non-characters XML forbids are replaced as ill-formed bytes are.
        const bool good = n != 0 && cp != 0xFFFE && cp != 0xFFFF;
        if (good) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string count(std::size_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

std::string length_text(double m) {
    char buf[48];
    if (!std::isfinite(m)) return "?";
    if (m >= 1000) std::snprintf(buf, sizeof buf, "%.2f km", m / 1000);
    else std::snprintf(buf, sizeof buf, "%.0f m", m);
    return buf;
}

double text_width(std::string_view s, double size) { return static_cast<double>(chars_of(s)) * size * 0.56; }

std::string shorten(const std::string& s, std::size_t most) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Continuation bytes are skipped, so only the start of each character is counted and the
        // cut never splits a character.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (++chars > most) return s.substr(0, i) + "\xE2\x80\xA6";
    }
    return s;
}

std::vector<std::string> wrap(const std::string& s, std::size_t most) {
    std::vector<std::string> lines;
    std::string line;
    std::string word;
    auto flush_word = [&] {
        if (word.empty()) return;
        // Only spaces split words. A word longer than most still gets a line of its own and is cut
        // by shorten below.
        if (!line.empty() && chars_of(line) + 1 + chars_of(word) > most) {
            lines.push_back(line);
            line.clear();
        }
        line += line.empty() ? word : " " + word;
        word.clear();
    };
    for (char c : s) {
        if (c == ' ') flush_word();
        else word += c;
    }
    flush_word();
    if (!line.empty()) lines.push_back(line);
    for (std::string& l : lines) l = shorten(l, most);
    // An empty or all-space text still gives one empty line, so each list entry takes at least one
    // row.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

std::string title(const std::string& text) { return "<title>" + escape(text) + "</title>"; }

std::string diamond(double x, double y, double r) {
    return "M" + num(x) + "," + num(y - r) + "l" + num(r) + "," + num(r) + " " + num(-r) + "," + num(r) + " " +
           num(-r) + "," + num(-r) + "z";
}

std::string cross(double x, double y, double r) {
    return "M" + num(x - r) + "," + num(y - r) + "l" + num(2 * r) + "," + num(2 * r) + "M" + num(x - r) + "," +
           num(y + r) + "l" + num(2 * r) + "," + num(-2 * r);
}

}  // namespace vesk::picture
