// Routing answers shaped like a real service's: one leg on the winding course;
// a maneuver every 200 shape points with its instruction, four spoken texts
// of 60-90 characters naming streets outside ASCII, street names, bearings,
// time, length, cost and shape indexes; a speed limit every 500 points; leg
// and trip summaries with their bounding box; a six-digit polyline; the
// top-level locations, status, units and language.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <vector>

#include "core/geo.h"
#include "fixtures/polyline.h"
#include "winding_course.h"

namespace vesk::bench {

// A maneuver starts every 200 shape points; the final one runs from its start to the last point
// and is written as the arrival.
constexpr std::size_t kServicePointsPerManeuver = 200;
constexpr std::size_t kServicePointsPerLimit = 500;

namespace service_detail {

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// so the JSON carries no trailing digit noise.
inline void number(std::string& out, double d) {
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

inline void whole(std::string& out, std::size_t n) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// Rounded to `digits` decimals, as a service writes times and lengths.
inline double rounded(double d, double scale) { return static_cast<double>(static_cast<long long>(d * scale + 0.5)) / scale; }

// A spoken text cut or padded to 60-90 bytes (never inside a UTF-8 sequence).
inline std::string spoken(std::string text, std::size_t i) {
    // want lies in 60..90 because (i * 7) % 31 spans 0..30; for example, i = 5 gives 35 % 31 = 4,
    // so want = 64.
    const std::size_t want = 60 + (i * 7) % 31;
    while (text.size() < want) text += ", then keep straight on";
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so stepping back past them lands the
    // cut on a lead byte and no multibyte character is split.
    std::size_t cut = want;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.pop_back();
    return text + ".";
}

// The value goes in as is, without JSON escaping, and the trailing comma expects another member to
// follow.
inline void text_member(std::string& out, const char* key, const std::string& value) {
    out += '"';
    out += key;
    out += "\":\"";
    out += value;
    out += "\",";
}

}  // namespace service_detail

// The answer for a leg of `points` shape points along winding_shape.
inline std::string service_answer(std::size_t points) {
    using namespace service_detail;
    static const char* const kStreets[] = {"Straße des 17. Juni", "Königsallee",      "Łódzka",
                                           "Rue de l'Église",     "Åkervägen",        "Großer Stern",
                                           "Müllerstraße",        "Calle de Alcalá",  "Ørestads Boulevard"};
    static const char* const kTurns[] = {"Turn right", "Turn left", "Bear right", "Keep left", "Continue"};
    const std::vector<LngLat> shape = winding_shape(points);
    // The bounding box starts at the first point, so shape must not be empty, which means points
    // must be at least 1.
    LngLat lo = shape.front(), hi = shape.front();
    for (const LngLat& p : shape) {
        lo = {std::min(lo.lng, p.lng), std::min(lo.lat, p.lat)};
        hi = {std::max(hi.lng, p.lng), std::max(hi.lat, p.lat)};
    }
    // For 1000 points: 999 gaps of 10 m give 9.99 km, and time_s = 9990 / 15 = 666 s. rounded adds
    // 0.5 and truncates.
    const double length_km = rounded(kSpacingM * static_cast<double>(points - 1) / 1000.0, 1000.0);
    const double time_s = rounded(length_km * 1000.0 / kSpeed, 1000.0);

    std::string maneuvers;
    for (std::size_t b = 0, i = 0; b < points; b += kServicePointsPerManeuver, ++i) {
        // For 1000 points, b runs 0, 200, …, 800; at 800, 800 + 200 >= 1000, so the fifth maneuver
        // is the arrival covering 800..999. The b + 1 >= points test makes a one-point leg, or a
        // leg of 1001 points at b = 1000, yield a zero-length final maneuver.
        const bool last = b + 1 >= points || b + kServicePointsPerManeuver >= points;
        const std::size_t end = last ? points - 1 : b + kServicePointsPerManeuver;
        const std::string street = kStreets[i % std::size(kStreets)];
        const std::string toward = kStreets[(i + 4) % std::size(kStreets)];
        const std::string turn = last ? "Arrive" : kTurns[i % std::size(kTurns)];
        const double m_km = rounded(kSpacingM * static_cast<double>(end - b) / 1000.0, 1000.0);
        if (!maneuvers.empty()) maneuvers += ',';
        maneuvers += "{\"type\":";
        // The arrival gets type 4; the others cycle through 9..15.
        whole(maneuvers, last ? 4 : 9 + i % 7);
        maneuvers += ',';
        text_member(maneuvers, "instruction", turn + " onto " + street + ".");
        text_member(maneuvers, "verbal_transition_alert_instruction",
                    spoken(turn + " onto " + street + " toward " + toward, i));
        text_member(maneuvers, "verbal_succinct_transition_instruction", spoken(turn + " toward " + toward, i + 1));
        text_member(maneuvers, "verbal_pre_transition_instruction",
                    spoken(turn + " onto " + street + " toward " + toward + " and " + kStreets[(i + 2) % 9], i + 2));
        text_member(maneuvers, "verbal_post_transition_instruction",
                    spoken("Continue on " + street + " for " + std::to_string(end - b) + "0 meters", i + 3));
        maneuvers += "\"street_names\":[\"" + street + "\",\"" + toward + "\"],\"bearing_before\":";
        whole(maneuvers, (i * 37) % 360);
        maneuvers += ",\"bearing_after\":";
        whole(maneuvers, (i * 53 + 90) % 360);
        maneuvers += ",\"time\":";
        number(maneuvers, rounded(m_km * 1000.0 / kSpeed, 1000.0));
        maneuvers += ",\"length\":";
        number(maneuvers, m_km);
        maneuvers += ",\"cost\":";
        number(maneuvers, rounded(m_km * 1234.567, 1000.0));
        maneuvers += ",\"begin_shape_index\":";
        whole(maneuvers, b);
        maneuvers += ",\"end_shape_index\":";
        whole(maneuvers, end);
        maneuvers += ",\"travel_mode\":\"drive\",\"travel_type\":\"car\"}";
        // Stops after the final maneuver so that no further maneuver follows the arrival.
        if (last) break;
    }

    std::string limits;
    // For 1000 points the stretches are [0,500,50] and [500,999,80]; every third stretch, counting
    // from the first, is 50 and the rest are 80.
    for (std::size_t b = 0; b + 1 < points; b += kServicePointsPerLimit) {
        if (!limits.empty()) limits += ',';
        limits += '[';
        whole(limits, b);
        limits += ',';
        whole(limits, std::min(b + kServicePointsPerLimit, points - 1));
        limits += (b / kServicePointsPerLimit) % 3 == 0 ? ",50]" : ",80]";
    }

    std::string summary = "{\"has_time_restrictions\":false,\"has_toll\":false,\"has_highway\":true,\"has_ferry\":false,";
    // The box is rounded to six decimals, the same precision as the locations and the polyline.
    for (const auto& [key, v] : {std::pair<const char*, double>{"min_lat", lo.lat}, {"min_lon", lo.lng},
                                 {"max_lat", hi.lat}, {"max_lon", hi.lng}}) {
        summary += '"';
        summary += key;
        summary += "\":";
        number(summary, rounded(v, 1e6));
        summary += ',';
    }
    summary += "\"time\":";
    number(summary, time_s);
    summary += ",\"length\":";
    number(summary, length_km);
    summary += ",\"cost\":";
    number(summary, rounded(length_km * 1234.567, 1000.0));
    summary += '}';

    auto location = [](const LngLat& p, std::size_t index) {
        std::string s = "{\"type\":\"break\",\"lat\":";
        number(s, rounded(p.lat, 1e6));
        s += ",\"lon\":";
        number(s, rounded(p.lng, 1e6));
        s += ",\"original_index\":";
        whole(s, index);
        return s + "}";
    };

    // The same summary text is written twice, once for the leg and once for the whole trip, since
    // the trip has a single leg.
    std::string t = "{\"trip\":{\"locations\":[" + location(shape.front(), 0) + "," + location(shape.back(), 1) +
                    "],\"legs\":[{\"maneuvers\":[";
    t += maneuvers;
    t += "],\"summary\":" + summary + ",\"attributes\":{\"speed_limits\":[" + limits + "]},\"shape\":\"";
    // The polyline alphabet holds the backslash, escaped in JSON text.
    for (const char ch : encode_polyline(shape)) {
        if (ch == '\\') t += '\\';
        t += ch;
    }
    // Status 0 with its message, the units and the language close the trip object; the id closes
    // the outer object.
    t += "\"}],\"summary\":" + summary +
         ",\"status_message\":\"Found route between points\",\"status\":0,\"units\":\"kilometers\","
         "\"language\":\"de-DE\"},\"id\":\"bench\"}";
    return t;
}

}  // namespace vesk::bench
