/*
 * Draws a Drive as one self-contained SVG picture: a map frame on the left and a legend panel on
 * the right. fit() takes the bounding box of what will be drawn and turns it into a flat north-up
 * projection that every later coordinate goes through. draw_svg() first builds the legend entries
 * and summary notes, because their count decides the picture's height, and only then writes the
 * document. It writes layers in a fixed order, so later ones cover earlier ones: roads, given-up
 * route parts, driven legs, off-route marks, fixes, traces, reroutes, announcements, start, stops,
 * north arrow, scale bar, legend. All text goes through escape() and all numbers through num().
 */
#include "picture/drive_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

namespace vesk::picture {

namespace {

constexpr double kRad = 0.017453292519943295;
// Mean Earth radius in metres times radians per degree: about 111195 m per degree of latitude.
constexpr double kMetresPerDegree = kRad * 6371008.8;

// Layout, in picture units (pixels at the natural size).
constexpr double kWidth = 1000;
// The map frame runs from x 16 to 650. After kPad on both sides this leaves an inner width of 566
// for the drawing.
constexpr double kMapLeft = 16;
constexpr double kMapRight = 650;
constexpr double kTop = 16;
constexpr double kPad = 34;           // inside the map frame, room for markers and labels
// This gives an inner height of at most 692. The frame keeps the drive's aspect ratio, so it is
// often shorter.
constexpr double kMostMapHeight = 760;
constexpr double kBelowMap = 50;      // the scale bar's strip
constexpr double kPanelLeft = 666;
constexpr double kPanelRight = 986;
constexpr double kRow = 24;           // one legend entry
constexpr double kKeyText = 12.5;     // size of the legend's texts
constexpr double kKeyTextLeft = kPanelLeft + 58;
// fit() widens either span to at least this many metres, so a single point or a short drive is not
// blown up to fill the frame.
constexpr double kLeastSpanM = 200;   // a drive that hardly moved is still shown at a sane scale

// Legs are told apart by the stop they lead to; no red or orange, which mark trouble.
constexpr const char* kLegColours[] = {"#1f5fbf", "#2e9e44", "#8a3ab9", "#b07a00", "#0f8f9a", "#c2398a", "#6b4f2a"};
// Seven colours; leg_colour() wraps stop indices around this count.
constexpr std::size_t kLegColourCount = sizeof kLegColours / sizeof kLegColours[0];

// Legend samples reuse these classes with an extra "key" class, so the legend looks exactly like
// the map.
const char kStyle[] =
    ".frame{fill:#f8f8f5;stroke:#c8c8c0}"
    ".road{fill:none;stroke:#9a9a9a;stroke-width:7;stroke-opacity:.45;stroke-linecap:round;stroke-linejoin:round}"
    ".route{fill:none;stroke-width:5;stroke-opacity:.8;stroke-linecap:round;stroke-linejoin:round}"
    // Wide and faint under the routes, so that it shows beside a new route that follows it.
    ".replaced{fill:none;stroke-width:12;stroke-opacity:.3;stroke-dasharray:9 6}"
    ".offroute{fill:none;stroke:#d62728}"
    ".offroute polyline{stroke-width:11;stroke-opacity:.45;stroke-linecap:round;stroke-linejoin:round}"
    ".offroute path{stroke-width:3;stroke-linecap:round}"
    ".fix{fill:#555;fill-opacity:.55}"
    ".snapped{fill:none;stroke:#111;stroke-width:1.3;stroke-linejoin:round;stroke-linecap:round}"
    ".estimated-path{fill:none;stroke:#e67e00;stroke-width:2;stroke-dasharray:4 3}"
    ".estimated{fill:#fff;stroke:#e67e00;stroke-width:1.6}"
    ".reroute{fill:none;stroke:#d62728;stroke-width:2.5}"
    ".announcement{fill:#f5c400;stroke:#5a4500;stroke-width:1;stroke-linejoin:round}"
    ".start{fill:#fff;stroke:#111;stroke-width:2}"
    ".stop circle{stroke-width:2.5}"
    ".stop .number{font-size:11px;font-weight:bold;text-anchor:middle}"
    ".label{font-size:12px;fill:#222;paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}"
    ".legend text{font-size:12.5px;fill:#222}"  // kKeyText
    ".legend .head{font-size:15px;font-weight:bold}"
    ".legend .note{font-size:12px;fill:#555}"
    ".scale text,.north text{font-size:12px;fill:#222}";

// A number with one decimal, without a needless ".0" and never "-0".
std::string num(double v) {
    // NaN and infinities become 0, so no attribute ever reads "nan" or "inf".
    if (!std::isfinite(v)) v = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    // Trims "12.0" to "12". For -0.04, "%.1f" gives "-0.0", which this step trims to "-0" and the
    // next step turns into "0".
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
        // In the ASCII range, the five markup characters become entities and control bytes below
        // 0x20, tab and newline included, become spaces, since XML 1.0 forbids most of them.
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
        // The lead byte gives the sequence length: F0–F4 gives 4, E0–EF gives 3, C2–DF gives 2.
        // Continuation bytes and C0/C1 give 0. F5–FF first land on 3 but are zeroed on the next
        // line.
        std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        // A sequence that would run past the end of the input is also refused.
        if (n == 0 || c > 0xF4 || i + n > in.size()) n = 0;
        // Keeps the payload bits of the lead byte. For "é" (C3 A9) this is 0x03, and the loop then
        // gives (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + k]);
            // Every following byte must have the form 10xxxxxx, or the whole sequence is refused.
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
            // Writes U+FFFD and skips only the bad lead byte, so the bytes after it are examined
            // again on their own.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// The number with the singular or plural noun: "1 stop", "0 stops", "3 stops".
std::string count(std::size_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

// Minutes and seconds with no hour wrap, and negative times shown as 0. For example, 3725000 ms is
// 3725 s, shown as "62:05".
std::string clock(std::int64_t ms) {
    const long long s = std::max<long long>(ms, 0) / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", s / 60, s % 60);
    return buf;
}

std::string length_text(double m) {
    char buf[48];
    if (!std::isfinite(m)) return "?";
    if (m >= 1000) std::snprintf(buf, sizeof buf, "%.2f km", m / 1000);
    else std::snprintf(buf, sizeof buf, "%.0f m", m);
    return buf;
}

// Roughly how wide a text is drawn, for keeping labels inside the frame.
double text_width(std::string_view s, double size) {
    // Counts code points by skipping UTF-8 continuation bytes. Each one is taken as 0.56 of the
    // font size wide.
    std::size_t chars = 0;
    for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return static_cast<double>(chars) * size * 0.56;
}

// The legend's texts are cut to what fits its panel.
constexpr std::size_t kKeyChars = static_cast<std::size_t>((kPanelRight - kKeyTextLeft - 8) / (kKeyText * 0.56));

// Keeps at most `most` code points. When cutting, it cuts at the byte where the next code point
// starts, so a multi-byte character is never split, then adds "…". The legend passes kKeyChars,
// which is (986 − 724 − 8) / 7, about 36.
std::string shorten(const std::string& s, std::size_t most) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (++chars > most) return s.substr(0, i) + "\xE2\x80\xA6";
    }
    return s;
}

// A leg with no stop takes the first colour. Stop index 8 takes colour 8 % 7 = 1, the same as stop
// 1.
const char* leg_colour(std::optional<std::size_t> stop) { return kLegColours[stop.value_or(0) % kLegColourCount]; }

// Flat projection around the middle latitude, north up, fitted to the frame.
struct Frame {
    double west = 0;
    double north = 0;
    // The cosine of the middle latitude, which shrinks longitude degrees to true east–west metres.
    // At latitude 60 it is 0.5.
    double k = 1;      // metres east per degree, as a share of metres north per degree
    double scale = 1;  // picture units per metre
    double left = 0;
    double top = 0;
    double height = 0;  // of the map frame
    bool empty = true;

