// The flat answer document against the tree parser: the same texts accepted,
// the same faults, the same values; and its views over a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/json_suite.h"
#include "json/document.h"
#include "json/parse.h"
#include "json/writer.h"

namespace {

namespace fs = std::filesystem;
using namespace vesk::json;

// The binary read keeps every byte of the suite file.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Both readers agree on `text`: both accept it with equal values, or both
// reject it with the same fault at the same place.
void expect_same_as_tree(const std::string& text, const std::string& name) {
    // parse builds the tree, and parse_document builds the flat document over the same text.
    const ParseResult tree = parse(text);
    const DocumentResult doc = parse_document(text);
    // Both must accept the text or both must reject it.
    ASSERT_EQ(doc.document.has_value(), tree.value.has_value()) << name << ": " << tree.error << doc.error;
    if (tree.value) {
        // The document turned into a tree must equal the tree and must write the same text.
        EXPECT_EQ(doc.document->to_value(), *tree.value) << name;
        EXPECT_EQ(to_string(doc.document->to_value()), to_string(*tree.value)) << name;
    } else {
        // On rejection the messages, place included, must be equal.
        EXPECT_EQ(doc.error, tree.error) << name;
    }
}

TEST(JsonDocument, AgreesWithTheTreeParserOnTheWholeSuite) {
    VESK_NEED_JSON_SUITE();
    const fs::path dir = vesk::test::json_suite_dir();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const fs::path& p : files) expect_same_as_tree(read_file(p), p.filename().string());
}

TEST(JsonDocument, AgreesWithTheTreeParserOnFaultsAndEdges) {
    // 128 and 129 nested arrays are one level apart, so a depth limit the two readers drew in
    // different places would show.
    const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
    const std::string too_deep = std::string(129, '[') + std::string(129, ']');
    // 130 nested objects test depth through objects as well as through arrays.
    const std::string deep_objects = [] {
        std::string s;
        for (int i = 0; i < 130; ++i) s += R"({"a":)";
        return s + "1" + std::string(130, '}');
    }();
    // The texts cover empty and truncated input, bad escapes, lone and reversed surrogates, raw
    // control and non-UTF-8 bytes, malformed numbers, trailing text, out-of-range floats, the
    // 64-bit integer limits on both sides, and duplicate and odd keys. The last two are built with
    // explicit lengths, 7 and 4, so their NUL bytes stay in the text.
    const std::vector<std::string> texts = {
        "", " ", "nul", "tru", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "{\"a\":1", "[\"abc",
        "\"\\x\"", "\"\\uD800\"", "\"\\uDC00\\uD800\"", "\"a\x01\"", "\"\xff\"", "\"\xc3\"", "01", "-", "1.", "1e",
        "1e+", "-01", "[1]x", "{} {}", "\t[ 1 , 2 ]\r\n", "[-0, -0.0, 0e0, 1E400, -1e-400, 1e-320]",
        "[9223372036854775807, 9223372036854775808, -9223372036854775808, -9223372036854775809]",
        "[18446744073709551615, 18446744073709551616]",
        R"({"a":1,"a":2,"b":{"a":3},"a":[4]})", R"({"":0,"\u0000":1,"é":2,"\"":3})",
        R"(["\u00e9\ud83d\ude00\n\t\\\/ plain", "", "\u0000"])", deep_ok, too_deep, deep_objects,
        std::string("[\"a\0b\"]", 7), std::string("[1]\0", 4),
    };
    for (const std::string& t : texts) expect_same_as_tree(t, t);
}

