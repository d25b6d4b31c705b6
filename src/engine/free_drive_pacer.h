// Free drive's own state: the recent fixes sent to map-matching and the pace
// of the requests. The controller feeds it every fix and asks it when to
// request a match and what to ask for; the matched road itself is the
// controller's route.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/params.h"
#include "core/saved_state.h"
#include "core/request.h"
#include "core/snap.h"

namespace vesk {

class FreeDrive {
public:
    explicit FreeDrive(TripSettings trip) : trip_(std::move(trip)) {}

    // Keeps a good fix at least a second after the last one kept, and forgets
    // those more than 30 s older than `fix`.
    void keep(const NavFix& fix, bool good);
    // Whether to ask for a match at `time`: at once the first time and when
    // the vehicle has just left the matched road, every 5 s otherwise.
    bool match_due(std::int64_t time, bool on_road, bool road_exists);
    // The match request made at `time`, or nothing before two fixes are kept.
    std::optional<MatchRequest> ask(std::int64_t time, const std::optional<std::string>& session);
    // A new matched road: leaving it will be asked about at once again.
    void road_taken() { road_left_asked_ = false; }

    const TripSettings& trip() const { return trip_; }
    const std::deque<NavFix>& fixes() const { return fixes_; }  // oldest first
    const std::optional<std::int64_t>& asked_at() const { return asked_at_; }

    SavedFreeDrive saved() const {
        return {FreeDriveParams{trip_}, std::vector<NavFix>(fixes_.begin(), fixes_.end()), asked_at_, road_left_asked_};
    }
    static FreeDrive restored(SavedFreeDrive s) {
        FreeDrive f(std::move(s.params.trip));
        f.fixes_.assign(s.fixes.begin(), s.fixes.end());
        f.asked_at_ = s.asked_at;
        f.road_left_asked_ = s.road_left_asked;
        return f;
    }

private:
    TripSettings trip_;  // costing, language, units and extra of the match requests
    std::deque<NavFix> fixes_;  // >= 1000 ms apart, none > 30000 ms older than the newest fix seen
    std::optional<std::int64_t> asked_at_;  // when the last match was asked
    bool road_left_asked_ = false;          // a match was asked since the vehicle left the matched road
};

}  // namespace vesk
