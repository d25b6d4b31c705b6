// vesk: the command-line host of the navigation engine.
//
//   vesk demo            drives a simulated vehicle through the bundled sample trip
//   vesk replay FILE     replays a journal through a fresh engine
//   vesk view FILE       writes a page that shows a journal's drive in the browser
//   vesk parse-route F   reads a routing answer into the engine's route object
//   vesk language LOC    the instruction language chosen for a locale list
//   vesk check KIND F    lists what a host should fix in a text it hands over
//
// The engine is driven only through the C interface in vesk.h, exactly as a
// host application would; the JSON module of the project is used to read and
// write the texts that cross it. This file reads the command line and hands
// over to the demo (demo.h), the replay (replay.h) or the library itself.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "vesk.h"
#include "vesk/common.h"
#include "vesk/demo.h"
#include "vesk/picture/drive_record.h"
#include "vesk/replay.h"
#include "vesk/view/drive_page.h"

namespace {

using namespace vesk::tool;

// Printed to standard output on a help request, and to standard error after the message from
// usage_error; each command has its own text below.
const char kUsage[] =
    "usage: vesk <command> [arguments]\n"
    "\n"
    "A host of the vesk navigation engine.\n"
    "\n"
    "commands:\n"
    "  demo [--json] [--journal FILE] [--seed N] [--svg FILE]\n"
    "                      drive a simulated vehicle through the bundled sample trip\n"
    "  replay FILE [--svg FILE] [--snapshot-at T [--snapshot-to FILE]]\n"
    "                      replay a journal and print the events of every call\n"
    "  view FILE [-o PAGE]\n"
    "                      write a page that shows a journal's drive in a browser\n"
    "  parse-route FILE    read a routing answer and print the engine's route object\n"
    "  language LOCALES    print the instruction language chosen for a locale list\n"
    "  check KIND FILE [--start FILE] [--from LNG,LAT] [--json]\n"
    "                      list what to fix in options, start parameters, stops,\n"
    "                      an avoid list or a routing answer\n"
    "\n"
    "options:\n"
    "  --help, -h          print this help\n"
    "  --version           print the engine's version\n"
    "\n"
    "Run 'vesk <command> --help' for the details of one command. An option that\n"
    "takes a value is written '--option value' or '--option=value'.\n"
    "Exit codes: 0 success, 1 bad input, 2 bad usage.\n";

const char kDemoUsage[] =
    "usage: vesk demo [--json] [--journal FILE] [--seed N] [--svg FILE]\n"
    "\n"
    "Plays the host of one engine through a made-up trip in the town of Larkmoor:\n"
    "three stops, a tunnel without GPS, one stretch too fast and one wrong turn.\n"
    "A simulated vehicle sends a fix every second and motion samples ten times a\n"
    "second, the clock ticks every second, and a small routing service answers the\n"
    "engine's route requests by cutting the bundled route from the vehicle's\n"
    "position. After the last stop it drives on for half a minute in free drive.\n"
    "\n"
    "  --json          print the raw event array of every call, one per line\n"
    "  --journal FILE  record the engine's journal into FILE (see 'vesk replay')\n"
    "  --seed N        another seed for the position noise (default 7)\n"
    "  --svg FILE      draw the drive into FILE as an SVG picture: the map with\n"
    "                  the route legs, streets, stops, fixes and the places the\n"
    "                  engine reported, tunnels, speeding and off-route stretches;\n"
    "                  numbered marks for what was said and done, listed with\n"
    "                  their times beside it; speed against the limit over time\n";

const char kReplayUsage[] =
    "usage: vesk replay FILE [--svg PICTURE] [--snapshot-at T [--snapshot-to SNAPSHOT]]\n"
    "\n"
    "Reads a journal (one JSON object per line, as vesk_journal_take returns it),\n"
    "creates an engine with the options of its first snapshot line, makes every\n"
    "recorded call again in order and prints the event array of each call on one\n"
    "line. A line that cannot be replayed is reported with its number on standard\n"
    "error and skipped. FILE may be - for standard input.\n"
    "\n"
    "  --svg PICTURE   draw the replayed drive into PICTURE as an SVG picture,\n"
    "                  as 'vesk demo --svg' does\n"
    "  --snapshot-at T write the session as it stood at time T (milliseconds,\n"
    "                  the journal's own clock) to SNAPSHOT, as vesk_snapshot\n"
    "                  gives it: taken before the first call later than T (after\n"
    "                  the last call when none is); a host that restores it\n"
    "                  (vesk_restore) and makes the later calls gets the events\n"
    "                  printed for them\n"
    "  --snapshot-to SNAPSHOT\n"
    "                  where the snapshot goes; by default FILE with the extension\n"
    "                  .snapshot.json (snapshot.json for -)\n";

const char kViewUsage[] =
    "usage: vesk view FILE [-o PAGE]\n"
    "\n"
    "Replays a journal (as 'vesk replay' does) and writes one HTML page that shows\n"
    "the drive in a browser, offline: the map with the routes in use over time,\n"
    "fixes and the places the engine put them, stops, reroutes, dead reckoning and\n"
    "speeding; a timeline to play and scrub (space, arrow keys); the driver's\n"
    "screen at that time as the events give it; the events, filtered by type; and\n"
    "plots of speed against the limit, distance off the route and accuracy.\n"
    "FILE may be - for standard input. Lines that cannot be replayed are reported\n"
    "on standard error and skipped; the page is written all the same.\n"
    "\n"
    "  -o, --output PAGE  write the page to PAGE (- for standard output); by\n"
    "                     default FILE with the extension .html (drive.html for -)\n";

const char kParseUsage[] =
    "usage: vesk parse-route FILE\n"
    "\n"
    "Reads a routing service's answer (FILE may be - for standard input) and prints\n"
    "the route object the engine makes of it, or {\"error\":...} with exit code 1.\n";

const char kLanguageUsage[] =
    "usage: vesk language LOCALES\n"
    "\n"
    "Prints the language tag the engine asks the routing service for, given the\n"
    "host's locale list (for example \"de-AT,en-US\").\n";

const char kCheckUsage[] =
    "usage: vesk check KIND FILE [--start FILE] [--from LNG,LAT] [--json]\n"
    "\n"
    "Reads FILE (- for standard input) as the host would hand it to the engine\n"
    "and lists every problem a host should fix, each with where it is and what\n"
    "the engine does with it. KIND is what FILE holds:\n"
    "  options   the options of vesk_new\n"
    "  start     the start parameters of vesk_start\n"
    "  stops     a stop list for vesk_set_stops\n"
    "  avoid     an avoid list for vesk_set_avoid\n"
    "  answer    a routing service's answer for vesk_route_answer\n"
    "\n"
    "  --start FILE     the trip's start parameters, for an answer: the route is\n"
    "                   checked against their \"from\" and \"stops\"\n"
    "  --from LNG,LAT   the vehicle's position, for an answer (instead of --start)\n"
    "  --json           print the checker's JSON object instead of lines\n"
    "\n"
    "Exit code 0 when nothing was found, 1 when problems were listed.\n";

// The bare word "help" counts too, so a command that looks at every word, as demo does, shows its
// help wherever that word stands.
bool is_help(std::string_view a) { return a == "--help" || a == "-h" || a == "help"; }

// Every bad command line ends here: the message and the usage text go to standard error, and the
// result is kBadUsage.
int usage_error(const std::string& message, const char* usage) {
    std::cerr << "vesk: " << message << "\n\n" << usage;
    return kBadUsage;
}

// Reads "--name=value" as "--name value" for the options that take a value,
// so that both spellings reach the same parsing; other words pass unchanged.
std::vector<std::string> split_option_values(const std::vector<std::string>& args,
                                             std::initializer_list<std::string_view> valued) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        const std::size_t eq = a.find('=');
        // Only words starting with "--" whose name before the first '=' is listed are split:
        // "--seed=7" becomes "--seed" and "7", while "--json=1" or "-o=page" pass whole and are
        // rejected or read as files later. "--svg=" yields an empty value, which each command
        // checks for itself.
        if (a.rfind("--", 0) == 0 && eq != std::string::npos &&
            std::find(valued.begin(), valued.end(), std::string_view(a).substr(0, eq)) != valued.end()) {
            out.push_back(a.substr(0, eq));
            out.push_back(a.substr(eq + 1));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

int cmd_demo(const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_option_values(given, {"--journal", "--seed", "--svg"});
    DemoOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help is checked word by word, so a bad word ahead of it gives a usage error before the
        // help is reached.
        if (is_help(a)) {
            std::cout << kDemoUsage;
            return kOk;
        }
        if (a == "--json") {
            o.json = true;
        } else if (a == "--journal" && i + 1 < args.size()) {
            o.journal = args[++i];
        } else if (a == "--svg" && i + 1 < args.size()) {
            o.svg = args[++i];
            if (o.svg.empty()) return usage_error("--svg wants a file name", kDemoUsage);
        } else if (a == "--seed" && i + 1 < args.size()) {
            const std::string& n = args[++i];
            char* end = nullptr;
            const unsigned long long seed = std::strtoull(n.c_str(), &end, 10);
            // An empty word leaves end at its terminator, so it is tested apart; "7x" stops
            // strtoull early and is refused.
            if (n.empty() || *end != '\0') return usage_error("--seed wants a number, not '" + n + "'", kDemoUsage);
            o.seed = seed;
        } else {
            return usage_error("demo does not take '" + a + "'" +
                                   (a == "--journal" || a == "--seed" || a == "--svg" ? " without a value" : ""),
                               kDemoUsage);
        }
    }
    // Whatever run_demo returns becomes the process's exit code.
    return run_demo(o);
}

// An option of replay or view that takes a value which may not be empty.
struct ValuedOption {
    // The spellings that name this option; read_words compares each word to them exactly.
    std::initializer_list<std::string_view> names;
    // Where the value is stored; a repeated option overwrites the earlier value.
    std::string* value;
    const char* missing;  // the message when the value is left out
};

// Reads the words of replay and view: the files, and the options that take a
// value. Gives the usage message when a value is missing.
std::optional<std::string> read_words(const std::vector<std::string>& args,
                                      std::initializer_list<ValuedOption> options, std::vector<std::string>& files) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto option = std::find_if(options.begin(), options.end(), [&](const ValuedOption& o) {
            return std::find(o.names.begin(), o.names.end(), args[i]) != o.names.end();
        });
        // Any word that is not an option name counts as a file, an unknown option such as "--json"
        // included, so the caller then sees one file too many.
        if (option == options.end()) {
            files.push_back(args[i]);
        } else if (i + 1 < args.size() && !args[i + 1].empty()) {
            *option->value = args[++i];
        } else {
            // The following word is taken as the value whatever it is, even another option name;
            // only an absent or empty word gives this message.
            return option->missing;
        }
    }
    return std::nullopt;
}

