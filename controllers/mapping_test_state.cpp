// Taking and restoring the state a mapping of the mapping test starts from.
#include "controllers/mapping_test_state.h"
#include "audio/engine_controls.h"

#include "app/app.h"
#include "controllers/controller_host.h"

namespace zol {

MappingTestState::MappingTestState(const App& app) : settings(app.settings), slots(app.softTakeover) {
    const MidiManager& m = app.midi;
    jogBendSens = m.jogBendSens;
    jogScratchSens = m.jogScratchSens;
    jogSeekSens = m.jogSeekSens;
    touchScratch = m.touchScratch;
    softTakeover = m.softTakeover;
    leds = m.leds;
    pitchInvert = m.pitchInvert;
    const EngineControls& e = app.engine;
    crossfader = e.crossfader.load();
    crossfaderCurve = e.crossfaderCurve.load();
    masterVolume = e.masterVolume.load();
    headphoneVolume = e.headphoneVolume.load();
    headphoneMix = e.headphoneMix.load();
    automix = app.automix.on;
    mainView = app.mainView;
    for (size_t d = 0; d < decks.size(); ++d) {
        const DeckState& s = app.decks[d];
        const DeckControls& c = e.controls[d];
        Deck& k = decks[d];
        k.pitch = s.pitch;
        k.sync = s.sync;
        k.beatLoopSize = s.beatLoopSize;
        k.beatJumpSize = s.beatJumpSize;
        k.gainDb = c.gainDb.load();
        k.fader = c.fader.load();
        k.eqLow = c.eqLow.load();
        k.eqMid = c.eqMid.load();
        k.eqHigh = c.eqHigh.load();
        k.filter = c.filter.load();
        k.fxAmount = c.fxAmount.load();
        k.fxBeats = c.fxBeats.load();
        k.keyShift = c.keyShift.load();
        k.colorFxKind = c.colorFxKind.load();
        k.fxType = c.fxType.load();
        k.pfl = c.pfl.load();
        k.quantize = c.quantize.load();
        k.slip = c.slip.load();
        k.vinylMode = c.vinylMode.load();
        k.fxOn = c.fxOn.load();
        k.keyLock = c.keyLock.load();
        k.reverse = c.reverse.load();
        for (size_t i = 0; i < k.stemMute.size(); ++i) {
            k.stemMute[i] = c.stemMute[i].load();
            k.stemVolume[i] = c.stemVolume[i].load();
        }
    }
}

void MappingTestState::restore(App& app, ControllerHost& host) const {
    host.storedValues.clear();
    host.heldValues.clear();
    host.beginControllerCall();
    for (int d = 0; d < kDeckCount; ++d) {
        if (app.engine.status[size_t(d)].playing.load()) host.setPlaying(d, false);
        if (app.decks[size_t(d)].sync) app.setSync(d, false);
    }
    app.settings = settings;
    MidiManager& m = app.midi;
    m.jogBendSens = jogBendSens;
    m.jogScratchSens = jogScratchSens;
    m.jogSeekSens = jogSeekSens;
    m.touchScratch = touchScratch;
    m.softTakeover = softTakeover;
    m.leds = leds;
    m.pitchInvert = pitchInvert;
    EngineControls& e = app.engine;
    e.crossfader.exchange(crossfader);
    e.crossfaderCurve.exchange(crossfaderCurve);
    e.masterVolume.exchange(masterVolume);
    e.headphoneVolume.exchange(headphoneVolume);
    e.headphoneMix.exchange(headphoneMix);
    if (app.automix.on != automix) app.setAutomix(automix);
    app.mainView = mainView;
    app.softTakeover = slots;
    for (size_t d = 0; d < decks.size(); ++d) {
        DeckState& s = app.decks[d];
        DeckControls& c = e.controls[d];
        const Deck& k = decks[d];
        s.pitch = k.pitch;
        s.sync = k.sync;
        s.beatLoopSize = k.beatLoopSize;
        s.beatJumpSize = k.beatJumpSize;
        s.scriptTempRate = 0.0f;
        s.scriptWheel = 0.0f;
        s.seekRamp = 0;
        s.killed = {};
        s.cueHeld = false;
        s.jogTouched = false;
        s.playWhenLoaded.clear();
        s.tapTimes.clear();
        c.pitch.exchange(k.pitch);
        c.gainDb.exchange(k.gainDb);
        c.fader.exchange(k.fader);
        c.eqLow.exchange(k.eqLow);
        c.eqMid.exchange(k.eqMid);
        c.eqHigh.exchange(k.eqHigh);
        c.filter.exchange(k.filter);
        c.fxAmount.exchange(k.fxAmount);
        c.fxBeats.exchange(k.fxBeats);
        c.keyShift.exchange(k.keyShift);
        c.colorFxKind.exchange(k.colorFxKind);
        c.fxType.exchange(k.fxType);
        c.pfl.exchange(k.pfl);
        c.quantize.exchange(k.quantize);
        c.slip.exchange(k.slip);
        c.vinylMode.exchange(k.vinylMode);
        c.fxOn.exchange(k.fxOn);
        c.keyLock.exchange(k.keyLock);
        c.reverse.exchange(k.reverse);
        c.jogTouched.exchange(false);
        c.scratchRate.exchange(0.0f);
        c.bend.exchange(0.0f);
        for (size_t i = 0; i < k.stemMute.size(); ++i) {
            c.stemMute[i].exchange(k.stemMute[i]);
            c.stemVolume[i].exchange(k.stemVolume[i]);
        }
    }
}

} // namespace zol
