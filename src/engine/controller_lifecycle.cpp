// Creating a controller, starting and stopping trips, and the small setters
// shared by the other parts of the controller.
#include <algorithm>
#include <utility>

#include "engine/controller.h"

namespace vesk {

// Every other member keeps its default until start, restored or a setter fills it; only the
// options are taken here.
NavController::NavController(NavOptions opts) : options(std::move(opts)) {}

// The previous trip's remaining probes are handed out before reset_session, which clears the probe
// buffer, so the last samples of an old trip are not lost when a new one starts.
std::vector<Event> NavController::start(const StartParams& params) {
    return call([&] { return call_line::start(params, now); }, [&](std::vector<Event>& events) {
        session.reset();
        finish_probes(events);
        reset_session();
        // At most two alternatives are asked for: a request for 5 becomes 2, and 0 asks for none.
        alternatives = std::min<std::uint8_t>(params.alternatives, 2);
        avoid = request::normalise_avoid(params.avoid);
        stop_book.begin(params.stops);
        trip = params.trip;
        faster_route.reset();
        set(NavState::Loading, events);
        ask(RoutePurpose::start(), request_at(params.from, params.heading, alternatives), std::nullopt, events);
    });
}

// Probes go out first for the same reason as in start: reset_session would drop them.
std::vector<Event> NavController::stop() {
    return call([&] { return call_line::plain("stop", now); }, [&](std::vector<Event>& events) {
        finish_probes(events);
        reset_session();
        faster_route.reset();
        session.reset();
        set(NavState::Idle, events);
    });
}

// Unlike stop, this emits no events, leaves no call line and sends no leftover probes; the state
// becomes Idle without a StateEvent, and the stop list is emptied.
void NavController::abandon() noexcept {
    reset_session();
    faster_route.reset();
    session.reset();
    stop_book.begin({});
    nav_state = NavState::Idle;
}

void NavController::reset_session() {
    free_drive.reset();
    in_use.route.reset();
    in_use.snapping = false;
    in_use.last_progress.reset();
    requests.reset();
    dead_reckoning.end();
    last_good.reset();
    speeding_watch.reset();
    return_notice_sent = false;
    off_route_run.clear_backoff();
    offered_alternatives.reset();
    probes.clear();
    reports.reset();
    calm_watch.drop();
}

void NavController::set(NavState state, std::vector<Event>& events, std::optional<std::string> reason) {
    // The trip's last probes go out before the host learns that it is over.
    if (state == NavState::Arrived) finish_probes(events);
    nav_state = state;
    events.push_back(StateEvent{state, std::move(reason)});
}

// True only in continuous mode, while the current stop is Awaiting and the vehicle has not yet
// been marked as having left it.
bool NavController::serving() const {
    if (!options.continuous || !stop_book.has_current()) return false;
    const StopTrack* t = stop_book.track(stop_book.current().id);
    return t && t->state == StopState::Awaiting && !t->left;
}

}  // namespace vesk
