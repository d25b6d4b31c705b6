/*
 * Builds one compact JSON journal line per host call. A CallLineWriter opens the object on
 * construction and places its own "call" member, plus "t" for calls stamped with the controller's
 * time, among the arguments at their sorted places. Each arg() first writes any own member whose
 * key sorts before the argument's key, so arguments must be given in ascending key order. finish()
 * writes the own members still due, closes the object and returns the text. The call_line
 * functions only choose the name, the time and the arguments.
 */
#include "wire/calls.h"

#include "wire/records.h"
#include "wire/route.h"
#include "wire/values.h"

namespace vesk {

CallLineWriter::CallLineWriter(std::string_view name, CallTime time)
    : name_(name), time_(time), time_written_(!time.present) {
    w_.begin_object();
}

void CallLineWriter::own_members_before(std::string_view key) {
    // Example for fix: "accuracy" and "at" sort before "call", so "call" is first written at
    // "course", giving {"accuracy":..,"at":..,"call":"fix","course":..}.
    if (!call_written_ && key > std::string_view("call")) {
        w_.key("call").string(name_);
        call_written_ = true;
    }
    // "t" is a prefix of "text", so it sorts first: answer's "text" argument gets "t" written just
    // before it.
    if (!time_written_ && key > std::string_view("t")) {
        w_.key("t");
        // A stamped call always carries "t", which is null when the controller's time is unknown.
        if (time_.now) w_.i64(*time_.now); else w_.null();
        time_written_ = true;
    }
}

json::Writer& CallLineWriter::arg(std::string_view key) {
    own_members_before(key);
    // An argument of the same name takes the place of our own member.
    if (key == "call") call_written_ = true;
    if (key == "t") time_written_ = true;
    return w_.key(key);
}

std::string CallLineWriter::finish() {
    // "\xff" compares above "call" and "t" (char_traits<char> compares bytes as unsigned), so any
    // own member still due is written before the object closes.
    own_members_before("\xff");
    w_.end_object();
    // take() leaves the writer empty, so each CallLineWriter yields one line.
    return w_.take();
}

namespace call_line {

namespace {

CallLineWriter stamped(std::string_view name, Now now) { return CallLineWriter(name, CallTime::at(now)); }

void optional_f64(json::Writer& w, const std::optional<double>& v) {
    if (v) w.f64(*v); else w.null();
}

void texts(json::Writer& w, const std::vector<std::string>& list) {
    w.begin_array();
    for (const std::string& s : list) w.string(s);
    w.end_array();
}

}  // namespace

std::string fix(const NavFix& fix) {
    CallLineWriter line("fix", CallTime::none());
    optional_f64(line.arg("accuracy"), fix.accuracy);
    write_json(line.arg("at"), fix.at);
    optional_f64(line.arg("course"), fix.course);
    optional_f64(line.arg("speed"), fix.speed);
    line.arg("time").i64(fix.time);
    return line.finish();
}

std::string tick(std::int64_t time_ms) {
    CallLineWriter line("tick", CallTime::none());
    line.arg("time_ms").i64(time_ms);
    return line.finish();
}

std::string motion(std::int64_t time_ms, double yaw_rate, double acc_x, double acc_y) {
    CallLineWriter line("motion", CallTime::none());
    // The four readings go under "m" as one positional array, in the order time, yaw rate, x
    // acceleration, y acceleration.
    line.arg("m").begin_array().i64(time_ms).f64(yaw_rate).f64(acc_x).f64(acc_y).end_array();
    return line.finish();
}

std::string plain(std::string_view name, Now now) { return stamped(name, now).finish(); }

std::string start(const StartParams& params, Now now) {
    CallLineWriter line = stamped("start", now);
    write_json(line.arg("params"), params);
    return line.finish();
}

std::string start_free_drive(const FreeDriveParams& params, Now now) {
    CallLineWriter line = stamped("start_free_drive", now);
    write_json(line.arg("params"), params);
    return line.finish();
}

std::string with_id(std::string_view name, std::uint64_t id, Now now) {
    CallLineWriter line = stamped(name, now);
    line.arg("id").u64(id);
    return line.finish();
}

std::string with_id(std::string_view name, std::string_view id, Now now) {
    CallLineWriter line = stamped(name, now);
    line.arg("id").string(id);
    return line.finish();
}

std::string failed(std::string_view name, std::uint64_t id, std::string_view reason, std::string_view usual,
                   Now now) {
    CallLineWriter line = stamped(name, now);
    line.arg("id").u64(id);
    // An equal reason is not journaled, which leaves the line as {"call":..,"id":..,"t":..}.
    if (reason != usual) line.arg("reason").string(reason);
    return line.finish();
}

std::string complete_stops(const std::vector<std::string>& ids, Now now) {
    CallLineWriter line = stamped("complete_stops", now);
    texts(line.arg("ids"), ids);
    return line.finish();
}

std::string set_stops_left(const std::vector<NavStop>& stops, Now now) {
    CallLineWriter line = stamped("set_stops_left", now);
    json::Writer& w = line.arg("stops");
    w.begin_array();
    for (const NavStop& s : stops) write_json(w, s);
    w.end_array();
    return line.finish();
}

std::string set_avoid(const std::vector<std::string>& avoid, Now now) {
    CallLineWriter line = stamped("set_avoid", now);
    texts(line.arg("avoid"), avoid);
    return line.finish();
}

std::string choose_alternative(std::uint32_t index, Now now) {
    CallLineWriter line = stamped("choose_alternative", now);
    line.arg("index").u64(index);
    return line.finish();
}

std::string answer(std::string_view name, std::uint64_t id, const json::DocumentResult& parsed,
                   std::string_view text, Now now) {
    CallLineWriter line = stamped(name, now);
    // Exactly one of "answer" and "text" appears: the parsed document when reading succeeded,
    // otherwise the raw text. "answer" sorts before "id" and "text" after it, so each is written
    // on its own side of the id.
    if (parsed.document) line.arg("answer").value(parsed.document->to_value());
    line.arg("id").u64(id);
    if (!parsed.document) line.arg("text").string(text);
    return line.finish();
}

}  // namespace call_line

}  // namespace vesk
