// Every effect type, at the ends of every parameter, on 10 s of full-scale noise and of a
// music-like signal, switched on and off: the output stays finite and bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"
#include "tests/audio/fx/effects_test_util.h"

namespace zol {
namespace {

using fxtest::RenderParams;
using fxtest::Stereo;

struct Extremes {
    float amount;
    float beats;
    double bpm;
};

class EveryType : public testing::TestWithParam<int> {};

TEST_P(EveryType, StaysFiniteAndBoundedAtTheExtremes) {
    const int type = GetParam();
    const double rate = 48000.0;
    const size_t frames = static_cast<size_t>(10.0 * rate);
    static const Stereo noise = fxtest::noise(frames, 99, 1.0f);
    static const Stereo music = fxtest::musicLike(frames, 128.0, rate, 7);
    const Extremes extremes[] = {
        {0.0f, 0.0625f, 0.0}, {1.0f, 0.0625f, 0.0}, {0.0f, 8.0f, 0.0}, {1.0f, 8.0f, 0.0},
        {0.0f, 0.0625f, 300.0}, {1.0f, 0.0625f, 300.0}, {0.0f, 8.0f, 60.0}, {1.0f, 8.0f, 60.0},
        {1.0f, 1.0f, 1.5},  // a tempo barely above 1 bpm
    };
    for (const Stereo* input : {&noise, &music}) {
        for (const Extremes& e : extremes) {
            // Mix 0.5 is the loudest law (full dry plus full wet for the tail types).
            for (float mix : {0.5f}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " amount " << e.amount << " beats " << e.beats
                                                << " bpm " << e.bpm << " mix " << mix
                                                << (input == &noise ? " noise" : " music"));
                auto slot = std::make_unique<EffectSlot>();
                slot->init(rate, 1234);
                RenderParams p;
                p.type = type;
                p.amount = e.amount;
                p.mix = mix;
                p.beats = e.beats;
                p.bpm = e.bpm;
                p.onFrom = 0;
                p.onUntil = static_cast<int64_t>(6.0 * rate);  // then the tail rings out
                Stereo out = fxtest::render(*slot, *input, p);
                ASSERT_TRUE(fxtest::allFinite(out));
                const float top = std::max(fxtest::peak(out.left), fxtest::peak(out.right));
                // Full-scale white noise into a reverb at its largest size builds up to about 7;
                // music stays far lower. Runaway feedback would pass the engine's limit of 64.
                ASSERT_LT(top, input == &noise ? 16.0f : 6.0f);
                ASSERT_EQ(slot->faultCount, 0u);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllRackTypes, EveryType, testing::Range(1, kFxTypeCount),
                         [](const testing::TestParamInfo<int>& info) { return std::string(fxTypeId(info.param)); });

// Odd device rates: the cutoffs clamp to 0.45 × rate and the lines are sized for the rate.
TEST(EffectRates, EveryTypeAtLowAndHighRates) {
    for (double rate : {8000.0, 22050.0, 192000.0}) {
        Stereo in = fxtest::musicLike(static_cast<size_t>(2.0 * rate), 140.0, rate, 3);
        for (int type = 1; type < kFxTypeCount; ++type) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " type " << type);
            auto slot = std::make_unique<EffectSlot>();
            slot->init(rate, 77);
            RenderParams p;
            p.type = type;
            p.amount = 1.0f;
            p.rate = rate;
            p.bpm = 140.0;
            Stereo out = fxtest::render(*slot, in, p);
            ASSERT_TRUE(fxtest::allFinite(out));
            ASSERT_LT(std::max(fxtest::peak(out.left), fxtest::peak(out.right)), 8.0f);
        }
    }
}

// Rapid type changes and on/off toggles never leave a click larger than the signal allows or a
// non-finite value behind.
TEST(EffectRates, TypeHoppingStaysClean) {
    auto slot = std::make_unique<EffectSlot>();
    slot->init(44100.0, 5);
    Stereo in = fxtest::musicLike(44100 * 10, 124.0, 44100.0, 12);
    fxtest::BeatClock clock(124.0, 44100.0);
    uint32_t x = 77;
    for (size_t start = 0; start < in.frames(); start += 2048) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        Stereo part(std::min<size_t>(2048, in.frames() - start));
        for (size_t i = 0; i < part.frames(); ++i) {
            part.left[i] = in.left[start + i];
            part.right[i] = in.right[start + i];
        }
        RenderParams p;
        p.rate = 44100.0;
        p.bpm = 124.0;
        p.type = static_cast<int>(x % 25);
        p.amount = static_cast<float>((x >> 8) % 101) / 100.0f;
        p.mix = static_cast<float>((x >> 16) % 101) / 100.0f;
        p.beats = beatDivisionBeats[(x >> 4) % 10];
        p.onUntil = (x & 1) ? INT64_MAX : 0;
        p.block = 1 + static_cast<int>((x >> 20) % 256);
        Stereo out = fxtest::render(*slot, part, p, clock, static_cast<int64_t>(start));
        ASSERT_TRUE(fxtest::allFinite(out));
        ASSERT_LT(std::max(fxtest::peak(out.left), fxtest::peak(out.right)), 6.0f);
    }
}

}  // namespace
}  // namespace zol
