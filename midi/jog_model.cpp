/*
 * Two stateless functions turn one frame of a deck's jog input into speeds: the bend runs through
 * an exponential low-pass filter, while scratching converts ticks straight to a speed. The caller
 * keeps the state, so the returned smoothed value has to come back as the next frame's input.
 */
#include "midi/jog_model.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

JogResult stepJogModel(const JogInputs& in, float dt) {
    dt = std::isfinite(dt) ? std::max(dt, kMinFrameSeconds) : kMinFrameSeconds;
    const float s = finiteOrZero(in.smoothed);
    // 2. The frame's impulse as a rate; a paused deck lets the bend settle.
    const float target = in.playing ? finiteOrZero(in.accum / dt) : 0.0f;
    // 3. Quick to rise, slower to fall.
    const float tau = in.playing && std::fabs(target) > std::fabs(s) ? kJogRiseSeconds : kJogFallSeconds;
    // 4.
    JogResult r;
    // The exponential keeps the response the same at different frame rates: with dt 0.01 and tau
    // 0.04 the bend covers about 22% of the gap to the target.
    r.smoothed = std::clamp(s + (target - s) * (1.0f - std::exp(-dt / tau)), -kJogBendLimit, kJogBendLimit);
    // Exponential decay only approaches 0, so a settling bend is cut off here.
    if (target == 0.0f && std::fabs(r.smoothed) < kJogSnap) r.smoothed = 0.0f;
    // 5.
    const float wheel = in.playing ? std::clamp(kWheelScale * finiteOrZero(in.scriptWheel), -kJogBendLimit, kJogBendLimit)
                                   : 0.0f;
    // 6.
    r.bend = std::clamp(r.smoothed + finiteOrZero(in.nudge) + finiteOrZero(in.scriptTempRate) + wheel, -kTotalBendLimit,
                        kTotalBendLimit);
    return r;
}

float scratchSpeedFromTicks(int ticks, float sensitivity, float dt) {
    dt = std::isfinite(dt) ? std::max(dt, kMinFrameSeconds) : kMinFrameSeconds;
    const float speed = finiteOrZero(float(ticks) * kScratchSecondsPerTick * finiteOrZero(sensitivity) / dt);
    return std::clamp(speed, -kScratchSpeedLimit, kScratchSpeedLimit);
}

} // namespace zol
