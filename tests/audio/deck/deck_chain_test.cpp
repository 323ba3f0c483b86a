// The deck's processing chain after playback: three-band EQ, DJ filter, colour filter and the
// live stem splitter, measured on generated tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/deck/colour_filter.h"
#include "audio/deck/deck_eq.h"
#include "audio/deck/dj_filter.h"
#include "audio/deck/stem_splitter.h"
#include "signal_helpers.h"

namespace zol {
namespace {

using testing::sineWave;
using testing::toneMagnitude;

constexpr double kRate = 48000.0;
constexpr int kFrames = 48000;

// Magnitude of a tone after the EQ with the given knobs (the first half second lets it settle).
double eqResponse(double hz, float low, float mid, float high) {
    DeckEq eq;
    eq.prepare(kRate);
    auto left = sineWave(hz, kRate, kFrames, 0.25f);
    auto right = left;
    for (int start = 0; start < kFrames; start += 256) {
        eq.processBlock(left.data() + start, right.data() + start, std::min(256, kFrames - start), low,
                        mid, high);
    }
    return toneMagnitude(left, kFrames / 2, kFrames / 2, hz, kRate) / 0.25;
}

TEST(DeckEq, KnobLaw) {
    EXPECT_FLOAT_EQ(eqKnobGain(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(eqKnobGain(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(eqKnobGain(0.5f), 1.0f);
    EXPECT_NEAR(eqKnobGain(1.0f), std::pow(10.0f, 6.0f / 20.0f), 1e-5f);
    EXPECT_FLOAT_EQ(eqKnobGain(std::nanf("")), 1.0f);
    EXPECT_FLOAT_EQ(eqKnobGain(3.0f), eqKnobGain(1.0f));
}

TEST(DeckEq, CentreIsFlatInMagnitude) {
    for (double hz : {40.0, 150.0, 250.0, 700.0, 2500.0, 6000.0, 15000.0}) {
        EXPECT_NEAR(eqResponse(hz, 0.5f, 0.5f, 0.5f), 1.0, 0.01) << hz << " Hz";
    }
}

TEST(DeckEq, ZeroKillsItsBandAndOneGivesSixDecibels) {
    struct Case {
        double hz;
        float low, mid, high;
        double maxGain;  // killed: at most this much is left
    };
    const Case kills[] = {{40.0, 0.0f, 0.5f, 0.5f, 0.01},
                          {790.0, 0.5f, 0.0f, 0.5f, 0.04},
                          {12000.0, 0.5f, 0.5f, 0.0f, 0.01}};
    for (const Case& c : kills) EXPECT_LT(eqResponse(c.hz, c.low, c.mid, c.high), c.maxGain) << c.hz;
    const double sixDb = std::pow(10.0, 6.0 / 20.0);
    EXPECT_NEAR(eqResponse(40.0, 1.0f, 0.5f, 0.5f), sixDb, 0.03);
    EXPECT_NEAR(eqResponse(790.0, 0.5f, 1.0f, 0.5f), sixDb, 0.08);
    EXPECT_NEAR(eqResponse(12000.0, 0.5f, 0.5f, 1.0f), sixDb, 0.03);
    // The other bands stay where they were.
    EXPECT_NEAR(eqResponse(12000.0, 1.0f, 0.5f, 0.5f), 1.0, 0.02);
}

TEST(DeckEq, GainsRampAcrossOneBlockWithoutAJump) {
    DeckEq eq;
    eq.prepare(kRate);
    std::vector<float> left(512, 0.5f), right(512, 0.5f);
    eq.processBlock(left.data(), right.data(), 256, 0.5f, 0.5f, 0.5f);
    eq.processBlock(left.data() + 256, right.data() + 256, 256, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(eq.gainLow, 0.0f);
    EXPECT_LT(testing::largestStep(left, 200, 512), 0.01f);
    EXPECT_NEAR(left[511], 0.0f, 1e-6f);
}

double filterResponse(double hz, float knob) {
    DjFilter filter;
    filter.prepare(kRate);
    auto left = sineWave(hz, kRate, kFrames, 0.25f);
    auto right = left;
    for (int start = 0; start < kFrames; start += 256) {
        filter.process(left.data() + start, right.data() + start, std::min(256, kFrames - start), knob);
    }
    return toneMagnitude(left, kFrames / 2, kFrames / 2, hz, kRate) / 0.25;
}

TEST(DjFilter, DeadZoneLeavesTheSoundUntouched) {
    for (float knob : {0.0f, 0.019f, -0.019f}) {
        DjFilter filter;
        filter.prepare(kRate);
        const auto input = sineWave(300.0, kRate, 4096);
        auto left = input, right = input;
        filter.process(left.data(), right.data(), 4096, knob);
        EXPECT_EQ(left, input) << knob;
    }
}

TEST(DjFilter, EndsOfTheKnob) {
    EXPECT_NEAR(djFilterCutoff(-1.0f, kRate), 70.0, 0.01);
    EXPECT_NEAR(djFilterCutoff(1.0f, kRate), 9000.0, 0.5);
    EXPECT_NEAR(djFilterCutoff(1.0f, 16000.0), 0.45 * 16000.0, 1e-9);  // capped at low rates
    EXPECT_EQ(djFilterCutoff(0.01f, kRate), 0.0);
    // Low-pass at 70 Hz: 30 Hz passes, 1 kHz is gone; high-pass at 9 kHz the other way round.
    EXPECT_GT(filterResponse(30.0, -1.0f), 0.8);
    EXPECT_LT(filterResponse(1000.0, -1.0f), 0.001);
    EXPECT_GT(filterResponse(18000.0, 1.0f), 0.8);
    EXPECT_LT(filterResponse(1000.0, 1.0f), 0.001);
    // Half-way left a low-pass near 1.2 kHz.
    EXPECT_LT(filterResponse(6000.0, -0.5f), 0.1);
}

TEST(ColourFilter, ColourChangeFadesOutThenIn) {
    ColourFilter colour;
    colour.prepare(kRate, 7);
    std::vector<float> left(48, 0.2f), right(48, 0.2f);
    int blocks = 0;
    // FILTER at full mix; asking for CRUSH fades FILTER out over 10 ms (480 frames)...
    while (colour.activeColour != ColourCrush && blocks < 100) {
        colour.process(left.data(), right.data(), 48, ColourCrush, -0.6f);
        ++blocks;
    }
    EXPECT_EQ(blocks, 10);
    EXPECT_FLOAT_EQ(colour.colourMix, 0.0f);
    // ...then CRUSH fades in over the next 10 ms.
    for (int i = 0; i < 9; ++i) colour.process(left.data(), right.data(), 48, ColourCrush, -0.6f);
    EXPECT_LT(colour.colourMix, 1.0f);
    colour.process(left.data(), right.data(), 48, ColourCrush, -0.6f);
    EXPECT_FLOAT_EQ(colour.colourMix, 1.0f);
}

TEST(ColourFilter, SpaceTailRingsOutThenGoesIdle) {
    ColourFilter colour;
    colour.prepare(kRate, 3);
    // Fade SPACE in with the knob centred, then open it on a tone for half a second.
    std::vector<float> left(256), right(256);
    for (int i = 0; i < 10; ++i) colour.process(left.data(), right.data(), 256, ColourSpace, 0.0f);
    ASSERT_EQ(colour.activeColour, ColourSpace);
    auto tone = sineWave(500.0, kRate, 256 * 94, 0.5f);
    for (int b = 0; b < 94; ++b) {
        std::copy(tone.begin() + b * 256, tone.begin() + (b + 1) * 256, left.begin());
        std::copy(left.begin(), left.end(), right.begin());
        colour.process(left.data(), right.data(), 256, ColourSpace, 0.8f);
    }
    // Knob back to the centre, silence in: the tail is heard, then the colour goes idle.
    float tail = 0.0f;
    int blocks = 0;
    while (colour.spaceRinging && blocks < 2500) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        colour.process(left.data(), right.data(), 256, ColourSpace, 0.0f);
        if (blocks < 40) tail = std::max(tail, testing::peakOf(left, 0, 256));
        ++blocks;
    }
    EXPECT_GT(tail, 0.001f);
    EXPECT_FALSE(colour.spaceRinging);
    EXPECT_LE(blocks * 256, int(10.5 * kRate));
    std::fill(left.begin(), left.end(), 0.0f);
    colour.process(left.data(), right.data(), 256, ColourSpace, 0.0f);
    EXPECT_EQ(testing::peakOf(left, 0, 256), 0.0f);
}

TEST(ColourFilter, NoiseAndCrushOnlyActOutsideTheCentre) {
    for (int kind : {ColourNoise, ColourCrush}) {
        ColourFilter colour;
        colour.prepare(kRate, 11);
        std::vector<float> left(256), right(256);
        for (int i = 0; i < 10; ++i) colour.process(left.data(), right.data(), 256, kind, 0.0f);
        ASSERT_EQ(colour.activeColour, kind);
        const auto input = sineWave(200.0, kRate, 256 * 40, 0.3f);
        float difference = 0.0f;
        for (int b = 0; b < 40; ++b) {
            std::copy(input.begin() + b * 256, input.begin() + (b + 1) * 256, left.begin());
            right = left;
            colour.process(left.data(), right.data(), 256, kind, 0.0f);
            for (int i = 0; i < 256; ++i) difference = std::max(difference, std::fabs(left[i] - input[b * 256 + i]));
        }
        EXPECT_EQ(difference, 0.0f) << kind;
        float moved = 0.0f;
        for (int b = 0; b < 40; ++b) {
            std::copy(input.begin() + b * 256, input.begin() + (b + 1) * 256, left.begin());
            right = left;
            colour.process(left.data(), right.data(), 256, kind, -0.9f);
            for (int i = 0; i < 256; ++i) moved = std::max(moved, std::fabs(left[i] - input[b * 256 + i]));
        }
        EXPECT_GT(moved, 0.01f) << kind;
    }
}

TEST(StemSplitter, UnityPassesMuteSilencesAndPartsAddUp) {
    const auto drums = sineWave(90.0, kRate, 4096, 0.4f);
    std::vector<float> input(4096);
    for (int i = 0; i < 4096; ++i) input[size_t(i)] = drums[size_t(i)] * (i % 1024 < 100 ? 1.0f : 0.2f);
    const float none[4] = {0, 0, 0, 0};
    float levels[4];

    StemSplitter unity;
    unity.prepare(kRate);
    auto left = input, right = input;
    const float ones[4] = {1, 1, 1, 1};
    for (int s = 0; s < 4096; s += 256) unity.process(left.data() + s, right.data() + s, 256, ones, none, levels);
    EXPECT_EQ(left, input);
    EXPECT_GT(levels[0] + levels[1] + levels[2] + levels[3], 0.0f);

    StemSplitter muted;
    muted.prepare(kRate);
    left = input, right = input;
    const float zeros[4] = {0, 0, 0, 0};
    for (int s = 256; s < 4096; s += 256) {
        muted.process(left.data(), right.data(), 256, zeros, none, levels);  // ramp down first
        left = input, right = input;
        muted.process(left.data() + s, right.data() + s, 256, zeros, none, levels);
        EXPECT_EQ(testing::peakOf(left, size_t(s), size_t(s) + 256), 0.0f);
    }

    // Voice alone plus everything but the voice gives the input back.
    StemSplitter a, b;
    a.prepare(kRate);
    b.prepare(kRate);
    auto la = input, ra = input, lb = input, rb = input;
    const float voiceOnly[4] = {1, 0, 0, 0};
    const float allButVoice[4] = {0, 1, 1, 1};
    for (int s = 0; s < 4096; s += 256) {
        a.process(la.data() + s, ra.data() + s, 256, voiceOnly, none, levels);
        b.process(lb.data() + s, rb.data() + s, 256, allButVoice, none, levels);
    }
    for (size_t i = 256; i < 4096; ++i) EXPECT_NEAR(la[i] + lb[i], input[i], 1e-5f) << i;
}

}  // namespace
}  // namespace zol
