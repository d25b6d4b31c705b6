// A long drive: a day at one fix and one tick a second, trip after trip
// around a loop of stops, with reroutes, traffic checks, outages of the
// routing service and its recovery, gaps in reception, failed starts and
// stretches of free drive. Checks that the state stays consistent: no
// rerouting that never ends, retries spaced and bounded, the service seen as
// back soon after it is, every trip finished, the journal emptied by taking it.
//
// The simulated span is 24 hours; the environment variable VESK_SOAK_HOURS
// shortens it (the sanitizer suite uses that).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../fuzz/check.h"
#include "fixtures/trip.h"
#include "wire/events.h"

namespace vesk {
namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr double kSpeed = 12.0;
const LngLat kHome{13.4, 52.5};

double soak_hours() {
    const char* env = std::getenv("VESK_SOAK_HOURS");
    if (env == nullptr || *env == '\0') return 24.0;
    const double h = std::atof(env);
    return h > 0.0 ? h : 24.0;
}

// A map-match answer: the road ahead with one name and a limit of 60 km/h.
std::string match_answer(const std::vector<LngLat>& shape, const std::string& name) {
    using json::Array;
    using json::Value;
    const auto last = static_cast<std::uint64_t>(shape.size() - 1);
    json::Object ahead{{"shape", Value(test::encode_polyline(shape))},
                       {"names", Value(Array{Value(Array{Value(0), Value(last), Value(name)})})},
                       {"attributes", Value(json::Object{{"speed_limits", Value(Array{Value(Array{
                                                                              Value(0), Value(last), Value(60)})})}})}};
    return json::to_string(Value(json::Object{{"ahead", Value(std::move(ahead))}}));
}

// The routing and map-matching service as the host reaches it: answers after
// a second, or fails while it is down.
struct Soak {
    NavController c{[] {
        NavOptions o;
        o.share_speeds = true;
        o.report_every_ms = 120000;
        return o;
    }()};
    std::int64_t t = 1'700'000'000'000;
    std::int64_t begin = t;
    std::int64_t end = 0;

    // The road the vehicle follows, with the distance of each stop along it.
    std::vector<LngLat> path;
    NavLeg road;
    std::vector<double> stop_at_m;
    double along = 0.0;
    std::int64_t halted_ms = 0;  // time spent standing at the current stop

    // The request waiting for its answer (the host answers on the next second).
    std::optional<NeedRouteEvent> route_request;
    std::optional<std::uint64_t> match_request;

    // Service outages: [from, to).
    std::vector<std::pair<std::int64_t, std::int64_t>> outages;
    bool down() const {
        for (const auto& [from, to] : outages)
            if (t >= from && t < to) return true;
        return false;
    }
    std::int64_t back_up_at() const {
        for (const auto& [from, to] : outages)
            if (t >= from && t < to + 90000) return to;
        return 0;
    }

    // What was seen.
    std::size_t calls = 0;
    std::size_t trips = 0;
    std::size_t arrivals = 0;
    std::size_t failed_starts = 0;
    std::size_t reroutes = 0;
    std::size_t requests = 0;  // route requests
    std::size_t match_requests = 0;
    std::size_t retries = 0;  // requests sent while the service was taken to be down
    std::optional<std::int64_t> last_match_request;
    std::size_t progress_events = 0;
    std::size_t estimated_progress = 0;
    std::size_t matches = 0;
    std::size_t journal_takes = 0;
    std::optional<std::int64_t> rerouting_since;
    std::optional<std::int64_t> last_offline_request;
    std::string fault;

    void fail(const std::string& what) {
        if (fault.empty()) fault = what + " at simulated second " + std::to_string((t - begin) / 1000);
    }

