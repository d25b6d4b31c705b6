// The checker of host inputs: each kind of mistake a host makes, and what the
// checker says about it; texts the engine takes without a word stay clean.
#include "wire/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/geo.h"
#include "fixtures/trip.h"
#include "json/parse.h"
#include "vesk.h"

namespace vesk::check {
namespace {

// One bad input and the problem it must yield: where, a part of the text, how grave.
struct Case {
    // at is "line L column C" for parse faults, "byte N" for encoding faults, or a member path;
    // says is a substring expected in the problem text.
    const char* name;
    const char* text;
    const char* at;
    const char* says;
    Severity severity;
};

// One line per problem, for the failure messages.
std::string describe(const Report& r) {
    std::string out;
    for (const Problem& p : r.problems)
        out += std::string(p.severity == Severity::Error ? "error" : "warning") + " at '" + p.at + "': " + p.problem +
               " | " + p.engine + "\n";
    return out;
}

// Passes if any one problem matches the place exactly, contains `says` and has the given severity;
// other problems may appear beside it. An error must also leave the report not accepted, while a
// warning leaves `accepted` unchecked. Every problem must state what the engine does about it.
void expect_problem(Kind kind, const Case& c, const char* start = nullptr) {
    SCOPED_TRACE(c.name);
    const Report r = check(kind, c.text, start);
    bool found = false;
    for (const Problem& p : r.problems)
        found = found || (p.at == c.at && p.problem.find(c.says) != std::string::npos && p.severity == c.severity);
    EXPECT_TRUE(found) << "wanted at '" << c.at << "': " << c.says << "\ngot:\n" << describe(r);
    if (c.severity == Severity::Error) {
        EXPECT_FALSE(r.accepted) << describe(r);
    }
    for (const Problem& p : r.problems) EXPECT_FALSE(p.engine.empty()) << p.problem;
}

// Clean means accepted with no problem at all, not even a warning; a null text is traced as NULL.
void expect_clean(Kind kind, const char* text, const char* start = nullptr) {
    SCOPED_TRACE(text == nullptr ? "NULL" : text);
    const Report r = check(kind, text, start);
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(r.problems.empty()) << describe(r);
}

constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

TEST(CheckOptions, EachMistakeIsNamedWhereItIs) {
    const Case cases[] = {
        {"a text for a number", R"({"arrive_m":"30"})", "line 1 column 16", "invalid type: string \"30\", expected f64", E},
        {"a number for a flag", R"({"continuous":1})", "line 1 column 15", "expected a boolean", E},
        {"not JSON", "{arrive_m:30}", "line 1 column 2", "key must be a string", E},
        {"a repeated key", R"({"arrive_m":30,"arrive_m":40})", "line 1 column 25", "duplicate field `arrive_m`", E},
        {"a misspelt option", R"({"arive_m":30})", "arive_m", "unknown option `arive_m`; did you mean `arrive_m`?", W},
        {"an unknown option far from any", R"({"colour":"red"})", "colour", "unknown option `colour`", W},
        {"a negative distance", R"({"off_route_m":-5})", "off_route_m", "a negative value (-5.0)", W},
        {"a share above one", R"({"faster_share":1.5})", "faster_share", "above 1", W},
        {"arrival beyond the approach", R"({"arrive_m":400})", "arrive_m", "larger than approach_m", W},
        {"not UTF-8", "{\"arrive_m\":\"\xe9\"}", "byte 13", "not UTF-8 at byte 13", E},
    };
    // Parse faults are placed by line and column, option warnings by the option's key, and
    // encoding faults by byte offset.
    for (const Case& c : cases) expect_problem(Kind::Options, c);
    // What vesk_new takes as it is.
    for (const char* text : {static_cast<const char*>(nullptr), "", "  ", "{}", R"({"arrive_m":30,"continuous":true})",
                             "[25]"})
        expect_clean(Kind::Options, text);
}

TEST(CheckOptions, TheFaultIsTheOneVeskNewRefusesWith) {
    // The checker and vesk_options_fault read the text the same way vesk_new does.
    const char* text = R"({"arrive_m":"30"})";
    // vesk_new refuses a string given for a number, and vesk_options_fault gives the same fault
    // with its position appended.
    EXPECT_EQ(vesk_new(text), nullptr);
    char* fault = vesk_options_fault(text);
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(fault, "invalid type: string \"30\", expected f64 at line 1 column 16");
    vesk_free_string(fault);
    // For options that read well, the fault is an empty string rather than null, and it still has
    // to be freed.
    fault = vesk_options_fault(R"({"arrive_m":30})");
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(fault, "");
    vesk_free_string(fault);
}

TEST(CheckStart, EachMistakeIsNamedWhereItIs) {
    const Case cases[] = {
        {"NULL", nullptr, "", "no text", E},
        {"Latin-1", "{\"stops\":[{\"id\":\"Stra\xdf" "e\",\"at\":[1,2]}]}", "byte 21", "not UTF-8 at byte 21", E},
        {"latitude beyond 90", R"({"from":[13.4,95]})", "line 1 column 16",
         "invalid value: floating point `95.0`, expected a latitude from -90 to 90", E},
        {"a stop's longitude beyond 180", R"({"from":[13.4,52.5],"stops":[{"id":"a","at":{"lng":200,"lat":1}}]})",
         "line 1 column 54", "expected a longitude from -180 to 180", E},
        {"a misspelt member", R"({"from":[13.4,52.5],"stop":[{"id":"a","at":[13.5,52.5]}]})", "stop",
         "unknown start member `stop`; did you mean `stops`?", W},
        {"no stops at all", R"({"from":[13.4,52.5]})", "stops", "no stops", W},
        {"no from", R"({"stops":[{"id":"a","at":[13.5,52.5]}]})", "from", "no \"from\"", W},
        {"a misspelt stop member", R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.5,52.5],"arive_m":5}]})",
         "stops[0].arive_m", "did you mean `arrive_m`?", W},
        {"an unknown avoid kind", R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.5,52.5]}],"avoid":["toll"]})",
         "avoid[0]", "unknown road kind `toll`; did you mean `tolls`?", W},
        {"a stop with longitude and latitude swapped", R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[52.5,13.5]}]})",
         "stops[0].at", "longitude and latitude look swapped", W},
        {"two stops of one id", R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.5,52.5]},{"id":"a","at":[13.6,52.5]}]})",
         "stops[1].id", "given to another stop too", W},
        {"a language the service has not", R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.5,52.5]}],"language":"de"})",
         "language", "`de` is not one of the instruction languages", W},
        {"units unknown", R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.5,52.5]}],"units":"km"})", "units",
         "neither `kilometers` nor `miles`", W},
        {"too many alternatives", R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.5,52.5]}],"alternatives":3})",
         "alternatives", "more than 2", W},
        {"a heading beyond a turn", R"({"from":[13.4,52.5],"heading":400,"stops":[{"id":"a","at":[13.5,52.5]}]})",
         "heading", "outside 0 to 360", W},
    };
    // A coordinate out of range is an error placed at the number's line and column; misspellings,
    // missing members and doubtful values are warnings at member paths such as stops[0].at.
    for (const Case& c : cases) expect_problem(Kind::Start, c);
    expect_clean(Kind::Start, R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.5,52.5]}],"avoid":["tolls"]})");
    // Both the object form and the positional array form of the start are clean.
    expect_clean(Kind::Start, R"([[13.4,52.5],90,[{"id":"a","at":[13.5,52.5]}]])");
}