// The file beside the journal: "trip.jsonl" gives "trip" + extension, "-" the fallback.
std::string beside(const std::string& journal, const char* extension, const char* fallback) {
    // "-" stands for standard input, which has no name to build on.
    if (journal == "-") return fallback;
    const std::size_t slash = journal.find_last_of('/');
    const std::size_t dot = journal.find_last_of('.');
    // A dot counts as an extension only after the last slash and not as the name's first
    // character: "runs/trip.jsonl" gives "runs/trip" plus the extension, while "a.b/trip" and
    // "runs/.trip" keep the whole name.
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? journal.substr(0, dot) : journal) + extension;
}

int cmd_replay(const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_option_values(given, {"--svg", "--snapshot-at", "--snapshot-to"});
    // Help is recognised only as the sole word; alongside other words it counts as a file name.
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kReplayUsage;
        return kOk;
    }
    std::vector<std::string> files;
    std::string svg;
    std::string snapshot_at;
    std::string snapshot_to;
    if (auto wrong = read_words(args,
                                {{{"--svg"}, &svg, "--svg wants a file name"},
                                 {{"--snapshot-at"}, &snapshot_at, "--snapshot-at wants a time in milliseconds"},
                                 {{"--snapshot-to"}, &snapshot_to, "--snapshot-to wants a file name"}},
                                files))
        return usage_error(*wrong, kReplayUsage);
    // No file and several files are both refused.
    if (files.size() != 1) return usage_error("replay wants one journal file", kReplayUsage);
    std::optional<std::int64_t> at;
    if (!snapshot_at.empty()) {
        char* end = nullptr;
        // strtoll reports overflow only through errno, so it is cleared first. An empty value
        // cannot reach here because read_words refuses it, and a leading minus gives a negative
        // time.
        errno = 0;
        const long long t = std::strtoll(snapshot_at.c_str(), &end, 10);
        if (*end != '\0' || errno == ERANGE)
            return usage_error("--snapshot-at wants a time in milliseconds, not '" + snapshot_at + "'", kReplayUsage);
        at = t;
        if (snapshot_to.empty()) snapshot_to = beside(files[0], ".snapshot.json", "snapshot.json");
        if (snapshot_to == files[0])
            return usage_error("the snapshot would overwrite the journal; name it with --snapshot-to", kReplayUsage);
    } else if (!snapshot_to.empty()) {
        // A snapshot target without a time would have nothing to write, so it is refused.
        return usage_error("--snapshot-to wants --snapshot-at", kReplayUsage);
    }
    // The journal is read whole before any output file is opened.
    const auto text = read_file(files[0]);
    if (!text) {
        std::cerr << "vesk replay: cannot read " << files[0] << "\n";
        return kBadInput;
    }
    std::ofstream picture;
    std::optional<vesk::picture::Recorder> recorder;
    if (!svg.empty()) {
        // The picture file is opened before the replay so an unwritable path is reported before
        // the work is done. The recorder exists only then, and a null picture pointer tells
        // run_replay not to draw.
        if (!open_to_write(picture, svg, "vesk replay")) return kBadInput;
        recorder.emplace();
    }
    std::ofstream snapshot_file;
    std::string snapshot;
    // The snapshot file is opened, and so created, before the replay for the same reason; it is
    // removed again below when no snapshot comes out.
    if (at && !open_to_write(snapshot_file, snapshot_to, "vesk replay")) return kBadInput;
    ReplayWatchers to;
    to.events = &std::cout;
    to.picture = recorder ? &*recorder : nullptr;
    to.snapshot_at = at;
    to.snapshot = &snapshot;
    // rc is run_replay's result; a failed picture or snapshot write below replaces it with
    // kBadInput, while a good one leaves it as it is.
    int rc = run_replay(*text, to);
    if (recorder && !write_picture(picture, *recorder, "vesk replay", svg)) rc = kBadInput;
    if (at) {
        if (snapshot.empty()) {
            // No engine to save (a journal without calls), or no memory for the text: no empty file left behind.
            snapshot_file.close();
            // The file opened earlier is closed and deleted so that no empty snapshot is left
            // behind.
            std::remove(snapshot_to.c_str());
            std::cerr << "vesk replay: no snapshot taken; nothing written\n";
            rc = kBadInput;
        } else if (!(snapshot_file << snapshot << '\n') || !close_written(snapshot_file, snapshot_to, "vesk replay")) {
            rc = kBadInput;
        } else {
            // The confirmation goes to standard error so standard output holds only the event
            // lines.
            std::cerr << "vesk replay: the session at " << *at << " ms written to " << snapshot_to << "\n";
        }
    }
    return rc;
}

