#include "vesk/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/portable_math.h"
#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"
#include "vesk/common.h"
#include "vesk/geometry.h"
#include "vesk/picture/drive_record.h"
#include "vesk/service.h"
#include "vesk_samples.h"

namespace vesk::tool {

namespace {

// The simulated drive is the same on every target: its trigonometry is the engine's portable one.
namespace portable = vesk::portable;

// Deterministic noise: the same seed gives the same drive on every run.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double normal() {
        const double u = std::max(uniform(), 1e-300);
        const double v = uniform();
        return std::sqrt(-2.0 * portable::log(u)) * portable::cos(2.0 * M_PI * v);
    }

private:
    std::uint64_t state_;
};

// ---------------------------------------------------------------------------
// The vehicle's way: a polyline with speed limits, tunnels and the places
// where the driver halts.

struct Path {
    std::vector<Point> pts;
    std::vector<double> cum;
    std::vector<double> limit_kph;  // per segment; NaN when unknown
    std::vector<char> tunnel;       // per segment
    std::vector<double> halts;      // along-distances where the vehicle stops (stops), ascending
    std::vector<double> leg_start;  // along-distance where each leg begins
    double fast_from = -1;          // a stretch where the driver goes too fast
    double fast_to = -1;

    double length() const { return cum.empty() ? 0.0 : cum.back(); }

    std::size_t seg_at(double s) const {
        if (pts.size() < 2) return 0;
        const auto it = std::upper_bound(cum.begin(), cum.end(), s);
        const std::size_t i = it == cum.begin() ? 0 : static_cast<std::size_t>(it - cum.begin()) - 1;
        return std::min(i, pts.size() - 2);
    }
    Point at(double s) const {
        if (pts.empty()) return {};
        if (pts.size() == 1) return pts[0];
        s = std::clamp(s, 0.0, length());
        const std::size_t i = seg_at(s);
        const double span = cum[i + 1] - cum[i];
        const double u = span > 0 ? (s - cum[i]) / span : 0.0;
        return {pts[i].lng + u * (pts[i + 1].lng - pts[i].lng), pts[i].lat + u * (pts[i + 1].lat - pts[i].lat)};
    }
    // Direction of travel, smoothed over a few metres so that corners are driven round.
    double bearing_at(double s) const {
        const double a = std::max(s - 4.0, 0.0);
        const double b = std::min(s + 4.0, length());
        if (b - a < 0.5) return pts.size() >= 2 ? bearing_deg(pts[pts.size() - 2], pts.back()) : 0.0;
        return bearing_deg(at(a), at(b));
    }
    double limit_at(double s) const { return limit_kph.empty() ? kNaN : limit_kph[seg_at(s)]; }
    bool in_tunnel(double s) const { return !tunnel.empty() && tunnel[seg_at(s)] != 0; }

    void add_points(const std::vector<Point>& more) {
        for (const Point& p : more) {
            if (!pts.empty() && distance_m(pts.back(), p) < 0.5) continue;
            if (!pts.empty()) {
                cum.push_back(cum.back() + distance_m(pts.back(), p));
            } else {
                cum.push_back(0.0);
            }
            pts.push_back(p);
        }
        limit_kph.resize(pts.size() > 1 ? pts.size() - 1 : 0, kNaN);
        tunnel.resize(limit_kph.size(), 0);
    }

    // Closest along-distance to a point, looked for among the first metres only.
    double locate(Point p, double within) const {
        double best = std::numeric_limits<double>::infinity();
        double along = 0;
        for (double s = 0; s <= std::min(within, length()); s += 1.0) {
            const double d = distance_m(at(s), p);
            if (d < best) {
                best = d;
                along = s;
            }
        }
        return along;
    }
};

// Speed-limit stretches [begin, end, limit] of one shape onto a path, from shape index `offset`.
void apply_stretches(Path& path, const Value* list, std::size_t offset, bool is_tunnel) {
    if (!list || !list->as_array()) return;
    for (const Value& s : *list->as_array()) {
        const Array* e = s.as_array();
        if (!e || e->size() < 2) continue;
        const double b = num_or(&(*e)[0], -1);
        const double en = num_or(&(*e)[1], -1);
        if (b < 0 || en < b) continue;
        for (std::size_t i = offset + static_cast<std::size_t>(b);
             i < offset + static_cast<std::size_t>(en) && i < path.limit_kph.size(); ++i) {
            if (is_tunnel) path.tunnel[i] = 1;
            else if (e->size() > 2) path.limit_kph[i] = num_or(&(*e)[2], kNaN);
        }
    }
}

