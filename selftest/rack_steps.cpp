// The self test's rack group: the "Subida techno" preset and its macro, EFECTOS OFF from a MIDI
// note, switching off every engaged effect (everywhere and on one deck), the rack through JSON,
// a one-bar loop of the loop station with its export and a track change under it, the drum
// machine and bass following deck A, the instruments through JSON, sampler pad 1 and the
// movement recorder replaying a recorded macro ramp. Every group puts back what it changed: the
// rack, the instruments, the bindings and "midi.json", the macro, the crossfader, and the
// exported loop with its library record and its "Grabaciones" entry. UI thread only.
#include "app/app.h"
#include "audio/engine_bus_parts.h"

#include "app/text.h"
#include "audio/command_ring.h"
#include "audio/fx/active_effects.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/loop_station.h"
#include "audio/instruments/instrument_controls.h"
#include "rack/rack_panel.h"
#include "selftest/autotest_state.h"
#include "selftest/deck_checks.h"
#include "selftest/midi_file_guard.h"
#include "selftest/rack_checks.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace zol {

namespace {

constexpr const char* kRackSkipped = "Rack: falta la pista A; prueba omitida";
constexpr const char* kRackPresetName = "Subida techno";
constexpr float kRackFader = 0.8f;
constexpr double kRackStart = 40.0;           // seconds into deck A
constexpr double kMacroSettle = 0.6;
constexpr float kFilterAtFullMacro = 0.86f;
constexpr float kFilterTolerance = 0.01f;
constexpr float kSoundLevel = 0.001f;
constexpr int32_t kFxOffAction = 51;          // "rackfxoff", "Rack: EFECTOS OFF"
constexpr uint8_t kFxOffNote = 80;
constexpr double kMidiSettle = 0.3;
constexpr double kMidiTimeout = 10.0;     // a loaded machine's frames can be slower than the settle time
constexpr float kMacroForClear = 0.8f;
constexpr int32_t kDeckFxSidechain = 12;
constexpr int32_t kDeckFxChorus = 16;
constexpr int32_t kDeckFxEcho = 1;
constexpr int32_t kFxTypeFilter = 1;
constexpr double kLoopRecordTimeout = 10.0;
constexpr double kLoopPlayTimeout = 15.0;
constexpr double kAfterTrackChange = 1.0;
constexpr double kLoopSettle = 0.4;
constexpr double kDrumRun = 4.0;
constexpr float kClockTolerance = 0.05f;
constexpr double kPadSettle = 0.3;
constexpr double kMotionRecordTimeout = 8.0;
constexpr double kMotionReplay = 1.2;
constexpr double kRampTolerance = 0.08;

// Loop-station commands (sendLooperCommand).
constexpr int32_t kLooperRecord = 0;
constexpr int32_t kLooperPlay = 1;
constexpr int32_t kLooperClear = 3;

// Pad events (sendPadEvent).
constexpr int kPadRelease = 0;
constexpr int kPadPress = 1;
constexpr int kPadStopAll = 2;

// A check text made by a format, cut to at most Limit characters.
template <size_t Limit>
std::string printed(const char* format, auto... values) {
    char text[Limit + 1];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

MidiEvent noteMessage(uint8_t status, uint8_t note, uint8_t velocity) {
    MidiEvent e;
    e.port = 0;
    e.status = status;
    e.data1 = note;
    e.data2 = velocity;
    return e;
}

} // namespace

bool App::runRackStep(double elapsed) {
    AutotestState& t = autotest;
    const auto next = [&](int32_t step) {
        t.step = step;
        t.stepStart = now;
    };
    RackParams& r = rackParams(audioEngine());
    InstrumentControls& inst = instrumentControls(instruments());
    DeckControls& a = engine.controls[0];
    DeckControls& b = engine.controls[1];
    const auto slotActive = [&](int i) { return r.slots[size_t(i)].on.load() || r.slotEngaged[size_t(i)].load(); };
    const auto anySlotActive = [&] {
        for (int i = 0; i < kRackSlotCount; ++i)
            if (slotActive(i)) return true;
        return false;
    };
    const auto anySlotOn = [&] {
        for (const RackSlot& s : r.slots)
            if (s.on.load()) return true;
        return false;
    };
    // Published peaks: the rack panel takes them each frame into its meter hold.
    const auto stationLevel = [&] { return std::max(r.stationPeak.load(), rackPanelView->stationMeterHold); };
    const auto loopLevel = [&] { return std::max(r.loopPeak.load(), rackPanelView->loopMeterHold); };
    const auto rampNow = [&](bool& known) {
        double beat = 0.0;
        known = deckBeatPosition(0, beat);
        return known ? macroRamp(beat) : 0.0f;
    };

    switch (t.step) {
    case kAutotestRack: {
        // 1.
        if (!decks[0].track) {
            t.lines.push_back(kRackSkipped);
            next(kAutotestStemOpen);
            return true;
        }
        // 2-3.
        t.savedRackJson = rackToJson();
        engine.crossfader.exchange(0.0f);
        a.fader.exchange(kRackFader);
        sendAudioCommand(0, CmdSeek, double(decks[0].track->sampleRate) * kRackStart, 0);
        if (!engine.status[0].playing.load()) togglePlay(0);
        // 4-5.
        int32_t preset = -1;
        for (size_t i = 0; i < rackPresets.size(); ++i)
            if (rackPresets[i].name == kRackPresetName) preset = int32_t(i);
        applyRackPreset(preset);
        const bool chain = r.slots[0].type.load() == 1 && r.slots[1].type.load() == 3 && r.slots[2].type.load() == 4 &&
                           r.slots[3].type.load() == 7;
        autotestCheck(t, preset >= 0 && chain && r.stationSource.load() == RackMix,
                      "Rack: el preset «Subida techno» carga su cadena (filtro, delay, reverb, gate) sobre la mezcla");
        // 6. The station's level read in step 71 is of the preset's chain.
        r.stationPeak.exchange(0.0f);
        rackPanelView->stationMeterHold = 0.0f;
        r.macro.exchange(1.0f);
        next(kAutotestRackMacro);
        return true;
    }
    case kAutotestRackMacro: {
        if (elapsed <= kMacroSettle) return true;
        // 1-2.
        bool all = true;
        for (int i = 0; i < kRackSlotCount; ++i) all = all && slotActive(i);
        const float intensity = r.slotAmountNow[0].load();
        char shown[64];
        std::snprintf(shown, sizeof shown, "%f", double(intensity));
        autotestCheck(t, all && std::fabs(intensity - kFilterAtFullMacro) <= kFilterTolerance,
                      std::string("Rack: la macro enciende las cuatro ranuras y abre el filtro (intensidad ") + shown +
                          ")");
        autotestCheck(t, stationLevel() > kSoundLevel && r.faultCount.load() == 0,
                      "Rack: la estación procesa audio real sin valores no finitos");
        // 3. The user's bindings and file, kept until step 72 puts them back.
        t.savedBindings = midi.bindings;
        keepMidiFileForTest();
        t.midiSaved = true;
        MidiBinding fxOff;
        fxOff.action = kFxOffAction;
        fxOff.deck = 0;
        fxOff.type = kMidiTypeNote;
        fxOff.channel = 0;
        fxOff.data1 = kFxOffNote;
        midi.addBinding(fxOff);
        // 4. Note 80 pressed and released on channel 1; pollMidi handles it in a later frame.
        midi.pushEvent(noteMessage(0x90, kFxOffNote, 0x7F));
        midi.pushEvent(noteMessage(0x80, kFxOffNote, 0x00));
        next(kAutotestRackFxOff);
        return true;
    }
    case kAutotestRackFxOff: {
        // The note reaches the rack in a later frame: wait for it (or give up) before judging.
        if (elapsed <= kMidiSettle || ((!r.fxOff.load() || anySlotActive()) && elapsed <= kMidiTimeout)) return true;
        // 1-2.
        autotestCheck(t, r.fxOff.load() && !anySlotActive(), "Rack: EFECTOS OFF desde el mando MIDI apaga las ranuras");
        midi.bindings = t.savedBindings;
        midi.save();
        restoreMidiFileAfterTest();  // the file exactly as the user left it
        t.midiSaved = false;
        // 3-4. Effects everywhere, all switched off with one call.
        r.fxOff.exchange(false);
        r.macro.exchange(kMacroForClear);
        r.slots[0].on.exchange(true);
        a.fxType.exchange(kDeckFxSidechain);
        a.fxOn.exchange(true);
        b.filter.exchange(-0.5f);
        const int listed = int(listActiveFx(-1).size());
        const int cleared = clearAllFxEverywhere();
        const bool allOff =
            r.macro.load() == 0.0f && !a.fxOn.load() && b.filter.load() == 0.0f && !anySlotOn();
        autotestCheck(t, listed >= 4 && cleared == listed && allOff,
                      "QUITAR FX: " + std::to_string(listed) + " efectos y filtros puestos, " +
                          std::to_string(cleared) + " quitados de un clic");
        // 5. Effects on both decks and the rack on deck A.
        a.fxType.exchange(0);
        const int32_t keptSource = r.stationSource.load();
        const int32_t keptType = r.slots[0].type.load();
        if (keptType == 0) r.slots[0].type.exchange(kFxTypeFilter);
        r.stationSource.exchange(RackDeckA);
        r.slots[0].on.exchange(true);
        a.fxType.exchange(kDeckFxChorus);
        a.fxOn.exchange(true);
        a.reverse.exchange(true);
        a.filter.exchange(0.4f);
        b.fxType.exchange(kDeckFxEcho);
        b.fxOn.exchange(true);
        b.filter.exchange(-0.5f);
        // 6-7. Deck A's button clears deck A only.
        const int onA = int(listActiveFx(0).size());
        const int onB = int(listActiveFx(1).size());
        const int clearedA = clearAllFx(0);
        const bool cleanA = listActiveFx(0).empty() && !a.reverse.load() && !r.slots[0].on.load();
        const int leftB = int(listActiveFx(1).size());
        const bool intactB = b.fxOn.load() && b.filter.load() == -0.5f && leftB == 2;
        autotestCheck(t, onA == 4 && onB == 2 && clearedA == 4 && cleanA && intactB,
                      "Botón FX del plato A: " + std::to_string(clearedA) +
                          " quitados (efecto, REV, ruleta y rack sobre A); el plato B sigue con sus " +
                          std::to_string(leftB));
        // 8.
        clearAllFx(1);
        a.fxType.exchange(0);
        b.fxType.exchange(0);
        r.stationSource.exchange(keptSource);
        r.slots[0].type.exchange(keptType);
        // 9.
        const std::string json = rackToJson();
        rackFromJson(json);
        autotestCheck(t, rackToJson() == json, "Rack: guardar y recuperar el estado (JSON) da lo mismo");
        // 10. One bar of deck A, quantised, not played at once.
        r.loopSource.exchange(RackDeckA);
        r.loopQuantize.exchange(true);
        r.loopAutoPlay.exchange(false);
        r.loopFollowBpm.exchange(true);
        sendLooperCommand(kLooperRecord, 1);
        next(kAutotestLoopReady);
        return true;
    }
    case kAutotestLoopReady: {
        if (r.looperState.load() != LoopReady || r.loopBusy.load()) {
            if (elapsed > kLoopRecordTimeout) {
                autotestCheck(t, false,
                              std::string("Rack: el loop no termina de grabarse (") +
                                  looperStateName(r.looperState.load()) + ")");
                next(kAutotestLoopKept);
            }
            return true;
        }
        // 1-2.
        const double bpm = engine.effectiveBpm(0);
        const double expected = barFrames(bpm, engine.sampleRate);
        const int64_t length = loopStation(audioEngine()).publishedLength.load();
        autotestCheck(t, loopLengthMatches(length, expected),
                      printed<159>("Rack: loop de 1 compás del plato A en %.1f s: %lld muestras (esperadas %.0f a %.2f BPM)",
                              elapsed, (long long)length, expected, bpm));
        // 3-5.
        lastLoopExport.clear();
        exportLoop();
        std::error_code ec;
        uintmax_t size = 0;
        if (!lastLoopExport.empty()) size = std::filesystem::file_size(std::filesystem::path(wideToUtf8(lastLoopExport)), ec);
        const bool written = !lastLoopExport.empty() && !ec && size >= uintmax_t(std::max<int64_t>(length, 0)) * 8u;
        autotestCheck(t, written, "Rack: exportar el loop a WAV (" + std::to_string(ec ? 0 : size / 1024) + " KB)");
        if (lastLoopExport.empty()) t.lines.push_back("  [info] mensaje: " + status.text);
        // 6.
        t.loopExportPath = lastLoopExport;
        t.transitionDoneAt = -1.0;
        sendLooperCommand(kLooperPlay, 0);
        next(kAutotestLoopPlay);
        return true;
    }
    case kAutotestLoopPlay: {
        // 1. Once the loop plays, deck A changes its track under it.
        if (r.looperState.load() == LoopPlaying && t.transitionDoneAt < 0.0) {
            loadTrack(0, t.trackB, true);
            t.transitionDoneAt = now;
        }
        // 2-3.
        if (t.transitionDoneAt >= 0.0 && deckHolds(decks[0], t.trackB) && now - t.transitionDoneAt > kAfterTrackChange) {
            r.loopPeak.exchange(0.0f);  // the next reading is fresh
            rackPanelView->loopMeterHold = 0.0f;
            next(kAutotestLoopKept);
        } else if (elapsed > kLoopPlayTimeout) {
            autotestCheck(t, false, "Rack: el loop no empieza a sonar en el compás");
            next(kAutotestLoopKept);
        }
        return true;
    }
    case kAutotestLoopKept: {
        if (elapsed <= kLoopSettle) return true;
        // 1-2.
        autotestCheck(t, r.looperState.load() == LoopPlaying && loopLevel() > kSoundLevel,
                      "Rack: el loop sigue sonando tras cambiar la canción del plato A");
        sendLooperCommand(kLooperClear, 0);
        rackFromJson(t.savedRackJson);
        engine.crossfader.exchange(0.5f);
        t.transitionDoneAt = -1.0;
        // 3. The export leaves nothing behind: not the file, not its record, not its list entry.
        if (!t.loopExportPath.empty()) {
            std::error_code ec;
            std::filesystem::remove(std::filesystem::path(wideToUtf8(t.loopExportPath)), ec);
            if (library.forgetFile(t.loopExportPath)) trackListDirty = true;
        }
        // 4-6.
        t.savedInstrumentsJson = instrumentsToJson();
        if (!engine.status[0].playing.load()) playDeck(0);
        inst.clockSource.exchange(ClockDeckA);
        for (size_t v = 0; v < t.drumHitsAtStart.size(); ++v)
            t.drumHitsAtStart[v] = uint32_t(inst.hitCount[v].load());
        inst.peak.exchange(0.0f);  // the bus level read in step 76 is of the instruments now
        resetInstruments();
        next(kAutotestInstruments);
        return true;
    }
    case kAutotestInstruments: {
        if (elapsed <= kDrumRun) return true;
        // 1.
        const uint32_t kicks = uint32_t(inst.hitCount[0].load()) - t.drumHitsAtStart[0];
        const double deckBpm = engine.effectiveBpm(0);
        const float clockBpm = inst.clockBpmShown.load();
        const int32_t clockDeck = inst.followedDeck.load();
        autotestCheck(t,
                      inst.drumRunningShown.load() && kicks > 2 && clockDeck == 0 &&
                          std::fabs(double(clockBpm) - deckBpm) <= kClockTolerance,
                      printed<199>("Instrumentos: la caja de ritmos suena siguiendo al plato A (%u bombos en 4 s a %.1f "
                              "BPM; reloj %.2f BPM, plato %d)",
                              kicks, deckBpm, double(clockBpm), int(clockDeck)));
        // 2.
        const float busLevel = inst.peak.load();
        autotestCheck(t,
                      inst.bassRunningShown.load() && busLevel > kSoundLevel &&
                          std::fabs(busLevel) <= std::numeric_limits<float>::max(),
                      "Instrumentos: el bajo suena y el bus no tiene valores no finitos");
        // 3.
        const std::string json = instrumentsToJson();
        instrumentsFromJson(json);
        autotestCheck(t, instrumentsToJson() == json,
                      "Instrumentos: guardar y recuperar patrones, sonidos y pads (JSON) da lo mismo");
        // 4-5.
        autotestCheck(t, pads[0].sample != nullptr && pads[0].builtIn == 0,
                      "Instrumentos: el pad 1 tiene su sonido incluido");
        inst.padPeak.exchange(0.0f);
        sendPadEvent(0, kPadPress);
        sendPadEvent(0, kPadRelease);
        next(kAutotestPad);
        return true;
    }
    case kAutotestPad: {
        if (elapsed <= kPadSettle) return true;
        // 1-2.
        autotestCheck(t, inst.padPlayingShown[0].load() || inst.padPeak.load() > 0.0f,
                      "Instrumentos: el pad 1 suena al pulsarlo");
        inst.drumsOn.exchange(false);
        inst.bassOn.exchange(false);
        sendPadEvent(0, kPadStopAll);
        instrumentsFromJson(t.savedInstrumentsJson);
        // 3-4. An empty recorder armed for one bar of deck A.
        motion.reset();
        motion.bars = 1;
        motion.deck = 0;
        motion.state = MotionWaiting;
        t.savedMacro = r.macro.load();
        next(kAutotestMotionRecord);
        return true;
    }
    case kAutotestMotionRecord: {
        // 1. A ramp from 0 to just below 1 over every bar.
        bool known = false;
        const float ramp = rampNow(known);
        if (known) r.macro.exchange(ramp);
        // 2-3.
        if (motion.state == MotionPlaying) {
            next(kAutotestMotionReplay);
        } else if (elapsed > kMotionRecordTimeout) {
            autotestCheck(t, false, "Movimiento: no termina de grabarse");
            next(kAutotestMotionDone);
        }
        return true;
    }
    case kAutotestMotionReplay: {
        if (elapsed <= kMotionReplay) return true;
        bool known = false;
        const double expected = rampNow(known);
        const double actual = r.macro.load();
        autotestCheck(t, known && rampDistance(actual, expected) < kRampTolerance,
                      printed<159>("Movimiento: la macro grabada se repite a tempo (esperada %.2f, suena %.2f)", expected,
                              actual));
        next(kAutotestMotionDone);
        return true;
    }
    case kAutotestMotionDone: {
        motion.reset();  // idle, two bars, deck A
        r.macro.exchange(t.savedMacro);
        if (engine.status[0].playing.load()) pauseDeck(0);
        next(kAutotestStemOpen);
        return true;
    }
    default:
        return false;
    }
}

} // namespace zol
