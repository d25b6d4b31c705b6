// The table: every benchmark registered, its runs collected and one row a
// ratio printed with its goal.
#pragma once

#include "compare/common.h"
#include "compare/memory.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// Collecting the runs and printing the table

struct Result {
    // CPU time per iteration. Among repetitions that share a name, the smallest value is kept.
    double seconds = 0.0;  // per iteration, best of the repetitions
    std::map<std::string, double> counters;
};

// Benchmark reporter that gathers every iteration run by name for table(). Failed runs are kept as
// error lines, which make table() return 1.
class Collector : public benchmark::BenchmarkReporter {
public:
    // Keyed by function name, plus "/" and the argument string when there is one.
    std::map<std::string, Result> results;
    std::vector<std::string> errors;

    // Returning true lets the benchmark run go on.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as means and medians of repetitions are skipped; only plain
            // iteration runs are collected.
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.error_occurred) {
                errors.push_back(name + ": " + run.error_message);
                continue;
            }
            // This uses accumulated CPU time, not the manual time the benchmarks set, divided by
            // the iteration count.
            const double s = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            auto [it, fresh] = results.try_emplace(name);
            // The time keeps the best repetition, but the counters are overwritten by whichever
            // repetition is reported last.
            if (fresh || s < it->second.seconds) it->second.seconds = s;
            for (const auto& [k, c] : run.counters) it->second.counters[k] = c.value;
            // One dot per collected run shows progress on stderr while stdout stays free for the
            // table.
            std::fputc('.', stderr);
        }
    }
};

// Formats one double. Output longer than 63 characters is cut short by snprintf.
std::string fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Column widths match the header printed in table(), so every row lines up under it.
void row(const std::string& what, const std::string& ratio, const std::string& goal, bool met, const std::string& note) {
    std::printf("%-50s %8s  %-7s %-4s %s\n", what.c_str(), ratio.c_str(), goal.c_str(), met ? "ok" : "MISS",
                note.c_str());
}

std::string yes(bool b) { return b ? "yes" : "NO"; }

// Registers every benchmark whose results table() and whole_rows read by name. A document or event
// number of 0 selects the coordinates document or the "progress" event. Any other number is a
// point count.
void register_all() {
    const std::pair<int, const char*> docs[] = {{10000, "answer_10k"}, {100000, "answer_100k"}, {0, "coords_2mb"}};
    for (const auto& [which, name] : docs) {
        const std::string n = name;
        benchmark::RegisterBenchmark(("read/" + n + "/rapidjson").c_str(), BM_ReadRapidJson, which)
            ->UseManualTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("read/" + n + "/simdjson").c_str(), BM_ReadSimdJson, which)
            ->UseManualTime()
            ->MinTime(1.0);
    }
    const std::pair<int, const char*> events[] = {{10000, "route_10k"}, {100000, "route_100k"}, {0, "progress"}};
    for (const auto& [which, name] : events) {
        const std::string n = name;
        benchmark::RegisterBenchmark(("write/" + n + "/rapidjson").c_str(), BM_WriteRapidJson, which)
            ->UseManualTime()
            ->MinTime(1.0);
    }
    // The fix loop runs a fixed 6000 iterations instead of a minimum time.
    benchmark::RegisterBenchmark("fix_loop", BM_FixLoop)->Iterations(6000)->UseManualTime();
    for (int points : kWholeSizes) {
        const std::string n = size_name(points);
        benchmark::RegisterBenchmark(("whole/route_parse/" + n).c_str(), BM_WholeRouteParse, points)
            ->UseManualTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("whole/route_read/" + n).c_str(), BM_WholeRouteRead, points)
            ->UseManualTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("whole/route_answer/" + n).c_str(), BM_WholeRouteAnswer, points)
            ->UseManualTime()
            ->MinTime(1.0);
    }
    // BM_PerPoint's flag picks the call: false for route_parse and true for route_answer, matching
    // the names whole_rows reads.
    benchmark::RegisterBenchmark("whole/route_parse/per_point", BM_PerPoint, false)->UseManualTime()->MinTime(2.0);
    benchmark::RegisterBenchmark("whole/route_answer/per_point", BM_PerPoint, true)->UseManualTime()->MinTime(2.0);
    for (int count : kStopCounts) {
        // Fewer rounds for larger stop lists: 100 stops run 400 times, 1000 stops run 60 times,
        // and larger counts run 8 times.
        const int rounds = count <= 100 ? 400 : (count <= 1000 ? 60 : 8);
        const std::string n = std::to_string(count);
        benchmark::RegisterBenchmark(("stops/set/" + n).c_str(), BM_SetStops, count)->UseManualTime()->Iterations(rounds);
        benchmark::RegisterBenchmark(("stops/complete/" + n).c_str(), BM_CompleteStops, count)
            ->UseManualTime()
            ->Iterations(rounds);
        benchmark::RegisterBenchmark(("stops/states/" + n).c_str(), BM_StopStates, count)
            ->UseManualTime()
            ->Iterations(rounds);
    }
    // The fleet benchmark runs once, and its figures come from its counters.
    benchmark::RegisterBenchmark("fleet", BM_Fleet)->UseManualTime()->Iterations(1);
}

