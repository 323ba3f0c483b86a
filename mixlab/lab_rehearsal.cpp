// Start, stop and per-frame run of the A→B rehearsal (App::labRehearsal).
#include "mixlab/lab_rehearsal.h"

#include "app/app.h"
#include "app/text.h"
#include "audio/command_ring.h"
#include "mixlab/lab_state.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zol {

namespace {

constexpr const char* kRingFullStop = "Ensayo de transición detenido: la cola de audio está llena y no sonaría.";

double tempoOrDefault(double bpm) { return std::isfinite(bpm) && bpm > 30.0 ? bpm : 126.0; }

} // namespace

RehearsalMix rehearsalMixAt(double p) {
    p = std::clamp(p, 0.0, 1.0);
    RehearsalMix m;
    m.crossfader = float(p);
    if (p < 0.5) {
        m.lowA = 0.5f;
        m.lowB = float(0.6 * p);
    } else {
        m.lowA = float(std::max(0.5 * (1.0 - (p - 0.5) * 1.8), 0.05));
        m.lowB = 0.5f;
    }
    return m;
}

namespace {

// A seek in seconds on a loaded deck; false when the ring was full.
bool seekDeckSeconds(App& app, int deck, double seconds) {
    const Track* t = app.decks[size_t(deck)].track.get();
    if (!t || t->sampleRate == 0 || !std::isfinite(seconds)) return true;
    return app.sendAudioCommand(deck, CmdSeek, std::max(seconds, 0.0) * double(t->sampleRate), 0);
}

// The stop after a refused command.
void abandonLabRehearsal(App& app) {
    app.labRehearsal.running = false;
    app.engine.controls[0].eqLow.store(0.5f);
    app.engine.controls[1].eqLow.store(0.5f);
    app.setStatus(kRingFullStop, true);
}

} // namespace

void App::stopLabRehearsal() {
    labRehearsal.running = false;
    engine.controls[0].eqLow.store(0.5f);
    engine.controls[1].eqLow.store(0.5f);
    for (int d = 0; d < 2; ++d)
        if (engine.status[size_t(d)].playing.load()) sendAudioCommand(d, CmdPlayPause, 0.0, 0);
    setStatus("Ensayo de transición detenido.", false);
}

void App::startLabRehearsal() {
    std::wstring pathA, pathB;
    double tempoA = 126.0;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        const LibraryTrack* a = library.find(mixLab.pairPathA);
        const LibraryTrack* b = library.find(mixLab.pairPathB);
        if (!a || !b) return;
        pathA = a->path;
        pathB = b->path;
        tempoA = tempoOrDefault(a->bpm);
    }
    // 1.
    LabRehearsal& r = labRehearsal;
    r.running = true;
    r.bEntered = false;
    r.startTime = now;
    r.exitSec = mixLab.exitSec;
    r.entrySec = mixLab.entrySec;
    static constexpr int32_t kBeats[3] = {8, 16, 32};
    r.blendSec = kBeats[mixLab.blendChoiceClamped()] * 60.0 / tempoA;
    // 2.
    engine.crossfader.store(0.0f);
    engine.controls[0].eqLow.store(0.5f);
    engine.controls[1].eqLow.store(0.0f);
    // 3.
    decks[0].mixOut = r.exitSec;
    decks[1].mixIn = r.entrySec;
    // 4. Deck A from a few seconds before the exit.
    const double startA = std::max(r.exitSec - kRehearsalLeadIn, 0.0);
    bool sent = true;
    if (decks[0].track && decks[0].path == pathA) {
        sent = seekDeckSeconds(*this, 0, startA);
        if (sent && !engine.status[0].playing.load()) sent = sendAudioCommand(0, CmdPlayPause, 0.0, 0);
    } else {
        loadSeek[0] = startA;
        playAfterLoad[0] = true;
        loadTrack(0, pathA, true);
    }
    // 5. Deck B waits at its entry point.
    if (sent) {
        if (decks[1].track && decks[1].path == pathB) {
            if (engine.status[1].playing.load()) sent = sendAudioCommand(1, CmdPlayPause, 0.0, 0);
            if (sent) sent = seekDeckSeconds(*this, 1, r.entrySec);
        } else {
            playAfterLoad[1] = false;
            loadSeek[1] = r.entrySec;
            loadTrack(1, pathB, true);
        }
    }
    if (!sent) {
        abandonLabRehearsal(*this);
        return;
    }
    // 6.
    setStatus("▶ Ensayando transición A→B en vivo: entra B en " + formatTime(r.exitSec, false) +
                  " con cruce automático de crossfader y graves ⚡",
              false);
}

void App::runLabRehearsal() {
    LabRehearsal& r = labRehearsal;
    if (!r.running || !decks[0].track || !decks[1].track) return;
    const double pos = deckPosition(0);
    const double blend = r.blendSec > 2.0 ? r.blendSec : 2.0;
    if (pos >= r.exitSec && pos <= r.exitSec + blend) {
        if (!r.bEntered) {
            r.bEntered = true;
            setSync(1, true);
            bool sent = seekDeckSeconds(*this, 1, r.entrySec);
            if (sent && !engine.status[1].playing.load()) sent = sendAudioCommand(1, CmdPlayPause, 0.0, 0);
            if (!sent) {
                abandonLabRehearsal(*this);
                return;
            }
        }
        const RehearsalMix m = rehearsalMixAt((pos - r.exitSec) / blend);
        engine.crossfader.store(m.crossfader);
        engine.controls[0].eqLow.store(m.lowA);
        engine.controls[1].eqLow.store(m.lowB);
    } else if (r.bEntered && pos > r.exitSec + blend) {
        engine.crossfader.store(1.0f);
        engine.controls[1].eqLow.store(0.5f);
        if (pos > r.exitSec + blend + kRehearsalTail) {
            if (engine.status[0].playing.load()) sendAudioCommand(0, CmdPlayPause, 0.0, 0);
            engine.controls[0].eqLow.store(0.5f);
            r.running = false;
            setStatus("Ensayo de transición A→B completado ⚡", false);
        }
    }
}

} // namespace zol