TEST(CheckLists, StopsAndAvoidLists) {
    // In a bare stops list, paths begin at the index, as in [0].id, with no list name before it.
    const Case stops[] = {
        {"a stop that is no object", R"([{"id":"a","at":[1,2]},5])", "line 1 column 24", "expected struct NavStop", E},
        {"a stop without id", R"([{"at":[1,2]}])", "line 1 column 13", "missing field `id`", E},
        {"an empty id", R"([{"id":"","at":[13.5,52.5]}])", "[0].id", "an empty id", W},
        {"a misspelt member", R"([{"id":"a","at":[13.5,52.5],"stop_numbr":3}])", "[0].stop_numbr",
         "did you mean `stop_number`?", W},
        {"a stop at 0,0", R"([{"id":"a","at":[0,0]}])", "[0].at", "longitude 0, latitude 0", W},
    };
    for (const Case& c : stops) expect_problem(Kind::Stops, c);
    expect_clean(Kind::Stops, R"([{"id":"a","at":[13.5,52.5],"order_ids":[1,2]}])");

    const Case avoid[] = {
        {"NULL", nullptr, "", "no text", E},
        {"not texts", "[1]", "line 1 column 2", "expected a string", E},
        {"a singular", R"(["ferry"])", "[0]", "did you mean `ferries`?", W},
        {"a capital", R"(["Tolls"])", "[0]", "did you mean `tolls`?", W},
        {"far from any kind", R"(["motorways"])", "[0]", "unknown road kind `motorways`", W},
        {"named twice", R"(["tolls","tolls"])", "[1]", "named again", W},
    };
    // Names that differ only in number or case get a suggestion, a name far from every kind gets
    // none, and a repeat is reported at its second position.
    for (const Case& c : avoid) expect_problem(Kind::Avoid, c);
    expect_clean(Kind::Avoid, R"(["tolls","highways","ferries","unpaved"])");
    // An empty avoid list is clean, unlike a null text, which is an error.
    expect_clean(Kind::Avoid, "[]");
}

