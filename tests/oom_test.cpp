// Memory running out: a drive through every exported function is made again
// and again, failing the n-th allocation for every n. Each call either works
// or gives its documented answer to the failure; a failed operation leaves the
// session ended (idle, no stops, earlier requests forgotten); nothing leaks;
// and the same handle then guides a new trip.
//
// The allocations are counted and failed by this binary's own global
// operator new and by wrapping malloc and free at link time (the library
// hands its texts out with malloc). Only allocations made inside the library
// calls are counted; the test's own work in between never fails.
#include "vesk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../fuzz/check.h"
#include "fixtures/trip.h"
#include "json/parse.h"
#include "json/value.h"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void __real_free(void* p);
extern "C" void* __real_realloc(void* p, std::size_t size);

namespace {

struct AllocationFaults {
    bool counting = false;      // inside a library call
    std::size_t counted = 0;    // allocations counted so far
    std::size_t fail_at = 0;    // the counted allocation that fails (1-based); 0: none
    bool failed = false;        // it has failed
    std::ptrdiff_t live = 0;    // blocks allocated through the hooks and not freed yet
};

AllocationFaults faults;

bool fail_now() {
    if (!faults.counting) return false;
    ++faults.counted;
    if (faults.counted != faults.fail_at) return false;
    faults.failed = true;
    return true;
}

void* allocate(std::size_t size) {
    if (fail_now()) return nullptr;
    void* p = __real_malloc(size == 0 ? 1 : size);
    if (p != nullptr) ++faults.live;
    return p;
}

void release(void* p) {
    if (p == nullptr) return;
    --faults.live;
    __real_free(p);
}

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) { return allocate(size); }
extern "C" void __wrap_free(void* p) { release(p); }
// The writer grows and trims its text with realloc: a growth may fail like any
// allocation, and a block moved by realloc is still one live block.
extern "C" void* __wrap_realloc(void* p, std::size_t size) {
    if (p == nullptr) return allocate(size);
    if (fail_now()) return nullptr;
    return __real_realloc(p, size == 0 ? 1 : size);
}

