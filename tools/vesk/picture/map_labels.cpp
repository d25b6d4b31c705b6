/*
 * Places the map's text. draw_street_names finds, for each street name, its longest nearly
 * straight stretch and writes the name along it, after first labelling each distinct tunnel.
 * draw_stops draws each stop's arrival circle, numbered dot and name. Both share a Placement: each
 * candidate box is scored by its clashes with boxes already taken, the ink under it and whether it
 * stays inside map_box. The chosen box is then taken, so labels placed later avoid it. Tunnel
 * labels are placed before street names, so they get contested spots first.
 */
#include "vesk/picture/map_labels.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vesk/common.h"
#include "vesk/picture/layout.h"

namespace vesk::picture {

using tool::clock_text;
using tool::kRad;

void draw_street_names(Svg& svg, const Frame& f, const Drive& d, const Box& map_box, Placement& placement) {
    struct Piece {
        Point a, b;
        double length = 0;
    };
    // Holds one best piece per name, in the order names were first seen, found by a linear search.
    std::vector<std::pair<std::string, Piece>> streets;
    // The longest nearly straight run of a shape's points from `begin` to `end`.
    auto longest_run = [&](const std::string& name, const std::vector<Point>& shape, std::size_t begin,
                           std::size_t end) {
        // The end is clamped to the last point; both callers pass shapes of at least two points.
        end = std::min(end, shape.size() - 1);
        for (std::size_t i = begin; i < end;) {
            // The run's heading is measured in picture coordinates. The run grows while each next
            // segment stays within 8° of the run's first segment, not of the previous segment, so
            // a gentle curve is still cut into pieces.
            const double heading = std::atan2(f.y(shape[i + 1]) - f.y(shape[i]), f.x(shape[i + 1]) - f.x(shape[i]));
            std::size_t j = i + 1;
            while (j < end) {
                const double next = std::atan2(f.y(shape[j + 1]) - f.y(shape[j]), f.x(shape[j + 1]) - f.x(shape[j]));
                double turn = std::fabs(next - heading);
                // This folds the turn across ±180°: headings of 179° and -179° differ by 358°,
                // which becomes 2°.
                if (turn > M_PI) turn = 2 * M_PI - turn;
                if (turn > 8 * kRad) break;
                ++j;
            }
            const Piece p{shape[i], shape[j], std::hypot(f.x(shape[j]) - f.x(shape[i]), f.y(shape[j]) - f.y(shape[i]))};
            auto it = std::find_if(streets.begin(), streets.end(), [&](const auto& s) { return s.first == name; });
            if (it == streets.end()) streets.emplace_back(name, p);
            else if (p.length > it->second.length) it->second = p;
            // The next run starts at this run's last point, so runs share their end points.
            i = j;
        }
    };
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs) {
            for (const Street& st : l.streets) {
                // The legs of replaced routes are included, so their streets can be named as well.
                if (l.shape.size() >= 2) longest_run(st.name, l.shape, st.begin, st.end);
            }
        }
    }
    for (const Road& r : d.roads) {
        if (!r.name.empty() && r.shape.size() >= 2) longest_run(r.name, r.shape, 0, r.shape.size() - 1);
    }
    auto place_along = [&](const std::string& text, const Piece& p, const char* cls, double size) {
        const double w = text_width(text, size);
        // A piece needs the text's width plus 16 units of room; a 60-unit name needs a piece
        // longer than 76 units.
        if (p.length < w + 16) return;
        double x0 = f.x(p.a), y0 = f.y(p.a), x1 = f.x(p.b), y1 = f.y(p.b);
        // The piece is turned to run left to right, so the text never reads upside down; a
        // vertical piece runs top to bottom.
        if (x1 < x0 || (x1 == x0 && y1 < y0)) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        double angle = std::atan2(y1 - y0, x1 - x0) / kRad;
        const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        // A unit normal; the side values below put the label's centre 11 units to either side of
        // the line.
        const double nx = -(y1 - y0) / p.length, ny = (x1 - x0) / p.length;  // a normal of the piece
        const double cx = std::fabs(std::cos(angle * kRad)), sy = std::fabs(std::sin(angle * kRad));
        // This is the bounding box of the text rotated by `angle`, with the text's width w and its
        // height taken as the font size.
        const double bw = w * cx + size * sy, bh = w * sy + size * cx;
        const Box* best = nullptr;
        Box choice{};
        double least = INFINITY, bx = 0, by = 0;
        for (double side : {-11.0, 11.0}) {
            const double px = mx + nx * side, py = my + ny * side;
            const Box b{px - bw / 2, py - bh / 2, px + bw / 2, py + bh / 2};
            // Each clash weighs 1000 and leaving the map weighs 100000, so the check below rejects
            // any placement with a clash, one outside the map, or one with ink of 1000 or more.
            const double cost = placement.clashes(b) * 1000 + placement.ink_in(b) + (b.within(map_box) ? 0 : 1e5);
            if (cost < least) {
                least = cost;
                choice = b;
                best = &choice;
                bx = px;
                by = py;
            }
        }
        if (!best || least >= 1000) return;
        placement.take(choice);
        // The baseline is moved down by 0.35 of the font size, so the text's middle sits on the
        // chosen point, and the rotation turns it about that same point.
        svg.line("<text class=\"" + std::string(cls) + "\" x=\"" + num(bx) + "\" y=\"" + num(by + size * 0.35) +
                 "\" text-anchor=\"middle\" transform=\"rotate(" + num(angle) + " " + num(bx) + " " + num(by) +
                 ")\">" + escape(text) + "</text>");
    };
    std::set<std::string> named_tunnels;
    for (const RouteLine& r : d.routes) {
        for (const LegLine& l : r.legs) {
            for (const auto& [b, e] : l.tunnels) {
                // A tunnel needs a shape point after its start. Its end is clamped like the drawn
                // tunnel's, and the piece runs straight from end to end.
                if (b + 1 >= l.shape.size()) continue;
                const Piece p{l.shape[b], l.shape[std::min(std::max(e, b + 1), l.shape.size() - 1)], 0};
                Piece q = p;
                q.length = std::hypot(f.x(q.b) - f.x(q.a), f.y(q.b) - f.y(q.a));
                // The key is made from the two ends' picture text, so a tunnel repeated in several
                // routes is labelled once.
                const std::string key = f.xy(q.a) + f.xy(q.b);
                if (!named_tunnels.insert(key).second) continue;
                place_along("Tunnel, no GPS", q, "tunnel-label", 11);
            }
        }
    }
    for (const auto& [name, piece] : streets) place_along(name, piece, "street", 11);
}

