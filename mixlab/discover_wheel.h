// The Discover tab's compact Camelot wheel: its geometry and the key a click picks. The drawing
// is App::drawDiscoverWheel (discover_wheel.cpp). Pure; UI thread.
#pragma once

#include <cstdint>

namespace zol {

// Side of the wheel in layout units.
inline constexpr float kDiscoverWheelUnits = 176.0f;

struct DiscoverWheel {
    float R = 0;  // side of the wheel's square
    float outer() const { return 0.48f * R; }
    float middle() const { return 0.33f * R; }
    float inner() const { return 0.18f * R; }
};

// The key filter after a click at (dx, dy) from the centre (screen axes, y down): -1 inside the
// inner radius; the clicked key, or -1 when it already was the filter, up to the outer radius
// (major from the middle radius on); unchanged beyond.
int32_t discoverWheelClick(const DiscoverWheel& w, float dx, float dy, int32_t keyFilter);

} // namespace zol
