// Alternatives of the start answer (offer, window, choice) and faster routes
// found by traffic checks (offer, automatic take, acceptance).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controller.h"
#include "fixtures/trip.h"
#include "wire/route_answer.h"

namespace vesk {
namespace {

using test::Driver;
using test::TestLeg;

const LngLat kOrigin{13.40, 52.50};

// shape1 starts where shape0 ends, so the two legs join, and the second leg is reused unchanged
// behind every alternative.
struct Trip {
    std::vector<LngLat> shape0 = test::straight_shape(kOrigin, 90.0, 2000.0, 21);
    std::vector<LngLat> shape1 = test::straight_shape(shape0.back(), 0.0, 2000.0, 21);
    std::vector<TestLeg> legs = {test::simple_leg(shape0), test::simple_leg(shape1)};

    // Two alternatives to the first stop: longer with tolls, and slower.
    test::AnswerExtras with_alternatives() const {
        // Each alternative replaces only the first leg: both start at kOrigin and are paired with
        // legs[1]. Alternative a carries a toll, so choosing it shows in has_toll.
        TestLeg a = test::simple_leg(test::turning_shape(kOrigin, 45.0, 1200.0, 135.0, 1200.0, 7), 10.0);
        a.toll = true;
        TestLeg b = test::simple_leg(test::turning_shape(kOrigin, 135.0, 1100.0, 45.0, 1100.0, 7), 8.0);
        test::AnswerExtras extras;
        extras.alternatives = {{a, legs[1]}, {b, legs[1]}};
        return extras;
    }

