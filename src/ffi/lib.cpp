// The exported C functions: a thin frame that checks the handle, reads the
// arguments, calls one controller operation and hands the events out as text.
// Nothing thrown inside the library gets past these functions.
#include "vesk.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/controller.h"
#include "core/events.h"
#include "core/language.h"
#include "core/options.h"
#include "core/params.h"
#include "core/route.h"
#include "ffi/error.h"
#include "ffi/out.h"
#include "json/reader.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "wire/check.h"
#include "wire/events.h"
#include "wire/records.h"
#include "wire/route.h"
#include "wire/snapshot.h"
#include "wire/values.h"

// The handle: one heap-allocated controller.
namespace {

// The room of the events of this thread's last call, lent to its next one
// (NavController::lend_room). It lives while handles do: the thread that frees
// the last handle gives it back, and a thread gives its own back when it ends.
// It is reached through a plain pointer, so that a handle freed after the
// thread's own objects have ended (a static one, at the program's end) finds
// no room rather than one already destroyed.
thread_local std::vector<vesk::Event>* events_room = nullptr;
thread_local bool events_room_ended = false;

struct EventsRoomEnd {
    ~EventsRoomEnd() {
        delete events_room;
        events_room = nullptr;
        events_room_ended = true;
    }
};

// Keeps `events`, emptied, as this thread's room; without memory for it, none is kept.
void keep_events_room(std::vector<vesk::Event>&& events) noexcept {
    if (events_room_ended) return;
    if (events_room == nullptr) {
        thread_local EventsRoomEnd at_thread_end;  // gives the room back when the thread ends
        (void)at_thread_end;
        events_room = new (std::nothrow) std::vector<vesk::Event>();
        if (events_room == nullptr) return;
    }
    *events_room = std::move(events);
}

void drop_events_room() noexcept {
    delete events_room;
    events_room = nullptr;
}

std::atomic<std::size_t> live_handles{0};

}  // namespace

struct VeskController {
    vesk::NavController controller;
    explicit VeskController(vesk::NavOptions options) : controller(std::move(options)) { ++live_handles; }
    explicit VeskController(vesk::NavController restored) : controller(std::move(restored)) { ++live_handles; }
    VeskController(const VeskController&) = delete;
    VeskController& operator=(const VeskController&) = delete;
    ~VeskController() {
        if (--live_handles == 0) drop_events_room();
    }
};

namespace {

using vesk::Event;
using vesk::NavController;
using vesk::ffi::error;
using vesk::ffi::out;

constexpr char kVersion[] = VESK_VERSION;

// A text argument: absent when NULL or not well-formed UTF-8 (both count as missing).
std::optional<std::string_view> text_arg(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::string_view s(text);
    if (!vesk::json::valid_utf8(s)) return std::nullopt;
    return s;
}

// A text argument the operation can read, or the error array for it: NULL
// is `missing`; bytes that are not UTF-8 are `prefix` and where the first one is.
struct Argument {
    std::string_view text;
    char* error = nullptr;
};

Argument required_text(const char* arg, std::string_view missing, std::string_view prefix);

std::optional<double> finite_or_absent(double v) {
    if (std::isfinite(v)) return v;
    return std::nullopt;
}

// An argument error inside the frame; when memory runs out for it, the
// frame's handling of a failed operation applies as for any other.
char* argument_error(std::string_view message) {
    char* text = out(vesk::ffi::error_json(message));
    if (text == nullptr) throw std::bad_alloc();
    return text;
}

char* argument_error(std::string_view prefix, std::string_view description) {
    std::string message;
    message.reserve(prefix.size() + description.size());
    message.append(prefix).append(description);
    return argument_error(message);
}

Argument required_text(const char* arg, std::string_view missing, std::string_view prefix) {
    if (arg == nullptr) return {{}, argument_error(missing)};
    const std::string_view text(arg);
    if (vesk::json::valid_utf8(text)) return {text, nullptr};
    return {{}, argument_error(prefix, vesk::json::utf8_fault(text))};
}

// Why an answer text cannot be read at all: NULL or bytes that are not UTF-8.
std::string unreadable_answer(const char* answer) {
    if (answer == nullptr) return "no answer text";
    return vesk::json::utf8_fault(answer);
}

// The events written once, straight into the text handed to the host, then
// given back to the controller so that the next call reuses their room.
char* hand_out(NavController& c, std::vector<Event> events) {
    vesk::json::Writer w;
    w.reserve(vesk::events_size_hint(events));
    vesk::write_json(w, events);
    char* text = w.release();
    keep_events_room(c.recycle(std::move(events)));
    return text;
}

// Answer for a failure that escaped the operation (in practice only allocation failure).
char* failure_array() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return vesk::ffi::out_of_memory();
    } catch (...) {
        return error("internal error");
    }
}

