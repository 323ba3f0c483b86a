// The effect types that shape the tone or add noise: saturation, distortion, bitcrusher, noise
// riser, worn vinyl and telephone / AM radio. Each renders the slot's `wet` from its `wetIn` for
// one block. AUDIO-THREAD code, called only from EffectSlot::process.
#pragma once

#include "audio/fx/effect_slot.h"

namespace zol {

void fxSaturation(EffectSlot& slot, const FxBlock& block);  // 8
void fxDistortion(EffectSlot& slot, const FxBlock& block);  // 9
void fxBitcrusher(EffectSlot& slot, const FxBlock& block);  // 12
void fxRiser(EffectSlot& slot, const FxBlock& block);       // 14
void fxVinyl(EffectSlot& slot, const FxBlock& block);       // 18
void fxTelephone(EffectSlot& slot, const FxBlock& block);   // 19

// Length of a riser in seconds: the division read as bars of four beats (one beat when the
// division is a quarter beat or less), at `bpm` (120 when not above 1).
double fxRiserSeconds(float beats, double bpm);

}  // namespace zol
