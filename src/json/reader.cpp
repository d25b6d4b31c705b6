#include "json/reader.h"

namespace vesk::json {
Reader::Reader(std::string_view text) : text_(text) {}
Reader::Kind Reader::peek() { return Kind::End; }
bool Reader::take_null() { return false; }
void Reader::finish() {}
double Reader::f64() { fail("unimplemented"); }
std::int64_t Reader::i64() { fail("unimplemented"); }
std::uint64_t Reader::u64() { fail("unimplemented"); }
std::uint32_t Reader::u32() { fail("unimplemented"); }
std::uint8_t Reader::u8() { fail("unimplemented"); }
bool Reader::boolean() { fail("unimplemented"); }
std::string Reader::string() { fail("unimplemented"); }
Value Reader::value() { fail("unimplemented"); }
Object Reader::object() { fail("unimplemented"); }
void Reader::skip() { fail("unimplemented"); }
void Reader::begin_array(std::string_view) { fail("unimplemented"); }
bool Reader::next_element() { fail("unimplemented"); }
void Reader::begin_object(std::string_view) { fail("unimplemented"); }
std::optional<std::string> Reader::next_key() { fail("unimplemented"); }
void Reader::fail(std::string_view fault) { throw ReadError(std::string(fault)); }
void Reader::fail_type(std::string_view expected) { fail(expected); }
void read_record(Reader& r, std::string_view, std::span<Field>) { r.fail("unimplemented"); }
}  // namespace vesk::json
