/*
 * Replays a journal of engine calls, one JSON object per line, against a new or restored engine. A
 * line without "call" is a snapshot that creates the engine. Each call line is checked and passed
 * to the matching vesk_ function, and its result text goes to the watchers: the event stream, the
 * page and the picture. A bad line is reported with its line number and counted, which makes run
 * return kBadInput, but the replay goes on. When a snapshot time is set, the engine's state is
 * captured before the first call dated after it, or else at the end.
 */
#include "vesk/replay.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"
#include "vesk/common.h"
#include "vesk/picture/drive_record.h"
#include "vesk/view/drive_page.h"

namespace vesk::tool {

namespace {

// An answer text that fails as the recorded reason "not UTF-8 at byte N" did:
// N good bytes, then one that is never UTF-8.
std::string unreadable_text(const std::string& reason) {
    // The number starts after the 18 characters of "not UTF-8 at byte ": "not UTF-8 at byte 5"
    // gives five spaces and then the bad byte, so the engine fails at byte 5 again.
    return std::string(std::strtoull(reason.c_str() + 18, nullptr, 10), ' ') + "\xff";
}

class Replay {
public:
    explicit Replay(const ReplayWatchers& to) : to_(to) {}

    int run(const std::string& text) {
        std::size_t line_no = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + pos, end - pos);
            pos = end + 1;
            ++line_no;
            // A CRLF line loses its carriage return. Blank lines are skipped without counting as
            // bad, but they still advance line_no so that reported numbers match the file.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
            if (auto error = one(line)) {
                std::cerr << to_.who << ": line " << line_no << ": " << *error << "\n";
                ++bad_;
            }
        }
        // A snapshot still owed is taken before the engine is freed, since take_snapshot needs
        // nav_.
        if (to_.snapshot_at && !snapshot_taken_) take_snapshot();
        if (nav_) vesk_free(nav_);
        return bad_ ? kBadInput : kOk;
    }

private:
    std::optional<std::string> one(std::string_view line) {
        auto parsed = vesk::json::parse(line);
        if (!parsed.value) return "not JSON (" + parsed.error + ")";
        const Value& v = *parsed.value;
        if (!v.as_object()) return std::string("not a JSON object");
        const Value* name = v.find("call");
        // A line without "call" is a snapshot; only a snapshot that comes before any engine exists
        // creates one.
        if (!name) return snapshot(v);
        if (!name->as_string()) return std::string("\"call\" is not a text");
        const std::string& call = *name->as_string();
        // emit hands this journal line to the page and the picture; it points into parsed, so it
        // is valid only while this line is handled.
        line_ = &v;
        // Calls before any snapshot run on an engine with default options, created on the first
        // such call.
        if (!nav_) {
            std::cerr << to_.who << ": no snapshot line before the first call; replaying with the default options\n";
            nav_ = vesk_new(nullptr);
        }
        // The snapshot is taken before the first call dated after snapshot_at, so it holds the
        // state up to that time; lines with no readable time never trigger it.
        if (to_.snapshot_at && !snapshot_taken_) {
            const std::optional<std::int64_t> at = time_of(v, call);
            if (at && *at > *to_.snapshot_at) take_snapshot();
        }

        auto text_of = [&](const char* key) -> std::optional<std::string> {
            const Value* m = v.find(key);
            if (!m || !m->as_string()) return std::nullopt;
            return *m->as_string();
        };
        auto json_of = [&](const char* key) -> std::optional<std::string> {
            const Value* m = v.find(key);
            if (!m) return std::nullopt;
            return vesk::json::to_string(*m);
        };
        auto id_of = [&]() -> std::optional<std::uint64_t> {
            const Value* m = v.find("id");
            if (!m) return std::nullopt;
            return m->as_u64();
        };
        auto need = [&](const char* what) { return "\"" + call + "\" needs " + what; };

        if (call == "fix") {
            const Value* at = v.find("at");
            const Value* time = v.find("time");
            if (!at || !at->as_object() || !time || !time->as_i64()) return need("\"at\" and an integer \"time\"");
            // A missing field fails the line, while an explicit null becomes NaN through measure.
            const auto lng = measure(at->find("lng"));
            const auto lat = measure(at->find("lat"));
            const auto speed = measure(v.find("speed"));
            const auto course = measure(v.find("course"));
            const auto accuracy = measure(v.find("accuracy"));
            if (!lng || !lat || !speed || !course || !accuracy)
                return need("numbers (or null) for \"at\", \"speed\", \"course\" and \"accuracy\"");
            return emit(vesk_update(nav_, *time->as_i64(), *lng, *lat, *speed, *course, *accuracy));
        }
        if (call == "tick") {
            const Value* time = v.find("time_ms");
            if (!time || !time->as_i64()) return need("an integer \"time_ms\"");
            return emit(vesk_tick(nav_, *time->as_i64()));
        }
        if (call == "motion") {
            const Value* m = v.find("m");
            const Array* a = m ? m->as_array() : nullptr;
            // The first element must be an integer time; the other three may be null.
            if (!a || a->size() != 4 || !(*a)[0].as_i64()) return need("\"m\": [time_ms, yaw_rate, acc_x, acc_y]");
            const auto yaw = measure(&(*a)[1]);
            const auto ax = measure(&(*a)[2]);
            const auto ay = measure(&(*a)[3]);
            if (!yaw || !ax || !ay) return need("numbers (or null) in \"m\"");
            return emit(vesk_motion(nav_, *(*a)[0].as_i64(), *yaw, *ax, *ay));
        }
        if (call == "start" || call == "start_free_drive") {
            const Value* params = v.find("params");
            if (!params) return need("\"params\"");
            const std::string p = vesk::json::to_string(*params);
            return emit(call == "start" ? vesk_start(nav_, p.c_str()) : vesk_start_free_drive(nav_, p.c_str()));
        }
        if (call == "route_answer" || call == "match_answer") {
            const auto id = id_of();
            if (!id) return need("an unsigned integer \"id\"");
            // A JSON "answer" is passed on re-serialized; a "text" string is used only when
            // "answer" is missing.
            std::optional<std::string> answer = json_of("answer");
            if (!answer) answer = text_of("text");
            if (!answer) return need("\"answer\" or \"text\"");
            return emit(call == "route_answer" ? vesk_route_answer(nav_, *id, answer->c_str())
                                               : vesk_match_answer(nav_, *id, answer->c_str()));
        }
        if (call == "route_failed" || call == "match_failed") {
            const auto id = id_of();
            if (!id) return need("an unsigned integer \"id\"");
            // An answer text the engine could not read is recorded as a failure with its reason: made again.
            const auto reason = text_of("reason");
            // These reasons mean the engine itself could not read the answer text, so it is given
            // the same kind of text again instead of a plain failure, to reproduce the recorded
            // result.
            if (reason && *reason == "no answer text")
                return emit(call == "route_failed" ? vesk_route_answer(nav_, *id, nullptr)
                                                   : vesk_match_answer(nav_, *id, nullptr));
            if (reason && reason->rfind("not UTF-8 at byte ", 0) == 0) {
                const std::string text = unreadable_text(*reason);
                return emit(call == "route_failed" ? vesk_route_answer(nav_, *id, text.c_str())
                                                   : vesk_match_answer(nav_, *id, text.c_str()));
            }
            return emit(call == "route_failed" ? vesk_route_failed(nav_, *id) : vesk_match_failed(nav_, *id));
        }
        if (call == "complete_stop" || call == "skip_stop" || call == "reopen_stop") {
            const auto id = text_of("id");
            if (!id) return need("a text \"id\"");
            if (call == "complete_stop") return emit(vesk_complete_stop(nav_, id->c_str()));
            if (call == "skip_stop") return emit(vesk_skip_stop(nav_, id->c_str()));
            return emit(vesk_reopen_stop(nav_, id->c_str()));
        }
        if (call == "complete_stops" || call == "set_stops_left" || call == "set_avoid") {
            // The three list calls differ only in the key that holds the list and the function
            // that takes it.
            const char* key = call == "complete_stops" ? "ids" : call == "set_stops_left" ? "stops" : "avoid";
            const auto list = json_of(key);
            if (!list) return need(("\"" + std::string(key) + "\"").c_str());
            if (call == "complete_stops") return emit(vesk_complete_stops(nav_, list->c_str()));
            if (call == "set_stops_left") return emit(vesk_set_stops(nav_, list->c_str()));
            return emit(vesk_set_avoid(nav_, list->c_str()));
        }
        if (call == "choose_alternative") {
            const Value* index = v.find("index");
            const auto i = index ? index->as_u64() : std::nullopt;
            // Values above 32 bits are refused rather than cut down.
            if (!i || *i > 0xffffffffu) return need("an unsigned 32-bit \"index\"");
            return emit(vesk_choose_alternative(nav_, static_cast<std::uint32_t>(*i)));
        }
        if (call == "stop") return emit(vesk_stop(nav_));
        if (call == "accept_faster") return emit(vesk_accept_faster(nav_));
        if (call == "reports_off") return emit(vesk_reports_off(nav_));
        return "unknown call \"" + call + "\"";
    }

