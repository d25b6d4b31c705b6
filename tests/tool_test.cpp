// The vesk command, run as a user runs it: the sample drive, journal replay,
// route parsing and the command-line contract.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"

namespace {

namespace fs = std::filesystem;
using vesk::json::Value;

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the arguments (a shell command line tail) and collects its output.
ToolRun run_tool(const std::string& args, const fs::path& dir) {
    const fs::path err_file = dir / "stderr.txt";
    const std::string command = std::string("'") + VESK_TOOL + "' " + args + " 2>'" + err_file.string() + "'";
    ToolRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_file);
    std::ostringstream all;
    all << err.rdbuf();
    r.err = all.str();
    return r;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("vesk_tool_test_") + info->name() + "_" +
                                             std::to_string(static_cast<long>(getpid())));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name, const std::string& content) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    ToolRun run(const std::string& args) const { return run_tool(args, dir_); }

    fs::path dir_;
};

// The demo is deterministic and its journal, replayed into a fresh engine,
// gives back every event array of the drive, byte for byte.
TEST_F(ToolTest, JournalOfTheDemoReplaysToTheSameEvents) {
    const fs::path journal = dir_ / "j.jsonl";
    const ToolRun logged = run("demo --journal '" + journal.string() + "'");
    ASSERT_EQ(logged.code, 0) << logged.err;
    const ToolRun events = run("demo --json");
    ASSERT_EQ(events.code, 0) << events.err;
    const ToolRun replayed = run("replay '" + journal.string() + "'");
    ASSERT_EQ(replayed.code, 0) << replayed.err;

    EXPECT_GT(lines_of(events.out).size(), 1000u);
    EXPECT_TRUE(replayed.out == events.out) << "replay differs from the drive's events";
    EXPECT_EQ(replayed.err, "");
}

// What the drive must show, read from the raw events.
TEST_F(ToolTest, DemoArrivesEverywhereReroutesAnnouncesAndEstimatesInTheTunnel) {
    const ToolRun r = run("demo --json");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> arrived;
    int reroutes = 0, routes = 0, announcements = 0, estimated = 0, speeding = 0, arrived_state = 0;
    for (const std::string& line : lines_of(r.out)) {
        auto parsed = vesk::json::parse(line);
        ASSERT_TRUE(parsed.value && parsed.value->as_array()) << line.substr(0, 200);
        for (const Value& ev : *parsed.value->as_array()) {
            const std::string type = *ev.find("type")->as_string();
            ASSERT_NE(type, "error") << line;
            if (type == "arrive") arrived.push_back(*ev.find("stop")->find("id")->as_string());
            if (type == "route") ++routes;
            if (type == "reroute" && *ev.find("reason")->as_string() == "off_route") ++reroutes;
            if (type == "announcement") ++announcements;
            if (type == "speeding") ++speeding;
            if (type == "state" && *ev.find("state")->as_string() == "arrived") ++arrived_state;
            if (type == "progress" && ev.find("progress")->find("estimated")) ++estimated;
        }
    }
    EXPECT_EQ(arrived, (std::vector<std::string>{"bakery", "school", "warehouse"}));
    EXPECT_EQ(arrived_state, 1);
    EXPECT_GE(reroutes, 1);
    EXPECT_EQ(routes, 1 + reroutes) << "every reroute installs a new route";
    EXPECT_GE(announcements, 10);
    EXPECT_GE(estimated, 10) << "no fixes come in the tunnel";
    EXPECT_GE(speeding, 1);
}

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

TEST_F(ToolTest, AnotherSeedDrivesDifferentlyButStillArrives) {
    const ToolRun a = run("demo --json --seed 8");
    const ToolRun b = run("demo --json");
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.out, b.out);
    const ToolRun log = run("demo --seed 8");
    EXPECT_NE(log.out.find("arrivals          3 of 3 stops"), std::string::npos) << log.out;
}

// A bad line is named by its number and skipped; the other calls are still made.
TEST_F(ToolTest, ReplayReportsBadLinesAndGoesOn) {
    const fs::path journal = file("j.jsonl",
                                  "{\"journal\":1,\"options\":{\"arrive_m\":30.0},\"state\":\"idle\",\"vesk\":\"0.2.10\"}\n"
                                  "{\"call\":\"tick\",\"time_ms\":1000}\n"
                                  "this is not json\n"
                                  "\n"
                                  "{\"call\":\"warp\",\"t\":null}\n"
                                  "{\"call\":\"fix\",\"at\":{\"lat\":1.0},\"time\":5}\n"
                                  "{\"call\":\"stop\",\"t\":1000}\n");
    const ToolRun r = run("replay '" + journal.string() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"[]", "[{\"state\":\"idle\",\"type\":\"state\"}]"}));
    EXPECT_NE(r.err.find("line 3: not JSON"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 5: unknown call \"warp\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 6: \"fix\" needs"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("line 4"), std::string::npos) << "blank lines are skipped";
}

