// The self test's first steps: both tracks loaded, played together under SYNC while the master
// is recorded, the MASTER role handed from deck A to deck B and back, a beat loop and a hot cue,
// a file that is not audio, the recording decoded and measured, every output device in turn
// while deck A plays the recording, and track A dropped on deck B's panel. UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include "analysis/track_decoder.h"
#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/file_io.h"
#include "platform/utf8.h"
#include "selftest/autotest_state.h"
#include "selftest/deck_checks.h"
#include "selftest/output_checks.h"
#include "selftest/recording_checks.h"
#include "selftest/sound_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace zol {

namespace {

constexpr const char* kHeader = "== Prueba automática de DJ Brumo Quintes ==";
constexpr float kTestMasterVolume = 0.35f;
constexpr double kLoadTimeout = 40.0;        // seconds for both tracks
constexpr double kPlaySeconds = 6.0;         // both decks play before the first measurement
constexpr double kStartSecond = 30.0;        // both decks start here
constexpr double kAdvanceShare = 5.5 / 6.0;  // of the sound played, each deck's track at its own rate
constexpr double kRenderedSeconds = 5.5;     // of frames the device must have processed
constexpr double kRecordingSeconds = 17.5;   // the sound the steps from the start of the recording play
constexpr float kSignalMeter = 0.01f;
constexpr float kSignalRms = 0.001f;
constexpr float kHighestDspLoad = 0.5f;
constexpr double kTempoTolerance = 0.01;     // BPM
constexpr float kMasterPitch = 0.03f;        // +3 % on deck A as the MASTER
constexpr float kPitchTolerance = 0.0001f;
constexpr double kPhaseTolerance = 0.03;     // beats
constexpr double kPhaseListen = 2.0;         // seconds of both decks' sound the phase is measured on
constexpr double kLoopBeats = 4.0;
constexpr double kLoopBeatTolerance = 0.01;  // beats
constexpr double kLoopHeardMatch = 0.98;     // how alike two turns of the loop sound, at least
constexpr float kHotMasterVolume = 1.0f;     // the clipping master a test run may plant
constexpr float kHotTrimDb = 12.0f;
constexpr double kRecordingLoadTimeout = 20.0;
constexpr double kRecordingPlayed = 2.5;     // seconds of the recording deck A must have played
constexpr const char* kNoTempo = ": ningún plato tiene tempo; prueba omitida";
constexpr auto kDeviceSettle = std::chrono::milliseconds(300);
constexpr const char* kIncompatibleName = "prueba_incompatible.mp3";
constexpr const char* kIncompatibleBytes = "no es audio";

std::string fixed6(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

std::string tenths(double seconds) { return formatTime(seconds, true); }

bool holdsSound(const DeckState& deck, const std::wstring& path) {
    return deckHolds(deck, path) && deck.track->frameCount > 0 && deck.track->sampleRate > 0;
}

void removeFile(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(wideToUtf8(path)), ec);
}

} // namespace

