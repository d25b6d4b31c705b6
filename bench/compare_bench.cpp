// Side-by-side measurements, every figure a ratio taken in the same run:
//  - reading route answers and a float-heavy document into the answer
//    document the engine reads them with, against RapidJSON's DOM
//    (full-precision floats) and simdjson's DOM, with every number checked;
//  - writing "route" and "progress" events, against RapidJSON's Writer
//    writing the same values;
//  - the fix loop: vesk_update against writing the events it returns, and
//    against the length of the leg; operator new calls per vesk_update, and
//    every allocation beyond the returned text of quiet and busy fixes;
//  - whole calls as a host makes them: vesk_route_parse and vesk_route_answer
//    from 1k to 200k shape points against the same job done with RapidJSON,
//    the reading part against simdjson; the stop calls at 100, 1k and 10k
//    stops; the fixes per second of a fleet of handles on one core;
//  - memory: bytes held at the peak of the large calls, peak RSS while guiding
//    a long route, and RSS over a 24-hour drive (measured in child processes
//    of this program, so nothing else is counted).
// Prints one table; bench/run builds and runs it.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "engine/controller.h"
#include "core/events.h"
#include "core/route.h"
#include "fixtures/polyline.h"
#include "fixtures/trip.h"
#include "json/document.h"
#include "json/parse.h"
#include "json/writer.h"
#include "rapidjson_route.h"
#include "vesk.h"
#include "winding_course.h"
#include "wire/events.h"
#include "wire/records.h"
#include "wire/route.h"
#include "wire/route_answer.h"

// ---------------------------------------------------------------------------
// Every allocation of the process goes through here: the C allocator's entry
// points are replaced by counting ones that hand over to glibc's own, and
// operator new calls malloc. Calls are counted while `g_counting` is set, and
// the bytes held (and their peak) while `g_tracking` is set (the program runs
// on one thread).

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
bool g_counting = false;
std::uint64_t g_news = 0;     // operator new calls
std::uint64_t g_mallocs = 0;  // every allocation, operator new's included
bool g_tracking = false;      // keep g_live and g_peak (costs a little per call)
std::int64_t g_live = 0;      // bytes held through the allocator
std::int64_t g_peak = 0;

inline void held(void* p) {
    if (g_tracking && p) {
        g_live += static_cast<std::int64_t>(malloc_usable_size(p));
        if (g_live > g_peak) g_peak = g_live;
    }
}
inline void let_go(void* p) {
    if (g_tracking && p) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_malloc(n);
    held(p);
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_calloc(n, size);
    held(p);
    return p;
}
void* realloc(void* old, std::size_t n) {
    if (g_counting) ++g_mallocs;
    let_go(old);
    void* p = __libc_realloc(old, n);
    held(p != nullptr ? p : (n == 0 ? nullptr : old));
    return p;
}
void free(void* p) {
    let_go(p);
    __libc_free(p);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_memalign(align, n);
    if (p == nullptr) return ENOMEM;
    held(p);
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t align, std::size_t n) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_memalign(align, n);
    held(p);
    return p;
}
void* memalign(std::size_t align, std::size_t n) {
    if (g_counting) ++g_mallocs;
    void* p = __libc_memalign(align, n);
    held(p);
    return p;
}
}