// The recorded forms go back through the interface as they were given: a
// route answer as JSON or as raw text, measurements of null as not available.
TEST_F(ToolTest, ReplayFeedsRecordedArgumentsBackThroughTheInterface) {
    VeskController* nav = vesk_new("{\"arrive_m\":30}");
    vesk_journal(nav, true);
    std::string expected;
    auto keep = [&](char* text) {
        expected += text;
        expected += '\n';
        vesk_free_string(text);
    };
    keep(vesk_start(nav, "{\"from\":[13.4,52.5],\"stops\":[{\"id\":\"a\",\"at\":[13.41,52.5]}]}"));
    keep(vesk_route_answer(nav, 1, "not json at all"));
    keep(vesk_start(nav, "{\"from\":[13.4,52.5],\"stops\":[{\"id\":\"a\",\"at\":[13.41,52.5]}]}"));
    keep(vesk_route_answer(nav, 2, "{\"trip\":{\"legs\":[{\"shape\":\"_ajccB_{zpX?_pR\"}]}}"));
    keep(vesk_update(nav, 5000, 13.4, 52.5, std::nan(""), std::nan(""), std::nan("")));
    keep(vesk_motion(nav, 5100, std::nan(""), 0.1, 0.2));
    keep(vesk_tick(nav, 6000));
    keep(vesk_complete_stops(nav, "[\"a\"]"));
    keep(vesk_set_avoid(nav, "[\"tolls\"]"));
    char* lines = vesk_journal_take(nav);
    const fs::path journal = file("j.jsonl", lines);
    vesk_free_string(lines);
    vesk_free(nav);

    const ToolRun r = run("replay '" + journal.string() + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(ToolTest, ParseRoutePrintsTheRouteObjectOrItsError) {
    const ToolRun ok = run("parse-route '" VESK_SOURCE_DIR "/examples/sample-route.json'");
    ASSERT_EQ(ok.code, 0) << ok.err;
    auto route = vesk::json::parse(ok.out);
    ASSERT_TRUE(route.value) << ok.out;
    ASSERT_TRUE(route.value->find("legs") && route.value->find("legs")->as_array());
    EXPECT_EQ(route.value->find("legs")->as_array()->size(), 3u);
    EXPECT_EQ(route.value->find("stops")->as_array()->size(), 3u);

    const ToolRun bad = run("parse-route '" + file("bad.json", "{\"trip\":{}}").string() + "'");
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "{\"error\":\"no legs\"}\n");

    const ToolRun stdin_route = run("parse-route - < '" + file("r.json", "{\"legs\":[]}").string() + "'");
    EXPECT_EQ(stdin_route.code, 0);
    EXPECT_NE(stdin_route.out.find("\"legs\":[]"), std::string::npos);
}

TEST_F(ToolTest, LanguageAsksTheEngine) {
    char* tag = vesk_language_for("de-AT,en-US");
    const std::string expected = std::string(tag) + "\n";
    vesk_free_string(tag);
    const ToolRun r = run("language 'de-AT,en-US'");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, expected);
}

TEST_F(ToolTest, ExitCodesAndHelp) {
    struct Case {
        std::string args;
        int code;
        std::string in_out;  // expected in standard output
        std::string in_err;  // expected in standard error
    };
    const std::vector<Case> cases = {
        {"", 2, "", "usage: vesk"},
        {"--help", 0, "usage: vesk <command>", ""},
        {"fly", 2, "", "unknown command 'fly'"},
        {"demo --help", 0, "usage: vesk demo", ""},
        {"demo --fast", 2, "", "usage: vesk demo"},
        {"demo --journal", 2, "", "without a value"},
        {"demo --seed x", 2, "", "--seed wants a number"},
        {"replay --help", 0, "usage: vesk replay", ""},
        {"replay", 2, "", "usage: vesk replay"},
        {"replay a b", 2, "", "usage: vesk replay"},
        {"replay /nonexistent/journal", 1, "", "cannot read /nonexistent/journal"},
        {"parse-route -h", 0, "usage: vesk parse-route", ""},
        {"parse-route", 2, "", "usage: vesk parse-route"},
        {"parse-route /nonexistent/route", 1, "", "cannot read"},
        {"language --help", 0, "usage: vesk language", ""},
        {"language", 2, "", "usage: vesk language"},
        {"--version", 0, "0.2.10", ""},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.args << ": " << r.out;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST_F(ToolTest, DemoReportsAJournalItCannotWrite) {
    const ToolRun r = run("demo --journal /nonexistent/dir/j.jsonl");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write /nonexistent/dir/j.jsonl"), std::string::npos) << r.err;
}

}  // namespace
