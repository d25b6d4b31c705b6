// Fuzz target body: a whole session on one controller, the input read as a
// sequence of calls. Answers are built from the input (well-formed, damaged
// or raw), fixes follow the planned road or carry arbitrary numbers, clocks
// jump backwards and forwards. Every returned text is checked; when the
// journal ran from the start, replaying it must give the same texts again.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "fixtures/replay.h"
#include "fixtures/trip.h"
#include "check.h"
#include "input.h"
#include "target_answers.h"
#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"

namespace vesk::fuzz {

namespace session_detail {

using answers_detail::request_id;
using records_detail::take;

inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                        : std::numeric_limits<std::int64_t>::min();
    return r;
}

inline double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// A replacement for one node of a well-formed answer.
inline json::Value odd_value(Input& in) {
    switch (in.u8() % 12) {
        case 0: return json::Value(nullptr);
        case 1: return json::Value(true);
        case 2: return json::Value(static_cast<std::int64_t>(-1));
        case 3: return json::Value(std::numeric_limits<std::uint64_t>::max());
        case 4: return json::Value(1e300);
        case 5: return json::Value("x");
        case 6: return json::Value(json::Array{});
        case 7: return json::Value(json::Object{});
        case 8: return json::Value(json::Array{json::Value(0), json::Value(99999), json::Value(5)});
        case 9: return json::Value(static_cast<std::int64_t>(in.u32()) - 1000);
        case 10: return json::Value(in.f64(1e6));  // non-finite is written as null
        default: return json::Value(in.bytes(8));
    }
}

// Replaces a few nodes of `v`, chosen by the input.
inline void damage(json::Value& v, Input& in) {
    const std::size_t times = in.pick(3) + 1;
    for (std::size_t k = 0; k < times; ++k) {
        std::vector<json::Value*> nodes;
        std::vector<json::Value*> todo{&v};
        while (!todo.empty()) {
            json::Value* n = todo.back();
            todo.pop_back();
            nodes.push_back(n);
            if (json::Object* o = n->as_object())
                for (auto& [key, m] : *o) todo.push_back(&m);
            else if (json::Array* a = n->as_array())
                for (auto& m : *a) todo.push_back(&m);
        }
        json::Value* target = nodes[in.pick(nodes.size())];
        *target = odd_value(in);
    }
}

inline LngLat lerp(LngLat a, LngLat b, double f) { return {a.lng + (b.lng - a.lng) * f, a.lat + (b.lat - a.lat) * f}; }

struct Session {
    explicit Session(Input& input) : in(input) {}

    Input& in;
    VeskController* h = nullptr;
    std::string fault;
    json::Value last;
    std::int64_t t = 1'700'000'000'000;
    std::uint64_t route_id = 0;
    std::uint64_t match_id = 0;
    // The road the vehicle follows and how far along it is.
    std::vector<LngLat> path{{13.4, 52.5}, {13.41, 52.5}};
    NavLeg road = NavLeg::make(path, {}, 0.0, 0.0);
    double along = 0.0;
    LngLat pos{13.4, 52.5};
    // Recording: the journal runs from the start and every text of a recorded call is kept.
    bool recording = false;
    std::vector<std::string> outputs;

    static constexpr std::string_view kIds[] = {"a", "b", "c", "d"};

    void set_path(std::vector<LngLat> p) {
        if (p.size() < 2) p.push_back(geo_offset(p.empty() ? pos : p.front(), 500.0));
        path = std::move(p);
        road = NavLeg::make(path, {}, 0.0, 0.0);
        along = 0.0;
    }
    static LngLat geo_offset(LngLat p, double east_m) { return test::offset(p, 90.0, east_m); }

    // A call returning events; `error_allowed` where the arguments may be unreadable.
    void call(char* text, std::string_view what, bool error_allowed = false) {
        const std::string out = take(text);
        if (!fault.empty()) return;
        json::Value v;
        fault = check_events(out, error_allowed, &v);
        if (!fault.empty()) {
            fault = std::string(what) + ": " + fault;
            return;
        }
        const json::Array& a = *v.as_array();
        const bool error = a.size() == 1 && a[0].find("message") != nullptr;
        if (recording && !error) outputs.push_back(out);
        if (const std::uint64_t id = request_id(v, "need_route")) route_id = id;
        if (const std::uint64_t id = request_id(v, "need_match")) match_id = id;
        last = std::move(v);
    }
    void list(char* text, std::string_view what) {
        const std::string out = take(text);
        if (!fault.empty()) return;
        fault = check_list(out);
        if (!fault.empty()) fault = std::string(what) + ": " + fault;
    }

