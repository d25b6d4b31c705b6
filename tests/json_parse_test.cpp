/*
 * Checks the JSON parser, the UTF-8 helpers and the Value accessors against fixed expectations.
 * Each malformed text must fail with an exact message that names the fault with its line and
 * column, and each valid text must give a Value holding the expected alternative. Float reading is
 * compared bit for bit with std::strtod over hand-picked and generated literals, some of them
 * produced by the shortest-digit writer, so parser and writer are exercised together. Further
 * cases cover escapes, duplicate keys, the nesting limit, every prefix of a valid document, and
 * the standalone UTF-8 decoder, validator and trimmer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/bits.h"
#include "json/parse.h"
#include "json/utf8.h"
#include "json/shortest.h"
#include "json/writer.h"

namespace {

using vesk::json::Array;
using vesk::json::Object;
using vesk::json::parse;
using vesk::json::Value;

// One expectation: an input text and the whole error string parse must return for it, position
// included.
struct FaultCase {
    std::string text;
    std::string error;
};

TEST(JsonParse, FaultsNameTheFaultAndItsPosition) {
    const FaultCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n ", "EOF while parsing a value at line 2 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"[,1]", "expected value at line 1 column 2"},
        {"x", "expected value at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nux", "expected ident at line 1 column 3"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1.5e309]", "number out of range at line 1 column 9"},
        {"1e2147483648", "number out of range at line 1 column 12"},
        // Columns count characters, not bytes.
        {"[\"\xc3\xa9\xc3\xa9\" x]", "expected `,` or `]` at line 1 column 7"},
        {"\xc3\xa9", "expected value at line 1 column 1"},
    };
    // A case passes only if there is no value and the message matches exactly; the text is
    // streamed so a failing case names itself.
    for (const FaultCase& c : cases) {
        const auto r = parse(c.text);
        EXPECT_FALSE(r.value.has_value()) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

TEST(JsonParse, IntegersKeepTheirKindFloatsOtherwise) {
    const auto i64 = [](std::int64_t v) { return Value(v); };
    const auto u64 = [](std::uint64_t v) { return Value(v); };
    const auto f64 = [](double v) { return Value(v); };
    // Non-negative integers become uint64 and negative ones int64. Anything with a fraction or an
    // exponent, or outside both 64-bit ranges, becomes a double. "-0" stays an unsigned zero while
    // "-0.0" keeps its sign, and one past the uint64 maximum or below the int64 minimum falls back
    // to the nearest double.
    const std::pair<std::string, Value> cases[] = {
        {"0", u64(0)},
        {"7", u64(7)},
        {"-7", i64(-7)},
        {"-0", u64(0)},
        {"-0.0", f64(-0.0)},
        {"18446744073709551615", u64(std::numeric_limits<std::uint64_t>::max())},
        {"18446744073709551616", f64(18446744073709551616.0)},
        {"-9223372036854775808", i64(std::numeric_limits<std::int64_t>::min())},
        {"-9223372036854775809", f64(-9223372036854775809.0)},
        {"9223372036854775808", u64(9223372036854775808ULL)},
        {"1.0", f64(1.0)},
        {"1e2", f64(100.0)},
        {"1E+2", f64(100.0)},
        {"-2.5e-3", f64(-0.0025)},
        {"0.1", f64(0.1)},
        {"2.2250738585072014e-308", f64(2.2250738585072014e-308)},
        {"1.7976931348623157e308", f64(1.7976931348623157e308)},
        {"4.9e-324", f64(4.9e-324)},
        {"1e-400", f64(0.0)},
        {"0e99999999999", f64(0.0)},
        {"1e-99999999999", f64(0.0)},
        {"123456789012345678901234567890", f64(1.2345678901234568e29)},
    };
    for (const auto& [text, want] : cases) {
        const auto r = parse(text);
        ASSERT_TRUE(r.value.has_value()) << text << ": " << r.error;
        // Checking the variant index makes the alternative part of the expectation, not only the
        // numeric value.
        EXPECT_EQ(r.value->v.index(), want.v.index()) << text;
        EXPECT_EQ(*r.value, want) << text;
    }
}

// Short decimals take a quicker conversion than long ones; both must give the
// nearest double, bit for bit the standard library's answer.
TEST(JsonParse, FloatsAreTheNearestDoubleWhateverTheirLength) {
    // Hand-picked literals come first; generated ones are appended below.
    std::vector<std::string> literals = {
        "9007199254740993.0", "9007199254740992.0", "0.000000000000000000001", "1e22", "1e23",
        "1.5e-22", "123456789.123456789", "4.35", "0.3", "-13.377704", "52.516275e-5",
        "1234567890123456789.0", "12345678901234567890.0", "1.00000000000000011102230246251565404236316680908203125",
    };
    // A fixed-seed xorshift generator, so the same literals are produced on every run.
    std::uint64_t state = 88172645463325252ULL;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t r = next();
        // Coordinates and lengths written shortest, and digit strings of every
        // length with fractions and exponents.
        const double coordinate = static_cast<double>(r % 3600000000ULL) / 1e7 - 180.0 +
                                  static_cast<double>(next() % 1000) * 1e-13;
        // shortest_chars fills buf and returns the end pointer, so the literal is the range [buf,
        // end). The coordinate lies from -180 up to just under 180 degrees, with a tiny offset
        // that lengthens its digits.
        const char* end = vesk::json::detail::shortest_chars(buf, coordinate);
        literals.emplace_back(static_cast<const char*>(buf), end);
        // Up to 17 digits. A single digit gets a leading 0 so that there is room for a point
        // strictly inside the string.
        std::string digits = std::to_string(next() % 100000000000000000ULL);
        if (digits.size() == 1) digits.insert(0, "0");
        // The point goes after position 1 to size-1. For example, "12345" with r % 4 == 2 inserts
        // at index 3 and gives "123.45".
        digits.insert(static_cast<std::size_t>(r % (digits.size() - 1)) + 1, ".");
        // Every third literal gets an exponent from -30 to 29.
        if (r % 3 == 0) digits += "e" + std::to_string(static_cast<int>(r % 60) - 30);
        literals.push_back(digits);
    }
    // Up to 19 digits at every power of ten a double reaches.
    for (int power = -345; power <= 310; ++power) {
        // Six literals per power, spanning underflow to overflow; the ones strtod reports as out
        // of range are skipped below.
        for (int k = 0; k < 6; ++k) {
            std::string digits = std::to_string(next() % 10000000000000000000ULL);
            // Keeps 1 to all of the digits, so mantissa lengths vary from 1 to 19.
            digits.resize(1 + next() % digits.size());
            // A leading zero is replaced so that the mantissa neither starts with 0 nor is zero.
            if (digits[0] == '0') digits[0] = '7';
            literals.push_back(digits + "e" + std::to_string(power));
        }
    }
    for (const auto& text : literals) {
        // The C library's reading, exact, as the reference; out of range is left out.
        errno = 0;
        // errno is cleared first because strtod sets it only on a range error and never resets it.
        const double want = std::strtod(text.c_str(), nullptr);
        if (errno == ERANGE) continue;
        const auto r = parse(text);
        ASSERT_TRUE(r.value.has_value()) << text;
        ASSERT_TRUE(r.value->is_f64()) << text;
        // Comparing bit patterns demands the exact same double and tells -0.0 from 0.0.
        EXPECT_EQ(vesk::json::bit_cast<std::uint64_t>(std::get<double>(r.value->v)), vesk::json::bit_cast<std::uint64_t>(want))
            << text;
        // Followed by more text, the digits are read a word at a time.
        const auto in_list = parse("[" + text + ",1234567,\"x\"]");
        ASSERT_TRUE(in_list.value.has_value()) << text;
        EXPECT_EQ(vesk::json::bit_cast<std::uint64_t>(std::get<double>(in_list.value->as_array()->front().v)),
                  vesk::json::bit_cast<std::uint64_t>(want))
            << text;
        // Literals that already carry a sign are not negated again.
        if (text[0] == '-') continue;
        const auto negative = parse("-" + text);
        ASSERT_TRUE(negative.value.has_value()) << text;
        EXPECT_EQ(std::get<double>(negative.value->v), -want) << text;
    }
}

TEST(JsonParse, StringsDecodeEscapesAndSurrogatePairs) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
        {R"("\u0000")", std::string(1, '\0')},
        {"\"\xe2\x82\xac plain\"", "\xe2\x82\xac plain"},
    };
    for (const auto& [text, want] : cases) {
        const auto r = parse(text);
        ASSERT_TRUE(r.value.has_value()) << text << ": " << r.error;
        ASSERT_NE(r.value->as_string(), nullptr);
        EXPECT_EQ(*r.value->as_string(), want) << text;
    }
}

TEST(JsonParse, ObjectsAreOrderedAndLaterKeyWins) {
    // The text has "b" twice and padding, including \r\n\t, around the object. Only the last "b"
    // is kept, and its earlier nested array is discarded.
    const auto r = parse(" {\"b\": [1, {\"z\": null}], \"a\": true, \"b\": \"again\"} \r\n\t");
    ASSERT_TRUE(r.value.has_value()) << r.error;
    const Object want{{"a", true}, {"b", "again"}};
    EXPECT_EQ(*r.value, Value(want));
    // The output lists keys in key order, not in the order of the text, so "a" precedes "b".
    EXPECT_EQ(vesk::json::to_string(*r.value), R"({"a":true,"b":"again"})");
    ASSERT_NE(r.value->find("a"), nullptr);
    EXPECT_EQ(r.value->find("missing"), nullptr);
}

TEST(JsonParse, NestingStopsAtTheLimitWithoutDeepRecursion) {
    // Each object level adds the five characters {"k": while each array level adds one bracket,
    // which is why the two kinds fail at different columns.
    const auto nested = [](std::size_t depth, char open, char close) {
        std::string s;
        for (std::size_t i = 0; i < depth; ++i) s += open == '{' ? "{\"k\":" : std::string(1, open);
        s += "0";
        s += std::string(depth, close);
        return s;
    };
    EXPECT_TRUE(parse(nested(128, '[', ']')).value.has_value());
    EXPECT_TRUE(parse(nested(128, '{', '}')).value.has_value());
    // The limit is 128 levels. The 129th '[' is at column 129, and for objects the 129th '{' is at
    // 128 * 5 + 1 = 641.
    EXPECT_EQ(parse(nested(129, '[', ']')).error, "recursion limit exceeded at line 1 column 129");
    EXPECT_EQ(parse(nested(129, '{', '}')).error, "recursion limit exceeded at line 1 column 641");
    // Far deeper than any stack could take by recursion.
    EXPECT_EQ(parse(std::string(1000000, '[')).error, "recursion limit exceeded at line 1 column 129");
}

TEST(JsonParse, EveryCutOfADocumentFailsCleanly) {
    // No prefix of a valid text reads past its end or is accepted by mistake.
    const std::string doc =
        "{\"a\":[1,-2,3.5e-3,true,false,null,\"x\\u00e9\\uD83D\\uDE00\\n\"],\"b\":{\"c\":{}},\"d\":[]}";
    ASSERT_TRUE(parse(doc).value.has_value());
    // n stops short of the full length, and n == 0 covers the empty text.
    for (std::size_t n = 0; n < doc.size(); ++n) {
        const std::string cut = doc.substr(0, n);  // its own allocation, so overreads are caught
        const auto r = parse(cut);
        EXPECT_FALSE(r.value.has_value()) << cut;
        // Every failure, whatever its kind, still carries a position.
        EXPECT_NE(r.error.find(" at line 1 column "), std::string::npos) << cut;
    }
}

TEST(JsonParse, ValueAccessorsConvertOnlyWhatFits) {
    // Conversions succeed only when the value fits the target. 2^63 exceeds int64 and -1 has no
    // uint64 form. A whole double such as 2.0 is still not an integer, while integers do convert
    // to f64, and a string converts to nothing.
    EXPECT_EQ(Value(std::uint64_t{5}).as_i64(), 5);
    EXPECT_EQ(Value(std::uint64_t{1} << 63).as_i64(), std::nullopt);
    EXPECT_EQ(Value(std::int64_t{-1}).as_u64(), std::nullopt);
    EXPECT_EQ(Value(2.0).as_i64(), std::nullopt);
    EXPECT_EQ(Value(std::int64_t{-3}).as_f64(), -3.0);
    EXPECT_EQ(Value("x").as_f64(), std::nullopt);
}

TEST(JsonUtf8, ValidatesAndTrimsUnicodeSpace) {
    const std::pair<std::string, bool> utf8[] = {
        {"", true},
        {"plain ascii text that is longer than eight bytes", true},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"\xc3", false},
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"abcdefgh\x80", false},
        {"\xff", false},
    };
    // Truncated, overlong, surrogate and out-of-range sequences, and stray bytes, all make the
    // text invalid, including a bad byte after an eight-byte ASCII run.
    for (const auto& [text, ok] : utf8) EXPECT_EQ(vesk::json::valid_utf8(text), ok) << text;

    // Multi-byte Unicode space characters are trimmed from both ends like ASCII space. A
    // zero-width space at the start and a space between letters are kept.
    const std::pair<std::string, std::string> trims[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  {} ", "{}"},
        {"\xc2\xa0\xe3\x80\x80{\"a\":1}\xe2\x80\xa8\xc2\x85", "{\"a\":1}"},
        {"\xe2\x80\x8b{}", "\xe2\x80\x8b{}"},  // zero-width space is not white space
        {"a b", "a b"},
    };
    for (const auto& [text, want] : trims) EXPECT_EQ(vesk::json::trim_unicode_space(text), want) << text;
}

TEST(JsonUtf8, DecodesOneCharacterAndRefusesWhatIsNotWellFormed) {
    // One decode_utf8 call: the text, the byte offset to decode at, the expected length and the
    // expected code point.
    struct Case {
        std::string text;
        std::size_t at;
        std::size_t length;  // 0: not well-formed there
        std::uint32_t cp;
    };
    const Case cases[] = {
        {"A", 0, 1, 'A'},
        {"x\xc3\xa9", 1, 2, 0xE9},
        {"\xe2\x82\xac", 0, 3, 0x20AC},
        {"\xf0\x9f\x98\x80", 0, 4, 0x1F600},
        {"\xf4\x8f\xbf\xbf", 0, 4, 0x10FFFF},
        {"\xe2\x82", 0, 0, 0},          // cut short
        {"\xe0\x80\x80", 0, 0, 0},      // overlong
        {"\xed\xb0\x80", 0, 0, 0},      // surrogate
        {"\xf4\x90\x80\x80", 0, 0, 0},  // beyond U+10FFFF
        {"\xa9", 0, 0, 0},              // a continuation byte alone
        {"ab", 2, 0, 0},                // past the end
    };
    // A refused sequence returns length 0 and must leave cp reading 0.
    for (const Case& c : cases) {
        std::uint32_t cp = 0;
        EXPECT_EQ(vesk::json::decode_utf8(c.text, c.at, cp), c.length) << c.text;
        EXPECT_EQ(cp, c.cp) << c.text;
    }
    // Characters, not bytes; the first bad byte is named.
    EXPECT_EQ(vesk::json::utf8_characters("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 4u);
    // "ok " takes bytes 0 to 2, the two-byte character 3 and 4, and the space 5, so the cut
    // sequence starts at zero-based byte 6.
    EXPECT_EQ(vesk::json::utf8_fault("ok \xc3\xa9 \xe2\x82"), "not UTF-8 at byte 6");
    EXPECT_EQ(vesk::json::utf8_fault("ok"), "");
    // A sequence cut short at the end is not white space and stays.
    EXPECT_EQ(vesk::json::trim_unicode_space("{} \xe2\x80"), "{} \xe2\x80");
}

}  // namespace
