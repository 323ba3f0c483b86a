// Cost of key lock: the shifter alone per engine block, its re-priming after a jump, and the
// whole engine with key lock on both decks (compare with key lock off).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/track.h"
#include "audio/audio_engine.h"
#include "audio/deck/key_lock.h"

namespace {

std::vector<float> tone(int frames, double hz, double rate) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = 0.5f * float(std::sin(6.283185307179586 * hz * i / rate));
    return v;
}

void BM_KeyLockBlock(benchmark::State& state) {
    zol::KeyLock lock;
    lock.init(48000.0);
    const auto input = tone(48000, 440.0, 48000.0);
    std::vector<float> outL(256), outR(256);
    lock.reset(input.data(), input.data(), lock.latency);
    size_t at = 0;
    const float factor = static_cast<float>(state.range(0)) / 100.0f;
    for (auto _ : state) {
        if (at + 256 > input.size()) at = 0;
        lock.process(input.data() + at, input.data() + at, outL.data(), outR.data(), 256, factor);
        benchmark::DoNotOptimize(outL.data());
        at += 256;
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_KeyLockBlock)->Arg(100)->Arg(93)->Arg(200);

void BM_KeyLockReprime(benchmark::State& state) {
    zol::KeyLock lock;
    lock.init(48000.0);
    const auto input = tone(lock.latency, 440.0, 48000.0);
    for (auto _ : state) lock.reset(input.data(), input.data(), lock.latency);
}
BENCHMARK(BM_KeyLockReprime);

std::shared_ptr<zol::Track> sineTrack() {
    auto t = std::make_shared<zol::Track>();
    t->sampleRate = 48000;
    t->frameCount = 48000 * 60;
    t->samples.resize(t->frameCount * 2);
    for (uint64_t i = 0; i < t->frameCount; ++i) {
        const float v = 0.4f * float(std::sin(6.283185307179586 * 330.0 * double(i) / 48000.0));
        t->samples[2 * i] = v;
        t->samples[2 * i + 1] = v;
    }
    return t;
}

// One 480-frame device period of the engine with both decks playing; range(0) = key lock on.
void BM_EnginePeriodKeyLock(benchmark::State& state) {
    static auto track = sineTrack();
    auto engine = std::make_unique<zol::AudioEngine>();
    for (uint8_t d = 0; d < 2; ++d) {
        zol::AudioCommand load;
        load.code = zol::CmdLoad;
        load.deck = d;
        load.object = track.get();
        load.seq = d + 1;
        engine->commands.push(load);
        zol::AudioCommand play;
        play.code = zol::CmdPlay;
        play.deck = d;
        engine->commands.push(play);
        engine->controls[d].keyLock = state.range(0) != 0;
        engine->controls[d].pitch = 0.06f;
    }
    std::vector<float> out(480 * 2);
    for (int i = 0; i < 50; ++i) engine->process(out.data(), 480, 2);
    for (auto _ : state) {
        engine->process(out.data(), 480, 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_EnginePeriodKeyLock)->Arg(0)->Arg(1);

}  // namespace
