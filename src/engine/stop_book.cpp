#include "engine/stop_book.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>
#include <utility>

namespace vesk {

namespace {

// Moves stops[i] for each i of `order` to the end of `to`, which has room for
// them. The places come in the order the host named the ids, so on long trips
// each read is a cache miss, and each write lands on memory not touched for a
// while: both are fetched a few stops ahead to overlap them.
void move_in_order(std::vector<NavStop>& stops, const std::vector<std::size_t>& order, std::vector<NavStop>& to) {
    constexpr std::size_t kAhead = 8;
    const auto fetch = [](std::uintptr_t at) {
        for (std::size_t line = 0; line < sizeof(NavStop); line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(at + line), 1);
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + kAhead < order.size()) {
            fetch(reinterpret_cast<std::uintptr_t>(&stops[order[k + kAhead]]));
            fetch(reinterpret_cast<std::uintptr_t>(to.data()) + (to.size() + kAhead) * sizeof(NavStop));
        }
        to.push_back(std::move(stops[order[k]]));
    }
}

}  // namespace

const StopTrack* StopBook::track(const std::string& id) const {
    const IdEntry* e = ids_.find(id);
    return e ? &e->track : nullptr;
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
    std::vector<StopStatus> out(passed_.size() + stops_.size());
    const auto id_of = [this](std::size_t k) -> const std::string& {
        return k < passed_.size() ? passed_[k].id : stops_[k - passed_.size()].id;
    };
    ids_.find_each(out.size(), id_of, [&](std::size_t k, std::size_t entry) {
        out[k].id = id_of(k);
        out[k].state = entry == ids_.npos ? StopState::Pending : ids_.value(entry).track.state;
    });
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
    ids_.clear();
    approached_.clear();
}

void StopBook::set_state(const std::string& id, StopState state) {
    ids_.value(ids_.emplace(id).first).track = StopTrack{false, state};
}

void StopBook::mark_left(const std::string& id) {
    if (IdEntry* e = ids_.find(id)) e->track.left = true;
}

std::uint32_t StopBook::new_stamp() {
    if (stamp_ == UINT32_MAX) {
        // Once in four billion calls: no old mark may pass for a new one.
        ids_.for_each_value([](IdEntry& e) { e.listed = e.back = e.ahead = 0; });
        stamp_ = 0;
    }
    return ++stamp_;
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
    // Each id carried by a stop ahead is marked with the first of its places
    // there; each place links to the next with the same id.
    const std::uint32_t stamp = new_stamp();
    std::vector<std::size_t> next_same(stops_.size(), kNone);
    const std::size_t last = stops_.size() - 1;
    ids_.reserve(ids_.size() + (stops_.size() - from));
    ids_.emplace_each(stops_.size() - from, [&](std::size_t k) -> const std::string& { return stops_[last - k].id; },
                      [&](std::size_t k, std::size_t entry) {
                          IdEntry& e = ids_.value(entry);
                          next_same[last - k] = e.ahead == stamp ? e.first_ahead : kNone;
                          e.ahead = stamp;
                          e.first_ahead = last - k;
                      });
    std::vector<std::size_t> to_behind;
    std::vector<std::size_t> to_passed;
    ids_.find_each(ids.size(), [&](std::size_t k) -> const std::string& { return ids[k]; },
                   [&](std::size_t, std::size_t entry) {
                       if (entry == ids_.npos) return;
                       IdEntry& e = ids_.value(entry);
                       if (e.ahead != stamp || e.first_ahead == kNone) return;
                       std::vector<std::size_t>* to = nullptr;
                       const StopState s = e.track.state;
                       if (s == StopState::Awaiting) to = &to_behind;  // being served: goes behind the vehicle
                       else if (s == StopState::Pending || s == StopState::Approaching) to = &to_passed;  // not yet reached
                       else return;
                       e.track = StopTrack{false, final_state};
                       to->push_back(e.first_ahead);
                       e.first_ahead = next_same[e.first_ahead];
                   });
    const FinishedStops outcome{!to_behind.empty(), !to_passed.empty()};
    if (!outcome.advanced && !outcome.removed) return outcome;
    std::vector<bool> leaving(stops_.size(), false);
    for (std::size_t i : to_behind) leaving[i] = true;
    for (std::size_t i : to_passed) leaving[i] = true;
    std::vector<NavStop> rebuilt;
    rebuilt.reserve(stops_.size() - to_passed.size());
    for (std::size_t i = 0; i < from; ++i) rebuilt.push_back(std::move(stops_[i]));
    move_in_order(stops_, to_behind, rebuilt);
    for (std::size_t i = from; i < stops_.size(); ++i)
        if (!leaving[i]) rebuilt.push_back(std::move(stops_[i]));
    passed_.reserve(passed_.size() + to_passed.size());
    move_in_order(stops_, to_passed, passed_);
    stops_ = std::move(rebuilt);
    current_leg_ = from + to_behind.size();
    return outcome;
}

