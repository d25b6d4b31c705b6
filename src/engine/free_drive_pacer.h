// Free drive's own state: the recent fixes sent to map-matching and the pace
// of the requests. The controller feeds it every fix and asks it when to
// request a match and what to send; the matched road itself is the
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
#include "core/snap.h"
#include "json/value.h"

namespace vesk {

class FreeDrive {
public:
    explicit FreeDrive(FreeDriveParams params) : params_(std::move(params)) {}

    // Keeps a good fix at least a second after the last one kept, and forgets
    // those more than 30 s older than `fix`.
    void keep(const NavFix& fix, bool good);
    // Whether to ask for a match at `time`: at once the first time and when
    // the vehicle has just left the matched road, every 5 s otherwise.
    bool match_due(std::int64_t time, bool on_road, bool road_exists);
    // The body of a match request made at `time`, or nothing before two fixes are kept.
    std::optional<json::Value> ask(std::int64_t time, const std::optional<std::string>& session);
    // A new matched road: leaving it will be asked about at once again.
    void road_taken() { road_left_asked_ = false; }

    const FreeDriveParams& params() const { return params_; }
    const std::deque<NavFix>& fixes() const { return fixes_; }  // oldest first
    const std::optional<std::int64_t>& asked_at() const { return asked_at_; }

    SavedFreeDrive saved() const {
        return {params_, std::vector<NavFix>(fixes_.begin(), fixes_.end()), asked_at_, road_left_asked_};
    }
    static FreeDrive restored(SavedFreeDrive s) {
        FreeDrive f(std::move(s.params));
        f.fixes_.assign(s.fixes.begin(), s.fixes.end());
        f.asked_at_ = s.asked_at;
        f.road_left_asked_ = s.road_left_asked;
        return f;
    }

private:
    FreeDriveParams params_;
    std::deque<NavFix> fixes_;  // >= 1000 ms apart, none > 30000 ms older than the newest fix seen
    std::optional<std::int64_t> asked_at_;
    bool road_left_asked_ = false;
};

}  // namespace vesk
