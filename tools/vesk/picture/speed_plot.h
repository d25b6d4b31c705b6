// Speed against the limit along the drive's time, in a strip under the map:
// stretches without GPS and with a speeding warning behind the lines, the
// limit as steps, the speed broken where there was no fix, the arrivals.
#pragma once

#include "vesk/picture/drive_record.h"
#include "vesk/picture/svg_text.h"

namespace vesk::picture {

// Whether there is anything to plot.
bool has_speeds(const Drive& d);
void draw_speed_plot(Svg& svg, const Drive& d, double strip_top, double strip_height);

}  // namespace vesk::picture