void draw_stops(Svg& svg, const Frame& f, const Drive& d, const Box& map_box, Placement& placement) {
    for (std::size_t k = 0; k < d.stops.size(); ++k) {
        const StopMark& s = d.stops[k];
        const double x = f.x(s.at);
        const double y = f.y(s.at);
        // Colouring by stop index makes the stop match the colour of the legs that lead to it.
        const char* colour = leg_colour(k);
        const bool arrived = s.arrived_ms.has_value();
        const std::string number = std::to_string(s.number);
        const std::string name = shorten(s.name, 40);
        // The radius is the stop's own arrival radius, else the drive's, converted to picture
        // units and at least 2. For example, 50 m at 0.5 units per metre gives 25.
        const double r = std::max(s.arrive_m.value_or(d.arrive_m) * f.scale, 2.0);
        const double w = text_width(name, 12);
        // Labels sit 4 units beyond the larger of the arrival circle and the 8-unit area around
        // the dot.
        const double out = std::max(r, 8.0) + 4;
        struct Place {
            double x, y;
            const char* anchor;
            Box box;
        };
        // The candidates are right, left, above and below the stop. Only a strictly lower cost
        // replaces a candidate, so ties go to the earlier one.
        const Place places[] = {
            {x + out, y + 4, "", {x + out - 2, y - 8, x + out + 2 + w, y + 6}},
            {x - out, y + 4, " text-anchor=\"end\"", {x - out - 2 - w, y - 8, x - out + 2, y + 6}},
            {x, y - out - 3, " text-anchor=\"middle\"", {x - w / 2 - 2, y - out - 15, x + w / 2 + 2, y - out}},
            {x, y + out + 12, " text-anchor=\"middle\"", {x - w / 2 - 2, y + out, x + w / 2 + 2, y + out + 15}},
        };
        const Place* best = &places[0];
        double least = INFINITY;
        for (const Place& p : places) {
            double cost = placement.ink_in(p.box) + placement.clashes(p.box) * 500;
            if (!p.box.within(map_box)) cost += 1000;
            if (cost < least) {
                least = cost;
                best = &p;
            }
        }
        placement.take(best->box);
        // The stop's own area is taken as well, so later labels keep off the stop.
        placement.take({x - out, y - out, x + out, y + out});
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
}

}  // namespace vesk::picture
