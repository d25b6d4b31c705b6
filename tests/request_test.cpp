/*
 * Tests how a NavRequest is written into the spath, superroute and open request bodies, and into
 * its own JSON form. Most checks compare exact text, so they also fix key order (sorted, as every
 * expected string shows) and number formatting. A one-stop example request is the base, and each
 * test changes one field: heading, alternatives, stops, extra members, avoid list, session and
 * traffic, or coordinate precision. It then checks which members each body writes, renames or
 * omits. Heading rounding, avoid-list normalisation, the match request and the report body are
 * tested the same way.
 */
#include "core/request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "fixtures/bodies.h"
#include "wire/bodies.h"
#include "wire/records.h"

using vesk::NavRequest;
using vesk::NavStop;
using vesk::test::open_body;
using vesk::test::spath_body;
using vesk::test::superroute_body;
namespace json = vesk::json;

namespace {

// Builds a stop with only an id and a position. The position is given as lng then lat, the same
// order as LngLat's braces, so stop_at("a", 13.5, 52.6) is written as "lon":13.5 / "lat":52.6.
NavStop stop_at(std::string id, double lng, double lat) {
    NavStop s;
    s.id = std::move(id);
    s.at = {lng, lat};
    return s;
}

// The request of the worked example: one stop, heading 89.5, two alternatives,
// tolls and unpaved roads avoided.
NavRequest example_request() {
    NavRequest r;
    // from is {lng, lat}. The bodies write heading 89.5 rounded to 90, while write_json keeps
    // 89.5. That contrast is what the worked example and WrittenForNeedRoute show.
    r.from = {13.4, 52.5};
    r.heading = 89.5;
    r.stops = {stop_at("a", 13.5, 52.6)};
    r.alternatives = 2;
    r.avoid = {"tolls", "unpaved"};
    return r;
}

// Serialises the whole value, so a comparison checks key order, the absence of repeats and number
// forms such as 52.5 or 2.0, not just equal contents.
std::string text(const json::Value& v) { return json::to_string(v); }

// Returns null for an absent key, and tests use that to assert a member is left out. Callers that
// expect the member dereference the result without a check.
const json::Value* member(const json::Value& body, std::string_view key) { return body.find(key); }

}  // namespace

// The spath body uses "locations" with "lon" and "type":"break". The heading and a tolerance of 45
// appear on the start only. alternates is 2 because there is one stop. The avoid list becomes
// costing options under "auto": tolls gives use_tolls 0 and unpaved gives exclude_unpaved true.
// superroute keeps the avoid list as given and writes no costing. open adds costing, the stop id
// and traffic "none", because live is false.
TEST(RequestBodies, WorkedExampleAsExactText) {
    const NavRequest r = example_request();
    EXPECT_EQ(text(spath_body(r)),
              "{\"alternates\":2,\"costing\":\"auto\",\"costing_options\":{\"auto\":{\"exclude_unpaved\":true,"
              "\"use_tolls\":0}},\"directions_type\":\"instructions\",\"language\":\"en-US\",\"locations\":["
              "{\"heading\":90,\"heading_tolerance\":45,\"lat\":52.5,\"lon\":13.4,\"type\":\"break\"},"
              "{\"lat\":52.6,\"lon\":13.5,\"type\":\"break\"}],\"nav_attributes\":true,\"turn_lanes\":true,"
              "\"units\":\"kilometers\"}");
    EXPECT_EQ(text(superroute_body(r)),
              "{\"alternatives\":2,\"avoid\":[\"tolls\",\"unpaved\"],\"from\":{\"heading\":90,\"lat\":52.5,"
              "\"lng\":13.4},\"language\":\"en-US\",\"nav_attributes\":true,\"stops\":[{\"lat\":52.6,"
              "\"lng\":13.5}],\"turn_lanes\":true,\"units\":\"kilometers\"}");
    EXPECT_EQ(text(open_body(r, std::nullopt, false)),
              "{\"alternatives\":2,\"avoid\":[\"tolls\",\"unpaved\"],\"costing\":\"auto\",\"from\":{\"heading\":90,"
              "\"lat\":52.5,\"lng\":13.4},\"language\":\"en-US\",\"nav_attributes\":true,\"stops\":[{\"id\":\"a\","
              "\"lat\":52.6,\"lng\":13.5}],\"traffic\":\"none\",\"turn_lanes\":true,\"units\":\"kilometers\"}");
}

