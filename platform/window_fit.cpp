/*
 * Fits each window dimension on its own through one helper. Both calls share a single shrunk flag
 * that is set but not cleared, so one tight direction marks the whole result. It also filters
 * reported display scales.
 */
#include "platform/window_fit.h"

#include <algorithm>
#include <cmath>

namespace zol::platform {

namespace {

int fitOne(int want, int area, int minimum, bool& shrunk) {
    if (area <= 0 || want <= area) return std::max(want, minimum);
    shrunk = true;
    // The minimum wins over the area: want 1200, area 500, minimum 640 gives 640 with shrunk set.
    return std::max(area, minimum);
}

} // namespace

WindowFit fitWindowToArea(int wantWidth, int wantHeight, int areaWidth, int areaHeight, int minWidth,
                          int minHeight) {
    WindowFit f;
    f.width = fitOne(wantWidth, areaWidth, minWidth, f.shrunk);
    f.height = fitOne(wantHeight, areaHeight, minHeight, f.shrunk);
    return f;
}

float changedDisplayScale(float current, float reported) {
    // X servers without a physical screen report arbitrary densities; only plausible scales count.
    if (!(reported >= 0.5f && reported <= 4.0f)) return 0.0f;
    return std::fabs(reported - current) > 0.001f ? reported : 0.0f;
}

} // namespace zol::platform
