// The XY pad's trail of recent touch points and the display value of an XY target.
#pragma once

#include "audio/fx/fx_bus.h"

#include <cstdint>

namespace zol {

constexpr double kXyTrailSeconds = 0.6;

struct XyTrailPoint {
    float x = 0.0f;
    float y = 0.0f;
    double time = 0.0;
};

// Where a target sits for display: the macro, a slot's amount or mix, an isolator band; 0.5 else.
float xyTargetValue(const RackParams& rack, int32_t target);

} // namespace zol
