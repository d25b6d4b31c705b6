#include "engine/free_drive_pacer.h"

#include <utility>

#include "core/time.h"

namespace vesk {

namespace {

constexpr std::int64_t kMatchEveryMs = 5000;
constexpr std::int64_t kQueueSpacingMs = 1000;
constexpr std::int64_t kQueueAgeMs = 30000;

json::Value point_of(const NavFix& fix) {
    json::Object p;
    p.emplace("lat", json::Value(fix.at.lat));
    p.emplace("lng", json::Value(fix.at.lng));
    p.emplace("time_ms", json::Value(fix.time));
    if (fix.speed) p.emplace("speed", json::Value(*fix.speed));
    if (fix.course) p.emplace("course", json::Value(*fix.course));
    if (fix.accuracy) p.emplace("accuracy", json::Value(*fix.accuracy));
    return json::Value(std::move(p));
}

}  // namespace

void FreeDrive::keep(const NavFix& fix, bool good) {
    if (good && (fixes_.empty() || ms::passed(fix.time, fixes_.back().time, kQueueSpacingMs))) fixes_.push_back(fix);
    while (!fixes_.empty() && ms::sub(fix.time, fixes_.front().time) > kQueueAgeMs) fixes_.pop_front();
}

bool FreeDrive::match_due(std::int64_t time, bool on_road, bool road_exists) {
    if (!asked_at_) {
        if (!on_road && road_exists) road_left_asked_ = true;
        return true;
    }
    if (on_road || !road_exists || road_left_asked_) return ms::passed(time, *asked_at_, kMatchEveryMs);
    // Just left the matched road: ask at once, then keep the pace.
    road_left_asked_ = true;
    return true;
}

std::optional<json::Value> FreeDrive::ask(std::int64_t time, const std::optional<std::string>& session) {
    if (fixes_.size() < 2) return std::nullopt;
    asked_at_ = time;
    json::Array points;
    points.reserve(fixes_.size());
    for (const NavFix& fix : fixes_) points.push_back(point_of(fix));
    json::Object body;
    body.emplace("points", json::Value(std::move(points)));
    body.emplace("costing", json::Value(params_.costing));
    body.emplace("language", json::Value(params_.language));
    body.emplace("units", json::Value(params_.units));
    // The host's extra members win over ours; the session wins over both.
    for (const auto& [key, value] : params_.extra) body.insert_or_assign(key, value);
    if (session) body.insert_or_assign("session", json::Value(*session));
    return json::Value(std::move(body));
}

}  // namespace vesk
