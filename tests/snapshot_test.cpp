// Snapshots of a session and their restore: recorded drives continued by a
// restored session next to the original, numbers and shapes read back bit
// for bit, texts that cannot be restored and why, and the journal of a
// restored session.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../fuzz/check.h"
#include "core/geo.h"
#include "fixtures/replay.h"
#include "fixtures/trip.h"
#include "json/parse.h"
#include "json/writer.h"
#include "vesk.h"
#include "wire/snapshot.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

std::string take(char* text) {
    std::string s = text ? text : "<NULL>";
    vesk_free_string(text);
    return s;
}

std::string fault_of(const char* text) { return take(vesk_restore_fault(text)); }

// ---- recorded drives ----

// The folder of the recorded drives: beside the source tree, as CI lays it
// out, or where VESK_DRIVES names it.
fs::path drives_dir() {
    if (const char* env = std::getenv("VESK_DRIVES")) return env;
    for (const fs::path& p : {fs::path(VESK_SOURCE_DIR) / ".." / "shared" / "drives", fs::path("/work/shared/drives")})
        if (fs::exists(p / "README.md")) return p;
    return {};
}

struct RecordedDrive {
    std::vector<LngLat> route;
    std::vector<json::Value> fixes;  // [t_ms, lng, lat, speed, course, accuracy]
};

RecordedDrive read_drive(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    auto parsed = json::parse(all.str());
    RecordedDrive d;
    if (!parsed.value) return d;
    for (const json::Value& p : *parsed.value->find("route")->as_array())
        d.route.push_back(LngLat{*(*p.as_array())[0].as_f64(), *(*p.as_array())[1].as_f64()});
    d.fixes = *parsed.value->find("fixes")->as_array();
    return d;
}

double measure(const json::Value& v) { return v.as_f64().value_or(std::numeric_limits<double>::quiet_NaN()); }

// The routing service of the drive: the rest of the driven path from the
// point nearest the vehicle, searched ahead of where it was last.
struct PathService {
    const std::vector<LngLat>& path;
    std::size_t from = 0;

    std::string answer(LngLat at) {
        std::size_t best = from;
        double best_m = std::numeric_limits<double>::infinity();
        for (std::size_t i = from; i + 1 < path.size(); ++i) {
            const double d = geo::great_circle_m(at, path[i]);
            if (d < best_m) {
                best_m = d;
                best = i;
            }
        }
        from = best;
        std::vector<LngLat> rest{at};
        rest.insert(rest.end(), path.begin() + static_cast<std::ptrdiff_t>(best), path.end());
        return test::route_answer({test::simple_leg(rest, 12.0)});
    }
};

