// Drive check: drives recorded and synthetic trips through the engine, as a
// host would, and counts what guidance does with them: reroutes (and which of
// them the engine caused), fixes judged off the route, turns passed without
// their announcement, arrival, and how soon a real wrong turn is noticed.
//
//   drive_check [--recorded-only | --synthetic-only] [--instant-only | --real-only]
//               [--seed N] [-v] [--journals OUT] [DIR]
//
// DIR holds kub_*.json drives (see its README). Each drive runs twice: with
// the recorded fields (speed and course unknown, accuracy 10 m) and with
// speed and course derived from consecutive fixes. The synthetic set has its
// receiver's speed and course instead of the recorded fields; two of its
// routes turn back on themselves (a dead end, a roundabout).
//
// Every set runs against two routing services: an instant one, and a real
// one (answers after 0.3 to 5 s, some after 40 s, some never, some failures;
// drawn from a seed per drive, so the figures repeat). The host ticks once a
// second against the real service and starts again after a failed start.
// Per drive and set the tables also show the longest silence (the most
// fixes in a row of a moving vehicle without a "progress", from the first
// route until arrival, or all of them when no route came; a gap in the
// fixes, a tunnel, is no fix) and the
// requests timed out (the engine moved on, with a new request or
// "connection" false, from a request that had waited 30 s unanswered).
// --seed N draws other noise for the synthetic set and another service.
//
// Every pass ends with a line
//   SERVICE: R reroutes, E caused by the engine, longest silence S fixes, T requests timed out, N trips not arrived
// and the last line is
//   drives: D drives, K km, R reroutes, E caused by the engine
// over the recorded drives in both modes against the instant service. With
// --journals, the engine's journal of every run is written into OUT as
// <drive>-<mode>.jsonl (<drive>-<mode>-real.jsonl against the real service),
// for `vesk view`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/trip.h"
#include "json/parse.h"
#include "json/value.h"
#include "vesk.h"

namespace {

using vesk::LngLat;
namespace json = vesk::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEarthRadiusM = 12742017.6 / 2.0;
constexpr double kPi = 3.14159265358979323846;

// The engine's defaults that the figures refer to.
constexpr double kOffRouteM = 40.0;
constexpr double kAgainstSpeed = 3.0;
constexpr std::int64_t kOffRouteMs = 5000;
constexpr int kOffRouteFixes = 3;

// Where the journals of the runs go; empty: none are recorded.
std::string journal_dir;

// ---------- a flat frame around the drive ----------

struct Pt {
    double x = 0.0;
    double y = 0.0;
};

struct Frame {
    double lng0 = 0.0;
    double lat0 = 0.0;
    double kx = 1.0;  // metres per degree of longitude
    double ky = 1.0;  // metres per degree of latitude

