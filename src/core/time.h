// Millisecond arithmetic that saturates instead of overflowing: hosts pass
// any time, and a difference or a deadline that does not fit stops at the
// end of the range.
#pragma once

#include <cstdint>
#include <limits>

namespace vesk::ms {

inline std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}
inline std::int64_t sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}
// At least `span` has passed from `since` to `now`.
inline bool passed(std::int64_t now, std::int64_t since, std::int64_t span) { return sub(now, since) >= span; }

}  // namespace vesk::ms
