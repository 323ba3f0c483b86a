// The FX station's per-block rules: macro and XY modulation, slot order, gain laws and the guard.
// Audio-thread code: no allocation, no locks.
#include "audio/fx/fx_bus.h"

#include <algorithm>
#include <cmath>

#include "audio/fx/fx_catalogue.h"

namespace zol {

namespace {

// Relaxed loads give no ordering between fields, so one block may combine a new value of one
// setting with the old value of another.
constexpr auto rx = std::memory_order_relaxed;
constexpr float kRunaway = 64.0f;

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Moves v towards the axis value by the engagement when the axis drives `target`.
void pull(float& v, int32_t axisTarget, int32_t target, float axis, float e) {
    // At e = 0 the value stays as it was, at e = 1 it becomes the axis value. From 0.2 with the
    // axis at 0.8, e = 0.5 gives 0.5.
    if (axisTarget == target) v += (axis - v) * e;
}

} // namespace

float stepXyEngagement(float level, bool touchedOrHeld, bool fxOff, int frames, double rate) {
    // A NaN would feed back into itself block after block, so the level restarts from 0.
    if (!std::isfinite(level)) level = 0.0f;
    const float target = (touchedOrHeld && !fxOff) ? 1.0f : 0.0f;
    const double tau = target > level ? 0.01 : 0.08;
    // The exponential makes the result independent of block size: two blocks of 64 frames move the
    // level as far as one of 128. At 48000 Hz, 480 rising frames cover 63 % of the distance.
    const double k = 1.0 - std::exp(-double(frames) / (tau * rate));
    level += (target - level) * float(k);
    if (level < 0.0001f) level = 0.0f;
    return std::min(level, 1.0f);
}

void computeModulation(const RackParams& p, float e, StationModulation& out) {
    out.x = clamp01(finiteOr(p.xyX.load(rx), 0.5f));
    out.y = clamp01(finiteOr(p.xyY.load(rx), 0.5f));
    out.targetX = p.xyTargetX.load(rx);
    out.targetY = p.xyTargetY.load(rx);
    out.touchTurnsOn = p.xyTouchTurnsOn.load(rx);
    float m = clamp01(finiteOr(p.macro.load(rx), 0.0f));
    // The macro is settled before the slots because their depths scale with it. When both axes
    // share a target, Y is applied last and wins at full engagement.
    pull(m, out.targetX, FxTargetMacro, out.x, e);
    pull(m, out.targetY, FxTargetMacro, out.y, e);
    out.macro = m;

    const bool fxOff = p.fxOff.load(rx);
    const bool stationOn = p.stationOn.load(rx);
    for (int s = 0; s < kRackSlotCount; ++s) {
        const RackSlot& slot = p.slots[size_t(s)];
        const float dA = std::clamp(finiteOr(slot.macroInt.load(rx), 0.0f), -1.0f, 1.0f);
        const float dM = std::clamp(finiteOr(slot.macroMez.load(rx), 0.0f), -1.0f, 1.0f);
        // Amount 0.5 with depth -1 and macro 0.3 gives 0.2. The pad pulls afterwards, so at full
        // engagement it replaces knob and macro together.
        float amount = clamp01(finiteOr(slot.amount.load(rx), 0.5f) + dA * m);
        float mix = clamp01(finiteOr(slot.mix.load(rx), 0.5f) + dM * m);
        // A macro above 0.01 wakes a slot that is switched off, provided the slot has some macro
        // depth.
        bool wanted = slot.on.load(rx) || (m > 0.01f && (dA != 0.0f || dM != 0.0f));
        const int32_t amountTarget = FxTargetAmount1 + s, mixTarget = FxTargetMix1 + s;
        pull(amount, out.targetX, amountTarget, out.x, e);
        pull(mix, out.targetX, mixTarget, out.x, e);
        pull(amount, out.targetY, amountTarget, out.y, e);
        pull(mix, out.targetY, mixTarget, out.y, e);
        const bool targeted = out.targetX == amountTarget || out.targetX == mixTarget ||
                              out.targetY == amountTarget || out.targetY == mixTarget;
        if (out.touchTurnsOn && targeted && e > 0.001f) wanted = true;
        const int32_t type = std::clamp(slot.type.load(rx), 0, kFxTypeCount - 1);
        out.type[size_t(s)] = type;
        out.division[size_t(s)] = std::clamp(slot.division.load(rx), 0, kBeatDivisionCount - 1);
        out.amount[size_t(s)] = clamp01(amount);
        out.mix[size_t(s)] = clamp01(mix);
        // The two station switches and the empty type override the slot button, the macro and the
        // pad.
        out.engaged[size_t(s)] = wanted && !fxOff && stationOn && type != 0;
    }
}

void stationRunOrder(uint32_t order, std::array<int, kRackSlotCount>& out) {
    bool done[kRackSlotCount] = {};
    int count = 0;
    for (int pos = 0; pos < kRackSlotCount; ++pos) {
        // Each position is one hex digit. 0x0012 names 2, 1, 0 and 0 again; the repeat is skipped
        // and slot 3 is appended, giving 2, 1, 0, 3.
        const uint32_t index = (order >> (4 * pos)) & 0xFu;
        if (index >= uint32_t(kRackSlotCount) || done[index]) continue;
        done[index] = true;
        out[size_t(count++)] = int(index);
    }
    // Appending the unnamed slots makes the result a full permutation for any input value.
    for (int s = 0; s < kRackSlotCount; ++s)
        if (!done[s]) out[size_t(count++)] = s;
}

float isolatorKnobGain(float knob) {
    const float k = clamp01(finiteOr(knob, 0.5f));
    if (k <= 0.5f) {
        // The cube reaches exactly 1 at k = 0.5, where the decibel branch also starts at 1, so the
        // gain has no step there. k = 0.25 gives 0.125.
        const float v = 2.0f * k;
        return v * v * v;
    }
    return float(std::pow(10.0, 12.0 * (double(k) - 0.5) / 20.0));
}

float stationReturnGain(float returnLevel, float switchLevel) {
    const float r = std::isfinite(returnLevel) ? clamp01(returnLevel) : 0.0f;
    return r * r * 1.5f * switchLevel;
}

bool blockIsSound(const float* left, const float* right, int frames, float& peak) {
    peak = 0.0f;
    bool sound = true;
    // The scan goes on after a bad frame, so the peak covers the good frames on both sides of it.
    // Zero frames count as sound, with peak 0.
    for (int i = 0; i < frames; ++i) {
        const float a = std::fabs(left[i]), b = std::fabs(right[i]);
        // A NaN fails every comparison, so the test is written to be true only for good values.
        if (!(a <= kRunaway) || !(b <= kRunaway)) sound = false;
        else peak = std::max(peak, std::max(a, b));
    }
    return sound;
}

} // namespace zol
