#include "json/value.h"

#include "json/writer.h"

namespace vesk::json {

std::optional<double> Value::as_f64() const { return std::nullopt; }
std::optional<std::int64_t> Value::as_i64() const { return std::nullopt; }
std::optional<std::uint64_t> Value::as_u64() const { return std::nullopt; }
const Value* Value::find(std::string_view) const { return nullptr; }
std::string to_string(const Value&) { return {}; }

}  // namespace vesk::json
