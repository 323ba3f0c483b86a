// Colour and noise effects: saturation, distortion, bitcrusher, riser, vinyl, telephone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/fx_colour.h"
#include "tests/audio/fx/effects_test_util.h"

namespace zol {
namespace {

using fxtest::RenderParams;
using fxtest::Stereo;

// Drives one colour effect at a time through an EffectSlot and checks it against numbers worked
// out by hand. Each case builds a fresh slot, describes the effect in a RenderParams and renders a
// test signal through it. The checks then read either the returned stereo output or the slot's own
// state, such as the wet buffer or the riser progress. Where a signal is rendered in several
// calls, the same slot and BeatClock must be passed on with the right start frame. Most level
// checks skip an opening stretch so that fades and smoothing don't distort them.
constexpr double kRate = 48000.0;

// The fixed default seed gives each run the same noise, which the vinyl click count relies on.
std::unique_ptr<EffectSlot> makeSlot(uint32_t seed = 9) {
    auto slot = std::make_unique<EffectSlot>();
    slot->init(kRate, seed);
    return slot;
}

Stereo constant(size_t frames, float value) {
    Stereo s(frames);
    s.left.assign(frames, value);
    s.right.assign(frames, value);
    return s;
}

TEST(ColourEffects, SaturationCurveAtTheKnobEnds) {
    struct Case {
        float amount;
        float x;
        float expected;
    };
    // At amount 1 the input is driven by 6, then scaled by 1.6 / 6: x = 0.3 gives tanh(1.8) / 6 ×
    // 1.6, about 0.252. At amount 0 it is plain tanh(x).
    const Case cases[] = {
        {0.0f, 0.3f, std::tanh(0.3f)},
        {0.0f, -0.9f, std::tanh(-0.9f)},
        {1.0f, 0.3f, std::tanh(1.8f) / 6.0f * 1.6f},
        {1.0f, -0.9f, std::tanh(-5.4f) / 6.0f * 1.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.x);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxSaturation;
        p.amount = c.amount;
        fxtest::render(*slot, constant(48000, c.x), p);
        // Reads the wet buffer, before any mixing with the dry. The input is constant, so any
        // settled frame would do.
        EXPECT_NEAR(slot->wet[0][255], c.expected, 1e-5);
    }
}

TEST(ColourEffects, DistortionIsAsymmetric) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxDistortion;
    p.amount = 1.0f;
    Stereo in = fxtest::sine(96000, 100.0, kRate, 1.0f);
    Stereo out = fxtest::render(*slot, in, p);
    float hi = 0.0f, lo = 0.0f;
    for (size_t i = 48000; i < out.frames(); ++i) {
        hi = std::max(hi, out.left[i]);
        lo = std::min(lo, out.left[i]);
    }
    // The positive peak must land just under 0.55 and the negative one near -0.786; a symmetric
    // curve could not meet both ranges.
    EXPECT_LE(hi, 0.55f);
    EXPECT_GT(hi, 0.5f);
    EXPECT_GE(lo, -0.786f);
    EXPECT_LT(lo, -0.7f);
}

TEST(ColourEffects, BitcrusherStepsAndHoldLength) {
    struct Case {
        float amount;
        double holdFrames;  // average
        float levels;       // quantisation steps per unit
    };
    // The rows fit a hold of 1 + 23 × amount² frames and 2^(12 − 9 × amount) levels: amount 0.5
    // gives 6.75 frames and 2^7.5 levels.
    const Case cases[] = {{0.0f, 1.0, 4096.0f}, {0.5f, 6.75, std::exp2(7.5f)}, {1.0f, 24.0, 8.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxBitcrusher;
        p.amount = c.amount;
        // Seventeen levels in turn: frames 1 to 30 apart never quantise alike, so every new
        // held value shows as a change.
        const size_t frames = 96000 + 67584;
        Stereo in(frames);
        for (size_t i = 0; i < frames; ++i)
            in.left[i] = in.right[i] = (static_cast<float>(i % 17) - 8.0f) / 8.5f;
        RenderParams warm = p;
        fxtest::BeatClock clock(120.0, kRate);
        Stereo head(96000);
        for (size_t i = 0; i < 96000; ++i) head.left[i] = head.right[i] = in.left[i];
        fxtest::render(*slot, head, warm, clock);
        int changes = 0;
        // Carries the value held at the end of the warm-up into the count, so that the first
        // measured frame is compared with its real predecessor.
        float last = slot->wet[0][255];
        // The measured 67584 frames are exactly 264 blocks of 256, so start + i stays inside the
        // input.
        for (size_t start = 96000; start < frames; start += 256) {
            Stereo block(256);
            for (int i = 0; i < 256; ++i) block.left[i] = block.right[i] = in.left[start + i];
            fxtest::render(*slot, block, warm, clock, static_cast<int64_t>(start));
            for (int i = 0; i < 256; ++i) {
                const float v = slot->wet[0][i];
                if (v != last) ++changes;
                last = v;
                // Every held value is a whole number of steps.
                const float steps = v * c.levels;
                ASSERT_NEAR(steps, std::round(steps), 1e-3);
            }
        }
        // A hold of 24 frames should give 67584 / 24 = 2816 changes; averaging allows for
        // fractional holds such as 6.75.
        const double average = 67584.0 / changes;
        EXPECT_NEAR(average, c.holdFrames, 0.02 * c.holdFrames);
    }
}

TEST(ColourEffects, RiserLengthFollowsBarsAndRestartsAtSwitchOn) {
    struct Case {
        float beats;
        double bpm;
        double seconds;
    };
    // Here beats counts bars of four beats: 2 bars at 128 bpm last 2 × 4 × 60 / 128 = 3.75 s. A
    // bpm of 0 falls back to 0.5 s per beat, so 4 bars take 8 s.
    const Case cases[] = {{2.0f, 128.0, 3.75}, {1.0f, 120.0, 2.0}, {0.25f, 120.0, 0.5}, {4.0f, 0.0, 8.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " " << c.bpm);
        EXPECT_NEAR(fxRiserSeconds(c.beats, c.bpm), c.seconds, 1e-9);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxRiser;
        p.amount = 0.5f;
        p.beats = c.beats;
        p.bpm = c.bpm;
        const size_t end = static_cast<size_t>(c.seconds * kRate);
        fxtest::BeatClock clock(c.bpm, kRate);
        fxtest::render(*slot, fxtest::noise(end - 512, 4, 0.2f), p, clock);
        EXPECT_NEAR(slot->riserProgress, static_cast<double>(end - 512) / end, 1e-4);
        // Runs 512 frames past the end of the rise, so progress must clamp at 1 instead of
        // wrapping or growing.
        fxtest::render(*slot, fxtest::noise(1024, 4, 0.2f), p, clock, static_cast<int64_t>(end - 512));
        EXPECT_EQ(slot->riserProgress, 1.0);  // holds at the top
    }
    // Off and on again: starts again from the bottom.
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxRiser;
    p.beats = 1.0f;
    p.onUntil = 48000;
    fxtest::render(*slot, fxtest::noise(48000 + 4800, 4, 0.2f), p);
    EXPECT_FALSE(slot->sounding());
    p.onUntil = INT64_MAX;
    fxtest::render(*slot, fxtest::noise(4800, 4, 0.2f), p);
    // The first run stopped about halfway through the 96000-frame rise. A restart gives 4800 /
    // 96000 = 0.05, whereas resuming would give more than 0.5.
    EXPECT_NEAR(slot->riserProgress, 4800.0 / (2.0 * kRate), 1e-6);
}

TEST(ColourEffects, VinylAtZeroStillCracklesAndDelays) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxVinyl;
    p.amount = 0.0f;
    const size_t seconds = 30;
    Stereo out = fxtest::render(*slot, fxtest::silence(48000 * seconds), p);
    // No hiss at amount 0: what sounds is the clicks alone. Count bursts separated by quiet.
    int clicks = 0;
    // Starts above the 200-frame gap so that the very first loud sample counts as a click.
    size_t quiet = 1000;
    for (size_t i = 24000; i < out.frames(); ++i) {
        if (std::fabs(out.left[i]) > 1e-3f) {
            // Loud samples separated by 200 quiet frames or fewer (about 4 ms) belong to the same
            // click.
            if (quiet > 200) ++clicks;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    // The first 24000 frames were skipped, hence half a second less.
    const double perSecond = clicks / (seconds - 0.5);
    EXPECT_GT(perSecond, 1.2);
    EXPECT_LT(perSecond, 2.8);

    // A hit comes out about 6 ms later (the wow moves it by at most ±0.2 ms at amount 0).
    auto delaySlot = makeSlot();
    Stereo hit = fxtest::impulse(48000, 30000, 1.0f);
    Stereo delayed = fxtest::render(*delaySlot, hit, p);
    size_t best = 30000;
    for (size_t i = 30000; i < 31000; ++i)
        if (std::fabs(delayed.left[i]) > std::fabs(delayed.left[best])) best = i;
    // 6 ms is 288 frames; the wow accounts for up to 9.6 of the 14 frames allowed.
    EXPECT_NEAR(static_cast<double>(best - 30000), 288.0, 14.0);
}

TEST(ColourEffects, TelephoneIsMonoAndBandLimited) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxTelephone;
    p.amount = 1.0f;
    Stereo in = fxtest::noise(96000, 31, 0.4f);  // different on each side
    Stereo out = fxtest::render(*slot, in, p);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(slot->wet[0][i], slot->wet[1][i]);
    // The input differs on each side, so any dry signal left in the output would break this match.
    for (size_t i = 48000; i < out.frames(); i += 13) ASSERT_NEAR(out.left[i], out.right[i], 1e-5) << i;

    // Bass and treble are cut, mids pass.
    auto lowSlot = makeSlot();
    auto midSlot = makeSlot();
    Stereo low = fxtest::sine(96000, 80.0, kRate, 0.3f);
    Stereo mid = fxtest::sine(96000, 1200.0, kRate, 0.3f);
    RenderParams q = p;
    q.amount = 0.5f;
    Stereo lowOut = fxtest::render(*lowSlot, low, q);
    Stereo midOut = fxtest::render(*midSlot, mid, q);
    // Both sines go in at the same level, so the ratio of their outputs compares the filter's gain
    // at 80 Hz and 1200 Hz directly.
    EXPECT_LT(fxtest::rms(lowOut.left, 48000), 0.25 * fxtest::rms(midOut.left, 48000));
    EXPECT_TRUE(std::isfinite(midSlot->sharedGain));
    EXPECT_LE(midSlot->sharedGain, 8.0f);
}

}  // namespace
}  // namespace zol
