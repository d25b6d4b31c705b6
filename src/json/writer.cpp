#include "json/writer.h"

namespace vesk::json {
void write_f64(std::string&, double) {}
void write_string(std::string&, std::string_view) {}
void write_value(std::string&, const Value&) {}
void Writer::separate() {}
Writer& Writer::begin_object() { return *this; }
Writer& Writer::end_object() { return *this; }
Writer& Writer::begin_array() { return *this; }
Writer& Writer::end_array() { return *this; }
Writer& Writer::key(std::string_view) { return *this; }
Writer& Writer::null() { return *this; }
Writer& Writer::boolean(bool) { return *this; }
Writer& Writer::i64(std::int64_t) { return *this; }
Writer& Writer::u64(std::uint64_t) { return *this; }
Writer& Writer::f64(double) { return *this; }
Writer& Writer::string(std::string_view) { return *this; }
Writer& Writer::value(const Value&) { return *this; }
}  // namespace vesk::json
