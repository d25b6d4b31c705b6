/*
 * Small helpers shared by the vesk command. They turn texts returned by the library into owned
 * strings, and read whole files or standard input. They look up numbers, strings and nested
 * members in JSON values with fallbacks, and format clock, distance and duration text. They also
 * open and close output files, reporting failures on standard error.
 */
#include "vesk/common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "vesk.h"
#include "vesk/picture/drive_picture.h"
#include "vesk/picture/drive_record.h"

namespace vesk::tool {

std::string take(char* text) {
    // A null text gives an empty string; the copy is made before the library frees its buffer.
    std::string out = text ? text : "";
    vesk_free_string(text);
    return out;
}

std::optional<std::string> read_file(const std::string& path) {
    if (path == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        return all.str();
    }
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened gives nullopt, while an empty file gives an empty string.
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

double num_or(const Value* v, double fallback) {
    if (v) {
        if (auto d = v->as_f64()) return *d;
    }
    return fallback;
}

std::string str_or(const Value* v, std::string fallback) {
    if (v && v->as_string()) return *v->as_string();
    return fallback;
}

const Value* path_of(const Value& v, std::initializer_list<std::string_view> keys) {
    const Value* at = &v;
    for (std::string_view k : keys) {
        // Each key descends one level and a missing key at any level gives null; an empty key list
        // gives `v` itself.
        at = at->find(k);
        if (!at) return nullptr;
    }
    return at;
}

std::string fmt(const char* format, double a) {
    char buf[64];
    // Output longer than 63 characters is cut short by snprintf.
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

std::string clock_text(std::int64_t ms) {
    // Negative times count as zero and minutes are not capped: 125400 ms gives 125 s and "02:05",
    // 3600000 ms gives "60:00".
    const long long s = std::max<long long>(ms, 0) / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", s / 60, s % 60);
    return buf;
}

std::string distance_text(double m) {
    if (!std::isfinite(m)) return "?";
    // 1234 m gives "1.2 km"; 999.6 m stays below the test and prints as "1000 m".
    if (m >= 1000.0) return fmt("%.1f km", m / 1000.0);
    return fmt("%.0f m", m);
}

std::string duration_text(double s) {
    if (!std::isfinite(s) || s < 0) return "?";
    // Rounding comes before the choice of form: 59.6 s becomes 60 and "1 min 00 s", while 59.4 s
    // gives "59 s".
    const long long whole = std::llround(s);
    char buf[32];
    if (whole >= 60) std::snprintf(buf, sizeof buf, "%lld min %02lld s", whole / 60, whole % 60);
    else std::snprintf(buf, sizeof buf, "%lld s", whole);
    return buf;
}

// round_to(37, 5) is round(7.4) * 5 = 35.
double round_to(double v, double step) { return std::round(v / step) * step; }

bool open_to_write(std::ofstream& out, const std::string& path, const char* who) {
    out.open(path, std::ios::binary | std::ios::trunc);
    if (out) return true;
    std::cerr << who << ": cannot write " << path << "\n";
    return false;
}

bool close_written(std::ofstream& out, const std::string& path, const char* who) {
    out.close();
    // Closing flushes the buffer, so a write that failed only at the flush still shows here.
    if (out) return true;
    std::cerr << who << ": cannot write " << path << "\n";
    return false;
}

bool write_picture(std::ofstream& out, const picture::Recorder& drive, const char* who, const std::string& path) {
    // A failure while streaming the SVG leaves the stream failed, which close_written then
    // reports.
    out << picture::draw_svg(drive.drive());
    return close_written(out, path, who);
}

}  // namespace vesk::tool
