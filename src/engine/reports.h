// Reports: whether the host gets "report" events for a trip whose stops the
// service keeps, when the next one is due, and what it says; and the service's
// choice about sharing speed samples, which outranks the host's option.
#pragma once

#include <cstdint>
#include <optional>

#include "core/progress.h"
#include "core/route.h"
#include "core/saved_state.h"
#include "engine/stop_book.h"
#include "json/value.h"

namespace vesk {

class Reports {
public:
    // A new trip's first route: reports run when the service keeps its stops.
    void begin(bool on) { on_ = on; }
    // The service asked for no more reports (they may come back with the next trip).
    void silence() { on_ = false; }
    // The host switched reports off.
    void switch_off() {
        on_ = false;
        stops_changed_ = false;
    }
    // A change of the stops or the route is reported at the next call, whatever the pace.
    void stops_changed() { stops_changed_ = true; }
    // Whether a report is due at `now`: reports on and a change, the first one, or `every_ms` since the last.
    bool due(std::int64_t now, std::int64_t every_ms) const;
    void sent(std::int64_t now) {
        stops_changed_ = false;
        last_ = now;
    }
    bool on() const { return on_; }

    // The service's word on sharing speed samples, kept for the session.
    void service_shares(bool share) { share_override_ = share; }
    bool sharing(bool host_option) const { return share_override_ ? *share_override_ : host_option; }
    const std::optional<bool>& share_override() const { return share_override_; }

    // A session ends: nothing is kept.
    void reset() { *this = Reports(); }

    SavedReports saved() const { return {on_, stops_changed_, last_, share_override_}; }
    static Reports restored(const SavedReports& s) {
        Reports r;
        r.on_ = s.on;
        r.stops_changed_ = s.stops_changed;
        r.last_ = s.last;
        r.share_override_ = s.share_override;
        return r;
    }

private:
    bool on_ = false;
    bool stops_changed_ = false;
    std::optional<std::int64_t> last_;
    std::optional<bool> share_override_;
};

// The body of a "report" at `now`: the stops ahead not yet finished, with
// their drive times from `progress` when it is on the current leg of this
// route (nullptr when not: counted as if at the leg's start). Nothing when no
// stop is left to report.
std::optional<json::Value> report_body(const NavRoute& route, const StopBook& stops, const NavProgress* progress,
                                       std::int64_t now);

}  // namespace vesk
