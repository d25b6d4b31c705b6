// The large calls as a host meets them: vesk_route_parse and
// vesk_route_answer on answers from 1k to 200k shape points, each size in a
// fresh process that loads libvesk.so with dlopen, keeps the C library's own
// malloc and free untouched and frees every returned text with
// vesk_free_string, and makes that one call again and again; against the same
// job done with RapidJSON in processes of its own. Two answer shapes: the winding course of
// the other benchmarks and answers shaped like a real service's
// (service_answer.h).
//
// The fleet: 1000 handles at 1 Hz on 2k-point routes, fixes per second on one
// core; given two libraries (a base build and this one), their fleets take
// minutes by turns in one process and the ratio is the median of the pairs.
//
//   host_calls LIBRARY                       the table (bench/run runs it)
//   host_calls LIBRARY --child KIND N CALL   one call on one size, in the process it runs in
//   host_calls --fleet LIBRARY [LIBRARY2] [MINUTES]
//                                            the fleet (for callgrind: one library, a few minutes)
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fixtures/trip.h"
#include "fleet_drive.h"
#include "measure.h"
#include "rapidjson_route.h"
#include "service_answer.h"
#include "winding_course.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

constexpr int kSizes[] = {1000, 10000, 50000, 100000, 200000};
constexpr const char* kKinds[] = {"service", "winding"};
// Calls per process: enough for a steady median, about 0.6 s of CPU at 200k.
constexpr double kBudgetNs = 0.6e9;
constexpr int kMinRounds = 5;
constexpr int kMaxRounds = 400;

// The C interface, from the loaded library only.
struct Library {
    void* so = nullptr;
    void* (*create)(const char*) = nullptr;
    void (*destroy)(void*) = nullptr;
    char* (*start)(void*, const char*) = nullptr;
    char* (*route_answer)(void*, std::uint64_t, const char*) = nullptr;
    char* (*route_parse)(const char*) = nullptr;
    void (*free_string)(char*) = nullptr;
    char* (*update)(void*, std::int64_t, double, double, double, double, double) = nullptr;

    template <class F>
    void bind(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(so, name));
        if (f == nullptr) {
            std::fprintf(stderr, "host_calls: %s missing: %s\n", name, dlerror());
            std::exit(2);
        }
    }
    explicit Library(const char* path) {
        so = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) {
            std::fprintf(stderr, "host_calls: %s\n", dlerror());
            std::exit(2);
        }
        bind(create, "vesk_new");
        bind(destroy, "vesk_free");
        bind(start, "vesk_start");
        bind(route_answer, "vesk_route_answer");
        bind(route_parse, "vesk_route_parse");
        bind(free_string, "vesk_free_string");
        bind(update, "vesk_update");
    }
};

// Minor page faults of this process so far: fresh memory touched for the first time.
double page_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_minflt);
}

