// The conversation with the routing service: starting, answers and failures,
// stale ids, the retry schedule, forced reroutes and the avoid list.
#include <gtest/gtest.h>

#include "engine/controller.h"
#include "fixtures/trip.h"

namespace vesk {
namespace {

using test::Driver;
using test::TestLeg;

// The request in flight and the retry, as the controller keeps them.
const std::optional<PendingRequest>& pending(const NavController& c) { return c.inspect().requests.pending(); }
// The controller's single retry slot. Tests read its state, time, kind, reason and sent flag.
const Retry& retry(const NavController& c) { return c.inspect().requests.retry(); }

// Origin shared by every leg these tests build.
const LngLat kOrigin{13.40, 52.50};

// A single 2000 m leg heading east with 21 points, 100 m apart. The optional pre text defaults to
// "Head east", and nullopt gives a leg without one.
std::vector<TestLeg> one_leg(std::optional<std::string> pre = std::string("Head east")) {
    return {test::simple_leg(test::straight_shape(kOrigin, 90.0, 2000.0, 21), 10.0, pre)};
}

// Two 2000 m legs: the first heads east, and the second heads north from the first one's end.
// start_for gives them two stops.
std::vector<TestLeg> two_legs() {
    auto a = test::straight_shape(kOrigin, 90.0, 2000.0, 21);
    auto b = test::straight_shape(a.back(), 0.0, 2000.0, 21);
    return {test::simple_leg(a), test::simple_leg(b)};
}

// Precondition: e must hold a StateEvent, since the result of get is dereferenced without a check.
std::string state_of(const Event& e) { return std::string(to_text(e.get<StateEvent>()->state)); }

TEST(ControllerStart, StartAsksAndTheAnswerInstallsTheRoute) {
    struct Case {
        const char* name;
        std::optional<std::string> pre;
        std::vector<std::string> answer_types;
    };
    // Only a leg with a pre text makes the answer emit an announcement, placed between "route" and
    // "state".
    const Case cases[] = {
        {"with a pre text", std::string("Head east"), {"route", "announcement", "state"}},
        {"without a pre text", std::nullopt, {"route", "state"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d{ctl};
        const auto legs = one_leg(c.pre);
        auto ev = d.start(test::start_for(legs));
        // Starting only asks for a route: it moves to loading and emits the request, with no route
        // yet.
        ASSERT_EQ(test::types(ev), (std::vector<std::string>{"state", "need_route"}));
        EXPECT_EQ(state_of(ev[0]), "loading");
        const auto* need = ev[1].get<NeedRouteEvent>();
        // The first request of a fresh controller has id 1; later starts count on from it.
        EXPECT_EQ(need->id, 1u);
        EXPECT_EQ(need->purpose.kind, RoutePurpose::Kind::Start);
        EXPECT_EQ(need->request.stops.size(), 1u);
        EXPECT_EQ(ctl.state(), NavState::Loading);

        ev = d.answer(1, test::route_answer(legs));
        EXPECT_EQ(test::types(ev), c.answer_types);
        EXPECT_EQ(state_of(ev.back()), "guiding");
        EXPECT_EQ(ctl.state(), NavState::Guiding);
        ASSERT_TRUE(ctl.inspect().route);
        EXPECT_EQ(ctl.inspect().route->legs.size(), 1u);
        if (c.pre) {
            const auto& a = ev[1].get<AnnouncementEvent>()->announcement;
            EXPECT_EQ(a.text, *c.pre);
            EXPECT_EQ(a.kind, AnnouncementKind::Pre);
            // The pre announcement is bound to the first maneuver of the first leg.
            EXPECT_EQ(a.leg, 0u);
            EXPECT_EQ(a.maneuver, 0u);
        }
        // Once the answer is taken, no request remains in flight.
        EXPECT_FALSE(pending(ctl));
    }
}

TEST(ControllerStart, StartCapsAlternativesAndNormalisesAvoid) {
    struct Case {
        std::uint8_t given;
        std::uint8_t asked;
    };
    // Alternatives are capped at 2. Values 0 to 2 pass through, while 5 and 255 both ask for 2.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 2}, Case{255, 2}}) {
        NavController ctl(NavOptions{});
        StartParams p = test::start_for(one_leg());
        p.alternatives = c.given;
        // The expected list drops the repeated "ferries", the capitalised "Tolls" and "bridges".
        // It puts tolls before ferries, although ferries came first here.
        p.avoid = {"ferries", "tolls", "ferries", "Tolls", "bridges"};
        auto ev = ctl.start(p);
        const auto* need = test::first_of<NeedRouteEvent>(ev);
        ASSERT_TRUE(need);
        EXPECT_EQ(need->request.alternatives, c.asked) << int(c.given);
        EXPECT_EQ(need->request.avoid, (std::vector<std::string>{"tolls", "ferries"}));
    }
}

TEST(ControllerStart, ASecondStartMakesTheFirstIdStale) {
    NavController ctl(NavOptions{});
    Driver d{ctl};
    const auto legs = one_leg();
    // Each start takes the next id, and only the newest one counts.
    EXPECT_EQ(test::need_route_id(d.start(test::start_for(legs))), 1u);
    EXPECT_EQ(test::need_route_id(d.start(test::start_for(legs))), 2u);

    // Answers and failures for the old id change nothing.
    EXPECT_TRUE(d.answer(1, test::route_answer(legs)).empty());
    EXPECT_TRUE(d.fail(1).empty());
    EXPECT_EQ(ctl.state(), NavState::Loading);
    // Neither the stale answer nor the stale failure installed a route or left loading.
    EXPECT_FALSE(ctl.inspect().route);

    auto ev = d.answer(2, test::route_answer(legs));
    EXPECT_EQ(ctl.state(), NavState::Guiding);
    // Once answered, the same id is stale too.
    EXPECT_TRUE(d.answer(2, test::route_answer(legs)).empty());
    // The second answer for id 2 did not replace or add to the one-leg route.
    EXPECT_EQ(ctl.inspect().route->legs.size(), 1u);
}

// Answers that read but cannot be guided: no legs, a first leg without
// shape, a later leg of one point (its stop could never be reached).
// Guiding on `legs` with one fix at `t` on the first leg.
void guide_with_fix(Driver& d, const std::vector<TestLeg>& legs, std::int64_t t) {
    // Installs the route, then gives one fix 100 m into the first leg. Forced reroutes, such as
    // set_avoid, ask for a route only after a fix.
    d.start_with(legs);
    d.fix(test::fix_along(legs[0].shape, 100.0, t));
}

// Answers that read as routes but cannot guide a trip of one stop, each with the reason its failure carries.
struct Unguidable {
    const char* name;
    std::string answer;
    const char* reason;
};

std::vector<Unguidable> unguidable_answers() {
    TestLeg no_shape;
    TestLeg one_point;
    // A shape of a single point, the end of one_leg's shape.
    one_point.shape = {one_leg()[0].shape.back()};
    // no_shape is a default TestLeg, whose shape is empty. Each reason names the index of the leg
    // at fault.
    return {{"trip without legs", test::route_answer({}), "no legs"},
            {"first leg without shape", test::route_answer({no_shape}), "leg 0 has fewer than two shape points"},
            {"later leg of one point", test::route_answer({one_leg()[0], one_point}),
             "leg 1 has fewer than two shape points"}};
}

// A reason as expected: texts ending in ": " are a prefix, the reader's fault and place follow.
void expect_reason(const std::optional<std::string>& got, std::string_view expected) {
    ASSERT_TRUE(got) << "no reason";
    if (expected.ends_with(": "))
        EXPECT_TRUE(got->starts_with(expected) && got->find(" at line 1 column ") != std::string::npos) << *got;
    else
        EXPECT_EQ(*got, expected);
}

TEST(ControllerStart, AFailedOrUnreadableStartAnswerEndsInFailedWithItsReason) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;  // nullopt: route_failed
        const char* reason;
    };
    // The cases range from a host failure, through text that does not parse, to JSON that parses
    // but lacks a part the controller needs.
    std::vector<Case> cases = {
        {"failure", std::nullopt, "the host reported a failure"},
        {"not JSON", std::string("<html>502 Bad Gateway</html>"), "not JSON: "},
        {"truncated JSON", std::string("{\"trip\":{\"legs\":["), "not JSON: "},
        {"no trip", std::string("{\"trip\":5}"), "no trip"},
        {"no legs", std::string("{}"), "no legs"},
        {"leg without shape", std::string("{\"legs\":[{\"maneuvers\":[]}]}"), "a leg without its shape"},
        {"a stop without lat", std::string("{\"legs\":[],\"stops\":[{\"lng\":1}]}"), "a stop without lat"},
    };
    for (const Unguidable& u : unguidable_answers()) cases.push_back({u.name, u.answer, u.reason});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d{ctl};
        auto id = test::need_route_id(d.start(test::start_for(one_leg())));
        // A case without answer text fails the request through the host's failure call instead.
        auto ev = c.answer ? d.answer(id, *c.answer) : d.fail(id);
        // A failed start emits just the state change, with no connection event.
        ASSERT_EQ(test::types(ev), std::vector<std::string>{"state"});
        EXPECT_EQ(state_of(ev[0]), "failed");
        expect_reason(ev[0].get<StateEvent>()->reason, c.reason);
        // A failed start is not retried and does not count as lost connection.
        EXPECT_FALSE(retry(ctl).pending());
        EXPECT_TRUE(ctl.inspect().requests.online());
        EXPECT_FALSE(pending(ctl));
    }
}

