// Reports: the reports step that ends every host call, and switching reports off.
#include "engine/controller.h"

namespace vesk {

void NavController::run_reports(std::vector<Event>& events) {
    // Cheap tests first: this runs at the end of every call.
    if (nav_state != NavState::Guiding || !now || !reports.due(*now, options.report_every_ms)) return;
    if (!in_use.route || in_use.route->legs.size() != stop_book.stops().size() || !stop_book.has_current()) return;
    const std::optional<NavProgress>& progress = in_use.last_progress;
    const bool on_this_leg =
        progress && in_use.progress_generation == in_use.generation && progress->leg == stop_book.current_leg();
    std::optional<Report> report = make_report(*in_use.route, stop_book, on_this_leg ? &*progress : nullptr, *now);
    if (!report) return;
    reports.sent(*now);
    events.push_back(ReportEvent{std::move(*report)});
}

std::vector<Event> NavController::reports_off() {
    return call([&] { return call_line::plain("reports_off", now); },
                [&](std::vector<Event>&) { reports.switch_off(); });
}

}  // namespace vesk
