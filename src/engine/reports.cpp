/*
 * Decides when a report is due and builds one from the stops still ahead. make_report takes each
 * stop's drive time from the host's progress or, without it, by summing leg times from the current
 * leg. It pairs the j-th time with the j-th stop from the current leg on, drops finished stops,
 * and rounds the figures through report_int.
 */
#include "engine/reports.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/time.h"

namespace vesk {

namespace {

// Nearest integer, halves away from zero; NaN gives 0 and the ends of the range saturate.
std::int64_t report_int(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    // Values of 2^63 and above cannot be cast, so they saturate; -2^63 itself is exact and casts
    // as it is.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace

bool Reports::due(std::int64_t now, std::int64_t every_ms) const {
    return on_ && (stops_changed_ || !last_ || ms::passed(now, *last_, every_ms));
}

std::optional<Report> make_report(const NavRoute& route, const StopBook& book, const NavProgress* progress,
                                       std::int64_t now) {
    std::vector<double> own_times;
    const std::vector<double>* times = &own_times;
    double run_left_m = 0.0;
    double run_left_s = 0.0;
    bool estimated = false;
    if (progress) {
        times = &progress->stop_etas_s;
        run_left_m = progress->run_left_m;
        run_left_s = progress->run_left_s;
        estimated = progress->estimated;
    } else {
        // Times add up from the current leg's start: legs of 60 s and 90 s give 60 and 150.
        for (std::size_t i = book.current_leg(); i < route.legs.size(); ++i) {
            run_left_s += route.legs[i].time_s;
            own_times.push_back(run_left_s);
            run_left_m += route.legs[i].length();
        }
    }

    Report report;
    // Without a current stop no time is paired with a stop, and the subtraction is never taken.
    const std::size_t ahead = book.has_current() ? book.stops().size() - book.current_leg() : 0;
    const std::size_t count = std::min(ahead, times->size());
    for (std::size_t j = 0; j < count; ++j) {
        const NavStop& stop = book.stops()[book.current_leg() + j];
        const StopState state = book.state(stop.id);
        // Skipping a stop still moves j on, so later stops keep their own times.
        if (state == StopState::Done || state == StopState::Skipped) continue;
        report.stops.push_back(ReportStop{report_int((*times)[j]), stop.order_ids, state, stop.stop_number});
    }
    if (report.stops.empty()) return std::nullopt;

    report.estimated = estimated;
    report.run_left_m = report_int(run_left_m);
    report.run_left_s = report_int(run_left_s);
    report.time_ms = now;
    report.traffic = route.traffic;
    return report;
}

}  // namespace vesk
