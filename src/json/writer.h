// Compact JSON writer into one growing string. Objects of fixed shape are
// written key by key by the caller, who must give keys in ascending byte order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vesk::json {

// Shortest round-trip digits; decimal for -5 < k <= 16, otherwise scientific;
// integral decimals carry ".0"; NaN and infinities are "null".
void write_f64(std::string& out, double d);
// Quoted and escaped text (\" \\ \b \f \n \r \t, other controls as \u00xx).
void write_string(std::string& out, std::string_view s);
void write_value(std::string& out, const Value& value);

// Commas are placed automatically.
class Writer {
public:
    Writer() = default;
    explicit Writer(std::string&& reuse) : out_(std::move(reuse)) { out_.clear(); }

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view k);  // then exactly one value
    Writer& null();
    Writer& boolean(bool b);
    Writer& i64(std::int64_t i);
    Writer& u64(std::uint64_t u);
    Writer& f64(double d);
    Writer& string(std::string_view s);
    Writer& value(const Value& v);
    // Optional helpers: write the value or null.
    template <class Opt, class Fn>
    Writer& opt(const Opt& o, Fn&& write) {
        if (o) write(*this, *o); else null();
        return *this;
    }

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void separate();
    void open();
    void close();
    std::string out_;
    // One flag per open container, set while it has no member yet: the first
    // 64 levels in a word (no allocation for usual documents), deeper ones after it.
    std::uint64_t first_ = 0;
    std::vector<bool> deeper_;
    std::size_t depth_ = 0;
    bool after_key_ = false;
};

}  // namespace vesk::json
