/*
 * Implements the strict reader: each method wraps the Reader's position pos_ in a short-lived
 * Cursor from scan.h, so what the cursor consumes advances the Reader and methods can be mixed
 * within one read. Besides the position, the Reader keeps the nesting depth depth_, checked
 * against the shared limit when a container opens, and first_, which lets the first item of a
 * just-opened container come without a comma. Callers open a container, then loop on next_element
 * or next_key, reading one value per turn. The closing bracket is consumed by the call that
 * returns false or nullopt. Faults throw ReadError carrying the cursor's text position.
 */
#include "json/reader.h"

#include <limits>

#include "json/scan.h"
#include "json/utf8.h"

namespace vesk::json {

using detail::Cursor;
using detail::Number;

Reader::Reader(std::string_view text) : text_(text) {}

// pos_ starts at from while text_ keeps the earlier bytes, so line and column still count from the
// start of text.
Reader::Reader(std::string_view text, std::size_t from) : text_(text), pos_(from) {}

// Counts the newlines before pos_ and starts from 1: for "a\nb" with pos_ 3 this gives 2.
std::size_t Reader::line() const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < pos_; ++i) line += text_[i] == '\n';
    return line;
}

// Counts UTF-8 characters, not bytes, from just after the last newline before pos_ up to pos_;
// with pos_ just past the last character consumed, that is its column from 1, e.g. 2 after "[x".
std::size_t Reader::column() const {
    const std::size_t newline = text_.substr(0, pos_).rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    return utf8_characters(text_.substr(line_start, pos_ - line_start));
}

void Reader::fail(std::string_view fault) { throw ReadError(detail::describe(fault, text_, pos_)); }

// Skips white space first; fail_peek then reports one past the next character, which is that
// character's own column.
void Reader::fail_next(std::string_view fault) {
    Cursor c(text_, pos_);
    c.peek_ws();
    c.fail_peek(fault);
}