    explicit Frame(LngLat origin = {}) : lng0(origin.lng), lat0(origin.lat) {
        ky = kEarthRadiusM * kPi / 180.0;
        kx = ky * std::cos(lat0 * kPi / 180.0);
    }
    Pt to(LngLat p) const { return {(p.lng - lng0) * kx, (p.lat - lat0) * ky}; }
    LngLat from(Pt p) const { return {lng0 + p.x / kx, lat0 + p.y / ky}; }
};

double dist(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Degrees clockwise from north.
double heading(Pt a, Pt b) {
    double h = std::atan2(b.x - a.x, b.y - a.y) * 180.0 / kPi;
    return h < 0 ? h + 360.0 : h;
}
double gap_deg(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// A polyline with its cumulative lengths.
struct Path {
    std::vector<Pt> pts;
    std::vector<double> cum;

    void add(Pt p) {
        if (!pts.empty() && dist(pts.back(), p) < 0.01) return;
        cum.push_back(pts.empty() ? 0.0 : cum.back() + dist(pts.back(), p));
        pts.push_back(p);
    }
    double length() const { return cum.empty() ? 0.0 : cum.back(); }
    Pt at(double along) const {
        if (pts.size() < 2) return pts.empty() ? Pt{} : pts[0];
        along = std::clamp(along, 0.0, length());
        const std::size_t i = std::min<std::size_t>(
            std::upper_bound(cum.begin(), cum.end(), along) - cum.begin(), pts.size() - 1);
        const std::size_t a = i == 0 ? 0 : i - 1;
        const double len = cum[a + 1] - cum[a];
        const double t = len > 0 ? (along - cum[a]) / len : 0.0;
        return {pts[a].x + t * (pts[a + 1].x - pts[a].x), pts[a].y + t * (pts[a + 1].y - pts[a].y)};
    }
    double bearing_at(double along) const {
        return heading(at(along - 5.0), at(along + 5.0));
    }
    struct Proj {
        double along = 0.0;
        double d = std::numeric_limits<double>::infinity();
    };
    Proj project_seg(std::size_t i, Pt p) const {
        const Pt a = pts[i], b = pts[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        return {cum[i] + t * (cum[i + 1] - cum[i]), std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y)};
    }
    // Nearest point with along in [lo, hi].
    Proj nearest(Pt p, double lo = -1e18, double hi = 1e18) const {
        Proj best;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            if (cum[i + 1] < lo || cum[i] > hi) continue;
            Proj q = project_seg(i, p);
            q.along = std::clamp(q.along, lo, hi);
            q.d = dist(at(q.along), p);
            if (q.d < best.d) best = q;
        }
        return best;
    }
    // One projection per segment within `radius`, skipping repeats at shared points.
    std::vector<Proj> candidates(Pt p, double radius) const {
        std::vector<Proj> out;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            const Proj q = project_seg(i, p);
            if (q.d > radius) continue;
            if (!out.empty() && std::fabs(out.back().along - q.along) < 1.0) {
                if (q.d < out.back().d) out.back() = q;
                continue;
            }
            out.push_back(q);
        }
        return out;
    }
    // The rest of the path from `along`.
    Path rest(double along) const {
        Path r;
        r.add(at(along));
        for (std::size_t i = 0; i < pts.size(); ++i)
            if (cum[i] > along + 0.5) r.add(pts[i]);
        if (r.pts.size() < 2) r.add(pts.back());
        return r;
    }
};

// Shape indices of the major turns of a path.
std::vector<std::size_t> major_turns(const Path& p) {
    std::vector<std::size_t> out;
    for (std::size_t i = 1; i + 1 < p.pts.size(); ++i) {
        const double a = p.cum[i];
        if (a < 30.0 || a > p.length() - 30.0) continue;
        const double change = gap_deg(heading(p.at(a - 25.0), p.pts[i]), heading(p.pts[i], p.at(a + 25.0)));
        if (change < 50.0) continue;
        if (!out.empty() && a - p.cum[out.back()] < 40.0) continue;
        out.push_back(i);
    }
    return out;
}

// ---------- drives ----------

struct Fix {
    std::int64_t t = 0;
    Pt at;
    double speed = kNaN;   // recorded speed, m/s
    double course = kNaN;  // recorded course, degrees
    double accuracy = kNaN;
};

// What the synthetic generator knows about each fix.
struct Truth {
    double along = 0.0;  // on the driven path
    Pt at;
    bool following = true;  // on the planned road, moving forward (not in an excursion)
    bool really_off = false; // more than off_route_m from the planned road, or driving back along it
    int excursion = -1;
};

struct Excursion {
    double from = 0.0;   // driven along where it starts
    double to = 0.0;     // driven along where it ends
    double rejoin = 0.0; // planned along where the vehicle is back on the planned road
    std::string kind;
};

struct Drive {
    std::string name;
    Frame frame;
    Path planned;  // the route first answered
    Path driven;   // the path really driven (recorded drives: the same)
    std::vector<double> planned_of_driven;  // per driven point: planned along, NaN inside excursions
    std::vector<Fix> fixes;
    std::vector<Truth> truth;  // synthetic drives only
    std::vector<Excursion> excursions;
    std::vector<std::pair<std::int64_t, std::int64_t>> long_offsets;  // synthetic: recording off > 40 m
    bool synthetic = false;
};

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double num(const json::Value& v) {
    const auto d = v.as_f64();
    return d ? *d : kNaN;
}

bool load_recorded(const std::filesystem::path& file, Drive& d) {
    const auto parsed = json::parse(read_file(file));
    if (!parsed.value) return false;
    const json::Value* route = parsed.value->find("route");
    const json::Value* fixes = parsed.value->find("fixes");
    if (!route || !fixes || !route->as_array() || !fixes->as_array() || route->as_array()->size() < 2) return false;
    const auto& r = *route->as_array();
    const LngLat o{num((*r[0].as_array())[0]), num((*r[0].as_array())[1])};
    d.frame = Frame(o);
    for (const auto& p : r) d.planned.add(d.frame.to({num((*p.as_array())[0]), num((*p.as_array())[1])}));
    d.driven = d.planned;
    for (const auto& f : *fixes->as_array()) {
        const auto& a = *f.as_array();
        Fix x;
        x.t = static_cast<std::int64_t>(num(a[0]));
        x.at = d.frame.to({num(a[1]), num(a[2])});
        x.speed = num(a[3]);
        x.course = num(a[4]);
        x.accuracy = num(a[5]);
        d.fixes.push_back(x);
    }
    d.name = file.stem().string();
    return !d.fixes.empty();
}

// ---------- the offline judge of recorded drives ----------

struct Judged {
    bool on = false;
    double along = 0.0;
    double d = 0.0;
    double furthest = 0.0;
};

// A Viterbi pass over the projections within 60 m of each fix, forward only:
// a position may not fall back more than 20 m behind the furthest point
// reached nor advance much faster than the vehicle moved; a fix may also be
// off the path.
std::vector<Judged> judge(const Path& path, const std::vector<Fix>& fixes) {
    constexpr double kRadius = 60.0, kSigma = 10.0, kOff = 9.0, kSwitch = 3.0, kBack = 20.0;
    struct State {
        double along = 0.0, d = 0.0;
        bool off = false;
        double cost = 0.0, furthest = 0.0;
        double last_on = 0.0;       // along of the last on-path state of its best path
        std::size_t last_on_fix = 0;
        int back = -1;
    };
    std::vector<std::vector<State>> layers(fixes.size());
    auto emission = [&](double d) { return 0.5 * (d / kSigma) * (d / kSigma); };
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        std::vector<State>& layer = layers[i];
        for (const auto& c : path.candidates(fixes[i].at, kRadius)) layer.push_back(State{c.along, c.d, false});
        layer.push_back(State{0.0, 0.0, true});
        if (i == 0) {
            for (State& s : layer) {
                s.cost = s.off ? kOff + kSwitch : emission(s.d) + s.along / 50.0;
                s.furthest = s.off ? 0.0 : s.along;
                s.last_on = s.furthest;
            }
            continue;
        }
        const std::vector<State>& prev = layers[i - 1];
        for (State& s : layer) {
            s.cost = std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < prev.size(); ++j) {
                const State& p = prev[j];
                if (!std::isfinite(p.cost)) continue;
                double c = p.cost;
                if (s.off) {
                    c += kOff + (p.off ? 0.0 : kSwitch);
                } else {
                    if (s.along < p.furthest - kBack) continue;
                    const std::size_t from_fix = p.off ? p.last_on_fix : i - 1;
                    const double from_along = p.off ? p.last_on : p.along;
                    const double moved = dist(fixes[from_fix].at, fixes[i].at);
                    const double advance = s.along - from_along;
                    if (advance > 2.0 * moved + 30.0) continue;
                    c += emission(s.d) + (p.off ? kSwitch : 0.0) +
                         (advance >= 0 ? std::fabs(advance - moved) / 20.0 : -advance / 4.0);
                }
                if (c < s.cost) {
                    s.cost = c;
                    s.back = static_cast<int>(j);
                    s.furthest = s.off ? p.furthest : std::max(p.furthest, s.along);
                    s.last_on = s.off ? (p.off ? p.last_on : p.along) : s.along;
                    s.last_on_fix = s.off ? (p.off ? p.last_on_fix : i - 1) : i;
                }
            }
        }
    }
    std::vector<Judged> out(fixes.size());
    if (fixes.empty()) return out;
    int k = 0;
    for (std::size_t j = 0; j < layers.back().size(); ++j)
        if (layers.back()[j].cost < layers.back()[static_cast<std::size_t>(k)].cost) k = static_cast<int>(j);
    for (std::size_t i = fixes.size(); i-- > 0;) {
        const State& s = layers[i][static_cast<std::size_t>(k)];
        out[i] = Judged{!s.off, s.along, s.d, 0.0};
        k = s.back < 0 ? 0 : s.back;
    }
    double furthest = 0.0;
    for (auto& j : out) {
        if (j.on) furthest = std::max(furthest, j.along);
        j.furthest = furthest;
    }
    return out;
}

// ---------- the synthetic set ----------

struct Builder {
    Path path;
    void line(double length, double bearing_deg, double step = 20.0) {
        const Pt s = path.pts.back();
        const double b = bearing_deg * kPi / 180.0;
        const int n = std::max(1, static_cast<int>(std::ceil(length / step)));
        for (int i = 1; i <= n; ++i) {
            const double l = length * i / n;
            path.add({s.x + l * std::sin(b), s.y + l * std::cos(b)});
        }
    }
    // An arc from `bearing_deg` turning by `turn_deg` (positive clockwise) with radius r.
    void arc(double bearing_deg, double turn_deg, double r) {
        const int n = std::max(2, static_cast<int>(std::fabs(turn_deg) / 15.0));
        for (int i = 1; i <= n; ++i) {
            const double b0 = (bearing_deg + turn_deg * (i - 1) / n) * kPi / 180.0;
            const double b1 = (bearing_deg + turn_deg * i / n) * kPi / 180.0;
            const double chord = 2.0 * r * std::sin(std::fabs(b1 - b0) / 2.0);
            const double mid = (b0 + b1) / 2.0;
            const Pt s = path.pts.back();
            path.add({s.x + chord * std::sin(mid), s.y + chord * std::cos(mid)});
        }
    }
};

struct Stop {
    double at;       // driven along
    double seconds;  // standing time
};

struct Noise {
    double bias_step = 0.25;      // random walk of the bias per second, metres
    double jitter = 2.0;          // per axis, moving
    double stand_jitter = 4.0;    // per axis, standing
    double outlier_rate = 0.006;  // per fix
    double lag_s = 0.0;           // reported position lags the vehicle
    std::vector<std::pair<double, double>> multipath;  // (start s, metres) for 20 s each
    std::vector<std::pair<double, double>> gaps;       // (start s, seconds) without fixes
    std::vector<std::pair<double, double>> poor;       // (start s, seconds) with accuracy 70 m, 60 m off
    std::pair<double, double> long_offset{-1.0, 0.0};  // (start s, seconds): 60 m beside the road
};

