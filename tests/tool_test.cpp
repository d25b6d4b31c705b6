// The vesk command, run as a user runs it: the sample drive, journal replay,
// route parsing and the command-line contract.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "../fuzz/check.h"
#include "fixtures/replay.h"
#include "json/value.h"
#include "vesk.h"

// The command prefix that starts the target's programs (an emulator when cross-built).
#ifndef VESK_TOOL_RUNNER
#define VESK_TOOL_RUNNER ""
#endif

namespace {

namespace fs = std::filesystem;
using vesk::json::Value;

// The result of one run of the tool. The code stays -1 when the shell could not be started or the
// process did not end with a normal exit, so a crash never passes for a success.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the arguments (a shell command line tail) and collects its output.
ToolRun run_tool(const std::string& args, const fs::path& dir) {
    // popen hands back only standard output, so standard error is sent to a file in the test's own
    // directory. Each run overwrites that file, so err holds this run's messages only.
    const fs::path err_file = dir / "stderr.txt";
    // Only the tool's path is single-quoted here. args is pasted in as shell text, so callers
    // quote their own file names and may add redirections such as "< file"; the runner prefix sits
    // in front of the quoted path.
    const std::string command =
        std::string(VESK_TOOL_RUNNER) + "'" + VESK_TOOL + "' " + args + " 2>'" + err_file.string() + "'";
    ToolRun r;
    // popen runs the whole command line through the shell; a null pipe means no process could be
    // started, and the result keeps code -1 and empty texts.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    // Output is read in 64 KiB chunks until fread returns 0 at the end of the pipe. Appending by
    // count rather than as a C string keeps every byte, NULs included.
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    // pclose waits for the child and returns its wait status. WIFEXITED tells a normal exit from a
    // killed process, and only a normal exit gives a real code.
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The error file is read only after pclose, once the shell has finished writing it.
    std::ifstream err(err_file);
    std::ostringstream all;
    all << err.rdbuf();
    r.err = all.str();
    return r;
}

// Splits on '\n' only. A final newline adds no empty last entry, but an empty line in the middle
// stays as an empty string, and a '\r' stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Read in binary mode so the bytes compare exactly. A file that cannot be opened reads as an empty
// text, and several checks rely on that by asserting a non-empty result.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// ---------- a small XML reader, enough to hold the pictures to the rules ----------

struct XmlElement {
    // An element's name, as read up to whitespace, '/', '>' or one of the other stop characters.
    std::string name;
    std::map<std::string, std::string> attributes;  // entities resolved
    std::string text;                               // its own text, entities resolved
    // One entry per enclosing element, outermost first. An ancestor without a class adds an empty
    // string, so the size of this list is the element's depth, which inside() relies on.
    std::vector<std::string> classes_around;        // class attributes of the elements it is in
    // A missing attribute reads as an empty string rather than failing.
    std::string attr(const std::string& key) const {
        const auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }
    // strtod of a missing or non-numeric attribute gives 0, so checks on absent coordinates fail
    // on their bounds rather than throwing.
    double number(const std::string& key) const { return std::strtod(attr(key).c_str(), nullptr); }
};

// A flat list of elements, in the order their start tags appear; nesting is kept only through each
// element's classes_around depth.
struct XmlDocument {
    std::string error;                  // empty when the text is well-formed
    std::vector<XmlElement> elements;   // in document order, the root first

    // Compares the whole class attribute, so "offroute d" is a different class from "offroute".
    // The results come in document order, which the announcement and stop checks rely on.
    std::vector<const XmlElement*> of_class(const std::string& cls) const {
        std::vector<const XmlElement*> out;
        for (const XmlElement& e : elements) {
            if (e.attr("class") == cls) out.push_back(&e);
        }
        return out;
    }
    // The first element of a kind inside (or being) the given element.
    const XmlElement* inside(const XmlElement* outer, const std::string& name) const {
        // outer must point into this document's own elements, since its index comes from pointer
        // subtraction. Descendants follow their ancestor contiguously and are deeper. The first
        // later element whose depth is not greater than outer's ends the subtree. For example,
        // with outer at depth 2, its children sit at depth 3, and the next depth-2 sibling stops
        // the search. outer itself is also checked, so it can be the answer.
        for (std::size_t i = static_cast<std::size_t>(outer - elements.data()); i < elements.size(); ++i) {
            const XmlElement& e = elements[i];
            if (&e != outer && e.classes_around.size() <= outer->classes_around.size()) break;
            if (e.name == name) return &e;
        }
        return nullptr;
    }
};

// The five named entities and character references; false for a bare '&'.
bool resolve(std::string_view in, std::string& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out += in[i];
            continue;
        }
        // The reference runs to the next ';' anywhere later in the text. "&a b;" gives the name "a
        // b", which matches nothing and fails, and a '&' with no later ';' fails at once.
        const std::size_t end = in.find(';', i);
        if (end == std::string_view::npos) return false;
        // The name lies between the '&' and the ';', neither of them included.
        const std::string_view name = in.substr(i + 1, end - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') out += '?';  // the tests compare ASCII texts only
        else return false;
        // Moves to the ';'; the loop's ++i then steps past it.
        i = end;
    }
    return true;
}