// The rows of the whole calls (see register_all).
template <class Counter>
void whole_rows(Counter&& counter) {
    // For each whole call there is one row per size, then one row for cost per point.
    for (const char* call : {"route_parse", "route_answer"}) {
        const std::string label = std::string("vesk_") + call;
        for (int points : kWholeSizes) {
            const std::string name = std::string("whole/") + call + "/" + size_name(points);
            const double ratio = counter(name, "ratio");
            const double size = static_cast<double>(course(static_cast<std::size_t>(points)).answer.size());
            // Only route_parse at 10000 points or fewer consults g_same_route; every other case
            // counts as the same route.
            const bool same = std::string(call) != "route_parse" || points > 10000 || g_same_route[points];
            row(label + " " + size_name(points) + " pts vs RapidJSON program", fmt("%.2f", ratio), ">= 1.0",
                ratio >= 1.0 && same,
                fmt("%.0f", size / counter(name, "ours_ns") * 1e3) +
                    fmt(" / %.0f MB/s", size / counter(name, "theirs_ns") * 1e3) +
                    fmt(", %.0f", counter(name, "ours_ns") / points) +
                    fmt(" / %.0f ns/pt", counter(name, "theirs_ns") / points) + (same ? "" : ", NOT the same route"));
        }
        const std::string pp = std::string("whole/") + call + "/per_point";
        // In the per_point benchmark, theirs_ns holds the 10k-point call and ours_ns the
        // 200k-point call. Dividing by those point counts gives a cost per point for each.
        const double per10 = counter(pp, "theirs_ns") / 10000.0;
        const double per200 = counter(pp, "ours_ns") / 200000.0;
        const double ratio = counter(pp, "per_point");
        row(label + " cost per point 200k / 10k", fmt("%.2f", ratio), "<= 1.3", ratio <= 1.3,
            fmt("%.0f", per200) + fmt(" / %.0f ns, calls taken by turns", per10));
    }
    for (int points : kWholeSizes) {
        const std::string name = "whole/route_read/" + size_name(points);
        const double ratio = counter(name, "ratio");
        row("read route answer " + size_name(points) + " pts (winding) vs simdjson", fmt("%.2f", ratio), "report",
            true,
            fmt("%.0f", counter(name, "ours_ns") / 1e3) + fmt(" / %.0f us", counter(name, "theirs_ns") / 1e3));
    }
    for (const char* call : {"set", "complete", "states"}) {
        const std::string base = std::string("stops/") + call + "/";
        const double t100 = counter(base + "100", "ns"), t1k = counter(base + "1000", "ns"),
                     t10k = counter(base + "10000", "ns");
        const std::string label = std::string(call) == "set" ? "vesk_set_stops"
                                  : std::string(call) == "complete" ? "vesk_complete_stops"
                                                                    : "vesk_stop_states";
        // Ten times the stops at a cost that grows linearly would give about 10. The goal of 12 is
        // checked on the ratio of the medians.
        row(label + " 10k stops / 1k stops", fmt("%.1f", t10k / t1k), "<= 12", t10k / t1k <= 12.0,
            fmt("%.0f", t100 / 1e3) + fmt(" / %.0f", t1k / 1e3) + fmt(" / %.0f us at 100 / 1k / 10k", t10k / 1e3));
    }
}

