/*
 * Turns mouse angles into jog motion: a wrapped angle step becomes either a play rate or a bend
 * impulse, depending on the zone pressed. Non-finite results become 0, so they can't reach the
 * engine.
 */
#include "ui/decks/jog_rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zol::ui {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
}

float wrapAngleStep(float delta) {
    if (!std::isfinite(delta)) return 0.0f;
    if (delta > kPi) delta -= 2.0f * kPi;
    else if (delta < -kPi) delta += 2.0f * kPi;
    return delta;
}

float jogScratchRate(float delta, float sensitivity, float dt) {
    if (!(dt > 0.0f)) return 0.0f;
    // At sensitivity 1, a 10 degree step is 1/36 turn or 0.05 s of audio; within a 1/60 s frame
    // that is rate 3.
    const float rate = delta / (2.0f * kPi) * kJogSecondsPerTurn * sensitivity / dt;
    if (!std::isfinite(rate)) return 0.0f;
    return std::clamp(rate, -kJogScratchLimit, kJogScratchLimit);
}

float jogNudgeStep(float delta, float sensitivity) {
    const float step = delta / (2.0f * kPi) * 0.08f * 0.5f * sensitivity;
    return std::isfinite(step) ? step : 0.0f;
}

bool jogPressScratches(bool playing, float distance, float radius) {
    return !playing || distance <= kJogInnerZone * radius;
}

}  // namespace zol::ui
