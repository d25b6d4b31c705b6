// Parameters of a trip start and of a free drive, as read from the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "json/value.h"

namespace vesk {

struct StartParams {
    LngLat from{};
    std::optional<double> heading;
    std::vector<NavStop> stops;
    std::string costing = "auto";
    std::string language = "en-US";
    std::string units = "kilometers";
    json::Object extra;
    std::uint8_t alternatives = 0;  // start caps it at 2
    std::vector<std::string> avoid;  // as given; start normalises it
};

struct FreeDriveParams {
    std::string costing = "auto";
    std::string language = "en-US";
    std::string units = "kilometers";
    json::Object extra;
};

}  // namespace vesk
