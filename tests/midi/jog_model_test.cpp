// The jog model's arithmetic and the soft-takeover rule on their own.
#include "midi/jog_model.h"
#include "midi/soft_takeover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zol {
namespace {

TEST(JogModel, RisesQuicklyFallsSlowlyAndSnapsToZero) {
    JogInputs in;
    in.playing = true;
    in.accum = 0.05f * 0.01f;  // a rate of 0.05 over a 10 ms frame
    JogResult r = stepJogModel(in, 0.01f);
    EXPECT_NEAR(r.smoothed, 0.05f * (1.0f - std::exp(-0.01f / kJogRiseSeconds)), 1e-6);
    EXPECT_EQ(r.bend, r.smoothed);

    in.accum = 0.0f;
    in.smoothed = r.smoothed;
    const float start = r.smoothed;
    r = stepJogModel(in, 0.01f);
    EXPECT_NEAR(r.smoothed, start * std::exp(-0.01f / kJogFallSeconds), 1e-6);

    in.smoothed = 0.0004f;
    EXPECT_EQ(stepJogModel(in, 0.01f).smoothed, 0.0f);
    in.smoothed = 0.0004f;
    in.accum = 0.0000001f;  // a target keeps the small value
    EXPECT_GT(stepJogModel(in, 0.01f).smoothed, 0.0f);
}

TEST(JogModel, PausedDeckIgnoresImpulsesAndTheWheelButKeepsTheNudge) {
    JogInputs in;
    in.playing = false;
    in.accum = 1.0f;
    in.scriptWheel = 3.0f;
    in.nudge = -0.04f;
    in.scriptTempRate = 0.01f;
    const JogResult r = stepJogModel(in, 0.016f);
    EXPECT_EQ(r.smoothed, 0.0f);
    EXPECT_FLOAT_EQ(r.bend, -0.03f);
    in.playing = true;
    in.accum = 0.0f;
    EXPECT_FLOAT_EQ(stepJogModel(in, 0.016f).bend, -0.03f + 0.12f);  // wheel 0.1 × 3, capped at 0.12
}

TEST(JogModel, LimitsHoldForAnyFrameLengthAndDamagedInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float dt : {0.0f, 1e-6f, 0.001f, 0.016f, 1.0f, nan}) {
        for (float accum : {-100.0f, -0.001f, 0.0f, 0.5f, 100.0f, nan, inf}) {
            JogInputs in;
            in.playing = true;
            in.accum = accum;
            in.smoothed = 0.11f;
            in.nudge = 0.04f;
            in.scriptTempRate = accum;
            in.scriptWheel = accum;
            const JogResult r = stepJogModel(in, dt);
            EXPECT_TRUE(std::isfinite(r.bend) && std::isfinite(r.smoothed));
            EXPECT_LE(std::fabs(r.smoothed), kJogBendLimit);
            EXPECT_LE(std::fabs(r.bend), kTotalBendLimit);
        }
    }
    EXPECT_EQ(scratchSpeedFromTicks(1000, 1.0f, 0.001f), kScratchSpeedLimit);
    EXPECT_EQ(scratchSpeedFromTicks(-1000, 1.0f, 0.0f), -kScratchSpeedLimit);
    EXPECT_FLOAT_EQ(scratchSpeedFromTicks(4, 2.0f, 0.01f), 2.0f);
}

TEST(SoftTakeoverRule, CatchFollowReleaseAndCrossing) {
    SoftTakeoverSlot s;
    EXPECT_FALSE(softTakeoverAccepts(s, true, 0.9f, 0.5f));   // held back, remembered
    EXPECT_TRUE(s.hasPrev);
    EXPECT_FALSE(softTakeoverAccepts(s, true, 0.6f, 0.5f));   // same side, still too far
    EXPECT_TRUE(softTakeoverAccepts(s, true, 0.45f, 0.5f));   // crossed since 0.6
    EXPECT_TRUE(s.picked);
    EXPECT_TRUE(softTakeoverAccepts(s, true, 0.1f, 0.45f));   // caught: follows any jump
    EXPECT_TRUE(softTakeoverAccepts(s, true, 0.2f, 0.115f));  // moved by 0.015 elsewhere: still caught
    EXPECT_FALSE(softTakeoverAccepts(s, true, 0.25f, 0.5f));  // moved by 0.3 elsewhere: let go
    EXPECT_FALSE(s.picked);

    SoftTakeoverSlot off;
    EXPECT_TRUE(softTakeoverAccepts(off, false, 0.9f, 0.1f));
    EXPECT_TRUE(off.picked);
    EXPECT_EQ(off.last, 0.9f);
    // Turned on again, the slot counts as caught at its last value.
    EXPECT_TRUE(softTakeoverAccepts(off, true, 0.95f, 0.9f));
}

} // namespace
} // namespace zol
