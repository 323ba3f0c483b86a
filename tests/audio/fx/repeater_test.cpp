// Repeater, freeze and slicer: they listen while off and play back what was just heard.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/fx_repeater.h"
#include "tests/audio/fx/effects_test_util.h"

namespace zol {
namespace {

using fxtest::RenderParams;
using fxtest::Stereo;

constexpr double kRate = 48000.0;

std::unique_ptr<EffectSlot> makeSlot() {
    auto slot = std::make_unique<EffectSlot>();
    slot->init(kRate, 13);
    return slot;
}

TEST(RepeaterEffects, RepeatLengths) {
    struct Case {
        float beats;
        double bpm;
        int64_t frames;
    };
    const int64_t line = 262144;
    const Case cases[] = {
        {0.25f, 120.0, 6000}, {1.0f, 120.0, 24000}, {0.0625f, 0.0, 1500},
        {8.0f, 60.0, line - 64},     // 8 s does not fit the line
        {0.0625f, 5000.0, 64},       // never shorter than 64 frames
        {0.333333343f, 128.0, 7500}, // truncated: 7500.0002
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " @ " << c.bpm);
        const double spb = c.bpm > 1.0 ? 60.0 / c.bpm : 0.5;
        EXPECT_EQ(fxRepeatLength(c.beats, spb, kRate, line), c.frames);
    }
}

// Records noise while off, then repeats the last quarter beat, each time 0.4 times as loud.
TEST(RepeaterEffects, RepeatsTheLastChunkWithDecay) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxRepeater;
    p.amount = 1.0f;
    p.beats = 0.25f;
    p.onFrom = 48000;  // block-aligned (256 × 187.5 → the block at 48128 switches on)
    Stereo in = fxtest::noise(48000 + 30000, 17, 0.5f);
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_EQ(slot->repeatLength, 6000);
    // The block starting at frame 48128 is the first one on: its first frame is still recorded,
    // then repetition starts from 6000 frames back.
    const size_t first = 48129;
    const size_t source = first - 6000;
    for (size_t k = 1000; k < 5800; k += 7) {
        ASSERT_NEAR(out.left[first + k], in.left[source + k], 1e-4) << k;
        ASSERT_NEAR(out.left[first + 6000 + k], 0.4f * in.left[source + k], 1e-4) << k;
        ASSERT_NEAR(out.right[first + 12000 + k], 0.16f * in.right[source + k], 1e-4) << k;
    }
    // 96-frame edge fades at both ends of each repetition.
    EXPECT_NEAR(out.left[first + 6000], 0.0f, 1e-6);
    EXPECT_NEAR(out.left[first + 6000 + 48], 0.4f * in.left[source + 48] * 0.5f, 1e-4);
}

TEST(RepeaterEffects, RepeaterWaitsForEnoughSound) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxRepeater;
    p.beats = 1.0f;  // 24000 frames
    Stereo in = fxtest::noise(30000, 5, 0.5f);
    Stereo out = fxtest::render(*slot, in, p);
    // On from the start: nothing to repeat before 24000 frames are recorded.
    EXPECT_TRUE(slot->repeating);
    for (size_t i = 1000; i < 24000; i += 3) ASSERT_NEAR(out.left[i], in.left[i], 1e-5) << i;
}

TEST(FreezeEffect, CapturesOnlyWithEnoughHistoryAndLoopsTheGrain) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxFreeze;
    p.amount = 0.5f;
    p.block = 64;
    Stereo in = fxtest::sine(48000, 220.0, kRate, 0.5f);
    Stereo first(960);
    for (size_t i = 0; i < 960; ++i) first.left[i] = first.right[i] = in.left[i];
    fxtest::BeatClock clock(120.0, kRate);
    Stereo out = fxtest::render(*slot, first, p, clock);
    // 20 ms + 7 frames = 967 frames must be recorded first; until then the sound passes.
    EXPECT_FALSE(slot->captured);
    EXPECT_EQ(out.left, first.left);
    Stereo rest(47040);
    for (size_t i = 0; i < rest.frames(); ++i) rest.left[i] = rest.right[i] = 0.0f;  // silence after
    Stereo frozen = fxtest::render(*slot, rest, p, clock, 960);
    EXPECT_TRUE(slot->captured);
    // The smoothed amount moves from 0.5 only by rounding, so the grain is about 122 ms.
    const double grain = 0.03 * kRate * std::pow(16.666666666666668, 0.5);
    EXPECT_NEAR(slot->smoothedLength, std::min<double>(slot->capturedLength - 2, grain), 1.0);
    // The input is silent, but the frozen sound keeps going.
    EXPECT_GT(fxtest::rms(frozen.left, 20000, 47000), 0.05);
}