    std::uint64_t id_for(std::uint64_t current) {
        switch (in.u8() % 8) {
            case 0: return current == 0 ? 0 : current - 1;
            case 1: return in.u64();
            case 2: return current + 1;
            default: return current;
        }
    }

    std::string id_text() {
        if (in.u8() < 200) return std::string(kIds[in.pick(4)]);
        return in.bytes(6);
    }

    // ---- the controller ----

    std::string options_text() {
        static constexpr std::string_view kF64[] = {
            "off_route_m",  "against_speed", "pre_seconds", "pre_min_m",          "alert_seconds",
            "alert_min_m",  "post_min_m",    "arrive_m",    "arrive_speed",       "faster_by_s",
            "faster_share", "approach_m",    "left_m",      "speeding_margin_kph", "lost_accuracy_m",
            "lost_max_m",   "alternatives_window_m", "motion_rate_hz", "calm_maneuver_m", "calm_speed"};
        static constexpr std::string_view kMs[] = {
            "off_route_ms",    "reroute_gap_ms", "arrive_ms",     "traffic_check_ms",       "speeding_after_ms",
            "lost_after_ms",   "lost_decay_ms",  "report_every_ms", "alternatives_window_ms", "calm_after_ms"};
        static constexpr std::string_view kBool[] = {"auto_traffic_reroute", "live_traffic", "continuous", "motion",
                                                     "share_speeds"};
        json::Object o;
        const std::size_t n = in.pick(8);
        for (std::size_t i = 0; i < n; ++i) {
            switch (in.u8() % 5) {
                case 0:
                case 1: {
                    const double v = in.f64(in.flag() ? 100.0 : 5000.0);
                    if (std::isfinite(v)) o[std::string(kF64[in.pick(std::size(kF64))])] = json::Value(v);
                    break;
                }
                case 2: {
                    const std::uint8_t k = in.u8();
                    const std::int64_t v = k < 200 ? static_cast<std::int64_t>(in.u16()) * 10
                                                   : static_cast<std::int64_t>(in.u64());
                    o[std::string(kMs[in.pick(std::size(kMs))])] = json::Value(v);
                    break;
                }
                case 3: {
                    const std::string key(kBool[in.pick(std::size(kBool))]);
                    o[key] = json::Value(in.flag());
                    break;
                }
                default:
                    if (in.flag())
                        o["power"] = json::Value(in.flag() ? "saving" : "full");
                    else
                        o["off_route_fixes"] = json::Value(static_cast<std::uint64_t>(in.pick(6)));
                    break;
            }
        }
        return json::to_string(json::Value(std::move(o)));
    }

    json::Value stop_json(LngLat at) {
        json::Object s;
        s["id"] = json::Value(id_text());
        if (in.flag())
            s["at"] = json::Value(json::Array{json::Value(at.lng), json::Value(at.lat)});
        else
            s["at"] = json::Value(json::Object{{"lat", json::Value(at.lat)}, {"lng", json::Value(at.lng)}});
        const std::uint8_t extras = in.u8();
        if (extras & 1) s["order_ids"] = json::Value(json::Array{json::Value(static_cast<std::int64_t>(in.u16()))});
        if (extras & 2) s["stop_number"] = json::Value(static_cast<std::int64_t>(in.u8()));
        if (extras & 4) s["is_end"] = json::Value(in.flag());
        if (extras & 8) s["approach_m"] = json::Value(finite_or(in.f64(500.0), 10.0));
        if (extras & 16) s["arrive_m"] = json::Value(finite_or(in.f64(100.0), 20.0));
        if (extras & 32) {
            const LngLat portal = test::offset(at, in.f64(360.0), 50.0);
            s["approach"] = json::Value(json::Object{
                {"portal", json::Value(json::Object{{"lat", json::Value(finite_or(portal.lat, 0.0))},
                                                    {"lng", json::Value(finite_or(portal.lng, 0.0))}})}});
        }
        if (extras & 64) s["extra"] = json::Value(json::Object{{"name", json::Value(in.bytes(4))}});
        return json::Value(std::move(s));
    }