TEST(ControllerAnswers, FewerLegsThanStopsAheadIsAFailure) {
    const auto legs = two_legs();
    const std::vector<TestLeg> first_only = {legs[0]};
    {
        SCOPED_TRACE("start with two stops, answer with one leg");
        NavController ctl(NavOptions{});
        Driver d{ctl};
        auto id = test::need_route_id(d.start(test::start_for(legs)));
        auto ev = d.answer(id, test::route_answer(first_only));
        ASSERT_EQ(test::types(ev), std::vector<std::string>{"state"});
        EXPECT_EQ(ctl.state(), NavState::Failed);
        // The reason counts the legs of the answer against the stops still ahead.
        expect_reason(ev[0].get<StateEvent>()->reason, "1 leg for 2 stops ahead");
    }
    {
        SCOPED_TRACE("reroute with two stops ahead, answer with one leg");
        NavController ctl(NavOptions{});
        Driver d{ctl};
        guide_with_fix(d, legs, 5000);
        // A forced reroute with both stops still ahead, so two legs are needed.
        auto id = test::need_route_id(ctl.set_avoid({"tolls"}));
        auto ev = d.answer(id, test::route_answer(first_only));
        // During a reroute the same fault returns to guiding and goes offline, instead of failing
        // the trip.
        ASSERT_EQ(test::types(ev), (std::vector<std::string>{"state", "connection"}));
        expect_reason(ev[1].get<ConnectionEvent>()->reason, "1 leg for 2 stops ahead");
        ASSERT_TRUE(ctl.inspect().route);
        EXPECT_EQ(ctl.inspect().route->legs.size(), 2u);  // the old route is kept
    }
    {
        SCOPED_TRACE("the first stop left the trip: one leg for the one stop ahead is taken");
        NavController ctl(NavOptions{});
        Driver d{ctl};
        guide_with_fix(d, legs, 5000);
        const std::string first_id = ctl.stops_left().front().id;
        // Completing the first stop asks for a reroute with only one stop ahead.
        auto id = test::need_route_id(ctl.complete_stop(first_id));
        auto ev = d.answer(id, test::route_answer({legs[1]}));
        // One leg now matches the one stop ahead, so the answer is installed.
        EXPECT_EQ(test::count_type(ev, "route"), 1u);
        EXPECT_EQ(ctl.state(), NavState::Guiding);
    }
}

