// The C frame: handle checks, argument reading, error arrays and text ownership.
#include "vesk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/c_handle.h"
#include "json/parse.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The exact text every controller-taking operation returns for a null handle: an array holding one
// error object with sorted keys.
constexpr const char* kNoController = R"([{"message":"no controller","type":"error"}])";

using vesk::test::Handle;
using vesk::test::take;

// The message of an error array, or nullopt when the text is not one.
std::optional<std::string> error_message(const std::string& text) {
    // Accepts only one shape: an array of exactly one object with exactly two members, "type"
    // equal to "error" and a string "message". Anything else, an event array included, yields
    // nullopt.
    auto parsed = vesk::json::parse(text);
    if (!parsed.value || !parsed.value->is_array()) return std::nullopt;
    const auto& a = *parsed.value->as_array();
    if (a.size() != 1 || !a[0].is_object() || a[0].as_object()->size() != 2) return std::nullopt;
    const vesk::json::Value* type = a[0].find("type");
    const vesk::json::Value* message = a[0].find("message");
    if (!type || !message || !type->as_string() || *type->as_string() != "error" || !message->as_string())
        return std::nullopt;
    return *message->as_string();
}

// Any parsed array that error_message does not recognize counts as an event array, so "[]" is one.
bool is_event_array(const std::string& text) {
    auto parsed = vesk::json::parse(text);
    return parsed.value && parsed.value->is_array() && !error_message(text);
}

// rfind starting at position 0 can only match at the start, which makes this a prefix test.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Positions are given as [lng, lat] arrays; the stop queries show them as objects, so
// [13.41,52.51] comes back as {"lat":52.51,"lng":13.41}. Only stop b has a stop number.
const char* kStart = R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.41,52.51]},{"id":"b","at":[13.42,52.52],"stop_number":7}]})";

