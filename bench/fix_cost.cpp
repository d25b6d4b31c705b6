// The cost of one fix through the C interface, for comparison with the same
// fixes through a binding (bindings/kotlin/bench): replays a journal (as
// `vesk demo --journal` writes it) ROUNDS times on fresh engines and times
// only the vesk_update calls, text freed included. Prints the best round's
// nanoseconds per fix, then the fixes per round.
//   build-bench/fix_cost JOURNAL [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"

namespace {

using vesk::json::Value;

// Turns a JSON field into a double: an absent field, null, or a value that as_f64 cannot read all
// become NaN, and that NaN is passed on to the engine.
double measure(const Value* v) {
    if (!v || v->is_null()) return std::nan("");
    return v->as_f64().value_or(std::nan(""));
}

// Serializes a field back to JSON text for the C calls that take a text; an absent field gives an
// empty string.
std::string text_of(const Value* v) { return v ? vesk::json::to_string(*v) : std::string(); }

// One round: every call of the journal on a fresh engine; gives the time in vesk_update.
double round_ns(const std::vector<Value>& lines, std::size_t& fixes) {
    using clock = std::chrono::steady_clock;
    // The engine is made lazily. The first line without a "call" supplies its options; if a call
    // comes first, the engine is made with no options.
    VeskController* nav = nullptr;
    double spent = 0.0;
    fixes = 0;
    for (const Value& v : lines) {
        const Value* call = v.find("call");
        if (!call) {
            // Only the first line without a call counts; later ones are skipped once the engine
            // exists.
            if (!nav) nav = vesk_new(text_of(v.find("options")).c_str());
            continue;
        }
        if (!nav) nav = vesk_new(nullptr);
        const std::string& name = *call->as_string();
        char* out = nullptr;
        if (name == "fix") {
            const Value* at = v.find("at");
            const std::int64_t time = v.find("time")->as_i64().value_or(0);
            const double lng = measure(at->find("lng")), lat = measure(at->find("lat"));
            const double speed = measure(v.find("speed")), course = measure(v.find("course"));
            const double accuracy = measure(v.find("accuracy"));
            // Only vesk_update and the freeing of its text are timed, so reading the fields stays
            // outside the figure.
            const auto begin = clock::now();
            vesk_free_string(vesk_update(nav, time, lng, lat, speed, course, accuracy));
            spent += std::chrono::duration<double, std::nano>(clock::now() - begin).count();
            ++fixes;
            continue;
        }
        if (name == "tick") out = vesk_tick(nav, v.find("time_ms")->as_i64().value_or(0));
        else if (name == "motion") {
            const auto& m = *v.find("m")->as_array();
            // "m" is read by position: a time, then three numbers.
            out = vesk_motion(nav, m[0].as_i64().value_or(0), measure(&m[1]), measure(&m[2]), measure(&m[3]));
        } else if (name == "start") out = vesk_start(nav, text_of(v.find("params")).c_str());
        else if (name == "start_free_drive") out = vesk_start_free_drive(nav, text_of(v.find("params")).c_str());
        else if (name == "route_answer" || name == "match_answer") {
            const std::uint64_t id = v.find("id")->as_u64().value_or(0);
            const std::string answer = text_of(v.find("answer"));
            out = name == "route_answer" ? vesk_route_answer(nav, id, answer.c_str())
                                         : vesk_match_answer(nav, id, answer.c_str());
        } else if (name == "route_failed") out = vesk_route_failed(nav, v.find("id")->as_u64().value_or(0));
        else if (name == "match_failed") out = vesk_match_failed(nav, v.find("id")->as_u64().value_or(0));
        else if (name == "stop") out = vesk_stop(nav);
        // The texts of the other calls are freed outside the timed span.
        vesk_free_string(out);
    }
    // Each round frees its engine, so the next round replays the journal from a new one.
    vesk_free(nav);
    return spent;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fix_cost JOURNAL [ROUNDS]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::vector<Value> lines;
    // Blank lines are skipped. A file that cannot be read gives no lines, so the run ends as "no
    // fixes".
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        auto parsed = vesk::json::parse(line);
        // One line that fails to parse stops the whole run and prints the parser's error.
        if (!parsed.value) {
            std::fprintf(stderr, "fix_cost: %s\n", parsed.error.c_str());
            return 1;
        }
        lines.push_back(std::move(*parsed.value));
    }
    // ROUNDS defaults to 30. Zero, negative or non-numeric input, which atoi reads as 0 or less,
    // becomes 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    double best = std::numeric_limits<double>::infinity();
    std::size_t fixes = 0;
    // The best round is the one with the least total time. Every round sets fixes again from the
    // same journal, so the count stays the same.
    for (int r = 0; r < rounds; ++r) best = std::min(best, round_ns(lines, fixes));
    if (fixes == 0) {
        std::fprintf(stderr, "fix_cost: no fixes in the journal\n");
        return 1;
    }
    // For example, a best round of 3,000,000 ns over 1500 fixes prints "2000 1500".
    std::printf("%.0f %zu\n", best / static_cast<double>(fixes), fixes);
    return 0;
}
