/*
 * Plays the host of the navigation engine through a simulated sample trip. Every 100 ms step it
 * moves a vehicle along its current path and sends a motion sample. On each whole simulated second
 * it sends a GPS fix when the sensors have one, then a clock tick and the answers to route and
 * match requests that have come due. Each call's JSON event array is parsed, optionally echoed and
 * recorded for the picture, then passed to handlers that steer the driver or write the log. Once
 * the trip ends, a 30-second free drive along the matched road follows before the engine is
 * stopped; a 45-minute limit stops it otherwise.
 */
#include "vesk/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"
#include "vesk/common.h"
#include "vesk/demo/drive_log.h"
#include "vesk/demo/requests.h"
#include "vesk/demo/sensors.h"
#include "vesk/demo/trouble.h"
#include "vesk/demo/vehicle.h"
#include "vesk/demo/way.h"
#include "vesk/geometry.h"
#include "vesk/picture/drive_record.h"
#include "vesk/service.h"
#include "vesk_samples.h"

namespace vesk::tool {

namespace {

constexpr std::int64_t kStartTime = 1718003700000;  // the host's clock at the start, ms
constexpr std::int64_t kStepMs = 100;              // motion samples at 10 Hz
// 45 minutes of host time, 27000 motion steps at kStepMs.
constexpr std::int64_t kTripLimitMs = 45 * 60 * 1000;
constexpr double kDwellS = 20.0;  // seconds spent at each stop
constexpr const char* kWho = "vesk demo";  // who tells of a file it cannot write

const char kFreeDrive[] = R"({"costing":"auto","language":"en-GB"})";

// Given both to the engine and to the picture's recorder, so both work from the same rates and
// distances.
const char kOptions[] =
    R"({"motion_rate_hz":10.0,"report_every_ms":60000,"arrive_m":40.0,"off_route_m":35.0})";

// A missing key yields a static empty Value that lives for the whole program, so callers can keep
// looking inside it without null checks.
const Value& member(const Value& v, std::string_view key) {
    static const Value none;
    const Value* m = v.find(key);
    return m ? *m : none;
}

// The driver: what the vehicle is doing and the driver's own moods on the way.
struct Driver {
    // Waiting lasts until the first route, which starts a short dwell. Dwelling turns into Driving
    // once dwell_until passes, and Driving returns to Dwelling at each intermediate halt. The last
    // halt, or any halt in free drive, gives Finished.
    enum class Doing { Waiting, Driving, Dwelling, Finished };
    Doing doing = Doing::Waiting;
    bool routed = false;    // a route has come
    bool hesitate = false;  // off the planned way while a new route comes: slow
    bool u_turn = false;    // turning round: very slow until facing the way
    std::int64_t dwell_until = 0;
    // after_trip waits 8 s from this time before the free drive begins.
    std::int64_t finished_at = 0;
    MissedTurn missed;      // the turn the driver will miss
    // Set once the wrong turn has been taken, so it happens at most once per run.
    bool missed_done = false;
    bool on_wrong_branch = false;
    Path back;              // from the wrong street back to the planned way
};

// The host of one engine through the sample trip: it owns the engine and the
// trip's phases and puts the vehicle, its driver and sensors, the routing
// service and the log together, a motion step at a time.
class Demo {
public:
    // Members initialize in declaration order, and opt_ and now_ are declared before log_, so they
    // are ready when log_ is built from them.
    explicit Demo(DemoOptions o)
        : opt_(std::move(o)), log_(opt_.json, now_, kStartTime), sensors_(opt_.seed) {}

