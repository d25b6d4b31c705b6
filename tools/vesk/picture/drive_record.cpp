/*
 * Turns a journal of engine calls, each with the events it returned, into a Drive.
 * Recorder::record is called once for each journal entry, in order. It first advances the clock
 * from the call's own time and opens or closes a session. It then records fixes and road matches,
 * and walks the events to place snapped positions, routes, reroutes, off-route episodes, arrivals,
 * speeding spans and happenings. Member fields carry state from one call to the next: the last fix
 * and snapped place, whether a route is active and has progress on it, and whether the vehicle is
 * off route, speeding or estimating. end_session clears the per-session part of that state.
 */
#include "vesk/picture/drive_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "json/parse.h"
#include "vesk/common.h"

namespace vesk::picture {

namespace {

using json::Array;
using json::Value;

using tool::decode_polyline6;
using tool::kEarthRadius;
using tool::kRad;
using tool::num_or;
using tool::str_or;
using tool::usable;

// The engine finds a vehicle off the route only some way along its detour; the
// fixes before that, this far from the route or farther, are drawn as part of it.
constexpr double kAwayM = 10.0;

// This is a flat-earth distance: the longitude difference is scaled by cos of the mean latitude,
// and the degree distance is then turned into radians and multiplied by the earth's radius. It is
// compared here only against thresholds of 1 m and 25 m.
double metres(Point a, Point b) {
    const double k = std::cos((a.lat + b.lat) / 2 * kRad);
    return std::hypot((b.lng - a.lng) * k, b.lat - a.lat) * kRad * kEarthRadius;
}

// A position written as [lng, lat] or {"lng":..,"lat":..}.
std::optional<Point> point_of(const Value* v) {
    if (!v) return std::nullopt;
    // Both coordinates start as NaN and change only where num_or reads a value, so an array whose
    // length is not 2, or any other non-object value, keeps the point NaN before the usable check.
    Point p{std::nan(""), std::nan("")};
    if (const Array* a = v->as_array(); a && a->size() == 2) {
        p = {num_or(&(*a)[0], p.lng), num_or(&(*a)[1], p.lat)};
    } else if (v->as_object()) {
        p = {num_or(v->find("lng"), p.lng), num_or(v->find("lat"), p.lat)};
    }
    if (!usable(p)) return std::nullopt;
    return p;
}

// Points that point_of cannot read are skipped, so the shape may be shorter than the array. A
// missing or non-array value gives an empty shape.
std::vector<Point> shape_of(const Value* v) {
    std::vector<Point> out;
    if (!v || !v->as_array()) return out;
    for (const Value& p : *v->as_array()) {
        if (auto q = point_of(&p)) out.push_back(*q);
    }
    return out;
}

}  // namespace

// Only a finite, positive arrive_m replaces the drive's current value; any other value keeps it.
void Recorder::options(const Value& options) {
    const double arrive = num_or(options.find("arrive_m"), drive_.arrive_m);
    if (std::isfinite(arrive) && arrive > 0) drive_.arrive_m = arrive;
}

// Each happening is stamped with the current time since the start.
void Recorder::happened(Happening::Kind kind, std::optional<Point> at, std::string text) {
    drive_.happenings.push_back({kind, since_start(), at, std::move(text)});
}

// A known stop id gives the trip's number and name for that stop. An unknown id is shown as it is,
// and a missing id reads "the end of the leg".
std::string Recorder::stop_words(const Value* stop) const {
    const std::string id = stop ? str_or(stop->find("id")) : std::string();
    for (const StopMark& s : drive_.stops) {
        if (s.id == id) return "stop " + std::to_string(s.number) + ", " + s.name;
    }
    return id.empty() ? "the end of the leg" : id;
}

namespace {

// Unknown reasons are passed through unchanged.
std::string reason_words(const std::string& reason) {
    if (reason == "off_route") return "the vehicle left the route";
    if (reason == "stops_changed") return "the stops changed";
    if (reason == "traffic") return "faster in traffic";
    if (reason == "alternative") return "an alternative chosen";
    if (reason == "options_changed") return "the roads to avoid changed";
    return reason;
}

// Rounds to a whole number with no decimals; NaN and infinite values print as 0.
std::string whole(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", std::isfinite(v) ? v : 0.0);
    return buf;
}

}  // namespace

void Recorder::record(const Value& call, const Value& events) {
    // An entry without a call name is ignored entirely, including its events.
    const std::string name = str_or(call.find("call"));
    if (name.empty()) return;

    std::optional<std::int64_t> time;
    // Each call kind carries its time under a different key: fix uses time, tick uses time_ms, and
    // every other call uses t.
    if (name == "fix") time = call.find("time") ? call.find("time")->as_i64() : std::nullopt;
    else if (name == "tick") time = call.find("time_ms") ? call.find("time_ms")->as_i64() : std::nullopt;
    // The journal writes the engine's clock with every other call that changes the session.
    else if (const Value* t = call.find("t"); t && t->as_i64()) time = t->as_i64();
    // The first timed call sets the origin t0_. end_ms only ever grows, so a later entry with an
    // earlier time never shortens the drive.
    if (time) {
        if (!t0_) t0_ = *time;
        now_ = *time;
        drive_.end_ms = std::max(drive_.end_ms, since_start());
    }

    // start, start_free_drive and stop all close the previous session first. Only start brings a
    // starting point and stops, and the starting point is taken from the first start only.
    if (name == "start" || name == "start_free_drive" || name == "stop") {
        end_session();
        const Value* params = call.find("params");
        if (name == "start" && params) {
            if (auto from = point_of(params->find("from")); from && !drive_.start) drive_.start = from;
            if (const Value* stops = params->find("stops"); stops && stops->as_array()) {
                for (const Value& s : *stops->as_array()) add_stop(s);
            }
        }
    } else if (name == "set_stops_left") {
        if (const Value* stops = call.find("stops"); stops && stops->as_array()) {
            for (const Value& s : *stops->as_array()) add_stop(s);
        }
    }
    // fixed_now_ tells the event loop below whether this call added a fix. If it did, a progress
    // event fills in that fix's sample and off_m instead of adding a new sample.
    fixed_now_ = false;
    if (name == "fix") {
        if (auto p = point_of(call.find("at"))) {
            fixed_now_ = true;
            drive_.fixes.push_back({*p, since_start(), std::nullopt});
            SpeedSample sample;
            sample.time_ms = since_start();
            const double speed = num_or(call.find("speed"), std::nan(""));
            // The factor 3.6 converts metres per second to km/h. A fix without a readable speed
            // still gets a sample, with no speed in it.
            if (std::isfinite(speed)) sample.speed_kph = speed * 3.6;
            drive_.speeds.push_back(sample);
            last_fix_ = p;
            // While an episode is open, every new fix extends it.
            if (off_) drive_.off_route.back().fixes.push_back(*p);
        }
    }
    if (name == "match_answer") {
        if (const Value* answer = call.find("answer")) {
            add_road(*answer);
        } else if (const Value* t = call.find("text"); t && t->as_string()) {
            // The answer may arrive as an object or as JSON text to be parsed; text that does not
            // parse to a value is skipped.
            if (auto parsed = json::parse(*t->as_string()); parsed.value) add_road(*parsed.value);
        }
    }

    const Array* list = events.as_array();
    if (!list) return;
    // Later events of the same call use this position, so their happenings sit where this call
    // placed the vehicle rather than at an older place.
    std::optional<Point> here;  // the position placed by this very call
    for (const Value& ev : *list) {
        const std::string type = str_or(ev.find("type"));
        if (type == "progress") {
            const Value* p = ev.find("progress");
            if (!p) continue;
            const Value* snapped = p->find("snapped");
            auto at = snapped ? point_of(snapped->find("point")) : std::nullopt;
            if (!at) continue;
            const Value* est = p->find("estimated");
            // A missing or non-boolean estimated flag counts as a real position.
            const bool estimated = est && est->as_bool() && *est->as_bool();
            place(*at, estimated);
            here = at;
            const Value* limit = p->find("speed_limit_kph");
            const std::optional<double> limit_kph = limit ? limit->as_f64() : std::nullopt;
            // With a fix in this call, the limit goes to that fix's sample. An estimated placement
            // without a fix adds a sample with no speed. A real placement without a fix adds no
            // sample at all.
            if (fixed_now_) {
                drive_.speeds.back().limit_kph = limit_kph;
            } else if (estimated) {
                drive_.speeds.push_back({since_start(), std::nullopt, limit_kph, true});
            }
            // off_m is the fix's distance from the route; the off-route walk below compares it
            // against kAwayM.
            if (fixed_now_) drive_.fixes.back().off_m = snapped->find("off_m") ? snapped->find("off_m")->as_f64() : std::nullopt;
            // The place on the route is kept only while a route is active and both leg and segment
            // are given. take_route uses it to cut the route it replaces.
            if (routed_) {
                const auto leg = p->find("leg") ? p->find("leg")->as_u64() : std::nullopt;
                const auto seg = snapped->find("seg") ? snapped->find("seg")->as_u64() : std::nullopt;
                if (leg && seg) {
                    progressed_ = true;
                    last_leg_ = static_cast<std::size_t>(*leg);
                    last_seg_ = static_cast<std::size_t>(*seg);
                    last_on_route_ = *at;
                }
            }
            // An episode opened by return_to_route ends at the first progress event that no longer
            // carries return_to_route.
            if (off_ && off_by_return_ && !p->find("return_to_route")) off_ = false;
        } else if (type == "announcement") {
            const Value* a = ev.find("announcement");
            const auto at = here ? here : last_place();
            if (a && at) {
                drive_.spoken.push_back({*at, since_start(), str_or(a->find("kind")), str_or(a->find("text"))});
                happened(Happening::Kind::Said, at, "Said: \u201C" + str_or(a->find("text")) + "\u201D");
            }
        } else if (type == "route") {
            if (const Value* r = ev.find("route")) take_route(*r);
            // A new route closes any open off-route episode.
            off_ = false;
        } else if (type == "reroute") {
            // A reroute is placed at the last fix first, then at last_place. Without any position,
            // no reroute mark is added, but the reason and the happening are still recorded.
            const auto at = last_fix_ ? last_fix_ : last_place();
            const std::string reason = str_or(ev.find("reason"));
            if (at) drive_.reroutes.push_back({*at, since_start(), reason});
            if (routed_) drive_.routes.back().reason = reason;
            happened(Happening::Kind::Route, at, "New route taken: " + reason_words(reason));
        } else if (type == "state") {
            const std::string s = str_or(ev.find("state"));
            // Any state other than rerouting or loading closes an open off-route episode.
            if (s != "rerouting" && s != "loading") off_ = false;
            if (s == "arrived") happened(Happening::Kind::Other, here ? here : last_place(), "Trip finished");
            if (s == "failed") happened(Happening::Kind::Other, last_place(), "The trip could not be planned");
            if (s == "free_drive") happened(Happening::Kind::Other, last_place(), "Free drive: no destination, following the road");
        } else if (type == "need_route" || type == "return_to_route") {
            // need_route counts as leaving the route only with the reason off_route;
            // return_to_route always counts. A new episode needs a fix and no episode already
            // open.
            const bool left = type == "return_to_route" || str_or(ev.find("reason")) == "off_route";
            if (left && !off_ && last_fix_) {
                off_ = true;
                off_by_return_ = type == "return_to_route";
                OffRoute o{{*last_fix_}, since_start()};
                // Back along the detour to where the vehicle left the route.
                for (std::size_t i = drive_.fixes.size(); i-- > 1;) {
                    const Fix& before = drive_.fixes[i - 1];
                    if (!before.off_m || *before.off_m < kAwayM) break;
                    o.fixes.insert(o.fixes.begin(), before.at);
                }
                drive_.off_route.push_back(std::move(o));
                happened(Happening::Kind::Off, last_fix_, "Found off the route");
            }
        } else if (type == "arrive") {
            const Value* stop = ev.find("stop");
            const std::string id = stop ? str_or(stop->find("id")) : std::string();
            std::optional<Point> where = here ? here : last_place();
            // Every stop with this id gets its first arrival time, and the happening is placed at
            // the matching stop rather than at the current place.
            for (StopMark& s : drive_.stops) {
                if (s.id == id && !s.arrived_ms) s.arrived_ms = since_start();
                if (s.id == id) where = s.at;
            }
            happened(Happening::Kind::Arrived, where, "Arrived at " + stop_words(stop));
        } else if (type == "speeding") {
            happened(Happening::Kind::Speeding, here ? here : last_place(),
                     "Speeding warning: " + whole(num_or(ev.find("speed_kph"), 0)) + " km/h where " +
                         whole(num_or(ev.find("limit_kph"), 0)) + " km/h is allowed");
            // A warning opens a span only when none is open. Repeated warnings add only
            // happenings, while place keeps extending the span's path until speeding_ended or
            // end_session closes it.
            if (!speeding_) {
                speeding_ = true;
                drive_.speeding.push_back({since_start(), since_start()});
                drive_.speeding_paths.emplace_back();
                if (here) drive_.speeding_paths.back().push_back(*here);
            }
        } else if (type == "speeding_ended") {
            happened(Happening::Kind::Speeding, here ? here : last_place(), "Back within the speed limit");
            // speeding_ended with no open span adds only the happening.
            if (speeding_) drive_.speeding.back().second = since_start();
            speeding_ = false;
        } else if (type == "connection") {
            const Value* on = ev.find("online");
            happened(Happening::Kind::Other, here ? here : last_place(),
                     on && on->as_bool() && *on->as_bool() ? "Routing service reachable again"
                                                           : "Routing service unreachable");
        } else if (type == "faster_route") {
            happened(Happening::Kind::Route, here ? here : last_place(),
                     "A faster route found, " + whole(num_or(ev.find("saves_s"), 0)) + " s sooner");
        } else if (type == "left_unfinished") {
            happened(Happening::Kind::Other, here ? here : last_place(), "Left " + stop_words(ev.find("stop")) + " unfinished");
        }
    }
}

// Stops without a readable place are dropped. The same id within 1 m of a known stop is a
// duplicate. A missing name falls back to the id, and a missing number to the count so far plus
// one, so the third stop added gets 3.
void Recorder::add_stop(const Value& stop) {
    const auto at = point_of(stop.find("at"));
    if (!at) return;
    const std::string id = str_or(stop.find("id"));
    for (const StopMark& s : drive_.stops) {
        if (s.id == id && metres(s.at, *at) < 1.0) return;
    }
    StopMark s;
    s.id = id;
    const Value* extra = stop.find("extra");
    s.name = extra ? str_or(extra->find("name")) : std::string();
    if (s.name.empty()) s.name = id;
    const Value* n = stop.find("stop_number");
    s.number = n && n->as_i64() ? *n->as_i64() : static_cast<std::int64_t>(drive_.stops.size() + 1);
    s.at = *at;
    if (const Value* r = stop.find("arrive_m"); r && r->as_f64() && *r->as_f64() > 0) s.arrive_m = r->as_f64();
    drive_.stops.push_back(std::move(s));
}

void Recorder::add_road(const Value& answer) {
    Road road;
    const Value* matched = answer.find("matched");
    const Value* ahead = answer.find("ahead");
    if (matched) road.shape = decode_polyline6(str_or(matched->find("shape")));
    if (ahead) {
        std::vector<Point> more = decode_polyline6(str_or(ahead->find("shape")));
        // When the matched shape ends within 1 m of where the ahead shape begins, one copy of that
        // point is dropped before the two are joined.
        if (!road.shape.empty() && !more.empty() && metres(road.shape.back(), more.front()) < 1.0) road.shape.pop_back();
        road.shape.insert(road.shape.end(), more.begin(), more.end());
        if (const Value* names = ahead->find("names"); names && names->as_array()) {
            for (const Value& n : *names->as_array()) {
                const Array* e = n.as_array();
                // Each name entry is an array whose third element is the street name. A name
                // already contained anywhere in the joined text is not added again.
                if (!e || e->size() < 3) continue;
                const std::string s = str_or(&(*e)[2]);
                if (s.empty() || road.name.find(s) != std::string::npos) continue;
                road.name += road.name.empty() ? s : ", " + s;
            }
        }
    }
    if (road.shape.size() < 2) return;
    // The same road comes back with every match of a drive along it.
    for (const Road& r : drive_.roads) {
        if (r.shape.size() == road.shape.size() &&
            std::equal(r.shape.begin(), r.shape.end(), road.shape.begin(),
                       [](Point a, Point b) { return a.lng == b.lng && a.lat == b.lat; }))
            return;
    }
    drive_.roads.push_back(std::move(road));
}

void Recorder::take_route(const Value& route) {
    // The route being replaced is marked as such. If progress was seen on it, the last leg,
    // segment and on-route point record where it was left.
    if (routed_ && !drive_.routes.empty()) {
        RouteLine& old = drive_.routes.back();
        old.replaced = true;
        if (progressed_) {
            old.leg_at_replace = last_leg_;
            old.cut_seg = last_seg_;
            old.cut = last_on_route_;
        }
    }
    RouteLine r;
    r.time_ms = since_start();
    const Value* legs = route.find("legs");
    const Value* stops = route.find("stops");
    const Array* planned = stops ? stops->as_array() : nullptr;
    // Without a legs array there are no legs, but the route is still recorded.
    const std::size_t n = legs && legs->as_array() ? legs->as_array()->size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Value& leg = (*legs->as_array())[i];
        LegLine line;
        line.shape = shape_of(leg.find("shape"));
        line.length_m = num_or(leg.find("length_m"), 0);
        if (const Value* m = leg.find("maneuvers"); m && m->as_array()) {
            for (const Value& man : *m->as_array()) {
                const Value* names = man.find("street_names");
                const Value* b = man.find("begin_shape_index");
                const Value* e = man.find("end_shape_index");
                // A maneuver needs a non-empty name list and both shape indices. Only its first
                // name is used, and only when the end index is past the begin index.
                if (!names || !names->as_array() || names->as_array()->empty() || !b || !e || !b->as_u64() ||
                    !e->as_u64())
                    continue;
                const std::string street = str_or(&names->as_array()->front());
                if (!street.empty() && *e->as_u64() > *b->as_u64())
                    line.streets.push_back({street, static_cast<std::size_t>(*b->as_u64()),
                                            static_cast<std::size_t>(*e->as_u64())});
            }
        }
        if (const Value* t = leg.find("tunnels"); t && t->as_array()) {
            for (const Value& stretch : *t->as_array()) {
                const Array* be = stretch.as_array();
                // Each tunnel is a pair of begin and end shape indices; shorter or non-integer
                // entries are skipped.
                if (!be || be->size() < 2 || !(*be)[0].as_u64() || !(*be)[1].as_u64()) continue;
                line.tunnels.emplace_back(static_cast<std::size_t>(*(*be)[0].as_u64()),
                                          static_cast<std::size_t>(*(*be)[1].as_u64()));
            }
        }
        // Without the service's length, the engine's own measure of the shape.
        if (const Value* cum = leg.find("cum"); line.length_m <= 0 && cum && cum->as_array() && !cum->as_array()->empty())
            line.length_m = num_or(&cum->as_array()->back(), 0);
        // The stop a leg ends at: the trip's stop with the planned stop's id, place or number.
        if (planned && i < planned->size()) {
            const Value& p = (*planned)[i];
            const auto at = point_of(p.find("at"));
            const std::string id = str_or(p.find("id"));
            const Value* number = p.find("stop_number");
            // Matching runs in two passes: first by id or by a place within 25 m, then by stop
            // number. A planned stop that neither pass finds is added as a new stop, if it has a
            // place.
            for (std::size_t k = 0; k < drive_.stops.size() && !line.stop; ++k) {
                const StopMark& s = drive_.stops[k];
                if ((!id.empty() && s.id == id) || (at && metres(s.at, *at) < 25.0)) line.stop = k;
            }
            for (std::size_t k = 0; k < drive_.stops.size() && !line.stop; ++k) {
                if (number && number->as_i64() && drive_.stops[k].number == *number->as_i64()) line.stop = k;
            }
            if (!line.stop && at) {
                add_stop(p);
                line.stop = drive_.stops.size() - 1;
            }
        }
        // Without planned stops, the legs end at the last stops of the trip.
        if (!line.stop && drive_.stops.size() >= n) line.stop = drive_.stops.size() - n + i;
        r.legs.push_back(std::move(line));  // even without a shape: legs keep the engine's numbering
    }
    drive_.routes.push_back(std::move(r));
    // progressed_ is reset so that this route is cut only at progress seen on it.
    routed_ = true;
    progressed_ = false;
}

