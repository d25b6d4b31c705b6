// Fuzz target body: a whole session on one controller, the input read as a
// sequence of calls into every exported function, in any order.
//
// Layout of an input: a header block of kBlock bytes (the options, and
// whether the journal records from the start), then one block of kBlock bytes
// per call: the call's byte, then its parameters. Each block is read as an
// input of its own, so a parameter past its end reads as zero, and zero
// always picks the ordinary case: a well-formed answer to the request in
// flight, a fix on the road at 10 m/s, the stop being driven to. A mutation
// thus changes one call, and a seed is a short list of calls (see
// fuzz/make-session-seeds).
//
// Answers are built for the road ahead and for the request they answer: a
// start answer may carry alternatives, the trip's stops (which switches the
// reports on) and the speed-sharing flag; an answer to a traffic check is
// faster with a new traffic snapshot, so the engine offers or takes it.
// Every returned text is checked; when the journal ran from the start, the
// lines taken during and after the session are replayed into a second
// engine, which must give the same texts again.
//
// At a point of every run chosen by the input, the session is saved with
// vesk_snapshot and restored with vesk_restore; the input is then run a
// second time, going on from the restored session at that point, and every
// text after it must be the one the original session gave.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/geo.h"
#include "wire/journal.h"
#include "core/route.h"
#include "core/time.h"
#include "fixtures/replay.h"
#include "fixtures/trip.h"
#include "check.h"
#include "input.h"
#include "target_answers.h"
#include "json/parse.h"
#include "json/utf8.h"
#include "json/value.h"
#include "vesk.h"

namespace vesk::fuzz {

namespace session_detail {

using answers_detail::request_id;
using records_detail::take;

// Bytes of the header and of each call block.
inline constexpr std::size_t kBlock = 24;
// Calls made for one input at most, so that the longest inputs (blocks of
// many fixes each, replayed once more from the journal) stay well within the
// fuzzer's time limit per input.
inline constexpr std::size_t kMaxCalls = 4000;

// The calls, by the first byte of a block (modulo their number).
enum class Op : std::uint8_t {
    Start,
    RouteAnswer,
    MatchAnswer,
    Drive,
    FixAnywhere,
    Tick,
    Motion,
    StopCommand,
    CompleteStops,
    SetStops,
    SetAvoid,
    AcceptFaster,
    ChooseAlternative,
    Stop,
    StartFreeDrive,
    ReportsOff,
    Failed,
    Journal,
    Lists,
    Aside,
    Count
};

// k fifths of a step, for any step: the step is split before it is
// multiplied, so a step near the ends of the range cannot overflow.
inline std::int64_t fifths(std::int64_t step, int k) { return step / 5 * k + step % 5 * k / 5; }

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

// With VESK_FUZZ_TRACE set, every call's name and events go to stderr: to see
// what a seed reaches (e.g. build-coverage/session_fuzz fuzz/seeds/session/x).
inline bool tracing() {
    static const bool on = std::getenv("VESK_FUZZ_TRACE") != nullptr;
    return on;
}

// The texts a NULL handle gets.
inline constexpr std::string_view kNoController = R"([{"message":"no controller","type":"error"}])";

struct Session {
    explicit Session(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* data_;
    std::size_t size_;
    VeskController* h = nullptr;
    std::string fault;
    json::Value last;
    std::int64_t t = 1'700'000'000'000;
    std::uint64_t route_id = 0;
    std::uint64_t match_id = 0;
    std::string purpose;  // of the last "need_route"
    std::uint64_t answers = 0;
    // The road the vehicle follows and how far along it is.
    std::vector<LngLat> path{{13.4, 52.5}, {13.41, 52.5}};
    NavLeg road = NavLeg::make(path, {}, 0.0, 0.0);
    double along = 0.0;
    LngLat pos{13.4, 52.5};
    // Recording: the journal runs from the start, every text of a recorded
    // call is kept, and the lines taken so far are collected.
    bool recording = false;
    std::vector<std::string> outputs;
    std::string journal_text;
    std::size_t calls = 0;
    // Saving: before block `save_at` (or after the last one) the session's
    // snapshot is taken and restored; with `go_on_restored` the run carries on
    // with the restored handle instead of the original. Every text returned
    // after that point is kept in `after`, except the journal's, which a
    // restored session begins anew.
    std::size_t save_at = 0;
    bool go_on_restored = false;
    bool saved = false;
    std::vector<std::string> after;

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
        ++calls;
        const std::string out = take(text);
        if (saved) after.push_back(out);
        if (tracing()) std::fprintf(stderr, "%s -> %s\n", std::string(what).c_str(), out.c_str());
        if (!fault.empty()) return;
        json::Value v;
        fault = check_events(out, error_allowed, &v);
        if (!fault.empty()) {
            fault = std::string(what) + ": " + fault;
            return;
        }
        const json::Array& a = *v.as_array();
        for (std::size_t i = 0; i + 1 < a.size(); ++i) {
            const json::Value* type = a[i].find("type");
            if (type && type->as_string() && *type->as_string() == "report") {
                fault = std::string(what) + ": a report before the last event: " + out;
                return;
            }
        }
        const bool error = a.size() == 1 && a[0].find("message") != nullptr;
        if (recording && !error) outputs.push_back(out);
        if (const std::uint64_t id = request_id(v, "need_route")) {
            route_id = id;
            for (const json::Value& e : a)
                if (const json::Value* p = e.find("purpose"); p && p->as_string()) purpose = *p->as_string();
        }
        if (const std::uint64_t id = request_id(v, "need_match")) match_id = id;
        last = std::move(v);
    }
    void list(char* text, std::string_view what) {
        const std::string out = take(text);
        if (saved) after.push_back(out);
        if (!fault.empty()) return;
        fault = check_list(out);
        if (!fault.empty()) fault = std::string(what) + ": " + fault;
    }
    void expect(char* text, std::string_view want, std::string_view what) {
        const std::string out = take(text);
        if (saved) after.push_back(out);
        if (fault.empty() && out != want) fault = std::string(what) + " gave " + out + ", not " + std::string(want);
    }