// Each recorded drive guided through the C interface; every `every` calls the
// session is snapshotted and restored, and the restored session gets every
// call next to the original until the next snapshot: their texts must match.
TEST(SnapshotProperty, RecordedDrivesGoOnAlikeAfterARestoreAtManyPoints) {
    const fs::path dir = drives_dir();
    if (dir.empty()) GTEST_SKIP() << "the recorded drives are not beside the source tree";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    constexpr std::size_t kEvery = 101;  // prime: the points fall on fixes, ticks and answers alike
    std::size_t restores = 0;
    std::size_t reroutes = 0;
    for (const fs::path& file : files) {
        const RecordedDrive drive = read_drive(file);
        ASSERT_GE(drive.route.size(), 2u) << file;
        PathService service{drive.route};
        VeskController* original = vesk_new(nullptr);
        VeskController* restored = nullptr;
        std::size_t calls = 0;
        // One host call on both sessions; the original's text.
        auto both = [&](auto&& call) -> std::string {
            if (calls++ % kEvery == 0) {
                const std::string snapshot = take(vesk_snapshot(original));
                if (restored) vesk_free(restored);
                restored = vesk_restore(snapshot.c_str());
                ++restores;
                EXPECT_NE(restored, nullptr) << file << ": " << fault_of(snapshot.c_str());
            }
            const std::string a = take(call(original));
            if (restored) {
                const std::string b = take(call(restored));
                EXPECT_EQ(b, a) << file.filename() << ", call " << calls;
            }
            return a;
        };
        auto answer_requests = [&](const std::string& events, LngLat at) {
            auto parsed = json::parse(events);
            for (const json::Value& e : *parsed.value->as_array()) {
                if (*e.find("type")->as_string() != "need_route") continue;
                const std::uint64_t id = *e.find("id")->as_u64();
                const std::string answer = service.answer(at);
                if (*e.find("purpose")->as_string() == "reroute") ++reroutes;
                both([&](VeskController* h) { return vesk_route_answer(h, id, answer.c_str()); });
            }
        };
        const json::Array& first = *drive.fixes.front().as_array();
        const LngLat start{measure(first[1]), measure(first[2])};
        const std::string params = R"({"from":[)" + json::to_string(json::Value(start.lng)) + "," +
                                   json::to_string(json::Value(start.lat)) + R"(],"stops":[{"id":"end","at":[)" +
                                   json::to_string(json::Value(drive.route.back().lng)) + "," +
                                   json::to_string(json::Value(drive.route.back().lat)) + "]}]}";
        answer_requests(both([&](VeskController* h) { return vesk_start(h, params.c_str()); }), start);
        for (const json::Value& f : drive.fixes) {
            const json::Array& a = *f.as_array();
            const std::int64_t t = *a[0].as_i64();
            const LngLat at{measure(a[1]), measure(a[2])};
            const double accuracy = a[5].is_null() ? 10.0 : measure(a[5]);
            answer_requests(both([&](VeskController* h) {
                                return vesk_update(h, t, at.lng, at.lat, measure(a[3]), measure(a[4]), accuracy);
                            }),
                            at);
            answer_requests(both([&](VeskController* h) { return vesk_tick(h, t + 500); }), at);
            if (HasFailure()) break;
        }
        vesk_free(restored);
        vesk_free(original);
        if (HasFailure()) break;
    }
    EXPECT_GT(restores, 150u);
    EXPECT_GT(reroutes, 0u) << "the drives were to include reroutes";
}

// ---- the text ----

SessionState read_back(const SessionState& s) {
    json::Writer w;
    write_json(w, s);
    std::string fault;
    std::optional<SessionState> back = read_snapshot(w.str(), fault);
    EXPECT_TRUE(back) << fault;
    EXPECT_EQ(fuzz::check_json(w.str()), "") << "compact, keys in ascending order";
    return back ? *back : SessionState{};
}

// Every double the state can hold comes back bit for bit: the shortest
// digits of finite values, and -0, NaN and the infinities, which JSON has no
// number for.
TEST(SnapshotText, NumbersReadBackBitForBit) {
    const double values[] = {0.0,
                             -0.0,
                             0.1,
                             0.1 + 0.2,
                             -13.404954,
                             52.520008123456789,
                             1.0 / 3.0,
                             9007199254740993.0,
                             1e21,
                             123456789012345678901234567890.0,
                             -1e300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             -4.9406564584124654e-320,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double v : values) {
        SessionState s;
        s.motion_filter.bias = v;
        s.motion_filter.gain = v;
        s.snapper.reached_m = v;
        s.dead_reckoning.position_m = v;
        s.last = NavFix{LngLat{v, v}, v, v, v, 5};
        const SessionState back = read_back(s);
        const auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
        SCOPED_TRACE(v);
        EXPECT_EQ(bits(back.motion_filter.bias), bits(v));
        EXPECT_EQ(bits(*back.motion_filter.gain), bits(v));
        EXPECT_EQ(bits(back.snapper.reached_m), bits(v));
        EXPECT_EQ(bits(back.dead_reckoning.position_m), bits(v));
        ASSERT_TRUE(back.last);
        EXPECT_EQ(bits(back.last->at.lng), bits(v));
        EXPECT_EQ(bits(*back.last->accuracy), bits(v));
    }
}