int cmd_view(const std::vector<std::string>& given) {
    // Only "--output" can take the '=' form; "-o=page" stays one word and counts as a file.
    const std::vector<std::string> args = split_option_values(given, {"--output"});
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kViewUsage;
        return kOk;
    }
    std::vector<std::string> files;
    std::string out;
    if (auto wrong = read_words(args, {{{"-o", "--output"}, &out, "-o wants a file name"}}, files))
        return usage_error(*wrong, kViewUsage);
    if (files.size() != 1) return usage_error("view wants one journal file", kViewUsage);
    // With "-" as the journal, the default page is drive.html in the current directory.
    if (out.empty()) out = beside(files[0], ".html", "drive.html");
    if (out == files[0]) return usage_error("the page would overwrite the journal; name it with -o", kViewUsage);
    const auto text = read_file(files[0]);
    if (!text) {
        std::cerr << "vesk view: cannot read " << files[0] << "\n";
        return kBadInput;
    }
    // Opened before the replay, so that a page that cannot be written is told at once.
    std::ofstream file;
    // With "-" as the output no file is opened, and the page goes to standard output.
    if (out != "-" && !open_to_write(file, out, "vesk view")) return kBadInput;
    vesk::view::PageRecorder page;
    ReplayWatchers to;
    to.page = &page;
    to.who = "vesk view";
    // The page is written whatever the replay returns; rc becomes the exit code only once the page
    // has been written.
    const int rc = run_replay(*text, to);
    const std::size_t slash = files[0].find_last_of('/');
    // The title is the journal's base name, "trip.jsonl" for "runs/trip.jsonl", or "journal" for
    // standard input.
    const std::string title = files[0] == "-" ? "journal" : files[0].substr(slash == std::string::npos ? 0 : slash + 1);
    std::ostream& sink = out == "-" ? std::cout : file;
    // The flush is checked as well, so a write error still held in the buffer is reported.
    if (!(sink << page.page(title)) || !sink.flush()) {
        std::cerr << "vesk view: cannot write " << out << "\n";
        return kBadInput;
    }
    // The count is printed only when the page went to a file, so standard output holds the page
    // alone.
    if (out != "-") std::cerr << "vesk view: " << page.calls() << " calls shown in " << out << "\n";
    return rc;
}

