// Alternatives of the start answer and faster routes found by traffic checks.
#include "core/controller.h"

namespace vesk {

Event NavController::alternatives_event() const { return AlternativesEvent{}; }

std::vector<Event> NavController::choose_alternative(std::uint32_t) { return done({}); }

std::vector<Event> NavController::accept_faster() { return done({}); }

void NavController::judge_faster(NavRoute, double, std::vector<Event>&) {}

}  // namespace vesk
