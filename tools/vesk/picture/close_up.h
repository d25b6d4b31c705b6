// The close-up of the first off-route episode, in the emptiest corner of the
// map, where the episode is small on the map.
#pragma once

#include "vesk/picture/drive_record.h"
#include "vesk/picture/frame.h"
#include "vesk/picture/placement.h"
#include "vesk/picture/svg_text.h"

namespace vesk::picture {

// Draws nothing when no corner has room or the episode is large enough to see.
void draw_close_up(Svg& svg, const Frame& f, const Drive& d, const Box& map_box, Placement& placement);

}  // namespace vesk::picture
