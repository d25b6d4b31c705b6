#include "vesk/picture/drive_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "vesk/common.h"

namespace vesk::picture {

namespace {

using tool::clock_text;
using tool::kRad;
constexpr double kMetresPerDegree = kRad * tool::kEarthRadius;

// Layout, in picture units (pixels at the natural size). The map's height
// follows the drive's shape; the list beside it and the speed strip under
// both follow what happened: the picture is as large as its content.
constexpr double kMargin = 16;
constexpr double kHeadHeight = 34;         // the line that sums the drive up
constexpr double kMapLeft = kMargin;
constexpr double kMapWidth = 700;
constexpr double kMapRight = kMapLeft + kMapWidth;
constexpr double kPad = 36;                // inside the map frame, room for marks and labels
constexpr double kMostMapHeight = 760;
constexpr double kBelowMap = 44;           // the scale bar's strip
constexpr double kPanelLeft = kMapRight + kMargin;
constexpr double kPanelWidth = 452;
constexpr double kPanelRight = kPanelLeft + kPanelWidth;
constexpr double kWidth = kPanelRight + kMargin;
constexpr double kListText = 12;           // size of the list's texts
constexpr double kListRow = 16;            // one line of the list
constexpr double kListTextLeft = kPanelLeft + 74;
constexpr double kKeyRow = 21;             // one entry of the key
constexpr double kStripHeight = 170;       // speed against the limit along time
constexpr double kLeastSpanM = 200;        // a drive that hardly moved is still shown at a sane scale
constexpr double kDetailSize = 210;        // the inset that shows an off-route episode up close
constexpr double kDetailLeastSpanM = 260;

// Legs are told apart by the stop they lead to; no red or orange, which mark trouble.
constexpr const char* kLegColours[] = {"#1f5fbf", "#2e9e44", "#8a3ab9", "#b07a00", "#0f8f9a", "#c2398a", "#6b4f2a"};
constexpr std::size_t kLegColourCount = sizeof kLegColours / sizeof kLegColours[0];
constexpr const char* kTrouble = "#d62728";
constexpr const char* kNoGps = "#e67e00";

const char kStyle[] =
    ".frame{fill:#f8f8f5;stroke:#c8c8c0}"
    ".heading{font-size:16px;font-weight:bold;fill:#222}"
    ".road{fill:none;stroke:#9a9a9a;stroke-width:7;stroke-opacity:.45;stroke-linecap:round;stroke-linejoin:round}"
    ".route{fill:none;stroke-width:5;stroke-opacity:.8;stroke-linecap:round;stroke-linejoin:round}"
    ".replaced{fill:none;stroke-width:4;stroke-opacity:.6;stroke-dasharray:7 5}"
    ".tunnel{fill:none;stroke:#333;stroke-width:13;stroke-opacity:.35;stroke-dasharray:3 2}"
    ".speeding{fill:none;stroke:#d62728;stroke-width:9;stroke-opacity:.45;stroke-linecap:round;stroke-linejoin:round}"
    ".offroute{fill:none;stroke:#d62728}"
    ".offroute polyline{stroke-width:7;stroke-opacity:.75;stroke-linecap:round;stroke-linejoin:round}"
    ".offroute path{stroke-width:3;stroke-linecap:round}"
    ".fix{fill:#555;fill-opacity:.55}"
    ".snapped{fill:none;stroke:#111;stroke-width:1.3;stroke-linejoin:round;stroke-linecap:round}"
    ".estimated-path{fill:none;stroke:#e67e00;stroke-width:2;stroke-dasharray:4 3}"
    ".estimated{fill:#fff;stroke:#e67e00;stroke-width:1.6}"
    ".reroute{fill:none;stroke:#d62728;stroke-width:2.5}"
    ".start{fill:#fff;stroke:#111;stroke-width:2}"
    ".arrival{stroke-width:1.5;stroke-dasharray:3 2}"
    ".stop .number{font-size:9px;font-weight:bold;text-anchor:middle}"
    ".label{font-size:12px;fill:#222;paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}"
    ".street{font-size:11px;font-style:italic;fill:#444;paint-order:stroke;stroke:#fff;stroke-width:3px;"
    "stroke-linejoin:round}"
    ".tunnel-label{font-size:11px;font-weight:bold;fill:#333;paint-order:stroke;stroke:#fff;stroke-width:3px}"
    ".badge rect{stroke-width:1.3}"
    ".badge text{font-size:10px;font-weight:bold;text-anchor:middle}"
    ".leader{stroke:#666;stroke-width:.8}"
    ".detail-frame{fill:#fff;stroke:#555;stroke-width:1.2}"
    ".detail-area{fill:none;stroke:#555;stroke-width:1;stroke-dasharray:3 2}"
    ".legend text,.key-panel text{font-size:12px;fill:#222}"
    ".legend .head,.key-panel .head{font-size:14px;font-weight:bold}"
    ".legend .time{fill:#666}"
    ".strip text{font-size:11px;fill:#444}"
    ".strip .head{font-size:13px;font-weight:bold;fill:#222}"
    ".strip .speed{fill:none;stroke:#1f5fbf;stroke-width:1.6;stroke-linejoin:round}"
    ".strip .limit{fill:none;stroke:#222;stroke-width:1.6;stroke-dasharray:5 3}"
    ".scale text,.north text{font-size:12px;fill:#222}";

// A number with one decimal, without a needless ".0" and never "-0".
std::string num(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    if (s == "-0") s = "0";
    return s;
}

// Text for XML: markup characters escaped, bytes that are not UTF-8 or not
// allowed in XML replaced, so that any name a host gives keeps the file valid.
std::string escape(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default: out += c < 0x20 ? ' ' : static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (n == 0 || c > 0xF4 || i + n > in.size()) n = 0;
        std::uint32_t cp = n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) {
                n = 0;
                break;
            }
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Overlong forms, surrogates, beyond Unicode and the two non-characters XML forbids.
        const bool good = n != 0 && !(n == 3 && cp < 0x800) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                          !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
        if (good) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string count(std::size_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

std::string length_text(double m) {
    char buf[48];
    if (!std::isfinite(m)) return "?";
    if (m >= 1000) std::snprintf(buf, sizeof buf, "%.2f km", m / 1000);
    else std::snprintf(buf, sizeof buf, "%.0f m", m);
    return buf;
}

std::size_t chars_of(std::string_view s) {
    std::size_t chars = 0;
    for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return chars;
}

// Roughly how wide a text is drawn, for keeping labels apart and inside the frame.
double text_width(std::string_view s, double size) { return static_cast<double>(chars_of(s)) * size * 0.56; }

std::string shorten(const std::string& s, std::size_t most) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (++chars > most) return s.substr(0, i) + "\xE2\x80\xA6";
    }
    return s;
}

// A text broken into lines of at most `most` characters, at spaces where it can.
std::vector<std::string> wrap(const std::string& s, std::size_t most) {
    std::vector<std::string> lines;
    std::string line;
    std::string word;
    auto flush_word = [&] {
        if (word.empty()) return;
        if (!line.empty() && chars_of(line) + 1 + chars_of(word) > most) {
            lines.push_back(line);
            line.clear();
        }
        line += line.empty() ? word : " " + word;
        word.clear();
    };
    for (char c : s) {
        if (c == ' ') flush_word();
        else word += c;
    }
    flush_word();
    if (!line.empty()) lines.push_back(line);
    for (std::string& l : lines) l = shorten(l, most);
    if (lines.empty()) lines.emplace_back();
    return lines;
}

const char* leg_colour(std::optional<std::size_t> stop) { return kLegColours[stop.value_or(0) % kLegColourCount]; }

// Flat projection around the middle latitude, north up, fitted to a box.
struct Frame {
    double west = 0;
    double north = 0;
    double k = 1;      // metres east per degree, as a share of metres north per degree
    double scale = 1;  // picture units per metre
    double left = 0;
    double top = 0;
    double height = 0;  // of the map frame
    bool empty = true;

