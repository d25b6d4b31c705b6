// The journal: the snapshot line, the call lines of every recorded operation,
// taking the lines, and replaying a recorded drive.
#include "vesk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/controller.h"
#include "core/motion.h"
#include "core/options.h"
#include "fixtures/c_handle.h"
#include "fixtures/replay.h"
#include "fixtures/trip.h"
#include "json/parse.h"
#include "json/writer.h"
#include "wire/calls.h"
#include "wire/journal.h"
#include "wire/records.h"
#include "wire/route.h"
#include "wire/values.h"

namespace vesk {
namespace {

// Passed as the course to vesk_update; the journal writes that course as null, as the expected fix
// lines show.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::Handle;
using test::take;

// Splits at each newline and drops any text after the last one, so a journal whose lines all end
// in a newline gives exactly its lines, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

// Fails the test on text that does not parse, but still returns a default Value so the caller can
// go on and report more.
json::Value parse_ok(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.value) << text;
    return parsed.value ? *parsed.value : json::Value();
}

// Writes the record with its write_json overload and parses it back, so tests compare values
// rather than formatted text.
template <class T>
json::Value as_json(const T& record) {
    json::Writer w;
    write_json(w, record);
    return parse_ok(w.str());
}

// Lines are compact, with every object's keys in ascending order.
void expect_canonical(const std::string& line) {
    // Parsing and writing again must give back the very same text, which holds only when the line
    // is already in the writer's form.
    EXPECT_EQ(json::to_string(parse_ok(line)), line);
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(JournalSnapshot, SwitchingOnWritesOneSnapshotOfTheStartingState) {
    NavOptions options;
    options.off_route_m = 25.0;
    options.power = Power::Saving;
    options.share_speeds = true;
    json::Writer ow;
    write_json(ow, options);
    // The handle is made from every option written out, so the snapshot's options can be checked
    // against this same NavOptions.
    Handle c(ow.take().c_str());
    ASSERT_NE(c.h, nullptr);

    vesk_journal(c.h, true);
    vesk_journal(c.h, true);  // already on: no second snapshot
    std::string text = take(vesk_journal_take(c.h));
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    // The take gives the one line with a single trailing newline and nothing more.
    EXPECT_EQ(text, lines[0] + "\n");
    // Taking empties the journal: a second take with no calls in between gives an empty string.
    EXPECT_EQ(take(vesk_journal_take(c.h)), "");
    expect_canonical(lines[0]);

    const json::Value snapshot = parse_ok(lines[0]);
    // The missing call member marks the snapshot; a replay refuses a first line that has one.
    EXPECT_EQ(snapshot.find("call"), nullptr);
    EXPECT_EQ(snapshot.find("journal")->as_i64(), 1);
    EXPECT_EQ(*snapshot.find("vesk"), json::Value(vesk_version()));
    EXPECT_EQ(*snapshot.find("state"), json::Value("idle"));
    // The options with every key: they read back as the options the controller was made with.
    std::string fault;
    const std::string options_text = json::to_string(*snapshot.find("options"));
    // 38 keys: every option is written, not only those changed from the defaults.
    EXPECT_EQ(snapshot.find("options")->as_object()->size(), 38u);
    EXPECT_EQ(parse_options_text(options_text.c_str(), fault), std::optional<NavOptions>(options)) << fault;
    // A fresh controller carries no fix, no clock, no reroute, a default motion filter, ids from 1
    // and no ticking.
    const json::Value expected_carried = parse_ok(std::string(R"({"last":null,"last_reroute":null,"motion":)") +
                                                  json::to_string(as_json(MotionFilter{})) +
                                                  R"(,"next_id":1,"now":null,"ticking":false})");
    // (parsed the same way on both sides, so integer kinds agree)
    EXPECT_EQ(*snapshot.find("carried"), expected_carried);

    // A later snapshot carries what the calls in between changed; switching off adds nothing.
    take(vesk_tick(c.h, 5000));
    // The tick at 5000 and then the fix at 6000 leave now at 6000 and ticking true; this fix
    // becomes carried.last.
    take(vesk_update(c.h, 6000, 13.4, 52.5, 10.0, kNaN, 4.0));
    // The start asks for a route, which takes one id, moving next_id from 1 to 2, and leaves the
    // state loading.
    take(vesk_start(c.h, R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.41,52.51]}]})"));
    vesk_journal(c.h, false);
    // Drains the call lines recorded while the journal was on; the second switch-off then writes
    // nothing.
    take(vesk_journal_take(c.h));
    vesk_journal(c.h, false);
    EXPECT_EQ(take(vesk_journal_take(c.h)), "");
    // Switching on again writes a fresh snapshot of the state the calls left behind.
    vesk_journal(c.h, true);
    lines = lines_of(take(vesk_journal_take(c.h)));
    ASSERT_EQ(lines.size(), 1u);
    const json::Value later = parse_ok(lines[0]);
    EXPECT_EQ(*later.find("state"), json::Value("loading"));
    const json::Value& carried = *later.find("carried");
    EXPECT_EQ(json::to_string(*carried.find("last")),
              R"({"accuracy":4.0,"at":{"lat":52.5,"lng":13.4},"course":null,"speed":10.0,"time":6000})");
    EXPECT_EQ(carried.find("next_id")->as_i64(), 2);
    EXPECT_EQ(carried.find("now")->as_i64(), 6000);
    EXPECT_EQ(*carried.find("ticking"), json::Value(true));
    // No reroute has happened yet, so last_reroute is still written as null.
    EXPECT_EQ(*carried.find("last_reroute"), json::Value(nullptr));
}

