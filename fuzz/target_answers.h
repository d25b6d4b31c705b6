// Fuzz target bodies: routing answers and map-match answers from the services.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "check.h"
#include "target_records.h"
#include "json/document.h"
#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"

namespace vesk::fuzz {

namespace answers_detail {

using records_detail::take;

// Splits an input into a mode (a leading byte below `modes`) and the answer
// text (ending at the first NUL, as a C text does). Inputs that start with
// an ordinary character are whole answers in mode 0.
inline std::string answer_text(const std::uint8_t* data, std::size_t size, unsigned modes, unsigned& mode) {
    mode = 0;
    if (size > 0 && data[0] < modes) {
        mode = data[0];
        ++data;
        --size;
    }
    std::string s(reinterpret_cast<const char*>(data), size);
    s.resize(std::string_view(s.c_str()).size());
    return s;
}

// The id of the last request event ("need_route" or "need_match") in parsed events, 0 when none.
inline std::uint64_t request_id(const json::Value& events, std::string_view type) {
    std::uint64_t id = 0;
    if (const json::Array* a = events.as_array())
        for (const json::Value& e : *a) {
            const json::Value* t = e.find("type");
            if (t && t->as_string() && *t->as_string() == type)
                if (const json::Value* v = e.find("id")) id = v->as_u64().value_or(0);
        }
    return id;
}

// Calls a function returning events and checks its text; keeps the parsed events in `last`.
struct Calls {
    VeskController* h = nullptr;
    std::string fault;
    json::Value last;

