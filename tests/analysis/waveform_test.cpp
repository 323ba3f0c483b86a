/*
 * Runs computeWaveformOverview on generated tones and silence and checks the 128-frame cells and
 * the overall peak it returns. Each test passes its signal through overviewOf, which makes it
 * stereo and starts from stale outputs, then looks at the result. Peak bytes use an absolute scale
 * where 1.0 is 255, while loudness bytes are relative to the loudest cell of the same signal.
 */
#include "analysis/waveform.h"
#include "tests/fixtures/audio_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zol {
namespace {

using namespace zol::fixtures;

struct Overview {
    std::vector<WaveformCell> cells;
    // Starts at a value no real maximum can take, so a run that leaves it unwritten is caught even
    // for empty input, where 0 is expected.
    float peak = -1.0f;
};

Overview overviewOf(const FixtureAudio& a) {
    Overview o;
    const FixtureAudio s = toStereo(a);
    o.cells.assign(3, WaveformCell{9, 9, 9, 9, 9});  // stale content must be replaced
    computeWaveformOverview(s.samples.data(), s.frames(), s.sampleRate, o.cells, o.peak);
    return o;
}

TEST(Waveform, CellCountIsTheCeilingOfFramesOver128) {
    struct Case { uint64_t frames; size_t cells; };
    // The counts sit on both sides of a cell boundary: (128 + 127) / 128 = 1 but (129 + 127) / 128
    // = 2.
    const Case cases[] = {{0, 0}, {1, 1}, {127, 1}, {128, 1}, {129, 2}, {256, 2}, {257, 3}, {44100, 345}};
    for (const Case& c : cases) {
        FixtureAudio a = makeSine(440, static_cast<double>(c.frames) / 44100.0);
        ASSERT_EQ(a.frames(), c.frames);
        Overview o = overviewOf(a);
        EXPECT_EQ(o.cells.size(), c.cells) << c.frames;
    }
    Overview empty = overviewOf(makeSilence(0.0));
    EXPECT_TRUE(empty.cells.empty());
    EXPECT_EQ(empty.peak, 0.0f);
}

TEST(Waveform, TheLastShortCellIsSummarisedOnItsOwn) {
    // 129 frames: silence then one loud frame, which alone fills the second cell.
    FixtureAudio a = makeSilence(129.0 / 44100.0);
    ASSERT_EQ(a.frames(), 129u);
    // Samples are interleaved, so frame 128 has its two channels at indices 256 and 257.
    a.samples[2 * 128] = 0.5f;
    a.samples[2 * 128 + 1] = -0.5f;
    Overview o = overviewOf(a);
    ASSERT_EQ(o.cells.size(), 2u);
    EXPECT_EQ(o.cells[0].peak, 0);
    EXPECT_EQ(o.cells[1].peak, 128);  // round(0.5 * 255)
    EXPECT_FLOAT_EQ(o.peak, 0.5f);
    // Its mono signal is (0.5 - 0.5) / 2 = 0: no loudness at all.
    EXPECT_EQ(o.cells[1].rms, 0);
}

TEST(Waveform, DigitalSilenceIsAllZero) {
    Overview o = overviewOf(makeSilence(1.0));
    ASSERT_FALSE(o.cells.empty());
    EXPECT_EQ(o.peak, 0.0f);
    for (const WaveformCell& c : o.cells) {
        EXPECT_EQ(c.peak, 0);
        EXPECT_EQ(c.rms, 0);
        EXPECT_EQ(c.low, 0);
        EXPECT_EQ(c.mid, 0);
        EXPECT_EQ(c.high, 0);
    }
}

TEST(Waveform, UnclippedMaterialKeepsPeakBytesAtFullScaleAndReportsTheRealMaximum) {
    FixtureAudio a = makeSine(440, 0.5, 44100, 2, 1.8f);
    Overview o = overviewOf(a);
    EXPECT_NEAR(o.peak, 1.8f, 1e-3f);
    // A 440 Hz period is about 100 frames, so a full cell of 128 holds a crest near 1.8, which is
    // clamped to 255. The last cell has only 22050 - 172 * 128 = 34 frames and may miss the crest,
    // so it is left out.
    for (size_t i = 0; i + 1 < o.cells.size(); ++i) EXPECT_EQ(o.cells[i].peak, 255) << i;
}

TEST(Waveform, BandsFollowTheFrequencyOfTheMaterial) {
    struct Case { double hz; int loudest; };  // 0 low, 1 mid, 2 high
    const Case cases[] = {{100.0, 0}, {1000.0, 1}, {8000.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        Overview o = overviewOf(makeSine(c.hz, 1.0, 44100, 2, 0.7f));
        // 44100 frames give 344 full cells and one of 68 frames; the short one, at index 344, is
        // excluded.
        const size_t full = o.cells.size() - 1;
        int hits = 0;
        // Skip the first 50 ms while the filters settle.
        for (size_t i = 20; i < full; ++i) {
            const WaveformCell& w = o.cells[i];
            const int bands[3] = {w.low, w.mid, w.high};
            const int best = static_cast<int>(std::max_element(bands, bands + 3) - bands);
            hits += best == c.loudest;
        }
        EXPECT_EQ(hits, static_cast<int>(full - 20));
        // The loudest band of a steady tone reaches the shared normaliser's top.
        const WaveformCell& mid = o.cells[o.cells.size() / 2];
        const int bands[3] = {mid.low, mid.mid, mid.high};
        EXPECT_GE(*std::max_element(bands, bands + 3), 220);
    }
    Overview low = overviewOf(makeSine(100.0, 1.0, 44100, 2, 0.7f));
    for (size_t i = 20; i + 1 < low.cells.size(); ++i) EXPECT_LE(low.cells[i].high, 3) << i;
}

TEST(Waveform, RmsIsNormalisedToTheLoudestCell) {
    // Quiet first half, loud second half of the same tone.
    FixtureAudio a = makeSine(440, 1.0, 44100, 2, 0.8f);
    // Half of the interleaved values is half of the time, so the first 22050 frames drop to 0.8 *
    // 0.25 = 0.2.
    for (size_t i = 0; i < a.samples.size() / 2; ++i) a.samples[i] *= 0.25f;
    Overview o = overviewOf(a);
    uint8_t maxRms = 0;
    for (const WaveformCell& c : o.cells) maxRms = std::max(maxRms, c.rms);
    EXPECT_EQ(maxRms, 255);
    // Cells of 128 frames hold a varying part of a 440 Hz period, so compare the halves' means.
    double quiet = 0, loud = 0;
    const size_t half = o.cells.size() / 2;
    // Both sums cover 152 cells (10 to 161 and 182 to 333), so their ratio is that of the means.
    for (size_t i = 10; i < half - 10; ++i) quiet += o.cells[i].rms;
    for (size_t i = half + 10; i < 2 * half - 10; ++i) loud += o.cells[i].rms;
    EXPECT_NEAR(quiet / loud, 0.25, 0.01);
    EXPECT_NEAR(o.cells[3 * half / 2].peak, 204, 1);  // round(0.8 * 255)
}

} // namespace
} // namespace zol
