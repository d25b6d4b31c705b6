// The names on the map: street names along their longest straight piece,
// tunnels named beside theirs, and the stops with their arrival circles,
// numbers and names, each put where it hides the least.
#pragma once

#include "vesk/picture/drive_record.h"
#include "vesk/picture/frame.h"
#include "vesk/picture/placement.h"
#include "vesk/picture/svg_text.h"

namespace vesk::picture {

void draw_street_names(Svg& svg, const Frame& f, const Drive& d, const Box& map_box, Placement& placement);
void draw_stops(Svg& svg, const Frame& f, const Drive& d, const Box& map_box, Placement& placement);

}  // namespace vesk::picture
