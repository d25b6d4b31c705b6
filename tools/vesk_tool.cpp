// vesk: the command-line host of the navigation engine.
//
//   vesk demo            drives a simulated vehicle through the bundled sample trip
//   vesk replay FILE     replays a journal through a fresh engine
//   vesk parse-route F   reads a routing answer into the engine's route object
//   vesk language LOC    the instruction language chosen for a locale list
//
// The engine is driven only through the C interface in vesk.h, exactly as a
// host application would; the JSON module of the project is used to read and
// write the texts that cross it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/value.h"
#include "picture/drive_picture.h"
#include "picture/drive_record.h"
#include "vesk.h"
#include "vesk_samples.h"

namespace {

using vesk::json::Array;
using vesk::json::Object;
using vesk::json::Value;

// Process exit codes, as the usage text lists them: success, bad input and bad usage.
constexpr int kOk = 0;
constexpr int kBadInput = 1;
constexpr int kBadUsage = 2;
// Marks a missing number: num_or falls back to it where absence must stay visible, and
// distance_text and duration_text print it as ?.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Small helpers

// Takes a text returned by the library and gives it back at once.
std::string take(char* text) {
    // A null result becomes an empty text, and the library's string is freed right after the copy,
    // so no caller ever holds it.
    std::string out = text ? text : "";
    vesk_free_string(text);
    return out;
}

// An argument of - reads standard input to its end; otherwise the file is read whole in binary,
// and nullopt means it could not be opened.
std::optional<std::string> read_file(const std::string& path) {
    if (path == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        return all.str();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The fallback is used when the value is absent or when as_f64 gives nothing for it.
double num_or(const Value* v, double fallback) {
    if (v) {
        if (auto d = v->as_f64()) return *d;
    }
    return fallback;
}

std::string str_or(const Value* v, std::string fallback) {
    if (v && v->as_string()) return *v->as_string();
    return fallback;
}

// Follows the keys one level at a time and gives null at the first missing one: path_of(v,
// {"stop", "id"}) reads v.stop.id.
const Value* path_of(const Value& v, std::initializer_list<std::string_view> keys) {
    const Value* at = &v;
    for (std::string_view k : keys) {
        at = at->find(k);
        if (!at) return nullptr;
    }
    return at;
}

std::string fmt(const char* format, double a) {
    char buf[64];
    // snprintf cuts any output longer than 63 characters; the callers format single numbers.
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

// Whole seconds as minutes:seconds, with minutes not wrapped into hours: 125400 ms gives 02:05 and
// 3725000 ms gives 62:05.
std::string clock_text(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return buf;
}

// Whole metres below a kilometre and kilometres with one decimal from there: 850 gives "850 m" and
// 1234 gives "1.2 km"; NaN or infinity gives "?".
std::string distance_text(double m) {
    if (!std::isfinite(m)) return "?";
    if (m >= 1000.0) return fmt("%.1f km", m / 1000.0);
    return fmt("%.0f m", m);
}

// Rounds to whole seconds first: 125.4 gives "2 min 05 s" and 42 gives "42 s"; a negative or
// non-finite value gives "?".
std::string duration_text(double s) {
    if (!std::isfinite(s) || s < 0) return "?";
    const long long whole = std::llround(s);
    char buf[32];
    if (whole >= 60) std::snprintf(buf, sizeof buf, "%lld min %02lld s", whole / 60, whole % 60);
    else std::snprintf(buf, sizeof buf, "%lld s", whole);
    return buf;
}

// ---------------------------------------------------------------------------
// Geometry of the simulation (the host's own, independent of the engine's)

struct Pt {
    // Longitude comes first, so brace initialisers read {lng, lat}.
    double lng = 0;
    double lat = 0;
};

// Degrees to radians, and the Earth radius in metres used by every distance here.
constexpr double kRad = 0.017453292519943295;
constexpr double kEarthRadius = 6371008.8;

// Great-circle distance by the haversine formula; clamping the root to 1 keeps asin defined when
// rounding pushes it just above.
double distance_m(Pt a, Pt b) {
    const double dlat = (b.lat - a.lat) * kRad;
    const double dlng = (b.lng - a.lng) * kRad;
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(a.lat * kRad) * std::cos(b.lat * kRad) * std::sin(dlng / 2) * std::sin(dlng / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// Initial great-circle bearing from a to b in degrees clockwise from north, brought into [0, 360)
// by adding 360 before fmod: an atan2 result of -90 becomes 270.
double bearing_deg(Pt a, Pt b) {
    const double y = std::sin((b.lng - a.lng) * kRad) * std::cos(b.lat * kRad);
    const double x = std::cos(a.lat * kRad) * std::sin(b.lat * kRad) -
                     std::sin(a.lat * kRad) * std::cos(b.lat * kRad) * std::cos((b.lng - a.lng) * kRad);
    return std::fmod(std::atan2(y, x) / kRad + 360.0, 360.0);
}

// Signed change of direction from heading a to heading b, in (-180, 180].
double turn_deg(double a, double b) {
    // Shifting by 540 and taking fmod maps the difference into [-180, 180): from 350 to 10 gives
    // fmod(200, 360) - 180 = 20, a right turn of 20.
    double d = std::fmod(b - a + 540.0, 360.0) - 180.0;
    // Only an exact half turn lands on -180, and it is moved to +180 to match the stated range:
    // from 90 to 270 gives 180.
    if (d <= -180.0) d += 360.0;
    return d;
}

// Flat metres around one point: good enough over a town.
struct Local {
    Pt origin;
    double k;
    // k shrinks degrees of longitude by the cosine of the origin's latitude, so x is metres east
    // and y metres north of the origin.
    explicit Local(Pt o) : origin(o), k(std::cos(o.lat * kRad)) {}
    void to(Pt p, double& x, double& y) const {
        x = (p.lng - origin.lng) * kRad * kEarthRadius * k;
        y = (p.lat - origin.lat) * kRad * kEarthRadius;
    }
    // Exact inverse of to for the same origin.
    Pt from(double x, double y) const {
        return {origin.lng + x / (kRad * kEarthRadius * k), origin.lat + y / (kRad * kEarthRadius)};
    }
};

std::vector<Pt> decode_polyline6(std::string_view text) {
    std::vector<Pt> out;
    // Converts the picture module's decoded points into this file's Pt, keeping their order.
    for (const vesk::picture::Point& p : vesk::picture::decode_polyline6(text)) out.push_back({p.lng, p.lat});
    return out;
}

void encode_value(std::int64_t value, std::string& out) {
    // Doubling the value and inverting negatives puts the sign in the lowest bit: 1 becomes 2 and
    // -1 becomes 1.
    std::uint64_t v = static_cast<std::uint64_t>(value) << 1;
    if (value < 0) v = ~v;
    // Takes five bits at a time from the low end. Each chunk except the last carries 0x20 as a
    // continuation flag, and 63 is added to every chunk, so 2 encodes as the single character 'A'
    // (65).
    while (v >= 0x20) {
        out.push_back(static_cast<char>((0x20 | (v & 0x1f)) + 63));
        v >>= 5;
    }
    out.push_back(static_cast<char>(v + 63));
}

std::string encode_polyline6(const std::vector<Pt>& points) {
    std::string out;
    std::int64_t plat = 0;
    std::int64_t plng = 0;
    for (const Pt& p : points) {
        // Coordinates are rounded to millionths of a degree, latitude before longitude, and each
        // is written as the difference from the previous point's rounded value, with the first
        // point measured from zero. Differencing the rounded values keeps rounding errors from
        // adding up along the shape.
        const std::int64_t lat = std::llround(p.lat * 1e6);
        const std::int64_t lng = std::llround(p.lng * 1e6);
        encode_value(lat - plat, out);
        encode_value(lng - plng, out);
        plat = lat;
        plng = lng;
    }
    return out;
}

// Deterministic noise: the same seed gives the same drive on every run.
class Rng {
public:
    // The whole state is one 64-bit counter, so the same seed always yields the same sequence.
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // Each draw advances the counter by a fixed constant and scrambles the new value with
        // xor-shifts and multiplications.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The top 53 bits scaled by 2^-53 give a double in [0, 1), with every step equally likely.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double normal() {
        // Box-Muller from two uniforms, using only the cosine half; u is kept above zero so that
        // log(u) stays finite.
        const double u = std::max(uniform(), 1e-300);
        const double v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    }

private:
    std::uint64_t state_;
};

// Rounds to the nearest multiple of step: round_to(12.345, 0.1) is 12.3, within the usual binary
// error.
double round_to(double v, double step) { return std::round(v / step) * step; }

// Writes the picture of a recorded drive into its file, opened before the drive
// so that a path that cannot be written is told at once.
bool write_picture(std::ofstream& out, const vesk::picture::Recorder& drive, const char* who, const std::string& path) {
    // Closing flushes the picture, so any failure while writing shows up in the stream state
    // checked next.
    out << vesk::picture::draw_svg(drive.drive());
    out.close();
    if (!out) {
        std::cerr << who << ": cannot write " << path << "\n";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The routing service: answers route requests by cutting the bundled route
// from the vehicle's position, joined to it by a short connector when the
// vehicle is away from it.

constexpr std::int64_t kDepart = 1;
// Maneuver type codes that the service writes itself; turn_words supplies the bear, turn and
// sharp-turn codes.
constexpr std::int64_t kContinue = 2;
constexpr std::int64_t kUTurn = 6;

// One bundled leg as the service keeps it: the decoded shape, the running metres at each shape
// point, and the maneuvers and attributes as loaded.
struct ServiceLeg {
    std::vector<Pt> shape;
    std::vector<double> cum;
    Array maneuvers;
    Value attributes;
};

// Running distance at each point: points 100 m and then 50 m apart give {0, 100, 150}.
std::vector<double> cumulative(const std::vector<Pt>& shape) {
    std::vector<double> cum(shape.size(), 0.0);
    for (std::size_t i = 1; i < shape.size(); ++i) cum[i] = cum[i - 1] + distance_m(shape[i - 1], shape[i]);
    return cum;
}

std::string compass(double bearing) {
    static const char* names[] = {"north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"};
    // The 22.5 shift centres the eight 45-degree sectors on the compass points, so 350 gives 12.5
    // / 45 = 0, north.
    return names[static_cast<int>(std::fmod(bearing + 22.5, 360.0) / 45.0) % 8];
}

// Type and words of a change of direction, as the bundled answer words them.
std::pair<std::int64_t, std::string> turn_words(double angle) {
    // An angle of -75 is left and between 60 and 135, so it gives {8, "Turn left"}.
    const double a = std::fabs(angle);
    const bool right = angle > 0;
    if (a < 20) return {kContinue, "Continue"};
    if (a < 60) return {right ? 3 : 9, right ? "Bear right" : "Bear left"};
    if (a < 135) return {right ? 4 : 8, right ? "Turn right" : "Turn left"};
    if (a < 170) return {right ? 5 : 7, right ? "Turn sharp right" : "Turn sharp left"};
    return {kUTurn, "Make a U-turn"};
}

class RouteService {
public:
    // Fails on text that is not JSON, on a trip without legs, or on a leg whose shape has fewer
    // than two points. The raw text is kept for requests made from the trip's start.
    bool load(const std::string& text, std::string& error) {
        auto parsed = vesk::json::parse(text);
        if (!parsed.value) {
            error = "the sample route is not JSON: " + parsed.error;
            return false;
        }
        answer_text_ = text;
        answer_ = std::move(*parsed.value);
        // trip_ points into answer_ and is read again by answer.
        trip_ = answer_.find("trip");
        const Value* legs = trip_ ? trip_->find("legs") : nullptr;
        if (!legs || !legs->as_array() || legs->as_array()->empty()) {
            error = "the sample route has no legs";
            return false;
        }
        for (const Value& leg : *legs->as_array()) {
            ServiceLeg l;
            l.shape = decode_polyline6(str_or(leg.find("shape"), ""));
            if (l.shape.size() < 2) {
                error = "a leg of the sample route has no shape";
                return false;
            }
            l.cum = cumulative(l.shape);
            if (const Value* m = leg.find("maneuvers"); m && m->as_array()) l.maneuvers = *m->as_array();
            if (const Value* a = leg.find("attributes")) l.attributes = *a;
            legs_.push_back(std::move(l));
        }
        return true;
    }

    std::size_t leg_count() const { return legs_.size(); }
    const std::string& bundled_text() const { return answer_text_; }

    // The answer text for one request, or nothing when the service cannot route it.
    std::optional<std::string> answer(const Value& request) const {
        const Value* stops = request.find("stops");
        const Value* from = request.find("from");
        if (!stops || !stops->as_array() || !from) return std::nullopt;
        // With n stops, the last n legs remain; n of 0 or more stops than legs cannot be routed.
        const std::size_t n = stops->as_array()->size();
        if (n == 0 || n > legs_.size()) return std::nullopt;
        const Pt at{num_or(from->find("lng"), kNaN), num_or(from->find("lat"), kNaN)};
        if (!std::isfinite(at.lng) || !std::isfinite(at.lat)) return std::nullopt;
        // first is the leg the vehicle is on: three legs and two stops give first = 1, so leg 1 is
        // cut and leg 2 is sent whole.
        const std::size_t first = legs_.size() - n;
        // A trip asked for from its very start is the bundled answer itself.
        if (first == 0 && distance_m(at, legs_[0].shape[0]) < 10.0) return answer_text_;

        const Value* heading = request.find("heading");
        std::optional<double> course;
        // Only a numeric heading counts; without one, the connector can never become a U-turn.
        if (heading && heading->as_f64()) course = *heading->as_f64();

        Array legs;
        double total_m = 0;
        double total_s = 0;
        for (std::size_t i = first; i < legs_.size(); ++i) {
            double length_m = 0;
            double time_s = 0;
            legs.push_back(i == first ? cut(legs_[i], at, course, length_m, time_s)
                                      : whole(legs_[i], length_m, time_s));
            total_m += length_m;
            total_s += time_s;
        }
        // The trip keeps traffic and language from the bundled trip; units, status and summary are
        // set here.
        Object trip;
        if (const Value* t = trip_->find("traffic")) trip["traffic"] = *t;
        trip["language"] = str_or(trip_->find("language"), "en-US");
        trip["units"] = "kilometers";
        trip["status"] = 0;
        trip["summary"] = summary(total_m, total_s);
        trip["legs"] = std::move(legs);

        Array returned;
        // Stops return in request order, with is_end written back under the key end and order_ids
        // defaulting to an empty array.
        for (const Value& s : *stops->as_array()) {
            Object r;
            const Value* pos = s.find("at");
            r["lat"] = pos ? num_or(pos->find("lat"), 0) : 0.0;
            r["lng"] = pos ? num_or(pos->find("lng"), 0) : 0.0;
            r["order_ids"] = s.find("order_ids") ? *s.find("order_ids") : Value(Array{});
            if (const Value* v = s.find("stop_number"); v && v->as_i64()) r["stop_number"] = *v;
            if (const Value* v = s.find("is_end"); v && v->as_bool()) r["end"] = *v;
            if (const Value* v = s.find("extra"); v && v->as_object()) r["extra"] = *v;
            if (const Value* v = s.find("approach"); v && v->as_object()) r["approach"] = *v;
            returned.push_back(std::move(r));
        }
        Object out;
        out["trip"] = std::move(trip);
        out["stops"] = std::move(returned);
        return vesk::json::to_string(Value(std::move(out)));
    }

private:
    // Kilometres to the metre and seconds to the tenth: 1234.56 m and 95.04 s give 1.235 and 95.0.
    static Value summary(double length_m, double time_s) {
        Object s;
        s["length"] = round_to(length_m / 1000.0, 0.001);
        s["time"] = round_to(time_s, 0.1);
        s["has_toll"] = false;
        s["has_highway"] = false;
        s["has_ferry"] = false;
        return s;
    }

    // The time is the sum of the maneuver times, with a missing time counting as 0.
    static Value whole(const ServiceLeg& leg, double& length_m, double& time_s) {
        length_m = leg.cum.back();
        time_s = 0;
        for (const Value& m : leg.maneuvers) time_s += num_or(m.find("time"), 0);
        Object out;
        out["shape"] = encode_polyline6(leg.shape);
        out["maneuvers"] = leg.maneuvers;
        out["attributes"] = leg.attributes;
        out["summary"] = summary(length_m, time_s);
        return out;
    }

    // The rest of a leg from the point nearest to the vehicle, with a
    // connector from the vehicle to it when the vehicle is off the leg.
    static Value cut(const ServiceLeg& leg, Pt at, std::optional<double> course, double& length_m, double& time_s) {
        // The vehicle is the origin of the flat frame, so a segment's nearest point to the origin
        // gives the vehicle's distance to that segment.
        const Local local(at);
        std::size_t j = 0;
        double t = 0;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i + 1 < leg.shape.size(); ++i) {
            double ax, ay, bx, by;
            local.to(leg.shape[i], ax, ay);
            local.to(leg.shape[i + 1], bx, by);
            const double dx = bx - ax;
            const double dy = by - ay;
            const double len2 = dx * dx + dy * dy;
            // Projects the origin onto a-b, clamped to the segment: with a at (-10, 0) and b at
            // (10, 0), u = 200 / 400 = 0.5, the foot point midway.
            const double u = len2 > 0 ? std::clamp((-ax * dx - ay * dy) / len2, 0.0, 1.0) : 0.0;
            const double d = std::hypot(ax + u * dx, ay + u * dy);
            if (d < best) {
                best = d;
                j = i;
                t = u;
            }
        }
        // The join point p lies at fraction t along segment j, interpolated in degrees.
        Pt p{leg.shape[j].lng + t * (leg.shape[j + 1].lng - leg.shape[j].lng),
             leg.shape[j].lat + t * (leg.shape[j + 1].lat - leg.shape[j].lat)};
        // Join at a shape point close by: shape points sit at junctions.
        if (distance_m(p, leg.shape[j]) < 15.0) {
            // Snaps to a shape point within 15 m. The next point is taken only when it is not the
            // shape's last, so j + 1 still indexes a point afterwards.
            p = leg.shape[j];
            t = 0;
        } else if (distance_m(p, leg.shape[j + 1]) < 15.0 && j + 2 < leg.shape.size()) {
            ++j;
            p = leg.shape[j];
            t = 0;
        }
        // Being more than 10 m from p adds a connector, which puts p at index 1 of the new shape.
        const bool connector = distance_m(at, p) > 10.0;
        const std::size_t p_index = connector ? 1 : 0;
        // Maps an old shape index to a new one: j and below become p, and later indices shift by j
        // and by the connector. With j = 5 and a connector, index 7 becomes 3.
        auto map_index = [&](double i) {
            return static_cast<std::int64_t>(std::max(i - static_cast<double>(j), 0.0)) + static_cast<std::int64_t>(p_index);
        };

        std::vector<Pt> shape;
        if (connector) shape.push_back(at);
        shape.push_back(p);
        shape.insert(shape.end(), leg.shape.begin() + static_cast<std::ptrdiff_t>(j + 1), leg.shape.end());
        const std::vector<double> cum = cumulative(shape);
        // Metres along the original leg to p, used to shorten the maneuver that contains it.
        const double along_p = leg.cum[j] + t * (leg.cum[j + 1] - leg.cum[j]);

        // The maneuver under the join point, and the streets there.
        std::size_t f = 0;
        for (std::size_t m = 0; m < leg.maneuvers.size(); ++m) {
            // Keeps the last maneuver whose begin index is at or before j.
            if (num_or(leg.maneuvers[m].find("begin_shape_index"), 0) <= static_cast<double>(j)) f = m;
        }
        Array maneuvers;
        time_s = 0;
        // The direction out of p, along the first segment after it.
        const double out_bearing = bearing_deg(shape[p_index], shape[p_index + 1]);
        std::string street;
        if (f < leg.maneuvers.size()) {
            const Value* names = leg.maneuvers[f].find("street_names");
            if (names && names->as_array() && !names->as_array()->empty())
                street = str_or(&names->as_array()->front(), "");
        }
        // The connector maneuver spans indices 0 to 1, and its time assumes 5 m/s, so 40 m gives
        // 8.0 s.
        if (connector) {
            const double b = bearing_deg(at, p);
            Object c;
            std::string text;
            // A heading more than 120 degrees off the connector's direction means the vehicle must
            // turn round first.
            if (course && std::fabs(turn_deg(*course, b)) > 120.0) {
                c["type"] = kUTurn;
                text = "Make a U-turn.";
            } else {
                c["type"] = kDepart;
                text = "Head " + compass(b) + (street.empty() ? "." : " towards " + street + ".");
            }
            c["instruction"] = text;
            c["verbal_pre_transition_instruction"] = text;
            c["begin_shape_index"] = 0;
            c["end_shape_index"] = 1;
            c["length"] = round_to(cum[1] / 1000.0, 0.001);
            c["time"] = round_to(cum[1] / 5.0, 0.1);
            c["bearing_after"] = std::round(b);
            c["street_names"] = street.empty() ? Array{} : Array{Value(street)};
            time_s += num_or(&c["time"], 0);
            maneuvers.push_back(std::move(c));
        }
        for (std::size_t m = f; m < leg.maneuvers.size(); ++m) {
            Value man = leg.maneuvers[m];
            Object& o = *man.as_object();
            const double begin = num_or(man.find("begin_shape_index"), 0);
            const double end = num_or(man.find("end_shape_index"), begin);
            if (m == f) {
                // The join is at this maneuver's start only when p was snapped onto its begin
                // point.
                const bool starts_here = t == 0 && begin == static_cast<double>(j);
                const double along_end = leg.cum[std::min<std::size_t>(static_cast<std::size_t>(end), leg.cum.size() - 1)];
                const double along_begin = leg.cum[std::min<std::size_t>(static_cast<std::size_t>(begin), leg.cum.size() - 1)];
                if (!starts_here) {
                    // Joined inside this maneuver: it continues from the join point.
                    const double share = along_end > along_begin ? (along_end - along_p) / (along_end - along_begin) : 0.0;
                    // The length is what is left past p, and the time scales by the same share:
                    // joining 100 m into a 400 m, 120 s maneuver leaves 0.3 km and 90.0 s.
                    o["length"] = round_to(std::max(along_end - along_p, 0.0) / 1000.0, 0.001);
                    o["time"] = round_to(num_or(&o["time"], 0) * std::clamp(share, 0.0, 1.0), 0.1);
                }
                if (connector || !starts_here) {
                    // The way into the join point changed: word the maneuver anew.
                    std::int64_t type = kDepart;
                    std::string verb = "Continue";
                    // The connector's direction against the way out of p chooses the turn words.
                    // Without a connector, the type is depart with the verb Continue.
                    if (connector) std::tie(type, verb) = turn_words(turn_deg(bearing_deg(at, p), out_bearing));
                    if (!connector) type = kDepart;
                    // Continue and depart use on and turns use onto; with no street, the text is
                    // the verb alone.
                    const std::string text = street.empty() ? verb + "." : verb + (type == kContinue || type == kDepart ? " on " : " onto ") + street + ".";
                    o["type"] = type;
                    o["instruction"] = text;
                    o["verbal_pre_transition_instruction"] = text;
                    o["verbal_succinct_transition_instruction"] = verb + ".";
                    o.erase("verbal_transition_alert_instruction");
                }
            }
            // Begin and end indices are clamped to j before mapping, so those of the first kept
            // maneuver fall on p.
            o["begin_shape_index"] = map_index(std::max(begin, static_cast<double>(j)));
            o["end_shape_index"] = map_index(std::max(end, static_cast<double>(j)));
            time_s += num_or(&o["time"], 0);
            maneuvers.push_back(std::move(man));
        }

        // Stretches: those still ahead, re-indexed; the connector takes the
        // speed limit of the street it leads to.
        Object attributes;
        for (const char* key : {"speed_limits", "tunnels"}) {
            Array kept;
            const Value* list = leg.attributes.find(key);
            if (list && list->as_array()) {
                for (const Value& s : *list->as_array()) {
                    const Array* e = s.as_array();
                    if (!e || e->size() < 2) continue;
                    const double b = num_or(&(*e)[0], 0);
                    const double en = num_or(&(*e)[1], 0);
                    // Stretches that end at or before segment j are behind the vehicle.
                    if (en <= static_cast<double>(j)) continue;
                    Array entry{Value(map_index(std::max(b, static_cast<double>(j)))), Value(map_index(en))};
                    if (e->size() > 2) entry.push_back((*e)[2]);
                    // With a connector, the speed-limit stretch that covers p is also given to
                    // segment [0, 1], ahead of its own entry.
                    if (connector && std::strcmp(key, "speed_limits") == 0 && b <= static_cast<double>(j) &&
                        e->size() > 2) {
                        kept.push_back(Array{Value(0), Value(1), (*e)[2]});
                    }
                    kept.push_back(std::move(entry));
                }
            }
            // A key whose stretches all lie behind is left out of the attributes.
            if (!kept.empty()) attributes[key] = std::move(kept);
        }

        length_m = cum.back();
        Object out;
        out["shape"] = encode_polyline6(shape);
        out["maneuvers"] = std::move(maneuvers);
        out["attributes"] = std::move(attributes);
        out["summary"] = summary(length_m, time_s);
        return out;
    }

    std::string answer_text_;
    Value answer_;
    const Value* trip_ = nullptr;
    std::vector<ServiceLeg> legs_;
};

// ---------------------------------------------------------------------------
// The vehicle's way: a polyline with speed limits, tunnels and the places
// where the driver halts.

struct Path {
    std::vector<Pt> pts;
    // Running metres at each point, parallel to pts.
    std::vector<double> cum;
    std::vector<double> limit_kph;  // per segment; NaN when unknown
    std::vector<char> tunnel;       // per segment
    std::vector<double> halts;      // along-distances where the vehicle stops (stops), ascending
    std::vector<double> leg_start;  // along-distance where each leg begins
    // The two along-distances bound the stretch driven too fast. -1 for both means there is none,
    // since profile's test s <= -1 never holds for s >= 0.
    double fast_from = -1;          // a stretch where the driver goes too fast
    double fast_to = -1;

    double length() const { return cum.empty() ? 0.0 : cum.back(); }

    // Index of the segment holding s: the last point whose running distance is at or below s,
    // capped at the last segment. With cum {0, 10, 25}, s = 12 gives 1 and s = 25 also gives 1.
    std::size_t seg_at(double s) const {
        if (pts.size() < 2) return 0;
        const auto it = std::upper_bound(cum.begin(), cum.end(), s);
        const std::size_t i = it == cum.begin() ? 0 : static_cast<std::size_t>(it - cum.begin()) - 1;
        return std::min(i, pts.size() - 2);
    }
    Pt at(double s) const {
        if (pts.empty()) return {};
        if (pts.size() == 1) return pts[0];
        // Positions outside the path clamp to its ends, and interpolation within a segment is
        // linear in degrees.
        s = std::clamp(s, 0.0, length());
        const std::size_t i = seg_at(s);
        const double span = cum[i + 1] - cum[i];
        const double u = span > 0 ? (s - cum[i]) / span : 0.0;
        return {pts[i].lng + u * (pts[i + 1].lng - pts[i].lng), pts[i].lat + u * (pts[i + 1].lat - pts[i].lat)};
    }
    // Direction of travel, smoothed over a few metres so that corners are driven round.
    double bearing_at(double s) const {
        // The bearing runs between points 4 m behind and 4 m ahead, shortened at the ends. When
        // the window is under half a metre, the last segment's bearing is used.
        const double a = std::max(s - 4.0, 0.0);
        const double b = std::min(s + 4.0, length());
        if (b - a < 0.5) return pts.size() >= 2 ? bearing_deg(pts[pts.size() - 2], pts.back()) : 0.0;
        return bearing_deg(at(a), at(b));
    }
    // NaN means no known limit, and profile then assumes 30 km/h.
    double limit_at(double s) const { return limit_kph.empty() ? kNaN : limit_kph[seg_at(s)]; }
    bool in_tunnel(double s) const { return !tunnel.empty() && tunnel[seg_at(s)] != 0; }

    void add_points(const std::vector<Pt>& more) {
        for (const Pt& p : more) {
            // Points within 0.5 m of the last kept point are skipped, so every segment is at least
            // that long.
            if (!pts.empty() && distance_m(pts.back(), p) < 0.5) continue;
            if (!pts.empty()) {
                cum.push_back(cum.back() + distance_m(pts.back(), p));
            } else {
                cum.push_back(0.0);
            }
            pts.push_back(p);
        }
        // The per-segment tables grow to the segment count: new segments get an unknown limit and
        // no tunnel, and existing entries stay.
        limit_kph.resize(pts.size() > 1 ? pts.size() - 1 : 0, kNaN);
        tunnel.resize(limit_kph.size(), 0);
    }

    // Closest along-distance to a point, looked for among the first metres only.
    double locate(Pt p, double within) const {
        // Samples every metre from the start up to within metres (or the path's end) and keeps the
        // first closest sample, so the result is a whole number of metres.
        double best = std::numeric_limits<double>::infinity();
        double along = 0;
        for (double s = 0; s <= std::min(within, length()); s += 1.0) {
            const double d = distance_m(at(s), p);
            if (d < best) {
                best = d;
                along = s;
            }
        }
        return along;
    }
};

// Speed-limit stretches [begin, end, limit] of one shape onto a path, from shape index `offset`.
void apply_stretches(Path& path, const Value* list, std::size_t offset, bool is_tunnel) {
    // Each entry [b, en, limit] marks segments offset + b up to offset + en - 1: with offset 10,
    // [2, 5, 50] sets segments 12, 13 and 14 to 50 km/h.
    if (!list || !list->as_array()) return;
    for (const Value& s : *list->as_array()) {
        const Array* e = s.as_array();
        if (!e || e->size() < 2) continue;
        const double b = num_or(&(*e)[0], -1);
        const double en = num_or(&(*e)[1], -1);
        // Entries with a missing, negative or reversed bound are skipped; the -1 fallback makes a
        // non-number negative.
        if (b < 0 || en < b) continue;
        // Indices past the path's segment count are ignored.
        for (std::size_t i = offset + static_cast<std::size_t>(b);
             i < offset + static_cast<std::size_t>(en) && i < path.limit_kph.size(); ++i) {
            // A tunnel entry needs no value, and a limit entry without a third element leaves its
            // segments unchanged.
            if (is_tunnel) path.tunnel[i] = 1;
            else if (e->size() > 2) path.limit_kph[i] = num_or(&(*e)[2], kNaN);
        }
    }
}

// The path along every leg of a route object as the engine wrote it.
Path path_from_route(const Value& route) {
    Path path;
    const Value* legs = route.find("legs");
    if (!legs || !legs->as_array()) return path;
    for (const Value& leg : *legs->as_array()) {
        std::vector<Pt> shape;
        // Each shape point is a [lng, lat] pair; pairs of any other size are skipped.
        if (const Value* s = leg.find("shape"); s && s->as_array()) {
            for (const Value& p : *s->as_array()) {
                if (const Array* xy = p.as_array(); xy && xy->size() == 2)
                    shape.push_back({num_or(&(*xy)[0], 0), num_or(&(*xy)[1], 0)});
            }
        }
        // A leg without shape points adds nothing: no leg start and no halt.
        if (shape.empty()) continue;
        // A leg that begins within 0.5 m of the path's end shares its first point with the
        // previous leg. add_points drops that duplicate, so the leg's index 0 is the path's last
        // point and offset is size - 1.
        const bool joined = !path.pts.empty() && distance_m(path.pts.back(), shape.front()) < 0.5;
        const std::size_t offset = path.pts.empty() ? 0 : (joined ? path.pts.size() - 1 : path.pts.size());
        // Recorded before the points are added, so it is where this leg begins.
        path.leg_start.push_back(path.length());
        path.add_points(shape);
        apply_stretches(path, leg.find("speed_limits"), offset, false);
        apply_stretches(path, leg.find("tunnels"), offset, true);
        // The end of each leg is a halt where the vehicle stops.
        path.halts.push_back(path.length());
    }
    return path;
}

// ---------------------------------------------------------------------------
// The sample drive

struct DemoOptions {
    bool json = false;
    std::string journal;
    std::string svg;
    // Default seed, so runs without --seed give the same drive.
    std::uint64_t seed = 7;
};

constexpr std::int64_t kStartTime = 1718003700000;  // the host's clock at the start, ms
// A step lasts 100 ms, so each second holds ten steps and second() runs on every tenth.
constexpr std::int64_t kStepMs = 100;              // motion samples at 10 Hz
// Simulated time after which the drive is cut short and the engine is stopped.
constexpr std::int64_t kTripLimitMs = 45 * 60 * 1000;
// The simulated gyro's bias and scale; motion() applies the gain with the opposite sign to the
// heading rate.
constexpr double kDeviceBias = 0.35;    // deg/s: the gyro's offset
constexpr double kDeviceGain = 1.04;    // the gyro's scale
// The angle by which motion() rotates the vehicle's forward and lateral accelerations into the
// device's axes.
constexpr double kDeviceMount = 0.6;    // rad: the device's forward axis in its own frame
constexpr double kDwellS = 20.0;        // seconds spent at each stop

const char kFreeDrive[] = R"({"costing":"auto","language":"en-GB"})";

// The same options create the engine and describe the picture, so both use one set of thresholds.
const char kOptions[] =
    R"({"motion_rate_hz":10.0,"report_every_ms":60000,"arrive_m":40.0,"off_route_m":35.0})";

// An engine request waiting for the simulated service: a map match when match is set, otherwise a
// route request whose body is request. due is the host time at or after which second() answers it.
struct Pending {
    std::uint64_t id;
    bool match;
    Value request;
    std::int64_t due;
};

class Demo {
public:
    // The random stream is seeded from the options, so one seed always gives one drive.
    explicit Demo(DemoOptions o) : opt_(std::move(o)), rng_(opt_.seed) {}

    // Everything that can fail because of bad bundled samples or unwritable outputs is checked
    // before the engine is created. The engine is then ticked and started, stepped until the drive
    // is done or 45 minutes have passed, and its journal, picture and summary are written.
    int run() {
        std::string error;
        if (!service_.load(vesk_samples::route, error)) {
            std::cerr << "vesk demo: " << error << "\n";
            return kBadInput;
        }
        auto start = vesk::json::parse(vesk_samples::start);
        if (!start.value) {
            std::cerr << "vesk demo: the sample start parameters are not JSON\n";
            return kBadInput;
        }
        start_ = *start.value;
        load_stop_names();
        if (!load_road(error)) {
            std::cerr << "vesk demo: " << error << "\n";
            return kBadInput;
        }

        std::ofstream journal;
        if (!opt_.journal.empty()) {
            journal.open(opt_.journal, std::ios::binary | std::ios::trunc);
            if (!journal) {
                std::cerr << "vesk demo: cannot write " << opt_.journal << "\n";
                return kBadInput;
            }
        }
        std::ofstream picture;
        if (!opt_.svg.empty()) {
            picture.open(opt_.svg, std::ios::binary | std::ios::trunc);
            if (!picture) {
                std::cerr << "vesk demo: cannot write " << opt_.svg << "\n";
                return kBadInput;
            }
            recorder_.emplace();
            recorder_->options(*vesk::json::parse(kOptions).value);
        }

        nav_ = vesk_new(kOptions);
        if (!nav_) {
            std::cerr << "vesk demo: the engine refused the options\n";
            return kBadInput;
        }
        // Journaling is turned on only when a journal file was asked for.
        if (!opt_.journal.empty()) vesk_journal(nav_, true);

        // The vehicle starts at the start parameters' from, a [lng, lat] pair, when that has
        // exactly two elements; otherwise it stays at 0, 0.
        const Value* from = start_.find("from");
        if (from && from->as_array() && from->as_array()->size() == 2)
            pos_ = {num_or(&(*from->as_array())[0], 0), num_or(&(*from->as_array())[1], 0)};
        heading_ = num_or(start_.find("heading"), 0);
        now_ = kStartTime;

        say("vesk " + std::string(vesk_version()) + ": a sample drive through Larkmoor, " +
            std::to_string(stop_names_.size()) + " stops");
        // The engine learns the host's clock first, so that its journal, the
        // picture and this log all count the drive's time from this moment.
        call(vesk_tick(nav_, now_), "tick", {{"time_ms", now_}});
        call(vesk_start(nav_, vesk_samples::start), "start", {{"params", start_}, {"t", now_}});

        while (phase_ != Phase::Done && now_ - kStartTime < kTripLimitMs) step();
        // A drive cut off by the time limit is stopped here, so the engine's journal ends with a
        // stop.
        if (phase_ != Phase::Done) {
            say("the drive did not finish in time; stopping");
            call(vesk_stop(nav_), "stop", {{"t", now_}});
        }

        int rc = kOk;
        if (!opt_.journal.empty()) {
            // The journal is taken from the engine before vesk_free, and closing the file checks
            // that it was written.
            journal << take(vesk_journal_take(nav_));
            journal.close();
            if (!journal) {
                std::cerr << "vesk demo: cannot write " << opt_.journal << "\n";
                rc = kBadInput;
            }
        }
        vesk_free(nav_);
        if (recorder_ && !write_picture(picture, *recorder_, "vesk demo", opt_.svg)) rc = kBadInput;
        // The summary is printed only in text mode, keeping --json output to event arrays.
        if (!opt_.json) summary();
        return rc;
    }

private:
    // Phase follows the whole session: the planned trip, then half a minute of free drive, then
    // done. Drive follows the vehicle on the current path: waiting for a first route, moving,
    // standing at a stop, or finished.
    enum class Phase { Trip, FreeDrive, Done };
    enum class Drive { Waiting, Driving, Dwelling, Finished };

    // --- the host's side of the conversation --------------------------------

    // One call's events; `name` and `args` give the call as the journal writes it, for the picture.
    void call(char* result, std::string_view name, Object args = {}) {
        // The raw event array is printed in --json mode before any parsing, so unreadable output
        // still appears there.
        const std::string text = take(result);
        if (opt_.json) std::cout << text << '\n';
        auto parsed = vesk::json::parse(text);
        // Text that is not a JSON array is reported and is neither recorded nor dispatched.
        if (!parsed.value || !parsed.value->as_array()) {
            say("the engine returned something unreadable: " + text.substr(0, 120));
            return;
        }
        if (recorder_) {
            args["call"] = name;
            recorder_->record(Value(std::move(args)), *parsed.value);
        }
        const Value* progress = nullptr;
        for (const Value& ev : *parsed.value->as_array()) {
            const std::string type = str_or(ev.find("type"), "");
            // The latest progress event seen so far in this array goes to each later event, which
            // lets an announcement say how far off its maneuver is.
            if (type == "progress") progress = ev.find("progress");
            event(type, ev, progress);
        }
    }

    static const Value& member(const Value& v, std::string_view key) {
        // Returns a static null value for a missing member, so handlers can read members without
        // checking for null.
        static const Value none;
        const Value* m = v.find(key);
        return m ? *m : none;
    }

    void event(const std::string& type, const Value& ev, const Value* progress) {
        if (type == "progress") return on_progress(member(ev, "progress"));
        if (type == "state") return on_state(str_or(ev.find("state"), ""));
        if (type == "need_route") {
            // A missing or non-unsigned id becomes 0.
            const std::uint64_t id = ev.find("id") && ev.find("id")->as_u64() ? *ev.find("id")->as_u64() : 0;
            const std::string purpose = str_or(ev.find("purpose"), "");
            const std::string reason = str_or(ev.find("reason"), "");
            ++route_requests_;
            if (purpose == "traffic_check") say("checking the traffic on the route ahead (request " + std::to_string(id) + ")");
            else if (purpose == "reroute") say("asking for a new route: " + reason + " (request " + std::to_string(id) + ")");
            else say("asking the routing service for the trip (request " + std::to_string(id) + ")");
            // Route requests are queued with their body and answered in second() once a second has
            // passed. A request at 12.3 s is answered with the second at 14.0 s, and so is one
            // made during the tick at 13.0 s.
            pending_.push_back({id, false, ev.find("request") ? *ev.find("request") : Value(), now_ + 1000});
            return;
        }
        if (type == "need_match") {
            const std::uint64_t id = ev.find("id") && ev.find("id")->as_u64() ? *ev.find("id")->as_u64() : 0;
            ++match_requests_;
            // Map-match requests carry no body; each is answered with the bundled match sample.
            pending_.push_back({id, true, Value(), now_ + 1000});
            return;
        }
        if (type == "route") return on_route(member(ev, "route"));
        if (type == "reroute") {
            ++reroutes_;
            say("new route taken (" + str_or(ev.find("reason"), "?") + ")");
            return;
        }
        if (type == "announcement") return on_announcement(member(ev, "announcement"), progress);
        if (type == "approach") {
            say("approaching " + stop_name(ev.find("stop")) + ", " + distance_text(num_or(ev.find("distance_m"), kNaN)) + " to go");
            return;
        }
        if (type == "arrive") {
            ++arrivals_;
            const std::string id = str_or(path_of(ev, {"stop", "id"}), "");
            // The stop's position in the start parameters' list gives "stop 2 of 3"; an unknown id
            // leaves the count out.
            const auto k = std::find(stop_ids_.begin(), stop_ids_.end(), id);
            say("ARRIVED at " + stop_name(ev.find("stop")) +
                (k == stop_ids_.end() ? std::string()
                                      : " (stop " + std::to_string(k - stop_ids_.begin() + 1) + " of " +
                                            std::to_string(stop_ids_.size()) + ")"));
            return;
        }
        if (type == "left_unfinished") {
            say("left " + stop_name(ev.find("stop")) + " unfinished");
            return;
        }
        if (type == "speeding") {
            ++speeding_;
            say("SPEEDING: " + fmt("%.0f", num_or(ev.find("speed_kph"), kNaN)) + " km/h where " +
                fmt("%.0f", num_or(ev.find("limit_kph"), kNaN)) + " km/h is allowed");
            return;
        }
        if (type == "speeding_ended") {
            say("back within the speed limit");
            return;
        }
        if (type == "connection") {
            const Value* on = ev.find("online");
            // Only an online value of true reads as reachable; a missing or non-boolean value
            // counts as unreachable.
            say(on && on->as_bool() && *on->as_bool() ? "routing service reachable again" : "routing service unreachable");
            return;
        }
        if (type == "return_to_route") {
            say("way back to the route: " + distance_text(num_or(ev.find("distance_m"), kNaN)) + " at " +
                fmt("%.0f", num_or(ev.find("bearing_deg"), kNaN)) + " degrees");
            return;
        }
        if (type == "faster_route") {
            say("a faster route saves " + duration_text(num_or(ev.find("saves_s"), kNaN)));
            return;
        }
        if (type == "report") return on_report(member(ev, "body"));
        // Event types not listed here are ignored.
        if (type == "error") say("engine error: " + str_or(ev.find("message"), "?"));
    }

    void on_state(const std::string& state) {
        // Repeated states are ignored, so each message is said once per change.
        if (state == state_) return;
        state_ = state;
        // Off the planned way, the driver slows down while the new route comes.
        if (state == "rerouting" && on_wrong_branch_) hesitate_ = true;
        if (state == "arrived") say("trip finished");
        else if (state == "free_drive") say("free drive: no destination, following the road");
        else if (state == "failed") say("the trip could not be planned");
        else if (state == "idle") say("navigation stopped");
    }

    void on_route(const Value& route) {
        // The route object carries length_m and time_s; missing ones show as 0.
        const double km = num_or(route.find("length_m"), 0) / 1000.0;
        const double min = num_or(route.find("time_s"), 0) / 60.0;
        const Value* legs = route.find("legs");
        const std::size_t n = legs && legs->as_array() ? legs->as_array()->size() : 0;
        std::string first_step;
        if (const Value* m = legs && n ? legs->as_array()->front().find("maneuvers") : nullptr;
            m && m->as_array() && !m->as_array()->empty())
            first_step = str_or(m->as_array()->front().find("instruction"), "");
        say("route: " + fmt("%.1f", km) + " km, about " + fmt("%.0f", min) + " min, " + std::to_string(n) +
            (n == 1 ? " leg" : " legs") + (first_step.empty() ? "" : "; first: \"" + first_step + "\""));
        // The legs are kept for plan_first_route, which reads each leg's cum and maneuvers.
        route_legs_ = legs ? *legs : Value();
        Path next = path_from_route(route);
        // A route with fewer than two shape points leaves the current path and the drive
        // untouched.
        if (next.pts.size() < 2) return;
        const bool first = !routed_;
        routed_ = true;
        // The first route places the too-fast stretch and the wrong turn. A later route only finds
        // the wrong-turn junction again on the new path, and wrong_at_ becomes -1 when the new
        // path no longer passes within 5 m of it.
        if (first) plan_first_route(next);
        else if (!wrong_done_ && wrong_at_ >= 0) wrong_at_ = along_vertex(next, wrong_junction_);
        // The vehicle is placed on the new path at the closest point within its first 300 m.
        s_ = next.locate(pos_, 300.0);
        path_ = std::move(next);
        profile();
        on_wrong_branch_ = false;
        hesitate_ = false;
        // Facing more than 100 degrees away from the new path makes the driver turn round slowly
        // before following it.
        if (std::fabs(turn_deg(heading_, path_.bearing_at(s_))) > 100.0) u_turn_ = true;
        // The first route ends the waiting, and the vehicle moves off three seconds later.
        if (drive_ == Drive::Waiting) {
            drive_ = Drive::Dwelling;
            dwell_until_ = now_ + 3000;
        }
    }

    void on_progress(const Value& p) {
        // Only an estimated value of true counts; a missing flag means a real fix.
        const bool estimated = p.find("estimated") && p.find("estimated")->as_bool() && *p.find("estimated")->as_bool();
        const Value* point = path_of(p, {"snapped", "point"});
        // The snapped point is NaN when progress has none, which makes the gap below print as ?.
        const Pt snapped{num_or(point ? point->find("lng") : nullptr, kNaN), num_or(point ? point->find("lat") : nullptr, kNaN)};
        if (const Value* road = p.find("road_name"); road && road->as_string() && *road->as_string() != road_name_) {
            road_name_ = *road->as_string();
            say("on " + road_name_ + ", limit " + fmt("%.0f", num_or(p.find("speed_limit_kph"), kNaN)) + " km/h");
        }
        if (estimated) {
            ++estimated_;
            // The first estimate of a run records where the run began along the leg.
            if (!estimating_) {
                estimating_ = true;
                run_estimates_ = 0;
                estimate_from_ = num_or(p.find("along_leg_m"), kNaN);
                say("no GPS fix: position estimated along the route from " +
                    distance_text(estimate_from_) + " into the leg");
            }
            ++run_estimates_;
            last_estimate_ = snapped;
            last_estimate_along_ = num_or(p.find("along_leg_m"), kNaN);
        } else if (estimating_) {
            // The first real fix after a run reports how many estimates the run held, how far they
            // advanced along the leg, and how far the fix lies from the last estimate.
            estimating_ = false;
            say("GPS back: " + std::to_string(run_estimates_) + " estimated positions covered " +
                distance_text(last_estimate_along_ - estimate_from_) + "; the first fix lies " +
                distance_text(distance_m(last_estimate_, snapped)) + " from the last estimate");
        }
    }

    void on_announcement(const Value& a, const Value* progress) {
        ++announcements_;
        const std::string kind = str_or(a.find("kind"), "?");
        // Alert and pre texts of the next maneuver are said at a distance from it.
        std::string where;
        // An alert or pre text gets "in X" only when it belongs to the maneuver just after the
        // current one in the same leg; the fallbacks -1 and -2 keep missing numbers from ever
        // matching.
        if (progress && kind != "post" && num_or(a.find("leg"), -1) == num_or(progress->find("leg"), -2) &&
            num_or(a.find("maneuver"), -1) == num_or(progress->find("maneuver"), -2) + 1) {
            where = "in " + distance_text(num_or(progress->find("to_next_maneuver_m"), kNaN)) + ": ";
        }
        say("say (" + kind + ") " + where + "\"" + str_or(a.find("text"), "") + "\"");
    }

    void on_report(const Value& body) {
        ++reports_;
        std::string line = "report: " + distance_text(num_or(body.find("run_left_m"), kNaN)) + " and " +
                           duration_text(num_or(body.find("run_left_s"), kNaN)) + " left";
        if (const Value* stops = body.find("stops"); stops && stops->as_array()) {
            for (const Value& s : *stops->as_array()) {
                const Value* number = s.find("stop_number");
                std::string name = "stop";
                if (number && number->as_i64()) {
                    const std::size_t k = static_cast<std::size_t>(*number->as_i64());
                    // stop_number counts from 1 into the start's stop list; numbers outside it are
                    // shown as "stop N".
                    name = k >= 1 && k <= stop_names_.size() ? stop_names_[k - 1] : "stop " + std::to_string(k);
                }
                line += "; " + name + " in " + duration_text(num_or(s.find("drive_s"), kNaN));
            }
        }
        if (const Value* e = body.find("estimated"); e && e->as_bool() && *e->as_bool()) line += " (estimated)";
        say(line);
    }

    // --- the simulated world -------------------------------------------------

    void step() {
        // One simulation step of 100 ms: the vehicle moves, a motion sample is sent, and on each
        // whole second from the start the second's work runs.
        now_ += kStepMs;
        const double dt = kStepMs / 1000.0;
        move(dt);
        motion();
        if ((now_ - kStartTime) % 1000 == 0) second();
    }

    void move(double dt) {
        const double before = heading_;
        if (drive_ == Drive::Driving) {
            double cap = profile_at(s_);
            // The vehicle goes slower while waiting for a new route off the planned way, and
            // slower still while turning round.
            if (hesitate_) cap = std::min(cap, 3.0);
            if (u_turn_) cap = std::min(cap, 2.0);
            double v = speed_;
            // It brakes at up to 3 m/s² and speeds up at 1.3 m/s² towards the cap: from 10 m/s
            // with a cap of 5, one step gives 9.7 m/s.
            if (v > cap) v = std::max(cap, v - 3.0 * dt);
            else v = std::min(cap, v + 1.3 * dt);
            v = std::max(v, 0.0);
            const double halt = next_halt();
            // The halt is reached when this step would pass it, or when the vehicle is creeping
            // (under 0.9 m/s) within half a metre of it; the vehicle then stands exactly on the
            // halt.
            if (s_ + v * dt >= halt || (halt - s_ < 0.5 && v < 0.9)) {
                driven_ += std::max(halt - s_, 0.0);
                s_ = halt;
                v = 0;
                at_halt();
            } else {
                s_ += v * dt;
                driven_ += v * dt;
            }
            // Acceleration and heading rate come from the actual change over the step, for the
            // motion sample.
            accel_ = (v - speed_) / dt;
            speed_ = v;
            pos_ = path_.at(s_);
            // The heading turns towards the path's smoothed bearing at no more than 45 degrees per
            // second, and only while moving; a U-turn ends once the heading is within 20 degrees.
            if (speed_ > 0.2) {
                const double target = path_.bearing_at(s_);
                const double gap = turn_deg(heading_, target);
                const double rate = 45.0 * dt;
                heading_ = std::fmod(heading_ + std::clamp(gap, -rate, rate) + 360.0, 360.0);
                if (u_turn_ && std::fabs(turn_deg(heading_, target)) < 20.0) u_turn_ = false;
            }
            wrong_turn_check();
        } else {
            // When not driving, the vehicle stops within this step, and the motion sample sees
            // that braking.
            accel_ = -speed_ / dt;
            speed_ = 0;
        }
        heading_rate_ = turn_deg(before, heading_) / dt;
    }

    void motion() {
        const double w = heading_rate_;
        const double yaw = kDeviceBias - kDeviceGain * w + 0.04 * rng_.normal();
        // Lateral acceleration is the speed times the heading rate in radians: 10 m/s turning at 9
        // deg/s gives about 1.57 m/s².
        const double lateral = speed_ * w * kRad;
        // Forward and lateral accelerations are rotated by the mount angle into the device's x and
        // y, each with 0.05 m/s² of noise.
        const double ax = accel_ * std::cos(kDeviceMount) - lateral * std::sin(kDeviceMount) + 0.05 * rng_.normal();
        const double ay = accel_ * std::sin(kDeviceMount) + lateral * std::cos(kDeviceMount) + 0.05 * rng_.normal();
        call(vesk_motion(nav_, now_, round_to(yaw, 0.001), round_to(ax, 0.001), round_to(ay, 0.001)), "motion");
    }

    void second() {
        // A second spent inside a tunnel sends no fix and moves the return of GPS to 2 s later;
        // fixes resume only once that time has come.
        const bool tunnel = drive_ == Drive::Driving && path_.in_tunnel(s_);
        if (tunnel && !in_tunnel_) say("entering a tunnel: no GPS signal");
        if (tunnel) gps_back_at_ = now_ + 2000;
        in_tunnel_ = tunnel;
        if (!tunnel && now_ >= gps_back_at_) fix();
        call(vesk_tick(nav_, now_), "tick", {{"time_ms", now_}});
        // Answers come after the clock has ticked, so that the engine, its journal and
        // this log agree on the time they arrived.
        for (std::size_t i = 0; i < pending_.size();) {
            // Due requests are answered in the order they were queued, and erasing an entry leaves
            // i on the next one.
            if (pending_[i].due > now_) {
                ++i;
                continue;
            }
            Pending p = std::move(pending_[i]);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            if (p.match) {
                call(vesk_match_answer(nav_, p.id, vesk_samples::match), "match_answer",
                     {{"id", p.id}, {"text", vesk_samples::match}, {"t", now_}});
            } else if (auto text = service_.answer(p.request)) {
                call(vesk_route_answer(nav_, p.id, text->c_str()), "route_answer", {{"id", p.id}, {"t", now_}});
            } else {
                // The routing service gives nothing when it cannot route the request, and that
                // becomes a route_failed call.
                say("the routing service found no route");
                call(vesk_route_failed(nav_, p.id), "route_failed", {{"id", p.id}, {"t", now_}});
            }
        }

        // A stop's dwell ends on the first second at or after its end time.
        if (drive_ == Drive::Dwelling && now_ >= dwell_until_) drive_ = Drive::Driving;
        // After the last halt, or during free drive, after_trip decides when the next phase
        // begins.
        if (drive_ == Drive::Finished || phase_ == Phase::FreeDrive) after_trip();
    }

    void fix() {
        // Noise that wanders like a real receiver's rather than jumping every second.
        noise_x_ = 0.75 * noise_x_ + 1.4 * rng_.normal();
        noise_y_ = 0.75 * noise_y_ + 1.4 * rng_.normal();
        // Each axis keeps 0.75 of its last offset and adds 1.4 m of fresh noise, which settles
        // near 1.4 / sqrt(1 - 0.5625), about 2.1 m per axis.
        const Local local(pos_);
        const Pt seen = local.from(noise_x_, noise_y_);
        const double speed = std::max(0.0, speed_ + 0.12 * rng_.normal());
        // Below 1 m/s no course is given: it is NaN.
        const double course = speed_ > 1.0 ? std::fmod(heading_ + 2.0 * rng_.normal() + 360.0, 360.0) : kNaN;
        const double accuracy = 3.5 + std::fabs(rng_.normal()) * 1.5;
        // Positions are rounded to 1e-7 degrees, and the same rounded values go to the engine and
        // to the picture.
        const double lng = round_to(seen.lng, 1e-7);
        const double lat = round_to(seen.lat, 1e-7);
        call(vesk_update(nav_, now_, lng, lat, round_to(speed, 0.01), std::isnan(course) ? course : round_to(course, 0.1),
                         round_to(accuracy, 0.1)),
             "fix", {{"at", Object{{"lat", lat}, {"lng", lng}}}, {"speed", round_to(speed, 0.01)}, {"time", now_}});
    }

    // --- the driver ----------------------------------------------------------

    double next_halt() const {
        for (double h : path_.halts) {
            // The 1e-6 margin keeps the halt the vehicle stands on from counting as the next one.
            if (h > s_ + 1e-6) return h;
        }
        return path_.length();
    }

    void at_halt() {
        // The last halt is the end of the path with the vehicle standing on it.
        const bool last = next_halt() >= path_.length() - 1e-6 && s_ >= path_.length() - 1e-6;
        if (on_wrong_branch_) {
            // Nobody rerouted: the driver turns round by himself.
            say("the driver turns back to the planned way");
            // The way back starts at the branch's end, so the vehicle is placed at its start and
            // first turns round.
            path_ = back_path_;
            s_ = 0;
            on_wrong_branch_ = false;
            u_turn_ = true;
            profile();
            return;
        }
        // In free drive any halt ends the drive, and on the trip so does the path's end; other
        // halts are stops with a 20 s dwell.
        if (phase_ == Phase::FreeDrive || last) {
            drive_ = Drive::Finished;
            finished_at_ = now_;
            return;
        }
        drive_ = Drive::Dwelling;
        dwell_until_ = now_ + static_cast<std::int64_t>(kDwellS * 1000);
    }

    void after_trip() {
        // Eight seconds after the last stop, free drive begins on the sample road for 30 s; when
        // that time is up, the engine is stopped and the session is done.
        if (phase_ == Phase::Trip && now_ - finished_at_ >= 8000) {
            phase_ = Phase::FreeDrive;
            call(vesk_start_free_drive(nav_, kFreeDrive), "start_free_drive",
                 {{"params", *vesk::json::parse(kFreeDrive).value}, {"t", now_}});
            path_ = road_;
            s_ = 0;
            profile();
            drive_ = Drive::Driving;
            free_drive_until_ = now_ + 30000;
        } else if (phase_ == Phase::FreeDrive && now_ >= free_drive_until_) {
            call(vesk_stop(nav_), "stop", {{"t", now_}});
            phase_ = Phase::Done;
        }
    }

    // The first route decides where the driver speeds and where he turns wrong.
    void plan_first_route(Path& p) {
        // Uses the route's legs as kept by on_route; without any leg, nothing is planned.
        const Value* legs = route_legs_.as_array() ? &route_legs_ : nullptr;
        if (!legs || legs->as_array()->empty()) return;
        const Array& all = *legs->as_array();
        // Too fast on the longest street of the first leg after departing.
        if (const Value* m = all.front().find("maneuvers"); m && m->as_array()) {
            const Value* cum = all.front().find("cum");
            double best = 0;
            // Maneuver 0 is skipped. Among the rest, the one with the greatest length_m wins and
            // the fast stretch covers its middle half: a 600 m maneuver starting 1000 m in gives
            // 1150 to 1450 m.
            for (std::size_t k = 1; k < m->as_array()->size(); ++k) {
                const Value& man = (*m->as_array())[k];
                const double len = num_or(man.find("length_m"), 0);
                const std::size_t b = static_cast<std::size_t>(num_or(man.find("begin_shape_index"), 0));
                // The leg's cum array gives the metres at the maneuver's begin index; leg 0 begins
                // at the path's start, so these are also path distances.
                if (len > best && cum && cum->as_array() && b < cum->as_array()->size()) {
                    best = len;
                    const double at = num_or(&(*cum->as_array())[b], 0);
                    p.fast_from = at + 0.25 * len;
                    p.fast_to = at + 0.75 * len;
                }
            }
        }
        // A wrong turn on the last leg: the first real turn at least 400 m into it.
        const std::size_t last = all.size() - 1;
        const Value* m = all[last].find("maneuvers");
        const Value* cum = all[last].find("cum");
        // The wrong turn needs the last leg's maneuvers and cum, and a start for that leg on the
        // path.
        if (!m || !m->as_array() || !cum || !cum->as_array() || last >= p.leg_start.size()) return;
        for (std::size_t k = 1; k < m->as_array()->size(); ++k) {
            const Value& man = (*m->as_array())[k];
            const std::int64_t type = static_cast<std::int64_t>(num_or(man.find("type"), 0));
            const std::size_t b = static_cast<std::size_t>(num_or(man.find("begin_shape_index"), 0));
            // Types 4 and 8 are the plain right and left turns, as turn_words numbers them.
            if ((type != 4 && type != 8) || b >= cum->as_array()->size()) continue;
            const double along = num_or(&(*cum->as_array())[b], 0);
            if (along < 400.0) continue;
            // The leg's start on the path turns the leg distance into a path distance, and the
            // junction point is kept so that a later route can find it again.
            wrong_at_ = p.leg_start[last] + along;
            wrong_junction_ = p.at(wrong_at_);
            wrong_text_ = str_or(man.find("instruction"), "the turn");
            break;
        }
    }

    // Along-distance of the path's shape point at a place, or -1 when the path does not pass it.
    static double along_vertex(const Path& p, Pt place) {
        for (std::size_t i = 0; i < p.pts.size(); ++i) {
            // The first shape point within 5 m counts.
            if (distance_m(p.pts[i], place) < 5.0) return p.cum[i];
        }
        return -1;
    }

    void wrong_turn_check() {
        // Fires once, when the vehicle first reaches the chosen junction on the planned path.
        if (wrong_done_ || wrong_at_ < 0 || on_wrong_branch_ || s_ < wrong_at_) return;
        wrong_done_ = true;
        // Leave along the street on the other side of the junction.
        const Pt junction = path_.at(wrong_at_);
        // The planned exit is measured 10 m past the junction, and the wrong branch leaves in the
        // opposite direction.
        const double out = path_.bearing_at(wrong_at_ + 10.0);
        const double wrong = std::fmod(out + 180.0, 360.0);
        const Local local(junction);
        std::vector<Pt> branch;
        // A straight branch of seven points 50 m apart, 300 m long, starting at the junction.
        for (int k = 0; k <= 6; ++k) {
            const double d = 50.0 * k;
            branch.push_back(local.from(d * std::sin(wrong * kRad), d * std::cos(wrong * kRad)));
        }
        Path wrong_path;
        wrong_path.add_points(branch);
        // The branch keeps the speed limit found at the junction and ends in one halt, where the
        // driver turns back if no new route has come.
        std::fill(wrong_path.limit_kph.begin(), wrong_path.limit_kph.end(), path_.limit_at(wrong_at_));
        wrong_path.halts.push_back(wrong_path.length());
        // Should nobody reroute, the way back joins the planned path at the junction.
        back_path_ = Path();
        std::vector<Pt> back(branch.rbegin(), branch.rend());
        // The way back runs along the branch to the junction, then along the planned path sampled
        // every 10 m to its end, all at 50 km/h and halting only at its end.
        for (double s = wrong_at_; s < path_.length(); s += 10.0) back.push_back(path_.at(s));
        back.push_back(path_.pts.back());
        back_path_.add_points(back);
        std::fill(back_path_.limit_kph.begin(), back_path_.limit_kph.end(), 50.0);
        back_path_.halts.push_back(back_path_.length());
        say("the driver misses \"" + wrong_text_ + "\" and turns the other way");
        path_ = std::move(wrong_path);
        s_ = 0;
        // While on the branch, a rerouting state makes the driver hesitate, and reaching the
        // branch's end switches to the way back.
        on_wrong_branch_ = true;
        profile();
    }

    // Highest speed at each metre: the limit (or the driver's excess), slower
    // into corners, down to standstill at each halt.
    void profile() {
        const double step = 2.0;
        // One cell per 2 m plus two, so the cell of the path's end always exists.
        const std::size_t n = static_cast<std::size_t>(path_.length() / step) + 2;
        prof_.assign(n, 0.0);
        for (std::size_t g = 0; g < n; ++g) {
            const double s = std::min(g * step, path_.length());
            double limit = path_.limit_at(s);
            // An unknown limit counts as 30 km/h. The driver keeps 7 % under the limit, or goes 27
            // % over it in the fast stretch: 50 km/h gives 12.9 m/s or 17.6 m/s.
            if (!std::isfinite(limit)) limit = 30.0;
            double factor = 0.93;
            if (s >= path_.fast_from && s <= path_.fast_to) factor = 1.27;
            prof_[g] = limit / 3.6 * factor;
        }
        for (std::size_t i = 1; i + 1 < path_.pts.size(); ++i) {
            const double angle = std::fabs(turn_deg(bearing_deg(path_.pts[i - 1], path_.pts[i]),
                                                    bearing_deg(path_.pts[i], path_.pts[i + 1])));
            if (angle < 15.0) continue;
            // Corners of 15 degrees or more cap the speed at their shape point: 13 m/s at 15
            // degrees, falling to 5 m/s at 90 and to 2 m/s for a full reversal.
            double cap = angle <= 90.0 ? 5.0 + (90.0 - angle) / 75.0 * 8.0 : 5.0 - (angle - 90.0) / 90.0 * 3.0;
            const std::size_t g = std::min(n - 1, static_cast<std::size_t>(path_.cum[i] / step + 0.5));
            prof_[g] = std::min(prof_[g], cap);
        }
        // Each halt and the path's last cell get speed 0.
        for (double h : path_.halts) {
            const std::size_t g = std::min(n - 1, static_cast<std::size_t>(h / step + 0.5));
            prof_[g] = 0.0;
        }
        prof_[n - 1] = 0.0;
        // Going backwards, each cell may be at most as fast as braking at 1.6 m/s² over 2 m still
        // allows: 10 m before a halt, that is sqrt(2 × 1.6 × 10), about 5.7 m/s.
        for (std::size_t g = n - 1; g-- > 0;) {
            prof_[g] = std::min(prof_[g], std::sqrt(prof_[g + 1] * prof_[g + 1] + 2.0 * 1.6 * step));
        }
    }

    double profile_at(double s) const {
        if (prof_.empty()) return 0.0;
        // Reads the cell of s, clamped to the table, with negative s reading cell 0. The next cell
        // plus 1 m/s also caps the speed, so braking starts a cell early.
        const std::size_t g = std::min(prof_.size() - 1, static_cast<std::size_t>(std::max(s, 0.0) / 2.0));
        // Keep crawling towards a halt rather than stopping short of it.
        return std::max(std::min(prof_[g], g + 1 < prof_.size() ? prof_[g + 1] + 1.0 : prof_[g]), 0.9);
    }

    // --- samples and names ---------------------------------------------------

    void load_stop_names() {
        const Value* stops = start_.find("stops");
        if (!stops || !stops->as_array()) return;
        for (const Value& s : *stops->as_array()) {
            // Names and ids stay parallel to the start's stop list: a stop without extra.name is
            // named by its id, or "stop".
            stop_names_.push_back(str_or(path_of(s, {"extra", "name"}), str_or(s.find("id"), "stop")));
            stop_ids_.push_back(str_or(s.find("id"), ""));
        }
    }

    std::string stop_name(const Value* stop) const {
        if (!stop || stop->is_null()) return "the end of the leg";
        if (const Value* name = path_of(*stop, {"extra", "name"}); name && name->as_string()) return *name->as_string();
        return str_or(stop->find("id"), "a stop");
    }

    bool load_road(std::string& error) {
        auto match = vesk::json::parse(vesk_samples::match);
        if (!match.value) {
            error = "the sample map-match answer is not JSON";
            return false;
        }
        // The free-drive road is the road ahead in the bundled match answer, with its speed limits
        // and one halt at its end.
        const Value* ahead = match.value->find("ahead");
        std::vector<Pt> shape = decode_polyline6(str_or(ahead ? ahead->find("shape") : nullptr, ""));
        if (shape.size() < 2) {
            error = "the sample map-match answer has no road ahead";
            return false;
        }
        road_.add_points(shape);
        apply_stretches(road_, path_of(*ahead, {"attributes", "speed_limits"}), 0, false);
        road_.halts.push_back(road_.length());
        return true;
    }

    void say(const std::string& line) {
        // Silent in --json mode, so standard output carries only event arrays; times are shown
        // from the drive's start.
        if (opt_.json) return;
        std::cout << "[" << clock_text(now_ - kStartTime) << "] " << line << '\n';
    }

    void summary() const {
        std::cout << "\nSummary\n";
        std::cout << "  distance driven   " << fmt("%.2f", driven_ / 1000.0) << " km\n";
        std::cout << "  time              " << duration_text(static_cast<double>(now_ - kStartTime) / 1000.0) << "\n";
        std::cout << "  announcements     " << announcements_ << "\n";
        std::cout << "  reroutes          " << reroutes_ << " (route requests: " << route_requests_ << ")\n";
        std::cout << "  arrivals          " << arrivals_ << " of " << stop_names_.size() << " stops\n";
        std::cout << "  estimated places  " << estimated_ << "\n";
        std::cout << "  speeding warnings " << speeding_ << "\n";
        std::cout << "  reports           " << reports_ << "\n";
        std::cout << "  map matches       " << match_requests_ << "\n";
    }

    DemoOptions opt_;
    std::optional<vesk::picture::Recorder> recorder_;
    Rng rng_;
    RouteService service_;
    Value start_;
    Value route_legs_;
    std::vector<std::string> stop_names_;
    std::vector<std::string> stop_ids_;
    // Created in run and freed there before the picture is written.
    VeskController* nav_ = nullptr;
    std::int64_t now_ = 0;

    Phase phase_ = Phase::Trip;
    Drive drive_ = Drive::Waiting;
    std::string state_ = "idle";
    // The path being driven; road_ is the free-drive road and back_path_ the way back from a wrong
    // branch.
    Path path_;
    Path road_;
    Path back_path_;
    // The speed cap in m/s for each 2 m cell of path_, rebuilt by profile whenever path_ changes.
    std::vector<double> prof_;
    // Metres along path_.
    double s_ = 0;
    Pt pos_;
    double speed_ = 0;
    double accel_ = 0;
    double heading_ = 0;
    double heading_rate_ = 0;
    double noise_x_ = 0;
    double noise_y_ = 0;
    bool routed_ = false;
    bool hesitate_ = false;
    bool u_turn_ = false;
    bool in_tunnel_ = false;
    // Host time before which no fix is sent, set while in a tunnel.
    std::int64_t gps_back_at_ = 0;
    std::int64_t dwell_until_ = 0;
    std::int64_t finished_at_ = 0;
    std::int64_t free_drive_until_ = 0;
    // Path distance of the wrong-turn junction, or -1 for none.
    double wrong_at_ = -1;
    Pt wrong_junction_;
    bool wrong_done_ = false;
    bool on_wrong_branch_ = false;
    std::string wrong_text_;
    // Requests awaiting an answer, in queue order.
    std::vector<Pending> pending_;

    std::string road_name_;
    bool estimating_ = false;
    int run_estimates_ = 0;
    double estimate_from_ = 0;
    double last_estimate_along_ = 0;
    Pt last_estimate_;

    double driven_ = 0;
    int announcements_ = 0;
    int reroutes_ = 0;
    int arrivals_ = 0;
    int estimated_ = 0;
    int speeding_ = 0;
    int reports_ = 0;
    int route_requests_ = 0;
    int match_requests_ = 0;
};

// ---------------------------------------------------------------------------
// Journal replay

class Replay {
public:
    // With a recorder, every call and its events are also kept for a picture.
    explicit Replay(vesk::picture::Recorder* recorder) : recorder_(recorder) {}

    // Lines are split on newlines, a trailing carriage return is dropped, and blank lines are
    // skipped but still counted, so reported numbers match the file's lines. Every bad line is
    // reported and skipped, and any bad line makes the exit code bad input.
    int run(const std::string& text) {
        std::size_t line_no = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + pos, end - pos);
            pos = end + 1;
            ++line_no;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
            if (auto error = one(line)) {
                std::cerr << "vesk replay: line " << line_no << ": " << *error << "\n";
                ++bad_;
            }
        }
        // The engine exists only once a snapshot or a call has created it.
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
        // Any object without a call key is taken as a snapshot line.
        if (!name) return snapshot(v);
        if (!name->as_string()) return std::string("\"call\" is not a text");
        const std::string& call = *name->as_string();
        // line_ points into this line's parsed value, which lives until one returns; emit reads it
        // within that time.
        line_ = &v;
        // A call before any snapshot gets an engine with the default options, with a warning.
        if (!nav_) {
            std::cerr << "vesk replay: no snapshot line before the first call; replaying with the default options\n";
            nav_ = vesk_new(nullptr);
        }

        // text_of takes a member only when it is a string, json_of takes any member re-serialised
        // as JSON, and id_of takes an unsigned integer id.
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
            // A fix needs an object at and an integer time. measure then turns each number into
            // itself, null into NaN, and anything else or a missing member into an error.
            if (!at || !at->as_object() || !time || !time->as_i64()) return need("\"at\" and an integer \"time\"");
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
            // m holds an integer time and three measurements, in that order.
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
            // A JSON answer member wins and is re-serialised; otherwise a text member is passed as
            // it is.
            std::optional<std::string> answer = json_of("answer");
            if (!answer) answer = text_of("text");
            if (!answer) return need("\"answer\" or \"text\"");
            return emit(call == "route_answer" ? vesk_route_answer(nav_, *id, answer->c_str())
                                               : vesk_match_answer(nav_, *id, answer->c_str()));
        }
        if (call == "route_failed" || call == "match_failed") {
            const auto id = id_of();
            if (!id) return need("an unsigned integer \"id\"");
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
            // The call names which member holds the list (ids, stops or avoid), and the list is
            // passed on as JSON text.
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
            // Indices above 2^32 - 1 are refused before the narrowing cast.
            if (!i || *i > 0xffffffffu) return need("an unsigned 32-bit \"index\"");
            return emit(vesk_choose_alternative(nav_, static_cast<std::uint32_t>(*i)));
        }
        if (call == "stop") return emit(vesk_stop(nav_));
        if (call == "accept_faster") return emit(vesk_accept_faster(nav_));
        if (call == "reports_off") return emit(vesk_reports_off(nav_));
        // An unknown call makes the line bad, and the engine is not called.
        return "unknown call \"" + call + "\"";
    }

    std::optional<std::string> snapshot(const Value& v) {
        if (nav_) return std::nullopt;  // a later snapshot describes the same engine
        const Value* options = v.find("options");
        // The first snapshot must carry an options object.
        if (!options || !options->as_object()) return std::string("a snapshot line without \"options\"");
        const std::string text = vesk::json::to_string(*options);
        if (recorder_) recorder_->options(*options);
        nav_ = vesk_new(text.c_str());
        // Refused options still leave an engine with the default options, but the line counts as
        // bad, so the exit code becomes bad input.
        if (!nav_) {
            nav_ = vesk_new(nullptr);
            return std::string("the engine refused the snapshot's options; replaying with the default options");
        }
        // A version that differs from this engine's only triggers a warning.
        if (const Value* version = v.find("vesk"); version && version->as_string() && *version->as_string() != vesk_version())
            std::cerr << "vesk replay: the journal was written by vesk " << *version->as_string() << ", replaying with "
                      << vesk_version() << "\n";
        const Value* carried = v.find("carried");
        const Value* next_id = carried ? carried->find("next_id") : nullptr;
        const Value* now = carried ? carried->find("now") : nullptr;
        // A next_id other than 1 or a non-null now shows that the journal began mid-session; the
        // replay carries on with a warning.
        if ((next_id && next_id->as_u64() && *next_id->as_u64() != 1) || (now && !now->is_null()))
            std::cerr << "vesk replay: the journal starts in the middle of a session; a fresh engine may answer differently\n";
        return std::nullopt;
    }

    // A measurement: a number, or null for "not available".
    static std::optional<double> measure(const Value* v) {
        if (!v) return std::nullopt;
        // Null becomes NaN; a missing member or a non-number gives nullopt, which the caller
        // reports.
        if (v->is_null()) return kNaN;
        return v->as_f64();
    }

    // Every call's events are printed whatever they hold; only text that parses goes to the
    // recorder, paired with the line being replayed.
    std::optional<std::string> emit(char* result) {
        const std::string text = take(result);
        std::cout << text << '\n';
        if (recorder_) {
            if (auto events = vesk::json::parse(text); events.value) recorder_->record(*line_, *events.value);
        }
        return std::nullopt;
    }

    vesk::picture::Recorder* recorder_;
    const Value* line_ = nullptr;  // the journal line being replayed
    VeskController* nav_ = nullptr;
    int bad_ = 0;
};

// ---------------------------------------------------------------------------
// Command line

const char kUsage[] =
    "usage: vesk <command> [arguments]\n"
    "\n"
    "A host of the vesk navigation engine.\n"
    "\n"
    "commands:\n"
    "  demo [--json] [--journal FILE] [--seed N] [--svg FILE]\n"
    "                      drive a simulated vehicle through the bundled sample trip\n"
    "  replay FILE [--svg FILE]\n"
    "                      replay a journal and print the events of every call\n"
    "  parse-route FILE    read a routing answer and print the engine's route object\n"
    "  language LOCALES    print the instruction language chosen for a locale list\n"
    "\n"
    "options:\n"
    "  --help, -h          print this help\n"
    "  --version           print the engine's version\n"
    "\n"
    "Run 'vesk <command> --help' for the details of one command. An option that\n"
    "takes a value is written '--option value' or '--option=value'.\n"
    "Exit codes: 0 success, 1 bad input, 2 bad usage.\n";

const char kDemoUsage[] =
    "usage: vesk demo [--json] [--journal FILE] [--seed N] [--svg FILE]\n"
    "\n"
    "Plays the host of one engine through a made-up trip in the town of Larkmoor:\n"
    "three stops, a tunnel without GPS, one stretch too fast and one wrong turn.\n"
    "A simulated vehicle sends a fix every second and motion samples ten times a\n"
    "second, the clock ticks every second, and a small routing service answers the\n"
    "engine's route requests by cutting the bundled route from the vehicle's\n"
    "position. After the last stop it drives on for half a minute in free drive.\n"
    "\n"
    "  --json          print the raw event array of every call, one per line\n"
    "  --journal FILE  record the engine's journal into FILE (see 'vesk replay')\n"
    "  --seed N        another seed for the position noise (default 7)\n"
    "  --svg FILE      draw the drive into FILE as an SVG picture: the map with\n"
    "                  the route legs, streets, stops, fixes and the places the\n"
    "                  engine reported, tunnels, speeding and off-route stretches;\n"
    "                  numbered marks for what was said and done, listed with\n"
    "                  their times beside it; speed against the limit over time\n";

const char kReplayUsage[] =
    "usage: vesk replay FILE [--svg PICTURE]\n"
    "\n"
    "Reads a journal (one JSON object per line, as vesk_journal_take returns it),\n"
    "creates an engine with the options of its first snapshot line, makes every\n"
    "recorded call again in order and prints the event array of each call on one\n"
    "line. A line that cannot be replayed is reported with its number on standard\n"
    "error and skipped. FILE may be - for standard input.\n"
    "\n"
    "  --svg PICTURE   draw the replayed drive into PICTURE as an SVG picture,\n"
    "                  as 'vesk demo --svg' does\n";

const char kParseUsage[] =
    "usage: vesk parse-route FILE\n"
    "\n"
    "Reads a routing service's answer (FILE may be - for standard input) and prints\n"
    "the route object the engine makes of it, or {\"error\":...} with exit code 1.\n";

const char kLanguageUsage[] =
    "usage: vesk language LOCALES\n"
    "\n"
    "Prints the language tag the engine asks the routing service for, given the\n"
    "host's locale list (for example \"de-AT,en-US\").\n";

// Help works both as an option and as a command word.
bool is_help(std::string_view a) { return a == "--help" || a == "-h" || a == "help"; }

// Usage errors print the message and the relevant usage text on standard error.
int usage_error(const std::string& message, const char* usage) {
    std::cerr << "vesk: " << message << "\n\n" << usage;
    return kBadUsage;
}

// Reads "--name=value" as "--name value" for the options that take a value,
// so that both spellings reach the same parsing; other words pass unchanged.
std::vector<std::string> split_option_values(const std::vector<std::string>& args,
                                             std::initializer_list<std::string_view> valued) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        // Only the first = splits, and only for a listed option: --svg=a.svg gives --svg and
        // a.svg, while --json=x stays whole and is rejected later.
        const std::size_t eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos &&
            std::find(valued.begin(), valued.end(), std::string_view(a).substr(0, eq)) != valued.end()) {
            out.push_back(a.substr(0, eq));
            out.push_back(a.substr(eq + 1));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

int cmd_demo(const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_option_values(given, {"--journal", "--seed", "--svg"});
    DemoOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help is recognised wherever it appears, unless an earlier argument has already failed.
        if (is_help(a)) {
            std::cout << kDemoUsage;
            return kOk;
        }
        if (a == "--json") {
            o.json = true;
        } else if (a == "--journal" && i + 1 < args.size()) {
            o.journal = args[++i];
        } else if (a == "--svg" && i + 1 < args.size()) {
            o.svg = args[++i];
            // --svg= splits into --svg and an empty name, which is refused here.
            if (o.svg.empty()) return usage_error("--svg wants a file name", kDemoUsage);
        } else if (a == "--seed" && i + 1 < args.size()) {
            const std::string& n = args[++i];
            char* end = nullptr;
            const unsigned long long seed = std::strtoull(n.c_str(), &end, 10);
            // The whole value must be a decimal number, so 12x and an empty value are refused.
            if (n.empty() || *end != '\0') return usage_error("--seed wants a number, not '" + n + "'", kDemoUsage);
            o.seed = seed;
        } else {
            // Any other word, or a valued option at the end of the arguments, is a usage error.
            return usage_error("demo does not take '" + a + "'" +
                                   (a == "--journal" || a == "--seed" || a == "--svg" ? " without a value" : ""),
                               kDemoUsage);
        }
    }
    return Demo(o).run();
}

int cmd_replay(const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_option_values(given, {"--svg"});
    // Help is recognised only as the sole argument; otherwise it would be taken as the journal
    // file.
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kReplayUsage;
        return kOk;
    }
    std::vector<std::string> files;
    std::string svg;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Every word that is not --svg is a journal file, and exactly one is allowed below.
        if (args[i] != "--svg") {
            files.push_back(args[i]);
        } else if (i + 1 < args.size() && !args[i + 1].empty()) {
            svg = args[++i];
        } else {
            return usage_error("--svg wants a file name", kReplayUsage);
        }
    }
    if (files.size() != 1) return usage_error("replay wants one journal file", kReplayUsage);
    const auto text = read_file(files[0]);
    if (!text) {
        std::cerr << "vesk replay: cannot read " << files[0] << "\n";
        return kBadInput;
    }
    // The picture file is opened before the replay, so an unwritable path stops things before any
    // call is made.
    std::ofstream picture;
    std::optional<vesk::picture::Recorder> recorder;
    if (!svg.empty()) {
        picture.open(svg, std::ios::binary | std::ios::trunc);
        if (!picture) {
            std::cerr << "vesk replay: cannot write " << svg << "\n";
            return kBadInput;
        }
        recorder.emplace();
    }
    int rc = Replay(recorder ? &*recorder : nullptr).run(*text);
    // A failed picture write turns a successful replay into bad input.
    if (recorder && !write_picture(picture, *recorder, "vesk replay", svg)) rc = kBadInput;
    return rc;
}

