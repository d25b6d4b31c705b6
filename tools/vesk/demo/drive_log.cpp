/*
 * Turns the engine's events into timed narration lines and keeps the counts that the closing
 * summary prints. Call know_stops with the trip's start parameters before any events arrive, so
 * arrivals and reports can name stops by their place in the trip. tell sends each event type to
 * its own line, or to the progress, announcement and report formatters. progress keeps state from
 * one event to the next: the last road it named, and a stretch of estimated positions that it
 * tells once when the stretch begins and once when GPS returns. Every line goes through say, which
 * prints nothing when quiet, although the tallies still count.
 */
#include "vesk/demo/drive_log.h"

#include <algorithm>
#include <iostream>
#include <string_view>

namespace vesk::tool {

namespace {

// Returns a shared empty Value when the key is absent, so callers can pass a reference on without
// a null check; the static outlives every caller.
const Value& member(const Value& v, std::string_view key) {
    static const Value none;
    const Value* m = v.find(key);
    return m ? *m : none;
}

}  // namespace

void DriveLog::say(const std::string& line) const {
    if (quiet_) return;
    // now_ refers to the host's clock, so each line is stamped with the moment it is said, counted
    // from start_.
    std::cout << "[" << clock_text(now_ - start_) << "] " << line << '\n';
}

void DriveLog::know_stops(const Value& start_params) {
    const Value* stops = start_params.find("stops");
    // A missing or non-array "stops" leaves both lists empty; arrivals then get no "stop k of n",
    // and reports fall back to "stop k".
    if (!stops || !stops->as_array()) return;
    for (const Value& s : *stops->as_array()) {
        // The name falls back from extra.name to the id, then to "stop". Ids are pushed in the
        // same order, with empty ones where an id is absent, so index k in both vectors is the
        // same stop.
        stop_names_.push_back(str_or(path_of(s, {"extra", "name"}), str_or(s.find("id"), "stop")));
        stop_ids_.push_back(str_or(s.find("id"), ""));
    }
}

void DriveLog::asked_route(std::uint64_t id, const std::string& purpose, const std::string& reason) {
    ++tally_.route_requests;
    // Any purpose other than the two checked here, including an empty one, is told as the request
    // for the whole trip.
    if (purpose == "traffic_check") say("checking the traffic on the route ahead (request " + std::to_string(id) + ")");
    else if (purpose == "reroute") say("asking for a new route: " + reason + " (request " + std::to_string(id) + ")");
    else say("asking the routing service for the trip (request " + std::to_string(id) + ")");
}

void DriveLog::tell(const std::string& type, const Value& ev, const Value* progress) {
    // Only the event's "progress" member is passed on; when it is absent, progress() sees an empty
    // value and treats the position as a real fix.
    if (type == "progress") return this->progress(member(ev, "progress"));
    if (type == "reroute") {
        ++tally_.reroutes;
        say("new route taken (" + str_or(ev.find("reason"), "?") + ")");
        return;
    }
    if (type == "announcement") return announcement(member(ev, "announcement"), progress);
    if (type == "approach") {
        say("approaching " + stop_name(ev.find("stop")) + ", " + distance_text(num_or(ev.find("distance_m"), kNaN)) + " to go");
        return;
    }
    if (type == "arrive") {
        ++tally_.arrivals;
        const std::string id = str_or(path_of(ev, {"stop", "id"}), "");
        const auto k = std::find(stop_ids_.begin(), stop_ids_.end(), id);
        // The number is the 1-based index of the first stop with this id: an id matching the third
        // of four stops gives "(stop 3 of 4)". An arrival without an id is looked up as "", so it
        // matches the first stop that had no id.
        say("ARRIVED at " + stop_name(ev.find("stop")) +
            (k == stop_ids_.end() ? std::string()
                                  : " (stop " + std::to_string(k - stop_ids_.begin() + 1) + " of " +
                                        std::to_string(stop_ids_.size()) + ")"));
        return;
    }
    if (type == "left_unfinished") {
        say("left " + stop_name(ev.find("stop")) + " unfinished");
        return;
    }
    if (type == "speeding") {
        ++tally_.speeding;
        say("SPEEDING: " + fmt("%.0f", num_or(ev.find("speed_kph"), kNaN)) + " km/h where " +
            fmt("%.0f", num_or(ev.find("limit_kph"), kNaN)) + " km/h is allowed");
        return;
    }
    if (type == "speeding_ended") {
        say("back within the speed limit");
        return;
    }
    if (type == "connection") {
        const Value* on = ev.find("online");
        // Only an explicit boolean true counts as reachable; a missing or non-boolean "online" is
        // told as unreachable.
        say(on && on->as_bool() && *on->as_bool() ? "routing service reachable again" : "routing service unreachable");
        return;
    }
    if (type == "return_to_route") {
        say("way back to the route: " + distance_text(num_or(ev.find("distance_m"), kNaN)) + " at " +
            fmt("%.0f", num_or(ev.find("bearing_deg"), kNaN)) + " degrees");
        return;
    }
    if (type == "faster_route") {
        say("a faster route saves " + duration_text(num_or(ev.find("saves_s"), kNaN)));
        return;
    }
    if (type == "report") return report(member(ev, "body"));
    // Types not listed here are dropped without a line.
    if (type == "error") say("engine error: " + str_or(ev.find("message"), "?"));
}

void DriveLog::progress(const Value& p) {
    // The position counts as estimated only when "estimated" is present and boolean true.
    const bool estimated = p.find("estimated") && p.find("estimated")->as_bool() && *p.find("estimated")->as_bool();
    const Value* point = path_of(p, {"snapped", "point"});
    const Point snapped{num_or(point ? point->find("lng") : nullptr, kNaN), num_or(point ? point->find("lat") : nullptr, kNaN)};
    // A line is said only when the road name changes. A progress without road_name keeps the
    // remembered road.
    if (const Value* road = p.find("road_name"); road && road->as_string() && *road->as_string() != road_name_) {
        road_name_ = *road->as_string();
        say("on " + road_name_ + ", limit " + fmt("%.0f", num_or(p.find("speed_limit_kph"), kNaN)) + " km/h");
    }
    if (estimated) {
        ++tally_.estimated;
        // The first estimate of a stretch records where it began and resets the count.
        if (!estimating_) {
            estimating_ = true;
            run_estimates_ = 0;
            estimate_from_ = num_or(p.find("along_leg_m"), kNaN);
            say("no GPS fix: position estimated along the route from " +
                distance_text(estimate_from_) + " into the leg");
        }
        ++run_estimates_;
        last_estimate_ = snapped;
        last_estimate_along_ = num_or(p.find("along_leg_m"), kNaN);
    } else if (estimating_) {
        estimating_ = false;
        say("GPS back: " + std::to_string(run_estimates_) + " estimated positions covered " +
            distance_text(last_estimate_along_ - estimate_from_) + "; the first fix lies " +
            distance_text(distance_m(last_estimate_, snapped)) + " from the last estimate");
    }
}

void DriveLog::announcement(const Value& a, const Value* progress) {
    ++tally_.announcements;
    const std::string kind = str_or(a.find("kind"), "?");
    // Alert and pre texts of the next maneuver are said at a distance from it.
    std::string where;
    // The distance prefix is added only for a non-post text of the maneuver right after the
    // current one on the same leg. For example, progress at leg 0, maneuver 3 and an announcement
    // for leg 0, maneuver 4 give "in <to_next_maneuver_m>: ". The defaults -1 and -2 keep a leg
    // missing from both sides from matching.
    if (progress && kind != "post" && num_or(a.find("leg"), -1) == num_or(progress->find("leg"), -2) &&
        num_or(a.find("maneuver"), -1) == num_or(progress->find("maneuver"), -2) + 1) {
        where = "in " + distance_text(num_or(progress->find("to_next_maneuver_m"), kNaN)) + ": ";
    }
    say("say (" + kind + ") " + where + "\"" + str_or(a.find("text"), "") + "\"");
}

void DriveLog::report(const Value& body) {
    ++tally_.reports;
    std::string line = "report: " + distance_text(num_or(body.find("run_left_m"), kNaN)) + " and " +
                       duration_text(num_or(body.find("run_left_s"), kNaN)) + " left";
    if (const Value* stops = body.find("stops"); stops && stops->as_array()) {
        for (const Value& s : *stops->as_array()) {
            const Value* number = s.find("stop_number");
            std::string name = "stop";
            // stop_number is a 1-based index into the stops from know_stops. An out-of-range
            // number reads "stop k", and a non-integer one leaves "stop".
            if (number && number->as_i64()) {
                const std::size_t k = static_cast<std::size_t>(*number->as_i64());
                name = k >= 1 && k <= stop_names_.size() ? stop_names_[k - 1] : "stop " + std::to_string(k);
            }
            line += "; " + name + " in " + duration_text(num_or(s.find("drive_s"), kNaN));
        }
    }
    if (const Value* e = body.find("estimated"); e && e->as_bool() && *e->as_bool()) line += " (estimated)";
    say(line);
}

std::string DriveLog::stop_name(const Value* stop) const {
    // A null or absent stop means the leg's own end rather than a named stop.
    if (!stop || stop->is_null()) return "the end of the leg";
    if (const Value* name = path_of(*stop, {"extra", "name"}); name && name->as_string()) return *name->as_string();
    return str_or(stop->find("id"), "a stop");
}

void DriveLog::summary(double driven_m) const {
    std::cout << "\nSummary\n";
    std::cout << "  distance driven   " << fmt("%.2f", driven_m / 1000.0) << " km\n";
    // The clock counts milliseconds, so an elapsed 90000 is shown as 90 seconds.
    std::cout << "  time              " << duration_text(static_cast<double>(now_ - start_) / 1000.0) << "\n";
    std::cout << "  announcements     " << tally_.announcements << "\n";
    std::cout << "  reroutes          " << tally_.reroutes << " (route requests: " << tally_.route_requests << ")\n";
    std::cout << "  arrivals          " << tally_.arrivals << " of " << stop_names_.size() << " stops\n";
    std::cout << "  estimated places  " << tally_.estimated << "\n";
    std::cout << "  speeding warnings " << tally_.speeding << "\n";
    std::cout << "  reports           " << tally_.reports << "\n";
    std::cout << "  map matches       " << tally_.match_requests << "\n";
}

}  // namespace vesk::tool