// kLongAgoMs stands for no reroute and is written as null; the last case, one above it, is written
// as the number -1099511627775, so only that exact value becomes null.
TEST(JournalSnapshot, LastRerouteIsWrittenOnceSet) {
    // Guiding; each reroute is forced (the avoid list changes) from the last
    // fix, whose time it keeps: fix times earlier than the clock still count.
    NavController c(NavOptions{});
    test::Driver d{c};
    const auto shape = test::straight_shape(LngLat{13.4, 52.5}, 90.0, 2000.0, 21);
    d.start_with({test::simple_leg(shape)});
    const struct {
        std::optional<std::int64_t> fix_time;  // none: no reroute yet
        std::int64_t value;
        const char* written;
    } cases[] = {{std::nullopt, kLongAgoMs, "null"},
                 {0, 0, "0"},
                 {-5, -5, "-5"},
                 {kLongAgoMs + 1, kLongAgoMs + 1, "-1099511627775"}};
    // n alternates the avoid list between tolls and ferries, so each set_avoid differs from the
    // one before and forces a reroute.
    int n = 0;
    for (const auto& k : cases) {
        if (k.fix_time) {
            // The reroute keeps this fix's time, not the controller's clock, as the 0 and -5 cases
            // show.
            d.fix(test::fix_along(shape, 100.0, *k.fix_time));
            // A non-zero need_route id shows that the reroute was asked for.
            ASSERT_NE(test::need_route_id(c.set_avoid({n++ % 2 == 0 ? "tolls" : "ferries"})), 0u) << k.value;
        }
        // inspect gives the stored value; the snapshot must write that same value, or null for the
        // no-reroute value.
        ASSERT_EQ(c.inspect().last_reroute, k.value);
        const json::Value snapshot = parse_ok(c.journal_snapshot());
        EXPECT_EQ(json::to_string(*snapshot.find("carried")->find("last_reroute")), k.written) << k.value;
    }
}