void append_number(std::string& out, double d) {
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

std::string start_text(const std::vector<LngLat>& shape) {
    std::string s = "{\"from\":[";
    append_number(s, shape.front().lng);
    s += ',';
    append_number(s, shape.front().lat);
    s += "],\"stops\":[{\"id\":\"end\",\"at\":[";
    append_number(s, shape.back().lng);
    s += ',';
    append_number(s, shape.back().lat);
    return s + "]}]}";
}

// The id of the "need_route" event in a returned array (its first member).
std::uint64_t need_route_id(const char* events) {
    const char* at = std::strstr(events, "{\"id\":");
    if (at == nullptr) {
        std::fprintf(stderr, "host_calls: no route asked for: %.200s\n", events);
        std::exit(2);
    }
    return std::strtoull(at + 6, nullptr, 10);
}

// Starts the trip on `handle` (letting the last route go); the id of the route it asks for.
std::uint64_t start_trip(const Library& lib, void* handle, const std::string& start) {
    char* started = lib.start(handle, start.c_str());
    const std::uint64_t id = need_route_id(started);
    lib.free_string(started);
    return id;
}

// Both route objects read back to the same value (RapidJSON compares numbers exactly).
bool same_route(const char* ours, const char* theirs) {
    rapidjson::Document a, b;
    a.Parse<rapidjson::kParseFullPrecisionFlag>(ours);
    b.Parse<rapidjson::kParseFullPrecisionFlag>(theirs);
    return !a.HasParseError() && !b.HasParseError() && a == b && !a.HasMember("error");
}

std::string answer_text(std::string_view kind, std::size_t points) {
    return kind == "service" ? service_answer(points) : test::route_answer({winding_leg(winding_shape(points))});
}

// One call again and again in this process, as a host that makes only this
// call: "parse", "answer" (each after an untimed vesk_start), "rj_parse",
// "rj_answer" (the RapidJSON program; the library is not even loaded), or
// "check" (both route objects compared once).
int child(const char* library, std::string_view kind, int points, std::string_view call) {
    const auto n = static_cast<std::size_t>(points);
    const std::string answer = answer_text(kind, n);
    const std::string start = start_text(winding_shape(n));
    const bool ours = call == "parse" || call == "answer" || call == "check";
    std::unique_ptr<Library> lib = ours ? std::make_unique<Library>(library) : nullptr;
    if (call == "check") {
        char* mine = lib->route_parse(answer.c_str());
        char* theirs = rj::rj_route_parse(answer);
        std::printf("same=%d\n", same_route(mine, theirs) ? 1 : 0);
        lib->free_string(mine);
        std::free(theirs);
        return 0;
    }
    void* handle = call == "answer" ? lib->create(nullptr) : nullptr;
    std::vector<double> ns, faults;
    double spent = 0.0;
    for (int round = 0; round < kMaxRounds && (round < kMinRounds || spent < kBudgetNs); ++round) {
        std::uint64_t id = 0;
        if (handle) id = start_trip(*lib, handle, start);
        const double f0 = page_faults();
        const double t0 = cpu_now_ns();
        if (call == "parse") {
            lib->free_string(lib->route_parse(answer.c_str()));
        } else if (call == "answer") {
            lib->free_string(lib->route_answer(handle, id, answer.c_str()));
        } else if (call == "rj_parse") {
            std::free(rj::rj_route_parse(answer));
        } else {
            std::free(rj::rj_route_answer(answer));
        }
        ns.push_back(cpu_now_ns() - t0);
        faults.push_back(page_faults() - f0);
        spent += ns.back();
    }
    if (handle) lib->destroy(handle);
    std::printf("bytes=%zu rounds=%zu ns=%.0f faults=%.0f\n", answer.size(), ns.size(), median_of(ns),
                median_of(faults));
    return 0;
}

// Runs this program on one size and returns its line of key=value pairs.
std::map<std::string, double> run_child(const char* library, const char* kind, int points, const char* call) {
    std::map<std::string, double> out;
    for (const auto& [key, value] :
         run_self(std::string("'") + library + "' --child " + kind + " " + std::to_string(points) + " " + call))
        out[key] = std::atof(value.c_str());
    return out;
}

// Each call's own processes, RapidJSON's and ours by turns, three times: the
// figure is the median of the processes' medians.
constexpr const char* kCalls[] = {"parse", "rj_parse", "answer", "rj_answer"};
constexpr int kProcessesPerCall = 3;

int table(const char* library) {
    bool all_met = true;
    std::printf("\nwhole calls, each in processes of its own (dlopen, the C library's malloc, every text freed)\n");
    std::printf("%-8s %6s %6s  %-17s %6s  %-17s %6s  %-7s %s\n", "answer", "points", "KB", "route_parse MB/s",
                "ratio", "route_answer MB/s", "ratio", "us/1k", "page faults a call");
    std::printf("%s\n", std::string(110, '-').c_str());
    for (const char* kind : kKinds) {
        std::map<int, double> per_point;
        for (int points : kSizes) {
            std::map<std::string, std::vector<double>> ns, faults;
            double bytes = 0.0;
            for (int rep = 0; rep < kProcessesPerCall; ++rep) {
                for (int c = 0; c < 4; ++c) {
                    const char* call = kCalls[rep % 2 == 0 ? c : 3 - c];
                    auto r = run_child(library, kind, points, call);
                    if (r.count("ns") == 0) continue;
                    ns[call].push_back(r["ns"]);
                    faults[call].push_back(r["faults"]);
                    bytes = r["bytes"];
                }
            }
            const bool same = run_child(library, kind, points, "check")["same"] == 1.0;
            auto m = [&](const char* call, std::map<std::string, std::vector<double>>& from) {
                return median_of(from[call]);
            };
            const double parse_ratio = m("rj_parse", ns) / m("parse", ns);
            const double answer_ratio = m("rj_answer", ns) / m("answer", ns);
            const bool met = parse_ratio >= 1.2 && same;
            all_met = all_met && met;
            per_point[points] = m("answer", ns) / points;
            char parse[64], answer[64];
            std::snprintf(parse, sizeof parse, "%.1f / %.1f", bytes / m("parse", ns) * 1e3,
                          bytes / m("rj_parse", ns) * 1e3);
            std::snprintf(answer, sizeof answer, "%.1f / %.1f", bytes / m("answer", ns) * 1e3,
                          bytes / m("rj_answer", ns) * 1e3);
            std::printf("%-8s %5dk %6.0f  %-17s %6.2f  %-17s %6.2f  %-7.0f %.0f/%.0f, %.0f/%.0f%s%s\n", kind,
                        points / 1000, bytes / 1024.0, parse, parse_ratio, answer, answer_ratio,
                        m("answer", ns) / points, m("parse", faults), m("rj_parse", faults), m("answer", faults),
                        m("rj_answer", faults), met ? "" : "  MISS (goal: route_parse ratio >= 1.2)",
                        same ? "" : ", NOT the same route");
        }
        const double growth = per_point[200000] / per_point[10000];
        const bool met = growth <= 1.15;
        all_met = all_met && met;
        std::printf("%-8s route_answer cost per point 200k / 10k: %.2f (goal <= 1.15)%s\n", kind, growth,
                    met ? "" : "  MISS");
    }
    std::printf("MB/s: vesk / the RapidJSON program (answer bytes a second, CPU time); ratio: RapidJSON's time\n"
                "over ours; us/1k: vesk_route_answer per 1000 points; page faults: vesk / RapidJSON, parse then answer.\n");
    return all_met ? 0 : 1;
}

// ---- the fleet

struct Fleet {
    const Library& lib;
    const std::string& answer;
    const std::string& start;
    std::vector<void*> handles;

    Fleet(const Library& l, const std::string& a, const std::string& s) : lib(l), answer(a), start(s) {
        handles.resize(kFleetVehicles, nullptr);
    }
    ~Fleet() {
        for (void* h : handles) lib.destroy(h);
    }
    // Every vehicle starts its trip again, just after the route was taken.
    void restart() {
        for (void*& h : handles) {
            lib.destroy(h);
            h = lib.create(nullptr);
            lib.free_string(lib.route_answer(h, start_trip(lib, h, start), answer.c_str()));
        }
    }
    // Minute `minute` of the trips: one fix a second for every vehicle in turn.
    std::uint64_t minute(const NavLeg& course, int minute) {
        return drive_fleet_minute(course, handles.size(), minute,
                                  [&](std::size_t v, std::int64_t t, const LegPlace& place, double speed) {
                                      lib.free_string(lib.update(handles[v], t, place.point.lng, place.point.lat,
                                                                 speed, place.bearing, 5.0));
                                  });
    }
};

int fleet(const std::vector<const char*>& libraries, int minutes) {
    const std::vector<LngLat> shape = winding_shape(kFleetPoints);
    const NavLeg course = NavLeg::make(shape, {}, 0.0, 0.0);
    const std::string answer = test::route_answer({winding_leg(shape)});
    const std::string start = start_text(shape);
    std::vector<std::unique_ptr<Library>> libs;
    std::vector<std::unique_ptr<Fleet>> fleets;
    for (const char* path : libraries) {
        libs.push_back(std::make_unique<Library>(path));
        fleets.push_back(std::make_unique<Fleet>(*libs.back(), answer, start));
    }
    if (libs.size() == 2 && libs[0]->so == libs[1]->so) {
        std::fprintf(stderr, "host_calls: the two libraries loaded as one\n");
        return 2;
    }
    std::vector<std::vector<double>> rate(fleets.size());
    std::vector<double> ratio;
    for (int m = 0; m < minutes; ++m) {
        const int on_course = m % kMinutesOnACourse;
        if (on_course == 0)
            for (auto& f : fleets) f->restart();
        std::vector<double> this_minute(fleets.size());
        for (std::size_t k = 0; k < fleets.size(); ++k) {
            // Turns alternate, so that neither library always runs first.
            const std::size_t i = m % 2 == 0 ? k : fleets.size() - 1 - k;
            const double t0 = cpu_now_ns();
            const std::uint64_t fixes = fleets[i]->minute(course, on_course);
            this_minute[i] = static_cast<double>(fixes) / ((cpu_now_ns() - t0) * 1e-9);
            rate[i].push_back(this_minute[i]);
        }
        if (fleets.size() == 2) ratio.push_back(this_minute[1] / this_minute[0]);
    }
    for (std::size_t i = 0; i < fleets.size(); ++i)
        std::printf("fleet %s: %.0f fixes per second on one core (median of %d minutes of %zu handles)\n",
                    libraries[i], median_of(rate[i]), minutes, kFleetVehicles);
    if (fleets.size() == 2) std::printf("fleet second / first: %.2f (median of the minutes' ratios)\n", median_of(ratio));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--fleet") == 0) {
        std::vector<const char*> libraries;
        int minutes = 20;
        for (int i = 2; i < argc; ++i) {
            if (std::strchr(argv[i], '/') != nullptr || std::strstr(argv[i], ".so") != nullptr) libraries.push_back(argv[i]);
            else minutes = std::max(1, std::atoi(argv[i]));
        }
        if (!libraries.empty() && libraries.size() <= 2) return fleet(libraries, minutes);
    }
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: host_calls path/to/libvesk.so [--child service|winding POINTS parse|answer|rj_parse|rj_answer|check]\n"
                             "       host_calls --fleet path/to/libvesk.so [path/to/other/libvesk.so] [MINUTES]\n");
        return 2;
    }
    if (argc == 6 && std::strcmp(argv[2], "--child") == 0) return child(argv[1], argv[3], std::atoi(argv[4]), argv[5]);
    return table(argv[1]);
}
