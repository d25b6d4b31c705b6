/*
 * Writes the engine's small values as JSON objects whose keys go out in ascending order, and reads
 * a position back with a range check on each coordinate. In the fix form an absent optional number
 * is written as null, while the progress form leaves an optional member out entirely unless it
 * holds a value. The progress and snapped forms pass their numbers through a Numbers helper bound
 * to the same writer, so a bit pattern that appears again reuses the text already written for it.
 * One helper serves a whole progress object, including its nested snapped object and its stop
 * times.
 */
#include "wire/values.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/route.h"

namespace vesk {

namespace {

// An absent value still writes its member, as JSON null, so the key is always present.
void write_opt(json::Writer& w, const std::optional<double>& v) {
    if (v) w.f64(*v); else w.null();
}

}  // namespace

void write_json(json::Writer& w, const LngLat& p) {
    w.begin_object();
    w.key("lat").f64(p.lat);
    w.key("lng").f64(p.lng);
    w.end_object();
}

namespace {

// A position from the host goes out in request bodies: one no vehicle can have is refused where it is read.
double degrees(json::Reader& r, std::string_view what, double limit) {
    const double v = r.f64();
    // The test is negated so that NaN, which fails every comparison, is refused along with
    // out-of-range values: for limit 90, 95 fails while -90 and 90 both pass.
    if (!(v >= -limit && v <= limit)) {
        // The refused value is formatted through a Writer so the message shows it as written JSON
        // would, e.g. 95 appears as `95.0`, and the limit is cast to int so the text reads "from
        // -90 to 90".
        json::Writer found;
        found.f64(v);
        r.fail("invalid value: floating point `" + found.take() + "`, expected a " + std::string(what) +
               " from -" + std::to_string(static_cast<int>(limit)) + " to " + std::to_string(static_cast<int>(limit)));
    }
    return v;
}

}  // namespace

// Both fields are flagged true, and each lambda range-checks its coordinate through degrees before
// storing it in p: longitude against 180 and latitude against 90.
LngLat read_lnglat(json::Reader& r) {
    LngLat p;
    json::Field fields[] = {
        {"lng", true, [&p](json::Reader& rr) { p.lng = degrees(rr, "longitude", 180.0); }},
        {"lat", true, [&p](json::Reader& rr) { p.lat = degrees(rr, "latitude", 90.0); }},
    };
    json::read_record(r, "LngLat", fields);
    return p;
}

namespace {

// The numbers of one written value, so that a number it repeats (a progress
// event gives the distance along the leg twice, and on a one-leg trip the
// leg's totals as the run's and the stop's time left) is copied from where it
// was first written: the same bits always give the same text.
class Numbers {
public:
    // Holds only a reference, so a Numbers must not outlive its writer, and every recorded offset
    // points into that writer's text.
    explicit Numbers(json::Writer& w) : w_(w) {}
    // Values are matched by bit pattern rather than by ==, so 0 and -0 stay apart, and a NaN
    // repeats only with identical bits. On a one-leg trip, leg_left_m of 1234.5 is written first
    // and then copied for run_left_m without being formatted again.
    void f64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (std::size_t i = 0; i < count_; ++i) {
            if (seen_[i].bits == bits) {
                w_.f64_again(seen_[i].at, seen_[i].length);
                return;
            }
        }
        // The writer's size before the call marks where the new text begins.
        const std::size_t before = w_.size();
        w_.f64(d);
        // Once 16 distinct values are kept, further new ones are still written but no longer
        // remembered, so their later repeats are formatted anew.
        if (count_ == kKept) return;
        std::size_t at = before;
        // When the writer puts a separating comma ahead of the value, as between array elements,
        // the recorded span starts after it so that a copy does not carry the comma along.
        if (w_.str()[at] == ',') ++at;  // a number never starts with a comma
        seen_[count_++] = Seen{bits, at, w_.size() - at};
    }

private:
    // The bits of a written value, with the offset and length of its text in the writer's buffer.
    struct Seen {
        std::uint64_t bits;
        std::size_t at;
        std::size_t length;
    };
    static constexpr std::size_t kKept = 16;
    json::Writer& w_;
    // Only the first count_ entries are ever read, so the rest need no initial value.
    Seen seen_[kKept];
    std::size_t count_ = 0;
};

// Keys go in ascending order, with the point as a nested lat/lng object; seg is an integer and
// does not pass through numbers.
void write_snapped(json::Writer& w, const Snapped& s, Numbers& numbers) {
    w.begin_object();
    w.key("against").boolean(s.against);
    w.key("along_m");
    numbers.f64(s.along_m);
    w.key("bearing");
    numbers.f64(s.bearing);
    w.key("off_m");
    numbers.f64(s.off_m);
    w.key("point");
    w.begin_object();
    w.key("lat");
    numbers.f64(s.point.lat);
    w.key("lng");
    numbers.f64(s.point.lng);
    w.end_object();
    w.key("seg").u64(s.seg);
    w.end_object();
}

}  // namespace

void write_json(json::Writer& w, const Snapped& s) {
    // A fresh Numbers means repeats are shared only within this one snapped object.
    Numbers numbers(w);
    write_snapped(w, s, numbers);
}

void write_json(json::Writer& w, const NavFix& f) {
    w.begin_object();
    w.key("accuracy");
    write_opt(w, f.accuracy);
    w.key("at");
    write_json(w, f.at);
    w.key("course");
    write_opt(w, f.course);
    w.key("speed");
    write_opt(w, f.speed);
    w.key("time").i64(f.time);
    w.end_object();
}

