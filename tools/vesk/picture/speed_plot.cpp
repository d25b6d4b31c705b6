#include "vesk/picture/speed_plot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "vesk/common.h"
#include "vesk/picture/layout.h"

namespace vesk::picture {

using tool::clock_text;

bool has_speeds(const Drive& d) {
    bool any_speed = false;
    for (const SpeedSample& s : d.speeds) any_speed = any_speed || s.speed_kph || s.limit_kph;
    return any_speed;
}

void draw_speed_plot(Svg& svg, const Drive& d, double strip_top, double strip_height) {
    const double left = kMargin + 44, right = kWidth - kMargin - 10;
    const double top = strip_top + 26, bottom = strip_top + strip_height - 24;
    const double end = std::max<double>(static_cast<double>(d.end_ms), 1000);
    double most = 30;
    for (const SpeedSample& s : d.speeds) {
        if (s.speed_kph) most = std::max(most, *s.speed_kph);
        if (s.limit_kph) most = std::max(most, *s.limit_kph);
    }
    most = std::ceil(most * 1.1 / 10) * 10;
    auto tx = [&](double ms) { return left + (right - left) * std::clamp(ms / end, 0.0, 1.0); };
    auto vy = [&](double kph) { return bottom - (bottom - top) * std::clamp(kph / most, 0.0, 1.0); };
    svg.line("<g class=\"strip\">");
    svg.line("<rect x=\"" + num(kMargin) + "\" y=\"" + num(strip_top) + "\" width=\"" + num(kWidth - 2 * kMargin) +
             "\" height=\"" + num(strip_height) + "\" fill=\"#fff\" stroke=\"#c8c8c0\"/>");
    svg.line("<text class=\"head\" x=\"" + num(kMargin + 10) + "\" y=\"" + num(strip_top + 18) +
             "\">Speed against the limit, km/h, along the drive's time</text>");
    // Stretches without GPS and with a speeding warning, behind the lines.
    for (std::size_t i = 0; i < d.speeds.size();) {
        if (!d.speeds[i].estimated) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < d.speeds.size() && d.speeds[j + 1].estimated) ++j;
        const double x0 = tx(static_cast<double>(d.speeds[i].time_ms)), x1 = tx(static_cast<double>(d.speeds[j].time_ms));
        svg.line("<rect x=\"" + num(x0) + "\" y=\"" + num(top) + "\" width=\"" + num(std::max(x1 - x0, 1.0)) +
                 "\" height=\"" + num(bottom - top) + "\" fill=\"" + kNoGps + "\" fill-opacity=\".15\">" +
                 title("No GPS from " + clock_text(d.speeds[i].time_ms) + " to " + clock_text(d.speeds[j].time_ms)) + "</rect>");
        svg.line("<text x=\"" + num((x0 + x1) / 2) + "\" y=\"" + num(top + 12) + "\" text-anchor=\"middle\" fill=\"" +
                 kNoGps + "\">no GPS</text>");
        i = j + 1;
    }
    for (const auto& [from, to] : d.speeding) {
        const double x0 = tx(static_cast<double>(from)), x1 = tx(static_cast<double>(to));
        svg.line("<rect x=\"" + num(x0) + "\" y=\"" + num(top) + "\" width=\"" + num(std::max(x1 - x0, 1.0)) +
                 "\" height=\"" + num(bottom - top) + "\" fill=\"" + kTrouble + "\" fill-opacity=\".15\">" +
                 title("Speeding warning from " + clock_text(from) + " to " + clock_text(to)) + "</rect>");
        svg.line("<text x=\"" + num((x0 + x1) / 2) + "\" y=\"" + num(top + 12) + "\" text-anchor=\"middle\" fill=\"" +
                 kTrouble + "\">speeding</text>");
    }
    // Axes: a line every 10 or 20 km/h, a tick every minute or more.
    const double step_kph = most > 80 ? 20 : 10;
    for (double v = 0; v <= most + 0.1; v += step_kph) {
        svg.line("<path d=\"M" + num(left) + "," + num(vy(v)) + "H" + num(right) +
                 "\" stroke=\"#e4e4de\" stroke-width=\"1\"/><text x=\"" + num(left - 6) + "\" y=\"" + num(vy(v) + 4) +
                 "\" text-anchor=\"end\">" + num(v) + "</text>");
    }
    double tick_min = 1;
    while (end / 60000 / tick_min > 16) tick_min *= 2;
    for (double m = 0; m * 60000 <= end + 1; m += tick_min) {
        const double x = tx(m * 60000);
        svg.line("<path d=\"M" + num(x) + "," + num(bottom) + "v4\" stroke=\"#444\"/><text x=\"" + num(x) + "\" y=\"" +
                 num(bottom + 16) + "\" text-anchor=\"middle\">" + clock_text(static_cast<std::int64_t>(m * 60000)) +
                 "</text>");
    }
    // The limit as steps, the speed as a line broken where there was no fix.
    std::string limit, speed;
    std::optional<double> last_limit;
    std::int64_t last_speed_t = -1;
    for (const SpeedSample& s : d.speeds) {
        const double x = tx(static_cast<double>(s.time_ms));
        if (s.limit_kph) {
            if (last_limit && limit.size()) limit += "H" + num(x) + "V" + num(vy(*s.limit_kph));
            else limit += "M" + num(x) + "," + num(vy(*s.limit_kph));
            last_limit = s.limit_kph;
        } else if (last_limit) {
            limit += "H" + num(x);
            last_limit.reset();
        }
        if (s.speed_kph) {
            const bool joined = last_speed_t >= 0 && s.time_ms - last_speed_t <= 3000;
            speed += (joined ? "L" : "M") + num(x) + "," + num(vy(*s.speed_kph));
            last_speed_t = s.time_ms;
        }
    }
    if (!limit.empty()) svg.line("<path class=\"limit\" d=\"" + limit + "\"/>");
    if (!speed.empty()) svg.line("<path class=\"speed\" d=\"" + speed + "\"/>");
    // Arrivals at the stops, by their numbers.
    for (std::size_t k = 0; k < d.stops.size(); ++k) {
        const StopMark& s = d.stops[k];
        if (!s.arrived_ms) continue;
        const double x = tx(static_cast<double>(*s.arrived_ms));
        svg.line("<path d=\"M" + num(x) + "," + num(top) + "V" + num(bottom) + "\" stroke=\"" + leg_colour(k) +
                 "\" stroke-width=\"1.2\" stroke-dasharray=\"3 2\"/><circle cx=\"" + num(x) + "\" cy=\"" + num(top) +
                 "\" r=\"7.5\" fill=\"" + leg_colour(k) + "\"/><text x=\"" + num(x) + "\" y=\"" + num(top + 3.8) +
                 "\" text-anchor=\"middle\" fill=\"#fff\" font-size=\"10\" font-weight=\"bold\">" +
                 escape(std::to_string(s.number)) + "</text>");
    }
    // Key of the strip, top right.
    const double kx = right - 250, ky = strip_top + 14;
    svg.line("<path class=\"speed key\" d=\"M" + num(kx) + "," + num(ky) + "h24\"/><text x=\"" + num(kx + 30) + "\" y=\"" +
             num(ky + 4) + "\">speed of the fixes</text><path class=\"limit key\" d=\"M" + num(kx + 140) + "," + num(ky) +
             "h24\"/><text x=\"" + num(kx + 170) + "\" y=\"" + num(ky + 4) + "\">speed limit</text>");
    svg.line("</g>");
}

}  // namespace vesk::picture
