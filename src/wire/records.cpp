/*
 * Reads and writes the records a host hands in. Options are read through a table of Field entries.
 * Each entry binds a key to a lambda that stores into one NavOptions member through a pointer to
 * member, and json::read_record drives the table in object or array form. The writers emit the
 * same records back with keys ascending. parse_options_text wraps the options reader with the text
 * entry point's UTF-8 and white-space rules, and the start and free-drive parameters follow the
 * same table pattern.
 */
#include "wire/records.h"

#include <array>
#include <string>

#include "json/utf8.h"
#include "wire/route.h"
#include "wire/values.h"

namespace vesk {

// ---- options ----

namespace {

using json::Field;
using json::Reader;

// A pointer to a NavOptions member of type T, which lets one helper per type bind any field of
// that type.
template <class T>
using Member = T NavOptions::*;

// Each helper captures the options by reference and the member pointer by value, so the returned
// Field must not outlive `o`; false lets the key be missing, and then the member keeps its
// default.
Field f64(NavOptions& o, std::string_view key, Member<double> m) {
    return {key, false, [&o, m](Reader& r) { o.*m = r.f64(); }};
}
Field i64(NavOptions& o, std::string_view key, Member<std::int64_t> m) {
    return {key, false, [&o, m](Reader& r) { o.*m = r.i64(); }};
}
Field u32(NavOptions& o, std::string_view key, Member<std::uint32_t> m) {
    return {key, false, [&o, m](Reader& r) { o.*m = r.u32(); }};
}
Field boolean(NavOptions& o, std::string_view key, Member<bool> m) {
    return {key, false, [&o, m](Reader& r) { o.*m = r.boolean(); }};
}

}  // namespace

NavOptions read_options(Reader& r) {
    NavOptions o;
    using N = NavOptions;
    // Only index 1 selects Saving; any other result of unit_variant keeps Full.
    static constexpr std::array<std::string_view, 2> kPower = {"full", "saving"};
    // Declaration order: the order of the array form.
    Field fields[] = {
        f64(o, "off_route_m", &N::off_route_m),
        u32(o, "off_route_fixes", &N::off_route_fixes),
        i64(o, "off_route_ms", &N::off_route_ms),
        f64(o, "against_speed", &N::against_speed),
        i64(o, "reroute_gap_ms", &N::reroute_gap_ms),
        f64(o, "pre_seconds", &N::pre_seconds),
        f64(o, "pre_min_m", &N::pre_min_m),
        f64(o, "alert_seconds", &N::alert_seconds),
        f64(o, "alert_min_m", &N::alert_min_m),
        f64(o, "post_min_m", &N::post_min_m),
        f64(o, "arrive_m", &N::arrive_m),
        f64(o, "arrive_speed", &N::arrive_speed),
        i64(o, "arrive_ms", &N::arrive_ms),
        i64(o, "traffic_check_ms", &N::traffic_check_ms),
        f64(o, "faster_by_s", &N::faster_by_s),
        f64(o, "faster_share", &N::faster_share),
        boolean(o, "auto_traffic_reroute", &N::auto_traffic_reroute),
        boolean(o, "live_traffic", &N::live_traffic),
        boolean(o, "continuous", &N::continuous),
        f64(o, "approach_m", &N::approach_m),
        f64(o, "left_m", &N::left_m),
        f64(o, "speeding_margin_kph", &N::speeding_margin_kph),
        i64(o, "speeding_after_ms", &N::speeding_after_ms),
        i64(o, "lost_after_ms", &N::lost_after_ms),
        f64(o, "lost_accuracy_m", &N::lost_accuracy_m),
        i64(o, "lost_decay_ms", &N::lost_decay_ms),
        f64(o, "lost_max_m", &N::lost_max_m),
        f64(o, "alternatives_window_m", &N::alternatives_window_m),
        i64(o, "alternatives_window_ms", &N::alternatives_window_ms),
        boolean(o, "motion", &N::motion),
        f64(o, "motion_rate_hz", &N::motion_rate_hz),
        boolean(o, "share_speeds", &N::share_speeds),
        i64(o, "report_every_ms", &N::report_every_ms),
        Field{"power", false,
              [&o](Reader& rr) { o.power = rr.unit_variant(kPower) == 1 ? Power::Saving : Power::Full; }},
        f64(o, "calm_maneuver_m", &N::calm_maneuver_m),
        f64(o, "calm_speed", &N::calm_speed),
        i64(o, "calm_after_ms", &N::calm_after_ms),
        i64(o, "request_timeout_ms", &N::request_timeout_ms),
    };
    // Fills `o` through the lambdas in the table, which also fixes the array form's element order;
    // a bad record throws json::ReadError, so `o` is returned only when the whole record was read.
    json::read_record(r, "NavOptions", fields);
    return o;
}

// The keys here follow byte order, not the reading table's order, so a new option needs a sorted
// place here as well as a place in the table.
void write_json(json::Writer& w, const NavOptions& o) {
    w.begin_object();
    w.key("against_speed").f64(o.against_speed);
    w.key("alert_min_m").f64(o.alert_min_m);
    w.key("alert_seconds").f64(o.alert_seconds);
    w.key("alternatives_window_m").f64(o.alternatives_window_m);
    w.key("alternatives_window_ms").i64(o.alternatives_window_ms);
    w.key("approach_m").f64(o.approach_m);
    w.key("arrive_m").f64(o.arrive_m);
    w.key("arrive_ms").i64(o.arrive_ms);
    w.key("arrive_speed").f64(o.arrive_speed);
    w.key("auto_traffic_reroute").boolean(o.auto_traffic_reroute);
    w.key("calm_after_ms").i64(o.calm_after_ms);
    w.key("calm_maneuver_m").f64(o.calm_maneuver_m);
    w.key("calm_speed").f64(o.calm_speed);
    w.key("continuous").boolean(o.continuous);
    w.key("faster_by_s").f64(o.faster_by_s);
    w.key("faster_share").f64(o.faster_share);
    w.key("left_m").f64(o.left_m);
    w.key("live_traffic").boolean(o.live_traffic);
    w.key("lost_accuracy_m").f64(o.lost_accuracy_m);
    w.key("lost_after_ms").i64(o.lost_after_ms);
    w.key("lost_decay_ms").i64(o.lost_decay_ms);
    w.key("lost_max_m").f64(o.lost_max_m);
    w.key("motion").boolean(o.motion);
    w.key("motion_rate_hz").f64(o.motion_rate_hz);
    // The u32 field is widened for the writer's u64.
    w.key("off_route_fixes").u64(o.off_route_fixes);
    w.key("off_route_m").f64(o.off_route_m);
    w.key("off_route_ms").i64(o.off_route_ms);
    w.key("post_min_m").f64(o.post_min_m);
    w.key("power").string(to_text(o.power));
    w.key("pre_min_m").f64(o.pre_min_m);
    w.key("pre_seconds").f64(o.pre_seconds);
    w.key("report_every_ms").i64(o.report_every_ms);
    w.key("request_timeout_ms").i64(o.request_timeout_ms);
    w.key("reroute_gap_ms").i64(o.reroute_gap_ms);
    w.key("share_speeds").boolean(o.share_speeds);
    w.key("speeding_after_ms").i64(o.speeding_after_ms);
    w.key("speeding_margin_kph").f64(o.speeding_margin_kph);
    w.key("traffic_check_ms").i64(o.traffic_check_ms);
    w.end_object();
}

// The checks run in this order: a null pointer gives the defaults and leaves `error` untouched; a
// UTF-8 fault is reported before any trimming; a text of only Unicode white space gives the
// defaults; anything else must read as exactly one record.
std::optional<NavOptions> parse_options_text(const char* text_or_null, std::string& error) {
    if (text_or_null == nullptr) return NavOptions{};
    const std::string_view whole(text_or_null);
    // `error` is assigned even when there is no fault, so any earlier message is cleared whenever
    // the pointer is not null.
    error = json::utf8_fault(whole);
    if (!error.empty()) return std::nullopt;
    const std::string_view text = json::trim_unicode_space(whole);
    if (text.empty()) return NavOptions{};
    return json::read_text_part<NavOptions>(whole, text, [](Reader& r) { return read_options(r); }, error);
}

// Keeps only success or nullopt and drops the fault description.
std::optional<NavOptions> parse_options_text(const char* text_or_null) {
    std::string error;
    return parse_options_text(text_or_null, error);
}

// ---- trip and free-drive parameters ----

namespace {

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
    w.begin_array();
    for (const std::string& text : texts) w.string(text);
    w.end_array();
}

}  // namespace