bool StopBook::replace_ahead(std::vector<NavStop> list) {
    // One lookup per stop of the list, per stop ahead and per stop passed;
    // the sets of ids listed and brought back are marks on the entries.
    const std::uint32_t stamp = new_stamp();
    const std::size_t behind = std::min(current_leg_, stops_.size());
    ids_.reserve(ids_.size() + list.size() + (stops_.size() - behind));
    std::vector<std::size_t> entry_of(list.size());
    ids_.emplace_each(list.size(), [&](std::size_t k) -> const std::string& { return list[k].id; },
                      [&](std::size_t k, std::size_t entry) {
                          entry_of[k] = entry;
                          ids_.value(entry).listed = stamp;
                      });

    bool skipped = false;
    // Stops ahead that the new list leaves out.
    ids_.emplace_each(stops_.size() - behind, [&](std::size_t k) -> const std::string& { return stops_[behind + k].id; },
                      [&](std::size_t k, std::size_t entry) {
                          IdEntry& e = ids_.value(entry);
                          if (e.listed == stamp) return;
                          if (!finished(e.track.state)) {
                              e.track = StopTrack{false, StopState::Skipped};
                              skipped = true;
                          }
                          passed_.push_back(std::move(stops_[behind + k]));
                      });
    // Finished stops that the new list brings back are on the trip again.
    bool any_back = false;
    for (std::size_t entry : entry_of) {
        IdEntry& e = ids_.value(entry);
        if (!finished(e.track.state)) continue;
        e.track = StopTrack{false, StopState::Pending};
        e.back = stamp;
        any_back = true;
    }
    if (any_back) erase_marked(passed_, &IdEntry::back, stamp);
    stops_.resize(behind);
    const std::size_t removed = erase_marked(stops_, &IdEntry::listed, stamp);
    current_leg_ = current_leg_ > removed ? current_leg_ - removed : 0;
    stops_.insert(stops_.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    return skipped;
}

std::size_t StopBook::erase_marked(std::vector<NavStop>& stops, std::uint32_t IdEntry::*mark, std::uint32_t stamp) {
    std::size_t kept = 0;
    ids_.find_each(stops.size(), [&](std::size_t k) -> const std::string& { return stops[k].id; },
                   [&](std::size_t k, std::size_t entry) {
                       if (entry != ids_.npos && ids_.value(entry).*mark == stamp) return;
                       if (kept != k) stops[kept] = std::move(stops[k]);
                       ++kept;
                   });
    const std::size_t erased = stops.size() - kept;
    stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(kept), stops.end());
    return erased;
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

SavedStopBook StopBook::saved() const {
    SavedStopBook out;
    out.stops = stops_;
    out.current_leg = current_leg_;
    out.passed = passed_;
    ids_.for_each([&](const std::string& id, const IdEntry& e) {
        if (e.track.state != StopState::Pending || e.track.left) out.tracks.push_back({id, e.track.state, e.track.left});
    });
    out.approached.assign(approached_.begin(), approached_.end());
    return out;
}

std::string StopBook::unusable_because(const SavedStopBook& saved) {
    if (saved.current_leg > saved.stops.size())
        return "the current leg " + std::to_string(saved.current_leg) + " lies beyond the " +
               std::to_string(saved.stops.size()) + " stops";
    return {};
}

StopBook StopBook::restored(SavedStopBook saved) {
    StopBook book;
    book.stops_ = std::move(saved.stops);
    book.current_leg_ = saved.current_leg;
    book.passed_ = std::move(saved.passed);
    for (const SavedStopBook::Track& t : saved.tracks)
        book.ids_.value(book.ids_.emplace(t.id).first).track = StopTrack{t.left, t.state};
    for (std::string& id : saved.approached) book.approached_.insert(std::move(id));
    return book;
}

}  // namespace vesk