    int run() {
        std::string error;
        // The service, the start parameters and the free-drive road are all loaded before any file
        // or engine exists, so these early returns leave nothing to free.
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
        log_.know_stops(start_);
        if (!road_from_match(vesk_samples::match, road_, error)) {
            std::cerr << "vesk demo: " << error << "\n";
            return kBadInput;
        }

        std::ofstream journal;
        if (!opt_.journal.empty() && !open_to_write(journal, opt_.journal, kWho)) return kBadInput;
        std::ofstream picture;
        if (!opt_.svg.empty()) {
            if (!open_to_write(picture, opt_.svg, kWho)) return kBadInput;
            recorder_.emplace();
            recorder_->options(*vesk::json::parse(kOptions).value);
        }

        // From here on the engine must reach vesk_free; the only later exits are the null case
        // just below and the end of run.
        nav_ = vesk_new(kOptions);
        if (!nav_) {
            std::cerr << "vesk demo: the engine refused the options\n";
            return kBadInput;
        }
        if (!opt_.journal.empty()) vesk_journal(nav_, true);

        const Value* from = start_.find("from");
        // The start point is used only when "from" is an array of exactly two entries; entries
        // that are not numbers become 0.
        if (from && from->as_array() && from->as_array()->size() == 2)
            car_.pos = {num_or(&(*from->as_array())[0], 0), num_or(&(*from->as_array())[1], 0)};
        car_.heading = num_or(start_.find("heading"), 0);
        now_ = kStartTime;

        log_.say("vesk " + std::string(vesk_version()) + ": a sample drive through Larkmoor, " +
                 std::to_string(log_.stop_count()) + " stops");
        // The engine learns the host's clock first, so that its journal, the
        // picture and this log all count the drive's time from this moment.
        call(vesk_tick(nav_, now_), "tick", {{"time_ms", now_}});
        call(vesk_start(nav_, vesk_samples::start), "start", {{"params", start_}, {"t", now_}});

        while (phase_ != Phase::Done && now_ - kStartTime < kTripLimitMs) step();
        if (phase_ != Phase::Done) {
            log_.say("the drive did not finish in time; stopping");
            call(vesk_stop(nav_), "stop", {{"t", now_}});
        }

        int rc = kOk;
        if (!opt_.journal.empty()) {
            // The journal is taken from the engine before vesk_free, since it belongs to the
            // engine.
            journal << take(vesk_journal_take(nav_));
            if (!close_written(journal, opt_.journal, kWho)) rc = kBadInput;
        }
        vesk_free(nav_);
        // The picture is written after the engine is freed, from what the recorder gathered during
        // the calls.
        if (recorder_ && !write_picture(picture, *recorder_, kWho, opt_.svg)) rc = kBadInput;
        // The summary is left out in JSON mode, so standard output then holds only the engine's
        // event lines.
        if (!opt_.json) log_.summary(car_.driven);
        return rc;
    }

private:
    enum class Phase { Trip, FreeDrive, Done };
    using Doing = Driver::Doing;

    // --- the host's side of the conversation --------------------------------

    // One call's events; `name` and `args` give the call as the journal writes it, for the picture.
    void call(char* result, std::string_view name, Object args = {}) {
        const std::string text = take(result);
        if (opt_.json) std::cout << text << '\n';
        auto parsed = vesk::json::parse(text);
        // A result that is not a JSON array is logged by its first 120 characters and is neither
        // recorded nor dispatched.
        if (!parsed.value || !parsed.value->as_array()) {
            log_.say("the engine returned something unreadable: " + text.substr(0, 120));
            return;
        }
        if (recorder_) {
            args["call"] = name;
            recorder_->record(Value(std::move(args)), *parsed.value);
        }
        // Each event is given the latest progress seen so far in this same array; events before
        // any progress event get null.
        const Value* progress = nullptr;
        for (const Value& ev : *parsed.value->as_array()) {
            const std::string type = str_or(ev.find("type"), "");
            if (type == "progress") progress = ev.find("progress");
            event(type, ev, progress);
        }
    }

    void event(const std::string& type, const Value& ev, const Value* progress) {
        if (type == "state") return on_state(str_or(ev.find("state"), ""));
        if (type == "need_route") {
            // A missing id, or one that is not an unsigned number, becomes 0.
            const std::uint64_t id = ev.find("id") && ev.find("id")->as_u64() ? *ev.find("id")->as_u64() : 0;
            log_.asked_route(id, str_or(ev.find("purpose"), ""), str_or(ev.find("reason"), ""));
            // Requests come due one second of host time later and are answered in second().
            requests_.add({id, false, ev.find("request") ? *ev.find("request") : Value(), now_ + 1000});
            return;
        }
        if (type == "need_match") {
            const std::uint64_t id = ev.find("id") && ev.find("id")->as_u64() ? *ev.find("id")->as_u64() : 0;
            log_.asked_match();
            requests_.add({id, true, Value(), now_ + 1000});
            return;
        }
        if (type == "route") return on_route(member(ev, "route"));
        log_.tell(type, ev, progress);
    }