// The path along every leg of a route object as the engine wrote it.
Path path_from_route(const Value& route) {
    Path path;
    const Value* legs = route.find("legs");
    if (!legs || !legs->as_array()) return path;
    for (const Value& leg : *legs->as_array()) {
        std::vector<Point> shape;
        if (const Value* s = leg.find("shape"); s && s->as_array()) {
            for (const Value& p : *s->as_array()) {
                if (const Array* xy = p.as_array(); xy && xy->size() == 2)
                    shape.push_back({num_or(&(*xy)[0], 0), num_or(&(*xy)[1], 0)});
            }
        }
        if (shape.empty()) continue;
        const bool joined = !path.pts.empty() && distance_m(path.pts.back(), shape.front()) < 0.5;
        const std::size_t offset = path.pts.empty() ? 0 : (joined ? path.pts.size() - 1 : path.pts.size());
        path.leg_start.push_back(path.length());
        path.add_points(shape);
        apply_stretches(path, leg.find("speed_limits"), offset, false);
        apply_stretches(path, leg.find("tunnels"), offset, true);
        path.halts.push_back(path.length());
    }
    return path;
}

// ---------------------------------------------------------------------------
// The sample drive

constexpr std::int64_t kStartTime = 1718003700000;  // the host's clock at the start, ms
constexpr std::int64_t kStepMs = 100;              // motion samples at 10 Hz
constexpr std::int64_t kTripLimitMs = 45 * 60 * 1000;
constexpr double kDeviceBias = 0.35;    // deg/s: the gyro's offset
constexpr double kDeviceGain = 1.04;    // the gyro's scale
constexpr double kDeviceMount = 0.6;    // rad: the device's forward axis in its own frame
constexpr double kDwellS = 20.0;        // seconds spent at each stop

const char kFreeDrive[] = R"({"costing":"auto","language":"en-GB"})";

const char kOptions[] =
    R"({"motion_rate_hz":10.0,"report_every_ms":60000,"arrive_m":40.0,"off_route_m":35.0})";

struct Pending {
    std::uint64_t id;
    bool match;
    Value request;
    std::int64_t due;
};

class Demo {
public:
    explicit Demo(DemoOptions o) : opt_(std::move(o)), rng_(opt_.seed) {}

    int run() {
        std::string error;
        if (!service_.load(vesk_samples::route, error)) {
            std::cerr << "vesk demo: " << error << "\n";
            return kBadInput;
        }
        auto start = vesk::json::parse(vesk_samples::start);
        if (!start.value) {
            std::cerr << "vesk demo: the sample start parameters are not JSON\n";
            return kBadInput;
        }
        start_ = *start.value;
        load_stop_names();
        if (!load_road(error)) {
            std::cerr << "vesk demo: " << error << "\n";
            return kBadInput;
        }

        std::ofstream journal;
        if (!opt_.journal.empty()) {
            journal.open(opt_.journal, std::ios::binary | std::ios::trunc);
            if (!journal) {
                std::cerr << "vesk demo: cannot write " << opt_.journal << "\n";
                return kBadInput;
            }
        }
        std::ofstream picture;
        if (!opt_.svg.empty()) {
            picture.open(opt_.svg, std::ios::binary | std::ios::trunc);
            if (!picture) {
                std::cerr << "vesk demo: cannot write " << opt_.svg << "\n";
                return kBadInput;
            }
            recorder_.emplace();
            recorder_->options(*vesk::json::parse(kOptions).value);
        }

        nav_ = vesk_new(kOptions);
        if (!nav_) {
            std::cerr << "vesk demo: the engine refused the options\n";
            return kBadInput;
        }
        if (!opt_.journal.empty()) vesk_journal(nav_, true);

        const Value* from = start_.find("from");
        if (from && from->as_array() && from->as_array()->size() == 2)
            pos_ = {num_or(&(*from->as_array())[0], 0), num_or(&(*from->as_array())[1], 0)};
        heading_ = num_or(start_.find("heading"), 0);
        now_ = kStartTime;

        say("vesk " + std::string(vesk_version()) + ": a sample drive through Larkmoor, " +
            std::to_string(stop_names_.size()) + " stops");
        // The engine learns the host's clock first, so that its journal, the
        // picture and this log all count the drive's time from this moment.
        call(vesk_tick(nav_, now_), "tick", {{"time_ms", now_}});
        call(vesk_start(nav_, vesk_samples::start), "start", {{"params", start_}, {"t", now_}});

        while (phase_ != Phase::Done && now_ - kStartTime < kTripLimitMs) step();
        if (phase_ != Phase::Done) {
            say("the drive did not finish in time; stopping");
            call(vesk_stop(nav_), "stop", {{"t", now_}});
        }

        int rc = kOk;
        if (!opt_.journal.empty()) {
            journal << take(vesk_journal_take(nav_));
            journal.close();
            if (!journal) {
                std::cerr << "vesk demo: cannot write " << opt_.journal << "\n";
                rc = kBadInput;
            }
        }
        vesk_free(nav_);
        if (recorder_ && !write_picture(picture, *recorder_, "vesk demo", opt_.svg)) rc = kBadInput;
        if (!opt_.json) summary();
        return rc;
    }

private:
    enum class Phase { Trip, FreeDrive, Done };
    enum class Drive { Waiting, Driving, Dwelling, Finished };

