#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "json/bits.h"
#include "json/parse.h"
#include "json/shortest.h"
#include "json/writer.h"

namespace {

using vesk::json::Array;
using vesk::json::Object;
using vesk::json::Value;
using vesk::json::Writer;

std::string f64_text(double d) {
    std::string out;
    vesk::json::write_f64(out, d);
    return out;
}

TEST(JsonWriter, FloatsUseShortestDigitsInDecimalOrScientificForm) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {25.0, "25.0"},
        {-3.0, "-3.0"},
        {12.34, "12.34"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.00001, "0.00001"},
        {0.0001234, "0.0001234"},
        {1e-6, "1e-6"},
        {1.234e-7, "1.234e-7"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {-2.5e20, "-2.5e20"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {2500.5, "2500.5"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [d, want] : cases) EXPECT_EQ(f64_text(d), want) << want;
}

TEST(JsonWriter, FloatsReadBackExactly) {
    // Every written finite double parses back to the same bits.
    const double samples[] = {0.1 + 0.2, 1e-300, 123456.789e10, 6.02214076e23, -1.0 / 7.0, 4.9406564584124654e-324,
                              2.2250738585072009e-308, 9007199254740993.0, 1e21, 1e22, 299792458.0};
    for (const double d : samples) {
        const auto r = vesk::json::parse(f64_text(d));
        ASSERT_TRUE(r.value.has_value()) << f64_text(d);
        EXPECT_EQ(*r.value->as_f64(), d) << f64_text(d);
    }
}

// The digits written where the C++ library lacks floating-point to_chars must
// be those it writes where it has them, or events differ between targets.
TEST(JsonWriter, OwnShortestDigitsMatchTheLibrarys) {
#if defined(__cpp_lib_to_chars)
    std::vector<double> samples = {0.0, -0.0, 1.0, 0.1, 0.3, 1e-5, 1e-4, 1.5e-5, 123456.0, 1e15, 1e16, 1e17, 1e21, 1e22,
                                   1e23, 5e-324, 2.2250738585072014e-308, 2.225073858507201e-308,
                                   1.7976931348623157e308, 9007199254740993.0, 4.35, 2.5, 0.5, 1e100, 1e-100};
    // Powers of two, where the gap below a double is half the gap above.
    for (int e = -1074; e <= 1023; ++e) samples.push_back(std::ldexp(1.0, e));
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 50000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double d = vesk::json::bit_cast<double>(state);
        if (std::isfinite(d)) samples.push_back(d);
        // Coordinates and lengths, as events carry them.
        samples.push_back(static_cast<double>(state % 3600000000ULL) / 1e7 - 180.0);
        samples.push_back(static_cast<double>(state % 100000000ULL) / 1000.0);
    }
    for (const double d : samples) {
        char want[64];
        char got[vesk::json::detail::kShortestChars];
        std::string w(want, std::to_chars(want, want + sizeof want, d).ptr);
        ASSERT_EQ(std::string(got, vesk::json::detail::shortest_chars(got, d)), w);
        w.assign(want, std::to_chars(want, want + sizeof want, d, std::chars_format::scientific).ptr);
        ASSERT_EQ(std::string(got, vesk::json::detail::shortest_scientific_chars(got, d)), w);
    }
#else
    GTEST_SKIP() << "no floating-point to_chars in this C++ library to compare with";
#endif
}

#if defined(__cpp_lib_to_chars)
// The writer's form built from the C++ library's shortest digits: decimal when
// 0.d1..dn x 10^k has -5 < k <= 16 (".0" on a whole number), scientific otherwise.
std::string library_form(double d) {
    if (!std::isfinite(d)) return "null";
    char sci[64];
    const char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    std::string sign, digits;
    const char* p = sci;
    if (*p == '-') {
        sign = "-";
        ++p;
    }
    for (; *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    const int k = std::atoi(std::string(p + 1, end).c_str()) + 1;
    const int n = static_cast<int>(digits.size());
    if (n <= k && k <= 16) return sign + digits + std::string(static_cast<std::size_t>(k - n), '0') + ".0";
    if (0 < k && k <= 16) return sign + digits.substr(0, k) + "." + digits.substr(k);
    if (-5 < k && k <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-k), '0') + digits;
    return sign + digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + "e" + std::to_string(k - 1);
}
#endif

// The writer's digits are the library's shortest digits, in every magnitude
// and at the edges where the nearest or the even digit decides.
TEST(JsonWriter, WrittenFloatsHaveTheLibrarysShortestDigits) {
#if defined(__cpp_lib_to_chars)
    std::vector<double> samples = {1e-5, 1.5e-5, 2e-5, 9.999999999999999e-5, 1e-4, 0.1, 0.5, 0.3, 2.5, 4.35,
                                   1.0 / 3.0, 2.0 / 3.0, 99.99999999999999, 4503599627370495.5,
                                   4503599627370497.0, 9007199254740991.0, 9007199254740992.0, 123456.7890123};
    // Powers of two and their neighbours, where the gap below a double is half the gap above.
    for (int e = -70; e <= 60; ++e) {
        const double p = std::ldexp(1.0, e);
        samples.insert(samples.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), -p});
    }
    // Every binary exponent, subnormals included, each with its own power of
    // ten from the table: the smallest, largest, odd and even significands.
    for (std::uint64_t biased = 0; biased < 0x7FF; ++biased) {
        for (const std::uint64_t fraction : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{1} << 51,
                                             (std::uint64_t{1} << 52) - 1, (std::uint64_t{1} << 52) - 2}) {
            samples.push_back(vesk::json::bit_cast<double>(biased << 52 | fraction));
        }
    }
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 40000; ++i) {
        const double unit = static_cast<double>(next() >> 11) / 9007199254740992.0;
        // Any mantissa in every decade from 1e-6 to 1e17.
        samples.push_back((1.0 + unit) * std::pow(10.0, static_cast<double>(next() % 24) - 6.0));
        // Distances and times as the fix loop computes them, and coordinates.
        samples.push_back(static_cast<double>(next() % 100000000) / 1000.0 * (1.0 + 1e-9 * unit));
        samples.push_back(static_cast<double>(next() % 3600000000ULL) / 1e7 - 180.0);
        // Short decimals, and halfway points between short decimals.
        samples.push_back(static_cast<double>(next() % 1000000) / 100.0 + 0.005);
        samples.push_back(1.0 / static_cast<double>(next() % 10000 + 1));
        samples.push_back(vesk::json::bit_cast<double>(next()));
    }
    for (const double d : samples) ASSERT_EQ(f64_text(d), library_form(d)) << vesk::json::bit_cast<std::uint64_t>(d);