// All cases run in order on one handle, so t is the clock the earlier calls left: null before the
// tick, then 2000 from the fix, and the motion at 2100 leaves it at 2000.
TEST(JournalCall, EveryRecordedCallWritesItsLine) {
    NavStop stop;
    stop.id = "x";
    stop.at = LngLat{1.0, 2.0};
    const std::string stop_written = json::to_string(as_json(stop));

    struct Case {
        const char* name;
        std::function<char*(VeskController*)> call;
        std::string line;  // exact text; empty when nothing is recorded
    };
    // Answers that parse are written as the parsed value in canonical form, keys sorted and 1.50
    // as 1.5; others are written as text. A null or non-UTF-8 answer is written as the failure it
    // turns into, with the offset of the bad byte: offset 2 is the byte after the opening bracket
    // and quote. set_stops is written as set_stops_left with the stop in its full form, and the
    // avoid list is written with its duplicates kept.
    const std::vector<Case> cases = {
        {"failure before any time", [](VeskController* h) { return vesk_route_failed(h, 7); },
         R"({"call":"route_failed","id":7,"t":null})"},
        {"tick", [](VeskController* h) { return vesk_tick(h, 1000); }, R"({"call":"tick","time_ms":1000})"},
        {"fix", [](VeskController* h) { return vesk_update(h, 2000, 13.4, 52.5, 10.0, kNaN, 5.0); },
         R"({"accuracy":5.0,"at":{"lat":52.5,"lng":13.4},"call":"fix","course":null,"speed":10.0,"time":2000})"},
        {"motion", [](VeskController* h) { return vesk_motion(h, 2100, 1.5, 0.25, -0.5); },
         R"({"call":"motion","m":[2100,1.5,0.25,-0.5]})"},
        {"answer that is not JSON", [](VeskController* h) { return vesk_route_answer(h, 3, "no route today"); },
         R"({"call":"route_answer","id":3,"t":2000,"text":"no route today"})"},
        {"stale answer", [](VeskController* h) { return vesk_route_answer(h, 4, R"({"b":1, "a":[1.50,true]})"); },
         R"({"answer":{"a":[1.5,true],"b":1},"call":"route_answer","id":4,"t":2000})"},
        {"match answer not JSON", [](VeskController* h) { return vesk_match_answer(h, 5, "{"); },
         R"({"call":"match_answer","id":5,"t":2000,"text":"{"})"},
        {"match answer", [](VeskController* h) { return vesk_match_answer(h, 5, "{}"); },
         R"({"answer":{},"call":"match_answer","id":5,"t":2000})"},
        {"match failure", [](VeskController* h) { return vesk_match_failed(h, 6); },
         R"({"call":"match_failed","id":6,"t":2000})"},
        {"answer without text", [](VeskController* h) { return vesk_route_answer(h, 8, nullptr); },
         R"({"call":"route_failed","id":8,"reason":"no answer text","t":2000})"},
        {"answer not UTF-8", [](VeskController* h) { return vesk_route_answer(h, 8, "[\"\xe9\"]"); },
         R"({"call":"route_failed","id":8,"reason":"not UTF-8 at byte 2","t":2000})"},
        {"match answer not UTF-8", [](VeskController* h) { return vesk_match_answer(h, 8, "\xff"); },
         R"({"call":"match_failed","id":8,"reason":"not UTF-8 at byte 0","t":2000})"},
        {"accept faster", [](VeskController* h) { return vesk_accept_faster(h); },
         R"({"call":"accept_faster","t":2000})"},
        {"choose alternative", [](VeskController* h) { return vesk_choose_alternative(h, 4294967295u); },
         R"({"call":"choose_alternative","index":4294967295,"t":2000})"},
        {"complete stop", [](VeskController* h) { return vesk_complete_stop(h, "a"); },
         R"({"call":"complete_stop","id":"a","t":2000})"},
        {"complete stops", [](VeskController* h) { return vesk_complete_stops(h, R"(["a","b"])"); },
         R"({"call":"complete_stops","ids":["a","b"],"t":2000})"},
        {"skip stop", [](VeskController* h) { return vesk_skip_stop(h, "b"); },
         R"({"call":"skip_stop","id":"b","t":2000})"},
        {"reopen stop", [](VeskController* h) { return vesk_reopen_stop(h, "b"); },
         R"({"call":"reopen_stop","id":"b","t":2000})"},
        {"set stops", [](VeskController* h) { return vesk_set_stops(h, R"([{"id":"x","at":[1,2]}])"); },
         R"({"call":"set_stops_left","stops":[)" + stop_written + R"(],"t":2000})"},
        {"avoid list as given", [](VeskController* h) { return vesk_set_avoid(h, R"(["tolls","ferry","tolls"])"); },
         R"({"avoid":["tolls","ferry","tolls"],"call":"set_avoid","t":2000})"},
        {"reports off", [](VeskController* h) { return vesk_reports_off(h); }, R"({"call":"reports_off","t":2000})"},
        {"free drive", [](VeskController* h) { return vesk_start_free_drive(h, R"({"costing":"bicycle","extra":{"z":[1]}})"); },
         R"({"call":"start_free_drive","params":{"costing":"bicycle","extra":{"z":[1]},"language":"en-US","units":"kilometers"},"t":2000})"},
        {"stop", [](VeskController* h) { return vesk_stop(h); }, R"({"call":"stop","t":2000})"},
        {"start", [](VeskController* h) {
             // The start's params are written filled in: default costing, units and language, an
             // empty extra, from as an object and heading as a float.
             return vesk_start(h, R"({"from":[13.4,52.5],"heading":90,"stops":[],"alternatives":5,"avoid":["ferry"]})");
         },
         R"({"call":"start","params":{"alternatives":5,"avoid":["ferry"],"costing":"auto","extra":{},"from":{"lat":52.5,"lng":13.4},"heading":90.0,"language":"en-US","stops":[],"units":"kilometers"},"t":2000})"},
        // Calls that only read, and calls whose arguments cannot be read, record nothing.
        {"stops left", [](VeskController* h) { return vesk_stops_left(h); }, ""},
        {"stop states", [](VeskController* h) { return vesk_stop_states(h); }, ""},
        {"unreadable avoid list", [](VeskController* h) { return vesk_set_avoid(h, "[1]"); }, ""},
        {"unreadable start", [](VeskController* h) { return vesk_start(h, R"({"from":"north"})"); }, ""},
    };

    // A handle with default options; the snapshot is taken off first, so each later take holds
    // only the one call's line.
    Handle c;
    vesk_journal(c.h, true);
    take(vesk_journal_take(c.h));  // the snapshot
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The call's own result is freed and dropped; only the journal text is checked.
        take(k.call(c.h));
        const std::string text = take(vesk_journal_take(c.h));
        if (k.line.empty()) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(text, k.line + "\n");
        }
    }
}