    // 1 to 3 stops ahead of the vehicle; the vehicle's path leads through them.
    json::Value stops_value(bool for_start) {
        const std::size_t n = in.pick(3) + 1;
        json::Array stops;
        std::vector<LngLat> planned{pos};
        LngLat at = pos;
        for (std::size_t i = 0; i < n; ++i) {
            const double bearing = static_cast<double>(in.u8()) * 360.0 / 256.0;
            at = test::offset(at, bearing, 100.0 + in.u8() * 12.0);
            planned.push_back(at);
            stops.push_back(stop_json(at));
        }
        if (for_start) set_path(planned);
        return json::Value(std::move(stops));
    }
    std::string stops_text() { return json::to_string(stops_value(false)); }

    void start() {
        json::Object p;
        p["from"] = json::Value(json::Array{json::Value(pos.lng), json::Value(pos.lat)});
        p["stops"] = stops_value(true);
        const std::uint8_t extras = in.u8();
        if (extras & 1) p["heading"] = json::Value(finite_or(in.f64(720.0), 0.0));
        if (extras & 2) p["alternatives"] = json::Value(static_cast<std::uint64_t>(in.pick(4)));
        if (extras & 4) p["avoid"] = json::Value(json::Array{json::Value("tolls"), json::Value(in.bytes(5))});
        if (extras & 8) p["language"] = json::Value(in.flag() ? "de-DE" : "xx");
        if (extras & 16) p["extra"] = json::Value(json::Object{{"session", json::Value("s0")}});
        const std::string text = json::to_string(json::Value(std::move(p)));
        // Texts built from raw bytes may not be UTF-8 or not readable: an error is then in order.
        call(vesk_start(h, text.c_str()), "vesk_start", true);
    }

    // ---- answers ----

    // Positions of the stops still ahead, as the controller lists them.
    std::vector<LngLat> stops_ahead() {
        std::vector<LngLat> out;
        const std::string text = take(vesk_stops_left(h));
        auto parsed = json::parse(text);
        if (!parsed.value || !parsed.value->as_array()) return out;
        for (const json::Value& s : *parsed.value->as_array()) {
            const json::Value* at = s.find("at");
            if (at == nullptr) continue;
            const auto lng = at->find("lng") ? at->find("lng")->as_f64() : std::nullopt;
            const auto lat = at->find("lat") ? at->find("lat")->as_f64() : std::nullopt;
            if (lng && lat) out.push_back({*lng, *lat});
        }
        return out;
    }

    std::vector<LngLat> leg_shape(LngLat from, LngLat to) {
        std::vector<LngLat> shape{from};
        const std::size_t inner = in.pick(5);
        for (std::size_t i = 1; i <= inner; ++i) {
            LngLat p = lerp(from, to, static_cast<double>(i) / static_cast<double>(inner + 1));
            if (in.u8() > 220) p = test::offset(p, 0.0, static_cast<double>(in.u8()));  // a bend
            shape.push_back(p);
        }
        shape.push_back(to);
        return shape;
    }

    test::TestLeg leg(LngLat from, LngLat to) {
        test::TestLeg l = test::simple_leg(leg_shape(from, to), 5.0 + in.u8() / 10.0);
        const std::size_t last = l.shape.size() - 1;
        const std::uint8_t extras = in.u8();
        if ((extras & 1) && last >= 2) {
            // A turn halfway with every spoken text.
            test::TestManeuver turn;
            turn.begin = last / 2;
            turn.end = last;
            turn.instruction = "Turn";
            turn.alert = "Soon turn";
            turn.pre = "Turn now";
            turn.post = "Go on";
            turn.type = 10;
            l.maneuvers[0].end = last / 2;
            l.maneuvers.insert(l.maneuvers.begin() + 1, turn);
        }
        if (extras & 2) l.speed_limits.emplace_back(0, last, static_cast<double>(in.u8()));
        if (extras & 4) l.tunnels.emplace_back(in.pick(last + 1), last);
        if (extras & 8) l.toll = true;
        return l;
    }