// The expected values round half away from zero (2.5 to 3, -2.5 to -3, -0.5 to -1). NaN gives 0,
// and anything past the int64 range saturates to the nearest limit. 0.49999999999999994 is the
// largest double below 0.5. Adding 0.5 to it and flooring would give 1, because the sum rounds to
// 1.0, but the expected result is 0.
TEST(RequestBodies, RoundedHeading) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const struct {
        double heading;
        std::int64_t rounded;
    } cases[] = {
        {-0.5, -1},
        {359.4, 359},
        {2.5, 3},
        {-2.5, -3},
        {89.5, 90},
        {0.49999999999999994, 0},
        {-0.0, 0},
        {std::nan(""), 0},
        {1e300, max},
        {-1e300, min},
        {std::numeric_limits<double>::infinity(), max},
        {-std::numeric_limits<double>::infinity(), min},
        {9223372036854775808.0, max},   // 2^63: first value beyond the range
        {-9223372036854775808.0, min},  // -2^63 fits exactly
        {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
    };
    // SCOPED_TRACE prints the heading of the failing case, since every case shares one assertion
    // line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        EXPECT_EQ(vesk::request::rounded_heading(c.heading), c.rounded);
    }
}

// Checks that rounding is applied in each body, not only in rounded_heading: -0.5 becomes -1 in
// spath and superroute, and NaN becomes 0 in open. Resetting the optional then drops both the
// heading and the spath tolerance.
TEST(RequestBodies, HeadingWrittenAsIntegerInEveryBody) {
    NavRequest r = example_request();
    r.heading = -0.5;
    EXPECT_NE(text(spath_body(r)).find("{\"heading\":-1,\"heading_tolerance\":45,"), std::string::npos);
    EXPECT_NE(text(superroute_body(r)).find("\"from\":{\"heading\":-1,\"lat\""), std::string::npos);
    r.heading = std::nan("");
    EXPECT_NE(text(open_body(r, std::nullopt, false)).find("\"from\":{\"heading\":0,\"lat\""), std::string::npos);

    // Without a heading there is neither heading nor tolerance.
    r.heading.reset();
    const json::Value spath = spath_body(r);
    const json::Value& start = (*member(spath, "locations")->as_array())[0];
    EXPECT_EQ(text(start), "{\"lat\":52.5,\"lon\":13.4,\"type\":\"break\"}");
    EXPECT_EQ(text(*member(superroute_body(r), "from")), "{\"lat\":52.5,\"lng\":13.4}");
    EXPECT_EQ(text(*member(open_body(r, std::nullopt, false), "from")), "{\"lat\":52.5,\"lng\":13.4}");
}

