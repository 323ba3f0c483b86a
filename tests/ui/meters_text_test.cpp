// The meter law and segment counts, panels and chips, and ellipsize's UTF-8 safe cut.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "platform/utf8.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/meters.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"

namespace {

using namespace zol::ui;

// The scale runs from -48 dB to +3 dB: position = (dB + 48) / 51, held to 0..1. So 0 dB sits at 48
// / 51 = 0.941, below the top.
TEST(Meter, DecibelLaw) {
    struct Case { float db; float expected; };
    for (const Case c : {Case{-48, 0}, Case{0, 48.0f / 51.0f}, Case{3, 1}, Case{10, 1}, Case{-60, 0}, Case{-24, 24.0f / 51.0f}}) {
        EXPECT_NEAR(dbToMeter(c.db), c.expected, 1e-6f) << c.db;
    }
    EXPECT_NEAR(meterPosition(1.0f), 48.0f / 51.0f, 1e-6f);
    // The argument is a linear gain, and 1e-6 is -120 dB. A gain of 0 has a logarithm of minus
    // infinity and NaN compares false with any limit, so both need a defined result: 0.
    EXPECT_EQ(meterPosition(1e-6f), 0.0f);
    EXPECT_EQ(meterPosition(0.0f), 0.0f);
    EXPECT_EQ(meterPosition(std::nanf("")), 0.0f);
    EXPECT_NEAR(meterPosition(0.5f), (20.0f * std::log10(0.5f) + 48.0f) / 51.0f, 1e-6f);
    EXPECT_EQ(meterPosition(1.5f), 1.0f);
}

TEST(Meter, SegmentCountsOfTheThreeMeters) {
    // Stereo meter 100u high: 4u lamp + 2u gap leave 94u, 94 / 3.5 = 26.
    const float u = 1.0f;
    // The division is cut, not rounded (26.86 gives 26), and the count is held to 10..40: 14 / 3.5
    // = 4 becomes 10, and 194 / 3.5 = 55 becomes 40.
    EXPECT_EQ(stereoMeterSegments(100.0f * u - stereoMeterLampHeight(u) - 2.0f * u, u), 26);
    EXPECT_EQ(stereoMeterSegments(20.0f - 6.0f, u), 10);
    EXPECT_EQ(stereoMeterSegments(200.0f - 6.0f, u), 40);
    // At half scale the lamp would be 2 px high; it stops at 3.
    EXPECT_EQ(stereoMeterLampHeight(0.5f), 3.0f);
    // The limits are 8 and 32 here, 8 and 48 for the horizontal meter. The middle cases come to 5
    // and 4 px a segment.
    EXPECT_EQ(verticalMeterSegments(30.0f), 8);
    EXPECT_EQ(verticalMeterSegments(100.0f), 20);
    EXPECT_EQ(verticalMeterSegments(1000.0f), 32);
    EXPECT_EQ(horizontalMeterSegments(20.0f), 8);
    EXPECT_EQ(horizontalMeterSegments(120.0f), 30);
    EXPECT_EQ(horizontalMeterSegments(400.0f), 48);
}

TEST(Meter, FullScaleLightsEverySegmentBelowZeroDecibelsOnly) {
    applyTheme(5);
    for (int n : {10, 17, 26, 40}) {
        const float full = meterPosition(1.0f);
        for (int i = 0; i < n; ++i) {
            const bool red = meterSegmentColor(i, n) == palette.danger;
            // The centre of a segment decides. Of 26, segment 24 lies at 24.5 / 26 x 51 - 48 =
            // +0.06 dB, so it is red and stays dark at a gain of 1.
            EXPECT_EQ(meterSegmentLit(full, i, n), !red) << "segment " << i << " of " << n;
            EXPECT_FALSE(meterSegmentLit(meterPosition(0.0f), i, n));
        }
        EXPECT_TRUE(meterSegmentLit(meterPosition(1.5f), n - 1, n));
    }
    // Colour bands: above 0 dB danger, above -6 dB caution, else good.
    EXPECT_EQ(meterSegmentColor(0, 51), palette.good);       // -47.5 dB
    EXPECT_EQ(meterSegmentColor(44, 51), palette.caution);   // -3.5 dB
    EXPECT_EQ(meterSegmentColor(50, 51), palette.danger);    // +2.5 dB
}

TEST(Meter, DrawsIntoTheGivenList) {
    zol::test::ImGuiHarness h;
    applyTheme(2);
    int vertices = 0;
    h.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int start = dl->VtxBuffer.Size;
        stereoMeter(dl, ImVec2(10, 10), ImVec2(30, 110), 0.5f, 1.0f, 0.7f, 1.5f, true);
        verticalMeter(dl, ImVec2(50, 10), ImVec2(60, 110), 0.3f, 0.6f, true);
        horizontalMeter(dl, ImVec2(80, 10), ImVec2(280, 20), 0.9f, 1.0f, false);
        drawPanel(dl, ImVec2(10, 200), ImVec2(200, 300), 0.0f, palette.panelBg, palette.border);
        drawGlowFrame(dl, ImVec2(220, 200), ImVec2(400, 300), palette.accent, 8.0f, 1.0f, palette.panelBg);
        drawGlowText(dl, nullptr, 18.0f, ImVec2(10, 320), palette.accent, "Plato A", 1.0f);
        vertices = dl->VtxBuffer.Size - start;
    });
    EXPECT_GT(vertices, 300);
}

