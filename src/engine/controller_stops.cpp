// Stops and arrival: approach, standard and continuous arrival, leaving a
// stop, and the host's commands on the stops.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/controller.h"
#include "wire/route_answer.h"

namespace vesk {

namespace {

// Stops this close to each other count as the same place.
constexpr double kSamePlaceM = 10.0;
// Guidance at a stop already reached resumes this far before the end of its leg.
constexpr double kResumeBeforeEndM = 100.0;

// Index of the first stop with `id` at or after `from`, or stops.size().
std::size_t find_from(const std::vector<NavStop>& stops, std::size_t from, std::string_view id) {
    for (std::size_t i = from; i < stops.size(); ++i)
        if (stops[i].id == id) return i;
    return stops.size();
}

// How far `position` is from the stop or its portal, whichever is nearer (a NaN
// distance to the stop gives the portal's), and whether that is beyond leaving it.
bool beyond_leaving(const NavStop& stop, LngLat position, double left_m, double& distance) {
    distance = geo::great_circle_m(position, stop.at);
    if (const std::optional<LngLat> portal = stop_portal(stop))
        distance = geo::min_num(distance, geo::great_circle_m(position, *portal));
    return distance > left_m + stop_walk_m(stop);
}

}  // namespace

// ---- host commands ----

std::vector<Event> NavController::complete_stop(const std::string& id) {
    return call([&] { return call_line::with_id("complete_stop", id, now); }, [&](std::vector<Event>& events) {
        finish(std::vector<std::string>{id}, StopState::Done, events);
    });
}

std::vector<Event> NavController::complete_stops(const std::vector<std::string>& ids) {
    return call([&] { return call_line::complete_stops(ids, now); }, [&](std::vector<Event>& events) {
        finish(ids, StopState::Done, events);
    });
}

std::vector<Event> NavController::skip_stop(const std::string& id) {
    return call([&] { return call_line::with_id("skip_stop", id, now); }, [&](std::vector<Event>& events) {
        // As for completing: an id that is not ahead changes nothing.
        if (find_from(stop_book.stops(), stop_book.current_leg(), id) == stop_book.stops().size()) return;
        if (options.continuous && stop_book.state(id) == StopState::Awaiting) {
            finish(std::vector<std::string>{id}, StopState::Skipped, events);
            return;
        }
        // Not being served: the stop leaves the list ahead (which always reroutes).
        std::vector<NavStop> ahead;
        const std::size_t from = std::min(stop_book.current_leg(), stop_book.stops().size());
        ahead.reserve(stop_book.stops().size() - from);
        for (std::size_t i = from; i < stop_book.stops().size(); ++i)
            if (stop_book.stops()[i].id != id) ahead.push_back(stop_book.stops()[i]);
        replace_stops_ahead(std::move(ahead), events);
    });
}

std::vector<Event> NavController::reopen_stop(const std::string& id) {
    return call([&] { return call_line::with_id("reopen_stop", id, now); }, [&](std::vector<Event>& events) {
        const bool state_ok =
            nav_state == NavState::Guiding || nav_state == NavState::Rerouting || nav_state == NavState::Arrived;
        if (!state_ok || !in_use.route || !finished(stop_book.state(id))) return;

        const NavStop* found = stop_book.reopenable(id);
        if (!found) return;

        const bool near = last && geo::great_circle_m(last->at, found->at) <= options.left_m;
        const StopState reopened = near && options.continuous ? StopState::Awaiting : StopState::Pending;
        faster_route.reset();
        const std::optional<LngLat> vehicle = stop_book.reopen(id, reopened);
        // Reopened where the vehicle stands: served at once.
        const bool at_vehicle = vehicle && reopened == StopState::Awaiting &&
                                geo::great_circle_m(stop_book.current().at, *vehicle) <= kSamePlaceM;

        const bool quiet = !requests.in_flight() || requests.in_flight(RoutePurpose::Kind::Start) ||
                           requests.in_flight(RoutePurpose::Kind::Match);
        if (at_vehicle && stop_book.current_leg() < in_use.route->legs.size() && quiet) {
            in_use.snapping = true;
            resume_near_leg_end();
            arrival_watch.drop();
            if (nav_state == NavState::Arrived) set(NavState::Guiding, events);
        } else {
            forced_reroute(RerouteReason::StopsChanged, events);
        }
    });
}

std::vector<Event> NavController::set_stops_left(std::vector<NavStop> list) {
    return call([&] { return call_line::set_stops_left(list, now); }, [&](std::vector<Event>& events) {
        replace_stops_ahead(std::move(list), events);
    });
}

// ---- queries ----

std::vector<StopStatus> NavController::stop_states() const { return stop_book.states(); }

std::vector<NavStop> NavController::stops_left() const { return stop_book.ahead(); }

// ---- called by the fix loop ----

void NavController::approach(std::vector<Event>& events, double leg_left_m) {
    if (!in_use.route) return;
    const std::size_t end = std::min(stop_book.stops().size(), in_use.route->legs.size());
    if (stop_book.current_leg() >= end) return;
    // All stops are judged first, then marked, so one fix judges every stop alike.
    struct Near {
        std::size_t index;
        double distance;
    };
    std::vector<Near> near;  // stays unallocated on the usual fix that approaches nothing
    double distance = leg_left_m;
    for (std::size_t i = stop_book.current_leg(); i < end; ++i) {
        if (i > stop_book.current_leg()) distance += in_use.route->legs[i].length();
        const NavStop& stop = stop_book.stops()[i];
        const StopState s = stop_book.state(stop.id);
        if (s == StopState::Awaiting || finished(s) || stop_book.approached(stop.id)) continue;
        const double radius = stop.approach_m ? *stop.approach_m : options.approach_m;
        if (radius >= distance) near.push_back(Near{i, distance});
    }
    for (const Near& n : near) {
        const NavStop& stop = stop_book.stops()[n.index];
        stop_book.mark_approached(stop.id);
        stop_book.set_state(stop.id, StopState::Approaching);
        events.push_back(ApproachEvent{n.index, stop, n.distance});
    }
}

void NavController::arrived(std::vector<Event>& events) {
    std::optional<NavStop> stop;
    if (stop_book.has_current()) {
        stop_book.set_state(stop_book.current().id, StopState::Done);
        stop = stop_book.current();
    }
    events.push_back(ArriveEvent{stop_book.current_leg(), std::move(stop)});
    stop_book.advance();
    arrival_watch.drop();
    reports.stops_changed();
    faster_route.reset();
    if (in_use.route && stop_book.current_leg() < in_use.route->legs.size()) {
        in_use.snapping = true;
        in_use.snapper.reset();
        announce_leg_start(stop_book.current_leg(), events);
    } else {
        in_use.snapping = false;
        finish_probes(events);
        set(NavState::Arrived, events);
    }
}

void NavController::arrived_continuous(std::vector<Event>& events) {
    arrival_watch.drop();
    if (!stop_book.has_current()) return;
    const NavStop& here = stop_book.current();
    const StopTrack* t = stop_book.track(here.id);
    const StopState s = t ? t->state : StopState::Pending;
    if (finished(s)) return;
    // A stop left unfinished is arrived at again only back within its leaving
    // distance: where the leg ends farther from the stop than that, the arrival
    // at the leg's end would otherwise alternate with leaving on every fix.
    const auto still_away = [&](const NavStop& stop) {
        double distance = 0.0;
        return last && beyond_leaving(stop, last->at, options.left_m, distance);
    };
    if (s == StopState::Awaiting && t->left && still_away(here)) return;
    if (!(s == StopState::Awaiting && !t->left)) {
        stop_book.set_state(here.id, StopState::Awaiting);
        events.push_back(ArriveEvent{stop_book.current_leg(), here});
    }
    // Further stops at the same address are arrived together.
    const LngLat p = here.at;
    for (std::size_t i = stop_book.current_leg() + 1; i < stop_book.stops().size(); ++i) {
        const NavStop& next = stop_book.stops()[i];
        if (!(geo::great_circle_m(p, next.at) <= kSamePlaceM)) break;
        const StopTrack* nt = stop_book.track(next.id);
        const StopState ns = nt ? nt->state : StopState::Pending;
        if (finished(ns)) break;
        if (ns == StopState::Awaiting && (!nt->left || still_away(next))) continue;
        stop_book.set_state(next.id, StopState::Awaiting);
        events.push_back(ArriveEvent{i, next});
    }
}

void NavController::check_left(std::vector<Event>& events, LngLat position) {
    for (std::size_t i = stop_book.current_leg(); i < stop_book.stops().size(); ++i) {
        const NavStop& stop = stop_book.stops()[i];
        const StopTrack* t = stop_book.track(stop.id);
        if (!t || t->state != StopState::Awaiting) break;
        if (t->left) continue;
        double d = 0.0;
        if (beyond_leaving(stop, position, options.left_m, d)) {
            stop_book.mark_left(stop.id);
            events.push_back(LeftUnfinishedEvent{stop, d});
        }
    }
}

// ---- changes of the stop list ----

void NavController::finish(const std::vector<std::string>& ids, StopState final_state, std::vector<Event>& events) {
    if (nav_state != NavState::Guiding && nav_state != NavState::Rerouting) return;
    const FinishedStops finished_stops = stop_book.finish(ids, final_state);
    const bool advanced = finished_stops.advanced;
    const bool removed = finished_stops.removed;
    if (!advanced && !removed) return;

    reports.stops_changed();
    faster_route.reset();
    if (!stop_book.has_current()) {
        in_use.snapping = false;
        requests.forget();
        arrival_watch.drop();
        if (nav_state != NavState::Arrived) {
            finish_probes(events);
            set(NavState::Arrived, events);
        }
        return;
    }
    const bool asking_route =
        requests.in_flight(RoutePurpose::Kind::Reroute) || requests.in_flight(RoutePurpose::Kind::TrafficCheck);
    if (removed || asking_route) {
        reroute_for_stops(events);
        return;
    }
    if (!in_use.route) return;
    if (stop_book.current_leg() >= in_use.route->legs.size()) {
        reroute_for_stops(events);
        return;
    }
    if (stop_book.state(stop_book.current().id) == StopState::Awaiting) {
        // Arrived together with the finished stop: the vehicle is already at the leg's end.
        in_use.snapping = true;
        resume_near_leg_end();
        return;
    }
    const NavLeg& leg = in_use.route->legs[stop_book.current_leg()];
    if (leg.shape.empty() || !last || geo::great_circle_m(last->at, leg.shape.front()) <= options.left_m) {
        // The vehicle stands where the next leg begins.
        in_use.snapping = true;
        in_use.snapper.reset();
        arrival_watch.drop();
        off_route_run.end();
        announce_leg_start(stop_book.current_leg(), events);
    } else {
        reroute_for_stops(events);
    }
}

void NavController::replace_stops_ahead(std::vector<NavStop> list, std::vector<Event>& events) {
    if (stop_book.replace_ahead(std::move(list))) reports.stops_changed();
    if (nav_state == NavState::Guiding || nav_state == NavState::Rerouting)
        forced_reroute(RerouteReason::StopsChanged, events);
}

void NavController::reroute_for_stops(std::vector<Event>& events) {
    if (!in_use.route || nav_state == NavState::Failed || nav_state == NavState::FreeDrive) return;
    forced_reroute(RerouteReason::StopsChanged, events);
}

void NavController::resume_near_leg_end() {
    if (!in_use.route || stop_book.current_leg() >= in_use.route->legs.size()) return;
    const NavLeg& leg = in_use.route->legs[stop_book.current_leg()];
    in_use.snapper.reset_at(leg, geo::max_num(leg.length() - kResumeBeforeEndM, 0.0));
}

}  // namespace vesk
