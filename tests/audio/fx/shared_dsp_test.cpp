// The pieces shared by several effects: the rack isolator, the two-tap pitch shifter and the
// state-variable filter.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/fx/pitch_shifter.h"
#include "audio/fx/rack_isolator.h"
#include "audio/fx/svf_filter.h"
#include "tests/audio/fx/effects_test_util.h"

namespace zol {
namespace {

using fxtest::Stereo;

constexpr double kRate = 48000.0;

TEST(RackIsolator, CrossoverLimits) {
    struct Case {
        double low, high, expectLow, expectHigh;
    };
    const Case cases[] = {
        {40.0, 600.0, 60.0, 1000.0},
        {300.0, 700.0, 300.0, 1000.0},
        {500.0, 9000.0, 500.0, 8000.0},
        {450.0, 1000.0, 450.0, 1125.0},  // at least 2.5 × low
        {800.0, 3000.0, 500.0, 3000.0},  // low at most 500
        {200.0, 2500.0, 200.0, 2500.0},
        {NAN, NAN, 200.0, 2500.0},       // unusable values fall back to the defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " / " << c.high);
        double low = 0.0, high = 0.0;
        rackIsolatorLimits(c.low, c.high, low, high);
        EXPECT_DOUBLE_EQ(low, c.expectLow);
        EXPECT_DOUBLE_EQ(high, c.expectHigh);

        // Switched on from silence it starts at them; after switching on, changes glide there.
        RackIsolator iso;
        iso.setSampleRate(kRate);
        const float gains[3] = {1.0f, 1.0f, 1.0f};
        std::vector<float> l(256, 0.0f), r(256, 0.0f);
        iso.process(l.data(), r.data(), 256, gains, static_cast<float>(c.low), static_cast<float>(c.high), true);
        EXPECT_NEAR(iso.crossLow, c.expectLow, 1e-9 * c.expectLow);
        EXPECT_NEAR(iso.crossHigh, c.expectHigh, 1e-9 * c.expectHigh);
    }
}

TEST(RackIsolator, CrossoversGlideWithoutJumping) {
    RackIsolator iso;
    iso.setSampleRate(kRate);
    const float gains[3] = {1.0f, 1.0f, 1.0f};
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    iso.process(l.data(), r.data(), 256, gains, 200.0f, 2500.0f, true);
    iso.process(l.data(), r.data(), 256, gains, 400.0f, 5000.0f, true);
    EXPECT_GT(iso.crossLow, 200.0);
    EXPECT_LT(iso.crossLow, 300.0);  // 50 ms time constant: far from the target after 5 ms
    for (int i = 0; i < 200; ++i) iso.process(l.data(), r.data(), 256, gains, 400.0f, 5000.0f, true);
    EXPECT_NEAR(iso.crossLow, 400.0, 0.01);
    EXPECT_NEAR(iso.crossHigh, 5000.0, 0.1);
}

double bandGain(const float gains[3], double hz) {
    RackIsolator iso;
    iso.setSampleRate(kRate);
    Stereo in = fxtest::sine(256 * 188, hz, kRate, 0.5f);
    Stereo out = in;
    for (size_t i = 0; i < out.frames(); i += 256)
        iso.process(out.left.data() + i, out.right.data() + i, 256, gains, 200.0f, 2500.0f, true);
    return fxtest::rms(out.left, 24000) / fxtest::rms(in.left, 24000);
}

TEST(RackIsolator, BandsAddUpAndKillsRemoveTheirBand) {
    const float unity[3] = {1.0f, 1.0f, 1.0f};
    for (double hz : {50.0, 200.0, 1000.0, 2500.0, 8000.0}) EXPECT_NEAR(bandGain(unity, hz), 1.0, 0.01) << hz;
    const float noLow[3] = {0.0f, 1.0f, 1.0f};
    EXPECT_LT(bandGain(noLow, 40.0), 0.05);
    EXPECT_NEAR(bandGain(noLow, 8000.0), 1.0, 0.02);
    const float noHigh[3] = {1.0f, 1.0f, 0.0f};
    EXPECT_LT(bandGain(noHigh, 12000.0), 0.05);
    EXPECT_NEAR(bandGain(noHigh, 60.0), 1.0, 0.02);
    const float boostMid[3] = {1.0f, 1.995f, 1.0f};
    EXPECT_NEAR(bandGain(boostMid, 700.0), 1.995, 0.1);
}

TEST(RackIsolator, OffAndSilentPassesUntouchedAndFadesOut) {
    RackIsolator iso;
    iso.setSampleRate(kRate);
    const float kill[3] = {0.0f, 0.0f, 0.0f};
    Stereo in = fxtest::noise(256, 3);
    Stereo out = in;
    iso.process(out.left.data(), out.right.data(), 256, kill, 200.0f, 2500.0f, false);
    EXPECT_EQ(out.left, in.left);
    // On with every band killed: silence after the fade-in; off again: back to the input in 20 ms.
    Stereo sig = fxtest::noise(256 * 188, 4);
    Stereo o = sig;
    for (size_t i = 0; i < 24000; i += 256)
        iso.process(o.left.data() + i, o.right.data() + i, 256, kill, 200.0f, 2500.0f, true);
    EXPECT_LT(fxtest::peak(o.left, 12000, 24000), 1e-3f);
    for (size_t i = 24064; i < sig.frames(); i += 256)
        iso.process(o.left.data() + i, o.right.data() + i, 256, kill, 200.0f, 2500.0f, false);
    EXPECT_EQ(iso.fade, 0.0f);
    for (size_t i = 24064 + 1024; i < sig.frames(); ++i) ASSERT_EQ(o.left[i], sig.left[i]);
}

TEST(PitchShifter, RingSizesAndUnityWeights) {
    StereoRing ring;
    ring.allocate(1000);
    EXPECT_EQ(ring.length(), 1024);
    ring.allocate(0);
    EXPECT_EQ(ring.length(), 1);
    ring.allocate(8192);
    EXPECT_EQ(ring.length(), 8192);
    // A constant comes out unchanged at any phase: the two sin² weights add up to 1.
    for (int i = 0; i < 8192; ++i) ring.write(i, 0.25f, -0.5f);
    for (double phase : {0.0, 0.1, 0.37, 0.5, 0.99}) {
        ring.phase = phase;
        float l = 0.0f, r = 0.0f;
        pitchShiftRead(ring, 4000, 2048, l, r);
        EXPECT_NEAR(l, 0.25f, 1e-6);
        EXPECT_NEAR(r, -0.5f, 1e-6);
    }
}

TEST(PitchShifter, StepSetsTheRatio) {
    // A steady ratio moves each tap ratio frames through the input per output frame.
    EXPECT_DOUBLE_EQ(pitchShiftStep(2.0, 1024), -1.0 / 1024.0);
    EXPECT_DOUBLE_EQ(pitchShiftStep(1.0, 2048), 0.0);
    EXPECT_DOUBLE_EQ(pitchShiftAdvance(0.0, -1.0 / 1024.0), 1.0 - 1.0 / 1024.0);
    EXPECT_DOUBLE_EQ(pitchShiftAdvance(0.75, 0.5), 0.25);
    EXPECT_EQ(pitchShiftAdvance(0.5, NAN), 0.0);
    // Ratio 1 with a fixed phase is a plain delay of window × phase + 1 frames.
    StereoRing ring;
    ring.allocate(8192);
    ring.phase = 0.25;
    for (int i = 0; i < 8192; ++i) ring.write(i, static_cast<float>(i), 0.0f);
    float l = 0.0f, r = 0.0f;
    pitchShiftRead(ring, 5000, 1024, l, r);
    // Taps at q = 0.25 (257 back, weight 0.5) and q = 0.75 (769 back, weight 0.5).
    EXPECT_NEAR(l, 0.5f * (5000 - 257) + 0.5f * (5000 - 769), 1e-2);
}

TEST(SvfFilter, ResponsesAtTheirCorners) {
    struct Case {
        int output;  // 0 low, 1 band, 2 high
        double cutoff;
        float damping;
        double hz;
        double gain;
        double tolerance;
    };
    const Case cases[] = {
        {0, 1000.0, 1.41f, 1000.0, 1.0 / 1.41, 0.01},
        {0, 1000.0, 1.41f, 50.0, 1.0, 0.01},
        {0, 1000.0, 1.41f, 10000.0, 0.0, 0.02},
        {2, 1000.0, 1.41f, 1000.0, 1.0 / 1.41, 0.01},
        {2, 1000.0, 1.41f, 15000.0, 1.0, 0.02},
        {1, 2000.0, 0.5f, 2000.0, 2.0, 0.02},  // band peak 1 / damping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.output << " " << c.cutoff << " @ " << c.hz);
        SvfCoefs k = svfCoefs(c.cutoff, c.damping, kRate);
        SvfState s;
        Stereo in = fxtest::sine(48000, c.hz, kRate, 0.5f);
        std::vector<float> out(in.frames());
        for (size_t i = 0; i < out.size(); ++i) {
            SvfOut o = svfTick(s, k, in.left[i]);
            out[i] = c.output == 0 ? o.low : c.output == 1 ? o.band : o.high;
        }
        EXPECT_NEAR(fxtest::rms(out, 24000) / fxtest::rms(in.left, 24000), c.gain, c.tolerance);
    }
    // An unusable cutoff leaves the filter at rest instead of filling it with NaN.
    SvfCoefs bad = svfCoefs(NAN, 1.0f, kRate);
    SvfState s;
    for (int i = 0; i < 100; ++i) svfTick(s, bad, 0.5f);
    EXPECT_EQ(s.ic1, 0.0f);
    EXPECT_EQ(s.ic2, 0.0f);
    EXPECT_DOUBLE_EQ(svfClampCutoff(5.0, kRate), 10.0);
    EXPECT_DOUBLE_EQ(svfClampCutoff(30000.0, kRate), 21600.0);
}

}  // namespace
}  // namespace zol
