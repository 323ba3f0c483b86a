// Library at scale: 50 000 generated records; search per keystroke, save, load and statistics.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "library/library.h"

namespace {

constexpr int kRecords = 50000;

struct BenchData {
    std::string dir;
    BenchData() {
        char tmpl[] = "/tmp/zol-libbench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZOL_DATA_DIR", dir.c_str(), 1);
    }
    ~BenchData() { std::filesystem::remove_all(dir); }
};

BenchData& benchData() {
    static BenchData d;
    return d;
}

const char* const kWords[] = {"noche", "techno", "house", "deep", "luna", "fuego", "ritmo", "bajo",
                              "mar", "sol", "Ángel", "camino", "verano", "club", "drop", "mix"};

void fill(zol::Library& lib) {
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    lib.tracks.clear();
    lib.pathIndex.clear();
    uint32_t rng = 7;
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    for (int i = 0; i < kRecords; ++i) {
        zol::LibraryTrack t;
        t.path = L"/home/dj/Música/carpeta" + std::to_wstring(i % 300) + L"/pista" + std::to_wstring(i) + L".mp3";
        t.title = std::string(kWords[next() % 16]) + " " + kWords[next() % 16] + " " + std::to_string(i);
        t.artist = std::string("DJ ") + kWords[next() % 16];
        t.fileName = "pista" + std::to_string(i) + ".mp3";
        t.genre = i % 3 ? "Tech House" : "Deep House";
        t.bpm = 110 + (next() % 400) / 10.0;
        t.analyzed = true;
        t.analysisVersion = 6;
        t.key = int32_t(next() % 24);
        t.keyAnalyzed = true;
        t.keySource = 2;
        t.duration = 240 + next() % 200;
        t.hotCues[0] = 12.5;
        t.playCount = int32_t(next() % 20);
        t.size = 8000000 + next();
        t.mtime = 133000000000000000LL + next();
        t.refreshSearchText();
        lib.upsertTrack(std::move(t));
    }
    lib.playlists = {zol::Playlist{"Sesión", {}}};
    for (int i = 0; i < 500; ++i) lib.playlists[0].paths.push_back(lib.tracks[size_t(i) * 7].path);
}

zol::Library& library() {
    static std::unique_ptr<zol::Library> lib = [] {
        benchData();
        auto l = std::make_unique<zol::Library>();
        fill(*l);
        return l;
    }();
    return *lib;
}

void BM_SearchPerKeystroke(benchmark::State& state) {
    zol::Library& lib = library();
    const std::string query = "dj luna tech";
    size_t n = 0;
    for (auto _ : state) {
        for (size_t len = 1; len <= query.size(); ++len) n += lib.search(query.substr(0, len), -1).size();
    }
    benchmark::DoNotOptimize(n);
    state.counters["per_keystroke_ms"] = benchmark::Counter(
        double(state.iterations()) * query.size() / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    zol::Library& lib = library();
    for (auto _ : state) {
        lib.markChanged();
        lib.save();
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the UI thread pays in the frame of a periodic save: the snapshot only.
void BM_SaveInBackgroundUiPart(benchmark::State& state) {
    zol::Library& lib = library();
    for (auto _ : state) {
        lib.markChanged();
        lib.saveInBackground();
        state.PauseTiming();
        lib.waitForBackgroundSave();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveInBackgroundUiPart)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_Load(benchmark::State& state) {
    zol::Library& lib = library();
    lib.markChanged();
    lib.save();
    zol::Library other;
    for (auto _ : state) other.load();
    benchmark::DoNotOptimize(other.tracks.size());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the UI thread pays when it queues the background analysis of a large library that has
// not been analysed yet (the frame after a big folder was added): target under 30 ms.
void BM_QueueAnalysisOfUnanalysed(benchmark::State& state) {
    // The paths name no files: the worker drops each one at once and never holds the queue.
    static std::unique_ptr<zol::Library> lib = [] {
        benchData();
        auto l = std::make_unique<zol::Library>();
        fill(*l);
        std::lock_guard<std::recursive_mutex> lk(l->mutex);
        for (zol::LibraryTrack& t : l->tracks) {
            t.analyzed = false;
            t.keyAnalyzed = false;
        }
        return l;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        lib->clearAnalysisQueue();
        state.ResumeTiming();
        lib->queueAnalysis(70.0, 180.0);
    }
    lib->clearAnalysisQueue();
    state.counters["tracks"] = double(kRecords);
}
BENCHMARK(BM_QueueAnalysisOfUnanalysed)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Stats(benchmark::State& state) {
    zol::Library& lib = library();
    for (auto _ : state) benchmark::DoNotOptimize(lib.stats());
}
BENCHMARK(BM_Stats)->Unit(benchmark::kMillisecond);

} // namespace
