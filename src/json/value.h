// JSON value: null, bool, i64, u64, f64, text, array, object.
// Objects keep one entry per key in ascending byte order, so writing a
// copied value is ordered for free.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::json {

struct Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

struct Value {
    using Variant = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;
    Variant v;

    Value() : v(nullptr) {}
    Value(std::nullptr_t) : v(nullptr) {}
    Value(bool b) : v(b) {}
    Value(int i) : v(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : v(i) {}
    Value(std::uint64_t u) : v(u) {}
    Value(double d) : v(d) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(std::string_view s) : v(std::string(s)) {}
    Value(Array a) : v(std::move(a)) {}
    Value(Object o) : v(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
    bool is_bool() const { return std::holds_alternative<bool>(v); }
    bool is_i64() const { return std::holds_alternative<std::int64_t>(v); }
    bool is_u64() const { return std::holds_alternative<std::uint64_t>(v); }
    bool is_f64() const { return std::holds_alternative<double>(v); }
    bool is_number() const { return is_i64() || is_u64() || is_f64(); }
    bool is_integer() const { return is_i64() || is_u64(); }
    bool is_string() const { return std::holds_alternative<std::string>(v); }
    bool is_array() const { return std::holds_alternative<Array>(v); }
    bool is_object() const { return std::holds_alternative<Object>(v); }

    // Typed views; nullptr / nullopt when the value has another type.
    const bool* as_bool() const { return std::get_if<bool>(&v); }
    const std::string* as_string() const { return std::get_if<std::string>(&v); }
    const Array* as_array() const { return std::get_if<Array>(&v); }
    const Object* as_object() const { return std::get_if<Object>(&v); }
    Array* as_array() { return std::get_if<Array>(&v); }
    Object* as_object() { return std::get_if<Object>(&v); }
    // Any number as a double (integers converted).
    std::optional<double> as_f64() const;
    // An integer that fits, nullopt for floats and other types.
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;

    // Member of an object, nullptr when this is not an object or has no such key.
    const Value* find(std::string_view key) const;

    bool operator==(const Value& other) const = default;
};

// The value written as compact JSON with sorted keys.
std::string to_string(const Value& value);

}  // namespace vesk::json
