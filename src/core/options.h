// Tuning values a controller is created with; read once from the host's
// options text and never changed afterwards.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

enum class Power { Full, Saving };

std::string_view to_text(Power p);

struct NavOptions {
    double off_route_m = 40.0;
    std::uint32_t off_route_fixes = 3;
    std::int64_t off_route_ms = 5000;
    double against_speed = 3.0;
    std::int64_t reroute_gap_ms = 10000;
    double pre_seconds = 12.0;
    double pre_min_m = 60.0;
    double alert_seconds = 60.0;
    double alert_min_m = 400.0;
    double post_min_m = 1000.0;
    double arrive_m = 50.0;
    double arrive_speed = 2.0;
    std::int64_t arrive_ms = 3000;
    std::int64_t traffic_check_ms = 180000;
    double faster_by_s = 180.0;
    double faster_share = 0.1;
    bool auto_traffic_reroute = false;
    bool live_traffic = true;
    bool continuous = false;
    double approach_m = 300.0;
    double left_m = 150.0;
    double speeding_margin_kph = 5.0;
    std::int64_t speeding_after_ms = 3000;
    std::int64_t lost_after_ms = 2000;
    double lost_accuracy_m = 50.0;
    std::int64_t lost_decay_ms = 30000;
    double lost_max_m = 2000.0;
    double alternatives_window_m = 300.0;
    std::int64_t alternatives_window_ms = 30000;
    bool motion = true;
    double motion_rate_hz = 20.0;
    bool share_speeds = false;
    std::int64_t report_every_ms = 60000;
    Power power = Power::Full;
    double calm_maneuver_m = 1000.0;
    double calm_speed = 8.0;
    std::int64_t calm_after_ms = 5000;
    // A request unanswered this long is handled as failed; 0 or less: never.
    std::int64_t request_timeout_ms = 30000;

    bool operator==(const NavOptions&) const = default;
};

}  // namespace vesk