void write_json(json::Writer& w, const ReturnToRoute& r) {
    w.begin_object();
    w.key("bearing_deg").f64(r.bearing_deg);
    w.key("distance_m").f64(r.distance_m);
    w.end_object();
}

void write_json(json::Writer& w, const NavProgress& p) {
    // One Numbers serves the whole object, so a value repeated in snapped, in the stop times or
    // among the leg and run totals copies text written earlier in the same progress.
    Numbers numbers(w);
    w.begin_object();
    w.key("along_leg_m");
    numbers.f64(p.along_leg_m);
    // calm and estimated are written only when true, so false shows as absence of the member.
    if (p.calm) w.key("calm").boolean(true);
    if (p.estimated) w.key("estimated").boolean(true);
    if (p.lanes) w.key("lanes").value(*p.lanes);
    w.key("leg").u64(p.leg);
    w.key("leg_left_m");
    numbers.f64(p.leg_left_m);
    w.key("leg_left_s");
    numbers.f64(p.leg_left_s);
    w.key("maneuver").u64(p.maneuver);
    // return_to_route goes through its own write_json, so its numbers are not matched against the
    // progress's numbers.
    if (p.return_to_route) {
        w.key("return_to_route");
        write_json(w, *p.return_to_route);
    }
    if (p.road_name) w.key("road_name").string(*p.road_name);
    w.key("run_left_m");
    numbers.f64(p.run_left_m);
    w.key("run_left_s");
    numbers.f64(p.run_left_s);
    if (p.sign) w.key("sign").value(*p.sign);
    w.key("snapped");
    write_snapped(w, p.snapped, numbers);
    // The speed limit is written directly and never copied from an earlier number.
    if (p.speed_limit_kph) w.key("speed_limit_kph").f64(*p.speed_limit_kph);
    w.key("stop_etas_s").begin_array();
    for (double eta : p.stop_etas_s) numbers.f64(eta);
    w.end_array();
    w.key("stop_states").begin_array();
    for (const StopStatus& st : p.stop_states) {
        w.begin_object();
        w.key("id").string(st.id);
        w.key("state").string(to_text(st.state));
        w.end_object();
    }
    w.end_array();
    w.key("to_next_maneuver_m");
    numbers.f64(p.to_next_maneuver_m);
    w.end_object();
}

void write_json(json::Writer& w, const Announcement& a) {
    w.begin_object();
    w.key("kind").string(to_text(a.kind));
    w.key("leg").u64(a.leg);
    w.key("maneuver").u64(a.maneuver);
    w.key("text").string(a.text);
    w.end_object();
}

void write_json(json::Writer& w, const MotionFilter& f) {
    // Each optional member goes through opt, with num writing a present value.
    auto num = [](json::Writer& out, double d) { out.f64(d); };
    w.begin_object();
    w.key("acc").begin_array().f64(f.acc[0]).f64(f.acc[1]).end_array();
    w.key("acc_n").u64(f.acc_n);
    w.key("bias").f64(f.bias);
    w.key("cap").f64(f.cap);
    w.key("gain").opt(f.gain, num);
    w.key("gnss_abs").f64(f.gnss_abs);
    w.key("heading").opt(f.heading, num);
    w.key("last_fix");
    // last_fix packs into a three-element array of time, speed and course, the last two through
    // opt, or is null when there is no last fix.
    if (f.last_fix) {
        w.begin_array().i64(f.last_fix->time);
        w.opt(f.last_fix->speed, num).opt(f.last_fix->course, num);
        w.end_array();
    } else {
        w.null();
    }
    w.key("last_time").opt(f.last_time, [](json::Writer& out, std::int64_t t) { out.i64(t); });
    w.key("mount").opt(f.mount, num);
    w.key("mount_abs").f64(f.mount_abs);
    w.key("mount_n").u64(f.mount_n);
    w.key("mount_sum").begin_array().f64(f.mount_sum[0]).f64(f.mount_sum[1]).end_array();
    w.key("ratio_neg").f64(f.ratio_neg);
    w.key("ratio_pos").f64(f.ratio_pos);
    w.key("speed").opt(f.speed, num);
    w.key("travelled").f64(f.travelled);
    w.key("turn_gnss").f64(f.turn_gnss);
    w.key("turn_gyro").f64(f.turn_gyro);
    w.key("turn_s").f64(f.turn_s);
    w.key("turned").f64(f.turned);
    w.key("turns_neg").u64(f.turns_neg);
    w.key("turns_pos").u64(f.turns_pos);
    w.key("yaw_int").f64(f.yaw_int);
    w.key("yaw_n").u64(f.yaw_n);
    w.key("yaw_sum").f64(f.yaw_sum);
    w.end_object();
}

void write_json(json::Writer& w, const ProbeSample& s) {
    auto num = [](json::Writer& out, double d) { out.f64(d); };
    w.begin_object();
    w.key("course").opt(s.course, num);
    w.key("lat").f64(s.lat);
    w.key("lng").f64(s.lng);
    w.key("speed").opt(s.speed, num);
    w.key("time").i64(s.time);
    w.end_object();
}

void write_object(json::Writer& w, const json::Object& object) {
    w.begin_object();
    // Members go out in the map's own iteration order with no sorting here, so ascending keys
    // depend on the Object already being ordered.
    for (const auto& [key, value] : object) w.key(key).value(value);
    w.end_object();
}

}  // namespace vesk