    // x grows eastwards from the west edge and y grows downwards from the north edge, both in
    // metres times scale.
    double x(Point p) const { return left + (p.lng - west) * k * kMetresPerDegree * scale; }
    double y(Point p) const { return top + (north - p.lat) * kMetresPerDegree * scale; }
    std::string xy(Point p) const { return num(x(p)) + "," + num(y(p)); }
};

// Takes the bounding box of the start, stops, route legs, roads, fixes and traces.
Frame fit(const Drive& d) {
    double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
    auto take = [&](Point p) {
        west = std::min(west, p.lng);
        east = std::max(east, p.lng);
        south = std::min(south, p.lat);
        north = std::max(north, p.lat);
    };
    if (d.start) take(*d.start);
    for (const StopMark& s : d.stops) take(s.at);
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs) std::for_each(l.shape.begin(), l.shape.end(), take);
    }
    for (const Road& r : d.roads) std::for_each(r.shape.begin(), r.shape.end(), take);
    for (const Fix& f : d.fixes) take(f.at);
    for (const Trace& t : d.traces) std::for_each(t.points.begin(), t.points.end(), take);

    Frame f;
    const double inner_w = kMapRight - kMapLeft - 2 * kPad;
    const double inner_h = kMostMapHeight - 2 * kPad;
    // With no points, west is still +inf and east is −inf. The frame stays empty and gets a fixed
    // height of 68 + 346 = 414.
    if (!(west <= east)) {  // nothing at all to draw
        f.height = 2 * kPad + inner_h / 2;
        return f;
    }
    f.k = std::cos((south + north) / 2 * kRad);
    double span_x = (east - west) * f.k * kMetresPerDegree;
    double span_y = (north - south) * kMetresPerDegree;
    // Widens by moving only the west edge, by half the shortfall. x is measured from west and the
    // span is centred below, so the points end up in the middle. For one lone point, west moves
    // 100 m west.
    if (span_x < kLeastSpanM) {
        west -= (kLeastSpanM - span_x) / 2 / (f.k * kMetresPerDegree);
        span_x = kLeastSpanM;
    }
    if (span_y < kLeastSpanM) {
        // Likewise, north moves up by half the shortfall. south is not needed after this, because
        // the frame's height comes from span_y.
        north += (kLeastSpanM - span_y) / 2 / kMetresPerDegree;
        span_y = kLeastSpanM;
    }
    f.empty = false;
    f.west = west;
    f.north = north;
    // The tighter dimension sets the scale. For spans of 2000 m by 1000 m: min(566/2000, 692/1000)
    // = 0.283, and the frame height is 1000 × 0.283 + 68 = 351.
    f.scale = std::min(inner_w / span_x, inner_h / span_y);
    // Centres the drawing horizontally in the frame. Vertically, the frame is cut to fit instead.
    f.left = kMapLeft + kPad + (inner_w - span_x * f.scale) / 2;
    f.top = kTop + kPad;
    f.height = span_y * f.scale + 2 * kPad;
    return f;
}

