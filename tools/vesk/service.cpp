/*
 * Answers route requests by reshaping one bundled routing answer so that it starts where the
 * vehicle is. load parses the answer once and keeps, for each leg, its decoded shape, the running
 * distance along it, its maneuvers and its attributes. answer picks the legs still ahead from the
 * number of stops in the request. It passes the first of them to cut and the rest to whole, then
 * wraps them in a trip with a summary and echoes the stops back. cut projects the vehicle onto the
 * leg, may add a connector from the vehicle to the join point, and re-indexes every maneuver and
 * stretch to the new shape.
 */
#include "vesk/service.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "core/portable_math.h"
#include "json/parse.h"

namespace vesk::tool {

namespace {

// The simulated drive is the same on every target: its trigonometry is the engine's portable one.
namespace portable = vesk::portable;

constexpr std::int64_t kDepart = 1;
constexpr std::int64_t kContinue = 2;
constexpr std::int64_t kUTurn = 6;

// Running distance in metres at each shape point, so the last entry is the whole length: points
// 100 m and then 50 m apart give {0, 100, 150}.
std::vector<double> cumulative(const std::vector<Point>& shape) {
    std::vector<double> cum(shape.size(), 0.0);
    for (std::size_t i = 1; i < shape.size(); ++i) cum[i] = cum[i - 1] + distance_m(shape[i - 1], shape[i]);
    return cum;
}

std::string compass(double bearing) {
    static const char* names[] = {"north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"};
    // The 22.5 shift centres eight 45-degree sectors on the compass points: 350 gives 12.5 / 45 =
    // 0 (north) and 100 gives 122.5 / 45 = 2 (east).
    return names[static_cast<int>(std::fmod(bearing + 22.5, 360.0) / 45.0) % 8];
}

// Type and words of a change of direction, as the bundled answer words them.
std::pair<std::int64_t, std::string> turn_words(double angle) {
    // The thresholds apply to the absolute angle and the side comes from its sign: -75 is left and
    // under 135, so it gives {8, "Turn left"}. From 20 up to 60 is a bear, and 170 or more either
    // way is a U-turn.
    const double a = std::fabs(angle);
    const bool right = angle > 0;
    if (a < 20) return {kContinue, "Continue"};
    if (a < 60) return {right ? 3 : 9, right ? "Bear right" : "Bear left"};
    if (a < 135) return {right ? 4 : 8, right ? "Turn right" : "Turn left"};
    if (a < 170) return {right ? 5 : 7, right ? "Turn sharp right" : "Turn sharp left"};
    return {kUTurn, "Make a U-turn"};
}

}  // namespace

// Fails on text that is not JSON, on a trip without legs, or on a leg whose shape has fewer than
// two points. The raw text is kept so that a request from the trip's start gets it back unchanged.
bool RouteService::load(const std::string& text, std::string& error) {
    auto parsed = vesk::json::parse(text);
    if (!parsed.value) {
        error = "the sample route is not JSON: " + parsed.error;
        return false;
    }
    answer_text_ = text;
    answer_ = std::move(*parsed.value);
    trip_ = answer_.find("trip");
    const Value* legs = trip_ ? trip_->find("legs") : nullptr;
    if (!legs || !legs->as_array() || legs->as_array()->empty()) {
        error = "the sample route has no legs";
        return false;
    }
    for (const Value& leg : *legs->as_array()) {
        ServiceLeg l;
        l.shape = decode_polyline6(str_or(leg.find("shape"), ""));
        if (l.shape.size() < 2) {
            error = "a leg of the sample route has no shape";
            return false;
        }
        l.cum = cumulative(l.shape);
        if (const Value* m = leg.find("maneuvers"); m && m->as_array()) l.maneuvers = *m->as_array();
        if (const Value* a = leg.find("attributes")) l.attributes = *a;
        legs_.push_back(std::move(l));
    }
    return true;
}

// With n stops, the last n legs are the ones still to drive: three legs and two stops cut leg 1
// from the vehicle's position and append leg 2 whole. Nothing comes back when stops or from is
// missing, when there are no stops or more stops than legs, or when the position is not finite.
std::optional<std::string> RouteService::answer(const Value& request) const {
    const Value* stops = request.find("stops");
    const Value* from = request.find("from");
    if (!stops || !stops->as_array() || !from) return std::nullopt;
    const std::size_t n = stops->as_array()->size();
    if (n == 0 || n > legs_.size()) return std::nullopt;
    const Point at{num_or(from->find("lng"), kNaN), num_or(from->find("lat"), kNaN)};
    if (!std::isfinite(at.lng) || !std::isfinite(at.lat)) return std::nullopt;
    const std::size_t first = legs_.size() - n;
    // A trip asked for from its very start is the bundled answer itself.
    if (first == 0 && distance_m(at, legs_[0].shape[0]) < 10.0) return answer_text_;

    const Value* heading = request.find("heading");
    std::optional<double> course;
    if (heading && heading->as_f64()) course = *heading->as_f64();

    Array legs;
    double total_m = 0;
    double total_s = 0;
    for (std::size_t i = first; i < legs_.size(); ++i) {
        double length_m = 0;
        double time_s = 0;
        legs.push_back(i == first ? cut(legs_[i], at, course, length_m, time_s)
                                  : whole(legs_[i], length_m, time_s));
        total_m += length_m;
        total_s += time_s;
    }
    Object trip;
    if (const Value* t = trip_->find("traffic")) trip["traffic"] = *t;
    trip["language"] = str_or(trip_->find("language"), "en-US");
    trip["units"] = "kilometers";
    trip["status"] = 0;
    trip["summary"] = summary(total_m, total_s);
    trip["legs"] = std::move(legs);

    Array returned;
    // Stops come back in request order with their position (0 when missing) and their order_ids
    // (an empty array when missing). Each of stop_number, is_end, extra and approach is copied
    // only when it has the right type, and is_end is written under the key end.
    for (const Value& s : *stops->as_array()) {
        Object r;
        const Value* pos = s.find("at");
        r["lat"] = pos ? num_or(pos->find("lat"), 0) : 0.0;
        r["lng"] = pos ? num_or(pos->find("lng"), 0) : 0.0;
        r["order_ids"] = s.find("order_ids") ? *s.find("order_ids") : Value(Array{});
        if (const Value* v = s.find("stop_number"); v && v->as_i64()) r["stop_number"] = *v;
        if (const Value* v = s.find("is_end"); v && v->as_bool()) r["end"] = *v;
        if (const Value* v = s.find("extra"); v && v->as_object()) r["extra"] = *v;
        if (const Value* v = s.find("approach"); v && v->as_object()) r["approach"] = *v;
        returned.push_back(std::move(r));
    }
    Object out;
    out["trip"] = std::move(trip);
    out["stops"] = std::move(returned);
    return vesk::json::to_string(Value(std::move(out)));
}

// Length becomes kilometres rounded to the metre and time is rounded to a tenth of a second:
// 1234.56 m and 95.04 s give 1.235 and 95.0.
Value RouteService::summary(double length_m, double time_s) {
    Object s;
    s["length"] = round_to(length_m / 1000.0, 0.001);
    s["time"] = round_to(time_s, 0.1);
    s["has_toll"] = false;
    s["has_highway"] = false;
    s["has_ferry"] = false;
    return s;
}

// A leg driven from its start: its time is the sum of its maneuvers' times, with a missing time
// counting as 0. Its maneuvers and attributes go out as loaded.
Value RouteService::whole(const ServiceLeg& leg, double& length_m, double& time_s) {
    length_m = leg.cum.back();
    time_s = 0;
    for (const Value& m : leg.maneuvers) time_s += num_or(m.find("time"), 0);
    Object out;
    out["shape"] = encode_polyline6(leg.shape);
    out["maneuvers"] = leg.maneuvers;
    out["attributes"] = leg.attributes;
    out["summary"] = summary(length_m, time_s);
    return out;
}

Value RouteService::cut(const ServiceLeg& leg, Point at, std::optional<double> course, double& length_m, double& time_s) {
    const Local local(at);
    std::size_t j = 0;
    double t = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < leg.shape.size(); ++i) {
        double ax, ay, bx, by;
        local.to(leg.shape[i], ax, ay);
        local.to(leg.shape[i + 1], bx, by);
        const double dx = bx - ax;
        const double dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        // The vehicle is the origin of the flat frame, so u is where its foot point falls on a-b,
        // clamped to the segment. With a at (-10, 0) and b at (10, 0), u = 200 / 400 = 0.5; a
        // zero-length segment uses its start.
        const double u = len2 > 0 ? std::clamp((-ax * dx - ay * dy) / len2, 0.0, 1.0) : 0.0;
        const double d = portable::hypot(ax + u * dx, ay + u * dy);
        if (d < best) {
            best = d;
            j = i;
            t = u;
        }
    }
    Point p{leg.shape[j].lng + t * (leg.shape[j + 1].lng - leg.shape[j].lng),
         leg.shape[j].lat + t * (leg.shape[j + 1].lat - leg.shape[j].lat)};
    // Join at a shape point close by: shape points sit at junctions.
    if (distance_m(p, leg.shape[j]) < 15.0) {
        // Within 15 m of the segment's start, the join moves onto that point. Within 15 m of its
        // end, it moves onto the next point only when that point is not the shape's last, so j + 1
        // still indexes a point.
        p = leg.shape[j];
        t = 0;
    } else if (distance_m(p, leg.shape[j + 1]) < 15.0 && j + 2 < leg.shape.size()) {
        ++j;
        p = leg.shape[j];
        t = 0;
    }
    const bool connector = distance_m(at, p) > 10.0;
    const std::size_t p_index = connector ? 1 : 0;
    // Maps an index of the leg's shape to the new shape, with indices up to j falling onto p. With
    // j = 5 and a connector (p at index 1), old index 5 becomes 1 and old index 7 becomes 3,
    // matching [vehicle, p, point 6, point 7, ...].
    auto map_index = [&](double i) {
        return static_cast<std::int64_t>(std::max(i - static_cast<double>(j), 0.0)) + static_cast<std::int64_t>(p_index);
    };