    // Every call's events go through here.
    void seen(const std::vector<Event>& events, bool was_online) {
        ++calls;
        if (calls % 16 == 0) {
            // The text the host would get, checked whole now and then (it costs).
            std::string f = fuzz::check_events(events_json(events), false);
            if (!f.empty()) fail(f);
        }
        for (const Event& e : events) {
            if (const auto* n = e.get<NeedRouteEvent>()) {
                ++requests;
                route_request = *n;
                match_request.reset();
                note_request(was_online);
            } else if (const auto* m = e.get<NeedMatchEvent>()) {
                ++match_requests;
                // Map-matching is paced: at least 5 s between requests on the road.
                if (last_match_request && t - *last_match_request < 5000) fail("map-match requests closer than 5 s");
                last_match_request = t;
                match_request = m->id;
                route_request.reset();
                note_request(was_online);
            } else if (const auto* p = e.get<ProgressEvent>()) {
                ++progress_events;
                estimated_progress += p->progress.estimated;
            } else if (e.get<ArriveEvent>() != nullptr) {
                ++arrivals;
            } else if (e.get<RerouteEvent>() != nullptr) {
                ++reroutes;
            }
        }
        // Rerouting ends with the next route taken; while the service is down that waits for it.
        if (c.state() == NavState::Rerouting) {
            if (!rerouting_since) rerouting_since = t;
            const std::int64_t limit = std::max<std::int64_t>(back_up_at() + 90000 - *rerouting_since, 60000);
            if (t - *rerouting_since > limit) fail("stuck in rerouting");
        } else {
            rerouting_since.reset();
        }
        // Back online at the latest one full retry period after the outage ended.
        if (!c.inspect().requests.online() && !down() && back_up_at() == 0 && route_request == std::nullopt &&
            !match_request && c.state() != NavState::Failed && c.state() != NavState::Idle && c.state() != NavState::Arrived)
            fail("offline long after the service came back");
    }

    // While offline, requests come only from the retry schedule: at least 5 s apart.
    void note_request(bool was_online) {
        if (!was_online) {
            ++retries;
            if (last_offline_request && t - *last_offline_request < 5000) fail("retries closer than 5 s");
            last_offline_request = t;
        } else {
            last_offline_request.reset();
        }
    }

    void call_fix(const NavFix& f) {
        const bool online = c.inspect().requests.online();
        seen(c.update(f), online);
    }
    void call_tick(std::int64_t when) {
        const bool online = c.inspect().requests.online();
        seen(c.tick(when), online);
    }

    // ---- the road ----

    std::vector<test::TestLeg> legs_for(LngLat from, const std::vector<NavStop>& stops) {
        std::vector<test::TestLeg> legs;
        LngLat a = from;
        for (const NavStop& s : stops) {
            std::vector<LngLat> shape;
            for (int i = 0; i <= 10; ++i) shape.push_back({a.lng + (s.at.lng - a.lng) * i / 10.0,
                                                           a.lat + (s.at.lat - a.lat) * i / 10.0});
            test::TestLeg leg = test::simple_leg(shape, kSpeed);
            leg.speed_limits.emplace_back(0, 10, 50.0);
            legs.push_back(std::move(leg));
            a = s.at;
        }
        return legs;
    }

    void follow(const std::vector<test::TestLeg>& legs) {
        path.clear();
        stop_at_m.clear();
        for (const auto& leg : legs) {
            path.insert(path.end(), leg.shape.begin() + (path.empty() ? 0 : 1), leg.shape.end());
            stop_at_m.push_back(NavLeg::make(path, {}, 0.0, 0.0).length());
        }
        road = NavLeg::make(path, {}, 0.0, 0.0);
        along = 0.0;
        halted_ms = 0;
    }

