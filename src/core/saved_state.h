// The saved state of a session: one plain record per part of the engine, so
// that a session can be written out and rebuilt elsewhere. Each part makes
// its record and is rebuilt from one; wire/snapshot writes and reads them.
// Only values live here: no part's rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/motion.h"
#include "core/options.h"
#include "core/params.h"
#include "core/probes.h"
#include "core/progress.h"
#include "core/route.h"
#include "core/snap.h"
#include "core/voice.h"
#include "json/value.h"

namespace vesk {

// The stop book: the trip's stops, where the vehicle is among them, every
// stop's state and the stops approached on the current route.
struct SavedStopBook {
    struct Track {
        std::string id;
        StopState state = StopState::Pending;
        bool left = false;
    };
    std::vector<NavStop> stops;
    std::size_t current_leg = 0;
    std::vector<NavStop> passed;
    std::vector<Track> tracks;  // only those differing from a pending stop not left
    std::vector<std::string> approached;
};

// The request book: the request in flight, the retry, reachability, the next id.
struct SavedRequests {
    struct Pending {
        RoutePurpose purpose;
        std::uint64_t id = 0;
        std::size_t leg = 0;
        double left_s = 0.0;
        std::optional<std::int64_t> asked_at;
    };
    enum class RetryState : std::uint8_t { None, Waiting, Scheduled };
    enum class RetryKind : std::uint8_t { Reroute, TrafficCheck, Match };
    struct Retry {
        RetryState state = RetryState::None;
        std::int64_t at = 0;
        std::size_t attempts = 0;
        bool sent = false;
        RetryKind kind = RetryKind::Reroute;
        RerouteReason reason = RerouteReason::OffRoute;
    };
    std::optional<Pending> pending;
    Retry retry;
    bool online = true;
    std::uint64_t next_id = 1;
};

// The fix loop's watches: each one's timers.
struct SavedWatches {
    // The run of fixes off the route and the reroutes' pace.
    std::optional<std::int64_t> off_route_since;
    std::uint32_t off_route_fixes = 0;
    std::int64_t last_reroute = 0;
    std::uint32_t reroute_backoff = 0;
    std::uint32_t come_back_fixes = 0;
    std::optional<std::int64_t> calm_since;
    bool calm_on = false;
    std::optional<std::int64_t> speeding_since;
    bool speeding_warning = false;
    std::optional<std::int64_t> slow_since;  // arrival
    std::optional<std::int64_t> traffic_checked_at;
};

// Dead reckoning's estimate.
struct SavedDeadReckoning {
    bool active = false;
    std::size_t leg = 0;
    std::uint64_t generation = 0;
    double position_m = 0.0;
    double start_m = 0.0;
    std::int64_t done_until = 0;
    std::int64_t decay_from = 0;
    double speed = 0.0;
    double travelled_used = 0.0;
};

// Reports: whether they run, the last one, the service's word on sharing.
struct SavedReports {
    bool on = false;
    bool stops_changed = false;
    std::optional<std::int64_t> last;
    std::optional<bool> share_override;
};

// Free drive's pacer: its parameters, the recent fixes, the pace of matches.
struct SavedFreeDrive {
    FreeDriveParams params;
    std::vector<NavFix> fixes;  // oldest first
    std::optional<std::int64_t> asked_at;
    bool road_left_asked = false;
};

// Alternatives offered for the first leg.
struct SavedAlternatives {
    std::optional<std::int64_t> at;
    std::vector<NavLeg> legs;
};

// The whole session: the controller's own values and every part's record.
struct SessionState {
    NavOptions options;

    // The trip's settings.
    std::string costing = "auto";
    std::string language = "en-US";
    std::string units = "kilometers";
    json::Object extra;
    std::vector<std::string> avoid;
    std::uint8_t alternatives = 0;
    std::optional<std::string> session;

    SavedStopBook stops;

    // The route in use and guidance on it.
    NavState state = NavState::Idle;
    std::shared_ptr<const NavRoute> route;  // shared with the session, never copied
    std::optional<NavRoute> faster_route;
    std::optional<SavedAlternatives> offered_alternatives;
    std::optional<NavProgress> last_progress;
    bool snapping = false;
    LegSnapper snapper;
    std::vector<VoiceTimer::Key> voice_fired;  // in ascending order
    std::optional<SavedFreeDrive> free_drive;
    std::uint64_t route_generation = 0;
    std::uint64_t progress_generation = 0;

    SavedRequests requests;

    // Time and fixes.
    std::optional<std::int64_t> now;
    bool ticking = false;
    std::optional<NavFix> last;
    std::optional<NavFix> last_good;
    SavedDeadReckoning dead_reckoning;
    SavedWatches watches;
    bool return_notice_sent = false;

    SavedReports reports;
    Probes probes;
    MotionFilter motion_filter;
    bool journal_on = false;
};

}  // namespace vesk