int cmd_parse_route(const std::vector<std::string>& args) {
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kParseUsage;
        return kOk;
    }
    if (args.size() != 1) return usage_error("parse-route wants one file", kParseUsage);
    const auto text = read_file(args[0]);
    if (!text) {
        std::cerr << "vesk parse-route: cannot read " << args[0] << "\n";
        return kBadInput;
    }
    // The engine's answer is printed as it comes, then parsed again only to choose the exit code.
    const std::string out = take(vesk_route_parse(text->c_str()));
    std::cout << out << '\n';
    auto parsed = vesk::json::parse(out);
    // An object with an "error" member gives kBadInput; any other answer, even one that is not
    // JSON, gives kOk.
    return parsed.value && parsed.value->find("error") ? kBadInput : kOk;
}

int cmd_language(const std::vector<std::string>& args) {
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kLanguageUsage;
        return kOk;
    }
    if (args.size() != 1) return usage_error("language wants one locale list", kLanguageUsage);
    // The result is always kOk; the tag is printed as the engine gives it.
    std::cout << take(vesk_language_for(args[0].c_str())) << '\n';
    return kOk;
}

int cmd_check(const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_option_values(given, {"--start", "--from"});
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kCheckUsage;
        return kOk;
    }
    std::vector<std::string> words;
    std::optional<std::string> start_file;
    std::optional<std::string> from;
    bool json = false;
    // Options are read by hand here, so unlike with read_words a value may be empty, and a
    // repeated option keeps its last value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if ((args[i] == "--start" || args[i] == "--from") && i + 1 < args.size()) {
            (args[i] == "--start" ? start_file : from) = args[i + 1];
            ++i;
        } else if (args[i] == "--start" || args[i] == "--from") {
            return usage_error(args[i] + " wants a value", kCheckUsage);
        } else {
            words.push_back(args[i]);
        }
    }
    // words[0] is the kind and words[1] the file; the kind goes to vesk_check as written.
    if (words.size() != 2) return usage_error("check wants a kind and one file", kCheckUsage);
    if (start_file && from) return usage_error("give --start or --from, not both", kCheckUsage);
    const auto text = read_file(words[1]);
    if (!text) {
        std::cerr << "vesk check: cannot read " << words[1] << "\n";
        return kBadInput;
    }
    std::optional<std::string> start;
    if (start_file) {
        start = read_file(*start_file);
        if (!start) {
            std::cerr << "vesk check: cannot read " << *start_file << "\n";
            return kBadInput;
        }
    } else if (from) {
        // The coordinates are pasted into JSON text as given: "--from 13.4,52.5" gives
        // {"from":[13.4,52.5]}, and anything that is not two numbers is left for vesk_check to
        // judge.
        start = "{\"from\":[" + *from + "]}";
    }
    const std::string out = take(vesk_check(words[0].c_str(), text->c_str(), start ? start->c_str() : nullptr));
    const auto parsed = vesk::json::parse(out);
    const vesk::json::Value* problems = parsed.value ? parsed.value->find("problems") : nullptr;
    // Without a problems array the checker's output counts as a usage error, showing its "error"
    // string if it has one and the whole output otherwise.
    if (problems == nullptr || !problems->as_array()) {
        const vesk::json::Value* error = parsed.value ? parsed.value->find("error") : nullptr;
        return usage_error(error && error->as_string() ? *error->as_string() : out, kCheckUsage);
    }
    if (json) {
        std::cout << out << '\n';
    } else {
        // A missing or non-string member reads as empty, so that part of the printed line stays
        // blank.
        const auto member = [](const vesk::json::Value& p, const char* key) {
            const vesk::json::Value* v = p.find(key);
            return v && v->as_string() ? *v->as_string() : std::string();
        };
        for (const vesk::json::Value& p : *problems->as_array()) {
            const std::string at = member(p, "at");
            // Each problem prints as "severity at place: problem" followed by an indented line on
            // what the engine does; " at place" is left out when there is no place.
            std::cout << member(p, "severity") << (at.empty() ? "" : " at " + at) << ": " << member(p, "problem")
                      << "\n    the engine: " << member(p, "engine") << '\n';
        }
        if (problems->as_array()->empty()) std::cout << "no problems found\n";
    }
    // Both output forms exit the same way: kOk when no problems were listed, kBadInput otherwise.
    return problems->as_array()->empty() ? kOk : kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0], the program's own name, is skipped.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("no command given", kUsage);
    const std::string command = args.front();
    // The command word is removed so each command function sees only its own words.
    args.erase(args.begin());
    if (is_help(command)) {
        std::cout << kUsage;
        return kOk;
    }
    if (command == "--version") {
        std::cout << vesk_version() << '\n';
        return kOk;
    }
    if (command == "demo") return cmd_demo(args);
    if (command == "replay") return cmd_replay(args);
    if (command == "view") return cmd_view(args);
    if (command == "parse-route") return cmd_parse_route(args);
    if (command == "language") return cmd_language(args);
    if (command == "check") return cmd_check(args);
    // Any other first word is refused, including an option other than a help request or --version.
    return usage_error("unknown command '" + command + "'", kUsage);
}
