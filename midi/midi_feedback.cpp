// The steps of the per-frame MIDI dispatch that follow the commands: the port check every 2 s,
// the jog model that writes each deck's bend and scratch speed, and the LEDs. UI thread.
#include "app/app.h"
#include "midi/jog_model.h"
#include "midi/midi_actions.h"
#include "midi/midi_dispatch_state.h"

#include <cmath>

namespace zol {

namespace {

constexpr double kMidiScanInterval = 2.0;

// LED actions of a deck (rows of midi_actions.cpp).
constexpr int32_t kLedPlay = 0;
constexpr int32_t kLedCue = 1;
constexpr int32_t kLedSync = 2;
constexpr int32_t kLedPfl = 3;
constexpr int32_t kLedHot1 = 4;
constexpr int32_t kLedLoop4 = 14;
constexpr int32_t kLedFxOn = 21;
constexpr int32_t kLedReloop = 41;

} // namespace

void App::checkMidiPorts() {
    if (now < nextMidiScan) return;
    nextMidiScan = now + kMidiScanInterval;
    // The controller host closes its scripts before and reopens them after this.
    if (midi.devicesChanged()) reopenMidiDevices(true);
}

void App::runJogModel(int deck) {
    DeckState& s = decks[size_t(deck)];
    DeckControls& dc = engine.controls[size_t(deck)];
    const float dt = std::max(frameStep, kMinFrameSeconds);
    // 1. Scratch from the ticks of the frame, unless the mouse holds the on-screen platter.
    if (s.jogTouched && midi.touchScratch && s.track && !s.jogHeld)
        dc.scratchRate.exchange(scratchSpeedFromTicks(s.scratchTicks, midi.jogScratchSens, dt));
    s.scratchTicks = 0;
    // 2-6.
    JogInputs in;
    in.accum = s.jogBendAccum;
    in.smoothed = s.jogBend;
    in.nudge = s.buttonBend;
    in.scriptTempRate = s.scriptTempRate;
    in.scriptWheel = s.scriptWheel;
    in.playing = engine.status[size_t(deck)].playing.load(std::memory_order_relaxed);
    s.jogBendAccum = 0.0f;
    const JogResult r = stepJogModel(in, dt);
    s.jogBend = r.smoothed;
    dc.bend.exchange(r.bend);
}

void App::sendMidiLeds() {
    if (midi.outputs.empty()) return;
    // The light test: every button lit on both decks, nothing else.
    const std::vector<MidiAction>& rows = midiActions();
    if (now < lightTestUntil) {
        for (size_t a = 0; a < rows.size(); ++a) {
            if (rows[a].kind != MidiActionKind::Button) continue;
            midi.setLed(int32_t(a), 0, true);
            midi.setLed(int32_t(a), 1, true);
        }
        midiDispatchState->lightTestLit = true;
        return;
    }
    // Once the test is over, the buttons no state lights go dark again; those that show one are
    // set right below (and by the rack).
    if (midiDispatchState->lightTestLit) {
        midiDispatchState->lightTestLit = false;
        for (size_t a = 0; a < rows.size(); ++a) {
            if (rows[a].kind != MidiActionKind::Button) continue;
            midi.setLed(int32_t(a), 0, false);
            midi.setLed(int32_t(a), 1, false);
        }
    }
    const bool blinkOn = now - std::floor(now) < 0.5;
    for (int d = 0; d < 2; ++d) {
        const DeckStatus& st = engine.status[size_t(d)];
        const DeckControls& dc = engine.controls[size_t(d)];
        const bool playing = st.playing.load(std::memory_order_relaxed);
        const bool looping = st.loopActive.load(std::memory_order_relaxed);
        midi.setLed(kLedPlay, d, playing);
        midi.setLed(kLedCue, d, !playing && decks[size_t(d)].track && blinkOn);
        midi.setLed(kLedSync, d, decks[size_t(d)].sync);
        midi.setLed(kLedPfl, d, dc.pfl.load(std::memory_order_relaxed));
        for (int h = 0; h < kDeckHotCueCount; ++h)
            midi.setLed(kLedHot1 + h, d, st.hotCues[size_t(h)].load(std::memory_order_relaxed) >= 0.0);
        midi.setLed(kLedLoop4, d, looping);
        midi.setLed(kLedReloop, d, looping);
        midi.setLed(kLedFxOn, d, dc.fxOn.load(std::memory_order_relaxed));
    }
    // The rack's, the instruments' and the pads' lights, after the decks'.
    sendRackLeds();
}

} // namespace zol