    // Answers the request waiting, as the service would (or fails it while down).
    void serve() {
        if (route_request) {
            const NeedRouteEvent r = *route_request;
            route_request.reset();
            if (down()) {
                seen(c.route_failed(r.id), c.inspect().requests.online());
                return;
            }
            const auto legs = legs_for(r.request.from, r.request.stops);
            test::AnswerExtras extras;
            extras.session = "day";
            // Now and then a traffic check finds the route ten minutes faster.
            if (r.purpose.kind == RoutePurpose::Kind::TrafficCheck && requests % 5 == 0) extras.total_time_s = 1.0;
            const bool online = c.inspect().requests.online();
            auto events = c.route_arrived(r.id, test::route_answer(legs, extras));
            for (const Event& e : events)
                if (e.get<RouteEvent>() != nullptr) follow(legs);
            seen(events, online);
            if (test::count_type(events, "faster_route") > 0) {
                const bool before = c.inspect().requests.online();
                auto taken = c.accept_faster();
                for (const Event& e : taken)
                    if (e.get<RouteEvent>() != nullptr) follow(legs);
                seen(taken, before);
            }
        } else if (match_request) {
            const std::uint64_t id = *match_request;
            match_request.reset();
            if (down()) {
                seen(c.match_failed(id), c.inspect().requests.online());
                return;
            }
            const LngLat at = road.place_at(along).point;
            const std::string answer = match_answer({at, path.back()}, "Ring Road");
            ++matches;
            seen(c.match_arrived(id, answer), c.inspect().requests.online());
        }
    }

    // ---- one simulated second ----

    // The vehicle moves on; `aside_m` puts the fix beside the road; `silent` sends no fix.
    void second(double aside_m = 0.0, bool silent = false) {
        t += 1000;
        double speed = kSpeed;
        // Stand at each stop reached until the controller has moved on.
        const auto next_stop = std::find_if(stop_at_m.begin(), stop_at_m.end(), [&](double m) { return m > along - 1.0; });
        if (next_stop != stop_at_m.end() && along >= *next_stop - 0.5 && halted_ms < 6000) {
            speed = 0.3;
            halted_ms += 1000;
        } else {
            if (next_stop != stop_at_m.end() && along + kSpeed > *next_stop && along < *next_stop - 0.5) {
                along = *next_stop;  // come to a stop exactly there
            } else {
                along = std::min(along + kSpeed, road.length());
            }
            if (halted_ms >= 6000) halted_ms = 0;
        }
        if (!silent) {
            const LegPlace place = road.place_at(along);
            const LngLat at = aside_m == 0.0 ? place.point : test::offset(place.point, place.bearing + 90.0, aside_m);
            call_fix(test::fix_at(at, t, speed, place.bearing, 5.0));
        }
        call_tick(t + 500);
        serve();
    }

    std::vector<NavStop> loop_stops(std::size_t trip) {
        // A square of 2 km around home, starting at the corner after the one the vehicle is at.
        const LngLat corners[4] = {test::offset(kHome, 90.0, 2000.0),
                                   test::offset(test::offset(kHome, 90.0, 2000.0), 0.0, 2000.0),
                                   test::offset(kHome, 0.0, 2000.0), kHome};
        std::vector<NavStop> stops;
        for (int i = 0; i < 4; ++i)
            stops.push_back(test::stop_at("t" + std::to_string(trip) + "s" + std::to_string(i), corners[i]));
        return stops;
    }