    double x(Point p) const { return left + (p.lng - west) * k * kMetresPerDegree * scale; }
    double y(Point p) const { return top + (north - p.lat) * kMetresPerDegree * scale; }
    std::string xy(Point p) const { return num(x(p)) + "," + num(y(p)); }
};

struct Bounds {
    double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
    void take(Point p) {
        west = std::min(west, p.lng);
        east = std::max(east, p.lng);
        south = std::min(south, p.lat);
        north = std::max(north, p.lat);
    }
    bool empty() const { return !(west <= east); }
};

// The bounds fitted into a box `inner_w` wide and at most `inner_h` high, centred across.
Frame fit_bounds(Bounds b, double left, double top, double inner_w, double inner_h, double least_span_m) {
    Frame f;
    if (b.empty()) return f;
    f.k = std::cos((b.south + b.north) / 2 * kRad);
    double span_x = (b.east - b.west) * f.k * kMetresPerDegree;
    double span_y = (b.north - b.south) * kMetresPerDegree;
    if (span_x < least_span_m) {
        b.west -= (least_span_m - span_x) / 2 / (f.k * kMetresPerDegree);
        span_x = least_span_m;
    }
    if (span_y < least_span_m) {
        b.north += (least_span_m - span_y) / 2 / kMetresPerDegree;
        span_y = least_span_m;
    }
    f.empty = false;
    f.west = b.west;
    f.north = b.north;
    f.scale = std::min(inner_w / span_x, inner_h / span_y);
    f.left = left + (inner_w - span_x * f.scale) / 2;
    f.top = top + (inner_h - span_y * f.scale) / 2;
    f.height = span_y * f.scale;
    return f;
}

Frame fit(const Drive& d, double top) {
    Bounds b;
    if (d.start) b.take(*d.start);
    for (const StopMark& s : d.stops) b.take(s.at);
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs)
            for (Point p : l.shape) b.take(p);
    }
    for (const Road& r : d.roads)
        for (Point p : r.shape) b.take(p);
    for (const Fix& f : d.fixes) b.take(f.at);
    for (const Trace& t : d.traces)
        for (Point p : t.points) b.take(p);

    const double inner_w = kMapWidth - 2 * kPad;
    if (b.empty()) {  // nothing at all to draw
        Frame f;
        f.height = 2 * kPad + 120;
        f.top = top;
        return f;
    }
    // As high as the drive's shape wants, within the most the picture allows.
    Frame f = fit_bounds(b, kMapLeft + kPad, top + kPad, inner_w, kMostMapHeight - 2 * kPad, kLeastSpanM);
    f.top = top + kPad;
    f.height = f.height + 2 * kPad;
    return f;
}

class Svg {
public:
    std::string out;

    void line(const std::string& s) {
        out += s;
        out += '\n';
    }
    // Points of a polyline, without repeats that would not show.
    std::string points(const Frame& f, const std::vector<Point>& pts, std::optional<Point> first = std::nullopt) {
        std::string s;
        std::string last;
        auto add = [&](Point p) {
            std::string xy = f.xy(p);
            if (xy == last) return;
            if (!s.empty()) s += ' ';
            s += xy;
            last = std::move(xy);
        };
        if (first) add(*first);
        for (Point p : pts) add(p);
        // A single point is drawn as a dot by the line's round caps.
        if (!s.empty() && s == last) s += ' ' + last;
        return s;
    }
};

std::string title(const std::string& text) { return "<title>" + escape(text) + "</title>"; }

std::string stop_label(const Drive& d, std::optional<std::size_t> stop) {
    if (!stop || *stop >= d.stops.size()) return "the end of the leg";
    const StopMark& s = d.stops[*stop];
    return "stop " + std::to_string(s.number) + " (" + s.name + ")";
}

std::string diamond(double x, double y, double r) {
    return "M" + num(x) + "," + num(y - r) + "l" + num(r) + "," + num(r) + " " + num(-r) + "," + num(r) + " " +
           num(-r) + "," + num(-r) + "z";
}

std::string cross(double x, double y, double r) {
    return "M" + num(x - r) + "," + num(y - r) + "l" + num(2 * r) + "," + num(2 * r) + "M" + num(x - r) + "," +
           num(y + r) + "l" + num(2 * r) + "," + num(-2 * r);
}

// The driven and the given-up part of a replaced route's leg (of two points or more) at the cut.
void split(const LegLine& leg, const RouteLine& r, std::vector<Point>& driven, std::vector<Point>& rest) {
    const std::size_t seg = std::min(*r.cut_seg, leg.shape.size() - 2);
    driven.assign(leg.shape.begin(), leg.shape.begin() + static_cast<std::ptrdiff_t>(seg + 1));
    driven.push_back(r.cut);
    rest.assign(1, r.cut);
    rest.insert(rest.end(), leg.shape.begin() + static_cast<std::ptrdiff_t>(seg + 1), leg.shape.end());
}

struct Box {
    double x0, y0, x1, y1;
    bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool within(const Box& o) const { return x0 >= o.x0 && x1 <= o.x1 && y0 >= o.y0 && y1 <= o.y1; }
};

struct XY {
    double x, y;
};

double segment_gap(XY p, XY a, XY b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Points along a polyline every `step` picture units.
std::vector<XY> sampled(const Frame& f, const std::vector<Point>& pts, double step) {
    std::vector<XY> out;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double x = f.x(pts[i]), y = f.y(pts[i]);
        out.push_back({x, y});
        if (i + 1 == pts.size()) break;
        const double dx = f.x(pts[i + 1]) - x, dy = f.y(pts[i + 1]) - y;
        const int steps = static_cast<int>(std::min(std::hypot(dx, dy) / step, 2000.0));
        for (int k = 1; k < steps; ++k) out.push_back({x + dx * k / steps, y + dy * k / steps});
    }
    return out;
}

const char* kind_colour(Happening::Kind k) {
    switch (k) {
        case Happening::Kind::Said: return "#8a6d00";
        case Happening::Kind::Arrived: return "#1f5fbf";
        case Happening::Kind::Speeding:
        case Happening::Kind::Off:
        case Happening::Kind::Route: return kTrouble;
        case Happening::Kind::Gps: return kNoGps;
        case Happening::Kind::Other: return "#444";
    }
    return "#444";
}

const char* kind_fill(Happening::Kind k) {
    switch (k) {
        case Happening::Kind::Said: return "#fff3b0";
        case Happening::Kind::Arrived: return "#e3ecfa";
        case Happening::Kind::Speeding:
        case Happening::Kind::Off:
        case Happening::Kind::Route: return "#fde2e2";
        case Happening::Kind::Gps: return "#fdebd3";
        case Happening::Kind::Other: return "#eeeeee";
    }
    return "#eeeeee";
}

// Happenings at one place in a row share one numbered badge on the map.
struct Group {
    std::size_t first = 0;
    std::size_t last = 0;
    Point at;
    std::string label() const {
        return first == last ? std::to_string(first + 1)
                             : std::to_string(first + 1) + "\xE2\x80\x93" + std::to_string(last + 1);
    }
};

