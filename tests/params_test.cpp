/*
 * Tests the readers for the start and free-drive parameter records and for a list of texts. Each
 * reader runs through json::read_text, which takes the whole text, a callback that reads one value
 * from a json::Reader, and an error string to fill on failure. A successful read is checked by
 * writing the record back with write_json: keys come out sorted and unset fields appear with their
 * defaults, so one string comparison covers every field. Faults are compared after fault_of checks
 * for their position suffix and strips it, so the cases stay free of column counts.
 */
#include "core/params.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "wire/records.h"

using vesk::FreeDriveParams;
using vesk::StartParams;
namespace json = vesk::json;

namespace {

// Wraps read_start_params in the callback form read_text expects. Any text left after the record
// is read is reported as trailing characters.
std::optional<StartParams> read_start(std::string_view text, std::string& error) {
    return json::read_text<StartParams>(text, [](json::Reader& r) { return vesk::read_start_params(r); }, error);
}

// Same adapter for read_free_drive_params.
std::optional<FreeDriveParams> read_free(std::string_view text, std::string& error) {
    return json::read_text<FreeDriveParams>(
        text, [](json::Reader& r) { return vesk::read_free_drive_params(r); }, error);
}

// The fault without its " at line L column C" suffix; the whole description must carry one.
std::string fault_of(const std::string& description) {
    // rfind cuts at the last " at line ", so a fault whose own wording contains that phrase keeps
    // it. When the suffix is missing, the test fails here, but the whole text is still returned so
    // the following comparison shows it.
    const auto at = description.rfind(" at line ");
    EXPECT_NE(at, std::string::npos) << description;
    if (at == std::string::npos) return description;
    // Only checked; the cut is made at " at line " whether or not a column follows.
    EXPECT_NE(description.find(" column ", at), std::string::npos) << description;
    return description.substr(0, at);
}

// Renders a record with write_json, so unset fields show up with their default values and can be
// compared as text.
std::string written(const StartParams& p) {
    json::Writer w;
    vesk::write_json(w, p);
    return w.take();
}

std::string written(const FreeDriveParams& p) {
    json::Writer w;
    vesk::write_json(w, p);
    return w.take();
}

// Written form of a default StartParams, in key order: zero alternatives, empty avoid and stops
// lists, "auto" costing, an empty extra map, origin at 0,0, a null heading, "en-US" and
// "kilometers".
constexpr std::string_view kDefaultStart =
    "{\"alternatives\":0,\"avoid\":[],\"costing\":\"auto\",\"extra\":{},\"from\":{\"lat\":0.0,\"lng\":0.0},"
    "\"heading\":null,\"language\":\"en-US\",\"stops\":[],\"units\":\"kilometers\"}";

}  // namespace

// Missing fields, a null heading, unknown keys with nested values, surrounding whitespace and
// short arrays all leave the defaults. "[[0,0],null]" sets from and heading, but only to the
// values they already default to.
TEST(StartParams, TextsThatReadAsTheDefaults) {
    for (std::string_view text : {"{}", " {\"heading\":null} ", "[]", "{\"colour\":\"red\",\"x\":[1,{\"y\":null}]}",
                                  "\t\r\n{}\n", "[[0,0],null]"}) {
        std::string error;
        const auto p = read_start(text, error);
        ASSERT_TRUE(p) << text << ": " << error;
        EXPECT_EQ(written(*p), kDefaultStart) << text;
    }
}