    std::vector<test::TestLeg> legs_ahead() {
        std::vector<LngLat> stops = stops_ahead();
        if (stops.empty()) stops.push_back(geo_offset(pos, 800.0));
        std::vector<test::TestLeg> legs;
        LngLat from = pos;
        for (const LngLat& s : stops) {
            legs.push_back(leg(from, s));
            from = s;
        }
        return legs;
    }

    void route_answer() {
        std::string text;
        const std::uint8_t kind = in.u8();
        if (kind < 40) {
            text = in.bytes(200);
        } else {
            const std::vector<test::TestLeg> legs = legs_ahead();
            test::AnswerExtras extras;
            const std::uint8_t bits = in.u8();
            if (bits & 1) extras.session = "s" + std::to_string(in.u8());
            if (bits & 2) extras.snapshot = "snap";
            if (bits & 4) extras.total_time_s = in.f64(5000.0);
            if (bits & 8) {
                // Alternatives: the first leg again with a bend.
                const std::size_t n = in.pick(3);
                for (std::size_t i = 0; i < n; ++i) {
                    std::vector<test::TestLeg> alt = legs;
                    alt[0] = leg(legs[0].shape.front(), legs[0].shape.back());
                    extras.alternatives.push_back(std::move(alt));
                }
            }
            if (bits & 16) extras.probes = in.flag();
            if (bits & 32) extras.progress = in.flag();
            text = test::route_answer(legs, extras);
            if (kind < 90) {
                auto parsed = json::parse(text);
                damage(*parsed.value, in);
                text = json::to_string(*parsed.value);
            }
            std::vector<LngLat> p;
            for (const auto& l : legs) p.insert(p.end(), l.shape.begin(), l.shape.end());
            set_path(std::move(p));
        }
        call(vesk_route_answer(h, id_for(route_id), text.c_str()), "vesk_route_answer");
    }

    // A map-match answer for the path: the stretch driven so far, and the road ahead.
    void match_answer() {
        std::string text;
        const std::uint8_t kind = in.u8();
        if (kind < 40) {
            text = in.bytes(200);
        } else {
            std::size_t at = 0;
            while (at + 1 < road.cum.size() && road.cum[at + 1] <= along) ++at;
            std::vector<LngLat> matched(path.begin() + static_cast<std::ptrdiff_t>(at > 2 ? at - 2 : 0),
                                        path.begin() + static_cast<std::ptrdiff_t>(at + 1));
            matched.push_back(pos);
            std::vector<LngLat> ahead{pos};
            ahead.insert(ahead.end(), path.begin() + static_cast<std::ptrdiff_t>(at + 1), path.end());
            if (ahead.size() < 2) ahead.push_back(geo_offset(pos, 300.0));
            const auto last_m = static_cast<std::uint64_t>(matched.size() - 1);
            const auto last_a = static_cast<std::uint64_t>(ahead.size() - 1);
            json::Object edge{{"begin_shape_index", json::Value(std::uint64_t{0})},
                              {"end_shape_index", json::Value(last_m)},
                              {"names", json::Value(json::Array{json::Value("Main Street")})},
                              {"speed_limit", json::Value(static_cast<double>(in.u8()))},
                              {"tunnel", json::Value(in.u8() > 230)}};
            json::Object answer;
            if (in.u8() > 30)
                answer["matched"] = json::Value(json::Object{{"shape", json::Value(test::encode_polyline(matched))},
                                                             {"edges", json::Value(json::Array{json::Value(edge)})}});
            json::Array names{json::Value(json::Array{json::Value(std::uint64_t{0}), json::Value(last_a),
                                                      json::Value("Main Street")})};
            json::Array limits{json::Value(json::Array{json::Value(std::uint64_t{0}), json::Value(last_a),
                                                       json::Value(static_cast<double>(in.u8()))})};
            json::Object attributes{{"speed_limits", json::Value(std::move(limits))}};
            if (in.u8() > 200)
                attributes["tunnels"] = json::Value(
                    json::Array{json::Value(json::Array{json::Value(std::uint64_t{0}), json::Value(last_a)})});
            answer["ahead"] = json::Value(json::Object{{"shape", json::Value(test::encode_polyline(ahead))},
                                                       {"names", json::Value(std::move(names))},
                                                       {"attributes", json::Value(std::move(attributes))}});
            if (in.u8() > 200) answer["session"] = json::Value("m" + std::to_string(in.u8()));
            if (in.u8() > 200) answer["probes"] = json::Value(in.flag());
            json::Value v(std::move(answer));
            if (kind < 90) damage(v, in);
            text = json::to_string(v);
        }
        if (in.u8() > 220)
            call(vesk_route_answer(h, id_for(match_id), text.c_str()), "vesk_route_answer (match)");
        else
            call(vesk_match_answer(h, id_for(match_id), text.c_str()), "vesk_match_answer");
    }

