// The size the main window opens at: the size asked for where the screen's usable area (the
// screen less panels and docks) holds it, else shrunk to that area, but never below the window's
// minimum size. Pure arithmetic, any thread.
#pragma once

namespace zol::platform {

struct WindowFit {
    int width = 0, height = 0;
    bool shrunk = false;  // the usable area could not hold the size asked for
};

// An area of 0 or less in either direction is unknown: the size asked for is kept.
WindowFit fitWindowToArea(int wantWidth, int wantHeight, int areaWidth, int areaHeight, int minWidth,
                          int minHeight);

// The scale a display change asks for, or 0 when it is not worth a restyle (the same scale, or
// one no real display has).
float changedDisplayScale(float current, float reported);

} // namespace zol::platform
