/*
 * Builds and draws the key under the map. key_entries scans the drive's routes, traces, fixes,
 * roads and event lists and adds an entry only for things that are present. Each entry holds a
 * lambda that draws its sample as SVG at a given point. key_panel_height sizes the panel from the
 * number of entries, and draw_key uses the same sizing, so the panel it draws matches the height a
 * caller reserved. draw_key fills the left column before the right one.
 */
#include "vesk/picture/map_key.h"

#include <algorithm>

#include "vesk/picture/layout.h"

namespace vesk::picture {

std::vector<KeyEntry> key_entries(const Drive& d, bool any_replaced) {
    // Several routes can have legs ending at the same stop, so the stop indices are sorted and
    // deduplicated below, giving one entry per stop.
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
    // A drive can hold both kinds of trace, so both flags can be true.
    bool any_estimated = false, any_measured = false;
    for (const Trace& t : d.traces) {
        any_estimated = any_estimated || t.estimated;
        any_measured = any_measured || !t.estimated;
    }

    std::vector<KeyEntry> key;
    // Returns a drawer for a 32-unit horizontal stroke starting 4 units into the sample box. A
    // null colour leaves out the stroke attribute, so the class's styling decides.
    auto stroke_sample = [](const char* cls, const char* colour) {
        return [cls, colour](Svg& s, double x, double y) {
            s.line(std::string("<path class=\"") + cls + " key\"" +
                   (colour ? std::string(" stroke=\"") + colour + "\"" : std::string()) + " d=\"M" + num(x + 4) + "," +
                   num(y) + "h32\"/>");
        };
    };
    // Up to six leg entries get their own line, with unnamed legs counting as one; beyond that a
    // single entry shows three colour pieces. Five named stops plus an unnamed leg give six
    // entries, but a seventh stop collapses them to one.
    if (leg_stops.size() + (unnamed_legs ? 1 : 0) <= 6) {
        for (std::size_t k : leg_stops)
            key.push_back({"To stop " + std::to_string(d.stops[k].number) + ": " + d.stops[k].name,
                           stroke_sample("route", leg_colour(k))});
        // leg_colour of no stop is the first colour, the same one stop 0 gets.
        if (unnamed_legs) key.push_back({"Leg to no known stop", stroke_sample("route", leg_colour(std::nullopt))});
    } else {
        key.push_back({"Route legs, a colour per stop", [](Svg& s, double x, double y) {
                           for (int i = 0; i < 3; ++i)
                               s.line(std::string("<path class=\"route key\" stroke=\"") + kLegColours[i] + "\" d=\"M" +
                                      num(x + 4 + 11 * i) + "," + num(y) + "h11\"/>");
                       }});
    }
    // The caller passes this in because a replaced route's piece is drawn only where no later
    // route covers it, which the drive alone does not show.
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
    return key;
}

// The rows are half the entries, rounded up. A 30-unit head and 6 units below are added, and no
// entries give height 0. For example, 7 entries make 4 rows: 30 + 4 × 21 + 6 = 120.
double key_panel_height(std::size_t entries) {
    const std::size_t key_rows = (entries + 1) / 2;
    return entries == 0 ? 0 : 30 + kKeyRow * static_cast<double>(key_rows) + 6;
}

void draw_key(Svg& svg, const std::vector<KeyEntry>& key, double key_top) {
    const std::size_t key_rows = (key.size() + 1) / 2;
    const double key_height = key_panel_height(key.size());
    // With an empty key the panel rectangle has zero height, but the "Key" heading is still
    // written.
    svg.line("<g class=\"key-panel\">");
    svg.line("<rect x=\"" + num(kMapLeft) + "\" y=\"" + num(key_top) + "\" width=\"" + num(kMapWidth) +
             "\" height=\"" + num(key_height) + "\" fill=\"#fff\" stroke=\"#c8c8c0\"/>");
    svg.line("<text class=\"head\" x=\"" + num(kMapLeft + 12) + "\" y=\"" + num(key_top + 20) + "\">Key</text>");
    for (std::size_t i = 0; i < key.size(); ++i) {
        // The first key_rows entries fill the left column. With 7 entries, entries 0 to 3 go left
        // and entries 4 to 6 go right, in rows 0 to 2.
        const double column = i < key_rows ? 0 : kMapWidth / 2;
        // This is the vertical middle of the row, where the sample's centre line lies.
        const double y = key_top + 30 + kKeyRow * static_cast<double>(i % key_rows) + kKeyRow / 2;
        key[i].sample(svg, kMapLeft + 8 + column, y);
        // The label starts 54 units in, past the 40-unit sample box that begins 8 units in.
        svg.line("<text x=\"" + num(kMapLeft + 54 + column) + "\" y=\"" + num(y + 4) + "\">" +
                 escape(shorten(key[i].label, 44)) + "</text>");
    }
    svg.line("</g>");
}

}  // namespace vesk::picture
