// The checker of host inputs: reads an options text, start parameters, a stop
// list, an avoid list or a routing answer as the engine would, and lists what
// a host should fix, each problem with where it is and what the engine does
// with it. It only reports: the engine itself accepts what it accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::check {

enum class Kind { Options, Start, Stops, Avoid, Answer };

// "options", "start", "stops", "avoid", "answer".
std::optional<Kind> kind_from_text(std::string_view text);

enum class Severity {
    Error,    // the engine refuses it, or counts the answer as a failed request
    Warning,  // the engine takes it, most likely not as the host meant
};

struct Problem {
    Severity severity = Severity::Warning;
    std::string at;       // "stops[1].at", "legs[0].shape", "line 1 column 12"; empty for the whole text
    std::string problem;  // what is wrong, with a "did you mean" where a known name is close
    std::string engine;   // what the engine does with it
};

struct Report {
    bool accepted = true;  // no problem of severity Error
    std::vector<Problem> problems;
};

// Checks `text` (NULL allowed, as the engine's functions allow it) as input
// of `kind`. `start` (NULL when unknown) gives the trip an answer belongs to:
// start parameters whose "from" is the vehicle's position and whose "stops"
// are the stops ahead.
Report check(Kind kind, const char* text, const char* start);

// The report as JSON: {"accepted":..,"kind":..,"problems":[{"at":..,"engine":..,
// "problem":..,"severity":"error"|"warning"},...]}; {"error":..} for an unknown kind.
std::string check_text(std::string_view kind, const char* text, const char* start);

// The known name closest to `word` when it is close enough to be a slip of
// the keys (a letter missed, doubled, swapped or wrong); nullopt otherwise.
std::optional<std::string_view> closest(std::string_view word, const std::vector<std::string_view>& known);

}  // namespace vesk::check
