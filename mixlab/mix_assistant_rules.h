// What the mixer's tempo and key assistant shows: the two indicators' labels, colours and
// tooltips worked out from the decks' tempos and sounding keys. UI thread (colours are read from
// the palette in use at the call); no state.
#pragma once

#include "mixlab/key_relations.h"

#include <cstdint>
#include <string>

namespace zol {

struct AssistantInput {
    bool loaded[2] = {false, false};      // the deck holds an acknowledged track
    double analysedBpm[2] = {0.0, 0.0};   // tempo of the deck's analysis
    double playingBpm[2] = {0.0, 0.0};    // tempo the deck plays at (pitch included)
    int32_t key[2] = {-1, -1};            // sounding key, -1 none
    int32_t notation = 0;                 // the settings' key notation
};

struct AssistantTempo {
    std::string label;
    uint32_t color = 0;
    std::string tooltip;
};

struct AssistantKey {
    bool related = false;   // both keys known: the two key texts and the icon are shown
    HarmonicAdvice relation;
    std::string nameA, nameB;
    uint32_t color = 0;
    std::string tooltip;
};

AssistantTempo assistantTempo(const AssistantInput& in);
AssistantKey assistantKey(const AssistantInput& in);

} // namespace zol
