// Journal replay: a journal's calls made again, in order, on a fresh engine.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "json/value.h"
#include "vesk.h"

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
    // Shown every call line just before it is made again, with the engine it goes to.
    std::function<void(VeskController*, const json::Value& line)> before_call;
};

// Makes every recorded call again and hands it with its events to the
// watchers. Gives the exit code: bad input when a line could not be replayed.
int run_replay(const std::string& journal, const ReplayWatchers& to);

}  // namespace vesk::tool