// The frame of every function that takes a handle and returns events. `op`
// returns the text to hand out: the events or an argument error. An operation
// that failed part-way may have left its changes incomplete and its events
// (a request to the host among them) undelivered: the session is ended, so
// that the host finds it in one known state (idle, as the header says).
template <class Op>
char* frame(VeskController* handle, Op&& op) noexcept {
    if (handle == nullptr) return error("no controller");
    try {
        if (events_room != nullptr) handle->controller.lend_room(std::move(*events_room));
        return op(handle->controller);
    } catch (...) {
        handle->controller.abandon();
        return failure_array();
    }
}

// Whole-text rule: one JSON value of the expected form, JSON white space around it.
template <class T, class Read>
std::optional<T> read_whole(std::string_view text, Read&& read, std::string& fault) {
    return vesk::json::read_text<T>(text, std::forward<Read>(read), fault);
}

// The same for the part of `whole` between Unicode white space, with faults
// placed in `whole` (the trip and free-drive parameters, as the options).
template <class T, class Read>
std::optional<T> read_whole(std::string_view whole, std::string_view part, Read&& read, std::string& fault) {
    return vesk::json::read_text_part<T>(whole, part, std::forward<Read>(read), fault);
}

char* empty_list() noexcept { return out("[]"); }

// A snapshot text read whole, or nothing with the reason: NULL and bytes that
// are not UTF-8 are refused as vesk_check words them.
std::optional<vesk::SessionState> read_snapshot_arg(const char* text, std::string& fault) {
    if (text == nullptr) {
        fault = "no snapshot";
        return std::nullopt;
    }
    const std::string_view whole(text);
    if (!vesk::json::valid_utf8(whole)) {
        fault = vesk::json::utf8_fault(whole);
        return std::nullopt;
    }
    std::optional<vesk::SessionState> state = vesk::read_snapshot(whole, fault);
    if (!state) return std::nullopt;
    fault = NavController::unusable_because(*state);
    if (!fault.empty()) return std::nullopt;
    return state;
}

}  // namespace

