// Checks of the texts the library hands out: one JSON value that the
// project's parser accepts (so no NaN or infinity), written compactly, with
// the members of every object in strictly ascending byte order. Each check
// returns an empty text when all is well and a description otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "json/value.h"

namespace vesk::fuzz {

namespace check_detail {

inline int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes the string starting at text[i] == '"'; leaves i after the closing quote.
// The text is known to parse, so the escapes are well formed.
inline std::string string_at(std::string_view text, std::size_t& i) {
    std::string out;
    ++i;
    auto code = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4 && at + k < text.size(); ++k)
            v = v * 16 + static_cast<std::uint32_t>(hex(text[at + k]) < 0 ? 0 : hex(text[at + k]));
        return v;
    };
    while (i < text.size() && text[i] != '"') {
        if (text[i] != '\\') {
            out.push_back(text[i++]);
            continue;
        }
        const char e = i + 1 < text.size() ? text[i + 1] : '\0';
        i += 2;
        switch (e) {
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp = code(i);
                i += 4;
                if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u') {
                    const std::uint32_t low = code(i + 2);
                    if (low >= 0xDC00 && low < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                }
                put_utf8(out, cp);
                break;
            }
            default: out.push_back(e); break;  // \" \\ \/
        }
    }
    ++i;
    return out;
}

}  // namespace check_detail

// Walks the raw text: no white space outside strings, and in every object
// each key strictly greater (byte order) than the one before it.
inline std::string check_compact_sorted(std::string_view text) {
    struct Frame {
        bool object;
        bool expect_key;
        bool has_key;
        std::string last;
    };
    std::vector<Frame> stack;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
            case '{': stack.push_back({true, true, false, {}}); ++i; break;
            case '[': stack.push_back({false, false, false, {}}); ++i; break;
            case '}':
            case ']':
                if (!stack.empty()) stack.pop_back();
                ++i;
                break;
            case ',':
                if (!stack.empty() && stack.back().object) stack.back().expect_key = true;
                ++i;
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r': return "white space at byte " + std::to_string(i);
            case '"': {
                const std::size_t at = i;
                std::string s = check_detail::string_at(text, i);
                if (!stack.empty() && stack.back().object && stack.back().expect_key) {
                    Frame& f = stack.back();
                    if (f.has_key && !(f.last < s))
                        return "key \"" + s + "\" after \"" + f.last + "\" at byte " + std::to_string(at);
                    f.last = std::move(s);
                    f.has_key = true;
                    f.expect_key = false;
                }
                break;
            }
            default: ++i; break;
        }
    }
    return {};
}

// One JSON value, compact and sorted; the parsed value goes to `out` when given.
inline std::string check_json(std::string_view text, json::Value* out = nullptr) {
    auto parsed = json::parse(text);
    if (!parsed.value) return "not JSON (" + parsed.error + "): " + std::string(text.substr(0, 300));
    std::string fault = check_compact_sorted(text);
    if (!fault.empty()) return fault + ": " + std::string(text.substr(0, 300));
    if (out != nullptr) *out = std::move(*parsed.value);
    return {};
}

inline bool known_event(std::string_view t) {
    static constexpr std::string_view kTypes[] = {
        "state",          "route",          "progress",       "announcement",    "arrive",
        "approach",       "left_unfinished", "reroute",       "need_route",      "faster_route",
        "speeding",       "speeding_ended", "connection",     "return_to_route", "alternatives",
        "need_match",     "probe",          "report"};
    for (std::string_view k : kTypes)
        if (k == t) return true;
    return false;
}

inline bool known_state(std::string_view s) {
    static constexpr std::string_view kStates[] = {"idle",    "loading", "guiding",   "rerouting",
                                                   "arrived", "failed",  "free_drive"};
    for (std::string_view k : kStates)
        if (k == s) return true;
    return false;
}

// The text returned by an event-producing function: an array of known events,
// or the one-element error array (only when `error_allowed`). The parsed array
// goes to `out` when given.
inline std::string check_events(std::string_view text, bool error_allowed, json::Value* out = nullptr) {
    json::Value v;
    std::string fault = check_json(text, &v);
    if (!fault.empty()) return fault;
    const json::Array* a = v.as_array();
    if (a == nullptr) return "not an array: " + std::string(text.substr(0, 300));
    for (const json::Value& e : *a) {
        const json::Value* type = e.find("type");
        if (type == nullptr || type->as_string() == nullptr) return "event without type: " + std::string(text);
        const std::string& t = *type->as_string();
        if (t == "error") {
            const json::Value* message = e.find("message");
            if (!error_allowed) return "unexpected error array: " + std::string(text);
            if (a->size() != 1 || e.as_object()->size() != 2 || message == nullptr || message->as_string() == nullptr)
                return "malformed error array: " + std::string(text);
            continue;
        }
        if (!known_event(t)) return "unknown event type: " + t;
        if (t == "state") {
            const json::Value* s = e.find("state");
            if (s == nullptr || s->as_string() == nullptr || !known_state(*s->as_string()))
                return "bad state event: " + std::string(text);
        }
    }
    if (out != nullptr) *out = std::move(v);
    return {};
}

// The answer of a list query (stop states, stops left): an array of objects.
inline std::string check_list(std::string_view text, json::Value* out = nullptr) {
    json::Value v;
    std::string fault = check_json(text, &v);
    if (!fault.empty()) return fault;
    if (!v.is_array()) return "not an array: " + std::string(text.substr(0, 300));
    for (const json::Value& e : *v.as_array())
        if (!e.is_object()) return "list element is not an object: " + std::string(text.substr(0, 300));
    if (out != nullptr) *out = std::move(v);
    return {};
}

// Journal text: lines each ending in a line feed, each one compact sorted JSON object.
inline std::string check_journal(std::string_view text) {
    if (!text.empty() && text.back() != '\n') return "journal does not end with a line feed";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        json::Value v;
        std::string fault = check_json(line, &v);
        if (!fault.empty()) return "journal line: " + fault;
        if (!v.is_object()) return "journal line is not an object: " + std::string(line.substr(0, 300));
        at = end + 1;
    }
    return {};
}

}  // namespace vesk::fuzz