namespace {
void* allocate(std::size_t n) {
    if (g_counting) ++g_news;
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocate_aligned(std::size_t n, std::align_val_t a) {
    if (g_counting) ++g_news;
    const auto align = static_cast<std::size_t>(a);
    void* p = nullptr;
    if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, n == 0 ? 1 : n) != 0)
        throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

using namespace vesk;
using namespace vesk::bench;

// ---------------------------------------------------------------------------
// Documents

std::uint64_t g_seed = 0x9E3779B97F4A7C15ULL;
double next_unit() {
    g_seed = g_seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(g_seed >> 11) / 9007199254740992.0;
}

void append_double(std::string& out, double d) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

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

Coordinates make_coordinates() {
    Coordinates c;
    c.text = R"({"type":"LineString","coordinates":[)";
    double lng = 13.377704;
    double lat = 52.516275;
    while (c.text.size() < 2'000'000) {
        lng += (next_unit() - 0.3) * 0.0004;
        lat += (next_unit() - 0.5) * 0.0003;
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

const Answer& answer(int points) {
    static std::map<int, Answer> cache;
    auto it = cache.find(points);
    if (it == cache.end()) it = cache.emplace(points, make_answer(points)).first;
    return it->second;
}

const Coordinates& coordinates() {
    static const Coordinates c = make_coordinates();
    return c;
}

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// ---------------------------------------------------------------------------
// Exact numbers: each parser's doubles against the values written.

std::map<std::string, bool> g_exact;  // parser -> every checked number exact

void check_ours() {
    bool ok = true;
    const Coordinates& c = coordinates();
    {
        const auto r = json::parse_document(c.text);
        const auto list = r.document ? r.document->root().find("coordinates") : std::nullopt;
        ok = list && list->size() * 2 == c.values.size();
        std::size_t i = 0;
        for (const json::View p : list ? list->elements() : r.document->root().elements()) {
            if (!ok) break;
            auto it = p.elements().begin();
            ok = p.size() == 2 && (*it).is_f64() && same((*it).f64(), c.values[i]) && (*++it).is_f64() &&
                 same((*it).f64(), c.values[i + 1]);
            i += 2;
        }
    }
    for (int points : {10000, 100000}) {
        const Answer& a = answer(points);
        const auto r = json::parse_document(a.text);
        std::optional<json::View> ms;
        if (r.document)
            if (const auto legs = r.document->root().find("trip").value_or(r.document->root()).find("legs"))
                if (legs->size() > 0) ms = (*legs->elements().begin()).find("maneuvers");
        ok = ok && ms && ms->size() == a.lengths.size();
        std::size_t i = 0;
        for (const json::View m : ms ? ms->elements() : r.document->root().elements()) {
            if (!ok) break;
            ok = m.find("length") && m.find("time") && same(*m.find("length")->as_f64(), a.lengths[i]) &&
                 same(*m.find("time")->as_f64(), a.times[i]);
            ++i;
        }
    }
    g_exact["vesk"] = ok;
}

void check_rapidjson() {
    bool ok = true;
    const Coordinates& c = coordinates();
    {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(c.text.data(), c.text.size());
        ok = !d.HasParseError() && d["coordinates"].IsArray() && d["coordinates"].Size() * 2 == c.values.size();
        for (rapidjson::SizeType i = 0; ok && i < d["coordinates"].Size(); ++i) {
            const auto& p = d["coordinates"][i];
            ok = same(p[0].GetDouble(), c.values[2 * i]) && same(p[1].GetDouble(), c.values[2 * i + 1]);
        }
    }
    for (int points : {10000, 100000}) {
        const Answer& a = answer(points);
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(a.text.data(), a.text.size());
        ok = ok && !d.HasParseError();
        if (!ok) break;
        const auto& ms = d["trip"]["legs"][0]["maneuvers"];
        for (rapidjson::SizeType i = 0; ok && i < ms.Size(); ++i)
            ok = same(ms[i]["length"].GetDouble(), a.lengths[i]) && same(ms[i]["time"].GetDouble(), a.times[i]);
    }
    g_exact["RapidJSON"] = ok;
}

void check_simdjson() {
    bool ok = true;
    simdjson::dom::parser parser;
    const Coordinates& c = coordinates();
    {
        const simdjson::padded_string text(c.text);
        simdjson::dom::array pairs;
        ok = parser.parse(text)["coordinates"].get_array().get(pairs) == simdjson::SUCCESS &&
             pairs.size() * 2 == c.values.size();
        std::size_t i = 0;
        for (simdjson::dom::element p : pairs) {
            if (!ok) break;
            double lng = 0.0, lat = 0.0;
            ok = p.at(0).get_double().get(lng) == simdjson::SUCCESS && p.at(1).get_double().get(lat) == simdjson::SUCCESS &&
                 same(lng, c.values[2 * i]) && same(lat, c.values[2 * i + 1]);
            ++i;
        }
    }
    for (int points : {10000, 100000}) {
        const Answer& a = answer(points);
        const simdjson::padded_string text(a.text);
        simdjson::dom::array ms;
        ok = ok && parser.parse(text)["trip"]["legs"].at(0)["maneuvers"].get_array().get(ms) == simdjson::SUCCESS;
        std::size_t i = 0;
        for (simdjson::dom::element m : ms) {
            if (!ok) break;
            double length = 0.0, time = 0.0;
            ok = m["length"].get_double().get(length) == simdjson::SUCCESS &&
                 m["time"].get_double().get(time) == simdjson::SUCCESS && same(length, a.lengths[i]) &&
                 same(time, a.times[i]);
            ++i;
        }
    }
    g_exact["simdjson"] = ok;
}

// ---------------------------------------------------------------------------
// Reading

const std::string& document(int which) { return which == 0 ? coordinates().text : answer(which).text; }

// Ours and the other side run by turns, each sample timing a batch of one
// side; the figure is the median of the per-pair ratios (other time over
// ours), so a machine that slows down for a while slows both alike.
std::uint64_t ns_since(std::chrono::steady_clock::time_point t0);
double median_of(std::vector<double> v);

template <class Ours, class Theirs>
void paired(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
    // CPU time of this thread: on a busy machine the time spent waiting for a
    // processor is not the code's.
    auto cpu_ns = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    };
    auto time = [&](auto& f, std::size_t batch) {
        const double t0 = cpu_ns();
        for (std::size_t k = 0; k < batch; ++k) f();
        return (cpu_ns() - t0) / static_cast<double>(batch);
    };
    // Batches of about 200 us, so the clock's cost does not count.
    const double once = std::max(time(ours, 1), 1.0);
    const std::size_t batch = std::max<std::size_t>(1, static_cast<std::size_t>(200'000.0 / once));
    std::vector<double> a, b, ratio;
    bool flip = false;
    for (auto _ : state) {
        double ta, tb;
        if (flip) {
            tb = time(theirs, batch);
            ta = time(ours, batch);
        } else {
            ta = time(ours, batch);
            tb = time(theirs, batch);
        }
        flip = !flip;
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(tb / ta);
        state.SetIterationTime((ta + tb) * static_cast<double>(batch) * 1e-9);
    }
    state.counters["ours_ns"] = median_of(a);
    state.counters["theirs_ns"] = median_of(b);
    state.counters["ratio"] = median_of(ratio);
}

void BM_ReadRapidJson(benchmark::State& state, int which) {
    const std::string& text = document(which);
    paired(
        state,
        [&] {
            auto r = json::parse_document(text);
            if (!r.document) std::abort();
            benchmark::DoNotOptimize(r);
        },
        [&] {
            rapidjson::Document d;
            d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
            if (d.HasParseError()) std::abort();
            benchmark::DoNotOptimize(d);
        });
}

void BM_ReadSimdJson(benchmark::State& state, int which) {
    const std::string& source = document(which);
    const simdjson::padded_string text(source);
    simdjson::dom::parser parser;
    paired(
        state,
        [&] {
            auto r = json::parse_document(source);
            if (!r.document) std::abort();
            benchmark::DoNotOptimize(r);
        },
        [&] {
            simdjson::dom::element doc;
            if (parser.parse(text).get(doc) != simdjson::SUCCESS) std::abort();
            benchmark::DoNotOptimize(doc);
        });
}

// ---------------------------------------------------------------------------
// Writing: RapidJSON's Writer given the same values, members in the same order.

using bench::rj::rj_key;
using bench::rj::RjWriter;
void rj_string(RjWriter& w, std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }

void rj_value(RjWriter& w, const json::Value& v) {
    struct Visit {
        RjWriter& w;
        void operator()(std::nullptr_t) const { w.Null(); }
        void operator()(bool b) const { w.Bool(b); }
        void operator()(std::int64_t i) const { w.Int64(i); }
        void operator()(std::uint64_t u) const { w.Uint64(u); }
        void operator()(double d) const {
            if (std::isfinite(d)) w.Double(d);
            else w.Null();
        }
        void operator()(const std::string& s) const { rj_string(w, s); }
        void operator()(const json::Array& a) const {
            w.StartArray();
            for (const json::Value& e : a) std::visit(*this, e.v);
            w.EndArray();
        }
        void operator()(const json::Object& o) const {
            w.StartObject();
            for (const auto& [k, e] : o) {
                w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
                std::visit(*this, e.v);
            }
            w.EndObject();
        }
    };
    std::visit(Visit{w}, v.v);
}

void rj_lnglat(RjWriter& w, const LngLat& p) {
    w.StartObject();
    rj_key(w, "lat");
    w.Double(p.lat);
    rj_key(w, "lng");
    w.Double(p.lng);
    w.EndObject();
}

void rj_opt_text(RjWriter& w, const std::optional<std::string>& s) {
    if (s) rj_string(w, *s);
    else w.Null();
}

void rj_route(RjWriter& w, const NavRoute& route) {
    w.StartObject();
    rj_key(w, "language");
    rj_string(w, route.language);
    rj_key(w, "legs");
    w.StartArray();
    for (const NavLeg& leg : route.legs) {
        w.StartObject();
        rj_key(w, "cum");
        w.StartArray();
        for (double c : leg.cum) w.Double(c);
        w.EndArray();
        rj_key(w, "length_m");
        w.Double(leg.length_m);
        rj_key(w, "maneuvers");
        w.StartArray();
        for (const NavManeuver& m : leg.maneuvers) {
            w.StartObject();
            rj_key(w, "bearing_after");
            if (m.bearing_after) w.Double(*m.bearing_after);
            else w.Null();
            rj_key(w, "begin_shape_index");
            w.Uint64(m.begin_shape_index);
            rj_key(w, "end_shape_index");
            w.Uint64(m.end_shape_index);
            rj_key(w, "instruction");
            rj_string(w, m.instruction);
            if (m.lanes) {
                rj_key(w, "lanes");
                rj_value(w, *m.lanes);
            }
            rj_key(w, "length_m");
            w.Double(m.length_m);
            if (m.sign) {
                rj_key(w, "sign");
                rj_value(w, *m.sign);
            }
            rj_key(w, "street_names");
            w.StartArray();
            for (const std::string& s : m.street_names) rj_string(w, s);
            w.EndArray();
            rj_key(w, "time_s");
            w.Double(m.time_s);
            rj_key(w, "type");
            w.Int64(m.type);
            rj_key(w, "verbal_alert");
            rj_opt_text(w, m.verbal_alert);
            rj_key(w, "verbal_post");
            rj_opt_text(w, m.verbal_post);
            rj_key(w, "verbal_pre");
            rj_opt_text(w, m.verbal_pre);
            rj_key(w, "verbal_succinct");
            rj_opt_text(w, m.verbal_succinct);
            w.EndObject();
        }
        w.EndArray();
        rj_key(w, "shape");
        w.StartArray();
        for (const LngLat& p : leg.shape) {
            w.StartArray();
            w.Double(p.lng);
            w.Double(p.lat);
            w.EndArray();
        }
        w.EndArray();
        if (!leg.speed_limits.empty()) {
            rj_key(w, "speed_limits");
            w.StartArray();
            for (const SpeedLimitStretch& s : leg.speed_limits) {
                w.StartArray();
                w.Uint64(s.begin);
                w.Uint64(s.end);
                if (s.limit) w.Double(*s.limit);
                else w.Null();
                w.EndArray();
            }
            w.EndArray();
        }
        rj_key(w, "time_s");
        w.Double(leg.time_s);
        if (!leg.tunnels.empty()) {
            rj_key(w, "tunnels");
            w.StartArray();
            for (const TunnelStretch& s : leg.tunnels) {
                w.StartArray();
                w.Uint64(s.begin);
                w.Uint64(s.end);
                w.EndArray();
            }
            w.EndArray();
        }
        w.EndObject();
    }
    w.EndArray();
    rj_key(w, "length_m");
    w.Double(route.length_m);
    rj_key(w, "stops");
    w.StartArray();
    w.EndArray();  // answers without returned stops
    rj_key(w, "time_s");
    w.Double(route.time_s);
    rj_key(w, "traffic");
    if (route.traffic) {
        w.StartObject();
        for (const auto& [k, v] : *route.traffic) {
            w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
            rj_value(w, v);
        }
        w.EndObject();
    } else {
        w.Null();
    }
    w.EndObject();
}

void rj_event(RjWriter& w, const RouteEvent& e) {
    w.StartObject();
    rj_key(w, "route");
    rj_route(w, *e.route);
    rj_key(w, "type");
    rj_string(w, "route");
    w.EndObject();
}

void rj_event(RjWriter& w, const ProgressEvent& e) {
    const NavProgress& p = e.progress;
    w.StartObject();
    rj_key(w, "progress");
    w.StartObject();
    rj_key(w, "along_leg_m");
    w.Double(p.along_leg_m);
    if (p.calm) {
        rj_key(w, "calm");
        w.Bool(true);
    }
    if (p.estimated) {
        rj_key(w, "estimated");
        w.Bool(true);
    }
    if (p.lanes) {
        rj_key(w, "lanes");
        rj_value(w, *p.lanes);
    }
    rj_key(w, "leg");
    w.Uint64(p.leg);
    rj_key(w, "leg_left_m");
    w.Double(p.leg_left_m);
    rj_key(w, "leg_left_s");
    w.Double(p.leg_left_s);
    rj_key(w, "maneuver");
    w.Uint64(p.maneuver);
    if (p.return_to_route) {
        rj_key(w, "return_to_route");
        w.StartObject();
        rj_key(w, "bearing_deg");
        w.Double(p.return_to_route->bearing_deg);
        rj_key(w, "distance_m");
        w.Double(p.return_to_route->distance_m);
        w.EndObject();
    }
    if (p.road_name) {
        rj_key(w, "road_name");
        rj_string(w, *p.road_name);
    }
    rj_key(w, "run_left_m");
    w.Double(p.run_left_m);
    rj_key(w, "run_left_s");
    w.Double(p.run_left_s);
    if (p.sign) {
        rj_key(w, "sign");
        rj_value(w, *p.sign);
    }
    rj_key(w, "snapped");
    w.StartObject();
    rj_key(w, "against");
    w.Bool(p.snapped.against);
    rj_key(w, "along_m");
    w.Double(p.snapped.along_m);
    rj_key(w, "bearing");
    w.Double(p.snapped.bearing);
    rj_key(w, "off_m");
    w.Double(p.snapped.off_m);
    rj_key(w, "point");
    rj_lnglat(w, p.snapped.point);
    rj_key(w, "seg");
    w.Uint64(p.snapped.seg);
    w.EndObject();
    if (p.speed_limit_kph) {
        rj_key(w, "speed_limit_kph");
        w.Double(*p.speed_limit_kph);
    }
    rj_key(w, "stop_etas_s");
    w.StartArray();
    for (double eta : p.stop_etas_s) w.Double(eta);
    w.EndArray();
    rj_key(w, "stop_states");
    w.StartArray();
    for (const StopStatus& s : p.stop_states) {
        w.StartObject();
        rj_key(w, "id");
        rj_string(w, s.id);
        rj_key(w, "state");
        rj_string(w, to_text(s.state));
        w.EndObject();
    }
    w.EndArray();
    rj_key(w, "to_next_maneuver_m");
    w.Double(p.to_next_maneuver_m);
    w.EndObject();
    rj_key(w, "type");
    rj_string(w, "progress");
    w.EndObject();
}

// The events written: the "route" event of each answer, and a "progress"
// event from a controller guiding a trip of three stops.
struct Written {
    std::unique_ptr<Event> event;
    bool same_values = false;  // both writers' texts read back to the same value
};

std::map<int, Written> g_written;  // 0: progress; otherwise the answer's points

std::string write_ours(const Event& e) {
    json::Writer w;
    write_json(w, e);
    return w.take();
}

template <class E>
std::string write_theirs(const E& e) {
    rapidjson::StringBuffer sb;
    RjWriter w(sb);
    rj_event(w, e);
    return std::string(sb.GetString(), sb.GetSize());
}

std::unique_ptr<Event> progress_event_sample() {
    // A leg to each of three stops; the vehicle a third of the way along the first.
    std::vector<test::TestLeg> legs;
    LngLat from{13.0, 52.0};
    for (int i = 0; i < 3; ++i) {
        auto shape = test::straight_shape(from, 80.0 + 10.0 * i, 3000.0, 301);
        from = shape.back();
        test::TestLeg leg = test::simple_leg(std::move(shape), 14.0);
        leg.speed_limits.emplace_back(0, 300, 70.0);
        legs.push_back(std::move(leg));
    }
    NavController c{NavOptions{}};
    test::Driver d(c);
    d.start_with(legs);
    std::int64_t t = 1000;
    std::vector<Event> events = d.drive(legs[0].shape, 0.0, 1000.0, t, 14.0);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->is<ProgressEvent>()) return std::make_unique<Event>(*it);
    return nullptr;
}

void prepare_written() {
    for (int points : {10000, 100000}) {
        const auto parsed = json::parse_document(answer(points).text);
        auto route = read_superroute_answer(parsed.document->root());
        Written& w = g_written[points];
        w.event = std::make_unique<Event>(RouteEvent{std::move(*route.route)});
        w.same_values = json::parse(write_ours(*w.event)).value ==
                        json::parse(write_theirs(*w.event->get<RouteEvent>())).value;
    }
    Written& w = g_written[0];
    w.event = progress_event_sample();
    w.same_values = w.event && json::parse(write_ours(*w.event)).value ==
                                   json::parse(write_theirs(*w.event->get<ProgressEvent>())).value;
}

void BM_WriteRapidJson(benchmark::State& state, int which) {
    const Event& e = *g_written.at(which).event;
    json::Writer ours;
    rapidjson::StringBuffer sb;
    paired(
        state,
        [&] {
            json::Writer& w = ours;
            w.clear();
            write_json(w, e);
            benchmark::DoNotOptimize(w.str().data());
        },
        [&] {
            sb.Clear();
            RjWriter w(sb);
            if (const auto* r = e.get<RouteEvent>()) rj_event(w, *r);
            else rj_event(w, *e.get<ProgressEvent>());
            benchmark::DoNotOptimize(sb.GetString());
        });
}

// ---------------------------------------------------------------------------
// The fix loop, through the C interface.

struct Course {
    std::vector<LngLat> shape;
    NavLeg measured;
    std::string answer;
    std::string start;  // start parameters
};

const Course& course(std::size_t points) {
    static std::map<std::size_t, Course> cache;
    auto it = cache.find(points);
    if (it != cache.end()) return it->second;
    Course c;
    c.shape = winding_shape(points);
    c.measured = NavLeg::make(c.shape, {}, 0.0, 0.0);
    c.answer = test::route_answer({winding_leg(c.shape)});
    json::Writer w;
    StartParams p;
    p.from = c.shape.front();
    p.stops.push_back(test::stop_at("end", c.shape.back()));
    write_json(w, p);
    c.start = w.take();
    return cache.emplace(points, std::move(c)).first->second;
}

std::uint64_t need_route_id(const char* events) {
    const auto r = json::parse(events);
    std::uint64_t id = 0;
    if (r.value && r.value->as_array())
        for (const json::Value& e : *r.value->as_array())
            if (const json::Value* t = e.find("type"); t && t->as_string() && *t->as_string() == "need_route")
                id = *e.find("id")->as_u64();
    return id;
}

struct Handle {
    VeskController* h = nullptr;
    ~Handle() { vesk_free(h); }
    void reset(VeskController* n) {
        vesk_free(h);
        h = n;
    }
};

// A handle guiding the course, just after the route was taken.
void guide(Handle& handle, const Course& c) {
    handle.reset(vesk_new(nullptr));
    char* started = vesk_start(handle.h, c.start.c_str());
    const std::uint64_t id = need_route_id(started);
    vesk_free_string(started);
    vesk_free_string(vesk_route_answer(handle.h, id, c.answer.c_str()));
}

// The same trip on a controller of our own, to get each call's events.
std::unique_ptr<NavController> guide_shadow(const Course& c) {
    auto ctl = std::make_unique<NavController>(NavOptions{});
    StartParams p;
    p.from = c.shape.front();
    p.stops.push_back(test::stop_at("end", c.shape.back()));
    auto ev = ctl->start(p);
    ctl->route_arrived(test::need_route_id(ev), c.answer);
    return ctl;
}

std::uint64_t median(std::vector<std::uint64_t> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double median_of(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

std::uint64_t ns_since(std::chrono::steady_clock::time_point t0) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}

std::map<std::string, std::string> g_busiest;  // course -> event types of its busiest fix

// Events in a returned array: every event ends with its "type" member, and no
// event of the fix loop nests another "type" key.
std::size_t event_count(const char* text) {
    std::size_t n = 0;
    for (const char* p = std::strstr(text, "\"type\":"); p; p = std::strstr(p + 1, "\"type\":")) ++n;
    return n;
}

// The "type" values of a returned array's events, joined by '+'.
std::string event_types(const char* text) {
    std::string out;
    const auto r = json::parse(text);
    if (!r.value || !r.value->as_array()) return out;
    for (const json::Value& e : *r.value->as_array()) {
        const json::Value* t = e.find("type");
        if (!out.empty()) out += '+';
        out += t && t->as_string() ? *t->as_string() : "?";
    }
    return out;
}

// One trip of the fix loop: the handle, and a controller of our own driven
// alike to get each call's events.
struct Trip {
    const Course& course;
    Handle handle;
    std::unique_ptr<NavController> shadow;
    std::vector<std::uint64_t> update_ns, write_ns;
    std::uint64_t news = 0;
    std::uint64_t most_news = 0;
    // Allocations of every kind beyond the returned text, by kind of fix:
    // quiet (a "progress" event alone), busy (more events, no request) and
    // asking (a "need_route" with its three bodies); the first fix of a trip,
    // which makes the room the later ones reuse, is counted apart.
    std::uint64_t quiet_fixes = 0, quiet_allocs = 0, quiet_most = 0;
    std::uint64_t busy_fixes = 0, busy_allocs = 0, busy_most = 0;
    std::uint64_t asking_most = 0, first_most = 0;
    std::string busiest;  // the event types of the busy fix that allocated most
    bool first = true;

    explicit Trip(const Course& c) : course(c) { restart(); }
    void restart() {
        guide(handle, course);
        shadow = guide_shadow(course);
        first = true;
    }

    void fix(double along, std::int64_t t) {
        const LegPlace place = course.measured.place_at(along);
        g_news = 0;
        g_mallocs = 0;
        g_counting = true;
        const auto t0 = std::chrono::steady_clock::now();
        char* text = vesk_update(handle.h, t, place.point.lng, place.point.lat, kSpeed, place.bearing, 5.0);
        const std::uint64_t took_ns = ns_since(t0);
        // Counting stops before the time is kept: a growing list of times is no allocation of the call.
        g_counting = false;
        update_ns.push_back(took_ns);
        news += g_news;
        most_news = std::max(most_news, g_news);
        const std::uint64_t beyond_text = g_mallocs > 0 ? g_mallocs - 1 : 0;
        if (first) {
            first = false;
            first_most = std::max(first_most, beyond_text);
        } else if (std::strstr(text, "\"need_route\"") != nullptr) {
            asking_most = std::max(asking_most, beyond_text);
        } else if (event_count(text) <= 1 && std::strncmp(text, "[{\"progress\":", 13) == 0) {
            ++quiet_fixes;
            quiet_allocs += beyond_text;
            quiet_most = std::max(quiet_most, beyond_text);
        } else {
            ++busy_fixes;
            busy_allocs += beyond_text;
            if (beyond_text > busy_most) busiest = event_types(text);
            busy_most = std::max(busy_most, beyond_text);
        }
        benchmark::DoNotOptimize(text);
        vesk_free_string(text);

        NavFix f;
        f.at = place.point;
        f.speed = kSpeed;
        f.course = place.bearing;
        f.accuracy = 5.0;
        f.time = t;
        const std::vector<Event> events = shadow->update(f);
        const auto t1 = std::chrono::steady_clock::now();
        std::string written = events_json(events);
        write_ns.push_back(ns_since(t1));
        benchmark::DoNotOptimize(written.data());
    }
};

// One iteration is one fix on a leg of 1 000 points and the same fix on a
// leg of 100 000 (their first 900 points are the same road), taken by turns.
// Both drive those 900 points again and again, so the work per fix is alike;
// each call is timed on its own, and the figures are medians.
void BM_FixLoop(benchmark::State& state) {
    Trip small(course(1000));
    Trip large(course(100000));
    const double lap_m = kSpacingM * 900.0;
    double along = 0.0;
    std::int64_t t = 1000;
    bool flip = false;
    for (auto _ : state) {
        if (along > lap_m) {
            small.restart();
            large.restart();
            along = 0.0;
        }
        if (flip) {
            large.fix(along, t);
            small.fix(along, t);
        } else {
            small.fix(along, t);
            large.fix(along, t);
        }
        flip = !flip;
        state.SetIterationTime(static_cast<double>(small.update_ns.back() + large.update_ns.back()) * 1e-9);
        along += kSpeed;
        t += 1000;
    }
    for (auto [trip, name] : {std::pair<Trip*, std::string>{&small, "1k"}, {&large, "100k"}}) {
        state.counters["update_ns_" + name] = static_cast<double>(median(trip->update_ns));
        state.counters["write_ns_" + name] = static_cast<double>(median(trip->write_ns));
        state.counters["news_" + name] =
            static_cast<double>(trip->news) / static_cast<double>(std::max<std::size_t>(trip->update_ns.size(), 1));
        state.counters["news_max_" + name] = static_cast<double>(trip->most_news);
        auto mean = [](std::uint64_t sum, std::uint64_t n) {
            return n == 0 ? std::nan("") : static_cast<double>(sum) / static_cast<double>(n);
        };
        state.counters["quiet_allocs_" + name] = mean(trip->quiet_allocs, trip->quiet_fixes);
        state.counters["quiet_most_" + name] = static_cast<double>(trip->quiet_most);
        state.counters["busy_allocs_" + name] = mean(trip->busy_allocs, trip->busy_fixes);
        state.counters["busy_most_" + name] = static_cast<double>(trip->busy_most);
        state.counters["busy_share_" + name] = mean(trip->busy_fixes, trip->busy_fixes + trip->quiet_fixes);
        g_busiest[name] = trip->busiest;
        state.counters["asking_most_" + name] = static_cast<double>(trip->asking_most);
        state.counters["first_most_" + name] = static_cast<double>(trip->first_most);
    }
}

// ---------------------------------------------------------------------------
// Whole calls, as a host makes them: the answer reader and the answer call
// against the same job done with RapidJSON, the stop calls at growing stop
// counts, the memory each large call takes, and a fleet of handles.

// The sizes of the whole-call rows: winding courses of that many points
// (a maneuver, spoken texts and a speed limit every 100 points).
constexpr int kWholeSizes[] = {1000, 10000, 50000, 100000, 200000};
constexpr int kStopCounts[] = {100, 1000, 10000};

std::string size_name(int points) { return std::to_string(points / 1000) + "k"; }

double cpu_now_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The RapidJSON route program (bench/rapidjson_route.h), shared with host_calls.
using bench::rj::malloc_copy;
using bench::rj::rj_route_answer;
using bench::rj::rj_route_parse;

// Ours and the other side by turns, each call timed alone in CPU time of this
// thread, after an untimed preparation of its own; the figures are medians.
template <class OursReady, class Ours, class TheirsReady, class Theirs>
void paired_calls(benchmark::State& state, OursReady&& ours_ready, Ours&& ours, TheirsReady&& theirs_ready,
                  Theirs&& theirs) {
    std::vector<double> a, b, ratio;
    bool flip = false;
    auto timed = [](auto& ready, auto& call) {
        ready();
        const double t0 = cpu_now_ns();
        call();
        return cpu_now_ns() - t0;
    };
    for (auto _ : state) {
        double ta, tb;
        if (flip) {
            tb = timed(theirs_ready, theirs);
            ta = timed(ours_ready, ours);
        } else {
            ta = timed(ours_ready, ours);
            tb = timed(theirs_ready, theirs);
        }
        flip = !flip;
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(tb / ta);
        state.SetIterationTime((ta + tb) * 1e-9);
    }
    state.counters["ours_ns"] = median_of(a);
    state.counters["theirs_ns"] = median_of(b);
    state.counters["ratio"] = median_of(ratio);
}

void BM_WholeRouteParse(benchmark::State& state, int points) {
    const std::string& text = course(static_cast<std::size_t>(points)).answer;
    auto nothing = [] {};
    paired_calls(
        state, nothing,
        [&] {
            char* out = vesk_route_parse(text.c_str());
            benchmark::DoNotOptimize(out);
            vesk_free_string(out);
        },
        nothing,
        [&] {
            char* out = rj_route_parse(text);
            benchmark::DoNotOptimize(out);
            std::free(out);
        });
}

// The reading part alone, against simdjson's DOM.
void BM_WholeRouteRead(benchmark::State& state, int points) {
    const std::string& source = course(static_cast<std::size_t>(points)).answer;
    const simdjson::padded_string text(source);
    simdjson::dom::parser parser;
    auto nothing = [] {};
    paired_calls(
        state, nothing,
        [&] {
            auto r = json::parse_document(source);
            if (!r.document) std::abort();
            benchmark::DoNotOptimize(r);
        },
        nothing,
        [&] {
            simdjson::dom::element doc;
            if (parser.parse(text).get(doc) != simdjson::SUCCESS) std::abort();
            benchmark::DoNotOptimize(doc);
        });
}

void BM_WholeRouteAnswer(benchmark::State& state, int points) {
    const Course& c = course(static_cast<std::size_t>(points));
    Handle handle;
    handle.reset(vesk_new(nullptr));
    std::uint64_t id = 0;
    paired_calls(
        state,
        [&] {
            // A fresh start (which also lets the last route go) asks for the route.
            char* started = vesk_start(handle.h, c.start.c_str());
            id = need_route_id(started);
            vesk_free_string(started);
        },
        [&] {
            char* out = vesk_route_answer(handle.h, id, c.answer.c_str());
            benchmark::DoNotOptimize(out);
            vesk_free_string(out);
        },
        [] {},
        [&] {
            char* out = rj_route_answer(c.answer);
            benchmark::DoNotOptimize(out);
            std::free(out);
        });
}

// The cost per point of a call at 200k points against the same call at 10k,
// the two taken by turns (as "ours" and "theirs"); the ratio of each pair is
// (time at 200k / 200k) / (time at 10k / 10k).
void BM_PerPoint(benchmark::State& state, bool answer_call) {
    const Course& large = course(200000);
    const Course& small = course(10000);
    Handle handle;
    handle.reset(vesk_new(nullptr));
    std::uint64_t id = 0;
    auto ready = [&](const Course& c) {
        return [&handle, &id, &c, answer_call] {
            if (!answer_call) return;
            char* started = vesk_start(handle.h, c.start.c_str());
            id = need_route_id(started);
            vesk_free_string(started);
        };
    };
    auto call = [&](const Course& c) {
        return [&handle, &id, &c, answer_call] {
            char* out = answer_call ? vesk_route_answer(handle.h, id, c.answer.c_str()) : vesk_route_parse(c.answer.c_str());
            benchmark::DoNotOptimize(out);
            vesk_free_string(out);
        };
    };
    paired_calls(state, ready(large), call(large), ready(small), call(small));
    // "ratio" is time(10k) / time(200k); the cost per point compares the other way round.
    state.counters["per_point"] = 1.0 / (20.0 * state.counters["ratio"]);
}

// Both programs' route objects read back to the same value.
std::map<int, bool> g_same_route;

void check_whole_calls() {
    for (int points : {1000, 10000}) {
        const std::string& text = course(static_cast<std::size_t>(points)).answer;
        char* ours = vesk_route_parse(text.c_str());
        char* theirs = rj_route_parse(text);
        const auto a = json::parse(ours);
        const auto b = json::parse(theirs);
        g_same_route[points] = a.value && b.value && *a.value == *b.value && !a.value->find("error");
        vesk_free_string(ours);
        std::free(theirs);
    }
}

// ---- stops

// `count` stops with ids `prefix` + number, a few metres apart near the course.
std::vector<NavStop> stop_list(std::size_t count, const std::string& prefix) {
    std::vector<NavStop> stops;
    stops.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        NavStop s = test::stop_at(prefix + std::to_string(i), LngLat{13.0 + 0.0001 * static_cast<double>(i % 1000),
                                                                       50.01 + 0.0001 * static_cast<double>(i / 1000)});
        s.order_ids = {static_cast<std::int64_t>(i)};
        stops.push_back(std::move(s));
    }
    return stops;
}

std::string stops_text(const std::vector<NavStop>& stops) {
    json::Writer w;
    w.begin_array();
    for (const NavStop& s : stops) write_json(w, s);
    w.end_array();
    return w.take();
}

// The ids of the stops in a fixed shuffled order, as a JSON list.
std::string shuffled_ids(const std::vector<NavStop>& stops) {
    std::vector<std::size_t> order(stops.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::uint64_t seed = 12345;
    for (std::size_t i = order.size(); i > 1; --i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(order[i - 1], order[(seed >> 33) % i]);
    }
    json::Writer w;
    w.begin_array();
    for (std::size_t i : order) w.string(stops[i].id);
    w.end_array();
    return w.take();
}

// A handle guiding a one-leg route with `stops` on the trip, one fix taken.
void guide_with_stops(Handle& handle, const std::vector<NavStop>& stops) {
    const Course& c = course(1000);
    if (!handle.h) handle.reset(vesk_new(nullptr));
    StartParams p;
    p.from = c.shape.front();
    p.stops = stops;
    json::Writer w;
    write_json(w, p);
    char* started = vesk_start(handle.h, w.take().c_str());
    const std::uint64_t id = need_route_id(started);
    vesk_free_string(started);
    vesk_free_string(vesk_route_answer(handle.h, id, c.answer.c_str()));
    const LegPlace place = c.measured.place_at(20.0);
    vesk_free_string(vesk_update(handle.h, 1000, place.point.lng, place.point.lat, kSpeed, place.bearing, 5.0));
}

// Completes every other stop of the trip, as a host does over a working day.
void complete_every_other(Handle& handle, const std::vector<NavStop>& stops) {
    json::Writer w;
    w.begin_array();
    for (std::size_t i = 0; i < stops.size(); i += 2) w.string(stops[i].id);
    w.end_array();
    vesk_free_string(vesk_complete_stops(handle.h, w.take().c_str()));
}

// Each call timed alone (CPU time of this thread); the figure is the median.
template <class Ready, class Call>
void timed_calls(benchmark::State& state, Ready&& ready, Call&& call) {
    std::vector<double> t;
    for (auto _ : state) {
        ready();
        const double t0 = cpu_now_ns();
        call();
        t.push_back(cpu_now_ns() - t0);
        state.SetIterationTime(t.back() * 1e-9);
    }
    state.counters["ns"] = median_of(t);
}

// The stop list given again and again: two lists of as many stops take turns,
// so every call drops the stops ahead and brings back the ones dropped before.
void BM_SetStops(benchmark::State& state, int count) {
    const auto n = static_cast<std::size_t>(count);
    const std::string lists[2] = {stops_text(stop_list(n, "a")), stops_text(stop_list(n, "b"))};
    Handle handle;
    guide_with_stops(handle, stop_list(n, "a"));
    int turn = 1;
    timed_calls(state, [] {}, [&] {
        char* out = vesk_set_stops(handle.h, lists[turn].c_str());
        turn ^= 1;
        benchmark::DoNotOptimize(out);
        vesk_free_string(out);
    });
}

// Every stop of the trip completed in one call, in a shuffled order.
void BM_CompleteStops(benchmark::State& state, int count) {
    const std::vector<NavStop> stops = stop_list(static_cast<std::size_t>(count), "s");
    const std::string ids = shuffled_ids(stops);
    Handle handle;
    timed_calls(state, [&] { guide_with_stops(handle, stops); }, [&] {
        char* out = vesk_complete_stops(handle.h, ids.c_str());
        benchmark::DoNotOptimize(out);
        vesk_free_string(out);
    });
}

// The states of a trip whose stops were half completed.
void BM_StopStates(benchmark::State& state, int count) {
    const std::vector<NavStop> stops = stop_list(static_cast<std::size_t>(count), "s");
    Handle handle;
    guide_with_stops(handle, stops);
    complete_every_other(handle, stops);
    timed_calls(state, [] {}, [&] {
        char* out = vesk_stop_states(handle.h);
        benchmark::DoNotOptimize(out);
        vesk_free_string(out);
    });
}

// ---- a fleet: one handle per vehicle, one fix a second each

constexpr std::size_t kFleetVehicles = 1000;
constexpr int kFleetSeconds = 60;

// Minute `minute` of the fleet's fixes, one a second for every vehicle in
// turn (ten minutes stay on a 2k-point course); the number of fixes.
std::uint64_t fleet_minute(const Course& c, std::vector<Handle>& fleet, int minute = 0) {
    std::uint64_t fixes = 0;
    for (int s = minute * kFleetSeconds + 1; s <= (minute + 1) * kFleetSeconds; ++s) {
        for (std::size_t v = 0; v < fleet.size(); ++v) {
            const double speed = 10.0 + static_cast<double>(v % 11);
            const LegPlace place = c.measured.place_at(speed * s);
            char* out = vesk_update(fleet[v].h, 1000 * static_cast<std::int64_t>(s), place.point.lng,
                                    place.point.lat, speed, place.bearing, 5.0);
            benchmark::DoNotOptimize(out);
            vesk_free_string(out);
            ++fixes;
        }
    }
    return fixes;
}

void BM_Fleet(benchmark::State& state) {
    const Course& c = course(2000);
    std::vector<Handle> fleet(kFleetVehicles);
    for (Handle& h : fleet) guide(h, c);
    double cpu = 0.0;
    std::uint64_t fixes = 0;
    for (auto _ : state) {
        const double t0 = cpu_now_ns();
        fixes += fleet_minute(c, fleet);
        cpu += cpu_now_ns() - t0;
        state.SetIterationTime((cpu_now_ns() - t0) * 1e-9);
    }
    state.counters["fixes_per_s"] = static_cast<double>(fixes) / (cpu * 1e-9);
    state.counters["vehicles"] = kFleetVehicles;
}

// ---- memory of the large calls (run in a child process)

// Bytes held at the peak of one call above what was held before it, and
// after it; the returned text is still held after.
int memory_calls() {
    const Course& c = course(200000);
    Handle handle;
    handle.reset(vesk_new(nullptr));
    char* started = vesk_start(handle.h, c.start.c_str());
    const std::uint64_t id = need_route_id(started);
    vesk_free_string(started);
    g_tracking = true;
    g_live = 0;

    g_peak = g_live;
    std::int64_t base = g_live;
    char* parsed = vesk_route_parse(c.answer.c_str());
    const std::int64_t parse_peak = g_peak - base;
    const std::size_t parse_text = std::strlen(parsed) + 1;
    vesk_free_string(parsed);

    g_peak = g_live;
    base = g_live;
    char* answered = vesk_route_answer(handle.h, id, c.answer.c_str());
    const std::int64_t answer_peak = g_peak - base;
    const std::int64_t answer_after = g_live - base;
    const std::size_t answer_text = std::strlen(answered) + 1;
    const auto answer_text_held = static_cast<std::int64_t>(malloc_usable_size(answered));
    vesk_free_string(answered);
    std::printf("input=%zu parse_peak=%lld parse_text=%zu answer_peak=%lld answer_kept=%lld answer_text=%zu\n",
                c.answer.size(), static_cast<long long>(parse_peak), parse_text, static_cast<long long>(answer_peak),
                static_cast<long long>(answer_after - answer_text_held), answer_text);
    return 0;
}

// ---------------------------------------------------------------------------
// Memory, measured in a child process of this program.

long status_kb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

// Peak RSS while a controller takes a 100 000-point route and guides 2 000 fixes along it.
int memory_peak() {
    const Course& c = course(100000);
    const long before = status_kb("VmRSS");
    // Start the peak from here (nothing else of this process is counted).
    const bool reset = std::ofstream("/proc/self/clear_refs") << "5" ? true : false;
    {
        Handle handle;
        guide(handle, c);
        double along = 0.0;
        for (std::int64_t t = 1000; t <= 2'000'000; t += 1000, along += kSpeed) {
            const LegPlace place = c.measured.place_at(along);
            vesk_free_string(vesk_update(handle.h, t, place.point.lng, place.point.lat, kSpeed, place.bearing, 5.0));
        }
    }
    std::printf("peak_kb=%ld before_kb=%ld answer_bytes=%zu reset=%d\n", status_kb("VmHWM"), before, c.answer.size(),
                reset ? 1 : 0);
    return 0;
}

struct Memory {
    long rss_kb = 0;
    long anon_kb = 0;     // heap, stack and anonymous maps: the memory of the process itself
    std::int64_t live = 0;
};

// Free memory that the C allocator keeps for reuse is given back first, so
// that only what is in use (and the pages it is spread over) is counted.
Memory snapshot() {
    malloc_trim(0);
    Memory m;
    m.live = g_live;
    m.rss_kb = status_kb("VmRSS");
    m.anon_kb = status_kb("RssAnon");
    return m;
}

// 24 hours at 1 Hz on a long road: every 10 minutes the vehicle leaves the
// route until the engine asks for a new one; every request (reroutes and
// traffic checks) is answered with 30 km of road from the vehicle's place.
int memory_day() {
    g_tracking = true;
    constexpr int kFixes = 86400;
    constexpr std::size_t kAnswerPoints = 3000;
    const std::size_t points = static_cast<std::size_t>(kFixes * kSpeed / kSpacingM) + kAnswerPoints + 100;
    const std::vector<LngLat> road = winding_shape(points);
    const NavLeg measured = NavLeg::make(road, {}, 0.0, 0.0);
    auto answer_from = [&](std::size_t i) {
        const std::size_t end = std::min(i + kAnswerPoints, road.size());
        return test::route_answer({winding_leg(std::vector<LngLat>(road.begin() + static_cast<std::ptrdiff_t>(i),
                                                                    road.begin() + static_cast<std::ptrdiff_t>(end)))});
    };
    Handle handle;
    handle.reset(vesk_new(R"({"share_speeds":true})"));
    json::Writer w;
    StartParams p;
    p.from = road.front();
    p.stops.push_back(test::stop_at("end", road.back()));
    write_json(w, p);
    char* started = vesk_start(handle.h, w.take().c_str());
    const std::uint64_t first = need_route_id(started);
    vesk_free_string(started);
    vesk_free_string(vesk_route_answer(handle.h, first, answer_from(0).c_str()));

    Memory hour;
    int reroutes = 0;
    int answers = 0;
    bool leave = false;
    double along = 0.0;
    for (int k = 0; k < kFixes; ++k) {
        const std::int64_t t = 1000 + static_cast<std::int64_t>(k) * 1000;
        if (k % 600 == 300) leave = true;
        const LegPlace place = measured.place_at(along);
        const LngLat at = leave ? test::offset(place.point, place.bearing + 90.0, 150.0) : place.point;
        char* text = vesk_update(handle.h, t, at.lng, at.lat, kSpeed, place.bearing, 5.0);
        const bool reroute = std::strstr(text, "\"reroute\"") != nullptr;
        const std::uint64_t id = std::strstr(text, "need_route") ? need_route_id(text) : 0;
        vesk_free_string(text);
        if (id != 0) {
            vesk_free_string(vesk_route_answer(handle.h, id, answer_from(place.seg).c_str()));
            ++answers;
            if (reroute) {
                ++reroutes;
                leave = false;
            }
        }
        along += kSpeed;
        if (k + 1 == 3600) hour = snapshot();
    }
    const Memory day = snapshot();
    std::printf("hour_rss=%ld day_rss=%ld hour_anon=%ld day_anon=%ld hour_live=%lld day_live=%lld reroutes=%d "
                "answers=%d\n",
                hour.rss_kb, day.rss_kb, hour.anon_kb, day.anon_kb, static_cast<long long>(hour.live),
                static_cast<long long>(day.live), reroutes, answers);
    return 0;
}

// Runs this program with `mode` and returns its one line of key=value pairs.
std::map<std::string, std::string> child(const char* mode) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::map<std::string, std::string> out;
    if (n <= 0) return out;
    self[n] = '\0';
    const std::string command = std::string("'") + self + "' " + mode;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[8192];
    std::string all;
    while (std::fgets(line, sizeof line, pipe)) all += line;
    pclose(pipe);
    std::size_t i = 0;
    while (i < all.size()) {
        const std::size_t space = all.find_first_of(" \n", i);
        const std::string item = all.substr(i, space == std::string::npos ? std::string::npos : space - i);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
        if (space == std::string::npos) break;
        i = space + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Collecting the runs and printing the table

struct Result {
    double seconds = 0.0;  // per iteration, best of the repetitions
    std::map<std::string, double> counters;
};

class Collector : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, Result> results;
    std::vector<std::string> errors;

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.error_occurred) {
                errors.push_back(name + ": " + run.error_message);
                continue;
            }
            const double s = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            auto [it, fresh] = results.try_emplace(name);
            if (fresh || s < it->second.seconds) it->second.seconds = s;
            for (const auto& [k, c] : run.counters) it->second.counters[k] = c.value;
            std::fputc('.', stderr);
        }
    }
};

std::string fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

void row(const std::string& what, const std::string& ratio, const std::string& goal, bool met, const std::string& note) {
    std::printf("%-50s %8s  %-7s %-4s %s\n", what.c_str(), ratio.c_str(), goal.c_str(), met ? "ok" : "MISS",
                note.c_str());
}

std::string yes(bool b) { return b ? "yes" : "NO"; }

void register_all() {
    const std::pair<int, const char*> docs[] = {{10000, "answer_10k"}, {100000, "answer_100k"}, {0, "coords_2mb"}};
    for (const auto& [which, name] : docs) {
        const std::string n = name;
        benchmark::RegisterBenchmark(("read/" + n + "/rapidjson").c_str(), BM_ReadRapidJson, which)
            ->UseManualTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("read/" + n + "/simdjson").c_str(), BM_ReadSimdJson, which)
            ->UseManualTime()
            ->MinTime(1.0);
    }
    const std::pair<int, const char*> events[] = {{10000, "route_10k"}, {100000, "route_100k"}, {0, "progress"}};
    for (const auto& [which, name] : events) {
        const std::string n = name;
        benchmark::RegisterBenchmark(("write/" + n + "/rapidjson").c_str(), BM_WriteRapidJson, which)
            ->UseManualTime()
            ->MinTime(1.0);
    }
    benchmark::RegisterBenchmark("fix_loop", BM_FixLoop)->Iterations(6000)->UseManualTime();
    for (int points : kWholeSizes) {
        const std::string n = size_name(points);
        benchmark::RegisterBenchmark(("whole/route_parse/" + n).c_str(), BM_WholeRouteParse, points)
            ->UseManualTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("whole/route_read/" + n).c_str(), BM_WholeRouteRead, points)
            ->UseManualTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("whole/route_answer/" + n).c_str(), BM_WholeRouteAnswer, points)
            ->UseManualTime()
            ->MinTime(1.0);
    }
    benchmark::RegisterBenchmark("whole/route_parse/per_point", BM_PerPoint, false)->UseManualTime()->MinTime(2.0);
    benchmark::RegisterBenchmark("whole/route_answer/per_point", BM_PerPoint, true)->UseManualTime()->MinTime(2.0);
    for (int count : kStopCounts) {
        const int rounds = count <= 100 ? 400 : (count <= 1000 ? 60 : 8);
        const std::string n = std::to_string(count);
        benchmark::RegisterBenchmark(("stops/set/" + n).c_str(), BM_SetStops, count)->UseManualTime()->Iterations(rounds);
        benchmark::RegisterBenchmark(("stops/complete/" + n).c_str(), BM_CompleteStops, count)
            ->UseManualTime()
            ->Iterations(rounds);
        benchmark::RegisterBenchmark(("stops/states/" + n).c_str(), BM_StopStates, count)
            ->UseManualTime()
            ->Iterations(rounds);
    }
    benchmark::RegisterBenchmark("fleet", BM_Fleet)->UseManualTime()->Iterations(1);
}

