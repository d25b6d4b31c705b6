// The journal: a snapshot line and one line per host call, taken out by the host.
#include <utility>

#include "engine/controller.h"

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
    return snapshot_line(JournalSnapshot{options, nav_state, last, off_route_run.last_reroute(), kLongAgoMs,
                                         motion_filter, requests.next_id(), now, ticking});
}

}  // namespace vesk
