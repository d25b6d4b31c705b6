// The lines of the map: free-drive roads, tunnels, the route legs and what a
// replaced route gave up, speeding and off-route stretches, fixes, the
// engine's positions and the places of new routes.
#pragma once

#include <string>

#include "vesk/picture/drive_record.h"
#include "vesk/picture/frame.h"
#include "vesk/picture/svg_text.h"

namespace vesk::picture {

// The lines of the map that stay in their places, drawn into a frame: the
// full map and the close-up of an off-route episode share them.
struct Layers {
    bool detail = false;
    std::string suffix() const { return detail ? " d" : ""; }
};

// Sets `any_replaced_drawn` when a piece of a replaced route shows.
void draw_lines(Svg& svg, const Frame& f, const Drive& d, const Layers& layer, bool& any_replaced_drawn);

}  // namespace vesk::picture
