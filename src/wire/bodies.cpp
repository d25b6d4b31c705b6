/*
 * Writes the JSON request bodies for the route services, the map-match request and the report
 * straight into a json::Writer, key by key in ascending byte order as the writer requires. The
 * route and match bodies go through ExtraMerge, which interleaves the host's extra members
 * (trip.extra) with the engine's own members. Before each own key it writes the given members that
 * sort before that key, then chooses between its own value and a given one of the same name.
 * rest() writes what is left before the object closes. The own keys must therefore be visited in
 * ascending order. The superroute and report bodies take no extra members and simply list their
 * keys in that order.
 */
#include "wire/bodies.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "wire/values.h"

namespace vesk {
namespace {

// Exact byte-for-byte match of the word against each entry in turn.
bool has_avoid(const std::vector<std::string>& avoid, std::string_view word) {
    return std::find(avoid.begin(), avoid.end(), word) != avoid.end();
}

// A JSON array of strings in the list's order, duplicates kept.
void write_words(json::Writer& w, const std::vector<std::string>& words) {
    w.begin_array();
    for (const std::string& word : words) w.string(word);
    w.end_array();
}

// {"heading":..,"lat":..,"lng":..}, the rounded heading only when known.
void write_from(json::Writer& w, const NavRequest& r) {
    w.begin_object();
    if (r.heading) w.key("heading").i64(request::rounded_heading(*r.heading));
    w.key("lat").f64(r.from.lat);
    w.key("lng").f64(r.from.lng);
    w.end_object();
}

// The members of a location of the spath body after its heading.
void write_break_members(json::Writer& w, LngLat at) {
    w.key("lat").f64(at.lat);
    w.key("lon").f64(at.lng);
    w.key("type").string("break");
}

// An object's own members, written in ascending key order, merged with the
// members of a given object (the host's extra members) so that the whole is in
// key order. Each own member says whether it or a given one of its name wins.
// The bodies are written straight into the event text: a trip of many stops
// would otherwise build a tree of one object per stop on every request.
class ExtraMerge {
public:
    // Holds only iterators into `given`, which must outlive the merge. Construction writes
    // nothing, so the merge can be built before begin_object.
    ExtraMerge(json::Writer& w, const json::Object& given) : w_(w), next_(given.begin()), end_(given.end()) {}

