// Parameters of a trip start and of a free drive, as read from the host, and
// the trip's settings they share with the route requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "json/value.h"

namespace vesk {

// How the services are asked for a trip: kept by the controller from the start
// (or free drive) and copied into every request of the trip.
struct TripSettings {
    std::string costing = "auto";
    std::string language = "en-US";     // of the instructions
    std::string units = "kilometers";   // of the instructions
    json::Object extra;                 // the host's own members for the request bodies

    bool operator==(const TripSettings&) const = default;
};

struct StartParams {
    LngLat from{};
    std::optional<double> heading;
    std::vector<NavStop> stops;
    TripSettings trip;
    std::uint8_t alternatives = 0;  // start caps it at 2
    std::vector<std::string> avoid;  // as given; start normalises it
};

struct FreeDriveParams {
    TripSettings trip;
};

}  // namespace vesk
