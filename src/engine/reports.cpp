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
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace

bool Reports::due(std::int64_t now, std::int64_t every_ms) const {
    return on_ && (stops_changed_ || !last_ || ms::passed(now, *last_, every_ms));
}

std::optional<json::Value> report_body(const NavRoute& route, const StopBook& book, const NavProgress* progress,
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
        for (std::size_t i = book.current_leg(); i < route.legs.size(); ++i) {
            run_left_s += route.legs[i].time_s;
            own_times.push_back(run_left_s);
            run_left_m += route.legs[i].length();
        }
    }

    json::Array entries;
    const std::size_t ahead = book.has_current() ? book.stops().size() - book.current_leg() : 0;
    const std::size_t count = std::min(ahead, times->size());
    for (std::size_t j = 0; j < count; ++j) {
        const NavStop& stop = book.stops()[book.current_leg() + j];
        const StopState state = book.state(stop.id);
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
    body.emplace("time_ms", json::Value(now));
    body.emplace("traffic", route.traffic ? json::Value(*route.traffic) : json::Value(nullptr));
    return json::Value(std::move(body));
}

}  // namespace vesk
