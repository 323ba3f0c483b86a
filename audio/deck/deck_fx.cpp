/*
 * Checks the deck's effect settings, works out the tempo and passes the block through the effect
 * unit and then the slot. Whichever of the two does not own the chosen type gets type 0.
 */
#include "audio/deck/deck_fx.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_effect_unit.h"
#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"

namespace zol {

// NaN counts as 0. For three types the knob sets the mix over a fixed amount: 0.3 on type 11 gives
// amount 0.5 and mix 0.3, while type 10 gets amount 0.3 and mix 1.
void deckSlotAmountAndMix(int type, float amount, float& slotAmount, float& slotMix) {
    float a = amount;
    if (!(a == a)) a = 0.0f;
    a = std::clamp(a, 0.0f, 1.0f);
    switch (type) {
    case 11: slotAmount = 0.5f; slotMix = a; break;   // Spiral
    case 13: slotAmount = 0.6f; slotMix = a; break;   // Shimmer
    case 19: slotAmount = 0.45f; slotMix = a; break;  // Freeze
    default: slotAmount = a; slotMix = 1.0f; break;
    }
}

void processDeckEffect(DeckEffectUnit& unit, EffectSlot& slot, float* left, float* right,
                       int frames, int type, bool on, float amount, float beats, double pitch,
                       double bpm, double beatStart, double beatEnd) {
    if (type > DeckFxLastType || frames <= 0) return;
    double tempo = (1.0 + pitch) * bpm;
    // Written as a negated test so that NaN also falls back to 120.
    if (!(tempo > 0.0) || !std::isfinite(tempo)) tempo = 120.0;
    if (!std::isfinite(beats) || beats <= 0.0f) beats = 1.0f;

    const bool unitType = type >= 1 && type <= 9;
    unit.process(left, right, frames, unitType ? type : 0, on, amount, beats, tempo);

    const bool slotType = type >= DeckFxFirstSlotType && type <= DeckFxLastType;
    float slotAmount = 0.5f, slotMix = 1.0f;
    deckSlotAmountAndMix(type, amount, slotAmount, slotMix);
    // One bad end makes the whole span useless, so both become 0.
    if (!std::isfinite(beatStart) || !std::isfinite(beatEnd)) beatStart = beatEnd = 0.0;
    slot.processInsert(left, right, frames, slotType ? type + kDeckFxToFxType : 0,
                       slotType && on, slotAmount, slotMix, beats, tempo, beatStart, beatEnd);
}

}  // namespace zol