TEST(ControllerReroute, FailedReroutesGoOfflineAndBackOff) {
    NavController ctl(NavOptions{});
    Driver d{ctl};
    const auto legs = one_leg();
    std::int64_t t = 100000;
    guide_with_fix(d, legs, t);

    // The retry delay doubles from 5 s and is capped at 60 s: 5, 10, 20, 40, then 60 twice.
    const std::int64_t expected_delays[] = {5000, 10000, 20000, 40000, 60000, 60000};
    int n = 0;
    for (std::int64_t delay : expected_delays) {
        SCOPED_TRACE(n);
        // Each avoid-list change forces a reroute from the last fix.
        auto ev = ctl.set_avoid({n % 2 == 0 ? "tolls" : "ferries"});
        ASSERT_EQ(test::types(ev), (std::vector<std::string>{"state", "need_route"}));
        EXPECT_EQ(state_of(ev[0]), "rerouting");
        const auto* need = ev[1].get<NeedRouteEvent>();
        EXPECT_EQ(need->purpose, RoutePurpose::reroute(RerouteReason::OptionsChanged));

        t += 1000;
        d.fix(test::fix_along(legs[0].shape, 100.0, t));  // moves now; rerouting: no guidance
        // The retry is counted from the time of the last fix, t.
        ev = d.fail(need->id);
        // Only the first failure goes offline; later failures find the service already offline and
        // emit just the state.
        if (n == 0) {
            ASSERT_EQ(test::types(ev), (std::vector<std::string>{"state", "connection"}));
            EXPECT_FALSE(ev[1].get<ConnectionEvent>()->online);
            EXPECT_EQ(ev[1].get<ConnectionEvent>()->reason, "the host reported a failure");
        } else {
            ASSERT_EQ(test::types(ev), std::vector<std::string>{"state"});
        }
        EXPECT_EQ(state_of(ev[0]), "guiding");
        EXPECT_FALSE(ctl.inspect().requests.online());
        EXPECT_EQ(retry(ctl).state, RetryState::Scheduled);
        // For example, in the first round t = 101000 and the delay is 5000, so the retry is at
        // 106000.
        EXPECT_EQ(retry(ctl).at, t + delay);
        EXPECT_EQ(retry(ctl).kind, RetryKind::Reroute);
        EXPECT_EQ(retry(ctl).reason, RerouteReason::OptionsChanged);
        // The retry is only scheduled; no request has been sent for it.
        EXPECT_FALSE(retry(ctl).sent);
        ++n;
    }

    // The next installed answer brings the service back.
    auto ev = ctl.set_avoid({"unpaved"});
    auto id = test::need_route_id(ev);
    ev = d.answer(id, test::route_answer(legs));
    // The connection coming back is reported before the route, the reroute and the state change.
    EXPECT_EQ(test::types(ev), (std::vector<std::string>{"connection", "route", "reroute", "state"}));
    EXPECT_TRUE(ev[0].get<ConnectionEvent>()->online);
    EXPECT_EQ(ev[2].get<RerouteEvent>()->reason, RerouteReason::OptionsChanged);
    EXPECT_TRUE(ctl.inspect().requests.online());
    EXPECT_FALSE(retry(ctl).pending());
}

TEST(ControllerReroute, AnUnreadableRerouteAnswerCountsAsFailureWithItsReason) {
    std::vector<std::pair<std::string, const char*>> answers = {{"not json at all", "not JSON: "},
                                                                {"{\"trip\":[]}", "no trip"}};
    for (const Unguidable& u : unguidable_answers()) answers.emplace_back(u.answer, u.reason);
    for (const auto& [answer, reason] : answers) {
        SCOPED_TRACE(answer);
        NavController ctl(NavOptions{});
        Driver d{ctl};
        guide_with_fix(d, one_leg(), 5000);
        auto id = test::need_route_id(ctl.set_avoid({"tolls"}));
        auto ev = d.answer(id, answer);
        ASSERT_EQ(test::types(ev), (std::vector<std::string>{"state", "connection"}));
        expect_reason(ev[1].get<ConnectionEvent>()->reason, reason);
        EXPECT_EQ(ctl.state(), NavState::Guiding);
        // 10000 is the fix at 5000 plus the first delay of 5000.
        EXPECT_EQ(retry(ctl).at, 10000);
        // The old route is kept, and guided.
        ASSERT_TRUE(ctl.inspect().route);
        EXPECT_EQ(ctl.inspect().route->legs.size(), 1u);
        // A fix on the old route still produces progress, so guidance carries on.
        EXPECT_EQ(test::count_type(d.fix(test::fix_along(one_leg()[0].shape, 150.0, 6000)), "progress"), 1u);
    }
}

TEST(ControllerReroute, AFailedTrafficCheckGoesOfflineAndIsRetriedAsOne) {
    // (A failure before the host gave any time, whose retry waits for the next
    // fix, cannot happen through host calls: every request after the start
    // follows a fix, which gives the time. The request book's own tests cover it.)
    NavOptions o;
    // Traffic is checked 10 s after the previous fix that gave time, as the fixes at 32000 and
    // 42000 show.
    o.traffic_check_ms = 10000;
    NavController ctl(o);
    Driver d{ctl};
    const auto legs = one_leg();
    d.start_with(legs);
    d.fix(test::fix_along(legs[0].shape, 50.0, 32000));
    // Exactly 10 s after the first fix, so this fix asks for the traffic check.
    const auto id = test::need_route_id(d.fix(test::fix_along(legs[0].shape, 60.0, 42000)));
    ASSERT_TRUE(pending(ctl));
    ASSERT_EQ(pending(ctl)->purpose, RoutePurpose::traffic_check());
    ASSERT_EQ(pending(ctl)->id, id);
    auto ev = d.fail(id);
    // A failed traffic check changes no state, because the controller was guiding throughout; it
    // only goes offline.
    EXPECT_EQ(test::types(ev), std::vector<std::string>{"connection"});
    EXPECT_EQ(retry(ctl).state, RetryState::Scheduled);
    EXPECT_EQ(retry(ctl).kind, RetryKind::TrafficCheck);
    // 47000 is the fix at 42000 plus the first delay of 5000.
    EXPECT_EQ(retry(ctl).at, 47000);
}