void Recorder::place(Point p, bool estimated) {
    // Each switch between estimated and real positions is a GPS happening. Because end_session
    // clears estimating_, a session's first placement counts as a switch only when it is
    // estimated.
    if (estimated != estimating_)
        happened(Happening::Kind::Gps, p,
                 estimated ? "No GPS: the position is carried on along the route" : "GPS back");
    estimating_ = estimated;
    if (speeding_ && !drive_.speeding_paths.empty()) drive_.speeding_paths.back().push_back(p);
    // A new trace begins at each session's first placement and whenever estimation changes. Within
    // a session, joined_from records the previous trace's last point.
    if (!in_session_trace_ || drive_.traces.empty() || drive_.traces.back().estimated != estimated) {
        Trace t;
        t.estimated = estimated;
        if (in_session_trace_ && !drive_.traces.empty()) t.joined_from = drive_.traces.back().points.back();
        drive_.traces.push_back(std::move(t));
    }
    drive_.traces.back().points.push_back(p);
    last_snapped_ = p;
    in_session_trace_ = true;
}

// A speeding span still open is closed at the current time. The last fix and the last snapped
// place are kept, so the next session still has a position for its happenings.
void Recorder::end_session() {
    in_session_trace_ = false;
    estimating_ = false;
    if (speeding_) drive_.speeding.back().second = since_start();
    speeding_ = false;
    routed_ = false;
    progressed_ = false;
    off_ = false;
}

// Prefers the snapped place, then the raw fix, then the start; it gives none until one of these
// exists.
std::optional<Point> Recorder::last_place() const {
    if (last_snapped_) return last_snapped_;
    if (last_fix_) return last_fix_;
    return drive_.start;
}

}  // namespace vesk::picture
