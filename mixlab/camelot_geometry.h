// Geometry of the Camelot wheel shared by its drawing and its hit test: ring radii, the angle of
// each Camelot number and the key under a point. Pure; UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace zol {

struct WheelGeometry {
    float cx = 0, cy = 0;  // centre
    float R = 0;           // outer radius
    float u = 1;           // layout unit
    float outerIn() const { return 0.69f * R; }
    float innerIn() const { return 0.4f * R; }
    float innerOut() const { return 0.67f * R; }
    float centreRadius() const { return 0.4f * R - 3 * u; }
};

// Wheel of side `size` with its top-left corner at (x, y).
WheelGeometry wheelGeometry(float x, float y, float size, float u);

// Angle of Camelot number 1..12 in degrees, screen coordinates: 12 at the top, 3 at the right.
float camelotAngle(int32_t number);

// The key under the point (px, py), -1 none. The gap between the rings counts as the inner ring;
// up to 2 u beyond the outer edge still counts as the outer ring.
int32_t wheelKeyAt(const WheelGeometry& g, float px, float py);

} // namespace zol
