// Byte cursor shared by the lenient parser and the strict reader: white space,
// literals, numbers, strings and fault positions. Private to the JSON module.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"

namespace vesk::json::detail {

// Deepest nesting of arrays and objects either reader accepts.
inline constexpr int kMaxDepth = 128;

inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// The parts joined (GCC 12 misreports chains of string `+` under optimisation).
std::string concat(std::initializer_list<std::string_view> parts);

// `fault` followed by " at line L column C" for the text consumed up to `index`.
std::string describe(std::string_view fault, std::string_view text, std::size_t index);

struct Number {
    enum Kind { U64, I64, F64 } kind = U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

// The found-value spellings of invalid-type and invalid-value faults.
std::string spell(const Number& n);
std::string spell_string(std::string_view s);

class Cursor {
public:
    Cursor(std::string_view text, std::size_t& pos) : s_(text.data()), n_(text.size()), pos_(pos) {}

    std::string_view text() const { return {s_, n_}; }
    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= n_; }
    int peek() const { return pos_ < n_ ? static_cast<unsigned char>(s_[pos_]) : -1; }
    void eat() { ++pos_; }
    // Back to an earlier position, to read a stretch again.
    void rewind(std::size_t to) { pos_ = to; }
    // Skips JSON white space; the next byte or -1 at the end.
    int peek_ws() {
        while (pos_ < n_) {
            const char c = s_[pos_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
            ++pos_;
        }
        return -1;
    }

    // Position: the last consumed character.
    [[noreturn]] void fail(std::string_view fault) const;
    // Position: the character looked at but not consumed.
    [[noreturn]] void fail_peek(std::string_view fault) const;

    // The rest of `null`, `true` or `false` after its first letter.
    void ident(std::string_view rest);
    enum class Literal { Null, True, False };
    // The literal whose first letter `first` (n, t or f) was peeked, read whole.
    Literal literal(int first);
    // A number; the cursor stands after the optional '-'.
    Number number(bool negative);
    // A value that is not a literal, string or container, whose first byte
    // `first` was peeked: a number, or the fault "expected value".
    Number number_value(int first);
    // Checks the syntax of a number without converting it.
    void skip_number(bool negative);
    // A string body after the opening quote, appended to `out` (nullptr: only
    // checked); true when it held an escape.
    bool string(std::string* out);

private:
    template <bool Convert>
    Number scan_number(bool negative);
    void escape(std::string* out);
    unsigned hex4();

    const char* s_;
    std::size_t n_;
    std::size_t& pos_;
};

// The steps at a container's punctuation, shared by every builder.
// Reads a key (into `key`, or only checked when null) and its colon; the
// cursor stands on the opening quote.
void key_and_colon(Cursor& c, std::string* key);
// The colon after a key.
void colon(Cursor& c);
// Just after an opening bracket or brace: true (closer eaten) when the
// container is empty; otherwise its first member follows, and for an object
// the cursor stands on that member's key.
bool opens_empty(Cursor& c, bool object);
// After a member of an open container: true (closer eaten) when the container
// ends here; otherwise the comma is eaten, and for an object the cursor stands
// on the next member's key.
bool closes(Cursor& c, bool object);

// Any value (the lenient rules) with `depth` containers already open.
Value parse_value(Cursor& c, int depth);
// Any value, fully checked but not kept.
void skip_value(Cursor& c, int depth);

}  // namespace vesk::json::detail