// A leg of `points` positions from (13.40, 52.50) eastwards, its summary `length_m`.
std::string leg_json(const std::vector<LngLat>& shape, unsigned precision, bool swapped, bool maneuvers = true) {
    std::vector<LngLat> encoded = shape;
    // With `swapped`, each point is encoded latitude first, while the summary length is still
    // taken from the unswapped endpoints.
    if (swapped)
        for (LngLat& p : encoded) p = LngLat{p.lat, p.lng};
    const double length = geo::great_circle_m(shape.front(), shape.back());
    std::string leg = R"({"shape":")" + test::encode_polyline(encoded, precision) + R"(","summary":{"length":)" +
                      std::to_string(length / 1000.0) + "}";
    // Without `maneuvers`, the leg lacks the member entirely, which the check reports as a
    // warning.
    if (maneuvers) leg += R"(,"maneuvers":[{"type":1,"begin_shape_index":0,"end_shape_index":1}])";
    return leg + "}";
}

TEST(CheckAnswer, EachMistakeIsNamedWhereItIs) {
    const auto shape = test::straight_shape(LngLat{13.40, 52.50}, 90.0, 3000.0, 11);
    const auto second = test::straight_shape(shape.back(), 0.0, 3000.0, 11);
    const std::string good = "{\"trip\":{\"legs\":[" + leg_json(shape, 6, false) + "]}}";
    const std::string five_digits = "{\"trip\":{\"legs\":[" + leg_json(shape, 5, false) + "]}}";
    const std::string swapped = "{\"trip\":{\"legs\":[" + leg_json(shape, 6, true) + "]}}";
    const std::string bare = "{\"trip\":{\"legs\":[" + leg_json(shape, 6, false, false) + "]}}";
    const std::string garbage = R"({"trip":{"legs":[{"shape":"not a polyline!"}]}})";
    const char* start = R"({"from":[13.40,52.50],"stops":[{"id":"a","at":[13.444,52.50]}]})";
    const std::string two_stops = R"({"from":[13.40,52.50],"stops":[{"id":"a","at":[13.444,52.50]},{"id":"b","at":[13.444,52.527]}]})";
    const std::string far_start = R"({"from":[2.35,48.85]})";

    struct AnswerCase {
        Case c;
        const char* start;
    };
    // The garbage text appears twice because it yields both a warning at the shape and an error
    // that the leg is unusable. Five-digit encoding is recognised both with start parameters and
    // without them, then from the summary alone. Unreadable start parameters are only a warning,
    // placed at "(start parameters)".
    const AnswerCase cases[] = {
        {{"an HTML error page", "<html>502</html>", "line 1 column 1", "not JSON: ", E}, nullptr},
        {{"no legs", R"({"trip":{}})", "", "no legs", E}, nullptr},
        {{"a leg without its shape", R"({"legs":[{"maneuvers":[]}]})", "", "a leg without its shape", E}, nullptr},
        {{"a garbage shape", garbage.c_str(), "legs[0].shape", "not an encoded polyline: byte 3", W}, nullptr},
        {{"a garbage shape is unusable", garbage.c_str(), "", "leg 0 has fewer than two shape points", E}, nullptr},
        {{"five digits, the vehicle known", five_digits.c_str(), "legs[0].shape",
          "looks encoded with 5 digits (precision 5)", W}, start},
        {{"five digits, from the summary alone", five_digits.c_str(), "legs[0].shape",
          "it looks encoded with 5 digits (precision 5)", W}, nullptr},
        {{"longitude first", swapped.c_str(), "legs[0].shape", "longitude and latitude look swapped", W}, start},
        {{"far from the vehicle", good.c_str(), "legs[0].shape", "the route begins 877 km away", W},
         far_start.c_str()},
        {{"one leg for two stops", good.c_str(), "legs", "1 leg for 2 stops ahead", E}, two_stops.c_str()},
        {{"a leg without maneuvers", bare.c_str(), "legs[0].maneuvers", "no maneuvers", W}, start},
        {{"unreadable start parameters beside it", good.c_str(), "(start parameters)", "cannot be read", W}, "{"},
    };
    for (const AnswerCase& k : cases) expect_problem(Kind::Answer, k.c, k.start);

    expect_clean(Kind::Answer, good.c_str(), start);
    const std::string both = "{\"trip\":{\"legs\":[" + leg_json(shape, 6, false) + "," + leg_json(second, 6, false) + "]}}";
    // Two legs for two stops ahead is clean.
    expect_clean(Kind::Answer, both.c_str(), two_stops.c_str());
}

