// Multi-stop trips: approach, standard and continuous arrival, leaving a stop,
// and the host's commands to complete, skip and reopen stops and to replace
// the stops ahead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/trip.h"
#include "vesk.h"

namespace vesk {
namespace {

using test::Driver;

const LngLat kOrigin{13.4, 52.5};

// Legs that follow each other eastwards, `gap_m` between the end of one and
// the start of the next; each leg's start maneuver says "Leg <i>".
std::vector<test::TestLeg> chain(const std::vector<double>& lengths, double gap_m = 0.0) {
    std::vector<test::TestLeg> legs;
    LngLat at = kOrigin;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i > 0 && gap_m > 0.0) at = test::offset(at, 90.0, gap_m);
        const std::size_t points = std::max<std::size_t>(2, static_cast<std::size_t>(lengths[i] / 100.0) + 1);
        auto shape = test::straight_shape(at, 90.0, lengths[i], points);
        at = shape.back();
        legs.push_back(test::simple_leg(std::move(shape), 10.0, "Leg " + std::to_string(i), std::nullopt));
    }
    return legs;
}

// Starts `c` on legs of `lengths` (stops s0, s1, ...) and drives `along_m`
// metres along the first one.
void under_way(NavController& c, const std::vector<double>& lengths, double along_m) {
    Driver d{c};
    const auto legs = chain(lengths);
    d.start_with(legs);
    std::int64_t t = 1000;
    d.drive(legs[0].shape, 0, along_m, t);
}

NavOptions continuous_options() {
    NavOptions o;
    o.continuous = true;
    return o;
}

// Drives the whole of leg `i` at 10 m/s, one fix per second.
std::vector<Event> drive_leg(Driver& d, const std::vector<test::TestLeg>& legs, std::size_t i, std::int64_t& time) {
    const double length = NavLeg::make(legs[i].shape, {}, 0.0, 0.0).length();
    return d.drive(legs[i].shape, 0.0, length, time);
}

std::vector<std::string> states_of(const NavController& c) {
    std::vector<std::string> out;
    for (const StopStatus& s : c.stop_states()) out.push_back(s.id + ":" + std::string(to_text(s.state)));
    return out;
}

std::vector<std::string> ids_left(const NavController& c) {
    std::vector<std::string> out;
    for (const NavStop& s : c.stops_left()) out.push_back(s.id);
    return out;
}

const ArriveEvent* arrive_for(const std::vector<Event>& events, std::size_t leg) {
    for (const auto& e : events)
        if (const auto* a = e.get<ArriveEvent>(); a && a->leg == leg) return a;
    return nullptr;
}

const NeedRouteEvent* need_route(const std::vector<Event>& events) { return test::first_of<NeedRouteEvent>(events); }

std::vector<std::string> request_stop_ids(const NeedRouteEvent& n) {
    std::vector<std::string> out;
    for (const NavStop& s : n.request.stops) out.push_back(s.id);
    return out;
}

