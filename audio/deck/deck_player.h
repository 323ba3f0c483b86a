// The audio-thread side of one deck: the track in play, the transport (play, cue preview, hot
// cues, loops, roll, slip, brake, spin-back) and the block renderer with de-click tails, key lock
// and the deck's processing chain. AUDIO THREAD ONLY, except construction and prepare(), which run
// while no device callback runs. The UI changes a player only through deck commands and reads it
// through its DeckStatus. Nothing here allocates, locks or blocks after prepare().
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/command_ring.h"
#include "audio/deck/colour_filter.h"
#include "audio/deck_controls.h"
#include "audio/deck/deck_effect_unit.h"
#include "audio/deck/deck_eq.h"
#include "audio/fx/effect_slot.h"
#include "audio/deck/key_lock.h"
#include "audio/deck/stem_splitter.h"

namespace zol {

struct Track;

constexpr int kEngineBlock = 256;       // largest sub-block the engine renders
constexpr int kDeclickFrames = 192;     // length of every de-click crossfade
constexpr double kFadeInSeconds = 0.004;
// Stretcher input frames a re-seed may run per output frame: the jump's cost spread over about
// 15 ms of direct play instead of one block.
constexpr int64_t kKeyLockPrimeSpeed = 4;

struct DeckPlayer final : KeyLockSource {
    DeckPlayer() = default;
    DeckPlayer(const DeckPlayer&) = delete;
    DeckPlayer& operator=(const DeckPlayer&) = delete;

    // ---- transport state (commands) ----
    double outputRate = 48000.0;
    const Track* track = nullptr;     // not owned
    double position = 0.0;            // frames of the track
    uint32_t jumpCount = 0;
    double syncNudge = 0.0;           // written by the engine's phase lock
    bool playing = false;
    bool cueHeld = false;
    double cuePoint = 0.0;
    std::array<double, kDeckHotCueCount> hotCues{-1, -1, -1, -1, -1, -1, -1, -1};
    bool loopActive = false;
    double loopStart = -1.0;
    double loopEnd = -1.0;
    float playGain = 0.0f;
    bool rollActive = false;
    bool rollSavedLoopActive = false;
    bool rollSavedPlaying = false;
    double rollSavedLoopStart = -1.0;
    double rollSavedLoopEnd = -1.0;
    double rollShadowPosition = 0.0;
    bool slipActive = false;
    bool slipSavedPlaying = false;
    bool reverseSeen = false;
    double slipPosition = 0.0;
    int32_t brakeMode = 0;            // 0 none, 1 spin-back, 2 brake
    double brakeRemaining = 0.0;
    double brakeTotal = 0.0;
    bool brakeSavedPlaying = false;
    float scratchSpeed = 0.0f;
    bool scratchSeen = false;
    double lastIncrement = 0.0;
    double tailPosition = 0.0;
    double tailIncrement = 0.0;
    float tailGain = 0.0f;
    int32_t tailCount = 0;

    // ---- rendering state ----
    KeyLock keyLockUnit;
    bool keyLockEngaged = false;
    bool keyLockReprime = true;
    double keyLockReadPosition = 0.0;
    std::vector<double> keyLockHistory;
    int64_t keyLockHistoryCount = 0;
    size_t keyLockHistorySlot = 0;  // keyLockHistoryCount modulo the ring's size: the next write
    int32_t keyLockLatency = 0;
    double keyLockReadIncrement = 0.0;  // track frames per stretcher input frame
    // A re-seed runs over several blocks while the deck plays direct; it takes over once
    // keyLockPrimeFrames output frames have passed, the point its first read was placed at.
    bool keyLockPriming = false;
    int64_t keyLockPrimeElapsed = 0;
    int64_t keyLockPrimeFrames = 0;
    uint64_t renderClock = 0;  // output frames rendered; the same on every deck
    DeckEq deckEq;                    // keeps the EQ gains of the previous block for its ramps
    StemSplitter stemSplitter;
    ColourFilter colourFilter;
    DeckEffectUnit effectUnit;        // deck effects 1..9
    EffectSlot effectSlot;            // deck effects 10..20
    double fxBeatClock = 0.0;
    float trimGain = 1.0f;
    int deckIndex = 0;                // set by the engine; seeds the deck's noise generators
    uint32_t faultCount = 0;          // blocks that produced a non-finite sample and were muted

    // Scratch arrays, one value per output frame of the block.
    std::array<float, kEngineBlock> scratchGain{}, scratchTailRamp{};
    std::array<float, kEngineBlock> scratchTailLeft{}, scratchTailRight{};
    std::array<float, kEngineBlock> scratchDirectLeft{}, scratchDirectRight{};
    std::array<double, kEngineBlock> scratchInputIndex{};

    // ---- commands (deck_player.cpp) ----
    void handleCommand(const AudioCommand& command, DeckControls& controls, DeckStatus& status);
    double quantize(double x, const DeckControls& controls) const;
    void seek(double x);
    double beatLengthFrames(const DeckControls& controls) const;
    double beatPosition(const DeckControls& controls) const;
    bool isInSpecialMotion(const DeckControls& controls) const;

    // ---- rendering (deck_player_render.cpp) ----
    void prepare(double sampleRate);
    void render(float* outLeft, float* outRight, int frames, DeckControls& controls,
                DeckStatus& status);
    void readInterpolated(double x, float& left, float& right) const;
    void primeKeyLock(double increment, float factor);
    void readKeyLockInput(float* left, float* right, int frames) override;
    double keyLockPositionAt(double inputIndex) const;
    bool keyLockHopDue(int frames) const;
    void advanceWrapped(double& pos, double increment) const;
    void publishStatus(DeckStatus& status) const;

    // Helpers shared by both halves.
    double frameCountF() const;
    double loopBeatLength(const DeckControls& controls) const;  // half a second without tempo
    void startTail();                                           // de-click from `position`
    void keyLockRefresh();
    void endSpecialMotions();
    void resetTransport(const Track* newTrack, DeckControls& controls);
    void clearProcessingState();  // load/unload: EQ and colour-filter memories
    void clearAfterFault();       // a non-finite block: every memory of the chain
};

} // namespace zol