    // ---- fixes, motion, ticks ----

    void fix_on_path() {
        const std::int64_t dt = in.step_ms(1000);
        t = sat_add(t, dt);
        const double speed = in.u8() < 230 ? in.u8() / 8.0 : in.f64(100.0);
        if (dt > 0 && dt < 600000 && std::isfinite(speed)) along += speed * static_cast<double>(dt) / 1000.0;
        along = std::min(along, road.length() + 200.0);
        const LegPlace place = road.place_at(std::min(along, road.length()));
        pos = place.point;
        LngLat at = pos;
        const std::uint8_t aside = in.u8();
        if (aside > 200) at = test::offset(pos, place.bearing + 90.0, static_cast<double>(aside - 200) * 6.0);
        if (along > road.length()) at = test::offset(at, place.bearing, along - road.length());
        const std::uint8_t k = in.u8();
        const double course = k < 200 ? place.bearing : k < 230 ? std::nan("") : in.f64(720.0);
        const double accuracy = k < 220 ? 5.0 : in.f64(200.0);
        call(vesk_update(h, t, at.lng, at.lat, speed, course, accuracy), "vesk_update");
    }

    double coordinate(double scale) {
        double v = in.f64(scale);
        // The journal writes any non-finite number as null, which reads back as NaN.
        if (recording && std::isinf(v)) v = std::nan("");
        return v;
    }

    void fix_anywhere() {
        if (in.flag()) t = sat_add(t, in.step_ms(1000)); else t = in.any_time();
        const double lng = in.flag() ? pos.lng + coordinate(0.05) : coordinate(400.0);
        const double lat = in.flag() ? pos.lat + coordinate(0.05) : coordinate(200.0);
        const double speed = in.f64(60.0);
        const double course = in.f64(720.0);
        const double accuracy = in.f64(300.0);
        call(vesk_update(h, t, lng, lat, speed, course, accuracy), "vesk_update");
    }

    void motion() {
        const std::int64_t time = in.flag() ? sat_add(t, static_cast<std::int64_t>(in.u8()) * 10) : in.any_time();
        const std::size_t n = in.pick(8) + 1;
        for (std::size_t i = 0; i < n; ++i) {
            const double yaw = in.f64(3.0);
            const double acc_x = in.f64(20.0);
            const double acc_y = in.f64(20.0);
            call(vesk_motion(h, sat_add(time, static_cast<std::int64_t>(i) * 50), yaw, acc_x, acc_y), "vesk_motion");
        }
    }

    void tick() {
        const std::size_t n = in.pick(6) + 1;
        for (std::size_t i = 0; i < n; ++i) {
            t = sat_add(t, in.step_ms(1000));
            call(vesk_tick(h, t), "vesk_tick");
        }
    }

    // ---- stops and the rest ----

    void stop_command() {
        const std::string id = id_text();
        const bool utf8 = json::valid_utf8(id);
        switch (in.u8() % 3) {
            case 0: call(vesk_complete_stop(h, id.c_str()), "vesk_complete_stop", !utf8); break;
            case 1: call(vesk_skip_stop(h, id.c_str()), "vesk_skip_stop", !utf8); break;
            default: call(vesk_reopen_stop(h, id.c_str()), "vesk_reopen_stop", !utf8); break;
        }
    }

