// The effect types that play back what the slot has just heard: the repeater, freeze and the
// slicer. They keep recording into the slot's long line while their type is selected, even
// switched off, so switching them on uses the last seconds of sound. Each renders the slot's
// `wet` from its `wetIn` for one block. AUDIO-THREAD code, called only from EffectSlot::process.
#pragma once

#include "audio/fx/effect_slot.h"

namespace zol {

void fxRepeater(EffectSlot& slot, const FxBlock& block);  // 13
void fxFreeze(EffectSlot& slot, const FxBlock& block);    // 23
void fxSlicer(EffectSlot& slot, const FxBlock& block);    // 24

// Length of one repetition in frames for a division at a tempo (seconds per beat), clamped into
// 64 .. lineLength − 64 and truncated.
int64_t fxRepeatLength(float beats, double secondsPerBeat, double rate, int64_t lineLength);

// Bar length in beats the slicer captures: the division, halved while it does not fit the
// capture lines (C − P − 8 frames), never below a quarter beat.
double fxSlicerBarBeats(float beats, double secondsPerBeat, double rate, int32_t captureSize, int32_t preRoll);

// Slice order of each slicer pattern row (fxSlicerPattern).
extern const int kSlicerPatterns[8][8];

}  // namespace zol
