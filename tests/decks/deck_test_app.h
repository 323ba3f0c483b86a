// A whole App for the deck-control tests, with its data folder in a temporary directory and the
// real engine driven offline: the test plays the audio thread by calling AudioEngine::process,
// so commands are drained and loads acknowledged exactly as a device period would.
// Test threads only.
#pragma once

#include "app/app.h"
#include "audio/audio_engine.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zol::decktest {

// A stereo sine track held in memory, with the grid and key a loader result would carry.
inline TrackPtr makeTrack(const std::wstring& path, double bpm, double seconds = 20.0, uint32_t rate = 44100,
                          int32_t key = -1) {
    auto t = std::make_shared<Track>();
    t->path = path;
    t->title = "Pista";
    t->artist = "Artista";
    t->sampleRate = rate;
    t->frameCount = uint64_t(seconds * rate);
    t->samples.resize(size_t(t->frameCount) * 2);
    for (uint64_t i = 0; i < t->frameCount; ++i) {
        const float v = float(0.3 * std::sin(2.0 * 3.14159265358979 * 220.0 * double(i) / rate));
        t->samples[size_t(2 * i)] = v;
        t->samples[size_t(2 * i + 1)] = v;
    }
    t->duration = seconds;
    t->bpm = bpm;
    t->gridKnown = bpm > 0.0 ? 1 : 0;
    t->gridSource = bpm > 0.0 ? GridDetected : GridNone;
    t->key = key;
    t->keyKnown = key >= 0 ? 1 : 0;
    return t;
}

class DeckAppTest : public ::testing::Test {
protected:
    fixtures::TempDir dataDir;
    std::optional<std::string> oldDataDir;
    std::optional<std::string> oldXdgData;  // the stem engine's root follows XDG_DATA_HOME
    std::unique_ptr<App> app;

    void SetUp() override {
        if (const char* v = std::getenv("ZOL_DATA_DIR")) oldDataDir = v;
        setenv("ZOL_DATA_DIR", dataDir.path.c_str(), 1);
        if (const char* v = std::getenv("XDG_DATA_HOME")) oldXdgData = v;
        setenv("XDG_DATA_HOME", dataDir.path.c_str(), 1);
        app = std::make_unique<App>();
    }
    void TearDown() override {
        app.reset();
        if (oldDataDir) setenv("ZOL_DATA_DIR", oldDataDir->c_str(), 1);
        else unsetenv("ZOL_DATA_DIR");
        if (oldXdgData) setenv("XDG_DATA_HOME", oldXdgData->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }

    // One device period of the offline engine.
    void audioPeriod(int frames = 256) {
        std::vector<float> out(size_t(frames) * 2);
        app->audioEngine().process(out.data(), frames, 2);
    }

    // A finished load as the track loader posts it.
    void deliver(int deck, const TrackPtr& t, bool analysisChanged = true) {
        LoadResult r;
        r.deck = deck;
        r.track = t;
        r.analysisChanged = analysisChanged ? 1 : 0;
        std::lock_guard<std::mutex> lock(app->trackLoader.mutex);
        app->trackLoader.results.push_back(std::move(r));
    }
    void deliverError(int deck, const std::string& error) {
        LoadResult r;
        r.deck = deck;
        r.error = error;
        std::lock_guard<std::mutex> lock(app->trackLoader.mutex);
        app->trackLoader.results.push_back(std::move(r));
    }

    // The deck's part of one frame: take loads, let the audio thread run, apply acknowledgements.
    void frame() {
        app->now += 1.0 / 60.0;
        app->finishTrackLoads();
        audioPeriod();
        app->releaseDeckTracks();
    }

    // A track on a deck, acknowledged.
    TrackPtr loaded(int deck, double bpm, const std::wstring& path = L"", int32_t key = -1, double seconds = 20.0) {
        const std::wstring p = path.empty() ? (deck == 0 ? L"/nonexistent/a.wav" : L"/nonexistent/b.wav") : path;
        TrackPtr t = makeTrack(p, bpm, seconds, 44100, key);
        deliver(deck, t);
        frame();
        return t;
    }

    bool playing(int deck) const { return app->engine.status[size_t(deck)].playing.load(); }
};

} // namespace zol::decktest
