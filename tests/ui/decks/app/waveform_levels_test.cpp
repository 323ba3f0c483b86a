// Waveform colours and the overview's column cache: band colours per style, colour scaling and
// blending, the level curve, and the three-slot cache of App::waveformLevels (hit without a
// rebuild, round robin eviction, widths of 0 or less, more columns than cells, key changes).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/decks/deck_view_test_app.h"
#include "tests/ui/decks/waveform_summary_fixture.h"
#include "ui/widgets/color.h"
#include "ui/decks/waveform_levels.h"
#include "ui/widgets/theme.h"

namespace zol {
namespace {

uint32_t ch(uint32_t c, int k) { return (c >> (8 * k)) & 0xFF; }

TEST(WaveformColours, BandColoursPerStyle) {
    const ui::Palette& pal = ui::palette;
    for (uint32_t deckCol : {pal.accent, pal.accent2}) {
        const WaveformBandColors theme = waveformBandColors(1, deckCol);
        EXPECT_EQ(theme.low, pal.waveLow);
        EXPECT_EQ(theme.mid, pal.waveMid);
        EXPECT_EQ(theme.high, pal.waveHigh);
    }
    // Styles 0, 2 and anything else: shades of the deck colour with its alpha.
    const uint32_t deckCol = 0x80402010u;
    for (int32_t style : {0, 2, 7, -1}) {
        const WaveformBandColors b = waveformBandColors(style, deckCol);
        EXPECT_EQ(b.low, ui::lerpColor(deckCol, 0xFF000000u, 0.18f)) << style;
        EXPECT_EQ(b.mid, ui::lerpColor(deckCol, 0xFFFFFFFFu, 0.45f)) << style;
        EXPECT_EQ(b.high, ui::lerpColor(deckCol, 0xFFFFFFFFu, 0.85f)) << style;
        EXPECT_EQ(b.low >> 24, 0x80u);
    }
    EXPECT_NE(waveformBandColors(0, pal.accent).low, waveformBandColors(0, pal.accent2).low);
}

TEST(WaveformColours, ScaleAndBlend) {
    EXPECT_EQ(scaleColor(0x80FF8040u, 0.5f), 0x807F4020u);
    EXPECT_EQ(scaleColor(0xFF808080u, 3.0f), 0xFFFFFFFFu);   // clamped
    EXPECT_EQ(scaleColor(0x11223344u, -1.0f), 0x11000000u);  // alpha kept
    EXPECT_EQ(waveformColor(0, 0, 0, 1), 0xFF000000u);
    EXPECT_EQ(waveformColor(0, 0, 0, 0.45f), 0xFF000000u);
    // Only the mid band: the theme's mid colour stretched to a brightest channel of 255 × b.
    const uint32_t mid = ui::palette.waveMid;
    for (float b : {1.0f, 0.45f}) {
        const uint32_t c = waveformColor(0, 0.3f, 0, b);
        EXPECT_EQ(c >> 24, 0xFFu);
        const uint32_t top = std::max({ch(mid, 0), ch(mid, 1), ch(mid, 2)});
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(double(ch(c, k)), double(ch(mid, k)) * 255.0 / double(top) * b, 1.01) << k;
        EXPECT_EQ(std::max({ch(c, 0), ch(c, 1), ch(c, 2)}), uint32_t(255.0f * b));
    }
}

TEST(WaveformColours, LevelCurve) {
    const std::array<float, 256>& g = waveformGamma();
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_FLOAT_EQ(g[255], 1.0f);
    EXPECT_NEAR(g[128], std::pow(128.0 / 255.0, 0.72), 1e-6);
    EXPECT_EQ(&g, &waveformGamma());
}

TEST(WaveformColumnsBuild, MeansPeaksAndMoreColumnsThanCells) {
    std::vector<WaveformCell> cells(4);
    const uint8_t lows[4] = {10, 21, 100, 0};
    for (int i = 0; i < 4; ++i) {
        cells[size_t(i)].low = lows[i];
        cells[size_t(i)].mid = 50;
        cells[size_t(i)].high = uint8_t(i == 3 ? 250 : 5);
    }
    WaveformColumns c;
    buildWaveformColumns(c, cells, 2);
    ASSERT_EQ(c.width, 2);
    EXPECT_EQ(c.low, (std::vector<uint8_t>{15, 50}));  // truncated means
    EXPECT_EQ(c.high, (std::vector<uint8_t>{5, 127}));
    EXPECT_EQ(c.peak, (std::vector<uint8_t>{50, 250}));
    // Ten columns over four cells: every column covers one cell, neighbours repeat it.
    buildWaveformColumns(c, cells, 10);
    ASSERT_EQ(c.low.size(), 10u);
    EXPECT_EQ(c.low, (std::vector<uint8_t>{10, 10, 10, 21, 21, 100, 100, 100, 0, 0}));
    buildWaveformColumns(c, cells, 0);
    EXPECT_EQ(c.width, 0);
    EXPECT_TRUE(c.low.empty());
    buildWaveformColumns(c, {}, 5);
    EXPECT_EQ(c.width, 5);
    EXPECT_TRUE(c.peak.empty());
}

class WaveformLevels : public decktest::DeckAppTest {};

TEST_F(WaveformLevels, ThreeSlotsRoundRobin) {
    TrackPtr t = wavetest::withBreaks(16, [](int b) { return b >= 4 && b <= 7; });
    deliver(0, t);
    frame();
    app->decks[0].analysis.bpm = wavetest::kBpm;
    ASSERT_TRUE(app->decks[0].track);

    WaveformColumns& a = app->waveformLevels(0, 300);
    ASSERT_EQ(a.low.size(), 300u);
    const uint8_t* data = a.low.data();
    // A hit: the same set, not rebuilt (its storage did not move).
    WaveformColumns& again = app->waveformLevels(0, 300);
    EXPECT_EQ(&again, &a);
    EXPECT_EQ(again.low.data(), data);
    WaveformColumns& b = app->waveformLevels(0, 200);
    WaveformColumns& c = app->waveformLevels(0, 100);
    EXPECT_NE(&b, &a);
    EXPECT_NE(&c, &b);
    EXPECT_EQ(&app->waveformLevels(0, 300), &a);
    // A fourth width takes the oldest slot (300's).
    WaveformColumns& d = app->waveformLevels(0, 50);
    EXPECT_EQ(&d, &a);
    EXPECT_EQ(d.width, 50);
    EXPECT_EQ(&app->waveformLevels(0, 200), &b);
    // Widths of 0 or less: an empty set that uses up a slot (200's, the next oldest).
    WaveformColumns& z = app->waveformLevels(0, 0);
    EXPECT_TRUE(z.low.empty());
    EXPECT_EQ(&z, &b);
    EXPECT_TRUE(app->waveformLevels(0, -3).low.empty());
    // The other deck has no track: empty sets.
    EXPECT_TRUE(app->waveformLevels(1, 300).low.empty());
    // A grid edit empties the cache, although the columns do not depend on it.
    app->waveformLevels(0, 640);
    app->decks[0].analysis.anchor = 0.5;
    app->analyzeOverview(0);
    for (const WaveformColumns& s : app->deckOverviews[0].columns) EXPECT_TRUE(s.low.empty());
    EXPECT_EQ(app->deckOverviews[0].nextColumnSlot, 0);
}

}  // namespace
}  // namespace zol