namespace params {

// Unlike stop objects, every key here may be missing; a missing "from" or "stops" leaves the
// StartParams default.
StartParams read_start_params(json::Reader& r) {
    StartParams p;
    json::Field fields[] = {
        {"from", false, [&p](json::Reader& r) { p.from = read_lnglat(r); }},
        {"heading", false,
         [&p](json::Reader& r) {
             // An explicit null clears heading; a missing key leaves it as it was.
             if (r.take_null()) p.heading.reset();
             else p.heading = r.f64();
         }},
        {"stops", false, [&p](json::Reader& r) { p.stops = read_stops(r); }},
        {"costing", false, [&p](json::Reader& r) { p.trip.costing = r.string(); }},
        {"language", false, [&p](json::Reader& r) { p.trip.language = r.string(); }},
        {"units", false, [&p](json::Reader& r) { p.trip.units = r.string(); }},
        {"extra", false, [&p](json::Reader& r) { p.trip.extra = r.object(); }},
        {"alternatives", false, [&p](json::Reader& r) { p.alternatives = r.u8(); }},
        {"avoid", false, [&p](json::Reader& r) { p.avoid = read_text_list(r); }},
    };
    json::read_record(r, "StartParams", fields);
    return p;
}

// Reads only the four trip members that StartParams also has.
FreeDriveParams read_free_drive_params(json::Reader& r) {
    FreeDriveParams p;
    json::Field fields[] = {
        {"costing", false, [&p](json::Reader& r) { p.trip.costing = r.string(); }},
        {"language", false, [&p](json::Reader& r) { p.trip.language = r.string(); }},
        {"units", false, [&p](json::Reader& r) { p.trip.units = r.string(); }},
        {"extra", false, [&p](json::Reader& r) { p.trip.extra = r.object(); }},
    };
    json::read_record(r, "FreeDriveParams", fields);
    return p;
}

// Every element must be a text.
std::vector<std::string> read_text_list(json::Reader& r) {
    return r.sequence<std::string>([](json::Reader& r) { return r.string(); });
}

}  // namespace params

