#include "ffi/out.h"

#include <cstdlib>
#include <cstring>

namespace vesk::ffi {

char* out(std::string_view text) noexcept {
    // malloc, not new: the host releases it through vesk_free_string, which calls free.
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer == nullptr) return nullptr;
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return buffer;
}

}  // namespace vesk::ffi