// Collects the document text line by line in out. draw_svg moves it out when done.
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
            // Compares the formatted text, so only neighbouring points that round to the same 0.1
            // unit are dropped. Repeats that are not neighbours stay.
            if (xy == last) return;
            if (!s.empty()) s += ' ';
            s += xy;
            last = std::move(xy);
        };
        // A trace's joined_from comes first, so it meets the trace before it without a gap.
        if (first) add(*first);
        for (Point p : pts) add(p);
        // A single point is drawn as a dot by the line's round caps.
        if (!s.empty() && s == last) s += ' ' + last;
        return s;
    }
};

std::string title(const std::string& text) { return "<title>" + escape(text) + "</title>"; }

// A leg with no stop, or a stop index outside d.stops, gets the generic wording.
std::string stop_label(const Drive& d, std::optional<std::size_t> stop) {
    if (!stop || *stop >= d.stops.size()) return "the end of the leg";
    const StopMark& s = d.stops[*stop];
    return "stop " + std::to_string(s.number) + " (" + s.name + ")";
}

// A small speaker shape about 8 units wide and 12 tall, with its box at x − 5, y − 2.5.
std::string speaker(double x, double y) {
    return "M" + num(x - 5) + "," + num(y - 2.5) + "h3l5-3.5v12l-5-3.5h-3z";
}

// A diamond with its corners r away from (x, y), starting at the top corner.
std::string diamond(double x, double y, double r) {
    return "M" + num(x) + "," + num(y - r) + "l" + num(r) + "," + num(r) + " " + num(-r) + "," + num(r) + " " +
           num(-r) + "," + num(-r) + "z";
}

// Two diagonals of a 2r square centred on (x, y).
std::string cross(double x, double y, double r) {
    return "M" + num(x - r) + "," + num(y - r) + "l" + num(2 * r) + "," + num(2 * r) + "M" + num(x - r) + "," +
           num(y + r) + "l" + num(2 * r) + "," + num(-2 * r);
}

// The driven and the given-up part of a replaced route's leg (of two points or more) at the cut.
void split(const LegLine& leg, const RouteLine& r, std::vector<Point>& driven, std::vector<Point>& rest) {
    // Callers call this only with at least two shape points and cut_seg set. seg is clamped to the
    // last segment. For 4 points and cut_seg 5: seg is 2, driven is p0 p1 p2 cut, and rest is cut
    // p3.
    const std::size_t seg = std::min(*r.cut_seg, leg.shape.size() - 2);
    driven.assign(leg.shape.begin(), leg.shape.begin() + static_cast<std::ptrdiff_t>(seg + 1));
    driven.push_back(r.cut);
    rest.assign(1, r.cut);
    rest.insert(rest.end(), leg.shape.begin() + static_cast<std::ptrdiff_t>(seg + 1), leg.shape.end());
}