    std::optional<std::string> snapshot(const Value& v) {
        if (nav_) return std::nullopt;  // a later snapshot describes the same engine
        const Value* options = v.find("options");
        if (!options || !options->as_object()) return std::string("a snapshot line without \"options\"");
        const std::string text = vesk::json::to_string(*options);
        // The picture and the page see the first snapshot's options even if the engine below falls
        // back to defaults.
        if (to_.picture) to_.picture->options(*options);
        if (to_.page) to_.page->snapshot(v);
        // A journal switched on in the middle of a session carries the whole
        // state: the replay goes on from exactly there.
        bool whole_session = false;
        if (const Value* session = v.find("session")) {
            const std::string whole = vesk::json::to_string(*session);
            // A restorable session is used as it is; if it cannot be restored, the reason is
            // printed and the engine is built from the options instead.
            nav_ = vesk_restore(whole.c_str());
            whole_session = nav_ != nullptr;
            if (!nav_) {
                char* fault = vesk_restore_fault(whole.c_str());
                std::cerr << to_.who << ": the journal's session cannot be restored ("
                          << (fault ? fault : "out of memory") << "); replaying with its options\n";
                vesk_free_string(fault);
            }
        }
        if (!nav_) nav_ = vesk_new(text.c_str());
        if (!nav_) {
            // Refused options still leave an engine, so the later call lines run; the line is
            // reported as bad.
            nav_ = vesk_new(nullptr);
            return std::string("the engine refused the snapshot's options; replaying with the default options");
        }
        if (const Value* version = v.find("vesk"); version && version->as_string() && *version->as_string() != vesk_version())
            std::cerr << to_.who << ": the journal was written by vesk " << *version->as_string() << ", replaying with "
                      << vesk_version() << "\n";
        // Without a restored session, a carried next_id other than 1 or a set clock means the
        // journal began mid-session, so results may differ.
        if (whole_session) return std::nullopt;
        const Value* carried = v.find("carried");
        const Value* next_id = carried ? carried->find("next_id") : nullptr;
        const Value* now = carried ? carried->find("now") : nullptr;
        if ((next_id && next_id->as_u64() && *next_id->as_u64() != 1) || (now && !now->is_null()))
            std::cerr << to_.who << ": the journal starts in the middle of a session; a fresh engine may answer differently\n";
        return std::nullopt;
    }