// A strict, minimal reader. It allows a leading XML declaration, comments, elements, quoted
// attributes and text, and takes nothing else. On the first problem it returns with error set,
// keeping the elements read so far, and it also fails when the root is not an svg element.
XmlDocument read_xml(const std::string& text) {
    XmlDocument doc;
    std::size_t i = 0;
    // A stack of indices into doc.elements for the elements whose end tag is still due. These are
    // indices, not pointers, because push_back may move the elements.
    std::vector<std::size_t> open;
    bool root_closed = false;
    // Records the byte offset reached when the problem was found, and returns a copy of the
    // document so far.
    auto fail = [&](const std::string& what) {
        doc.error = what + " at byte " + std::to_string(i);
        return doc;
    };
    auto space = [&](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto skip_space = [&] {
        while (i < text.size() && space(text[i])) ++i;
    };
    auto name_at = [&] {
        // Reads a run up to whitespace or one of / > = " ' < &. The run can be empty, and callers
        // treat an empty name as an error.
        const std::size_t from = i;
        while (i < text.size() && !space(text[i]) && std::string_view("/>=\"'<&").find(text[i]) == std::string_view::npos) ++i;
        return text.substr(from, i - from);
    };
    // A declaration is recognised only at byte 0; reading resumes just after its "?>".
    if (text.compare(0, 5, "<?xml") == 0) {
        i = text.find("?>");
        if (i == std::string::npos) return fail("unended declaration");
        i += 2;
    }
    while (i < text.size()) {
        if (text[i] != '<') {
            // Text runs to the next '<' or, when there is none, to the end; min turns find's npos
            // into the text's size.
            const std::size_t end = std::min(text.find('<', i), text.size());
            const std::string raw = text.substr(i, end - i);
            std::string resolved;
            // Entities are resolved before the outside-the-root check, so a bare '&' outside the
            // root is reported as a bare '&'.
            if (!resolve(raw, resolved)) return fail("a bare '&' in text");
            // Only whitespace may stand outside the root: before it, after the declaration, or
            // after the root has closed.
            if (open.empty() && raw.find_first_not_of(" \t\r\n") != std::string::npos) return fail("text outside the root");
            // Text goes to the innermost open element only. Text split by a child element is
            // joined, and a child's text never reaches its parent.
            if (!open.empty()) doc.elements[open.back()].text += resolved;
            i = end;
            continue;
        }
        // Comments are skipped wherever they stand, outside the root too; their content is not
        // checked.
        if (text.compare(i, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", i);
            if (end == std::string::npos) return fail("unended comment");
            i = end + 3;
            continue;
        }
        // An end tag: the name, optional spaces, then '>'.
        if (text.compare(i, 2, "</") == 0) {
            i += 2;
            const std::string name = name_at();
            skip_space();
            if (i >= text.size() || text[i] != '>') return fail("a broken end tag");
            ++i;
            // The end tag must name the innermost open element, so overlapping tags such as
            // <a><b></a> fail.
            if (open.empty() || doc.elements[open.back()].name != name) return fail("</" + name + "> closes nothing open");
            open.pop_back();
            // Once the stack is empty the root has closed, and any later start tag is rejected as
            // a second root.
            root_closed = open.empty();
            continue;
        }
        // Steps past the '<' of a start tag.
        ++i;
        XmlElement e;
        e.name = name_at();
        if (e.name.empty()) return fail("a '<' without a name");
        // With nothing open, an element already read means the root came earlier, whether it was
        // closed or self-closed.
        if (open.empty() && (root_closed || !doc.elements.empty())) return fail("a second root");
        // A child copies its parent's list of enclosing classes and adds the parent's own class,
        // which may be empty.
        if (!open.empty()) {
            const XmlElement& parent = doc.elements[open.back()];
            e.classes_around = parent.classes_around;
            e.classes_around.push_back(parent.attr("class"));
        }
        bool closed = false;
        // Reads attributes until '>' or '/>'.
        for (;;) {
            // Remembers the position so that two attributes glued together fail. After a="1",
            // reading resumes at b="2" with no space skipped, and i still equals before.
            const std::size_t before = i;
            skip_space();
            if (i >= text.size()) return fail("an unended tag");
            if (text.compare(i, 2, "/>") == 0) {
                i += 2;
                closed = true;
                break;
            }
            if (text[i] == '>') {
                ++i;
                break;
            }
            // Reached only when a further attribute starts right where the last one ended.
            if (i == before) return fail("attributes without space between them");
            const std::string key = name_at();
            // The '=' must follow the name directly; no spaces are allowed around it.
            if (key.empty() || i >= text.size() || text[i] != '=') return fail("an attribute without a value");
            ++i;
            if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return fail("an unquoted attribute");
            // The value ends at the next quote of the same kind, so the other kind may appear
            // inside it.
            const char quote = text[i++];
            const std::size_t end = text.find(quote, i);
            if (end == std::string::npos) return fail("an unended attribute");
            const std::string raw = text.substr(i, end - i);
            std::string value;
            // A raw '<' is refused in values, and entities are resolved, so the stored value is
            // the plain text.
            if (raw.find('<') != std::string::npos || !resolve(raw, value)) return fail("a bad attribute value");
            // emplace does not replace an existing key and reports false, which turns a repeated
            // attribute into an error.
            if (!e.attributes.emplace(key, value).second) return fail("attribute " + key + " twice");
            i = end + 1;
        }
        // A self-closed element is stored but never opened, so it cannot collect text or children.
        doc.elements.push_back(std::move(e));
        // The index of the element just appended, which its children and its end tag will look up.
        if (!closed) open.push_back(doc.elements.size() - 1);
        else root_closed = root_closed || open.empty();
    }
    // Any element still open at the end of the text is named in the error.
    if (!open.empty()) return fail("<" + doc.elements[open.back()].name + "> never closed");
    // An empty text reaches here with no elements, so it fails as having no svg root.
    if (doc.elements.empty() || doc.elements[0].name != "svg") return fail("no <svg> root");
    return doc;
}

// The picture's root: an SVG document with its size and the matching view box.
void expect_svg_root(const XmlDocument& doc, const std::string& where) {
    // An ASSERT inside a void helper leaves only the helper. Callers therefore check doc.error
    // again before they index elements.
    ASSERT_EQ(doc.error, "") << where;
    const XmlElement& root = doc.elements[0];
    EXPECT_EQ(root.attr("xmlns"), "http://www.w3.org/2000/svg") << where;
    const double w = root.number("width");
    const double h = root.number("height");
    EXPECT_GT(w, 0) << where;
    EXPECT_GT(h, 0) << where;
    // The view box is read as four numbers. Any that is missing keeps -1 and fails the check
    // below.
    std::istringstream box(root.attr("viewBox"));
    double x = -1, y = -1, bw = -1, bh = -1;
    box >> x >> y >> bw >> bh;
    // Exact double comparison: the view box must give the same numbers as width and height, for
    // example "0 0 1200 800" with width 1200 and height 800.
    EXPECT_TRUE(x == 0 && y == 0 && bw == w && bh == h) << where << ": viewBox " << root.attr("viewBox");
}

// Each test gets its own scratch directory, and run() points the tool's error file into it.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The directory name carries the test's name and the process id, so test processes running
        // side by side never share files. TearDown removes it along with everything inside.
        dir_ = fs::temp_directory_path() / (std::string("vesk_tool_test_") + info->name() + "_" +
                                             std::to_string(static_cast<long>(getpid())));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the content in binary mode, replacing any earlier file of that name, and returns its
    // path.
    fs::path file(const std::string& name, const std::string& content) const {
        const fs::path p = dir_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // Every run within a test uses the same stderr.txt, so each ToolRun must be read before the
    // next run overwrites it.
    ToolRun run(const std::string& args) const { return run_tool(args, dir_); }

    fs::path dir_;
};

// The demo is deterministic and its journal, replayed into a fresh engine,
// gives back every event array of the drive, byte for byte.
TEST_F(ToolTest, JournalOfTheDemoReplaysToTheSameEvents) {
    // The same drive is run three ways: once to write the journal, once to print its events as
    // JSON, and once to replay the journal.
    const fs::path journal = dir_ / "j.jsonl";
    const ToolRun logged = run("demo --journal '" + journal.string() + "'");
    ASSERT_EQ(logged.code, 0) << logged.err;
    const ToolRun events = run("demo --json");
    ASSERT_EQ(events.code, 0) << events.err;
    const ToolRun replayed = run("replay '" + journal.string() + "'");
    ASSERT_EQ(replayed.code, 0) << replayed.err;

    // More than 1000 event lines, so an empty or cut-short output cannot match by chance.
    EXPECT_GT(lines_of(events.out).size(), 1000u);
    // EXPECT_TRUE on == prints only the message on failure, where EXPECT_EQ would print both very
    // long outputs.
    EXPECT_TRUE(replayed.out == events.out) << "replay differs from the drive's events";
    // A clean replay writes nothing to standard error.
    EXPECT_EQ(replayed.err, "");
}

// The events of the sample drive as recorded: any change of an output byte
// shows here, named by the block of lines it falls in. scripts/docs records
// them again (after a change meant to alter the events, reviewed on its own).
constexpr std::size_t kDigestBlock = 256;

std::vector<std::string> digests_of(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (std::size_t b = 0; b < lines.size(); b += kDigestBlock) {
        std::uint64_t h = 14695981039346656037ULL;  // FNV-1a, 64 bits
        for (std::size_t i = b; i < std::min(lines.size(), b + kDigestBlock); ++i) {
            // Builds each line with its newline as a temporary and hashes it byte by byte as
            // unsigned values.
            for (const unsigned char c : lines[i] + "\n") {
                h ^= c;
                h *= 1099511628211ULL;
            }
        }
        char hex[17];
        // Sixteen lowercase hex digits, zero-padded; the buffer leaves room for the terminating
        // NUL.
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        out.emplace_back(hex);
    }
    return out;
}

// Compares the demo's JSON events with the digests recorded in the source tree.
TEST_F(ToolTest, DemoEventsAreTheRecordedOnes) {
    const fs::path recorded = VESK_SOURCE_DIR "/tests/fixtures/demo-events.txt";
    const ToolRun events = run("demo --json");
    ASSERT_EQ(events.code, 0) << events.err;
    const std::vector<std::string> lines = lines_of(events.out);
    const std::vector<std::string> got = digests_of(lines);
    // With VESK_WRITE_DEMO_EVENTS set, the recording is rewritten from this run and nothing is
    // compared: a comment line, a "lines N" line, then one digest per line.
    if (std::getenv("VESK_WRITE_DEMO_EVENTS") != nullptr) {
        std::ofstream out(recorded, std::ios::binary);
        out << "# vesk demo --json: its line count, then an FNV-1a digest of every " << kDigestBlock
            << " lines (written by scripts/docs)\nlines " << lines.size() << "\n";
        for (const std::string& d : got) out << d << "\n";
        return;
    }
    // The recording read back: its comment line, its line count, then the digests.
    std::vector<std::string> want = lines_of(read_text(recorded));
    // At least the two header lines must be there; a missing file reads as empty and stops here.
    ASSERT_GE(want.size(), 2u) << "no recording at " << recorded;
    EXPECT_EQ(want[1], "lines " + std::to_string(lines.size()));
    // Drops the header so that want and got index the same blocks.
    want.erase(want.begin(), want.begin() + 2);
    for (std::size_t b = 0; b < std::max(want.size(), got.size()); ++b) {
        if (b >= want.size() || b >= got.size() || want[b] != got[b]) {
            ADD_FAILURE() << "the demo's events differ from the recorded ones in lines " << b * kDigestBlock + 1 << " to "
                          << (b + 1) * kDigestBlock;
            break;
        }
    }
}

// What the drive must show, read from the raw events.
TEST_F(ToolTest, DemoArrivesEverywhereReroutesAnnouncesAndEstimatesInTheTunnel) {
    // Reads the demo's events one call at a time and counts what the drive must contain.
    const ToolRun r = run("demo --json");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> arrived;
    int reroutes = 0, routes = 0, announcements = 0, estimated = 0, speeding = 0, arrived_state = 0;
    // Each output line is the JSON array of events returned by one call.
    for (const std::string& line : lines_of(r.out)) {
        auto parsed = vesk::json::parse(line);
        ASSERT_TRUE(parsed.value && parsed.value->as_array()) << line.substr(0, 200);
        for (const Value& ev : *parsed.value->as_array()) {
            const std::string type = *ev.find("type")->as_string();
            ASSERT_NE(type, "error") << line;
            // An arrival event carries the stop object, and its id is collected in order.
            if (type == "arrive") arrived.push_back(*ev.find("stop")->find("id")->as_string());
            if (type == "route") ++routes;
            if (type == "reroute" && *ev.find("reason")->as_string() == "off_route") ++reroutes;
            if (type == "announcement") ++announcements;
            if (type == "speeding") ++speeding;
            if (type == "state" && *ev.find("state")->as_string() == "arrived") ++arrived_state;
            if (type == "progress" && ev.find("progress")->find("estimated")) ++estimated;
        }
    }
    // All three stops, each arrived at once, in this order.
    EXPECT_EQ(arrived, (std::vector<std::string>{"bakery", "school", "warehouse"}));
    // The navigation state reaches "arrived" exactly once, at the end of the trip.
    EXPECT_EQ(arrived_state, 1);
    EXPECT_GE(reroutes, 1);
    // The first route plus one per off_route reroute. A route installed for any other reason, or
    // an off_route reroute that installs none, breaks this equality.
    EXPECT_EQ(routes, 1 + reroutes) << "every reroute installs a new route";
    EXPECT_GE(announcements, 10);
    // Estimated progress is counted from the progress events that carry an "estimated" member.
    EXPECT_GE(estimated, 10) << "no fixes come in the tunnel";
    EXPECT_GE(speeding, 1);
}

// The plain demo prints a readable log. The summary lines are matched with their exact column
// spacing.
TEST_F(ToolTest, DemoLogTellsTheDriveAndSumsItUp) {
    const ToolRun r = run("demo");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* expected :
         {"ARRIVED at Lindholm Bakery (stop 1 of 3)", "ARRIVED at Larkmoor Primary School (stop 2 of 3)",
          "ARRIVED at Canal Street Warehouse (stop 3 of 3)", "new route taken (off_route)",
          "first: \"Make a U-turn.\"", "say (alert) in ", "no GPS fix: position estimated", "GPS back:",
          "SPEEDING:", "report: ", "free drive", "arrivals          3 of 3 stops", "reroutes          1"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing: " << expected;
    }
}

// Seed 8 gives different events from the default seed, yet the summary still counts all three
// stops reached.
TEST_F(ToolTest, AnotherSeedDrivesDifferentlyButStillArrives) {
    const ToolRun a = run("demo --json --seed 8");
    const ToolRun b = run("demo --json");
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.out, b.out);
    const ToolRun log = run("demo --seed 8");
    EXPECT_NE(log.out.find("arrivals          3 of 3 stops"), std::string::npos) << log.out;
}

// "--option=value" is the same option as "--option value", in both commands.
TEST_F(ToolTest, OptionValueMayFollowAnEqualsSign) {
    // Both spellings of the seed option must give byte-identical events.
    const ToolRun spaced = run("demo --json --seed 8");
    const ToolRun joined = run("demo --json --seed=8");
    ASSERT_EQ(joined.code, 0) << joined.err;
    EXPECT_TRUE(joined.out == spaced.out) << "--seed=8 drives another drive than --seed 8";

    const fs::path journal = dir_ / "j.jsonl";
    // Each "--option=path" is single-quoted as one shell word, so the path stays inside its
    // option.
    const ToolRun demo = run("demo '--journal=" + journal.string() + "' '--svg=" + (dir_ / "demo.svg").string() + "'");
    ASSERT_EQ(demo.code, 0) << demo.err;
    const ToolRun replay = run("replay '" + journal.string() + "' '--svg=" + (dir_ / "replay.svg").string() + "'");
    ASSERT_EQ(replay.code, 0) << replay.err;
    EXPECT_GT(read_text(dir_ / "demo.svg").size(), 1000u);
    // The replay's picture must be the same bytes as the picture of the drive that wrote the
    // journal.
    EXPECT_TRUE(read_text(dir_ / "replay.svg") == read_text(dir_ / "demo.svg"));
}

// A bad line is named by its number and skipped; the other calls are still made.
TEST_F(ToolTest, ReplayReportsBadLinesAndGoesOn) {
    // A header with options, then a tick, a non-JSON line, a blank line, an unknown call, a "fix"
    // call lacking members, and a stop.
    const fs::path journal = file("j.jsonl",
                                  "{\"journal\":1,\"options\":{\"arrive_m\":30.0},\"state\":\"idle\",\"vesk\":\"" VESK_VERSION "\"}\n"
                                  "{\"call\":\"tick\",\"time_ms\":1000}\n"
                                  "this is not json\n"
                                  "\n"
                                  "{\"call\":\"warp\",\"t\":null}\n"
                                  "{\"call\":\"fix\",\"at\":{\"lat\":1.0},\"time\":5}\n"
                                  "{\"call\":\"stop\",\"t\":1000}\n");
    const ToolRun r = run("replay '" + journal.string() + "'");
    // Any bad line makes the exit code 1, even though the good calls are still replayed.
    EXPECT_EQ(r.code, 1);
    // Output comes only from the tick, an empty event array, and from the stop, which returns to
    // idle. The header and the bad lines print nothing.
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"[]", "[{\"state\":\"idle\",\"type\":\"state\"}]"}));
    EXPECT_NE(r.err.find("line 3: not JSON"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 5: unknown call \"warp\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 6: \"fix\" needs"), std::string::npos) << r.err;
    // The blank fourth line is neither replayed nor reported.
    EXPECT_EQ(r.err.find("line 4"), std::string::npos) << "blank lines are skipped";
}

