#pragma once

// The values window's design at 96 dpi, which both front ends lay out: its first size, the
// labels' line, the table beside the plot, the problem's colour, the picture's first name.

#include <array>

#include "present/PlotPicture.h"

namespace telvaro {

inline constexpr int kValuesFirstWidth = 760;
inline constexpr int kValuesFirstHeight = 480;

// The time label is as wide as the widest time it shows, with these margins, so that it
// asks for no new layout when its text changes every second.
inline constexpr char kWidestTime[] = "0000-00-00 00:00:00";
inline constexpr int kTimeWidthMargin = 8;
inline constexpr int kLabelHeightMargin = 4;
// Between the time and the status.
inline constexpr int kTimeSpacing = 16;

// The table's columns (device, decimal, hexadecimal) and its first width beside the plot.
inline constexpr std::array<int, 3> kValuesColumnWidths{96, 64, 52};
inline constexpr int kValuesTableWidth = 240;
// The plot never narrower than this, however far the divider is drawn.
inline constexpr int kPlotLeastWidth = 240;

// A problem (a ninth tick, a log or picture that failed) in dark red.
inline constexpr Rgb kProblemColour{0xc0, 0x00, 0x00};

// The name the picture dialog offers first, in the working folder.
inline constexpr char kDefaultPictureName[] = "trend.png";

}  // namespace telvaro
