// The session as saved records and back: the one place that gathers every
// part's state, so that a snapshot misses nothing a later call depends on.
#include <memory>
#include <string>
#include <utility>

#include "engine/controller.h"

namespace vesk {

// Each watch writes its own part into the shared watches record, and restored reads it back
// through the same objects. The voice's fired set is stored as a list.
SessionState NavController::saved() const {
    SessionState s;
    s.options = options;
    s.costing = trip.costing;
    s.language = trip.language;
    s.units = trip.units;
    s.extra = trip.extra;
    s.avoid = avoid;
    s.alternatives = alternatives;
    s.session = session;
    s.stops = stop_book.saved();
    s.state = nav_state;
    s.route = in_use.route;
    s.faster_route = faster_route;
    if (offered_alternatives) s.offered_alternatives = SavedAlternatives{offered_alternatives->at, offered_alternatives->legs};
    s.last_progress = in_use.last_progress;
    s.snapping = in_use.snapping;
    s.snapper = in_use.snapper;
    s.voice_fired.assign(voice.fired.begin(), voice.fired.end());
    if (free_drive) s.free_drive = free_drive->saved();
    s.route_generation = in_use.generation;
    s.progress_generation = in_use.progress_generation;
    s.requests = requests.saved();
    s.now = now;
    s.ticking = ticking;
    s.last = last;
    s.last_good = last_good;
    s.dead_reckoning = dead_reckoning.saved();
    off_route_run.save(s.watches);
    come_back_run.save(s.watches);
    calm_watch.save(s.watches);
    speeding_watch.save(s.watches);
    arrival_watch.save(s.watches);
    traffic_clock.save(s.watches);
    s.return_notice_sent = return_notice_sent;
    s.reports = reports.saved();
    s.probes = probes;
    s.motion_filter = motion_filter;
    s.journal_on = journal_on;
    return s;
}

// Returns an empty string when the state can be restored. The stop book is checked first, then a
// FreeDrive state that lacks its free-drive record is refused.
std::string NavController::unusable_because(const SessionState& s) {
    if (std::string why = StopBook::unusable_because(s.stops); !why.empty()) return why;
    if (s.state == NavState::FreeDrive && !s.free_drive) return "free drive without its state";
    return {};
}

// A controller is built from the options and then every part is overwritten from the record.
// Turning the journal on comes last because its snapshot line is taken from saved() of this
// controller and must see the full restored state.
NavController NavController::restored(SessionState s) {
    NavController c(std::move(s.options));
    c.trip.costing = std::move(s.costing);
    c.trip.language = std::move(s.language);
    c.trip.units = std::move(s.units);
    c.trip.extra = std::move(s.extra);
    c.avoid = std::move(s.avoid);
    c.alternatives = s.alternatives;
    c.session = std::move(s.session);
    c.stop_book = StopBook::restored(std::move(s.stops));
    c.nav_state = s.state;
    c.in_use.route = std::move(s.route);
    c.faster_route = std::move(s.faster_route);
    if (s.offered_alternatives)
        c.offered_alternatives = OfferedAlternatives{s.offered_alternatives->at, std::move(s.offered_alternatives->legs)};
    c.in_use.last_progress = std::move(s.last_progress);
    c.in_use.snapping = s.snapping;
    c.in_use.snapper = s.snapper;
    // Inserting into the set collapses duplicate entries in the saved list.
    c.voice.fired.insert(s.voice_fired.begin(), s.voice_fired.end());
    if (s.free_drive) c.free_drive = FreeDrive::restored(std::move(*s.free_drive));
    c.in_use.generation = s.route_generation;
    c.in_use.progress_generation = s.progress_generation;
    // The request book is rebuilt together with its pending request, so an answer to an id asked
    // before saving is still taken after restoring.
    c.requests = RequestBook::restored(s.requests);
    c.now = s.now;
    c.ticking = s.ticking;
    c.last = s.last;
    c.last_good = s.last_good;
    c.dead_reckoning = DeadReckoning::restored(s.dead_reckoning);
    c.off_route_run.restore(s.watches);
    c.come_back_run.restore(s.watches);
    c.calm_watch.restore(s.watches);
    c.speeding_watch.restore(s.watches);
    c.arrival_watch.restore(s.watches);
    c.traffic_clock.restore(s.watches);
    c.return_notice_sent = s.return_notice_sent;
    c.reports = Reports::restored(s.reports);
    c.probes = std::move(s.probes);
    c.motion_filter = s.motion_filter;
    // A journal that was on goes on with a first line of its own, so that
    // what it records can be replayed from this state.
    if (s.journal_on) c.journal(true);
    return c;
}

}  // namespace vesk
