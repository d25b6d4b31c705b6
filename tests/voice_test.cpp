#include "core/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/options.h"
#include "json/writer.h"
#include "wire/values.h"

namespace vesk {
namespace {

NavManeuver maneuver(std::uint64_t begin, std::optional<std::string> alert, std::optional<std::string> pre,
                     std::optional<std::string> post) {
    NavManeuver m;
    m.begin_shape_index = begin;
    m.verbal_alert = std::move(alert);
    m.verbal_pre = std::move(pre);
    m.verbal_post = std::move(post);
    m.verbal_succinct = "never spoken";
    return m;
}

NavLeg leg_with(std::vector<NavManeuver> ms) {
    return NavLeg::make({{0.0, 0.0}, {0.1, 0.0}, {0.2, 0.0}, {0.3, 0.0}}, std::move(ms), 0.0, 0.0);
}

// Leg 0: start (pre, post), turn (alert, pre, post), bend without pre, arrival.
// Leg 1: start and arrival.
NavRoute test_route() {
    NavRoute r;
    r.legs.push_back(leg_with({
        maneuver(0, "Start alert", "Head east", "Continue for 3 km"),
        maneuver(1, "In 1 km turn left", "Turn left", "Continue for 2 km"),
        maneuver(2, "In 1 km bear right", std::nullopt, std::nullopt),
        maneuver(3, std::nullopt, "You have arrived", "Never after arrival"),
    }));
    r.legs.push_back(leg_with({
        maneuver(0, std::nullopt, "Head north", "Continue north"),
        maneuver(3, "Soon you arrive", "Arrive", std::nullopt),
    }));
    r.legs.push_back(leg_with({}));
    return r;
}

NavOptions voice_options() {
    NavOptions o;
    o.pre_seconds = 12.0;
    o.pre_min_m = 60.0;
    o.alert_seconds = 60.0;
    o.alert_min_m = 400.0;
    o.post_min_m = 1000.0;
    return o;
}

NavProgress at(std::size_t leg, std::size_t m, double to_next, double along = 500.0) {
    NavProgress p;
    p.leg = leg;
    p.maneuver = m;
    p.to_next_maneuver_m = to_next;
    p.along_leg_m = along;
    return p;
}

// "kind:leg:maneuver:text" per announcement, joined by "|".
std::string said(const std::vector<Announcement>& list) {
    std::string out;
    for (const Announcement& a : list) {
        if (!out.empty()) out += "|";
        out += std::string(to_text(a.kind)) + ":" + std::to_string(a.leg) + ":" + std::to_string(a.maneuver) + ":" +
               a.text;
    }
    return out;
}

struct Step {
    double to_next;
    const char* expected;
};

void drive(VoiceTimer& timer, const NavOptions& o, const NavRoute& route, std::size_t leg, std::size_t m,
           double speed, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        SCOPED_TRACE(s.to_next);
        EXPECT_EQ(said(timer.next(o, route, at(leg, m, s.to_next), speed)), s.expected);
    }
}

TEST(VoiceTimer, TimingAtTwentyMetresPerSecond) {
    // The pre zone begins 240 m before the maneuver, the alert window runs from 1200 m to 400 m,
    // and the post text comes with at least 1000 m to go.
    const NavRoute route = test_route();
    VoiceTimer timer;
    drive(timer, voice_options(), route, 0, 0, 20.0,
          {
              {2500.0, "post:0:0:Continue for 3 km"},
              {1201.0, ""},
              {1200.0, "alert:0:1:In 1 km turn left"},
              {800.0, ""},
              {400.0, ""},
              {241.0, ""},
              {240.0, "pre:0:1:Turn left"},
              {10.0, ""},
          });
}

TEST(VoiceTimer, SlowSpeedShrinksTheAlertWindowToNothing) {
    // At 3 m/s the pre zone begins at 60 m and the alert window (400 m down to 180 m) is empty.
    const NavRoute route = test_route();
    VoiceTimer timer;
    drive(timer, voice_options(), route, 0, 0, 3.0,
          {
              {999.0, ""},
              {400.0, ""},
              {180.0, ""},
              {61.0, ""},
              {60.0, "pre:0:1:Turn left"},
          });
    EXPECT_TRUE(timer.fired.count({0, 1, AnnouncementKind::Alert}));
}

TEST(VoiceTimer, ReachingThePreZoneSuppressesTheAlertForGood) {
    const NavRoute route = test_route();
    const NavOptions o = voice_options();
    VoiceTimer timer;
    // First seen inside the pre zone, then pushed back into the alert window by a correction.
    drive(timer, o, route, 0, 0, 20.0, {{200.0, "pre:0:1:Turn left"}, {800.0, ""}, {999.0, ""}});
    // A maneuver without a pre text is still marked when its pre zone is reached.
    VoiceTimer bend;
    drive(bend, o, route, 0, 1, 20.0, {{230.0, ""}, {900.0, ""}});
    EXPECT_TRUE(bend.fired.count({0, 2, AnnouncementKind::Alert}));
    EXPECT_FALSE(bend.fired.count({0, 2, AnnouncementKind::Pre}));
}

TEST(VoiceTimer, PostRules) {
    const NavRoute route = test_route();
    const NavOptions o = voice_options();
    struct Case {
        const char* name;
        NavProgress progress;
        double speed;
        const char* expected;
    } cases[] = {
        {"at the leg start", at(0, 0, 2000.0, 0.0), 20.0, ""},
        // At 3 m/s the alert window is empty, so only the post text can come.
        {"too close to the next", at(0, 0, 999.0), 3.0, ""},
        {"exactly far enough", at(0, 1, 1000.0), 3.0, "post:0:1:Continue for 2 km"},
        {"no post text", at(0, 2, 5000.0), 20.0, ""},
        // The last maneuver can only give its post text.
        {"last maneuver", at(0, 3, 1000.0), 20.0, "post:0:3:Never after arrival"},
        {"last maneuver close", at(0, 3, 10.0), 20.0, ""},
        // Post and pre at once when the pre zone reaches that far (100 m/s: 1200 m); post first.
        {"post then pre", at(1, 0, 1100.0), 100.0, "post:1:0:Continue north|pre:1:1:Arrive"},
        {"no maneuvers", at(2, 0, 5000.0), 20.0, ""},
        {"leg out of range", at(7, 0, 5000.0), 20.0, ""},
        {"maneuver out of range", at(1, 9, 5000.0), 20.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceTimer timer;
        EXPECT_EQ(said(timer.next(o, route, c.progress, c.speed)), c.expected);
    }
}

TEST(VoiceTimer, EachTextAtMostOncePerLegAndManeuver) {
    const NavRoute route = test_route();
    const NavOptions o = voice_options();
    VoiceTimer timer;
    const NavProgress p = at(1, 0, 1100.0);
    EXPECT_EQ(said(timer.next(o, route, p, 100.0)), "post:1:0:Continue north|pre:1:1:Arrive");
    EXPECT_EQ(said(timer.next(o, route, p, 100.0)), "");
    // The same indices on another leg are other triples.
    EXPECT_EQ(said(timer.next(o, route, at(0, 0, 1100.0), 100.0)), "post:0:0:Continue for 3 km|pre:0:1:Turn left");
    // A new route starts afresh.
    timer.reset();
    EXPECT_EQ(said(timer.next(o, route, p, 100.0)), "post:1:0:Continue north|pre:1:1:Arrive");
}

TEST(VoiceTimer, SpeedFloorAndUnsetPreMinimum) {
    const NavRoute route = test_route();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    NavOptions o = voice_options();
    o.alert_min_m = 30.0;
    // Without speed the timer reckons with 1 m/s: pre zone max(12, 60) = 60 m, alert window 30..60 m
    // lies inside it and never fires.
    for (double speed : {0.0, -5.0, nan}) {
        SCOPED_TRACE(speed);
        VoiceTimer timer;
        drive(timer, o, route, 0, 0, speed, {{61.0, ""}, {60.0, "pre:0:1:Turn left"}});
    }
    // An unset least pre distance leaves only the time-based one: 12 m at 1 m/s.
    o.pre_min_m = nan;
    VoiceTimer timer;
    drive(timer, o, route, 0, 0, 0.0, {{50.0, "alert:0:1:In 1 km turn left"}, {12.0, "pre:0:1:Turn left"}});
}

TEST(AnnouncementJson, InnerObject) {
    json::Writer w;
    write_json(w, Announcement{"Turn \"left\"", 2, 5, AnnouncementKind::Alert});
    EXPECT_EQ(w.str(), R"({"kind":"alert","leg":2,"maneuver":5,"text":"Turn \"left\""})");
    EXPECT_EQ(to_text(AnnouncementKind::Pre), "pre");
    EXPECT_EQ(to_text(AnnouncementKind::Post), "post");
}

}  // namespace
}  // namespace vesk