TEST(FfiFrame, NullHandleGivesNoControllerEverywhere) {
    // Every controller-taking operation is listed by name so a failure names its call. The entries
    // with a NULL id or the unreadable "{" still expect the controller error, so the handle is
    // checked before any argument is read.
    const std::vector<std::pair<const char*, std::function<char*()>>> calls = {
        {"accept_faster", [] { return vesk_accept_faster(nullptr); }},
        {"choose_alternative", [] { return vesk_choose_alternative(nullptr, 0); }},
        {"complete_stop", [] { return vesk_complete_stop(nullptr, "a"); }},
        {"complete_stop NULL id", [] { return vesk_complete_stop(nullptr, nullptr); }},
        {"complete_stops", [] { return vesk_complete_stops(nullptr, "[\"a\"]"); }},
        {"match_answer", [] { return vesk_match_answer(nullptr, 1, "{}"); }},
        {"match_failed", [] { return vesk_match_failed(nullptr, 1); }},
        {"motion", [] { return vesk_motion(nullptr, 0, 0, 0, 0); }},
        {"reopen_stop", [] { return vesk_reopen_stop(nullptr, "a"); }},
        {"reports_off", [] { return vesk_reports_off(nullptr); }},
        {"route_answer", [] { return vesk_route_answer(nullptr, 1, "{}"); }},
        {"route_failed", [] { return vesk_route_failed(nullptr, 1); }},
        {"set_avoid", [] { return vesk_set_avoid(nullptr, "[]"); }},
        {"set_stops", [] { return vesk_set_stops(nullptr, "[]"); }},
        {"skip_stop", [] { return vesk_skip_stop(nullptr, "a"); }},
        {"start", [] { return vesk_start(nullptr, kStart); }},
        {"start bad params", [] { return vesk_start(nullptr, "{"); }},
        {"start_free_drive", [] { return vesk_start_free_drive(nullptr, nullptr); }},
        {"stop", [] { return vesk_stop(nullptr); }},
        {"tick", [] { return vesk_tick(nullptr, 1000); }},
        {"update", [] { return vesk_update(nullptr, 1000, 13.4, 52.5, 10, 90, 5); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(take(call()), kNoController) << name;
}

TEST(FfiFrame, NullHandleQueriesAnswerEmpty) {
    // Queries on a null handle answer with empty results rather than an error: empty arrays for
    // the stop lists and an empty journal text. The two free functions accept null.
    EXPECT_EQ(take(vesk_stop_states(nullptr)), "[]");
    EXPECT_EQ(take(vesk_stops_left(nullptr)), "[]");
    EXPECT_EQ(take(vesk_journal_take(nullptr)), "");
    vesk_journal(nullptr, true);  // no effect, no crash
    vesk_free(nullptr);
    vesk_free_string(nullptr);
}

TEST(FfiFrame, MissingOrNonUtf8TextArgumentsAreReportedWithoutTouchingTheController) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    // Journaling is switched on and its first text is taken, which empties the journal so the last
    // check sees only what these calls recorded.
    vesk_journal(c.h, true);
    const std::string snapshot = take(vesk_journal_take(c.h));
    struct Call {
        std::function<char*(const char*)> call;
        const char* missing;  // the message for NULL
        const char* prefix;   // before the place of the first byte that is not UTF-8
    };
    const std::vector<Call> calls = {
        {[&](const char* t) { return vesk_complete_stop(c.h, t); }, "no stop id", "stop id: "},
        {[&](const char* t) { return vesk_skip_stop(c.h, t); }, "no stop id", "stop id: "},
        {[&](const char* t) { return vesk_reopen_stop(c.h, t); }, "no stop id", "stop id: "},
        {[&](const char* t) { return vesk_complete_stops(c.h, t); }, "no stop ids", "stop ids: "},
        {[&](const char* t) { return vesk_set_avoid(c.h, t); }, "no avoid list", "avoid: "},
        {[&](const char* t) { return vesk_set_stops(c.h, t); }, "no stops", "stops: "},
        {[&](const char* t) { return vesk_start(c.h, t); }, "no start parameters", "start parameters: "},
    };
    // Builds the expected single-error text around a message; the messages used here contain
    // nothing that needs escaping.
    const auto array = [](const std::string& message) {
        return std::string(R"([{"message":")") + message + R"(","type":"error"}])";
    };
    for (const Call& k : calls) {
        EXPECT_EQ(take(k.call(nullptr)), array(k.missing));
        // A Latin-1 letter, a lone continuation byte and a sequence cut short: the first bad byte is named.
        EXPECT_EQ(take(k.call("[\"Stra\xdf" "e\"]")), array(std::string(k.prefix) + "not UTF-8 at byte 6"));
        // Here the very first byte is invalid, so the offset is 0.
        EXPECT_EQ(take(k.call("\xff\xfe")), array(std::string(k.prefix) + "not UTF-8 at byte 0"));
        // A lead byte at offset 2 whose sequence is cut short by the closing quote; the reported
        // offset is where the sequence starts, not where it breaks.
        EXPECT_EQ(take(k.call("[\"\xe2\x82\"]")), array(std::string(k.prefix) + "not UTF-8 at byte 2"));
    }
    // Nothing was recorded: no operation ran.
    EXPECT_EQ(take(vesk_journal_take(c.h)), "");
    // The stop list is still empty, so no start went through either.
    EXPECT_EQ(take(vesk_stop_states(c.h)), "[]");
}

TEST(FfiFrame, UnreadableArgumentsCarryTheirPrefixAndTheReaderFault) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    struct Case {
        std::function<char*(const char*)> call;
        const char* arg;
        const char* prefix;
        const char* fault;  // the start of the reader's description
    };
    // The faults are the JSON reader's own texts: wrong types, trailing text, early end, a missing
    // field, and fixed-size records read from arrays of the wrong length. The "[1" case gives an
    // empty fault, so only its prefix is checked.
    const std::vector<Case> cases = {
        {[&](const char* t) { return vesk_complete_stops(c.h, t); }, R"(["a",1])", "stop ids: ", "invalid type: integer `1`"},
        {[&](const char* t) { return vesk_complete_stops(c.h, t); }, R"("x")", "stop ids: ", "invalid type: string \"x\""},
        {[&](const char* t) { return vesk_complete_stops(c.h, t); }, R"(["a"] x)", "stop ids: ", "trailing characters at line 1 column 7"},
        {[&](const char* t) { return vesk_complete_stops(c.h, t); }, "", "stop ids: ", "EOF while parsing a value at line 1 column 0"},
        {[&](const char* t) { return vesk_set_avoid(c.h, t); }, R"({"tolls":true})", "avoid: ", "invalid type: map"},
        {[&](const char* t) { return vesk_set_avoid(c.h, t); }, R"(["tolls"],)", "avoid: ", "trailing characters"},
        {[&](const char* t) { return vesk_set_stops(c.h, t); }, R"([{"id":"a"}])", "stops: ", "missing field `at` at line 1 column 11"},
        {[&](const char* t) { return vesk_set_stops(c.h, t); }, R"([["a"]])", "stops: ", "invalid length 1, expected struct NavStop with 9 elements"},
        {[&](const char* t) { return vesk_start(c.h, t); }, "", "start parameters: ", "EOF while parsing a value at line 1 column 0"},
        {[&](const char* t) { return vesk_start(c.h, t); }, "   \n ", "start parameters: ", "EOF while parsing a value"},
        {[&](const char* t) { return vesk_start(c.h, t); }, "5", "start parameters: ", "invalid type: integer `5`, expected struct StartParams"},
        {[&](const char* t) { return vesk_start(c.h, t); }, "{} {}", "start parameters: ", "trailing characters"},
        {[&](const char* t) { return vesk_start_free_drive(c.h, t); }, "[1", "free drive parameters: ", ""},
        {[&](const char* t) { return vesk_start_free_drive(c.h, t); }, " {} x ", "free drive parameters: ", "trailing characters"},
    };
    for (const Case& k : cases) {
        std::string text = take(k.call(k.arg));
        auto message = error_message(text);
        ASSERT_TRUE(message) << k.arg << " -> " << text;
        // The prefix names the argument that failed, and the reader's fault follows it directly.
        EXPECT_TRUE(starts_with(*message, std::string(k.prefix) + k.fault)) << k.arg << " -> " << *message;
        // Every message carries a position, even when the expected fault start already includes
        // one.
        EXPECT_NE(message->find(" at line "), std::string::npos) << *message;
    }
    // All the starts above failed, so the controller still has no stops.
    EXPECT_EQ(take(vesk_stop_states(c.h)), "[]");  // the failed start changed nothing
}

TEST(FfiFrame, WhiteSpaceAroundWholeTextArgumentsIsAccepted) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    // Leading and trailing spaces, tabs and line ends are dropped before reading, for each kind of
    // text argument.
    EXPECT_TRUE(is_event_array(take(vesk_complete_stops(c.h, " [\"a\"]  \n"))));
    EXPECT_TRUE(is_event_array(take(vesk_set_avoid(c.h, "\t[\"tolls\"]\r\n"))));
    EXPECT_TRUE(is_event_array(take(vesk_set_stops(c.h, "\n[] "))));
    EXPECT_TRUE(is_event_array(take(vesk_start(c.h, (std::string(" ") + kStart + " \n").c_str()))));
    // Unicode white space too (an em space, a no-break space), as for the options and free drive.
    EXPECT_TRUE(is_event_array(take(vesk_start(c.h, (std::string("\xe2\x80\x83") + kStart + "\xc2\xa0").c_str()))));
}

TEST(FfiFrame, FaultsAfterTrimmedWhiteSpaceAreCountedFromTheHostsText) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    // Two lines of white space (the second after an ideographic space) before the fault.
    const char* params = "\n\xe3\x80\x80\n  {\"from\":[10.4]}";
    EXPECT_EQ(error_message(take(vesk_start(c.h, params))),
              "start parameters: invalid length 1, expected struct LngLat with 2 elements at line 3 column 16");
    // The same counting applies to free drive: on the second line, " ["auto"", the text ends at
    // column 8 inside an unclosed list.
    EXPECT_EQ(error_message(take(vesk_start_free_drive(c.h, "\xc2\xa0\n [\"auto\""))),
              "free drive parameters: EOF while parsing a list at line 2 column 8");
    // Needs no handle and returns the bare fault, with no error array or prefix; here arrive_m is
    // a string where a number is needed.
    char* fault = vesk_options_fault("\n\xc2\xa0{\"arrive_m\":\"30\"}");
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(std::string(fault), "invalid type: string \"30\", expected f64 at line 2 column 17");
    // The fault text is released like any other returned text.
    vesk_free_string(fault);
}

