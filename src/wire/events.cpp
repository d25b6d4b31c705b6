/*
 * Serialises navigation events to JSON. write_json opens one object per Event; BodyWriter, chosen
 * by std::visit on the event's variant, writes that event's members, and "type" is written last.
 * events_json writes a whole list as one array, first reserving the writer's buffer with
 * events_size_hint, which adds up a rough size for each event from SizeHint. An AlternativeRoute
 * has its own writer, which AlternativesEvent uses for each route.
 */
#include "wire/events.h"

#include <cstdint>
#include <variant>

#include "wire/bodies.h"
#include "wire/records.h"
#include "wire/route.h"
#include "wire/values.h"

namespace vesk {

namespace {

// Each point is written as a two-element array, longitude first.
void write_shape(json::Writer& w, const std::vector<LngLat>& shape) {
    w.begin_array();
    for (const LngLat& p : shape) w.begin_array().f64(p.lng).f64(p.lat).end_array();
    w.end_array();
}

// The "traffic" key is always present and holds null when there is no traffic object.
void write_traffic(json::Writer& w, const std::optional<json::Object>& traffic) {
    w.key("traffic");
    if (traffic) write_object(w, *traffic);
    else w.null();
}

// Widens an index to the 64-bit type the writer's u64 takes.
std::uint64_t index_u64(std::size_t i) { return static_cast<std::uint64_t>(i); }

// Writes an event's members into the object write_json has already opened, with no braces and no
// "type"; within each overload, keys are written in alphabetical order.
struct BodyWriter {
    json::Writer& w;