void* operator new(std::size_t size) {
    void* p = allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

using vesk::LngLat;
namespace json = vesk::json;
namespace test = vesk::test;

constexpr std::string_view kOutOfMemory = R"([{"message":"out of memory","type":"error"}])";

// Counts (and possibly fails) the allocations of one library call.
template <class F>
auto counted(F&& f) {
    faults.counting = true;
    auto result = f();
    faults.counting = false;
    return result;
}

std::string take(char* text) {
    if (text == nullptr) return "<null>";
    std::string s(text);
    vesk_free_string(text);
    return s;
}

// What a call gave, and how it may answer a failed allocation.
enum class Kind {
    Events,     // an event array, or the out-of-memory array
    Lists,      // a stop list, or NULL
    Journal,    // journal text, or NULL
    Language,   // a language tag, or NULL
    Parse,      // a route object, or {"error":"out of memory"}
    Quiet,      // returns nothing (vesk_journal, vesk_new's success shown as "ok")
    New,        // "ok", or NULL
};

struct Step {
    std::string name;
    Kind kind;
    std::function<std::string()> run;  // the call, counted
};

// Two legs east of the start, one stop at the end of each, and the answers built for them.
struct Trip {
    LngLat from{13.4, 52.5};
    std::vector<test::TestLeg> legs;
    std::vector<LngLat> path;

    Trip() {
        const LngLat a = test::offset(from, 90.0, 1500.0);
        legs = {test::simple_leg(test::straight_shape(from, 90.0, 1500.0, 6), 10.0),
                test::simple_leg(test::straight_shape(a, 90.0, 1500.0, 6), 10.0)};
        for (const auto& l : legs) path.insert(path.end(), l.shape.begin(), l.shape.end());
    }

    std::string start_params() const {
        return R"({"alternatives":1,"from":[)" + std::to_string(from.lng) + "," + std::to_string(from.lat) +
               R"(],"stops":[)" + stop("a", legs[0].shape.back()) + "," + stop("b", legs[1].shape.back()) + "]}";
    }
    static std::string stop(std::string_view id, LngLat at) {
        return R"({"at":[)" + json::to_string(json::Value(at.lng)) + "," + json::to_string(json::Value(at.lat)) +
               R"(],"id":")" + std::string(id) + R"(","order_ids":[1]})";
    }
    std::string stops_text() const { return "[" + stop("a", legs[0].shape.back()) + "," + stop("b", legs[1].shape.back()) + "]"; }

    // The start answer: the trip's own stops (reports on) and one alternative.
    std::string start_answer() const {
        test::AnswerExtras extras;
        extras.stops = std::vector<vesk::NavStop>{test::stop_at("a", legs[0].shape.back()),
                                                  test::stop_at("b", legs[1].shape.back())};
        std::vector<test::TestLeg> alternative = legs;
        alternative[0] = test::simple_leg(test::turning_shape(from, 80.0, 800.0, 100.0, 750.0, 3), 8.0);
        extras.alternatives = {alternative};
        return test::route_answer(legs, extras);
    }
    // From `at` to the stops: faster, with a traffic snapshot of its own.
    std::string faster_answer(LngLat at, std::size_t first_leg) const {
        std::vector<test::TestLeg> ahead;
        LngLat prev = at;
        for (std::size_t i = first_leg; i < legs.size(); ++i) {
            ahead.push_back(test::simple_leg({prev, legs[i].shape.back()}, 30.0));
            prev = legs[i].shape.back();
        }
        test::AnswerExtras extras;
        extras.snapshot = "later";
        return test::route_answer(ahead, extras);
    }
    std::string answer_from(LngLat at, std::size_t first_leg) const {
        std::vector<test::TestLeg> ahead;
        LngLat prev = at;
        for (std::size_t i = first_leg; i < legs.size(); ++i) {
            ahead.push_back(test::simple_leg({prev, legs[i].shape.back()}, 10.0));
            prev = legs[i].shape.back();
        }
        return test::route_answer(ahead);
    }
    std::string match_answer(LngLat at) const {
        const LngLat ahead_end = test::offset(at, 90.0, 400.0);
        return R"({"ahead":{"attributes":{"speed_limits":[[0,1,50]]},"names":[[0,1,"Main Street"]],"shape":")" +
               test::encode_polyline({at, ahead_end}) + R"("},"matched":{"edges":[{"begin_shape_index":0,"end_shape_index":1,"names":["Main Street"],"speed_limit":50}],"shape":")" +
               test::encode_polyline({test::offset(at, 270.0, 30.0), at}) + R"("}})";
    }
};

// The latest request id of a type ("need_route" or "need_match") in an event text, 0 when none.
std::uint64_t request_in(const std::string& text, std::string_view type) {
    auto parsed = json::parse(text);
    std::uint64_t id = 0;
    if (parsed.value && parsed.value->as_array())
        for (const json::Value& e : *parsed.value->as_array())
            if (const json::Value* t = e.find("type"); t && t->as_string() && *t->as_string() == type)
                if (const json::Value* v = e.find("id")) id = v->as_u64().value_or(0);
    return id;
}

// The drive: every exported function, with the state the steps build up.
struct Drive {
    Trip trip;
    VeskController* h = nullptr;
    std::int64_t t = 1'000'000;
    std::uint64_t route_id = 0;
    std::uint64_t match_id = 0;
    double along = 0.0;
    std::vector<Step> steps;

    LngLat at() const {
        const vesk::NavLeg road = vesk::NavLeg::make(trip.path, {}, 0.0, 0.0);
        return road.place_at(std::min(along, road.length())).point;
    }
    std::string events(char* text) {
        std::string s = take(text);
        if (const std::uint64_t id = request_in(s, "need_route")) route_id = id;
        if (const std::uint64_t id = request_in(s, "need_match")) match_id = id;
        return s;
    }
    void add(std::string name, Kind kind, std::function<std::string()> run) {
        steps.push_back(Step{std::move(name), kind, std::move(run)});
    }
    void fixes(int n, double speed = 10.0) {
        for (int i = 0; i < n; ++i)
            add("vesk_update", Kind::Events, [this, speed] {
                t += 1000;
                along += speed;
                const LngLat p = at();
                return events(counted([&] { return vesk_update(h, t, p.lng, p.lat, speed, 90.0, 5.0); }));
            });
    }

