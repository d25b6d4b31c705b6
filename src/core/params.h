// Parameters of a trip start and of a free drive, as read from the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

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

namespace params {

// Record "StartParams" in object or array form; faults thrown as json::ReadError.
StartParams read_start_params(json::Reader& r);
// Record "FreeDriveParams" in object or array form.
FreeDriveParams read_free_drive_params(json::Reader& r);
// A JSON array of texts (stop-id lists, avoid lists).
std::vector<std::string> read_text_list(json::Reader& r);

}  // namespace params

using params::read_free_drive_params;
using params::read_start_params;
using params::read_text_list;

// The journal's "params" objects (the start parameters in the form of a request object).
void write_json(json::Writer& w, const StartParams& p);
void write_json(json::Writer& w, const FreeDriveParams& p);

}  // namespace vesk
