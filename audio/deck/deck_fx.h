// The deck-effect stage of a deck block: routes the deck's chosen effect (DeckFxType 0..20) to
// the deck's DeckEffectUnit (1..9) or to the deck's own EffectSlot (10..20 as FxType + 4). Both
// always run, so an effect that was just deselected ends its own way. Audio-thread code.
#pragma once

namespace zol {

struct DeckEffectUnit;
struct EffectSlot;

// Amount and mix the deck's EffectSlot gets for deck effect `type` at the deck's amount.
void deckSlotAmountAndMix(int type, float amount, float& slotAmount, float& slotMix);

// left/right: the deck block in place. type, on, amount, beats: the deck's fxType, fxOn,
// fxAmount and fxBeats. pitch and bpm give the effect tempo ((1 + pitch) × bpm, 120 when that is
// not positive); beatStart/beatEnd the block's beat span for the tempo-synced slot effects.
void processDeckEffect(DeckEffectUnit& unit, EffectSlot& slot, float* left, float* right,
                       int frames, int type, bool on, float amount, float beats, double pitch,
                       double bpm, double beatStart, double beatEnd);

}  // namespace zol