    // The host's time a call line carries: its own for fixes, ticks and
    // motion samples, the engine's clock ("t") for the others.
    static std::optional<std::int64_t> time_of(const Value& v, const std::string& call) {
        const Value* t = nullptr;
        if (call == "fix") t = v.find("time");
        else if (call == "tick") t = v.find("time_ms");
        else if (call == "motion") {
            const Value* m = v.find("m");
            const Array* a = m ? m->as_array() : nullptr;
            if (a && !a->empty()) t = &(*a)[0];
        } else t = v.find("t");
        return t ? t->as_i64() : std::nullopt;
    }

    void take_snapshot() {
        snapshot_taken_ = true;
        // The flag is set first, so the snapshot is attempted only once, even when there is no
        // engine or nowhere to put it.
        if (!nav_ || !to_.snapshot) return;
        char* text = vesk_snapshot(nav_);
        if (text) *to_.snapshot = text;
        vesk_free_string(text);
    }

    // A measurement: a number, or null for "not available".
    static std::optional<double> measure(const Value* v) {
        if (!v) return std::nullopt;
        // A missing value gives nullopt, which refuses the line; null gives NaN; anything else
        // gives as_f64's result.
        if (v->is_null()) return kNaN;
        return v->as_f64();
    }

    std::optional<std::string> emit(char* result) {
        const std::string text = take(result);
        // The result text goes to events exactly as it is; the picture gets it only if it parses
        // as JSON.
        if (to_.events) *to_.events << text << '\n';
        if (to_.page) to_.page->record(*line_, text);
        if (to_.picture) {
            if (auto events = vesk::json::parse(text); events.value) to_.picture->record(*line_, *events.value);
        }
        // Engine results never fail a line; only malformed journal lines count as bad.
        return std::nullopt;
    }

    ReplayWatchers to_;
    const Value* line_ = nullptr;  // the journal line being replayed
    VeskController* nav_ = nullptr;
    int bad_ = 0;
    bool snapshot_taken_ = false;
};

}  // namespace

int run_replay(const std::string& journal, const ReplayWatchers& to) { return Replay(to).run(journal); }

}  // namespace vesk::tool
