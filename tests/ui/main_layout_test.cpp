// Main window geometry as a pure function, on the layout cases of the decks, stems, library and
// lab pages.
#include <gtest/gtest.h>

#include "ui/windows/main_layout.h"

namespace {

using zol::ui::computeMainLayout;
using zol::ui::LayoutInput;
using zol::ui::LayoutRect;
using zol::ui::MainLayout;

// Sets the size alone. The tests rely on the defaults of the other inputs: decks page, waveforms
// shown, rack open, one pixel a unit.
LayoutInput window(float w, float h) {
    LayoutInput in;
    in.w = w;
    in.h = h;
    return in;
}

// Also requires the part to be shown, so a hidden part with fitting numbers fails. The tolerance
// covers float rounding in the chained sums.
void expectRect(const LayoutRect& r, float x0, float y0, float x1, float y1, const char* what) {
    EXPECT_TRUE(r.shown) << what;
    EXPECT_NEAR(r.x0, x0, 1e-3f) << what;
    EXPECT_NEAR(r.y0, y0, 1e-3f) << what;
    EXPECT_NEAR(r.x1, x1, 1e-3f) << what;
    EXPECT_NEAR(r.y1, y1, 1e-3f) << what;
}

TEST(MainLayout, DecksPageAtTheDefaultSize) {
    const MainLayout L = computeMainLayout(window(1440, 900));
    // The bars take 52 and 24. Inset by 8, the body runs from 60 to 868, so the parts below share
    // a height of 808.
    expectRect(L.topBar, 0, 0, 1440, 52, "top bar");
    expectRect(L.statusBar, 0, 876, 1440, 900, "status bar");
    expectRect(L.fade, 0, 52, 1440, 876, "fade");
    // waves: r = 0.058 * 900 = 52.2 (rack open, h < 1000)
    expectRect(L.waveforms, 8, 60, 1432, 170.4f, "waveforms");
    // R = 689.6, W = 200, V = 323.6, D = 0.64 * 481.6 = 308.224, mixer 252, decks 578 wide
    expectRect(L.deckA, 8, 178.4f, 586, 486.624f, "deck A");
    // Margins of 8 and gaps of 8 beside the mixer add up to 32, so each deck gets (1440 - 252 -
    // 32) / 2 = 578.
    expectRect(L.mixer, 594, 178.4f, 846, 486.624f, "mixer");
    expectRect(L.deckB, 854, 178.4f, 1432, 486.624f, "deck B");
    EXPECT_TRUE(L.rackExpanded);
    expectRect(L.rack, 8, 494.624f, 1432, 694.624f, "rack");
    expectRect(L.browser, 8, 702.624f, 1432, 868, "browser");
    EXPECT_FALSE(L.stems.shown);
    EXPECT_FALSE(L.labDocked.shown);
    EXPECT_FALSE(L.compactDeck.shown);

    ASSERT_EQ(L.splitterCount, 3);
    const auto* waves = L.splitter("##wavesplit");
    ASSERT_NE(waves, nullptr);
    // A splitter is centred in the gap of 8 under the part it resizes: 170.4 + 4. Its current size
    // is one waveform row in pixels, while its limits are in layout units.
    EXPECT_NEAR(waves->centreY, 174.4f, 1e-3f);
    EXPECT_NEAR(waves->currentPx, 52.2f, 1e-3f);
    EXPECT_EQ(waves->minUnits, 40);
    EXPECT_EQ(waves->maxUnits, 200);
    EXPECT_FALSE(waves->collapses);
    const auto* decks = L.splitter("##decksplit");
    ASSERT_NE(decks, nullptr);
    EXPECT_NEAR(decks->centreY, 490.624f, 1e-3f);
    // The decks may grow to V, the height left after the rack with its gap and 158 for the
    // browser: 689.6 - 208 - 158 = 323.6.
    EXPECT_NEAR(decks->maxUnits, 323.6f, 1e-3f);
    EXPECT_TRUE(decks->collapses);
    const auto* rack = L.splitter("##racksplit");
    ASSERT_NE(rack, nullptr);
    EXPECT_NEAR(rack->centreY, 698.624f, 1e-3f);
    EXPECT_NEAR(rack->currentPx, 200, 1e-3f);
}

TEST(MainLayout, WithoutWaveformsTheDecksStartUnderTheTopBar) {
    LayoutInput in = window(1440, 900);
    // Hiding them also removes their gap, so R is the whole body of 808, and the rack's share of
    // 0.28 passes its least height of 200.
    in.showWaves = false;
    const MainLayout L = computeMainLayout(in);
    EXPECT_FALSE(L.waveforms.shown);
    EXPECT_EQ(L.splitter("##wavesplit"), nullptr);
    // R = 808, W = 0.28 * 808 = 226.24, D = min(342, 0.64 * 573.76) = 342
    expectRect(L.deckA, 8, 60, 586, 402, "deck A");
    expectRect(L.rack, 8, 410, 1432, 636.24f, "rack");
    expectRect(L.browser, 8, 644.24f, 1432, 868, "browser");
}

TEST(MainLayout, ShortWindowFoldsTheRackAndNarrowDecksKeepTheMixerMinimum) {
    LayoutInput in = window(1280, 680);
    const MainLayout L = computeMainLayout(in);
    // m = 118 (rack open, h < 900); r = max(38, 0.058 * 680 - 8) = 38; R = 498; A = 170 < 200
    expectRect(L.waveforms, 8, 60, 1272, 142, "waveforms");
    // Folding is a result of this layout; the wish in rackOpen stays set, so a taller window can
    // show the rack again.
    EXPECT_FALSE(L.rackExpanded);
    EXPECT_TRUE(in.rackOpen);
    EXPECT_EQ(L.splitter("##racksplit"), nullptr);
    // V = 334, D = 0.64 * 460 = 294.4; mixer max(236, 224) = 236, decks (1280 - 236 - 32) / 2 = 506
    expectRect(L.deckA, 8, 150, 514, 444.4f, "deck A");
    expectRect(L.mixer, 522, 150, 758, 444.4f, "mixer");
    expectRect(L.deckB, 766, 150, 1272, 444.4f, "deck B");
    // The folded strip is 30 high. With its gap it takes 38 from R, which leaves the 460 in the
    // deck formula.
    expectRect(L.rack, 8, 452.4f, 1272, 482.4f, "folded rack");
    expectRect(L.browser, 8, 490.4f, 1272, 648, "browser");
    EXPECT_NEAR(L.splitter("##decksplit")->maxUnits, 334, 1e-3f);
}

TEST(MainLayout, TheRackFoldsRatherThanCutTheDecksBelowTheirFullHeight) {
    // Small screens: an open rack of 200 would leave the decks under 270 (their tab row gone), so
    // it folds and the decks keep their height; at 1280 x 800 (283 left) and at the default size
    // nothing changes.
    struct Case {
        // Trace at 1280 x 720: with waveforms R = 538, and an open rack leaves 538 - 126 - 208 =
        // 204, so it folds. Without them R = 628 leaves 294, and it stays open.
        float w, h;
        bool waves, collapsed, rackExpanded;
    } cases[] = {
        {1280, 720, true, false, false},  {1366, 768, true, false, false}, {1280, 720, false, false, true},
        {1366, 768, false, false, true},  {1440, 900, true, false, true},  {1920, 1080, true, false, true},
        {1280, 720, true, true, true},    {1280, 680, false, false, false}, {1280, 800, true, false, true},
    };
    for (const Case& c : cases) {
        LayoutInput in = window(c.w, c.h);
        in.showWaves = c.waves;
        in.decksCollapsed = c.collapsed;
        const MainLayout L = computeMainLayout(in);
        EXPECT_EQ(L.rackExpanded, c.rackExpanded) << c.w << "x" << c.h << " " << c.waves << c.collapsed;
        // Collapsed decks have no deck A to measure.
        if (!c.collapsed) EXPECT_GE(L.deckA.height(), 270.0f) << c.w << "x" << c.h << " " << c.waves;
        EXPECT_GT(L.browser.height(), 0.0f) << c.w << "x" << c.h;
    }
}

TEST(MainLayout, CollapsedDecksAreOneStripOf78WhateverTheStoredHeight) {
    LayoutInput in = window(1440, 900);
    in.decksCollapsed = true;
    in.deckHeight = 400;
    const MainLayout L = computeMainLayout(in);
    EXPECT_FALSE(L.deckA.shown);
    EXPECT_FALSE(L.mixer.shown);
    expectRect(L.compactDeck, 8, 178.4f, 1432, 256.4f, "compact deck");
    const auto* decks = L.splitter("##decksplit");
    ASSERT_NE(decks, nullptr);
    EXPECT_NEAR(decks->centreY, 260.4f, 1e-3f);
    EXPECT_NEAR(decks->currentPx, 78, 1e-3f);
    // The limits are those of open decks, so the strip's 78 lies below minUnits.
    EXPECT_EQ(decks->minUnits, 186);
    EXPECT_EQ(decks->maxUnits, 560);
    EXPECT_TRUE(decks->collapses);
}

TEST(MainLayout, StoredSizesAreUnitsAndADeckHeightBelow284StillGives284) {
    LayoutInput in = window(1440, 900);
    in.deckHeight = 200;
    EXPECT_NEAR(computeMainLayout(in).deckA.height(), 284, 1e-3f);
    // With the stored 200 gone the wish is still 284, so the lower height below comes from the
    // wave and rack sizes.
    in.deckHeight = 0;
    in.waveRowH = 70;
    in.rackH = 260;
    const MainLayout L = computeMainLayout(in);
    EXPECT_NEAR(L.waveforms.height(), 146, 1e-3f);  // 2 x 70 + 6
    // R = 868 - 214 = 654, A = 294, W = 260; V = 654 - 158 - 268 = 228 caps the 284 wish
    EXPECT_NEAR(L.deckA.height(), 228, 1e-3f);
    // The rack stays open although the decks end below 270: the fold rule tries a rack of 200,
    // which would leave 654 - 158 - 208 = 288.
    expectRect(L.rack, 8, 450, 1432, 710, "rack of 260");
}

TEST(MainLayout, ScalesWithTheLayoutUnit) {
    const MainLayout a = computeMainLayout(window(1440, 900));
    // 1.5 times the pixels at 1.5 pixels a unit is the same window in units, so pixel results
    // scale by 1.5 and unit limits stay.
    LayoutInput in = window(2160, 1350);
    in.u = 1.5f;
    const MainLayout b = computeMainLayout(in);
    EXPECT_NEAR(b.deckA.y1, a.deckA.y1 * 1.5f, 1e-2f);
    EXPECT_NEAR(b.mixer.x0, a.mixer.x0 * 1.5f, 1e-2f);
    EXPECT_NEAR(b.browser.y0, a.browser.y0 * 1.5f, 1e-2f);
    EXPECT_NEAR(b.splitter("##racksplit")->centreY, a.splitter("##racksplit")->centreY * 1.5f, 1e-2f);
    EXPECT_FLOAT_EQ(b.splitter("##racksplit")->minUnits, 200);
}

TEST(MainLayout, OtherPages) {
    LayoutInput in = window(1440, 900);
    in.mainView = 3;
    MainLayout L = computeMainLayout(in);
    expectRect(L.labDocked, 8, 60, 1432, 868, "lab docked");
    EXPECT_FALSE(L.browser.shown);
    EXPECT_EQ(L.splitterCount, 0);

    // The input is kept between pages: showWaves is still set here, yet the stems page has no
    // waveforms.
    in.mainView = 1;
    L = computeMainLayout(in);
    // S = min(808 - 158, max(320, 0.6 * 808)) = 484.8
    expectRect(L.stems, 8, 60, 1432, 544.8f, "stems");
    expectRect(L.browser, 8, 552.8f, 1432, 868, "browser under stems");
    EXPECT_FALSE(L.waveforms.shown);

    in.mainView = 2;
    L = computeMainLayout(in);
    expectRect(L.waveforms, 8, 60, 1432, 170.4f, "library waveforms");
    expectRect(L.browser, 8, 178.4f, 1432, 868, "library browser");
    EXPECT_EQ(L.splitterCount, 0);
    in.showWaves = false;
    L = computeMainLayout(in);
    // A strip of 78 replaces the waveforms, and the browser starts 8 below it.
    expectRect(L.compactDeck, 8, 60, 1432, 138, "library compact deck");
    expectRect(L.browser, 8, 146, 1432, 868, "library browser without waves");
}

}  // namespace