// Reads the value found so the fault can name it, so the position reported is just past that
// value; e.g. "ab" where u8 is expected gives invalid type: string "ab", expected u8, placed after
// the closing quote.
void Reader::fail_type(std::string_view expected) {
    Cursor c(text_, pos_);
    std::string found;
    const int ch = c.peek_ws();
    switch (ch) {
        case -1:
            // fail_peek throws, so this case never falls through into the literals.
            c.fail_peek(detail::kEofValue);
        case 'n':
        case 't':
        case 'f':
            switch (c.literal(ch)) {
                case Cursor::Literal::Null: found = "null"; break;
                case Cursor::Literal::True: found = "boolean `true`"; break;
                case Cursor::Literal::False: found = "boolean `false`"; break;
            }
            break;
        case '"': {
            c.eat();
            std::string s;
            c.string(&s);
            found = detail::spell_string(s);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            // Any other first character goes through number_value, which throws expected value
            // when it cannot start a number, so a stray character never reaches the invalid-type
            // fault.
            found = detail::spell(c.number_value(ch));
    }
    std::string fault = "invalid type: ";
    fault += found;
    fault += ", expected ";
    fault += expected;
    c.fail(fault);
}

// Decides from the first character after white space only, so a broken literal such as "nul" still
// reads as Null here and fails later when it is consumed.
Reader::Kind Reader::peek() {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    switch (ch) {
        case -1: return Kind::End;
        case 'n': return Kind::Null;
        case 't':
        case 'f': return Kind::Bool;
        case '"': return Kind::String;
        case '[': return Kind::Array;
        case '{': return Kind::Object;
        default: return ch == '-' || (ch >= '0' && ch <= '9') ? Kind::Number : Kind::Other;
    }
}

// A leading 'n' commits: ident throws when the rest is not "ull", rather than this returning
// false.
bool Reader::take_null() {
    Cursor c(text_, pos_);
    if (c.peek_ws() != 'n') return false;
    c.eat();
    c.ident("ull");
    return true;
}

void Reader::finish() {
    Cursor c(text_, pos_);
    if (c.peek_ws() >= 0) c.fail_peek(detail::kTrailingCharacters);
}

namespace {

// The next number, or false when something else comes (nothing consumed then).
bool next_number(Cursor& c, Number& n) {
    const int ch = c.peek_ws();
    if (ch < 0) c.fail_peek(detail::kEofValue);
    // The '-' is eaten first because number(true) expects the cursor just past the sign.
    if (ch == '-') {
        c.eat();
        n = c.number(true);
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        n = c.number(false);
        return true;
    }
    return false;
}

[[noreturn]] void fail_number(Cursor& c, const Number& n, std::string_view expected) {
    // Floats are of the wrong type for integers; integers out of range have the wrong value.
    std::string fault = n.kind == Number::F64 ? "invalid type: " : "invalid value: ";
    fault += detail::spell(n);
    fault += ", expected ";
    fault += expected;
    c.fail(fault);
}

}  // namespace

double Reader::f64() {
    Cursor c(text_, pos_);
    Number n;
    if (!next_number(c, n)) fail_type("f64");
    switch (n.kind) {
        // An integer above 2^53 is rounded to the nearest double here, without a fault.
        case Number::U64: return static_cast<double>(n.u);
        case Number::I64: return static_cast<double>(n.i);
        default: return n.f;
    }
}

std::int64_t Reader::i64() {
    Cursor c(text_, pos_);
    Number n;
    if (!next_number(c, n)) fail_type("i64");
    // An I64 always fits; a U64 only up to 2^63-1, so 9223372036854775808 gives invalid value:
    // integer `9223372036854775808`, expected i64.
    if (n.kind == Number::I64) return n.i;
    if (n.kind == Number::U64 && n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(n.u);
    }
    fail_number(c, n, "i64");
}

namespace {

// Shared by the unsigned reads with their bound; pos is the Reader's own position, taken by
// reference so the cursor advances it. Negative integers (I64) and floats (F64) never pass: -1 for
// u32 gives invalid value: integer `-1`, expected u32, and 256 for u8 gives invalid value: integer
// `256`, expected u8.
std::uint64_t read_unsigned(Reader& r, std::string_view text, std::size_t& pos, std::uint64_t max,
                            std::string_view expected) {
    Cursor c(text, pos);
    Number n;
    if (!next_number(c, n)) r.fail_type(expected);
    if (n.kind == Number::U64 && n.u <= max) return n.u;
    fail_number(c, n, expected);
}

}  // namespace

std::uint64_t Reader::u64() {
    return read_unsigned(*this, text_, pos_, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// The value was checked against the u32 maximum, so the narrowing cast keeps it whole.
std::uint32_t Reader::u32() {
    return static_cast<std::uint32_t>(
        read_unsigned(*this, text_, pos_, std::numeric_limits<std::uint32_t>::max(), "u32"));
}

std::uint8_t Reader::u8() {
    return static_cast<std::uint8_t>(
        read_unsigned(*this, text_, pos_, std::numeric_limits<std::uint8_t>::max(), "u8"));
}

bool Reader::boolean() {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch < 0) c.fail_peek(detail::kEofValue);
    if (ch == 't') {
        c.eat();
        c.ident("rue");
        return true;
    }
    if (ch == 'f') {
        c.eat();
        c.ident("alse");
        return false;
    }
    // Anything else, a number or null included, is named in the fault by fail_type.
    fail_type("a boolean");
}

// Escapes are decoded into the returned string; a control character or ill-formed UTF-8 inside is
// a fault.
std::string Reader::string() {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch < 0) c.fail_peek(detail::kEofValue);
    if (ch != '"') fail_type("a string");
    c.eat();
    std::string s;
    c.string(&s);
    return s;
}

// Starts the builder at depth_, so containers this Reader has already opened count toward the
// nesting limit.
Value Reader::value() {
    Cursor c(text_, pos_);
    return detail::parse_value(c, depth_);
}

Object Reader::object() {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch < 0) c.fail_peek(detail::kEofValue);
    if (ch != '{') fail_type("a map");
    // The '{' check above makes parse_value yield an object, so the dereference has something to
    // move from.
    Value v = detail::parse_value(c, depth_);
    return std::move(*v.as_object());
}

// Checks the value fully, with the same depth accounting as value(), and keeps nothing.
void Reader::skip() {
    Cursor c(text_, pos_);
    detail::skip_value(c, depth_);
}

// The type fault comes first; the nesting limit is then checked before the bracket is eaten, so a
// too-deep container is reported at its bracket. Setting first_ lets the first element or key come
// without a comma.
void Reader::open(char bracket) {
    Cursor c(text_, pos_);
    if (c.peek_ws() != bracket) fail_type(bracket == '[' ? "a sequence" : "a map");
    if (depth_ >= detail::kMaxDepth) c.fail_peek(detail::kRecursionLimit);
    c.eat();
    ++depth_;
    first_ = true;
}