    void lists() {
        json::Array ids;
        const std::size_t n = in.pick(4);
        for (std::size_t i = 0; i < n; ++i) ids.push_back(json::Value(id_text()));
        const std::string text = json::to_string(json::Value(std::move(ids)));
        if (in.flag()) {
            call(vesk_complete_stops(h, text.c_str()), "vesk_complete_stops", true);
        } else {
            const std::string avoid =
                in.flag() ? text : std::string(R"(["tolls","highways","ferries","tolls","unpaved"])");
            call(vesk_set_avoid(h, avoid.c_str()), "vesk_set_avoid", true);
        }
    }

    void others() {
        switch (in.u8() % 6) {
            case 0: call(vesk_accept_faster(h), "vesk_accept_faster"); break;
            case 1: call(vesk_choose_alternative(h, in.flag() ? in.u8() % 3 : in.u32()), "vesk_choose_alternative"); break;
            case 2: call(vesk_stop(h), "vesk_stop"); break;
            case 3: {
                json::Object p;
                if (in.flag()) p["costing"] = json::Value(in.flag() ? "bicycle" : "auto");
                if (in.flag()) p["extra"] = json::Value(json::Object{{"costing", json::Value("truck")},
                                                                     {"session", json::Value("x")}});
                const std::string text = in.flag() ? json::to_string(json::Value(std::move(p))) : in.bytes(12);
                call(vesk_start_free_drive(h, text.c_str()), "vesk_start_free_drive", true);
                break;
            }
            case 4: call(vesk_reports_off(h), "vesk_reports_off"); break;
            default: call(vesk_route_failed(h, id_for(route_id)), "vesk_route_failed"); break;
        }
    }

    void journal() {
        if (recording) return;  // the recorded run keeps its journal whole
        switch (in.u8() % 3) {
            case 0: vesk_journal(h, true); break;
            case 1: vesk_journal(h, false); break;
            default: {
                const std::string text = take(vesk_journal_take(h));
                if (fault.empty()) {
                    fault = check_journal(text);
                    if (!fault.empty()) fault = "vesk_journal_take: " + fault;
                }
                break;
            }
        }
    }

    std::string run() {
        recording = in.flag();
        const std::string options = options_text();
        h = vesk_new(options.c_str());
        if (h == nullptr) h = vesk_new(nullptr);
        if (recording) vesk_journal(h, true);
        while (!in.empty() && fault.empty()) {
            switch (in.u8() % 20) {
                case 0: start(); break;
                case 1:
                case 2: route_answer(); break;
                case 3: match_answer(); break;
                case 4: call(vesk_match_failed(h, id_for(match_id)), "vesk_match_failed"); break;
                case 5:
                case 6:
                case 7:
                case 8: fix_on_path(); break;
                case 9: fix_anywhere(); break;
                case 10: motion(); break;
                case 11:
                case 12: tick(); break;
                case 13: stop_command(); break;
                case 14: lists(); break;
                case 15: call(vesk_set_stops(h, stops_text().c_str()), "vesk_set_stops", true); break;
                case 16: others(); break;
                case 17: journal(); break;
                default:
                    list(vesk_stop_states(h), "vesk_stop_states");
                    list(vesk_stops_left(h), "vesk_stops_left");
                    break;
            }
        }
        std::string journal_text = take(vesk_journal_take(h));
        vesk_free(h);
        if (!fault.empty() || !recording) return fault;
        fault = check_journal(journal_text);
        if (!fault.empty()) return "vesk_journal_take: " + fault;
        const test::ReplayResult replayed = test::replay_journal(journal_text);
        if (!replayed.error.empty()) return "journal replay: " + replayed.error;
        if (replayed.outputs.size() != outputs.size())
            return "journal replay gave " + std::to_string(replayed.outputs.size()) + " texts for " +
                   std::to_string(outputs.size()) + " calls";
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (replayed.outputs[i] != outputs[i])
                return "journal replay differs at call " + std::to_string(i + 1) + ":\n  drive:  " + outputs[i] +
                       "\n  replay: " + replayed.outputs[i];
        return {};
    }
};

}  // namespace session_detail

inline std::string session_target(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    session_detail::Session s(in);
    return s.run();
}

}  // namespace vesk::fuzz