    Drive() {
        const std::string options = R"({"faster_by_s":10,"report_every_ms":5000,"share_speeds":true,"traffic_check_ms":20000})";
        add("vesk_new", Kind::New, [this, options] {
            h = counted([&] { return vesk_new(options.c_str()); });
            return std::string(h != nullptr ? "ok" : "<null>");
        });
        add("vesk_journal", Kind::Quiet, [this] {
            counted([&] { vesk_journal(h, true); return 0; });
            return std::string();
        });
        add("vesk_version", Kind::Quiet, [] { return std::string(counted([] { return vesk_version(); })); });
        add("vesk_language_for", Kind::Language, [] { return take(counted([] { return vesk_language_for("de_AT"); })); });
        add("vesk_route_parse", Kind::Parse, [this] {
            const std::string answer = trip.start_answer();
            return take(counted([&] { return vesk_route_parse(answer.c_str()); }));
        });
        // Plain text, NULL when memory runs out, as vesk_language_for.
        add("vesk_options_fault", Kind::Language,
            [] { return take(counted([] { return vesk_options_fault(R"({"arrive_m":"30"})"); })); });
        add("vesk_check", Kind::Parse, [this] {
            const std::string answer = trip.start_answer();
            const std::string params = trip.start_params();
            return take(counted([&] { return vesk_check("answer", answer.c_str(), params.c_str()); }));
        });
        add("vesk_set_avoid", Kind::Events, [this] { return events(counted([&] { return vesk_set_avoid(h, R"(["tolls"])"); })); });
        add("vesk_start", Kind::Events, [this] {
            const std::string params = trip.start_params();
            return events(counted([&] { return vesk_start(h, params.c_str()); }));
        });
        add("vesk_route_answer", Kind::Events, [this] {
            const std::string answer = trip.start_answer();
            return events(counted([&] { return vesk_route_answer(h, route_id, answer.c_str()); }));
        });
        add("vesk_choose_alternative", Kind::Events, [this] { return events(counted([&] { return vesk_choose_alternative(h, 0); })); });
        add("vesk_choose_alternative", Kind::Events, [this] { return events(counted([&] { return vesk_choose_alternative(h, 0); })); });
        add("vesk_motion", Kind::Events, [this] { return events(counted([&] { return vesk_motion(h, t + 10, 0.1, 0.2, 9.0); })); });
        fixes(22);
        // The traffic check asked after 20 s is answered faster: offered, then accepted.
        add("vesk_route_answer", Kind::Events, [this] {
            const std::string answer = trip.faster_answer(at(), 0);
            return events(counted([&] { return vesk_route_answer(h, route_id, answer.c_str()); }));
        });
        add("vesk_accept_faster", Kind::Events, [this] { return events(counted([&] { return vesk_accept_faster(h); })); });
        fixes(2);
        add("vesk_tick", Kind::Events, [this] { t += 500; return events(counted([&] { return vesk_tick(h, t); })); });
        // The session taken and made again: the restored handle drives on in place of the first.
        add("vesk_snapshot", Kind::Lists, [this] { return take(counted([&] { return vesk_snapshot(h); })); });
        add("vesk_restore", Kind::New, [this] {
            const std::string snapshot = take(vesk_snapshot(h));
            VeskController* restored = counted([&] { return vesk_restore(snapshot.c_str()); });
            if (restored == nullptr) return std::string("<null>");
            vesk_free(h);
            h = restored;
            return std::string("ok");
        });
        add("vesk_restore_fault", Kind::Language,
            [] { return take(counted([] { return vesk_restore_fault(R"({"format":0})"); })); });
        // A stop changed ahead: the reroute fails, is retried from a tick and answered.
        add("vesk_set_stops", Kind::Events, [this] {
            const std::string stops = trip.stops_text();
            return events(counted([&] { return vesk_set_stops(h, stops.c_str()); }));
        });
        add("vesk_route_failed", Kind::Events, [this] { return events(counted([&] { return vesk_route_failed(h, route_id); })); });
        add("vesk_tick", Kind::Events, [this] { t += 6000; return events(counted([&] { return vesk_tick(h, t); })); });
        add("vesk_route_answer", Kind::Events, [this] {
            const std::string answer = trip.answer_from(at(), 0);
            return events(counted([&] { return vesk_route_answer(h, route_id, answer.c_str()); }));
        });
        add("vesk_skip_stop", Kind::Events, [this] { return events(counted([&] { return vesk_skip_stop(h, "a"); })); });
        add("vesk_reopen_stop", Kind::Events, [this] { return events(counted([&] { return vesk_reopen_stop(h, "a"); })); });
        add("vesk_route_answer", Kind::Events, [this] {
            const std::string answer = trip.answer_from(at(), 0);
            return events(counted([&] { return vesk_route_answer(h, route_id, answer.c_str()); }));
        });
        add("vesk_complete_stop", Kind::Events, [this] { return events(counted([&] { return vesk_complete_stop(h, "a"); })); });
        add("vesk_route_answer", Kind::Events, [this] {
            const std::string answer = trip.answer_from(at(), 1);
            return events(counted([&] { return vesk_route_answer(h, route_id, answer.c_str()); }));
        });
        fixes(2);
        add("vesk_stop_states", Kind::Lists, [this] { return take(counted([&] { return vesk_stop_states(h); })); });
        add("vesk_stops_left", Kind::Lists, [this] { return take(counted([&] { return vesk_stops_left(h); })); });
        add("vesk_reports_off", Kind::Events, [this] { return events(counted([&] { return vesk_reports_off(h); })); });
        add("vesk_complete_stops", Kind::Events, [this] { return events(counted([&] { return vesk_complete_stops(h, R"(["b"])"); })); });
        add("vesk_journal_take", Kind::Journal, [this] { return take(counted([&] { return vesk_journal_take(h); })); });
        add("vesk_stop", Kind::Events, [this] { return events(counted([&] { return vesk_stop(h); })); });
        // Free drive: a match asked, answered, asked again and failed.
        add("vesk_start_free_drive", Kind::Events, [this] { return events(counted([&] { return vesk_start_free_drive(h, "{}"); })); });
        fixes(3);
        add("vesk_match_answer", Kind::Events, [this] {
            const std::string answer = trip.match_answer(at());
            return events(counted([&] { return vesk_match_answer(h, match_id, answer.c_str()); }));
        });
        fixes(2);
        add("vesk_match_failed", Kind::Events, [this] { return events(counted([&] { return vesk_match_failed(h, match_id); })); });
        add("vesk_stop", Kind::Events, [this] { return events(counted([&] { return vesk_stop(h); })); });
    }
};

