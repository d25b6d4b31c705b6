/*
 * Keeps a short window of good fixes for map-matching and paces the match requests. keep adds a
 * good fix no sooner than 1 s after the last one kept, and drops fixes more than 30 s older than
 * the incoming one. match_due answers at once the first time and on leaving the road, then every 5
 * s.
 */
#include "engine/free_drive_pacer.h"

#include <utility>
#include <vector>

#include "core/time.h"

namespace vesk {

namespace {

constexpr std::int64_t kMatchEveryMs = 5000;
constexpr std::int64_t kQueueSpacingMs = 1000;
constexpr std::int64_t kQueueAgeMs = 30000;

}  // namespace

void FreeDrive::keep(const NavFix& fix, bool good) {
    // Any fix, good or not, prunes old ones. A good fix 900 ms after the last kept one is not
    // added.
    if (good && (fixes_.empty() || ms::passed(fix.time, fixes_.back().time, kQueueSpacingMs))) fixes_.push_back(fix);
    while (!fixes_.empty() && ms::sub(fix.time, fixes_.front().time) > kQueueAgeMs) fixes_.pop_front();
}

bool FreeDrive::match_due(std::int64_t time, bool on_road, bool road_exists) {
    if (!asked_at_) {
        // A first ask made while already off a known road counts as the leaving ask.
        if (!on_road && road_exists) road_left_asked_ = true;
        return true;
    }
    if (on_road || !road_exists || road_left_asked_) return ms::passed(time, *asked_at_, kMatchEveryMs);
    // Just left the matched road: ask at once, then keep the pace.
    road_left_asked_ = true;
    return true;
}

std::optional<MatchRequest> FreeDrive::ask(std::int64_t time, const std::optional<std::string>& session) {
    // asked_at_ stays unset, so the next match_due answers true again.
    if (fixes_.size() < 2) return std::nullopt;
    asked_at_ = time;
    return MatchRequest{std::vector<NavFix>(fixes_.begin(), fixes_.end()), trip_, session};
}

}  // namespace vesk