// Added to every seed: --seed N draws another noise and another service.
std::uint64_t g_seed = 0;

// The truth at 10 Hz along the driven path, then fixes at 1 Hz with noise.
void synthesise(Drive& d, double cruise, const std::vector<Stop>& stops, const Noise& noise, std::uint64_t seed) {
    std::mt19937_64 rng(seed + g_seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    const Path& p = d.driven;
    const auto turns = major_turns(p);

    // Speed allowed at each along: slow through turns, stop at stops.
    auto limit_at = [&](double s) {
        double v = cruise;
        for (std::size_t t : turns) v = std::min(v, 8.0 + 0.35 * std::fabs(s - p.cum[t]));
        for (const Stop& st : stops) if (s <= st.at) v = std::min(v, std::sqrt(2.0 * 1.5 * (st.at - s)));
        v = std::min(v, std::sqrt(2.0 * 1.5 * std::max(p.length() - s, 0.0)) + 0.0);
        return v;
    };
    struct Sample { double t, s, v; };
    std::vector<Sample> truth_s;
    double s = 0.0, v = 0.0, t = 0.0;
    std::size_t next_stop = 0;
    double standing = 0.0;
    while (s < p.length() - 0.5 && t < 4 * 3600.0) {
        truth_s.push_back({t, s, v});
        const double dt = 0.1;
        if (standing > 0.0) {
            standing -= dt;
            v = 0.0;
        } else {
            const double target = limit_at(s + v * 1.0);
            v = target > v ? std::min(target, v + 2.0 * dt) : std::max(target, v - 3.0 * dt);
            v = std::max(v, 0.3);
            s += v * dt;
            if (next_stop < stops.size() && s >= stops[next_stop].at - 0.5) {
                s = std::max(s, stops[next_stop].at - 0.5);
                standing = stops[next_stop].seconds;
                v = 0.0;
                ++next_stop;
            }
        }
        t += dt;
    }
    // At the end the vehicle stands a while, as a driver who parks does.
    for (int k = 0; k < 80; ++k, t += 0.1) truth_s.push_back({t, p.length(), 0.0});

    auto truth_at = [&](double time) -> Sample {
        const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(std::max(time, 0.0) * 10.0 + 0.5),
                                                    truth_s.size() - 1);
        return truth_s[i];
    };
    Pt bias{0.0, 0.0};
    double course_hold = 0.0;
    const std::int64_t t0 = 1000000;
    for (double ft = 0.0; ft <= t; ft += 1.0) {
        bias.x = 0.995 * bias.x + noise.bias_step * gauss(rng);
        bias.y = 0.995 * bias.y + noise.bias_step * gauss(rng);
        bool gap = false;
        for (auto [g0, gl] : noise.gaps) gap = gap || (ft >= g0 && ft < g0 + gl);
        const Sample now = truth_at(ft);
        const Sample seen = truth_at(ft - noise.lag_s);
        Pt at = p.at(seen.s);
        const double jit = now.v < 0.5 ? noise.stand_jitter : noise.jitter;
        at.x += bias.x + jit * gauss(rng);
        at.y += bias.y + jit * gauss(rng);
        for (auto [m0, metres] : noise.multipath) {
            if (ft < m0 || ft >= m0 + 20.0) continue;
            const double ramp = std::min({1.0, (ft - m0 + 1.0) / 2.0, (m0 + 20.0 - ft) / 2.0});
            const double b = (p.bearing_at(seen.s) + 90.0) * kPi / 180.0;
            at.x += ramp * metres * std::sin(b);
            at.y += ramp * metres * std::cos(b);
        }
        double accuracy = 6.0 + 4.0 * uni(rng);
        for (auto [q0, ql] : noise.poor) {
            if (ft < q0 || ft >= q0 + ql) continue;
            const double b = (p.bearing_at(seen.s) - 90.0) * kPi / 180.0;
            at.x += 60.0 * std::sin(b);
            at.y += 60.0 * std::cos(b);
            accuracy = 70.0;
        }
        const bool offset = ft >= noise.long_offset.first && ft < noise.long_offset.first + noise.long_offset.second;
        if (offset) {
            const double b = (p.bearing_at(seen.s) + 90.0) * kPi / 180.0;
            at.x += 60.0 * std::sin(b);
            at.y += 60.0 * std::cos(b);
        }
        if (uni(rng) < noise.outlier_rate) {
            const double b = uni(rng) * 2 * kPi, r = 25.0 + 125.0 * uni(rng);
            at.x += r * std::sin(b);
            at.y += r * std::cos(b);
        }
        if (gap) continue;
        Fix f;
        f.t = t0 + static_cast<std::int64_t>(ft * 1000.0);
        f.at = at;
        f.accuracy = accuracy;
        // A receiver's own speed and course: good when moving, junk at a standstill.
        if (now.v < 0.5) {
            f.speed = std::fabs(1.3 * gauss(rng));
            if (uni(rng) < 0.5) course_hold = uni(rng) * 360.0;
            f.course = course_hold;
        } else {
            f.speed = std::max(seen.v + 0.3 * gauss(rng), 0.0);
            f.course = std::fmod(p.bearing_at(seen.s) + 3.0 * gauss(rng) + 360.0, 360.0);
            course_hold = f.course;
        }
        d.fixes.push_back(f);
        Truth tr;
        tr.along = now.s;
        tr.at = p.at(now.s);
        for (std::size_t e = 0; e < d.excursions.size(); ++e) {
            const Excursion& x = d.excursions[e];
            if (now.s > x.from && now.s < x.to) {
                tr.following = false;
                tr.excursion = static_cast<int>(e);
                const double off = d.planned.nearest(tr.at).d;
                const bool backward = x.kind == "u-turn" && gap_deg(p.bearing_at(now.s), d.planned.bearing_at(d.planned.nearest(tr.at).along)) > 120.0;
                tr.really_off = off > kOffRouteM || (backward && now.v > kAgainstSpeed);
            }
        }
        d.truth.push_back(tr);
    }
    if (noise.long_offset.first >= 0)
        d.long_offsets.emplace_back(t0 + static_cast<std::int64_t>(noise.long_offset.first * 1000.0),
                                    t0 + static_cast<std::int64_t>((noise.long_offset.first + noise.long_offset.second) * 1000.0));
}

// Planned path plus excursions: `side` turns off at planned along `at` by
// `angle` for `length` metres, turns round and comes back; `uturn` turns
// round at `at`, drives back `length` metres and turns round again.
struct Plan {
    struct Leave {
        double at;
        double angle;  // degrees relative to the road; 0 = straight on where the road turns
        double length;
        bool uturn;
    };
    std::vector<Leave> leaves;
};

