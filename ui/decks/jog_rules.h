// The arithmetic of the on-screen jog: angle steps across the ±π seam, the scratch rate from the
// frame's angle step, the nudge one angle step adds, and which part of the platter scratches.
// Stateless; any thread.
#pragma once

namespace zol::ui {

constexpr float kJogSecondsPerTurn = 1.8f;   // one platter turn is 1.8 s of audio
constexpr float kJogInnerZone = 0.72f;       // inner zone, as a fraction of the radius
constexpr float kJogScratchLimit = 8.0f;
constexpr float kJogNudgePerTurn = 0.04f;    // bend impulse of one full turn at sensitivity 1

// An angle difference brought into -π..π (one wrap).
float wrapAngleStep(float delta);

// Play rate while scratching: turns per second × 1.8 s per turn, within ±8; 0 when dt <= 0.
float jogScratchRate(float delta, float sensitivity, float dt);

// Bend impulse (rate × seconds) that an angle step adds while nudging.
float jogNudgeStep(float delta, float sensitivity);

// A press scratches on a stopped deck or within the inner zone; otherwise it nudges.
bool jogPressScratches(bool playing, float distance, float radius);

}  // namespace zol::ui
