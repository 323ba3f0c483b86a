// CPU cost of one frame of the deck views: both deck panels and the mixer column of a real App
// with two loaded, playing tracks, drawn on a real Dear ImGui context at 1920 × 1080 (the frame's
// NewFrame and Render included). Target: under 1 ms of CPU a frame (the CPU column, in µs).
// Also the next-track popup's per-frame scan of a 50 000-record library: under 3 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "audio/audio_engine.h"
#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/decks/next_track_rules.h"
#include "ui/windows/main_layout.h"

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
    app.audioEngine().process(out.data(), 256, 2);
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

// One frame of the open next-track popup's scan over a library of 50 000 records (tempo fold,
// key score, the decks' paths compared, the sort, the eight rows taken). Target: under 3 ms.
void BM_NextTrackScan(benchmark::State& state) {
    std::vector<zol::LibraryTrack> tracks(50000);
    for (size_t i = 0; i < tracks.size(); ++i) {
        zol::LibraryTrack& t = tracks[i];
        t.path = L"/música/colección/carpeta " + std::to_wstring(i % 97) + L"/pista " + std::to_wstring(i) + L".mp3";
        t.bpm = i % 11 == 0 ? 0.0 : 80.0 + double(i % 900) / 10.0;
        t.key = int32_t(i % 25) - 1;
        t.genre = i % 3 ? "House" : "";
        t.missing = i % 50 == 0;
    }
    const std::wstring pathA = L"/música/colección/carpeta 1/pista 1.mp3";
    const std::wstring pathB = L"/música/colección/carpeta 2/pista 2.mp3";
    std::vector<zol::RecommendationRow> rows;
    int64_t shown = 0;
    for (auto _ : state) {
        rows.clear();
        zol::collectRecommendations(tracks, 124.0, 14, pathA, pathB, rows);
        zol::sortRecommendations(rows.data(), rows.data() + rows.size());
        shown += int64_t(std::min(rows.size(), zol::kShownRecommendations));
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["candidates"] = double(rows.size());
    benchmark::DoNotOptimize(shown);
}

}  // namespace

BENCHMARK(BM_DeckViewsFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_NextTrackScan)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
