/*
 * Turns the drive's happenings into numbered badges, both on the map and in a list beside it. On
 * the map, draw_marks groups happenings that sit next to each other in the list and whose places
 * fall within 8 picture units of the group's first place, so each group gets one badge. It tries
 * positions on rings around the place and keeps the cheapest one under the shared Placement, then
 * takes that box so later badges avoid it. For the list, mark_list_lines wraps each text,
 * mark_panel_height sizes the panel from those lines, and draw_mark_list draws the rows, so all
 * three must be given the same entries.
 */
#include "vesk/picture/marks.h"

#include <algorithm>
#include <cmath>

#include "vesk/common.h"
#include "vesk/picture/layout.h"

namespace vesk::picture {

namespace {

using tool::clock_text;

// The outline and text colour of a kind of happening, and the fill of its badge.
struct KindStyle {
    const char* colour;
    const char* fill;
};

// Speeding, Off and Route share the trouble colour; the return after the switch only covers a
// value outside the listed kinds.
KindStyle kind_style(Happening::Kind k) {
    switch (k) {
        case Happening::Kind::Said: return {"#8a6d00", "#fff3b0"};
        case Happening::Kind::Arrived: return {"#1f5fbf", "#e3ecfa"};
        case Happening::Kind::Speeding:
        case Happening::Kind::Off:
        case Happening::Kind::Route: return {kTrouble, "#fde2e2"};
        case Happening::Kind::Gps: return {kNoGps, "#fdebd3"};
        case Happening::Kind::Other: return {"#444", "#eeeeee"};
    }
    return {"#444", "#eeeeee"};
}

// Happenings at one place in a row share one numbered badge on the map.
struct Group {
    std::size_t first = 0;
    std::size_t last = 0;
    Point at;
    // Numbers are one-based: happenings 0 to 2 give a label joining 1 and 3, while a lone
    // happening 4 gives "5".
    std::string label() const {
        return first == last ? std::to_string(first + 1)
                             : std::to_string(first + 1) + "\xE2\x80\x93" + std::to_string(last + 1);
    }
};

}  // namespace

std::string badge(double x, double y, const std::string& label, Happening::Kind kind, const std::string& cls,
                  const std::string& tip) {
    // A badge is at least 17 units wide, otherwise the label's estimated width at size 10 plus 8:
    // "12" is 2 × 10 × 0.56 = 11.2, so 19.2.
    const double w = std::max(17.0, text_width(label, 10) + 8);
    const KindStyle style = kind_style(kind);
    // An empty tip leaves out the title element, as the list's badges do.
    return "<g class=\"" + cls + "\">" + (tip.empty() ? std::string() : title(tip)) + "<rect x=\"" + num(x - w / 2) +
           "\" y=\"" + num(y - 8) + "\" width=\"" + num(w) + "\" height=\"16\" rx=\"8\" fill=\"" + style.fill +
           "\" stroke=\"" + style.colour + "\"/><text x=\"" + num(x) + "\" y=\"" + num(y + 3.5) + "\" fill=\"" +
           style.colour + "\">" + escape(label) + "</text></g>";
}

void draw_marks(Svg& svg, const Frame& f, const Drive& d, const Box& map_box, Placement& placement) {
    std::vector<Group> groups;
    for (std::size_t i = 0; i < d.happenings.size(); ++i) {
        const Happening& h = d.happenings[i];
        // Happenings without a place get no badge but keep their index, so badge numbers still
        // match the list.
        if (!h.at) continue;
        // Only consecutive indices merge, so a placeless happening in between breaks a group;
        // distance is measured to the group's first place, not its latest member.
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
        // Four rings with 12 angles each, every 30 degrees; the horizontal reach grows with half
        // the badge width so that wide badges clear their point.
        for (double dist : {16.0, 26.0, 38.0, 52.0}) {
            for (int k = 0; k < 12; ++k) {
                const double a = k * M_PI / 6;
                const double cx = px + std::cos(a) * (dist + w / 2 - 8), cy = py + std::sin(a) * dist;
                const Box b{cx - w / 2 - 1, cy - 9, cx + w / 2 + 1, cy + 9};
                // A clash with an earlier badge (1000 each) outweighs ink points (2 each), and
                // nearer rings win ties of those; leaving the map box adds 1e5, so it wins only if
                // every candidate leaves it. With strict "<", the first cheapest candidate is
                // kept.
                const double cost = placement.clashes(b) * 1000 + placement.ink_in(b) * 2 + dist + (b.within(map_box) ? 0 : 1e5);
                if (cost < least) {
                    least = cost;
                    bx = cx;
                    by = cy;
                }
            }
        }
        // The same box that was costed is taken, so the groups drawn after this one avoid it.
        placement.take({bx - w / 2 - 1, by - 9, bx + w / 2 + 1, by + 9});
        std::string tip;
        for (std::size_t i = g.first; i <= g.last; ++i)
            tip += (tip.empty() ? "" : "\n") + std::to_string(i + 1) + ". " + clock_text(d.happenings[i].time_ms) + " " +
                   d.happenings[i].text;
        svg.line("<path class=\"leader\" d=\"M" + num(px) + "," + num(py) + "L" + num(bx) + "," + num(by) + "\"/>");
        // The badge's colours follow the group's first happening only.
        svg.line(badge(bx, by, label, d.happenings[g.first].kind, "badge", tip));
    }
    svg.line("</g>");
}

std::vector<std::vector<std::string>> mark_list_lines(const Drive& d) {
    // Characters per line assume each is 0.56 of the text size wide, the same factor text_width
    // uses.
    const std::size_t most_chars = static_cast<std::size_t>((kPanelRight - kListTextLeft - 10) / (kListText * 0.56));
    std::vector<std::vector<std::string>> entries;
    for (const Happening& h : d.happenings) entries.push_back(wrap(h.text, most_chars));
    return entries;
}

double mark_panel_height(const std::vector<std::vector<std::string>>& entries) {
    double list_height = 34;
    for (const auto& e : entries) list_height += kListRow * static_cast<double>(e.size()) + 3;
    // 34 covers the heading; each entry adds its wrapped lines plus a 3-unit gap; an empty list
    // keeps one row for the "Nothing." line; 4 is left below.
    if (entries.empty()) list_height += kListRow;
    return list_height + 4;
}

void draw_mark_list(Svg& svg, const Drive& d, const std::vector<std::vector<std::string>>& entries, double list_top,
                    double panel_height) {
    svg.line("<g class=\"legend\">");
    svg.line("<rect x=\"" + num(kPanelLeft) + "\" y=\"" + num(list_top) + "\" width=\"" + num(kPanelWidth) +
             "\" height=\"" + num(panel_height) + "\" fill=\"#fff\" stroke=\"#c8c8c0\"/>");
    svg.line("<text class=\"head\" x=\"" + num(kPanelLeft + 12) + "\" y=\"" + num(list_top + 22) +
             "\">What was said and done</text>");
    {
        // Rows advance exactly as mark_panel_height counts them, so the list fills the panel only
        // when both get the same entries.
        double y = list_top + 34;
        if (entries.empty())
            svg.line("<text class=\"time\" x=\"" + num(kPanelLeft + 12) + "\" y=\"" + num(y + 12) + "\">Nothing.</text>");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // entries is indexed alongside d.happenings, so it must come from mark_list_lines for
            // this same drive.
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
}

}  // namespace vesk::picture
