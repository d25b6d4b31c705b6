// The key under the map: an entry with a drawn sample for each kind of line
// and mark the map shows, in two columns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vesk/picture/drive_record.h"
#include "vesk/picture/svg_text.h"

namespace vesk::picture {

struct KeyEntry {
    std::string label;
    std::function<void(Svg&, double x, double y)> sample;  // drawn in a 40 x 16 box centred on y
};

// What the map shows; `any_replaced` says whether a replaced route's piece was drawn.
std::vector<KeyEntry> key_entries(const Drive& d, bool any_replaced);
double key_panel_height(std::size_t entries);
void draw_key(Svg& svg, const std::vector<KeyEntry>& key, double key_top);

}  // namespace vesk::picture