extern "C" {

VESK_API char* vesk_accept_faster(VeskController* handle) {
    return frame(handle, [](NavController& c) { return hand_out(c, c.accept_faster()); });
}

VESK_API char* vesk_choose_alternative(VeskController* handle, uint32_t index) {
    return frame(handle, [index](NavController& c) { return hand_out(c, c.choose_alternative(index)); });
}

VESK_API char* vesk_check(const char* kind, const char* text, const char* start) {
    try {
        char* report = out(vesk::check::check_text(text_arg(kind).value_or(std::string_view()), text, start));
        if (report == nullptr) throw std::bad_alloc();
        return report;
    } catch (...) {
        return out(R"({"error":"out of memory"})");
    }
}

VESK_API char* vesk_complete_stop(VeskController* handle, const char* id) {
    return frame(handle, [id](NavController& c) {
        const Argument arg = required_text(id, "no stop id", "stop id: ");
        if (arg.error) return arg.error;
        return hand_out(c, c.complete_stop(std::string(arg.text)));
    });
}

VESK_API char* vesk_complete_stops(VeskController* handle, const char* ids) {
    return frame(handle, [ids](NavController& c) {
        const Argument arg = required_text(ids, "no stop ids", "stop ids: ");
        if (arg.error) return arg.error;
        std::string fault;
        auto list = read_whole<std::vector<std::string>>(arg.text, vesk::read_text_list, fault);
        if (!list) return argument_error("stop ids: ", fault);
        return hand_out(c, c.complete_stops(*list));
    });
}

VESK_API void vesk_free(VeskController* handle) { delete handle; }

VESK_API void vesk_free_string(char* text) { std::free(text); }

VESK_API void vesk_journal(VeskController* handle, bool on) {
    if (handle == nullptr) return;
    try {
        handle->controller.journal(on);
    } catch (...) {
        // Journaling is observation only; failing to record must not disturb the host.
    }
}

VESK_API char* vesk_journal_take(VeskController* handle) {
    if (handle == nullptr) return out("");
    try {
        // The lines leave the journal only once the host has them.
        char* text = out(handle->controller.journal_text());
        if (text != nullptr) handle->controller.journal_clear();
        return text;
    } catch (...) {
        return nullptr;
    }
}

VESK_API char* vesk_language_for(const char* locales) {
    try {
        return out(vesk::language::nav_language_for(text_arg(locales).value_or(std::string_view())));
    } catch (...) {
        return nullptr;  // not a language guessed for lack of memory
    }
}

VESK_API char* vesk_match_answer(VeskController* handle, uint64_t id, const char* answer) {
    return frame(handle, [id, answer](NavController& c) {
        auto text = text_arg(answer);
        return hand_out(c, text ? c.match_arrived(id, *text) : c.match_failed(id, unreadable_answer(answer)));
    });
}

VESK_API char* vesk_match_failed(VeskController* handle, uint64_t id) {
    return frame(handle, [id](NavController& c) { return hand_out(c, c.match_failed(id)); });
}

VESK_API char* vesk_motion(VeskController* handle, int64_t time_ms, double yaw_rate, double acc_x, double acc_y) {
    return frame(handle, [=](NavController& c) {
        // The yaw rate goes through as given: the filter itself ignores a sample without one.
        return hand_out(
            c, c.motion(time_ms, yaw_rate, std::isfinite(acc_x) ? acc_x : 0.0, std::isfinite(acc_y) ? acc_y : 0.0));
    });
}

VESK_API VeskController* vesk_new(const char* options) {
    try {
        std::optional<vesk::NavOptions> read = vesk::parse_options_text(options);
        if (!read) return nullptr;
        return new VeskController(std::move(*read));
    } catch (...) {
        return nullptr;
    }
}

VESK_API char* vesk_options_fault(const char* options) {
    try {
        std::string fault;
        if (vesk::parse_options_text(options, fault)) return out("");
        return out(fault);
    } catch (...) {
        return nullptr;
    }
}

VESK_API char* vesk_reopen_stop(VeskController* handle, const char* id) {
    return frame(handle, [id](NavController& c) {
        const Argument arg = required_text(id, "no stop id", "stop id: ");
        if (arg.error) return arg.error;
        return hand_out(c, c.reopen_stop(std::string(arg.text)));
    });
}

VESK_API char* vesk_reports_off(VeskController* handle) {
    return frame(handle, [](NavController& c) { return hand_out(c, c.reports_off()); });
}

VESK_API VeskController* vesk_restore(const char* snapshot) {
    try {
        std::string fault;
        std::optional<vesk::SessionState> state = read_snapshot_arg(snapshot, fault);
        if (!state) return nullptr;
        return new VeskController(NavController::restored(std::move(*state)));
    } catch (...) {
        return nullptr;
    }
}

VESK_API char* vesk_restore_fault(const char* snapshot) {
    try {
        std::string fault;
        if (read_snapshot_arg(snapshot, fault)) return out("");
        return out(fault);
    } catch (...) {
        return nullptr;
    }
}

VESK_API char* vesk_route_answer(VeskController* handle, uint64_t id, const char* answer) {
    return frame(handle, [id, answer](NavController& c) {
        auto text = text_arg(answer);
        return hand_out(c, text ? c.route_arrived(id, *text) : c.route_failed(id, unreadable_answer(answer)));
    });
}

VESK_API char* vesk_route_failed(VeskController* handle, uint64_t id) {
    return frame(handle, [id](NavController& c) { return hand_out(c, c.route_failed(id)); });
}

VESK_API char* vesk_route_parse(const char* answer) {
    try {
        auto text = text_arg(answer);
        if (!text) return out(R"({"error":"not JSON"})");
        vesk::json::Writer w;
        vesk::route::write_parsed(w, *text);
        return w.release();
    } catch (...) {
        return out(R"({"error":"out of memory"})");
    }
}

VESK_API char* vesk_set_avoid(VeskController* handle, const char* avoid) {
    return frame(handle, [avoid](NavController& c) {
        const Argument arg = required_text(avoid, "no avoid list", "avoid: ");
        if (arg.error) return arg.error;
        std::string fault;
        auto list = read_whole<std::vector<std::string>>(arg.text, vesk::read_text_list, fault);
        if (!list) return argument_error("avoid: ", fault);
        return hand_out(c, c.set_avoid(std::move(*list)));
    });
}

VESK_API char* vesk_set_stops(VeskController* handle, const char* stops) {
    return frame(handle, [stops](NavController& c) {
        const Argument arg = required_text(stops, "no stops", "stops: ");
        if (arg.error) return arg.error;
        std::string fault;
        auto list = read_whole<std::vector<vesk::NavStop>>(
            arg.text, [](vesk::json::Reader& r) { return vesk::read_stops(r); }, fault);
        if (!list) return argument_error("stops: ", fault);
        return hand_out(c, c.set_stops_left(std::move(*list)));
    });
}

VESK_API char* vesk_skip_stop(VeskController* handle, const char* id) {
    return frame(handle, [id](NavController& c) {
        const Argument arg = required_text(id, "no stop id", "stop id: ");
        if (arg.error) return arg.error;
        return hand_out(c, c.skip_stop(std::string(arg.text)));
    });
}

VESK_API char* vesk_snapshot(VeskController* handle) {
    if (handle == nullptr) return out("");
    try {
        vesk::json::Writer w;
        vesk::write_json(w, handle->controller.saved());
        return w.release();
    } catch (...) {
        return nullptr;
    }
}

VESK_API char* vesk_start(VeskController* handle, const char* params) {
    return frame(handle, [params](NavController& c) {
        const Argument arg = required_text(params, "no start parameters", "start parameters: ");
        if (arg.error) return arg.error;
        std::string fault;
        const std::string_view text = vesk::json::trim_unicode_space(arg.text);
        auto read = read_whole<vesk::StartParams>(arg.text, text, vesk::read_start_params, fault);
        if (!read) return argument_error("start parameters: ", fault);
        return hand_out(c, c.start(*read));
    });
}

VESK_API char* vesk_start_free_drive(VeskController* handle, const char* params) {
    return frame(handle, [params](NavController& c) {
        // Missing, empty or blank parameters mean the defaults.
        vesk::FreeDriveParams read;
        const std::string_view whole = params != nullptr ? std::string_view(params) : std::string_view();
        if (const std::string fault = vesk::json::utf8_fault(whole); !fault.empty())
            return argument_error("free drive parameters: ", fault);
        const std::string_view text = vesk::json::trim_unicode_space(whole);
        if (!text.empty()) {
            std::string fault;
            auto parsed = read_whole<vesk::FreeDriveParams>(whole, text, vesk::read_free_drive_params, fault);
            if (!parsed) return argument_error("free drive parameters: ", fault);
            read = std::move(*parsed);
        }
        return hand_out(c, c.start_free_drive(read));
    });
}

VESK_API char* vesk_stop(VeskController* handle) {
    return frame(handle, [](NavController& c) { return hand_out(c, c.stop()); });
}

VESK_API char* vesk_stop_states(VeskController* handle) {
    if (handle == nullptr) return empty_list();
    try {
        const std::vector<vesk::StopStatus> states = handle->controller.stop_states();
        // Written once into room for all of it: {"id":…,"state":"approaching"} and a comma.
        std::size_t size = 2;
        for (const vesk::StopStatus& s : states) size += 40 + s.id.size();
        vesk::json::Writer w;
        w.reserve(size);
        w.begin_array();
        for (const vesk::StopStatus& s : states) vesk::write_json(w, s);
        w.end_array();
        return w.release();
    } catch (...) {
        return nullptr;  // never "[]", which would read as a trip without stops
    }
}

VESK_API char* vesk_stops_left(VeskController* handle) {
    if (handle == nullptr) return empty_list();
    try {
        const NavController& c = handle->controller;
        const std::vector<vesk::NavStop> left = c.stops_left();
        // The states of all stops end with those of the stops left, in the same order.
        const std::vector<vesk::StopStatus> states = c.stop_states();
        const std::size_t first = states.size() - left.size();
        vesk::json::Writer w;
        w.begin_array();
        for (std::size_t i = 0; i < left.size(); ++i) vesk::write_stop(w, left[i], states[first + i].state);
        w.end_array();
        return w.release();
    } catch (...) {
        return nullptr;
    }
}

VESK_API char* vesk_tick(VeskController* handle, int64_t time_ms) {
    return frame(handle, [time_ms](NavController& c) { return hand_out(c, c.tick(time_ms)); });
}

VESK_API char* vesk_update(VeskController* handle, int64_t time, double lng, double lat, double speed, double course,
                           double accuracy) {
    return frame(handle, [=](NavController& c) {
        vesk::NavFix fix;
        fix.at = vesk::LngLat{lng, lat};  // taken as given, never range-checked
        fix.speed = finite_or_absent(speed);
        fix.course = finite_or_absent(course);
        fix.accuracy = finite_or_absent(accuracy);
        fix.time = time;
        return hand_out(c, c.update(fix));
    });
}

VESK_API const char* vesk_version(void) { return kVersion; }

}  // extern "C"
