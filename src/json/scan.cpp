#include "json/scan.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include <fast_float/fast_float.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/utf8.h"
#include "json/writer.h"

namespace vesk::json::detail {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// True when the eight bytes at p are all decimal digits.
bool eight_digits(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return ((x & 0xF0F0F0F0F0F0F0F0ULL) | (((x + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ==
           0x3333333333333333ULL;
}

// The value of eight decimal digits (checked by eight_digits) loaded as a
// little-endian word, first digit in the lowest byte.
std::uint32_t eight_digits_value(std::uint64_t x) {
    x = ((x & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
    x = ((x & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    return static_cast<std::uint32_t>(((x & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32);
}

// Digits that fit 2^53 scaled by a power of ten of at most 22 are a product
// or quotient of two exact doubles, so one correctly rounded operation gives
// the nearest double: most coordinates and lengths need no general conversion.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Eight bytes as a little-endian word, first byte lowest.
std::uint64_t load8(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

// How many of the word's bytes, from the first, are decimal digits (0 to 8).
int leading_digits(std::uint64_t x) {
    // A byte is a digit when its high nibble is 3 and adding 6 keeps it 3. A
    // carry out of a byte only disturbs the bytes after a non-digit.
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kThree = 0x3030303030303030ULL;
    const std::uint64_t not_digit = ((x & kHigh) ^ kThree) | (((x + 0x0606060606060606ULL) & kHigh) ^ kThree);
    return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

constexpr std::uint64_t kExactDigits = std::uint64_t{1} << 53;

// Bytes a string body may hold without a closer look: not '"', '\\', a
// control character or part of a multi-byte sequence.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain() {
        for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
};
constexpr PlainTable kPlain;

// The index of the first byte at or after `pos` that is not plain (or n).
// Sixteen bytes at a time where the processor has SSE2: a signed compare
// below 0x20 also catches the bytes from 0x80 up.
std::size_t plain_run(const char* s, std::size_t pos, std::size_t n) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (n - pos >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                             _mm_cmplt_epi8(chunk, space));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(mask));
        pos += 16;
    }
#endif
    while (pos < n && kPlain.plain[static_cast<unsigned char>(s[pos])]) ++pos;
    return pos;
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (const std::string_view p : parts) n += p.size();
    std::string out;
    out.reserve(n);
    for (const std::string_view p : parts) out.append(p);
    return out;
}

std::string describe(std::string_view fault, std::string_view text, std::size_t index) {
    index = std::min(index, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Columns count characters.
    const std::size_t column = utf8_characters(text.substr(line_start, index - line_start));
    std::string out;
    out.reserve(fault.size() + 32);
    out.append(fault);
    out.append(" at line ");
    out.append(std::to_string(line));
    out.append(" column ");
    out.append(std::to_string(column));
    return out;
}

std::string spell(const Number& n) {
    std::string out;
    switch (n.kind) {
        case Number::U64:
            out = concat({"integer `", std::to_string(n.u), "`"});
            break;
        case Number::I64:
            out = concat({"integer `", std::to_string(n.i), "`"});
            break;
        case Number::F64:
            out = "floating point `";
            write_f64(out, n.f);
            out.push_back('`');
            break;
    }
    return out;
}

std::string spell_string(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "string \"";
    out.reserve(s.size() + 10);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >= 0x10) out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                    out.push_back('}');
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

void Cursor::fail(std::string_view fault) const { throw ReadError(describe(fault, text(), pos_)); }

void Cursor::fail_peek(std::string_view fault) const {
    throw ReadError(describe(fault, text(), std::min(pos_ + 1, n_)));
}

void Cursor::ident(std::string_view rest) {
    for (const char expected : rest) {
        if (pos_ >= n_) fail(kEofValue);
        if (s_[pos_++] != expected) fail("expected ident");
    }
}

Number Cursor::number(bool negative) {
    // The usual literals in one pass: at most 19 integer digits (no overflow),
    // a short exponent, a finite result. Anything else (faults included) is
    // read again from the start by the careful scan below.
    const std::size_t from = pos_;
    const char* p = s_ + pos_;
    const char* const end = s_ + n_;
    const char* const start = negative ? p - 1 : p;
    auto digit = [&](const char* q) { return q < end && static_cast<unsigned char>(*q - '0') < 10; };
    if (digit(p)) {
        std::uint64_t significand = 0;  // every digit read so far while `all_digits`
        const char* const first = p;
        if (*p == '0') {
            ++p;
        } else {
            while (digit(p) && p - first < 19) significand = significand * 10 + static_cast<unsigned>(*p++ - '0');
        }
        int digits = static_cast<int>(p - first);  // at most 19, so the significand cannot overflow
        bool all_digits = true;
        int scale = 0;  // digits after the point held in the significand
        bool is_float = false;
        bool plain = !digit(p);
        if (plain && p < end && *p == '.') {
            is_float = true;
            const char* const fraction = ++p;
            while (end - p >= 8 && eight_digits(p)) {
                if (all_digits && digits + 8 <= 19) {
                    significand = significand * 100000000 + eight_digits_value(load8(p));
                    digits += 8;
                    scale += 8;
                } else {
                    all_digits = false;
                }
                p += 8;
            }
            if (end - p >= 8) {  // the last few digits at once
                const std::uint64_t x = load8(p);
                const int run = leading_digits(x);
                if (run > 0 && run < 8 && all_digits && digits + run <= 19) {
                    // Pad with '0' in front to eight digits.
                    const std::uint64_t padded =
                        (x << (8 * (8 - run))) | (0x3030303030303030ULL >> (8 * run));
                    significand = significand * kPow10Int[run] + eight_digits_value(padded);
                    digits += run;
                    scale += run;
                    p += run;
                }
            }
            while (digit(p)) {
                if (all_digits && digits < 19) {
                    significand = significand * 10 + static_cast<unsigned>(*p - '0');
                    ++digits;
                    ++scale;
                } else {
                    all_digits = false;
                }
                ++p;
            }
            plain = p != fraction;
        }
        int power = 0;
        if (plain && p < end && (*p | 0x20) == 'e') {
            is_float = true;
            ++p;
            bool exponent_negative = false;
            if (p < end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
            const char* const exponent = p;
            while (digit(p) && p - exponent < 5) power = power * 10 + (*p++ - '0');
            plain = p != exponent && !digit(p);
            if (exponent_negative) power = -power;
        }
        if (plain) {
            Number n;
            if (!is_float) {
                if (!negative || significand == 0) {  // "-0" is the integer 0
                    n.kind = Number::U64;
                    n.u = significand;
                    pos_ = static_cast<std::size_t>(p - s_);
                    return n;
                }
                if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                    n.kind = Number::I64;
                    n.i = -static_cast<std::int64_t>(significand - 1) - 1;
                    pos_ = static_cast<std::size_t>(p - s_);
                    return n;
                }
            } else {
                power -= scale;
                double d = 0.0;
                if (all_digits && significand <= kExactDigits && power >= -22 && power <= 22) {
                    const auto m = static_cast<double>(significand);
                    d = power < 0 ? m / kExactPow10[-power] : m * kExactPow10[power];
                    n.kind = Number::F64;
                    n.f = negative ? -d : d;
                    pos_ = static_cast<std::size_t>(p - s_);
                    return n;
                }
                if (all_digits) {
                    // Digits read whole: their binary rounding straight away, without reading
                    // the text again, unless too close to call (or an overflow) for the short way.
                    using Binary = fast_float::binary_format<double>;
                    const fast_float::adjusted_mantissa am = fast_float::compute_float<Binary>(power, significand);
                    if (am.power2 >= 0 && am.power2 != Binary::infinite_power()) {
                        fast_float::to_float(negative, am, d);
                        n.kind = Number::F64;
                        n.f = d;
                        pos_ = static_cast<std::size_t>(p - s_);
                        return n;
                    }
                }
                // Exact for every literal; an overflow (infinity) is told by the careful scan.
                const auto res = fast_float::from_chars(start, p, d, fast_float::chars_format::general);
                if (res.ec == std::errc() && res.ptr == p && !std::isinf(d)) {
                    n.kind = Number::F64;
                    n.f = d;
                    pos_ = static_cast<std::size_t>(p - s_);
                    return n;
                }
            }
        }
    }
    pos_ = from;
    return scan_number<true>(negative);
}

Cursor::Literal Cursor::literal(int first) {
    eat();
    switch (first) {
        case 'n':
            ident("ull");
            return Literal::Null;
        case 't':
            ident("rue");
            return Literal::True;
        default:
            ident("alse");
            return Literal::False;
    }
}

Number Cursor::number_value(int first) {
    if (first == '-') {
        eat();
        return number(true);
    }
    if (first < '0' || first > '9') fail_peek(kExpectedValue);
    return number(false);
}

void Cursor::skip_number(bool negative) { scan_number<false>(negative); }

template <bool Convert>
Number Cursor::scan_number(bool negative) {
    const std::size_t start = negative ? pos_ - 1 : pos_;
    if (pos_ >= n_) fail(kEofValue);
    const int first = static_cast<unsigned char>(s_[pos_++]);
    std::uint64_t significand = 0;
    bool too_long = false;       // the integer does not fit 64 bits
    bool nonzero = false;        // some digit of the literal is not 0
    std::int64_t int_digits = 0;  // digits before the point when it is not 0
    std::int64_t frac_zeros = 0;  // zeros after the point before the first other digit
    if (first == '0') {
        if (is_digit(peek())) fail_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        nonzero = true;
        int_digits = 1;
        while (pos_ < n_ && is_digit(s_[pos_])) {
            const auto d = static_cast<std::uint64_t>(s_[pos_] - '0');
            if (!too_long) {
                if (significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) too_long = true;
                else significand = significand * 10 + d;
            }
            ++int_digits;
            ++pos_;
        }
    } else {
        fail("invalid number");
    }

    bool is_float = false;
    if (peek() == '.') {
        is_float = true;
        ++pos_;
        const std::size_t digits_from = pos_;
        while (pos_ < n_ && is_digit(s_[pos_])) {
            if (!nonzero) {
                if (s_[pos_] == '0') ++frac_zeros;
                else nonzero = true;
            }
            ++pos_;
        }
        if (pos_ == digits_from) fail_peek(pos_ < n_ ? std::string_view("invalid number") : kEofValue);
    }
    std::int64_t exponent = 0;
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        ++pos_;
        bool exp_negative = false;
        if (peek() == '+') {
            ++pos_;
        } else if (peek() == '-') {
            exp_negative = true;
            ++pos_;
        }
        if (pos_ >= n_) fail(kEofValue);
        const char e0 = s_[pos_++];
        if (!is_digit(e0)) fail("invalid number");
        exponent = e0 - '0';
        bool vanishes = false;  // exponent beyond 32 bits towards zero: the value is 0
        while (pos_ < n_ && is_digit(s_[pos_])) {
            const int d = s_[pos_++] - '0';
            if (!vanishes && exponent * 10 + d > std::numeric_limits<std::int32_t>::max()) {
                if (Convert && nonzero && !exp_negative) fail("number out of range");
                vanishes = true;
            }
            if (!vanishes) exponent = exponent * 10 + d;
        }
        if (vanishes) {
            Number n;
            n.kind = Number::F64;
            n.f = negative ? -0.0 : 0.0;
            return n;
        }
        if (exp_negative) exponent = -exponent;
    }

    Number n;
    if constexpr (!Convert) {
        return n;
    } else {
        if (!is_float && !too_long) {
            if (!negative || significand == 0) {  // "-0" is the integer 0
                n.kind = Number::U64;
                n.u = significand;
                return n;
            }
            if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                n.kind = Number::I64;
                n.i = -static_cast<std::int64_t>(significand - 1) - 1;
                return n;
            }
        }
        n.kind = Number::F64;
        double d = 0.0;
        const auto res = fast_float::from_chars(s_ + start, s_ + pos_, d, fast_float::chars_format::general);
        // This fast_float gives infinity for an overflow and zero for an underflow;
        // later ones report both as out of range.
        if (res.ec == std::errc::result_out_of_range) {
            // Decimal magnitude of the first significant digit tells overflow from underflow.
            const std::int64_t magnitude = (int_digits > 0 ? int_digits : -frac_zeros) + exponent;
            if (magnitude > 0) fail("number out of range");
            d = negative ? -0.0 : 0.0;
        } else if (res.ec != std::errc() || res.ptr != s_ + pos_) {
            fail("invalid number");  // not reached: the syntax was checked above
        }
        if (std::isinf(d)) fail("number out of range");
        n.f = d;
        return n;
    }
}

template Number Cursor::scan_number<true>(bool);
template Number Cursor::scan_number<false>(bool);

unsigned Cursor::hex4() {
    if (n_ - pos_ < 4) {
        pos_ = n_;
        fail(kEofString);
    }
    const auto* p = reinterpret_cast<const unsigned char*>(s_ + pos_);
    pos_ += 4;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hex_value(p[i]);
        if (h < 0) fail("invalid escape");
        v = (v << 4) | static_cast<unsigned>(h);
    }
    return v;
}

void Cursor::escape(std::string* out) {
    if (pos_ >= n_) fail(kEofString);
    const char c = s_[pos_++];
    char plain;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            const unsigned lead = hex4();
            if (lead >= 0xDC00 && lead <= 0xDFFF) fail("lone leading surrogate in hex escape");
            if (lead < 0xD800 || lead > 0xDBFF) {
                if (out) append_utf8(*out, lead);
                return;
            }
            // A leading surrogate must be followed by the escape of a trailing one.
            if (pos_ >= n_) fail(kEofString);
            if (s_[pos_++] != '\\') fail("unexpected end of hex escape");
            if (pos_ >= n_) fail(kEofString);
            if (s_[pos_++] != 'u') fail("unexpected end of hex escape");
            const unsigned trail = hex4();
            if (trail < 0xDC00 || trail > 0xDFFF) fail("lone leading surrogate in hex escape");
            if (out) append_utf8(*out, 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
            return;
        }
        default:
            fail("invalid escape");
    }
    if (out) out->push_back(plain);
}

bool Cursor::string(std::string* out) {
    std::size_t run = pos_;
    bool ill_formed = false;
    bool escaped = false;
    for (;;) {
        pos_ = plain_run(s_, pos_, n_);
        if (pos_ >= n_) fail(kEofString);
        const auto c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"') {
            if (out) out->append(s_ + run, pos_ - run);
            ++pos_;
            // Reported once the whole string is read, like the other faults of its text.
            if (ill_formed) fail("invalid unicode code point");
            return escaped;
        }
        if (c == '\\') {
            if (out) out->append(s_ + run, pos_ - run);
            ++pos_;
            escape(out);
            escaped = true;
            run = pos_;
            continue;
        }
        if (c < 0x20) {
            ++pos_;
            fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        const std::size_t len = utf8_sequence(reinterpret_cast<const unsigned char*>(s_ + pos_), n_ - pos_);
        if (len == 0) {
            ill_formed = true;
            ++pos_;
        } else {
            pos_ += len;
        }
    }
}

void key_and_colon(Cursor& c, std::string* key) {
    c.eat();
    c.string(key);
    colon(c);
}

void colon(Cursor& c) {
    const int next = c.peek_ws();
    if (next == ':') c.eat();
    else if (next < 0) c.fail_peek(kEofObject);
    else c.fail_peek(kExpectedColon);
}

bool opens_empty(Cursor& c, bool object) {
    const int next = c.peek_ws();
    if (next < 0) c.fail_peek(object ? kEofObject : kEofList);
    if (next == (object ? '}' : ']')) {
        c.eat();
        return true;
    }
    if (object && next != '"') c.fail_peek(kKeyMustBeString);
    return false;
}

bool closes(Cursor& c, bool object) {
    const int next = c.peek_ws();
    if (next < 0) c.fail_peek(object ? kEofObject : kEofList);
    if (next == (object ? '}' : ']')) {
        c.eat();
        return true;
    }
    if (next != ',') c.fail_peek(object ? kExpectedObjectEnd : kExpectedListEnd);
    c.eat();
    const int after = c.peek_ws();
    if (after < 0) c.fail_peek(kEofValue);
    if (after == (object ? '}' : ']')) c.fail_peek(kTrailingComma);
    if (object && after != '"') c.fail_peek(kKeyMustBeString);
    return false;
}

namespace {

// Objects of at most this many members are sorted before they are built.
constexpr std::size_t kSortedMembers = 48;

// The first eight bytes of a key as a number that orders like the bytes
// (shorter keys padded with zero bytes).
std::uint64_t key_head(const std::string& k) {
    std::uint64_t x = 0;
    const std::size_t n = std::min<std::size_t>(k.size(), 8);
    for (std::size_t i = 0; i < n; ++i) x |= static_cast<std::uint64_t>(static_cast<unsigned char>(k[i])) << (56 - 8 * i);
    return x;
}

// The pending members of one open container. Each nesting level keeps its
// lists for the next container at that level, so they grow only a few times
// per document.
struct Level {
    std::vector<Value> values;
    std::vector<std::string> keys;  // objects: one per value
    std::size_t from = 0;           // where the container began in the text
    bool object = false;
};

// Parses one value without recursion.
Value build(Cursor& c, int depth) {
    Value result;
    std::vector<Level> levels;  // the first `open` are the open containers, outermost first
    std::size_t open = 0;

    auto read_key = [&]() { key_and_colon(c, &levels[open - 1].keys.emplace_back()); };
    // A finished value goes to the result, or to the innermost open container.
    // The innermost open container's pending list, with room for one more.
    // A long list that is full grows to the length its text so far
    // foretells (elements per byte times the bytes left), so that its
    // elements do not move again and again.
    auto pending = [&]() -> Array& {
        Array& v = levels[open - 1].values;
        if (v.size() == v.capacity() && v.size() >= 1024) {
            const std::size_t done = c.pos() - levels[open - 1].from;
            const std::size_t left = c.text().size() - c.pos();
            const std::size_t more = done == 0 ? v.size() : static_cast<std::size_t>(
                static_cast<double>(v.size()) * static_cast<double>(left) / static_cast<double>(done));
            // A sixteenth more for safety; at most one element per two bytes
            // left and eight times the length, at least an eighth of it.
            const std::size_t most = std::min(left / 2, 8 * v.size());
            v.reserve(v.size() + std::max(std::min(more + more / 16 + v.size() / 8, most), v.size() / 8));
        }
        return v;
    };
    auto place = [&](auto&& x) {
        if (open == 0) result.v = std::forward<decltype(x)>(x);
        else pending().emplace_back(std::forward<decltype(x)>(x));
    };
    // The innermost open container, made of its pending members.
    auto close_top = [&]() {
        Level& l = levels[--open];
        if (l.object) {
            Object members;
            const std::size_t m = l.values.size();
            if (m <= kSortedMembers) {
                // Into key order first (stable, so a repeated key keeps its later
                // value), then each member goes to the end of the map with a
                // single comparison. Keys are compared by their first eight
                // bytes, and in full only when those are equal.
                std::uint32_t order[kSortedMembers];
                std::uint64_t head[kSortedMembers];
                for (std::size_t i = 0; i < m; ++i) {
                    order[i] = static_cast<std::uint32_t>(i);
                    head[i] = key_head(l.keys[i]);
                }
                auto less = [&](std::uint32_t a, std::uint32_t b) {
                    if (head[a] != head[b]) return head[a] < head[b];
                    return l.keys[a].compare(l.keys[b]) < 0;
                };
                for (std::size_t i = 1; i < m; ++i) {
                    const std::uint32_t x = order[i];
                    std::size_t j = i;
                    for (; j > 0 && less(x, order[j - 1]); --j) order[j] = order[j - 1];
                    order[j] = x;
                }
                for (std::size_t i = 0; i < m; ++i)
                    members.insert_or_assign(members.end(), std::move(l.keys[order[i]]), std::move(l.values[order[i]]));
            } else {
                for (std::size_t i = 0; i < m; ++i) {
                    // Try the end as the place first; a repeated key keeps the later value.
                    members.insert_or_assign(members.end(), std::move(l.keys[i]), std::move(l.values[i]));
                }
            }
            l.keys.clear();
            l.values.clear();
            place(std::move(members));
        } else if (l.values.size() >= 32) {
            // A long list keeps the level's storage rather than being copied,
            // unless more than half of it would stay unused.
            Array elements = std::move(l.values);
            l.values = Array();
            if (elements.capacity() > 2 * elements.size()) elements.shrink_to_fit();
            place(std::move(elements));
        } else {
            Array elements(std::make_move_iterator(l.values.begin()), std::make_move_iterator(l.values.end()));
            l.values.clear();
            place(std::move(elements));
        }
    };

    for (;;) {
        // A value is expected here.
        const int ch = c.peek_ws();
        switch (ch) {
            case -1:
                c.fail_peek(kEofValue);
            case 'n':
            case 't':
            case 'f':
                switch (c.literal(ch)) {
                    case Cursor::Literal::Null: place(nullptr); break;
                    case Cursor::Literal::True: place(true); break;
                    case Cursor::Literal::False: place(false); break;
                }
                break;
            case '"':
                c.eat();
                c.string(open == 0 ? &result.v.emplace<std::string>()
                                   : &std::get<std::string>(pending().emplace_back(std::string()).v));
                break;
            case '[':
            case '{': {
                if (depth + static_cast<int>(open) >= kMaxDepth) c.fail_peek(kRecursionLimit);
                c.eat();
                const bool object = ch == '{';
                if (opens_empty(c, object)) {
                    if (object) place(Object{});
                    else place(Array{});
                    break;
                }
                if (open == levels.size()) levels.emplace_back();
                levels[open].from = c.pos();
                levels[open++].object = object;
                if (object) read_key();
                continue;  // its first member's value follows
            }
            default: {
                const Number n = c.number_value(ch);
                switch (n.kind) {
                    case Number::U64: place(n.u); break;
                    case Number::I64: place(n.i); break;
                    case Number::F64: place(n.f); break;
                }
            }
        }

        // A value is complete: close the containers that end here.
        for (;;) {
            if (open == 0) return result;
            const bool object = levels[open - 1].object;
            if (closes(c, object)) {
                close_top();
                continue;
            }
            if (object) read_key();
            break;
        }
    }
}

// Checks one value without keeping it or recursing: `kinds` holds the object
// flags of the open containers.
void skip(Cursor& c, int depth) {
    std::vector<bool> kinds;

    for (;;) {
        // A value is expected here.
        const int ch = c.peek_ws();
        switch (ch) {
            case -1:
                c.fail_peek(kEofValue);
            case 'n':
            case 't':
            case 'f':
                c.literal(ch);
                break;
            case '"':
                c.eat();
                c.string(nullptr);
                break;
            case '[':
            case '{': {
                if (depth + static_cast<int>(kinds.size()) >= kMaxDepth) c.fail_peek(kRecursionLimit);
                c.eat();
                const bool object = ch == '{';
                if (opens_empty(c, object)) break;
                kinds.push_back(object);
                if (object) key_and_colon(c, nullptr);
                continue;
            }
            default:
                if (ch == '-') {
                    c.eat();
                    c.skip_number(true);
                } else if (ch >= '0' && ch <= '9') {
                    c.skip_number(false);
                } else {
                    c.fail_peek(kExpectedValue);
                }
        }

        // A value is complete: close the containers that end here.
        for (;;) {
            if (kinds.empty()) return;
            const bool object = kinds.back();
            if (closes(c, object)) {
                kinds.pop_back();
                continue;
            }
            if (object) key_and_colon(c, nullptr);
            break;
        }
    }
}

}  // namespace

Value parse_value(Cursor& c, int depth) { return build(c, depth); }

void skip_value(Cursor& c, int depth) { skip(c, depth); }

}  // namespace vesk::json::detail
