// Texts handed to the host: malloc'd, NUL-terminated, freed with free().
#pragma once

#include <string_view>

namespace vesk::ffi {

// A malloc'd copy of `text` with its terminating NUL; NULL when allocation fails.
char* out(std::string_view text) noexcept;

}  // namespace vesk::ffi