bool App::runPlaybackStep(double elapsed) {
    AutotestState& t = autotest;
    // The recording ends in the first frame after the master has rendered the stretch the steps
    // since its start mean, whichever step runs then, so a slow frame does not lengthen it.
    const auto stopTestRecording = [&] {
        if (!t.recordingByTest) return;
        t.recordingByTest = false;
        stopRecording();
        t.tapFramesAtRecordStop = engine.recordTapFrames.load();
    };
    if (t.recordingByTest && renderedSecondsSince(engine, t.framesAtRecordStart) >= kRecordingSeconds)
        stopTestRecording();
    DeckControls& a = engine.controls[0];
    const DeckStatus& sa = engine.status[0];
    const DeckStatus& sb = engine.status[1];
    const auto next = [&](int32_t step) {
        t.step = step;
        t.stepStart = now;
    };
    const auto tempo = [&](int deck) { return engine.effectiveBpm(deck); };
    const auto tempiMatch = [&] { return std::fabs(tempo(0) - tempo(1)) < kTempoTolerance; };
    const auto hasTempo = [&](int deck) { return tempo(deck) > 0.0; };

    switch (t.step) {
    case kAutotestStart: {
        t.lines.push_back(kHeader);
        t.lines.push_back("Audio: " + audioOut.backendName + " / " + audioOut.deviceName + " a " +
                          std::to_string(audioOut.sampleRate) + " Hz, periodo " +
                          std::to_string(audioOut.periodFrames) + " fotogramas");
        engine.masterVolume.exchange(t.fault == AutotestFault::MasterClips ? kHotMasterVolume : kTestMasterVolume);
        loadTrack(0, t.trackA, true);
        loadTrack(1, t.trackB, true);
        next(kAutotestLoaded);
        return true;
    }
    case kAutotestLoaded: {
        if (!decks[0].track || !decks[1].track) {
            if (elapsed > kLoadTimeout) {
                autotestCheck(t, false, "las pistas no se cargaron en 40 s");
                next(kAutotestResult);
            }
            return true;
        }
        autotestCheck(t, holdsSound(decks[0], t.trackA) && holdsSound(decks[1], t.trackB),
                      "carga de dos pistas en " + std::to_string(static_cast<long long>(elapsed * 1000.0)) +
                          " ms (decodificación + análisis en segundo plano)");
        for (DeckControls& c : engine.controls) {
            c.fader.exchange(0.8f);
            c.eqLow.exchange(0.5f);
            c.eqMid.exchange(0.5f);
            c.eqHigh.exchange(0.5f);
            if (t.fault == AutotestFault::MasterClips) c.gainDb.exchange(kHotTrimDb);
        }
        engine.crossfader.exchange(0.5f);
        if (t.fault == AutotestFault::DeckAHalfBeat && decks[0].analysis.bpm > 0.0) {
            decks[0].analysis.anchor += 30.0 / decks[0].analysis.bpm;
            publishDeckGrid(0);
        }
        for (int d = 0; d < 2; ++d)
            sendAudioCommand(d, CmdSeek, double(decks[size_t(d)].track->sampleRate) * kStartSecond, 0);
        togglePlay(0);
        togglePlay(1);
        setSync(1, true);
        t.tapFramesAtRecordStart = engine.recordTapFrames.load();
        startRecording();
        t.recordingByTest = recorder.running();
        t.framesAtRecordStart = engine.framesRendered.load();
        t.limiterHitsAtRecordStart = engine.limiterHits.load();
        next(kAutotestPlaying);
        return true;
    }
    case kAutotestPlaying: {
        if (!stepPlayed(t, engine, kPlaySeconds, elapsed)) return true;
        // The wait is counted in the device's own frames; a device that stalls lets the step go on
        // only once the App clock is far past it, with too few frames.
        const uint64_t n = engine.framesRendered.load() - t.framesAtRecordStart;
        autotestCheck(t, double(n) > double(audioOut.sampleRate) * kRenderedSeconds,
                      "el dispositivo procesó " + std::to_string(n) + " fotogramas en 6 s");
        // Each deck moves through its track at its own rate: a follower pulled 14 % down by SYNC
        // covers 14 % less of it in the same sound.
        const double played = renderedSecondsSince(engine, t.framesAtRecordStart);
        const double posA = deckPosition(0), posB = deckPosition(1);
        const auto advanced = [&](int d, double pos) {
            const double speed = 1.0 + double(engine.controls[size_t(d)].pitch.load());
            return pos - kStartSecond > kAdvanceShare * played * speed;
        };
        autotestCheck(t, advanced(0, posA) && advanced(1, posB),
                      "ambos platos avanzan (A " + tenths(posA) + ", B " + tenths(posB) + ")");
        autotestCheck(t, sa.playing.load() && sb.playing.load(), "reproducción simultánea");
        autotestCheck(t, masterLevel[0] > kSignalMeter || engine.masterRmsL.load() > kSignalRms,
                      "hay señal en el master");
        const float load = engine.dspLoad.load();
        autotestCheck(t, load < kHighestDspLoad,
                      "carga del hilo de audio " + std::to_string(static_cast<long long>(load * 100.0f)) + " %");
        // Without a tempo on either deck SYNC cannot have matched anything: no line.
        if (decks[0].analysis.bpm > 0.0 && decks[1].analysis.bpm > 0.0)
            autotestCheck(t, tempiMatch(), "sync: B a " + fixed6(tempo(1)) + " BPM");
        next(kAutotestSyncRoles);
        return true;
    }
    case kAutotestSyncRoles: {
        autotestCheck(t, masterDeck == 0 && followerDeck == 1, "SYNC: con SYNC solo en B, A marca el tempo");
        setSync(0, true);
        autotestCheck(t, decks[0].sync && decks[1].sync && masterDeck == 0,
                      "SYNC en los dos platos: A sigue siendo el MASTER");
        setDeckPitch(0, kMasterPitch, PitchWrite::Move);
        next(kAutotestMasterPitch);
        return true;
    }
    case kAutotestMasterPitch: {
        if (!stepPlayed(t, engine, 2.0, elapsed)) return true;
        const std::string text =
            "SYNC: el MASTER mueve su pitch sin perder el SYNC y B le sigue (" + fixed6(tempo(1)) + " BPM)";
        if (!hasTempo(0) && !hasTempo(1))
            t.lines.push_back(text + kNoTempo);
        else
            autotestCheck(t, decks[0].sync && tempiMatch() && std::fabs(decks[0].pitch - kMasterPitch) < kPitchTolerance,
                          text);
        t.tempoAtHandOver = tempo(1);
        pauseDeck(0);
        next(kAutotestHandOver);
        return true;
    }
    case kAutotestHandOver: {
        if (!stepPlayed(t, engine, 1.5, elapsed)) return true;
        autotestCheck(t, masterDeck == 1 && followerDeck == 0, "SYNC: al parar el MASTER (A), manda el que suena (B)");
        // Two tempos of 0 are equal and prove nothing.
        const std::string kept = "SYNC: B conserva el tempo al pasar a MASTER (" + fixed6(tempo(1)) + " BPM)";
        if (!(tempo(1) > 0.0) && !(t.tempoAtHandOver > 0.0))
            t.lines.push_back(kept + kNoTempo);
        else
            autotestCheck(t, std::fabs(tempo(1) - t.tempoAtHandOver) < kTempoTolerance, kept);
        togglePlay(0);
        startDeckTap(engine);
        next(kAutotestRealign);
        return true;
    }
    case kAutotestRealign: {
        if (!stepPlayed(t, engine, 2.5, elapsed)) return true;
        // The phase as heard: how far deck A's beats lie behind deck B's in what both played last.
        const DeckTapCapture heard = takeDeckTap(engine);
        const double p = onsetLagBeats(lastSeconds(heard.a, engine.sampleRate, kPhaseListen),
                                       lastSeconds(heard.b, engine.sampleRate, kPhaseListen), engine.sampleRate,
                                       tempo(1));
        const std::string aligned = "SYNC: A vuelve a sonar alineado con el nuevo MASTER (fase " + fixed6(p) + " pulsos)";
        if (!hasTempo(0) && !hasTempo(1))
            t.lines.push_back(aligned + kNoTempo);
        else
            autotestCheck(t, sa.playing.load() && tempiMatch() && std::fabs(p) < kPhaseTolerance, aligned);
        t.lines.push_back("  [info] fase de A según el motor: " + fixed6(sa.phaseError.load()) + " pulsos");
        setSync(0, false);
        setDeckPitch(0, 0.0f);
        engine.crossfader.exchange(0.0f);
        a.eqLow.exchange(0.0f);
        a.filter.exchange(-0.5f);
        beatLoop(0, t.fault == AutotestFault::ThreeBeatLoop ? 3.0 : kLoopBeats);
        startDeckTap(engine);
        next(kAutotestLoop);
        return true;
    }
    case kAutotestLoop: {
        if (!stepPlayed(t, engine, 2.5, elapsed)) return true;
        const double beatFrames = decks[0].track && decks[0].analysis.bpm > 0.0
                                      ? 60.0 / decks[0].analysis.bpm * double(decks[0].track->sampleRate)
                                      : 0.0;
        const double loopBeats = beatFrames > 0.0 ? (sa.loopEnd.load() - sa.loopStart.load()) / beatFrames : 0.0;
        // The loop as heard: deck A's sound repeats itself after four beats.
        double match = 0.0;
        const double heardBeats =
            heardLoopBeats(takeDeckTap(engine).a, engine.sampleRate, tempo(0), kLoopBeats, match);
        const bool heard = std::isfinite(heardBeats);
        autotestCheck(t,
                      sa.loopActive.load() && std::fabs(loopBeats - kLoopBeats) < kLoopBeatTolerance &&
                          (!heard || (std::fabs(heardBeats - kLoopBeats) < kLoopBeatTolerance &&
                                      match > kLoopHeardMatch)),
                      "loop de 4 pulsos activo");
        t.lines.push_back("  [info] el loop mide " + fixed6(loopBeats) + " pulsos");
        t.lines.push_back(heard ? "  [info] el loop suena cada " + fixed6(heardBeats) + " pulsos (parecido " +
                                      fixed6(match) + ")"
                                : std::string("  [info] el loop es más largo que lo escuchado; se mide en el motor"));
        const double pos = sa.position.load();
        autotestCheck(t, sa.loopStart.load() - 1.0 <= pos && pos <= sa.loopEnd.load() + 1.0, "posición dentro del loop");
        loopExit(0);
        a.eqLow.exchange(0.5f);
        a.filter.exchange(0.0f);
        engine.crossfader.exchange(0.5f);
        hotCue(0, 0);
        next(kAutotestHotCue);
        return true;
    }
    case kAutotestHotCue: {
        if (!stepPlayed(t, engine, 1.0, elapsed)) return true;
        autotestCheck(t, sa.hotCues[0].load() >= 0.0, "hot cue 1 fijado");
        hotCue(0, 0);
        t.incompatiblePath = joinPath(dataDir(), utf8ToWide(kIncompatibleName));
        platform::writeFileAtomically(t.incompatiblePath, kIncompatibleBytes);
        loadTrack(1, t.incompatiblePath, true);
        next(kAutotestBadFile);
        return true;
    }
    case kAutotestBadFile: {
        if (!stepPlayed(t, engine, 2.0, elapsed)) return true;
        autotestCheck(t, !decks[1].loadError.empty(),
                      "archivo incompatible rechazado: \"" + decks[1].loadError + "\"");
        autotestCheck(t, sb.playing.load() && decks[1].track != nullptr, "el plato B sigue sonando tras el error");
        bool listed = false;
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            listed = library.find(t.incompatiblePath) != nullptr;
        }
        autotestCheck(t, !listed, "el archivo incompatible no entra en la biblioteca");
        removeFile(t.incompatiblePath);
        stopTestRecording();  // already stopped unless the device rendered less than it should
        next(kAutotestRecording);
        return true;
    }
    case kAutotestRecording: {
        std::string error;
        const TrackPtr rec = decodeTrackFile(lastRecordingPath, error, nullptr, nullptr);
        autotestCheck(t, rec != nullptr,
                      "la grabación se puede abrir: " + platform::displayUtf8(lastRecordingPath) +
                          (error.empty() ? std::string() : " (" + error + ")"));
        if (rec)
            checkRecording(t, measureRecording(*rec), engine.recordDropped.load(),
                           engine.limiterHits.load() - t.limiterHitsAtRecordStart,
                           RecordedSpan{t.tapFramesAtRecordStop - t.tapFramesAtRecordStart, engine.sampleRate});
        pauseDeck(0);
        pauseDeck(1);
        loadTrack(0, lastRecordingPath, true);
        next(kAutotestRecordingLoad);
        return true;
    }
    case kAutotestRecordingLoad: {
        const bool onDeck = deckHolds(decks[0], lastRecordingPath);
        if (!onDeck) {
            if (elapsed > kRecordingLoadTimeout) {
                autotestCheck(t, false, "la grabación no se cargó en el plato");
                next(kAutotestResult);
            }
            return true;
        }
        engine.crossfader.exchange(0.0f);
        playDeck(0);
        next(kAutotestDevices);
        return true;
    }
    case kAutotestDevices: {
        if (!stepPlayed(t, engine, 3.0, elapsed)) return true;
        const double before = deckPosition(0);
        autotestCheck(t, before > kRecordingPlayed, "la grabación se reproduce en el plato A (" + tenths(before) + ")");
        audioOut.refreshDevices();
        const std::vector<AudioDeviceInfo> list = audioOut.devices;
        size_t opened = 0;
        for (const AudioDeviceInfo& device : list) {
            AudioConfig config = settings.audio;
            config.device = device.name;
            audioOut.open(audioEngine(), config);
            if (audioOut.outputOpen && !audioOut.simulated && audioOut.deviceName == device.name) ++opened;
            t.lines.push_back("  cambio a \"" + device.name + "\": " + (audioOut.outputOpen ? "abierto" : "fallo") +
                              " " + audioOut.note);
            // The one blocking wait of the test: the device gets going before the next switch.
            std::this_thread::sleep_for(kDeviceSettle);
        }
        audioOut.open(audioEngine(), settings.audio);
        // Nothing to switch proves nothing: the line says so and counts neither way.
        if (list.empty())
            t.lines.push_back("cambio entre 0 dispositivos: no hay dispositivos de salida; prueba omitida");
        else
            autotestCheck(t, opened == list.size(), "cambio entre " + std::to_string(list.size()) + " dispositivos");
        autotestCheck(t, before <= deckPosition(0), "la posición se conserva al cambiar de dispositivo");
        next(kAutotestDrop);
        return true;
    }
    case kAutotestDrop: {
        if (elapsed <= 1.0) return true;
        autotestCheck(t, sa.playing.load(), "sigue sonando tras los cambios de dispositivo");
        pauseDeck(0);
        const ScreenRect& panel = deckDropRects[2];
        addFiles({t.trackA}, (panel.x0 + panel.x1) / 2.0f, (panel.y0 + panel.y1) / 2.0f);
        next(kAutotestDropCheck);
        return true;
    }
    default:
        return false;
    }
}

} // namespace zol