// A new trip on the handle, guided from the first fix: the handle still works.
void expect_usable(VeskController* h, std::int64_t t, const std::string& where) {
    Trip trip;
    const std::string params = trip.start_params();
    const std::string started = take(vesk_start(h, params.c_str()));
    const std::uint64_t id = request_in(started, "need_route");
    ASSERT_NE(id, 0u) << where << ": " << started;
    const std::string answered = take(vesk_route_answer(h, id, trip.start_answer().c_str()));
    EXPECT_NE(answered.find(R"({"state":"guiding","type":"state"})"), std::string::npos) << where << ": " << answered;
    const LngLat p = test::offset(trip.from, 90.0, 20.0);
    const std::string fixed = take(vesk_update(h, t + 1000, p.lng, p.lat, 10.0, 90.0, 5.0));
    EXPECT_NE(fixed.find(R"("type":"progress")"), std::string::npos) << where << ": " << fixed;
}

// After an operation gave "out of memory": idle, without stops, and the request it had in flight forgotten.
void expect_ended(VeskController* h, std::uint64_t route_id, std::uint64_t match_id, const std::string& where) {
    EXPECT_EQ(take(vesk_stop_states(h)), "[]") << where;
    EXPECT_EQ(take(vesk_stops_left(h)), "[]") << where;
    EXPECT_EQ(take(vesk_route_failed(h, route_id)), "[]") << where;
    EXPECT_EQ(take(vesk_match_failed(h, match_id)), "[]") << where;
}