// The rows of the whole calls (see register_all).
template <class Counter>
void whole_rows(Counter&& counter) {
    for (const char* call : {"route_parse", "route_answer"}) {
        const std::string label = std::string("vesk_") + call;
        for (int points : kWholeSizes) {
            const std::string name = std::string("whole/") + call + "/" + size_name(points);
            const double ratio = counter(name, "ratio");
            const double size = static_cast<double>(course(static_cast<std::size_t>(points)).answer.size());
            const bool same = std::string(call) != "route_parse" || points > 10000 || g_same_route[points];
            row(label + " " + size_name(points) + " pts vs RapidJSON program", fmt("%.2f", ratio), ">= 1.0",
                ratio >= 1.0 && same,
                fmt("%.0f", size / counter(name, "ours_ns") * 1e3) +
                    fmt(" / %.0f MB/s", size / counter(name, "theirs_ns") * 1e3) +
                    fmt(", %.0f", counter(name, "ours_ns") / points) +
                    fmt(" / %.0f ns/pt", counter(name, "theirs_ns") / points) + (same ? "" : ", NOT the same route"));
        }
        const std::string pp = std::string("whole/") + call + "/per_point";
        const double per10 = counter(pp, "theirs_ns") / 10000.0;
        const double per200 = counter(pp, "ours_ns") / 200000.0;
        const double ratio = counter(pp, "per_point");
        row(label + " cost per point 200k / 10k", fmt("%.2f", ratio), "<= 1.3", ratio <= 1.3,
            fmt("%.0f", per200) + fmt(" / %.0f ns, calls taken by turns", per10));
    }
    for (int points : kWholeSizes) {
        const std::string name = "whole/route_read/" + size_name(points);
        const double ratio = counter(name, "ratio");
        row("read route answer " + size_name(points) + " pts (winding) vs simdjson", fmt("%.2f", ratio), "report",
            true,
            fmt("%.0f", counter(name, "ours_ns") / 1e3) + fmt(" / %.0f us", counter(name, "theirs_ns") / 1e3));
    }
    for (const char* call : {"set", "complete", "states"}) {
        const std::string base = std::string("stops/") + call + "/";
        const double t100 = counter(base + "100", "ns"), t1k = counter(base + "1000", "ns"),
                     t10k = counter(base + "10000", "ns");
        const std::string label = std::string(call) == "set" ? "vesk_set_stops"
                                  : std::string(call) == "complete" ? "vesk_complete_stops"
                                                                    : "vesk_stop_states";
        row(label + " 10k stops / 1k stops", fmt("%.1f", t10k / t1k), "<= 12", t10k / t1k <= 12.0,
            fmt("%.0f", t100 / 1e3) + fmt(" / %.0f", t1k / 1e3) + fmt(" / %.0f us at 100 / 1k / 10k", t10k / 1e3));
    }
}

