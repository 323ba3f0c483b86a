// The per-frame MIDI step: the commands of the learned bindings carried out on the decks, the
// mixer, the library and the stems, with soft takeover for the absolute controls. The port
// check, the jog model and the LEDs are in midi_feedback.cpp. UI thread.
#include "app/app.h"
#include "app/pitch_direction.h"
#include "audio/command_ring.h"
#include "decks/deck_rules.h"
#include "midi/jog_model.h"
#include "midi/midi_actions.h"
#include "midi/midi_dispatch_state.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

// Native action numbers (rows of midi_actions.cpp).
enum MidiActionNumber : int32_t {
    ActPlay = 0,
    ActCue = 1,
    ActSync = 2,
    ActPfl = 3,
    ActHot1 = 4,
    ActHot8 = 11,
    ActLoopIn = 12,
    ActLoopOut = 13,
    ActLoop4 = 14,
    ActLoopHalf = 15,
    ActLoopDouble = 16,
    ActLoopExit = 17,
    ActBendUp = 18,
    ActBendDown = 19,
    ActLoad = 20,
    ActFxOn = 21,
    ActVolume = 22,
    ActGain = 23,
    ActEqHigh = 24,
    ActEqMid = 25,
    ActEqLow = 26,
    ActFilter = 27,
    ActPitch = 28,
    ActFxAmount = 29,
    ActJog = 30,
    ActCrossfader = 31,
    ActMaster = 32,
    ActHpVol = 33,
    ActHpMix = 34,
    ActBrowse = 35,
    ActBrowseUp = 36,
    ActBrowseDown = 37,
    ActJogTouch = 38,
    ActJogScratch = 39,
    ActShift = 40,
    ActReloop = 41,
    ActBrowseLoad = 42,
    ActSlip = 43,
    ActReverse = 44,
    ActReverseHold = 45,
    ActRollQuarter = 46,
    ActRollOne = 47,
    ActBackspin = 48,
    ActBrake = 49,
    ActVinyl = 50,
    ActFirstRack = 51,
    ActClearDeckFx = 105,
    ActStemMute1 = 106,
    ActStemMute4 = 109,
    ActStemVol1 = 110,
    ActStemVol4 = 113,
    ActStemFx1 = 114,
    ActStemFx4 = 117,
    ActKeyUp = 118,
    ActKeyDown = 119,
    ActKeyReset = 120,
    ActQuantize = 121,
};

constexpr float kNudge = 0.04f;
constexpr float kFilterDeadZone = 0.03f;
constexpr float kGainRangeDb = 24.0f;        // -12..+12 dB across the control
constexpr float kStemVolumeMax = 1.5f;
constexpr float kKeyShiftLimit = 12.0f;
constexpr float kMinPitchRange = 0.01f;
constexpr int kShiftBrowseStep = 10;

constexpr const char* kNoSelectedTrack = "Selecciona una pista en la biblioteca para cargarla.";

// The UI thread is the only writer of these flags: a plain load, then the exchange.
void toggle(std::atomic<bool>& flag) { flag.exchange(!flag.load(std::memory_order_relaxed)); }