TEST(Chip, WidthIsSevenTenthsOfTheHeightPlusTheText) {
    zol::test::ImGuiHarness h;
    float measured = 0, text = 0, drawn = 0;
    h.frame([&] {
        measured = chipWidth(20.0f, "8A");
        // The text size is 0.68 of the chip's height, 13.6 for 20, and the side space is 0.7 x 20
        // = 14. FLT_MAX and 0 mean no width limit and no wrapping.
        text = ImGui::GetFont()->CalcTextSizeA(13.6f, FLT_MAX, 0.0f, "8A").x;
        drawn = drawChip(ImGui::GetWindowDrawList(), ImVec2(10, 10), 20.0f, "8A", 0xFF00FF00u, true);
    });
    EXPECT_NEAR(measured, 14.0f + text, 1e-4f);
    EXPECT_FLOAT_EQ(drawn, measured);
}

TEST(Ellipsize, FitsUnchangedCutsWholeCharactersAndFallsBackToTheEllipsis) {
    zol::test::ImGuiHarness h;
    h.frame([&] {
        const std::string ellipsis = "\xE2\x80\xA6";
        EXPECT_EQ(ellipsize("Hola", 1000.0f), "Hola");
        EXPECT_EQ(ellipsize("Hola", 0.0f), "");
        EXPECT_EQ(ellipsize("Hola", -5.0f), "");
        // Too narrow even for the ellipsis, which is then returned whole and wider than asked. A
        // width of 0 or less gives an empty text instead.
        EXPECT_EQ(ellipsize("Wwwwwwww", 1.0f), ellipsis);

        // Characters of one to four bytes, so a cut at a byte count could split one. The literal
        // ends in two pieces because a is a hex digit and would extend the escape before it.
        const std::string text = "Canci\xC3\xB3n \xE2\x99\xAF de \xF0\x9F\x8E\xB5 Jos\xC3\xA9 Mar\xC3\xAD" "a";
        const float full = ImGui::CalcTextSize(text.c_str()).x;
        std::size_t lastLength = text.size() + 1;
        for (float w = full - 1.0f; w > 0.0f; w -= 3.0f) {
            const std::string cut = ellipsize(text, w);
            ASSERT_TRUE(zol::platform::isValidUtf8(cut)) << "width " << w;
            ASSERT_GE(cut.size(), ellipsis.size());
            ASSERT_EQ(cut.substr(cut.size() - ellipsis.size()), ellipsis);
            const std::string head = cut.substr(0, cut.size() - ellipsis.size());
            ASSERT_EQ(text.compare(0, head.size(), head), 0);
            // An ellipsis on its own may exceed w, so the width is checked only when some text is
            // kept.
            if (head.size() > 0) ASSERT_LE(ImGui::CalcTextSize(cut.c_str()).x, w);
            // A narrower width must not give a longer result.
            ASSERT_LE(cut.size(), lastLength);
            lastLength = cut.size();
        }
    });
}

}  // namespace