TEST(StandardArrival, ThreeStopsArriveInTurnAndEndTheTrip) {
    NavController c{NavOptions{}};
    Driver d{c};
    const auto legs = chain({1000, 800, 600});
    d.start_with(legs);
    ASSERT_EQ(c.state(), NavState::Guiding);
    std::int64_t t = 1000;

    for (std::size_t i = 0; i < 3; ++i) {
        const auto ev = drive_leg(d, legs, i, t);
        EXPECT_EQ(test::count_type(ev, "arrive"), 1u) << "leg " << i;
        const ArriveEvent* a = arrive_for(ev, i);
        ASSERT_NE(a, nullptr) << "leg " << i;
        ASSERT_TRUE(a->stop.has_value());
        EXPECT_EQ(a->stop->id, "s" + std::to_string(i));
        EXPECT_EQ(c.inspect().stop_book.find_state("s" + std::to_string(i)), StopState::Done);
        if (i < 2) {
            // Guidance moves on and the next leg's first maneuver is announced right after the arrival.
            EXPECT_EQ(c.state(), NavState::Guiding);
            EXPECT_EQ(c.inspect().current_leg, i + 1);
            bool announced = false;
            for (std::size_t k = 0; k < ev.size(); ++k) {
                if (!ev[k].is<ArriveEvent>()) continue;
                ASSERT_LT(k + 1, ev.size());
                const auto* an = ev[k + 1].get<AnnouncementEvent>();
                ASSERT_NE(an, nullptr);
                EXPECT_EQ(an->announcement.text, "Leg " + std::to_string(i + 1));
                EXPECT_EQ(an->announcement.leg, i + 1);
                EXPECT_EQ(an->announcement.maneuver, 0u);
                EXPECT_EQ(an->announcement.kind, AnnouncementKind::Pre);
                announced = true;
            }
            EXPECT_TRUE(announced);
        } else {
            ASSERT_FALSE(ev.empty());
            const auto* last_state = ev.back().get<StateEvent>();
            ASSERT_NE(last_state, nullptr);
            EXPECT_EQ(last_state->state, NavState::Arrived);
            EXPECT_EQ(c.state(), NavState::Arrived);
        }
    }
    EXPECT_EQ(states_of(c), (std::vector<std::string>{"s0:done", "s1:done", "s2:done"}));
    EXPECT_TRUE(c.stops_left().empty());
    // Nothing is guided any more.
    EXPECT_TRUE(d.fix(test::fix_along(legs[2].shape, 600, t)).empty());
}

TEST(Approach, RadiiAreMeasuredAlongTheRouteAcrossLegs) {
    struct Case {
        double radius;
        double first_along;  // where on leg 0 the stop of leg 1 is first approached
    };
    const Case cases[] = {{500.0, 700.0}, {800.0, 400.0}, {1150.0, 50.0}};
    for (const Case& k : cases) {
        NavController c{NavOptions{}};
        Driver d{c};
        const auto legs = chain({1000, 200});
        StartParams p = test::start_for(legs);
        p.stops[0].approach_m = 1.0;  // keeps the first stop out of the way
        p.stops[1].approach_m = k.radius;
        const auto started = d.start(p);
        d.answer(test::need_route_id(started), test::route_answer(legs));
        std::int64_t t = 1000;
        std::optional<ApproachEvent> seen;
        double seen_at = -1.0;
        std::size_t count = 0;
        for (double along = 0.0; along <= 990.0; along += 10.0) {
            const auto ev = d.fix(test::fix_along(legs[0].shape, along, t));
            t += 1000;
            for (const auto& e : ev)
                if (const auto* a = e.get<ApproachEvent>(); a && a->stop.id == "s1") {
                    ++count;
                    if (!seen) {
                        seen_at = along;
                        seen = *a;
                    }
                }
        }
        ASSERT_TRUE(seen.has_value()) << k.radius;
        EXPECT_EQ(count, 1u) << k.radius;
        EXPECT_EQ(seen->stop.id, "s1");
        EXPECT_EQ(seen->leg, 1u);
        EXPECT_NEAR(seen_at, k.first_along, 10.5) << k.radius;
        EXPECT_LE(seen->distance_m, k.radius);
        EXPECT_GT(seen->distance_m, k.radius - 10.5);
        const double leg_left = c.inspect().route->legs[0].length() - seen_at;
        EXPECT_NEAR(seen->distance_m, leg_left + c.inspect().route->legs[1].length(), 1.0);
        EXPECT_EQ(c.inspect().stop_book.find_state("s1"), StopState::Approaching);
    }
}