// The end-of-text and type checks here use the caller's expected name, so the same check inside
// open never fails for this call.
void Reader::begin_array(std::string_view expected) {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch < 0) c.fail_peek(detail::kEofValue);
    if (ch != '[') fail_type(expected);
    open('[');
}

// first_ is one flag for the whole Reader, not one per level: closing sets it false because the
// closed container is itself an element of its parent, whose next item then needs a comma. For the
// first element nothing is consumed, since the element's own reader does that; later elements need
// a comma followed by a value, not ']'.
bool Reader::next_element() {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch < 0) c.fail_peek(detail::kEofList);
    if (ch == ']') {
        c.eat();
        --depth_;
        first_ = false;
        return false;
    }
    if (first_) {
        first_ = false;
        return true;
    }
    if (ch != ',') c.fail_peek(detail::kExpectedListEnd);
    c.eat();
    const int after = c.peek_ws();
    if (after == ']') c.fail_peek(detail::kTrailingComma);
    if (after < 0) c.fail_peek(detail::kEofValue);
    return true;
}

// Used once all of a record's fields are read. With two fields, "[1,2,3]" eats the comma and fails
// with trailing characters at the 3, while "[1,2,]" gives the trailing-comma fault.
void Reader::end_array_after_last() {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch == ']') {
        c.eat();
        --depth_;
        first_ = false;
        return;
    }
    if (ch < 0) c.fail_peek(detail::kEofList);
    if (ch == ',') {
        c.eat();
        if (c.peek_ws() == ']') c.fail_peek(detail::kTrailingComma);
    }
    c.fail_peek(detail::kTrailingCharacters);
}

void Reader::begin_object(std::string_view expected) {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch < 0) c.fail_peek(detail::kEofValue);
    if (ch != '{') fail_type(expected);
    open('{');
}

// The closing brace is tested before the comma rule, so it can end an empty object or follow a
// member directly; after a comma it is a trailing-comma fault. The key comes back unescaped, with
// its colon still unread.
std::optional<std::string> Reader::read_key() {
    Cursor c(text_, pos_);
    int ch = c.peek_ws();
    if (ch == '}') {
        c.eat();
        --depth_;
        first_ = false;
        return std::nullopt;
    }
    if (ch < 0) c.fail_peek(detail::kEofObject);
    if (first_) {
        first_ = false;
    } else if (ch == ',') {
        c.eat();
        ch = c.peek_ws();
    } else {
        c.fail_peek(detail::kExpectedObjectEnd);
    }
    if (ch == '"') {
        c.eat();
        std::string key;
        c.string(&key);
        return key;
    }
    if (ch == '}') c.fail_peek(detail::kTrailingComma);
    if (ch < 0) c.fail_peek(detail::kEofValue);
    c.fail_peek(detail::kKeyMustBeString);
}

// End of text here is reported as an unfinished object, not as an unfinished value.
void Reader::read_colon() {
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch == ':') {
        c.eat();
        return;
    }
    c.fail_peek(ch < 0 ? detail::kEofObject : detail::kExpectedColon);
}

// read_record calls read_key and read_colon separately so that it can fail on a duplicate key
// before reading its colon.
std::optional<std::string> Reader::next_key() {
    std::optional<std::string> key = read_key();
    if (key) read_colon();
    return key;
}

void Reader::settle(char close) {
    // A fault of a whole record is placed after the record's closing bracket
    // when that comes next (or after a separating comma in array form).
    Cursor c(text_, pos_);
    const int ch = c.peek_ws();
    if (ch == close || (close == ']' && ch == ',')) c.eat();
    // After an eaten comma this skips the white space behind it; when the comma was left in place,
    // it consumes nothing.
    if (ch == ',') c.peek_ws();
}

