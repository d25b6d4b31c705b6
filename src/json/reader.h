// Strict record reader: a cursor over the text that reads typed values and
// records (object or array form) with exact fault descriptions, each ending
// in " at line L column C". Faults are thrown as ReadError and caught by the
// caller of the top-level read (never beyond the C boundary).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vesk::json {

struct ReadError : std::exception {
    std::string description;  // e.g. "missing field `at` at line 1 column 12"
    explicit ReadError(std::string d) : description(std::move(d)) {}
    const char* what() const noexcept override { return description.c_str(); }
};

class Reader {
public:
    explicit Reader(std::string_view text);
    // Reads from byte `from` of `text`; faults still count lines and columns
    // from the text's start.
    Reader(std::string_view text, std::size_t from);

    enum class Kind { Null, Bool, Number, String, Array, Object, End, Other };
    // Kind of the next value after JSON white space; consumes only white space.
    Kind peek();
    // Consumes a `null` and returns true when one comes next.
    bool take_null();
    // After the top-level value: only JSON white space may follow ("trailing characters").
    void finish();

    // Typed values. Expected names in faults: f64, i64, u64, u32, u8, a boolean, a string.
    double f64();
    std::int64_t i64();
    std::uint64_t u64();
    std::uint32_t u32();
    std::uint8_t u8();
    bool boolean();
    std::string string();
    Value value();    // any JSON value (a repeated key keeps the later value)
    Object object();  // a JSON object of any values (expected "a map")
    void skip();      // any value, fully checked

    // Arrays: begin_array throws "invalid type: ..., expected <expected>" when no '[' comes.
    void begin_array(std::string_view expected = "a sequence");
    bool next_element();  // true when another element follows (handles commas and ']')
    // Objects: begin_object likewise; next_key reads a key and its ':' (nullopt at '}').
    void begin_object(std::string_view expected = "a map");
    std::optional<std::string> next_key();

    // A list of elements read by `one`.
    template <class T, class F>
    std::vector<T> sequence(F&& one) {
        std::vector<T> out;
        begin_array();
        while (next_element()) out.push_back(one(*this));
        return out;
    }

    // A choice without data: one of `names` as a string, or an object whose
    // single member is one of them with the value null. Returns its index;
    // any other string is "unknown variant `x`, expected `a` or `b`".
    std::size_t unit_variant(std::span<const std::string_view> names);

    // Throws the fault with the current position (the last character consumed).
    [[noreturn]] void fail(std::string_view fault);
    // Throws the fault with the position of the next character after white space.
    [[noreturn]] void fail_next(std::string_view fault);
    // Throws "invalid type: <found>, expected <expected>" for the next value.
    [[noreturn]] void fail_type(std::string_view expected);

    // Position of the last character consumed (columns count characters from 1).
    std::size_t line() const;
    std::size_t column() const;

private:
    friend struct ReaderAccess;
    void open(char bracket);          // checks the nesting limit and consumes '[' or '{'
    std::optional<std::string> read_key();  // next key without its ':' (nullopt at '}')
    void read_colon();
    void end_array_after_last();      // ']' where no more elements may come
    void settle(char close);          // the place a fault of a whole record is reported at
    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool first_ = false;  // a container was opened and its first element not yet begun
};

// One field of a record: its key, whether it is required, and how to read its value.
struct Field {
    std::string_view key;
    bool required;
    std::function<void(Reader&)> read;
};

// Reads a record named `name` (faults say "struct <name>") in object form
// (unknown keys skipped and checked, repeated known key "duplicate field `k`",
// absent required "missing field `k`") or array form (fields in order; fewer
// than the required count "invalid length N, expected struct <name> with M
// elements", more than M "trailing characters"). Anything else is an
// invalid-type fault.
void read_record(Reader& r, std::string_view name, std::span<Field> fields);

// Reads a whole text holding one value with `read`; returns the fault description on failure.
template <class T, class F>
std::optional<T> read_text(std::string_view text, F&& read, std::string& error) {
    try {
        Reader r(text);
        T value = read(r);
        r.finish();
        return value;
    } catch (const ReadError& e) {
        error = e.description;
        return std::nullopt;
    }
}

// As read_text for `part`, a piece of `whole` (the host's text without the
// Unicode white space around it): faults say where they are in `whole`.
template <class T, class F>
std::optional<T> read_text_part(std::string_view whole, std::string_view part, F&& read, std::string& error) {
    const auto from = static_cast<std::size_t>(part.data() - whole.data());
    try {
        Reader r(whole.substr(0, from + part.size()), from);
        T value = read(r);
        r.finish();
        return value;
    } catch (const ReadError& e) {
        error = e.description;
        return std::nullopt;
    }
}

}  // namespace vesk::json