    void on_state(const std::string& state) {
        // Repeated states are ignored; because state_ starts as "idle", an opening idle state is
        // never logged.
        if (state == state_) return;
        state_ = state;
        // Off the planned way, the driver slows down while the new route comes.
        if (state == "rerouting" && driver_.on_wrong_branch) driver_.hesitate = true;
        if (state == "arrived") log_.say("trip finished");
        else if (state == "free_drive") log_.say("free drive: no destination, following the road");
        else if (state == "failed") log_.say("the trip could not be planned");
        else if (state == "idle") log_.say("navigation stopped");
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
        log_.say("route: " + fmt("%.1f", km) + " km, about " + fmt("%.0f", min) + " min, " + std::to_string(n) +
                 (n == 1 ? " leg" : " legs") + (first_step.empty() ? "" : "; first: \"" + first_step + "\""));
        Path next = path_from_route(route);
        // A route with fewer than two points is logged but not followed.
        if (next.pts.size() < 2) return;
        const bool first = !driver_.routed;
        driver_.routed = true;
        // The first route decides where the driver speeds and where he turns wrong.
        if (first) driver_.missed = plan_trouble(legs, next);
        else if (!driver_.missed_done && driver_.missed.at >= 0)
            driver_.missed.at = along_vertex(next, driver_.missed.junction);
        const double at = next.locate(car_.pos, 300.0);
        car_.follow(std::move(next), at);
        driver_.on_wrong_branch = false;
        driver_.hesitate = false;
        // If the car faces more than 100 degrees away from the new path's bearing, it crawls at 2
        // until move() finds the target within 20 degrees.
        if (std::fabs(turn_deg(car_.heading, car_.way.bearing_at(car_.along))) > 100.0) driver_.u_turn = true;
        // The first route starts the trip with a 3-second dwell rather than setting off at once.
        if (driver_.doing == Doing::Waiting) {
            driver_.doing = Doing::Dwelling;
            driver_.dwell_until = now_ + 3000;
        }
    }

    // --- the simulated world -------------------------------------------------

    void step() {
        now_ += kStepMs;
        const double dt = kStepMs / 1000.0;
        move(dt);
        motion();
        // With 100 ms steps this is every tenth step, counted from kStartTime.
        if ((now_ - kStartTime) % 1000 == 0) second();
    }

    void move(double dt) {
        const double before = car_.heading;
        if (driver_.doing == Doing::Driving) {
            double cap = car_.cap_at(car_.along);
            // Both slowdowns only lower the cap, so when both hold the lower one of 2 applies.
            if (driver_.hesitate) cap = std::min(cap, 3.0);
            if (driver_.u_turn) cap = std::min(cap, 2.0);
            const Vehicle::Roll roll = car_.roll(cap, dt);
            // A halt is handled before the speed settles, so at_halt can switch the path or the
            // driver's state within this same step.
            if (roll.halted) at_halt();
            car_.settle(roll.speed, dt);
            // Below 0.2 the car does not steer, so a standing car keeps its heading.
            if (car_.speed > 0.2) {
                const double target = car_.steer(dt);
                if (driver_.u_turn && std::fabs(turn_deg(car_.heading, target)) < 20.0) driver_.u_turn = false;
            }
            wrong_turn_check();
        } else {
            car_.stand(dt);
        }
        // The rate is the heading change over this step divided by dt, and it is taken in every
        // state.
        car_.heading_rate = turn_deg(before, car_.heading) / dt;
    }

    void motion() {
        const Sensors::Motion m = sensors_.motion(car_);
        call(vesk_motion(nav_, now_, m.yaw_rate, m.ax, m.ay), "motion");
    }

    void second() {
        // The tunnel counts only while driving, so a car standing in one keeps its sky.
        const Sensors::Sky sky = sensors_.sky(driver_.doing == Doing::Driving && car_.way.in_tunnel(car_.along), now_);
        if (sky.entered_tunnel) log_.say("entering a tunnel: no GPS signal");
        if (sky.has_fix) fix();
        call(vesk_tick(nav_, now_), "tick", {{"time_ms", now_}});
        // Answers come after the clock has ticked, so that the engine, its journal and
        // this log agree on the time they arrived.
        for (Pending& p : requests_.take_due(now_)) {
            if (p.match) {
                call(vesk_match_answer(nav_, p.id, vesk_samples::match), "match_answer",
                     {{"id", p.id}, {"text", vesk_samples::match}, {"t", now_}});
            } else if (auto text = service_.answer(p.request)) {
                call(vesk_route_answer(nav_, p.id, text->c_str()), "route_answer", {{"id", p.id}, {"t", now_}});
            } else {
                log_.say("the routing service found no route");
                call(vesk_route_failed(nav_, p.id), "route_failed", {{"id", p.id}, {"t", now_}});
            }
        }

        // Dwells end only on whole seconds, so one lasts until the first whole second at or after
        // dwell_until.
        if (driver_.doing == Doing::Dwelling && now_ >= driver_.dwell_until) driver_.doing = Doing::Driving;
        if (driver_.doing == Doing::Finished || phase_ == Phase::FreeDrive) after_trip();
    }

