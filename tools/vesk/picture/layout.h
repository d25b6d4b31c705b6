// The picture's layout and colours, shared by everything that draws a part of it.
#pragma once

#include <cstddef>
#include <optional>

namespace vesk::picture {

// Layout, in picture units (pixels at the natural size). The map's height
// follows the drive's shape; the list beside it and the speed strip under
// both follow what happened: the picture is as large as its content.
constexpr double kMargin = 16;
constexpr double kHeadHeight = 34;         // the line that sums the drive up
constexpr double kMapLeft = kMargin;
constexpr double kMapWidth = 700;
constexpr double kMapRight = kMapLeft + kMapWidth;
constexpr double kPad = 36;                // inside the map frame, room for marks and labels
constexpr double kMostMapHeight = 760;
constexpr double kBelowMap = 44;           // the scale bar's strip
constexpr double kPanelLeft = kMapRight + kMargin;
constexpr double kPanelWidth = 452;
constexpr double kPanelRight = kPanelLeft + kPanelWidth;
constexpr double kWidth = kPanelRight + kMargin;
constexpr double kListText = 12;           // size of the list's texts
constexpr double kListRow = 16;            // one line of the list
constexpr double kListTextLeft = kPanelLeft + 74;
constexpr double kKeyRow = 21;             // one entry of the key
constexpr double kStripHeight = 170;       // speed against the limit along time
constexpr double kLeastSpanM = 200;        // a drive that hardly moved is still shown at a sane scale
constexpr double kDetailSize = 210;        // the inset that shows an off-route episode up close
constexpr double kDetailLeastSpanM = 260;

// Legs are told apart by the stop they lead to; no red or orange, which mark trouble.
constexpr const char* kLegColours[] = {"#1f5fbf", "#2e9e44", "#8a3ab9", "#b07a00", "#0f8f9a", "#c2398a", "#6b4f2a"};
constexpr std::size_t kLegColourCount = sizeof kLegColours / sizeof kLegColours[0];
constexpr const char* kTrouble = "#d62728";
constexpr const char* kNoGps = "#e67e00";

inline const char* leg_colour(std::optional<std::size_t> stop) { return kLegColours[stop.value_or(0) % kLegColourCount]; }

}  // namespace vesk::picture