TEST(CheckText, TheJsonFormAndAnUnknownKind) {
    // The JSON report lists members in ascending key order; a warning alone still leaves accepted
    // true, and the problem text lists the known kinds.
    char* out = vesk_check("avoid", R"(["toll"])", nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out,
                 R"x({"accepted":true,"kind":"avoid","problems":[{"at":"[0]","engine":"dropped: nothing is avoided for it",)x"
                 R"x("problem":"unknown road kind `toll`; did you mean `tolls`? (known: tolls, highways, ferries, unpaved)",)x"
                 R"x("severity":"warning"}]})x");
    vesk_free_string(out);
    // Unknown kinds, like a null kind below, give a JSON object with an error member rather than a
    // null result.
    for (const char* kind : {"route", "", "\xff"}) {
        out = vesk_check(kind, "{}", nullptr);
        ASSERT_NE(out, nullptr);
        const auto parsed = json::parse(out);
        ASSERT_TRUE(parsed.value) << out;
        EXPECT_TRUE(parsed.value->find("error")) << out;
        vesk_free_string(out);
    }
    out = vesk_check(nullptr, "{}", nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(std::string(out).find("\"error\""), std::string::npos);
    vesk_free_string(out);
}

TEST(CheckText, ClosestNameAllowsOneSlipInShortWordsAndTwoInLong) {
    const std::vector<std::string_view> known = {"tolls", "highways", "ferries", "unpaved", "arrive_m", "approach_m"};
    // toll and tols need one slip to reach tolls, while hgihways and aproach_n are long enough to
    // be allowed two; boats and tlls_x get no suggestion.
    const std::pair<const char*, const char*> cases[] = {
        {"toll", "tolls"},     {"tols", "tolls"},   {"higways", "highways"}, {"hgihways", "highways"},
        {"arive_m", "arrive_m"}, {"aproach_n", "approach_m"}, {"boats", nullptr},  {"tlls_x", nullptr},
    };
    for (const auto& [word, want] : cases) {
        const auto got = closest(word, known);
        // *got is streamed only when the expectation fails, that is, only when got holds a value.
        if (want == nullptr) EXPECT_FALSE(got) << word << " -> " << *got;
        else EXPECT_EQ(got.value_or("(none)"), want) << word;
    }
}

}  // namespace
}  // namespace vesk::check
