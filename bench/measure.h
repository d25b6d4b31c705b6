// Timing and process helpers the benchmark programs share: medians, the CPU
// time of this thread, and running this same program again as a child.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace vesk::bench {

inline std::uint64_t median(std::vector<std::uint64_t> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

inline double median_of(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

inline std::uint64_t ns_since(std::chrono::steady_clock::time_point t0) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}

// CPU time of this thread: other processes on the machine do not count.
inline double cpu_now_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Runs this program again with `arguments` (already quoted for the shell) and
// returns the key=value pairs it prints, separated by spaces or lines.
inline std::map<std::string, std::string> run_self(const std::string& arguments) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::map<std::string, std::string> out;
    if (n <= 0) return out;
    self[n] = '\0';
    const std::string command = std::string("'") + self + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[8192];
    std::string all;
    while (std::fgets(line, sizeof line, pipe)) all += line;
    pclose(pipe);
    std::size_t i = 0;
    while (i < all.size()) {
        const std::size_t space = all.find_first_of(" \n", i);
        const std::string item = all.substr(i, space == std::string::npos ? std::string::npos : space - i);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
        if (space == std::string::npos) break;
        i = space + 1;
    }
    return out;
}

}  // namespace vesk::bench
