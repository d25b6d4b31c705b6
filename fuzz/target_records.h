// Fuzz target body: the record readers of the host's input texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "core/params.h"
#include "core/route.h"
#include "fixtures/trip.h"
#include "check.h"
#include "json/reader.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "vesk.h"
#include "wire/records.h"
#include "wire/route.h"

namespace vesk::fuzz {

namespace records_detail {

// Copies a text the engine returned into a std::string and releases it with vesk_free_string. A
// NULL result becomes the non-JSON text "<null>" rather than an empty string.
inline std::string take(char* text) {
    if (text == nullptr) return "<null>";
    // The copy is made before the free, because after vesk_free_string the bytes may no longer be
    // read.
    std::string s(text);
    vesk_free_string(text);
    return s;
}

// A trip answer for the guiding controller below, built once.
inline const std::string& guiding_answer() {
    // The lambda runs once, on the first call, and every later call returns the same text. The
    // second leg starts at the last point of the first leg, so the two legs join.
    static const std::string answer = [] {
        using namespace vesk::test;
        const LngLat a{13.4, 52.5};
        const auto shape1 = straight_shape(a, 90.0, 800.0, 5);
        const auto shape2 = straight_shape(shape1.back(), 0.0, 600.0, 4);
        return route_answer({simple_leg(shape1), simple_leg(shape2)});
    }();
    return answer;
}

// Rebuilds the same two shapes as guiding_answer, so that stop "a" lies at the end of the first
// leg and stop "b" at the end of the second. Both functions must change together, or the stops and
// the answer's legs no longer meet. The text has the form
// {"from":[13.4,52.5],"stops":[{"at":[lng,lat],"id":"a"},{"at":[lng,lat],"id":"b"}]}.
inline std::string guiding_start() {
    const auto s1 = vesk::test::straight_shape({13.4, 52.5}, 90.0, 800.0, 5);
    const auto s2 = vesk::test::straight_shape(s1.back(), 0.0, 600.0, 4);
    json::Writer w;
    w.begin_object();
    w.key("from").begin_array().f64(13.4).f64(52.5).end_array();
    w.key("stops").begin_array();
    w.begin_object().key("at").begin_array().f64(s1.back().lng).f64(s1.back().lat).end_array();
    w.key("id").string("a").end_object();
    w.begin_object().key("at").begin_array().f64(s2.back().lng).f64(s2.back().lat).end_array();
    w.key("id").string("b").end_object();
    w.end_array();
    w.end_object();
    return w.take();
}

// A controller guiding along a two-stop trip.
inline VeskController* guiding() {
    // Each call makes a new controller with the default options, which the caller must free with
    // vesk_free. The start text is built only once. The call order is: start the trip, answer
    // request id 1 with the built answer, then give one fix.
    static const std::string start = guiding_start();
    VeskController* h = vesk_new(nullptr);
    // Without a controller no record check can run, so the process aborts.
    if (h == nullptr) std::abort();
    vesk_free_string(vesk_start(h, start.c_str()));
    vesk_free_string(vesk_route_answer(h, 1, guiding_answer().c_str()));
    // The fix is at 1000 ms, at the trip's first point, at 10 m/s, with a course of 90 and an
    // accuracy of 5.
    vesk_free_string(vesk_update(h, 1000, 13.4, 52.5, 10.0, 90.0, 5.0));
    return h;
}

// A fault description without its position, kept for the target's result.
inline thread_local std::string unplaced_fault;

// Reads a T from the whole text. If the read fails with a fault that lacks " at line ", that fault
// is kept in unplaced_fault. Only the first such fault per input is kept, and records_target
// reports it even when every other check passed.
template <class T, class Read>
std::optional<T> read(std::string_view text, Read&& r) {
    std::string fault;
    auto v = json::read_text<T>(text, r, fault);
    // Every fault names where it was found.
    if (!v && fault.find(" at line ") == std::string::npos && unplaced_fault.empty()) unplaced_fault = fault;
    return v;
}

// As `read`, for the text between the Unicode white space around it (as
// vesk_start reads its parameters).
template <class T, class Read>
std::optional<T> read_trimmed(std::string_view text, Read&& r) {
    std::string fault;
    // The reader is given both the whole text and its trimmed part.
    auto v = json::read_text_part<T>(text, json::trim_unicode_space(text), r, fault);
    // Every fault names where it was found.
    if (!v && fault.find(" at line ") == std::string::npos && unplaced_fault.empty()) unplaced_fault = fault;
    return v;
}

// Writes any value to its JSON text. Read-back checks compare these texts, so a type needs no
// operator== to be checked.
template <class T>
std::string written(const T& v) {
    json::Writer w;
    write_json(w, v);
    return w.take();
}

// The checker reads a text as the engine does: it says "accepted" exactly when
// the engine takes the text, and every problem it lists has its four texts.
inline std::string checker_agrees(const char* kind, const std::string& text, bool engine_takes) {
    // Returns an empty string when vesk_check agrees with the engine, or else the first fault
    // found. The report must hold a boolean "accepted" and an array "problems". The boolean must
    // equal engine_takes, and each problem must have the string fields "at", "engine", "problem"
    // and "severity".
    json::Value report;
    std::string fault = check_json(take(vesk_check(kind, text.c_str(), nullptr)), &report);
    if (!fault.empty()) return std::string("vesk_check: ") + fault;
    const json::Value* accepted = report.find("accepted");
    const json::Value* problems = report.find("problems");
    if (accepted == nullptr || accepted->as_bool() == nullptr || problems == nullptr || !problems->as_array())
        return "vesk_check gave no report";
    if (*accepted->as_bool() != engine_takes)
        return std::string("vesk_check and the engine disagree (") + kind + ") on: " + text;
    for (const json::Value& p : *problems->as_array())
        for (const char* key : {"at", "engine", "problem", "severity"})
            if (p.find(key) == nullptr || p.find(key)->as_string() == nullptr)
                return std::string("vesk_check problem without \"") + key + "\"";
    return {};
}

// Writes a stop list as a JSON array, one write_json call per stop.
inline std::string written_stops(const std::vector<NavStop>& stops) {
    json::Writer w;
    w.begin_array();
    for (const NavStop& s : stops) write_json(w, s);
    w.end_array();
    return w.take();
}

// One input: a selector byte, then the text.
inline std::string records_one(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so nothing is checked and the input passes.
    if (size == 0) return {};
    const std::uint8_t selector = data[0];
    // C texts end at the first NUL, so the readers see the same text as the C functions.
    std::string owned(reinterpret_cast<const char*>(data + 1), size - 1);
    owned.resize(std::string_view(owned.c_str()).size());
    const std::string_view text = owned;
    const bool utf8 = json::valid_utf8(text);

    // The selector picks the case modulo 6. For example, a selector of 7 gives case 1, and case 5
    // falls to default.
    switch (selector % 6) {
        case 0: {  // options
            std::string fault_text;
            // vesk_new must give a handle exactly when the options reader accepts the text. The
            // checker must agree as well. Then the parsed options, once written and read back,
            // must compare equal.
            auto direct = parse_options_text(owned.c_str(), fault_text);
            VeskController* h = vesk_new(owned.c_str());
            const bool made = h != nullptr;
            vesk_free(h);
            if (made != direct.has_value()) return "vesk_new and the options reader disagree on: " + owned;
            if (std::string f = checker_agrees("options", owned, made); !f.empty()) return f;
            if (!direct) return {};
            const std::string once = written(*direct);
            std::string fault = check_json(once);
            if (!fault.empty()) return "options written: " + fault;
            auto back = parse_options_text(once.c_str());
            if (!back || !(*back == *direct)) return "options do not read back: " + once;
            return {};
        }
        case 1: {  // start parameters
            VeskController* h = vesk_new(nullptr);
            const std::string out = take(vesk_start(h, owned.c_str()));
            vesk_free(h);
            json::Value events;
            std::string fault = check_events(out, true, &events);
            if (!fault.empty()) return "vesk_start: " + fault;
            auto direct = read_trimmed<StartParams>(text, read_start_params);
            const bool was_error = events.as_array()->size() == 1 && (*events.as_array())[0].find("message");
            // The reader's result is compared with the engine's only for UTF-8 text. An engine
            // error is a single event carrying "message".
            if (utf8 && direct.has_value() == was_error) return "vesk_start and the reader disagree on: " + owned;
            if (std::string f = checker_agrees("start", owned, !was_error); !f.empty()) return f;
            if (!direct) return {};
            const std::string once = written(*direct);
            fault = check_json(once);
            if (!fault.empty()) return "start parameters written: " + fault;
            auto back = read<StartParams>(once, read_start_params);
            // The read-back is compared by its written text, so writing a value twice must give
            // the same text.
            if (!back || written(*back) != once) return "start parameters do not read back: " + once;
            return {};
        }
        case 2: {  // free-drive parameters
            VeskController* h = vesk_new(nullptr);
            const std::string out = take(vesk_start_free_drive(h, owned.c_str()));
            vesk_free(h);
            std::string fault = check_events(out, true);
            if (!fault.empty()) return "vesk_start_free_drive: " + fault;
            // Only the shape of the engine's events is checked here. The reader runs on the
            // trimmed, non-empty UTF-8 text, and its result is not compared with the engine's.
            if (!utf8) return {};
            const std::string_view trimmed = json::trim_unicode_space(text);
            if (trimmed.empty()) return {};
            auto direct = read<FreeDriveParams>(trimmed, read_free_drive_params);
            if (!direct) return {};
            const std::string once = written(*direct);
            fault = check_json(once);
            if (!fault.empty()) return "free-drive parameters written: " + fault;
            auto back = read<FreeDriveParams>(once, read_free_drive_params);
            if (!back || written(*back) != once) return "free-drive parameters do not read back: " + once;
            return {};
        }
        case 3: {  // stop lists
            // The stop list replaces the stops of a trip already being guided. After it,
            // vesk_stops_left must give a valid list. A later fix at 3000 ms, a little further
            // east, must then give events with no error.
            VeskController* h = guiding();
            const std::string out = take(vesk_set_stops(h, owned.c_str()));
            json::Value stop_events;
            std::string fault = check_events(out, true, &stop_events);
            if (fault.empty()) {
                const bool refused = stop_events.as_array()->size() == 1 && (*stop_events.as_array())[0].find("message");
                fault = checker_agrees("stops", owned, !refused);
            }
            if (fault.empty()) fault = check_list(take(vesk_stops_left(h)));
            if (fault.empty()) fault = check_events(take(vesk_update(h, 3000, 13.401, 52.5, 10.0, 90.0, 5.0)), false);
            vesk_free(h);
            if (!fault.empty()) return "vesk_set_stops: " + fault;
            // The reader runs even on text the engine refused. Only its read-back is checked here.
            auto direct = read<std::vector<NavStop>>(text, [](json::Reader& r) { return read_stops(r); });
            if (!direct) return {};
            const std::string once = written_stops(*direct);
            fault = check_json(once);
            if (!fault.empty()) return "stops written: " + fault;
            auto back = read<std::vector<NavStop>>(once, [](json::Reader& r) { return read_stops(r); });
            if (!back || written_stops(*back) != once) return "stops do not read back: " + once;
            return {};
        }
        case 4: {  // stop-id and avoid lists
            VeskController* h = guiding();
            // The same text is given both as a stop-id list and as an avoid list. The checker is
            // asked only about the avoid list.
            std::string fault = check_events(take(vesk_complete_stops(h, owned.c_str())), true);
            json::Value avoid_events;
            if (fault.empty()) fault = check_events(take(vesk_set_avoid(h, owned.c_str())), true, &avoid_events);
            if (fault.empty()) {
                const bool refused =
                    avoid_events.as_array()->size() == 1 && (*avoid_events.as_array())[0].find("message");
                fault = checker_agrees("avoid", owned, !refused);
            }
            if (fault.empty()) fault = check_list(take(vesk_stop_states(h)));
            vesk_free(h);
            if (!fault.empty()) return "text lists: " + fault;
            // The result is dropped. The read runs only so that a fault without a position lands
            // in unplaced_fault.
            read<std::vector<std::string>>(text, read_text_list);
            return {};
        }
        default: {  // locale lists and stop ids as plain texts
            // vesk_language_for must give a non-empty UTF-8 text for any input.
            const std::string lang = take(vesk_language_for(owned.c_str()));
            if (lang.empty() || !json::valid_utf8(lang)) return "vesk_language_for gave: " + lang;
            VeskController* h = guiding();
            // The same text is used as one stop id for complete, reopen and skip, in that order.
            // Afterwards the stop list must still be valid.
            std::string fault = check_events(take(vesk_complete_stop(h, owned.c_str())), true);
            if (fault.empty()) fault = check_events(take(vesk_reopen_stop(h, owned.c_str())), true);
            if (fault.empty()) fault = check_events(take(vesk_skip_stop(h, owned.c_str())), true);
            if (fault.empty()) fault = check_list(take(vesk_stops_left(h)));
            vesk_free(h);
            if (!fault.empty()) return "stop ids: " + fault;
            return {};
        }
    }
}

}  // namespace records_detail

inline std::string records_target(const std::uint8_t* data, std::size_t size) {
    // unplaced_fault is thread_local and outlives each input, so it is cleared first. A fault from
    // records_one takes precedence over it.
    records_detail::unplaced_fault.clear();
    std::string fault = records_detail::records_one(data, size);
    if (fault.empty() && !records_detail::unplaced_fault.empty())
        fault = "fault without a position: " + records_detail::unplaced_fault;
    return fault;
}

}  // namespace vesk::fuzz
