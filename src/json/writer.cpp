#include "json/writer.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "json/shortest.h"

namespace vesk::json {

namespace {

// Room for any number written below.
constexpr std::size_t kNumberRoom = detail::kNumberRoom;

// Whole millionths between 0.001 and 1e9 (decoded shapes are polyline
// integers divided by 1e6) written without the general search: when m / 1e6
// reads back as d, the at most 15 significant digits of m are the shortest
// that do (any other decimal as short differs by far more than d's
// rounding), and the value is written in decimal notation. Returns the end,
// or nullptr otherwise.
char* millionths_chars(char* first, double d) {
    const double a = std::fabs(d);
    if (!(a >= 1e-3 && a < 1e9)) return nullptr;
#if FLT_EVAL_METHOD == 0
    // Rounded to the nearest whole number (even on a tie): below 2^52, adding
    // and taking away 2^52 does it without a call, where sums are rounded to double.
    const double m = (a * 1e6 + 0x1p52) - 0x1p52;
#else
    const double m = std::nearbyint(a * 1e6);
#endif
    if (m / 1e6 != a) return nullptr;
    const auto whole = static_cast<std::uint64_t>(m);
    std::uint64_t integer = whole / 1000000;
    std::uint32_t fraction = static_cast<std::uint32_t>(whole % 1000000);
    char buf[32];
    char* o = buf + sizeof buf;
    // Fraction digits without trailing zeros ("0" when integral), then the integer part.
    int digits = 6;
    while (digits > 1 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    for (int i = 0; i < digits; ++i) {
        *--o = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    *--o = '.';
    do {
        *--o = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer != 0);
    if (std::signbit(d)) *--o = '-';
    const auto n = static_cast<std::size_t>(buf + sizeof buf - o);
    std::memcpy(first, o, n);
    return first + n;
}

// The text of d in kNumberRoom bytes from `first`; returns its end.
char* f64_chars(char* first, double d) {
    if (!std::isfinite(d)) {
        std::memcpy(first, "null", 4);
        return first + 4;
    }
    // Shapes and coordinates read from text are mostly whole millionths.
    if (char* end = millionths_chars(first, d)) return end;
    return detail::number_chars(first, d);
}

void put_f64(Text& out, double d) {
    char* room = out.room(kNumberRoom);
    out.used(static_cast<std::size_t>(f64_chars(room, d) - room));
}

void put_f64(std::string& out, double d) {
    char buf[kNumberRoom];
    out.append(buf, static_cast<std::size_t>(f64_chars(buf, d) - buf));
}

// 0: written as is; otherwise the character after the backslash ('u' for \u00XX).
struct EscapeTable {
    char esc[256];
    constexpr EscapeTable() : esc() {
        for (int c = 0; c < 0x20; ++c) esc[c] = 'u';
        esc[static_cast<int>('"')] = '"';
        esc[static_cast<int>('\\')] = '\\';
        esc[static_cast<int>('\b')] = 'b';
        esc[static_cast<int>('\f')] = 'f';
        esc[static_cast<int>('\n')] = 'n';
        esc[static_cast<int>('\r')] = 'r';
        esc[static_cast<int>('\t')] = 't';
    }
};
constexpr EscapeTable kEscape;

template <class Int>
void write_int(Text& out, Int i) {
    constexpr std::size_t kRoom = 24;
    char* room = out.room(kRoom);
    out.used(static_cast<std::size_t>(std::to_chars(room, room + kRoom, i).ptr - room));
}

template <class Int>
void write_int(std::string& out, Int i) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

// Keys and texts up to this long are written in place when plain (longer ones
// go through the escaping loop).
constexpr std::size_t kShortKey = 64;

// Length of the run at the start of s that needs no escape.
std::size_t plain_prefix(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && kEscape.esc[static_cast<unsigned char>(s[i])] == 0) ++i;
    return i;
}

// A short text that needs no escape, quoted in one append (in place in a Text).
bool write_short_plain(Text& out, std::string_view s) {
    if (s.size() > kShortKey || plain_prefix(s) != s.size()) return false;
    char* room = out.room(s.size() + 2);
    room[0] = '"';
    std::memcpy(room + 1, s.data(), s.size());
    room[s.size() + 1] = '"';
    out.used(s.size() + 2);
    return true;
}

bool write_short_plain(std::string& out, std::string_view s) {
    char buf[64];
    if (s.size() + 2 > sizeof buf || plain_prefix(s) != s.size()) return false;
    buf[0] = '"';
    if (!s.empty()) std::memcpy(buf + 1, s.data(), s.size());
    buf[s.size() + 1] = '"';
    out.append(buf, s.size() + 2);
    return true;
}

template <class Out>
void put_string(Out& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (write_short_plain(out, s)) return;
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    const char* run = p;
    for (; p < end; ++p) {
        const char e = kEscape.esc[static_cast<unsigned char>(*p)];
        if (e == 0) continue;
        out.append(run, static_cast<std::size_t>(p - run));
        run = p + 1;
        if (e == 'u') {
            const auto c = static_cast<unsigned char>(*p);
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(u, 6);
        } else {
            const char two[2] = {'\\', e};
            out.append(two, 2);
        }
    }
    out.append(run, static_cast<std::size_t>(end - run));
    out.push_back('"');
}

template <class Out>
void put_value(Out& out, const Value& value) {
    struct Visit {
        Out& out;
        void operator()(std::nullptr_t) const { out.append("null", 4); }
        void operator()(bool b) const {
            if (b) out.append("true", 4);
            else out.append("false", 5);
        }
        void operator()(std::int64_t i) const { write_int(out, i); }
        void operator()(std::uint64_t u) const { write_int(out, u); }
        void operator()(double d) const { put_f64(out, d); }
        void operator()(const std::string& s) const { put_string(out, s); }
        void operator()(const Array& a) const {
            out.push_back('[');
            bool first = true;
            for (const Value& e : a) {
                if (!first) out.push_back(',');
                first = false;
                std::visit(*this, e.v);
            }
            out.push_back(']');
        }
        void operator()(const Object& o) const {
            out.push_back('{');
            bool first = true;
            for (const auto& [k, e] : o) {
                if (!first) out.push_back(',');
                first = false;
                put_string(out, k);
                out.push_back(':');
                std::visit(*this, e.v);
            }
            out.push_back('}');
        }
    };
    std::visit(Visit{out}, value.v);
}

}  // namespace

void write_f64(std::string& out, double d) { put_f64(out, d); }
void write_f64(Text& out, double d) { put_f64(out, d); }
void write_string(std::string& out, std::string_view s) { put_string(out, s); }
void write_string(Text& out, std::string_view s) { put_string(out, s); }
void write_value(std::string& out, const Value& value) { put_value(out, value); }
void write_value(Text& out, const Value& value) { put_value(out, value); }

Text::Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), cap_(other.cap_) {
    other.data_ = nullptr;
    other.size_ = other.cap_ = 0;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        cap_ = other.cap_;
        other.data_ = nullptr;
        other.size_ = other.cap_ = 0;
    }
    return *this;
}

