// The error array returned in place of the event array when an argument is unusable.
#pragma once

#include <string>
#include <string_view>

namespace vesk::ffi {

// [{"message":<message>,"type":"error"}]
std::string error_json(std::string_view message);

// The "out of memory" error array as a host-owned text, made with one
// allocation only; NULL when even that fails.
char* out_of_memory() noexcept;

// The error array as a host-owned text; the "out of memory" array when the
// text cannot be made, NULL only when even that cannot be allocated.
char* error(std::string_view message) noexcept;

}  // namespace vesk::ffi
