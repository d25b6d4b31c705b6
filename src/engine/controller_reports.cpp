// Reports: the reports step that ends every host call, and switching reports off.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/controller.h"

namespace vesk {

namespace {

// Nearest integer, halves away from zero; NaN gives 0 and the ends of the range saturate.
std::int64_t report_int(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace

void NavController::run_reports(std::vector<Event>& events) {
    // Cheap tests first: this runs at the end of every call.
    if (!reporting || nav_state != NavState::Guiding || !now) return;
    if (!stops_changed && last_report && !ms::passed(*now, *last_report, options.report_every_ms)) return;
    if (!route || route->legs.size() != stop_book.stops().size() || !stop_book.has_current()) return;
    std::optional<json::Value> body = report_body();
    if (!body) return;
    stops_changed = false;
    last_report = now;
    events.push_back(ReportEvent{std::move(*body)});
}

std::optional<json::Value> NavController::report_body() const {
    if (!route || !now) return std::nullopt;
    const bool current =
        last_progress && progress_generation == route_generation && last_progress->leg == stop_book.current_leg();

    std::vector<double> own_times;
    const std::vector<double>* times = &own_times;
    double run_left_m = 0.0;
    double run_left_s = 0.0;
    bool estimated = false;
    if (current) {
        times = &last_progress->stop_etas_s;
        run_left_m = last_progress->run_left_m;
        run_left_s = last_progress->run_left_s;
        estimated = last_progress->estimated;
    } else {
        // No progress on this leg yet: counted as if at its start.
        for (std::size_t i = stop_book.current_leg(); i < route->legs.size(); ++i) {
            run_left_s += route->legs[i].time_s;
            own_times.push_back(run_left_s);
            run_left_m += route->legs[i].length();
        }
    }

    json::Array entries;
    const std::size_t ahead = stop_book.has_current() ? stop_book.stops().size() - stop_book.current_leg() : 0;
    const std::size_t count = std::min(ahead, times->size());
    for (std::size_t j = 0; j < count; ++j) {
        const NavStop& stop = stop_book.stops()[stop_book.current_leg() + j];
        const StopState state = stop_book.state(stop.id);
        if (state == StopState::Done || state == StopState::Skipped) continue;
        json::Array order_ids;
        order_ids.reserve(stop.order_ids.size());
        for (std::int64_t o : stop.order_ids) order_ids.emplace_back(o);
        json::Object entry;
        entry.emplace("drive_s", json::Value(report_int((*times)[j])));
        entry.emplace("order_ids", json::Value(std::move(order_ids)));
        entry.emplace("state", json::Value(to_text(state)));
        entry.emplace("stop_number", stop.stop_number ? json::Value(*stop.stop_number) : json::Value(nullptr));
        entries.emplace_back(std::move(entry));
    }
    if (entries.empty()) return std::nullopt;

    json::Object body;
    body.emplace("estimated", json::Value(estimated));
    body.emplace("run_left_m", json::Value(report_int(run_left_m)));
    body.emplace("run_left_s", json::Value(report_int(run_left_s)));
    body.emplace("stops", json::Value(std::move(entries)));
    body.emplace("time_ms", json::Value(*now));
    body.emplace("traffic", route->traffic ? json::Value(*route->traffic) : json::Value(nullptr));
    return json::Value(std::move(body));
}

std::vector<Event> NavController::reports_off() {
    return call([&] { return call_line::plain("reports_off", now); },
                [&](std::vector<Event>&) {
                    reporting = false;
                    stops_changed = false;
                });
}

}  // namespace vesk
