// The conversation with the routing service: asking for routes, the gates on
// rerouting, installing answers, failures with their retry schedule, and the
// avoid list changed during a trip.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/controller.h"
#include "json/parse.h"

namespace vesk {

namespace {

// The kept leg index of a reroute, read back from the pending record.
// A route the vehicle can be guided along: at least one leg, and every leg
// with the two shape points that snapping needs. Anything else would strand
// the trip (no progress, no reroute, no arrival), so such an answer is
// handled as one that cannot be read.
bool guidable(const NavRoute& route) {
    if (route.legs.empty()) return false;
    for (const NavLeg& leg : route.legs)
        if (leg.shape.size() < 2 || leg.cum.size() < 2) return false;
    return true;
}

// Turns the leg count stored as a double in the pending record back into an index. For example,
// 2.9 truncates to 2. Zero, negatives and NaN give 0, and anything at or above SIZE_MAX gives
// SIZE_MAX, which take later clamps to the number of stops.
std::size_t kept_leg(double kept) {
    if (!(kept > 0.0)) return 0;  // NaN and negatives
    // SIZE_MAX as a double is 2^64 or 2^32 exactly: no conversion out of range.
    if (kept >= static_cast<double>(SIZE_MAX)) return SIZE_MAX;
    return static_cast<std::size_t>(kept);
}

}  // namespace

// Backoff in milliseconds by failed attempt: 0 gives 5000, 1 gives 10000 and 3 gives 40000.
// Attempts of 4 or more all give 60000, since the index is capped at the last entry.
std::int64_t Retry::delay_ms(std::size_t attempts) {
    static constexpr std::int64_t delays[] = {5000, 10000, 20000, 40000, 60000};
    return delays[std::min<std::size_t>(attempts, 4)];
}

// Makes this request the only one the controller waits for. The new id replaces any earlier
// pending record, so an answer to an older request no longer matches in route_arrived or
// route_failed and is dropped. The host receives the request as a NeedRouteEvent tagged with the
// id, the current session and the live-traffic option.
void NavController::ask(RoutePurpose purpose, double kept, NavRequest request, std::vector<Event>& events) {
    const std::uint64_t id = next_id++;
    pending = PendingRequest{purpose, id, kept};
    events.push_back(NeedRouteEvent{id, purpose, std::move(request), session, options.live_traffic});
}

// Builds a routing request from a fix and the trip settings. The stops sent are only those from
// current_leg on, so stops already behind are never sent, and the list is empty once current_leg
// has passed the end.
NavRequest NavController::request_from(const NavFix& fix) const {
    NavRequest req;
    req.from = fix.at;
    // A course is trusted only when the vehicle moves fast enough.
    if (fix.speed && *fix.speed >= 2.0 && fix.course) req.heading = fix.course;
    if (current_leg < stops.size())
        req.stops.assign(stops.begin() + static_cast<std::ptrdiff_t>(current_leg), stops.end());
    req.costing = costing;
    req.language = language;
    req.units = units;
    req.extra = extra;
    // Requests built here never ask for alternative routes.
    req.alternatives = 0;
    req.avoid = avoid;
    return req;
}

// Without forcing, any outstanding request blocks a reroute. Forcing lets a reroute replace an
// outstanding reroute or traffic check, but not a Start or a Match. The current leg index travels
// as the kept value, so that when the answer arrives, take moves the stops before it behind the
// vehicle.
void NavController::reroute_from(const NavFix& fix, RerouteReason reason, bool forced, std::vector<Event>& events) {
    if (!forced && pending) return;
    // No stop is left ahead to route to.
    if (current_leg >= stops.size()) return;
    // A trip being set up or a map-match is never replaced by a reroute.
    if (pending && (pending->purpose.kind == RoutePurpose::Kind::Start ||
                    pending->purpose.kind == RoutePurpose::Kind::Match))
        return;
    // Stamped with the fix time only once the request is certain to be made.
    last_reroute = fix.time;
    if (nav_state != NavState::Rerouting) set(NavState::Rerouting, events);
    ask(RoutePurpose::reroute(reason), static_cast<double>(current_leg), request_from(fix), events);
}

// Reroutes from the last fix even while a reroute or traffic check is outstanding; without a fix
// nothing happens.
void NavController::forced_reroute(RerouteReason reason, std::vector<Event>& events) {
    if (!last) return;
    // This value stays at kLongAgoMs only when reroute_from declines; otherwise reroute_from
    // overwrites it with the fix time.
    last_reroute = kLongAgoMs;
    const NavFix from = *last;
    reroute_from(from, reason, true, events);
}

// Entry point for a routing answer, and the raw text is journaled before any check, even when the
// id is stale. A stale or unexpected id returns no events. A map-match receives its answer, or
// nullopt if the text did not parse, before the route reader runs. Any other answer becomes either
// an installed route or a failure.
std::vector<Event> NavController::route_arrived(std::uint64_t id, std::string_view text) {
    const json::DocumentResult parsed = json::parse_document(text);
    journal_answer("route_answer", id, parsed, text);
    std::vector<Event> events;
    if (!pending || pending->id != id) return done(std::move(events));
    std::optional<json::View> answer;
    if (parsed.document) answer = parsed.document->root();
    if (pending->purpose.kind == RoutePurpose::Kind::Match) {
        match_arrived_inner(id, answer, events);
        return done(std::move(events));
    }
    if (!answer) {
        route_failed_inner(id, events);
        return done(std::move(events));
    }
    // A non-empty session string is adopted before the route is read, so it is kept even when the
    // route then proves unusable.
    if (const auto s = answer->find("session")) {
        if (const auto text_session = s->as_string(); text_session && !text_session->empty())
            session = std::string(*text_session);
    }
    RouteResult read = NavRoute::from_superroute(*answer);
    // An answer with no readable route, or with a route that guidable rejects, takes the same
    // failure path as a reported failure, including its retry.
    if (!read.route || !guidable(*read.route))
        route_failed_inner(id, events);
    else
        route_arrived_parsed_inner(id, std::move(*read.route), events);
    return done(std::move(events));
}

// The stale-id check is repeated here, so this method ignores any answer the controller no longer
// waits for.
void NavController::route_arrived_parsed_inner(std::uint64_t id, NavRoute answer, std::vector<Event>& events) {
    if (!pending || pending->id != id) return;
    const PendingRequest request = *pending;
    // The record is copied and cleared before the purpose is handled, so that handling runs with
    // no request outstanding.
    pending.reset();
    // A success resets the backoff. After a failure, it also reports the connection as back.
    retry = Retry{};
    if (!online) {
        online = true;
        events.push_back(ConnectionEvent{true});
    }
    if (answer.probes) share_override = answer.probes;
    // Only an answer whose progress compares equal to false turns reporting off here; the Start
    // case recomputes reporting below.
    if (answer.progress == false) reporting = false;
    // The alternatives are moved out so that the installed route does not carry them.
    std::vector<NavRoute> alternative_routes = std::move(answer.alternatives);
    answer.alternatives.clear();

    switch (request.purpose.kind) {
        case RoutePurpose::Kind::Reroute:
            // The answer's legs start at the kept leg, so the stops before it move to the passed
            // list.
            take(std::move(answer), kept_leg(request.kept), events);
            events.push_back(RerouteEvent{request.purpose.reason});
            if (nav_state == NavState::Rerouting) set(NavState::Guiding, events);
            break;
        case RoutePurpose::Kind::TrafficCheck:
            judge_faster(std::move(answer), request.kept, events);
            break;
        case RoutePurpose::Kind::Start: {
            reporting = answer.own_stops && answer.progress != false;
            take(std::move(answer), 0, events);
            // The offer is made after take, because take withdraws any earlier offer with an empty
            // AlternativesEvent. An alternative is offered only when its first leg has two shape
            // points and two cumulative points, the same minimum that guidable asks of every leg.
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
            // A fresh trip starts with no previous traffic check time.
            traffic_checked_at.reset();
            announce_leg_start(0, events);
            set(NavState::Guiding, events);
            break;
        }
        case RoutePurpose::Kind::Match:
            // Match answers are handled before a route is read.
            break;
    }
}

// Installs a route. On the first install, with no stops held and one stop per leg in the answer,
// the answer's stops are adopted. Otherwise the first keep stops, clamped to the list, are
// appended to passed_stops in order, and the remaining stops are lined up with the answer's stops
// when the counts match.
void NavController::take(NavRoute next, std::size_t keep, std::vector<Event>& events) {
    if (stops.empty() && next.stops.size() == next.legs.size()) {
        stops = next.stops;
    } else {
        const std::size_t behind = std::min(keep, stops.size());
        const auto cut = stops.begin() + static_cast<std::ptrdiff_t>(behind);
        passed_stops.insert(passed_stops.end(), std::make_move_iterator(stops.begin()),
                            std::make_move_iterator(cut));
        stops.erase(stops.begin(), cut);
        if (!stops.empty() && next.stops.size() == stops.size()) {
            for (std::size_t i = 0; i < stops.size(); ++i) {
                NavStop& mine = stops[i];
                NavStop& theirs = next.stops[i];
                // Each side fills a missing approach from the other, and the route's stop also
                // takes our extra data when its own is empty. Example: ours has an approach and
                // extra data, theirs has neither; afterwards theirs holds both, and ours is
                // unchanged.
                if (mine.approach && !theirs.approach)
                    theirs.approach = mine.approach;
                else if (!mine.approach && theirs.approach)
                    mine.approach = theirs.approach;
                if (theirs.extra.empty() && !mine.extra.empty()) theirs.extra = mine.extra;
            }
        }
    }
    // All tracking tied to the old route's geometry is reset, and route_generation advances once
    // per installed route.
    approached.clear();
    current_leg = 0;
    snapping = !next.legs.empty();
    snapper.reset();
    voice.reset();
    off_route_count = 0;
    off_route_since.reset();
    slow_since.reset();
    dead_reckoning.active = false;
    faster_route.reset();
    ++route_generation;
    return_notice_sent = false;
    stops_changed = true;
    // The route is held as a shared_ptr to const, so the RouteEvent shares the same route object
    // as the controller.
    route = std::make_shared<const NavRoute>(std::move(next));
    events.push_back(RouteEvent{route});
    if (offered_alternatives) {
        offered_alternatives.reset();
        events.push_back(AlternativesEvent{});
    }
}

// Host report that a request failed. It is journaled, then handled like an unreadable answer, and
// a stale id has no effect.
std::vector<Event> NavController::route_failed(std::uint64_t id) {
    if (journal_on) {
        json::Object args;
        args.emplace("id", json::Value(id));
        journal_call("route_failed", true, json::Value(std::move(args)));
    }
    std::vector<Event> events;
    route_failed_inner(id, events);
    return done(std::move(events));
}

void NavController::route_failed_inner(std::uint64_t id, std::vector<Event>& events) {
    if (!pending || pending->id != id) return;
    const RoutePurpose purpose = pending->purpose;
    pending.reset();
    // A Start failure ends trip setup in Failed with no retry. Every other purpose keeps guidance
    // going and arms a retry. A reroute's retry kind is the numeric value of its reason, while
    // traffic checks and matches use their own kinds.
    switch (purpose.kind) {
        case RoutePurpose::Kind::Start:
            set(NavState::Failed, events);
            break;
        case RoutePurpose::Kind::Reroute:
            if (nav_state == NavState::Rerouting) set(NavState::Guiding, events);
            arm_retry(static_cast<std::uint8_t>(purpose.reason), events);
            break;
        case RoutePurpose::Kind::TrafficCheck:
            arm_retry(Retry::kind_traffic, events);
            break;
        case RoutePurpose::Kind::Match:
            arm_retry(Retry::kind_match, events);
            break;
    }
}

// The first failure after being online reports the connection lost and restarts the count at 0.
// The count goes up only while already offline with a retry pending. Example: a failure while
// online is scheduled at 5000 ms, the next failure while offline at 10000 ms, then 20000 ms.
void NavController::arm_retry(std::uint8_t kind, std::vector<Event>& events) {
    const bool was_online = online;
    if (online) {
        online = false;
        events.push_back(ConnectionEvent{false});
    }
    retry.attempts = (was_online || !retry.pending()) ? 0 : retry.attempts + 1;
    // With no clock value yet, the retry waits until schedule_retry dates it once now is known.
    if (now) {
        retry.state = RetryState::Scheduled;
        retry.at = ms::add(*now, Retry::delay_ms(retry.attempts));
    } else {
        retry.state = RetryState::Waiting;
    }
    retry.sent = false;
    retry.kind = kind;
}

// Only a waiting retry that has not been sent gets a time, computed from the attempts already
// counted.
void NavController::schedule_retry() {
    if (retry.state == RetryState::Waiting && !retry.sent && now) {
        retry.state = RetryState::Scheduled;
        retry.at = ms::add(*now, Retry::delay_ms(retry.attempts));
    }
}

// Fills in the offer time only when it is missing, for example when the offer was made before the
// controller had a clock value; an existing time is kept.
void NavController::stamp_alternatives() {
    if (offered_alternatives && !offered_alternatives->at) offered_alternatives->at = now;
}

// Emits the pre-announcement of a leg's first maneuver as step 0. It emits nothing when there is
// no route, the leg is out of range, the leg has no maneuvers, or the first maneuver has no pre
// text.
void NavController::announce_leg_start(std::size_t leg, std::vector<Event>& events) {
    if (!route || leg >= route->legs.size()) return;
    const auto& maneuvers = route->legs[leg].maneuvers;
    if (maneuvers.empty() || !maneuvers.front().verbal_pre) return;
    events.push_back(AnnouncementEvent{Announcement{*maneuvers.front().verbal_pre, leg, 0, AnnouncementKind::Pre}});
}

// The host's list is journaled before it is normalised. A list that normalises to the current one
// changes nothing. A changed list is used by the next request, and during guidance with a route
// and a fix it forces an immediate reroute with OptionsChanged.
std::vector<Event> NavController::set_avoid(std::vector<std::string> given) {
    if (journal_on) {
        json::Array list;
        list.reserve(given.size());
        for (const auto& word : given) list.emplace_back(word);
        json::Object args;
        args.emplace("avoid", json::Value(std::move(list)));
        journal_call("set_avoid", true, json::Value(std::move(args)));
    }
    std::vector<Event> events;
    std::vector<std::string> normalised = request::normalise_avoid(given);
    if (normalised == avoid) return done(std::move(events));
    avoid = std::move(normalised);
    if (last && (nav_state == NavState::Guiding || nav_state == NavState::Rerouting) && route)
        forced_reroute(RerouteReason::OptionsChanged, events);
    return done(std::move(events));
}

}  // namespace vesk