TEST(FfiFrame, FreeDriveWithoutParametersUsesTheDefaults) {
    // NULL, empty, white-space-only and white-space-wrapped "{}" are all read as no parameters and
    // start free drive with defaults. A fresh handle per case means each run emits its own state
    // event.
    for (const char* params : {static_cast<const char*>(nullptr), "", "   ", "\t\n", "\xe2\x80\x83{}\xc2\xa0"}) {
        Handle c;
        ASSERT_NE(c.h, nullptr);
        std::string text = take(vesk_start_free_drive(c.h, params));
        EXPECT_TRUE(is_event_array(text)) << text;
        EXPECT_NE(text.find(R"({"state":"free_drive","type":"state"})"), std::string::npos) << text;
    }
    // Bytes that are not UTF-8 are refused as in every other text argument, not taken as missing.
    Handle c;
    ASSERT_NE(c.h, nullptr);
    // The leading space at byte 0 is fine and the 0xff at byte 1 is reported; the failed call
    // leaves no stops behind.
    EXPECT_EQ(error_message(take(vesk_start_free_drive(c.h, " \xff{}"))), "free drive parameters: not UTF-8 at byte 1");
    EXPECT_EQ(take(vesk_stop_states(c.h)), "[]");
}

TEST(FfiFrame, NewReadsOptionsByTheTrimmedRule) {
    // Each pair gives an options text and whether vesk_new returns a handle. Null and white-space
    // texts use defaults and unknown keys are tolerated, while bad bytes, unclosed or trailing
    // text and a non-object are refused.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, true},     {"", true},          {"  \n\t", true},   {"\xe2\x80\x83", true},
        {"{}", true},        {" {} \n", true},    {"\xff", false},    {"{", false},
        {"{} x", false},     {"[1,2", false},     {"5", false},       {"{\"unknown_key\":1}", true},
    };
    for (const auto& [options, usable] : cases) {
        VeskController* h = vesk_new(options);
        EXPECT_EQ(h != nullptr, usable) << (options ? options : "NULL");
        // vesk_free also takes the null from a refused text, so every case is released the same
        // way.
        vesk_free(h);
    }
}