// The recorded forms go back through the interface as they were given: a
// route answer as JSON or as raw text, measurements of null as not available.
TEST_F(ToolTest, ReplayFeedsRecordedArgumentsBackThroughTheInterface) {
    // The engine is driven directly through the C interface with its journal on. expected gathers
    // each returned text with a newline, which is the form the replay prints.
    VeskController* nav = vesk_new("{\"arrive_m\":30}");
    vesk_journal(nav, true);
    std::string expected;
    auto keep = [&](char* text) {
        expected += text;
        expected += '\n';
        vesk_free_string(text);
    };
    keep(vesk_start(nav, "{\"from\":[13.4,52.5],\"stops\":[{\"id\":\"a\",\"at\":[13.41,52.5]}]}"));
    // A route answer that is not JSON is still recorded, and it must be replayed as the same raw
    // text.
    keep(vesk_route_answer(nav, 1, "not json at all"));
    keep(vesk_start(nav, "{\"from\":[13.4,52.5],\"stops\":[{\"id\":\"a\",\"at\":[13.41,52.5]}]}"));
    // A second start whose answer is a route object; the replay must feed it back as JSON.
    keep(vesk_route_answer(nav, 2, "{\"trip\":{\"legs\":[{\"shape\":\"_ajccB_{zpX?_pR\"}]}}"));
    // NaN speed, course and accuracy stand for "not available"; the replay must give them back the
    // same way.
    keep(vesk_update(nav, 5000, 13.4, 52.5, std::nan(""), std::nan(""), std::nan("")));
    keep(vesk_motion(nav, 5100, std::nan(""), 0.1, 0.2));
    keep(vesk_tick(nav, 6000));
    keep(vesk_complete_stops(nav, "[\"a\"]"));
    keep(vesk_set_avoid(nav, "[\"tolls\"]"));
    // The journal lines recorded so far; they are written to a file and then replayed.
    char* lines = vesk_journal_take(nav);
    const fs::path journal = file("j.jsonl", lines);
    vesk_free_string(lines);
    vesk_free(nav);

    const ToolRun r = run("replay '" + journal.string() + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    // The whole replay output must equal the texts the direct calls returned, in order.
    EXPECT_EQ(r.out, expected);
}

// Prints the parsed route for a good answer and an error object for a bad one.
TEST_F(ToolTest, ParseRoutePrintsTheRouteObjectOrItsError) {
    const ToolRun ok = run("parse-route '" VESK_SOURCE_DIR "/examples/sample-route.json'");
    ASSERT_EQ(ok.code, 0) << ok.err;
    auto route = vesk::json::parse(ok.out);
    ASSERT_TRUE(route.value) << ok.out;
    ASSERT_TRUE(route.value->find("legs") && route.value->find("legs")->as_array());
    // The sample route file has three legs and three stops.
    EXPECT_EQ(route.value->find("legs")->as_array()->size(), 3u);
    EXPECT_EQ(route.value->find("stops")->as_array()->size(), 3u);

    // A trip without legs cannot be parsed: exit 1 and an error object on standard output.
    const ToolRun bad = run("parse-route '" + file("bad.json", "{\"trip\":{}}").string() + "'");
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "{\"error\":\"no legs\"}\n");

    // A route that reads but cannot be guided along says so.
    const ToolRun stdin_route = run("parse-route - < '" + file("r.json", "{\"legs\":[]}").string() + "'");
    EXPECT_EQ(stdin_route.code, 0);
    EXPECT_NE(stdin_route.out.find("\"legs\":[]"), std::string::npos);
    EXPECT_NE(stdin_route.out.find("\"unusable\":\"no legs\"}"), std::string::npos) << stdin_route.out;
}