// Whether `out` is an acceptable answer of a call of `kind` that met a failed allocation.
bool failure_answer(Kind kind, const std::string& out) {
    switch (kind) {
        case Kind::Events: return out == kOutOfMemory;
        case Kind::Lists:
        case Kind::Journal:
        case Kind::Language:
        case Kind::New: return out == "<null>";
        case Kind::Parse: return out == R"({"error":"out of memory"})";
        case Kind::Quiet: return true;
    }
    return false;
}

struct Outcome {
    std::vector<std::string> outputs;
    std::size_t allocations = 0;
};

// One drive, the allocation `fail_at` failing (0: none). Stops after the
// failing step, checks the handle's state and that it guides again.
Outcome drive_once(std::size_t fail_at, const std::vector<std::string>* reference) {
    Outcome outcome;
    {
        Drive d;
        faults = AllocationFaults{false, 0, fail_at, false, faults.live};
        for (std::size_t i = 0; i < d.steps.size(); ++i) {
            Step& step = d.steps[i];
            const std::string where = "allocation " + std::to_string(fail_at) + ", step " + std::to_string(i + 1) +
                                      " (" + step.name + ")";
            const bool failed_before = faults.failed;
            std::string out = step.run();
            outcome.outputs.push_back(out);
            const bool failed_here = faults.failed && !failed_before;
            if (!failed_here) {
                if (reference != nullptr) {
                    EXPECT_EQ(out, (*reference)[i]) << where;
                } else if (step.kind == Kind::Events) {
                    EXPECT_EQ(vesk::fuzz::check_events(out, false), "") << where;
                }
                continue;
            }
            // The allocation failed in this call.
            const bool same = reference != nullptr && out == (*reference)[i];
            EXPECT_TRUE(same || failure_answer(step.kind, out)) << where << " gave " << out;
            if (d.h == nullptr) d.h = vesk_new(R"({"share_speeds":true})");  // vesk_new itself failed
            if (step.kind == Kind::Events && out == kOutOfMemory) expect_ended(d.h, d.route_id, d.match_id, where);
            if (step.kind == Kind::Journal && out == "<null>") {
                // The lines stayed for the next take.
                const std::string again = take(vesk_journal_take(d.h));
                EXPECT_EQ(again, (*reference)[i]) << where;
            }
            expect_usable(d.h, d.t, where);
            break;
        }
        outcome.allocations = faults.counted;
        if (fail_at == 0)
            for (std::size_t i = 0; i < d.steps.size(); ++i)
                if (d.steps[i].kind == Kind::Journal) {
                    EXPECT_EQ(vesk::fuzz::check_journal(outcome.outputs[i]), "");
                }
        faults.fail_at = 0;
        vesk_free(d.h);
    }
    return outcome;
}

// Under valgrind, whose every allocation is slow, only every 7th allocation fails.
std::size_t stride() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos ? 7 : 1;
}

// Blocks still allocated after a drive whose outcome was dropped.
std::ptrdiff_t left_after(std::size_t fail_at, const std::vector<std::string>* reference) {
    const std::ptrdiff_t before = faults.live;
    drive_once(fail_at, reference);
    return faults.live - before;
}

TEST(OutOfMemory, EveryAllocationOfADriveMayFail) {
    EXPECT_EQ(left_after(0, nullptr), 0);
    const Outcome reference = drive_once(0, nullptr);
    ASSERT_GT(reference.allocations, 1000u);
    // The drive reached what it is meant to exercise.
    const std::string all = [&] {
        std::string s;
        for (const auto& o : reference.outputs) s += o;
        return s;
    }();
    EXPECT_NE(all.find("\"format\":1"), std::string::npos) << "a snapshot was taken";
    for (std::string_view type : {"alternatives", "faster_route", "report", "connection", "reroute", "need_match"})
        EXPECT_NE(all.find(R"("type":")" + std::string(type) + "\""), std::string::npos) << type;

    for (std::size_t n = 1; n <= reference.allocations; n += stride()) {
        EXPECT_EQ(left_after(n, &reference.outputs), 0) << "blocks left after failing allocation " << n;
        if (HasFailure()) break;  // one fault is enough to look at
    }
}

}  // namespace