    void trip(std::size_t n) {
        ++trips;
        StartParams p;
        p.from = path.empty() ? kHome : road.place_at(along).point;
        p.stops = loop_stops(n);
        // Every seventh start meets a service that is down: the trip fails and is started again.
        if (n % 7 == 3) {
            outages.push_back({t, t + 3000});
            seen(c.start(p), c.inspect().requests.online());
            second();
            if (c.state() != NavState::Failed) fail("a failed start did not end in failed");
            ++failed_starts;
            for (int i = 0; i < 10; ++i) second();
        }
        seen(c.start(p), c.inspect().requests.online());
        second();
        if (c.state() != NavState::Guiding) fail("trip not guiding after its start");
        follow(legs_for(p.from, p.stops));

        const std::int64_t started = t;
        const std::size_t arrivals_before = arrivals;
        bool excursion_done = false;
        bool gap_done = false;
        bool outage_done = false;
        while (c.state() != NavState::Arrived && t < end) {
            const double share = road.length() > 0.0 ? along / road.length() : 1.0;
            if (n % 3 == 0 && !excursion_done && share > 0.3) {
                // Off the road for 20 s: a reroute, then back along the new route.
                excursion_done = true;
                for (int i = 0; i < 20; ++i) second(180.0);
            } else if (n % 5 == 4 && !gap_done && share > 0.6) {
                // A tunnel without reception: 40 s of ticks only.
                gap_done = true;
                for (int i = 0; i < 40; ++i) second(0.0, true);
            } else if (n % 4 == 1 && !outage_done && share > 0.45) {
                // The service goes down for three minutes, just as the vehicle leaves the road.
                outage_done = true;
                outages.push_back({t, t + 180000});
                for (int i = 0; i < 15; ++i) second(200.0);
            } else {
                second();
            }
            if (t - started > 3 * kHour) {
                fail("trip " + std::to_string(n) + " not finished after three hours");
                return;
            }
        }
        if (c.state() == NavState::Arrived) {
            if (arrivals - arrivals_before != 4) fail("trip " + std::to_string(n) + " arrived at " +
                                                      std::to_string(arrivals - arrivals_before) + " of 4 stops");
            for (const StopStatus& s : c.stop_states())
                if (s.state != StopState::Done) fail("stop " + s.id + " not done after arrival");
        }
    }

    void free_drive(int minutes) {
        seen(c.start_free_drive(FreeDriveParams{}), c.inspect().requests.online());
        const LngLat from = road.place_at(along).point;
        follow({test::simple_leg({from, test::offset(from, 180.0, kSpeed * 60.0 * minutes)}, kSpeed)});
        for (int i = 0; i < minutes * 60 && t < end; ++i) second();
        seen(c.stop(), c.inspect().requests.online());
    }

    void take_journal() {
        const std::string text = c.journal_take();
        ++journal_takes;
        if (text.empty()) fail("journal empty after an hour of calls");
        if (!c.journal_take().empty()) fail("journal not empty right after it was taken");
    }

    void run(double hours) {
        begin = t;
        end = t + static_cast<std::int64_t>(hours * static_cast<double>(kHour));
        c.journal(true);
        std::int64_t next_take = t + kHour;
        for (std::size_t n = 0; t < end && fault.empty(); ++n) {
            if (n % 5 == 2)
                free_drive(8);
            else
                trip(n);
            if (t >= next_take) {
                take_journal();
                next_take += kHour;
            }
        }
    }
};

TEST(Soak, ADayOfDrivingKeepsTheStateConsistent) {
    const double hours = soak_hours();
    Soak s;
    s.run(hours);
    EXPECT_EQ(s.fault, "");
    std::printf("%.1f h: %zu calls, %zu trips, %zu arrivals, %zu failed starts, %zu reroutes, %zu route requests, "
                "%zu match requests, %zu retries, %zu progress (%zu estimated), %zu matches, %zu journal takes\n",
                hours, s.calls, s.trips, s.arrivals, s.failed_starts, s.reroutes, s.requests, s.match_requests, s.retries,
                s.progress_events, s.estimated_progress, s.matches, s.journal_takes);
    // The day was what it claims to be.
    EXPECT_GE(s.calls, static_cast<std::size_t>(hours * 3600 * 2) - 10);
    EXPECT_GE(s.trips, static_cast<std::size_t>(hours * 4));
    EXPECT_GT(s.failed_starts, 0u);
    EXPECT_GT(s.reroutes, s.trips / 4);
    EXPECT_GT(s.retries, 0u);
    EXPECT_GT(s.estimated_progress, 0u);
    EXPECT_GT(s.matches, 0u);
    EXPECT_GE(s.journal_takes, static_cast<std::size_t>(hours) - 1);
    // Route requests stay few: starts, reroutes, traffic checks and retries, below one a minute.
    EXPECT_LT(s.requests, static_cast<std::size_t>(hours * 60));
}

}  // namespace
}  // namespace vesk
