// A report to the service that keeps the trip's stops: the stops ahead not yet
// finished with their drive times, and the run left (written by wire/bodies).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/route.h"
#include "json/value.h"

namespace vesk {

struct ReportStop {
    std::int64_t drive_s = 0;  // whole seconds from here
    std::vector<std::int64_t> order_ids;
    StopState state = StopState::Pending;
    std::optional<std::int64_t> stop_number;

    bool operator==(const ReportStop&) const = default;
};

struct Report {
    bool estimated = false;      // the times come from dead reckoning
    std::int64_t run_left_m = 0;  // whole metres of the route left
    std::int64_t run_left_s = 0;  // whole seconds of the route left
    std::vector<ReportStop> stops;
    std::int64_t time_ms = 0;                // the host's time of the report
    std::optional<json::Object> traffic;     // the route's traffic, as the service gave it

    bool operator==(const Report&) const = default;
};

}  // namespace vesk
