// What the engine asks the services for: one route request (its three JSON
// bodies are written by wire/bodies) and one map-match request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/params.h"
#include "core/route.h"
#include "core/snap.h"

namespace vesk {

struct NavRequest {
    LngLat from{};
    std::optional<double> heading;  // degrees; absent when unknown
    std::vector<NavStop> stops;     // still to be visited, in order
    TripSettings trip;              // its extra members pass into the spath and open bodies
    std::uint8_t alternatives = 0;
    std::vector<std::string> avoid;  // already normalised
};

// A map-match request of free drive: the recent fixes, oldest first.
struct MatchRequest {
    std::vector<NavFix> points;
    TripSettings trip;
    std::optional<std::string> session;  // the service's, when it gave one
};

namespace request {

// The road kinds an avoid list may name, in the order the bodies list them.
inline constexpr std::array<std::string_view, 4> kAvoidWords{"tolls", "highways", "ferries", "unpaved"};

// Known words only, each once, in the order tolls, highways, ferries, unpaved.
std::vector<std::string> normalise_avoid(const std::vector<std::string>& avoid);

// Nearest whole degree, halves away from zero; saturates at the i64 range, NaN gives 0.
std::int64_t rounded_heading(double heading);

// Alternatives asked of the service: at most two.
inline std::uint64_t capped_alternatives(std::uint8_t alternatives) { return alternatives < 2 ? alternatives : 2; }

}  // namespace request
}  // namespace vesk