void drive_plan(Drive& d, const Plan& plan) {
    Path driven;
    std::vector<double> of;
    auto add = [&](Pt p, double planned_along) {
        const std::size_t before = driven.pts.size();
        driven.add(p);
        if (driven.pts.size() > before) of.push_back(planned_along);
    };
    const Path& pl = d.planned;
    double done = 0.0;
    auto copy_planned = [&](double from, double to) {
        add(pl.at(from), from);
        for (std::size_t i = 0; i < pl.pts.size(); ++i)
            if (pl.cum[i] > from && pl.cum[i] < to) add(pl.pts[i], pl.cum[i]);
        add(pl.at(to), to);
    };
    for (const auto& l : plan.leaves) {
        copy_planned(done, l.at);
        Excursion x;
        x.from = driven.length();
        x.rejoin = l.at;
        if (l.uturn) {
            x.kind = "u-turn";
            const double back = std::max(l.at - l.length, 0.0);
            // Reversing along the road: slightly beside it, as the other lane.
            for (double a = l.at - 20.0; a > back; a -= 20.0) {
                const Pt q = pl.at(a);
                const double b = (pl.bearing_at(a) - 90.0) * kPi / 180.0;
                add({q.x + 3.5 * std::sin(b), q.y + 3.5 * std::cos(b)}, kNaN);
            }
            add(pl.at(back), kNaN);
            for (double a = back + 20.0; a < l.at; a += 20.0) add(pl.at(a), kNaN);
        } else {
            x.kind = "wrong turn";
            const double b0 = pl.bearing_at(l.at - 15.0) + l.angle;
            const Pt j = pl.at(l.at);
            const double b = b0 * kPi / 180.0;
            for (double a = 20.0; a <= l.length; a += 20.0) add({j.x + a * std::sin(b), j.y + a * std::cos(b)}, kNaN);
            // Turn round on the side road and come back on its other lane.
            const double side = (b0 + 90.0) * kPi / 180.0;
            for (double a = l.length; a > 0.0; a -= 20.0)
                add({j.x + a * std::sin(b) + 4.0 * std::sin(side), j.y + a * std::cos(b) + 4.0 * std::cos(side)}, kNaN);
        }
        add(pl.at(l.at), l.at);
        x.to = driven.length();
        d.excursions.push_back(x);
        done = l.at;
    }
    copy_planned(done, pl.length());
    d.driven = driven;
    d.planned_of_driven = of;
}

std::vector<Drive> synthetic_set() {
    std::vector<Drive> out;
    const LngLat origin{10.0, 50.0};

    {  // Mountain road: hairpins with the arms 30 m apart.
        Drive d;
        d.name = "hairpins";
        Builder b;
        b.path.add({0, 0});
        b.line(400, 0);
        for (int i = 0; i < 6; ++i) {
            b.arc(i % 2 ? 180 : 0, i % 2 ? -180 : 180, 15);
            b.line(350, i % 2 ? 0 : 180);
        }
        b.line(300, 0);
        d.planned = b.path;
        drive_plan(d, {});
        Noise n;
        n.outlier_rate = 0.02;
        n.multipath = {{200.0, 55.0}};
        synthesise(d, 13.0, {{1200.0, 25.0}}, n, 11);
        out.push_back(std::move(d));
    }
    {  // An out-and-back street: to a dead end and back the same way, lights on the way.
        Drive d;
        d.name = "out-and-back";
        Builder b;
        b.path.add({0, 0});
        b.line(600, 90);
        b.line(500, 0);
        b.arc(0, 180, 6);
        b.line(500, 180);
        b.line(700, 90);
        d.planned = b.path;
        drive_plan(d, {});
        Noise n;
        n.stand_jitter = 6.0;
        n.lag_s = 2.5;
        synthesise(d, 11.0, {{550.0, 40.0}, {900.0, 45.0}, {1630.0, 50.0}, {2000.0, 30.0}}, n, 12);
        out.push_back(std::move(d));
    }
    {  // A route that turns back on itself: out along a street to its dead end,
       // where the vehicle stops and turns round, and back along the same line.
        Drive d;
        d.name = "dead-end-back";
        Builder b;
        b.path.add({0, 0});
        b.line(400, 90);
        b.line(500, 0);
        b.line(500, 180);
        b.line(600, 90);
        d.planned = b.path;
        drive_plan(d, {});
        Noise n;
        n.stand_jitter = 5.0;
        synthesise(d, 11.0, {{900.0, 12.0}}, n, 17);
        out.push_back(std::move(d));
    }
    {  // Round a roundabout to come back the way it came, a few metres beside
       // the way in, then on.
        Drive d;
        d.name = "roundabout-back";
        Builder b;
        b.path.add({0, 0});
        b.line(500, 90);
        b.line(600, 0);
        b.arc(0, 60, 10);
        b.arc(60, -300, 16);
        b.arc(120, 60, 10);
        b.line(600, 180);
        b.line(700, 270);
        d.planned = b.path;
        drive_plan(d, {});
        Noise n;
        synthesise(d, 13.0, {{350.0, 20.0}}, n, 18);
        out.push_back(std::move(d));
    }
    {  // City stop and go on a grid, multipath between tall buildings, a tunnel.
        Drive d;
        d.name = "city-grid";
        Builder b;
        b.path.add({0, 0});
        const double bearings[] = {0, 90, 0, 90, 180, 90, 0, 270, 0, 90};
        const double lengths[] = {400, 300, 250, 500, 300, 350, 600, 200, 300, 400};
        for (int i = 0; i < 10; ++i) b.line(lengths[i], bearings[i]);
        d.planned = b.path;
        drive_plan(d, {});
        Noise n;
        n.stand_jitter = 7.0;
        n.multipath = {{150.0, 80.0}, {330.0, 60.0}};
        n.gaps = {{260.0, 25.0}};
        n.poor = {{420.0, 8.0}};
        std::vector<Stop> stops;
        for (double a = 380; a < 3400; a += 310) stops.push_back({a, 35.0 + std::fmod(a, 40.0)});
        synthesise(d, 12.0, stops, n, 13);
        out.push_back(std::move(d));
    }
    {  // A loop ramp that passes under its own road, then a highway.
        Drive d;
        d.name = "loop-highway";
        Builder b;
        b.path.add({0, 0});
        b.line(800, 0);
        b.arc(0, 90, 60);
        b.line(150, 90);
        b.arc(90, 270, 60);  // round the loop and across the road just driven
        b.line(6000, 0, 100);
        d.planned = b.path;
        drive_plan(d, {});
        Noise n;
        n.bias_step = 0.4;
        n.multipath = {{120.0, 100.0}};
        n.lag_s = 1.0;
        synthesise(d, 30.0, {}, n, 14);
        out.push_back(std::move(d));
    }
    {  // Real departures: wrong turns and U-turns in town.
        Drive d;
        d.name = "wrong-turns";
        Builder b;
        b.path.add({0, 0});
        b.line(700, 0);
        b.line(800, 90);
        b.line(900, 0);
        b.line(600, 270);
        b.line(900, 0);
        d.planned = b.path;
        Plan plan;
        plan.leaves = {{400.0, 90.0, 260.0, false},   // a side street to the right
                       {700.0, -90.0, 240.0, false},  // straight on where the route turns right
                       {1200.0, 0.0, 180.0, true},    // turns round and drives back
                       {2400.0, 0.0, 200.0, false},   // straight on where the route turns left
                       {2900.0, -90.0, 300.0, false}};
        drive_plan(d, plan);
        Noise n;
        n.outlier_rate = 0.01;
        // It stops before turning round, and again before turning back.
        std::vector<Stop> stops;
        for (std::size_t e = 0; e < d.excursions.size(); ++e) {
            if (d.excursions[e].kind != "u-turn") continue;
            stops.push_back({d.excursions[e].from - 1.0, 6.0});
            stops.push_back({d.excursions[e].from + plan.leaves[e].length - 1.0, 4.0});
        }
        synthesise(d, 12.0, stops, n, 15);
        out.push_back(std::move(d));
    }
    {  // The recording 60 m beside the road for 200 s.
        Drive d;
        d.name = "long-offset";
        Builder b;
        b.path.add({0, 0});
        b.line(2000, 45);
        b.line(3000, 135);
        d.planned = b.path;
        drive_plan(d, {});
        Noise n;
        n.long_offset = {60.0, 200.0};
        synthesise(d, 14.0, {}, n, 16);
        out.push_back(std::move(d));
    }
    for (Drive& d : out) {
        d.frame = Frame(origin);
        d.synthetic = true;
    }
    return out;
}