TEST(ContinuousArrival, CompletingTheServedStopDepartsOrReroutes) {
    struct Case {
        double gap_m;  // from the served stop to the start of the next leg
        bool reroute;
    };
    const Case cases[] = {{0.0, false}, {120.0, false}, {400.0, true}};
    for (const Case& k : cases) {
        NavController c{continuous_options()};
        Driver d{c};
        const auto legs = chain({1000, 800}, k.gap_m);
        d.start_with(legs);
        std::int64_t t = 1000;
        const auto ev = drive_leg(d, legs, 0, t);
        const ArriveEvent* a = arrive_for(ev, 0);
        ASSERT_NE(a, nullptr) << k.gap_m;
        EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Awaiting);
        EXPECT_EQ(c.inspect().current_leg, 0u);
        EXPECT_EQ(c.state(), NavState::Guiding);
        // Standing at the stop: guidance stays on the leg, nothing more is arrived or announced.
        const auto standing = d.fix(test::fix_along(legs[0].shape, 1000, t, 0.0));
        t += 1000;
        EXPECT_EQ(test::count_type(standing, "arrive"), 0u);
        EXPECT_EQ(test::count_type(standing, "announcement"), 0u);

        const auto done = c.complete_stop("s0");
        EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Done) << k.gap_m;
        EXPECT_EQ(c.inspect().current_leg, 1u);
        if (k.reroute) {
            const NeedRouteEvent* n = need_route(done);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->purpose.kind, RoutePurpose::Kind::Reroute);
            EXPECT_EQ(n->purpose.reason, RerouteReason::StopsChanged);
            EXPECT_EQ(request_stop_ids(*n), std::vector<std::string>{"s1"});
            EXPECT_EQ(c.state(), NavState::Rerouting);
            EXPECT_EQ(test::count_type(done, "announcement"), 0u);
        } else {
            EXPECT_EQ(need_route(done), nullptr) << k.gap_m;
            ASSERT_EQ(test::count_type(done, "announcement"), 1u);
            const auto* an = test::first_of<AnnouncementEvent>(done);
            EXPECT_EQ(an->announcement.text, "Leg 1");
            EXPECT_EQ(an->announcement.leg, 1u);
            EXPECT_EQ(c.state(), NavState::Guiding);
        }
    }
}

TEST(ContinuousArrival, StopsAtTheSameAddressArriveTogetherAndCompleteWithoutReroute) {
    NavController c{continuous_options()};
    Driver d{c};
    // The second stop lies 6 m beyond the first: a leg of its own, arrived by the same fix.
    const auto legs = chain({1000, 6, 700});
    d.start_with(legs);
    std::int64_t t = 1000;
    const auto ev = drive_leg(d, legs, 0, t);
    ASSERT_NE(arrive_for(ev, 0), nullptr);
    ASSERT_NE(arrive_for(ev, 1), nullptr);
    EXPECT_EQ(arrive_for(ev, 1)->stop->id, "s1");
    EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Awaiting);
    EXPECT_EQ(c.inspect().stop_book.find_state("s1"), StopState::Awaiting);
    EXPECT_EQ(c.inspect().stop_book.find_state("s2"), StopState::Pending);

    // The next stop is served too: no route asked, no departure announcement.
    const auto first = c.complete_stop("s0");
    EXPECT_EQ(need_route(first), nullptr);
    EXPECT_EQ(test::count_type(first, "announcement"), 0u);
    EXPECT_EQ(c.inspect().current_leg, 1u);
    EXPECT_EQ(c.state(), NavState::Guiding);

    // A fix at the stop snaps near the end of the short leg and serves it.
    const auto at_stop = d.fix(test::fix_along(legs[1].shape, 6, t, 0.0));
    t += 1000;
    EXPECT_EQ(test::count_type(at_stop, "arrive"), 0u);
    EXPECT_EQ(need_route(at_stop), nullptr);

    const auto second = c.complete_stop("s1");
    EXPECT_EQ(need_route(second), nullptr);
    ASSERT_EQ(test::count_type(second, "announcement"), 1u);
    EXPECT_EQ(test::first_of<AnnouncementEvent>(second)->announcement.text, "Leg 2");
    EXPECT_EQ(c.inspect().current_leg, 2u);
}