// The object form gives keys in any order. The array form follows declaration order: from,
// heading, stops, costing, language, units, extra, alternatives, avoid. A stop is read as an
// object with id and at, or as a two-element array of id and position. A position is read as [lng,
// lat] or as an object with named coordinates.
TEST(StartParams, FullRecordInBothForms) {
    const char* object_form =
        "{\"avoid\":[\"tolls\",\"Tolls\",\"tolls\"],\"alternatives\":5,\"extra\":{\"z\":[1,2.5],\"a\":{\"b\":null}},"
        "\"units\":\"miles\",\"language\":\"de-DE\",\"costing\":\"truck\","
        "\"stops\":[{\"id\":\"s1\",\"at\":[13.5,52.6]},[\"s2\",{\"lng\":1,\"lat\":2e1}]],"
        "\"heading\":-12.25,\"from\":{\"lat\":52.5,\"lng\":13.4}}";
    const char* array_form =
        "[[13.4,52.5],-12.25,[{\"id\":\"s1\",\"at\":[13.5,52.6]},[\"s2\",{\"lng\":1,\"lat\":2e1}]],"
        "\"truck\",\"de-DE\",\"miles\",{\"z\":[1,2.5],\"a\":{\"b\":null}},5,[\"tolls\",\"Tolls\",\"tolls\"]]";
    // Kept as given: alternatives uncapped and the avoid list not normalised.
    const std::string expected =
        "{\"alternatives\":5,\"avoid\":[\"tolls\",\"Tolls\",\"tolls\"],\"costing\":\"truck\",\"extra\":{\"a\":"
        "{\"b\":null},\"z\":[1,2.5]},\"from\":{\"lat\":52.5,\"lng\":13.4},\"heading\":-12.25,\"language\":"
        "\"de-DE\",\"stops\":[{\"at\":{\"lat\":52.6,\"lng\":13.5},\"id\":\"s1\",\"is_end\":false,\"order_ids\":[],"
        "\"stop_number\":null},{\"at\":{\"lat\":20.0,\"lng\":1.0},\"id\":\"s2\",\"is_end\":false,\"order_ids\":[],"
        "\"stop_number\":null}],\"units\":\"miles\"}";
    // Both forms must write the same text. Extra map keys come out sorted (z before a becomes a
    // before z), 2e1 prints as 20.0, and each stop gains is_end false, empty order_ids and a null
    // stop_number.
    for (const char* text : {object_form, array_form}) {
        std::string error;
        const auto p = read_start(text, error);
        ASSERT_TRUE(p) << error;
        EXPECT_EQ(written(*p), expected);
        EXPECT_EQ(p->alternatives, 5);
        ASSERT_EQ(p->stops.size(), 2u);
        EXPECT_EQ(p->stops[1].id, "s2");
    }
}

