// The journal: a snapshot line and one line per host call, taken out by the host.
#include <utility>

#include "core/controller.h"
#include "wire/values.h"

namespace vesk {

void NavController::journal(bool on) {
    if (on == journal_on) return;
    journal_on = on;
    if (on) journal_record.append(journal_snapshot());
}

std::string NavController::journal_take() { return journal_record.take(); }

void NavController::journal_call(std::string_view name, bool timed, json::Value args) {
    journal_record.call(name, timed ? CallTime::at(now) : CallTime::none(), args);
}

std::string NavController::journal_snapshot() const {
    json::Writer w;
    write_json(w, JournalSnapshot{options, nav_state, last, last_reroute, kLongAgoMs, motion_filter, next_id, now,
                                  ticking});
    return w.take();
}

}  // namespace vesk