// Options under which the first fix off the road asks for a reroute, and the
// traffic is checked every 10 s.
NavOptions eager_options() {
    NavOptions o;
    // With a single fix and no minimum time, one fix off the road is enough to ask for a reroute.
    o.off_route_fixes = 1;
    o.off_route_ms = 0;
    o.traffic_check_ms = 10000;
    return o;
}

TEST(ControllerReroute, GatesOfReroute) {
    // Each set-up leaves one request in flight (or none) and returns its id.
    using SetUp = std::uint64_t (*)(NavController&, Driver&);
    const auto shape = one_leg()[0].shape;
    struct Case {
        const char* name;
        SetUp set_up;
        bool forced;  // the avoid list changes; otherwise a fix off the road
        bool asks;
        NavState state_if_not;
    };
    const Case cases[] = {
        {"nothing in flight, off the route",
         [](NavController&, Driver& d) -> std::uint64_t {
             d.start_with(one_leg());
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             return 0;
         },
         false, true, NavState::Guiding},
        // Leaving the route outranks a traffic check.
        {"traffic check in flight, off the route",
         [](NavController&, Driver& d) {
             d.start_with(one_leg());
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             // Fixes at 1000 and then 11000 are 10 s apart, so the second one asks for a traffic
             // check under eager_options.
             return test::need_route_id(d.fix(test::fix_along(one_leg()[0].shape, 20.0, 11000)));
         },
         false, true, NavState::Guiding},
        // Fixes are not guided while rerouting: off the road they ask nothing.
        {"reroute in flight, off the route",
         [](NavController& c, Driver& d) {
             d.start_with(one_leg());
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             return test::need_route_id(c.set_avoid({"tolls"}));
         },
         false, false, NavState::Rerouting},
        {"reroute in flight, forced",
         [](NavController& c, Driver& d) {
             d.start_with(one_leg());
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             return test::need_route_id(c.set_avoid({"tolls"}));
         },
         true, true, NavState::Rerouting},
        {"traffic check in flight, forced",
         [](NavController&, Driver& d) {
             d.start_with(one_leg());
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             return test::need_route_id(d.fix(test::fix_along(one_leg()[0].shape, 20.0, 11000)));
         },
         true, true, NavState::Guiding},
        // A trip being set up (a second start after a fix) or a map-match is never replaced.
        {"start in flight, forced",
         [](NavController&, Driver& d) {
             d.start_with(one_leg());
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             // A second start after a fix puts the start request in flight.
             return test::need_route_id(d.start(test::start_for(one_leg())));
         },
         true, false, NavState::Loading},
        {"match in flight, forced",
         [](NavController& c, Driver& d) -> std::uint64_t {
             // Free drive asks for a map-match on its second fix, not on the first.
             c.start_free_drive(FreeDriveParams{});
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             for (const Event& e : d.fix(test::fix_along(one_leg()[0].shape, 20.0, 2000)))
                 if (const auto* n = e.get<NeedMatchEvent>()) return n->id;
             return 0;
         },
         true, false, NavState::FreeDrive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavController ctl(eager_options());
        Driver d{ctl};
        const std::uint64_t in_flight = c.set_up(ctl, d);
        // Every case except the first must leave a request in flight, and it must be the one the
        // controller holds.
        if (std::string_view(c.name).find("nothing") == std::string_view::npos) {
            ASSERT_NE(in_flight, 0u);
            ASSERT_EQ(pending(ctl)->id, in_flight);
        }
        // A forced case changes the avoid list. Otherwise a fix at 12000 with the two extra
        // arguments is the off-road fix these tests use.
        const auto ev = c.forced ? ctl.set_avoid({"ferries"}) : d.fix(test::fix_along(shape, 30.0, 12000, 10.0, 60.0));
        if (c.asks) {
            EXPECT_EQ(test::count_type(ev, "need_route"), 1u);
            ASSERT_TRUE(pending(ctl));
            EXPECT_EQ(pending(ctl)->id, test::need_route_id(ev));
            EXPECT_EQ(pending(ctl)->purpose.kind, RoutePurpose::Kind::Reroute);
            EXPECT_EQ(ctl.state(), NavState::Rerouting);
        } else {
            EXPECT_EQ(test::count_type(ev, "need_route"), 0u);
            EXPECT_EQ(test::count_type(ev, "state"), 0u);
            ASSERT_TRUE(pending(ctl));
            EXPECT_EQ(pending(ctl)->id, in_flight);
            EXPECT_EQ(ctl.state(), c.state_if_not);
        }
    }

    // No stop left for the current leg (the last one reached): never asks.
    NavController ctl(NavOptions{});
    Driver d{ctl};
    d.start_with(one_leg());
    std::int64_t t = 1000;
    // Drives the whole single leg, so the only stop is reached.
    d.drive(shape, 0.0, 2000.0, t, 100.0);
    // Leg index 1 is past the one leg, so no stop is left to route to.
    ASSERT_EQ(ctl.inspect().current_leg, 1u);
    // With no stop ahead, a list change asks for nothing and emits nothing.
    EXPECT_TRUE(ctl.set_avoid({"tolls"}).empty());
    EXPECT_FALSE(pending(ctl));
}

TEST(ControllerReroute, AForcedRerouteMakesTheEarlierIdStale) {
    NavController ctl(NavOptions{});
    Driver d{ctl};
    const auto legs = one_leg();
    guide_with_fix(d, legs, 1000);
    auto first = test::need_route_id(ctl.set_avoid({"tolls"}));
    auto ev = ctl.set_avoid({"ferries"});
    // Already rerouting: no second "state" event.
    ASSERT_EQ(test::types(ev), std::vector<std::string>{"need_route"});
    auto second = test::need_route_id(ev);
    // Ids count on by one, so the earlier id can be recognised as stale.
    EXPECT_EQ(second, first + 1);
    // The answer for the first id is dropped and the controller keeps waiting for the second.
    EXPECT_TRUE(d.answer(first, test::route_answer(legs)).empty());
    EXPECT_EQ(ctl.state(), NavState::Rerouting);
    EXPECT_EQ(test::types(d.answer(second, test::route_answer(legs))),
              (std::vector<std::string>{"route", "reroute", "state"}));
}

// A traffic check's answer that saves nearly all the time left.
std::string much_faster_answer(const std::vector<TestLeg>& legs) {
    // A total time of 1 s makes this route far faster than the route held. The snapshot text is
    // passed through to the answer.
    test::AnswerExtras extras;
    extras.snapshot = "later";
    extras.total_time_s = 1.0;
    return test::route_answer(legs, extras);
}

// The events of a call that tell of a failure: "state" and "connection".
std::vector<std::string> failure_signs(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) {
        // A failure names its reason after a colon.
        if (const auto* s = e.get<StateEvent>())
            out.push_back("state " + std::string(to_text(s->state)) + (s->reason ? ": " + *s->reason : ""));
        if (const auto* c = e.get<ConnectionEvent>())
            out.push_back((c->online ? "online" : "offline") + (c->reason ? ": " + *c->reason : std::string()));
    }
    return out;
}

