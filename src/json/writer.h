// Compact JSON writer into one growing text. Objects of fixed shape are
// written key by key by the caller, who must give keys in ascending byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/value.h"

namespace vesk::json {

// A growing text in memory from malloc, so that a finished text is handed to
// a C host as it is (freed with free()) instead of being copied once more.
class Text {
public:
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    Text(Text&& other) noexcept;
    Text& operator=(Text&& other) noexcept;
    ~Text() { std::free(data_); }

    void reserve(std::size_t n) {
        if (n > cap_) grow_to(n);
    }
    void push_back(char c) {
        if (size_ == cap_) grow_to(size_ + 1);
        data_[size_++] = c;
    }
    void append(const char* p, std::size_t n) {
        if (n == 0) return;
        if (cap_ - size_ < n) grow_to(size_ + n);
        std::memcpy(data_ + size_, p, n);
        size_ += n;
    }
    // Room for `n` more bytes at the end, to be written in place and then
    // counted with used(): numbers go straight into the text, not through a copy.
    char* room(std::size_t n) {
        if (cap_ - size_ < n) grow_to(size_ + n);
        return data_ + size_;
    }
    void used(std::size_t n) { size_ += n; }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return cap_; }
    std::string_view view() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }
    // The text, NUL-terminated, from malloc; this Text is left empty. Throws
    // std::bad_alloc only when an empty text cannot be allocated.
    char* release();

private:
    // Unused room above this (and above a quarter of the text) is given back on release.
    static constexpr std::size_t kSlackKept = 64 * 1024;
    void grow_to(std::size_t need);
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;  // one more byte is always allocated, for the NUL
};

// Shortest round-trip digits; decimal for -5 < k <= 16, otherwise scientific;
// integral decimals carry ".0"; NaN and infinities are "null".
void write_f64(std::string& out, double d);
void write_f64(Text& out, double d);
// Quoted and escaped text (\" \\ \b \f \n \r \t, other controls as \u00xx).
void write_string(std::string& out, std::string_view s);
void write_string(Text& out, std::string_view s);
void write_value(std::string& out, const Value& value);
void write_value(Text& out, const Value& value);

// A key written in the source as a string literal. It is checked when the
// program is compiled (a key that would need an escape, or an array that is
// not a constant, does not compile), so it is copied as it is.
class PlainKey {
public:
    template <std::size_t N>
    consteval PlainKey(const char (&k)[N]) : text_(k, N - 1) {
        if (k[N - 1] != '\0') throw "a key literal ends with its NUL";
        for (std::size_t i = 0; i + 1 < N; ++i) {
            const auto c = static_cast<unsigned char>(k[i]);
            if (c < 0x20 || c == '"' || c == '\\') throw "a key literal needs no escape";
        }
    }
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

// Commas are placed automatically.
class Writer {
public:
    Writer() = default;
    // Starts empty; kept for callers that handed back an earlier text.
    explicit Writer(std::string&&) {}
    // Room for `n` bytes, so that a text of known size grows no more.
    void reserve(std::size_t n) { out_.reserve(n); }
    // Starts a new text in the room of the last one.
    void clear();

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    // A key, then exactly one value. Literals take the checked quick path;
    // any other text is escaped as needed.
    Writer& key(PlainKey k) {
        separate();
        const std::string_view t = k.text();
        char* room = out_.room(t.size() + 3);
        room[0] = '"';
        std::memcpy(room + 1, t.data(), t.size());
        room[t.size() + 1] = '"';
        room[t.size() + 2] = ':';
        out_.used(t.size() + 3);
        after_key_ = true;
        return *this;
    }
    template <class Chars>
        requires(std::convertible_to<const Chars&, std::string_view> && !std::is_array_v<Chars>)
    Writer& key(const Chars& k) {
        return text_key(std::string_view(k));
    }
    Writer& null();
    Writer& boolean(bool b);
    Writer& i64(std::int64_t i);
    Writer& u64(std::uint64_t u);
    Writer& f64(double d);
    // The `length` bytes at `at` of this text again, as the next value: for a
    // number f64 wrote there, its text copied instead of worked out anew.
    Writer& f64_again(std::size_t at, std::size_t length) {
        separate();
        char* room = out_.room(length);
        std::memcpy(room, out_.view().data() + at, length);
        out_.used(length);
        return *this;
    }
    Writer& string(std::string_view s);
    Writer& value(const Value& v);
    // Optional helpers: write the value or null.
    template <class Opt, class Fn>
    Writer& opt(const Opt& o, Fn&& write) {
        if (o) write(*this, *o); else null();
        return *this;
    }

    std::string_view str() const { return out_.view(); }
    std::size_t size() const { return out_.size(); }
    // The text as a string; the writer's text is left empty.
    std::string take();
    // The text as written, NUL-terminated and from malloc (the host frees it
    // with free()); the writer's text is left empty.
    char* release() { return out_.release(); }

private:
    Writer& text_key(std::string_view k);
    // The comma before a value or key, unless it opens its container or follows its key.
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (depth_ == 0) return;
        const std::size_t top = depth_ - 1;
        if (top < 64) {
            const std::uint64_t bit = std::uint64_t{1} << top;
            if (first_ & bit) first_ &= ~bit;
            else out_.push_back(',');
        } else {
            separate_deep(top);
        }
    }
    void separate_deep(std::size_t top);
    void open();
    void close();
    Text out_;
    // One flag per open container, set while it has no member yet: the first
    // 64 levels in a word (no allocation for usual documents), deeper ones after it.
    std::uint64_t first_ = 0;
    std::vector<bool> deeper_;
    std::size_t depth_ = 0;
    bool after_key_ = false;
};

}  // namespace vesk::json