    void operator()(const StateEvent& e) const {
        // An absent reason leaves the key out entirely, while ArriveEvent writes its absent stop
        // as null.
        if (e.reason) w.key("reason").string(*e.reason);
        w.key("state").string(to_text(e.state));
    }
    void operator()(const RouteEvent& e) const {
        w.key("route");
        // Expects e.route to be set, since it is dereferenced.
        write_json(w, *e.route);
    }
    void operator()(const ProgressEvent& e) const {
        w.key("progress");
        write_json(w, e.progress);
    }
    void operator()(const AnnouncementEvent& e) const {
        w.key("announcement");
        write_json(w, e.announcement);
    }
    void operator()(const ArriveEvent& e) const {
        w.key("leg").u64(index_u64(e.leg));
        w.key("stop");
        if (e.stop) write_json(w, *e.stop); else w.null();
    }
    void operator()(const ApproachEvent& e) const {
        w.key("distance_m").f64(e.distance_m);
        w.key("leg").u64(index_u64(e.leg));
        w.key("stop");
        write_json(w, e.stop);
    }
    void operator()(const LeftUnfinishedEvent& e) const {
        w.key("distance_m").f64(e.distance_m);
        w.key("stop");
        write_json(w, e.stop);
    }
    void operator()(const RerouteEvent& e) const { w.key("reason").string(to_text(e.reason)); }
    void operator()(const NeedRouteEvent& e) const {
        w.key("id").u64(e.id);
        w.key("open_body");
        // The open body is built from the request, session and live-traffic flag; the other two
        // bodies come from the request alone.
        write_open_body(w, e.request, e.session, e.live_traffic);
        w.key("purpose").string(to_text(e.purpose.kind));
        w.key("reason");
        // The key is always written, but only a reroute purpose gives it a value.
        if (e.purpose.is_reroute()) w.string(to_text(e.purpose.reason)); else w.null();
        w.key("request");
        write_json(w, e.request);
        w.key("spath_body");
        write_spath_body(w, e.request);
        w.key("superroute_body");
        write_superroute_body(w, e.request);
    }
    // Only the faster route's summary and traffic are written, not its shape.
    void operator()(const FasterRouteEvent& e) const {
        w.key("length_m").f64(e.route.length_m);
        w.key("saves_s").f64(e.saves_s);
        w.key("take").boolean(e.take);
        w.key("time_s").f64(e.route.time_s);
        write_traffic(w, e.route.traffic);
    }
    void operator()(const SpeedingEvent& e) const {
        w.key("limit_kph").f64(e.limit_kph);
        w.key("speed_kph").f64(e.speed_kph);
    }
    // Nothing but "type" is written for this event.
    void operator()(const SpeedingEndedEvent&) const {}
    void operator()(const ConnectionEvent& e) const {
        w.key("online").boolean(e.online);
        if (e.reason) w.key("reason").string(*e.reason);
    }
    void operator()(const ReturnToRouteEvent& e) const {
        w.key("bearing_deg").f64(e.bearing_deg);
        w.key("distance_m").f64(e.distance_m);
    }
    void operator()(const AlternativesEvent& e) const {
        w.key("routes").begin_array();
        for (const AlternativeRoute& a : e.routes) write_json(w, a);
        w.end_array();
    }
    void operator()(const NeedMatchEvent& e) const {
        w.key("body");
        write_json(w, e.body);
        w.key("id").u64(e.id);
    }
    void operator()(const ProbeEvent& e) const {
        w.key("samples").begin_array();
        for (const ProbeSample& s : e.samples) write_json(w, s);
        w.end_array();
    }
    void operator()(const ReportEvent& e) const {
        w.key("body");
        write_json(w, e.body);
    }
};

}  // namespace

// Keys are in alphabetical order, like the event members.
void write_json(json::Writer& w, const AlternativeRoute& a) {
    w.begin_object();
    w.key("delta_length_m").f64(a.delta_length_m);
    w.key("delta_time_s").f64(a.delta_time_s);
    w.key("ferry").boolean(a.ferry);
    w.key("highway").boolean(a.highway);
    w.key("index").u64(index_u64(a.index));
    w.key("length_m").f64(a.length_m);
    w.key("shape");
    write_shape(w, a.shape);
    w.key("time_s").f64(a.time_s);
    w.key("toll").boolean(a.toll);
    w.end_object();
}

// Every member key of every event sorts before "type", so "type" always comes last.
void write_json(json::Writer& w, const Event& event) {
    w.begin_object();
    std::visit(BodyWriter{w}, event.v);
    w.key("type").string(event.type());
    w.end_object();
}

void write_json(json::Writer& w, const std::vector<Event>& events) {
    w.begin_array();
    for (const Event& e : events) write_json(w, e);
    w.end_array();
}

// The reserved size only affects allocation, never the text written.
std::string events_json(const std::vector<Event>& events) {
    json::Writer w;
    w.reserve(events_size_hint(events));
    write_json(w, events);
    return w.take();
}

namespace {

// Generous sizes of the events written most often; the large ones are counted.
struct SizeHint {
    std::size_t operator()(const RouteEvent& e) const { return 32 + json_size_hint(*e.route); }
    std::size_t operator()(const ProgressEvent& e) const {
        const NavProgress& p = e.progress;
        // E.g. 3 stop ETAs with lanes present give 640 + 72 + 256 = 968, plus 36 and the id length
        // for each stop state.
        std::size_t n = 640 + 24 * p.stop_etas_s.size() + (p.lanes ? 256 : 0) + (p.sign ? 256 : 0) +
                        (p.road_name ? p.road_name->size() + 16 : 0);
        for (const StopStatus& s : p.stop_states) n += 36 + s.id.size();
        return n;
    }
    std::size_t operator()(const AnnouncementEvent& e) const { return 128 + e.announcement.text.size(); }
    std::size_t operator()(const ArriveEvent& e) const { return 64 + (e.stop ? json_size_hint(*e.stop) : 0); }
    std::size_t operator()(const ApproachEvent& e) const { return 96 + json_size_hint(e.stop); }
    std::size_t operator()(const LeftUnfinishedEvent& e) const { return 96 + json_size_hint(e.stop); }
    std::size_t operator()(const NeedRouteEvent& e) const {
        // The request and its three bodies each carry the stops.
        std::size_t n = 2048;
        // Each stop is counted four times: 2 stops hinting 100 each give 2048 + 800 = 2848.
        for (const NavStop& s : e.request.stops) n += 4 * json_size_hint(s);
        return n;
    }
    std::size_t operator()(const AlternativesEvent& e) const {
        std::size_t n = 64;
        for (const AlternativeRoute& a : e.routes) n += 256 + 24 * a.shape.size();
        return n;
    }
    std::size_t operator()(const ProbeEvent& e) const { return 64 + 96 * e.samples.size(); }
    std::size_t operator()(const NeedMatchEvent& e) const { return 256 + 128 * e.body.points.size(); }
    std::size_t operator()(const ReportEvent& e) const { return 1024 + 64 * e.body.stops.size(); }
    // Every other event is hinted at 160 bytes.
    std::size_t operator()(const auto&) const { return 160; }
};

}  // namespace

std::size_t events_size_hint(const std::vector<Event>& events) {
    // Starts at 2 for the brackets and adds 1 per event for a separating comma.
    std::size_t n = 2;
    for (const Event& e : events) n += 1 + std::visit(SizeHint{}, e.v);
    return n;
}

}  // namespace vesk