TEST(ControllerTimeout, AnUnansweredRequestFailsAtItsTimeoutAndItsAnswerIsStale) {
    // Each set-up leaves one request in flight and returns its id and the
    // host's time its timeout counts from.
    struct InFlight {
        std::uint64_t id;
        std::int64_t since;
    };
    using SetUp = InFlight (*)(NavController&, Driver&);
    struct Case {
        const char* name;
        SetUp set_up;
        bool by_fix;  // the later call is a fix on the route (else a tick)
        std::vector<std::string> signs;
        NavState state_after;
        std::optional<RetryKind> retry;
        std::string late_answer;
    };
    const auto legs = one_leg();
    // Each case names the events of the timeout, the state after it, the retry it schedules (none
    // for a start), and an answer to send late.
    const Case cases[] = {
        // Asked before the host gave any time: counts from the first tick.
        {"start",
         [](NavController&, Driver& d) {
             // The tick gives the first host time, 1000, and the timeout counts from it.
             const auto id = test::need_route_id(d.start(test::start_for(one_leg())));
             d.tick(1000);
             return InFlight{id, 1000};
         },
         false, {"state failed: timed out"}, NavState::Failed, std::nullopt, test::route_answer(legs)},
        {"reroute off the route",
         [](NavController& c, Driver& d) {
             d.start_with(one_leg());
             std::int64_t t = 1000;
             std::uint64_t id = 0;
             // Steps 10 m per second until a fix asks for a route. The loop has advanced t past
             // that fix, hence since = t - 1000.
             for (double along = 0.0; id == 0 && along < 500.0; along += 10.0, t += 1000)
                 id = test::need_route_id(d.fix(test::fix_along(one_leg()[0].shape, along, t, 10.0, 60.0)));
             EXPECT_EQ(c.state(), NavState::Rerouting);
             return InFlight{id, t - 1000};
         },
         true, {"state guiding", "offline: timed out"}, NavState::Guiding, RetryKind::Reroute, test::route_answer(legs)},
        // Asked by a call without time: counts from the next fix.
        {"reroute for a changed avoid list",
         [](NavController& c, Driver& d) {
             d.start_with(one_leg());
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             const auto id = test::need_route_id(c.set_avoid({"tolls"}));
             // The avoid change had no time, so the 30 s count starts at this fix at 5000.
             d.fix(test::fix_along(one_leg()[0].shape, 20.0, 5000));
             return InFlight{id, 5000};
         },
         true, {"state guiding", "offline: timed out"}, NavState::Guiding, RetryKind::Reroute, test::route_answer(legs)},
        {"traffic check",
         [](NavController&, Driver& d) {
             d.start_with(one_leg());
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             const auto id = test::need_route_id(d.fix(test::fix_along(one_leg()[0].shape, 20.0, 11000)));
             return InFlight{id, 11000};
         },
         false, {"offline: timed out"}, NavState::Guiding, RetryKind::TrafficCheck,
         much_faster_answer(legs)},
        {"map-match",
         [](NavController& c, Driver& d) {
             c.start_free_drive(FreeDriveParams{});
             d.fix(test::fix_along(one_leg()[0].shape, 10.0, 1000));
             std::uint64_t id = 0;
             for (const Event& e : d.fix(test::fix_along(one_leg()[0].shape, 20.0, 2000)))
                 if (const auto* n = e.get<NeedMatchEvent>()) id = n->id;
             return InFlight{id, 2000};
         },
         false, {"offline: timed out"}, NavState::FreeDrive, RetryKind::Match,
         R"({"ahead":{"shape":")" + encode_polyline(legs[0].shape) + R"("}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavOptions o = eager_options();
        // Timeout of 30000 ms, so 29999 ms after `since` must still wait and 30000 ms must fail.
        o.request_timeout_ms = 30000;
        NavController ctl(o);
        Driver d{ctl};
        const auto [id, since] = c.set_up(ctl, d);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(pending(ctl));
        ASSERT_EQ(pending(ctl)->id, id);
        const NavState waiting = ctl.state();
        // The later call is either a fix 30 m along the route or a plain tick, as the case
        // chooses.
        auto later = [&](std::int64_t t) {
            return c.by_fix ? d.fix(test::fix_along(legs[0].shape, 30.0, t)) : d.tick(t);
        };

        EXPECT_TRUE(failure_signs(later(since + 29999)).empty());
        EXPECT_EQ(ctl.state(), waiting);
        ASSERT_TRUE(pending(ctl));

        // The events of the host's failure of that id, with the reason "timed out".
        EXPECT_EQ(failure_signs(later(since + 30000)), c.signs);
        EXPECT_EQ(ctl.state(), c.state_after);
        EXPECT_FALSE(pending(ctl) && pending(ctl)->id == id);
        if (c.retry) {
            EXPECT_EQ(retry(ctl).kind, *c.retry);
            // The retry follows the timeout moment by the first backoff delay of 5 s.
            EXPECT_EQ(retry(ctl).at, since + 30000 + 5000);
        } else {
            EXPECT_FALSE(retry(ctl).pending());
        }

        // Its answer, coming after all, is stale: nothing happens.
        const std::uint64_t route_generation = ctl.inspect().route_generation;
        EXPECT_TRUE(d.answer(id, c.late_answer).empty());
        EXPECT_EQ(ctl.state(), c.state_after);
        EXPECT_EQ(ctl.inspect().route_generation, route_generation);
        EXPECT_FALSE(ctl.inspect().faster_route);
    }
}

TEST(ControllerTimeout, ZeroWaitsForEverAndAnAnswerInTimeIsTaken) {
    // Zero and negative timeouts never expire. With 30000, the answer arrives at 30999, one
    // millisecond before the limit counted from the tick at 1000.
    for (const std::int64_t timeout : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{30000}}) {
        SCOPED_TRACE(timeout);
        NavOptions o;
        o.request_timeout_ms = timeout;
        NavController ctl(o);
        Driver d{ctl};
        const auto legs = one_leg();
        const auto id = test::need_route_id(d.start(test::start_for(legs)));
        d.tick(1000);
        // An hour with no timeout still leaves the start waiting in loading.
        d.tick(timeout > 0 ? 30999 : 3600000);
        EXPECT_EQ(ctl.state(), NavState::Loading);
        EXPECT_EQ(test::types(d.answer(id, test::route_answer(legs))).back(), "state");
        EXPECT_EQ(ctl.state(), NavState::Guiding);
    }
}