std::string badge(double x, double y, const std::string& label, Happening::Kind kind, const std::string& cls,
                  const std::string& tip) {
    const double w = std::max(17.0, text_width(label, 10) + 8);
    return "<g class=\"" + cls + "\">" + (tip.empty() ? std::string() : title(tip)) + "<rect x=\"" + num(x - w / 2) +
           "\" y=\"" + num(y - 8) + "\" width=\"" + num(w) + "\" height=\"16\" rx=\"8\" fill=\"" + kind_fill(kind) +
           "\" stroke=\"" + kind_colour(kind) + "\"/><text x=\"" + num(x) + "\" y=\"" + num(y + 3.5) + "\" fill=\"" +
           kind_colour(kind) + "\">" + escape(label) + "</text></g>";
}

struct KeyEntry {
    std::string label;
    std::function<void(Svg&, double x, double y)> sample;  // drawn in a 40 x 16 box centred on y
};

// The lines of the map that stay in their places, drawn into a frame: the
// full map and the close-up of an off-route episode share them.
struct Layers {
    bool detail = false;
    std::string suffix() const { return detail ? " d" : ""; }
};

// Pieces of a replaced route's given-up part that no later route covers: the
// way the vehicle would have taken, not lines on top of the road it did take.
std::vector<std::vector<Point>> uncovered(const Frame& f, const std::vector<Point>& rest,
                                          const std::vector<std::vector<Point>>& later) {
    constexpr double kNear = 6;  // picture units
    std::vector<std::vector<Point>> out;
    std::vector<Point> run;
    auto covered = [&](Point p) {
        const XY q{f.x(p), f.y(p)};
        for (const auto& line : later) {
            for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                if (segment_gap(q, {f.x(line[i]), f.y(line[i])}, {f.x(line[i + 1]), f.y(line[i + 1])}) < kNear)
                    return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
        const Point a = rest[i], b = rest[i + 1];
        const double len = std::hypot(f.x(b) - f.x(a), f.y(b) - f.y(a));
        const int steps = std::max(1, static_cast<int>(std::min(len / 3, 2000.0)));
        for (int k = 0; k <= steps; ++k) {
            if (k == steps && i + 2 < rest.size()) break;
            const Point p{a.lng + (b.lng - a.lng) * k / steps, a.lat + (b.lat - a.lat) * k / steps};
            if (!covered(p)) {
                run.push_back(p);
            } else if (!run.empty()) {
                out.push_back(std::move(run));
                run.clear();
            }
        }
    }
    if (!run.empty()) out.push_back(std::move(run));
    // Crumbs shorter than a few units would only look like noise.
    std::vector<std::vector<Point>> kept;
    for (auto& piece : out) {
        if (piece.size() >= 2 &&
            std::hypot(f.x(piece.back()) - f.x(piece.front()), f.y(piece.back()) - f.y(piece.front())) > 12)
            kept.push_back(std::move(piece));
    }
    return kept;
}

void draw_lines(Svg& svg, const Frame& f, const Drive& d, const Layers& layer, bool& any_replaced_drawn) {
    const std::string sfx = layer.suffix();
    for (const Road& r : d.roads)
        svg.line("<polyline class=\"road" + sfx + "\" points=\"" + svg.points(f, r.shape) + "\">" +
                 title("Free-drive road" + (r.name.empty() ? std::string() : ": " + r.name)) + "</polyline>");

    // Tunnels under the routes, once each.
    std::set<std::string> tunnels;
    for (const RouteLine& r : d.routes) {
        for (const LegLine& leg : r.legs) {
            for (const auto& [b, e] : leg.tunnels) {
                if (b >= leg.shape.size()) continue;
                const std::size_t end = std::min(std::max(e, b + 1), leg.shape.size() - 1);
                std::vector<Point> pts(leg.shape.begin() + static_cast<std::ptrdiff_t>(b),
                                       leg.shape.begin() + static_cast<std::ptrdiff_t>(end + 1));
                const std::string key = svg.points(f, pts);
                if (!tunnels.insert(key).second) continue;
                svg.line("<polyline class=\"tunnel" + sfx + "\" points=\"" + key + "\">" + title("Tunnel") +
                         "</polyline>");
            }
        }
    }

    // What a route gave up, where no later route took the same way.
    for (std::size_t ri = 0; ri < d.routes.size(); ++ri) {
        const RouteLine& r = d.routes[ri];
        if (!r.replaced) continue;
        std::vector<std::vector<Point>> later;
        for (std::size_t rj = ri + 1; rj < d.routes.size(); ++rj)
            for (const LegLine& l : d.routes[rj].legs) later.push_back(l.shape);
        for (std::size_t i = r.leg_at_replace; i < r.legs.size(); ++i) {
            const LegLine& leg = r.legs[i];
            if (leg.shape.size() < 2) continue;
            std::vector<Point> driven, rest = leg.shape;
            if (i == r.leg_at_replace && r.cut_seg) split(leg, r, driven, rest);
            for (const auto& piece : uncovered(f, rest, later)) {
                any_replaced_drawn = true;
                svg.line(std::string("<polyline class=\"replaced") + sfx + "\" stroke=\"" + leg_colour(leg.stop) +
                         "\" points=\"" + svg.points(f, piece) + "\">" +
                         title("Replaced route, not driven: leg to " + stop_label(d, leg.stop)) + "</polyline>");
            }
        }
    }
    for (const RouteLine& r : d.routes) {
        const std::size_t n = r.replaced ? std::min(r.leg_at_replace + 1, r.legs.size()) : r.legs.size();
        for (std::size_t i = 0; i < n; ++i) {
            const LegLine& leg = r.legs[i];
            if (leg.shape.size() < 2) continue;
            std::vector<Point> driven = leg.shape, rest;
            if (r.replaced && i == r.leg_at_replace) {
                if (!r.cut_seg) continue;
                split(leg, r, driven, rest);
            }
            std::string what = "Leg to " + stop_label(d, leg.stop) + ", " + length_text(leg.length_m);
            if (!r.reason.empty()) what += "; route taken at " + clock_text(r.time_ms) + " (" + r.reason + ")";
            svg.line(std::string("<polyline class=\"route") + sfx + "\" stroke=\"" + leg_colour(leg.stop) +
                     "\" points=\"" + svg.points(f, driven) + "\">" + title(what) + "</polyline>");
        }
    }

    for (const auto& path : d.speeding_paths) {
        if (path.empty()) continue;
        svg.line("<polyline class=\"speeding" + sfx + "\" points=\"" + svg.points(f, path) + "\">" +
                 title("Speeding warning in force") + "</polyline>");
    }

    for (const OffRoute& o : d.off_route) {
        const Point at = o.fixes.back();  // where the engine found it out
        svg.line("<g class=\"offroute" + sfx + "\">" + title("Off the route at " + clock_text(o.time_ms)) +
                 "<polyline points=\"" + svg.points(f, o.fixes) + "\"/><path d=\"" + cross(f.x(at), f.y(at), 6) +
                 "\"/></g>");
    }

    for (const Fix& x : d.fixes)
        svg.line("<circle class=\"fix" + sfx + "\" cx=\"" + num(f.x(x.at)) + "\" cy=\"" + num(f.y(x.at)) +
                 "\" r=\"" + (layer.detail ? "2.2" : "1.6") + "\"/>");

    for (const Trace& t : d.traces) {
        if (t.estimated) continue;
        const std::string pts = svg.points(f, t.points, t.joined_from);
        if (pts.find(' ') != std::string::npos)
            svg.line("<polyline class=\"snapped" + sfx + "\" points=\"" + pts + "\"/>");
    }
    for (const Trace& t : d.traces) {
        if (!t.estimated) continue;
        svg.line("<polyline class=\"estimated-path" + sfx + "\" points=\"" + svg.points(f, t.points, t.joined_from) +
                 "\"/>");
        for (Point p : t.points)
            svg.line("<circle class=\"estimated" + sfx + "\" cx=\"" + num(f.x(p)) + "\" cy=\"" + num(f.y(p)) +
                     "\" r=\"2.6\"/>");
    }

    for (const Reroute& r : d.reroutes)
        svg.line("<path class=\"reroute" + sfx + "\" d=\"" + diamond(f.x(r.at), f.y(r.at), 10) + "\">" +
                 title("New route taken at " + clock_text(r.time_ms) + " (" + r.reason + ")") + "</path>");
}

}  // namespace