// Per the table, spath writes "alternates" only when there is exactly one stop and the count is
// nonzero. superroute and open write "alternatives" for any stop count. Both names are capped at 2
// (255 gives 2) and left out when the count is 0.
TEST(RequestBodies, AlternativesByStopCount) {
    // alternates only in the spath body of a one-stop trip; capped at 2 everywhere.
    const struct {
        std::size_t stops;
        std::uint8_t alternatives;
        std::optional<std::uint64_t> alternates;    // spath
        std::optional<std::uint64_t> asked;         // superroute and open
    } cases[] = {
        {1, 2, 2, 2},
        {1, 1, 1, 1},
        {1, 255, 2, 2},
        {2, 2, std::nullopt, 2},
        {0, 1, std::nullopt, 1},
        {1, 0, std::nullopt, std::nullopt},
        {3, 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stops << " stops, " << int(c.alternatives) << " alternatives");
        NavRequest r;
        // Stop i gets id "0", "1", … and sits at lng 1+i, lat 2, so the stop count is the only
        // thing that varies.
        for (std::size_t i = 0; i < c.stops; ++i) r.stops.push_back(stop_at(std::to_string(i), 1.0 + i, 2.0));
        r.alternatives = c.alternatives;
        const json::Value spath = spath_body(r);
        const json::Value bodies[] = {superroute_body(r), open_body(r, std::nullopt, false)};

        const json::Value* alternates = member(spath, "alternates");
        // Maps a missing member to nullopt, so one comparison checks both presence and value.
        EXPECT_EQ(alternates ? alternates->as_u64() : std::nullopt, c.alternates);
        // With no extra members, spath never uses the name "alternatives". ExtraMembersSetInOrder
        // shows one passing through from extra.
        EXPECT_EQ(member(spath, "alternatives"), nullptr);
        for (const json::Value& body : bodies) {
            const json::Value* asked = member(body, "alternatives");
            EXPECT_EQ(asked ? asked->as_u64() : std::nullopt, c.asked);
            EXPECT_EQ(member(body, "alternates"), nullptr);
        }
    }
}

// With no stops, spath still writes one location, the start. open writes an empty "stops" array
// where superroute leaves the member out. alternatives defaults to 0 and the avoid list is empty,
// so no count, avoid list or costing options appear.
TEST(RequestBodies, NoStops) {
    NavRequest r;
    r.from = {1.5, -2.25};
    EXPECT_EQ(text(spath_body(r)),
              "{\"costing\":\"auto\",\"directions_type\":\"instructions\",\"language\":\"en-US\",\"locations\":["
              "{\"lat\":-2.25,\"lon\":1.5,\"type\":\"break\"}],\"nav_attributes\":true,\"turn_lanes\":true,"
              "\"units\":\"kilometers\"}");
    EXPECT_EQ(text(superroute_body(r)),
              "{\"from\":{\"lat\":-2.25,\"lng\":1.5},\"language\":\"en-US\",\"nav_attributes\":true,"
              "\"turn_lanes\":true,\"units\":\"kilometers\"}");
    EXPECT_EQ(text(open_body(r, std::nullopt, false)),
              "{\"costing\":\"auto\",\"from\":{\"lat\":-2.25,\"lng\":1.5},\"language\":\"en-US\","
              "\"nav_attributes\":true,\"stops\":[],\"traffic\":\"none\",\"turn_lanes\":true,"
              "\"units\":\"kilometers\"}");
}