TEST(FfiFrame, DeepNestingNeverCrashes) {
    // Three texts nested 100000 levels deep: bare arrays, objects chained through key "a", and
    // arrays placed under a key that no reader expects.
    const std::string deep_arrays = std::string(100000, '[') + std::string(100000, ']');
    const std::string deep_objects = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "{\"a\":";
        s += "1";
        s += std::string(100000, '}');
        return s;
    }();
    const std::string deep_in_unknown_key = "{\"zz\":" + deep_arrays + "}";
    for (const std::string* text : {&deep_arrays, &deep_objects, &deep_in_unknown_key}) {
        // No options text this deep yields a controller.
        EXPECT_EQ(vesk_new(text->c_str()), nullptr);
        Handle c;
        ASSERT_NE(c.h, nullptr);
        // These five operations share one signature, handle and text in and returned text out, so
        // they can be looped over.
        for (auto call : {vesk_start, vesk_start_free_drive, vesk_set_stops, vesk_complete_stops, vesk_set_avoid}) {
            // Either the nesting limit or a type fault met before it: an error, not a crash.
            EXPECT_TRUE(error_message(take(call(c.h, text->c_str()))));
        }
        // A route answer this deep is not an argument error: it comes back as an event array, as
        // other unusable answers do.
        EXPECT_TRUE(is_event_array(take(vesk_route_answer(c.h, 1, text->c_str()))));
        if (text == &deep_in_unknown_key) {
            // Skipped members are still checked, nesting limit included.
            auto message = error_message(take(vesk_start(c.h, text->c_str())));
            ASSERT_TRUE(message);
            EXPECT_TRUE(starts_with(*message, "start parameters: recursion limit exceeded at line 1 column ")) << *message;
        }
        // Needs no handle and reports its fault as an object with an "error" member; only the
        // start of the text is printed on failure.
        std::string parsed = take(vesk_route_parse(text->c_str()));
        EXPECT_TRUE(starts_with(parsed, R"({"error":)")) << parsed.substr(0, 80);
    }
}

