// Cost of the engine's render: two playing decks, one second of audio per iteration, rendered in
// device periods of 64..1024 frames at 44.1 and 48 kHz. Reported as fractions of real time:
// rt_mean (whole second) and rt_worst (the slowest single period against its own duration).
// A third argument switches key lock on for both decks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "analysis/track.h"
#include "audio/audio_engine.h"
#include "bench/bench_music.h"

namespace {

using zol::bench::makeMusic;

void BM_TwoDecks(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int period = int(state.range(1));
    const bool keyLock = state.range(2) != 0;
    static const zol::TrackPtr a = makeMusic(60.0, 44100, 440.0);
    static const zol::TrackPtr b = makeMusic(60.0, 44100, 330.0);
    auto engine = std::make_unique<zol::AudioEngine>();
    zol::AudioEngine& e = *engine;
    e.setSampleRate(rate);
    for (int d = 0; d < 2; ++d) {
        e.controls[size_t(d)].bpm = 120.0;
        e.controls[size_t(d)].keyLock = keyLock;
        e.controls[size_t(d)].pitch = 0.04f;
    }
    zol::AudioCommand c;
    c.code = zol::CmdLoad;
    c.deck = 0;
    c.object = a.get();
    e.commands.push(c);
    c.deck = 1;
    c.object = b.get();
    e.commands.push(c);
    c.object = nullptr;
    c.code = zol::CmdPlay;
    c.deck = 0;
    e.commands.push(c);
    c.deck = 1;
    e.commands.push(c);
    std::vector<float> out(size_t(period) * 2);
    const int periods = int(rate) / period;
    const double periodSeconds = double(period) / rate;
    for (int i = 0; i < 50; ++i) e.process(out.data(), period, 2);  // warm-up
    double total = 0.0, worst = 0.0;
    int64_t seconds = 0;
    for (auto _ : state) {
        for (int i = 0; i < periods; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            e.process(out.data(), period, 2);
            const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += dt;
            worst = std::max(worst, dt / periodSeconds);
        }
        benchmark::DoNotOptimize(out.data());
        ++seconds;
        // Keep the decks inside their tracks.
        if (e.status[0].position.load() > 50.0 * 44100) {
            zol::AudioCommand s;
            s.code = zol::CmdSeek;
            s.value = 0.0;
            s.deck = 0;
            e.commands.push(s);
            s.deck = 1;
            e.commands.push(s);
        }
    }
    state.counters["rt_mean"] = seconds ? total / (double(seconds) * periods * periodSeconds) : 0.0;
    state.counters["rt_worst"] = worst;
}

void periodsAndRates(benchmark::internal::Benchmark* b) {
    for (int64_t keyLock : {0, 1})
        for (int64_t rate : {44100, 48000})
            for (int64_t period : {64, 128, 256, 512, 1024}) b->Args({rate, period, keyLock});
}

} // namespace

BENCHMARK(BM_TwoDecks)->Apply(periodsAndRates)->ArgNames({"rate", "period", "keylock"})->Unit(benchmark::kMillisecond);
