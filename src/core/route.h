// The in-memory trip: routes as answered by the routing service, their legs
// and maneuvers, the stops of the trip and their states. The answers are read
// by wire/route_answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/heap_optional.h"
#include "json/value.h"

namespace vesk {

struct NavManeuver {
    std::int64_t type = 0;
    std::string instruction;
    std::optional<std::string> verbal_alert;
    std::optional<std::string> verbal_pre;
    std::optional<std::string> verbal_post;
    std::optional<std::string> verbal_succinct;
    std::uint64_t begin_shape_index = 0;
    std::uint64_t end_shape_index = 0;
    double length_m = 0.0;
    double time_s = 0.0;
    std::vector<std::string> street_names;
    std::optional<double> bearing_after;
    std::optional<json::Value> lanes;
    std::optional<json::Value> sign;

    bool operator==(const NavManeuver&) const = default;
};

// Stretches of a leg's shape by shape index; indexes are not checked against the
// shape and are kept as read (64-bit on every target, like maneuver shape indexes).
struct SpeedLimitStretch {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::optional<double> limit;  // km/h; absent = unknown
    bool operator==(const SpeedLimitStretch&) const = default;
};
struct TunnelStretch {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool operator==(const TunnelStretch&) const = default;
};
struct NameStretch {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::string name;
    bool operator==(const NameStretch&) const = default;
};

// A run of a leg's shape as the snapper judges it before reading its points:
// block b covers the segments from shape point b * kShapeBlock up to point
// min((b + 1) * kShapeBlock, size - 1).
inline constexpr std::size_t kShapeBlock = 8;
struct ShapeBlock {
    // The box of the block's points, each bound taken in point order with
    // std::min / std::max from the first point's value (a NaN point after the
    // first is passed over; a NaN first point makes the bound NaN).
    double lat_lo = 0.0;
    double lat_hi = 0.0;
    double lng_lo = 0.0;
    double lng_hi = 0.0;
    double cum_first = 0.0;  // cum of the block's first point
    // The largest cum of the points after the first but the block's last
    // (NaN entries passed over; -infinity when there are none).
    double cum_inner_max = 0.0;
    bool operator==(const ShapeBlock&) const = default;
};
// The block record of shape[from .. to] (the box over those points, cum of
// `from`, the largest cum of from + 1 .. to - 1).
ShapeBlock shape_block(const std::vector<LngLat>& shape, const std::vector<double>& cum, std::size_t from,
                       std::size_t to);

// A point placed at a distance along a leg.
struct LegPlace {
    LngLat point;
    std::size_t seg = 0;   // shape segment from point seg to seg + 1
    double bearing = 0.0;  // that segment's initial bearing, degrees
};

struct NavLeg {
    std::vector<LngLat> shape;
    std::vector<double> cum;  // metres from the first shape point, one per shape point
    std::vector<NavManeuver> maneuvers;
    double length_m = 0.0;  // as given by the routing service
    double time_s = 0.0;
    std::vector<SpeedLimitStretch> speed_limits;
    std::vector<TunnelStretch> tunnels;
    std::vector<NameStretch> names;
    bool has_toll = false;
    bool has_highway = false;
    bool has_ferry = false;

    // Derived by make / index_maneuvers, never written as JSON.
    // Entry f: sum of time_s of all maneuvers after f (added in driving order).
    std::vector<double> maneuver_time_after;
    // True when begin_shape_index never decreases along the maneuvers.
    bool maneuvers_sorted = true;
    // Entry f: begin_shape_index of maneuver f, side by side, so that finding
    // the maneuver of a segment reads a few lines instead of whole maneuvers.
    std::vector<std::uint64_t> maneuver_begins;
    // One record per kShapeBlock segments (shape_block), kept with the route
    // so that the snapper's window scan reads a few bytes a block instead of
    // its points; empty for a leg not made by make (the snapper then works
    // the records out itself). A leg whose shape or cum is changed after make
    // clears it.
    std::vector<ShapeBlock> shape_blocks;

    // Owns the shape and maneuvers; computes cum and the derived fields;
    // stretch lists empty, flags false.
    static NavLeg make(std::vector<LngLat> shape, std::vector<NavManeuver> maneuvers, double length_m,
                       double time_s);

    // Recomputes the derived maneuver fields (after changing `maneuvers` by hand).
    void index_maneuvers();

    // Geometric length: the last cum entry, 0 when there is none.
    double length() const { return cum.empty() ? 0.0 : cum.back(); }

    // Position, segment and bearing at x metres along the leg (x clamped to the leg).
    LegPlace place_at(double x) const;

    // Index of the last maneuver whose begin_shape_index <= seg; 0 when none.
    std::size_t maneuver_at(std::size_t seg) const;

    // Sum of time_s of the maneuvers after f (0 for the last one or beyond).
    double time_after(std::size_t f) const;

    bool operator==(const NavLeg&) const = default;
};

struct NavStop {
    std::string id;
    LngLat at;
    std::vector<std::int64_t> order_ids;
    std::optional<std::int64_t> stop_number;
    bool is_end = false;
    std::optional<double> approach_m;
    std::optional<double> arrive_m;
    HeapOptional<json::Value> approach;  // rarely given: kept off the stop itself
    json::Object extra;

    bool operator==(const NavStop&) const = default;
};

enum class StopState { Pending, Approaching, Awaiting, Done, Skipped };
std::string_view to_text(StopState state);

struct StopStatus {
    std::string id;
    StopState state = StopState::Pending;
    bool operator==(const StopStatus&) const = default;
};

struct NavRoute {
    std::vector<NavLeg> legs;
    double length_m = 0.0;
    double time_s = 0.0;
    std::optional<json::Object> traffic;
    std::string language = "en-US";
    std::vector<NavStop> stops;
    std::vector<NavRoute> alternatives;
    bool has_toll = false;
    bool has_highway = false;
    bool has_ferry = false;
    bool own_stops = false;
    std::optional<bool> probes;
    std::optional<bool> progress;

    // A route of the given legs with summed totals and default everything else.
    static NavRoute from_legs(std::vector<NavLeg> legs);

    bool operator==(const NavRoute&) const = default;
};

// Either a route or the reader's error text ("no trip", "no legs", ...).
struct RouteResult {
    std::optional<NavRoute> route;
    std::string error;
    // The service's session (a non-empty text), read from a superroute answer
    // even when its route cannot be read.
    std::optional<std::string> session;

    bool ok() const { return route.has_value(); }
};

namespace route {

// Why `route` cannot guide a trip with `stops_ahead` stops still to visit;
// empty when it can. Snapping needs every leg to have two shape points, and
// leg i ends at the i-th stop ahead, so fewer legs than stops would end the
// trip at a stop while later ones are still pending.
std::string guidance_fault(const NavRoute& route, std::size_t stops_ahead);

}  // namespace route

}  // namespace vesk
