// The engine's per-block tempo record: built by the audio thread at every render sub-block and
// handed by value to the FX and instrument bus and the effects. Audio thread only; plain data.
#pragma once

#include <array>
#include <cstdint>

namespace zol {

struct BlockTempoDeck {
    double bpm = 0.0;        // pitch-adjusted tempo; 0 without a tempo
    double beatStart = 0.0;  // DeckPlayer::beatPosition before the deck rendered
    double beatEnd = 0.0;    // ... and after it
    bool hasTempo = false;   // a track in play and a positive bpm
    bool playing = false;
};

struct BlockTempo {
    std::array<BlockTempoDeck, 2> decks{};
    int32_t tempoMaster = -1;  // 0, 1, or -1 when no deck has a tempo
};

} // namespace zol