    // `alternatives` is the count asked for: start_offered asks for 2 and
    // NotOfferedWhenNoneWereAskedFor asks for 0.
    StartParams start(std::uint8_t alternatives) const {
        StartParams p = test::start_for(legs);
        p.alternatives = alternatives;
        return p;
    }
};

// Starts with two alternatives offered; returns the events of the answer.
std::vector<Event> start_offered(NavController& c, const Trip& trip) {
    Driver d{c};
    const auto ev = d.start(trip.start(2));
    return d.answer(test::need_route_id(ev), test::route_answer(trip.legs, trip.with_alternatives()));
}

TEST(Alternatives, ChoosingExchangesTheFirstLegAndChoosingAgainRestoresIt) {
    const Trip trip;
    NavController c(NavOptions{});
    start_offered(c, trip);
    ASSERT_TRUE(c.inspect().offered_alternatives);
    c.update(test::fix_along(trip.shape0, 0.0, 1000, 0.0));  // the offer's time
    // The stamp is the time of that first fix, and no later choice changes it, as each step below
    // checks.
    ASSERT_EQ(c.inspect().offered_alternatives->at, 1000);

    const NavRoute original = *c.inspect().route;
    const std::vector<NavLeg> offered = c.inspect().offered_alternatives->legs;
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_TRUE(offered[0].has_toll);

    struct Step {
        std::uint32_t index;
        std::vector<std::string> types;
        NavLeg first;                 // the route's first leg afterwards
        std::vector<NavLeg> offer;    // the offered legs afterwards
        bool toll;
    };
    // Choosing swaps the chosen offered leg with the route's first leg. With offer {A,B} and first
    // leg O: choosing 1 gives B and {A,O}; choosing 1 again gives O and {A,B}; index 2 is out of
    // range; choosing 0 gives A and {O,B}.
    const std::vector<Step> steps = {
        {1, {"route", "reroute", "alternatives"}, offered[1], {offered[0], original.legs[0]}, false},
        {1, {"route", "reroute", "alternatives"}, original.legs[0], offered, false},
        {2, {}, original.legs[0], offered, false},  // out of range: nothing, the offer stays
        {0, {"route", "reroute", "alternatives"}, offered[0], {original.legs[0], offered[1]}, true},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        const NavRoute before = *c.inspect().route;
        const auto ev = c.choose_alternative(s.index);
        ASSERT_EQ(test::types(ev), s.types);
        const NavRoute& now = *c.inspect().route;
        EXPECT_EQ(now.legs[0], s.first);
        EXPECT_EQ(now.legs[1], original.legs[1]);
        ASSERT_TRUE(c.inspect().offered_alternatives);
        EXPECT_EQ(c.inspect().offered_alternatives->legs, s.offer);
        EXPECT_EQ(c.inspect().offered_alternatives->at, 1000);
        EXPECT_EQ(now.has_toll, s.toll);
        // The totals change by the difference between the new and old first leg; each step is a
        // single adjustment, so the totals are compared exactly.
        EXPECT_EQ(now.length_m, before.length_m + (s.first.length_m - before.legs[0].length_m));
        EXPECT_EQ(now.time_s, before.time_s + (s.first.time_s - before.legs[0].time_s));
        // The out-of-range step yields no events, so there is nothing more to check for it.
        if (ev.empty()) continue;

        // The events come in the order route, reroute, alternatives.
        EXPECT_EQ(ev[1].get<RerouteEvent>()->reason, RerouteReason::Alternative);
        EXPECT_EQ(*ev[0].get<RouteEvent>()->route, now);
        // The list keeps its length; differences are against the new first leg.
        const auto& routes = ev[2].get<AlternativesEvent>()->routes;
        ASSERT_EQ(routes.size(), s.offer.size());
        for (std::size_t k = 0; k < routes.size(); ++k) {
            const NavLeg& leg = s.offer[k];
            EXPECT_EQ(routes[k].index, k);
            EXPECT_EQ(routes[k].shape, leg.shape);
            EXPECT_EQ(routes[k].time_s, leg.time_s);
            EXPECT_EQ(routes[k].length_m, leg.length_m);
            EXPECT_EQ(routes[k].delta_time_s, leg.time_s - s.first.time_s);
            EXPECT_EQ(routes[k].delta_length_m, leg.length_m - s.first.length_m);
            EXPECT_EQ(routes[k].toll, leg.has_toll);
        }
    }
    // Back at the original first leg the totals are the original ones.
    c.choose_alternative(0);
    EXPECT_EQ(c.inspect().route->legs, original.legs);
    // After four adjustments the sums may differ from the originals in the last bits, hence a
    // tolerance rather than equality.
    EXPECT_NEAR(c.inspect().route->length_m, original.length_m, 1e-9);
    EXPECT_NEAR(c.inspect().route->time_s, original.time_s, 1e-9);
    EXPECT_FALSE(c.inspect().route->has_toll);
}

TEST(Alternatives, TheWindowClosesByDistanceAndByTime) {
    const Trip trip;
    struct Step {
        bool tick;
        std::int64_t time;
        double along;  // for fixes
        bool closes;
    };
    struct Case {
        const char* name;
        double window_m;
        std::int64_t window_ms;
        std::vector<Step> steps;
    };
    // By distance, a fix 290 m along stays inside the 300 m window and 310 m closes it. By time, a
    // tick exactly 30000 ms after the offer at 1000 keeps it and one millisecond later closes it.
    // In the third case a tick at 500 stamps the offer, so 30500 keeps it and 30501 closes it.
    const std::vector<Case> cases = {
        {"by distance", 300.0, 600000,
         {{false, 1000, 0.0, false}, {false, 2000, 150.0, false}, {false, 3000, 290.0, false},
          {false, 4000, 310.0, true}}},
        {"by time", 1e9, 30000,
         {{false, 1000, 0.0, false}, {true, 20000, 0.0, false}, {true, 31000, 0.0, false},
          {true, 31001, 0.0, true}}},
        {"by time, the offer stamped by a tick", 1e9, 30000,
         {{true, 500, 0.0, false}, {false, 30500, 5.0, false}, {false, 30501, 6.0, true}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        NavOptions o;
        o.alternatives_window_m = k.window_m;
        o.alternatives_window_ms = k.window_ms;
        NavController c(o);
        start_offered(c, trip);
        for (const Step& s : k.steps) {
            SCOPED_TRACE(s.time);
            // Ticks carry only a time, so in the tick steps the distance travelled does not grow.
            const auto ev = s.tick ? c.tick(s.time) : c.update(test::fix_along(trip.shape0, s.along, s.time, 10.0));
            const auto* closed = test::first_of<AlternativesEvent>(ev);
            EXPECT_EQ(closed != nullptr, s.closes);
            if (closed) {
                // Closing is announced as an alternatives event with an empty list.
                EXPECT_TRUE(closed->routes.empty());
            }
            EXPECT_EQ(c.inspect().offered_alternatives.has_value(), !s.closes);
        }
        // A choice after the window closed does nothing.
        const NavRoute before = *c.inspect().route;
        EXPECT_TRUE(c.choose_alternative(0).empty());
        EXPECT_EQ(*c.inspect().route, before);
    }
}

TEST(Alternatives, NotOfferedWhenNoneWereAskedFor) {
    const Trip trip;
    NavController c(NavOptions{});
    Driver d{c};
    const auto ev = d.start(trip.start(0));
    // The answer carries alternatives, but because none were asked for, none are offered.
    const auto answer = d.answer(test::need_route_id(ev), test::route_answer(trip.legs, trip.with_alternatives()));
    EXPECT_EQ(test::count_type(answer, "alternatives"), 0u);
    EXPECT_TRUE(c.choose_alternative(0).empty());
}

// ---------- faster routes ----------

// A guided trip on a route with the traffic snapshot "t1", with one fix
// received at the start of the route, where `left_s` seconds are left (the
// first leg takes them less the second's `second_leg_s`).
struct Guided {
    static constexpr std::int64_t kCheckEveryMs = 10000000;

    // Members are built in declaration order: fix reads trip's shape and next_check reads fix, so
    // reordering these members would read them before they are built.
    Trip trip;
    NavController c;
    NavFix fix = test::fix_along(trip.shape0, 0.0, 5000, 10.0);
    std::int64_t next_check = fix.time + kCheckEveryMs;

    // Overrides any traffic_check_ms the caller set.
    static NavOptions checking(NavOptions o) {
        o.traffic_check_ms = kCheckEveryMs;
        return o;
    }

    // left_s is split between the legs, 1300 s and 200 s by default, and each leg's first maneuver
    // gets its leg's time. With the fix at the route's start, a check then asks with the full
    // left_s.
    explicit Guided(NavOptions o, double left_s = 1500.0, double second_leg_s = 200.0) : c(checking(o)) {
        trip.legs[0].time_s = left_s - second_leg_s;
        trip.legs[0].maneuvers[0].time_s = left_s - second_leg_s;
        trip.legs[1].time_s = second_leg_s;
        trip.legs[1].maneuvers[0].time_s = second_leg_s;
        Driver d{c};
        test::AnswerExtras extras;
        // The route carries snapshot "t1"; a later answer with that same snapshot is not taken as
        // faster.
        extras.snapshot = "t1";
        const auto ev = d.start(trip.start(0));
        d.answer(test::need_route_id(ev), test::route_answer(trip.legs, extras));
        c.update(fix);
    }

    // The traffic check asked by a fix where the last one was, once its
    // interval has passed; answered by a route of `time_s` seconds.
    std::vector<Event> check(double time_s, std::optional<std::string> snapshot,
                             const std::vector<TestLeg>* legs = nullptr) {
        // The fix stays in place and only its time advances, to the moment the next check falls
        // due.
        fix.time = next_check;
        next_check += kCheckEveryMs;
        const std::vector<Event> asked = c.update(fix);
        const auto& pending = c.inspect().requests.pending();
        EXPECT_TRUE(pending && pending->purpose == RoutePurpose::traffic_check());
        // With no pending request, left_s becomes 0, so later comparisons fail instead of
        // dereferencing nothing.
        left_s = pending ? pending->left_s : 0.0;
        test::AnswerExtras extras;
        extras.snapshot = std::move(snapshot);
        extras.total_time_s = time_s;
        // The answer uses `legs` when given, otherwise the whole trip.
        return c.route_arrived(test::need_route_id(asked), test::route_answer(legs ? *legs : trip.legs, extras));
    }

    // Set only by check(); stays 0 until the first check.
    double left_s = 0.0;  // of the last check, as asked
};

TEST(FasterRoute, OfferedOnlyWhenItSavesEnough) {
    struct Case {
        const char* name;
        double left_s;
        double time_s;
        std::optional<std::string> snapshot;
        bool faster;
    };
    // Both thresholds must hold, and equality counts. With faster_by_s 120 and faster_share 0.1,
    // 1500 s left needs 150 s saved and 1000 s left needs 120 s. So 140 s fails the share and 110
    // s fails the seconds. An answer with the snapshot already in use, or with none, is never
    // offered however much it saves.
    const Case cases[] = {
        {"1500 s left, 150 s saved", 1500.0, 1350.0, "t2", true},
        {"1500 s left, 140 s saved: below the share", 1500.0, 1360.0, "t2", false},
        {"1000 s left, 120 s saved", 1000.0, 880.0, "t2", true},
        {"1000 s left, 110 s saved: below the seconds", 1000.0, 890.0, "t2", false},
        {"the same snapshot", 1500.0, 500.0, "t1", false},
        {"no snapshot", 1500.0, 500.0, std::nullopt, false},
    };
    // Each case runs twice: once offered and once taken at once.
    for (const bool automatic : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (automatic ? ", taken at once" : ", offered"));
            NavOptions o;
            o.faster_by_s = 120.0;
            o.faster_share = 0.1;
            o.auto_traffic_reroute = automatic;
            Guided g(o, k.left_s);
            const NavRoute before = *g.c.inspect().route;
            const auto ev = g.check(k.time_s, k.snapshot);
            ASSERT_EQ(g.left_s, k.left_s);
            if (!k.faster) {
                EXPECT_TRUE(ev.empty());
                EXPECT_FALSE(g.c.inspect().faster_route);
                EXPECT_EQ(*g.c.inspect().route, before);
                continue;
            }
            const std::vector<std::string> expected =
                automatic ? std::vector<std::string>{"faster_route", "route", "reroute"}
                          : std::vector<std::string>{"faster_route"};
            ASSERT_EQ(test::types(ev), expected);
            const auto* faster = ev[0].get<FasterRouteEvent>();
            // saves_s is the time left as asked, minus the answered route's time.
            EXPECT_EQ(faster->saves_s, k.left_s - k.time_s);
            EXPECT_EQ(faster->take, automatic);
            EXPECT_EQ(faster->route.time_s, k.time_s);
            EXPECT_EQ(traffic_snapshot(faster->route), k.snapshot);
            EXPECT_EQ(g.c.state(), NavState::Guiding);
            // Taken at once, the route is replaced and no offer remains; offered, the route stays
            // and the offer is held.
            if (automatic) {
                EXPECT_EQ(ev[2].get<RerouteEvent>()->reason, RerouteReason::Traffic);
                EXPECT_EQ(g.c.inspect().route->time_s, k.time_s);
                EXPECT_FALSE(g.c.inspect().faster_route);
            } else {
                EXPECT_EQ(*g.c.inspect().route, before);
                ASSERT_TRUE(g.c.inspect().faster_route);
                EXPECT_EQ(g.c.inspect().faster_route->time_s, k.time_s);
            }
        }
    }
}

TEST(FasterRoute, AcceptedOnlyWhileGuidingAndWithoutTheStopsPassed) {
    NavOptions o;
    o.faster_by_s = 60.0;
    // Each leg takes 1500 s, so after the first stop about 1500 s remain, all on the second leg.
    Guided g(o, 3000.0, 1500.0);  // about 1500 s left on the second leg
    EXPECT_TRUE(g.c.accept_faster().empty());  // nothing offered

    // Drive to the first stop: the trip goes on with leg 1.
    std::int64_t t = 6000;
    Driver d{g.c};
    d.drive(g.trip.shape0, 60.0, 2000.0, t);
    // Driving to the end of shape0 moves guidance onto leg 1.
    ASSERT_EQ(g.c.inspect().current_leg, 1u);
    g.fix = test::fix_along(g.trip.shape1, 20.0, t, 10.0);
    g.c.update(g.fix);

    // The answer covers only the leg still ahead.
    const std::vector<TestLeg> rest = {g.trip.legs[1]};
    ASSERT_EQ(test::types(g.check(1000.0, "t2", &rest)), std::vector<std::string>{"faster_route"});
    // A little less than 1500 s remains, the vehicle being 20 m into the second leg.
    ASSERT_GT(g.left_s, 1400.0);
    ASSERT_TRUE(g.c.inspect().faster_route);

    // While rerouting (the stops given again) nothing happens and the offer stays.
    const std::uint64_t reroute_id = test::need_route_id(g.c.set_stops_left(g.c.stops_left()));
    ASSERT_NE(reroute_id, 0u);
    ASSERT_EQ(g.c.state(), NavState::Rerouting);
    std::vector<Event> ev;
    EXPECT_TRUE(g.c.accept_faster().empty());
    EXPECT_TRUE(g.c.inspect().faster_route);

    // The reroute fails: guiding again on the old route, and the offer can be taken.
    g.c.route_failed(reroute_id);
    ASSERT_EQ(g.c.state(), NavState::Guiding);
    ev = g.c.accept_faster();
    ASSERT_EQ(test::types(ev), (std::vector<std::string>{"route", "reroute"}));
    EXPECT_EQ(ev[1].get<RerouteEvent>()->reason, RerouteReason::Traffic);
    EXPECT_FALSE(g.c.inspect().faster_route);
    EXPECT_EQ(g.c.inspect().route->time_s, 1000.0);
    // The taken route holds only the remaining leg, so the leg index starts again from 0, while
    // the stop states keep the passed stop s0 ahead of s1.
    EXPECT_EQ(g.c.inspect().current_leg, 0u);
    const auto left = g.c.stops_left();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "s1");
    const auto states = g.c.stop_states();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].id, "s0");  // passed stops come first
    EXPECT_TRUE(g.c.accept_faster().empty());  // taken once
}

TEST(FasterRoute, AnyRouteTakenDropsTheOffer) {
    Guided g(NavOptions{});
    // With default options, an answer of 1000 s against 1500 s left, on a new snapshot, is
    // offered.
    ASSERT_EQ(test::types(g.check(1000.0, "t2")), std::vector<std::string>{"faster_route"});
    // A reroute forced from the last fix (the avoid list changed), answered.
    const std::uint64_t reroute_id = test::need_route_id(g.c.set_avoid({"tolls"}));
    ASSERT_NE(reroute_id, 0u);
    // Answering the reroute installs another route, and the offer is dropped with it.
    g.c.route_arrived(reroute_id, test::route_answer(g.trip.legs));
    EXPECT_EQ(g.c.state(), NavState::Guiding);
    EXPECT_FALSE(g.c.inspect().faster_route);
    EXPECT_TRUE(g.c.accept_faster().empty());
}

}  // namespace
}  // namespace vesk
