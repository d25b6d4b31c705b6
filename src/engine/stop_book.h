// The stops of a trip and where the vehicle is among them: the stops in trip
// order (those before the current leg are behind the vehicle), the stops
// taken off the trip, the state of every stop, and the stops already
// approached on the current route. The controller decides when things
// happen; the book keeps the lists consistent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "core/saved_state.h"
#include "engine/id_map.h"

namespace vesk {

// Per-stop state; a stop without a track counts as pending.
struct StopTrack {
    bool left = false;  // the vehicle drove away from the stop while it was awaiting
    StopState state = StopState::Pending;
};

inline bool finished(StopState s) { return s == StopState::Done || s == StopState::Skipped; }

// What finishing stops changed.
struct FinishedStops {
    bool advanced = false;  // a stop being served went behind the vehicle
    bool removed = false;   // a stop not yet reached left the trip
};

class StopBook {
public:
    // ---- reading ----
    const std::vector<NavStop>& stops() const { return stops_; }
    // Stops taken off the trip before they were reached, or left behind by a new route.
    const std::vector<NavStop>& passed() const { return passed_; }
    std::size_t current_leg() const { return current_leg_; }
    // Whether the current leg ends at a stop.
    bool has_current() const { return current_leg_ < stops_.size(); }
    const NavStop& current() const { return stops_[current_leg_]; }
    // The stop's track, or nullptr; it lasts until the book next changes.
    const StopTrack* track(const std::string& id) const;
    StopState state(const std::string& id) const;  // pending without a track
    // The state of a stop on the trip or taken off it; nothing for an unknown id.
    std::optional<StopState> find_state(std::string_view id) const;
    // Every stop's state: those taken off first, then the trip's in order.
    std::vector<StopStatus> states() const;
    // The stops from the current leg on.
    std::vector<NavStop> ahead() const;
    bool approached(const std::string& id) const { return approached_.contains(id); }

    // ---- changing ----
    // A new trip with these stops (none for free drive): no states, nothing passed.
    void begin(std::vector<NavStop> stops);
    void set_state(const std::string& id, StopState state);  // the left flag starts again
    void mark_left(const std::string& id);
    void mark_approached(const std::string& id) { approached_.insert(id); }
    // The current leg's stop is reached: the next leg begins.
    void advance() { ++current_leg_; }
    // A new road in free drive: guidance starts again from the first leg.
    void back_to_first_leg() { current_leg_ = 0; }
    // A new route of `legs` legs whose first leg starts at the vehicle. A trip
    // without stops takes the route's (`route_stops`) when it has one per
    // leg; otherwise the stops before leg `keep` go to the passed stops, and
    // stops known to both share what only one of them carries.
    void take_route(std::vector<NavStop>& route_stops, std::size_t legs, std::size_t keep);
    // Finishes the first stop ahead carrying each id (when pending, approaching
    // or awaiting): one being served goes behind the vehicle, one not yet
    // reached to the passed stops.
    FinishedStops finish(const std::vector<std::string>& ids, StopState final_state);
    // The stops ahead become `list`: stops it leaves out are skipped (unless
    // finished) and taken off, finished ones it names are pending again.
    // Returns true when a stop was skipped.
    bool replace_ahead(std::vector<NavStop> list);
    // The stop with `id` behind the vehicle, or else among the passed stops.
    const NavStop* reopenable(const std::string& id) const;
    // Puts a finished stop back as the current leg's stop with `state`. Returns
    // where the vehicle stands (the last stop reached) when the stop was
    // behind the vehicle.
    std::optional<LngLat> reopen(const std::string& id, StopState state);

    // ---- saved state ----
    SavedStopBook saved() const;
    // Why a saved book cannot be a book (its current leg beyond its stops); empty when it can.
    static std::string unusable_because(const SavedStopBook& saved);
    static StopBook restored(SavedStopBook saved);

private:
    // What the book knows of one id: its track, and the marks one call
    // leaves on it (with that call's stamp) instead of building sets of ids
    // of its own. An entry with the default track is the same as none.
    struct IdEntry {
        StopTrack track;
        std::uint32_t listed = 0;  // named by the new list of replace_ahead
        std::uint32_t back = 0;    // brought back from the passed stops by that list
        std::uint32_t ahead = 0;   // carried by a stop ahead, in finish
        std::size_t first_ahead = 0;  // the first of those stops
    };
    // A stamp no entry carries yet.
    std::uint32_t new_stamp();
    // Erases the stops whose id carries `mark` == `stamp`, keeping the order
    // of the others; how many were erased.
    std::size_t erase_marked(std::vector<NavStop>& stops, std::uint32_t IdEntry::*mark, std::uint32_t stamp);

    std::vector<NavStop> stops_;
    std::size_t current_leg_ = 0;
    std::vector<NavStop> passed_;
    IdMap<std::string, IdEntry> ids_;
    std::uint32_t stamp_ = 0;
    std::set<std::string, std::less<>> approached_;
};

}  // namespace vesk
