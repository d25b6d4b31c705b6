#include "engine/stop_book.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace vesk {

const StopTrack* StopBook::track(const std::string& id) const {
    auto it = tracks_.find(id);
    return it == tracks_.end() ? nullptr : &it->second;
}

StopState StopBook::state(const std::string& id) const {
    const StopTrack* t = track(id);
    return t ? t->state : StopState::Pending;
}

std::optional<StopState> StopBook::find_state(std::string_view id) const {
    for (const auto& s : stops_)
        if (s.id == id) return state(s.id);
    for (const auto& s : passed_)
        if (s.id == id) return state(s.id);
    return std::nullopt;
}

std::vector<StopStatus> StopBook::states() const {
    std::vector<StopStatus> out;
    out.reserve(passed_.size() + stops_.size());
    for (const auto& s : passed_) out.push_back(StopStatus{s.id, state(s.id)});
    for (const auto& s : stops_) out.push_back(StopStatus{s.id, state(s.id)});
    return out;
}

std::vector<NavStop> StopBook::ahead() const {
    const std::size_t from = std::min(current_leg_, stops_.size());
    return std::vector<NavStop>(stops_.begin() + static_cast<std::ptrdiff_t>(from), stops_.end());
}

void StopBook::begin(std::vector<NavStop> stops) {
    stops_ = std::move(stops);
    current_leg_ = 0;
    passed_.clear();
    tracks_.clear();
    approached_.clear();
}

void StopBook::set_state(const std::string& id, StopState state) { tracks_[id] = StopTrack{false, state}; }

void StopBook::mark_left(const std::string& id) {
    if (auto it = tracks_.find(id); it != tracks_.end()) it->second.left = true;
}

void StopBook::take_route(std::vector<NavStop>& route_stops, std::size_t legs, std::size_t keep) {
    if (stops_.empty() && route_stops.size() == legs) {
        stops_ = route_stops;
    } else {
        const std::size_t behind = std::min(keep, stops_.size());
        const auto cut = stops_.begin() + static_cast<std::ptrdiff_t>(behind);
        passed_.insert(passed_.end(), std::make_move_iterator(stops_.begin()), std::make_move_iterator(cut));
        stops_.erase(stops_.begin(), cut);
        if (!stops_.empty() && route_stops.size() == stops_.size()) {
            for (std::size_t i = 0; i < stops_.size(); ++i) {
                NavStop& mine = stops_[i];
                NavStop& theirs = route_stops[i];
                if (mine.approach && !theirs.approach)
                    theirs.approach = mine.approach;
                else if (!mine.approach && theirs.approach)
                    mine.approach = theirs.approach;
                if (theirs.extra.empty() && !mine.extra.empty()) theirs.extra = mine.extra;
            }
        }
    }
    approached_.clear();
    current_leg_ = 0;
}

FinishedStops StopBook::finish(const std::vector<std::string>& ids, StopState final_state) {
    // Each id finishes the first stop ahead that carries it. A finished stop
    // leaves the stops ahead, which keep their order: one being served goes
    // behind the vehicle (after the stops already there), one not yet reached
    // goes to the passed stops. So every id is looked up in an index of the
    // stops ahead, and the list is rebuilt once at the end.
    const std::size_t from = std::min(current_leg_, stops_.size());
    constexpr std::size_t kNone = SIZE_MAX;
    // id -> the first of its places still ahead; each place links to the next with the same id.
    std::unordered_map<std::string_view, std::size_t> first_place;
    first_place.reserve(ids.size());
    for (const std::string& id : ids) first_place.try_emplace(id, kNone);
    std::vector<std::size_t> next_same(stops_.size(), kNone);
    for (std::size_t i = stops_.size(); i > from; --i) {
        if (auto it = first_place.find(stops_[i - 1].id); it != first_place.end()) {
            next_same[i - 1] = it->second;
            it->second = i - 1;
        }
    }
    std::vector<std::size_t> to_behind;
    std::vector<std::size_t> to_passed;
    for (const std::string& id : ids) {
        std::size_t& place = first_place.find(id)->second;
        if (place == kNone) continue;
        const StopState s = state(id);
        if (s == StopState::Awaiting) {
            set_state(id, final_state);
            to_behind.push_back(place);
            place = next_same[place];
        } else if (s == StopState::Pending || s == StopState::Approaching) {
            // Finished before it was reached.
            set_state(id, final_state);
            to_passed.push_back(place);
            place = next_same[place];
        }
    }
    const FinishedStops outcome{!to_behind.empty(), !to_passed.empty()};
    if (!outcome.advanced && !outcome.removed) return outcome;
    std::vector<bool> leaving(stops_.size(), false);
    for (std::size_t i : to_behind) leaving[i] = true;
    for (std::size_t i : to_passed) leaving[i] = true;
    std::vector<NavStop> rebuilt;
    rebuilt.reserve(stops_.size() - to_passed.size());
    for (std::size_t i = 0; i < from; ++i) rebuilt.push_back(std::move(stops_[i]));
    for (std::size_t i : to_behind) rebuilt.push_back(std::move(stops_[i]));
    for (std::size_t i = from; i < stops_.size(); ++i)
        if (!leaving[i]) rebuilt.push_back(std::move(stops_[i]));
    passed_.reserve(passed_.size() + to_passed.size());
    for (std::size_t i : to_passed) passed_.push_back(std::move(stops_[i]));
    stops_ = std::move(rebuilt);
    current_leg_ = from + to_behind.size();
    return outcome;
}

