#pragma once

// PNG files through the Windows Imaging Component, which every Windows has.

#include <string>

#include "win32/TrendPlot.h"

// Writes the pixels as a PNG file of 24-bit colour, replacing the file; false, and no file
// left behind, when WIC or the file refuses. COM must be set up in the calling thread.
bool WritePng(const std::string& path, const PlotPixels& pixels);