// A two-element array is taken as longitude then latitude, matching LngLat's field order. In
// object form, keys may come in any order, and an extra key such as alt is skipped. The bounds
// ±180 and ±90 are inclusive, and exponent forms such as 1E0 and -0.5e-1 read as 1.0 and -0.05.
TEST(StartParams, PositionForms) {
    const struct {
        std::string_view text;
        vesk::LngLat from;
        std::optional<double> heading;
    } cases[] = {
        {"{\"from\":[13.4,52.5]}", {13.4, 52.5}, std::nullopt},
        {"{\"from\":{\"lat\":52.5,\"lng\":13.4}}", {13.4, 52.5}, std::nullopt},
        {"{\"from\":{\"lng\":13.4,\"lat\":52.5,\"alt\":30}}", {13.4, 52.5}, std::nullopt},
        {"[[13.4,52.5],90]", {13.4, 52.5}, 90.0},
        {"{\"from\":[-180,90],\"heading\":400}", {-180.0, 90.0}, 400.0},  // the edges; a heading is not checked
        {"{\"heading\":1e2,\"from\":[1E0,-0.5e-1]}", {1.0, -0.05}, 100.0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto p = read_start(c.text, error);
        ASSERT_TRUE(p) << c.text << ": " << error;
        EXPECT_EQ(p->from, c.from) << c.text;
        EXPECT_EQ(p->heading, c.heading) << c.text;
    }
}

// Empty or whitespace-only text is a fault for this reader. Coordinates are range-checked wherever
// they appear, stops included, and alternatives must fit a u8, so 300, -1 and 2.5 all fail. A
// float in a message always carries a decimal part, so 95 is shown as `95.0`.
TEST(StartParams, Faults) {
    const struct {
        std::string_view text;
        std::string_view fault;
    } cases[] = {
        {"", "EOF while parsing a value"},
        {"  \n ", "EOF while parsing a value"},
        {"{} x", "trailing characters"},
        {"5", "invalid type: integer `5`, expected struct StartParams"},
        {"\"x\"", "invalid type: string \"x\", expected struct StartParams"},
        {"null", "invalid type: null, expected struct StartParams"},
        {"{\"heading\":\"north\"}", "invalid type: string \"north\", expected f64"},
        // A position no vehicle or stop can have would go out in the request bodies.
        {"{\"from\":[13.4,95]}", "invalid value: floating point `95.0`, expected a latitude from -90 to 90"},
        {"{\"from\":{\"lat\":-90.5,\"lng\":0}}", "invalid value: floating point `-90.5`, expected a latitude from -90 to 90"},
        {"{\"from\":[-200,1]}", "invalid value: floating point `-200.0`, expected a longitude from -180 to 180"},
        {"{\"stops\":[{\"id\":\"a\",\"at\":[180.001,0]}]}",
         "invalid value: floating point `180.001`, expected a longitude from -180 to 180"},
        {"{\"alternatives\":300}", "invalid value: integer `300`, expected u8"},
        {"{\"alternatives\":-1}", "invalid value: integer `-1`, expected u8"},
        {"{\"alternatives\":2.5}", "invalid type: floating point `2.5`, expected u8"},
        {"{\"alternatives\":null}", "invalid type: null, expected u8"},
        // null is accepted for the heading only.
        {"{\"costing\":null}", "invalid type: null, expected a string"},
        {"{\"language\":null}", "invalid type: null, expected a string"},
        {"{\"units\":null}", "invalid type: null, expected a string"},
        {"{\"stops\":null}", "invalid type: null, expected a sequence"},
        {"{\"avoid\":null}", "invalid type: null, expected a sequence"},
        {"{\"extra\":null}", "invalid type: null, expected a map"},
        {"{\"from\":null}", "invalid type: null, expected struct LngLat"},
        {"{\"units\":5}", "invalid type: integer `5`, expected a string"},
        {"{\"extra\":[1]}", "invalid type: sequence, expected a map"},
        {"{\"heading\":{}}", "invalid type: map, expected f64"},
        {"{\"avoid\":[\"tolls\",1]}", "invalid type: integer `1`, expected a string"},
        {"{\"avoid\":\"tolls\"}", "invalid type: string \"tolls\", expected a sequence"},
        {"{\"from\":{\"lng\":13.4}}", "missing field `lat`"},
        {"{\"from\":{\"lat\":52.5}}", "missing field `lng`"},
        {"{\"from\":[13.4]}", "invalid length 1, expected struct LngLat with 2 elements"},
        {"{\"from\":[]}", "invalid length 0, expected struct LngLat with 2 elements"},
        {"{\"stops\":[{\"id\":\"a\"}]}", "missing field `at`"},
        {"{\"units\":\"miles\",\"units\":\"miles\"}", "duplicate field `units`"},
        {"{\"heading\":null,\"heading\":1}", "duplicate field `heading`"},
        // An unknown member is skipped but must still be JSON.
        {"{\"colour\":[1,]}", "trailing comma"},
        {"[[0,0],null,[],\"auto\",\"en-US\",\"kilometers\",{},0,[],1]", "trailing characters"},
    };
    // The optional converts to bool, so EXPECT_FALSE asserts that no record came back.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(read_start(c.text, error)) << c.text;
        EXPECT_EQ(fault_of(error), c.fault) << c.text;
    }
}