    // Zero: the id of the request in flight; else an older, a newer or any id.
    static std::uint64_t id_for(Input& in, std::uint64_t current) {
        switch (in.u8() % 8) {
            case 5: return current == 0 ? 0 : current - 1;
            case 6: return current + 1;
            case 7: return in.u64();
            default: return current;
        }
    }

    std::string id_text(Input& in, std::size_t usual) {
        const std::uint8_t k = in.u8();
        if (k < 240) return std::string(kIds[(usual + k) % 4]);
        return in.bytes(6);
    }

    // ---- the controller ----

    // The options: flags and a few intervals from the header, tuned so that
    // short drives reach traffic checks and reports, then up to four
    // arbitrary values for any option.
    std::string options_text(Input& in) {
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
        const std::uint8_t flags = in.u8();
        recording = (flags & 1) != 0;
        json::Object o;
        o["continuous"] = json::Value((flags & 2) != 0);
        o["share_speeds"] = json::Value((flags & 4) != 0);
        o["auto_traffic_reroute"] = json::Value((flags & 8) != 0);
        if (flags & 16) o["live_traffic"] = json::Value(false);
        if (flags & 32) o["motion"] = json::Value(false);
        if (flags & 64) o["power"] = json::Value("saving");
        o["report_every_ms"] = json::Value(static_cast<std::int64_t>(5000 + 1000 * in.u8()));
        o["traffic_check_ms"] = json::Value(static_cast<std::int64_t>(20000 + 1000 * in.u8()));
        o["faster_by_s"] = json::Value(static_cast<double>(10 + in.u8()));
        for (int i = 0; i < 4; ++i) {
            switch (in.u8() % 8) {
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
                case 3: o[std::string(kBool[in.pick(std::size(kBool))])] = json::Value(in.flag()); break;
                case 4: o["off_route_fixes"] = json::Value(static_cast<std::uint64_t>(in.pick(6))); break;
                default: break;
            }
        }
        // Rarely an options text that is not usable: vesk_new gives NULL, and the defaults are taken.
        if (flags & 128) return in.bytes(8);
        return json::to_string(json::Value(std::move(o)));
    }

    json::Value stop_json(Input& in, LngLat at, std::size_t index) {
        json::Object s;
        s["id"] = json::Value(id_text(in, index));
        if (in.flag())
            s["at"] = json::Value(json::Object{{"lat", json::Value(at.lat)}, {"lng", json::Value(at.lng)}});
        else
            s["at"] = json::Value(json::Array{json::Value(at.lng), json::Value(at.lat)});
        const std::uint8_t extras = in.u8();
        if (extras & 1) s["order_ids"] = json::Value(json::Array{json::Value(static_cast<std::int64_t>(in.u16()))});
        if (extras & 2) s["stop_number"] = json::Value(static_cast<std::int64_t>(in.u8()));
        if (extras & 4) s["is_end"] = json::Value(in.flag());
        if (extras & 8) s["approach_m"] = json::Value(finite_or(in.f64(500.0), 10.0));
        if (extras & 16) s["arrive_m"] = json::Value(finite_or(in.f64(100.0), 20.0));
        json::Object approach;
        if (extras & 32) {
            const LngLat portal = test::offset(at, in.f64(360.0), 50.0);
            approach["portal"] = json::Value(json::Object{{"lat", json::Value(finite_or(portal.lat, 0.0))},
                                                          {"lng", json::Value(finite_or(portal.lng, 0.0))}});
        }
        // A walk from the portal lets the vehicle leave the stop that much further:
        // given with a fraction, as a whole number (of either sign) or as no number.
        if (extras & 128) {
            const std::uint8_t form = in.u8() % 3;
            const double walk = finite_or(in.f64(200.0), 100.0);
            // Clamped before the whole-number form: a cast of a double beyond the
            // 64-bit range is undefined, and the engine's own range checks are what's probed.
            const double whole = std::clamp(walk, -1e15, 1e15);
            approach["walk_m"] = form == 0   ? json::Value(walk)
                                 : form == 1 ? json::Value(static_cast<std::int64_t>(whole))
                                             : json::Value("far");
        }
        if (!approach.empty()) s["approach"] = json::Value(std::move(approach));
        if (extras & 64) s["extra"] = json::Value(json::Object{{"name", json::Value(in.bytes(4))}});
        return json::Value(std::move(s));
    }

