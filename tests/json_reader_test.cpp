/*
 * Checks the Reader, which maps JSON text onto C++ structs through a table of Field callbacks.
 * read_record accepts either an object keyed by field name or an array whose elements fill the
 * fields in table order, and it calls each field's lambda with the Reader at that value. The
 * Sample record covers a required field, nullable and range-checked integers, an enum read by
 * variant name, and a string sequence. fault_of turns each text into "accepted" or its error, so
 * the expected messages, positions included, can be compared directly. Lower-level reads and the
 * bounds of the sized integer readers are checked too.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"

namespace {

using vesk::json::Field;
using vesk::json::Reader;
using vesk::json::read_text;

// Read from the index unit_variant returns into kDirs.
enum class Dir { North, South };

// Members not set by the text keep these defaults.
struct Sample {
    std::int64_t at = 0;  // required
    double x = 1.0;
    std::optional<std::uint32_t> n;
    bool flag = false;
    std::string name = "none";
    Dir dir = Dir::North;
    std::vector<std::string> tags;
};

// Each Field holds a key, a required flag and a callback that stores into s by reference.
// read_record dispatches the callbacks by key in object form, or by table position in array form.
Sample read_sample(Reader& r) {
    Sample s;
    // Index 1 means South; any other index means North.
    static constexpr std::array<std::string_view, 2> kDirs = {"north", "south"};
    Field fields[] = {
        {"at", true, [&](Reader& rr) { s.at = rr.i64(); }},
        {"x", false, [&](Reader& rr) { s.x = rr.f64(); }},
        {"n", false,
         [&](Reader& rr) {
             // A null clears n, while any other value must be an integer that fits u32.
             if (rr.take_null()) s.n.reset();
             else s.n = rr.u32();
         }},
        {"flag", false, [&](Reader& rr) { s.flag = rr.boolean(); }},
        {"name", false, [&](Reader& rr) { s.name = rr.string(); }},
        {"dir", false, [&](Reader& rr) { s.dir = rr.unit_variant(kDirs) == 1 ? Dir::South : Dir::North; }},
        {"tags", false, [&](Reader& rr) { s.tags = rr.sequence<std::string>([](Reader& e) { return e.string(); }); }},
    };
    // "Sample" is the name used in messages such as "expected struct Sample".
    vesk::json::read_record(r, "Sample", fields);
    return s;
}

// Success maps to "accepted", so each case compares a single string.
std::string fault_of(const std::string& text) {
    std::string error;
    const auto s = read_text<Sample>(text, read_sample, error);
    return s ? "accepted" : error;
}

TEST(JsonReader, ReadsObjectAndArrayForms) {
    std::string error;
    // Keys come in any order. The unknown "other" key is skipped with its nested value, "dir" is
    // given as the single-key object form, and the integer 2 is accepted for the f64 field.
    const auto a = read_text<Sample>(
        R"( {"tags":["p","q"],"dir":{"south":null},"name":"n\u00e9","flag":true,"n":7,"x":2,"at":-5,"other":{"deep":[1,{"a":null}]}} )",
        read_sample, error);
    ASSERT_TRUE(a.has_value()) << error;
    EXPECT_EQ(a->at, -5);
    EXPECT_EQ(a->x, 2.0);
    EXPECT_EQ(a->n, 7u);
    EXPECT_TRUE(a->flag);
    EXPECT_EQ(a->name, "n\xc3\xa9");
    EXPECT_EQ(a->dir, Dir::South);
    EXPECT_EQ(a->tags, (std::vector<std::string>{"p", "q"}));

    // The array form fills at, x and n in table order from three elements.
    const auto b = read_text<Sample>("[9, 0.5, null]", read_sample, error);
    ASSERT_TRUE(b.has_value()) << error;
    EXPECT_EQ(b->at, 9);
    EXPECT_EQ(b->x, 0.5);
    EXPECT_EQ(b->n, std::nullopt);
    EXPECT_EQ(b->name, "none");  // fields after the last element keep their defaults

    // Here "dir" is the bare-string variant form.
    const auto c = read_text<Sample>(R"([1,1,1,false,"s","north",[]])", read_sample, error);
    ASSERT_TRUE(c.has_value()) << error;
    EXPECT_EQ(c->dir, Dir::North);
}

TEST(JsonReader, RecordFaults) {
    // A missing field is reported at the closing brace, and a duplicate at the end of its repeated
    // key. Whole floats such as 5000.0 are refused for i64, out-of-range integers give "invalid
    // value" rather than "invalid type", and a number where a variant is expected gives only
    // "expected value".
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "missing field `at` at line 1 column 2"},
        {R"({"x":1})", "missing field `at` at line 1 column 7"},
        {R"({"at":1,"at":2})", "duplicate field `at` at line 1 column 12"},
        {"[]", "invalid length 0, expected struct Sample with 7 elements at line 1 column 2"},
        {"[1,2,3,true,\"s\",\"south\",[],4]", "trailing characters at line 1 column 28"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
        {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
        {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        {R"({"at":"north"})", "invalid type: string \"north\", expected i64 at line 1 column 13"},
        {R"({"at":5000.0})", "invalid type: floating point `5000.0`, expected i64 at line 1 column 12"},
        {R"({"at":2500.5})", "invalid type: floating point `2500.5`, expected i64 at line 1 column 12"},
        {R"({"at":1e300})", "invalid type: floating point `1e300`, expected i64 at line 1 column 11"},
        {R"({"at":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 25"},
        {R"({"at":1,"n":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {R"({"at":1,"n":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        {R"({"at":1,"n":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
        {R"({"at":1,"x":[1]})", "invalid type: sequence, expected f64 at line 1 column 12"},
        {R"({"at":1,"x":{}})", "invalid type: map, expected f64 at line 1 column 12"},
        {R"({"at":1,"x":null})", "invalid type: null, expected f64 at line 1 column 16"},
        {R"({"at":1,"flag":null})", "invalid type: null, expected a boolean at line 1 column 19"},
        {R"({"at":1,"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 16"},
        {R"({"at":1,"name":[]})", "invalid type: sequence, expected a string at line 1 column 15"},
        {R"({"at":1,"name":true})", "invalid type: boolean `true`, expected a string at line 1 column 19"},
        {R"({"at":1,"tags":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 18"},
        {R"({"at":1,"tags":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 21"},
        {R"({"at":1,"dir":"east"})", "unknown variant `east`, expected `north` or `south` at line 1 column 20"},
        {R"({"at":1,"dir":{"east":null}})", "unknown variant `east`, expected `north` or `south` at line 1 column 21"},
        {R"({"at":1,"dir":{"north":1}})", "invalid type: integer `1`, expected unit at line 1 column 24"},
        {R"({"at":1,"dir":5})", "expected value at line 1 column 15"},
        {R"({"at":1,"x":1,})", "trailing comma at line 1 column 15"},
        {R"({"at":1 "x":1})", "expected `,` or `}` at line 1 column 9"},
        {R"({"at" 1})", "expected `:` at line 1 column 7"},
        {R"({"at":1} [)", "trailing characters at line 1 column 10"},
        // Unknown keys are skipped, but their values are still checked.
        {R"({"at":1,"other":[1,}]})", "expected value at line 1 column 20"},
        {R"({"at":1,"other":"a)", "EOF while parsing a string at line 1 column 18"},
        {"{\"at\":1,\n\"other\":tru}", "expected ident at line 2 column 12"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(fault_of(text), want) << text;
}

TEST(JsonReader, SkippedDeepNestingIsRefusedNotACrash) {
    // The prefix {"at":1,"other": is 16 characters, and the record is already one level deep. So
    // the 128th '[', at column 16 + 128 = 144, is level 129, which exceeds the limit.
    std::string deep = R"({"at":1,"other":)";
    deep += std::string(100000, '[');
    deep += std::string(100000, ']');
    deep += "}";
    EXPECT_EQ(fault_of(deep), "recursion limit exceeded at line 1 column 144");

    // Within the limit a skipped value is fine; the record itself is one level.
    std::string ok = R"({"at":1,"other":)";
    // 127 brackets plus the record make exactly 128 levels.
    ok += std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_EQ(fault_of(ok), "accepted");
}

TEST(JsonReader, ValuesObjectsAndSequences) {
    // peek reports the next kind without consuming it. next_element returns false at the closing
    // bracket, and finish reads to the end.
    Reader r(R"( [ {"b":1,"a":[true,null,"x"],"b":2.5}, {"k":-3} ] )");
    EXPECT_EQ(r.peek(), Reader::Kind::Array);
    r.begin_array();
    ASSERT_TRUE(r.next_element());
    const vesk::json::Value v = r.value();
    // As with parse, the second "b" replaces the first, and keys come out in key order.
    EXPECT_EQ(vesk::json::to_string(v), R"({"a":[true,null,"x"],"b":2.5})");
    ASSERT_TRUE(r.next_element());
    const vesk::json::Object o = r.object();
    EXPECT_EQ(o.at("k"), vesk::json::Value(std::int64_t{-3}));
    EXPECT_FALSE(r.next_element());
    r.finish();
    EXPECT_EQ(r.line(), 1u);
    // The text is 51 characters, so column 51 shows that finish also consumed the trailing space.
    EXPECT_EQ(r.column(), 51u);

    std::string error;
    const auto ids = read_text<std::vector<std::string>>(
        "[\"a\",1]", [](Reader& rr) { return rr.sequence<std::string>([](Reader& e) { return e.string(); }); },
        error);
    EXPECT_FALSE(ids.has_value());
    EXPECT_EQ(error, "invalid type: integer `1`, expected a string at line 1 column 6");

    // u8 accepts 0 and 255, and the fault is reported at the first element out of range.
    const auto u8s = read_text<std::vector<std::uint8_t>>(
        "[0,255,300]", [](Reader& rr) { return rr.sequence<std::uint8_t>([](Reader& e) { return e.u8(); }); },
        error);
    EXPECT_FALSE(u8s.has_value());
    EXPECT_EQ(error, "invalid value: integer `300`, expected u8 at line 1 column 10");

    // "-0" is an integer zero, so it fits u32.
    EXPECT_EQ(read_text<std::uint32_t>("-0", [](Reader& rr) { return rr.u32(); }, error), 0u);

    const auto big = read_text<std::uint64_t>("18446744073709551615", [](Reader& rr) { return rr.u64(); }, error);
    EXPECT_EQ(big, 18446744073709551615ULL);
    const auto neg = read_text<std::uint64_t>("-1", [](Reader& rr) { return rr.u64(); }, error);
    EXPECT_FALSE(neg.has_value());
    // The largest uint64 fits u64, but any negative integer is an invalid value for it.
    EXPECT_EQ(error, "invalid value: integer `-1`, expected u64 at line 1 column 2");
}

TEST(JsonReader, FoundStringsAreSpelledWithEscapes) {
    std::string error;
    const auto r = read_text<double>(R"("a\"b\\c\nd\u0001")", [](Reader& rr) { return rr.f64(); }, error);
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(error, R"(invalid type: string "a\"b\\c\nd\u{1}", expected f64 at line 1 column 18)");
}

}  // namespace