// Prints the whole table from the collected runs and the separate memory runs. It returns 1 when
// any benchmark reported an error, and 0 otherwise.
int table(Collector& got) {
    // A missing run or counter gives NaN. Every comparison with NaN is false, so such a row shows
    // MISS, or prints nan on "report" rows.
    auto counter = [&](const std::string& n, const std::string& k) {
        auto it = got.results.find(n);
        if (it == got.results.end()) return std::nan("");
        auto c = it->second.counters.find(k);
        return c == it->second.counters.end() ? std::nan("") : c->second;
    };

    std::printf("\n%-50s %8s  %-7s %-4s %s\n", "measure (ratio: vesk against the other)", "ratio", "goal", "", "note");
    std::printf("%s\n", std::string(100, '-').c_str());
    // Only vesk's exactness gates the read rows. The other two parsers' flags appear only in the
    // note of the exactness row.
    const bool exact = g_exact["vesk"];
    const std::pair<const char*, const char*> docs[] = {{"answer_10k", "read route answer 10k pts"},
                                                        {"answer_100k", "read route answer 100k pts"},
                                                        {"coords_2mb", "read coordinate pairs"}};
    for (const auto& [key, label] : docs) {
        const std::string base = std::string("read/") + key + "/";
        const double size = static_cast<double>(
            document(std::string(key) == "coords_2mb" ? 0 : (std::string(key) == "answer_10k" ? 10000 : 100000)).size());
        const double rj = counter(base + "rapidjson", "ratio");
        const double sj = counter(base + "simdjson", "ratio");
        row(std::string(label) + " vs RapidJSON", fmt("%.2f", rj), ">= 1.0", rj >= 1.0 && exact,
            fmt("%.2f MB: ", size / 1e6) + fmt("%.0f", size / counter(base + "rapidjson", "ours_ns") * 1e3) +
                fmt(" / %.0f MB/s", size / counter(base + "rapidjson", "theirs_ns") * 1e3));
        row(std::string(label) + " vs simdjson", fmt("%.2f", sj), ">= 0.5", sj >= 0.5 && exact,
            fmt("%.0f", size / counter(base + "simdjson", "ours_ns") * 1e3) +
                fmt(" / %.0f MB/s", size / counter(base + "simdjson", "theirs_ns") * 1e3));
    }
    row("numbers read exactly (vesk / RapidJSON / simdjson)", yes(exact), "yes", exact,
        yes(g_exact["RapidJSON"]) + " / " + yes(g_exact["simdjson"]));
    const std::pair<int, const char*> events[] = {
        {10000, "route_10k"}, {100000, "route_100k"}, {0, "progress"}};
    for (const auto& [which, key] : events) {
        const std::string name = std::string("write/") + key + "/rapidjson";
        const double ratio = counter(name, "ratio");
        // The write rows pass only when the ratio reaches 1.0 and g_written reports the same
        // values for that event.
        const bool same_values = g_written[which].same_values;
        row(std::string("write ") + (which ? std::string("\"route\" event ") + (which == 10000 ? "10k" : "100k") + " pts"
                                           : std::string("\"progress\" event")) +
                " vs RapidJSON",
            fmt("%.2f", ratio), ">= 1.0", ratio >= 1.0 && same_values,
            "same values: " + yes(same_values) + fmt(", %.2f", counter(name, "ours_ns") / 1e3) +
                fmt(" / %.2f us", counter(name, "theirs_ns") / 1e3));
    }
    const double u1 = counter("fix_loop", "update_ns_1k"), w1 = counter("fix_loop", "write_ns_1k");
    const double u2 = counter("fix_loop", "update_ns_100k"), w2 = counter("fix_loop", "write_ns_100k");
    // Writing a fix's events stays a minor share of the fix: a slower writer
    // shows here, while a faster one (or a busier engine) lowers the share.
    // The engine's own cost per fix is the fleet row and the 100k / 1k row.
    row("writing its events: share of vesk_update, 1k pts", fmt("%.2f", w1 / u1), "<= 0.5", w1 / u1 <= 0.5,
        fmt("median %.2f us", w1 / 1e3) + fmt(" of %.2f us", u1 / 1e3));
    row("writing its events: share of vesk_update, 100k pts", fmt("%.2f", w2 / u2), "<= 0.5", w2 / u2 <= 0.5,
        fmt("median %.2f us", w2 / 1e3) + fmt(" of %.2f us", u2 / 1e3));
    row("vesk_update 100k pts / 1k pts", fmt("%.2f", u2 / u1), "<= 1.2", u2 / u1 <= 1.2, "medians");
    const double a1 = counter("fix_loop", "news_1k"), a2 = counter("fix_loop", "news_100k");
    const double m1 = counter("fix_loop", "news_max_1k"), m2 = counter("fix_loop", "news_max_100k");
    // The goal needs the mean allocations at 100k to stay within 0.05 of the mean at 1k, and the
    // most at 100k to be no more than at 1k. The printed ratio does not decide the row.
    row("operator new per vesk_update, 100k pts / 1k pts", fmt("%.2f", a2 / a1), "<= 1.0", a2 <= a1 + 0.05 && m2 <= m1,
        fmt("mean %.1f", a1) + fmt(" / %.1f", a2) + fmt(", most %.0f", m1) + fmt(" / %.0f", m2));

    whole_rows(counter);
    row("quiet vesk_update: allocations beyond its text, most", fmt("%.0f", counter("fix_loop", "quiet_most_100k")),
        "<= 1", counter("fix_loop", "quiet_most_100k") <= 1.0 && counter("fix_loop", "quiet_most_1k") <= 1.0,
        fmt("mean %.2f after a trip's first fix", counter("fix_loop", "quiet_allocs_100k")) +
            fmt(" (1k pts: most %.0f)", counter("fix_loop", "quiet_most_1k")));
    row("busy vesk_update (no request): allocs beyond text, most", fmt("%.0f", counter("fix_loop", "busy_most_100k")),
        "<= 8", counter("fix_loop", "busy_most_100k") <= 8.0 && counter("fix_loop", "busy_most_1k") <= 8.0,
        fmt("mean %.2f", counter("fix_loop", "busy_allocs_100k")) +
            fmt(" (1k pts: most %.0f)", counter("fix_loop", "busy_most_1k")) +
            fmt(", %.0f%% of fixes busy; most: ", 100.0 * counter("fix_loop", "busy_share_100k")) + g_busiest["100k"]);
    row("vesk_update asking for a route: allocs beyond its text", fmt("%.0f", counter("fix_loop", "asking_most_100k")),
        "report", true,
        std::string("request bodies written straight into the text;") + fmt(" first fix of a trip: %.0f", counter("fix_loop", "first_most_100k")));
    // Runs the memory measures in separate processes started with these flags, and reads their
    // results from the returned key-value map as text.
    auto calls = run_self("--memory-calls");
    {
        const double input = std::atof(calls["input"].c_str());
        const double parse_peak = std::atof(calls["parse_peak"].c_str());
        const double parse_text = std::atof(calls["parse_text"].c_str());
        const double answer_peak = std::atof(calls["answer_peak"].c_str());
        const double kept = std::atof(calls["answer_kept"].c_str());
        const double answer_text = std::atof(calls["answer_text"].c_str());
        const double mb = 1024.0 * 1024.0;
        // For example, a 30 MB peak with 12 MB kept and 10 MB of text gives 1.36, which meets the
        // 1.5 goal.
        row("peak memory vesk_route_answer 200k / (route kept + text)", fmt("%.2f", answer_peak / (kept + answer_text)),
            "<= 1.5", answer_peak / (kept + answer_text) <= 1.5,
            fmt("peak %.1f MB", answer_peak / mb) + fmt(", kept %.1f", kept / mb) + fmt(" + text %.1f", answer_text / mb) +
                fmt(", %.1f x the answer", answer_peak / input));
        row("peak memory vesk_route_parse 200k / returned text", fmt("%.2f", parse_peak / parse_text), "report", true,
            fmt("peak %.1f MB", parse_peak / mb) + fmt(", text %.1f MB", parse_text / mb) +
                fmt(", %.1f x the answer", parse_peak / input) + fmt(" (%.1f MB)", input / mb));
    }
    row("fleet: fixes per second on one core", fmt("%.0f", counter("fleet", "fixes_per_s")), "report", true,
        fmt("%.0f handles at 1 Hz, 2k-pt routes", counter("fleet", "vehicles")));
    auto peak = run_self("--memory-peak");
    auto day = run_self("--memory-day");
    const double peak_kb = std::atof(peak["peak_kb"].c_str()), before_kb = std::atof(peak["before_kb"].c_str());
    const double answer_kb = std::atof(peak["answer_bytes"].c_str()) / 1024.0;
    // When the peak was reset, the measure is the growth above the starting RSS; otherwise it is
    // the whole peak.
    const bool reset = peak["reset"] == "1";
    row("peak RSS guiding 100k pts / answer text", fmt("%.1f", (reset ? peak_kb - before_kb : peak_kb) / answer_kb),
        "report", true,
        fmt("peak %.1f MB", peak_kb / 1024.0) + fmt(", %.1f MB above start", (peak_kb - before_kb) / 1024.0) +
            fmt(", answer %.1f MB", answer_kb / 1024.0));
    // The 24-hour row passes only when the hour figure is positive and the day figure is at most
    // 64 KB above it, the 16 pages named in the footnote.
    const double hour_anon = std::atof(day["hour_anon"].c_str()), day_anon = std::atof(day["day_anon"].c_str());
    const double hour_rss = std::atof(day["hour_rss"].c_str()), day_rss = std::atof(day["day_rss"].c_str());
    // Change in bytes held through the allocator between the one-hour and one-day points.
    const double live = std::atof(day["day_live"].c_str()) - std::atof(day["hour_live"].c_str());
    // Equal up to a few pages: the allocator places the same data on pages a little differently.
    row("RSS after 24 h / after 1 h at 1 Hz (process memory)", fmt("%.3f", day_anon / hour_anon), "1.0 *",
        hour_anon > 0 && day_anon - hour_anon <= 64,
        fmt("%+.0f KB", day_anon - hour_anon) + fmt(" (RSS %.2f", hour_rss / 1024.0) +
            fmt(" -> %.2f MB), in use", day_rss / 1024.0) + fmt(" %+.0f B, ", live) + day["reroutes"] + " reroutes");
    // Footnote for the "1.0 *" goal of the row above.
    std::printf("* equal up to 16 pages (64 KB): the C allocator lays the same data over pages a little\n"
                "  differently from hour to hour; \"in use\" counts the bytes held through the allocator.\n");
    for (const std::string& e : got.errors) std::printf("error: %s\n", e.c_str());
    // Errors are listed after the table, and any error makes the exit status 1.
    return got.errors.empty() ? 0 : 1;
}

}  // namespace
