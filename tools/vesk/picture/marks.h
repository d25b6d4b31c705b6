// The numbered marks of what was said and done: the badges on the map, by the
// place where it happened, and the list of them with their times beside the map.
#pragma once

#include <string>
#include <vector>

#include "vesk/picture/drive_record.h"
#include "vesk/picture/frame.h"
#include "vesk/picture/placement.h"
#include "vesk/picture/svg_text.h"

namespace vesk::picture {

// One numbered badge, coloured by the kind of what happened; `tip` is its tooltip, if any.
std::string badge(double x, double y, const std::string& label, Happening::Kind kind, const std::string& cls,
                  const std::string& tip);

// The badges on the map, each put where it hides the least, with a leader to its place.
void draw_marks(Svg& svg, const Frame& f, const Drive& d, const Box& map_box, Placement& placement);

// The list's entries: each happening's text wrapped to the panel's width.
std::vector<std::vector<std::string>> mark_list_lines(const Drive& d);
// The height of the panel that holds the list.
double mark_panel_height(const std::vector<std::vector<std::string>>& entries);
// The panel beside the map: what was said and done, numbered, with its time.
void draw_mark_list(Svg& svg, const Drive& d, const std::vector<std::vector<std::string>>& entries, double top,
                    double panel_height);

}  // namespace vesk::picture
