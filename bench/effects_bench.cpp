// Cost of the rack effect processors per engine block: each effect type alone, four heavy
// slots in a chain (the FX station at its worst) and the isolator.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/rack_isolator.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Source {
    std::vector<float> left, right;
    Source() : left(kBlock * 512), right(kBlock * 512) {
        uint32_t x = 12345;
        for (size_t i = 0; i < left.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const float n = static_cast<float>(static_cast<int32_t>(x)) * 4.656612873077393e-10f;
            const float tone = static_cast<float>(std::sin(0.0575 * static_cast<double>(i)));
            left[i] = 0.3f * tone + 0.1f * n;
            right[i] = 0.3f * tone - 0.1f * n;
        }
    }
};

const Source& source() {
    static const Source s;
    return s;
}

void BM_EffectType(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    auto slot = std::make_unique<zol::EffectSlot>();
    slot->init(kRate, 7);
    float l[kBlock], r[kBlock];
    double beat = 0.0;
    const double step = 128.0 / 60.0 / kRate * kBlock;
    size_t at = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            l[i] = source().left[at + i];
            r[i] = source().right[at + i];
        }
        at = (at + kBlock) % source().left.size();
        slot->processInsert(l, r, kBlock, type, true, 0.7f, 0.6f, 1.0f, 128.0, beat, beat + step);
        beat += step;
        benchmark::DoNotOptimize(l[0]);
    }
    state.SetLabel(zol::fxTypeId(type));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EffectType)->DenseRange(1, zol::kFxTypeCount - 1);

// The four station slots in a chain, with the heaviest types.
void BM_FourSlots(benchmark::State& state) {
    const int types[4] = {zol::FxShimmer, zol::FxSpiral, zol::FxVinyl, zol::FxLongReverb};
    std::unique_ptr<zol::EffectSlot> slots[4];
    for (int k = 0; k < 4; ++k) {
        slots[k] = std::make_unique<zol::EffectSlot>();
        slots[k]->init(kRate, static_cast<uint32_t>(k + 1) * 2654435769u);
    }
    zol::RackIsolator isolator;
    isolator.setSampleRate(kRate);
    const float gains[3] = {0.5f, 1.0f, 1.2f};
    float l[kBlock], r[kBlock];
    double beat = 0.0;
    const double step = 128.0 / 60.0 / kRate * kBlock;
    size_t at = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            l[i] = source().left[at + i];
            r[i] = source().right[at + i];
        }
        at = (at + kBlock) % source().left.size();
        isolator.process(l, r, kBlock, gains, 200.0f, 2500.0f, true);
        for (auto& slot : slots)
            slot->processInsert(l, r, kBlock, types[&slot - slots], true, 0.7f, 0.6f, 1.0f, 128.0, beat, beat + step);
        beat += step;
        benchmark::DoNotOptimize(l[0]);
    }
    // One 256-frame block lasts 5.33 ms at 48 kHz: the share of one core is time / 5.33 ms.
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_FourSlots);

}  // namespace
