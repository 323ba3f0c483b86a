// The UI thread's record of one deck (two live in App::decks): what the audio thread has
// acknowledged, the tracks sent to it and not yet acknowledged, and what the deck shows.
// UI thread only; no lock guards it and the audio thread never reads it.
#pragma once

#include "analysis/track.h"
#include "analysis/track_loader.h"
#include "library/library_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zol {

// A track (or an empty pointer for an unload) sent with a load/unload command: kept alive here
// until the deck's acknowledged number reaches `seq`, so the audio thread never holds the last
// reference and the UI thread is the one that frees it.
struct RetiredTrack {
    int32_t seq = 0;
    std::shared_ptr<Track> track;
};

// The analysis a deck starts with and returns to on eject: no grid, no key, hot cues -1.
TrackAnalysis emptyDeckAnalysis();

// What a pitch write is to SYNC (App::setDeckPitch). A move of the pitch fader (from the screen,
// a controller or a script) takes a deck that follows the other out of SYNC, which would pull the
// pitch back; a write that only places the pitch (a range change, the pitch offered after a load,
// a tempo typed in) leaves SYNC as it is.
enum class PitchWrite : uint8_t { Place, Move };

struct DeckState {
    std::shared_ptr<Track> track;       // acknowledged by the audio thread; changed only by releaseDeckTracks
    std::vector<RetiredTrack> retired;  // sent, not yet acknowledged, oldest first
    int32_t loadSeq = 0;                // last load/unload number sent; never decreases
    std::wstring path;                  // track shown on the deck (follows load results and eject)
    std::string title;
    std::string artist;
    TrackAnalysis analysis = emptyDeckAnalysis();
    bool sync = false;
    float pitch = 0.0f;                 // fraction, 0.02 = +2 %; authoritative unless following
    bool pitchLoadNotice = false;       // the pitch-on-load rule changed this load's pitch
    float previousPitch = 0.0f;
    float matchPitch = 0.0f;            // pitch that matched the other deck at the last load
    bool matchPitchOk = false;          // matchPitch lies within ±0.5
    double mixIn = -1.0;                // seconds; -1 before the first load
    double mixOut = -1.0;
    std::string loadError;
    double loadErrorTime = 0.0;
    std::vector<double> tapTimes;       // App::now of the last taps (at most 8)
    bool held = false;                  // jog held or zoomed waveform dragged (deck views)
    std::array<float, 2> peakHold{};    // held meter peaks, left and right
    std::array<double, 2> peakHoldTime{};
    std::array<float, 2> meterLevels{}; // decaying meter levels, left and right
    int32_t deckTab = 1;                // tab of the deck tab area, 0..8 (1 = LOOP)
    float jogBend = 0.0f;               // smoothed jog bend, ±0.12 (MIDI dispatch)
    float buttonBend = 0.0f;            // nudge: ±0.04 while a bend button (screen or MIDI) is held
    float savedPitchRange = 0.0f;       // range (percent) to restore after an automatic widening; 0 none
    double tabTime = -1.0;
    // The FX tab's effect button and beat length (ui/decks/deck_tabs_fx.cpp).
    int32_t fxBeatIndex = 3;            // entry of the effect beat lengths (3 = one beat)
    double fxPressTime = -1.0;          // App::now of the pending press; -1 none
    bool fxPressedWhileOff = false;     // the effect was off at that press

    // Jog fields of the on-screen and MIDI jog (deck views, MIDI dispatch, controller host).
    // The MIDI dispatch turns them into DeckControls::bend and scratchRate every frame.
    // The on-screen platter (ui/decks/jog.cpp) uses them as: `held` = scratching (shared with
    // the zoomed waveform's drag), `jogHeld` = platter held (nudging is jogHeld without held),
    // `jogLastAngle` = the angle of the last mouse step, `jogTouched` = the controller's jog is
    // touched (shown as an active platter), and its nudge is added to `jogBendAccum`, the
    // frame's bend impulse the MIDI dispatch consumes; `jogTicks` sums the nudge of the current
    // hold (reset at each press).
    bool jogHeld = false;               // the on-screen platter is held with the mouse
    bool jogTouched = false;            // the controller jog's top is touched
    int32_t scratchTicks = 0;           // jog ticks gathered while scratching, consumed every frame
    float jogBendAccum = 0.0f;          // bend impulse of this frame (rate × seconds), consumed every frame
    float scriptTempRate = 0.0f;        // temporary rate from controller scripts
    float scriptWheel = 0.0f;           // "wheel" of controller scripts, -3..3
    float jogTicks = 0.0f;
    float jogLastAngle = 0.0f;
    int32_t jogIdleFrames = 0;

    double playedSeconds = 0.0;         // seconds this load has played (history)
    bool historyAdded = false;
    double resumeSeekPos = -1.0;        // seek here once resumeSeekPath is loaded; -1 none
    std::wstring resumeSeekPath;        // set by the deck recovery and the VirtualDJ import
    std::wstring reanalysisPath;
    bool startedPlaying = false;
    double outOfPhaseSince = -1.0;      // App::now when the follower was first seen out of phase

    // Emulated controller controls (controller host).
    std::wstring playWhenLoaded;        // started by the controller host once loaded
    double beatLoopSize = 4.0;          // beats, 0.03125..512
    double beatJumpSize = 4.0;
    int32_t seekRamp = 0;               // -1 "back" held, +1 "fwd" held, 0 none
    std::array<bool, 3> killed{};       // EQ kill of low, mid, high
    std::array<float, 3> eqBeforeKill{};  // EQ parameter saved when the band was killed
    bool cueHeld = false;               // a controller pressed CUE and its release is still due

    // A finished load whose command found the ring full: retried every frame until it goes
    // through, so the deck never shows a track the audio thread was not given.
    bool hasHeldLoad = false;
    LoadResult heldLoad;
};

// "A" for deck 0, "B" for deck 1.
const char* deckLetter(int deck);

} // namespace zol
