// The generated tracks of the mapping test and their load, start, stop and unload.
#include "controllers/mapping_test_decks.h"
#include "audio/audio_engine.h"

#include "app/app.h"
#include "controllers/mapping_self_test.h"
#include "controllers/script_controller.h"

#include <chrono>
#include <thread>

namespace zol {

namespace {

// Four minutes, as a usual track, so the round plays far from its end (where mappings start
// their end-of-track warnings); at a low rate, so the two tracks stay small.
constexpr uint32_t kTrackRate = 22050;
constexpr double kTrackSeconds = 240.0;
constexpr double kTrackBpm = 120.0;
constexpr int kPeriodFrames = 256;
constexpr int kPeriodsPerFrame = 3;      // about 16 ms of sound at the engine's rate
constexpr double kMaxWaitSeconds = 10.0; // the audio thread's answer, on a loaded machine

// Silence with a short click on every beat: enough for a deck to load, play and show a tempo.
// Made for each mapping: the decks keep no track of the one before.
TrackPtr generatedTrack(int deck) {
    auto t = std::make_shared<Track>();
    t->title = deck == 0 ? "Pista de prueba A" : "Pista de prueba B";
    t->sampleRate = kTrackRate;
    t->frameCount = uint64_t(kTrackSeconds * kTrackRate);
    t->samples.assign(size_t(t->frameCount) * 2, 0.0f);
    const uint64_t beat = uint64_t(60.0 / kTrackBpm * kTrackRate);
    for (uint64_t at = 0; at < t->frameCount; at += beat)
        for (uint64_t i = at; i < at + 64 && i < t->frameCount; ++i) {
            const float v = (i - at) % 2 ? -0.5f : 0.5f;
            t->samples[size_t(2 * i)] = v;
            t->samples[size_t(2 * i + 1)] = v;
        }
    t->waveform.resize(size_t(t->frameCount / 128));
    t->waveformScale = 0.5f;
    t->duration = kTrackSeconds;
    t->bpm = kTrackBpm;
    t->gridKnown = 1;
    t->gridSource = GridUser;
    return t;
}

} // namespace

MappingTestDecks::MappingTestDecks(App& a) : app(a) {}

MappingTestDecks::~MappingTestDecks() { unload(); }

void MappingTestDecks::runPeriod() {
    if (app.audioOut.outputOpen) return;
    period.resize(size_t(kPeriodFrames) * 2);
    app.audioEngine().process(period.data(), kPeriodFrames, 2);
}

bool MappingTestDecks::waitFor(const std::function<bool()>& done) {
    const double until = scriptNow() + kMaxWaitSeconds;
    while (true) {
        app.releaseDeckTracks();
        if (done()) return true;
        if (mappingTestStop().load() || scriptNow() > until) return false;
        if (app.audioOut.outputOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else runPeriod();
    }
}

bool MappingTestDecks::loadAndPlay() {
    used = true;
    for (int d = 0; d < 2; ++d)
        if (!tracks[size_t(d)]) tracks[size_t(d)] = generatedTrack(d);
    // Loaded, then started once the audio thread has the track; a command the ring had no room
    // for (a mapping's inputs may have filled it) is sent again.
    std::array<bool, 2> installed{}, started{};
    const bool ok = waitFor([&] {
        bool all = true;
        for (int d = 0; d < 2; ++d) {
            const size_t i = size_t(d);
            if (!installed[i]) installed[i] = app.installTrack(d, tracks[i]);
            if (!installed[i] || app.decks[i].track != tracks[i]) {
                all = false;
            } else if (!app.engine.status[i].playing.load()) {
                if (!started[i]) started[i] = app.sendAudioCommand(d, CmdPlay, 0.0, 0);
                all = false;
            }
        }
        return all;
    });
    if (!ok) unload();
    return ok;
}

void MappingTestDecks::frame() {
    for (int k = 0; k < kPeriodsPerFrame; ++k) runPeriod();
    app.releaseDeckTracks();
}

void MappingTestDecks::unload() {
    if (!used) return;
    used = false;
    auto playing = [this](int d) { return app.engine.status[size_t(d)].playing.load(); };
    // A mapping may have left the command ring full: what did not go in is sent again.
    std::array<bool, 2> paused{};
    waitFor([&] {
        for (int d = 0; d < 2; ++d)
            if (playing(d) && !paused[size_t(d)]) paused[size_t(d)] = app.sendAudioCommand(d, CmdPause, 0.0, 0);
        return !playing(0) && !playing(1);
    });
    std::array<bool, 2> ejected{};
    waitFor([&] {
        bool empty = true;
        for (int d = 0; d < 2; ++d) {
            DeckState& s = app.decks[size_t(d)];
            if (!s.track && s.retired.empty()) continue;
            empty = false;
            if (!ejected[size_t(d)] && s.retired.empty() && !playing(d)) {
                app.ejectDeck(d);
                ejected[size_t(d)] = !s.retired.empty();
            }
        }
        return empty;
    });
}

} // namespace zol
