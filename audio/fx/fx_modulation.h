// The effect types that colour or move the sound without a tail: DJ filter, flanger, phaser,
// gate, sidechain pump, chorus, tremolo and auto-pan. Each renders the slot's `wet` from its
// `wetIn` for one block. AUDIO-THREAD code, called only from EffectSlot::process.
#pragma once

#include "audio/fx/effect_slot.h"

namespace zol {

void fxFilter(EffectSlot& slot, const FxBlock& block);     // 1
void fxFlanger(EffectSlot& slot, const FxBlock& block);    // 5
void fxPhaser(EffectSlot& slot, const FxBlock& block);     // 6
void fxGate(EffectSlot& slot, const FxBlock& block);       // 7
void fxSidechain(EffectSlot& slot, const FxBlock& block);  // 16
void fxChorus(EffectSlot& slot, const FxBlock& block);     // 20
void fxTremolo(EffectSlot& slot, const FxBlock& block);    // 21
void fxAutoPan(EffectSlot& slot, const FxBlock& block);    // 22

}  // namespace zol
