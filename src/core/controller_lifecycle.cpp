// Creating a controller, starting and stopping trips, and the small setters
// shared by the other parts of the controller.
#include <algorithm>
#include <utility>

#include "core/controller.h"
#include "json/parse.h"
#include "wire/records.h"

namespace vesk {

NavController::NavController(NavOptions opts) : options(std::move(opts)) {}

// Records the call only when the journal is on, turning the params into JSON text and parsing it
// back so they are stored as a value; a failed reparse still records the call, just without
// "params".
std::vector<Event> NavController::start(const StartParams& params) {
    if (journal_on) {
        json::Writer w;
        write_json(w, params);
        json::Object args;
        if (auto parsed = json::parse(w.str()); parsed.value) args.emplace("params", std::move(*parsed.value));
        journal_call("start", true, json::Value(std::move(args)));
    }
    session.reset();
    std::vector<Event> events;
    // finish_probes must come before reset_session, which clears probes, so the previous trip's
    // probes are reported ahead of "state" loading.
    finish_probes(events);
    reset_session();
    // Caps the request at two alternatives: 5 becomes 2, 1 stays 1.
    alternatives = std::min<std::uint8_t>(params.alternatives, 2);
    avoid = request::normalise_avoid(params.avoid);
    stops = params.stops;
    costing = params.costing;
    language = params.language;
    units = params.units;
    extra = params.extra;
    faster_route.reset();
    stop_tracks.clear();
    passed_stops.clear();
    approached.clear();
    current_leg = 0;
    set(NavState::Loading, events);

    // The request copies the params, except that alternatives and avoid take the capped and
    // normalised values kept above.
    NavRequest req;
    req.from = params.from;
    req.heading = params.heading;
    req.stops = params.stops;
    req.costing = params.costing;
    req.language = params.language;
    req.units = params.units;
    req.extra = params.extra;
    req.alternatives = alternatives;
    req.avoid = avoid;
    ask(RoutePurpose::start(), 0.0, std::move(req), events);
    return done(std::move(events));
}

// Unlike start and abandon, this leaves stops, stop tracks and passed stops in place, so the ended
// trip's stops can still be listed.
std::vector<Event> NavController::stop() {
    if (journal_on) journal_call("stop", true, json::Value(json::Object{}));
    std::vector<Event> events;
    finish_probes(events);
    reset_session();
    faster_route.reset();
    session.reset();
    set(NavState::Idle, events);
    return done(std::move(events));
}

// Emits no events and writes no journal line; options, journal, clock and request counter are not
// touched.
void NavController::abandon() noexcept {
    reset_session();
    faster_route.reset();
    session.reset();
    stops.clear();
    passed_stops.clear();
    stop_tracks.clear();
    approached.clear();
    current_leg = 0;
    nav_state = NavState::Idle;
}

// Clears only what belongs to a route or free drive; stop bookkeeping and the current leg are left
// to the callers.
void NavController::reset_session() {
    free_drive.reset();
    route.reset();
    snapping = false;
    last_progress.reset();
    pending.reset();
    retry = Retry{};
    online = true;
    dead_reckoning.active = false;
    last_good.reset();
    speeding = false;
    return_notice_sent = false;
    reroute_backoff = 0;
    speeding_since.reset();
    offered_alternatives.reset();
    share_override.reset();
    probes.clear();
    reporting = false;
    stops_changed = false;
    calm_since.reset();
    calm_on = false;
    last_report.reset();
}

void NavController::set(NavState state, std::vector<Event>& events) {
    // The trip's last probes go out before the host learns that it is over.
    if (state == NavState::Arrived) finish_probes(events);
    nav_state = state;
    events.push_back(StateEvent{state});
}

// Overwrites any earlier track and resets its left flag to false.
void NavController::set_state(const std::string& id, StopState state) {
    stop_tracks[id] = StopTrack{false, state};
}

const StopTrack* NavController::track(const std::string& id) const {
    auto it = stop_tracks.find(id);
    return it == stop_tracks.end() ? nullptr : &it->second;
}

// An id with no track counts as Pending.
StopState NavController::track_state(const std::string& id) const {
    const StopTrack* t = track(id);
    return t ? t->state : StopState::Pending;
}

// False outside continuous mode or once current_leg is past the last stop, e.g. leg 2 of two
// stops.
bool NavController::serving() const {
    if (!options.continuous || current_leg >= stops.size()) return false;
    const StopTrack* t = track(stops[current_leg].id);
    return t && t->state == StopState::Awaiting && !t->left;
}

}  // namespace vesk