// A parameter's current value in the control's 0..1 space; a damaged value reads as 0.
float unitOf(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// The soft-takeover rule on the command's slot against the current value `current` (0..1);
// true when the command's value is to be applied.
bool passesSoftTakeover(App& app, const MidiCommand& c, float value, float current) {
    SoftTakeoverSlot& slot = app.softTakeover[size_t(midiSlotIndex(c.action, c.deck))];
    if (zol::softTakeoverAccepts(slot, app.midi.softTakeover, value, current)) return true;
    app.softTakeoverBlockedAt = app.now;
    return false;
}

void dispatchDeckButton(App& app, const MidiCommand& c) {
    const int d = c.deck & 1;
    DeckControls& dc = app.engine.controls[size_t(d)];
    DeckState& s = app.decks[size_t(d)];
    const int a = c.action;

    // Actions that act on press and on release.
    switch (a) {
    case ActCue:
        app.cueButton(d, c.pressed);
        return;
    case ActBendUp:
        s.buttonBend = c.pressed ? kNudge : 0.0f;
        return;
    case ActBendDown:
        s.buttonBend = c.pressed ? -kNudge : 0.0f;
        return;
    case ActReverseHold:
        dc.reverse.exchange(c.pressed);
        return;
    case ActRollQuarter:
        app.loopRoll(d, 0.25, c.pressed);
        return;
    case ActRollOne:
        app.loopRoll(d, 1.0, c.pressed);
        return;
    default:
        break;
    }
    if (!c.pressed) return;

    if (a >= ActHot1 && a <= ActHot8) {
        if (app.midiDispatchState->shift) app.clearHotCue(d, a - ActHot1);
        else app.hotCue(d, a - ActHot1);
        return;
    }
    if (a >= ActStemMute1 && a <= ActStemMute4) {
        toggle(dc.stemMute[size_t(a - ActStemMute1)]);
        return;
    }
    switch (a) {
    case ActPlay: app.togglePlay(d); break;
    case ActSync: app.setSync(d, !s.sync); break;
    case ActPfl: app.setHeadphoneCue(d, !dc.pfl.load()); break;
    case ActLoopIn: app.loopIn(d); break;
    case ActLoopOut: app.loopOut(d); break;
    case ActLoop4: app.beatLoop(d, 4.0); break;
    case ActLoopHalf: app.halveLoop(d); break;
    case ActLoopDouble: app.doubleLoop(d); break;
    case ActLoopExit: app.loopExit(d); break;
    case ActReloop:
        if (app.engine.status[size_t(d)].loopActive.load()) app.loopExit(d);
        else app.reloop(d);
        break;
    case ActFxOn: toggle(dc.fxOn); break;
    case ActSlip: toggle(dc.slip); break;
    case ActReverse: toggle(dc.reverse); break;
    case ActBackspin: app.sendAudioCommand(d, CmdSpinBack, 1.0, 0); break;
    case ActBrake: app.sendAudioCommand(d, CmdBrake, 1.0, 0); break;
    case ActVinyl: toggle(dc.vinylMode); break;
    case ActKeyUp:
    case ActKeyDown: {
        const float shift = std::isfinite(dc.keyShift.load()) ? std::round(dc.keyShift.load()) : 0.0f;
        const float step = a == ActKeyUp ? 1.0f : -1.0f;
        dc.keyShift.exchange(std::clamp(shift + step, -kKeyShiftLimit, kKeyShiftLimit));
        app.setKeyLock(d, true);
        break;
    }
    case ActKeyReset: dc.keyShift.exchange(0.0f); break;
    case ActQuantize: toggle(dc.quantize); break;
    default: break;
    }
}

void dispatchAbsolute(App& app, const MidiCommand& c) {
    const float v = std::clamp(c.value, 0.0f, 1.0f);
    DeckControls& dc = app.engine.controls[size_t(c.deck & 1)];
    // The write of an accepted value: `written` into `field`, tested as `current` (0..1 space).
    auto apply = [&](std::atomic<float>& field, float current, float written) {
        if (passesSoftTakeover(app, c, v, unitOf(current))) field.exchange(written);
    };
    switch (c.action) {
    case ActVolume: apply(dc.fader, dc.fader.load(), v); break;
    case ActGain:
        apply(dc.gainDb, (dc.gainDb.load() + kGainRangeDb / 2) / kGainRangeDb, kGainRangeDb * v - kGainRangeDb / 2);
        break;
    case ActEqHigh: apply(dc.eqHigh, dc.eqHigh.load(), v); break;
    case ActEqMid: apply(dc.eqMid, dc.eqMid.load(), v); break;
    case ActEqLow: apply(dc.eqLow, dc.eqLow.load(), v); break;
    case ActFilter: {
        float f = 2.0f * v - 1.0f;
        if (std::fabs(f) < kFilterDeadZone) f = 0.0f;
        apply(dc.filter, (dc.filter.load() + 1.0f) / 2.0f, f);
        break;
    }
    case ActFxAmount: apply(dc.fxAmount, dc.fxAmount.load(), v); break;
    case ActCrossfader: apply(app.engine.crossfader, app.engine.crossfader.load(), v); break;
    case ActMaster: apply(app.engine.masterVolume, app.engine.masterVolume.load(), v); break;
    case ActHpVol: apply(app.engine.headphoneVolume, app.engine.headphoneVolume.load(), v); break;
    case ActHpMix: apply(app.engine.headphoneMix, app.engine.headphoneMix.load(), v); break;
    default: break;
    }
}

void dispatchPitch(App& app, const MidiCommand& c) {
    const int d = c.deck & 1;
    DeckState& s = app.decks[size_t(d)];
    // 1.
    const float range = pitchRangeOf(app.settings, d);
    const float r = std::isfinite(range) ? std::max(range, 0.0f) / 100.0f : 0.0f;
    // 2. The fader's position as the signed rate of the shared direction rule (the bindings
    // already turned a fader the MIDI setting inverts).
    const float v = std::clamp(c.value, 0.0f, 1.0f);
    const float sign = float(pitchDirectionSign(app.settings.pitchInvertUi, false));
    const float u = (sign * (2.0f * v - 1.0f) + 1.0f) / 2.0f;
    // 3.
    const float pitch = std::isfinite(s.pitch) ? s.pitch : 0.0f;
    const float current = std::clamp((pitch / std::max(r, kMinPitchRange) + 1.0f) / 2.0f, 0.0f, 1.0f);
    if (!passesSoftTakeover(app, c, u, current)) return;
    // 4. A move of the fader, which takes a follower out of SYNC.
    app.setDeckPitch(d, std::clamp((2.0f * u - 1.0f) * r, -r, r), PitchWrite::Move);
    s.pitchLoadNotice = false;
}

void dispatchLibrary(App& app, const MidiCommand& c) {
    const int step = app.midiDispatchState->shift ? kShiftBrowseStep : 1;
    switch (c.action) {
    case ActBrowse: app.moveBrowserSelection(std::clamp(c.delta, -1000, 1000) * step); return;
    case ActBrowseUp:
        if (c.pressed) app.moveBrowserSelection(-step);
        return;
    case ActBrowseDown:
        if (c.pressed) app.moveBrowserSelection(step);
        return;
    case ActLoad: {
        if (!c.pressed) return;
        const std::wstring path = app.selectedTrackPath();
        if (path.empty()) app.setStatus(kNoSelectedTrack, true);
        else app.loadTrack(unsigned(c.deck & 1), path, false);
        return;
    }
    case ActBrowseLoad:
        // The first deck that is not playing, A before B, or the warnings.
        if (c.pressed) app.loadSelectedTrack(-1, false);
        return;
    default: return;
    }
}

void dispatchJog(App& app, const MidiCommand& c) {
    const int d = c.deck & 1;
    DeckState& s = app.decks[size_t(d)];
    DeckControls& dc = app.engine.controls[size_t(d)];
    if (c.action == ActJogTouch) {
        s.jogTouched = c.pressed;
        if (app.midi.touchScratch && s.track) {
            dc.jogTouched.exchange(c.pressed);
            dc.scratchRate.exchange(0.0f);
            s.scratchTicks = 0;
        }
        return;
    }
    if (!s.track) return;
    const int32_t delta = std::clamp(c.delta, -1 << 16, 1 << 16);
    if (c.action == ActJogScratch && s.jogTouched && app.midi.touchScratch) {
        s.scratchTicks = std::clamp(s.scratchTicks + delta, -(1 << 24), 1 << 24);
        return;
    }
    // `jog`, and `jogscratch` while the top is not touched.
    if (app.engine.status[size_t(d)].playing.load()) {
        s.jogBendAccum += float(delta) * kJogBendPerTick * app.midi.jogBendSens;
        return;
    }
    // A paused deck seeks, within the track.
    const double position = app.engine.status[size_t(d)].position.load();
    double target = (std::isfinite(position) ? position : 0.0) +
                    double(delta) * kJogSeekSecondsPerTick * double(app.midi.jogSeekSens) *
                        double(s.track->sampleRate);
    target = std::clamp(std::isfinite(target) ? target : 0.0, 0.0, double(s.track->frameCount));
    app.sendAudioCommand(d, CmdSeek, target, 0);
}

// Actions of the effects rack, the pads, the instruments and the looper (51..105).
void dispatchRackAction(App& app, const MidiCommand& c) {
    // Action 105 clears the command's deck; the rack's own MIDI control answers the others, its
    // continuous parameters through the same soft-takeover rule as the mixer's.
    if (c.action == ActClearDeckFx) {
        app.clearAllFx(c.deck & 1);
        return;
    }
    app.rackMidi(c, app.rackSoftTakeover());
}

} // namespace