    // 1 to 3 stops ahead of the vehicle, 300 m or more apart (a distance byte
    // of 255: at the same place as the stop before); the vehicle's path leads through them.
    json::Value stops_value(Input& in, bool for_start) {
        const std::size_t n = in.pick(3) + 1;
        json::Array stops;
        std::vector<LngLat> planned{pos};
        LngLat at = pos;
        for (std::size_t i = 0; i < n; ++i) {
            const double bearing = 90.0 + static_cast<double>(in.u8()) * 360.0 / 256.0;
            const std::uint8_t distance = in.u8();
            at = test::offset(at, bearing, distance == 255 ? 0.0 : 300.0 + distance * 12.0);
            planned.push_back(at);
            stops.push_back(stop_json(in, at, i));
        }
        if (for_start) set_path(planned);
        return json::Value(std::move(stops));
    }

    void start(Input& in) {
        const std::uint8_t extras = in.u8();
        json::Object p;
        p["from"] = json::Value(json::Array{json::Value(pos.lng), json::Value(pos.lat)});
        p["stops"] = stops_value(in, true);
        if (extras & 1) p["heading"] = json::Value(finite_or(in.f64(720.0), 0.0));
        if (extras & 2) p["alternatives"] = json::Value(static_cast<std::uint64_t>(in.pick(4)));
        if (extras & 4) p["avoid"] = json::Value(json::Array{json::Value("tolls"), json::Value(in.bytes(5))});
        if (extras & 8) p["language"] = json::Value(in.flag() ? "de-DE" : "xx");
        if (extras & 16) p["extra"] = json::Value(json::Object{{"session", json::Value("s0")}});
        std::string text = json::to_string(json::Value(std::move(p)));
        if (extras & 128) text = in.bytes(20);
        // Texts built from raw bytes may not be UTF-8 or not readable: an error is then in order.
        call(vesk_start(h, text.c_str()), "vesk_start", true);
    }

    // ---- answers ----

    // The stops still ahead, as the controller lists them.
    std::vector<NavStop> stops_ahead() {
        std::vector<NavStop> out;
        const std::string text = take(vesk_stops_left(h));
        auto parsed = json::parse(text);
        if (!parsed.value || !parsed.value->as_array()) return out;
        for (const json::Value& s : *parsed.value->as_array()) {
            const json::Value* at = s.find("at");
            if (at == nullptr) continue;
            const auto lng = at->find("lng") ? at->find("lng")->as_f64() : std::nullopt;
            const auto lat = at->find("lat") ? at->find("lat")->as_f64() : std::nullopt;
            if (!lng || !lat) continue;
            NavStop stop = test::stop_at(s.find("id") && s.find("id")->as_string() ? *s.find("id")->as_string() : "",
                                         LngLat{*lng, *lat});
            stop.order_ids = {static_cast<std::int64_t>(out.size() + 1)};
            out.push_back(std::move(stop));
        }
        return out;
    }

    std::vector<LngLat> leg_shape(Input& in, LngLat from, LngLat to) {
        std::vector<LngLat> shape{from};
        const std::size_t inner = 1 + in.pick(4);
        for (std::size_t i = 1; i <= inner; ++i) {
            LngLat p = lerp(from, to, static_cast<double>(i) / static_cast<double>(inner + 1));
            if (in.u8() > 220) p = test::offset(p, 0.0, static_cast<double>(in.u8()));  // a bend
            shape.push_back(p);
        }
        shape.push_back(to);
        return shape;
    }

