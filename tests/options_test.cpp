/*
 * Checks how NavOptions is read from host text: the values a fresh struct holds and its written
 * JSON form, which texts read as those defaults, which values are taken in object and in array
 * form, and the exact fault text for input that cannot be read. parse_options_text returns no
 * value on failure; the overload given a string also fills it with the fault and where it
 * happened. A record written by write_json is parsed again to show that the written form reads
 * back to the same struct.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/options.h"
#include "json/parse.h"
#include "wire/records.h"

namespace {

using vesk::NavOptions;
using vesk::parse_options_text;
using vesk::Power;

TEST(Options, DefaultsAreTheTableValues) {
    const NavOptions o;
    EXPECT_EQ(o.off_route_m, 40.0);
    EXPECT_EQ(o.off_route_fixes, 3u);
    EXPECT_EQ(o.off_route_ms, 5000);
    EXPECT_EQ(o.traffic_check_ms, 180000);
    EXPECT_EQ(o.faster_share, 0.1);
    EXPECT_FALSE(o.auto_traffic_reroute);
    EXPECT_TRUE(o.live_traffic);
    EXPECT_TRUE(o.motion);
    EXPECT_EQ(o.power, Power::Full);
    EXPECT_EQ(o.calm_after_ms, 5000);
    EXPECT_EQ(o.request_timeout_ms, 30000);

    // Written form: all 38 keys in ascending order.
    vesk::json::Writer w;
    // write_json orders keys by name, not by declaration, which is why the array form further down
    // lists the same fields in another order. Floating fields always carry a decimal part, so
    // off_route_m prints as 40.0, while the integer off_route_fixes prints as 3.
    vesk::write_json(w, o);
    EXPECT_EQ(w.str(),
              R"({"against_speed":3.0,"alert_min_m":400.0,"alert_seconds":60.0,"alternatives_window_m":300.0,)"
              R"("alternatives_window_ms":30000,"approach_m":300.0,"arrive_m":50.0,"arrive_ms":3000,)"
              R"("arrive_speed":2.0,"auto_traffic_reroute":false,"calm_after_ms":5000,"calm_maneuver_m":1000.0,)"
              R"("calm_speed":8.0,"continuous":false,"faster_by_s":180.0,"faster_share":0.1,"left_m":150.0,)"
              R"("live_traffic":true,"lost_accuracy_m":50.0,"lost_after_ms":2000,"lost_decay_ms":30000,)"
              R"("lost_max_m":2000.0,"motion":true,"motion_rate_hz":20.0,"off_route_fixes":3,"off_route_m":40.0,)"
              R"("off_route_ms":5000,"post_min_m":1000.0,"power":"full","pre_min_m":60.0,"pre_seconds":12.0,)"
              R"("report_every_ms":60000,"request_timeout_ms":30000,"reroute_gap_ms":10000,"share_speeds":false,"speeding_after_ms":3000,)"
              R"("speeding_margin_kph":5.0,"traffic_check_ms":180000})");
}

// Missing fields keep their defaults and unknown keys are skipped however deep their values go, so
// an empty object, an empty array (array form with no elements) and an object with only an unknown
// key all give NavOptions{}.
TEST(Options, TextsThatGiveTheDefaults) {
    const char* texts[] = {nullptr, "", "   ", " \n\t\r ", "\xc2\xa0\xe3\x80\x80", "{}", " {} ", "[]",
                           "{\"unknown_key\": [1, 2, 3]}"};
    for (const char* t : texts) {
        const auto o = parse_options_text(t);
        // Streaming a null char pointer is undefined, so the failure label substitutes the word
        // NULL.
        ASSERT_TRUE(o.has_value()) << (t ? t : "NULL");
        EXPECT_EQ(*o, NavOptions{}) << (t ? t : "NULL");
    }
}

// The byte offset counts from 0. In the second text, the 13 bytes before the bad one are the
// opening brace, the quoted key, the colon and the opening quote of the value.
TEST(Options, TextThatIsNotUtf8IsRefusedWithWhereItGoesWrong) {
    // Not taken as the defaults: the host learns that its options were never read.
    for (const auto& [text, fault] : {std::pair<const char*, const char*>{"\xff{\"off_route_m\":1}", "not UTF-8 at byte 0"},
                                      {"{\"arrive_m\":\"\xe9\"}", "not UTF-8 at byte 13"}}) {
        std::string error;
        EXPECT_FALSE(parse_options_text(text, error).has_value()) << text;
        EXPECT_EQ(error, fault);
    }
}

TEST(Options, ValuesAreRead) {
    const auto a = parse_options_text(R"({"off_route_m": 25})");
    ASSERT_TRUE(a.has_value());
    NavOptions want;
    want.off_route_m = 25.0;
    EXPECT_EQ(*a, want);

    // Array form fills fields in declaration order, so a one-element array sets only the first
    // field, off_route_m.
    const auto b = parse_options_text("[25]");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, want);

    // power is read either as a bare variant name or as an object whose single key is the variant
    // with a null value; both texts give the same struct.
    const auto saving = parse_options_text(R"({"power": "saving"})");
    const auto saving_obj = parse_options_text(R"({"power": {"saving": null}})");
    ASSERT_TRUE(saving && saving_obj);
    EXPECT_EQ(saving->power, Power::Saving);
    EXPECT_EQ(*saving, *saving_obj);

    // Shows what passes unchanged: 4294967295 is the largest u32 and is kept, 2.5e-1 reads as
    // 0.25, and negative numbers are taken for both a float field and an i64 field.
    const auto c = parse_options_text(
        "\n {\"off_route_ms\": 2500, \"off_route_fixes\": 4294967295, \"continuous\": true, "
        "\"faster_share\": 2.5e-1, \"lost_max_m\": -3, \"power\": {\"full\": null}, \"calm_after_ms\": -1} \n");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->off_route_ms, 2500);
    EXPECT_EQ(c->off_route_fixes, 4294967295u);
    EXPECT_TRUE(c->continuous);
    EXPECT_EQ(c->faster_share, 0.25);
    EXPECT_EQ(c->lost_max_m, -3.0);  // no range check
    EXPECT_EQ(c->power, Power::Full);
    EXPECT_EQ(c->calm_after_ms, -1);

    // Every field in array form, in declaration order, and written back the same.
    NavOptions all;
    all.share_speeds = true;
    all.power = Power::Saving;
    all.calm_speed = 9.5;
    all.request_timeout_ms = 0;
    // Thirty-eight values in declaration order. Only four differ from the defaults: the 30th
    // (share_speeds, true), the 34th (power, "saving"), the 36th (calm_speed, 9.5) and the 38th
    // (request_timeout_ms, 0).
    const auto d = parse_options_text(
        "[40,3,5000,3,10000,12,60,60,400,1000,50,2,3000,180000,180,0.1,false,true,false,300,150,5,3000,2000,"
        "50,30000,2000,300,30000,true,20,true,60000,\"saving\",1000,9.5,5000,0]");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, all);
    vesk::json::Writer w;
    vesk::write_json(w, all);
    // Round trip through the object form, using the overload that takes a null-terminated text.
    EXPECT_EQ(parse_options_text(w.take().c_str()), all);
}

// The column is the 1-based position of the last character read when the fault was found. For the
// 2500.5 case, the column is 23, the final digit of the number. A decimal point alone makes a
// number floating point, so 5000.0 is refused for an i64 field.
TEST(Options, UnreadableTextsAndTheirFaults) {
    const std::pair<const char*, const char*> cases[] = {
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {R"({"off_route_ms": 2500.5})", "invalid type: floating point `2500.5`, expected i64 at line 1 column 23"},
        {R"({"off_route_ms": 5000.0})", "invalid type: floating point `5000.0`, expected i64 at line 1 column 23"},
        {R"({"off_route_fixes": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
        {R"({"off_route_fixes": 4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
        {R"({"power": "eco"})", "unknown variant `eco`, expected `full` or `saving` at line 1 column 15"},
        {R"({"power": null})", "expected value at line 1 column 11"},
        {R"({"arrive_m": 30, "arrive_m": 40})", "duplicate field `arrive_m` at line 1 column 27"},
        {R"({"share_speeds": null})", "invalid type: null, expected a boolean at line 1 column 21"},
        {R"({"share_speeds": "yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 22"},
        {R"({"off_route_m": "40"})", "invalid type: string \"40\", expected f64 at line 1 column 20"},
        {"5", "invalid type: integer `5`, expected struct NavOptions at line 1 column 1"},
        {"\"full\"", "invalid type: string \"full\", expected struct NavOptions at line 1 column 6"},
        {"null", "invalid type: null, expected struct NavOptions at line 1 column 4"},
    };
    for (const auto& [text, want] : cases) {
        std::string error;
        EXPECT_FALSE(parse_options_text(text, error).has_value()) << text;
        EXPECT_EQ(error, want) << text;
    }

    // More than 38 elements.
    std::string many = "[";
    // Each element has the type its position needs: booleans at zero-based 16, 17, 18, 29 and 31,
    // and the power string at 33. Only the count is wrong: a 39th element, the final 1, is added.
    for (int i = 0; i < 38; ++i) many += i == 33 ? "\"full\"," : (i == 16 || i == 17 || i == 18 || i == 29 || i == 31) ? "true," : "1,";
    many += "1]";
    std::string error;
    EXPECT_FALSE(parse_options_text(many.c_str(), error).has_value());
    // The final 1 sits just before the closing bracket, so its column is many.size() - 1.
    EXPECT_EQ(error, "trailing characters at line 1 column " + std::to_string(many.size() - 1));
}

}  // namespace