// Keys in ascending order, the same shape the NavRequest writer below produces, so start
// parameters and a route request render alike.
void write_json(json::Writer& w, const StartParams& p) {
    w.begin_object();
    // The u8 count is widened for the writer's u64.
    w.key("alternatives").u64(p.alternatives);
    w.key("avoid");
    write_texts(w, p.avoid);
    w.key("costing").string(p.trip.costing);
    w.key("extra");
    write_object(w, p.trip.extra);
    w.key("from");
    write_json(w, p.from);
    w.key("heading");
    // An absent heading is written as an explicit null, never left out.
    if (p.heading) w.f64(*p.heading); else w.null();
    w.key("language").string(p.trip.language);
    w.key("stops").begin_array();
    for (const NavStop& stop : p.stops) write_json(w, stop);
    w.end_array();
    w.key("units").string(p.trip.units);
    w.end_object();
}

// The same four trip keys as the start writer, in ascending order.
void write_json(json::Writer& w, const FreeDriveParams& p) {
    w.begin_object();
    w.key("costing").string(p.trip.costing);
    w.key("extra");
    write_object(w, p.trip.extra);
    w.key("language").string(p.trip.language);
    w.key("units").string(p.trip.units);
    w.end_object();
}

// ---- route requests ----

void write_json(json::Writer& w, const NavRequest& request) {
    w.begin_object();
    w.key("alternatives").u64(request.alternatives);
    // The avoid list is written inline here rather than through write_texts, giving the same
    // array.
    w.key("avoid").begin_array();
    for (const std::string& word : request.avoid) w.string(word);
    w.end_array();
    w.key("costing").string(request.trip.costing);
    w.key("extra");
    write_object(w, request.trip.extra);
    w.key("from");
    write_json(w, request.from);
    w.key("heading");
    if (request.heading) w.f64(*request.heading); else w.null();
    w.key("language").string(request.trip.language);
    w.key("stops").begin_array();
    for (const NavStop& stop : request.stops) write_json(w, stop);
    w.end_array();
    w.key("units").string(request.trip.units);
    w.end_object();
}

}  // namespace vesk