TEST(FreezeEffect, GrainFollowsTheKnob) {
    struct Case {
        float amount;
        double millis;
    };
    const Case cases[] = {{0.0f, 30.0}, {0.5f, 122.47}, {1.0f, 500.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxFreeze;
        p.amount = c.amount;
        p.onFrom = 96000;
        fxtest::render(*slot, fxtest::noise(96000 + 96000, 3, 0.3f), p);
        ASSERT_TRUE(slot->captured);
        EXPECT_EQ(slot->capturedLength, 24064);  // half a second + 64 frames
        EXPECT_NEAR(slot->smoothedLength / kRate * 1000.0, c.millis, 0.5);
    }
}

TEST(SlicerEffect, BarLengthHalvesUntilItFits) {
    struct Case {
        float beats;
        double bpm;
        double barBeats;
    };
    const Case cases[] = {
        {4.0f, 60.0, 2.0},     // 4 s does not fit 2.75 s
        {4.0f, 150.0, 4.0},    // 1.6 s fits
        {1.0f, 120.0, 1.0},
        {0.25f, 120.0, 0.25},  // a quarter beat or less: a quarter beat
        {0.125f, 120.0, 0.25},
        {2.0f, 30.0, 1.0},     // 4 s → 2 s
    };
    const int32_t capture = static_cast<int32_t>(2.75 * kRate) + 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " @ " << c.bpm);
        EXPECT_DOUBLE_EQ(fxSlicerBarBeats(c.beats, 60.0 / c.bpm, kRate, capture, 96), c.barBeats);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxSlicer;
        p.beats = c.beats;
        p.bpm = c.bpm;
        p.onFrom = 48000 * 6;
        fxtest::render(*slot, fxtest::noise(48000 * 6 + 4096, 3, 0.3f), p);
        ASSERT_TRUE(slot->captured);
        EXPECT_EQ(slot->capturedLength, std::llround(c.barBeats * 60.0 / c.bpm * kRate));
    }
}

// Row 0 replays the previous bar in order and in time: out[n] = in[n − bar]. Row 6 plays the
// slices backwards, each slice forwards.
TEST(SlicerEffect, PatternsReorderTheCapturedBar) {
    const size_t bar = 24000;  // 1 beat at 120 bpm
    const size_t slice = bar / 8;
    for (float amount : {0.0f, 0.8f}) {
        SCOPED_TRACE(amount);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxSlicer;
        p.amount = amount;
        p.beats = 1.0f;
        p.onFrom = 4 * bar + 5000;
        Stereo in = fxtest::noise(8 * bar, 29, 0.4f);
        Stereo out = fxtest::render(*slot, in, p);
        ASSERT_TRUE(slot->captured);
        ASSERT_EQ(slot->phaseOffset, 0.0);  // enough history: the bar before the last bar line
        const int row = fxSlicerPattern(amount);
        ASSERT_EQ(row, amount == 0.0f ? 0 : 6);
        // Compare once the slot is fully on and the mix has settled, in the bar after the capture.
        for (size_t n = 6 * bar; n < 7 * bar; ++n) {
            const size_t inBar = n % bar;
            const size_t j = inBar / slice;
            const size_t x = inBar % slice;
            if (x < 100 || x > slice - 100) continue;  // slice edges may fade
            const size_t t = static_cast<size_t>(kSlicerPatterns[row][j]);
            const size_t sourceBar = 4 * bar;  // the bar captured at the switch-on in bar 4
            const size_t src = sourceBar - bar + t * slice + x;
            if (t * slice + x > bar - 96) continue;  // the end runs into the pre-roll
            ASSERT_NEAR(out.left[n], in.left[src], 1e-4) << n;
        }
    }
}

TEST(SlicerEffect, SwitchingOffReturnsTheDryAndOnCapturesAgain) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxSlicer;
    p.beats = 1.0f;
    p.onFrom = 96000;
    p.onUntil = 144000;
    Stereo in = fxtest::noise(200000, 8, 0.4f);
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_FALSE(slot->captured);
    // 15 ms after switch-off the output is the input again.
    for (size_t i = 144128 + 720; i < 200000; i += 5) ASSERT_NEAR(out.left[i], in.left[i], 1e-5) << i;
    p.onFrom = 0;
    p.onUntil = INT64_MAX;
    fxtest::render(*slot, fxtest::noise(512, 9, 0.4f), p);
    EXPECT_TRUE(slot->captured);
}

TEST(SlicerEffect, AbsurdTempoCapturesNothing) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxSlicer;
    p.beats = 1.0f;
    p.bpm = 3.0;  // a quarter beat lasts 5 s: more than the capture lines hold
    // After 5 s the line holds more than the bar, but the capture lines could not take it.
    Stereo in = fxtest::noise(48000 * 6, 8, 0.4f);
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_GT(slot->recordedFrames, 240000 + 96 + 7);
    EXPECT_FALSE(slot->captured);
    EXPECT_TRUE(fxtest::allFinite(out));
    for (size_t i = 48000; i < out.frames(); i += 5) ASSERT_NEAR(out.left[i], in.left[i], 1e-5) << i;
}

}  // namespace
}  // namespace zol
