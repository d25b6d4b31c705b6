// One route request and the three JSON bodies the host may send for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/route.h"
#include "json/value.h"

namespace vesk::json {
class Writer;
}

namespace vesk {

struct NavRequest {
    LngLat from{};
    std::optional<double> heading;  // degrees; absent when unknown
    std::vector<NavStop> stops;     // still to be visited, in order
    std::string costing = "auto";
    std::string language = "en-US";
    std::string units = "kilometers";
    json::Object extra;             // passed through to the spath and open bodies
    std::uint8_t alternatives = 0;
    std::vector<std::string> avoid;  // already normalised

    // Plain directions request ("locations" with "lon", costing options for the avoid list).
    void write_spath_body(json::Writer& w) const;
    // Start, stop positions and guidance settings only.
    void write_superroute_body(json::Writer& w) const;
    // Stops with their ids, the service's session and the traffic mode.
    void write_open_body(json::Writer& w, const std::optional<std::string>& session, bool live) const;
    // The same bodies as values.
    json::Value spath_body() const;
    json::Value superroute_body() const;
    json::Value open_body(const std::optional<std::string>& session, bool live) const;
    // Sets "turn_lanes", "nav_attributes", "alternatives" and "avoid" on `body`,
    // replacing members of those names.
    void add_nav_fields(json::Object& body) const;
};

namespace request {

// The road kinds an avoid list may name, in the order the bodies list them.
inline constexpr std::array<std::string_view, 4> kAvoidWords{"tolls", "highways", "ferries", "unpaved"};

// Known words only, each once, in the order tolls, highways, ferries, unpaved.
std::vector<std::string> normalise_avoid(const std::vector<std::string>& avoid);

// Nearest whole degree, halves away from zero; saturates at the i64 range, NaN gives 0.
std::int64_t rounded_heading(double heading);

inline json::Value spath_body(const NavRequest& r) { return r.spath_body(); }
inline json::Value superroute_body(const NavRequest& r) { return r.superroute_body(); }
inline json::Value open_body(const NavRequest& r, const std::optional<std::string>& session, bool live) {
    return r.open_body(session, live);
}
inline void add_nav_fields(const NavRequest& r, json::Object& body) { r.add_nav_fields(body); }

}  // namespace request
}  // namespace vesk