TEST(ContinuousArrival, LeavingUnfinishedOnceAndArrivingAgainOnReturn) {
    NavOptions o = continuous_options();
    o.off_route_fixes = 1000;  // the test drives around the stop without asking for routes
    NavController c{o};
    Driver d{c};
    const auto legs = chain({1000, 800});
    d.start_with(legs);
    std::int64_t t = 1000;
    ASSERT_NE(arrive_for(drive_leg(d, legs, 0, t), 0), nullptr);
    const LngLat stop = c.stops_left().front().at;

    // Away to the north and back.
    const double trip[] = {50, 100, 149, 160, 200, 260, 200, 100, 30, 0};
    std::size_t left = 0;
    std::size_t arrivals = 0;
    double left_distance = 0.0;
    for (double m : trip) {
        const auto ev = d.fix(test::fix_at(test::offset(stop, 0.0, m), t, 3.0));
        t += 1000;
        for (const auto& e : ev) {
            if (const auto* l = e.get<LeftUnfinishedEvent>()) {
                ++left;
                left_distance = l->distance_m;
                EXPECT_EQ(l->stop.id, "s0");
                EXPECT_EQ(m, 160.0);
            }
            if (e.is<ArriveEvent>()) ++arrivals;
        }
    }
    EXPECT_EQ(left, 1u);
    EXPECT_NEAR(left_distance, 160.0, 1.0);
    EXPECT_EQ(arrivals, 1u);
    EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Awaiting);
    EXPECT_EQ(test::count_type(d.all, "need_route"), 1u);  // the start's only
}

TEST(ContinuousArrival, WalkDistanceOfTheStopWidensTheLeavingLimit) {
    NavController c{continuous_options()};
    Driver d{c};
    const auto legs = chain({1000, 800});
    StartParams p = test::start_for(legs);
    json::Object approach;
    approach.emplace("walk_m", json::Value(100));
    p.stops[0].approach = json::Value(std::move(approach));
    d.answer(test::need_route_id(d.start(p)), test::route_answer(legs));
    std::int64_t t = 1000;
    ASSERT_NE(arrive_for(drive_leg(d, legs, 0, t), 0), nullptr);
    const LngLat stop = c.stops_left().front().at;
    // Within 150 + 100 m the stop is still being served.
    for (double m : {200.0, 240.0}) {
        EXPECT_EQ(test::count_type(d.fix(test::fix_at(test::offset(stop, 0.0, m), t, 3.0)), "left_unfinished"), 0u);
        t += 1000;
    }
    EXPECT_EQ(test::count_type(d.fix(test::fix_at(test::offset(stop, 0.0, 260.0), t, 3.0)), "left_unfinished"), 1u);
}

TEST(FinishingStops, CompletingAnUnreachedStopMovesItToThePassedListAndReroutes) {
    NavController c{NavOptions{}};
    under_way(c, {1000, 800, 600}, 200);

    const auto ev = c.complete_stop("s1");
    EXPECT_EQ(states_of(c), (std::vector<std::string>{"s1:done", "s0:pending", "s2:pending"}));
    EXPECT_EQ(ids_left(c), (std::vector<std::string>{"s0", "s2"}));
    const NeedRouteEvent* n = need_route(ev);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->purpose.kind, RoutePurpose::Kind::Reroute);
    EXPECT_EQ(n->purpose.reason, RerouteReason::StopsChanged);
    EXPECT_EQ(request_stop_ids(*n), (std::vector<std::string>{"s0", "s2"}));
    EXPECT_EQ(c.state(), NavState::Rerouting);
    EXPECT_EQ(test::types(ev), (std::vector<std::string>{"state", "need_route"}));
}

TEST(FinishingStops, CommandsThatDoNotApplyChangeNothing) {
    struct Case {
        const char* what;
        std::vector<Event> (*run)(NavController&);
    };
    const Case cases[] = {
        {"unknown id", [](NavController& c) { return c.complete_stop("nope"); }},
        {"several unknown ids", [](NavController& c) { return c.complete_stops({"x", "y"}); }},
        {"reopen of a pending stop", [](NavController& c) { return c.reopen_stop("s1"); }},
        {"reopen of an unknown stop", [](NavController& c) { return c.reopen_stop("nope"); }},
    };
    for (const Case& k : cases) {
        NavController c{NavOptions{}};
        under_way(c, {1000, 800}, 100);
        const auto before = states_of(c);
        EXPECT_TRUE(k.run(c).empty()) << k.what;
        EXPECT_EQ(states_of(c), before) << k.what;
        EXPECT_EQ(c.inspect().current_leg, 0u) << k.what;
        EXPECT_EQ(c.state(), NavState::Guiding) << k.what;
    }
}

