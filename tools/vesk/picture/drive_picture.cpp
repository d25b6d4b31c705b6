/*
 * Builds the whole SVG document for a drive as one string: a heading, the framed map, an event
 * list beside the map, a key under it and an optional speed strip. draw_svg measures everything
 * before writing the svg root, because the document's height is known only once the panels are
 * sized. To do that it fits the frame, draws the map lines into a separate buffer to learn whether
 * a replaced route shows, and sizes each panel. The marks on the map then share one Placement in a
 * fixed order, and each avoids the room the earlier ones took. The helpers here draw the north
 * arrow and the scale bar, and write the counts used in the heading.
 */
#include "vesk/picture/drive_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vesk/common.h"
#include "vesk/picture/close_up.h"
#include "vesk/picture/frame.h"
#include "vesk/picture/layout.h"
#include "vesk/picture/map_key.h"
#include "vesk/picture/map_labels.h"
#include "vesk/picture/map_lines.h"
#include "vesk/picture/marks.h"
#include "vesk/picture/placement.h"
#include "vesk/picture/speed_plot.h"
#include "vesk/picture/svg_text.h"

namespace vesk::picture {

namespace {

using tool::clock_text;

// Every class that the drawing functions write is styled here, once, in the document's style
// element. Renaming a class here means renaming it wherever those shapes are written.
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

// North arrow in the frame's top right corner.
void draw_north_arrow(Svg& svg, double map_top) {
    // The arrow is set at fixed offsets from the frame's right edge and top, and it takes no room
    // in the placement.
    const double x = kMapRight - 20;
    const double y = map_top + 10;
    svg.line("<g class=\"north\"><path d=\"M" + num(x) + "," + num(y) + "l6,16 -6,-4 -6,4z\" fill=\"#222\"/><text x=\"" +
             num(x) + "\" y=\"" + num(y + 30) + "\" text-anchor=\"middle\">N</text></g>");
}

// Scale bar: the longest round length that fits a quarter of the frame.
void draw_scale_bar(Svg& svg, const Frame& f, double map_top, double map_height) {
    // This is the number of metres that a quarter of the padded map width covers: pixels divided
    // by pixels per metre.
    const double most_m = (kMapWidth - 2 * kPad) / 4 / f.scale;
    double len = 1;
    // The loop tries 1, 2 and 5 times each power of ten up to 1e7 and keeps the largest one that
    // fits. For example, most_m = 730 gives 500. If nothing fits, the bar stays at 1 m.
    for (double decade = 1; decade <= 1e7; decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            if (m * decade <= most_m) len = m * decade;
        }
    }
    const double px = len * f.scale;
    const double x = kMapLeft + 4;
    const double y = map_top + map_height + 26;
    char label[32];
    // %g drops trailing zeros, so 2000 reads as "2 km" and 500 as "500 m".
    if (len >= 1000) std::snprintf(label, sizeof label, "%g km", len / 1000);
    else std::snprintf(label, sizeof label, "%g m", len);
    svg.line("<g class=\"scale\"><path d=\"M" + num(x) + "," + num(y - 6) + "v6h" + num(px) + "v-6\" fill=\"none\" " +
             "stroke=\"#222\" stroke-width=\"1.5\"/><text x=\"" + num(x + px + 8) + "\" y=\"" + num(y + 1) + "\">" +
             label + "</text></g>");
}

// What the heading says: stops, routes, announcements, fixes.
std::vector<std::string> summary_notes(const Drive& d) {
    // Only the points of estimated traces are counted here, not the fixes.
    std::size_t estimated = 0;
    for (const Trace& t : d.traces) {
        if (t.estimated) estimated += t.points.size();
    }
    std::vector<std::string> notes;
    std::size_t arrived = 0;
    // A stop counts as reached once it has an arrival time.
    for (const StopMark& s : d.stops) arrived += s.arrived_ms.has_value();
    // draw_svg reads these notes by index: stops, routes, announcements, then fixes. Changing
    // their order changes the title and the heading.
    notes.push_back(count(d.stops.size(), "stop", "stops") + ", " + std::to_string(arrived) + " reached");
    notes.push_back(count(d.routes.size(), "route", "routes") + ", " + count(d.reroutes.size(), "reroute", "reroutes"));
    notes.push_back(count(d.spoken.size(), "announcement", "announcements"));
    notes.push_back(count(d.fixes.size(), "fix", "fixes") + ", " + std::to_string(estimated) + " estimated");
    return notes;
}

}  // namespace

