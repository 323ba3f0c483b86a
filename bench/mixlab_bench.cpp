// The mixing lab over generated libraries of 1 000, 10 000 and 50 000 records: one whole Discover
// frame (reference line, filters, list rebuilt from the library, wheel and table) on the tests'
// Dear ImGui harness, the candidate list alone, the style list, and how long a library worker
// waits for the library's mutex while the lab is drawn frame after frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "mixlab/discover_list.h"
#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "tests/fixtures/ui_test_harness.h"

namespace {

const char* const kGenres[] = {"Tech House", "Deep House", "Techno", "Melodic Techno", "Progresivo", "Música Latina",
                               "Drum & Bass", "Afro House"};

struct LabBench {
    std::string dir;
    std::unique_ptr<zol::App> app;
    explicit LabBench(int records) {
        char tmpl[] = "/tmp/zol-labbench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZOL_DATA_DIR", dir.c_str(), 1);
        app = std::make_unique<zol::App>();
        zol::Library& lib = app->library;
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        uint32_t rng = 7;
        auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
        for (int i = 0; i < records; ++i) {
            zol::LibraryTrack t;
            t.path = L"/home/dj/Música/lab/pista " + std::to_wstring(i) + L".mp3";
            t.title = "Tema " + std::to_string(i);
            t.artist = "Artista " + std::to_string(i % 500);
            t.genre = kGenres[next() % 8];
            t.bpm = i % 50 == 0 ? 0.0 : 118 + (next() % 140) / 10.0;
            t.key = int32_t(next() % 24);
            t.duration = 240 + next() % 200;
            for (int c = 0; c < int(next() % 5); ++c) t.hotCues[size_t(c)] = 10.0 * (c + 1);
            t.refreshSearchText();
            lib.upsertTrack(std::move(t));
        }
        lib.markChanged();
        app->decks[0].path = lib.tracks[2].path;
        app->decks[1].path = lib.tracks[3].path;
    }
    // The lab's state is one for the process: each benchmark sets it for its own library.
    void prepare() {
        zol::mixLab = zol::initMixLabState();
        zol::mixLab.ideasLoaded = true;
        zol::mixLab.referencePath = app->library.tracks[1].path;
        zol::mixLab.minAffinity = 50;  // a long list: the worst case for the rebuild and the sort
        zol::mixLab.bpmTolerance = 15;
        zol::mixLab.playlistIndex = 0;
        zol::mixLabFrame.deckPath[0] = app->decks[0].path;
        zol::mixLabFrame.deckPath[1] = app->decks[1].path;
    }
    ~LabBench() {
        app.reset();
        zol::mixLab = zol::initMixLabState();
        std::filesystem::remove_all(dir);
    }
};

LabBench& bench(int records) {
    static std::map<int, std::unique_ptr<LabBench>> benches;
    auto& b = benches[records];
    if (!b) b = std::make_unique<LabBench>(records);
    return *b;
}

void BM_DiscoverFrame(benchmark::State& state) {
    LabBench& b = bench(int(state.range(0)));
    b.prepare();
    zol::test::ImGuiHarness ui(16.0f, ImVec2(1600.0f, 900.0f));
    auto body = [&] { b.app->drawMixLab(); };
    ui.frames(3, body);  // folded genres and style list cached
    for (auto _ : state) ui.frame(body);
    state.counters["rows"] = double(zol::mixLab.candidates.size());
}
BENCHMARK(BM_DiscoverFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_DiscoverListOnly(benchmark::State& state) {
    LabBench& b = bench(int(state.range(0)));
    b.prepare();
    std::lock_guard<std::recursive_mutex> lk(b.app->library.mutex);
    zol::buildDiscoverCandidates(b.app->library);
    for (auto _ : state) zol::buildDiscoverCandidates(b.app->library);
    state.counters["rows"] = double(zol::mixLab.candidates.size());
}
BENCHMARK(BM_DiscoverListOnly)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The style list built afresh (what a library change costs the next lab frame).
void BM_StyleList(benchmark::State& state) {
    LabBench& b = bench(int(state.range(0)));
    b.prepare();
    std::lock_guard<std::recursive_mutex> lk(b.app->library.mutex);
    for (auto _ : state) benchmark::DoNotOptimize(zol::buildStyleChoices(b.app->library));
}
BENCHMARK(BM_StyleList)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A worker that takes the library mutex every 2 ms (as the analysis and scan workers do to store
// a result) while the UI thread draws lab frames at full speed: the longest and the mean wait.
void BM_WorkerWaitWhileLabShown(benchmark::State& state) {
    LabBench& b = bench(int(state.range(0)));
    b.prepare();
    zol::test::ImGuiHarness ui(16.0f, ImVec2(1600.0f, 900.0f));
    auto body = [&] { b.app->drawMixLab(); };
    ui.frames(3, body);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> worstNs{0}, totalNs{0}, count{0};
    std::thread worker([&] {
        while (!stop.load()) {
            const auto t0 = std::chrono::steady_clock::now();
            { std::lock_guard<std::recursive_mutex> lk(b.app->library.mutex); }
            const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now() - t0).count();
            totalNs += ns;
            ++count;
            if (ns > worstNs.load()) worstNs = ns;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (auto _ : state) ui.frame(body);
    stop = true;
    worker.join();
    state.counters["rows"] = double(zol::mixLab.candidates.size());
    state.counters["worst_wait_ms"] = double(worstNs.load()) / 1e6;
    state.counters["mean_wait_ms"] = count.load() ? double(totalNs.load()) / double(count.load()) / 1e6 : 0.0;
}
BENCHMARK(BM_WorkerWaitWhileLabShown)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
