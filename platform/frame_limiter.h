// Holds the main loop to a fixed frame rate when presenting does not wait for vertical sync
// (as under Xvfb), so automation that counts frames keeps its timing. A display that does pace
// the loop at or below the rate makes it sleep nothing. UI thread only.
#pragma once

namespace zol::platform {

struct FrameLimiter {
    double period = 1.0 / 60.0; // seconds per frame
    double lastFrame = -1.0;    // time the previous frame was released; negative before the first
};

// Seconds to sleep after a frame presented at `nowSeconds`; moves the limiter's clock on.
double frameLimiterDelay(FrameLimiter& limiter, double nowSeconds);

} // namespace zol::platform