TEST(FinishingStops, NothingIsFinishedOutsideGuidance) {
    NavController c{NavOptions{}};
    Driver d{c};
    const auto legs = chain({1000, 800});
    d.start(test::start_for(legs));  // loading: the route has not come yet
    EXPECT_TRUE(c.complete_stop("s0").empty());
    EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Pending);
    EXPECT_EQ(c.state(), NavState::Loading);
}

TEST(FinishingStops, CompletingTheLastStopsEndsTheTrip) {
    NavController c{continuous_options()};
    Driver d{c};
    const auto legs = chain({1000});
    d.start_with(legs);
    std::int64_t t = 1000;
    drive_leg(d, legs, 0, t);
    ASSERT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Awaiting);
    const auto ev = c.complete_stops({"s0", "s0"});
    EXPECT_EQ(test::types(ev), std::vector<std::string>{"state"});
    EXPECT_EQ(c.state(), NavState::Arrived);
    EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Done);
}

// One call with many ids finishes them as calls with one id each would: the
// stops being served go behind the vehicle in the order given, the ones not
// reached yet go to the passed stops, repeated and unknown ids do nothing.
TEST(FinishingStops, ManyIdsAtOnceAsOneAtATime) {
    const auto legs = chain({1000, 4, 4, 700, 600, 500});  // s0, s1 and s2 at one address
    const std::vector<std::string> ids = {"s4", "s1", "x", "s4", "s0", "s3"};
    auto served = [&legs](NavController& c, Driver& d) {
        d.start_with(legs);
        std::int64_t t = 1000;
        drive_leg(d, legs, 0, t);
        ASSERT_EQ(c.inspect().stop_book.find_state("s2"), StopState::Awaiting);
    };
    NavController all{continuous_options()};
    Driver da{all};
    served(all, da);
    all.complete_stops(ids);
    NavController each{continuous_options()};
    Driver de{each};
    served(each, de);
    for (const std::string& id : ids) each.complete_stop(id);

    const std::vector<std::string> want = {"s4:done", "s3:done", "s1:done", "s0:done", "s2:awaiting", "s5:pending"};
    EXPECT_EQ(states_of(all), want);
    EXPECT_EQ(states_of(each), want);
    EXPECT_EQ(ids_left(all), (std::vector<std::string>{"s2", "s5"}));
    EXPECT_EQ(all.inspect().current_leg, 2u);
    EXPECT_EQ(each.inspect().current_leg, 2u);
}

TEST(StopStates, PassedStopsComeFirstThroughTheInterface) {
    VeskController* h = vesk_new(nullptr);
    ASSERT_NE(h, nullptr);
    const auto legs = chain({1000, 800, 600});
    const StartParams p = test::start_for(legs);
    std::string params = "{\"from\":[" + std::to_string(p.from.lng) + "," + std::to_string(p.from.lat) + "],\"stops\":[";
    for (std::size_t i = 0; i < p.stops.size(); ++i) {
        if (i) params += ",";
        params += "{\"id\":\"" + p.stops[i].id + "\",\"at\":[" + std::to_string(p.stops[i].at.lng) + "," +
                  std::to_string(p.stops[i].at.lat) + "]}";
    }
    params += "]}";
    auto call = [](char* text) {
        std::string s = text ? text : "";
        vesk_free_string(text);
        return s;
    };
    call(vesk_start(h, params.c_str()));
    call(vesk_route_answer(h, 1, test::route_answer(legs).c_str()));
    const NavFix f = test::fix_along(legs[0].shape, 100, 1000);
    call(vesk_update(h, f.time, f.at.lng, f.at.lat, *f.speed, *f.course, *f.accuracy));
    call(vesk_skip_stop(h, "s1"));
    EXPECT_EQ(call(vesk_stop_states(h)),
              R"([{"id":"s1","state":"skipped"},{"id":"s0","state":"pending"},{"id":"s2","state":"pending"}])");
    vesk_free(h);
}