int table(Collector& got) {
    auto counter = [&](const std::string& n, const std::string& k) {
        auto it = got.results.find(n);
        if (it == got.results.end()) return std::nan("");
        auto c = it->second.counters.find(k);
        return c == it->second.counters.end() ? std::nan("") : c->second;
    };

    std::printf("\n%-50s %8s  %-7s %-4s %s\n", "measure (ratio: vesk against the other)", "ratio", "goal", "", "note");
    std::printf("%s\n", std::string(100, '-').c_str());
    const bool exact = g_exact["vesk"];
    const std::pair<const char*, const char*> docs[] = {{"answer_10k", "read route answer 10k pts"},
                                                        {"answer_100k", "read route answer 100k pts"},
                                                        {"coords_2mb", "read coordinate pairs"}};
    for (const auto& [key, label] : docs) {
        const std::string base = std::string("read/") + key + "/";
        const double size = static_cast<double>(
            document(std::string(key) == "coords_2mb" ? 0 : (std::string(key) == "answer_10k" ? 10000 : 100000)).size());
        const double rj = counter(base + "rapidjson", "ratio");
        const double sj = counter(base + "simdjson", "ratio");
        row(std::string(label) + " vs RapidJSON", fmt("%.2f", rj), ">= 1.0", rj >= 1.0 && exact,
            fmt("%.2f MB: ", size / 1e6) + fmt("%.0f", size / counter(base + "rapidjson", "ours_ns") * 1e3) +
                fmt(" / %.0f MB/s", size / counter(base + "rapidjson", "theirs_ns") * 1e3));
        row(std::string(label) + " vs simdjson", fmt("%.2f", sj), ">= 0.5", sj >= 0.5 && exact,
            fmt("%.0f", size / counter(base + "simdjson", "ours_ns") * 1e3) +
                fmt(" / %.0f MB/s", size / counter(base + "simdjson", "theirs_ns") * 1e3));
    }
    row("numbers read exactly (vesk / RapidJSON / simdjson)", yes(exact), "yes", exact,
        yes(g_exact["RapidJSON"]) + " / " + yes(g_exact["simdjson"]));
    const std::pair<int, const char*> events[] = {
        {10000, "route_10k"}, {100000, "route_100k"}, {0, "progress"}};
    for (const auto& [which, key] : events) {
        const std::string name = std::string("write/") + key + "/rapidjson";
        const double ratio = counter(name, "ratio");
        const bool same_values = g_written[which].same_values;
        row(std::string("write ") + (which ? std::string("\"route\" event ") + (which == 10000 ? "10k" : "100k") + " pts"
                                           : std::string("\"progress\" event")) +
                " vs RapidJSON",
            fmt("%.2f", ratio), ">= 1.0", ratio >= 1.0 && same_values,
            "same values: " + yes(same_values) + fmt(", %.2f", counter(name, "ours_ns") / 1e3) +
                fmt(" / %.2f us", counter(name, "theirs_ns") / 1e3));
    }
    const double u1 = counter("fix_loop", "update_ns_1k"), w1 = counter("fix_loop", "write_ns_1k");
    const double u2 = counter("fix_loop", "update_ns_100k"), w2 = counter("fix_loop", "write_ns_100k");
    // Writing a fix's events stays a minor share of the fix: a slower writer
    // shows here, while a faster one (or a busier engine) lowers the share.
    // The engine's own cost per fix is the fleet row and the 100k / 1k row.
    row("writing its events: share of vesk_update, 1k pts", fmt("%.2f", w1 / u1), "<= 0.5", w1 / u1 <= 0.5,
        fmt("median %.2f us", w1 / 1e3) + fmt(" of %.2f us", u1 / 1e3));
    row("writing its events: share of vesk_update, 100k pts", fmt("%.2f", w2 / u2), "<= 0.5", w2 / u2 <= 0.5,
        fmt("median %.2f us", w2 / 1e3) + fmt(" of %.2f us", u2 / 1e3));
    row("vesk_update 100k pts / 1k pts", fmt("%.2f", u2 / u1), "<= 1.2", u2 / u1 <= 1.2, "medians");
    const double a1 = counter("fix_loop", "news_1k"), a2 = counter("fix_loop", "news_100k");
    const double m1 = counter("fix_loop", "news_max_1k"), m2 = counter("fix_loop", "news_max_100k");
    row("operator new per vesk_update, 100k pts / 1k pts", fmt("%.2f", a2 / a1), "<= 1.0", a2 <= a1 + 0.05 && m2 <= m1,
        fmt("mean %.1f", a1) + fmt(" / %.1f", a2) + fmt(", most %.0f", m1) + fmt(" / %.0f", m2));

    whole_rows(counter);
    row("quiet vesk_update: allocations beyond its text, most", fmt("%.0f", counter("fix_loop", "quiet_most_100k")),
        "<= 1", counter("fix_loop", "quiet_most_100k") <= 1.0 && counter("fix_loop", "quiet_most_1k") <= 1.0,
        fmt("mean %.2f after a trip's first fix", counter("fix_loop", "quiet_allocs_100k")) +
            fmt(" (1k pts: most %.0f)", counter("fix_loop", "quiet_most_1k")));
    row("busy vesk_update (no request): allocs beyond text, most", fmt("%.0f", counter("fix_loop", "busy_most_100k")),
        "<= 8", counter("fix_loop", "busy_most_100k") <= 8.0 && counter("fix_loop", "busy_most_1k") <= 8.0,
        fmt("mean %.2f", counter("fix_loop", "busy_allocs_100k")) +
            fmt(" (1k pts: most %.0f)", counter("fix_loop", "busy_most_1k")) +
            fmt(", %.0f%% of fixes busy; most: ", 100.0 * counter("fix_loop", "busy_share_100k")) + g_busiest["100k"]);
    row("vesk_update asking for a route: allocs beyond its text", fmt("%.0f", counter("fix_loop", "asking_most_100k")),
        "report", true,
        std::string("request bodies written straight into the text;") + fmt(" first fix of a trip: %.0f", counter("fix_loop", "first_most_100k")));
    auto calls = child("--memory-calls");
    {
        const double input = std::atof(calls["input"].c_str());
        const double parse_peak = std::atof(calls["parse_peak"].c_str());
        const double parse_text = std::atof(calls["parse_text"].c_str());
        const double answer_peak = std::atof(calls["answer_peak"].c_str());
        const double kept = std::atof(calls["answer_kept"].c_str());
        const double answer_text = std::atof(calls["answer_text"].c_str());
        const double mb = 1024.0 * 1024.0;
        row("peak memory vesk_route_answer 200k / (route kept + text)", fmt("%.2f", answer_peak / (kept + answer_text)),
            "<= 1.5", answer_peak / (kept + answer_text) <= 1.5,
            fmt("peak %.1f MB", answer_peak / mb) + fmt(", kept %.1f", kept / mb) + fmt(" + text %.1f", answer_text / mb) +
                fmt(", %.1f x the answer", answer_peak / input));
        row("peak memory vesk_route_parse 200k / returned text", fmt("%.2f", parse_peak / parse_text), "report", true,
            fmt("peak %.1f MB", parse_peak / mb) + fmt(", text %.1f MB", parse_text / mb) +
                fmt(", %.1f x the answer", parse_peak / input) + fmt(" (%.1f MB)", input / mb));
    }
    row("fleet: fixes per second on one core", fmt("%.0f", counter("fleet", "fixes_per_s")), "report", true,
        fmt("%.0f handles at 1 Hz, 2k-pt routes", counter("fleet", "vehicles")));
    auto peak = child("--memory-peak");
    auto day = child("--memory-day");
    const double peak_kb = std::atof(peak["peak_kb"].c_str()), before_kb = std::atof(peak["before_kb"].c_str());
    const double answer_kb = std::atof(peak["answer_bytes"].c_str()) / 1024.0;
    const bool reset = peak["reset"] == "1";
    row("peak RSS guiding 100k pts / answer text", fmt("%.1f", (reset ? peak_kb - before_kb : peak_kb) / answer_kb),
        "report", true,
        fmt("peak %.1f MB", peak_kb / 1024.0) + fmt(", %.1f MB above start", (peak_kb - before_kb) / 1024.0) +
            fmt(", answer %.1f MB", answer_kb / 1024.0));
    const double hour_anon = std::atof(day["hour_anon"].c_str()), day_anon = std::atof(day["day_anon"].c_str());
    const double hour_rss = std::atof(day["hour_rss"].c_str()), day_rss = std::atof(day["day_rss"].c_str());
    const double live = std::atof(day["day_live"].c_str()) - std::atof(day["hour_live"].c_str());
    // Equal up to a few pages: the allocator places the same data on pages a little differently.
    row("RSS after 24 h / after 1 h at 1 Hz (process memory)", fmt("%.3f", day_anon / hour_anon), "1.0 *",
        hour_anon > 0 && day_anon - hour_anon <= 64,
        fmt("%+.0f KB", day_anon - hour_anon) + fmt(" (RSS %.2f", hour_rss / 1024.0) +
            fmt(" -> %.2f MB), in use", day_rss / 1024.0) + fmt(" %+.0f B, ", live) + day["reroutes"] + " reroutes");
    std::printf("* equal up to 16 pages (64 KB): the C allocator lays the same data over pages a little\n"
                "  differently from hour to hour; \"in use\" counts the bytes held through the allocator.\n");
    for (const std::string& e : got.errors) std::printf("error: %s\n", e.c_str());
    return got.errors.empty() ? 0 : 1;
}