    // Writes the given members that sort before `key` and passes the one named
    // `key`, returned (nullptr when there is none).
    const json::Value* take(std::string_view key) {
        // Relies on the given object iterating in ascending key order, because the loop stops at
        // the first member not below `key`. Example: with given {"avoid_x":1,"costing":"truck"}
        // and key "costing", "avoid_x" is written here and the loop stops at "costing".
        while (next_ != end_ && std::string_view(next_->first) < key) {
            w_.key(next_->first).value(next_->second);
            ++next_;
        }
        // The match is consumed, because the iterator moves past it, so rest() will not write it
        // again. The caller either writes it or drops it.
        if (next_ != end_ && next_->first == key) return &(next_++)->second;
        return nullptr;
    }
    // The given member when there is one, otherwise our own.
    template <class Write>
    void own_or_given(std::string_view key, Write&& write) {
        // take() runs before the key is written, so given members that sort earlier come out
        // first. With a given "costing":"truck", the body gets "truck" instead of the trip's
        // costing.
        const json::Value* given = take(key);
        w_.key(key);
        if (given) w_.value(*given);
        else write();
    }
    // Our own member when `own`, otherwise the given one if any.
    template <class Write>
    void own_over_given(std::string_view key, bool own, Write&& write) {
        // The given member is taken even when our own wins, so it is dropped instead of being
        // written a second time by rest(). With `own` false and no given member, the key is left
        // out.
        const json::Value* given = take(key);
        if (own) {
            w_.key(key);
            write();
        } else if (given) {
            w_.key(key).value(*given);
        }
    }
    // The given members after the last own one.
    void rest() {
        // Writes every remaining given member; they all sort after the last own key. Call it once,
        // just before end_object.
        for (; next_ != end_; ++next_) w_.key(next_->first).value(next_->second);
    }

private:
    json::Writer& w_;
    json::Object::const_iterator next_;
    json::Object::const_iterator end_;
};

// Absent optional members are left out instead of being written as null. The keys accuracy,
// course, lat, lng, speed and time_ms are already in ascending order.
void write_point(json::Writer& w, const NavFix& fix) {
    w.begin_object();
    if (fix.accuracy) w.key("accuracy").f64(*fix.accuracy);
    if (fix.course) w.key("course").f64(*fix.course);
    w.key("lat").f64(fix.at.lat);
    w.key("lng").f64(fix.at.lng);
    if (fix.speed) w.key("speed").f64(*fix.speed);
    w.key("time_ms").i64(fix.time);
    w.end_object();
}

}  // namespace

void write_spath_body(json::Writer& w, const NavRequest& r) {
    const TripSettings& trip = r.trip;
    // The own keys below follow ascending order: alternates, costing, costing_options,
    // directions_type, language, locations, nav_attributes, turn_lanes, units.
    ExtraMerge body(w, trip.extra);
    w.begin_object();
    // A trip with several stops never asks for alternates here.
    body.own_over_given("alternates", r.alternatives != 0 && r.stops.size() == 1,
                        [&] { w.u64(request::capped_alternatives(r.alternatives)); });
    body.own_or_given("costing", [&] { w.string(trip.costing); });
    // The given costing_options is taken before the branch, so it is consumed in every case and
    // the given members that sort before it are already written. With no avoid words it passes
    // through unchanged. With no avoid words and none given, the key is omitted.
    if (const json::Value* given = body.take("costing_options"); !r.avoid.empty()) {
        // The avoid list goes into the options of this costing, merged into any given.
        static const json::Object kNone;
        // A given costing_options that is not an object is replaced by the empty kNone, so the
        // avoid flags then stand alone.
        const json::Object& given_options = given && given->is_object() ? *given->as_object() : kNone;
        ExtraMerge options(w, given_options);
        w.key("costing_options").begin_object();
        // Options for other costings whose names sort before this costing are written here. The
        // later ones come out through options.rest().
        const json::Value* given_inner = options.take(trip.costing);
        w.key(trip.costing);
        // A given inner option survives only where its avoid word is absent. For example, with
        // avoid ["tolls"] and a given use_tolls of 1, the body gets use_tolls 0, while a given
        // use_ferry is kept as given.
        ExtraMerge inner(w, given_inner && given_inner->is_object() ? *given_inner->as_object() : kNone);
        w.begin_object();
        inner.own_over_given("exclude_unpaved", has_avoid(r.avoid, "unpaved"), [&] { w.boolean(true); });
        inner.own_over_given("use_ferry", has_avoid(r.avoid, "ferries"), [&] { w.u64(0); });
        inner.own_over_given("use_highways", has_avoid(r.avoid, "highways"), [&] { w.u64(0); });
        inner.own_over_given("use_tolls", has_avoid(r.avoid, "tolls"), [&] { w.u64(0); });
        inner.rest();
        w.end_object();
        options.rest();
        w.end_object();
    } else if (given) {
        w.key("costing_options").value(*given);
    }
    body.own_or_given("directions_type", [&] { w.string("instructions"); });
    body.own_or_given("language", [&] { w.string(trip.language); });
    body.own_or_given("locations", [&] {
        w.begin_array();
        w.begin_object();
        // heading and heading_tolerance sort before lat, so they lead the start location. The stop
        // locations carry no heading.
        if (r.heading) {
            w.key("heading").i64(request::rounded_heading(*r.heading));
            w.key("heading_tolerance").u64(45);
        }
        // This body spells the longitude key "lon", not the "lng" used by the other bodies.
        write_break_members(w, r.from);
        w.end_object();
        for (const NavStop& stop : r.stops) {
            w.begin_object();
            write_break_members(w, stop.at);
            w.end_object();
        }
        w.end_array();
    });
    // nav_attributes and turn_lanes are always ours; a given member of either name is dropped.
    body.own_over_given("nav_attributes", true, [&] { w.boolean(true); });
    body.own_over_given("turn_lanes", true, [&] { w.boolean(true); });
    body.own_or_given("units", [&] { w.string(trip.units); });
    body.rest();
    w.end_object();
}

void write_superroute_body(json::Writer& w, const NavRequest& r) {
    w.begin_object();
    // No host members are merged here. alternatives, avoid and stops are left out when they are
    // zero or empty.
    if (r.alternatives != 0) w.key("alternatives").u64(request::capped_alternatives(r.alternatives));
    if (!r.avoid.empty()) {
        w.key("avoid");
        write_words(w, r.avoid);
    }
    w.key("from");
    write_from(w, r);
    w.key("language").string(r.trip.language);
    w.key("nav_attributes").boolean(true);
    if (!r.stops.empty()) {
        w.key("stops").begin_array();
        for (const NavStop& stop : r.stops) {
            w.begin_object();
            w.key("lat").f64(stop.at.lat);
            w.key("lng").f64(stop.at.lng);
            w.end_object();
        }
        w.end_array();
    }
    w.key("turn_lanes").boolean(true);
    w.key("units").string(r.trip.units);
    w.end_object();
}

void write_open_body(json::Writer& w, const NavRequest& r, const std::optional<std::string>& session, bool live) {
    const TripSettings& trip = r.trip;
    ExtraMerge body(w, trip.extra);
    w.begin_object();
    body.own_over_given("alternatives", r.alternatives != 0,
                        [&] { w.u64(request::capped_alternatives(r.alternatives)); });
    body.own_over_given("avoid", !r.avoid.empty(), [&] { write_words(w, r.avoid); });
    body.own_or_given("costing", [&] { w.string(trip.costing); });
    body.own_or_given("from", [&] { write_from(w, r); });
    body.own_or_given("language", [&] { w.string(trip.language); });
    body.own_over_given("nav_attributes", true, [&] { w.boolean(true); });
    // A known session overrides a given one. Without a session, a given one passes through.
    body.own_over_given("session", session.has_value(), [&] { w.string(*session); });
    body.own_or_given("stops", [&] {
        w.begin_array();
        for (const NavStop& stop : r.stops) {
            w.begin_object();
            w.key("id").string(stop.id);
            w.key("lat").f64(stop.at.lat);
            w.key("lng").f64(stop.at.lng);
            w.end_object();
        }
        w.end_array();
    });
    // traffic defaults to "live" or "none" from `live`, but a given traffic member wins.
    body.own_or_given("traffic", [&] { w.string(live ? "live" : "none"); });
    body.own_over_given("turn_lanes", true, [&] { w.boolean(true); });
    body.own_or_given("units", [&] { w.string(trip.units); });
    body.rest();
    w.end_object();
}

void write_json(json::Writer& w, const MatchRequest& match) {
    const TripSettings& trip = match.trip;
    ExtraMerge body(w, trip.extra);
    w.begin_object();
    body.own_or_given("costing", [&] { w.string(trip.costing); });
    body.own_or_given("language", [&] { w.string(trip.language); });
    body.own_or_given("points", [&] {
        w.begin_array();
        for (const NavFix& fix : match.points) write_point(w, fix);
        w.end_array();
    });
    // The match session follows the same rule: ours when known, otherwise the given one if any.
    body.own_over_given("session", match.session.has_value(), [&] { w.string(*match.session); });
    body.own_or_given("units", [&] { w.string(trip.units); });
    body.rest();
    w.end_object();
}

void write_json(json::Writer& w, const Report& report) {
    w.begin_object();
    w.key("estimated").boolean(report.estimated);
    w.key("run_left_m").i64(report.run_left_m);
    w.key("run_left_s").i64(report.run_left_s);
    w.key("stops").begin_array();
    for (const ReportStop& stop : report.stops) {
        w.begin_object();
        w.key("drive_s").i64(stop.drive_s);
        w.key("order_ids").begin_array();
        for (std::int64_t id : stop.order_ids) w.i64(id);
        w.end_array();
        w.key("state").string(to_text(stop.state));
        // stop_number is always present and is null when unknown, unlike the optional members of
        // the request bodies.
        w.key("stop_number");
        if (stop.stop_number) w.i64(*stop.stop_number);
        else w.null();
        w.end_object();
    }
    w.end_array();
    w.key("time_ms").i64(report.time_ms);
    w.key("traffic");
    // traffic is always present, either null or the object written by write_object.
    if (report.traffic) write_object(w, *report.traffic);
    else w.null();
    w.end_object();
}

}  // namespace vesk
