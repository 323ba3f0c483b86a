// The effect types that ring on after switch-off: eco, ping-pong delay, room reverb, tape echo,
// long reverb, spiral and shimmer. Each renders the slot's `wet` from its `wetIn` for one block.
// AUDIO-THREAD code, called only from EffectSlot::process: no allocation, no locks.
#pragma once

#include "audio/fx/effect_slot.h"

namespace zol {

void fxEcho(EffectSlot& slot, const FxBlock& block);        // 2
void fxDelay(EffectSlot& slot, const FxBlock& block);       // 3
void fxReverb(EffectSlot& slot, const FxBlock& block);      // 4
void fxTapeEcho(EffectSlot& slot, const FxBlock& block);    // 10
void fxLongReverb(EffectSlot& slot, const FxBlock& block);  // 11
void fxSpiral(EffectSlot& slot, const FxBlock& block);      // 15
void fxShimmer(EffectSlot& slot, const FxBlock& block);     // 17

// Pitch ratio of the spiral's repeats for an amount (1, 2, 5, 7 or 12 semitones).
double fxSpiralRatio(float amount);

}  // namespace zol