    test::TestLeg leg(Input& in, LngLat from, LngLat to, double speed) {
        test::TestLeg l = test::simple_leg(leg_shape(in, from, to), speed);
        const std::size_t last = l.shape.size() - 1;
        const std::uint8_t extras = in.u8();
        if (!(extras & 1) && last >= 2) {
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
        // Maneuvers out of order: the arrival listed first.
        if (extras & 16) std::rotate(l.maneuvers.begin(), l.maneuvers.end() - 1, l.maneuvers.end());
        if (extras & 32) {
            // More maneuvers than a leg sums up one by one: short steps along the first segment.
            test::TestManeuver step;
            step.time_s = 0.01;
            l.maneuvers.insert(l.maneuvers.begin() + 1, 2100, step);
        }
        return l;
    }

    // Legs from the vehicle through the stops ahead (or to a point ahead when there are none).
    std::vector<test::TestLeg> legs_ahead(Input& in, const std::vector<NavStop>& stops, double speed) {
        std::vector<LngLat> ends;
        for (const NavStop& s : stops) ends.push_back(s.at);
        if (ends.empty()) ends.push_back(geo_offset(pos, 800.0));
        std::vector<test::TestLeg> legs;
        LngLat from = pos;
        for (const LngLat& e : ends) {
            legs.push_back(leg(in, from, e, speed));
            from = e;
        }
        return legs;
    }

    // Zero: a well-formed answer for the request in flight. An answer to a
    // traffic check is faster, with a new traffic snapshot.
    void route_answer(Input& in) {
        const std::uint8_t kind = in.u8();
        const std::uint8_t bits = in.u8();
        const std::uint64_t id = id_for(in, route_id);
        std::string text;
        if (kind >= 230) {
            text = in.bytes(22);
        } else {
            const bool traffic = purpose == "traffic_check";
            const std::vector<NavStop> stops = stops_ahead();
            const double speed = 10.0 * (traffic ? 3.0 : 1.0) + in.u8() / 10.0;
            const std::vector<test::TestLeg> legs = legs_ahead(in, stops, speed);
            test::AnswerExtras extras;
            ++answers;
            if (bits & 1) extras.session = "s" + std::to_string(in.u8());
            if ((bits & 2) || traffic) extras.snapshot = (bits & 2) ? "snap" : "t" + std::to_string(answers);
            if (bits & 4) extras.stops = stops;  // the trip's own stops: reports go on
            if (bits & 8) {
                // Alternatives: the first leg again with other bends.
                const std::size_t n = 1 + in.pick(3);
                for (std::size_t i = 0; i < n; ++i) {
                    std::vector<test::TestLeg> alt = legs;
                    alt[0] = leg(in, legs[0].shape.front(), legs[0].shape.back(), 8.0 + i);
                    extras.alternatives.push_back(std::move(alt));
                }
            }
            if (bits & 16) extras.probes = true;
            if (bits & 32) extras.probes = false;
            if (bits & 64) extras.progress = false;
            if (bits & 128) extras.total_time_s = in.f64(5000.0);
            text = test::route_answer(legs, extras);
            if (kind >= 200) {
                auto parsed = json::parse(text);
                damage(*parsed.value, in);
                text = json::to_string(*parsed.value);
            }
            std::vector<LngLat> p;
            for (const auto& l : legs) p.insert(p.end(), l.shape.begin(), l.shape.end());
            // 190 to 199: an answer one leg short of the stops (its last leg cut).
            if (kind >= 190 && kind < 200 && legs.size() > 1) {
                std::vector<test::TestLeg> fewer(legs.begin(), legs.end() - 1);
                text = test::route_answer(fewer, extras);
            }
            set_path(std::move(p));
        }
        call(vesk_route_answer(h, id, text.c_str()), "vesk_route_answer");
    }

    // Zero: a well-formed map-match answer for the path: the stretch driven so far, and the road ahead.
    void match_answer(Input& in) {
        const std::uint8_t kind = in.u8();
        const std::uint64_t id = id_for(in, match_id);
        const bool through_route_answer = in.u8() > 220;
        std::string text;
        if (kind >= 230) {
            text = in.bytes(22);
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
            const std::uint8_t limit = in.u8();
            json::Object edge{{"begin_shape_index", json::Value(std::uint64_t{0})},
                              {"end_shape_index", json::Value(last_m)},
                              {"names", json::Value(json::Array{json::Value("Main Street")})},
                              {"speed_limit", json::Value(limit == 0 ? 30.0 : static_cast<double>(limit))},
                              {"tunnel", json::Value(in.u8() > 230)}};
            json::Object answer;
            if (in.u8() < 225)
                answer["matched"] = json::Value(json::Object{{"shape", json::Value(test::encode_polyline(matched))},
                                                             {"edges", json::Value(json::Array{json::Value(edge)})}});
            json::Array names{json::Value(json::Array{json::Value(std::uint64_t{0}), json::Value(last_a),
                                                      json::Value("Main Street")})};
            json::Array limits{json::Value(json::Array{json::Value(std::uint64_t{0}), json::Value(last_a),
                                                       json::Value(limit == 0 ? 30.0 : static_cast<double>(limit))})};
            json::Object attributes{{"speed_limits", json::Value(std::move(limits))}};
            if (in.u8() > 200)
                attributes["tunnels"] = json::Value(
                    json::Array{json::Value(json::Array{json::Value(std::uint64_t{0}), json::Value(last_a)})});
            answer["ahead"] = json::Value(json::Object{{"shape", json::Value(test::encode_polyline(ahead))},
                                                       {"names", json::Value(std::move(names))},
                                                       {"attributes", json::Value(std::move(attributes))}});
            const std::uint8_t bits = in.u8();
            if (bits & 1) answer["session"] = json::Value("m" + std::to_string(in.u8()));
            if (bits & 2) answer["probes"] = json::Value((bits & 4) == 0);
            json::Value v(std::move(answer));
            if (kind >= 200) damage(v, in);
            text = json::to_string(v);
        }
        if (through_route_answer)
            call(vesk_route_answer(h, id, text.c_str()), "vesk_route_answer (match)");
        else
            call(vesk_match_answer(h, id, text.c_str()), "vesk_match_answer");
    }

    // ---- fixes, motion, ticks ----

    // Zero: up to 128 fixes a second apart, on the road at 10 m/s, 5 m accurate.
    // A speed byte of 255 stands still; an aside byte above 200 drives beside the road.
    // Sensor bits: 1 motion samples between the fixes, as a device mounted at
    // 30 degrees would measure the turns and the changes of speed (2: turned
    // the other way round); 4 a speed that swings by 4 m/s; 8 no reception:
    // a tick where each fix would be (a tunnel, with the motion samples going on).
    void drive(Input& in) {
        const std::size_t n = 1 + in.pick(128);
        const std::int64_t dt = in.u8() < 200 ? 1000 : in.step_ms(1000);
        const std::uint8_t speed_byte = in.u8();
        const double speed = speed_byte == 255 ? 0.0 : 10.0 + speed_byte / 8.0;
        const std::uint8_t aside = in.u8();
        const std::uint8_t accuracy_byte = in.u8();
        const double accuracy = accuracy_byte < 200 ? 5.0 : accuracy_byte < 230 ? 40.0 : std::nan("");
        const std::uint8_t ticks = in.u8();  // above 200: a tick half-way between fixes
        const std::uint8_t sensors = in.u8();
        double bearing = road.place_at(std::min(along, road.length())).bearing;
        double was = speed;
        for (std::size_t i = 0; i < n && fault.empty(); ++i) {
            if (ticks > 200) call(vesk_tick(h, ms::add(t, dt / 2)), "vesk_tick");
            const double v = (sensors & 4) && speed > 0.0 ? speed + 4.0 * std::sin(static_cast<double>(i) / 4.0) : speed;
            if (dt > 0 && dt < 600000) along += v * static_cast<double>(dt) / 1000.0;
            along = std::min(along, road.length() + 200.0);
            const LegPlace place = road.place_at(std::min(along, road.length()));
            if (sensors & 1) {
                // Five samples over the second before the fix.
                double turn = place.bearing - bearing;
                if (turn > 180.0) turn -= 360.0;
                if (turn < -180.0) turn += 360.0;
                const double seconds = dt > 0 && dt < 600000 ? static_cast<double>(dt) / 1000.0 : 1.0;
                const double yaw = ((sensors & 2) ? turn : -turn) / seconds;
                const double a = (v - was) / seconds;
                for (int k = 1; k <= 5; ++k)
                    call(vesk_motion(h, ms::add(t, fifths(dt, k)), yaw, a * std::cos(0.5236), a * std::sin(0.5236)),
                         "vesk_motion");
            }
            bearing = place.bearing;
            was = v;
            t = ms::add(t, dt);
            pos = place.point;
            LngLat at = pos;
            if (aside > 200) at = test::offset(pos, place.bearing + 90.0, static_cast<double>(aside - 200) * 6.0);
            if (along > road.length()) at = test::offset(at, place.bearing, along - road.length());
            if (sensors & 8)
                call(vesk_tick(h, t), "vesk_tick");
            else
                call(vesk_update(h, t, at.lng, at.lat, v, place.bearing, accuracy), "vesk_update");
        }
    }

    double coordinate(Input& in, double scale) {
        double v = in.f64(scale);
        // The journal writes any non-finite number as null, which reads back as NaN.
        if (recording && std::isinf(v)) v = std::nan("");
        return v;
    }

    void fix_anywhere(Input& in) {
        if (in.flag()) t = in.any_time(); else t = ms::add(t, in.step_ms(1000));
        const double lng = in.flag() ? coordinate(in, 400.0) : pos.lng + coordinate(in, 0.05);
        const double lat = in.flag() ? coordinate(in, 200.0) : pos.lat + coordinate(in, 0.05);
        const double speed = in.f64(60.0);
        const double course = in.f64(720.0);
        const double accuracy = in.f64(300.0);
        call(vesk_update(h, t, lng, lat, speed, course, accuracy), "vesk_update");
    }

    void motion(Input& in) {
        const std::int64_t time = in.flag() ? in.any_time() : ms::add(t, static_cast<std::int64_t>(in.u8()) * 10);
        const std::size_t n = in.pick(8) + 1;
        for (std::size_t i = 0; i < n; ++i) {
            const double yaw = in.f64(3.0);
            const double acc_x = in.f64(20.0);
            const double acc_y = in.f64(20.0);
            call(vesk_motion(h, ms::add(time, static_cast<std::int64_t>(i) * 50), yaw, acc_x, acc_y), "vesk_motion");
        }
    }

    // Zero: one tick a second later; up to 64, sometimes far apart (retries, dead reckoning).
    void tick(Input& in) {
        const std::size_t n = in.pick(64) + 1;
        const std::uint8_t k = in.u8();
        const std::int64_t step = k < 200 ? 1000 : k < 230 ? 10000 : 65000;
        for (std::size_t i = 0; i < n && fault.empty(); ++i) {
            t = ms::add(t, in.step_ms(step));
            call(vesk_tick(h, t), "vesk_tick");
        }
    }

    // ---- stops and the rest ----

    // Zero: the stop being driven to (the first stop left); else any stop of the trip or another id.
    std::string stop_id(Input& in) {
        const std::uint8_t k = in.u8();
        if (k < 128) {
            const std::vector<NavStop> left = stops_ahead();
            if (!left.empty()) return left[k % left.size()].id;
        }
        return id_text(in, k);
    }

    void stop_command(Input& in) {
        const std::uint8_t which = in.u8() % 3;
        const std::string id = stop_id(in);
        const bool utf8 = json::valid_utf8(id);
        switch (which) {
            case 0: call(vesk_complete_stop(h, id.c_str()), "vesk_complete_stop", !utf8); break;
            case 1: call(vesk_skip_stop(h, id.c_str()), "vesk_skip_stop", !utf8); break;
            default: call(vesk_reopen_stop(h, id.c_str()), "vesk_reopen_stop", !utf8); break;
        }
    }

    std::string id_list(Input& in) {
        json::Array ids;
        const std::size_t n = 1 + in.pick(3);
        for (std::size_t i = 0; i < n; ++i) ids.push_back(json::Value(stop_id(in)));
        return json::to_string(json::Value(std::move(ids)));
    }

    void aside(Input& in);

    // Takes the snapshot and restores it; a restored session's own snapshot
    // must be the same text.
    void save() {
        saved = true;
        char* taken = vesk_snapshot(h);
        if (taken == nullptr) {
            fault = "vesk_snapshot gave NULL";
            return;
        }
        const std::string snapshot = take(taken);
        if (tracing()) std::fprintf(stderr, "vesk_snapshot -> %zu bytes\n", snapshot.size());
        json::Value v;
        fault = check_json(snapshot, &v);
        if (fault.empty() && (!v.is_object() || v.find("format") == nullptr)) fault = "no object with its format";
        if (!fault.empty()) {
            fault = "vesk_snapshot: " + fault;
            return;
        }
        VeskController* restored = vesk_restore(snapshot.c_str());
        if (restored == nullptr) {
            fault = "vesk_restore refused a snapshot: " + take(vesk_restore_fault(snapshot.c_str()));
            return;
        }
        if (const std::string why = take(vesk_restore_fault(snapshot.c_str())); !why.empty())
            fault = "vesk_restore_fault gave \"" + why + "\" for a snapshot vesk_restore took";
        else if (take(vesk_snapshot(restored)) != snapshot)
            fault = "the restored session's snapshot differs from the one it was restored from";
        if (go_on_restored) std::swap(h, restored);
        vesk_free(restored);
    }

    void journal(Input& in) {
        if (recording) {
            // Taken during the drive; the replay gets the lines in one piece.
            const std::string text = take(vesk_journal_take(h));
            if (fault.empty()) {
                fault = check_journal(text);
                if (!fault.empty()) fault = "vesk_journal_take: " + fault;
            }
            journal_text += text;
            return;
        }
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

    void step(Op op, Input& in) {
        switch (op) {
            case Op::Start: start(in); break;
            case Op::RouteAnswer: route_answer(in); break;
            case Op::MatchAnswer: match_answer(in); break;
            case Op::Drive: drive(in); break;
            case Op::FixAnywhere: fix_anywhere(in); break;
            case Op::Tick: tick(in); break;
            case Op::Motion: motion(in); break;
            case Op::StopCommand: stop_command(in); break;
            case Op::CompleteStops: call(vesk_complete_stops(h, id_list(in).c_str()), "vesk_complete_stops", true); break;
            case Op::SetStops: {
                std::string text = json::to_string(stops_value(in, false));
                if (in.u8() > 240) text = in.bytes(12);
                call(vesk_set_stops(h, text.c_str()), "vesk_set_stops", true);
                break;
            }
            case Op::SetAvoid: {
                const std::uint8_t k = in.u8();
                const std::string text = k < 100   ? R"(["tolls","highways","ferries","tolls","unpaved"])"
                                         : k < 200 ? R"(["ferries"])"
                                         : k < 240 ? id_list(in)
                                                   : in.bytes(12);
                call(vesk_set_avoid(h, text.c_str()), "vesk_set_avoid", true);
                break;
            }
            case Op::AcceptFaster: call(vesk_accept_faster(h), "vesk_accept_faster"); break;
            case Op::ChooseAlternative: {
                const std::uint8_t k = in.u8();
                call(vesk_choose_alternative(h, k < 250 ? k % 4 : in.u32()), "vesk_choose_alternative");
                break;
            }
            case Op::Stop: call(vesk_stop(h), "vesk_stop"); break;
            case Op::StartFreeDrive: {
                const std::uint8_t k = in.u8();
                json::Object p;
                if (k & 1) p["costing"] = json::Value((k & 2) ? "bicycle" : "auto");
                if (k & 4)
                    p["extra"] = json::Value(
                        json::Object{{"costing", json::Value("truck")}, {"session", json::Value("x")}});
                const std::string text = (k & 128) ? in.bytes(12) : (k & 8) ? "" : json::to_string(json::Value(std::move(p)));
                call(vesk_start_free_drive(h, text.c_str()), "vesk_start_free_drive", true);
                break;
            }
            case Op::ReportsOff: call(vesk_reports_off(h), "vesk_reports_off"); break;
            case Op::Failed:
                if (in.flag())
                    call(vesk_match_failed(h, id_for(in, match_id)), "vesk_match_failed");
                else
                    call(vesk_route_failed(h, id_for(in, route_id)), "vesk_route_failed");
                break;
            case Op::Journal: journal(in); break;
            case Op::Lists:
                list(vesk_stop_states(h), "vesk_stop_states");
                list(vesk_stops_left(h), "vesk_stops_left");
                break;
            case Op::Aside: aside(in); break;
            case Op::Count: break;
        }
    }

    std::string run() {
        Input header(data_, std::min(size_, kBlock));
        const std::string options = options_text(header);
        h = vesk_new(options.c_str());
        if (h == nullptr) h = vesk_new(nullptr);
        if (recording) vesk_journal(h, true);
        std::size_t blocks = 0;
        for (std::size_t at = kBlock; at < size_ && fault.empty() && calls < kMaxCalls; at += kBlock, ++blocks) {
            if (blocks == save_at) save();
            if (!fault.empty()) break;
            Input block(data_ + at, std::min(size_ - at, kBlock));
            const auto op = static_cast<Op>(block.u8() % static_cast<std::uint8_t>(Op::Count));
            step(op, block);
        }
        if (!saved && fault.empty()) save();
        journal_text += take(vesk_journal_take(h));
        vesk_free(h);
        // The restored run's journal begins again at the restore: the first run replays the whole one.
        if (!fault.empty() || !recording || go_on_restored) return fault;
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

// The calls that need no handle or get none, and missing arguments: none of
// them is recorded or changes the session.
inline void Session::aside(Input& in) {
    static constexpr const char* kLocales[] = {"de_AT", "zh-Hant-HK", "pt-BR", "sr_RS@latin", "", "xx", "en", "nl-BE"};
    switch (in.u8() % 6) {
        case 0: {
            const std::uint8_t k = in.u8();
            std::string text;
            if (k < 128) {
                const std::vector<NavStop> stops = stops_ahead();
                test::AnswerExtras extras;
                if (k & 1) extras.stops = stops;
                text = test::route_answer(legs_ahead(in, stops, 10.0), extras);
            } else {
                text = in.bytes(22);
            }
            const std::string out = take(vesk_route_parse(k == 255 ? nullptr : text.c_str()));
            if (fault.empty()) {
                json::Value v;
                fault = check_json(out, &v);
                if (fault.empty() && !v.is_object()) fault = "not an object";
                if (!fault.empty()) fault = "vesk_route_parse: " + fault;
            }
            break;
        }
        case 1: {
            const std::uint8_t k = in.u8();
            const std::string locale = k < 200 ? kLocales[k % 8] : in.bytes(12);
            const std::string out = take(vesk_language_for(k == 255 ? nullptr : locale.c_str()));
            if (fault.empty() && (out.size() < 5 || !json::valid_utf8(out))) fault = "vesk_language_for gave " + out;
            break;
        }
        case 2: {
            const char* v = vesk_version();
            if (fault.empty() && (v != vesk_version() || std::string_view(v) != journal::kVersion))
                fault = "vesk_version";
            break;
        }
        case 3: {
            // Every function with a NULL handle.
            expect(vesk_accept_faster(nullptr), kNoController, "vesk_accept_faster(NULL)");
            expect(vesk_choose_alternative(nullptr, 0), kNoController, "vesk_choose_alternative(NULL)");
            expect(vesk_complete_stop(nullptr, "a"), kNoController, "vesk_complete_stop(NULL)");
            expect(vesk_complete_stops(nullptr, "[]"), kNoController, "vesk_complete_stops(NULL)");
            expect(vesk_match_answer(nullptr, 1, "{}"), kNoController, "vesk_match_answer(NULL)");
            expect(vesk_match_failed(nullptr, 1), kNoController, "vesk_match_failed(NULL)");
            expect(vesk_motion(nullptr, t, 0.0, 0.0, 0.0), kNoController, "vesk_motion(NULL)");
            expect(vesk_reopen_stop(nullptr, "a"), kNoController, "vesk_reopen_stop(NULL)");
            expect(vesk_reports_off(nullptr), kNoController, "vesk_reports_off(NULL)");
            expect(vesk_route_answer(nullptr, 1, "{}"), kNoController, "vesk_route_answer(NULL)");
            expect(vesk_route_failed(nullptr, 1), kNoController, "vesk_route_failed(NULL)");
            expect(vesk_set_avoid(nullptr, "[]"), kNoController, "vesk_set_avoid(NULL)");
            expect(vesk_set_stops(nullptr, "[]"), kNoController, "vesk_set_stops(NULL)");
            expect(vesk_skip_stop(nullptr, "a"), kNoController, "vesk_skip_stop(NULL)");
            expect(vesk_start(nullptr, "{}"), kNoController, "vesk_start(NULL)");
            expect(vesk_start_free_drive(nullptr, nullptr), kNoController, "vesk_start_free_drive(NULL)");
            expect(vesk_stop(nullptr), kNoController, "vesk_stop(NULL)");
            expect(vesk_tick(nullptr, t), kNoController, "vesk_tick(NULL)");
            expect(vesk_update(nullptr, t, pos.lng, pos.lat, 1.0, 0.0, 5.0), kNoController, "vesk_update(NULL)");
            expect(vesk_stop_states(nullptr), "[]", "vesk_stop_states(NULL)");
            expect(vesk_stops_left(nullptr), "[]", "vesk_stops_left(NULL)");
            expect(vesk_journal_take(nullptr), "", "vesk_journal_take(NULL)");
            vesk_journal(nullptr, true);
            vesk_free(nullptr);
            vesk_free_string(nullptr);
            break;
        }
        case 4: {
            // Missing arguments.
            const auto error = [](std::string_view message) {
                return R"([{"message":")" + std::string(message) + R"(","type":"error"}])";
            };
            expect(vesk_complete_stop(h, nullptr), error("no stop id"), "vesk_complete_stop(h, NULL)");
            expect(vesk_skip_stop(h, "\xff"), error("stop id: not UTF-8 at byte 0"), "vesk_skip_stop(h, not UTF-8)");
            expect(vesk_reopen_stop(h, nullptr), error("no stop id"), "vesk_reopen_stop(h, NULL)");
            expect(vesk_complete_stops(h, nullptr), error("no stop ids"), "vesk_complete_stops(h, NULL)");
            expect(vesk_set_avoid(h, nullptr), error("no avoid list"), "vesk_set_avoid(h, NULL)");
            expect(vesk_set_stops(h, nullptr), error("no stops"), "vesk_set_stops(h, NULL)");
            expect(vesk_start(h, nullptr), error("no start parameters"), "vesk_start(h, NULL)");
            break;
        }
        default: {
            // A second handle from arbitrary options, driven a little and ended.
            const std::string options = in.bytes(22);
            VeskController* other = vesk_new(in.flag() ? nullptr : options.c_str());
            if (other != nullptr) {
                list(vesk_stop_states(other), "vesk_stop_states (second handle)");
                std::swap(h, other);
                const bool was = recording;
                recording = false;  // its calls are not in the journal
                call(vesk_tick(h, t), "vesk_tick (second handle)");
                call(vesk_update(h, t, pos.lng, pos.lat, 10.0, 90.0, 5.0), "vesk_update (second handle)");
                recording = was;
                std::swap(h, other);
                vesk_free(other);
            }
            break;
        }
    }
}

}  // namespace session_detail

// Where two texts part, with some of each around it: enough to see the fault
// without the whole route.
inline std::string where_texts_differ(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at > 80 ? at - 80 : 0;
    return "byte " + std::to_string(at) + ":\n  original: ..." + a.substr(from, 240) + "\n  restored: ..." +
           b.substr(from, 240);
}

// The block before which a run saves its session: any of them, or the end,
// picked by a hash of the whole input so that every mutation may move it.
inline std::size_t save_point(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    const std::size_t blocks = size > session_detail::kBlock ? (size - 1) / session_detail::kBlock : 0;
    return static_cast<std::size_t>(hash % (blocks + 1));
}

inline std::string session_target(const std::uint8_t* data, std::size_t size) {
    session_detail::Session original(data, size);
    original.save_at = save_point(data, size);
    if (std::string fault = original.run(); !fault.empty()) return fault;
    session_detail::Session restored(data, size);
    restored.save_at = original.save_at;
    restored.go_on_restored = true;
    if (std::string fault = restored.run(); !fault.empty()) return "going on from a restored session: " + fault;
    const std::vector<std::string>& want = original.after;
    const std::vector<std::string>& got = restored.after;
    for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        if (want[i] != got[i])
            return "text " + std::to_string(i + 1) + " after the restore at block " + std::to_string(original.save_at) +
                   " differs at " + where_texts_differ(want[i], got[i]);
    if (want.size() != got.size())
        return "after the restore " + std::to_string(got.size()) + " texts came, not " + std::to_string(want.size());
    return {};
}

}  // namespace vesk::fuzz