// ---------- driving the engine ----------

enum class Mode { Recorded, Derived };

// How the routing service answers: at once, or as a real one over a mobile
// connection does (seeded per drive, so every run gives the same figures).
enum class Service { Instant, Real };

// The real service: most answers after 0.3 to 5 s, some after 40 s, some
// never, some failures.
constexpr double kLateShare = 0.08;
constexpr double kNeverShare = 0.05;
constexpr double kFailShare = 0.05;
constexpr std::int64_t kLateMs = 40000;
// A request the engine moves on from after waiting this long (the default
// request timeout) counts as timed out.
constexpr std::int64_t kTimeoutMs = 30000;

struct Reroute {
    std::size_t fix = 0;
    std::int64_t t = 0;
    bool engine = false;
};

struct Detection {
    std::string kind;
    bool detected = false;
    double seconds = 0.0;
    int fixes = 0;
};

struct Result {
    double km = 0.0;
    std::vector<Reroute> reroutes;
    int retries = 0;      // reroutes asked again from the clock after a failure
    int timed_out = 0;    // requests the engine moved on from after waiting kTimeoutMs unanswered
    int restarts = 0;     // trips started again after a failed start
    int silent = 0;       // longest run of fixes without progress while the vehicle moves
    std::size_t silent_at = 0;  // its last fix
    int engine = 0;
    int off_fixes = 0;
    int turns_passed = 0;
    int turns_missed = 0;
    bool arrived = false;
    double left_at_end_m = 0.0;
    std::vector<Detection> detections;
    int long_offset_reroutes = 0;
    double long_offset_s = 0.0;
};

LngLat lnglat(const Drive& d, Pt p) { return d.frame.from(p); }

Path concat(const Path& a, const Path& b) {
    Path out = a;
    for (Pt p : b.pts) out.add(p);
    return out;
}

class Run {
public:
    Run(const Drive& drive, Mode mode, Service service) : d(drive), mode(mode), service(service) {
        std::uint64_t seed = (0x9e3779b97f4a7c15ULL + g_seed) ^ static_cast<std::uint64_t>(mode);
        for (char c : d.name) seed = seed * 1099511628211ULL + static_cast<unsigned char>(c);
        rng.seed(seed);
        turns = major_turns(d.driven);
        if (!d.synthetic) judged = judge(d.driven, d.fixes);
        announced.assign(turns.size(), std::numeric_limits<std::size_t>::max());
        seen.assign(d.fixes.size(), Seen{});
    }

    Result go(bool verbose = false) {
        explain_all = verbose;
        h = vesk_new("{}");
        if (!journal_dir.empty()) vesk_journal(h, true);
        now = d.fixes.empty() ? 0 : d.fixes.front().t;
        start(d.planned.pts.front(), 0);
        int stretch = 0;
        for (std::size_t i = 0; i < d.fixes.size(); ++i) {
            const Fix& f = d.fixes[i];
            progress_seen = false;
            if (i > 0)
                for (std::int64_t t = d.fixes[i - 1].t + 1000; t < f.t; t += 1000) {
                    now = t;
                    deliver_due(i - 1);
                    handle(vesk_tick(h, t), i - 1, true);
                    start_again_if_failed(i - 1);
                }
            now = f.t;
            deliver_due(i);
            double speed = f.speed, course = f.course;
            const double accuracy = std::isfinite(f.accuracy) ? f.accuracy : 10.0;
            if (mode == Mode::Derived) {
                speed = course = kNaN;
                if (i > 0 && f.t > d.fixes[i - 1].t) {
                    const double m = dist(d.fixes[i - 1].at, f.at);
                    speed = m / (static_cast<double>(f.t - d.fixes[i - 1].t) / 1000.0);
                    if (m > 0.0) course = heading(d.fixes[i - 1].at, f.at);
                }
            }
            fed_speed = std::isfinite(speed) ? speed : 0.0;
            const LngLat p = lnglat(d, f.at);
            handle(vesk_update(h, f.t, p.lng, p.lat, speed, course, accuracy), i);
            // A real host ticks about once a second, fixes or not.
            if (service == Service::Real) handle(vesk_tick(h, f.t), i, true);
            start_again_if_failed(i);
            // Guidance gone silent: fixes of a moving vehicle without progress,
            // from the first route on until arrival.
            if (!guided || r.arrived) continue;
            if (progress_seen) {
                stretch = 0;
            } else if (moving(i)) {
                ++stretch;
                if (stretch > r.silent) {
                    r.silent = stretch;
                    r.silent_at = i;
                }
            }
        }
        if (!journal_dir.empty()) save_journal();
        vesk_free(h);
        if (!guided) {
            // No route ever came: the whole drive was silent.
            for (std::size_t i = 0; i < d.fixes.size(); ++i) r.silent += moving(i);
            r.silent_at = d.fixes.empty() ? 0 : d.fixes.size() - 1;
        }
        Result out = finish();
        if (const char* tr = getenv("DRIVE_TRACE")) {
            std::size_t a = 0, b = 0;
            if (std::sscanf(tr, "%zu-%zu", &a, &b) == 2 && mode == (getenv("DRIVE_RECORDED") ? Mode::Recorded : Mode::Derived))
                explain(Reroute{b, 0, false}, b - a);
        }
        if (explain_all)
            for (const Reroute& rr : out.reroutes) {
                std::printf("      reroute at fix %zu %s:\n", rr.fix, rr.engine ? "caused by the engine" : "forced");
                explain(rr);
            }
        return out;
    }

private:
    void save_journal() {
        char* text = vesk_journal_take(h);
        const std::string path =
            journal_dir + "/" + d.name + (mode == Mode::Recorded ? "-recorded" : "-derived") +
            (service == Service::Real ? "-real" : "") + ".jsonl";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << (text ? text : "");
        vesk_free_string(text);
        if (!out) std::fprintf(stderr, "drive_check: cannot write %s\n", path.c_str());
    }