// The written form has four keys: costing, extra, language and units. The array form takes
// costing, language, units, extra in that order, and a shorter array leaves the remaining fields
// at their defaults. A heading key is skipped as unknown.
TEST(FreeDriveParams, Reading) {
    const struct {
        std::string_view text;
        std::string_view written;
    } cases[] = {
        {"{}", "{\"costing\":\"auto\",\"extra\":{},\"language\":\"en-US\",\"units\":\"kilometers\"}"},
        {"[]", "{\"costing\":\"auto\",\"extra\":{},\"language\":\"en-US\",\"units\":\"kilometers\"}"},
        {"{\"costing\":\"bicycle\"}",
         "{\"costing\":\"bicycle\",\"extra\":{},\"language\":\"en-US\",\"units\":\"kilometers\"}"},
        {"{\"extra\":{\"y\":1,\"x\":true},\"heading\":5,\"units\":\"miles\"}",
         "{\"costing\":\"auto\",\"extra\":{\"x\":true,\"y\":1},\"language\":\"en-US\",\"units\":\"miles\"}"},
        {"[\"truck\",\"fr-FR\",\"miles\",{\"k\":[]}]",
         "{\"costing\":\"truck\",\"extra\":{\"k\":[]},\"language\":\"fr-FR\",\"units\":\"miles\"}"},
        {"[\"truck\",\"fr-FR\"]",
         "{\"costing\":\"truck\",\"extra\":{},\"language\":\"fr-FR\",\"units\":\"kilometers\"}"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto p = read_free(c.text, error);
        ASSERT_TRUE(p) << c.text << ": " << error;
        EXPECT_EQ(written(*p), c.written) << c.text;
    }
    // A default-built record writes the same text that "{}" reads to.
    EXPECT_EQ(written(FreeDriveParams{}), cases[0].written);
}

// "[1]" fails on its first element because costing needs a string. A five-element array has one
// element more than the four fields, so the fifth is trailing.
TEST(FreeDriveParams, Faults) {
    const struct {
        std::string_view text;
        std::string_view fault;
    } cases[] = {
        {"true", "invalid type: boolean `true`, expected struct FreeDriveParams"},
        {"\"auto\"", "invalid type: string \"auto\", expected struct FreeDriveParams"},
        {"{\"costing\":null}", "invalid type: null, expected a string"},
        {"{\"extra\":5}", "invalid type: integer `5`, expected a map"},
        {"[1]", "invalid type: integer `1`, expected a string"},
        {"[\"a\",\"b\",\"c\",{},\"e\"]", "trailing characters"},
        {"{\"units\":\"a\",\"units\":\"b\"}", "duplicate field `units`"},
        {"{\"costing\":\"auto\"", "EOF while parsing an object"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(read_free(c.text, error)) << c.text;
        EXPECT_EQ(fault_of(error), c.fault) << c.text;
    }
}

TEST(TextList, Reading) {
    using List = std::vector<std::string>;
    const struct {
        std::string_view text;
        std::optional<List> list;  // absent: a fault
        std::string_view fault;
    } cases[] = {
        {"[]", List{}, ""},
        {" [\"a\", \"b\" ,\"a\"]\n", List{"a", "b", "a"}, ""},
        {"[\"\\u00e9\\n\"]", List{"\xC3\xA9\n"}, ""},
        {"[\"a\",1]", std::nullopt, "invalid type: integer `1`, expected a string"},
        {"[\"a\",null]", std::nullopt, "invalid type: null, expected a string"},
        {"\"a\"", std::nullopt, "invalid type: string \"a\", expected a sequence"},
        {"{}", std::nullopt, "invalid type: map, expected a sequence"},
        {"[\"a\"] x", std::nullopt, "trailing characters"},
        {"[\"a\",]", std::nullopt, "trailing comma"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto list = json::read_text<List>(c.text, [](json::Reader& r) { return vesk::read_text_list(r); }, error);
        EXPECT_EQ(list, c.list) << c.text;
        // The error string is looked at only when a fault is expected.
        if (!c.list) {
            EXPECT_EQ(fault_of(error), c.fault) << c.text;
        }
    }
}