TEST(Reopening, TheLastStopPassedWhileStandingAtItOrFromAfar) {
    struct Case {
        double away_m;  // where the vehicle is when reopening, from the stop
        StopState state;
        bool reroute;
    };
    const Case cases[] = {{0.0, StopState::Awaiting, false}, {400.0, StopState::Pending, true}};
    for (const Case& k : cases) {
        NavController c{continuous_options()};
        Driver d{c};
        const auto legs = chain({1000});
        d.start_with(legs);
        std::int64_t t = 1000;
        drive_leg(d, legs, 0, t);
        c.complete_stop("s0");
        ASSERT_EQ(c.state(), NavState::Arrived);
        const LngLat stop = c.stop_states().empty() ? LngLat{} : legs[0].shape.back();
        d.fix(test::fix_at(test::offset(stop, 0.0, k.away_m), t, 0.0));

        const auto ev = c.reopen_stop("s0");
        EXPECT_EQ(c.inspect().stop_book.find_state("s0"), k.state) << k.away_m;
        EXPECT_EQ(c.inspect().current_leg, 0u);
        EXPECT_EQ(ids_left(c), std::vector<std::string>{"s0"});
        if (k.reroute) {
            const NeedRouteEvent* n = need_route(ev);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->purpose.reason, RerouteReason::StopsChanged);
            EXPECT_EQ(c.state(), NavState::Rerouting);
        } else {
            EXPECT_EQ(test::types(ev), std::vector<std::string>{"state"});
            EXPECT_EQ(c.state(), NavState::Guiding);
            // Served again where it stands: a fix at the stop arrives nothing and asks nothing.
            const auto again = d.fix(test::fix_at(stop, t + 1000, 0.0));
            EXPECT_EQ(test::count_type(again, "arrive"), 0u);
            EXPECT_EQ(need_route(again), nullptr);
        }
    }
}

TEST(Reopening, AStopFinishedBeforeItWasReachedReturnsToTheTrip) {
    NavController c{NavOptions{}};
    under_way(c, {1000, 800, 600}, 100);
    c.complete_stop("s1");
    ASSERT_EQ(c.state(), NavState::Rerouting);
    const auto ev = c.reopen_stop("s1");
    EXPECT_EQ(c.inspect().stop_book.find_state("s1"), StopState::Pending);
    // Put back at the current place, ahead of the stops still to come.
    EXPECT_EQ(ids_left(c), (std::vector<std::string>{"s1", "s0", "s2"}));
    EXPECT_EQ(states_of(c), (std::vector<std::string>{"s1:pending", "s0:pending", "s2:pending"}));
    const NeedRouteEvent* n = need_route(ev);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(request_stop_ids(*n), (std::vector<std::string>{"s1", "s0", "s2"}));
}

TEST(NewStopList, DroppedStopsAreSkippedAndComeBackAsPending) {
    NavController c{NavOptions{}};
    under_way(c, {1000, 800, 600}, 100);
    std::vector<NavStop> all = c.stops_left();

    const auto first = c.set_stops_left({all[0], all[2]});
    EXPECT_EQ(states_of(c), (std::vector<std::string>{"s1:skipped", "s0:pending", "s2:pending"}));
    EXPECT_EQ(ids_left(c), (std::vector<std::string>{"s0", "s2"}));
    const NeedRouteEvent* n1 = need_route(first);
    ASSERT_NE(n1, nullptr);
    EXPECT_EQ(n1->purpose.reason, RerouteReason::StopsChanged);
    EXPECT_EQ(request_stop_ids(*n1), (std::vector<std::string>{"s0", "s2"}));

    const auto second = c.set_stops_left(all);
    EXPECT_EQ(states_of(c), (std::vector<std::string>{"s0:pending", "s1:pending", "s2:pending"}));
    const NeedRouteEvent* n2 = need_route(second);
    ASSERT_NE(n2, nullptr);
    EXPECT_GT(n2->id, n1->id);
    EXPECT_EQ(request_stop_ids(*n2), (std::vector<std::string>{"s0", "s1", "s2"}));
}