int cmd_parse_route(const std::vector<std::string>& args) {
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kParseUsage;
        return kOk;
    }
    if (args.size() != 1) return usage_error("parse-route wants one file", kParseUsage);
    const auto text = read_file(args[0]);
    if (!text) {
        std::cerr << "vesk parse-route: cannot read " << args[0] << "\n";
        return kBadInput;
    }
    // The engine's output is printed as it is, and an error member at its top level makes the exit
    // code bad input.
    const std::string out = take(vesk_route_parse(text->c_str()));
    std::cout << out << '\n';
    auto parsed = vesk::json::parse(out);
    return parsed.value && parsed.value->find("error") ? kBadInput : kOk;
}

int cmd_language(const std::vector<std::string>& args) {
    if (args.size() == 1 && is_help(args[0])) {
        std::cout << kLanguageUsage;
        return kOk;
    }
    if (args.size() != 1) return usage_error("language wants one locale list", kLanguageUsage);
    // Any single argument is accepted, and the engine decides the tag.
    std::cout << take(vesk_language_for(args[0].c_str())) << '\n';
    return kOk;
}

}  // namespace

// The first argument picks the command and the rest go to it; at this level, help words and
// --version count only in that first place.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("no command given", kUsage);
    const std::string command = args.front();
    args.erase(args.begin());
    if (is_help(command)) {
        std::cout << kUsage;
        return kOk;
    }
    if (command == "--version") {
        std::cout << vesk_version() << '\n';
        return kOk;
    }
    if (command == "demo") return cmd_demo(args);
    if (command == "replay") return cmd_replay(args);
    if (command == "parse-route") return cmd_parse_route(args);
    if (command == "language") return cmd_language(args);
    return usage_error("unknown command '" + command + "'", kUsage);
}