// A route's shape is written compactly as an encoded polyline when that reads
// back exactly (the shapes routing answers give), else point by point; either
// way the leg read back is the same leg, its distances along it included.
TEST(SnapshotText, RouteShapesReadBackExactlyInEitherForm) {
    const std::vector<LngLat> six_decimals = geo::decode_polyline(test::encode_polyline(
        {{13.404954, 52.520008}, {13.405954, 52.520108}, {-0.000001, -89.999999}, {179.999999, 0.0}}));
    const std::vector<LngLat> finer{{13.4049541234567, 52.5200081}, {13.41, 52.53}, {-0.0, 1e-9}};
    for (const bool exact : {true, false}) {
        const std::vector<LngLat>& shape = exact ? six_decimals : finer;
        SessionState s;
        NavRoute route = NavRoute::from_legs({NavLeg::make(shape, {}, 123.5, 60.25)});
        route.legs[0].tunnels = {TunnelStretch{0, 1}};
        route.legs[0].speed_limits = {SpeedLimitStretch{0, 1, 50.0}, SpeedLimitStretch{1, 2, std::nullopt}};
        route.legs[0].names = {NameStretch{0, 2, "Unter den Linden \"Mitte\""}};
        s.route = std::make_shared<const NavRoute>(route);
        json::Writer w;
        write_json(w, s);
        const bool encoded = w.str().find("\"shape\":\"") != std::string_view::npos;
        EXPECT_EQ(encoded, exact) << w.str();
        const SessionState back = read_back(s);
        ASSERT_TRUE(back.route);
        EXPECT_TRUE(*back.route == route);
        for (std::size_t i = 0; i < shape.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back.route->legs[0].shape[i].lng), std::bit_cast<std::uint64_t>(shape[i].lng));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back.route->legs[0].shape[i].lat), std::bit_cast<std::uint64_t>(shape[i].lat));
        }
    }
}

