// The self test's steps after the drop: the drop itself, raw MIDI through the built-in DDJ-WeGO
// preset (soft takeover, 14-bit fader, PLAY, jog touch), key lock at +6 %, one whole automix
// transition over the "Automix" playlist and one scheduler event. Every user setting these steps
// move (bindings, "midi.json", the "Automix" playlist, the scheduler's events) is put back. UI
// thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include "app/scheduler.h"
#include "app/text.h"
#include "platform/file_io.h"
#include "selftest/autotest_state.h"
#include "selftest/midi_file_guard.h"
#include "selftest/deck_checks.h"
#include "selftest/output_checks.h"
#include "selftest/sound_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace zol {

namespace {

constexpr double kDropTimeout = 20.0;
constexpr double kMidiSettle = 0.1;           // one frame is enough for pollMidi; the rest is margin
constexpr float kFaderStart = 0.8f;
constexpr float kFaderTolerance = 0.0001f;
constexpr float kFaderCoarse = 100.0f / 127.0f;
constexpr float kFaderFine = (100.0f * 128.0f + 64.0f) / 16383.0f;
constexpr double kKeyLockStart = 20.0;        // seconds into deck B
constexpr float kKeyLockPitch = 0.06f;
constexpr double kKeyLockRun = 2.0;
constexpr double kKeyLockLow = 2.0, kKeyLockHigh = 2.3;  // 2 s at +6 % are 2.12 s of track
// Seconds of deck B's sound whose pitch is measured: the last of the two, since a loaded machine
// may take a moment to engage the stretcher after the start.
constexpr double kKeyLockListen = 1.2;
// Per cent the partials may move under key lock: a quarter of a semitone is 1.5 %, and a deck
// without key lock moves them by the whole 6 %. The measure reads the median of several stretches,
// which a transient smeared by the stretcher does not move, but which stretch it reads depends on
// when the UI frame comes: on a loaded machine it lands later in the track, where the partials of
// a correctly kept pitch read up to 0.8 % off.
constexpr double kKeyLockPitchTolerance = 1.5;
constexpr double kAutomixStartTimeout = 20.0;
constexpr double kAutomixLead = 12.0;         // seconds before deck A's end the transition is forced
constexpr double kNextTrackDelay = 0.3;
constexpr double kBlendTempoTolerance = 0.05; // BPM
constexpr double kDoneDelay = 0.5;
constexpr double kBlendTimeout = 40.0;
constexpr double kNearEnd = 0.15;             // deck A waits this close to its end for the event
constexpr double kFarFromEnd = 2.0;
constexpr double kSchedulerTimeout = 5.0;
constexpr int kLastSafeSecond = 55;           // later the minute may turn before the scheduler looks

std::string fixed6(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

MidiEvent shortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
    MidiEvent e;
    e.port = 0;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return e;
}

MidiControllerSettings controllerSettings(const MidiManager& m) {
    return {m.jogBendSens, m.jogScratchSens, m.jogSeekSens, m.touchScratch, m.softTakeover, m.leds, m.pitchInvert};
}

void applyControllerSettings(MidiManager& m, const MidiControllerSettings& s) {
    m.jogBendSens = s.jogBendSens;
    m.jogScratchSens = s.jogScratchSens;
    m.jogSeekSens = s.jogSeekSens;
    m.touchScratch = s.touchScratch;
    m.softTakeover = s.softTakeover;
    m.leds = s.leds;
    m.pitchInvert = s.pitchInvert;
}

// "programador.json" as it was before the scheduler step (removed when there was none).
void restoreSchedulerFile(const AutotestState& t) {
    if (t.schedulerFileExisted) {
        std::string now;
        if (!platform::readWholeFile(schedulerPath(), now) || now != t.schedulerFileBytes)
            platform::writeFileAtomically(schedulerPath(), t.schedulerFileBytes);
        return;
    }
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(wideToUtf8(schedulerPath())), ec);
}

} // namespace