// CallLineWriter writes the call name and time, then each argument; the keys come out sorted, and
// arguments named call or t take the place of the writer's own.
TEST(JournalCall, ArgumentMembersNamedCallOrTReplaceOurs) {
    // CallTime::none writes no t member, while CallTime::at with nullopt writes t as null.
    const struct {
        const char* name;
        CallTime time;
        json::Value args;
        const char* line;
    } cases[] = {
        {"no arguments", CallTime::at(std::nullopt), json::Value(json::Object{}), R"({"call":"x","t":null})"},
        {"not an object", CallTime::at(5), json::Value(json::Array{json::Value(1)}), R"({"call":"x","t":5})"},
        {"without time", CallTime::none(), json::Value(json::Object{{"a", json::Value(1)}}), R"({"a":1,"call":"x"})"},
        {"keys around ours", CallTime::at(-3),
         json::Value(json::Object{{"b", json::Value(1)}, {"d", json::Value(2)}, {"u", json::Value(3)}}),
         R"({"b":1,"call":"x","d":2,"t":-3,"u":3})"},
        {"theirs replace", CallTime::at(9),
         json::Value(json::Object{{"call", json::Value("y")}, {"t", json::Value(true)}}), R"({"call":"y","t":true})"},
    };
    for (const auto& k : cases) {
        CallLineWriter line("x", k.time);
        // Only object arguments are added, so the array case writes just call and t.
        if (const json::Object* members = k.args.as_object())
            for (const auto& [key, value] : *members) line.arg(key).value(value);
        EXPECT_EQ(line.finish(), k.line) << k.name;
    }
}

