// What a picture of a drive shows, gathered from the calls a host made on one
// engine and the event arrays they returned. The recorder sees each call in
// the form the journal writes it ({"call":"fix","at":{..},"time":..}), so the
// sample drive and a replayed journal fill it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "vesk/geometry.h"

namespace vesk::picture {

using tool::Point;

struct StopMark {
    std::string id;
    std::string name;      // the host's name of the stop ("extra"."name"), else its id
    std::int64_t number;   // the host's stop number, else its place in the trip
    Point at;
    std::optional<double> arrive_m;          // the stop's own arrival radius
    std::optional<std::int64_t> arrived_ms;  // since the first time of the drive
};

// A named street of a leg: its shape points from `begin` to `end`.
struct Street {
    std::string name;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct LegLine {
    std::vector<Point> shape;
    std::optional<std::size_t> stop;  // index into Drive::stops of the stop it ends at
    double length_m = 0;
    std::vector<Street> streets;
    std::vector<std::pair<std::size_t, std::size_t>> tunnels;  // shape index stretches
};

struct RouteLine {
    std::vector<LegLine> legs;
    std::int64_t time_ms = 0;
    std::string reason;  // why it replaced the route before it; empty for a trip's first
    // A route replaced by a later one: the legs before `leg_at_replace` were
    // driven, that leg was left at `cut` (segment `cut_seg`), the rest never.
    bool replaced = false;
    std::size_t leg_at_replace = 0;
    std::optional<std::size_t> cut_seg;
    Point cut;
};

struct Fix {
    Point at;
    std::int64_t time_ms = 0;
    std::optional<double> off_m;  // its distance from the route, when the engine placed it
};

// Consecutive positions the engine reported, measured or estimated alike.
struct Trace {
    bool estimated = false;
    std::optional<Point> joined_from;  // the last position of the trace before, for continuity
    std::vector<Point> points;
};

struct Spoken {
    Point at;
    std::int64_t time_ms = 0;
    std::string kind;
    std::string text;
};

struct OffRoute {
    std::vector<Point> fixes;  // from the fix that was found off the route
    std::int64_t time_ms = 0;
};

struct Reroute {
    Point at;
    std::int64_t time_ms = 0;
    std::string reason;
};

struct Road {
    std::vector<Point> shape;
    std::string name;
};

// Something the engine said or did that a person watching the drive would
// note, in the order it happened: the numbered list beside the map.
struct Happening {
    enum class Kind { Said, Arrived, Speeding, Off, Route, Gps, Other };
    Kind kind = Kind::Other;
    std::int64_t time_ms = 0;
    std::optional<Point> at;
    std::string text;
};

// Speed against the limit along the drive's time.
struct SpeedSample {
    std::int64_t time_ms = 0;
    std::optional<double> speed_kph;  // the fix's speed
    std::optional<double> limit_kph;  // the limit where the engine placed it
    bool estimated = false;           // no fix: the position was carried on
};

struct Drive {
    std::optional<Point> start;
    std::vector<StopMark> stops;
    std::vector<RouteLine> routes;
    std::vector<Road> roads;
    std::vector<Fix> fixes;
    std::vector<Trace> traces;
    std::vector<Spoken> spoken;
    std::vector<OffRoute> off_route;
    std::vector<Reroute> reroutes;
    std::vector<Happening> happenings;
    std::vector<SpeedSample> speeds;
    std::vector<std::pair<std::int64_t, std::int64_t>> speeding;  // warnings in force, from .. to
    std::vector<std::vector<Point>> speeding_paths;              // where the vehicle was meanwhile
    double arrive_m = 50;  // the arrival radius of stops without their own
    std::int64_t end_ms = 0;  // the last time of the drive
};

class Recorder {
public:
    // The session's options (the journal's snapshot line has them), for the arrival radius.
    void options(const json::Value& options);
    // One call (journal form, "call" naming it) and the events it returned.
    void record(const json::Value& call, const json::Value& events);
    const Drive& drive() const { return drive_; }

private:
    void add_stop(const json::Value& stop);
    void add_road(const json::Value& answer);
    void take_route(const json::Value& route);
    void place(Point p, bool estimated);
    void end_session();
    void happened(Happening::Kind kind, std::optional<Point> at, std::string text);
    std::string stop_words(const json::Value* stop) const;
    std::int64_t since_start() const { return t0_ ? now_ - *t0_ : 0; }
    std::optional<Point> last_place() const;

    Drive drive_;
    std::optional<std::int64_t> t0_;
    std::int64_t now_ = 0;
    std::optional<Point> last_fix_;
    bool fixed_now_ = false;         // the call being recorded added a fix
    std::optional<Point> last_snapped_;
    bool in_session_trace_ = false;  // the next position joins the last trace's end
    bool routed_ = false;            // drive_.routes.back() is the route in use
    bool progressed_ = false;        // a progress was placed on the route in use
    std::size_t last_leg_ = 0;
    std::size_t last_seg_ = 0;
    Point last_on_route_;
    bool off_ = false;               // an off-route episode is open
    bool off_by_return_ = false;     // ... found by a way back to the route (offline)
    bool speeding_ = false;          // a speeding warning is in force
    bool estimating_ = false;        // the last position placed was carried on
};

}  // namespace vesk::picture
