// Stops and arrival: approach, standard and continuous arrival, leaving a
// stop, and the host's commands on the stops.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/controller.h"
#include "json/parse.h"
#include "wire/route.h"

namespace vesk {

namespace {

// Stops this close to each other count as the same place.
constexpr double kSamePlaceM = 10.0;
// Guidance at a stop already reached resumes this far before the end of its leg.
constexpr double kResumeBeforeEndM = 100.0;

// Done and Skipped are the final states; every other state still counts as open.
bool finished(StopState s) { return s == StopState::Done || s == StopState::Skipped; }

// Index of the first stop with `id` at or after `from`, or stops.size().
std::size_t find_from(const std::vector<NavStop>& stops, std::size_t from, std::string_view id) {
    for (std::size_t i = from; i < stops.size(); ++i)
        if (stops[i].id == id) return i;
    return stops.size();
}

// The stop's extra distance for leaving: its approach's "walk_m" when a finite number above 0.
double walk_m(const NavStop& stop) {
    if (!stop.approach) return 0.0;
    const json::Value* walk = stop.approach->find("walk_m");
    if (!walk) return 0.0;
    const std::optional<double> w = walk->as_f64();
    return w && std::isfinite(*w) && *w > 0.0 ? *w : 0.0;
}

// Journal arguments for the single-stop commands: an object holding the id.
json::Value id_args(const std::string& id) {
    json::Object args;
    args.emplace("id", json::Value(id));
    return json::Value(std::move(args));
}

}  // namespace

// ---- host commands ----

std::vector<Event> NavController::complete_stop(const std::string& id) {
    if (journal_on) journal_call("complete_stop", true, id_args(id));
    std::vector<Event> events;
    // finish does nothing outside Guiding and Rerouting, so a completion at other times is only
    // journaled.
    finish(std::vector<std::string>{id}, StopState::Done, events);
    return done(std::move(events));
}

// All ids go through one call of finish, so the list is rebuilt once and at most one reroute
// decision is made.
std::vector<Event> NavController::complete_stops(const std::vector<std::string>& ids) {
    if (journal_on) {
        json::Array list;
        list.reserve(ids.size());
        for (const auto& id : ids) list.emplace_back(id);
        json::Object args;
        args.emplace("ids", json::Value(std::move(list)));
        journal_call("complete_stops", true, json::Value(std::move(args)));
    }
    std::vector<Event> events;
    finish(ids, StopState::Done, events);
    return done(std::move(events));
}

std::vector<Event> NavController::skip_stop(const std::string& id) {
    if (journal_on) journal_call("skip_stop", true, id_args(id));
    std::vector<Event> events;
    // In continuous mode, a stop ahead that is Awaiting finishes as Skipped through finish and
    // moves behind the vehicle, just like a completion.
    if (options.continuous) {
        const std::size_t k = find_from(stops, current_leg, id);
        if (k < stops.size() && track_state(id) == StopState::Awaiting) {
            finish(std::vector<std::string>{id}, StopState::Skipped, events);
            return done(std::move(events));
        }
    }
    // Not being served: the stop leaves the list ahead (which always reroutes).
    std::vector<NavStop> ahead;
    // The list ahead starts at current_leg, clamped so that a finished trip yields an empty list.
    // Every entry with the id is dropped, and set_stops_left_inner then marks that id Skipped
    // unless it is already finished.
    const std::size_t from = std::min(current_leg, stops.size());
    ahead.reserve(stops.size() - from);
    for (std::size_t i = from; i < stops.size(); ++i)
        if (stops[i].id != id) ahead.push_back(stops[i]);
    set_stops_left_inner(std::move(ahead), events);
    return done(std::move(events));
}

// Reopening works only while guiding, rerouting or arrived, with a route, and on a stop in a final
// state. The stop is searched among the stops behind the vehicle first, then among passed_stops.
std::vector<Event> NavController::reopen_stop(const std::string& id) {
    if (journal_on) journal_call("reopen_stop", true, id_args(id));
    std::vector<Event> events;
    const bool state_ok =
        nav_state == NavState::Guiding || nav_state == NavState::Rerouting || nav_state == NavState::Arrived;
    if (!state_ok || !route || !finished(track_state(id))) return done(std::move(events));

    const std::size_t behind = std::min(current_leg, stops.size());
    std::size_t k = 0;
    while (k < behind && stops[k].id != id) ++k;
    const bool found_behind = k < behind;
    const NavStop* found = nullptr;
    if (found_behind) {
        found = &stops[k];
    } else {
        for (const NavStop& s : passed_stops)
            if (s.id == id) {
                found = &s;
                break;
            }
    }
    if (!found) return done(std::move(events));

    // Within left_m of the last fix and in continuous mode, the stop comes back as Awaiting, as if
    // just arrived; otherwise it becomes Pending again.
    const bool near = last && geo::great_circle_m(last->at, found->at) <= options.left_m;
    const StopState reopened = near && options.continuous ? StopState::Awaiting : StopState::Pending;
    set_state(id, reopened);
    faster_route.reset();

    bool at_vehicle = false;
    // The rotation moves the stop to the last place behind, and current_leg steps back one so that
    // it becomes the next stop. Example: stops A B C D with current_leg 3; reopening A gives B C A
    // D with current_leg 2.
    if (found_behind) {
        // The last stop passed is where the vehicle stands.
        const LngLat q = stops[behind - 1].at;
        std::rotate(stops.begin() + static_cast<std::ptrdiff_t>(k), stops.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                    stops.begin() + static_cast<std::ptrdiff_t>(behind));
        current_leg = behind - 1;
        // The position q was read before the rotation, so it belongs to the stop that was last
        // behind (C in the example). The leg now at current_leg ends there, and at_vehicle holds
        // when the reopened Awaiting stop lies within kSamePlaceM of it.
        at_vehicle =
            reopened == StopState::Awaiting && geo::great_circle_m(stops[current_leg].at, q) <= kSamePlaceM;
    } else {
        // A stop from passed_stops is copied out, every passed entry with the id is removed, and
        // the stop is inserted at current_leg. It becomes the next stop while current_leg stays
        // the same.
        NavStop stop = *found;
        std::erase_if(passed_stops, [&](const NavStop& s) { return s.id == id; });
        const std::size_t at = std::min(current_leg, stops.size());
        stops.insert(stops.begin() + static_cast<std::ptrdiff_t>(at), std::move(stop));
    }

    // quiet means that no reroute or traffic check is outstanding.
    const bool quiet = !pending || pending->purpose.kind == RoutePurpose::Kind::Start ||
                       pending->purpose.kind == RoutePurpose::Kind::Match;
    // A reopened stop at the vehicle resumes guidance near the end of the current leg instead of
    // rerouting. Otherwise a forced reroute starts from the last fix; without a fix, only the list
    // and the state change.
    if (at_vehicle && current_leg < route->legs.size() && quiet) {
        snapping = true;
        resume_near_leg_end();
        slow_since.reset();
        if (nav_state == NavState::Arrived) set(NavState::Guiding, events);
    } else if (last) {
        last_reroute = kLongAgoMs;
        const NavFix from = *last;
        reroute_from(from, RerouteReason::StopsChanged, true, events);
    }
    return done(std::move(events));
}

// Journals the stops as the host's JSON form. The arguments gain "stops" only when that text
// parses back.
std::vector<Event> NavController::set_stops_left(std::vector<NavStop> list) {
    if (journal_on) {
        // The stop objects as the host sees them written.
        json::Writer w;
        w.begin_array();
        for (const NavStop& s : list) write_json(w, s);
        w.end_array();
        json::Object args;
        if (auto parsed = json::parse(w.str()); parsed.value) args.emplace("stops", std::move(*parsed.value));
        journal_call("set_stops_left", true, json::Value(std::move(args)));
    }
    std::vector<Event> events;
    set_stops_left_inner(std::move(list), events);
    return done(std::move(events));
}

// ---- queries ----

std::vector<StopStatus> NavController::stop_states() const {
    // Passed stops come first, then the held list, both behind and ahead. An id that is held twice
    // appears twice, each time with the id's single state.
    std::vector<StopStatus> out;
    out.reserve(passed_stops.size() + stops.size());
    for (const auto& s : passed_stops) out.push_back(StopStatus{s.id, track_state(s.id)});
    for (const auto& s : stops) out.push_back(StopStatus{s.id, track_state(s.id)});
    return out;
}

std::vector<NavStop> NavController::stops_left() const {
    // Copy of the stops from current_leg on; empty when current_leg is at or past the end.
    std::size_t from = current_leg < stops.size() ? current_leg : stops.size();
    return std::vector<NavStop>(stops.begin() + static_cast<std::ptrdiff_t>(from), stops.end());
}

std::optional<StopState> NavController::stop_state(std::string_view id) const {
    // The held list is searched before passed_stops, and an unknown id gives nullopt.
    for (const auto& s : stops)
        if (s.id == id) return track_state(s.id);
    for (const auto& s : passed_stops)
        if (s.id == id) return track_state(s.id);
    return std::nullopt;
}

// ---- called by the fix loop ----

void NavController::approach(std::vector<Event>& events, double leg_left_m) {
    // Marks stops ahead as Approaching when their distance along the route falls within their
    // radius, with one ApproachEvent for each.
    if (!route) return;
    // Only stops that have a leg of their own in the route are judged.
    const std::size_t end = std::min(stops.size(), route->legs.size());
    if (current_leg >= end) return;
    // All stops are judged first, then marked, so one fix judges every stop alike.
    struct Near {
        std::size_t index;
        double distance;
    };
    std::vector<Near> near;  // stays unallocated on the usual fix that approaches nothing
    // The distance to stop i is what is left of the current leg plus the full lengths of the later
    // legs up to i. Example: with 300 m left and a next leg of 500 m, the following stop is 800 m
    // away.
    double distance = leg_left_m;
    for (std::size_t i = current_leg; i < end; ++i) {
        if (i > current_leg) distance += route->legs[i].length();
        const NavStop& stop = stops[i];
        const StopState s = track_state(stop.id);
        // Excluded stops are passed over rather than ending the loop, so a farther stop can be
        // approached while a nearer one is awaiting. approached is cleared by take, so a new route
        // can approach the same stop again.
        if (s == StopState::Awaiting || finished(s) || approached.contains(stop.id)) continue;
        const double radius = stop.approach_m ? *stop.approach_m : options.approach_m;
        if (radius >= distance) near.push_back(Near{i, distance});
    }
    for (const Near& n : near) {
        const NavStop& stop = stops[n.index];
        approached.insert(stop.id);
        set_state(stop.id, StopState::Approaching);
        events.push_back(ApproachEvent{n.index, stop, n.distance});
    }
}

// Standard arrival. The current stop is marked Done and sent as a copy in the ArriveEvent (nullopt
// when there is none), and current_leg advances. With another leg, the snapper restarts on it and
// its first maneuver is announced; after the last leg, probes finish and the state becomes
// Arrived.
void NavController::arrived(std::vector<Event>& events) {
    std::optional<NavStop> stop;
    if (current_leg < stops.size()) {
        set_state(stops[current_leg].id, StopState::Done);
        stop = stops[current_leg];
    }
    events.push_back(ArriveEvent{current_leg, std::move(stop)});
    ++current_leg;
    slow_since.reset();
    stops_changed = true;
    faster_route.reset();
    if (route && current_leg < route->legs.size()) {
        snapping = true;
        snapper.reset();
        announce_leg_start(current_leg, events);
    } else {
        snapping = false;
        finish_probes(events);
        set(NavState::Arrived, events);
    }
}

// Continuous arrival leaves current_leg unchanged. The stop waits as Awaiting until the host
// completes or skips it through finish.
void NavController::arrived_continuous(std::vector<Event>& events) {
    slow_since.reset();
    if (current_leg >= stops.size()) return;
    const NavStop& here = stops[current_leg];
    const StopTrack* t = track(here.id);
    const StopState s = t ? t->state : StopState::Pending;
    if (finished(s)) return;
    // A Pending or Approaching stop becomes Awaiting with an event. An Awaiting stop is arrived
    // again only after check_left has flagged it as left.
    if (!(s == StopState::Awaiting && !t->left)) {
        set_state(here.id, StopState::Awaiting);
        events.push_back(ArriveEvent{current_leg, here});
    }
    // Further stops at the same address are arrived together.
    const LngLat p = here.at;
    // Each following stop is compared with the current stop's position, not with the stop before
    // it. The loop ends at the first one farther than kSamePlaceM, at a NaN distance, or at one
    // already finished.
    for (std::size_t i = current_leg + 1; i < stops.size(); ++i) {
        const NavStop& next = stops[i];
        if (!(geo::great_circle_m(p, next.at) <= kSamePlaceM)) break;
        const StopTrack* nt = track(next.id);
        const StopState ns = nt ? nt->state : StopState::Pending;
        if (finished(ns)) break;
        if (ns == StopState::Awaiting && !nt->left) continue;
        set_state(next.id, StopState::Awaiting);
        events.push_back(ArriveEvent{i, next});
    }
}

// Walks the run of Awaiting stops from current_leg and ends at the first stop that is not
// Awaiting. The left flag prevents a second LeftUnfinishedEvent for the same stop while it stays
// set.
void NavController::check_left(std::vector<Event>& events, LngLat position) {
    for (std::size_t i = current_leg; i < stops.size(); ++i) {
        const NavStop& stop = stops[i];
        auto it = stop_tracks.find(stop.id);
        if (it == stop_tracks.end() || it->second.state != StopState::Awaiting) break;
        if (it->second.left) continue;
        double d = geo::great_circle_m(position, stop.at);
        // A NaN distance to the stop gives the portal's.
        if (const std::optional<LngLat> portal = stop.portal()) d = geo::min_num(d, geo::great_circle_m(position, *portal));
        // Example: left_m of 50 and walk_m of 30 give a limit of 80 m, so at 81 m from both the
        // stop and its portal the stop counts as left.
        const double limit = options.left_m + walk_m(stop);
        if (d > limit) {
            it->second.left = true;
            events.push_back(LeftUnfinishedEvent{stop, d});
        }
    }
}

// ---- changes of the stop list ----

void NavController::finish(const std::vector<std::string>& ids, StopState final_state, std::vector<Event>& events) {
    // Nothing is finished outside Guiding and Rerouting.
    if (nav_state != NavState::Guiding && nav_state != NavState::Rerouting) return;
    // Each id finishes the first stop ahead that carries it. A finished stop
    // leaves the stops ahead, which keep their order: one being served goes
    // behind the vehicle (after the stops already there), one not yet reached
    // goes to the passed stops. So every id is looked up in an index of the
    // stops ahead, and the list is rebuilt once at the end.
    const std::size_t from = std::min(current_leg, stops.size());
    constexpr std::size_t kNone = SIZE_MAX;
    // id -> the first of its places still ahead; each place links to the next with the same id.
    std::unordered_map<std::string_view, std::size_t> first_place;
    first_place.reserve(ids.size());
    // try_emplace keeps one entry per id, so an id repeated in ids shares a single entry. The keys
    // view the strings in ids, which outlive this call.
    for (const std::string& id : ids) first_place.try_emplace(id, kNone);
    std::vector<std::size_t> next_same(stops.size(), kNone);
    // Walking backwards leaves each id's entry at its lowest place ahead and chains its places
    // upwards. Example: with from 5 and stops X Y X at 5, 6 and 7, first_place[X] is 5 and
    // next_same[5] is 7. An id with no place ahead stays kNone and is skipped.
    for (std::size_t i = stops.size(); i > from; --i) {
        if (auto it = first_place.find(stops[i - 1].id); it != first_place.end()) {
            next_same[i - 1] = it->second;
            it->second = i - 1;
        }
    }
    std::vector<std::size_t> to_behind;
    std::vector<std::size_t> to_passed;
    for (const std::string& id : ids) {
        std::size_t& place = first_place.find(id)->second;
        if (place == kNone) continue;
        const StopState s = track_state(id);
        // Stops in any other state are left as they are.
        if (s == StopState::Awaiting) {
            set_state(id, final_state);
            to_behind.push_back(place);
            place = next_same[place];
        } else if (s == StopState::Pending || s == StopState::Approaching) {
            // Finished before it was reached.
            set_state(id, final_state);
            to_passed.push_back(place);
            place = next_same[place];
        }
    }
    const bool advanced = !to_behind.empty();
    const bool removed = !to_passed.empty();
    // The new list holds the stops behind, then the served stops in the order their ids were
    // given, then the remaining stops ahead. Example: with from 2 and stops A B C D E, finishing
    // an Awaiting C and a Pending E gives A B C D, with E passed and current_leg 3.
    if (advanced || removed) {
        std::vector<bool> leaving(stops.size(), false);
        for (std::size_t i : to_behind) leaving[i] = true;
        for (std::size_t i : to_passed) leaving[i] = true;
        std::vector<NavStop> rebuilt;
        rebuilt.reserve(stops.size() - to_passed.size());
        for (std::size_t i = 0; i < from; ++i) rebuilt.push_back(std::move(stops[i]));
        for (std::size_t i : to_behind) rebuilt.push_back(std::move(stops[i]));
        for (std::size_t i = from; i < stops.size(); ++i)
            if (!leaving[i]) rebuilt.push_back(std::move(stops[i]));
        passed_stops.reserve(passed_stops.size() + to_passed.size());
        for (std::size_t i : to_passed) passed_stops.push_back(std::move(stops[i]));
        stops = std::move(rebuilt);
        current_leg = from + to_behind.size();
    }
    if (!advanced && !removed) return;

    stops_changed = true;
    faster_route.reset();
    // With nothing ahead, the trip is over: any outstanding request is dropped, and Arrived is set
    // only if it is not already.
    if (current_leg >= stops.size()) {
        snapping = false;
        pending.reset();
        slow_since.reset();
        if (nav_state != NavState::Arrived) {
            finish_probes(events);
            set(NavState::Arrived, events);
        }
        return;
    }
    const bool asking_route = pending && (pending->purpose.kind == RoutePurpose::Kind::Reroute ||
                                          pending->purpose.kind == RoutePurpose::Kind::TrafficCheck);
    // A stop removed ahead changes the legs needed, and an outstanding reroute or traffic check
    // was built from the old list, so either case reroutes.
    if (removed || asking_route) {
        reroute_for_stops(events);
        return;
    }
    if (!route) return;
    // The route has no leg for the next stop.
    if (current_leg >= route->legs.size()) {
        reroute_for_stops(events);
        return;
    }
    if (track_state(stops[current_leg].id) == StopState::Awaiting) {
        // Arrived together with the finished stop: the vehicle is already at the leg's end.
        snapping = true;
        resume_near_leg_end();
        return;
    }
    const NavLeg& leg = route->legs[current_leg];
    // With no shape, no fix, or a fix within left_m of the next leg's start, guidance continues on
    // the current route; otherwise a reroute starts from the fix.
    if (leg.shape.empty() || !last || geo::great_circle_m(last->at, leg.shape.front()) <= options.left_m) {
        // The vehicle stands where the next leg begins.
        snapping = true;
        snapper.reset();
        slow_since.reset();
        off_route_count = 0;
        off_route_since.reset();
        announce_leg_start(current_leg, events);
    } else {
        reroute_for_stops(events);
    }
}

// Replaces the stops ahead with list. Stops ahead that list leaves out go to passed_stops, marked
// Skipped unless already finished. Finished stops in list reopen as Pending and leave
// passed_stops, and stops behind that carry a listed id are dropped, so no id sits both behind and
// ahead.
void NavController::set_stops_left_inner(std::vector<NavStop> list, std::vector<Event>& events) {
    // listed and back hold views into the strings of list, so they are used only before list is
    // moved into stops at the end.
    std::unordered_set<std::string_view> listed;
    listed.reserve(list.size());
    for (const NavStop& s : list) listed.insert(s.id);
    const std::size_t behind = std::min(current_leg, stops.size());

    // Stops ahead that the new list leaves out.
    for (std::size_t i = behind; i < stops.size(); ++i) {
        NavStop& stop = stops[i];
        if (listed.contains(stop.id)) continue;
        if (!finished(track_state(stop.id))) {
            set_state(stop.id, StopState::Skipped);
            stops_changed = true;
        }
        // The moved-from entries stay in stops until the resize below cuts the list back to the
        // stops behind.
        passed_stops.push_back(std::move(stop));
    }
    // Finished stops that the new list brings back are on the trip again.
    std::unordered_set<std::string_view> back;
    for (const NavStop& stop : list) {
        if (!finished(track_state(stop.id))) continue;
        set_state(stop.id, StopState::Pending);
        back.insert(stop.id);
    }
    if (!back.empty()) std::erase_if(passed_stops, [&back](const NavStop& s) { return back.contains(s.id); });
    stops.resize(behind);
    const std::size_t removed = std::erase_if(stops, [&](const NavStop& s) { return listed.contains(s.id); });
    // current_leg shrinks by the number of stops removed behind. Example: with A B C behind,
    // current_leg 3 and a list of B D, B leaves the stops behind, current_leg becomes 2, and the
    // held list reads A C B D.
    current_leg = current_leg > removed ? current_leg - removed : 0;
    stops.insert(stops.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));

    // The reroute happens only during guidance and only with a fix.
    if (last && (nav_state == NavState::Guiding || nav_state == NavState::Rerouting)) {
        last_reroute = kLongAgoMs;
        const NavFix from = *last;
        reroute_from(from, RerouteReason::StopsChanged, true, events);
    }
}

void NavController::reroute_for_stops(std::vector<Event>& events) {
    // Forced reroute for changed stops. It needs a route and a fix, and never runs in Failed or
    // FreeDrive.
    if (!route || !last || nav_state == NavState::Failed || nav_state == NavState::FreeDrive) return;
    last_reroute = kLongAgoMs;
    const NavFix from = *last;
    reroute_from(from, RerouteReason::StopsChanged, true, events);
}

void NavController::resume_near_leg_end() {
    if (!route || current_leg >= route->legs.size()) return;
    const NavLeg& leg = route->legs[current_leg];
    // Restarts the snapper 100 m before the end of the current leg: a 350 m leg resumes at 250 m,
    // and a 60 m leg at 0.
    snapper.reset_at(leg, geo::max_num(leg.length() - kResumeBeforeEndM, 0.0));
}

}  // namespace vesk