    bool events(char* text, std::string_view what) {
        if (!fault.empty()) return false;
        const std::string out = take(text);
        fault = check_events(out, false, &last);
        if (!fault.empty()) fault = std::string(what) + ": " + fault;
        return fault.empty();
    }
    bool list(char* text, std::string_view what) {
        if (!fault.empty()) return false;
        fault = check_list(take(text));
        if (!fault.empty()) fault = std::string(what) + ": " + fault;
        return fault.empty();
    }
};

// Positions worth driving through for an answer: the points of the shapes it
// holds (decoded when it is JSON), else the given defaults.
inline std::vector<LngLat> shape_points(const std::string& text, std::vector<LngLat> fallback) {
    auto parsed = json::parse(text);
    if (!parsed.value) return fallback;
    std::vector<LngLat> points;
    // Every text member named "shape", at any depth (bounded by the parser's nesting limit).
    std::vector<const json::Value*> todo{&*parsed.value};
    while (!todo.empty() && points.size() < 64) {
        const json::Value* v = todo.back();
        todo.pop_back();
        if (const json::Object* o = v->as_object()) {
            for (const auto& [k, m] : *o) {
                if (k == "shape" && m.as_string()) {
                    auto decoded = geo::decode_polyline(*m.as_string());
                    points.insert(points.end(), decoded.begin(), decoded.end());
                } else {
                    todo.push_back(&m);
                }
            }
        } else if (const json::Array* a = v->as_array()) {
            for (const json::Value& m : *a) todo.push_back(&m);
        }
    }
    return points.empty() ? fallback : points;
}

// The answer document reads the text as the tree parser does: both accept
// it with the same value, or both reject it with the same fault.
inline std::string documents_agree(const std::string& text) {
    const json::ParseResult tree = json::parse(text);
    const json::DocumentResult doc = json::parse_document(text);
    if (doc.document.has_value() != tree.value.has_value())
        return "the answer document and the tree parser disagree on accepting the text";
    if (tree.value ? !(doc.document->to_value() == *tree.value) : doc.error != tree.error)
        return "the answer document and the tree parser read the text differently";
    return "";
}

// Drives through the points (at most a dozen, spread over the list), one fix a second, with ticks between.
inline void drive_through(Calls& c, const std::vector<LngLat>& points, std::int64_t& t) {
    const std::size_t n = points.size();
    const std::size_t step = n > 12 ? n / 12 : 1;
    for (std::size_t i = 0; i < n && c.fault.empty(); i += step) {
        t += 1000;
        c.events(vesk_update(c.h, t, points[i].lng, points[i].lat, 12.0, std::nan(""), 5.0), "vesk_update");
        c.events(vesk_tick(c.h, t + 500), "vesk_tick");
    }
    // A gap in reception: ticks only, for the dead reckoning.
    for (int i = 0; i < 4 && c.fault.empty(); ++i) {
        t += 1500;
        c.events(vesk_tick(c.h, t), "vesk_tick");
    }
    c.list(vesk_stops_left(c.h), "vesk_stops_left");
    c.list(vesk_stop_states(c.h), "vesk_stop_states");
}

}  // namespace answers_detail

inline std::string route_target(const std::uint8_t* data, std::size_t size) {
    using namespace answers_detail;
    unsigned mode = 0;
    const std::string text = answer_text(data, size, 3, mode);
    if (std::string differ = documents_agree(text); !differ.empty()) return differ;

    // The host's own reading of an answer: one JSON object, a route or an error.
    json::Value parsed;
    // The checker reads any answer without failing, and writes its report as JSON.
    if (std::string f = check_json(take(vesk_check("answer", text.c_str(), nullptr))); !f.empty())
        return "vesk_check: " + f;
    std::string fault = check_json(take(vesk_route_parse(text.c_str())), &parsed);
    if (!fault.empty()) return "vesk_route_parse: " + fault;
    if (!parsed.is_object()) return "vesk_route_parse gave no object";
    if (const json::Value* e = parsed.find("error"); e != nullptr && e->as_string() == nullptr)
        return "vesk_route_parse error is not a text";

    // The same text as the answer of a trip: at the start (mode 0), to a
    // reroute after the stops changed (mode 1) or to a traffic check (mode 2).
    static const std::string start = records_detail::guiding_start();
    Calls c;
    c.h = vesk_new(mode == 2 ? R"({"traffic_check_ms":1000,"report_every_ms":2000,"share_speeds":true})" : nullptr);
    std::int64_t t = 1000;
    c.events(vesk_start(c.h, start.c_str()), "vesk_start");
    std::uint64_t id = request_id(c.last, "need_route");
    if (mode != 0) {
        c.events(vesk_route_answer(c.h, id, records_detail::guiding_answer().c_str()), "vesk_route_answer");
        c.events(vesk_update(c.h, t, 13.4, 52.5, 10.0, 90.0, 5.0), "vesk_update");
        if (mode == 1) {
            c.events(vesk_set_stops(c.h, R"([{"id":"z","at":[13.41,52.505],"order_ids":[7]}])"), "vesk_set_stops");
            id = request_id(c.last, "need_route");
        } else {
            id = 0;
            for (int i = 0; i < 5 && id == 0 && c.fault.empty(); ++i) {
                t += 1000;
                c.events(vesk_update(c.h, t, 13.4 + 0.0001 * i, 52.5, 10.0, 90.0, 5.0), "vesk_update");
                id = request_id(c.last, "need_route");
            }
        }
    }
    c.events(vesk_route_answer(c.h, id, text.c_str()), "vesk_route_answer");
    drive_through(c, shape_points(text, {{13.4, 52.5}, {13.41, 52.5}}), t);
    if (c.fault.empty()) {
        // Whatever the answer offered can be chosen or accepted without harm.
        c.events(vesk_choose_alternative(c.h, 0), "vesk_choose_alternative");
        c.events(vesk_accept_faster(c.h), "vesk_accept_faster");
        c.events(vesk_stop(c.h), "vesk_stop");
    }
    vesk_free(c.h);
    return c.fault;
}

inline std::string match_target(const std::uint8_t* data, std::size_t size) {
    using namespace answers_detail;
    unsigned mode = 0;
    const std::string text = answer_text(data, size, 3, mode);
    if (std::string differ = documents_agree(text); !differ.empty()) return differ;
    const std::vector<LngLat> points = shape_points(text, {{10.4, 51.19}, {10.401, 51.19}});

    Calls c;
    c.h = vesk_new(mode == 2 ? R"({"share_speeds":true,"report_every_ms":1000})" : nullptr);
    c.events(vesk_start_free_drive(c.h, nullptr), "vesk_start_free_drive");
    // Two queued fixes a second apart bring the first match request.
    std::int64_t t = 5000;
    const LngLat first = points.front();
    const LngLat second = points.size() > 1 ? points[1] : points.front();
    c.events(vesk_update(c.h, t, first.lng, first.lat, 12.0, 90.0, 5.0), "vesk_update");
    t += 1000;
    c.events(vesk_update(c.h, t, second.lng, second.lat, 12.0, 90.0, 5.0), "vesk_update");
    std::uint64_t id = request_id(c.last, "need_match");
    if (mode == 2) {
        // A road installed first (the fuzz text then replaces it), then the next request.
        c.events(vesk_match_answer(c.h, id, text.c_str()), "vesk_match_answer");
        drive_through(c, points, t);
        for (int i = 0; i < 20 && c.fault.empty(); ++i) {
            t += 1000;
            c.events(vesk_update(c.h, t, second.lng + 0.0002 * i, second.lat, 12.0, 90.0, 5.0), "vesk_update");
            if (const std::uint64_t next = request_id(c.last, "need_match"); next != 0) {
                id = next;
                break;
            }
        }
    }
    // Mode 1: the answer comes back through the routing answer function.
    if (mode == 1)
        c.events(vesk_route_answer(c.h, id, text.c_str()), "vesk_route_answer");
    else
        c.events(vesk_match_answer(c.h, id, text.c_str()), "vesk_match_answer");
    drive_through(c, points, t);
    c.events(vesk_match_failed(c.h, request_id(c.last, "need_match")), "vesk_match_failed");
    c.events(vesk_stop(c.h), "vesk_stop");
    vesk_free(c.h);
    return c.fault;
}

}  // namespace vesk::fuzz
