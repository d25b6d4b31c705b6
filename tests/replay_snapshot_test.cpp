// `vesk replay --snapshot-at T`: the session as it stood at time T of a
// journal's replay, restored in another engine, goes on with exactly the
// events the replay printed for the calls after T; and the command's refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/replay.h"
#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"

#ifndef VESK_TOOL_RUNNER
// The runner text is placed in front of the quoted tool path in every command; it is empty by
// default, so the tool runs directly.
#define VESK_TOOL_RUNNER ""
#endif

namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Splits on newlines and drops empty lines, so a trailing newline or a blank line never counts as
// an event or a call.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Holds the exit code, or -1 when the process ended without a normal exit.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

class ReplaySnapshotTest : public ::testing::Test {
protected:
    // Records one drive with the demo command, replays it once for the reference events, and keeps
    // the journal lines that carry a call. The counts must match, since the tests pair calls_[i]
    // with events_[i], one printed line per call. The shared state sits on the heap behind static
    // pointers and is released in TearDownTestSuite.
    static void SetUpTestSuite() {
        // The process id in the directory name keeps test processes running at the same time
        // apart.
        dir_ = new fs::path(fs::temp_directory_path() / ("vesk-replay-snapshot-" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
        const ToolRun demo = run("demo --journal '" + journal().string() + "'");
        ASSERT_EQ(demo.code, 0) << demo.err;
        const ToolRun replayed = run("replay '" + journal().string() + "'");
        ASSERT_EQ(replayed.code, 0) << replayed.err;
        events_ = new std::vector<std::string>(lines_of(replayed.out));
        calls_ = new std::vector<vesk::json::Value>();
        for (const std::string& line : lines_of(read_text(journal()))) {
            auto parsed = vesk::json::parse(line);
            ASSERT_TRUE(parsed.value) << line;
            if (parsed.value->find("call")) calls_->push_back(std::move(*parsed.value));
        }
        ASSERT_EQ(calls_->size(), events_->size());
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        delete events_;
        delete calls_;
    }

    static fs::path journal() { return *dir_ / "drive.jsonl"; }

    // Every run overwrites the same stdout and stderr files in the test directory and then reads
    // them back, so runs must not overlap.
    static ToolRun run(const std::string& args) {
        const fs::path out = *dir_ / "stdout.txt";
        const fs::path err = *dir_ / "stderr.txt";
        const std::string command = std::string(VESK_TOOL_RUNNER) + "'" + VESK_TOOL + "' " + args + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        ToolRun r;
        // std::system returns a wait status; WIFEXITED and WEXITSTATUS extract the exit code from
        // it.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_text(out);
        r.err = read_text(err);
        return r;
    }

    // The time a call line was made at, as the replay reads it.
    static std::optional<std::int64_t> time_of(const vesk::json::Value& line) {
        // Fix, tick and motion lines are expected to carry their time member; for any other call
        // the time is optional, and none means the call has no time.
        const std::string call = *line.find("call")->as_string();
        if (call == "fix") return line.find("time")->as_i64();
        if (call == "tick") return line.find("time_ms")->as_i64();
        if (call == "motion") return (*line.find("m")->as_array())[0].as_i64();
        const vesk::json::Value* t = line.find("t");
        return t ? t->as_i64() : std::nullopt;
    }

    static fs::path* dir_;
    static std::vector<std::string>* events_;
    static std::vector<vesk::json::Value>* calls_;
};

fs::path* ReplaySnapshotTest::dir_ = nullptr;
std::vector<std::string>* ReplaySnapshotTest::events_ = nullptr;
std::vector<vesk::json::Value>* ReplaySnapshotTest::calls_ = nullptr;

TEST_F(ReplaySnapshotTest, TheSnapshotGoesOnWithTheReplaysEvents) {
    const std::vector<vesk::json::Value>& calls = *calls_;
    // The first timed call, calls a quarter, half and near the end into the
    // drive, each at its own time and just before it.
    std::vector<std::size_t> picks;
    // From each start index the scan moves on to the first call with a time, so four picks are
    // expected; the last start, three calls before the end, keeps that pick near the end of the
    // drive.
    for (std::size_t i : {std::size_t{0}, calls.size() / 4, calls.size() / 2, calls.size() - 3})
        while (i < calls.size()) {
            if (time_of(calls[i])) {
                picks.push_back(i);
                break;
            }
            ++i;
        }
    ASSERT_EQ(picks.size(), 4u);
    for (const std::size_t pick : picks) {
        const std::int64_t at = *time_of(calls[pick]);
        // at is the picked call's own time and at minus 1 is a millisecond earlier, so when times
        // rise along the journal the snapshot is taken once with that call and once without it.
        for (const std::int64_t asked : {at, at - 1}) {
            // The first call later than the time asked for.
            std::size_t first = 0;
            while (first < calls.size() && !(time_of(calls[first]) && *time_of(calls[first]) > asked)) ++first;
            const fs::path snapshot = *dir_ / "at.snapshot.json";
            // Removing the old file keeps a failed write from passing with the previous
            // iteration's snapshot.
            fs::remove(snapshot);
            const ToolRun r = run("replay '" + journal().string() + "' --snapshot-at " + std::to_string(asked) +
                              " --snapshot-to '" + snapshot.string() + "'");
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(lines_of(r.out), *events_) << "taking the snapshot changed the replay";
            // The notice on stderr echoes the asked time in milliseconds.
            EXPECT_NE(r.err.find("the session at " + std::to_string(asked) + " ms written to"), std::string::npos) << r.err;

            const std::string saved = read_text(snapshot);
            ASSERT_FALSE(saved.empty());
            // The snapshot is restored in this process through the C API, an engine apart from the
            // tool's.
            VeskController* h = vesk_restore(saved.c_str());
            ASSERT_NE(h, nullptr) << vesk::test::replay_detail::take_text(vesk_restore_fault(saved.c_str()));
            // Each remaining call, fed to the restored session, must print exactly the event the
            // full replay printed for the same call.
            for (std::size_t i = first; i < calls.size(); ++i) {
                const auto text = vesk::test::replay_detail::call(h, calls[i], *calls[i].find("call")->as_string());
                ASSERT_TRUE(text) << "call " << i + 1;
                ASSERT_EQ(*text, (*events_)[i]) << "snapshot at " << asked << ": call " << i + 1;
            }
            vesk_free(h);
        }
    }
}

// Usage errors exit 2, a file that cannot be written exits 1, and help exits 0; the help case's
// empty expected text is found in any stderr, so only its exit code is checked.
TEST_F(ReplaySnapshotTest, TheCommandRefusesWhatItCannotDo) {
    const std::string j = "'" + journal().string() + "'";
    struct Case {
        std::string args;
        int code;
        std::string in_err;
    };
    const std::vector<Case> cases = {
        {"replay " + j + " --snapshot-at", 2, "--snapshot-at wants a time in milliseconds"},
        {"replay " + j + " --snapshot-at=", 2, "--snapshot-at wants a time in milliseconds"},
        {"replay " + j + " --snapshot-at 12s", 2, "--snapshot-at wants a time in milliseconds, not '12s'"},
        {"replay " + j + " --snapshot-at 99999999999999999999", 2, "not '99999999999999999999'"},
        {"replay " + j + " --snapshot-to x.json", 2, "--snapshot-to wants --snapshot-at"},
        {"replay " + j + " --snapshot-at 0 --snapshot-to", 2, "--snapshot-to wants a file name"},
        {"replay " + j + " --snapshot-at 0 --snapshot-to " + j, 2, "would overwrite the journal"},
        {"replay " + j + " --snapshot-at 0 --snapshot-to /nonexistent/dir/s.json", 1, "cannot"},
        {"replay --help", 0, ""},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << "\n" << r.err;
    }
    // The help text goes to stdout and must name the option.
    EXPECT_NE(run("replay --help").out.find("--snapshot-at T"), std::string::npos);
}

TEST_F(ReplaySnapshotTest, ATimeAfterTheLastCallSavesTheSessionAtItsEnd) {
    std::int64_t last = 0;
    for (const vesk::json::Value& line : *calls_)
        if (const auto t = time_of(line)) last = std::max(last, *t);
    const fs::path snapshot = *dir_ / "late.snapshot.json";
    const ToolRun r = run("replay '" + journal().string() + "' --snapshot-at " + std::to_string(last + 1) +
                          " --snapshot-to '" + snapshot.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), *events_) << "the replay is printed all the same";
    // The state after every call: the session's at the end of the same calls made here.
    const std::string first_line = read_text(journal()).substr(0, read_text(journal()).find('\n'));
    // The journal's first line holds the options the session was created with; a fresh engine
    // built from them and fed every call gives the state the late snapshot must hold.
    const std::string options = vesk::json::to_string(*vesk::json::parse(first_line).value->find("options"));
    VeskController* h = vesk_new(options.c_str());
    for (const vesk::json::Value& line : *calls_)
        ASSERT_TRUE(vesk::test::replay_detail::call(h, line, *line.find("call")->as_string()));
    // The tool's file is the snapshot text followed by one newline.
    EXPECT_EQ(vesk::test::replay_detail::take_text(vesk_snapshot(h)) + "\n", read_text(snapshot));
    vesk_free(h);
}

// A journal of one blank line has no calls: the command exits 1 and creates no file at the default
// place beside it.
TEST_F(ReplaySnapshotTest, AJournalWithoutCallsWritesNoSnapshot) {
    const fs::path empty = *dir_ / "empty.jsonl";
    std::ofstream(empty) << "\n";
    const fs::path snapshot = *dir_ / "empty.snapshot.json";
    const ToolRun r = run("replay '" + empty.string() + "' --snapshot-at 0");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no snapshot taken"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(snapshot));
}

TEST_F(ReplaySnapshotTest, TheSnapshotGoesBesideTheJournalByDefault) {
    // Without --snapshot-to the file goes beside the journal with .jsonl replaced, so drive.jsonl
    // gives drive.snapshot.json; this run uses the equals form of --snapshot-at at the last call's
    // time.
    const ToolRun r = run("replay '" + journal().string() + "' --snapshot-at=" + std::to_string(*time_of(calls_->back())));
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path beside = *dir_ / "drive.snapshot.json";
    ASSERT_TRUE(fs::exists(beside));
    VeskController* h = vesk_restore(read_text(beside).c_str());
    EXPECT_NE(h, nullptr);
    vesk_free(h);
}

}  // namespace
