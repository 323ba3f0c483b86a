/*
 * Fits the Camelot wheel into a square and turns a screen point back into a key, the angle
 * choosing the number and the distance from the centre choosing the ring.
 */
#include "mixlab/camelot_geometry.h"

#include "analysis/key_notation.h"

#include <cmath>
#include <numbers>

namespace zol {

WheelGeometry wheelGeometry(float x, float y, float size, float u) {
    WheelGeometry g;
    g.cx = x + size / 2;
    g.cy = y + size / 2;
    g.R = size / 2 - 9 * u;
    g.u = u;
    return g;
}

float camelotAngle(int32_t number) { return 30.0f * float(number) - 90.0f; }

int32_t wheelKeyAt(const WheelGeometry& g, float px, float py) {
    const float vx = px - g.cx, vy = py - g.cy;
    const float d = std::sqrt(vx * vx + vy * vy);
    if (!std::isfinite(d)) return -1;
    const double phi = std::atan2(double(vy), double(vx)) * 180.0 / std::numbers::pi;
    // The extra 15 degrees centre each sector on its number: straight right gives 105 / 30, sector
    // 3. Straight left at -180 gives -3, which the next line wraps to 9.
    const int sector = int(std::floor((phi + 90.0 + 15.0) / 30.0));
    int number = ((sector % 12) + 12) % 12;
    if (number == 0) number = 12;
    if (d < g.outerIn()) return d >= g.innerIn() ? keyFromCamelot(number, false) : -1;
    return d <= g.R + 2 * g.u ? keyFromCamelot(number, true) : -1;
}

} // namespace zol
