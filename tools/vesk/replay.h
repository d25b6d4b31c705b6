// Journal replay: a journal's calls made again, in order, on a fresh engine.
#pragma once

#include <string>

namespace vesk::picture {
class Recorder;
}

namespace vesk::tool {

// Prints the event array of every replayed call on its own line; with a
// recorder, every call and its events are also kept for a picture. Gives the
// exit code: bad input when a line could not be replayed.
int run_replay(const std::string& journal, picture::Recorder* recorder);

}  // namespace vesk::tool