    const Drive& d;
    Mode mode;
    Service service;
    std::mt19937_64 rng;
    bool explain_all = false;
    std::int64_t now = 0;      // the host's clock: the time of the call being made
    bool guided = false;       // a route was installed
    bool failed = false;       // the trip ended in state failed
    bool progress_seen = false;
    bool delivering_failure = false;
    // Requests at the service: what it will answer, and when.
    struct Waiting {
        std::uint64_t id = 0;
        std::int64_t asked = 0;
        std::int64_t due = 0;  // INT64_MAX: never
        bool fail = false;
        bool abandoned = false;  // the engine moved on from it
        int excursion = -1;
        std::string answer;
    };
    std::vector<Waiting> waiting;
    VeskController* h = nullptr;
    std::vector<std::size_t> turns;  // shape indices of the driven path's major turns
    std::vector<Judged> judged;
    std::vector<std::size_t> announced;  // first fix with an announcement of each turn
    Result r;
    double fed_speed = 0.0;
    double last_left_m = kNaN;
    std::vector<std::int64_t> answered_in;  // per excursion: time of the first reroute answered in it
    // What the engine made of each fix, for -v.
    struct Seen {
        double along = kNaN, off = kNaN;
        bool against = false;
        double speed = kNaN;
    };
    std::vector<Seen> seen;

public:
    // The fixes before a reroute: where the judge puts them and where the engine did.
    void explain(const Reroute& rr, std::size_t back = 8) const {
        for (std::size_t j = rr.fix >= back ? rr.fix - back : 0; j <= rr.fix; ++j) {
            const bool on = d.synthetic || judged[j].on;
            const double dd = d.synthetic ? d.driven.nearest(d.fixes[j].at, d.truth[j].along - 150.0, d.truth[j].along + 150.0).d : judged[j].d;
            std::printf("        fix %zu: path %s along %.0f, %.0f m off | engine along %.0f, %.0f m off%s, speed %.1f\n", j,
                        on ? "on" : "off", along_of(j), dd, seen[j].along, seen[j].off, seen[j].against ? " against" : "",
                        seen[j].speed);
        }
    }

private:

    // The driven along of the vehicle at fix i, as well as it is known.
    double where(std::size_t i) const {
        if (d.synthetic) return d.truth[i].along;
        const Judged& j = judged[i];
        return d.driven.nearest(d.fixes[i].at, j.furthest - 50.0, j.furthest + 3000.0).along;
    }

    // The rest of the trip from the vehicle at fix i, as a routing service would answer it.
    Path rest_from(std::size_t i, int& excursion) const {
        excursion = -1;
        const double s = where(i);
        if (!d.synthetic) return d.driven.rest(s);
        const Truth& t = d.truth[i];
        if (t.excursion >= 0) {
            const Excursion& x = d.excursions[static_cast<std::size_t>(t.excursion)];
            excursion = t.excursion;
            Path part;
            part.add(d.driven.at(s));
            for (std::size_t k = 0; k < d.driven.pts.size(); ++k)
                if (d.driven.cum[k] > s + 0.5 && d.driven.cum[k] < x.to) part.add(d.driven.pts[k]);
            return concat(part, d.planned.rest(x.rejoin));
        }
        const double pa = d.planned.nearest(t.at).along;
        return d.planned.rest(pa);
    }

    std::string answer(const Path& p, std::size_t at_fix) {
        vesk::test::TestLeg leg;
        for (Pt q : p.pts) leg.shape.push_back(lnglat(d, q));
        const double speed = 12.0;
        leg.time_s = p.length() / speed;
        leg.length_km = p.length() / 1000.0;
        const double here = d.synthetic ? d.truth[at_fix].along : (judged.empty() ? 0.0 : judged[at_fix].furthest);
        std::vector<std::size_t> begins{0};
        std::vector<std::string> texts{"Head out"};
        for (std::size_t k = 0; k < turns.size(); ++k) {
            const double ta = d.driven.cum[turns[k]];
            if (ta < here - 60.0) continue;
            const Pt tp = d.driven.pts[turns[k]];
            for (std::size_t v = 1; v + 1 < p.pts.size(); ++v) {
                if (dist(p.pts[v], tp) < 3.0 && v > begins.back()) {
                    begins.push_back(v);
                    texts.push_back("turn " + std::to_string(k));
                    break;
                }
            }
        }
        const std::size_t last = p.pts.size() - 1;
        for (std::size_t m = 0; m < begins.size(); ++m) {
            vesk::test::TestManeuver man;
            man.begin = begins[m];
            man.end = m + 1 < begins.size() ? begins[m + 1] : last;
            man.pre = texts[m];
            man.type = m == 0 ? 1 : 10;
            const double len = p.cum[man.end] - p.cum[man.begin];
            man.time_s = len / speed;
            man.length_km = len / 1000.0;
            leg.maneuvers.push_back(man);
        }
        vesk::test::TestManeuver arrive;
        arrive.begin = arrive.end = last;
        arrive.instruction = "Arrive";
        arrive.pre = "You have arrived";
        arrive.type = 4;
        leg.maneuvers.push_back(arrive);
        return vesk::test::route_answer({leg});
    }

    // Starts the trip from `from` (the first start, or again after a failed one).
    void start(Pt from_pt, std::size_t fix) {
        const LngLat from = lnglat(d, from_pt);
        const LngLat to = lnglat(d, d.planned.pts.back());
        char buf[256];
        std::snprintf(buf, sizeof buf, "{\"from\":[%.7f,%.7f],\"stops\":[{\"id\":\"end\",\"at\":[%.7f,%.7f]}]}",
                      from.lng, from.lat, to.lng, to.lat);
        handle(vesk_start(h, buf), fix);
    }

    // A host whose start failed starts again from where the vehicle is.
    void start_again_if_failed(std::size_t fix) {
        if (!failed || r.arrived) return;
        failed = false;
        ++r.restarts;
        start(d.fixes[fix].at, fix);
    }

    // The service hands back what is due by now, in the order it falls due.
    void deliver_due(std::size_t fix) {
        for (;;) {
            auto next = waiting.end();
            for (auto w = waiting.begin(); w != waiting.end(); ++w)
                if (w->due <= now && (next == waiting.end() || w->due < next->due)) next = w;
            if (next == waiting.end()) return;
            const Waiting w = std::move(*next);
            waiting.erase(next);
            if (w.fail) {
                delivering_failure = true;
                handle(vesk_route_failed(h, w.id), fix);
                delivering_failure = false;
            } else {
                // A late answer to a request the engine moved on from is stale.
                if (!w.abandoned) answered(w.excursion);
                handle(vesk_route_answer(h, w.id, w.answer.c_str()), fix);
            }
        }
    }

    // A route for excursion e reached the host.
    void answered(int e) {
        if (e < 0) return;
        if (answered_in.size() < d.excursions.size()) answered_in.assign(d.excursions.size(), -1);
        if (answered_in[static_cast<std::size_t>(e)] < 0) answered_in[static_cast<std::size_t>(e)] = now;
    }

    // The engine moved on (a new request, or "connection" false): requests
    // still waiting at the service that long are timed out.
    void moved_on() {
        for (Waiting& w : waiting) {
            if (w.abandoned) continue;
            w.abandoned = true;
            if (now - w.asked >= kTimeoutMs) ++r.timed_out;
        }
    }

