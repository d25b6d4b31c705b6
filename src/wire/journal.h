// The journal: recorded host calls as lines of compact JSON, preceded by a
// snapshot of the state the calls start from, for problem reports and replay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/motion.h"
#include "core/options.h"
#include "core/saved_state.h"
#include "core/snap.h"
#include "json/value.h"
#include "json/writer.h"
#include "vesk_version.h"

namespace vesk {

namespace journal {
// The journal format written in the snapshot line.
inline constexpr std::int64_t kFormat = 1;
// The library's version text, as vesk_version returns it.
inline constexpr std::string_view kVersion = VESK_VERSION;
}  // namespace journal

// The "t" member of a call line: fixes, ticks and motion samples carry their
// own time and have none; every other call has the controller's now or null.
struct CallTime {
    bool present = false;
    std::optional<std::int64_t> now;

    static CallTime none() { return {}; }
    static CallTime at(std::optional<std::int64_t> now) { return {true, now}; }
};

struct Journal {
    std::vector<std::string> lines;  // in recording order

    // Appends one call line: "call", then "t" when the time is present, then
    // the members of `args` when it is an object (a member named "call" or "t"
    // replaces the one set before).
    void call(std::string_view name, CallTime time, const json::Value& args);
    // Appends a line written elsewhere (the snapshot).
    void append(std::string line) { lines.push_back(std::move(line)); }
    // All lines, each followed by a line feed; the journal is left empty.
    std::string take();
    // The same text, the lines left in the journal.
    std::string text() const;
};

// The values the snapshot line is written from.
struct JournalSnapshot {
    const NavOptions& options;
    NavState state;
    const std::optional<NavFix>& last;
    std::int64_t last_reroute;
    std::int64_t last_reroute_unset;  // written as null while last_reroute holds it
    const MotionFilter& motion;
    std::uint64_t next_id;
    std::optional<std::int64_t> now;
    bool ticking;
    // The whole session, for a journal switched on in the middle of one;
    // null for one switched on while the session is as a new one.
    const SessionState* session = nullptr;
};

// {"carried":{...},"journal":1,"options":{...},"session":{...},"state":..,"vesk":..}
// ("session", the snapshot, only when given).
void write_json(json::Writer& w, const JournalSnapshot& snapshot);

}  // namespace vesk
