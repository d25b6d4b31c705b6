// The journal: a snapshot line and one line per host call, taken out by the host.
#include "core/controller.h"

namespace vesk {

void NavController::journal(bool) {}

std::string NavController::journal_take() { return {}; }

void NavController::journal_call(std::string_view, bool, json::Value) {}

std::string NavController::journal_snapshot() const { return {}; }

}  // namespace vesk