// ---------- record and replay ----------

// Drives one handle through the C interface and keeps the text of every recorded call.
struct Recorder {
    // The test owns the handle and frees it with vesk_free once the journal has been taken.
    VeskController* h;
    std::vector<std::string> outputs;

    // take frees the C string; the kept copy is returned so the caller can read events from it.
    std::string keep(char* text) {
        outputs.push_back(take(text));
        return outputs.back();
    }
};

// The id of the last event of `type` in an event array text, 0 when none.
std::uint64_t id_of(const std::string& events, std::string_view type) {
    // The last matching event wins, so a text with two need_route events gives the later id.
    std::uint64_t id = 0;
    const json::Value v = parse_ok(events);
    if (const json::Array* a = v.as_array())
        for (const json::Value& e : *a)
            if (e.find("type") && *e.find("type") == json::Value(type)) id = e.find("id")->as_u64().value_or(0);
    return id;
}

std::string match_answer_text(const std::vector<LngLat>& matched, const std::vector<LngLat>& ahead) {
    // One edge spans the whole matched shape: with three points it runs from index 0 to 2.
    json::Object edge{{"begin_shape_index", json::Value(0)},
                      {"end_shape_index", json::Value(static_cast<std::int64_t>(matched.size() - 1))},
                      {"names", json::Value(json::Array{json::Value("Ring Road")})},
                      {"speed_limit", json::Value(50)}};
    // The answer holds the matched shape and its edges, the shape ahead and a session name.
    json::Object answer{
        {"matched", json::Value(json::Object{{"shape", json::Value(test::encode_polyline(matched))},
                                             {"edges", json::Value(json::Array{json::Value(edge)})}})},
        {"ahead", json::Value(json::Object{{"shape", json::Value(test::encode_polyline(ahead))}})},
        {"session", json::Value("fd-1")},
    };
    return json::to_string(json::Value(std::move(answer)));
}

