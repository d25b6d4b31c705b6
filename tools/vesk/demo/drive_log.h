// The sample drive's log: a line with the drive's time for what happened, the
// narration's own memory (the road it is on, a stretch without GPS), the
// tallies and the closing summary. Silent while the raw events are printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/common.h"
#include "vesk/geometry.h"

namespace vesk::tool {

struct Tally {
    int announcements = 0;
    int reroutes = 0;
    int arrivals = 0;
    int estimated = 0;  // positions the engine estimated without GPS
    int speeding = 0;
    int reports = 0;
    int route_requests = 0;
    int match_requests = 0;
};

class DriveLog {
public:
    // `now` is the host's clock, read at every line; the drive's time counts from `start`.
    DriveLog(bool quiet, const std::int64_t& now, std::int64_t start) : quiet_(quiet), now_(now), start_(start) {}

    void say(const std::string& line) const;

    // The stops of the trip, by their place in it: the host's names and ids.
    void know_stops(const Value& start_params);
    std::size_t stop_count() const { return stop_names_.size(); }

    // Tells an event the demo only reports; `progress` is the latest progress of the same call.
    void tell(const std::string& type, const Value& ev, const Value* progress);
    void asked_route(std::uint64_t id, const std::string& purpose, const std::string& reason);
    void asked_match() { ++tally_.match_requests; }

    void summary(double driven_m) const;

private:
    void progress(const Value& p);
    void announcement(const Value& a, const Value* progress);
    void report(const Value& body);
    std::string stop_name(const Value* stop) const;

    bool quiet_;
    const std::int64_t& now_;
    std::int64_t start_;
    Tally tally_;
    std::vector<std::string> stop_names_;
    std::vector<std::string> stop_ids_;

    std::string road_name_;  // the road the engine last placed the vehicle on
    // A stretch of estimated positions, told when it begins and when GPS is back.
    bool estimating_ = false;
    int run_estimates_ = 0;
    double estimate_from_ = 0;        // metres into the leg where it began
    double last_estimate_along_ = 0;  // metres into the leg of the last estimate
    Point last_estimate_;
};

}  // namespace vesk::tool
