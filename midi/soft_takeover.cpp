#include "midi/soft_takeover.h"

#include <cmath>

namespace zol {

bool softTakeoverAccepts(SoftTakeoverSlot& s, bool enabled, float v, float c) {
    // 1.
    if (!enabled) {
        s.picked = true;
        s.last = v;
        return true;
    }
    // 2. A caught control follows until something else moves the parameter away from it.
    if (s.picked) {
        if (std::fabs(c - s.last) > kTakeoverRelease) {
            s.picked = false;
        } else {
            s.hasPrev = true;
            s.prev = v;
            s.last = v;
            return true;
        }
    }
    // 3. Reached or crossed since the previous message, or close enough.
    const bool crossed = s.hasPrev && (s.prev - c) * (v - c) <= 0.0f;
    s.hasPrev = true;
    s.prev = v;
    if (crossed || std::fabs(v - c) < kTakeoverPickup) {
        s.picked = true;
        s.last = v;
        return true;
    }
    // 4. Held back.
    return false;
}

} // namespace zol
