// CPU cost of one frame of the deck views: both deck panels and the mixer column of a real App
// with two loaded, playing tracks, drawn on a real Dear ImGui context at 1920 × 1080 (the frame's
// NewFrame and Render included). Target: under 1 ms of CPU a frame (the CPU column, in µs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/main_layout.h"

namespace {

zol::TrackPtr makeTrack(const std::wstring& path, double bpm, int32_t key) {
    auto t = std::make_shared<zol::Track>();
    t->path = path;
    t->title = "Pista de prueba con un título largo";
    t->artist = "Artista";
    t->sampleRate = 44100;
    t->frameCount = 44100 * 30;
    t->samples.assign(size_t(t->frameCount) * 2, 0.1f);
    t->duration = 30.0;
    t->bpm = bpm;
    t->gridKnown = 1;
    t->gridSource = zol::GridDetected;
    t->key = key;
    t->keyKnown = 1;
    return t;
}

void loadOnto(zol::App& app, int deck, const zol::TrackPtr& t) {
    zol::LoadResult r;
    r.deck = deck;
    r.track = t;
    r.analysisChanged = 1;
    {
        std::lock_guard<std::mutex> lock(app.trackLoader.mutex);
        app.trackLoader.results.push_back(std::move(r));
    }
    app.finishTrackLoads();
    std::vector<float> out(512);
    app.engine.process(out.data(), 256, 2);
    app.releaseDeckTracks();
}

void BM_DeckViewsFrame(benchmark::State& state) {
    zol::fixtures::TempDir dir;
    setenv("ZOL_DATA_DIR", dir.path.c_str(), 1);
    zol::test::ImGuiHarness h(16.0f, ImVec2(1920, 1080));
    auto app = std::make_unique<zol::App>();
    loadOnto(*app, 0, makeTrack(L"/nonexistent/a.wav", 120.0, 21));
    loadOnto(*app, 1, makeTrack(L"/nonexistent/b.wav", 126.0, 9));
    app->engine.status[0].playing.store(true);
    app->engine.status[1].playing.store(true);
    app->engine.controls[0].fxType.store(1);
    app->engine.controls[0].fxOn.store(true);
    app->engine.controls[1].keyLock.store(true);

    zol::ui::LayoutInput in;
    in.w = 1920;
    in.h = 1080;
    in.u = 1.0f;
    const zol::ui::MainLayout L = zol::ui::computeMainLayout(in);
    double frames = 0;
    for (auto _ : state) {
        app->engine.status[0].position.store(44100.0 * std::fmod(frames / 60.0, 25.0));
        h.frame([&] {
            app->drawDeck(0, ImVec2(L.deckA.x0, L.deckA.y0), ImVec2(L.deckA.x1, L.deckA.y1));
            app->drawMixer(ImVec2(L.mixer.x0, L.mixer.y0), ImVec2(L.mixer.x1, L.mixer.y1));
            app->drawDeck(1, ImVec2(L.deckB.x0, L.deckB.y0), ImVec2(L.deckB.x1, L.deckB.y1));
        });
        frames += 1;
    }
    app.reset();
    unsetenv("ZOL_DATA_DIR");
}

}  // namespace

BENCHMARK(BM_DeckViewsFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
