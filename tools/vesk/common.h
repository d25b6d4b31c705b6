// What every part of the vesk command shares: exit codes, the texts the library
// returns, files, lookups in JSON values and the words of the demo's log.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vesk::picture {
class Recorder;
}

namespace vesk::tool {

using json::Array;
using json::Object;
using json::Value;

constexpr int kOk = 0;
constexpr int kBadInput = 1;
constexpr int kBadUsage = 2;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes a text returned by the library and gives it back at once.
std::string take(char* text);

// A whole file, or standard input for "-".
std::optional<std::string> read_file(const std::string& path);

double num_or(const Value* v, double fallback);
std::string str_or(const Value* v, std::string fallback = {});
const Value* path_of(const Value& v, std::initializer_list<std::string_view> keys);

std::string fmt(const char* format, double a);
// The drive's own clock, minutes and seconds from its first time.
std::string clock_text(std::int64_t ms);
std::string distance_text(double m);
std::string duration_text(double s);

double round_to(double v, double step);

// Opens `path` to be written from its start; when it cannot, says so on
// standard error in the name of `who` ("vesk demo") and gives false.
bool open_to_write(std::ofstream& out, const std::string& path, const char* who);
// Closes a file that was written, telling as above when the writing failed.
bool close_written(std::ofstream& out, const std::string& path, const char* who);

// Writes the picture of a recorded drive into its file, opened before the drive
// so that a path that cannot be written is told at once.
bool write_picture(std::ofstream& out, const picture::Recorder& drive, const char* who, const std::string& path);

}  // namespace vesk::tool
