// The generated documents: route answers of growing size and a float-heavy
// coordinates document, written once and kept.
#pragma once

#include "compare/common.h"
#include "compare/counting_allocator.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

// Documents

std::uint64_t g_seed = 0x9E3779B97F4A7C15ULL;
// Steps a 64-bit linear congruential state, which wraps on overflow, and keeps its top 53 bits.
// Dividing those by 2^53 gives a double in [0, 1) with no rounding. The fixed starting seed makes
// every run produce the same documents.
double next_unit() {
    g_seed = g_seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(g_seed >> 11) / 9007199254740992.0;
}

// std::to_chars without a format writes the shortest text that reads back to the same double, so
// an exact reader must return bit-identical values.
void append_double(std::string& out, double d) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

// Pads a label such as "Turn 7: " with the repeated sentence until the text holds at least 200
// characters. Each text therefore ends a little past 200, and every maneuver carries four of them.
std::string long_text(int i, const char* what) {
    std::string s = std::string(what) + " " + std::to_string(i) + ": ";
    while (s.size() < 200) s += "continue along Kurfuerstendamm towards the city centre, ";
    return s;
}

// A routing answer: one leg of `points` shape points, 500 maneuvers with long
// spoken texts, speed limits and tunnels. The maneuvers' "length" and "time"
// are arbitrary doubles, kept to check that they are read exactly.
struct Answer {
    std::string text;
    std::vector<double> lengths;
    std::vector<double> times;
};

// The shape drifts east and north by fixed steps with a small sine wobble and is polyline-encoded
// into the leg. Each maneuver spans step = points / 500 shape indices. For example, 100 000 points
// give step 200, so maneuver 3 runs from index 600 to 800. Below 500 points step is 0, and every
// maneuver's indices are 0.
Answer make_answer(int points) {
    constexpr int kManeuvers = 500;
    Answer a;
    std::vector<LngLat> shape;
    shape.reserve(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i)
        shape.push_back({13.0 + i * 0.00013 + 0.00002 * std::sin(i * 0.1), 52.0 + i * 0.00007});
    std::string& t = a.text;
    t = R"({"trip":{"language":"en-US","units":"kilometers","legs":[{"shape":")";
    t += encode_polyline(shape);
    t += R"(","maneuvers":[)";
    const int step = points / kManeuvers;
    for (int m = 0; m < kManeuvers; ++m) {
        // The random values are drawn in maneuver order and kept beside the text so a reader's
        // results can be checked one by one. They also advance the shared seed, so the documents
        // depend on the order in which they are first made.
        const double length = next_unit() * 2.0;
        const double time = next_unit() * 200.0;
        a.lengths.push_back(length);
        a.times.push_back(time);
        if (m > 0) t += ',';
        const int begin = m * step;
        t += R"({"type":)" + std::to_string(m % 30) + R"(,"instruction":")" + long_text(m, "Turn") +
             R"(","verbal_transition_alert_instruction":")" + long_text(m, "Soon") +
             R"(","verbal_pre_transition_instruction":")" + long_text(m, "Now") +
             R"(","verbal_post_transition_instruction":")" + long_text(m, "Then") +
             R"(","verbal_succinct_transition_instruction":"Turn right","street_names":["Main Street","B 96"],)"
             R"("begin_shape_index":)" +
             std::to_string(begin) + R"(,"end_shape_index":)" + std::to_string(begin + step) + R"(,"length":)";
        append_double(t, length);
        t += R"(,"time":)";
        append_double(t, time);
        t += R"(,"bearing_after":91,"lanes":[{"directions":["left"],"valid":false},)"
             R"({"directions":["straight"],"valid":true}],"toll":false,"highway":true})";
    }
    // The speed limits split the shape at its middle. For example, 1 000 points give [0,500,50]
    // and [500,999,100].
    const std::string half = std::to_string(points / 2);
    const std::string last = std::to_string(points - 1);
    t += R"(],"summary":{"length":93.5,"time":6700,"has_toll":false},)"
         R"("attributes":{"speed_limits":[[0,)" + half + R"(,50],[)" + half + "," + last +
         R"(,100]],"tunnels":[[100,200]]}}],)"
         R"("summary":{"length":93.5,"time":6700},"traffic":{"snapshot":"abc"}}})";
    return a;
}

// A long geometry written as coordinate pairs: about 2 MB of arbitrary doubles
// in their shortest round-trip form.
struct Coordinates {
    std::string text;
    std::vector<double> values;  // lng, lat, lng, lat, ...
};

// A random walk from a fixed start. It drifts east because the longitude step averages +0.2 ×
// 0.0004, while the latitude step averages zero. Pairs are appended until the text passes 2 000
// 000 bytes, so it ends only slightly over that.
Coordinates make_coordinates() {
    Coordinates c;
    c.text = R"({"type":"LineString","coordinates":[)";
    double lng = 13.377704;
    double lat = 52.516275;
    while (c.text.size() < 2'000'000) {
        lng += (next_unit() - 0.3) * 0.0004;
        lat += (next_unit() - 0.5) * 0.0003;
        // values is empty only before the first pair, so it also decides whether a comma separator
        // is needed.
        if (!c.values.empty()) c.text += ',';
        c.text += '[';
        append_double(c.text, lng);
        c.text += ',';
        append_double(c.text, lat);
        c.text += ']';
        c.values.push_back(lng);
        c.values.push_back(lat);
    }
    c.text += "]}";
    return c;
}

// Each size is built on first request and kept for the life of the process. std::map does not move
// its nodes, so a returned reference stays valid when later sizes are added.
const Answer& answer(int points) {
    static std::map<int, Answer> cache;
    auto it = cache.find(points);
    if (it == cache.end()) it = cache.emplace(points, make_answer(points)).first;
    return it->second;
}

// The function-local static is built on the first call only; later calls return the same object.
const Coordinates& coordinates() {
    static const Coordinates c = make_coordinates();
    return c;
}

// Compares bit patterns, so equality is exact: 0.0 and -0.0 differ, and a NaN matches an identical
// NaN, unlike with ==.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace
