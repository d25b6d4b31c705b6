// Journal replay: a journal's calls made again, in order, on a fresh engine.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace vesk::picture {
class Recorder;
}
namespace vesk::view {
class PageRecorder;
}

namespace vesk::tool {

// Who sees the replayed calls; each may be left out.
struct ReplayWatchers {
    std::ostream* events = nullptr;        // the event array of every call, one per line
    picture::Recorder* picture = nullptr;  // every call and its events, for a still picture
    view::PageRecorder* page = nullptr;    // every call and its events, for the drive viewer
    const char* who = "vesk replay";       // the command named in messages
    // When set, the session's snapshot (vesk_snapshot) as it stood at this
    // host time goes to `snapshot`: taken before the first call later than
    // it, or after the last call when none is.
    std::optional<std::int64_t> snapshot_at;
    std::string* snapshot = nullptr;
};

// Makes every recorded call again and hands it with its events to the
// watchers. Gives the exit code: bad input when a line could not be replayed.
int run_replay(const std::string& journal, const ReplayWatchers& to);

}  // namespace vesk::tool