std::string draw_svg(const Drive& d) {
    const double map_top = kMargin + kHeadHeight;
    const Frame f = fit(d, map_top);
    const double map_height = f.height;
    const Box map_box{kMapLeft + 2, map_top + 2, kMapRight - 2, map_top + map_height - 2};
    Svg svg;

    // --- what the key will hold
    std::vector<std::size_t> leg_stops;  // stops whose legs are drawn, in trip order
    std::size_t unnamed_legs = 0;
    bool any_tunnel = false;
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs) {
            if (l.stop) leg_stops.push_back(*l.stop);
            else ++unnamed_legs;
            any_tunnel = any_tunnel || !l.tunnels.empty();
        }
    }
    std::sort(leg_stops.begin(), leg_stops.end());
    leg_stops.erase(std::unique(leg_stops.begin(), leg_stops.end()), leg_stops.end());
    std::size_t estimated = 0;
    bool any_estimated = false, any_measured = false;
    for (const Trace& t : d.traces) {
        if (t.estimated) estimated += t.points.size();
        any_estimated = any_estimated || t.estimated;
        any_measured = any_measured || !t.estimated;
    }

    // The map's lines are drawn into a buffer first: whether a replaced route shows decides its key.
    Svg lines;
    bool any_replaced = false;
    if (!f.empty) draw_lines(lines, f, d, Layers{}, any_replaced);

    std::vector<KeyEntry> key;
    auto stroke_sample = [](const char* cls, const char* colour) {
        return [cls, colour](Svg& s, double x, double y) {
            s.line(std::string("<path class=\"") + cls + " key\"" +
                   (colour ? std::string(" stroke=\"") + colour + "\"" : std::string()) + " d=\"M" + num(x + 4) + "," +
                   num(y) + "h32\"/>");
        };
    };
    if (leg_stops.size() + (unnamed_legs ? 1 : 0) <= 6) {
        for (std::size_t k : leg_stops)
            key.push_back({"To stop " + std::to_string(d.stops[k].number) + ": " + d.stops[k].name,
                           stroke_sample("route", leg_colour(k))});
        if (unnamed_legs) key.push_back({"Leg to no known stop", stroke_sample("route", leg_colour(std::nullopt))});
    } else {
        key.push_back({"Route legs, a colour per stop", [](Svg& s, double x, double y) {
                           for (int i = 0; i < 3; ++i)
                               s.line(std::string("<path class=\"route key\" stroke=\"") + kLegColours[i] + "\" d=\"M" +
                                      num(x + 4 + 11 * i) + "," + num(y) + "h11\"/>");
                       }});
    }
    if (any_replaced) key.push_back({"Replaced route, not driven", stroke_sample("replaced", "#555")});
    if (any_tunnel) key.push_back({"Tunnel", stroke_sample("tunnel", nullptr)});
    if (!d.roads.empty()) key.push_back({"Free-drive road", stroke_sample("road", nullptr)});
    if (!d.fixes.empty())
        key.push_back({"Position fix from the host", [](Svg& s, double x, double y) {
                           for (int i = 0; i < 4; ++i)
                               s.line("<circle class=\"fix key\" cx=\"" + num(x + 8 + 8 * i) + "\" cy=\"" + num(y) +
                                      "\" r=\"1.8\"/>");
                       }});
    if (any_measured) key.push_back({"Position the engine placed", stroke_sample("snapped", nullptr)});
    if (any_estimated)
        key.push_back({"Position estimated, no GPS", [](Svg& s, double x, double y) {
                           s.line("<path class=\"estimated-path key\" d=\"M" + num(x + 4) + "," + num(y) + "h32\"/>");
                           for (int i = 0; i < 3; ++i)
                               s.line("<circle class=\"estimated key\" cx=\"" + num(x + 8 + 12 * i) + "\" cy=\"" +
                                      num(y) + "\" r=\"3\"/>");
                       }});
    if (!d.speeding_paths.empty()) key.push_back({"Speeding warning in force", stroke_sample("speeding", nullptr)});
    if (!d.off_route.empty())
        key.push_back({"Off the route", [](Svg& s, double x, double y) {
                           s.line("<g class=\"offroute key\"><polyline points=\"" + num(x + 6) + "," + num(y) + " " +
                                  num(x + 34) + "," + num(y) + "\"/><path d=\"" + cross(x + 20, y, 4) + "\"/></g>");
                       }});
    if (!d.reroutes.empty())
        key.push_back({"New route taken", [](Svg& s, double x, double y) {
                           s.line("<path class=\"reroute key\" d=\"" + diamond(x + 20, y, 7) + "\"/>");
                       }});
    if (!d.stops.empty())
        key.push_back({"Stop and its arrival circle", [](Svg& s, double x, double y) {
                           s.line("<g class=\"stop key\"><circle class=\"arrival key\" cx=\"" + num(x + 20) + "\" cy=\"" +
                                  num(y) + "\" r=\"8\" fill=\"#555\" fill-opacity=\".12\" stroke=\"#555\"/><circle cx=\"" +
                                  num(x + 20) + "\" cy=\"" + num(y) + "\" r=\"4\" fill=\"#555\"/></g>");
                       }});
    if (d.start)
        key.push_back({"Start", [](Svg& s, double x, double y) {
                           s.line("<rect class=\"start key\" x=\"" + num(x + 15) + "\" y=\"" + num(y - 5) +
                                  "\" width=\"10\" height=\"10\"/>");
                       }});

    // --- the numbered list of what happened
    const std::size_t most_chars = static_cast<std::size_t>((kPanelRight - kListTextLeft - 10) / (kListText * 0.56));
    std::vector<std::vector<std::string>> entries;
    for (const Happening& h : d.happenings) entries.push_back(wrap(h.text, most_chars));
    const double list_top = map_top;
    double list_height = 34;
    for (const auto& e : entries) list_height += kListRow * static_cast<double>(e.size()) + 3;
    if (entries.empty()) list_height += kListRow;
    const double panel_height = list_height + 4;
    // The key under the map, in two columns.
    const double key_top = map_top + map_height + kBelowMap;
    const std::size_t key_rows = (key.size() + 1) / 2;
    const double key_height = key.empty() ? 0 : 30 + kKeyRow * static_cast<double>(key_rows) + 6;

    // --- the speed strip under both
    bool any_speed = false;
    for (const SpeedSample& s : d.speeds) any_speed = any_speed || s.speed_kph || s.limit_kph;
    const double strip_top = std::max(key_top + key_height + (key.empty() ? 0 : kMargin), list_top + panel_height + kMargin);
    const double strip_height = any_speed ? kStripHeight : 0;
    const double height = std::ceil(strip_top + strip_height + (any_speed ? kMargin : 0));

    std::vector<std::string> notes;
    {
        std::size_t arrived = 0;
        for (const StopMark& s : d.stops) arrived += s.arrived_ms.has_value();
        notes.push_back(count(d.stops.size(), "stop", "stops") + ", " + std::to_string(arrived) + " reached");
        notes.push_back(count(d.routes.size(), "route", "routes") + ", " + count(d.reroutes.size(), "reroute", "reroutes"));
        notes.push_back(count(d.spoken.size(), "announcement", "announcements"));
        notes.push_back(count(d.fixes.size(), "fix", "fixes") + ", " + std::to_string(estimated) + " estimated");
    }

    // --- the document
    svg.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    svg.line("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(height) +
             "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) + "\" font-family=\"sans-serif\">");
    svg.line(title("A drive: " + notes[0] + "; " + notes[1]));
    svg.line(std::string("<style>") + kStyle + "</style>");
    svg.line("<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>");
    svg.line("<text class=\"heading\" x=\"" + num(kMargin) + "\" y=\"" + num(kMargin + 18) + "\">" +
             escape("The drive in " + clock_text(d.end_ms) + ": " + notes[0] + ", " + notes[1] + ", " + notes[2] + ", " +
                    notes[3]) +
             "</text>");
    svg.line("<rect class=\"frame\" x=\"" + num(kMapLeft) + "\" y=\"" + num(map_top) + "\" width=\"" + num(kMapWidth) +
             "\" height=\"" + num(map_height) + "\"/>");

    if (f.empty)
        svg.line("<text class=\"label\" x=\"" + num(kMapLeft + kPad) + "\" y=\"" + num(map_top + kPad) +
                 "\">Nothing was driven.</text>");

    svg.out += lines.out;

    // --- what is in the way of labels: the lines of the map
    std::vector<XY> ink;
    auto ink_line = [&](const std::vector<Point>& pts) {
        const auto more = sampled(f, pts, 3);
        ink.insert(ink.end(), more.begin(), more.end());
    };
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs) ink_line(l.shape);
    }
    for (const Road& r : d.roads) ink_line(r.shape);
    for (const Trace& t : d.traces) ink_line(t.points);
    for (const OffRoute& o : d.off_route) ink_line(o.fixes);
    auto ink_in = [&](const Box& b) {
        double n = 0;
        for (const XY& p : ink) n += b.holds(p.x, p.y);
        return n;
    };
    std::vector<Box> taken;  // labels and badges placed so far
    auto clashes = [&](const Box& b) {
        double n = 0;
        for (const Box& t : taken) n += t.meets(b);
        return n;
    };

    // --- the close-up of the first off-route episode, in the emptiest corner of the map
    std::optional<Box> detail_box;
    if (!f.empty && !d.off_route.empty()) {
        const OffRoute& o = d.off_route.front();
        Bounds b;
        for (Point p : o.fixes) b.take(p);
        for (const Reroute& r : d.reroutes) {
            if (r.time_ms >= o.time_ms && r.time_ms - o.time_ms < 60000) b.take(r.at);
        }
        const double mid_lat = (b.south + b.north) / 2;
        const double k = std::cos(mid_lat * kRad);
        const double span = std::max({(b.east - b.west) * k * kMetresPerDegree * 1.6,
                                      (b.north - b.south) * kMetresPerDegree * 1.6, kDetailLeastSpanM});
        const Point mid{(b.west + b.east) / 2, mid_lat};
        Bounds area;
        area.take({mid.lng - span / 2 / (k * kMetresPerDegree), mid.lat - span / 2 / kMetresPerDegree});
        area.take({mid.lng + span / 2 / (k * kMetresPerDegree), mid.lat + span / 2 / kMetresPerDegree});
        const double ax0 = f.x({area.west, area.north}), ay0 = f.y({area.west, area.north});
        const double ax1 = f.x({area.east, area.south}), ay1 = f.y({area.east, area.south});
        const Box area_box{ax0, ay0, ax1, ay1};
        // Only worth it when the episode is small on the map.
        if (ax1 - ax0 < kDetailSize * 0.6) {
            const double inset = 8;
            const Box corners[] = {
                {map_box.x0 + inset, map_box.y0 + inset, map_box.x0 + inset + kDetailSize, map_box.y0 + inset + kDetailSize + 18},
                {map_box.x1 - inset - kDetailSize, map_box.y0 + inset + 40, map_box.x1 - inset, map_box.y0 + inset + 58 + kDetailSize},
                {map_box.x0 + inset, map_box.y1 - inset - kDetailSize - 18, map_box.x0 + inset + kDetailSize, map_box.y1 - inset},
                {map_box.x1 - inset - kDetailSize, map_box.y1 - inset - kDetailSize - 18, map_box.x1 - inset, map_box.y1 - inset},
            };
            double least = INFINITY;
            for (const Box& c : corners) {
                if (!c.within(map_box) || c.meets(area_box)) continue;
                double cost = ink_in(c);
                for (const StopMark& s : d.stops) cost += c.holds(f.x(s.at), f.y(s.at)) ? 1000 : 0;
                if (cost < least) {
                    least = cost;
                    detail_box = c;
                }
            }
        }
        if (detail_box) {
            const Box& c = *detail_box;
            const Box view{c.x0, c.y0 + 18, c.x1, c.y1};
            Frame df = fit_bounds(area, view.x0, view.y0, view.x1 - view.x0, view.y1 - view.y0, kDetailLeastSpanM);
            const int zoom = static_cast<int>(std::lround(df.scale / f.scale));
            svg.line("<rect class=\"detail-area\" x=\"" + num(ax0) + "\" y=\"" + num(ay0) + "\" width=\"" +
                     num(ax1 - ax0) + "\" height=\"" + num(ay1 - ay0) + "\"/>");
            svg.line("<g class=\"detail\">");
            svg.line("<clipPath id=\"detail-clip\"><rect x=\"" + num(view.x0) + "\" y=\"" + num(view.y0) +
                     "\" width=\"" + num(view.x1 - view.x0) + "\" height=\"" + num(view.y1 - view.y0) +
                     "\"/></clipPath>");
            svg.line("<rect class=\"detail-frame\" x=\"" + num(c.x0) + "\" y=\"" + num(c.y0) + "\" width=\"" +
                     num(c.x1 - c.x0) + "\" height=\"" + num(c.y1 - c.y0) + "\"/>");
            svg.line("<text class=\"label\" x=\"" + num(c.x0 + 6) + "\" y=\"" + num(c.y0 + 13) + "\">" +
                     escape("Close-up, \xC3\x97" + std::to_string(zoom) + ": off the route at " +
                            clock_text(d.off_route.front().time_ms)) +
                     "</text>");
            svg.line("<g clip-path=\"url(#detail-clip)\">");
            // Only what lies inside the close-up, so that nothing is drawn beyond the map.
            Drive near = d;
            auto inside = [&](Point p) { return view.holds(df.x(p), df.y(p)); };
            near.fixes.erase(std::remove_if(near.fixes.begin(), near.fixes.end(), [&](const Fix& x) { return !inside(x.at); }),
                             near.fixes.end());
            for (Trace& t : near.traces) {
                if (t.estimated)
                    t.points.erase(std::remove_if(t.points.begin(), t.points.end(), [&](Point p) { return !inside(p); }),
                                   t.points.end());
            }
            bool ignored = false;
            draw_lines(svg, df, near, Layers{true}, ignored);
            {
                const Point at = d.off_route.front().fixes.back();
                svg.line("<text class=\"label\" x=\"" + num(df.x(at) + 12) + "\" y=\"" + num(df.y(at) + 18) +
                         "\" fill=\"" + kTrouble + "\">off the route</text>");
            }
            std::vector<Box> stacked;  // badges at one place go up a row each
            for (std::size_t i = 0; i < d.happenings.size(); ++i) {
                const Happening& h = d.happenings[i];
                if (!h.at || !inside(*h.at) || h.time_ms < d.off_route.front().time_ms - 20000 ||
                    h.time_ms > d.off_route.front().time_ms + 30000)
                    continue;
                const double x = df.x(*h.at) + 16;
                double y = df.y(*h.at) - 12;
                for (bool moved = true; moved;) {
                    moved = false;
                    for (const Box& b : stacked) {
                        if (b.meets({x - 10, y - 9, x + 10, y + 9})) {
                            y = b.y0 - 10;
                            moved = true;
                        }
                    }
                }
                stacked.push_back({x - 10, y - 9, x + 10, y + 9});
                svg.line(badge(x, y, std::to_string(i + 1), h.kind, "badge d", ""));
            }
            svg.line("</g></g>");
            taken.push_back(c);
            taken.push_back(area_box);
        }
    }

    // --- street names along their longest straight piece, tunnels named beside theirs
    if (!f.empty) {
        struct Piece {
            Point a, b;
            double length = 0;
        };
        std::vector<std::pair<std::string, Piece>> streets;
        // The longest nearly straight run of a shape's points from `begin` to `end`.
        auto longest_run = [&](const std::string& name, const std::vector<Point>& shape, std::size_t begin,
                               std::size_t end) {
            end = std::min(end, shape.size() - 1);
            for (std::size_t i = begin; i < end;) {
                const double heading = std::atan2(f.y(shape[i + 1]) - f.y(shape[i]), f.x(shape[i + 1]) - f.x(shape[i]));
                std::size_t j = i + 1;
                while (j < end) {
                    const double next = std::atan2(f.y(shape[j + 1]) - f.y(shape[j]), f.x(shape[j + 1]) - f.x(shape[j]));
                    double turn = std::fabs(next - heading);
                    if (turn > M_PI) turn = 2 * M_PI - turn;
                    if (turn > 8 * kRad) break;
                    ++j;
                }
                const Piece p{shape[i], shape[j], std::hypot(f.x(shape[j]) - f.x(shape[i]), f.y(shape[j]) - f.y(shape[i]))};
                auto it = std::find_if(streets.begin(), streets.end(), [&](const auto& s) { return s.first == name; });
                if (it == streets.end()) streets.emplace_back(name, p);
                else if (p.length > it->second.length) it->second = p;
                i = j;
            }
        };
        for (const RouteLine& r : d.routes) {
            for (const LegLine& l : r.legs) {
                for (const Street& st : l.streets) {
                    if (l.shape.size() >= 2) longest_run(st.name, l.shape, st.begin, st.end);
                }
            }
        }
        for (const Road& r : d.roads) {
            if (!r.name.empty() && r.shape.size() >= 2) longest_run(r.name, r.shape, 0, r.shape.size() - 1);
        }
        auto place_along = [&](const std::string& text, const Piece& p, const char* cls, double size) {
            const double w = text_width(text, size);
            if (p.length < w + 16) return;
            double x0 = f.x(p.a), y0 = f.y(p.a), x1 = f.x(p.b), y1 = f.y(p.b);
            if (x1 < x0 || (x1 == x0 && y1 < y0)) {
                std::swap(x0, x1);
                std::swap(y0, y1);
            }
            double angle = std::atan2(y1 - y0, x1 - x0) / kRad;
            const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
            const double nx = -(y1 - y0) / p.length, ny = (x1 - x0) / p.length;  // a normal of the piece
            const double cx = std::fabs(std::cos(angle * kRad)), sy = std::fabs(std::sin(angle * kRad));
            const double bw = w * cx + size * sy, bh = w * sy + size * cx;
            const Box* best = nullptr;
            Box choice{};
            double least = INFINITY, bx = 0, by = 0;
            for (double side : {-11.0, 11.0}) {
                const double px = mx + nx * side, py = my + ny * side;
                const Box b{px - bw / 2, py - bh / 2, px + bw / 2, py + bh / 2};
                const double cost = clashes(b) * 1000 + ink_in(b) + (b.within(map_box) ? 0 : 1e5);
                if (cost < least) {
                    least = cost;
                    choice = b;
                    best = &choice;
                    bx = px;
                    by = py;
                }
            }
            if (!best || least >= 1000) return;
            taken.push_back(choice);
            svg.line("<text class=\"" + std::string(cls) + "\" x=\"" + num(bx) + "\" y=\"" + num(by + size * 0.35) +
                     "\" text-anchor=\"middle\" transform=\"rotate(" + num(angle) + " " + num(bx) + " " + num(by) +
                     ")\">" + escape(text) + "</text>");
        };
        std::set<std::string> named_tunnels;
        for (const RouteLine& r : d.routes) {
            for (const LegLine& l : r.legs) {
                for (const auto& [b, e] : l.tunnels) {
                    if (b + 1 >= l.shape.size()) continue;
                    const Piece p{l.shape[b], l.shape[std::min(std::max(e, b + 1), l.shape.size() - 1)], 0};
                    Piece q = p;
                    q.length = std::hypot(f.x(q.b) - f.x(q.a), f.y(q.b) - f.y(q.a));
                    const std::string key = f.xy(q.a) + f.xy(q.b);
                    if (!named_tunnels.insert(key).second) continue;
                    place_along("Tunnel, no GPS", q, "tunnel-label", 11);
                }
            }
        }
        for (const auto& [name, piece] : streets) place_along(name, piece, "street", 11);
    }

    if (d.start)
        svg.line("<rect class=\"start\" x=\"" + num(f.x(*d.start) - 6) + "\" y=\"" + num(f.y(*d.start) - 6) +
                 "\" width=\"12\" height=\"12\">" + title("Start") + "</rect>");

    // --- stops: the place, its arrival circle to scale, its number and name
    for (std::size_t k = 0; k < d.stops.size(); ++k) {
        const StopMark& s = d.stops[k];
        const double x = f.x(s.at);
        const double y = f.y(s.at);
        const char* colour = leg_colour(k);
        const bool arrived = s.arrived_ms.has_value();
        const std::string number = std::to_string(s.number);
        const std::string name = shorten(s.name, 40);
        const double r = std::max(s.arrive_m.value_or(d.arrive_m) * f.scale, 2.0);
        const double w = text_width(name, 12);
        const double out = std::max(r, 8.0) + 4;
        struct Place {
            double x, y;
            const char* anchor;
            Box box;
        };
        const Place places[] = {
            {x + out, y + 4, "", {x + out - 2, y - 8, x + out + 2 + w, y + 6}},
            {x - out, y + 4, " text-anchor=\"end\"", {x - out - 2 - w, y - 8, x - out + 2, y + 6}},
            {x, y - out - 3, " text-anchor=\"middle\"", {x - w / 2 - 2, y - out - 15, x + w / 2 + 2, y - out}},
            {x, y + out + 12, " text-anchor=\"middle\"", {x - w / 2 - 2, y + out, x + w / 2 + 2, y + out + 15}},
        };
        const Place* best = &places[0];
        double least = INFINITY;
        for (const Place& p : places) {
            double cost = ink_in(p.box) + clashes(p.box) * 500;
            if (!p.box.within(map_box)) cost += 1000;
            if (cost < least) {
                least = cost;
                best = &p;
            }
        }
        taken.push_back(best->box);
        taken.push_back({x - out, y - out, x + out, y + out});
        svg.line("<g class=\"stop\">" +
                 title("Stop " + number + ": " + s.name +
                       (arrived ? ", arrived at " + clock_text(*s.arrived_ms) : std::string(", not reached")) +
                       "; arrival circle " + length_text(s.arrive_m.value_or(d.arrive_m))) +
                 "<circle class=\"arrival\" cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(r) + "\" fill=\"" +
                 colour + "\" fill-opacity=\".15\" stroke=\"" + colour + "\"/><circle cx=\"" + num(x) + "\" cy=\"" +
                 num(y) + "\" r=\"6.5\" fill=\"" + (arrived ? colour : "#fff") + "\" stroke=\"" + colour +
                 "\" stroke-width=\"1.5\"/><text class=\"number\" x=\"" + num(x) + "\" y=\"" + num(y + 3.2) +
                 "\" fill=\"" + (arrived ? "#fff" : colour) + "\">" + escape(number) + "</text><text class=\"label\" x=\"" +
                 num(best->x) + "\" y=\"" + num(best->y) + "\"" + best->anchor + ">" + escape(name) + "</text></g>");
    }

    // --- numbered badges: what happened where, by the numbers of the list
    if (!f.empty) {
        std::vector<Group> groups;
        for (std::size_t i = 0; i < d.happenings.size(); ++i) {
            const Happening& h = d.happenings[i];
            if (!h.at) continue;
            if (!groups.empty() && groups.back().last + 1 == i &&
                std::hypot(f.x(groups.back().at) - f.x(*h.at), f.y(groups.back().at) - f.y(*h.at)) < 8) {
                groups.back().last = i;
                continue;
            }
            groups.push_back({i, i, *h.at});
        }
        svg.line("<g class=\"badges\">");
        for (const Group& g : groups) {
            const double px = f.x(g.at), py = f.y(g.at);
            const std::string label = g.label();
            const double w = std::max(17.0, text_width(label, 10) + 8);
            double least = INFINITY;
            double bx = px, by = py;
            for (double dist : {16.0, 26.0, 38.0, 52.0}) {
                for (int k = 0; k < 12; ++k) {
                    const double a = k * M_PI / 6;
                    const double cx = px + std::cos(a) * (dist + w / 2 - 8), cy = py + std::sin(a) * dist;
                    const Box b{cx - w / 2 - 1, cy - 9, cx + w / 2 + 1, cy + 9};
                    const double cost = clashes(b) * 1000 + ink_in(b) * 2 + dist + (b.within(map_box) ? 0 : 1e5);
                    if (cost < least) {
                        least = cost;
                        bx = cx;
                        by = cy;
                    }
                }
            }
            taken.push_back({bx - w / 2 - 1, by - 9, bx + w / 2 + 1, by + 9});
            std::string tip;
            for (std::size_t i = g.first; i <= g.last; ++i)
                tip += (tip.empty() ? "" : "\n") + std::to_string(i + 1) + ". " + clock_text(d.happenings[i].time_ms) + " " +
                       d.happenings[i].text;
            svg.line("<path class=\"leader\" d=\"M" + num(px) + "," + num(py) + "L" + num(bx) + "," + num(by) + "\"/>");
            svg.line(badge(bx, by, label, d.happenings[g.first].kind, "badge", tip));
        }
        svg.line("</g>");
    }

    // North arrow in the frame's top right corner.
    {
        const double x = kMapRight - 20;
        const double y = map_top + 10;
        svg.line("<g class=\"north\"><path d=\"M" + num(x) + "," + num(y) + "l6,16 -6,-4 -6,4z\" fill=\"#222\"/><text x=\"" +
                 num(x) + "\" y=\"" + num(y + 30) + "\" text-anchor=\"middle\">N</text></g>");
    }

    // Scale bar: the longest round length that fits a quarter of the frame.
    if (!f.empty) {
        const double most_m = (kMapWidth - 2 * kPad) / 4 / f.scale;
        double len = 1;
        for (double decade = 1; decade <= 1e7; decade *= 10) {
            for (double m : {1.0, 2.0, 5.0}) {
                if (m * decade <= most_m) len = m * decade;
            }
        }
        const double px = len * f.scale;
        const double x = kMapLeft + 4;
        const double y = map_top + map_height + 26;
        char label[32];
        if (len >= 1000) std::snprintf(label, sizeof label, "%g km", len / 1000);
        else std::snprintf(label, sizeof label, "%g m", len);
        svg.line("<g class=\"scale\"><path d=\"M" + num(x) + "," + num(y - 6) + "v6h" + num(px) + "v-6\" fill=\"none\" " +
                 "stroke=\"#222\" stroke-width=\"1.5\"/><text x=\"" + num(x + px + 8) + "\" y=\"" + num(y + 1) + "\">" +
                 label + "</text></g>");
    }

    // --- the panel beside the map: what was said and done, then the key
    svg.line("<g class=\"legend\">");
    svg.line("<rect x=\"" + num(kPanelLeft) + "\" y=\"" + num(list_top) + "\" width=\"" + num(kPanelWidth) +
             "\" height=\"" + num(panel_height) + "\" fill=\"#fff\" stroke=\"#c8c8c0\"/>");
    svg.line("<text class=\"head\" x=\"" + num(kPanelLeft + 12) + "\" y=\"" + num(list_top + 22) +
             "\">What was said and done</text>");
    {
        double y = list_top + 34;
        if (entries.empty())
            svg.line("<text class=\"time\" x=\"" + num(kPanelLeft + 12) + "\" y=\"" + num(y + 12) + "\">Nothing.</text>");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Happening& h = d.happenings[i];
            const char* cls = h.kind == Happening::Kind::Said ? "announcement" : "happening";
            svg.line("<g class=\"" + std::string(cls) + "\">" + title(clock_text(h.time_ms) + " " + h.text) +
                     badge(kPanelLeft + 22, y + 8, std::to_string(i + 1), h.kind, "badge", "") +
                     "<text class=\"time\" x=\"" + num(kPanelLeft + 36) + "\" y=\"" + num(y + 12) + "\">" +
                     clock_text(h.time_ms) + "</text>");
            for (std::size_t l = 0; l < entries[i].size(); ++l)
                svg.line("<text x=\"" + num(kListTextLeft) + "\" y=\"" + num(y + 12 + kListRow * static_cast<double>(l)) +
                         "\">" + escape(entries[i][l]) + "</text>");
            svg.line("</g>");
            y += kListRow * static_cast<double>(entries[i].size()) + 3;
        }
    }
    svg.line("</g>");
    if (!key.empty()) {
        svg.line("<g class=\"key-panel\">");
        svg.line("<rect x=\"" + num(kMapLeft) + "\" y=\"" + num(key_top) + "\" width=\"" + num(kMapWidth) +
                 "\" height=\"" + num(key_height) + "\" fill=\"#fff\" stroke=\"#c8c8c0\"/>");
        svg.line("<text class=\"head\" x=\"" + num(kMapLeft + 12) + "\" y=\"" + num(key_top + 20) + "\">Key</text>");
        for (std::size_t i = 0; i < key.size(); ++i) {
            const double column = i < key_rows ? 0 : kMapWidth / 2;
            const double y = key_top + 30 + kKeyRow * static_cast<double>(i % key_rows) + kKeyRow / 2;
            key[i].sample(svg, kMapLeft + 8 + column, y);
            svg.line("<text x=\"" + num(kMapLeft + 54 + column) + "\" y=\"" + num(y + 4) + "\">" +
                     escape(shorten(key[i].label, 44)) + "</text>");
        }
        svg.line("</g>");
    }

    // --- speed against the limit along the drive's time
    if (any_speed) {
        const double left = kMargin + 44, right = kWidth - kMargin - 10;
        const double top = strip_top + 26, bottom = strip_top + strip_height - 24;
        const double end = std::max<double>(static_cast<double>(d.end_ms), 1000);
        double most = 30;
        for (const SpeedSample& s : d.speeds) {
            if (s.speed_kph) most = std::max(most, *s.speed_kph);
            if (s.limit_kph) most = std::max(most, *s.limit_kph);
        }
        most = std::ceil(most * 1.1 / 10) * 10;
        auto tx = [&](double ms) { return left + (right - left) * std::clamp(ms / end, 0.0, 1.0); };
        auto vy = [&](double kph) { return bottom - (bottom - top) * std::clamp(kph / most, 0.0, 1.0); };
        svg.line("<g class=\"strip\">");
        svg.line("<rect x=\"" + num(kMargin) + "\" y=\"" + num(strip_top) + "\" width=\"" + num(kWidth - 2 * kMargin) +
                 "\" height=\"" + num(strip_height) + "\" fill=\"#fff\" stroke=\"#c8c8c0\"/>");
        svg.line("<text class=\"head\" x=\"" + num(kMargin + 10) + "\" y=\"" + num(strip_top + 18) +
                 "\">Speed against the limit, km/h, along the drive's time</text>");
        // Stretches without GPS and with a speeding warning, behind the lines.
        for (std::size_t i = 0; i < d.speeds.size();) {
            if (!d.speeds[i].estimated) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j + 1 < d.speeds.size() && d.speeds[j + 1].estimated) ++j;
            const double x0 = tx(static_cast<double>(d.speeds[i].time_ms)), x1 = tx(static_cast<double>(d.speeds[j].time_ms));
            svg.line("<rect x=\"" + num(x0) + "\" y=\"" + num(top) + "\" width=\"" + num(std::max(x1 - x0, 1.0)) +
                     "\" height=\"" + num(bottom - top) + "\" fill=\"" + kNoGps + "\" fill-opacity=\".15\">" +
                     title("No GPS from " + clock_text(d.speeds[i].time_ms) + " to " + clock_text(d.speeds[j].time_ms)) + "</rect>");
            svg.line("<text x=\"" + num((x0 + x1) / 2) + "\" y=\"" + num(top + 12) + "\" text-anchor=\"middle\" fill=\"" +
                     kNoGps + "\">no GPS</text>");
            i = j + 1;
        }
        for (const auto& [from, to] : d.speeding) {
            const double x0 = tx(static_cast<double>(from)), x1 = tx(static_cast<double>(to));
            svg.line("<rect x=\"" + num(x0) + "\" y=\"" + num(top) + "\" width=\"" + num(std::max(x1 - x0, 1.0)) +
                     "\" height=\"" + num(bottom - top) + "\" fill=\"" + kTrouble + "\" fill-opacity=\".15\">" +
                     title("Speeding warning from " + clock_text(from) + " to " + clock_text(to)) + "</rect>");
            svg.line("<text x=\"" + num((x0 + x1) / 2) + "\" y=\"" + num(top + 12) + "\" text-anchor=\"middle\" fill=\"" +
                     kTrouble + "\">speeding</text>");
        }
        // Axes: a line every 10 or 20 km/h, a tick every minute or more.
        const double step_kph = most > 80 ? 20 : 10;
        for (double v = 0; v <= most + 0.1; v += step_kph) {
            svg.line("<path d=\"M" + num(left) + "," + num(vy(v)) + "H" + num(right) +
                     "\" stroke=\"#e4e4de\" stroke-width=\"1\"/><text x=\"" + num(left - 6) + "\" y=\"" + num(vy(v) + 4) +
                     "\" text-anchor=\"end\">" + num(v) + "</text>");
        }
        double tick_min = 1;
        while (end / 60000 / tick_min > 16) tick_min *= 2;
        for (double m = 0; m * 60000 <= end + 1; m += tick_min) {
            const double x = tx(m * 60000);
            svg.line("<path d=\"M" + num(x) + "," + num(bottom) + "v4\" stroke=\"#444\"/><text x=\"" + num(x) + "\" y=\"" +
                     num(bottom + 16) + "\" text-anchor=\"middle\">" + clock_text(static_cast<std::int64_t>(m * 60000)) +
                     "</text>");
        }
        // The limit as steps, the speed as a line broken where there was no fix.
        std::string limit, speed;
        std::optional<double> last_limit;
        std::int64_t last_speed_t = -1;
        for (const SpeedSample& s : d.speeds) {
            const double x = tx(static_cast<double>(s.time_ms));
            if (s.limit_kph) {
                if (last_limit && limit.size()) limit += "H" + num(x) + "V" + num(vy(*s.limit_kph));
                else limit += "M" + num(x) + "," + num(vy(*s.limit_kph));
                last_limit = s.limit_kph;
            } else if (last_limit) {
                limit += "H" + num(x);
                last_limit.reset();
            }
            if (s.speed_kph) {
                const bool joined = last_speed_t >= 0 && s.time_ms - last_speed_t <= 3000;
                speed += (joined ? "L" : "M") + num(x) + "," + num(vy(*s.speed_kph));
                last_speed_t = s.time_ms;
            }
        }
        if (!limit.empty()) svg.line("<path class=\"limit\" d=\"" + limit + "\"/>");
        if (!speed.empty()) svg.line("<path class=\"speed\" d=\"" + speed + "\"/>");
        // Arrivals at the stops, by their numbers.
        for (std::size_t k = 0; k < d.stops.size(); ++k) {
            const StopMark& s = d.stops[k];
            if (!s.arrived_ms) continue;
            const double x = tx(static_cast<double>(*s.arrived_ms));
            svg.line("<path d=\"M" + num(x) + "," + num(top) + "V" + num(bottom) + "\" stroke=\"" + leg_colour(k) +
                     "\" stroke-width=\"1.2\" stroke-dasharray=\"3 2\"/><circle cx=\"" + num(x) + "\" cy=\"" + num(top) +
                     "\" r=\"7.5\" fill=\"" + leg_colour(k) + "\"/><text x=\"" + num(x) + "\" y=\"" + num(top + 3.8) +
                     "\" text-anchor=\"middle\" fill=\"#fff\" font-size=\"10\" font-weight=\"bold\">" +
                     escape(std::to_string(s.number)) + "</text>");
        }
        // Key of the strip, top right.
        const double kx = right - 250, ky = strip_top + 14;
        svg.line("<path class=\"speed key\" d=\"M" + num(kx) + "," + num(ky) + "h24\"/><text x=\"" + num(kx + 30) + "\" y=\"" +
                 num(ky + 4) + "\">speed of the fixes</text><path class=\"limit key\" d=\"M" + num(kx + 140) + "," + num(ky) +
                 "h24\"/><text x=\"" + num(kx + 170) + "\" y=\"" + num(ky + 4) + "\">speed limit</text>");
        svg.line("</g>");
    }

    svg.line("</svg>");
    return std::move(svg.out);
}

}  // namespace vesk::picture
