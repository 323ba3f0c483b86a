// Costs of the waveform views' work. Targets: the overview analysis of a 60-minute track at
// 96 kHz (about 2.7 million summary cells) under 10 ms; a rebuild of the overview's columns at
// 3840 pixels (reported); the zoomed waveform's column loop at 2560 pixels over 32 s of a 192 kHz
// track under 0.5 ms per deck and frame, with no allocation once warmed up (the "allocations"
// counter must read 0; the run fails otherwise).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "ui/decks/deck_overview.h"
#include "ui/decks/waveform_levels.h"
#include "ui/decks/zoom_waveform_rules.h"

namespace {

std::atomic<long long> gAllocations{0};

// A track of `minutes` at `rate` whose summary has a kick on most bars and an 8-bar break every
// 64 bars at 128 BPM (bar = 1.875 s).
std::shared_ptr<zol::Track> longTrack(double minutes, uint32_t rate) {
    auto t = std::make_shared<zol::Track>();
    t->sampleRate = rate;
    const double seconds = minutes * 60.0;
    const size_t cells = size_t(seconds * rate / 128.0);
    t->frameCount = uint64_t(cells) * 128;
    t->waveform.resize(cells);
    const double cellsPerBar = 1.875 * rate / 128.0;
    for (size_t c = 0; c < cells; ++c) {
        const size_t bar = size_t(double(c) / cellsPerBar);
        const bool kickless = bar % 64 >= 40 && bar % 64 < 48;
        zol::WaveformCell& w = t->waveform[c];
        w.peak = uint8_t(150 + c % 100);
        w.rms = uint8_t(120 + c % 60);
        w.low = uint8_t(kickless ? 10 + c % 7 : 150 + c % 90);
        w.mid = uint8_t(60 + c % 130);
        w.high = uint8_t(30 + c % 200);
    }
    return t;
}

void BM_AnalyzeOverview60Min96k(benchmark::State& state) {
    const auto t = longTrack(60.0, 96000);
    zol::DeckOverview o;
    double firstBeat = 0.0;
    for (auto _ : state) {
        firstBeat = firstBeat == 0.0 ? 0.01 : 0.0;  // a grid change: a full recompute every time
        zol::refreshDeckOverview(o, t, 128.0, firstBeat);
        benchmark::DoNotOptimize(o.drops.data());
    }
    state.counters["cells"] = double(t->waveform.size());
    state.counters["drops"] = double(o.drops.size());
    state.SetLabel("target < 10 ms");
}
BENCHMARK(BM_AnalyzeOverview60Min96k)->Unit(benchmark::kMillisecond);

void BM_WaveformLevelsRebuild3840(benchmark::State& state) {
    const auto t = longTrack(6.0, 44100);
    zol::WaveformColumns c;
    for (auto _ : state) {
        zol::buildWaveformColumns(c, t->waveform, 3840);
        benchmark::DoNotOptimize(c.peak.data());
    }
    state.counters["cells"] = double(t->waveform.size());
}
BENCHMARK(BM_WaveformLevelsRebuild3840)->Unit(benchmark::kMicrosecond);

void BM_ZoomColumns2560Px32s192k(benchmark::State& state) {
    const auto t = longTrack(6.0, 192000);
    const int32_t width = 2560;
    const double pps = width / 32.0;
    std::vector<zol::ui::ZoomColumn> columns(width);
    double position = 60.0;
    zol::ui::zoomColumnLevels(t->waveform, 192000.0, position - 16.0, pps, width, columns.data());  // warm-up
    const long long before = gAllocations.load();
    for (auto _ : state) {
        position += 1.0 / 60.0;
        zol::ui::zoomColumnLevels(t->waveform, 192000.0, position - 16.0, pps, width, columns.data());
        benchmark::DoNotOptimize(columns.data());
    }
    const long long allocations = gAllocations.load() - before;
    state.counters["allocations"] = double(allocations);
    state.SetLabel("target < 0.5 ms");
    if (allocations != 0) state.SkipWithError("the column loop allocated");
}
BENCHMARK(BM_ZoomColumns2560Px32s192k)->Unit(benchmark::kMicrosecond);

}  // namespace

// Every allocation of the process is counted, so the loop above can show it makes none.
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