// Repeats one kind of work for a profiler (perf record, valgrind --tool=callgrind)
// with nothing else in the process: "fix" (vesk_update along a 10k-point
// course), "read" (parsing the 10k answer and the coordinates), "write"
// (the 10k route event and the progress event), "fleet" (minutes of the
// fleet's fixes; every vehicle starts again after ten), "stops" (two lists
// of stops given in turn while guiding), "complete" (every stop of a trip
// completed at once), "states" (the states of a half-completed trip); the
// stop modes take the number of stops after the rounds (10k when left out).
int profile(std::string_view what, int rounds, std::size_t count) {
    if (what == "fix") {
        const Course& c = course(10000);
        Handle handle;
        for (int r = 0; r < rounds; ++r) {
            guide(handle, c);
            double along = 0.0;
            for (std::int64_t t = 1000; along < kSpacingM * 900.0; t += 1000, along += kSpeed) {
                const LegPlace place = c.measured.place_at(along);
                vesk_free_string(vesk_update(handle.h, t, place.point.lng, place.point.lat, kSpeed, place.bearing, 5.0));
            }
        }
    } else if (what == "fleet") {
        const Course& c = course(2000);
        std::vector<Handle> fleet(kFleetVehicles);
        for (int r = 0; r < rounds; ++r) {
            if (r % 10 == 0)
                for (Handle& h : fleet) guide(h, c);
            fleet_minute(c, fleet, r % 10);
        }
    } else if (what == "stops") {
        const std::string lists[2] = {stops_text(stop_list(count, "a")), stops_text(stop_list(count, "b"))};
        Handle handle;
        guide_with_stops(handle, stop_list(count, "a"));
        for (int r = 0; r < rounds; ++r) vesk_free_string(vesk_set_stops(handle.h, lists[(r + 1) % 2].c_str()));
    } else if (what == "complete" || what == "states") {
        // The stop calls at `count` stops: every stop completed in a shuffled
        // order after a fresh start, or the states of a half-completed trip.
        const std::vector<NavStop> stops = stop_list(count, "s");
        Handle handle;
        if (what == "complete") {
            const std::string ids = shuffled_ids(stops);
            for (int r = 0; r < rounds; ++r) {
                guide_with_stops(handle, stops);
                vesk_free_string(vesk_complete_stops(handle.h, ids.c_str()));
            }
        } else {
            guide_with_stops(handle, stops);
            complete_every_other(handle, stops);
            for (int r = 0; r < rounds; ++r) vesk_free_string(vesk_stop_states(handle.h));
        }
    } else if (what == "read") {
        for (int r = 0; r < rounds; ++r) {
            benchmark::DoNotOptimize(json::parse_document(answer(10000).text));
            benchmark::DoNotOptimize(json::parse_document(coordinates().text));
        }
    } else if (what == "write") {
        prepare_written();
        json::Writer w;
        for (int r = 0; r < rounds; ++r) {
            w.clear();
            write_json(w, *g_written.at(10000).event);
            for (int i = 0; i < 1000; ++i) write_json(w, *g_written.at(0).event);
        }
    } else if (what == "answer") {
        for (int r = 0; r < rounds; ++r) benchmark::DoNotOptimize(json::parse_document(answer(10000).text));
    } else if (what == "coords") {
        for (int r = 0; r < rounds; ++r) benchmark::DoNotOptimize(json::parse_document(coordinates().text));
    } else if (what == "progress") {
        prepare_written();
        json::Writer w;
        for (int r = 0; r < rounds; ++r) {
            w.clear();
            for (int i = 0; i < 1000; ++i) write_json(w, *g_written.at(0).event);
        }
    } else {
        std::fprintf(stderr, "profile: fix, fleet, stops, complete, states, read, answer, coords, write or progress\n");
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--profile=", 10) == 0)
        return profile(argv[1] + 10, argc > 2 ? std::atoi(argv[2]) : 100,
                       argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 10000);
    if (argc > 1 && std::strcmp(argv[1], "--memory-peak") == 0) return memory_peak();
    if (argc > 1 && std::strcmp(argv[1], "--memory-day") == 0) return memory_day();
    if (argc > 1 && std::strcmp(argv[1], "--memory-calls") == 0) return memory_calls();
    benchmark::Initialize(&argc, argv);
    std::fputs("preparing documents\n", stderr);
    check_ours();
    check_rapidjson();
    check_simdjson();
    prepare_written();
    check_whole_calls();
    register_all();
    Collector got;
    benchmark::RunSpecifiedBenchmarks(&got);
    benchmark::Shutdown();
    std::fputc('\n', stderr);
    return table(got);
}