// Each extra name clashes with a member some body writes itself. The assertions below fix which
// side wins in each body.
TEST(RequestBodies, ExtraMembersSetInOrder) {
    NavRequest r = example_request();
    r.avoid.clear();
    r.trip.extra = json::Object{
        {"units", "miles"},
        {"turn_lanes", false},
        {"nav_attributes", "no"},
        {"alternatives", 7},
        {"alternates", 9},
        {"avoid", json::Array{"x"}},
        {"traffic", "custom"},
        {"session", "from-extra"},
        {"costing", "truck"},
        {"locations", json::Array{}},
        {"shape_format", "polyline6"},
    };

    // spath: extra replaces what comes before it, nav fields and alternates replace extra.
    const json::Value spath = spath_body(r);
    EXPECT_EQ(text(*member(spath, "units")), "\"miles\"");
    EXPECT_EQ(text(*member(spath, "costing")), "\"truck\"");
    EXPECT_EQ(text(*member(spath, "locations")), "[]");
    EXPECT_EQ(text(*member(spath, "shape_format")), "\"polyline6\"");
    EXPECT_EQ(text(*member(spath, "turn_lanes")), "true");
    EXPECT_EQ(text(*member(spath, "nav_attributes")), "true");
    // 2, not extra's 9: for a one-stop trip, spath writes alternates after it copies extra.
    EXPECT_EQ(text(*member(spath, "alternates")), "2");
    // extra members of names the spath body does not set itself pass through.
    EXPECT_EQ(text(*member(spath, "alternatives")), "7");
    EXPECT_EQ(text(*member(spath, "session")), "\"from-extra\"");

    // superroute carries no extra members at all.
    const json::Value superroute = superroute_body(r);
    // kilometers, not extra's miles: superroute ignores extra entirely.
    EXPECT_EQ(text(*member(superroute, "units")), "\"kilometers\"");
    EXPECT_EQ(member(superroute, "shape_format"), nullptr);
    EXPECT_EQ(member(superroute, "costing"), nullptr);
    EXPECT_EQ(member(superroute, "session"), nullptr);

    // open: extra replaces everything before it, session and nav fields replace extra.
    const json::Value open = open_body(r, std::string("s-1"), true);
    EXPECT_EQ(text(*member(open, "units")), "\"miles\"");
    EXPECT_EQ(text(*member(open, "costing")), "\"truck\"");
    EXPECT_EQ(text(*member(open, "traffic")), "\"custom\"");
    EXPECT_EQ(text(*member(open, "shape_format")), "\"polyline6\"");
    EXPECT_EQ(text(*member(open, "session")), "\"s-1\"");
    EXPECT_EQ(text(*member(open, "turn_lanes")), "true");
    EXPECT_EQ(text(*member(open, "nav_attributes")), "true");
    // The request's 2 overrides extra's 7 in open, just as alternates does in spath.
    EXPECT_EQ(text(*member(open, "alternatives")), "2");
    // An empty avoid list leaves an extra "avoid" alone.
    EXPECT_EQ(text(*member(open, "avoid")), "[\"x\"]");
    // Without a session the extra member of that name stays.
    EXPECT_EQ(text(*member(open_body(r, std::nullopt, false), "session")), "\"from-extra\"");
}

// Extra members whose names sort between the body's own ones: the written text
// keeps every key once and in order, which a comparison of parsed values would not see.
TEST(RequestBodies, ExtraMembersInterleavedAsExactText) {
    // costing "a" names the inner costing-options object, and heading -109.4 rounds to -109. The
    // avoid list maps to use_highways 0, use_ferry 0 and exclude_unpaved true.
    NavRequest r;
    r.from = {13.4000229, 52.5};
    r.heading = -109.4;
    r.stops = {stop_at("s0", 1.0, 2.0)};
    r.trip.costing = "a";
    r.avoid = {"highways", "ferries", "unpaved"};
    r.trip.extra = json::Object{{"directions_type", 7}, {"m", "x"}, {"stops", json::Object{}}, {"costing_options", "x"}};
    json::Writer w;
    // write_spath_body streams straight into the writer. The expected text shows extra's
    // directions_type 7 replacing "instructions", extra's "costing_options":"x" replaced by the
    // computed object, and extra's other names ("m", "stops") kept.
    write_spath_body(w, r);
    EXPECT_EQ(w.str(),
              "{\"costing\":\"a\",\"costing_options\":{\"a\":{\"exclude_unpaved\":true,\"use_ferry\":0,"
              "\"use_highways\":0}},\"directions_type\":7,\"language\":\"en-US\",\"locations\":[{\"heading\":-109,"
              "\"heading_tolerance\":45,\"lat\":52.5,\"lon\":13.4000229,\"type\":\"break\"},{\"lat\":2.0,\"lon\":1.0,"
              "\"type\":\"break\"}],\"m\":\"x\",\"nav_attributes\":true,\"stops\":{},\"turn_lanes\":true,"
              "\"units\":\"kilometers\"}");
    // Clearing lets one writer be reused, so the second text does not run on from the first.
    w.clear();
    // live true gives traffic "live". The open body keeps extra's costing_options "x" unchanged,
    // because this body builds no costing options of its own.
    write_open_body(w, r, std::nullopt, true);
    EXPECT_EQ(w.str(),
              "{\"avoid\":[\"highways\",\"ferries\",\"unpaved\"],\"costing\":\"a\",\"costing_options\":\"x\","
              "\"directions_type\":7,\"from\":{\"heading\":-109,\"lat\":52.5,\"lng\":13.4000229},\"language\":"
              "\"en-US\",\"m\":\"x\",\"nav_attributes\":true,\"stops\":{},\"traffic\":\"live\",\"turn_lanes\":true,"
              "\"units\":\"kilometers\"}");
}