    std::vector<Point> shape;
    if (connector) shape.push_back(at);
    shape.push_back(p);
    shape.insert(shape.end(), leg.shape.begin() + static_cast<std::ptrdiff_t>(j + 1), leg.shape.end());
    const std::vector<double> cum = cumulative(shape);
    const double along_p = leg.cum[j] + t * (leg.cum[j + 1] - leg.cum[j]);

    // The maneuver under the join point, and the streets there.
    std::size_t f = 0;
    for (std::size_t m = 0; m < leg.maneuvers.size(); ++m) {
        // f ends as the last maneuver that begins at or before segment j. With no maneuvers, f
        // stays 0 and no maneuver is copied below.
        if (num_or(leg.maneuvers[m].find("begin_shape_index"), 0) <= static_cast<double>(j)) f = m;
    }
    Array maneuvers;
    time_s = 0;
    const double out_bearing = bearing_deg(shape[p_index], shape[p_index + 1]);
    std::string street;
    if (f < leg.maneuvers.size()) {
        const Value* names = leg.maneuvers[f].find("street_names");
        if (names && names->as_array() && !names->as_array()->empty())
            street = str_or(&names->as_array()->front(), "");
    }
    if (connector) {
        const double b = bearing_deg(at, p);
        Object c;
        std::string text;
        if (course && std::fabs(turn_deg(*course, b)) > 120.0) {
            c["type"] = kUTurn;
            text = "Make a U-turn.";
        } else {
            c["type"] = kDepart;
            text = "Head " + compass(b) + (street.empty() ? "." : " towards " + street + ".");
        }
        c["instruction"] = text;
        c["verbal_pre_transition_instruction"] = text;
        c["begin_shape_index"] = 0;
        c["end_shape_index"] = 1;
        c["length"] = round_to(cum[1] / 1000.0, 0.001);
        // The connector's time assumes 5 m/s, so 40 m gives 8.0 s; a known course more than 120
        // degrees off its direction makes it a U-turn instead of a depart.
        c["time"] = round_to(cum[1] / 5.0, 0.1);
        c["bearing_after"] = std::round(b);
        c["street_names"] = street.empty() ? Array{} : Array{Value(street)};
        time_s += num_or(&c["time"], 0);
        maneuvers.push_back(std::move(c));
    }
    for (std::size_t m = f; m < leg.maneuvers.size(); ++m) {
        Value man = leg.maneuvers[m];
        Object& o = *man.as_object();
        const double begin = num_or(man.find("begin_shape_index"), 0);
        const double end = num_or(man.find("end_shape_index"), begin);
        if (m == f) {
            // The join is this maneuver's own start only when p was snapped onto a shape point (t
            // == 0) that is the maneuver's begin index.
            const bool starts_here = t == 0 && begin == static_cast<double>(j);
            const double along_end = leg.cum[std::min<std::size_t>(static_cast<std::size_t>(end), leg.cum.size() - 1)];
            const double along_begin = leg.cum[std::min<std::size_t>(static_cast<std::size_t>(begin), leg.cum.size() - 1)];
            if (!starts_here) {
                // Joined inside this maneuver: it continues from the join point.
                const double share = along_end > along_begin ? (along_end - along_p) / (along_end - along_begin) : 0.0;
                // The length becomes what is left past p, and the time is scaled by the same
                // share: joining 100 m into a 400 m maneuver of 120 s leaves 0.3 km and 90.0 s.
                o["length"] = round_to(std::max(along_end - along_p, 0.0) / 1000.0, 0.001);
                o["time"] = round_to(num_or(&o["time"], 0) * std::clamp(share, 0.0, 1.0), 0.1);
            }
            if (connector || !starts_here) {
                // The way into the join point changed: word the maneuver anew.
                std::int64_t type = kDepart;
                std::string verb = "Continue";
                // With a connector, the type and verb come from the turn between the connector's
                // direction and the direction out of p. Without one, the maneuver becomes a depart
                // worded Continue, and the text uses on for continue or depart and onto for a
                // turn.
                if (connector) std::tie(type, verb) = turn_words(turn_deg(bearing_deg(at, p), out_bearing));
                if (!connector) type = kDepart;
                const std::string text = street.empty() ? verb + "." : verb + (type == kContinue || type == kDepart ? " on " : " onto ") + street + ".";
                o["type"] = type;
                o["instruction"] = text;
                o["verbal_pre_transition_instruction"] = text;
                o["verbal_succinct_transition_instruction"] = verb + ".";
                o.erase("verbal_transition_alert_instruction");
            }
        }
        // Begin and end indices before j are clamped to j before mapping, so those of the first
        // kept maneuver land on p.
        o["begin_shape_index"] = map_index(std::max(begin, static_cast<double>(j)));
        o["end_shape_index"] = map_index(std::max(end, static_cast<double>(j)));
        time_s += num_or(&o["time"], 0);
        maneuvers.push_back(std::move(man));
    }