// The local second the scheduler step waits on (autotest.secondClock when set).
static int32_t autotestLocalSecond(const AutotestState& autotest) {
    if (autotest.secondClock) return autotest.secondClock();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_sec;
}

// The "Automix" playlist gets the paths it had before the automix steps.
static void restoreAutotestAutomix(App& app) {
    AutotestState& t = app.autotest;
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    const int i = app.playlistIndex(kAutomixPlaylistName);
    if (i >= 0 && size_t(i) < app.library.playlists.size()) app.library.playlists[size_t(i)].paths = t.savedAutomixPaths;
    app.library.markListsChanged();
}

bool App::runMidiStep(double elapsed) {
    AutotestState& t = autotest;
    DeckControls& a = engine.controls[0];
    const DeckStatus& sa = engine.status[0];
    const DeckStatus& sb = engine.status[1];
    const auto next = [&](int32_t step) {
        t.step = step;
        t.stepStart = now;
    };
    const auto inject = [&](uint8_t status, uint8_t data1, uint8_t data2) {
        midi.pushEvent(shortMessage(status, data1, data2));
    };
    const auto duration = [&](int deck) { return trackSeconds(decks[size_t(deck)].track.get()); };
    const auto rate = [&](int deck) {
        const Track* track = decks[size_t(deck)].track.get();
        return track ? double(track->sampleRate) : 0.0;
    };

    switch (t.step) {
    case kAutotestDropCheck: {
        if (!deckHolds(decks[1], t.trackA)) {
            if (elapsed > kDropTimeout) {
                autotestCheck(t, false, "soltar sobre el plato B no cargó la pista");
                next(kAutotestResult);
            }
            return true;
        }
        autotestCheck(t, true, "soltar un archivo sobre el plato B lo carga ahí");
        t.savedBindings = midi.bindings;
        t.savedMidiSettings = controllerSettings(midi);
        // The user's file survives a run that dies before step 15.
        keepMidiFileForTest();
        t.midiSaved = true;
        midi.loadWeGoPreset();
        midi.softTakeover = true;
        a.fader.exchange(kFaderStart);
        pauseDeck(0);
        inject(0xB0, 0x13, 0x00);
        next(kAutotestSoftTakeover);
        return true;
    }
    case kAutotestSoftTakeover: {
        if (!inputSettled(t, engine, kMidiSettle, elapsed)) return true;
        autotestCheck(t, std::fabs(a.fader.load() - kFaderStart) < kFaderTolerance,
                      "MIDI soft takeover: el fader no salta al valor del mando");
        inject(0xB0, 0x13, 0x64);
        next(kAutotestPickUp);
        return true;
    }
    case kAutotestPickUp: {
        if (!inputSettled(t, engine, kMidiSettle, elapsed)) return true;
        autotestCheck(t, std::fabs(a.fader.load() - kFaderCoarse) < kFaderTolerance,
                      "MIDI: fader recogido y movido por el mando");
        inject(0xB0, 0x33, 0x40);
        inject(0x90, 0x0B, 0x7F);
        inject(0x90, 0x0B, 0x00);
        next(kAutotestFourteenBit);
        return true;
    }
    case kAutotestFourteenBit: {
        if (!inputSettled(t, engine, 2.0 * kMidiSettle, elapsed)) return true;
        autotestCheck(t, std::fabs(a.fader.load() - kFaderFine) < kFaderTolerance, "MIDI: precisión de 14 bits");
        autotestCheck(t, sa.playing.load(), "MIDI: PLAY del plato A");
        t.refPosition = sa.position.load();
        inject(0x90, 0x36, 0x7F);
        inject(0xB0, 0x22, 0x4A);
        next(kAutotestJogTouch);
        return true;
    }
    case kAutotestJogTouch: {
        if (!inputSettled(t, engine, kMidiSettle, elapsed)) return true;
        autotestCheck(t, decks[0].jogTouched && a.jogTouched.load() && sa.position.load() != t.refPosition,
                      "MIDI: tocar el jog activa el scratch");
        inject(0x90, 0x36, 0x00);
        next(kAutotestJogRelease);
        return true;
    }
    case kAutotestJogRelease: {
        if (!inputSettled(t, engine, kMidiSettle, elapsed)) return true;
        autotestCheck(t, !a.jogTouched.load(), "MIDI: soltar el jog termina el scratch");
        pauseDeck(0);
        midi.bindings = t.savedBindings;
        applyControllerSettings(midi, t.savedMidiSettings);
        midi.save();
        // The copy holds the file exactly as the user left it.
        restoreMidiFileAfterTest();
        t.midiSaved = false;
        sendAudioCommand(1, CmdSeek, rate(1) * kKeyLockStart, 0);
        setKeyLock(1, t.fault != AutotestFault::KeyLockOff);
        decks[1].sync = false;
        setDeckPitch(1, kKeyLockPitch);
        engine.crossfader.exchange(1.0f);
        playDeck(1);
        t.refPosition = kKeyLockStart;
        startDeckTap(engine);
        next(kAutotestKeyLock);
        return true;
    }
    case kAutotestKeyLock: {
        if (!stepPlayed(t, engine, kKeyLockRun, elapsed)) return true;
        const double end = deckPosition(1);
        // The track covered in 2 s of sound: the stretch played, scaled to the sound rendered.
        const double sound = stepSoundSeconds(t, engine);
        const double d = sound > 0.0 ? (end - t.refPosition) * kKeyLockRun / sound : 0.0;
        // Key lock is there to keep the pitch: the partials of what deck B played against those of
        // the stretch of its track it played them from.
        // The stretch of the track is where the tap ended, not where the deck is now: a UI frame
        // that comes late finds the deck further on than the sound it holds.
        const DeckTapCapture heard = takeDeckTap(engine);
        const std::vector<float> played = lastSeconds(heard.b, engine.sampleRate, kKeyLockListen);
        double shift = std::nan("");
        if (const Track* track = decks[1].track.get(); track && track->sampleRate > 0)
            shift = keyLockPitchShift(played, engine.sampleRate, *track, heard.endB / double(track->sampleRate),
                                      kKeyLockPitch);
        autotestCheck(t,
                      sb.playing.load() && kKeyLockLow < d && d < kKeyLockHigh &&
                          std::fabs(shift) <= kKeyLockPitchTolerance,
                      "key lock: el plato avanza al +6 % (" + fixed6(d) + " s en 2 s)");
        char moved[96];
        std::snprintf(moved, sizeof moved, "  [info] key lock: el tono del plato B se mueve %+.2f %% frente a la pista",
                      shift);
        t.lines.push_back(moved);
        setKeyLock(1, false);
        setDeckPitch(1, 0.0f);
        pauseDeck(0);
        pauseDeck(1);
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            const int i = playlistIndex(kAutomixPlaylistName);
            if (i >= 0 && size_t(i) < library.playlists.size()) {
                std::vector<std::wstring>& paths = library.playlists[size_t(i)].paths;
                t.savedAutomixPaths = paths;
                paths = {t.trackA, t.trackB};
            }
        }
        automix.index = 0;
        setAutomix(true);
        next(kAutotestAutomixStart);
        return true;
    }
    case kAutotestAutomixStart: {
        if (!(automix.on && sa.playing.load() && deckHolds(decks[0], t.trackA))) {
            if (elapsed > kAutomixStartTimeout) {
                autotestCheck(t, false, "Automix no arrancó");
                restoreAutotestAutomix(*this);
                next(kAutotestResult);
            }
            return true;
        }
        autotestCheck(t, true, "Automix arranca la primera pista en el plato A");
        sendAudioCommand(0, CmdSeek, rate(0) * std::max(duration(0) - kAutomixLead, 0.0), 0);
        t.transitionSeenAt = -1.0;
        t.transitionDoneAt = -1.0;
        t.nextTrackChecked = false;
        next(kAutotestAutomixBlend);
        return true;
    }
    case kAutotestAutomixBlend: {
        if (automix.running == 1 && t.transitionSeenAt < 0.0) t.transitionSeenAt = now;
        if (t.transitionSeenAt >= 0.0 && !t.nextTrackChecked && now - t.transitionSeenAt > kNextTrackDelay) {
            t.nextTrackChecked = true;
            autotestCheck(t, sb.playing.load() && deckHolds(decks[1], t.trackB),
                          "Automix: entra la siguiente pista en el plato B");
            if (decks[0].analysis.bpm > 0.0 && decks[1].analysis.bpm > 0.0)
                autotestCheck(t, std::fabs(engine.effectiveBpm(0) - engine.effectiveBpm(1)) < kBlendTempoTolerance,
                              "Automix: tempo sincronizado durante la transición");
        }
        if (t.nextTrackChecked && automix.running == 0 && t.transitionDoneAt < 0.0) t.transitionDoneAt = now;
        if (t.transitionDoneAt >= 0.0 && now - t.transitionDoneAt > kDoneDelay) {
            autotestCheck(t, !sa.playing.load() && sb.playing.load() && engine.crossfader.load() > 0.99f,
                          "Automix: transición completa (A parado, B sonando, crossfader en B)");
            setAutomix(false);
            pauseDeck(1);
            restoreAutotestAutomix(*this);
            sendAudioCommand(0, CmdSeek, rate(0) * std::max(duration(0) - kNearEnd, 0.0), 0);
            t.savedSchedulerEvents = schedulerEvents;
            t.schedulerFileExisted = platform::readWholeFile(schedulerPath(), t.schedulerFileBytes);
            t.schedulerEventAdded = false;
            next(kAutotestScheduler);
            return true;
        }
        if (elapsed > kBlendTimeout) {
            autotestCheck(t, false, "Automix no completó la transición en 40 s");
            restoreAutotestAutomix(*this);
            next(kAutotestResult);
        }
        return true;
    }
    case kAutotestScheduler: {
        if (!t.schedulerEventAdded) {
            // Added only early in a minute, so the scheduler's next look sees the same minute.
            if (autotestLocalSecond(autotest) >= kLastSafeSecond) return true;
            // The event is for the local time as the test reads it itself, not as the scheduler's
            // clock does: a scheduler clock that is off then misses the event and the check fails.
            int32_t hour = 0, minute = 0;
            if (schedulerClock) {
                const SchedulerClockReading clock = schedulerClock();
                hour = clock.hour;
                minute = clock.minute;
            } else {
                const std::time_t wall = std::time(nullptr);
                std::tm local{};
                localtime_r(&wall, &local);
                hour = local.tm_hour;
                minute = local.tm_min;
            }
            SchedulerEvent e;
            e.hora = hour;
            e.minuto = minute;
            e.accion = ActionPlayDeckA;
            e.activo = true;
            e.ultimo.clear();
            schedulerEvents.push_back(e);
            t.schedulerEventAdded = true;
            t.stepStart = now;
            return true;
        }
        if (!(sa.playing.load() && duration(0) - deckPosition(0) > kFarFromEnd)) {
            if (elapsed > kSchedulerTimeout) {
                autotestCheck(t, false, "el programador no ejecutó el evento");
                schedulerEvents = t.savedSchedulerEvents;
                restoreSchedulerFile(t);
                next(kAutotestResult);
            }
            return true;
        }
        autotestCheck(t, true, "Programador: el evento de la hora actual reproduce el plato A (desde su CUE)");
        schedulerEvents = t.savedSchedulerEvents;
        saveScheduler();
        // The firing saved the file with the test's event; the user's bytes come back exactly.
        restoreSchedulerFile(t);
        pauseDeck(0);
        BrowserNode folder;
        folder.kind = kNodeFolder;
        const size_t cut = t.trackA.find_last_of(L"\\/");
        folder.folder = cut == std::wstring::npos ? t.trackA : t.trackA.substr(0, cut);
        folder.index = -1;
        selectNode(folder);
        next(kAutotestBrowser);
        return true;
    }
    default:
        return false;
    }
}

} // namespace zol