    // --- the host's side of the conversation --------------------------------

    // One call's events; `name` and `args` give the call as the journal writes it, for the picture.
    void call(char* result, std::string_view name, Object args = {}) {
        const std::string text = take(result);
        if (opt_.json) std::cout << text << '\n';
        auto parsed = vesk::json::parse(text);
        if (!parsed.value || !parsed.value->as_array()) {
            say("the engine returned something unreadable: " + text.substr(0, 120));
            return;
        }
        if (recorder_) {
            args["call"] = name;
            recorder_->record(Value(std::move(args)), *parsed.value);
        }
        const Value* progress = nullptr;
        for (const Value& ev : *parsed.value->as_array()) {
            const std::string type = str_or(ev.find("type"), "");
            if (type == "progress") progress = ev.find("progress");
            event(type, ev, progress);
        }
    }

    static const Value& member(const Value& v, std::string_view key) {
        static const Value none;
        const Value* m = v.find(key);
        return m ? *m : none;
    }

    void event(const std::string& type, const Value& ev, const Value* progress) {
        if (type == "progress") return on_progress(member(ev, "progress"));
        if (type == "state") return on_state(str_or(ev.find("state"), ""));
        if (type == "need_route") {
            const std::uint64_t id = ev.find("id") && ev.find("id")->as_u64() ? *ev.find("id")->as_u64() : 0;
            const std::string purpose = str_or(ev.find("purpose"), "");
            const std::string reason = str_or(ev.find("reason"), "");
            ++route_requests_;
            if (purpose == "traffic_check") say("checking the traffic on the route ahead (request " + std::to_string(id) + ")");
            else if (purpose == "reroute") say("asking for a new route: " + reason + " (request " + std::to_string(id) + ")");
            else say("asking the routing service for the trip (request " + std::to_string(id) + ")");
            pending_.push_back({id, false, ev.find("request") ? *ev.find("request") : Value(), now_ + 1000});
            return;
        }
        if (type == "need_match") {
            const std::uint64_t id = ev.find("id") && ev.find("id")->as_u64() ? *ev.find("id")->as_u64() : 0;
            ++match_requests_;
            pending_.push_back({id, true, Value(), now_ + 1000});
            return;
        }
        if (type == "route") return on_route(member(ev, "route"));
        if (type == "reroute") {
            ++reroutes_;
            say("new route taken (" + str_or(ev.find("reason"), "?") + ")");
            return;
        }
        if (type == "announcement") return on_announcement(member(ev, "announcement"), progress);
        if (type == "approach") {
            say("approaching " + stop_name(ev.find("stop")) + ", " + distance_text(num_or(ev.find("distance_m"), kNaN)) + " to go");
            return;
        }
        if (type == "arrive") {
            ++arrivals_;
            const std::string id = str_or(path_of(ev, {"stop", "id"}), "");
            const auto k = std::find(stop_ids_.begin(), stop_ids_.end(), id);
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
            ++speeding_;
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
        if (type == "report") return on_report(member(ev, "body"));
        if (type == "error") say("engine error: " + str_or(ev.find("message"), "?"));
    }

    void on_state(const std::string& state) {
        if (state == state_) return;
        state_ = state;
        // Off the planned way, the driver slows down while the new route comes.
        if (state == "rerouting" && on_wrong_branch_) hesitate_ = true;
        if (state == "arrived") say("trip finished");
        else if (state == "free_drive") say("free drive: no destination, following the road");
        else if (state == "failed") say("the trip could not be planned");
        else if (state == "idle") say("navigation stopped");
    }

    void on_route(const Value& route) {
        const double km = num_or(route.find("length_m"), 0) / 1000.0;
        const double min = num_or(route.find("time_s"), 0) / 60.0;
        const Value* legs = route.find("legs");
        const std::size_t n = legs && legs->as_array() ? legs->as_array()->size() : 0;
        std::string first_step;
        if (const Value* m = legs && n ? legs->as_array()->front().find("maneuvers") : nullptr;
            m && m->as_array() && !m->as_array()->empty())
            first_step = str_or(m->as_array()->front().find("instruction"), "");
        say("route: " + fmt("%.1f", km) + " km, about " + fmt("%.0f", min) + " min, " + std::to_string(n) +
            (n == 1 ? " leg" : " legs") + (first_step.empty() ? "" : "; first: \"" + first_step + "\""));
        route_legs_ = legs ? *legs : Value();
        Path next = path_from_route(route);
        if (next.pts.size() < 2) return;
        const bool first = !routed_;
        routed_ = true;
        if (first) plan_first_route(next);
        else if (!wrong_done_ && wrong_at_ >= 0) wrong_at_ = along_vertex(next, wrong_junction_);
        s_ = next.locate(pos_, 300.0);
        path_ = std::move(next);
        profile();
        on_wrong_branch_ = false;
        hesitate_ = false;
        if (std::fabs(turn_deg(heading_, path_.bearing_at(s_))) > 100.0) u_turn_ = true;
        if (drive_ == Drive::Waiting) {
            drive_ = Drive::Dwelling;
            dwell_until_ = now_ + 3000;
        }
    }

    void on_progress(const Value& p) {
        const bool estimated = p.find("estimated") && p.find("estimated")->as_bool() && *p.find("estimated")->as_bool();
        const Value* point = path_of(p, {"snapped", "point"});
        const Point snapped{num_or(point ? point->find("lng") : nullptr, kNaN), num_or(point ? point->find("lat") : nullptr, kNaN)};
        if (const Value* road = p.find("road_name"); road && road->as_string() && *road->as_string() != road_name_) {
            road_name_ = *road->as_string();
            say("on " + road_name_ + ", limit " + fmt("%.0f", num_or(p.find("speed_limit_kph"), kNaN)) + " km/h");
        }
        if (estimated) {
            ++estimated_;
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

    void on_announcement(const Value& a, const Value* progress) {
        ++announcements_;
        const std::string kind = str_or(a.find("kind"), "?");
        // Alert and pre texts of the next maneuver are said at a distance from it.
        std::string where;
        if (progress && kind != "post" && num_or(a.find("leg"), -1) == num_or(progress->find("leg"), -2) &&
            num_or(a.find("maneuver"), -1) == num_or(progress->find("maneuver"), -2) + 1) {
            where = "in " + distance_text(num_or(progress->find("to_next_maneuver_m"), kNaN)) + ": ";
        }
        say("say (" + kind + ") " + where + "\"" + str_or(a.find("text"), "") + "\"");
    }

    void on_report(const Value& body) {
        ++reports_;
        std::string line = "report: " + distance_text(num_or(body.find("run_left_m"), kNaN)) + " and " +
                           duration_text(num_or(body.find("run_left_s"), kNaN)) + " left";
        if (const Value* stops = body.find("stops"); stops && stops->as_array()) {
            for (const Value& s : *stops->as_array()) {
                const Value* number = s.find("stop_number");
                std::string name = "stop";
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

    // --- the simulated world -------------------------------------------------

    void step() {
        now_ += kStepMs;
        const double dt = kStepMs / 1000.0;
        move(dt);
        motion();
        if ((now_ - kStartTime) % 1000 == 0) second();
    }

    void move(double dt) {
        const double before = heading_;
        if (drive_ == Drive::Driving) {
            double cap = profile_at(s_);
            if (hesitate_) cap = std::min(cap, 3.0);
            if (u_turn_) cap = std::min(cap, 2.0);
            double v = speed_;
            if (v > cap) v = std::max(cap, v - 3.0 * dt);
            else v = std::min(cap, v + 1.3 * dt);
            v = std::max(v, 0.0);
            const double halt = next_halt();
            if (s_ + v * dt >= halt || (halt - s_ < 0.5 && v < 0.9)) {
                driven_ += std::max(halt - s_, 0.0);
                s_ = halt;
                v = 0;
                at_halt();
            } else {
                s_ += v * dt;
                driven_ += v * dt;
            }
            accel_ = (v - speed_) / dt;
            speed_ = v;
            pos_ = path_.at(s_);
            if (speed_ > 0.2) {
                const double target = path_.bearing_at(s_);
                const double gap = turn_deg(heading_, target);
                const double rate = 45.0 * dt;
                heading_ = std::fmod(heading_ + std::clamp(gap, -rate, rate) + 360.0, 360.0);
                if (u_turn_ && std::fabs(turn_deg(heading_, target)) < 20.0) u_turn_ = false;
            }
            wrong_turn_check();
        } else {
            accel_ = -speed_ / dt;
            speed_ = 0;
        }
        heading_rate_ = turn_deg(before, heading_) / dt;
    }

    void motion() {
        const double w = heading_rate_;
        const double yaw = kDeviceBias - kDeviceGain * w + 0.04 * rng_.normal();
        const double lateral = speed_ * w * kRad;
        const double ax = accel_ * portable::cos(kDeviceMount) - lateral * portable::sin(kDeviceMount) + 0.05 * rng_.normal();
        const double ay = accel_ * portable::sin(kDeviceMount) + lateral * portable::cos(kDeviceMount) + 0.05 * rng_.normal();
        call(vesk_motion(nav_, now_, round_to(yaw, 0.001), round_to(ax, 0.001), round_to(ay, 0.001)), "motion");
    }

    void second() {
        const bool tunnel = drive_ == Drive::Driving && path_.in_tunnel(s_);
        if (tunnel && !in_tunnel_) say("entering a tunnel: no GPS signal");
        if (tunnel) gps_back_at_ = now_ + 2000;
        in_tunnel_ = tunnel;
        if (!tunnel && now_ >= gps_back_at_) fix();
        call(vesk_tick(nav_, now_), "tick", {{"time_ms", now_}});
        // Answers come after the clock has ticked, so that the engine, its journal and
        // this log agree on the time they arrived.
        for (std::size_t i = 0; i < pending_.size();) {
            if (pending_[i].due > now_) {
                ++i;
                continue;
            }
            Pending p = std::move(pending_[i]);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            if (p.match) {
                call(vesk_match_answer(nav_, p.id, vesk_samples::match), "match_answer",
                     {{"id", p.id}, {"text", vesk_samples::match}, {"t", now_}});
            } else if (auto text = service_.answer(p.request)) {
                call(vesk_route_answer(nav_, p.id, text->c_str()), "route_answer", {{"id", p.id}, {"t", now_}});
            } else {
                say("the routing service found no route");
                call(vesk_route_failed(nav_, p.id), "route_failed", {{"id", p.id}, {"t", now_}});
            }
        }

        if (drive_ == Drive::Dwelling && now_ >= dwell_until_) drive_ = Drive::Driving;
        if (drive_ == Drive::Finished || phase_ == Phase::FreeDrive) after_trip();
    }

    void fix() {
        // Noise that wanders like a real receiver's rather than jumping every second.
        noise_x_ = 0.75 * noise_x_ + 1.4 * rng_.normal();
        noise_y_ = 0.75 * noise_y_ + 1.4 * rng_.normal();
        const Local local(pos_);
        const Point seen = local.from(noise_x_, noise_y_);
        const double speed = std::max(0.0, speed_ + 0.12 * rng_.normal());
        const double course = speed_ > 1.0 ? std::fmod(heading_ + 2.0 * rng_.normal() + 360.0, 360.0) : kNaN;
        const double accuracy = 3.5 + std::fabs(rng_.normal()) * 1.5;
        const double lng = round_to(seen.lng, 1e-7);
        const double lat = round_to(seen.lat, 1e-7);
        call(vesk_update(nav_, now_, lng, lat, round_to(speed, 0.01), std::isnan(course) ? course : round_to(course, 0.1),
                         round_to(accuracy, 0.1)),
             "fix", {{"at", Object{{"lat", lat}, {"lng", lng}}}, {"speed", round_to(speed, 0.01)}, {"time", now_}});
    }

    // --- the driver ----------------------------------------------------------

    double next_halt() const {
        for (double h : path_.halts) {
            if (h > s_ + 1e-6) return h;
        }
        return path_.length();
    }

    void at_halt() {
        const bool last = next_halt() >= path_.length() - 1e-6 && s_ >= path_.length() - 1e-6;
        if (on_wrong_branch_) {
            // Nobody rerouted: the driver turns round by himself.
            say("the driver turns back to the planned way");
            path_ = back_path_;
            s_ = 0;
            on_wrong_branch_ = false;
            u_turn_ = true;
            profile();
            return;
        }
        if (phase_ == Phase::FreeDrive || last) {
            drive_ = Drive::Finished;
            finished_at_ = now_;
            return;
        }
        drive_ = Drive::Dwelling;
        dwell_until_ = now_ + static_cast<std::int64_t>(kDwellS * 1000);
    }

    void after_trip() {
        if (phase_ == Phase::Trip && now_ - finished_at_ >= 8000) {
            phase_ = Phase::FreeDrive;
            call(vesk_start_free_drive(nav_, kFreeDrive), "start_free_drive",
                 {{"params", *vesk::json::parse(kFreeDrive).value}, {"t", now_}});
            path_ = road_;
            s_ = 0;
            profile();
            drive_ = Drive::Driving;
            free_drive_until_ = now_ + 30000;
        } else if (phase_ == Phase::FreeDrive && now_ >= free_drive_until_) {
            call(vesk_stop(nav_), "stop", {{"t", now_}});
            phase_ = Phase::Done;
        }
    }

    // The first route decides where the driver speeds and where he turns wrong.
    void plan_first_route(Path& p) {
        const Value* legs = route_legs_.as_array() ? &route_legs_ : nullptr;
        if (!legs || legs->as_array()->empty()) return;
        const Array& all = *legs->as_array();
        // Too fast on the longest street of the first leg after departing.
        if (const Value* m = all.front().find("maneuvers"); m && m->as_array()) {
            const Value* cum = all.front().find("cum");
            double best = 0;
            for (std::size_t k = 1; k < m->as_array()->size(); ++k) {
                const Value& man = (*m->as_array())[k];
                const double len = num_or(man.find("length_m"), 0);
                const std::size_t b = static_cast<std::size_t>(num_or(man.find("begin_shape_index"), 0));
                if (len > best && cum && cum->as_array() && b < cum->as_array()->size()) {
                    best = len;
                    const double at = num_or(&(*cum->as_array())[b], 0);
                    p.fast_from = at + 0.25 * len;
                    p.fast_to = at + 0.75 * len;
                }
            }
        }
        // A wrong turn on the last leg: the first real turn at least 400 m into it.
        const std::size_t last = all.size() - 1;
        const Value* m = all[last].find("maneuvers");
        const Value* cum = all[last].find("cum");
        if (!m || !m->as_array() || !cum || !cum->as_array() || last >= p.leg_start.size()) return;
        for (std::size_t k = 1; k < m->as_array()->size(); ++k) {
            const Value& man = (*m->as_array())[k];
            const std::int64_t type = static_cast<std::int64_t>(num_or(man.find("type"), 0));
            const std::size_t b = static_cast<std::size_t>(num_or(man.find("begin_shape_index"), 0));
            if ((type != 4 && type != 8) || b >= cum->as_array()->size()) continue;
            const double along = num_or(&(*cum->as_array())[b], 0);
            if (along < 400.0) continue;
            wrong_at_ = p.leg_start[last] + along;
            wrong_junction_ = p.at(wrong_at_);
            wrong_text_ = str_or(man.find("instruction"), "the turn");
            break;
        }
    }

    // Along-distance of the path's shape point at a place, or -1 when the path does not pass it.
    static double along_vertex(const Path& p, Point place) {
        for (std::size_t i = 0; i < p.pts.size(); ++i) {
            if (distance_m(p.pts[i], place) < 5.0) return p.cum[i];
        }
        return -1;
    }

    void wrong_turn_check() {
        if (wrong_done_ || wrong_at_ < 0 || on_wrong_branch_ || s_ < wrong_at_) return;
        wrong_done_ = true;
        // Leave along the street on the other side of the junction.
        const Point junction = path_.at(wrong_at_);
        const double out = path_.bearing_at(wrong_at_ + 10.0);
        const double wrong = std::fmod(out + 180.0, 360.0);
        const Local local(junction);
        std::vector<Point> branch;
        for (int k = 0; k <= 6; ++k) {
            const double d = 50.0 * k;
            branch.push_back(local.from(d * portable::sin(wrong * kRad), d * portable::cos(wrong * kRad)));
        }
        Path wrong_path;
        wrong_path.add_points(branch);
        std::fill(wrong_path.limit_kph.begin(), wrong_path.limit_kph.end(), path_.limit_at(wrong_at_));
        wrong_path.halts.push_back(wrong_path.length());
        // Should nobody reroute, the way back joins the planned path at the junction.
        back_path_ = Path();
        std::vector<Point> back(branch.rbegin(), branch.rend());
        for (double s = wrong_at_; s < path_.length(); s += 10.0) back.push_back(path_.at(s));
        back.push_back(path_.pts.back());
        back_path_.add_points(back);
        std::fill(back_path_.limit_kph.begin(), back_path_.limit_kph.end(), 50.0);
        back_path_.halts.push_back(back_path_.length());
        say("the driver misses \"" + wrong_text_ + "\" and turns the other way");
        path_ = std::move(wrong_path);
        s_ = 0;
        on_wrong_branch_ = true;
        profile();
    }

    // Highest speed at each metre: the limit (or the driver's excess), slower
    // into corners, down to standstill at each halt.
    void profile() {
        const double step = 2.0;
        const std::size_t n = static_cast<std::size_t>(path_.length() / step) + 2;
        prof_.assign(n, 0.0);
        for (std::size_t g = 0; g < n; ++g) {
            const double s = std::min(g * step, path_.length());
            double limit = path_.limit_at(s);
            if (!std::isfinite(limit)) limit = 30.0;
            double factor = 0.93;
            if (s >= path_.fast_from && s <= path_.fast_to) factor = 1.27;
            prof_[g] = limit / 3.6 * factor;
        }
        for (std::size_t i = 1; i + 1 < path_.pts.size(); ++i) {
            const double angle = std::fabs(turn_deg(bearing_deg(path_.pts[i - 1], path_.pts[i]),
                                                    bearing_deg(path_.pts[i], path_.pts[i + 1])));
            if (angle < 15.0) continue;
            double cap = angle <= 90.0 ? 5.0 + (90.0 - angle) / 75.0 * 8.0 : 5.0 - (angle - 90.0) / 90.0 * 3.0;
            const std::size_t g = std::min(n - 1, static_cast<std::size_t>(path_.cum[i] / step + 0.5));
            prof_[g] = std::min(prof_[g], cap);
        }
        for (double h : path_.halts) {
            const std::size_t g = std::min(n - 1, static_cast<std::size_t>(h / step + 0.5));
            prof_[g] = 0.0;
        }
        prof_[n - 1] = 0.0;
        for (std::size_t g = n - 1; g-- > 0;) {
            prof_[g] = std::min(prof_[g], std::sqrt(prof_[g + 1] * prof_[g + 1] + 2.0 * 1.6 * step));
        }
    }

    double profile_at(double s) const {
        if (prof_.empty()) return 0.0;
        const std::size_t g = std::min(prof_.size() - 1, static_cast<std::size_t>(std::max(s, 0.0) / 2.0));
        // Keep crawling towards a halt rather than stopping short of it.
        return std::max(std::min(prof_[g], g + 1 < prof_.size() ? prof_[g + 1] + 1.0 : prof_[g]), 0.9);
    }

    // --- samples and names ---------------------------------------------------

    void load_stop_names() {
        const Value* stops = start_.find("stops");
        if (!stops || !stops->as_array()) return;
        for (const Value& s : *stops->as_array()) {
            stop_names_.push_back(str_or(path_of(s, {"extra", "name"}), str_or(s.find("id"), "stop")));
            stop_ids_.push_back(str_or(s.find("id"), ""));
        }
    }

    std::string stop_name(const Value* stop) const {
        if (!stop || stop->is_null()) return "the end of the leg";
        if (const Value* name = path_of(*stop, {"extra", "name"}); name && name->as_string()) return *name->as_string();
        return str_or(stop->find("id"), "a stop");
    }

    bool load_road(std::string& error) {
        auto match = vesk::json::parse(vesk_samples::match);
        if (!match.value) {
            error = "the sample map-match answer is not JSON";
            return false;
        }
        const Value* ahead = match.value->find("ahead");
        std::vector<Point> shape = decode_polyline6(str_or(ahead ? ahead->find("shape") : nullptr, ""));
        if (shape.size() < 2) {
            error = "the sample map-match answer has no road ahead";
            return false;
        }
        road_.add_points(shape);
        apply_stretches(road_, path_of(*ahead, {"attributes", "speed_limits"}), 0, false);
        road_.halts.push_back(road_.length());
        return true;
    }

    void say(const std::string& line) {
        if (opt_.json) return;
        std::cout << "[" << clock_text(now_ - kStartTime) << "] " << line << '\n';
    }

    void summary() const {
        std::cout << "\nSummary\n";
        std::cout << "  distance driven   " << fmt("%.2f", driven_ / 1000.0) << " km\n";
        std::cout << "  time              " << duration_text(static_cast<double>(now_ - kStartTime) / 1000.0) << "\n";
        std::cout << "  announcements     " << announcements_ << "\n";
        std::cout << "  reroutes          " << reroutes_ << " (route requests: " << route_requests_ << ")\n";
        std::cout << "  arrivals          " << arrivals_ << " of " << stop_names_.size() << " stops\n";
        std::cout << "  estimated places  " << estimated_ << "\n";
        std::cout << "  speeding warnings " << speeding_ << "\n";
        std::cout << "  reports           " << reports_ << "\n";
        std::cout << "  map matches       " << match_requests_ << "\n";
    }

    DemoOptions opt_;
    std::optional<vesk::picture::Recorder> recorder_;
    Rng rng_;
    RouteService service_;
    Value start_;
    Value route_legs_;
    std::vector<std::string> stop_names_;
    std::vector<std::string> stop_ids_;
    VeskController* nav_ = nullptr;
    std::int64_t now_ = 0;

    Phase phase_ = Phase::Trip;
    Drive drive_ = Drive::Waiting;
    std::string state_ = "idle";
    Path path_;
    Path road_;
    Path back_path_;
    std::vector<double> prof_;
    double s_ = 0;
    Point pos_;
    double speed_ = 0;
    double accel_ = 0;
    double heading_ = 0;
    double heading_rate_ = 0;
    double noise_x_ = 0;
    double noise_y_ = 0;
    bool routed_ = false;
    bool hesitate_ = false;
    bool u_turn_ = false;
    bool in_tunnel_ = false;
    std::int64_t gps_back_at_ = 0;
    std::int64_t dwell_until_ = 0;
    std::int64_t finished_at_ = 0;
    std::int64_t free_drive_until_ = 0;
    double wrong_at_ = -1;
    Point wrong_junction_;
    bool wrong_done_ = false;
    bool on_wrong_branch_ = false;
    std::string wrong_text_;
    std::vector<Pending> pending_;

    std::string road_name_;
    bool estimating_ = false;
    int run_estimates_ = 0;
    double estimate_from_ = 0;
    double last_estimate_along_ = 0;
    Point last_estimate_;

    double driven_ = 0;
    int announcements_ = 0;
    int reroutes_ = 0;
    int arrivals_ = 0;
    int estimated_ = 0;
    int speeding_ = 0;
    int reports_ = 0;
    int route_requests_ = 0;
    int match_requests_ = 0;
};

}  // namespace

int run_demo(DemoOptions options) { return Demo(std::move(options)).run(); }

}  // namespace vesk::tool