// A text restore cannot use is refused with its reason, as vesk_new's options are.
TEST(SnapshotText, TextsThatCannotBeRestoredSayWhy) {
    VeskController* nav = vesk_new(nullptr);
    const std::string good = take(vesk_snapshot(nav));
    vesk_free(nav);
    EXPECT_EQ(fault_of(good.c_str()), "");

    std::string other = good;
    other.replace(other.find("\"format\":1"), 10, "\"format\":2");
    std::string without_route = good;
    without_route.replace(without_route.find("\"route\":null,"), 13, "");
    const std::string trailing = good + " x";
    std::string bad_state = good;
    bad_state.replace(bad_state.find("\"state\":\"idle\""), 14, "\"state\":\"lost\"");
    struct Case {
        const char* text;
        std::string fault;
    };
    const Case cases[] = {
        {nullptr, "no snapshot"},
        {"{\"format\":1\xff}", "not UTF-8 at byte 11"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1]", "invalid type: sequence, expected a snapshot object"},
        {"{}", "not a snapshot: no \"format\""},
        {other.c_str(), "snapshot format 2, this library reads format 1"},
        {"{\"format\":\"1\"}", "invalid type: string \"1\", expected i64"},
        {without_route.c_str(), "missing field `route`"},
        {bad_state.c_str(), "unknown variant `lost`"},
        {trailing.c_str(), "trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? std::string(c.text).substr(0, 60) : "NULL");
        EXPECT_EQ(vesk_restore(c.text), nullptr);
        EXPECT_EQ(fault_of(c.text).substr(0, c.fault.size()), c.fault);
    }
    EXPECT_EQ(take(vesk_snapshot(nullptr)), "");
}

// A session whose journal was on is restored with the journal on, and the
// journal then starts with a line from which a replay goes on as the session does.
TEST(SnapshotJournal, ARestoredSessionJournalsFromItsOwnState) {
    const std::vector<test::TestLeg> legs{test::simple_leg(test::straight_shape({13.4, 52.5}, 90.0, 2000.0, 20))};
    VeskController* nav = vesk_new(R"({"arrive_m":30})");
    vesk_journal(nav, true);
    take(vesk_start(nav, R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.43,52.5]}]})"));
    take(vesk_route_answer(nav, 1, test::route_answer(legs).c_str()));
    std::int64_t t = 1000;
    auto drive = [&](VeskController* h, double from_m, double to_m, std::string* out) {
        for (double m = from_m; m < to_m; m += 12.0) {
            const NavFix f = test::fix_along(legs[0].shape, m, t += 1000);
            const std::string events = take(vesk_update(h, f.time, f.at.lng, f.at.lat, 12.0, 90.0, 5.0));
            if (out) *out += events + "\n";
        }
    };
    drive(nav, 0.0, 600.0, nullptr);
    take(vesk_journal_take(nav));
    const std::string snapshot = take(vesk_snapshot(nav));
    vesk_free(nav);

    VeskController* restored = vesk_restore(snapshot.c_str());
    ASSERT_NE(restored, nullptr);
    std::string expected;
    drive(restored, 600.0, 2010.0, &expected);
    const std::string journal = take(vesk_journal_take(restored));
    vesk_free(restored);
    const std::string first = journal.substr(0, journal.find('\n'));
    EXPECT_NE(first.find("\"session\":{"), std::string::npos) << first.substr(0, 200);
    const test::ReplayResult replayed = test::replay_journal(journal);
    ASSERT_EQ(replayed.error, "");
    std::string got;
    for (const std::string& o : replayed.outputs) got += o + "\n";
    EXPECT_EQ(got, expected);
    EXPECT_NE(expected.find("\"type\":\"announcement\""), std::string::npos) << "the drive went on guiding";
}

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A session saved on x86-64 goes on with the events x86-64 gave, on whatever
// target this runs: the fixture is the sample drive's journal switched on
// 10 s before the off-route fix (its first line carries the whole session),
// then fixes, ticks and motion samples through the reroute, its answer and
// the guiding after it. Both files were written
// on x86-64 from `vesk demo --journal` and `vesk replay --snapshot-at`;
// a change to the sample drive's events on purpose writes them again.
TEST(SnapshotJournal, ASessionSavedOnX8664GoesOnAlikeOnThisTarget) {
    const fs::path dir = fs::path(VESK_SOURCE_DIR) / "tests" / "fixtures";
    const std::string journal = file_text(dir / "snapshot-reroute-journal.jsonl");
    const std::string recorded = file_text(dir / "snapshot-reroute-events.txt");
    ASSERT_NE(journal.find("\"session\":{"), std::string::npos);
    ASSERT_NE(recorded.find("\"reason\":\"off_route\""), std::string::npos) << "the fixture holds the reroute";

    const test::ReplayResult replayed = test::replay_journal(journal);
    ASSERT_EQ(replayed.error, "");
    std::string got;
    for (const std::string& o : replayed.outputs) got += o + "\n";
    // Line by line, so that a difference names the first call that differs.
    std::istringstream got_lines(got), recorded_lines(recorded);
    std::string g, r;
    for (int call = 1; std::getline(recorded_lines, r); ++call) {
        ASSERT_TRUE(std::getline(got_lines, g)) << "no events for call " << call;
        ASSERT_EQ(g, r) << "call " << call;
    }
    EXPECT_FALSE(std::getline(got_lines, g)) << "more calls replayed than recorded";
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// Every number of a snapshot's text, one at a time.
void each_number(json::Value& v, const std::function<void(json::Value&)>& f) {
    if (v.is_number()) f(v);
    if (json::Array* a = v.as_array())
        for (json::Value& e : *a) each_number(e, f);
    if (json::Object* o = v.as_object())
        for (auto& [key, e] : *o) each_number(e, f);
}

// A snapshot a host kept badly (any number of it replaced by a hostile value)
// is refused with a reason or restored to a session that answers every call
// with well-formed events: never a crash, never memory out of bounds.
TEST(SnapshotText, AnyNumberChangedIsRefusedOrGivesASessionThatStillWorks) {
    const std::vector<test::TestLeg> legs{test::simple_leg(test::straight_shape({13.4, 52.5}, 90.0, 1000.0, 8)),
                                          test::simple_leg(test::straight_shape({13.4147, 52.5}, 90.0, 1000.0, 8))};
    VeskController* nav = vesk_new(R"({"continuous":true,"share_speeds":true})");
    const test::TestLeg& l0 = legs[0];
    const std::string start = R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[)" + json::to_string(json::Value(l0.shape.back().lng)) +
                              "," + json::to_string(json::Value(l0.shape.back().lat)) + R"(]},{"id":"b","at":[)" +
                              json::to_string(json::Value(legs[1].shape.back().lng)) + "," +
                              json::to_string(json::Value(legs[1].shape.back().lat)) + "]}]}";
    take(vesk_start(nav, start.c_str()));
    take(vesk_route_answer(nav, 1, test::route_answer(legs).c_str()));
    std::int64_t t = 1000;
    for (double m = 0.0; m < 400.0; m += 12.0) {
        const NavFix f = test::fix_along(l0.shape, m, t += 1000);
        take(vesk_update(nav, f.time, f.at.lng, f.at.lat, 12.0, 90.0, 5.0));
        take(vesk_motion(nav, f.time + 20, 0.5, 0.1, 0.2));
    }
    take(vesk_set_stops(nav, R"([{"id":"b","at":[13.43,52.5]}])"));  // a reroute in flight
    const std::string snapshot = take(vesk_snapshot(nav));
    vesk_free(nav);

    const json::Value original = *json::parse(snapshot).value;
    std::size_t restored = 0;
    std::size_t refused = 0;
    std::size_t numbers = 0;
    each_number(const_cast<json::Value&>(original), [&](json::Value&) { ++numbers; });
    for (std::size_t which = 0; which < numbers; ++which) {
        for (const json::Value& hostile : {json::Value(std::int64_t{-1}), json::Value(std::uint64_t{18446744073709551615u}),
                                           json::Value(-1e308), json::Value("nan")}) {
            json::Value changed = original;
            std::size_t k = 0;
            each_number(changed, [&](json::Value& v) {
                if (k++ == which) v = hostile;
            });
            const std::string text = json::to_string(changed);
            VeskController* h = vesk_restore(text.c_str());
            if (h == nullptr) {
                ++refused;
                EXPECT_NE(fault_of(text.c_str()), "");
                continue;
            }
            ++restored;
            std::int64_t at = t;
            std::vector<std::string> outs;
            for (int i = 0; i < 3; ++i) {
                const NavFix f = test::fix_along(l0.shape, 400.0 + 12.0 * i, at += 1000);
                outs.push_back(take(vesk_update(h, f.time, f.at.lng, f.at.lat, 12.0, 90.0, 5.0)));
                outs.push_back(take(vesk_tick(h, at + 500)));
            }
            outs.push_back(take(vesk_route_answer(h, 2, test::route_answer({legs[1]}).c_str())));
            outs.push_back(take(vesk_reopen_stop(h, "a")));
            outs.push_back(take(vesk_complete_stop(h, "b")));
            for (const std::string& out : outs) EXPECT_EQ(fuzz::check_events(out, false), "") << out.substr(0, 200);
            EXPECT_NE(take(vesk_snapshot(h)), "");
            vesk_free(h);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(numbers, 100u);
    EXPECT_GT(restored, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace vesk
