/*
 * Prepares request inputs for the route bodies: it rounds headings to whole degrees within the
 * int64 range and reduces avoid lists to known words.
 */
#include "core/request.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::request {

std::int64_t rounded_heading(double heading) {
    const double r = std::round(heading);
    if (std::isnan(r)) return 0;
    // 2^63 is the first double beyond the range; -2^63 itself still fits.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // Because -2^63 is exactly representable, a value equal to it falls through to the cast.
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::vector<std::string> normalise_avoid(const std::vector<std::string>& avoid) {
    std::vector<std::string> out;
    // Walking kAvoidWords instead of the input drops unknown words and duplicates and fixes the
    // order.
    for (std::string_view word : kAvoidWords) {
        if (std::find(avoid.begin(), avoid.end(), word) != avoid.end()) out.emplace_back(word);
    }
    return out;
}

}  // namespace vesk::request
