#include "platform/frame_limiter.h"

namespace zol::platform {

double frameLimiterDelay(FrameLimiter& limiter, double now) {
    // Frames that come in less than half a millisecond early are left alone: a display running
    // at the rate itself must not be pushed into missing its next refresh.
    constexpr double kTolerance = 0.0005;
    if (limiter.lastFrame < 0.0) {
        limiter.lastFrame = now;
        return 0.0;
    }
    const double target = limiter.lastFrame + limiter.period;
    if (now < target - kTolerance) {
        limiter.lastFrame = target;
        return target - now;
    }
    // Late or on time: follow the real clock instead of trying to catch up.
    limiter.lastFrame = now;
    return 0.0;
}

} // namespace zol::platform
