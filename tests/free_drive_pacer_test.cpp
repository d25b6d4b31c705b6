// Free drive's fixes and the pace of its map-match requests, on their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/free_drive_pacer.h"
#include "json/writer.h"
#include "wire/bodies.h"

namespace vesk {
namespace {

NavFix fix(std::int64_t time, double lng = 13.4) {
    NavFix f;
    f.at = LngLat{lng, 52.5};
    f.time = time;
    return f;
}

// The body of the need_match event.
std::string written(const MatchRequest& match) {
    json::Writer w;
    write_json(w, match);
    return w.take();
}

std::vector<std::int64_t> times(const FreeDrive& fd) {
    std::vector<std::int64_t> out;
    for (const NavFix& f : fd.fixes()) out.push_back(f.time);
    return out;
}

TEST(FreeDrivePacerTest, KeepsGoodFixesASecondApartFromTheLastHalfMinute) {
    FreeDrive fd{TripSettings{}};
    fd.keep(fix(0), true);
    fd.keep(fix(400), true);    // too close to the last one kept
    fd.keep(fix(1000), false);  // too poor to send
    fd.keep(fix(1000), true);
    fd.keep(fix(2500), true);
    EXPECT_EQ(times(fd), (std::vector<std::int64_t>{0, 1000, 2500}));
    // A poor fix still moves the half-minute window.
    fd.keep(fix(31000), false);
    EXPECT_EQ(times(fd), (std::vector<std::int64_t>{1000, 2500}));
    fd.keep(fix(90000), true);
    EXPECT_EQ(times(fd), (std::vector<std::int64_t>{90000}));
}

TEST(FreeDrivePacerTest, AsksAtOnceFirstAndOnLeavingTheRoadOtherwiseEveryFiveSeconds) {
    struct Step {
        std::int64_t time;
        bool on_road;
        bool road_exists;
        bool ask;
    };
    const Step steps[] = {
        {0, false, false, true},       // the first time
        {4999, false, false, false},  {5000, false, false, true},  // no road yet: the pace
        {6000, true, true, false},    {10000, true, true, true},    // on the matched road: the pace
        {11000, false, true, true},   // just left it: at once
        {12000, false, true, false},  {16000, false, true, true},   // still off it: the pace again
    };
    FreeDrive fd{TripSettings{}};
    fd.keep(fix(-2000), true);
    fd.keep(fix(-1000), true);
    for (const Step& s : steps) {
        const bool due = fd.match_due(s.time, s.on_road, s.road_exists);
        EXPECT_EQ(due, s.ask) << s.time;
        if (due) {
            ASSERT_TRUE(fd.ask(s.time, std::nullopt)) << s.time;
        }
    }
    // A new road: leaving it is asked about at once again.
    fd.road_taken();
    EXPECT_TRUE(fd.match_due(17000, false, true));
}

TEST(FreeDrivePacerTest, TheBodyNeedsTwoFixesAndTheSessionOutranksTheHostsExtras) {
    TripSettings p;
    p.costing = "motorcycle";
    p.extra.emplace("session", json::Value("host"));
    p.extra.emplace("costing", json::Value("truck"));
    FreeDrive fd{p};
    fd.keep(fix(0), true);
    EXPECT_FALSE(fd.ask(0, std::string("s1")));
    EXPECT_FALSE(fd.asked_at());  // nothing was asked

    NavFix second = fix(1000, 13.5);
    second.speed = 12.5;
    second.accuracy = 4.0;
    fd.keep(second, true);
    const std::optional<MatchRequest> match = fd.ask(1000, std::string("s1"));
    ASSERT_TRUE(match);
    EXPECT_EQ(fd.asked_at(), std::optional<std::int64_t>(1000));
    EXPECT_EQ(written(*match),
              R"({"costing":"truck","language":"en-US","points":[{"lat":52.5,"lng":13.4,"time_ms":0},)"
              R"({"accuracy":4.0,"lat":52.5,"lng":13.5,"speed":12.5,"time_ms":1000}],"session":"s1","units":"kilometers"})");
    // Without a session the host's member stays.
    EXPECT_NE(written(*fd.ask(2000, std::nullopt)).find(R"("session":"host")"), std::string::npos);
}

}  // namespace
}  // namespace vesk