TEST(FfiFrame, MegabyteInputsAreHandled) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    // 1 << 20 is 1048576, so this stop id is a mebibyte of 'x'.
    const std::string long_id(1 << 20, 'x');
    EXPECT_TRUE(is_event_array(take(vesk_complete_stop(c.h, long_id.c_str()))));
    EXPECT_TRUE(is_event_array(take(vesk_skip_stop(c.h, long_id.c_str()))));

    std::string long_list = "[";
    while (long_list.size() < (1u << 20)) long_list += "\"tolls\",\"ferries\",";
    long_list += "\"unpaved\"]";
    EXPECT_TRUE(is_event_array(take(vesk_set_avoid(c.h, long_list.c_str()))));
    // A mebibyte of trailing spaces is trimmed just like short white space.
    EXPECT_TRUE(is_event_array(take(vesk_complete_stops(c.h, (long_list + std::string(1 << 20, ' ')).c_str()))));

    // A megabyte-long fault text still comes back as one well-formed error array.
    const std::string long_string = "\"" + std::string(1 << 20, 'q') + "\"";
    auto message = error_message(take(vesk_start(c.h, long_string.c_str())));
    ASSERT_TRUE(message);
    EXPECT_TRUE(starts_with(*message, "start parameters: invalid type: string")) << message->substr(0, 80);

    EXPECT_TRUE(starts_with(take(vesk_route_parse(long_string.c_str())), R"({"error":)"));
    // Even a mebibyte-long tag yields some language rather than an empty text.
    std::string lang = take(vesk_language_for(long_id.c_str()));
    EXPECT_FALSE(lang.empty());
}

TEST(FfiFrame, OperationsWithoutEventsReturnEmptyArrays) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    // On a fresh handle, motion samples (non-finite ones included), reports_off and failures for
    // an id nobody asked for (99) all produce no events.
    EXPECT_EQ(take(vesk_motion(c.h, 1000, 1.0, 0.1, 0.2)), "[]");
    EXPECT_EQ(take(vesk_motion(c.h, 1010, kNaN, kNaN, kInf)), "[]");
    EXPECT_EQ(take(vesk_reports_off(c.h)), "[]");
    EXPECT_EQ(take(vesk_route_failed(c.h, 99)), "[]");
    EXPECT_EQ(take(vesk_match_failed(c.h, 99)), "[]");
}

TEST(FfiFrame, VersionIsOneStaticText) {
    // Two calls return the same pointer, and its text equals VESK_VERSION; it is not passed to
    // vesk_free_string here.
    const char* a = vesk_version();
    const char* b = vesk_version();
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, VESK_VERSION);
}

TEST(FfiFrame, RouteParseAndLanguageWithoutHandle) {
    // Null, bad bytes and unfinished JSON all give the same short error object.
    EXPECT_EQ(take(vesk_route_parse(nullptr)), R"({"error":"not JSON"})");
    EXPECT_EQ(take(vesk_route_parse("\xff{}")), R"({"error":"not JSON"})");
    EXPECT_EQ(take(vesk_route_parse("{")), R"({"error":"not JSON"})");
    // Without usable text the language falls back to "en-US", and an underscore is read like a
    // hyphen.
    EXPECT_EQ(take(vesk_language_for(nullptr)), "en-US");
    EXPECT_EQ(take(vesk_language_for("\xff")), "en-US");
    EXPECT_EQ(take(vesk_language_for("de_AT")), take(vesk_language_for("de-AT")));
}