    // Stretches: those still ahead, re-indexed; the connector takes the
    // speed limit of the street it leads to.
    Object attributes;
    for (const char* key : {"speed_limits", "tunnels"}) {
        Array kept;
        const Value* list = leg.attributes.find(key);
        if (list && list->as_array()) {
            for (const Value& s : *list->as_array()) {
                const Array* e = s.as_array();
                if (!e || e->size() < 2) continue;
                const double b = num_or(&(*e)[0], 0);
                const double en = num_or(&(*e)[1], 0);
                // A stretch ending at or before segment j lies behind the vehicle and is dropped;
                // a key whose stretches are all behind is left out.
                if (en <= static_cast<double>(j)) continue;
                Array entry{Value(map_index(std::max(b, static_cast<double>(j)))), Value(map_index(en))};
                if (e->size() > 2) entry.push_back((*e)[2]);
                // When there is a connector, the speed-limit stretch that covers p is also given
                // to the connector's segment [0, 1], ahead of its own re-indexed entry.
                if (connector && std::strcmp(key, "speed_limits") == 0 && b <= static_cast<double>(j) &&
                    e->size() > 2) {
                    kept.push_back(Array{Value(0), Value(1), (*e)[2]});
                }
                kept.push_back(std::move(entry));
            }
        }
        if (!kept.empty()) attributes[key] = std::move(kept);
    }

    length_m = cum.back();
    Object out;
    out["shape"] = encode_polyline6(shape);
    out["maneuvers"] = std::move(maneuvers);
    out["attributes"] = std::move(attributes);
    out["summary"] = summary(length_m, time_s);
    return out;
}

}  // namespace vesk::tool