struct Box {
    double x0, y0, x1, y1;
    // holds counts the edges as inside. meets needs a true overlap, so boxes that only touch do
    // not meet.
    bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

struct LegendEntry {
    std::string label;
    // The function draws the legend's sample picture at the x and y it is given.
    std::function<void(Svg&, double x, double y)> sample;  // drawn in a 40 x 16 box centred on y
};

}  // namespace

// The legend and notes are built before any output, because their count sets the height written in
// the root element.
std::string draw_svg(const Drive& d) {
    const Frame f = fit(d);
    Svg svg;

    // --- what the legend will hold, which also sizes the picture
    std::vector<std::size_t> leg_stops;  // stops whose legs are drawn, in trip order
    std::size_t unnamed_legs = 0;
    bool any_replaced = false;
    for (const RouteLine& r : d.routes) {
        any_replaced = any_replaced || r.replaced;
        for (const LegLine& l : r.legs) {
            if (l.stop) leg_stops.push_back(*l.stop);
            else ++unnamed_legs;
        }
    }
    // Sorted and without duplicates, so each stop is listed once, in stop index order, however
    // many routes lead to it.
    std::sort(leg_stops.begin(), leg_stops.end());
    leg_stops.erase(std::unique(leg_stops.begin(), leg_stops.end()), leg_stops.end());
    std::size_t estimated = 0;
    bool any_estimated = false, any_measured = false;
    for (const Trace& t : d.traces) {
        // Counts the points of estimated traces, for the fixes note.
        if (t.estimated) estimated += t.points.size();
        any_estimated = any_estimated || t.estimated;
        any_measured = any_measured || !t.estimated;
    }

    std::vector<LegendEntry> legend;
    // Makes a sample: a 36-unit horizontal stroke in a route class. A null colour leaves the
    // stroke to the CSS class.
    auto stroke_sample = [](const char* cls, const char* colour) {
        return [cls, colour](Svg& s, double x, double y) {
            s.line(std::string("<path class=\"") + cls + " key\"" +
                   (colour ? std::string(" stroke=\"") + colour + "\"" : std::string()) + " d=\"M" + num(x + 2) + "," +
                   num(y) + "h36\"/>");
        };
    };
    // Up to six colour entries are listed one by one. Beyond that, one entry shows the first three
    // colours, so the panel stays short.
    if (leg_stops.size() + (unnamed_legs ? 1 : 0) <= 6) {
        for (std::size_t k : leg_stops)
            legend.push_back({"To stop " + std::to_string(d.stops[k].number) + ": " + d.stops[k].name,
                              stroke_sample("route", leg_colour(k))});
        if (unnamed_legs) legend.push_back({"Leg to no known stop", stroke_sample("route", leg_colour(std::nullopt))});
    } else {
        legend.push_back({"Route legs, a colour per stop", [](Svg& s, double x, double y) {
                              for (int i = 0; i < 3; ++i)
                                  s.line(std::string("<path class=\"route key\" stroke=\"") + kLegColours[i] +
                                         "\" d=\"M" + num(x + 2 + 12 * i) + "," + num(y) + "h12\"/>");
                          }});
    }
    if (any_replaced) legend.push_back({"Replaced route, not driven", stroke_sample("replaced", "#555")});
    if (!d.roads.empty()) legend.push_back({"Free-drive road", stroke_sample("road", nullptr)});
    if (!d.fixes.empty())
        legend.push_back({"Position fix from the host", [](Svg& s, double x, double y) {
                              for (int i = 0; i < 4; ++i)
                                  s.line("<circle class=\"fix key\" cx=\"" + num(x + 6 + 9 * i) + "\" cy=\"" + num(y) +
                                         "\" r=\"1.8\"/>");
                          }});
    if (any_measured) legend.push_back({"Position the engine placed", stroke_sample("snapped", nullptr)});
    if (any_estimated)
        legend.push_back({"Position estimated, no fix", [](Svg& s, double x, double y) {
                              s.line("<path class=\"estimated-path key\" d=\"M" + num(x + 2) + "," + num(y) + "h36\"/>");
                              for (int i = 0; i < 3; ++i)
                                  s.line("<circle class=\"estimated key\" cx=\"" + num(x + 6 + 14 * i) + "\" cy=\"" +
                                         num(y) + "\" r=\"3\"/>");
                          }});
    if (!d.off_route.empty())
        legend.push_back({"Off the route", [](Svg& s, double x, double y) {
                              s.line("<g class=\"offroute key\"><polyline points=\"" + num(x + 6) + "," + num(y) + " " +
                                     num(x + 34) + "," + num(y) + "\"/><path d=\"" + cross(x + 20, y, 4) + "\"/></g>");
                          }});
    if (!d.reroutes.empty())
        legend.push_back({"New route taken (reroute)", [](Svg& s, double x, double y) {
                              s.line("<path class=\"reroute key\" d=\"" + diamond(x + 20, y, 7) + "\"/>");
                          }});
    if (!d.spoken.empty())
        legend.push_back({"Announcement (its text on hover)", [](Svg& s, double x, double y) {
                              s.line("<path class=\"announcement key\" d=\"" + speaker(x + 20, y) + "\"/>");
                          }});
    if (!d.stops.empty())
        legend.push_back({"Stop, filled once arrived", [](Svg& s, double x, double y) {
                              s.line("<g class=\"stop key\"><circle cx=\"" + num(x + 11) + "\" cy=\"" + num(y) +
                                     "\" r=\"7\" fill=\"#fff\" stroke=\"#555\"/><circle cx=\"" + num(x + 29) +
                                     "\" cy=\"" + num(y) + "\" r=\"7\" fill=\"#555\" stroke=\"#555\"/></g>");
                          }});
    if (d.start)
        legend.push_back({"Start", [](Svg& s, double x, double y) {
                              s.line("<rect class=\"start key\" x=\"" + num(x + 15) + "\" y=\"" + num(y - 5) +
                                     "\" width=\"10\" height=\"10\"/>");
                          }});

    std::vector<std::string> notes;
    {
        std::size_t arrived = 0;
        // A stop counts as reached when it has an arrival time.
        for (const StopMark& s : d.stops) arrived += s.arrived_ms.has_value();
        notes.push_back(count(d.stops.size(), "stop", "stops") + ", " + std::to_string(arrived) + " reached");
        notes.push_back(count(d.routes.size(), "route", "routes") + ", " + count(d.reroutes.size(), "reroute", "reroutes"));
        notes.push_back(count(d.spoken.size(), "announcement", "announcements"));
        notes.push_back(count(d.fixes.size(), "fix", "fixes") + ", " + std::to_string(estimated) + " estimated");
    }
    const double legend_top = kTop;
    // With four notes, entries start at 16 + 34 + 68 + 14 = 132. With five entries the panel is
    // 116 + 120 + 4 = 240 high.
    const double entries_top = legend_top + 34 + 17 * static_cast<double>(notes.size()) + 14;
    const double legend_height = entries_top - legend_top + kRow * static_cast<double>(legend.size()) + 4;
    // The picture is as tall as the taller of its two columns: the map frame plus the scale bar
    // strip, or the legend panel. Both include the top margin, and the result is rounded up.
    const double height = std::ceil(std::max(kTop + f.height + kBelowMap, legend_top + legend_height + kTop));

    // --- the document
    svg.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    svg.line("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(height) +
             "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) + "\" font-family=\"sans-serif\">");
    // The title holds the stop and route notes, notes[0] and notes[1].
    svg.line(title("A drive: " + notes[0] + "; " + notes[1]));
    svg.line(std::string("<style>") + kStyle + "</style>");
    svg.line("<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>");
    svg.line("<rect class=\"frame\" x=\"" + num(kMapLeft) + "\" y=\"" + num(kTop) + "\" width=\"" +
             num(kMapRight - kMapLeft) + "\" height=\"" + num(f.height) + "\"/>");

    // fit() leaves the frame empty only when nothing at all had a position.
    if (f.empty)
        svg.line("<text class=\"label\" x=\"" + num(kMapLeft + kPad) + "\" y=\"" + num(kTop + kPad) +
                 "\">Nothing was driven.</text>");

    // Roads come first, so every later layer lies over them.
    for (const Road& r : d.roads)
        svg.line("<polyline class=\"road\" points=\"" + svg.points(f, r.shape) + "\">" +
                 title("Free-drive road" + (r.name.empty() ? std::string() : ": " + r.name)) + "</polyline>");

    // Routes: what was given up under what was driven or is still the plan.
    for (const RouteLine& r : d.routes) {
        // For a replaced route, legs from leg_at_replace on are given up. The leg at the cut is
        // drawn from the cut point on. Without cut_seg, the whole leg is drawn as given up.
        if (!r.replaced) continue;
        for (std::size_t i = r.leg_at_replace; i < r.legs.size(); ++i) {
            const LegLine& leg = r.legs[i];
            if (leg.shape.size() < 2) continue;
            std::vector<Point> driven, rest = leg.shape;
            if (i == r.leg_at_replace && r.cut_seg) split(leg, r, driven, rest);
            svg.line(std::string("<polyline class=\"replaced\" stroke=\"") + leg_colour(leg.stop) + "\" points=\"" +
                     svg.points(f, rest) + "\">" + title("Replaced route: leg to " + stop_label(d, leg.stop)) +
                     "</polyline>");
        }
    }
    for (const RouteLine& r : d.routes) {
        // A replaced route has only its legs up to and including leg_at_replace driven. The min
        // keeps the loop inside legs if leg_at_replace is past the end.
        const std::size_t n = r.replaced ? std::min(r.leg_at_replace + 1, r.legs.size()) : r.legs.size();
        for (std::size_t i = 0; i < n; ++i) {
            const LegLine& leg = r.legs[i];
            if (leg.shape.size() < 2) continue;
            std::vector<Point> driven = leg.shape, rest;
            if (r.replaced && i == r.leg_at_replace) {
                // Without a cut, the leg at replacement has no driven part. The loop above already
                // drew all of it as replaced.
                if (!r.cut_seg) continue;
                split(leg, r, driven, rest);
            }
            std::string what = "Leg to " + stop_label(d, leg.stop) + ", " + length_text(leg.length_m);
            // The route-taken clause appears only when a reason was recorded.
            if (!r.reason.empty()) what += "; route taken at " + clock(r.time_ms) + " (" + r.reason + ")";
            svg.line(std::string("<polyline class=\"route\" stroke=\"") + leg_colour(leg.stop) + "\" points=\"" +
                     svg.points(f, driven) + "\">" + title(what) + "</polyline>");
        }
    }

    for (const OffRoute& o : d.off_route) {
        const Point at = o.fixes.back();  // where the engine found it out
        // A wide red band over the off-route fixes, with a cross on the last one.
        svg.line("<g class=\"offroute\">" + title("Off the route at " + clock(o.time_ms)) + "<polyline points=\"" +
                 svg.points(f, o.fixes) + "\"/><path d=\"" + cross(f.x(at), f.y(at), 5) + "\"/></g>");
    }

    for (const Fix& x : d.fixes)
        svg.line("<circle class=\"fix\" cx=\"" + num(f.x(x.at)) + "\" cy=\"" + num(f.y(x.at)) + "\" r=\"1.6\"/>");

    for (const Trace& t : d.traces) {
        if (t.estimated) continue;
        const std::string pts = svg.points(f, t.points, t.joined_from);
        // pts is empty only when the trace has no points and no joined_from. A lone point has been
        // doubled by points() and so contains a space.
        if (pts.find(' ') != std::string::npos) svg.line("<polyline class=\"snapped\" points=\"" + pts + "\"/>");
    }
    // Estimated traces are drawn after the measured ones, so they lie on top. Each of their points
    // also gets its own ring.
    for (const Trace& t : d.traces) {
        if (!t.estimated) continue;
        svg.line("<polyline class=\"estimated-path\" points=\"" + svg.points(f, t.points, t.joined_from) + "\"/>");
        for (Point p : t.points)
            svg.line("<circle class=\"estimated\" cx=\"" + num(f.x(p)) + "\" cy=\"" + num(f.y(p)) + "\" r=\"2.6\"/>");
    }

    for (const Reroute& r : d.reroutes)
        svg.line("<path class=\"reroute\" d=\"" + diamond(f.x(r.at), f.y(r.at), 10) + "\">" +
                 title("New route taken at " + clock(r.time_ms) + " (" + r.reason + ")") + "</path>");

    // Announcements said at one place are stacked upwards rather than hidden under each other.
    std::vector<std::pair<double, double>> said;
    for (const Spoken& s : d.spoken) {
        const double x = f.x(s.at);
        double y = f.y(s.at);
        // A marker less than 9 units across and 11 units up or down from an earlier one moves 13
        // units above it. The check repeats, because the new spot may meet another marker.
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto& [px, py] : said) {
                if (std::fabs(px - x) < 9 && std::fabs(py - y) < 11) {
                    y = py - 13;
                    moved = true;
                }
            }
        }
        // The moved position is stored, so later markers and the label placement see where it was
        // really drawn.
        said.emplace_back(x, y);
        svg.line("<path class=\"announcement\" d=\"" + speaker(x, y) + "\">" +
                 title(clock(s.time_ms) + " " + s.kind + ": " + s.text) + "</path>");
    }

    if (d.start)
        svg.line("<rect class=\"start\" x=\"" + num(f.x(*d.start) - 6) + "\" y=\"" + num(f.y(*d.start) - 6) +
                 "\" width=\"12\" height=\"12\">" + title("Start") + "</rect>");

    // Stop names go on the side of their marker that hides the least of the drawing.
    std::vector<std::pair<double, double>> ink;
    // Samples each segment every 3 units or so, at most 1000 samples per segment, so label boxes
    // over a long straight line still count it as covered.
    auto ink_line = [&](const std::vector<Point>& pts) {
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double x = f.x(pts[i]), y = f.y(pts[i]);
            ink.emplace_back(x, y);
            if (i + 1 == pts.size()) break;
            const double dx = f.x(pts[i + 1]) - x, dy = f.y(pts[i + 1]) - y;
            const int steps = static_cast<int>(std::min(std::hypot(dx, dy) / 3, 1000.0));
            for (int k = 1; k < steps; ++k) ink.emplace_back(x + dx * k / steps, y + dy * k / steps);
        }
    };
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs) ink_line(l.shape);
    }
    for (const Road& r : d.roads) ink_line(r.shape);
    for (const Trace& t : d.traces) ink_line(t.points);
    ink.insert(ink.end(), said.begin(), said.end());
    // Eight points on a radius-9 ring, matching the stop marker, so names avoid other stops'
    // circles.
    for (const StopMark& s : d.stops) {
        for (int k = 0; k < 8; ++k) ink.emplace_back(f.x(s.at) + 9 * std::cos(k * M_PI / 4), f.y(s.at) + 9 * std::sin(k * M_PI / 4));
    }
    std::vector<Box> labels;

    // Stops are labelled in index order. Labels placed earlier cost later labels 500 when they
    // overlap, so earlier stops get the better places.
    for (std::size_t k = 0; k < d.stops.size(); ++k) {
        const StopMark& s = d.stops[k];
        const double x = f.x(s.at);
        const double y = f.y(s.at);
        // Stop k takes the same colour as the legs whose stop is k.
        const char* colour = leg_colour(k);
        const bool arrived = s.arrived_ms.has_value();
        const std::string number = std::to_string(s.number);
        const std::string name = shorten(s.name, 40);
        const double w = text_width(name, 12);
        struct Place {
            double x, y;
            const char* anchor;
            Box box;
        };
        // The four candidate places, in order of preference: right, left, above, below. Each has a
        // box for the text.
        const Place places[] = {
            {x + 14, y + 4, "", {x + 12, y - 8, x + 16 + w, y + 6}},
            {x - 14, y + 4, " text-anchor=\"end\"", {x - 16 - w, y - 8, x - 12, y + 6}},
            {x, y - 15, " text-anchor=\"middle\"", {x - w / 2 - 2, y - 27, x + w / 2 + 2, y - 12}},
            {x, y + 25, " text-anchor=\"middle\"", {x - w / 2 - 2, y + 12, x + w / 2 + 2, y + 28}},
        };
        const Box inside{kMapLeft + 2, kTop + 2, kMapRight - 2, kTop + f.height - 2};
        const Place* best = &places[0];
        double least = INFINITY;
        for (const Place& p : places) {
            double cost = 0;
            // Each place costs 1 per ink sample inside its box, 500 per earlier label it overlaps,
            // and 1000 if its corners leave the frame. For example, right touching 3 samples costs
            // 3 and beats left with no ink but outside the frame at 1000.
            for (const auto& [ix, iy] : ink) cost += p.box.holds(ix, iy);
            for (const Box& b : labels) cost += b.meets(p.box) ? 500 : 0;
            if (!inside.holds(p.box.x0, p.box.y0) || !inside.holds(p.box.x1, p.box.y1)) cost += 1000;
            // Strict less-than: on a tie the earlier place wins, so the right side is preferred.
            if (cost < least) {
                least = cost;
                best = &p;
            }
        }
        labels.push_back(best->box);
        // The hover title carries the full name; only the drawn label is cut to 40 code points.
        svg.line("<g class=\"stop\">" +
                 title("Stop " + number + ": " + s.name +
                       (arrived ? ", arrived at " + clock(*s.arrived_ms) : std::string(", not reached"))) +
                 "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"9\" fill=\"" + (arrived ? colour : "#fff") +
                 "\" stroke=\"" + colour + "\"/><text class=\"number\" x=\"" + num(x) + "\" y=\"" + num(y + 4) + "\" fill=\"" +
                 (arrived ? "#fff" : colour) + "\">" + escape(number) + "</text><text class=\"label\" x=\"" +
                 num(best->x) + "\" y=\"" + num(best->y) + "\"" + best->anchor + ">" + escape(name) + "</text></g>");
    }

    // North arrow in the frame's top right corner.
    {
        // The arrow's tip sits 10 units below the frame top, with the "N" 30 units lower.
        const double x = kMapRight - 20;
        const double y = kTop + 10;
        svg.line("<g class=\"north\"><path d=\"M" + num(x) + "," + num(y) + "l6,16 -6,-4 -6,4z\" fill=\"#222\"/><text x=\"" +
                 num(x) + "\" y=\"" + num(y + 30) + "\" text-anchor=\"middle\">N</text></g>");
    }

    // Scale bar: the longest round length that fits a quarter of the frame.
    if (!f.empty) {
        // A quarter of the 566-unit inner width, in metres. At scale 0.1 this is 1415 m, so the
        // bar shows 1000 m, 100 units long.
        const double most_m = (kMapRight - kMapLeft - 2 * kPad) / 4 / f.scale;
        double len = 1;
        // Tries 1, 2 and 5 times each power of ten up to 5e7 and keeps the largest that fits. If
        // not even 1 m fits, len stays 1.
        for (double decade = 1; decade <= 1e7; decade *= 10) {
            for (double m : {1.0, 2.0, 5.0}) {
                if (m * decade <= most_m) len = m * decade;
            }
        }
        const double px = len * f.scale;
        const double x = kMapLeft + 4;
        const double y = kTop + f.height + 28;
        char label[32];
        // %g drops trailing zeros: 2000 gives "2 km" and 500 gives "500 m".
        if (len >= 1000) std::snprintf(label, sizeof label, "%g km", len / 1000);
        else std::snprintf(label, sizeof label, "%g m", len);
        svg.line("<g class=\"scale\"><path d=\"M" + num(x) + "," + num(y - 6) + "v6h" + num(px) + "v-6\" fill=\"none\" " +
                 "stroke=\"#222\" stroke-width=\"1.5\"/><text x=\"" + num(x + px + 8) + "\" y=\"" + num(y + 1) + "\">" +
                 label + "</text></g>");
    }

    // The legend, in its own panel beside the map.
    svg.line("<g class=\"legend\">");
    // The panel's height was worked out before drawing, so it matches the height of the picture as
    // a whole.
    svg.line("<rect x=\"" + num(kPanelLeft) + "\" y=\"" + num(legend_top) + "\" width=\"" +
             num(kPanelRight - kPanelLeft) + "\" height=\"" + num(legend_height) +
             "\" fill=\"#fff\" stroke=\"#c8c8c0\"/>");
    svg.line("<text class=\"head\" x=\"" + num(kPanelLeft + 12) + "\" y=\"" + num(legend_top + 24) + "\">Drive</text>");
    for (std::size_t i = 0; i < notes.size(); ++i)
        svg.line("<text class=\"note\" x=\"" + num(kPanelLeft + 12) + "\" y=\"" +
                 num(legend_top + 44 + 17 * static_cast<double>(i)) + "\">" + escape(notes[i]) + "</text>");
    // Each row is kRow high. Its sample is drawn from x 676 and its text starts at kKeyTextLeft,
    // cut to kKeyChars code points.
    for (std::size_t i = 0; i < legend.size(); ++i) {
        const double y = entries_top + kRow * static_cast<double>(i) + kRow / 2;
        legend[i].sample(svg, kPanelLeft + 10, y);
        svg.line("<text x=\"" + num(kKeyTextLeft) + "\" y=\"" + num(y + 4.5) + "\">" +
                 escape(shorten(legend[i].label, kKeyChars)) + "</text>");
    }
    svg.line("</g>");
    svg.line("</svg>");
    return std::move(svg.out);
}

}  // namespace vesk::picture
