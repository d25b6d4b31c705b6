/*
 * Turns recorded host calls into the journal's text. Each call becomes one compact JSON line
 * through CallLineWriter. Lines collect in recording order, and take or text join them with line
 * feeds. The snapshot line that goes before the calls is written from a JournalSnapshot, with its
 * keys in ascending order and "carried" holding the controller's running values.
 */
#include "wire/journal.h"

#include <utility>

#include "wire/calls.h"
#include "wire/records.h"
#include "wire/snapshot.h"
#include "wire/values.h"

namespace vesk {

void Journal::call(std::string_view name, CallTime time, const json::Value& args) {
    CallLineWriter line(name, time);
    // Members of an args value that is not an object are dropped, so such a call's line carries
    // only "call" and, when present, "t".
    if (const json::Object* members = args.as_object())
        for (const auto& [key, value] : *members) line.arg(key).value(value);
    lines.push_back(line.finish());
}

std::string Journal::take() {
    std::string out = text();
    lines.clear();
    return out;
}

std::string Journal::text() const {
    std::size_t size = 0;
    // Each line gets one extra byte for its line feed, so the reserve below fits exactly; for
    // example, lines of 10 and 20 bytes reserve 32.
    for (const std::string& line : lines) size += line.size() + 1;
    std::string out;
    out.reserve(size);
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

void write_json(json::Writer& w, const JournalSnapshot& s) {
    w.begin_object();
    w.key("carried").begin_object();
    w.key("last");
    if (s.last) write_json(w, *s.last); else w.null();
    w.key("last_reroute");
    if (s.last_reroute == s.last_reroute_unset) w.null(); else w.i64(s.last_reroute);
    w.key("motion");
    write_json(w, s.motion);
    w.key("next_id").u64(s.next_id);
    w.key("now");
    if (s.now) w.i64(*s.now); else w.null();
    w.key("ticking").boolean(s.ticking);
    w.end_object();
    w.key("journal").i64(journal::kFormat);
    w.key("options");
    write_json(w, s.options);
    if (s.session) {
        w.key("session");
        write_json(w, *s.session);
    }
    w.key("state").string(to_text(s.state));
    w.key("vesk").string(journal::kVersion);
    w.end_object();
}

}  // namespace vesk