// Each known word sets one flag inside the object named by the costing: tolls, highways and
// ferries set use_* to 0, and unpaved sets exclude_unpaved to true. Unknown words still produce an
// empty inner object. A given object is merged, keeping its other keys. A given non-object, or a
// non-object inner value, is replaced. An empty list passes the given value on untouched.
TEST(RequestBodies, AvoidListInCostingOptions) {
    const struct {
        const char* name;
        std::string costing;
        std::vector<std::string> avoid;
        std::optional<json::Value> given;  // extra "costing_options"
        std::optional<std::string> expected;  // resulting "costing_options", absent when none
    } cases[] = {
        {"every word", "auto", {"tolls", "highways", "ferries", "unpaved"}, std::nullopt,
         "{\"auto\":{\"exclude_unpaved\":true,\"use_ferry\":0,\"use_highways\":0,\"use_tolls\":0}}"},
        {"inner object named by costing", "bicycle", {"ferries"}, std::nullopt, "{\"bicycle\":{\"use_ferry\":0}}"},
        {"unknown words only", "auto", {"bridges"}, std::nullopt, "{\"auto\":{}}"},
        {"merged into given object", "auto", {"tolls"},
         json::Value(json::Object{{"auto", json::Object{{"use_tolls", 0.5}, {"top_speed", 100}}},
                                  {"truck", json::Object{{"height", 4.0}}}}),
         "{\"auto\":{\"top_speed\":100,\"use_tolls\":0},\"truck\":{\"height\":4.0}}"},
        {"given value not an object", "auto", {"unpaved"}, json::Value("x"), "{\"auto\":{\"exclude_unpaved\":true}}"},
        {"given inner value not an object", "auto", {"highways"},
         json::Value(json::Object{{"auto", json::Array{1}}, {"bus", true}}),
         "{\"auto\":{\"use_highways\":0},\"bus\":true}"},
        {"empty avoid list passes the given value on", "auto", {},
         json::Value(json::Object{{"auto", json::Object{{"use_tolls", 0.5}}}}), "{\"auto\":{\"use_tolls\":0.5}}"},
        {"empty avoid list, nothing given", "auto", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavRequest r = example_request();
        r.trip.costing = c.costing;
        r.avoid = c.avoid;
        // A caller's own costing options reach the body through extra under this name.
        if (c.given) r.trip.extra.insert_or_assign("costing_options", *c.given);
        const json::Value spath = spath_body(r);
        const json::Value* options = member(spath, "costing_options");
        // ASSERT_EQ returns from the whole test, so a presence mismatch stops the remaining cases
        // too.
        ASSERT_EQ(options != nullptr, c.expected.has_value());
        if (options) {
            EXPECT_EQ(text(*options), *c.expected);
        }
        // The list itself is never written into the spath body.
        EXPECT_EQ(member(spath, "avoid"), nullptr);
        // ...but is, as given, into the other two when not empty; never costing options there.
        for (const json::Value& body : {superroute_body(r), open_body(r, std::nullopt, false)}) {
            const json::Value* avoid = member(body, "avoid");
            ASSERT_EQ(avoid != nullptr, !c.avoid.empty());
            if (avoid) {
                EXPECT_EQ(avoid->as_array()->size(), c.avoid.size());
            }
            // Only checked when nothing was given: open copies extra, so a given costing_options
            // would legitimately appear there.
            if (!c.given) {
                EXPECT_EQ(member(body, "costing_options"), nullptr);
            }
        }
    }
}

// The session is written only into open and only when present, even if it is empty text. traffic
// is "live" or "none" straight from the flag.
TEST(RequestBodies, OpenBodySessionAndTraffic) {
    const struct {
        std::optional<std::string> session;
        bool live;
        const char* session_json;  // nullptr when absent
        const char* traffic_json;
    } cases[] = {
        {std::nullopt, false, nullptr, "\"none\""},
        {std::nullopt, true, nullptr, "\"live\""},
        {std::string("abc"), false, "\"abc\"", "\"none\""},
        {std::string(""), true, "\"\"", "\"live\""},
    };
    const NavRequest r = example_request();
    for (const auto& c : cases) {
        // value_or gives the trace a label for the absent-session cases.
        SCOPED_TRACE(c.session.value_or("<none>"));
        const json::Value open = open_body(r, c.session, c.live);
        const json::Value* session = member(open, "session");
        ASSERT_EQ(session != nullptr, c.session_json != nullptr);
        if (session) {
            EXPECT_EQ(text(*session), c.session_json);
        }
        EXPECT_EQ(text(*member(open, "traffic")), c.traffic_json);
        // Neither belongs in the other bodies.
        for (const json::Value& body : {spath_body(r), superroute_body(r)}) {
            EXPECT_EQ(member(body, "session"), nullptr);
            EXPECT_EQ(member(body, "traffic"), nullptr);
        }
    }
}

TEST(RequestBodies, PositionsAtFullPrecision) {
    NavRequest r;
    r.from = {0.1 + 0.2, -1e-7};
    r.stops = {stop_at("p", 179.99999999999997, -89.123456789012345)};
    const std::string open = text(open_body(r, std::nullopt, false));
    EXPECT_NE(open.find("\"from\":{\"lat\":-1e-7,\"lng\":0.30000000000000004}"), std::string::npos) << open;
    EXPECT_NE(open.find("{\"id\":\"p\",\"lat\":-89.12345678901235,\"lng\":179.99999999999997}"), std::string::npos)
        << open;
}

// The request's own form keeps the raw heading 89.5, the avoid list as given and the nested extra
// object with its keys sorted. Each stop has at, id, is_end, order_ids and stop_number. No
// nav_attributes or turn_lanes appear here, unlike in the bodies.
TEST(RequestObject, WrittenForNeedRoute) {
    NavRequest r = example_request();
    r.trip.extra = json::Object{{"z", json::Object{{"b", 1}, {"a", nullptr}}}, {"a", 1.5}};
    json::Writer w;
    vesk::write_json(w, r);
    EXPECT_EQ(w.str(),
              "{\"alternatives\":2,\"avoid\":[\"tolls\",\"unpaved\"],\"costing\":\"auto\",\"extra\":{\"a\":1.5,"
              "\"z\":{\"a\":null,\"b\":1}},\"from\":{\"lat\":52.5,\"lng\":13.4},\"heading\":89.5,"
              "\"language\":\"en-US\",\"stops\":[{\"at\":{\"lat\":52.6,\"lng\":13.5},\"id\":\"a\","
              "\"is_end\":false,\"order_ids\":[],\"stop_number\":null}],\"units\":\"kilometers\"}");

    // A default request gives alternatives 0, costing "auto", language "en-US", units
    // "kilometers", from 0.0/0.0 and a null heading.
    json::Writer empty;
    vesk::write_json(empty, NavRequest{});
    EXPECT_EQ(empty.str(),
              "{\"alternatives\":0,\"avoid\":[],\"costing\":\"auto\",\"extra\":{},\"from\":{\"lat\":0.0,"
              "\"lng\":0.0},\"heading\":null,\"language\":\"en-US\",\"stops\":[],\"units\":\"kilometers\"}");

    // A heading that is not finite is written as null, like any such number.
    NavRequest nan_heading;
    // NaN is not finite, so the heading is written as null instead of a number.
    nan_heading.heading = std::nan("");
    json::Writer w2;
    vesk::write_json(w2, nan_heading);
    EXPECT_NE(w2.str().find("\"heading\":null"), std::string::npos);
}

// Only the four exact lowercase words survive: "Tolls", "TOLLS", padded words, "highway" and
// "none" are dropped. Duplicates collapse to one. The result follows the fixed order tolls,
// highways, ferries, unpaved, whatever the input order.
TEST(AvoidList, Normalise) {
    using List = std::vector<std::string>;
    const struct {
        List given;
        List normalised;
    } cases[] = {
        {{"ferries", "tolls", "ferries", "Tolls", "bridges"}, {"tolls", "ferries"}},
        {{}, {}},
        {{"none"}, {}},
        {{"unpaved", "tolls"}, {"tolls", "unpaved"}},
        {{"unpaved", "ferries", "highways", "tolls"}, {"tolls", "highways", "ferries", "unpaved"}},
        {{" tolls", "tolls ", "TOLLS", "highway", ""}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk::request::normalise_avoid(c.given), c.normalised);
    }
}

// The match request: the points in key order with only the members a fix has,
// the host's extra members over the trip's settings and the service's session
// over both.
TEST(MatchRequestBody, WrittenAsExactText) {
    // full sets every optional member of a fix. bare sets only position and time, and its time is
    // negative, so the points text shows optional members dropped and negative times kept.
    vesk::MatchRequest m;
    vesk::NavFix full;
    full.at = {13.4, 52.5};
    full.time = 1000;
    full.speed = 5.5;
    full.course = 90.0;
    full.accuracy = 4.0;
    vesk::NavFix bare;
    bare.at = {13.41, 52.5};
    bare.time = -2000;
    m.points = {full, bare};
    m.trip.costing = "bicycle";
    // Extra's units "miles" overrides the trip's kilometers. Extra's session "host" is the only
    // session until m.session is set.
    m.trip.extra = json::Object{{"alpha", 1}, {"units", "miles"}, {"session", "host"}, {"zz", json::Array{}}};
    const std::string points =
        "\"points\":[{\"accuracy\":4.0,\"course\":90.0,\"lat\":52.5,\"lng\":13.4,\"speed\":5.5,\"time_ms\":1000},"
        "{\"lat\":52.5,\"lng\":13.41,\"time_ms\":-2000}]";
    json::Writer w;
    write_json(w, m);
    EXPECT_EQ(w.str(), "{\"alpha\":1,\"costing\":\"bicycle\",\"language\":\"en-US\"," + points +
                           ",\"session\":\"host\",\"units\":\"miles\",\"zz\":[]}");
    // A service session replaces extra's "host". Everything else in the text stays the same.
    m.session = "svc";
    w.clear();
    write_json(w, m);
    EXPECT_EQ(w.str(), "{\"alpha\":1,\"costing\":\"bicycle\",\"language\":\"en-US\"," + points +
                           ",\"session\":\"svc\",\"units\":\"miles\",\"zz\":[]}");
}

// ReportStop is built positionally: drive_s, order_ids, state, stop_number. The expected text
// shows states as lowercase names, an absent stop_number as null, the negative run_left_s
// unchanged and the traffic keys sorted.
TEST(ReportBody, WrittenAsExactText) {
    vesk::Report r;
    r.estimated = true;
    r.run_left_m = 1500;
    r.run_left_s = -120;
    r.time_ms = 5000;
    r.traffic = json::Object{{"b", 1}, {"a", "x"}};
    r.stops = {vesk::ReportStop{60, {7, 8}, vesk::StopState::Approaching, 3},
               vesk::ReportStop{120, {}, vesk::StopState::Pending, std::nullopt}};
    json::Writer w;
    write_json(w, r);
    EXPECT_EQ(w.str(),
              "{\"estimated\":true,\"run_left_m\":1500,\"run_left_s\":-120,\"stops\":[{\"drive_s\":60,"
              "\"order_ids\":[7,8],\"state\":\"approaching\",\"stop_number\":3},{\"drive_s\":120,\"order_ids\":[],"
              "\"state\":\"pending\",\"stop_number\":null}],\"time_ms\":5000,\"traffic\":{\"a\":\"x\",\"b\":1}}");
}