TEST(JsonDocument, ViewsReadMembersElementsAndNumbers) {
    const std::string text =
        R"({"n":null,"t":true,"f":false,"i":-42,"u":18446744073709551615,"x":-0.0,"d":2.5,)"
        R"("s":"plain","e":"caf\u00e9 \"q\"","a":[1,[2,3],{"k":[]},"z"],"o":{},"dup":1,"dup":{"v":2},)"
        R"("last":7})";
    const DocumentResult r = parse_document(text);
    ASSERT_TRUE(r.document) << r.error;
    const View root = r.document->root();
    ASSERT_TRUE(root.is_object());
    // 14 members, because the repeated dup counts twice.
    EXPECT_EQ(root.size(), 14u);

    EXPECT_TRUE(root.find("n")->is_null());
    EXPECT_EQ(root.find("t")->as_bool(), true);
    EXPECT_EQ(root.find("f")->as_bool(), false);
    EXPECT_EQ(root.find("i")->as_i64(), -42);
    // Integers read only as kinds that can hold them: -42 has no u64, and the u64 maximum has no
    // i64.
    EXPECT_EQ(root.find("i")->as_u64(), std::nullopt);
    EXPECT_EQ(root.find("u")->as_u64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(root.find("u")->as_i64(), std::nullopt);
    // -0.0 keeps its sign through f64.
    EXPECT_TRUE(std::signbit(root.find("x")->f64()));
    EXPECT_EQ(root.find("d")->as_f64(), 2.5);
    EXPECT_EQ(root.find("d")->as_i64(), std::nullopt);
    // An integer reads as a double, but a fraction does not read as an integer.
    EXPECT_EQ(root.find("i")->as_f64(), -42.0);
    EXPECT_EQ(root.find("s")->as_string(), "plain");
    // as_string gives the decoded bytes: the escape for é becomes its two UTF-8 bytes, and the
    // escaped quotes become plain quotes.
    EXPECT_EQ(root.find("e")->as_string(), "caf\xc3\xa9 \"q\"");
    EXPECT_EQ(root.find("s")->as_f64(), std::nullopt);
    EXPECT_EQ(root.find("d")->as_string(), std::nullopt);
    // A missing key gives nullopt rather than a null view.
    EXPECT_EQ(root.find("missing"), std::nullopt);

    // A repeated key: find gives the later value, the members list keeps both.
    EXPECT_EQ(root.find("dup")->find("v")->as_i64(), 2);
    std::vector<std::string> keys;
    // members yields the keys in text order.
    for (const auto& [k, v] : root.members()) keys.emplace_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"n", "t", "f", "i", "u", "x", "d", "s", "e", "a", "o", "dup", "dup", "last"}));
    // Members after nested containers are found past them.
    EXPECT_EQ(root.find("last")->as_i64(), 7);

    const View a = *root.find("a");
    ASSERT_EQ(a.size(), 4u);
    std::vector<std::string> written;
    // elements yields each element in order, with nested containers kept whole.
    for (const View e : a.elements()) written.push_back(to_string(e.to_value()));
    EXPECT_EQ(written, (std::vector<std::string>{"1", "[2,3]", R"({"k":[]})", R"("z")"}));
    EXPECT_EQ(root.find("o")->size(), 0u);
    EXPECT_EQ(root.find("o")->members().begin(), root.find("o")->members().end());

    // Containers read as other kinds give nothing rather than failing.
    EXPECT_EQ(a.find("k"), std::nullopt);
    // elements of an object and members of an array are empty ranges, and the size of a string is
    // 0.
    EXPECT_EQ(root.elements().size(), 0u);
    EXPECT_EQ(a.members().size(), 0u);
    EXPECT_EQ(root.find("s")->size(), 0u);
    EXPECT_EQ(root.find("s")->elements().begin(), root.find("s")->elements().end());
}

TEST(JsonDocument, StringsWithoutEscapesAreReadInPlace) {
    const std::string text = R"(["in place","un\nescaped"])";
    const DocumentResult r = parse_document(text);
    ASSERT_TRUE(r.document);
    auto it = r.document->root().elements().begin();
    // The first string has no escapes, so its view points into the text at offset 2, just past the
    // opening bracket and quote.
    const std::string_view plain = *(*it).as_string();
    const std::string_view escaped = *(*++it).as_string();
    EXPECT_EQ(plain.data(), text.data() + 2);
    EXPECT_EQ(escaped, "un\nescaped");
    // The escaped string is decoded into storage outside the text's bytes.
    EXPECT_TRUE(escaped.data() < text.data() || escaped.data() >= text.data() + text.size());
}

}  // namespace