void App::pollMidi() {
    // 1. The frame's commands, in order. The translation has run through the whole frame before
    // the first command is carried out, so SHIFT is followed here command by command: a press and
    // release within one frame act on exactly the commands between them.
    midiDispatchState->shift = midi.shiftHeld;
    for (const MidiCommand& c : midi.takeCommands()) dispatchMidiCommand(c);
    midiDispatchState->shift = midi.shiftHeld;
    // 2. The controller scripts: their port's messages, their timers, the ramps.
    if (controllers) controllers->tick();
    // 3.
    checkMidiPorts();
    // 4. Deck A, then deck B.
    runJogModel(0);
    runJogModel(1);
    // 5.
    sendMidiLeds();
}

void App::dispatchMidiCommand(const MidiCommand& c) {
    if (!isMidiAction(c.action)) return;
    midiActivity[size_t(midiSlotIndex(c.action, c.deck))] = now;
    const MidiAction& row = midiActions()[size_t(c.action)];
    // A value that is not a number moves nothing.
    if (row.kind == MidiActionKind::Absolute && !std::isfinite(c.value)) return;

    const int a = c.action;
    if (a >= ActFirstRack && a <= ActClearDeckFx) {
        dispatchRackAction(*this, c);
        return;
    }
    switch (a) {
    case ActVolume:
    case ActGain:
    case ActEqHigh:
    case ActEqMid:
    case ActEqLow:
    case ActFilter:
    case ActFxAmount:
    case ActCrossfader:
    case ActMaster:
    case ActHpVol:
    case ActHpMix:
        dispatchAbsolute(*this, c);
        return;
    case ActPitch:
        dispatchPitch(*this, c);
        return;
    case ActBrowse:
    case ActBrowseUp:
    case ActBrowseDown:
    case ActLoad:
    case ActBrowseLoad:
        dispatchLibrary(*this, c);
        return;
    case ActJog:
    case ActJogTouch:
    case ActJogScratch:
        dispatchJog(*this, c);
        return;
    case ActShift:
        midiDispatchState->shift = c.pressed;  // the translation keeps the manager's own SHIFT state
        return;
    default:
        break;
    }
    if (a >= ActStemVol1 && a <= ActStemVol4) {
        const float v = std::clamp(kStemVolumeMax * c.value, 0.0f, kStemVolumeMax);
        engine.controls[size_t(c.deck & 1)].stemVolume[size_t(a - ActStemVol1)].exchange(v);
        return;
    }
    if (a >= ActStemFx1 && a <= ActStemFx4) {
        engine.controls[size_t(c.deck & 1)].stemFx[size_t(a - ActStemFx1)].exchange(std::clamp(c.value, 0.0f, 1.0f));
        return;
    }
    dispatchDeckButton(*this, c);
}

RackSoftTakeover App::rackSoftTakeover() {
    return [this](const MidiCommand& c, float current, const std::function<void(float)>& set) {
        if (!isMidiAction(c.action) || !std::isfinite(c.value)) return;
        const float v = std::clamp(c.value, 0.0f, 1.0f);
        if (passesSoftTakeover(*this, c, v, unitOf(current)) && set) set(v);
    };
}

} // namespace zol
