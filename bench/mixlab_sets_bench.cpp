// The lab's heavy one-frame jobs over generated libraries of 10 000 and 50 000 records: a whole
// 40-track auto-set generation (every profile rates every remaining pool track for every place)
// and the library audit. Both run on the UI thread inside one frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "mixlab/auto_set.h"
#include "mixlab/lab_state.h"
#include "mixlab/library_audit.h"

namespace {

const char* const kGenres[] = {"Tech House", "Deep House", "Techno", "Melodic Techno", "Progresivo", "Música Latina",
                               "Drum & Bass", "Afro House"};

std::vector<zol::LibraryTrack> makeLibrary(int records) {
    std::vector<zol::LibraryTrack> tracks;
    tracks.reserve(size_t(records));
    uint32_t rng = 11;
    auto next = [&] { rng = rng * 1664525u + 1013904223u; return rng >> 8; };
    for (int i = 0; i < records; ++i) {
        zol::LibraryTrack t;
        t.path = L"/home/dj/Música/lab/pista " + std::to_wstring(i) + L".mp3";
        t.title = "Tema " + std::to_string(i % (records / 2 + 1));  // some titles twice: audit pairs
        t.artist = "Artista " + std::to_string(i % 500);
        t.fileName = "pista " + std::to_string(i) + ".mp3";
        t.genre = kGenres[next() % 8];
        t.bpm = i % 50 == 0 ? 0.0 : 60 + (next() % 1400) / 10.0;
        t.key = int32_t(next() % 24);
        t.rating = int32_t(next() % 6);
        t.duration = 30 + next() % 400;
        tracks.push_back(std::move(t));
    }
    return tracks;
}

const std::vector<zol::LibraryTrack>& library(int records) {
    static std::vector<zol::LibraryTrack> l10k = makeLibrary(10000);
    static std::vector<zol::LibraryTrack> l50k = makeLibrary(50000);
    return records == 10000 ? l10k : l50k;
}

// Every track in the pool ("Todos los estilos") with the profile of the second argument.
void BM_AutoSetGeneration(benchmark::State& state) {
    const auto& tracks = library(int(state.range(0)));
    const int32_t profile = int32_t(state.range(1));
    size_t made = 0;
    for (auto _ : state) {
        const zol::AutoSetResult r = zol::generateAutoSet(tracks, zol::kAllStyles, profile, 40, L"");
        made = r.paths.size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["tracks"] = double(made);
}
BENCHMARK(BM_AutoSetGeneration)
    ->Args({10000, zol::Free})
    ->Args({10000, zol::WarmUp})
    ->Args({50000, zol::Free})
    ->Args({50000, zol::WarmUp})
    ->Args({50000, zol::RollerCoaster})
    ->Unit(benchmark::kMillisecond);

// Processor time of this thread in milliseconds: under a loaded machine the wall clock mostly
// measures the scheduler.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The tab's way: begin, then one step of kAutoSetFrameBudget ratings per frame. Reports the
// slowest frame in processor time (begin included in the first) and the frame count.
void BM_AutoSetWorstFrame(benchmark::State& state) {
    const auto& tracks = library(int(state.range(0)));
    const int32_t profile = int32_t(state.range(1));
    double worst = 0.0;
    int frames = 0;
    zol::AutoSetJob job;  // kept from one generation to the next, as the lab keeps its own
    // A first generation outside the measure: the lab's first one also pays for the memory its
    // buffers take from the system.
    job.begin(tracks, zol::kAllStyles, profile, 40, L"");
    while (!job.step(0)) {
    }
    job.take();
    for (auto _ : state) {
        frames = 1;
        double t0 = threadMs();
        job.begin(tracks, zol::kAllStyles, profile, 40, L"");  // the frame of the click
        double t1 = threadMs();
        worst = std::max(worst, t1 - t0);
        state.counters["begin_ms"] = std::max(double(state.counters["begin_ms"]), t1 - t0);
        t0 = t1;
        bool done = false;
        while (!done) {
            done = job.step(zol::kAutoSetFrameBudget);
            const double t1 = threadMs();
            worst = std::max(worst, t1 - t0);
            t0 = t1;
            ++frames;
        }
        benchmark::DoNotOptimize(job.take());
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["frames"] = frames;
}
BENCHMARK(BM_AutoSetWorstFrame)
    ->Args({10000, zol::WarmUp})
    ->Args({50000, zol::Free})
    ->Args({50000, zol::WarmUp})
    ->Unit(benchmark::kMillisecond);

// One style of eight: the usual pool.
void BM_AutoSetOneStyle(benchmark::State& state) {
    const auto& tracks = library(int(state.range(0)));
    for (auto _ : state) {
        const zol::AutoSetResult r = zol::generateAutoSet(tracks, "Techno", zol::WarmUp, 40, L"");
        benchmark::DoNotOptimize(r.paths.data());
    }
}
BENCHMARK(BM_AutoSetOneStyle)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_LibraryAudit(benchmark::State& state) {
    const auto& tracks = library(int(state.range(0)));
    for (auto _ : state) {
        zol::auditLibrary(tracks);
        benchmark::DoNotOptimize(zol::mixLab.warnings.data());
    }
    state.counters["pairs"] = double(zol::mixLab.duplicates.size());
    state.counters["warnings"] = double(zol::mixLab.warnings.size());
}
BENCHMARK(BM_LibraryAudit)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