// The misnamed "stop" and "toll" in this start should each draw a warning with a suggested name.
TEST_F(ToolTest, CheckListsProblemsAndExitsWithOneWhenItFindsAny) {
    const std::string start = file("start.json", R"({"from":[13.4,52.5],"stop":[],"avoid":["toll"]})").string();
    const ToolRun lines = run("check start '" + start + "'");
    EXPECT_EQ(lines.code, 1);
    // Each problem line is followed by an indented line saying what the engine does with that
    // member.
    EXPECT_NE(lines.out.find("warning at stop: unknown start member `stop`; did you mean `stops`?\n    the engine: skipped"),
              std::string::npos)
        << lines.out;
    EXPECT_NE(lines.out.find("warning at avoid[0]: unknown road kind `toll`; did you mean `tolls`?"), std::string::npos);

    // The same from standard input, as the checker's object.
    const ToolRun json = run("check start --json - < '" + start + "'");
    EXPECT_EQ(json.code, 1);
    const auto parsed = vesk::json::parse(json.out);
    ASSERT_TRUE(parsed.value) << json.out;
    EXPECT_EQ(*parsed.value->find("accepted"), vesk::json::Value(true));

    // An answer judged against the vehicle's position, given either way.
    const std::string answer = VESK_SOURCE_DIR "/examples/sample-route.json";
    const std::string params = VESK_SOURCE_DIR "/examples/sample-start.json";
    // The sample answer, judged against the sample start, has no problems; that run's exit code is
    // not checked.
    EXPECT_EQ(run("check answer '" + answer + "' --start '" + params + "'").out, "no problems found\n");
    // A position given by --from, far from where the route starts, is reported.
    const ToolRun far = run("check answer '" + answer + "' --from=2.35,48.85");
    EXPECT_EQ(far.code, 1);
    EXPECT_NE(far.out.find("the route begins"), std::string::npos) << far.out;

    // Wrong use of check exits with 2 and explains itself on standard error.
    const std::pair<std::string, std::string> usage[] = {
        {"check", "check wants a kind and one file"},
        {"check route '" + answer + "'", "unknown kind `route`"},
        {"check answer '" + answer + "' --from 1,2 --start '" + params + "'", "give --start or --from, not both"},
        {"check answer '" + answer + "' --start", "--start wants a value"},
    };
    for (const auto& [args, message] : usage) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    }
}

// The command's answer must be the C function's tag followed by a newline.
TEST_F(ToolTest, LanguageAsksTheEngine) {
    char* tag = vesk_language_for("de-AT,en-US");
    const std::string expected = std::string(tag) + "\n";
    vesk_free_string(tag);
    const ToolRun r = run("language 'de-AT,en-US'");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, expected);
}

// Help exits 0, unreadable input exits 1, and wrong use exits 2.
TEST_F(ToolTest, ExitCodesAndHelp) {
    struct Case {
        std::string args;
        int code;
        std::string in_out;  // expected in standard output
        std::string in_err;  // expected in standard error
    };
    // An empty expected text always matches find, so only the non-empty column of each case checks
    // anything.
    const std::vector<Case> cases = {
        {"", 2, "", "usage: vesk"},
        {"--help", 0, "usage: vesk <command>", ""},
        {"--help", 0, "[--svg FILE]", ""},
        {"--help", 0, "  --version ", ""},
        {"--help", 0, "'--option=value'", ""},
        {"fly", 2, "", "unknown command 'fly'"},
        {"demo --help", 0, "usage: vesk demo", ""},
        {"demo --help", 0, "--svg FILE      draw the drive", ""},
        {"demo --fast", 2, "", "usage: vesk demo"},
        {"demo --journal", 2, "", "without a value"},
        {"demo --seed x", 2, "", "--seed wants a number"},
        {"demo --svg", 2, "", "without a value"},
        {"demo --svg ''", 2, "", "--svg wants a file name"},
        {"demo --svg=", 2, "", "--svg wants a file name"},
        {"demo --seed=x", 2, "", "--seed wants a number, not 'x'"},
        {"demo --json=yes", 2, "", "demo does not take '--json=yes'"},
        {"replay j.jsonl --svg=", 2, "", "--svg wants a file name"},
        {"replay j.jsonl --svg", 2, "", "--svg wants a file name"},
        {"replay --help", 0, "usage: vesk replay FILE [--svg PICTURE]", ""},
        {"replay", 2, "", "usage: vesk replay"},
        {"replay a b", 2, "", "usage: vesk replay"},
        {"replay /nonexistent/journal", 1, "", "cannot read /nonexistent/journal"},
        {"parse-route -h", 0, "usage: vesk parse-route", ""},
        {"parse-route", 2, "", "usage: vesk parse-route"},
        {"parse-route /nonexistent/route", 1, "", "cannot read"},
        {"language --help", 0, "usage: vesk language", ""},
        {"language", 2, "", "usage: vesk language"},
        {"--help", 0, "view FILE [-o PAGE]", ""},
        {"view --help", 0, "usage: vesk view FILE [-o PAGE]", ""},
        {"view", 2, "", "usage: vesk view"},
        {"view a b", 2, "", "view wants one journal file"},
        {"view j.jsonl -o", 2, "", "-o wants a file name"},
        {"view j.html", 2, "", "would overwrite the journal"},
        {"view /nonexistent/journal", 1, "", "vesk view: cannot read /nonexistent/journal"},
        {"--version", 0, VESK_VERSION "\n", ""},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.args << ": " << r.out;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << ": " << r.err;
    }
}

