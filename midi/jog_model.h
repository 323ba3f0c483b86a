// The per-frame jog model of one deck: jog impulses gathered during the frame become a smoothed
// tempo bend, and the deck's total bend is the sum of jog, nudge buttons and the controller
// scripts' temporary rate and wheel. Pure arithmetic; UI thread.
#pragma once

namespace zol {

constexpr float kJogRiseSeconds = 0.04f;     // time constant while the bend grows on a playing deck
constexpr float kJogFallSeconds = 0.12f;     // falling, or paused
constexpr float kJogBendLimit = 0.12f;       // the jog's share of the bend
constexpr float kJogSnap = 0.0005f;          // below this a settling bend is exactly 0
constexpr float kWheelScale = 0.1f;          // script "wheel" (-3..3) to bend
constexpr float kTotalBendLimit = 0.15f;
constexpr float kMinFrameSeconds = 0.001f;
constexpr float kScratchSecondsPerTick = 0.0025f;
constexpr float kScratchSpeedLimit = 8.0f;
constexpr float kJogBendPerTick = 0.08f / 720.0f;  // rate × seconds per tick at sensitivity 1
constexpr double kJogSeekSecondsPerTick = 0.0025;  // paused deck: 2.5 ms per tick at sensitivity 1

struct JogInputs {
    float accum = 0.0f;           // bend impulse gathered this frame (rate × seconds)
    float smoothed = 0.0f;        // smoothed jog bend, before this frame
    float nudge = 0.0f;
    float scriptTempRate = 0.0f;
    float scriptWheel = 0.0f;
    bool playing = false;
};

struct JogResult {
    float smoothed = 0.0f;        // new smoothed jog bend, within ±kJogBendLimit
    float bend = 0.0f;            // total bend for the engine, within ±kTotalBendLimit
};

// One frame of `dt` seconds (at least kMinFrameSeconds is used). Non-finite inputs count as 0.
JogResult stepJogModel(const JogInputs& in, float dt);

// Scratch speed from the ticks of one frame, in multiples of normal speed, within ±8.
float scratchSpeedFromTicks(int ticks, float sensitivity, float dt);

} // namespace zol
