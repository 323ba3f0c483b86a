// Cost of key lock: the stretcher alone per engine block, a whole re-seed after a jump, and the
// whole engine with key lock on both decks (compare with key lock off).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "analysis/track.h"
#include "audio/audio_engine.h"
#include "audio/deck/key_lock.h"

namespace {

// A 440 Hz tone read on from wherever the last read ended.
struct ToneSource final : zol::KeyLockSource {
    double phase = 0.0;
    void readKeyLockInput(float* left, float* right, int frames) override {
        for (int i = 0; i < frames; ++i) {
            left[i] = right[i] = 0.5f * float(std::sin(phase));
            phase += 2.0 * std::numbers::pi * 440.0 / 48000.0;
            if (phase > 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
        }
    }
};

// One 256-frame block, hop point every other block; range(0) = factor in percent.
void BM_KeyLockBlock(benchmark::State& state) {
    zol::KeyLock lock;
    lock.init(48000.0);
    ToneSource source;
    const float factor = static_cast<float>(state.range(0)) / 100.0f;
    lock.beginReset(factor);
    while (!lock.prime(source, 4096)) {
    }
    std::vector<float> outL(256), outR(256);
    std::vector<double> index(256);
    int64_t block = 0;
    for (auto _ : state) {
        lock.process(source, outL.data(), outR.data(), index.data(), 256, factor, (block++ & 1) == 0);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_KeyLockBlock)->Arg(100)->Arg(93)->Arg(200);

// A whole re-seed (done in one go here; the deck spreads it over several blocks).
void BM_KeyLockReprime(benchmark::State& state) {
    zol::KeyLock lock;
    lock.init(48000.0);
    ToneSource source;
    for (auto _ : state) {
        lock.beginReset(1.0f);
        while (!lock.prime(source, 4096)) {
        }
    }
}
BENCHMARK(BM_KeyLockReprime);

std::shared_ptr<zol::Track> sineTrack() {
    auto t = std::make_shared<zol::Track>();
    t->sampleRate = 48000;
    t->frameCount = 48000 * 60;
    t->samples.resize(t->frameCount * 2);
    for (uint64_t i = 0; i < t->frameCount; ++i) {
        const float v = 0.4f * float(std::sin(2.0 * std::numbers::pi * 330.0 * double(i) / 48000.0));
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
