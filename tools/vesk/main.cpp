// vesk: the command-line host of the navigation engine.
//
//   vesk demo            drives a simulated vehicle through the bundled sample trip
//   vesk replay FILE     replays a journal through a fresh engine
//   vesk view FILE       writes a page that shows a journal's drive in the browser
//   vesk parse-route F   reads a routing answer into the engine's route object
//   vesk language LOC    the instruction language chosen for a locale list
//
// The engine is driven only through the C interface in vesk.h, exactly as a
// host application would; the JSON module of the project is used to read and
// write the texts that cross it. This file reads the command line and hands
// over to the demo (demo.h), the replay (replay.h) or the library itself.
#include <algorithm>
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

const char kUsage[] =
    "usage: vesk <command> [arguments]\n"
    "\n"
    "A host of the vesk navigation engine.\n"
    "\n"
    "commands:\n"
    "  demo [--json] [--journal FILE] [--seed N] [--svg FILE]\n"
    "                      drive a simulated vehicle through the bundled sample trip\n"
    "  replay FILE [--svg FILE]\n"
    "                      replay a journal and print the events of every call\n"
    "  view FILE [-o PAGE]\n"
    "                      write a page that shows a journal's drive in a browser\n"
    "  parse-route FILE    read a routing answer and print the engine's route object\n"
    "  language LOCALES    print the instruction language chosen for a locale list\n"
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
    "usage: vesk replay FILE [--svg PICTURE]\n"
    "\n"
    "Reads a journal (one JSON object per line, as vesk_journal_take returns it),\n"
    "creates an engine with the options of its first snapshot line, makes every\n"
    "recorded call again in order and prints the event array of each call on one\n"
    "line. A line that cannot be replayed is reported with its number on standard\n"
    "error and skipped. FILE may be - for standard input.\n"
    "\n"
    "  --svg PICTURE   draw the replayed drive into PICTURE as an SVG picture,\n"
    "                  as 'vesk demo --svg' does\n";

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

bool is_help(std::string_view a) { return a == "--help" || a == "-h" || a == "help"; }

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
            if (n.empty() || *end != '\0') return usage_error("--seed wants a number, not '" + n + "'", kDemoUsage);
            o.seed = seed;
        } else {
            return usage_error("demo does not take '" + a + "'" +
                                   (a == "--journal" || a == "--seed" || a == "--svg" ? " without a value" : ""),
                               kDemoUsage);
        }
    }
    return run_demo(o);
}

int cmd_replay(const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_option_values(given, {"--svg"});
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kReplayUsage;
        return kOk;
    }
    std::vector<std::string> files;
    std::string svg;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--svg") {
            files.push_back(args[i]);
        } else if (i + 1 < args.size() && !args[i + 1].empty()) {
            svg = args[++i];
        } else {
            return usage_error("--svg wants a file name", kReplayUsage);
        }
    }
    if (files.size() != 1) return usage_error("replay wants one journal file", kReplayUsage);
    const auto text = read_file(files[0]);
    if (!text) {
        std::cerr << "vesk replay: cannot read " << files[0] << "\n";
        return kBadInput;
    }
    std::ofstream picture;
    std::optional<vesk::picture::Recorder> recorder;
    if (!svg.empty()) {
        if (!open_to_write(picture, svg, "vesk replay")) return kBadInput;
        recorder.emplace();
    }
    ReplayWatchers to;
    to.events = &std::cout;
    to.picture = recorder ? &*recorder : nullptr;
    int rc = run_replay(*text, to);
    if (recorder && !write_picture(picture, *recorder, "vesk replay", svg)) rc = kBadInput;
    return rc;
}

// The page beside the journal: "trip.jsonl" gives "trip.html".
std::string page_name(const std::string& journal) {
    if (journal == "-") return "drive.html";
    const std::size_t slash = journal.find_last_of('/');
    const std::size_t dot = journal.find_last_of('.');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? journal.substr(0, dot) : journal) + ".html";
}

int cmd_view(const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_option_values(given, {"--output"});
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kViewUsage;
        return kOk;
    }
    std::vector<std::string> files;
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "-o" && args[i] != "--output") {
            files.push_back(args[i]);
        } else if (i + 1 < args.size() && !args[i + 1].empty()) {
            out = args[++i];
        } else {
            return usage_error("-o wants a file name", kViewUsage);
        }
    }
    if (files.size() != 1) return usage_error("view wants one journal file", kViewUsage);
    if (out.empty()) out = page_name(files[0]);
    if (out == files[0]) return usage_error("the page would overwrite the journal; name it with -o", kViewUsage);
    const auto text = read_file(files[0]);
    if (!text) {
        std::cerr << "vesk view: cannot read " << files[0] << "\n";
        return kBadInput;
    }
    // Opened before the replay, so that a page that cannot be written is told at once.
    std::ofstream file;
    if (out != "-" && !open_to_write(file, out, "vesk view")) return kBadInput;
    vesk::view::PageRecorder page;
    ReplayWatchers to;
    to.page = &page;
    to.who = "vesk view";
    const int rc = run_replay(*text, to);
    const std::size_t slash = files[0].find_last_of('/');
    const std::string title = files[0] == "-" ? "journal" : files[0].substr(slash == std::string::npos ? 0 : slash + 1);
    std::ostream& sink = out == "-" ? std::cout : file;
    if (!(sink << page.page(title)) || !sink.flush()) {
        std::cerr << "vesk view: cannot write " << out << "\n";
        return kBadInput;
    }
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
    const std::string out = take(vesk_route_parse(text->c_str()));
    std::cout << out << '\n';
    auto parsed = vesk::json::parse(out);
    return parsed.value && parsed.value->find("error") ? kBadInput : kOk;
}

int cmd_language(const std::vector<std::string>& args) {
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kLanguageUsage;
        return kOk;
    }
    if (args.size() != 1) return usage_error("language wants one locale list", kLanguageUsage);
    std::cout << take(vesk_language_for(args[0].c_str())) << '\n';
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("no command given", kUsage);
    const std::string command = args.front();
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
    return usage_error("unknown command '" + command + "'", kUsage);
}
