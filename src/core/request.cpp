#include "core/request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace vesk {
namespace {

// Non-negative integers as u64 and negative ones as i64, like the parser reads them,
// so that a body compares equal to its own parsed text.
json::Value int_value(std::int64_t i) {
    if (i >= 0) return json::Value(static_cast<std::uint64_t>(i));
    return json::Value(i);
}

json::Value uint_value(std::uint64_t u) { return json::Value(u); }

json::Value capped_alternatives(std::uint8_t alternatives) {
    return uint_value(std::min<std::uint64_t>(alternatives, 2));
}

// {"lat":..,"lng":..} plus the rounded heading when known.
json::Value from_object(const NavRequest& r) {
    json::Object from{{"lat", json::Value(r.from.lat)}, {"lng", json::Value(r.from.lng)}};
    if (r.heading) from.insert_or_assign("heading", int_value(request::rounded_heading(*r.heading)));
    return json::Value(std::move(from));
}

void set_extra_members(json::Object& body, const json::Object& extra) {
    for (const auto& [key, value] : extra) body.insert_or_assign(key, value);
}

// Makes sure body[key] is an object (replacing any other value) and returns it.
json::Object& object_member(json::Object& body, std::string_view key) {
    auto it = body.find(key);
    if (it == body.end()) it = body.emplace(std::string(key), json::Object{}).first;
    else if (!it->second.is_object()) it->second = json::Object{};
    return *it->second.as_object();
}

constexpr std::array<std::string_view, 4> kAvoidWords{"tolls", "highways", "ferries", "unpaved"};

}  // namespace

namespace request {

std::int64_t rounded_heading(double heading) {
    const double r = std::round(heading);
    if (std::isnan(r)) return 0;
    // 2^63 is the first double beyond the range; -2^63 itself still fits.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::vector<std::string> normalise_avoid(const std::vector<std::string>& avoid) {
    std::vector<std::string> out;
    for (std::string_view word : kAvoidWords) {
        if (std::find(avoid.begin(), avoid.end(), word) != avoid.end()) out.emplace_back(word);
    }
    return out;
}

}  // namespace request

json::Value NavRequest::spath_body() const {
    json::Object body;

    json::Array locations;
    locations.reserve(stops.size() + 1);
    json::Object start{{"lat", json::Value(from.lat)}, {"lon", json::Value(from.lng)}, {"type", json::Value("break")}};
    if (heading) {
        start.insert_or_assign("heading", int_value(request::rounded_heading(*heading)));
        start.insert_or_assign("heading_tolerance", uint_value(45));
    }
    locations.emplace_back(std::move(start));
    for (const NavStop& stop : stops) {
        locations.emplace_back(json::Object{
            {"lat", json::Value(stop.at.lat)}, {"lon", json::Value(stop.at.lng)}, {"type", json::Value("break")}});
    }
    body.insert_or_assign("locations", std::move(locations));
    body.insert_or_assign("costing", costing);
    body.insert_or_assign("language", language);
    body.insert_or_assign("units", units);
    body.insert_or_assign("directions_type", "instructions");
    set_extra_members(body, extra);
    body.insert_or_assign("turn_lanes", true);
    body.insert_or_assign("nav_attributes", true);
    // A trip with several stops never asks for alternates here.
    if (alternatives != 0 && stops.size() == 1) body.insert_or_assign("alternates", capped_alternatives(alternatives));
    if (!avoid.empty()) {
        json::Object& options = object_member(object_member(body, "costing_options"), costing);
        for (const std::string& word : avoid) {
            if (word == "tolls") options.insert_or_assign("use_tolls", uint_value(0));
            else if (word == "ferries") options.insert_or_assign("use_ferry", uint_value(0));
            else if (word == "highways") options.insert_or_assign("use_highways", uint_value(0));
            else if (word == "unpaved") options.insert_or_assign("exclude_unpaved", true);
        }
    }
    return json::Value(std::move(body));
}

json::Value NavRequest::superroute_body() const {
    json::Object body;
    body.insert_or_assign("from", from_object(*this));
    body.insert_or_assign("language", language);
    body.insert_or_assign("units", units);
    if (!stops.empty()) {
        json::Array list;
        list.reserve(stops.size());
        for (const NavStop& stop : stops) {
            list.emplace_back(json::Object{{"lat", json::Value(stop.at.lat)}, {"lng", json::Value(stop.at.lng)}});
        }
        body.insert_or_assign("stops", std::move(list));
    }
    add_nav_fields(body);
    return json::Value(std::move(body));
}

json::Value NavRequest::open_body(const std::optional<std::string>& session, bool live) const {
    json::Object body;
    body.insert_or_assign("from", from_object(*this));
    json::Array list;
    list.reserve(stops.size());
    for (const NavStop& stop : stops) {
        list.emplace_back(json::Object{
            {"id", json::Value(stop.id)}, {"lat", json::Value(stop.at.lat)}, {"lng", json::Value(stop.at.lng)}});
    }
    body.insert_or_assign("stops", std::move(list));
    body.insert_or_assign("costing", costing);
    body.insert_or_assign("language", language);
    body.insert_or_assign("units", units);
    body.insert_or_assign("traffic", live ? "live" : "none");
    set_extra_members(body, extra);
    if (session) body.insert_or_assign("session", *session);
    add_nav_fields(body);
    return json::Value(std::move(body));
}

void NavRequest::add_nav_fields(json::Object& body) const {
    body.insert_or_assign("turn_lanes", true);
    body.insert_or_assign("nav_attributes", true);
    if (alternatives != 0) body.insert_or_assign("alternatives", capped_alternatives(alternatives));
    if (!avoid.empty()) body.insert_or_assign("avoid", json::Array(avoid.begin(), avoid.end()));
}

}  // namespace vesk