// match returns the name's index or fails just past the string: with names a and b, "c" gives
// unknown variant `c`, expected `a` or `b`, and three or more names are listed as expected one of
// `a`, `b`, `c`.
std::size_t Reader::unit_variant(std::span<const std::string_view> names) {
    Cursor c(text_, pos_);
    auto match = [&](const std::string& text) -> std::size_t {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == text) return i;
        }
        // Built by appending: GCC 12 misreports chains of string `+` under optimisation.
        std::string fault = "unknown variant `";
        fault += text;
        fault += "`, ";
        auto quoted = [&](std::string_view name) {
            fault += '`';
            fault += name;
            fault += '`';
        };
        if (names.empty()) {
            fault += "there are no variants";
        } else if (names.size() == 1) {
            fault += "expected ";
            quoted(names[0]);
        } else if (names.size() == 2) {
            fault += "expected ";
            quoted(names[0]);
            fault += " or ";
            quoted(names[1]);
        } else {
            fault += "expected one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) fault += ", ";
                quoted(names[i]);
            }
        }
        c.fail(fault);
    };
    const int ch = c.peek_ws();
    if (ch == '"') {
        c.eat();
        std::string text;
        c.string(&text);
        return match(text);
    }
    // Object form: open and read_colon work on the same pos_ as c, so they can be mixed with it.
    if (ch != '{') c.fail_peek(ch < 0 ? detail::kEofValue : detail::kExpectedValue);
    open('{');
    const int k = c.peek_ws();
    if (k < 0) c.fail_peek(detail::kEofValue);
    if (k != '"') fail_type("variant identifier");
    c.eat();
    std::string text;
    c.string(&text);
    const std::size_t index = match(text);
    read_colon();
    const int v = c.peek_ws();
    if (v < 0) c.fail_peek(detail::kEofValue);
    if (v != 'n') fail_type("unit");
    c.eat();
    c.ident("ull");
    // Anything after the null other than '}' fails with fail, at the position reached, not at the
    // next character.
    const int close = c.peek_ws();
    if (close != '}') c.fail(close < 0 ? detail::kEofObject : detail::kExpectedValue);
    c.eat();
    // Closes by hand the way next_element does: depth back down and first_ false, since the
    // variant is a finished item of its parent.
    --depth_;
    first_ = false;
    return index;
}

// A friend of Reader, so the record code can use its private open, read_key, read_colon, settle
// and end_array_after_last.
struct ReaderAccess {
    static void read_record(Reader& r, std::string_view name, std::span<Field> fields) {
        Cursor c(r.text_, r.pos_);
        const int ch = c.peek_ws();
        if (ch < 0) c.fail_peek(detail::kEofValue);
        if (ch == '[') {
            r.open('[');
            bool open = true;
            // Fields are read in order while the array stays open. Once next_element consumes ']',
            // the remaining fields stay unread and a required one fails: with three fields of
            // which two are required, "[1]" gives invalid length 1, expected struct <name> with 3
            // elements, just past the ']'.
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (open && r.next_element()) {
                    fields[i].read(r);
                    continue;
                }
                open = false;  // the closing bracket was consumed
                if (fields[i].required) {
                    r.fail(detail::concat({"invalid length ", std::to_string(i), ", expected struct ", name, " with ",
                                           std::to_string(fields.size()), " elements"}));
                }
            }
            // Every field was read with the bracket still open, so only ']' may come next.
            if (open) r.end_array_after_last();
            return;
        }
        if (ch == '{') {
            r.open('{');
            // One flag per field position, set when that field has been read.
            std::vector<bool> seen(fields.size(), false);
            while (std::optional<std::string> key = r.read_key()) {
                std::size_t i = 0;
                while (i < fields.size() && fields[i].key != *key) ++i;
                // Unknown keys have their values skipped, which still checks those values fully.
                if (i == fields.size()) {
                    r.read_colon();
                    r.skip();
                    continue;
                }
                // The fault is placed at the repeated key, before its colon is read; settle only
                // moves past a '}' that comes next.
                if (seen[i]) {
                    r.settle('}');
                    r.fail(detail::concat({"duplicate field `", *key, "`"}));
                }
                seen[i] = true;
                r.read_colon();
                fields[i].read(r);
            }
            // Checked only after '}' was consumed, so the first missing required field in field
            // order is reported just past the closing brace.
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].required && !seen[i]) r.fail(detail::concat({"missing field `", fields[i].key, "`"}));
            }
            return;
        }
        // Neither bracket came: an invalid-type fault naming the record, e.g. expected struct P.
        r.fail_type(detail::concat({"struct ", name}));
    }
};

// Forwards to the friend struct, which can reach Reader's private members where this public
// function cannot.
void read_record(Reader& r, std::string_view name, std::span<Field> fields) {
    ReaderAccess::read_record(r, name, fields);
}

}  // namespace vesk::json
