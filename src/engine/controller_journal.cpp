// The journal: a snapshot line and one line per host call, taken out by the host.
#include <utility>

#include "engine/controller.h"
#include "wire/snapshot.h"
#include "wire/values.h"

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
    SessionState fresh = NavController(options).saved();
    json::Writer as_new;
    write_json(as_new, fresh);
    json::Writer as_now;
    write_json(as_now, whole);
    const bool mid_session = as_now.str() != as_new.str();
    json::Writer w;
    write_json(w, JournalSnapshot{options, nav_state, last, off_route_run.last_reroute(), kLongAgoMs, motion_filter, requests.next_id(),
                                  now,
                                  ticking, mid_session ? &whole : nullptr});
    return w.take();
}

}  // namespace vesk