#else
    GTEST_SKIP() << "no floating-point to_chars in this C++ library to compare with";
#endif
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControls) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"/ \x7f \xc3\xa9 \xf0\x9f\x98\x80", "\"/ \x7f \xc3\xa9 \xf0\x9f\x98\x80\""},
        {"", "\"\""},
    };
    for (const auto& [s, want] : cases) {
        std::string out;
        vesk::json::write_string(out, s);
        EXPECT_EQ(out, want);
        // What is written reads back unchanged.
        const auto r = vesk::json::parse(out);
        ASSERT_TRUE(r.value && r.value->as_string());
        EXPECT_EQ(*r.value->as_string(), s);
    }
}

TEST(JsonWriter, ValuesAreCompactWithKeysInByteOrder) {
    Object inner{{"b", 2}, {"a", Array{nullptr, true, false}}};
    Object o{{"z", std::uint64_t{18446744073709551615ULL}},
             {"A", std::int64_t{-9223372036854775807LL - 1}},
             {"\xc3\xa9", 1.5},
             {"m", inner},
             {"e", Array{}},
             {"o", Object{}}};
    EXPECT_EQ(vesk::json::to_string(Value(o)),
              R"({"A":-9223372036854775808,"e":[],"m":{"a":[null,true,false],"b":2},"o":{},)"
              R"("z":18446744073709551615,"é":1.5})");
}

TEST(JsonWriter, WriterPlacesCommasAndColons) {
    Writer w;
    w.begin_array();
    w.begin_object().key("a").i64(-1).key("b").u64(2).key("c").f64(3.0).key("d").null().end_object();
    w.begin_array().end_array();
    w.string("s").boolean(true);
    w.begin_object().key("v").value(Value(Array{1, "x"})).key("w").begin_array().f64(NAN).end_array().end_object();
    std::optional<double> none;
    std::optional<double> some = 0.5;
    w.opt(none, [](Writer& ww, double d) { ww.f64(d); });
    w.opt(some, [](Writer& ww, double d) { ww.f64(d); });
    w.end_array();
    EXPECT_EQ(w.str(), R"([{"a":-1,"b":2,"c":3.0,"d":null},[],"s",true,{"v":[1,"x"],"w":[null]},null,0.5])");

    // A reused buffer starts empty.
    Writer again(w.take());
    again.begin_object().end_object();
    EXPECT_EQ(again.str(), "{}");
}

// Keys from running text take the escaping path, literal ones the quick one;
// both give the same JSON, whatever the key's length.
TEST(JsonWriter, KeysFromTextAreEscapedLikeStrings) {
    const std::string long_key(100, 'k');
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"({"plain":1})"},
        {"a\"b\\c", R"({"a\"b\\c":1})"},
        {"tab\there", R"({"tab\there":1})"},
        {"\xc3\xa9t\xc3\xa9", "{\"\xc3\xa9t\xc3\xa9\":1}"},
        {"", R"({"":1})"},
        {long_key, "{\"" + long_key + "\":1}"},
    };
    for (const auto& [key, want] : cases) {
        Writer w;
        w.begin_object().key(key).i64(1).end_object();
        EXPECT_EQ(w.str(), want);
        const std::string_view as_view = key;
        Writer v;
        v.begin_object().key(as_view).i64(1).end_object();
        EXPECT_EQ(v.str(), want);
    }
    Writer literal;
    literal.begin_object().key("plain").i64(1).key("second").begin_array().end_array().end_object();
    EXPECT_EQ(literal.str(), R"({"plain":1,"second":[]})");
}

}  // namespace
