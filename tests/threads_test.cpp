// Handles share nothing: eight threads, each driving its own controller
// through the C interface on a scripted trip, get exactly the texts that the
// same trips give when driven one after the other on one thread. Built also
// with ThreadSanitizer (see .ci/run), where any shared mutable state shows up
// as a data race.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/trip.h"
#include "json/parse.h"
#include "vesk.h"

namespace vesk {
namespace {

constexpr int kThreads = 8;

std::string take(char* text) {
    std::string s = text != nullptr ? text : "<null>";
    vesk_free_string(text);
    return s;
}

// The id of the last request event of `type` in an output text, 0 when none.
std::uint64_t last_id(const std::string& text, std::string_view type) {
    std::uint64_t id = 0;
    auto parsed = json::parse(text);
    if (!parsed.value || !parsed.value->as_array()) return 0;
    for (const json::Value& e : *parsed.value->as_array()) {
        const json::Value* t = e.find("type");
        if (t && t->as_string() && *t->as_string() == type) id = e.find("id")->as_u64().value_or(0);
    }
    return id;
}

// One scripted trip through the C interface; every returned text in order.
// `variant` moves the trip and changes speeds, so the eight trips differ.
struct Trip {
    explicit Trip(int variant) : v(variant) {}

    int v;
    VeskController* h = nullptr;
    std::vector<std::string> texts;
    std::int64_t t = 1'000'000;

    std::string keep(char* text) {
        texts.push_back(take(text));
        return texts.back();
    }

    void drive(const std::vector<LngLat>& shape, double from_m, double to_m, double speed, double aside_m = 0.0) {
        for (double d = from_m; d <= to_m; d += speed) {
            const NavFix f = test::fix_along(shape, d, t, speed, aside_m);
            keep(vesk_update(h, t, f.at.lng, f.at.lat, speed, f.course.value_or(NAN), 5.0));
            if (static_cast<int>(d / speed) % 7 == 0) keep(vesk_tick(h, t + 500));
            t += 1000;
        }
    }

    // Standing at a stop long enough to arrive.
    void halt(LngLat at) {
        for (int i = 0; i < 5; ++i, t += 1000) keep(vesk_update(h, t, at.lng, at.lat, 0.5, NAN, 5.0));
    }