TEST(ServiceStops, ThePickupAndDropOffOfOneOrderAreFinishedOneByOne) {
    // A trip without stops of its own takes the answer's: the same order is
    // picked up at the end of the first leg and dropped off at the second's.
    NavController c{continuous_options()};
    Driver d{c};
    const auto legs = chain({1000, 800});
    StartParams p = test::start_for(legs);
    p.stops.clear();
    test::AnswerExtras extras;
    NavStop pickup = test::stop_at("ignored", legs[0].shape.back());
    pickup.order_ids = {5};
    NavStop drop_off = test::stop_at("ignored", legs[1].shape.back());
    drop_off.order_ids = {5};
    extras.stops = std::vector<NavStop>{pickup, drop_off};
    d.answer(test::need_route_id(d.start(p)), test::route_answer(legs, extras));
    EXPECT_EQ(states_of(c), (std::vector<std::string>{"5:pending", "5#2:pending"}));
    std::int64_t t = 1000;
    drive_leg(d, legs, 0, t);
    EXPECT_EQ(states_of(c), (std::vector<std::string>{"5:awaiting", "5#2:pending"}));
    c.complete_stop("5");
    EXPECT_EQ(states_of(c), (std::vector<std::string>{"5:done", "5#2:pending"}));
    EXPECT_EQ(c.state(), NavState::Guiding);
    EXPECT_EQ(ids_left(c), (std::vector<std::string>{"5#2"}));
}

TEST(NewStopList, SkippingInStandardModeDropsTheStop) {
    NavController c{NavOptions{}};
    under_way(c, {1000, 800, 600}, 100);
    const auto ev = c.skip_stop("s0");
    EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Skipped);
    EXPECT_EQ(ids_left(c), (std::vector<std::string>{"s1", "s2"}));
    ASSERT_NE(need_route(ev), nullptr);
    // An id that is not ahead (unknown, or skipped already) changes nothing, as for completing.
    for (const char* id : {"nope", "s0"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(c.skip_stop(id).empty());
        EXPECT_EQ(ids_left(c), (std::vector<std::string>{"s1", "s2"}));
        EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Skipped);
    }
}

TEST(ContinuousArrival, StopBeyondLeavingDistanceFromItsLegEndIsArrivedAndLeftOnce) {
    // The route ends on the road 200 m short of the stop (the stop lies inside a
    // large site): the vehicle standing at the leg's end arrives and has left at
    // once, and then stays quiet instead of arriving and leaving on every fix.
    for (const double off_route_m : {40.0, 400.0}) {
        NavOptions o = continuous_options();
        o.off_route_m = off_route_m;
        NavController c{o};
        Driver d{c};
        const auto legs = chain({1000, 800});
        StartParams p = test::start_for(legs);
        p.stops[0].at = test::offset(p.stops[0].at, 0.0, 200.0);
        d.answer(test::need_route_id(d.start(p)), test::route_answer(legs));
        std::int64_t t = 1000;
        drive_leg(d, legs, 0, t);
        for (int i = 0; i < 6; ++i) {
            d.fix(test::fix_at(legs[0].shape.back(), t, 0.0));
            t += 1000;
        }
        // With a wide off-route margin the vehicle also drives on 250 m past the leg's end.
        if (off_route_m > 300.0)
            for (double m = 10.0; m <= 250.0; m += 10.0) {
                d.fix(test::fix_at(test::offset(legs[0].shape.back(), 90.0, m), t, 10.0));
                t += 1000;
            }
        EXPECT_EQ(test::count_type(d.all, "arrive"), 1u) << off_route_m;
        EXPECT_EQ(test::count_type(d.all, "left_unfinished"), 1u) << off_route_m;
        EXPECT_EQ(c.inspect().stop_book.find_state("s0"), StopState::Awaiting) << off_route_m;

        // Back within the leaving distance of the stop, still on the route by the
        // wide margin: arrived again, once. (With the usual margin no place on the
        // route is within the leaving distance of this stop.)
        if (off_route_m > 300.0) {
            for (int i = 0; i < 4; ++i) {
                d.fix(test::fix_at(test::offset(p.stops[0].at, 180.0, 100.0), t, 0.0));
                t += 1000;
            }
            EXPECT_EQ(test::count_type(d.all, "arrive"), 2u);
            EXPECT_EQ(test::count_type(d.all, "left_unfinished"), 1u);
        }
    }
}

}  // namespace
}  // namespace vesk
