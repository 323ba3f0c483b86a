// Deck sync on the audio thread: tempo follow (the follower's pitch matches the followed deck),
// the beat-phase measure shown by the phase meter, the phase lock that steers the follower by a
// small speed nudge or re-aligns it after a jump, and the one-shot phase alignment of command 19.
// AUDIO-THREAD CODE: plain arithmetic on the engine's blocks; no allocation, no locks.
//
// The engine calls updateSync() at the start of every render sub-block, before the decks render,
// and alignPhase() while draining a command of code 19.
#pragma once

#include <array>
#include <cstdint>

#include "audio/deck_controls.h"

namespace zol {

struct DeckPlayer;

struct SyncRecord {
    int32_t target = -1;        // deck this record was set up for; -1 = not following
    double phaseOffset = 0.0;   // offset (periods) the lock keeps; set when a nudge ends
    bool nudging = false;       // a nudge was in progress in the previous sub-block
    bool ownSpecial = false;    // follower in special motion in the previous sub-block
    bool targetSpecial = false; // followed deck in special motion in the previous sub-block
    uint32_t targetJumps = 0;   // jumpCount of the followed deck as last seen
    uint32_t ownJumps = 0;      // jumpCount of the follower as last seen
};

using DeckControlsPair = std::array<DeckControls, kDeckCount>;
using DeckStatusPair = std::array<DeckStatus, kDeckCount>;
using DeckPlayerPair = std::array<DeckPlayer, kDeckCount>;
using SyncRecordPair = std::array<SyncRecord, kDeckCount>;

// Beat-phase difference of deck a against deck b (periods, −0.5..0.5) and a's period in frames
// of its track; false when it cannot be measured (no track, no tempo).
bool syncPhase(const DeckControlsPair& controls, const DeckPlayerPair& players, int a, int b,
               double ratio, double& phase, double& period);

// The sync step for deck A, then deck B.
void updateSync(DeckControlsPair& controls, DeckStatusPair& status, DeckPlayerPair& players,
                SyncRecordPair& records);

// Command 19: align deck `deck` to deck `target` once (value > 0 overrides the ratio).
void alignPhase(DeckControlsPair& controls, DeckPlayerPair& players, SyncRecordPair& records,
                int deck, int target, double value);

}  // namespace zol
