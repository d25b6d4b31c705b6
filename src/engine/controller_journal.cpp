// The journal: a snapshot line and one line per host call, taken out by the host.
#include <utility>

#include "engine/controller.h"
#include "wire/journal.h"
#include "wire/snapshot.h"

namespace vesk {

void NavController::journal(bool on) {
    if (on == journal_on) return;
    // The snapshot line goes in before the switch, so that a journal that
    // could not get it (memory ran out) stays off.
    if (on) journal_record.append(journal_snapshot());
    journal_on = on;
}

std::string NavController::journal_take() { return journal_record.take(); }

std::string NavController::journal_text() const { return journal_record.text(); }

void NavController::journal_clear() noexcept { journal_record.lines.clear(); }

std::string NavController::journal_snapshot() const {
    // A session that is still as a new one needs only its options to be
    // replayed; any other gets its whole state, so that a replay restores it.
    SessionState whole = saved();
    whole.journal_on = false;
    const bool mid_session = !same_snapshot(whole, NavController(options).saved());
    return snapshot_line(JournalSnapshot{options, nav_state, last, off_route_run.last_reroute(), kLongAgoMs,
                                         motion_filter, requests.next_id(), now, ticking,
                                         mid_session ? &whole : nullptr});
}

}  // namespace vesk
