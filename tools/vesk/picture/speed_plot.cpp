/*
 * Draws the speed strip under the map. plot_of fixes the area and scales from the drive's end time
 * and its highest speed or limit. draw_speed_plot then paints the frame, the shaded bands, the
 * grid and time ticks, the limit and speed paths and the stop arrivals, in that order, so later
 * parts lie over earlier ones. Every x goes through Plot::tx and every y through Plot::vy; both
 * clamp, so times past the end or speeds above the top are drawn at the edge.
 */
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
    // A sample counts if it has a speed or a limit at all, even zero; the estimated flag alone
    // does not count.
    for (const SpeedSample& s : d.speeds) any_speed = any_speed || s.speed_kph || s.limit_kph;
    return any_speed;
}

namespace {

// The plot's area and scales: the drive's time across, km/h up.
struct Plot {
    double left, right, top, bottom;
    double end;   // ms, the drive's time at the right edge
    double most;  // km/h at the top

    // As plot_of builds it, end is at least 1000 and most at least 40, so neither scale divides by
    // zero.
    double tx(double ms) const { return left + (right - left) * std::clamp(ms / end, 0.0, 1.0); }
    double vy(double kph) const { return bottom - (bottom - top) * std::clamp(kph / most, 0.0, 1.0); }
};

Plot plot_of(const Drive& d, double strip_top, double strip_height) {
    // The top starts at 30 km/h and gets 10% headroom rounded up to a multiple of 10: a highest
    // value of 87 gives ceil(9.57) × 10 = 100.
    double most = 30;
    for (const SpeedSample& s : d.speeds) {
        if (s.speed_kph) most = std::max(most, *s.speed_kph);
        if (s.limit_kph) most = std::max(most, *s.limit_kph);
    }
    return {kMargin + 44,
            kWidth - kMargin - 10,
            strip_top + 26,
            strip_top + strip_height - 24,
            std::max<double>(static_cast<double>(d.end_ms), 1000),
            std::ceil(most * 1.1 / 10) * 10};
}

// A stretch of time shaded behind the lines, named by a word over it.
void band(Svg& svg, const Plot& p, double x0, double x1, const char* colour, const std::string& tip, const char* word) {
    // The width is at least 1 unit, so a band that starts and ends at the same time still shows.
    svg.line("<rect x=\"" + num(x0) + "\" y=\"" + num(p.top) + "\" width=\"" + num(std::max(x1 - x0, 1.0)) +
             "\" height=\"" + num(p.bottom - p.top) + "\" fill=\"" + colour + "\" fill-opacity=\".15\">" + title(tip) +
             "</rect>");
    svg.line("<text x=\"" + num((x0 + x1) / 2) + "\" y=\"" + num(p.top + 12) + "\" text-anchor=\"middle\" fill=\"" +
             colour + "\">" + word + "</text>");
}

// Stretches without GPS and with a speeding warning.
void draw_bands(Svg& svg, const Plot& p, const Drive& d) {
    // Each run of consecutive estimated samples becomes one band from the run's first to its last
    // sample time, and i jumps past the run.
    for (std::size_t i = 0; i < d.speeds.size();) {
        if (!d.speeds[i].estimated) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < d.speeds.size() && d.speeds[j + 1].estimated) ++j;
        band(svg, p, p.tx(static_cast<double>(d.speeds[i].time_ms)), p.tx(static_cast<double>(d.speeds[j].time_ms)),
             kNoGps, "No GPS from " + clock_text(d.speeds[i].time_ms) + " to " + clock_text(d.speeds[j].time_ms),
             "no GPS");
        i = j + 1;
    }
    for (const auto& [from, to] : d.speeding) {
        band(svg, p, p.tx(static_cast<double>(from)), p.tx(static_cast<double>(to)), kTrouble,
             "Speeding warning from " + clock_text(from) + " to " + clock_text(to), "speeding");
    }
}

// A line every 10 or 20 km/h, a tick every minute or more.
void draw_axes(Svg& svg, const Plot& p) {
    // Above 80 km/h the grid lines are 20 apart; the extra 0.1 keeps the line at most from being
    // lost to rounding.
    const double step_kph = p.most > 80 ? 20 : 10;
    for (double v = 0; v <= p.most + 0.1; v += step_kph) {
        svg.line("<path d=\"M" + num(p.left) + "," + num(p.vy(v)) + "H" + num(p.right) +
                 "\" stroke=\"#e4e4de\" stroke-width=\"1\"/><text x=\"" + num(p.left - 6) + "\" y=\"" +
                 num(p.vy(v) + 4) + "\" text-anchor=\"end\">" + num(v) + "</text>");
    }
    double tick_min = 1;
    while (p.end / 60000 / tick_min > 16) tick_min *= 2;
    for (double m = 0; m * 60000 <= p.end + 1; m += tick_min) {
        const double x = p.tx(m * 60000);
        svg.line("<path d=\"M" + num(x) + "," + num(p.bottom) + "v4\" stroke=\"#444\"/><text x=\"" + num(x) +
                 "\" y=\"" + num(p.bottom + 16) + "\" text-anchor=\"middle\">" +
                 clock_text(static_cast<std::int64_t>(m * 60000)) + "</text>");
    }
}