TEST(ControllerReroute, LeavingTheRouteReplacesATrafficCheckWhoseAnswerIsThenStale) {
    NavOptions o = eager_options();
    // auto_traffic_reroute is on, so the much faster check answer would otherwise be taken at
    // once.
    o.auto_traffic_reroute = true;
    NavController ctl(o);
    Driver d{ctl};
    const auto legs = one_leg();
    d.start_with(legs);
    d.fix(test::fix_along(legs[0].shape, 10.0, 1000));
    const auto check = test::need_route_id(d.fix(test::fix_along(legs[0].shape, 20.0, 11000)));
    ASSERT_EQ(pending(ctl)->purpose, RoutePurpose::traffic_check());

    // An off-road fix one second after the check replaces it with a reroute under a new id.
    const auto ev = d.fix(test::fix_along(legs[0].shape, 30.0, 12000, 10.0, 60.0));
    const auto reroute = test::need_route_id(ev);
    ASSERT_NE(reroute, 0u);
    EXPECT_NE(reroute, check);
    EXPECT_EQ(pending(ctl)->purpose, RoutePurpose::reroute(RerouteReason::OffRoute));
    EXPECT_EQ(ctl.state(), NavState::Rerouting);

    // A much faster route for the check would be taken at once; it is stale now.
    const std::uint64_t generation = ctl.inspect().route_generation;
    EXPECT_TRUE(d.answer(check, much_faster_answer(legs))
                    .empty());
    EXPECT_EQ(ctl.inspect().route_generation, generation);
    EXPECT_EQ(test::types(d.answer(reroute, test::route_answer(legs))),
              (std::vector<std::string>{"route", "reroute", "state"}));
}

