// The bits of a value as another type of the same size, by copying the bytes
// (compilers make it a plain move): the WebAssembly toolchain's C++ library
// predates std::bit_cast.
#pragma once

#include <cstring>
#include <type_traits>

namespace vesk::json {

template <class To, class From>
To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

}  // namespace vesk::json