    void ask_service(std::uint64_t id, std::string answer_text, int excursion, std::size_t fix) {
        if (service == Service::Instant) {
            answered(excursion);
            handle(vesk_route_answer(h, id, answer_text.c_str()), fix);
            return;
        }
        moved_on();
        std::uniform_real_distribution<double> uni(0.0, 1.0);
        const double draw = uni(rng);
        const double delay_s = 0.3 + 4.7 * uni(rng);
        Waiting w;
        w.id = id;
        w.asked = now;
        w.excursion = excursion;
        w.answer = std::move(answer_text);
        if (draw < kNeverShare) {
            w.due = std::numeric_limits<std::int64_t>::max();
        } else if (draw < kNeverShare + kFailShare) {
            w.fail = true;
            w.due = now + static_cast<std::int64_t>(delay_s * 1000.0);
        } else if (draw < kNeverShare + kFailShare + kLateShare) {
            w.due = now + kLateMs;
        } else {
            w.due = now + static_cast<std::int64_t>(delay_s * 1000.0);
        }
        waiting.push_back(std::move(w));
    }

    void handle(char* text, std::size_t fix, bool from_tick = false) {
        const auto parsed = json::parse(text ? text : "[]");
        vesk_free_string(text);
        if (!parsed.value || !parsed.value->as_array()) return;
        for (const json::Value& e : *parsed.value->as_array()) {
            const json::Value* type = e.find("type");
            if (!type || !type->as_string()) continue;
            const std::string& ty = *type->as_string();
            if (ty == "need_route") {
                const auto id = e.find("id")->as_u64().value_or(0);
                const std::string purpose = *e.find("purpose")->as_string();
                Path p;
                int excursion = -1;
                if (purpose == "start" && r.restarts == 0) {
                    p = d.planned;
                } else {
                    if (purpose == "reroute") {
                        // A reroute asked again from the clock is the same reroute retried.
                        if (from_tick) ++r.retries;
                        else r.reroutes.push_back({fix, d.fixes[fix].t, false});
                    }
                    p = rest_from(fix, excursion);
                }
                ask_service(id, answer(p, fix), excursion, fix);
            } else if (ty == "connection") {
                const json::Value* online = e.find("online");
                if (!delivering_failure && online && online->as_bool() && !*online->as_bool()) moved_on();
            } else if (ty == "state") {
                const json::Value* st = e.find("state");
                const std::string s = st && st->as_string() ? *st->as_string() : "";
                if (s == "guiding") guided = true;
                if (s == "failed") failed = true;
            } else if (ty == "progress") {
                progress_seen = true;
                const json::Value& pr = *e.find("progress");
                const json::Value* est = pr.find("estimated");
                if (est && est->as_bool() && *est->as_bool()) continue;
                const json::Value* s = pr.find("snapped");
                const double off = num(*s->find("off_m"));
                const bool against = *s->find("against")->as_bool();
                if (off > kOffRouteM || (against && fed_speed > kAgainstSpeed)) ++r.off_fixes;
                if (fix < seen.size()) seen[fix] = Seen{num(*pr.find("along_leg_m")), off, against, fed_speed};
                last_left_m = num(*pr.find("leg_left_m"));
            } else if (ty == "announcement") {
                const std::string& t = *e.find("announcement")->find("text")->as_string();
                if (t.rfind("turn ", 0) == 0) {
                    const std::size_t k = std::stoul(t.substr(5));
                    if (k < announced.size()) announced[k] = std::min(announced[k], fix);
                }
            } else if (ty == "arrive") {
                r.arrived = true;
            }
        }
    }

    // Following the path forward at fix j: recorded drives by the judge,
    // synthetic ones by the truth (as of fix j: a departure stays one until a
    // new route for it was answered).
    bool following(std::size_t j, std::int64_t as_of) const {
        if (d.synthetic) {
            const Truth& t = d.truth[j];
            if (!t.following) {
                const auto e = static_cast<std::size_t>(t.excursion);
                if (t.excursion < 0 || e >= answered_in.size() || answered_in[e] < 0 || answered_in[e] >= as_of)
                    return false;
            }
            return true;
        }
        const Judged& x = judged[j];
        return x.on && x.along >= x.furthest - 8.0;
    }

    bool near_path(std::size_t j, double within_m = 30.0) const {
        if (d.synthetic) {
            // Near the true position (a fix lags by up to 30 m): not beside
            // the other arm of a hairpin.
            const double s = d.truth[j].along;
            return d.driven.nearest(d.fixes[j].at, s - 45.0, s + 40.0).d <= within_m;
        }
        return judged[j].on && judged[j].d <= within_m;
    }

    double along_of(std::size_t j) const { return d.synthetic ? d.truth[j].along : judged[j].along; }

    // The vehicle moves at fix j: by the truth, or for a recording by the
    // fixes themselves (above 2 m/s, more than standing jitter).
    bool moving(std::size_t j) const {
        if (j == 0) return false;
        if (d.synthetic) return d.truth[j].along - d.truth[j - 1].along > 1.0;
        const double dt = static_cast<double>(d.fixes[j].t - d.fixes[j - 1].t) / 1000.0;
        return dt > 0.0 && dist(d.fixes[j - 1].at, d.fixes[j].at) / dt > 2.0;
    }

    bool caused_by_engine(const Reroute& rr) const {
        // While the recording lies far beside the road for long, every route
        // asked from it is cut from where the recording put the vehicle, and a
        // reroute is expected: those are counted on their own line.
        for (auto [a, b] : d.long_offsets)
            if (rr.t >= a && rr.t <= b + 5000) return false;
        for (std::size_t j = rr.fix + 1; j-- > 0;) {
            if (d.fixes[j].t < rr.t - 5000) break;
            const std::int64_t as_of = d.fixes[j].t;
            if (!following(j, as_of) || !near_path(j)) continue;
            std::size_t k = j;
            while (k + 1 < d.fixes.size() && d.fixes[k].t < d.fixes[j].t + 5000) ++k;
            if (!following(k, as_of) || along_of(k) < along_of(j)) continue;
            // 5 s later the recording is still on the path (within 60 m, as
            // the judge's matching): not a reflection that carried it off.
            if (d.synthetic ? !near_path(k, 60.0) : !judged[k].on) continue;
            return true;
        }
        return false;
    }

    Result finish() {
        r.km = d.driven.length() / 1000.0;
        for (Reroute& rr : r.reroutes) {
            rr.engine = caused_by_engine(rr);
            r.engine += rr.engine;
        }
        // Turns passed: the vehicle got 5 m beyond the turn.
        std::size_t j = 0;
        for (std::size_t k = 0; k < turns.size(); ++k) {
            const double ta = d.driven.cum[turns[k]];
            while (j < d.fixes.size() && !((d.synthetic || judged[j].on) && along_of(j) > ta + 5.0 &&
                                           (!d.synthetic || d.truth[j].along > ta + 5.0)))
                ++j;
            if (j >= d.fixes.size()) break;
            ++r.turns_passed;
            if (announced[k] > j) ++r.turns_missed;
        }
        r.left_at_end_m = last_left_m;
        for (std::size_t e = 0; e < d.excursions.size(); ++e) {
            Detection det;
            det.kind = d.excursions[e].kind;
            std::size_t first = d.fixes.size(), last = 0, off = d.fixes.size();
            for (std::size_t i = 0; i < d.fixes.size(); ++i) {
                if (d.truth[i].excursion != static_cast<int>(e)) continue;
                first = std::min(first, i);
                last = i;
                if (d.truth[i].really_off) off = std::min(off, i);
            }
            if (first >= d.fixes.size()) continue;
            if (off >= d.fixes.size()) off = first;
            for (const Reroute& rr : r.reroutes) {
                if (rr.fix < first || rr.t > d.fixes[last].t + 10000) continue;
                det.detected = true;
                det.seconds = static_cast<double>(rr.t - d.fixes[off].t) / 1000.0;
                det.fixes = static_cast<int>(rr.fix) - static_cast<int>(off) + 1;
                break;
            }
            r.detections.push_back(det);
        }
        for (auto [a, b] : d.long_offsets) {
            r.long_offset_s += static_cast<double>(b - a) / 1000.0;
            for (const Reroute& rr : r.reroutes) r.long_offset_reroutes += rr.t >= a && rr.t <= b + 5000;
        }
        return r;
    }
};