    std::string start_params(const std::vector<test::TestLeg>& legs) {
        std::string p = R"({"alternatives":1,"from":[)" + std::to_string(legs[0].shape[0].lng) + "," +
                        std::to_string(legs[0].shape[0].lat) + R"(],"stops":[)";
        for (std::size_t i = 0; i < legs.size(); ++i) {
            const LngLat end = legs[i].shape.back();
            p += (i ? "," : "") + std::string(R"({"id":"s)") + std::to_string(i) + R"(","order_ids":[)" +
                 std::to_string(100 + i) + R"(],"at":[)" + std::to_string(end.lng) + "," + std::to_string(end.lat) +
                 "]}";
        }
        return p + "]}";
    }

    std::vector<std::string> run() {
        const double speed = 8.0 + v;
        const LngLat origin{13.4 + 0.02 * v, 52.5 - 0.01 * v};
        h = vesk_new(R"({"share_speeds":true,"report_every_ms":15000,"traffic_check_ms":45000})");
        vesk_journal(h, true);

        auto first = test::simple_leg(test::turning_shape(origin, 90.0, 900.0, 45.0, 400.0, 8), speed);
        first.speed_limits.emplace_back(0, 7, 30.0);  // a stretch to speed in
        first.maneuvers[0].end = 7;
        test::TestManeuver bend;
        bend.begin = 7;
        bend.end = first.shape.size() - 1;
        bend.instruction = "Bear left";
        bend.alert = "Soon bear left";
        bend.pre = "Bear left now";
        bend.post = "Go on";
        first.maneuvers.insert(first.maneuvers.begin() + 1, bend);
        const auto second = test::simple_leg(test::straight_shape(first.shape.back(), 0.0, 700.0, 6), speed);
        const std::vector<test::TestLeg> legs{first, second};

        // Start: the answer offers one alternative.
        const std::string params = start_params(legs);
        std::uint64_t id = last_id(keep(vesk_start(h, params.c_str())), "need_route");
        test::AnswerExtras extras;
        extras.session = "session-" + std::to_string(v);
        extras.alternatives = {{test::simple_leg(test::straight_shape(origin, 60.0, 1500.0, 5), speed), second}};
        keep(vesk_route_answer(h, id, test::route_answer(legs, extras).c_str()));
        for (int i = 0; i < 40; ++i) keep(vesk_motion(h, t + i * 50, 0.01 * v, 0.3, -0.1));

        // Along the first leg, too fast, then off the road to the right.
        drive(first.shape, 0.0, 350.0, speed * 1.5);
        drive(first.shape, 350.0, 500.0, speed, 120.0);
        // The reroute fails once; ticks retry it and the second answer is taken.
        id = 0;
        for (const std::string& s : texts) id = std::max(id, last_id(s, "need_route"));
        keep(vesk_route_failed(h, id));
        std::uint64_t retry = 0;
        for (int i = 0; i < 30 && retry == 0; ++i) {
            t += 1000;
            retry = last_id(keep(vesk_tick(h, t)), "need_route");
        }
        const NavFix off = test::fix_along(first.shape, 500.0, t, speed, 120.0);
        auto back = test::simple_leg({off.at, first.shape[5], first.shape[6], first.shape.back()}, speed);
        keep(vesk_route_answer(h, retry, test::route_answer({back, second}).c_str()));

        // A gap in reception: ticks only, then fixes again to the end of the trip.
        drive(back.shape, 0.0, 150.0, speed);
        for (int i = 0; i < 12; ++i) keep(vesk_tick(h, t += 1000));
        drive(back.shape, 150.0 + 12 * speed, NavLeg::make(back.shape, {}, 0.0, 0.0).length(), speed);
        halt(back.shape.back());
        keep(vesk_complete_stop(h, "s0"));
        drive(second.shape, 0.0, 700.0, speed);
        halt(second.shape.back());
        keep(vesk_stop_states(h));
        keep(vesk_stops_left(h));
        keep(vesk_journal_take(h));

        // Free drive with a matched road.
        keep(vesk_start_free_drive(h, R"({"costing":"auto"})"));
        const auto road = test::straight_shape(origin, 180.0, 1200.0, 13);
        drive(road, 0.0, 20.0, speed);
        using json::Array;
        using json::Value;
        const Value ahead(json::Object{
            {"shape", Value(test::encode_polyline(road))},
            {"names", Value(Array{Value(Array{Value(0), Value(12), Value("High Street")})})},
            {"attributes", Value(json::Object{{"speed_limits", Value(Array{Value(Array{Value(0), Value(12), Value(40)})})}})}});
        const std::string match = json::to_string(Value(json::Object{{"ahead", ahead}}));
        id = 0;
        for (const std::string& s : texts) id = std::max(id, last_id(s, "need_match"));
        keep(vesk_match_answer(h, id, match.c_str()));
        drive(road, 20.0, 900.0, speed);
        keep(vesk_stop(h));
        keep(vesk_journal_take(h));
        vesk_free(h);
        return texts;
    }
};

std::vector<std::string> drive_trip(int variant) { return Trip(variant).run(); }

TEST(Threads, EachHandleDrivesAsItWouldAlone) {
    std::vector<std::vector<std::string>> alone;
    for (int v = 0; v < kThreads; ++v) alone.push_back(drive_trip(v));
    // The trips are not trivial: a route, progress and a reroute in each.
    for (const auto& texts : alone) {
        std::string all;
        for (const auto& s : texts) all += s;
        EXPECT_NE(all.find(R"("type":"route")"), std::string::npos);
        EXPECT_NE(all.find(R"("reason":"off_route")"), std::string::npos);
        EXPECT_NE(all.find(R"("type":"arrive")"), std::string::npos);
        EXPECT_NE(all.find("High Street"), std::string::npos);
    }
    // Different trips give different texts, so a mix-up between handles would show.
    EXPECT_NE(alone[0], alone[1]);

    std::vector<std::vector<std::string>> together(kThreads);
    std::vector<std::thread> threads;
    for (int v = 0; v < kThreads; ++v)
        threads.emplace_back([v, &together] {
            // Twice each, so the threads overlap for longer.
            together[v] = drive_trip(v);
            if (drive_trip(v) != together[v]) together[v].clear();
        });
    // Meanwhile the functions without a handle, from this thread.
    std::vector<std::string> loose;
    for (int i = 0; i < 200; ++i) {
        loose.push_back(take(vesk_language_for("de-AT,en;q=0.5")));
        loose.push_back(take(vesk_route_parse(R"({"trip":{"legs":[]}})")));
        EXPECT_STREQ(vesk_version(), VESK_VERSION);
    }
    for (auto& th : threads) th.join();
    for (int v = 0; v < kThreads; ++v) EXPECT_EQ(together[v], alone[v]) << "trip " << v;
    for (std::size_t i = 2; i < loose.size(); ++i) EXPECT_EQ(loose[i], loose[i % 2]);
}

TEST(Threads, AHandleOutlivesTheThreadThatCalledIt) {
    // The room of a call's events stays with the thread; a thread that ended
    // took its own along, and the handle goes on from another.
    const char* start = R"({"from":[13.4,52.5],"stops":[{"id":"a","at":[13.41,52.51]}]})";
    VeskController* h = vesk_new(nullptr);
    ASSERT_NE(h, nullptr);
    std::string first;
    std::thread([&] {
        char* text = vesk_start(h, start);
        first = text;
        vesk_free_string(text);
        text = vesk_update(h, 1000, 13.4, 52.5, 5.0, 90.0, 5.0);
        vesk_free_string(text);
    }).join();
    EXPECT_NE(first.find("need_route"), std::string::npos) << first;
    char* later = vesk_update(h, 2000, 13.4001, 52.5, 5.0, 90.0, 5.0);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later[0], '[');
    vesk_free_string(later);
    vesk_free(h);
}

}  // namespace
}  // namespace vesk
