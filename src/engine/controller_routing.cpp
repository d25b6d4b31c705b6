// The conversation with the routing service: asking for routes, the gates on
// rerouting, installing answers, failures with their retry schedule, and the
// avoid list changed during a trip.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/controller.h"
#include "wire/route_answer.h"

namespace vesk {

// The request book hands back the id that the host's answer or failure must quote; the event also
// carries the service session and the live-traffic option, so each request is tied to the session
// in force when it was asked.
void NavController::ask(RoutePurpose purpose, NavRequest request, std::optional<std::int64_t> asked_at,
                        std::vector<Event>& events, std::size_t leg, double left_s) {
    const std::uint64_t id = requests.ask(purpose, leg, left_s, asked_at);
    events.push_back(NeedRouteEvent{id, purpose, std::move(request), session, options.live_traffic});
}

NavRequest NavController::request_at(LngLat from, std::optional<double> heading,
                                     std::uint8_t alternatives_asked) const {
    // With no current stop the request keeps its default stops; otherwise it carries only the
    // stops still ahead.
    NavRequest req;
    req.from = from;
    req.heading = heading;
    if (stop_book.has_current()) req.stops = stop_book.ahead();
    req.trip = trip;
    req.alternatives = alternatives_asked;
    req.avoid = avoid;
    return req;
}

NavRequest NavController::request_from(const NavFix& fix) const {
    // A course is trusted only when the vehicle moves fast enough.
    const bool moving = fix.speed && *fix.speed >= 2.0;
    // A fix at 1.5 m/s gives no heading, while one at 2.0 m/s passes its course. Requests built
    // from a fix never ask for alternatives.
    return request_at(fix.at, moving ? fix.course : std::nullopt, 0);
}

// The gates in order: an unforced reroute waits for any request already in flight unless it
// replaces a traffic check, there must be a current stop, and Start and Match requests are never
// displaced.
void NavController::reroute_from(const NavFix& fix, RerouteReason reason, bool forced, std::vector<Event>& events) {
    // Leaving the route outranks a traffic check: that check's route starts
    // where the vehicle no longer is.
    const bool replaces_check =
        reason == RerouteReason::OffRoute && requests.in_flight(RoutePurpose::Kind::TrafficCheck);
    if (!forced && requests.in_flight() && !replaces_check) return;
    if (!stop_book.has_current()) return;
    // A trip being set up or a map-match is never replaced by a reroute.
    if (requests.in_flight(RoutePurpose::Kind::Start) || requests.in_flight(RoutePurpose::Kind::Match)) return;
    // The reroute time goes into the off-route run, and the come-back run starts over from this
    // reroute.
    off_route_run.rerouted(fix.time);
    come_back_run.restart();
    if (nav_state != NavState::Rerouting) set(NavState::Rerouting, events);
    // A forced reroute comes from a host call without a time: its timeout counts from the next fix or tick.
    const std::optional<std::int64_t> asked_at = forced ? std::nullopt : now;
    // The current leg is stored with the request, so the answer keeps the stops before it even if
    // the vehicle moves on meanwhile.
    ask(RoutePurpose::reroute(reason), request_from(fix), asked_at, events, stop_book.current_leg());
}

// Without any fix there is no place to route from, so nothing happens. The off-route run is told
// to let the next reroute through before it is made.
void NavController::forced_reroute(RerouteReason reason, std::vector<Event>& events) {
    if (!last) return;
    off_route_run.let_next_through();
    const NavFix from = *last;
    reroute_from(from, reason, true, events);
}

std::vector<Event> NavController::route_arrived(std::uint64_t id, std::string_view text) {
    // The text is parsed once, so the journal line and the handler both see the same parse result.
    const json::DocumentResult parsed = json::parse_document(text);
    const auto line = [&] { return call_line::answer("route_answer", id, parsed, text, now); };
    return call(line, [&](std::vector<Event>& events) { route_answer(id, parsed, events); });
}

void NavController::route_answer(std::uint64_t id, const json::DocumentResult& parsed, std::vector<Event>& events) {
    // Answers to ids that are not awaited, whether stale, duplicate or unknown, are dropped
    // without events.
    if (!requests.awaits(id)) return;
    // While a map-match is in flight the whole answer goes to the match handler, even if it failed
    // to parse.
    if (requests.in_flight(RoutePurpose::Kind::Match)) {
        take_match_answer(id, parsed, events);
        return;
    }
    if (!parsed.document) {
        fail_route_request(id, "not JSON: " + parsed.error, events);
        return;
    }
    RouteResult read = read_superroute_answer(parsed.document->root());
    if (!read.route) {
        fail_route_request(id, read.error, events);
        return;
    }
    const std::string fault = unguidable_because(*read.route, *requests.pending());
    if (!fault.empty()) {
        fail_route_request(id, fault, events);
        return;
    }
    // The service's session is adopted only from an answer the trip can use.
    if (read.session) session = std::move(read.session);
    take_route_answer(id, std::move(*read.route), events);
}

// Returns an empty string when the route can be guided. Example: 5 stops and a reroute asked on
// leg 2 check the route against 3 stops; a start checks all 5. Clamping keeps a kept count of 7
// with 5 stops at 0 rather than wrapping the unsigned subtraction.
std::string NavController::unguidable_because(const NavRoute& read, const PendingRequest& request) const {
    // The stops ahead when the answer is taken: a reroute keeps the leg it was
    // asked on, a traffic check the current one, a start none.
    const std::size_t all = stop_book.stops().size();
    const std::size_t kept = request.purpose.kind == RoutePurpose::Kind::Reroute ? request.leg
                             : request.purpose.kind == RoutePurpose::Kind::TrafficCheck ? stop_book.current_leg()
                                                                                         : 0;
    return route::guidance_fault(read, all - std::min(kept, all));
}

void NavController::take_route_answer(std::uint64_t id, NavRoute answer, std::vector<Event>& events) {
    if (!requests.awaits(id)) return;
    bool back_online = false;
    // answered drops the pending request and reports through back_online whether the connection
    // was earlier announced as lost; only then does the host get a connection-restored event.
    const PendingRequest request = requests.answered(back_online);
    if (back_online) events.push_back(connection_event(true));
    if (answer.probes) reports.service_shares(*answer.probes);
    if (answer.progress == false) reports.silence();
    // Alternatives are moved out before the answer is taken, so the route in use does not carry
    // them.
    std::vector<NavRoute> alternative_routes = std::move(answer.alternatives);
    answer.alternatives.clear();

    switch (request.purpose.kind) {
        case RoutePurpose::Kind::Reroute:
            take(std::move(answer), request.leg, events);
            // Undone by the first fix that reaches it.
            if (request.purpose.reason == RerouteReason::OffRoute) off_route_run.backed_off();
            events.push_back(RerouteEvent{request.purpose.reason});
            if (nav_state == NavState::Rerouting) set(NavState::Guiding, events);
            break;
        case RoutePurpose::Kind::TrafficCheck:
            judge_faster(std::move(answer), request.left_s, events);
            break;
        case RoutePurpose::Kind::Start: {
            // Reports start only when the service answered with its own stops and did not turn
            // progress off.
            reports.begin(answer.own_stops && answer.progress != false);
            take(std::move(answer), 0, events);
            // Only the first leg of each alternative is kept, and only if it has at least two
            // shape points and two cumulative distances. This runs after take, which clears any
            // earlier offer and emits an empty AlternativesEvent, so the new offer is not wiped
            // out.
            if (alternatives != 0) {
                std::vector<NavLeg> legs;
                for (auto& alt : alternative_routes)
                    if (!alt.legs.empty() && alt.legs.front().shape.size() >= 2 && alt.legs.front().cum.size() >= 2)
                        legs.push_back(std::move(alt.legs.front()));
                if (!legs.empty()) {
                    offered_alternatives = OfferedAlternatives{now, std::move(legs)};
                    events.push_back(alternatives_event());
                }
            }
            // The traffic-check clock starts once guidance begins, followed by the first leg's
            // opening announcement and then the Guiding state.
            traffic_clock.restart();
            announce_leg_start(0, events);
            set(NavState::Guiding, events);
            break;
        }
        case RoutePurpose::Kind::Match:
            // Match answers are handled before a route is read.
            break;
    }
}

// keep is the number of stops already behind that the stop book carries over. Raising the
// generation makes progress computed on the old route stale, since run_reports only uses progress
// whose generation matches.
void NavController::take(NavRoute next, std::size_t keep, std::vector<Event>& events) {
    stop_book.take_route(next.stops, next.legs.size(), keep);
    in_use.snapping = !next.legs.empty();
    in_use.snapper.reset();
    voice.reset();
    off_route_run.end();
    arrival_watch.drop();
    dead_reckoning.end();
    faster_route.reset();
    ++in_use.generation;
    return_notice_sent = false;
    reports.stops_changed();
    // The route is installed only after every watch tied to the old one has been reset; the
    // RouteEvent shares the same immutable route object.
    in_use.route = std::make_shared<const NavRoute>(std::move(next));
    events.push_back(RouteEvent{in_use.route});
    if (offered_alternatives) {
        offered_alternatives.reset();
        events.push_back(AlternativesEvent{});
    }
}

std::vector<Event> NavController::route_failed(std::uint64_t id, std::string_view reason) {
    const auto line = [&] { return call_line::failed("route_failed", id, reason, kHostReportedFailure, now); };
    return call(line, [&](std::vector<Event>& events) { fail_route_request(id, reason, events); });
}

// The purpose is copied before forget, which drops the pending request it lives in. A failed start
// ends the trip as Failed with the reason. A failed reroute returns to Guiding on the old route
// and arms a retry.
void NavController::fail_route_request(std::uint64_t id, std::string_view reason, std::vector<Event>& events) {
    if (!requests.awaits(id)) return;
    const RoutePurpose purpose = requests.pending()->purpose;
    requests.forget();
    switch (purpose.kind) {
        case RoutePurpose::Kind::Start:
            set(NavState::Failed, events, std::string(reason));
            break;
        case RoutePurpose::Kind::Reroute:
            if (nav_state == NavState::Rerouting) set(NavState::Guiding, events);
            arm_retry(RetryKind::Reroute, reason, events, purpose.reason);
            break;
        case RoutePurpose::Kind::TrafficCheck:
            arm_retry(RetryKind::TrafficCheck, reason, events);
            break;
        case RoutePurpose::Kind::Match:
            arm_retry(RetryKind::Match, reason, events);
            break;
    }
}

void NavController::arm_retry(RetryKind kind, std::string_view why, std::vector<Event>& events,
                              RerouteReason reason) {
    // The host hears of a lost connection only when the request book reports this failure as the
    // one that went offline.
    if (requests.failed(kind, reason, now)) events.push_back(ConnectionEvent{false, std::string(why)});
}

void NavController::schedule_retry() { requests.schedule(now); }

// Without a known time no timeout can be judged, so nothing happens.
void NavController::time_out_request(std::vector<Event>& events) {
    if (!now) return;
    const std::optional<std::uint64_t> id = requests.overdue(*now, options.request_timeout_ms);
    if (!id) return;
    // Exactly the host's failure of that id: one path for lost and failed answers.
    if (requests.in_flight(RoutePurpose::Kind::Match))
        fail_match_request(*id, "timed out", events);
    else
        fail_route_request(*id, "timed out", events);
}

// Alternatives offered during a call that had no time get the first time that becomes known; an
// offer that already has a time keeps it.
void NavController::stamp_alternatives() {
    if (offered_alternatives && !offered_alternatives->at) offered_alternatives->at = now;
}

// Only a leg whose first maneuver has a pre-announcement text produces an announcement, filed as
// maneuver 0 of that leg.
void NavController::announce_leg_start(std::size_t leg, std::vector<Event>& events) {
    if (!in_use.route || leg >= in_use.route->legs.size()) return;
    const auto& maneuvers = in_use.route->legs[leg].maneuvers;
    if (maneuvers.empty() || !maneuvers.front().verbal_pre) return;
    events.push_back(AnnouncementEvent{Announcement{*maneuvers.front().verbal_pre, leg, 0, AnnouncementKind::Pre}});
}

std::vector<Event> NavController::set_avoid(std::vector<std::string> given) {
    return call([&] { return call_line::set_avoid(given, now); }, [&](std::vector<Event>& events) {
        std::vector<std::string> normalised = request::normalise_avoid(given);
        // The lists are compared after normalising, so a change that normalises to the current
        // list does nothing and does not reroute.
        if (normalised == avoid) return;
        avoid = std::move(normalised);
        // A reroute follows only during guidance, with a route in use and a known fix; otherwise
        // the new list waits for the next request.
        if (last && (nav_state == NavState::Guiding || nav_state == NavState::Rerouting) && in_use.route)
            forced_reroute(RerouteReason::OptionsChanged, events);
    });
}

}  // namespace vesk