TEST(JournalReplay, ReplayingARecordedDriveGivesTheSameEvents) {
    const LngLat origin{13.40, 52.50};
    // shape1 starts where shape0 ends, so the two legs meet at stop s0; alt0 also starts at the
    // origin.
    const auto shape0 = test::straight_shape(origin, 90.0, 1500.0, 16);
    const auto shape1 = test::straight_shape(shape0.back(), 0.0, 1500.0, 16);
    const auto alt0 = test::turning_shape(origin, 45.0, 900.0, 135.0, 900.0, 8);
    std::vector<test::TestLeg> legs = {test::simple_leg(shape0), test::simple_leg(shape1)};
    test::AnswerExtras extras;
    extras.snapshot = "t1";
    // One alternative route: alt0 in place of the first leg, followed by the same second leg.
    extras.alternatives = {{test::simple_leg(alt0, 9.0), test::simple_leg(shape1)}};
    extras.stops = std::vector<NavStop>{test::stop_at("s0", shape0.back()), test::stop_at("s1", shape1.back())};
    extras.stops->at(0).order_ids = {11};
    extras.stops->at(1).order_ids = {12};

    NavOptions options;
    options.share_speeds = true;
    // Traffic checks every 20 s and reports every 10 s each fall several times into the 100 s
    // drive below.
    options.traffic_check_ms = 20000;
    options.report_every_ms = 10000;
    options.faster_by_s = 10.0;
    options.request_timeout_ms = 120000;  // the traffic check is answered after the drive, 80 s on
    json::Writer ow;
    write_json(ow, options);

    Recorder r{vesk_new(ow.take().c_str()), {}};
    ASSERT_NE(r.h, nullptr);
    // Switched on before the first call, so the snapshot holds the starting state and every call
    // gets its own line.
    vesk_journal(r.h, true);

    // A trip with alternatives, reports and probes.
    const std::string start =
        R"({"from":[13.4,52.5],"alternatives":1,"stops":[{"id":"s0","at":)" +
        json::to_string(json::Value(json::Array{json::Value(shape0.back().lng), json::Value(shape0.back().lat)})) +
        R"(},{"id":"s1","at":)" +
        json::to_string(json::Value(json::Array{json::Value(shape1.back().lng), json::Value(shape1.back().lat)})) +
        R"(}]})";
    std::string ev = r.keep(vesk_start(r.h, start.c_str()));
    const std::uint64_t first = id_of(ev, "need_route");
    // An id 7 past the one asked for is stale; both its failure and its unparsable answer are
    // still recorded.
    r.keep(vesk_route_failed(r.h, first + 7));            // stale
    r.keep(vesk_route_answer(r.h, first + 7, "garbage"));  // stale, not JSON
    r.keep(vesk_route_answer(r.h, first, test::route_answer(legs, extras).c_str()));

    std::int64_t t = 1000;
    std::uint64_t traffic_id = 0;
    // 101 fixes, 12 m and 1 s apart: t runs from 1000 to 101000 at 12 m/s and ends the loop at
    // 102000.
    for (double along = 0.0; along <= 1200.0; along += 12.0, t += 1000) {
        const NavFix f = test::fix_along(shape0, along, t, 12.0);
        // Five motion samples 200 ms apart come before each fix, at t, t+200, and so on up to
        // t+800.
        for (int k = 0; k < 5; ++k) r.keep(vesk_motion(r.h, t + 200 * k, 0.3 * k, 0.1, -0.05 * k));
        ev = r.keep(vesk_update(r.h, f.time, f.at.lng, f.at.lat, 12.0, *f.course, 4.0));
        // The last need_route seen during the drive is taken as the traffic check's request.
        if (const std::uint64_t id = id_of(ev, "need_route")) traffic_id = id;
        // The two choices, 24 m and two fixes apart, switch to the alternative and then back.
        if (along == 120.0) r.keep(vesk_choose_alternative(r.h, 0));
        if (along == 144.0) r.keep(vesk_choose_alternative(r.h, 0));  // back to the first route
        // A tick falls half a second after each fix whose time is a multiple of 5000.
        if (t % 5000 == 0) r.keep(vesk_tick(r.h, t + 500));
    }
    ASSERT_NE(traffic_id, 0u);
    // A faster route for the rest of the trip, accepted by the host.
    test::AnswerExtras faster;
    faster.snapshot = "t2";
    // The same legs, with snapshot t2 and a total time of 10 s, answer the traffic check.
    faster.total_time_s = 10.0;
    r.keep(vesk_route_answer(r.h, traffic_id, test::route_answer(legs, faster).c_str()));
    r.keep(vesk_accept_faster(r.h));
    // Reception lost for a while: ticks extrapolate.
    for (int k = 0; k < 6; ++k) r.keep(vesk_tick(r.h, t + 1000 * k));
    t += 6000;
    // Each set_avoid changes the list and asks for a route, whose id is then answered or failed at
    // once.
    ev = r.keep(vesk_set_avoid(r.h, R"(["tolls"])"));
    r.keep(vesk_route_failed(r.h, id_of(ev, "need_route")));
    // An answer that is not UTF-8, and one without text: failures with their reason, made again on replay.
    ev = r.keep(vesk_set_avoid(r.h, R"(["ferries"])"));
    r.keep(vesk_route_answer(r.h, id_of(ev, "need_route"), "{\"legs\":\"\xe9\"}"));
    ev = r.keep(vesk_set_avoid(r.h, R"(["unpaved"])"));
    r.keep(vesk_route_answer(r.h, id_of(ev, "need_route"), nullptr));
    r.keep(vesk_tick(r.h, t + 6000));
    r.keep(vesk_skip_stop(r.h, "s0"));
    r.keep(vesk_reports_off(r.h));
    r.keep(vesk_stop(r.h));

    // Free drive: a match answer, a failure and its retry.
    r.keep(vesk_start_free_drive(r.h, R"({"costing":"auto","extra":{"k":1}})"));
    std::uint64_t match_id = 0;
    // The road starts where shape1 starts, with the same bearing and length arguments.
    const auto road = test::straight_shape(shape1.front(), 0.0, 1500.0, 16);
    // Ten seconds pass between the trip's stop and the first free-drive fix.
    t += 10000;
    // 21 fixes, 15 m and 1 s apart, over 300 m.
    for (double along = 0.0; along <= 300.0; along += 15.0, t += 1000) {
        const NavFix f = test::fix_along(road, along, t, 15.0);
        ev = r.keep(vesk_update(r.h, f.time, f.at.lng, f.at.lat, 15.0, *f.course, 3.0));
        if (const std::uint64_t id = id_of(ev, "need_match")) {
            // The first need_match gets an answer: the first three road points as matched and the
            // road from the third point on as ahead, so the two overlap by one point.
            if (match_id == 0) {
                const std::vector<LngLat> matched(road.begin(), road.begin() + 3);
                const std::vector<LngLat> ahead(road.begin() + 2, road.end());
                r.keep(vesk_match_answer(r.h, id, match_answer_text(matched, ahead).c_str()));
            } else {
                // Later requests fail, and the tick 100 ms on gives the controller a chance to ask
                // again.
                r.keep(vesk_match_failed(r.h, id));
                r.keep(vesk_tick(r.h, t + 100));
            }
            match_id = id;
        }
    }
    ASSERT_GT(match_id, 0u);
    r.keep(vesk_tick(r.h, t + 60000));
    r.keep(vesk_stop(r.h));

    // The journal is taken while the handle still exists, because it is read through the handle.
    const std::string journal = take(vesk_journal_take(r.h));
    vesk_free(r.h);

    const std::vector<std::string> lines = lines_of(journal);
    // Every kept call here is a recording call, so there is one more line than there are outputs.
    ASSERT_EQ(lines.size(), r.outputs.size() + 1);  // the snapshot and one line per call
    for (const std::string& line : lines) expect_canonical(line);

    // Replay starts from the snapshot's options and reruns each call line; output i lines up with
    // line i+1.
    const test::ReplayResult replayed = test::replay_journal(journal);
    EXPECT_EQ(replayed.error, "");
    ASSERT_EQ(replayed.outputs.size(), r.outputs.size());
    for (std::size_t i = 0; i < r.outputs.size(); ++i)
        EXPECT_EQ(replayed.outputs[i], r.outputs[i]) << "call " << i << ": " << lines[i + 1];

    // The drive really went through the interesting parts.
    for (const char* seen : {"\"alternatives\"", "\"faster_route\"", "\"report\"", "\"probe\"", "\"estimated\"",
                             "\"need_match\"", "\"road_name\"", "\"connection\"",
                             R"("reason":"alternative")", R"("reason":"traffic")", R"("purpose":"reroute")"}) {
        bool found = false;
        for (const std::string& out : r.outputs) found = found || out.find(seen) != std::string::npos;
        EXPECT_TRUE(found) << seen;
    }
}

// Errors name the 1-based line: a call line first, a line that is not an object, an unknown call
// name, or options the parser refuses.
TEST(JournalReplay, UnreadableJournalsStopTheReplay) {
    const struct {
        const char* name;
        const char* text;
        const char* error;
    } cases[] = {
        {"call before the snapshot", "{\"call\":\"stop\",\"t\":null}\n", "line 1: a call before the snapshot"},
        {"not JSON", "{\"journal\":1,\"options\":{}}\nnope\n", "line 2: not a JSON object"},
        {"unknown call", "{\"journal\":1,\"options\":{}}\n{\"call\":\"fly\"}\n", "line 2: cannot replay \"fly\""},
        {"bad options", "{\"journal\":1,\"options\":{\"power\":\"eco\"}}\n", "line 1: options not accepted"},
    };
    for (const auto& k : cases) EXPECT_EQ(test::replay_journal(k.text).error, k.error) << k.name;
}

}  // namespace
}  // namespace vesk
