#include "platform/frame_limiter.h"

#include <gtest/gtest.h>

namespace zol::platform {
namespace {

TEST(FrameLimiter, HoldsFastFramesToThePeriodAndLeavesPacedFramesAlone) {
    FrameLimiter lim;
    const double p = lim.period;
    EXPECT_DOUBLE_EQ(frameLimiterDelay(lim, 10.0), 0.0); // first frame sets the clock

    // A frame that took 2 ms waits for the rest of the period, and the next deadline follows on.
    EXPECT_NEAR(frameLimiterDelay(lim, 10.002), p - 0.002, 1e-9);
    EXPECT_NEAR(frameLimiterDelay(lim, 10.0 + p + 0.001), p - 0.001, 1e-9);

    // A display that already paces at the period (or slower) gets no extra wait.
    FrameLimiter paced;
    frameLimiterDelay(paced, 0.0);
    for (int i = 1; i <= 100; ++i) EXPECT_DOUBLE_EQ(frameLimiterDelay(paced, i * (p + 0.0001)), 0.0);

    // After a long stall the limiter follows the clock instead of rushing frames to catch up.
    FrameLimiter stalled;
    frameLimiterDelay(stalled, 0.0);
    EXPECT_DOUBLE_EQ(frameLimiterDelay(stalled, 5.0), 0.0);
    EXPECT_NEAR(frameLimiterDelay(stalled, 5.001), p - 0.001, 1e-9);
}

} // namespace
} // namespace zol::platform