// The limit as steps, the speed as a line broken where there was no fix.
void draw_speed_and_limit(Svg& svg, const Plot& p, const Drive& d) {
    std::string limit, speed;
    std::optional<double> last_limit;
    std::int64_t last_speed_t = -1;
    for (const SpeedSample& s : d.speeds) {
        const double x = p.tx(static_cast<double>(s.time_ms));
        if (s.limit_kph) {
            // While a limit holds, each sample draws across to its time and then steps up or down
            // to its value; a sample without a limit ends the run there, and the next limit starts
            // a new subpath with M.
            if (last_limit && limit.size()) limit += "H" + num(x) + "V" + num(p.vy(*s.limit_kph));
            else limit += "M" + num(x) + "," + num(p.vy(*s.limit_kph));
            last_limit = s.limit_kph;
        } else if (last_limit) {
            limit += "H" + num(x);
            last_limit.reset();
        }
        if (s.speed_kph) {
            // Speed points more than 3000 ms apart start a new subpath, leaving a gap: samples at
            // 10000 and 14000 ms are not joined.
            const bool joined = last_speed_t >= 0 && s.time_ms - last_speed_t <= 3000;
            speed += (joined ? "L" : "M") + num(x) + "," + num(p.vy(*s.speed_kph));
            last_speed_t = s.time_ms;
        }
    }
    if (!limit.empty()) svg.line("<path class=\"limit\" d=\"" + limit + "\"/>");
    if (!speed.empty()) svg.line("<path class=\"speed\" d=\"" + speed + "\"/>");
}

// Arrivals at the stops, by their numbers.
void draw_arrivals(Svg& svg, const Plot& p, const Drive& d) {
    for (std::size_t k = 0; k < d.stops.size(); ++k) {
        const StopMark& s = d.stops[k];
        // Stops never reached get no line; the colour comes from the stop's position k in the
        // list, and the circle shows its own number.
        if (!s.arrived_ms) continue;
        const double x = p.tx(static_cast<double>(*s.arrived_ms));
        svg.line("<path d=\"M" + num(x) + "," + num(p.top) + "V" + num(p.bottom) + "\" stroke=\"" + leg_colour(k) +
                 "\" stroke-width=\"1.2\" stroke-dasharray=\"3 2\"/><circle cx=\"" + num(x) + "\" cy=\"" +
                 num(p.top) + "\" r=\"7.5\" fill=\"" + leg_colour(k) + "\"/><text x=\"" + num(x) + "\" y=\"" +
                 num(p.top + 3.8) + "\" text-anchor=\"middle\" fill=\"#fff\" font-size=\"10\" font-weight=\"bold\">" +
                 escape(std::to_string(s.number)) + "</text>");
    }
}

}  // namespace

void draw_speed_plot(Svg& svg, const Drive& d, double strip_top, double strip_height) {
    const Plot p = plot_of(d, strip_top, strip_height);
    svg.line("<g class=\"strip\">");
    svg.line("<rect x=\"" + num(kMargin) + "\" y=\"" + num(strip_top) + "\" width=\"" + num(kWidth - 2 * kMargin) +
             "\" height=\"" + num(strip_height) + "\" fill=\"#fff\" stroke=\"#c8c8c0\"/>");
    svg.line("<text class=\"head\" x=\"" + num(kMargin + 10) + "\" y=\"" + num(strip_top + 18) +
             "\">Speed against the limit, km/h, along the drive's time</text>");
    draw_bands(svg, p, d);  // behind the lines
    draw_axes(svg, p);
    draw_speed_and_limit(svg, p, d);
    draw_arrivals(svg, p, d);
    // Key of the strip, top right.
    const double kx = p.right - 250, ky = strip_top + 14;
    svg.line("<path class=\"speed key\" d=\"M" + num(kx) + "," + num(ky) + "h24\"/><text x=\"" + num(kx + 30) +
             "\" y=\"" + num(ky + 4) + "\">speed of the fixes</text><path class=\"limit key\" d=\"M" + num(kx + 140) +
             "," + num(ky) + "h24\"/><text x=\"" + num(kx + 170) + "\" y=\"" + num(ky + 4) + "\">speed limit</text>");
    svg.line("</g>");
}

}  // namespace vesk::picture