bool StopBook::replace_ahead(std::vector<NavStop> list) {
    std::unordered_set<std::string_view> listed;
    listed.reserve(list.size());
    for (const NavStop& s : list) listed.insert(s.id);
    const std::size_t behind = std::min(current_leg_, stops_.size());

    bool skipped = false;
    // Stops ahead that the new list leaves out. Each id is looked up once: on
    // long lists the lookups are most of the cost.
    for (std::size_t i = behind; i < stops_.size(); ++i) {
        NavStop& stop = stops_[i];
        if (listed.contains(stop.id)) continue;
        const auto it = tracks_.find(stop.id);
        if (it == tracks_.end()) {
            tracks_.emplace(stop.id, StopTrack{false, StopState::Skipped});
            skipped = true;
        } else if (!finished(it->second.state)) {
            it->second = StopTrack{false, StopState::Skipped};
            skipped = true;
        }
        passed_.push_back(std::move(stop));
    }
    // Finished stops that the new list brings back are on the trip again.
    std::unordered_set<std::string_view> back;
    for (const NavStop& stop : list) {
        const auto it = tracks_.find(stop.id);
        if (it == tracks_.end() || !finished(it->second.state)) continue;
        it->second = StopTrack{false, StopState::Pending};
        if (back.empty()) back.reserve(list.size());
        back.insert(stop.id);
    }
    if (!back.empty()) std::erase_if(passed_, [&back](const NavStop& s) { return back.contains(s.id); });
    stops_.resize(behind);
    const std::size_t removed = std::erase_if(stops_, [&](const NavStop& s) { return listed.contains(s.id); });
    current_leg_ = current_leg_ > removed ? current_leg_ - removed : 0;
    stops_.insert(stops_.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    return skipped;
}

const NavStop* StopBook::reopenable(const std::string& id) const {
    const std::size_t behind = std::min(current_leg_, stops_.size());
    for (std::size_t k = 0; k < behind; ++k)
        if (stops_[k].id == id) return &stops_[k];
    for (const NavStop& s : passed_)
        if (s.id == id) return &s;
    return nullptr;
}

std::optional<LngLat> StopBook::reopen(const std::string& id, StopState reopened) {
    set_state(id, reopened);
    const std::size_t behind = std::min(current_leg_, stops_.size());
    std::size_t k = 0;
    while (k < behind && stops_[k].id != id) ++k;
    if (k < behind) {
        // The last stop passed is where the vehicle stands.
        const LngLat vehicle = stops_[behind - 1].at;
        std::rotate(stops_.begin() + static_cast<std::ptrdiff_t>(k),
                    stops_.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                    stops_.begin() + static_cast<std::ptrdiff_t>(behind));
        current_leg_ = behind - 1;
        return vehicle;
    }
    auto it = std::find_if(passed_.begin(), passed_.end(), [&](const NavStop& s) { return s.id == id; });
    if (it == passed_.end()) return std::nullopt;
    NavStop stop = *it;
    std::erase_if(passed_, [&](const NavStop& s) { return s.id == id; });
    const std::size_t at = std::min(current_leg_, stops_.size());
    stops_.insert(stops_.begin() + static_cast<std::ptrdiff_t>(at), std::move(stop));
    return std::nullopt;
}

}  // namespace vesk
