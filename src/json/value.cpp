/*
 * Reads a Value's variant as typed numbers, looks up object members and renders it through
 * write_value. as_f64 converts integers, which rounds values above 2^53.
 */
#include "json/value.h"

#include <limits>

#include "json/writer.h"

namespace vesk::json {

std::optional<double> Value::as_f64() const {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
    return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&v)) {
        // A u64 above the int64 maximum, such as 2^63, gives nullopt rather than wrapping
        // negative.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*u);
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return *u;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        if (*i >= 0) return static_cast<std::uint64_t>(*i);
    }
    return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
    const auto* o = std::get_if<Object>(&v);
    if (!o) return nullptr;
    // The transparent std::less<> comparator finds the string_view key without building a
    // std::string.
    const auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

std::string to_string(const Value& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace vesk::json