void Text::grow_to(std::size_t need) {
    // Doubling keeps appends linear; realloc often extends in place, and moves
    // large blocks by remapping their pages rather than copying them.
    std::size_t cap = std::max<std::size_t>({need, cap_ * 2, 64});
    void* grown = std::realloc(data_, cap + 1);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    cap_ = cap;
}

char* Text::release() {
    if (data_ == nullptr) {
        char* empty = static_cast<char*>(std::malloc(1));
        if (empty == nullptr) throw std::bad_alloc();
        empty[0] = '\0';
        return empty;
    }
    data_[size_] = '\0';
    char* text = data_;
    // A generous first guess is given back when it left much unused: more
    // than kSlackKept and more than a quarter of the text. A text that nearly
    // fills its room keeps it: a large block shrunk here would lower the
    // C library's bar for mapping fresh memory below the next text of the
    // same size, so every such call would take page faults on fresh pages.
    if (cap_ - size_ > kSlackKept && cap_ - size_ > size_ / 4) {
        if (void* fitted = std::realloc(text, size_ + 1)) text = static_cast<char*>(fitted);
    }
    data_ = nullptr;
    size_ = cap_ = 0;
    return text;
}

void Writer::separate_deep(std::size_t top) {
    if (deeper_[top - 64]) deeper_[top - 64] = false;
    else out_.push_back(',');
}

void Writer::open() {
    if (depth_ < 64) first_ |= std::uint64_t{1} << depth_;
    else deeper_.push_back(true);
    ++depth_;
}

void Writer::close() {
    if (depth_ == 0) return;
    --depth_;
    if (depth_ >= 64) deeper_.pop_back();
}

void Writer::clear() {
    out_.clear();
    first_ = 0;
    deeper_.clear();
    depth_ = 0;
    after_key_ = false;
}

std::string Writer::take() {
    std::string text(out_.view());
    out_.clear();
    return text;
}

Writer& Writer::begin_object() {
    separate();
    out_.push_back('{');
    open();
    return *this;
}

Writer& Writer::end_object() {
    out_.push_back('}');
    close();
    return *this;
}

Writer& Writer::begin_array() {
    separate();
    out_.push_back('[');
    open();
    return *this;
}

Writer& Writer::end_array() {
    out_.push_back(']');
    close();
    return *this;
}

Writer& Writer::text_key(std::string_view k) {
    separate();
    // The usual key: short and plain, quoted and followed by its colon in place.
    if (k.size() <= kShortKey && plain_prefix(k) == k.size()) {
        char* room = out_.room(k.size() + 3);
        room[0] = '"';
        std::memcpy(room + 1, k.data(), k.size());
        room[k.size() + 1] = '"';
        room[k.size() + 2] = ':';
        out_.used(k.size() + 3);
    } else {
        put_string(out_, k);
        out_.push_back(':');
    }
    after_key_ = true;
    return *this;
}

Writer& Writer::null() {
    separate();
    out_.append("null", 4);
    return *this;
}

Writer& Writer::boolean(bool b) {
    separate();
    if (b) out_.append("true", 4);
    else out_.append("false", 5);
    return *this;
}

Writer& Writer::i64(std::int64_t i) {
    separate();
    write_int(out_, i);
    return *this;
}

Writer& Writer::u64(std::uint64_t u) {
    separate();
    write_int(out_, u);
    return *this;
}

Writer& Writer::f64(double d) {
    separate();
    put_f64(out_, d);
    return *this;
}

Writer& Writer::string(std::string_view s) {
    separate();
    put_string(out_, s);
    return *this;
}

Writer& Writer::value(const Value& v) {
    separate();
    put_value(out_, v);
    return *this;
}

}  // namespace vesk::json
