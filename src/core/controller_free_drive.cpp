// Free drive: map-match requests from recent fixes and roads from their answers.
#include "core/controller.h"

namespace vesk {

std::vector<Event> NavController::start_free_drive(const FreeDriveParams&) { return done({}); }

bool NavController::ask_match(std::int64_t, std::vector<Event>&) { return false; }

std::vector<Event> NavController::match_arrived(std::uint64_t, std::string_view) { return done({}); }

std::vector<Event> NavController::match_failed(std::uint64_t) { return done({}); }

void NavController::match_arrived_inner(std::uint64_t, const json::Value*, std::vector<Event>&) {}

void NavController::match_failed_inner(std::uint64_t, std::vector<Event>&) {}

}  // namespace vesk