TEST(FfiFrame, AnswerWithoutTextCountsAsFailureWithItsReason) {
    // Each answer is unusable for a different reason: it is missing, it is a lone lead byte, or it
    // has a bad byte at offset 9, just inside the "legs" value.
    const std::pair<const char*, const char*> answers[] = {
        {nullptr, "no answer text"},
        {"\xc3", "not UTF-8 at byte 0"},
        {"{\"legs\":\"\xe9\"}", "not UTF-8 at byte 9"},
    };
    for (const auto& [answer, reason] : answers) {
        // Two handles started alike: a gets the bad answer and b a plain failure report, so the
        // two failure reasons can be compared.
        Handle a, b;
        ASSERT_TRUE(a.h && b.h);
        take(vesk_start(a.h, kStart));
        take(vesk_start(b.h, kStart));
        // An unusable answer fails the route with the reading fault as its reason, while a
        // reported failure gives a fixed reason text.
        EXPECT_EQ(take(vesk_route_answer(a.h, 1, answer)),
                  std::string(R"([{"reason":")") + reason + R"(","state":"failed","type":"state"}])");
        EXPECT_EQ(take(vesk_route_failed(b.h, 1)),
                  R"([{"reason":"the host reported a failure","state":"failed","type":"state"}])");
    }
    for (const auto& [answer, reason] : answers) {
        Handle a;
        ASSERT_TRUE(a.h);
        take(vesk_start_free_drive(a.h, nullptr));
        // The first fixes a second apart ask for a match.
        std::uint64_t id = 0;
        // Fixes come one second apart, moving east by 1e-4 degrees each, until an event with both
        // "id" and "body" appears, for at most five fixes.
        for (int t = 1; t <= 5 && id == 0; ++t) {
            const auto events = vesk::json::parse(take(vesk_update(a.h, t * 1000, 13.4 + t * 1e-4, 52.5, 10, 90, 5)));
            ASSERT_TRUE(events.value && events.value->as_array());
            for (const auto& e : *events.value->as_array())
                if (const auto* n = e.find("id"); n && e.find("body")) id = n->as_u64().value_or(0);
        }
        ASSERT_NE(id, 0u);
        // A bad match answer does not fail the drive; it becomes a connection event going offline,
        // carrying the same reason text.
        EXPECT_EQ(take(vesk_match_answer(a.h, id, answer)),
                  std::string(R"([{"online":false,"reason":")") + reason + R"(","type":"connection"}])");
    }
}

TEST(FfiFrame, FixAndMotionArgumentsAreConverted) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    vesk_journal(c.h, true);
    take(vesk_journal_take(c.h));  // drop the snapshot line
    // This fix passes NaN speed, infinite course and negative-infinite accuracy, and the journal
    // records all three as null.
    take(vesk_update(c.h, 1000, 13.4, 52.5, kNaN, kInf, -kInf));
    take(vesk_update(c.h, 2000, 13.4, 52.5, 10.5, 90.0, 4.0));
    take(vesk_motion(c.h, 2100, kNaN, kNaN, -kInf));
    take(vesk_motion(c.h, 2200, 2.5, 0.5, -0.25));
    std::string journal = take(vesk_journal_take(c.h));
    std::vector<vesk::json::Value> lines;
    // Splits the journal at each newline; text after the last newline would be skipped, but every
    // journal line ends in one.
    for (std::size_t at = 0, nl; (nl = journal.find('\n', at)) != std::string::npos; at = nl + 1) {
        auto parsed = vesk::json::parse(std::string_view(journal).substr(at, nl - at));
        ASSERT_TRUE(parsed.value) << parsed.error;
        lines.push_back(*parsed.value);
    }
    // Two fixes and two motion samples; the snapshot line was taken beforehand.
    ASSERT_EQ(lines.size(), 4u) << journal;
    EXPECT_TRUE(lines[0].find("speed")->is_null());
    EXPECT_TRUE(lines[0].find("course")->is_null());
    EXPECT_TRUE(lines[0].find("accuracy")->is_null());
    EXPECT_EQ(lines[1].find("speed")->as_f64(), 10.5);
    EXPECT_EQ(lines[1].find("course")->as_f64(), 90.0);
    EXPECT_EQ(lines[1].find("accuracy")->as_f64(), 4.0);
    // A motion line stores its time and three values as the array "m". The first value keeps NaN
    // and is written as null, while the last two, given NaN and negative infinity, are written as
    // 0.0.
    const auto& m0 = *lines[2].find("m")->as_array();
    ASSERT_EQ(m0.size(), 4u);
    EXPECT_EQ(m0[0].as_i64(), 2100);
    EXPECT_TRUE(m0[1].is_null());  // the yaw rate goes through as given
    EXPECT_EQ(m0[2].as_f64(), 0.0);
    EXPECT_EQ(m0[3].as_f64(), 0.0);
    const auto& m1 = *lines[3].find("m")->as_array();
    EXPECT_EQ(m1[2].as_f64(), 0.5);
    EXPECT_EQ(m1[3].as_f64(), -0.25);
}

TEST(FfiFrame, JournalTakeEndsEveryLineAndEmptiesTheJournal) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    // Switching the journal on writes a snapshot line first, so one tick afterwards makes two
    // lines.
    vesk_journal(c.h, true);
    take(vesk_tick(c.h, 5));
    std::string text = take(vesk_journal_take(c.h));
    ASSERT_FALSE(text.empty());
    // Every line, the last one included, ends in a newline.
    EXPECT_EQ(text.back(), '\n');
    std::size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, 2u) << text;  // the snapshot and the tick
    EXPECT_EQ(take(vesk_journal_take(c.h)), "");
    take(vesk_tick(c.h, 6));  // still on after taking
    EXPECT_NE(take(vesk_journal_take(c.h)), "");
}