    void fix() {
        const Sensors::Fix x = sensors_.fix(car_);
        call(vesk_update(nav_, now_, x.lng, x.lat, x.speed, x.course, x.accuracy), "fix",
             {{"at", Object{{"lat", x.lat}, {"lng", x.lng}}}, {"speed", x.speed}, {"time", now_}});
    }

    // --- the driver ----------------------------------------------------------

    void at_halt() {
        // The last stop is reached only when both the next halt and the car lie at the end of the
        // way, within 1e-6.
        const bool last = car_.next_halt() >= car_.way.length() - 1e-6 && car_.along >= car_.way.length() - 1e-6;
        if (driver_.on_wrong_branch) {
            // Nobody rerouted: the driver turns round by himself.
            log_.say("the driver turns back to the planned way");
            // The return path starts at its own beginning, where the wrong branch left off.
            car_.follow(driver_.back, 0);
            driver_.on_wrong_branch = false;
            driver_.u_turn = true;
            return;
        }
        // In free drive any halt ends the drive.
        if (phase_ == Phase::FreeDrive || last) {
            driver_.doing = Doing::Finished;
            driver_.finished_at = now_;
            return;
        }
        driver_.doing = Doing::Dwelling;
        driver_.dwell_until = now_ + static_cast<std::int64_t>(kDwellS * 1000);
    }

    void after_trip() {
        // The free drive starts 8 s after the trip finished, on the road taken from the match
        // sample. Once 30 s of it have passed, the stop call sets Done, which ends the loop in
        // run().
        if (phase_ == Phase::Trip && now_ - driver_.finished_at >= 8000) {
            phase_ = Phase::FreeDrive;
            call(vesk_start_free_drive(nav_, kFreeDrive), "start_free_drive",
                 {{"params", *vesk::json::parse(kFreeDrive).value}, {"t", now_}});
            car_.follow(road_, 0);
            driver_.doing = Doing::Driving;
            free_drive_until_ = now_ + 30000;
        } else if (phase_ == Phase::FreeDrive && now_ >= free_drive_until_) {
            call(vesk_stop(nav_), "stop", {{"t", now_}});
            phase_ = Phase::Done;
        }
    }

    void wrong_turn_check() {
        // The wrong turn fires only once the car passes the planned point on its current way, and
        // only when a turn was planned and none has been taken yet.
        if (driver_.missed_done || driver_.missed.at < 0 || driver_.on_wrong_branch || car_.along < driver_.missed.at)
            return;
        driver_.missed_done = true;
        WrongBranch branch = wrong_branch(car_.way, driver_.missed.at);
        driver_.back = std::move(branch.back);
        log_.say("the driver misses \"" + driver_.missed.text + "\" and turns the other way");
        // If a new route arrives first, on_route clears on_wrong_branch; otherwise the back path
        // is followed at the next halt.
        car_.follow(std::move(branch.wrong), 0);
        driver_.on_wrong_branch = true;
    }

    DemoOptions opt_;
    std::int64_t now_ = 0;  // the host's clock, ms
    DriveLog log_;
    std::optional<vesk::picture::Recorder> recorder_;
    VeskController* nav_ = nullptr;
    Value start_;  // the sample trip's start parameters
    Phase phase_ = Phase::Trip;
    std::string state_ = "idle";  // the engine's last state
    std::int64_t free_drive_until_ = 0;

    Vehicle car_;
    Driver driver_;
    Sensors sensors_;
    Path road_;  // the road of the free drive after the trip
    RouteService service_;
    Requests requests_;
};

}  // namespace

// Each call builds a fresh Demo, so no state carries from one run to the next.
int run_demo(DemoOptions options) { return Demo(std::move(options)).run(); }

}  // namespace vesk::tool
