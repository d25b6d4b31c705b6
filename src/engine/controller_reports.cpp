// Reports: the reports step that ends every host call, and switching reports off.
#include "engine/controller.h"

namespace vesk {

void NavController::run_reports(std::vector<Event>& events) {
    // Cheap tests first: this runs at the end of every call.
    if (nav_state != NavState::Guiding || !now || !reports.due(*now, options.report_every_ms)) return;
    if (!route || route->legs.size() != stop_book.stops().size() || !stop_book.has_current()) return;
    const bool on_this_leg =
        last_progress && progress_generation == route_generation && last_progress->leg == stop_book.current_leg();
    std::optional<Report> report = make_report(*route, stop_book, on_this_leg ? &*last_progress : nullptr, *now);
    if (!report) return;
    reports.sent(*now);
    events.push_back(ReportEvent{std::move(*report)});
}

std::vector<Event> NavController::reports_off() {
    return call([&] { return call_line::plain("reports_off", now); },
                [&](std::vector<Event>&) { reports.switch_off(); });
}

}  // namespace vesk
