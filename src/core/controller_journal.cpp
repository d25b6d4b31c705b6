// The journal: a snapshot line and one line per host call, taken out by the host.
#include <utility>

#include "core/controller.h"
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

void NavController::journal_call(std::string_view name, bool timed, json::Value args) {
    journal_record.call(name, timed ? CallTime::at(now) : CallTime::none(), args);
}

void NavController::journal_answer(std::string_view name, std::uint64_t id, const json::DocumentResult& parsed,
                                   std::string_view text) {
    if (!journal_on) return;
    json::Object args;
    args.emplace("id", json::Value(id));
    if (parsed.document)
        args.emplace("answer", parsed.document->to_value());
    else
        args.emplace("text", json::Value(text));
    journal_call(name, true, json::Value(std::move(args)));
}

std::string NavController::journal_snapshot() const {
    json::Writer w;
    write_json(w, JournalSnapshot{options, nav_state, last, last_reroute, kLongAgoMs, motion_filter, next_id, now,
                                  ticking});
    return w.take();
}

}  // namespace vesk
