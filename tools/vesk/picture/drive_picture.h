// A picture of a recorded drive as a standalone SVG document: north up, the
// positions projected flat around the middle latitude and fitted to the
// picture, with a legend beside the map and a scale bar under it.
#pragma once

#include <string>

#include "vesk/picture/drive_record.h"

namespace vesk::picture {

// The same drive always gives the same text.
std::string draw_svg(const Drive& drive);

}  // namespace vesk::picture