TEST(ControllerAvoid, SetAvoidReroutesOnlyWhenTheListChangesWhileGuiding) {
    struct Case {
        const char* name;
        std::vector<std::string> current;
        std::vector<std::string> given;
        bool reroutes;
    };
    const Case cases[] = {
        {"empty to empty", {}, {}, false},
        {"unknown word only", {}, {"none"}, false},
        {"same list in another order", {"tolls", "unpaved"}, {"unpaved", "tolls"}, false},
        {"new word", {"tolls"}, {"tolls", "highways"}, true},
        {"cleared", {"ferries"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d{ctl};
        const auto legs = one_leg();
        StartParams p = test::start_for(legs);
        p.avoid = c.current;
        auto id = test::need_route_id(d.start(p));
        d.answer(id, test::route_answer(legs));
        // A fix is needed before a list change can ask for a reroute.
        d.fix(test::fix_along(legs[0].shape, 100.0, 1000));
        auto ev = ctl.set_avoid(c.given);
        if (!c.reroutes) {
            EXPECT_TRUE(ev.empty());
            continue;
        }
        ASSERT_EQ(test::types(ev), (std::vector<std::string>{"state", "need_route"}));
        auto events = test::parsed(ev);
        const json::Value& need = events[1];
        EXPECT_EQ(*need.find("purpose")->as_string(), "reroute");
        EXPECT_EQ(*need.find("reason")->as_string(), "options_changed");
        const auto expected = request::normalise_avoid(c.given);
        // Both request bodies carry the normalised list; the avoid key is absent when the list is
        // empty.
        for (const char* body : {"superroute_body", "open_body"}) {
            const json::Value* avoid = need.find(body)->find("avoid");
            if (expected.empty()) {
                EXPECT_EQ(avoid, nullptr) << body;
            } else {
                ASSERT_NE(avoid, nullptr) << body;
                ASSERT_EQ(avoid->as_array()->size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(*(*avoid->as_array())[i].as_string(), expected[i]);
            }
        }
    }
}

TEST(ControllerAvoid, OutsideGuidingTheListIsKeptForTheNextRequest) {
    NavController ctl(NavOptions{});
    // Idle: no request, but the next reroute request carries it.
    EXPECT_TRUE(ctl.set_avoid({"highways"}).empty());
    Driver d{ctl};
    const auto legs = one_leg();
    d.start(test::start_for(legs));  // start takes its own avoid list
    EXPECT_TRUE(ctl.set_avoid({"ferries"}).empty());  // loading, no fix yet
    d.answer(1, test::route_answer(legs));
    d.fix(test::fix_along(legs[0].shape, 100.0, 1000));
    auto ev = ctl.set_avoid({"tolls", "ferries"});
    const auto* need = test::first_of<NeedRouteEvent>(ev);
    ASSERT_TRUE(need);
    // The request carries the latest list, normalised, and not the list given while loading.
    EXPECT_EQ(need->request.avoid, (std::vector<std::string>{"tolls", "ferries"}));
}

TEST(ControllerAnswers, SessionIsTakenFromAnswersAndClearedByStart) {
    NavController ctl(NavOptions{});
    Driver d{ctl};
    const auto legs = one_leg();
    test::AnswerExtras extras;
    extras.session = "abc";
    d.start_with(legs, extras);
    EXPECT_EQ(ctl.inspect().session, "abc");
    d.fix(test::fix_along(legs[0].shape, 100.0, 1000));
    auto ev = ctl.set_avoid({"tolls"});
    auto events = test::parsed(ev);
    // The held session is sent in the open body of the next request.
    EXPECT_EQ(*events[1].find("open_body")->find("session")->as_string(), "abc");

    // An empty session text keeps the one held.
    extras.session = "";
    d.answer(test::need_route_id(ev), test::route_answer(legs, extras));
    EXPECT_EQ(ctl.inspect().session, "abc");

    // A new start drops the held session, and its request carries none.
    ev = d.start(test::start_for(legs));
    EXPECT_FALSE(ctl.inspect().session);
    EXPECT_EQ(test::parsed(ev)[1].find("open_body")->find("session"), nullptr);
}

TEST(ControllerAnswers, SessionOfAnAnswerThatFailsIsNotAdopted) {
    const auto legs = one_leg();
    auto one_point = legs;
    // A single point cannot be guided, so this answer fails after reading.
    one_point[0].shape.resize(1);
    test::AnswerExtras other;
    other.session = "other";
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"no route in it", R"({"session":"other","trip":{}})"},
        {"a route that cannot guide", test::route_answer(one_point, other)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d{ctl};
        test::AnswerExtras extras;
        extras.session = "abc";
        d.start_with(legs, extras);
        d.fix(test::fix_along(legs[0].shape, 100.0, 1000));
        auto ev = ctl.set_avoid({"tolls"});
        const std::uint64_t id = test::need_route_id(ev);
        ev = d.answer(id, c.answer);
        ASSERT_NE(test::first_of<ConnectionEvent>(ev), nullptr);  // counted as a failure
        EXPECT_EQ(ctl.inspect().session, "abc");
        // The retry still carries the session the trip had.
        ev = d.tick(1000 + 60'000);
        const auto* need = test::first_of<NeedRouteEvent>(ev);
        ASSERT_NE(need, nullptr);
        EXPECT_EQ(need->session, "abc");
    }
}

TEST(ControllerAnswers, StartAnswerSettingsForReportsAndSharing) {
    struct Case {
        const char* name;
        bool own_stops;
        std::optional<bool> progress;
        std::optional<bool> probes;
        bool reporting;
    };
    // Reports are on only when the answer brings its own stops and progress is not false. The
    // probes value is kept as the share override as given.
    const Case cases[] = {
        {"plain answer", false, std::nullopt, std::nullopt, false},
        {"own stops", true, std::nullopt, true, true},
        {"own stops, progress off", true, false, false, false},
        {"own stops, progress on", true, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavController ctl(NavOptions{});
        Driver d{ctl};
        const auto legs = one_leg();
        test::AnswerExtras extras;
        // The answer's own stop list, one stop at the end of the leg.
        if (c.own_stops) extras.stops = std::vector<NavStop>{test::stop_at("x", legs[0].shape.back())};
        extras.progress = c.progress;
        extras.probes = c.probes;
        d.start_with(legs, extras);
        EXPECT_EQ(ctl.inspect().reports.on(), c.reporting);
        EXPECT_EQ(ctl.inspect().reports.share_override(), c.probes);
    }
}

TEST(ControllerAnswers, AlternativesAreOfferedOnlyWhenAsked) {
    for (std::uint8_t asked : {0, 1, 2}) {
        SCOPED_TRACE(int(asked));
        NavController ctl(NavOptions{});
        Driver d{ctl};
        const auto legs = one_leg();
        StartParams p = test::start_for(legs);
        p.alternatives = asked;
        auto id = test::need_route_id(d.start(p));
        test::AnswerExtras extras;
        auto other = test::simple_leg(test::turning_shape(kOrigin, 0.0, 1000.0, 90.0, 1500.0, 11));
        // Only the first alternative has legs, so one alternative is offered.
        extras.alternatives = {{other}, {}};  // the second has no legs and is skipped
        auto ev = d.answer(id, test::route_answer(legs, extras));
        if (asked == 0) {
            // Nothing was asked, so no alternatives event is emitted even though the answer has
            // them.
            EXPECT_EQ(test::types(ev), (std::vector<std::string>{"route", "announcement", "state"}));
            EXPECT_FALSE(ctl.inspect().offered_alternatives);
        } else {
            EXPECT_EQ(test::types(ev), (std::vector<std::string>{"route", "alternatives", "announcement", "state"}));
            ASSERT_TRUE(ctl.inspect().offered_alternatives);
            EXPECT_EQ(ctl.inspect().offered_alternatives->legs.size(), 1u);
            // The offer has no time yet because no fix has been given.
            EXPECT_FALSE(ctl.inspect().offered_alternatives->at);  // no time known yet
        }
    }
}

TEST(ControllerAnswers, TakeMovesStopsBehindTheVehicleToPassed) {
    NavController ctl(NavOptions{});
    Driver d{ctl};
    auto legs = two_legs();
    d.start_with(legs);
    ASSERT_EQ(ctl.inspect().stops.size(), 2u);
    // Past the first stop, a reroute asked on the second leg keeps the first
    // stop out of the new trip.
    std::int64_t t = 1000;
    // Drives the whole first leg, passing stop s0.
    d.drive(legs[0].shape, 0.0, 2000.0, t, 100.0);
    ASSERT_EQ(ctl.inspect().current_leg, 1u);
    d.fix(test::fix_along(legs[1].shape, 100.0, t));
    const auto id = test::need_route_id(ctl.set_avoid({"tolls"}));
    ASSERT_TRUE(pending(ctl));
    // The request was made on leg 1, past s0.
    ASSERT_EQ(pending(ctl)->leg, 1u);
    auto ev = d.answer(id, test::route_answer({legs[1]}));
    // The reroute ends the rerouting state as well.
    EXPECT_EQ(test::types(ev), (std::vector<std::string>{"route", "reroute", "state"}));
    // The new route starts at its own first leg.
    EXPECT_EQ(ctl.inspect().current_leg, 0u);
    ASSERT_EQ(ctl.inspect().stops.size(), 1u);
    EXPECT_EQ(ctl.inspect().stops[0].id, "s1");
    ASSERT_EQ(ctl.inspect().passed_stops.size(), 1u);
    EXPECT_EQ(ctl.inspect().passed_stops[0].id, "s0");
    // stop_states lists the passed stop first, then the stops ahead.
    auto states = ctl.stop_states();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].id, "s0");
    EXPECT_EQ(states[1].id, "s1");
}

TEST(ControllerAnswers, TakeReconcilesReturnedStopsWithTheTrip) {
    NavController ctl(NavOptions{});
    Driver d{ctl};
    const auto legs = one_leg();
    StartParams p = test::start_for(legs);
    p.stops[0].approach = json::Value(json::Object{{"walk_m", json::Value(20.0)}});
    p.stops[0].extra.emplace("door", json::Value("blue"));
    auto id = test::need_route_id(d.start(p));
    test::AnswerExtras extras;
    // The returned stop's id differs from the trip's. The route's stop takes the trip's approach
    // and extra, while the trip keeps s0.
    extras.stops = std::vector<NavStop>{test::stop_at("ignored", legs[0].shape.back())};
    d.answer(id, test::route_answer(legs, extras));
    const NavStop& returned = ctl.inspect().route->stops.at(0);
    EXPECT_EQ(returned.approach, p.stops[0].approach);
    EXPECT_EQ(returned.extra, p.stops[0].extra);
    EXPECT_EQ(ctl.inspect().stops[0].id, "s0");  // the trip keeps its own stops
}

TEST(ControllerAnswers, AStartWithNoStopsTakesTheReturnedStops) {
    NavController ctl(NavOptions{});
    Driver d{ctl};
    const auto legs = one_leg();
    // A start with no stops, only a starting point.
    StartParams p;
    p.from = kOrigin;
    auto id = test::need_route_id(d.start(p));
    test::AnswerExtras extras;
    NavStop returned = test::stop_at("", legs[0].shape.back());
    returned.order_ids = {12, 7};
    extras.stops = std::vector<NavStop>{returned};
    d.answer(id, test::route_answer(legs, extras));
    ASSERT_EQ(ctl.inspect().stops.size(), 1u);
    // A returned stop without an id is named by its order ids joined with a comma, in the order
    // given.
    EXPECT_EQ(ctl.inspect().stops[0].id, "12,7");
    EXPECT_EQ(ctl.stops_left().size(), 1u);
}

TEST(ControllerLifecycle, StopKeepsTheStopsAndReturnsToIdle) {
    NavController ctl(NavOptions{});
    EXPECT_EQ(ctl.state(), NavState::Idle);
    EXPECT_TRUE(ctl.stops_left().empty());
    // Stopping while already idle still emits the idle state.
    auto ev = ctl.stop();
    ASSERT_EQ(test::types(ev), std::vector<std::string>{"state"});
    EXPECT_EQ(state_of(ev[0]), "idle");

    Driver d{ctl};
    d.start_with(two_legs());
    d.fix(test::fix_along(two_legs()[0].shape, 10.0, 1000));
    ev = ctl.stop();
    EXPECT_EQ(test::types(ev), std::vector<std::string>{"state"});
    EXPECT_EQ(ctl.state(), NavState::Idle);
    EXPECT_FALSE(ctl.inspect().route);
    EXPECT_FALSE(pending(ctl));
    // Stopping drops the route and the request but keeps the trip's stops.
    EXPECT_EQ(ctl.stops_left().size(), 2u);
    // Ids keep counting across trips.
    EXPECT_EQ(test::need_route_id(d.start(test::start_for(one_leg()))), 2u);
    // The new start replaces the two kept stops with its own single stop.
    EXPECT_EQ(ctl.stops_left().size(), 1u);
}

}  // namespace
}  // namespace vesk