TEST(FfiFrame, StopQueriesWriteStatesInKeyOrder) {
    Handle c;
    ASSERT_NE(c.h, nullptr);
    take(vesk_start(c.h, kStart));
    // Both stops start pending and are listed in start order, with each object's keys sorted.
    EXPECT_EQ(take(vesk_stop_states(c.h)), R"([{"id":"a","state":"pending"},{"id":"b","state":"pending"}])");
    // Stops left repeat each stop in full with its state added; stop a was given no number and
    // shows null.
    EXPECT_EQ(take(vesk_stops_left(c.h)),
              R"([{"at":{"lat":52.51,"lng":13.41},"id":"a","is_end":false,"order_ids":[],"state":"pending","stop_number":null},)"
              R"({"at":{"lat":52.52,"lng":13.42},"id":"b","is_end":false,"order_ids":[],"state":"pending","stop_number":7}])");
}

TEST(FfiFrame, HandlesTakingTurnsOnOneThreadEachAnswerAsAlone) {
    // The room of a call's events passes from handle to handle on a thread:
    // nothing of one handle's events may show in another's.
    using Calls = std::vector<std::function<char*(VeskController*)>>;
    // Two call sequences, each opened by its own start call: the trip follows it with fixes and
    // ticks in turn, the free drive with fixes only.
    Calls trip = {[](VeskController* h) { return vesk_start(h, kStart); }};
    Calls free_drive = {[](VeskController* h) { return vesk_start_free_drive(h, nullptr); }};
    for (int i = 1; i <= 12; ++i) {
        trip.push_back([i](VeskController* h) { return vesk_update(h, 1000 * i, 13.4 + 1e-4 * i, 52.5, 9.0, 45.0, 5.0); });
        trip.push_back([i](VeskController* h) { return vesk_tick(h, 1000 * i + 500); });
        free_drive.push_back([i](VeskController* h) { return vesk_update(h, 1000 * i, 8.6, 47.3 + 1e-4 * i, 12.0, 0.0, 4.0); });
    }
    // Runs a sequence alone on a fresh handle and collects each call's text as the reference.
    auto alone = [](const Calls& calls) {
        Handle c;
        std::vector<std::string> texts;
        for (const auto& call : calls) texts.push_back(take(call(c.h)));
        return texts;
    };
    const std::vector<std::string> trip_alone = alone(trip);
    const std::vector<std::string> free_alone = alone(free_drive);
    // The two sequences must differ from their very first answer, otherwise mixing up their events
    // would go unnoticed.
    ASSERT_NE(trip_alone.front(), free_alone.front());

    Handle a, b;
    std::vector<std::string> trip_turns, free_turns;
    // Calls alternate between handles a and b until both sequences end; the trip has 25 calls and
    // the free drive 13, so the trip finishes on its own.
    for (std::size_t k = 0; k < trip.size() || k < free_drive.size(); ++k) {
        if (k < trip.size()) trip_turns.push_back(take(trip[k](a.h)));
        if (k < free_drive.size()) free_turns.push_back(take(free_drive[k](b.h)));
    }
    // Each handle's answers must equal its run alone, call for call.
    EXPECT_EQ(trip_turns, trip_alone);
    EXPECT_EQ(free_turns, free_alone);
}

TEST(FfiFrame, ReturnedTextsOutliveTheirHandle) {
    VeskController* h = vesk_new(nullptr);
    ASSERT_NE(h, nullptr);
    // The text from start is kept past vesk_free of its handle, then read and released with
    // vesk_free_string.
    char* events = vesk_start(h, kStart);
    vesk_free(h);
    ASSERT_NE(events, nullptr);
    // is_event_array takes a std::string, so the text is copied into one before it is freed.
    EXPECT_TRUE(is_event_array(events));
    vesk_free_string(events);
}

}  // namespace