struct Totals {
    int drives = 0;
    double km = 0.0;
    int reroutes = 0;
    int engine = 0;
    int timed_out = 0;
    int silent = 0;
    int not_arrived = 0;

    void add(const Totals& o) {
        drives = std::max(drives, o.drives);
        km = std::max(km, o.km);
        reroutes += o.reroutes;
        engine += o.engine;
        timed_out += o.timed_out;
        silent = std::max(silent, o.silent);
        not_arrived += o.not_arrived;
    }
};

Totals run_set(const std::vector<Drive>& drives, Mode mode, Service service, const char* title, bool verbose) {
    Totals tot;
    std::printf("%s\n", title);
    std::printf("  %-14s %6s %8s %6s %6s %9s %11s %6s %9s  %s\n", "drive", "km", "reroutes", "forced", "engine",
                "off-fixes", "unannounced", "silent", "timed-out", "arrival");
    for (const Drive& d : drives) {
        Result r = Run(d, mode, service).go(verbose);
        char turns[32];
        std::snprintf(turns, sizeof turns, "%d/%d", r.turns_missed, r.turns_passed);
        char arrival[48];
        if (r.arrived)
            std::snprintf(arrival, sizeof arrival, "arrived");
        else if (!std::isfinite(r.left_at_end_m))
            std::snprintf(arrival, sizeof arrival, "no route");
        else
            std::snprintf(arrival, sizeof arrival, "no (%.0f m left)", r.left_at_end_m);
        std::printf("  %-14s %6.1f %8zu %6d %6d %9d %11s %6d %9d  %s\n", d.name.c_str(), r.km, r.reroutes.size(),
                    static_cast<int>(r.reroutes.size()) - r.engine, r.engine, r.off_fixes, turns, r.silent,
                    r.timed_out, arrival);
        if (verbose && r.silent > 1) std::printf("      longest silence ends at fix %zu\n", r.silent_at);
        if (r.retries > 0 || r.restarts > 0)
            std::printf("      %d reroutes retried after a failure, %d starts again\n", r.retries, r.restarts);
        for (const Detection& det : r.detections) {
            if (det.detected)
                std::printf("      %-10s detected after %.0f s, %d fixes (bound: %lld s, %d fixes)\n", det.kind.c_str(),
                            det.seconds, det.fixes, static_cast<long long>(kOffRouteMs / 1000 + 1),
                            std::max<int>(kOffRouteFixes, static_cast<int>(kOffRouteMs / 1000) + 2));
            else
                std::printf("      %-10s NOT detected\n", det.kind.c_str());
        }
        if (r.long_offset_s > 0)
            std::printf("      recording 60 m off for %.0f s: %d reroutes in that stretch\n", r.long_offset_s,
                        r.long_offset_reroutes);
        ++tot.drives;
        tot.km += r.km;
        tot.reroutes += static_cast<int>(r.reroutes.size());
        tot.engine += r.engine;
        tot.timed_out += r.timed_out;
        tot.silent = std::max(tot.silent, r.silent);
        // A recording that ends a few metres short of the end is no fault.
        if (!r.arrived && (d.synthetic || !(r.left_at_end_m <= 300.0))) ++tot.not_arrived;
    }
    std::printf("  %d drives, %.0f km, %d reroutes, %d caused by the engine, longest silence %d fixes, "
                "%d requests timed out\n\n",
                tot.drives, tot.km, tot.reroutes, tot.engine, tot.silent, tot.timed_out);
    return tot;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "../shared/drives";
    bool recorded = true, synthetic = true, verbose = false, instant = true, real = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--recorded-only") synthetic = false;
        else if (a == "--synthetic-only") recorded = false;
        else if (a == "--instant-only") real = false;
        else if (a == "--real-only") instant = false;
        else if (a == "-v") verbose = true;
        else if (a == "--journals" && i + 1 < argc) journal_dir = argv[++i];
        else if (a == "--seed" && i + 1 < argc) g_seed = std::strtoull(argv[++i], nullptr, 10);
        else dir = a;
    }
    std::vector<Drive> drives;
    if (recorded) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".json") files.push_back(e.path());
        if (ec) {
            std::fprintf(stderr, "drive_check: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
            return 2;
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            Drive d;
            if (load_recorded(f, d)) drives.push_back(std::move(d));
            else std::fprintf(stderr, "drive_check: skipped %s\n", f.string().c_str());
        }
    }
    const std::vector<Drive> set = synthetic ? synthetic_set() : std::vector<Drive>{};
    struct Pass {
        Service service;
        const char* name;
        bool on;
    };
    // Each set runs with the recorded (receiver's) fields and with speed and
    // course derived from consecutive fixes, first against an instant
    // service, then against a real one.
    const Pass passes[] = {{Service::Instant, "instant service", instant}, {Service::Real, "real service", real}};
    Totals last;
    bool have_last = false;
    for (const Pass& pass : passes) {
        if (!pass.on) continue;
        Totals sum;
        auto run = [&](const std::vector<Drive>& ds, Mode mode, const char* what) {
            const std::string title = std::string(what) + ", " + pass.name;
            sum.add(run_set(ds, mode, pass.service, title.c_str(), verbose));
        };
        Totals recorded_sum;
        if (synthetic) {
            run(set, Mode::Recorded, "synthetic drives, receiver's speed and course");
            run(set, Mode::Derived, "synthetic drives, speed and course derived from consecutive fixes");
        }
        if (recorded) {
            const Totals before = sum;
            run(drives, Mode::Recorded, "recorded drives, recorded fields");
            run(drives, Mode::Derived, "recorded drives, speed and course derived from consecutive fixes");
            recorded_sum = Totals{static_cast<int>(drives.size()), 0.0, sum.reroutes - before.reroutes,
                                  sum.engine - before.engine, 0, 0, 0};
            for (const Drive& d : drives) recorded_sum.km += d.driven.length() / 1000.0;
        } else {
            recorded_sum = sum;
            recorded_sum.drives = static_cast<int>(set.size());
        }
        std::printf("%s: %d reroutes, %d caused by the engine, longest silence %d fixes, %d requests timed out, "
                    "%d trips not arrived\n\n",
                    pass.name, sum.reroutes, sum.engine, sum.silent, sum.timed_out, sum.not_arrived);
        if (!have_last || pass.service == Service::Instant) {
            last = recorded_sum;
            have_last = true;
        }
    }
    // The last line sums the recorded drives (else the synthetic ones) in both
    // modes against the instant service (else the real one).
    std::printf("drives: %d drives, %.0f km, %d reroutes, %d caused by the engine\n", last.drives, last.km,
                last.reroutes, last.engine);
    return 0;
}