std::string draw_svg(const Drive& d) {
    // The map starts under the heading, and its height comes from the fitted frame.
    const double map_top = kMargin + kHeadHeight;
    const Frame f = fit_drive(d, map_top);
    const double map_height = f.height;
    // Marks placed on the map must stay within this box, which is 2 pixels inside the frame on
    // every side.
    const Box map_box{kMapLeft + 2, map_top + 2, kMapRight - 2, map_top + map_height - 2};
    Svg svg;

    // The map's lines are drawn into a buffer first: whether a replaced route shows decides its key.
    Svg lines;
    bool any_replaced = false;
    // With an empty frame no lines are drawn, and any_replaced stays false when it reaches
    // key_entries.
    if (!f.empty) draw_lines(lines, f, d, Layers{}, any_replaced);
    const std::vector<KeyEntry> key = key_entries(d, any_replaced);

    // The list of what happened beside the map, the key under it.
    const std::vector<std::vector<std::string>> entries = mark_list_lines(d);
    const double list_top = map_top;
    const double panel_height = mark_panel_height(entries);
    const double key_top = map_top + map_height + kBelowMap;
    const double key_height = key_panel_height(key.size());

    // The speed strip under both.
    const bool any_speed = has_speeds(d);
    // The strip starts below whichever ends lower: the key, plus a margin only when there is a
    // key, or the event list plus a margin.
    const double strip_top = std::max(key_top + key_height + (key.empty() ? 0 : kMargin), list_top + panel_height + kMargin);
    const double strip_height = any_speed ? kStripHeight : 0;
    // The height is rounded up to whole pixels. Without speeds, the document ends at strip_top.
    const double height = std::ceil(strip_top + strip_height + (any_speed ? kMargin : 0));

    const std::vector<std::string> notes = summary_notes(d);

    // --- the document
    svg.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    svg.line("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(height) +
             "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) + "\" font-family=\"sans-serif\">");
    // The title element gets only the first two notes; the heading below gets all four.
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

    // The buffered lines are appended after the frame rect, so they draw on top of it.
    svg.out += lines.out;

    // Each thing placed on the map takes room the next one avoids, so the order
    // below is part of the picture: close-up, street names, stops, badges.
    Placement placement(f, d);
    // The close-up runs first, so its inset claims a corner before the street names and marks look
    // for room.
    if (!f.empty && !d.off_route.empty()) draw_close_up(svg, f, d, map_box, placement);
    if (!f.empty) draw_street_names(svg, f, d, map_box, placement);
    if (d.start)
        svg.line("<rect class=\"start\" x=\"" + num(f.x(*d.start) - 6) + "\" y=\"" + num(f.y(*d.start) - 6) +
                 "\" width=\"12\" height=\"12\">" + title("Start") + "</rect>");
    // Stops and the north arrow are drawn even when the frame is empty; the other map layers are
    // not.
    draw_stops(svg, f, d, map_box, placement);
    if (!f.empty) draw_marks(svg, f, d, map_box, placement);
    draw_north_arrow(svg, map_top);
    if (!f.empty) draw_scale_bar(svg, f, map_top, map_height);

    // The list, the key and the strip lie outside the map and take no room in the placement.
    draw_mark_list(svg, d, entries, list_top, panel_height);
    if (!key.empty()) draw_key(svg, key, key_top);
    if (any_speed) draw_speed_plot(svg, d, strip_top, strip_height);

    svg.line("</svg>");
    // The text built up so far is moved out rather than copied.
    return std::move(svg.out);
}

}  // namespace vesk::picture