// The manual page names every command and option that the help texts name,
// so that it cannot fall behind the command.
TEST_F(ToolTest, ManualPageCoversTheHelp) {
    // The manual page's source; a missing file reads as empty and fails at once.
    std::string page = read_text(fs::path(VESK_SOURCE_DIR) / "tools" / "vesk" / "vesk.1.in");
    ASSERT_FALSE(page.empty());
    // In the page's roff source, "\-" stands for a hyphen and \fB, \fI, \fR and \fP switch fonts.
    // Removing them leaves the plain words that the help texts use.
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    std::string help;
    // Help from the tool and from every command, joined.
    for (const char* args : {"--help", "demo --help", "replay --help", "view --help", "parse-route --help",
                             "language --help", "check --help"}) {
        const ToolRun r = run(args);
        ASSERT_EQ(r.code, 0) << args;
        help += r.out;
    }
    std::set<std::string> named;
    // A word of one or two dashes and lowercase letters or dashes, standing at the start of the
    // text or after whitespace or '['. From "[--svg FILE]" this takes "--svg".
    const std::regex option(R"((^|[\s\[])(--?[a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        named.insert((*it)[2].str());
    // The command names must be in the page as well.
    for (const char* command : {"demo", "replay", "view", "parse-route", "language", "check"}) named.insert(command);
    // At least ten words, so a pattern that matches too little fails here instead of passing with
    // nothing checked.
    EXPECT_GE(named.size(), 10u);
    for (const std::string& word : named) {
        if (word == "-") continue;
        // A plain substring search: the word may appear anywhere in the page, even as part of a
        // longer word.
        EXPECT_NE(page.find(word), std::string::npos) << "tools/vesk/vesk.1.in does not mention " << word;
    }
}

// A file that cannot be written is told before anything is driven or replayed.
TEST_F(ToolTest, DemoAndReplayReportAFileTheyCannotWrite) {
    // A valid one-line journal, so only the output path can make the replay fail.
    const fs::path journal = file("j.jsonl", "{\"call\":\"tick\",\"time_ms\":1000}\n");
    const std::string replay = "replay '" + journal.string() + "'";
    struct Case {
        std::string args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"demo --journal /nonexistent/dir/j.jsonl", "vesk demo: cannot write /nonexistent/dir/j.jsonl"},
        {"demo --svg /nonexistent/dir/d.svg", "vesk demo: cannot write /nonexistent/dir/d.svg"},
        {"demo --json --svg /nonexistent/dir/d.svg", "vesk demo: cannot write /nonexistent/dir/d.svg"},
        {replay + " --svg /nonexistent/dir/r.svg", "vesk replay: cannot write /nonexistent/dir/r.svg"},
        {replay + " --svg '" + dir_.string() + "'", "vesk replay: cannot write " + dir_.string()},
        {"view '" + journal.string() + "' -o /nonexistent/dir/p.html", "vesk view: cannot write /nonexistent/dir/p.html"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        // Nothing reaches standard output, not even with --json, because the unwritable file is
        // found before the drive starts.
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

// ---------- pictures of a drive ----------

struct DemoEvents {
    // Texts of all announcement events, in the order they appear in the output.
    std::vector<std::string> said;  // announcement texts in order
    std::size_t estimated = 0;      // progress carried on without a fix
    std::size_t reroutes = 0;
};

// Collects the announcements, estimated progress and reroutes from JSON event lines. Lines that
// are not JSON arrays are skipped, and every reroute counts, whatever its reason.
DemoEvents events_of(const std::string& json_lines) {
    DemoEvents d;
    for (const std::string& line : lines_of(json_lines)) {
        auto parsed = vesk::json::parse(line);
        if (!parsed.value || !parsed.value->as_array()) continue;
        for (const Value& ev : *parsed.value->as_array()) {
            const std::string type = *ev.find("type")->as_string();
            if (type == "announcement") d.said.push_back(*ev.find("announcement")->find("text")->as_string());
            if (type == "progress" && ev.find("progress")->find("estimated")) ++d.estimated;
            if (type == "reroute") ++d.reroutes;
        }
    }
    return d;
}

// True when tail is at the end of s; an empty tail always matches.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Everything the drive did is in its picture, one mark per fix, estimate and announcement.
TEST_F(ToolTest, DemoPictureShowsWhatTheDriveDid) {
    // One run writes the events, the journal and the picture together.
    const fs::path svg = dir_ / "drive.svg";
    const fs::path journal = dir_ / "j.jsonl";
    const ToolRun r = run("demo --json --journal '" + journal.string() + "' --svg '" + svg.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    // The JSON events must be the same bytes whether or not a picture is drawn.
    EXPECT_TRUE(r.out == run("demo --json").out) << "drawing the drive changed it";
    const DemoEvents drive = events_of(r.out);
    std::size_t fixes = 0;
    // Counts the "fix" calls in the journal; the picture must carry one fix mark for each.
    for (const std::string& line : lines_of(read_text(journal))) {
        auto parsed = vesk::json::parse(line);
        const Value* call = parsed.value ? parsed.value->find("call") : nullptr;
        if (call && *call->as_string() == "fix") ++fixes;
    }

    const std::string text = read_text(svg);
    const XmlDocument doc = read_xml(text);
    expect_svg_root(doc, "demo");
    // Checked again because expect_svg_root's assertion ends only that helper.
    ASSERT_EQ(doc.error, "");
    // A plain substring search over the whole picture, labels included, so no number may be
    // written as nan or inf anywhere.
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);

    EXPECT_GT(fixes, 500u);
    EXPECT_EQ(doc.of_class("fix").size(), fixes);
    EXPECT_GT(drive.estimated, 0u);
    EXPECT_EQ(doc.of_class("estimated").size(), drive.estimated) << "one mark per position carried through the tunnel";
    EXPECT_FALSE(doc.of_class("estimated-path").empty());
    EXPECT_FALSE(doc.of_class("snapped").empty());
    // Every announcement is an entry of the numbered list beside the map, with its text.
    const auto marks = doc.of_class("announcement");
    // One announcement mark per announcement event, with marks and texts matched by position.
    ASSERT_EQ(marks.size(), drive.said.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const XmlElement* title = doc.inside(marks[i], "title");
        ASSERT_NE(title, nullptr) << i;
        // A mark's title ends with the spoken text followed by a closing curly quote.
        EXPECT_TRUE(ends_with(title->text, drive.said[i] + "\u201D")) << title->text << " / " << drive.said[i];
    }
    std::string listed;
    // The titles of the listed happenings, one per line.
    for (const XmlElement* e : doc.of_class("happening")) listed += doc.inside(e, "title")->text + "\n";
    for (const char* what : {"Arrived at stop 1, Lindholm Bakery", "Speeding warning: ", "Back within the speed limit",
                             "Found off the route", "New route taken: the vehicle left the route", "No GPS: ",
                             "GPS back", "Trip finished", "Free drive: "})
        EXPECT_NE(listed.find(what), std::string::npos) << "the list lacks " << what << " in\n" << listed;
    // And each of them has its numbered badge on the map, grouped where they happened together.
    const auto badges = doc.of_class("badges");
    // All numbered badges lie inside a single group.
    ASSERT_EQ(badges.size(), 1u);
    std::set<int> numbered;
    for (const XmlElement& e : doc.elements) {
        // Only text elements lying somewhere inside the badges group are read.
        if (e.name != "text" || std::find(e.classes_around.begin(), e.classes_around.end(), "badges") == e.classes_around.end())
            continue;
        std::smatch m;
        // A badge holds one number, or a range joined by an en dash. "4–6" adds 4, 5 and 6.
        if (std::regex_match(e.text, m, std::regex("([0-9]+)(?:\u2013([0-9]+))?")))
            for (int k = std::stoi(m[1]); k <= (m[2].matched ? std::stoi(m[2]) : std::stoi(m[1])); ++k) numbered.insert(k);
    }
    // The set of badge numbers must be as large as the list, so every announcement and happening
    // has a number.
    EXPECT_EQ(numbered.size(), marks.size() + doc.of_class("happening").size());

    EXPECT_GE(drive.reroutes, 1u);
    // One reroute mark per reroute event of any reason.
    EXPECT_EQ(doc.of_class("reroute").size(), drive.reroutes);
    // The reroute took the vehicle back onto the way the old route went on:
    // the given-up part lies under the new route and is not drawn over the road.
    EXPECT_TRUE(doc.of_class("replaced").empty());
    EXPECT_EQ(doc.of_class("offroute").size(), 1u) << "the wrong turn";
    // A whole class string of its own, different from "offroute".
    EXPECT_EQ(doc.of_class("offroute d").size(), 1u) << "the wrong turn, in the close-up";
    EXPECT_EQ(doc.of_class("road").size(), 1u) << "the road of the free drive";
    EXPECT_EQ(doc.of_class("speeding").size(), 1u) << "where the speeding warning held";
    EXPECT_EQ(doc.of_class("tunnel").size(), 1u);
    std::string streets;
    for (const XmlElement* e : doc.of_class("street")) streets += e->text + "\n";
    for (const char* street : {"Quay Street", "Mill Road", "Ridge Way", "Canal Street"})
        EXPECT_NE(streets.find(street), std::string::npos) << street << " is not named in\n" << streets;
    EXPECT_EQ(doc.of_class("tunnel-label").size(), 1u);
    // One arrival circle for each of the three stops.
    EXPECT_EQ(doc.of_class("arrival").size(), 3u) << "an arrival circle per stop";
    const auto strip = doc.of_class("strip");
    ASSERT_EQ(strip.size(), 1u);
    // The last element of class speed and the last of class limit, since the loop keeps
    // overwriting them.
    const XmlElement* speed = nullptr;
    const XmlElement* limit = nullptr;
    for (const XmlElement& e : doc.elements) {
        if (e.attr("class") == "speed") speed = &e;
        if (e.attr("class") == "limit") limit = &e;
    }
    ASSERT_TRUE(speed && limit) << "speed and limit along the time";
    // A long path, so the speed line covers the drive rather than a few points.
    EXPECT_GT(speed->attr("d").size(), 2000u);

    std::set<std::string> colours;
    // The stroke colours of the route legs; three different values means no two legs share one.
    for (const XmlElement* leg : doc.of_class("route")) colours.insert(leg->attr("stroke"));
    EXPECT_EQ(colours.size(), 3u) << "each leg its own colour";

    // Stop marks in document order, matched to the stop names in trip order.
    const auto stops = doc.of_class("stop");
    ASSERT_EQ(stops.size(), 3u);
    const char* names[] = {"Lindholm Bakery", "Larkmoor Primary School", "Canal Street Warehouse"};
    for (std::size_t i = 0; i < 3; ++i) {
        const XmlElement* title = doc.inside(stops[i], "title");
        ASSERT_NE(title, nullptr);
        EXPECT_NE(title->text.find(std::string("Stop ") + std::to_string(i + 1) + ": " + names[i] + ", arrived at"),
                  std::string::npos)
            << title->text;
    }

    const auto legend = doc.of_class("legend");
    ASSERT_EQ(legend.size(), 1u);
    std::string keys;
    // Only text elements whose immediate parent has the class key-panel are read.
    for (const XmlElement& e : doc.elements) {
        if (e.name == "text" && !e.classes_around.empty() && e.classes_around.back() == "key-panel") keys += e.text + "\n";
    }
    for (const char* key : {"To stop 1: Lindholm Bakery", "Tunnel", "Free-drive road", "Position fix", "engine placed",
                            "estimated", "Speeding", "Off the route", "New route taken", "arrival circle", "Start"}) {
        EXPECT_NE(keys.find(key), std::string::npos) << "the legend lacks " << key << " in\n" << keys;
    }
}

// North up, to scale: the distance between two stops on the picture, read
// with the scale bar, is their distance on the ground.
TEST_F(ToolTest, DemoPictureIsToScaleWithTheLegendBesideTheMap) {
    // Reads the scale bar, then compares distances measured on the picture with distances on the
    // ground.
    const fs::path svg = dir_ / "drive.svg";
    const ToolRun r = run("demo --svg '" + svg.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const XmlDocument doc = read_xml(read_text(svg));
    ASSERT_EQ(doc.error, "");

    const auto scale = doc.of_class("scale");
    ASSERT_EQ(scale.size(), 1u);
    // The bar is the first path inside the scale group, and its label is the first text there.
    const XmlElement* bar = doc.inside(scale[0], "path");
    const XmlElement* label = doc.inside(scale[0], "text");
    ASSERT_TRUE(bar && label);
    std::smatch m;
    // A label such as "200 m" or "1 km": a 1, 2 or 5 followed by zeros, then the unit.
    ASSERT_TRUE(std::regex_match(label->text, m, std::regex("([125]0*) (m|km)"))) << label->text;
    const double bar_m = std::stod(m[1]) * (m[2] == "km" ? 1000.0 : 1.0);
    const std::string d = bar->attr("d");
    // The bar's length in picture units, taken from the first "h" command. A "500 m" label with
    // h100 gives 5 metres per unit.
    ASSERT_TRUE(std::regex_search(d, m, std::regex("h([0-9.]+)"))) << d;
    const double metres_per_unit = bar_m / std::stod(m[1]);

    // The stops' ground positions come from the sample start file, in the same order as the stop
    // marks.
    auto parsed = vesk::json::parse(read_text(VESK_SOURCE_DIR "/examples/sample-start.json"));
    ASSERT_TRUE(parsed.value);
    struct Place {
        double lng, lat, x, y;
    };
    std::vector<Place> stops;
    for (const Value& s : *parsed.value->find("stops")->as_array()) {
        const auto& at = *s.find("at")->as_array();
        stops.push_back({*at[0].as_f64(), *at[1].as_f64(), 0, 0});
    }
    const auto marks = doc.of_class("stop");
    ASSERT_EQ(marks.size(), stops.size());
    for (std::size_t i = 0; i < stops.size(); ++i) {
        // The centre of the circle inside each stop mark is that stop's place on the picture.
        const XmlElement* c = doc.inside(marks[i], "circle");
        ASSERT_NE(c, nullptr);
        stops[i].x = c->number("cx");
        stops[i].y = c->number("cy");
    }
    const double rad = M_PI / 180.0;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        for (std::size_t j = i + 1; j < stops.size(); ++j) {
            const Place& a = stops[i];
            const Place& b = stops[j];
            // The haversine term for the great-circle distance on a sphere; the next line turns it
            // into metres with the given radius.
            const double h = std::pow(std::sin((b.lat - a.lat) * rad / 2), 2) +
                             std::cos(a.lat * rad) * std::cos(b.lat * rad) * std::pow(std::sin((b.lng - a.lng) * rad / 2), 2);
            const double ground = 2 * 6371008.8 * std::asin(std::sqrt(h));
            // The straight picture distance, converted to metres with the scale bar's metres per
            // unit.
            const double drawn = std::hypot(b.x - a.x, b.y - a.y) * metres_per_unit;
            // Within 1 percent of the ground distance.
            EXPECT_NEAR(drawn, ground, ground * 0.01) << "stops " << i + 1 << " and " << j + 1;
            // Picture y grows downward, so the stop further north must have the smaller y.
            EXPECT_EQ(b.lat > a.lat, b.y < a.y) << "north is up";
            EXPECT_EQ(b.lng > a.lng, b.x > a.x) << "east is right";
        }
    }

    // Every mark within the map's frame; the legend beside it.
    const auto frames = doc.of_class("frame");
    // The map's frame rectangle; every circle on the map must lie strictly inside it.
    ASSERT_EQ(frames.size(), 1u);
    const double left = frames[0]->number("x"), top = frames[0]->number("y");
    const double right = left + frames[0]->number("width"), bottom = top + frames[0]->number("height");
    for (const XmlElement& e : doc.elements) {
        auto within = [&](const char* group) {
            return std::find(e.classes_around.begin(), e.classes_around.end(), group) != e.classes_around.end();
        };
        // Circles in the legend, the key panel or the speed strip, or with "key" anywhere in their
        // class, are drawn outside the map and are left out.
        const bool key = within("legend") || within("key-panel") || within("strip") ||
                         e.attr("class").find("key") != std::string::npos;
        if (e.name != "circle" || key) continue;
        EXPECT_TRUE(e.number("cx") > left && e.number("cx") < right && e.number("cy") > top && e.number("cy") < bottom)
            << e.attr("class") << " at " << e.attr("cx") << "," << e.attr("cy");
    }
    // The legend's panel is the first rectangle inside the legend group.
    const XmlElement* panel = doc.inside(doc.of_class("legend")[0], "rect");
    ASSERT_NE(panel, nullptr);
    // The legend starts right of the map and stays within the picture's width and height.
    EXPECT_GT(panel->number("x"), right);
    EXPECT_LE(panel->number("x") + panel->number("width"), doc.elements[0].number("width"));
    EXPECT_LE(panel->number("y") + panel->number("height"), doc.elements[0].number("height"));
}

// Gives --svg before the journal, so the option may stand on either side of the file name.
TEST_F(ToolTest, ReplayOfTheDemoJournalDrawsTheSamePicture) {
    const fs::path journal = dir_ / "j.jsonl";
    const ToolRun demo = run("demo --journal '" + journal.string() + "' --svg '" + (dir_ / "demo.svg").string() + "'");
    ASSERT_EQ(demo.code, 0) << demo.err;
    const ToolRun replay = run("replay --svg '" + (dir_ / "replay.svg").string() + "' '" + journal.string() + "'");
    ASSERT_EQ(replay.code, 0) << replay.err;
    const std::string drawn = read_text(dir_ / "demo.svg");
    EXPECT_GT(drawn.size(), 1000u);
    EXPECT_TRUE(read_text(dir_ / "replay.svg") == drawn) << "the replay's picture differs from the drive's";
}

// Any journal gives a well-formed picture: nothing driven, a drive that stayed
// in one place, and names full of markup.
TEST_F(ToolTest, PictureOfAnyJournalIsWellFormed) {
    // A start whose stop lies at the start itself, so the drive stays in one place.
    const std::string start_here =
        R"({"call":"start","params":{"from":[10.4,51.18],"stops":[{"id":"a","at":[10.4,51.18]}]}})";
    // A stop name holding '&', '<', '>' and both kinds of quote, so the picture must escape each
    // of them.
    const std::string start_named =
        R"({"call":"start","params":{"from":[10.4,51.18],"stops":[{"id":"a","at":[10.41,51.18],)"
        R"("extra":{"name":"Fish & <Chips> \"Ltd\" 'n' more"}}]}})";
    const std::string answer =
        R"({"call":"route_answer","id":1,"answer":{"trip":{"legs":[{"shape":"_}wr`B_owyR?_pR","maneuvers":[)"
        R"({"type":1,"instruction":"Head east on A & B <Road>.","verbal_pre_transition_instruction":"Head east on A & B <Road>.",)"
        R"("begin_shape_index":0,"end_shape_index":1,"length":0.7,"time":60}]}]}}})";
    // A single "fix" call, so at least one position is drawn.
    const std::string fix = R"({"call":"fix","at":{"lat":51.18,"lng":10.401},"time":1000,"speed":10,"course":90,"accuracy":5})";
    struct Case {
        const char* name;
        std::string journal;
        std::vector<std::string> texts;  // texts the picture must hold, entities resolved
    };
    // An empty journal, a stop that was never reached after a failed route, and markup in names.
    // Each picture must hold the listed texts.
    const std::vector<Case> cases = {
        {"nothing driven", "", {"Nothing was driven."}},
        {"one place", start_here + "\n" + R"({"call":"route_failed","id":1})" + "\n", {"Stop 1: a, not reached"}},
        {"markup in names", start_named + "\n" + answer + "\n" + fix + "\n",
         {"Fish & <Chips> \"Ltd\" 'n' more", "Said: \u201CHead east on A & B <Road>.\u201D"}},
    };
    for (const Case& c : cases) {
        const fs::path journal = file("j.jsonl", c.journal);
        const fs::path svg = dir_ / "p.svg";
        // Each case writes over the same journal and picture files; each picture is read before
        // the next case runs.
        const ToolRun r = run("replay '" + journal.string() + "' --svg '" + svg.string() + "'");
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        const std::string text = read_text(svg);
        const XmlDocument doc = read_xml(text);
        expect_svg_root(doc, c.name);
        // A malformed picture was already reported, and its elements may be empty, so the rest is
        // skipped.
        if (!doc.error.empty()) continue;
        EXPECT_EQ(text.find("nan"), std::string::npos) << c.name;
        EXPECT_EQ(text.find("inf"), std::string::npos) << c.name;
        for (const std::string& want : c.texts) {
            bool found = false;
            // The texts are compared after the reader has resolved entities, so escaped markup in
            // the picture reads back as the original name.
            for (const XmlElement& e : doc.elements) found = found || e.text.find(want) != std::string::npos;
            EXPECT_TRUE(found) << c.name << ": no text holds " << want;
        }
        for (const XmlElement& e : doc.elements) {
            if (e.name != "circle") continue;
            // Every circle must lie within the picture's own width and height, edges included.
            EXPECT_TRUE(e.number("cx") >= 0 && e.number("cx") <= doc.elements[0].number("width") && e.number("cy") >= 0 &&
                        e.number("cy") <= doc.elements[0].number("height"))
                << c.name << ": " << e.attr("class") << " at " << e.attr("cx") << "," << e.attr("cy");
        }
    }
}

// The picture and the log count the drive's time alike: what the log says at
// [02:23] the picture lists at 02:23.
TEST_F(ToolTest, DemoPictureAndLogReadTheSameClock) {
    // The log and the picture come from one run, so their times must agree.
    const fs::path svg = dir_ / "drive.svg";
    const ToolRun r = run("demo --svg '" + svg.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const XmlDocument doc = read_xml(read_text(svg));
    ASSERT_EQ(doc.error, "");
    std::vector<std::string> drawn;
    for (const char* cls : {"announcement", "happening"})
        for (const XmlElement* e : doc.of_class(cls)) drawn.push_back(doc.inside(e, "title")->text);
    std::sort(drawn.begin(), drawn.end());
    // True when a title is exactly "time words" or begins with it; rfind(x, 0) == 0 is a prefix
    // test.
    auto drawn_at = [&](const std::string& time, const std::string& what) {
        return std::binary_search(drawn.begin(), drawn.end(), time + " " + what) ||
               std::any_of(drawn.begin(), drawn.end(),
                           [&](const std::string& d) { return d.rfind(time + " " + what, 0) == 0; });
    };
    // What the log says, at its time, and the picture's words for it.
    const std::vector<std::pair<std::regex, std::string>> said_as = {
        {std::regex(R"re(\[(\d\d:\d\d)\] say \(\w+\) (?:in [^:]+: )?"(.*)")re"), "Said: \u201C$2\u201D"},
        {std::regex(R"re(\[(\d\d:\d\d)\] ARRIVED at (.*) \(stop (\d+) of \d+\))re"), "Arrived at stop $3, $2"},
        {std::regex(R"re(\[(\d\d:\d\d)\] SPEEDING: (.*))re"), "Speeding warning: $2"},
        {std::regex(R"re(\[(\d\d:\d\d)\] back within the speed limit)re"), "Back within the speed limit"},
        {std::regex(R"re(\[(\d\d:\d\d)\] asking for a new route: off_route.*)re"), "Found off the route"},
        {std::regex(R"re(\[(\d\d:\d\d)\] new route taken \(off_route\))re"), "New route taken: the vehicle left the route"},
        {std::regex(R"re(\[(\d\d:\d\d)\] trip finished)re"), "Trip finished"},
        {std::regex(R"re(\[(\d\d:\d\d)\] no GPS fix: .*)re"), "No GPS: "},
    };
    std::size_t matched = 0;
    for (const std::string& line : lines_of(r.out)) {
        for (const auto& [pattern, words] : said_as) {
            std::smatch m;
            // A line may match several patterns; each match is counted and checked.
            if (!std::regex_match(line, m, pattern)) continue;
            ++matched;
            EXPECT_TRUE(drawn_at(m[1], m.format(words))) << "the log says: " << line << "\nthe picture has not: " << m[1] << " " << m.format(words);
        }
    }
    // More than 30 matched lines, so the comparison cannot pass on a log that matches nothing.
    EXPECT_GT(matched, 30u);
}

// Debian's chromium draws the picture as a browser shows it: it renders, at
// the size the picture gives itself. Skipped where chromium is not installed.
TEST_F(ToolTest, DemoPictureRendersInABrowser) {
    // "command -v" exits non-zero when no browser is on the path, and the test is skipped rather
    // than failed.
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed (apt-get install -y chromium); .ci/run installs it";
    const fs::path svg = dir_ / "drive.svg";
    const ToolRun r = run("demo --svg '" + svg.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const XmlDocument doc = read_xml(read_text(svg));
    ASSERT_EQ(doc.error, "");
    // The picture's own size, rounded, becomes the browser's window size, so the screenshot has
    // exactly these dimensions.
    const long width = std::lround(doc.elements[0].number("width"));
    const long height = std::lround(doc.elements[0].number("height"));
    ASSERT_GT(width, 800);
    ASSERT_GT(height, 600);
    const fs::path png = dir_ / "drive.png";
    const fs::path profile = dir_ / "chromium-profile";
    fs::create_directories(profile);
    // timeout bounds the run at 180 seconds. The profile lives in the test directory, which
    // TearDown removes, and the browser's output goes to a log shown on failure.
    const std::string command =
        "timeout 180 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --hide-scrollbars "
        "--user-data-dir='" + profile.string() + "' --window-size=" + std::to_string(width) + "," +
        std::to_string(height) + " --screenshot='" + png.string() + "' 'file://" + svg.string() + "' >'" +
        (dir_ / "chromium.log").string() + "' 2>&1";
    // system gives 0 only when the browser exited normally with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << read_text(dir_ / "chromium.log");
    const std::string image = read_text(png);
    ASSERT_GT(image.size(), 24u) << "no picture written";
    // The 8-byte PNG signature; the length argument keeps the embedded bytes whole.
    EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Reads four bytes as a big-endian unsigned number, the way PNG stores width and height.
    auto be32 = [&](std::size_t at) {
        return (static_cast<long>(static_cast<unsigned char>(image[at])) << 24) |
               (static_cast<long>(static_cast<unsigned char>(image[at + 1])) << 16) |
               (static_cast<long>(static_cast<unsigned char>(image[at + 2])) << 8) |
               static_cast<long>(static_cast<unsigned char>(image[at + 3]));
    };
    // The IHDR chunk comes first: its type at byte 12, then width at 16 and height at 20.
    EXPECT_EQ(image.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), width);
    EXPECT_EQ(be32(20), height);
    // A blank page compresses to almost nothing; the drawn drive does not.
    EXPECT_GT(image.size(), 60000u);
}

// ---------- the drive viewer ----------

// The drive embedded in a page that `vesk view` wrote: the text of its data element.
std::string page_data(const std::string& page) {
    // The data element must appear with exactly this attribute order. The data runs to the first
    // "</script>" after it, and the result is empty when either part is missing.
    const std::string open = "<script id=\"drive\" type=\"application/json\">";
    const std::size_t from = page.find(open);
    if (from == std::string::npos) return {};
    const std::size_t to = page.find("</script>", from);
    if (to == std::string::npos) return {};
    return page.substr(from + open.size(), to - from - open.size());
}

// The page carries every replayed call with the very events `vesk replay`
// prints for it, and nothing it would have to fetch.
TEST_F(ToolTest, ViewWritesOnePageWithEveryCallAndItsEvents) {
    // The demo writes a journal; replay prints its events, and view writes the page.
    const fs::path journal = dir_ / "drive.jsonl";
    ASSERT_EQ(run("demo --journal '" + journal.string() + "'").code, 0);
    const ToolRun replayed = run("replay '" + journal.string() + "'");
    ASSERT_EQ(replayed.code, 0) << replayed.err;
    const ToolRun viewed = run("view '" + journal.string() + "'");
    ASSERT_EQ(viewed.code, 0) << viewed.err;
    // By default the page goes to a file, and nothing is printed.
    EXPECT_EQ(viewed.out, "");
    // The default page takes the journal's name with .html in place of .jsonl, in the same
    // directory.
    const std::string page = read_text(dir_ / "drive.html");  // beside the journal, by default
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(page.find("<title>drive.jsonl"), std::string::npos);
    // No links, sources or stylesheets that would reach outside the page.
    for (const char* outside : {"http://", "https://", "src=", "<link"})
        EXPECT_EQ(page.find(outside), std::string::npos) << "the page refers to " << outside;
    // Every template marker must have been replaced by its content.
    for (const char* marker : {"/*@viewer.css@*/", "/*@viewer.js@*/", "/*@drive@*/", "@title@"})
        EXPECT_EQ(page.find(marker), std::string::npos) << marker << " was not filled";

    auto data = vesk::json::parse(page_data(page));
    ASSERT_TRUE(data.value) << data.error;
    const Value* calls = data.value->find("calls");
    ASSERT_TRUE(calls && calls->as_array());
    const std::vector<std::string> events = lines_of(replayed.out);
    // One calls entry for each line the replay printed.
    ASSERT_EQ(calls->as_array()->size(), events.size());
    std::size_t fixes = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Each entry is a pair: the journal's call record, then the events it gave.
        const auto* pair = (*calls->as_array())[i].as_array();
        ASSERT_TRUE(pair && pair->size() == 2) << i;
        auto want = vesk::json::parse(events[i]);
        ASSERT_TRUE(want.value);
        // Both sides are serialised by the same writer, so only content is compared, not
        // formatting.
        ASSERT_EQ(vesk::json::to_string((*pair)[1]), vesk::json::to_string(*want.value)) << "call " << i;
        const Value* name = (*pair)[0].find("call");
        // Adds 1 for each "fix" call record.
        fixes += name && name->as_string() && *name->as_string() == "fix";
    }
    EXPECT_GT(fixes, 500u);
    const Value* snapshot = data.value->find("snapshot");
    // The page also carries a snapshot holding the options.
    ASSERT_TRUE(snapshot && snapshot->find("options"));
}

// Texts of a journal are the host's: none of them can end the page's data
// or script, whatever they hold, and a broken line is told but not fatal.
TEST_F(ToolTest, ViewKeepsTheJournalsTextsInsideThePageData) {
    // A text that would end the script element and open a new one if it were copied into the page
    // unescaped.
    const std::string hostile = "</script><script>alert(1)</script><!--";
    const fs::path journal = file("odd.log",
                                  "{\"journal\":1,\"options\":{},\"state\":\"idle\"}\n"
                                  "{\"call\":\"start\",\"t\":null,\"params\":{\"from\":[10.4,51.18],\"stops\":[{\"id\":\"" +
                                      std::string("a\\u003c/script>") + "\",\"at\":[10.41,51.18],\"extra\":{\"name\":\"" +
                                      hostile + "\"}}]}}\n"
                                      "not json\n"
                                      "{\"call\":\"fix\",\"at\":{\"lat\":51.18,\"lng\":10.4},\"speed\":1,\"course\":90,"
                                      "\"accuracy\":5,\"time\":1000}\n");
    // A file name with a space, given with the long "--output=" form and quoted for the shell.
    const fs::path out = dir_ / "odd page.html";
    const ToolRun r = run("view '" + journal.string() + "' --output='" + out.string() + "'");
    // The broken third line makes the exit code 1, but the page is still written.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("vesk view: line 3: not JSON"), std::string::npos) << r.err;
    const std::string page = read_text(out);
    const std::string data = page_data(page);
    // No '<' at all may appear in the data, so every '<' from the journal must be written escaped.
    EXPECT_EQ(data.find('<'), std::string::npos) << "a '<' inside the data could close it";
    auto parsed = vesk::json::parse(data);
    ASSERT_TRUE(parsed.value) << parsed.error;
    const Value* calls = parsed.value->find("calls");
    ASSERT_TRUE(calls && calls->as_array());
    // Only the start and the "fix" call; the header and the broken line are not calls.
    ASSERT_EQ(calls->as_array()->size(), 2u);
    const Value* params = (*(*calls->as_array())[0].as_array())[0].find("params");
    ASSERT_TRUE(params);
    // Once parsed, the data gives back the text from the journal unchanged.
    EXPECT_NE(vesk::json::to_string(*params).find(hostile), std::string::npos) << "the host's text comes back unchanged";
    // Written to standard output with "-o -".
    const ToolRun to_stdout = run("view '" + journal.string() + "' -o -");
    // "-o -" writes the same page bytes to standard output.
    EXPECT_EQ(to_stdout.out, page);
}

// The README shows the picture of the sample drive; it must be the one the command draws now.
TEST_F(ToolTest, CommittedDemoPictureIsCurrent) {
    // The picture drawn now must equal, byte for byte, the picture kept in the docs directory.
    const fs::path svg = dir_ / "demo.svg";
    const ToolRun r = run("demo --svg '" + svg.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(read_text(VESK_SOURCE_DIR "/docs/demo.svg") == read_text(svg))
        << "docs/demo.svg is not the picture 'vesk demo --svg' draws now; run scripts/docs to draw it again";
}

}  // namespace

// A session restored from its snapshot goes on as the original: at many
// points of the sample drive (among them a request in flight, a reroute, the
// estimate in a tunnel, free drive and the arrival), a session restored from
// the snapshot gets every later call next to the original and gives the same
// text, and its own snapshot is the one it was made from.
// The lines of the sample drive's journal, parsed.
std::vector<Value> demo_journal(const fs::path& dir) {
    // Runs the demo with a journal in dir and parses every line. A line that does not parse adds a
    // failure and is left out; the first line is the header holding the options.
    const fs::path journal = dir / "demo.jsonl";
    const ToolRun logged = run_tool("demo --journal '" + journal.string() + "'", dir);
    EXPECT_EQ(logged.code, 0) << logged.err;
    std::ifstream in(journal);
    std::vector<Value> lines;
    for (std::string line; std::getline(in, line);) {
        auto parsed = vesk::json::parse(line);
        EXPECT_TRUE(parsed.value) << line;
        if (parsed.value) lines.push_back(std::move(*parsed.value));
    }
    return lines;
}

// An original session replays the journal. Every kEvery calls a fresh session is restored from its
// snapshot, and both sessions then get each call.
TEST_F(ToolTest, ASessionRestoredFromItsSnapshotGoesOnAsTheOriginal) {
    const std::vector<Value> lines = demo_journal(dir_);
    ASSERT_GT(lines.size(), 1000u);
    // Both sessions start from the journal header's options.
    const std::string options = vesk::json::to_string(*lines[0].find("options"));
    VeskController* original = vesk_new(options.c_str());
    VeskController* restored = nullptr;
    auto take = [](char* text) {
        std::string s = text ? text : "<NULL>";
        vesk_free_string(text);
        return s;
    };
    std::map<std::string, int> seen;  // situations a snapshot was taken in
    // Snapshots are taken before calls 1, 6, 11 and so on, where i % 5 == 1.
    constexpr std::size_t kEvery = 5;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (i % kEvery == 1) {
            const std::string snapshot = take(vesk_snapshot(original));
            // The previous restored session is freed before the next takes its place.
            if (restored) vesk_free(restored);
            restored = vesk_restore(snapshot.c_str());
            ASSERT_NE(restored, nullptr) << "call " << i << ": " << take(vesk_restore_fault(snapshot.c_str()));
            // A restored session's snapshot must be exactly the text it was restored from.
            ASSERT_EQ(take(vesk_snapshot(restored)), snapshot) << "call " << i;
            // check_json returns an empty text when the snapshot is compact with keys in ascending
            // order.
            ASSERT_EQ(vesk::fuzz::check_json(snapshot), "") << "call " << i << ": compact, keys in ascending order";
            const Value state = *vesk::json::parse(snapshot).value;
            const std::string nav = *state.find("state")->as_string();
            ++seen[nav];
            // A non-null pending request means a request was in flight when the snapshot was
            // taken.
            if (!state.find("requests")->find("pending")->is_null()) ++seen["request in flight"];
            // A record leaves out members at their initial value: no "active" is an idle estimate.
            const Value* estimating = state.find("dead_reckoning")->find("active");
            if (estimating != nullptr && *estimating->as_bool()) ++seen["estimate"];
        }
        const std::string name = *lines[i].find("call")->as_string();
        // The same journal line goes to both sessions; their returned texts must be equal.
        const auto a = vesk::test::replay_detail::call(original, lines[i], name);
        const auto b = vesk::test::replay_detail::call(restored, lines[i], name);
        ASSERT_TRUE(a && b) << "call " << i;
        // i - (i - 1) % kEvery gives the call at which the latest restore happened; for i = 8 that
        // is 6.
        ASSERT_EQ(*b, *a) << "call " << i << " (" << name << ") after the restore at call " << (i - (i - 1) % kEvery);
    }
    vesk_free(restored);
    vesk_free(original);
    // Every listed situation must have been met by at least one snapshot, so the comparison covers
    // each of them.
    for (const char* situation : {"guiding", "rerouting", "free_drive", "arrived", "request in flight", "estimate"})
        EXPECT_GT(seen[situation], 0) << "no snapshot taken in the situation " << situation;
}

// A journal switched on in the middle of the drive (after the first reroute,
// with a request in flight) replays from its first line to the very events
// the session gave, and without a warning; switched on at the start, its
// first line carries only the options, as always.
TEST_F(ToolTest, AJournalSwitchedOnMidDriveReplaysExactly) {
    // The drive is replayed in-process, and the journal is switched on partway through.
    const std::vector<Value> lines = demo_journal(dir_);
    ASSERT_GT(lines.size(), 1000u);
    const std::string options = vesk::json::to_string(*lines[0].find("options"));
    // A journal started with the session holds no session in its header.
    EXPECT_EQ(lines[0].find("session"), nullptr) << "a journal from the start carries no session";
    VeskController* nav = vesk_new(options.c_str());
    std::string expected;
    bool on = false;
    bool reroute_seen = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string name = *lines[i].find("call")->as_string();
        // The journal starts at the call after the one that returned a reroute request, so that
        // request is still in flight in the recorded session.
        if (!on && reroute_seen) {
            vesk_journal(nav, true);
            on = true;
        }
        const auto out = vesk::test::replay_detail::call(nav, lines[i], name);
        ASSERT_TRUE(out) << "call " << i;
        // Only the texts returned after the journal started are expected from its replay.
        if (on) expected += *out + "\n";
        // A need_route event whose text also mentions "reroute" marks the first reroute.
        if (out->find("\"type\":\"need_route\"") != std::string::npos && out->find("\"reroute\"") != std::string::npos)
            reroute_seen = true;
    }
    ASSERT_TRUE(on);
    char* text = vesk_journal_take(nav);
    const std::string recorded = text;
    vesk_free_string(text);
    vesk_free(nav);
    // A journal started mid-drive carries the session state in its first line.
    EXPECT_NE(recorded.substr(0, recorded.find('\n')).find("\"session\":{"), std::string::npos);
    const ToolRun r = run("replay '" + file("mid.jsonl", recorded).string() + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    // Replaying must neither fail nor print any warning.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == expected) << "the replay differs from the session's events";
}
