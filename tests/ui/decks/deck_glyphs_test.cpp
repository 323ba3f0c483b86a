// Emoji of the deck views' captions are outside the fonts: each one must draw as an icon, and a
// caption with one measures as the icon plus the rest of its text.
#include <gtest/gtest.h>

#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/icons.h"

using zol::ui::Icon;

TEST(DeckGlyphs, EveryCaptionEmojiHasAnIcon) {
    for (const char* g : {"🎤", "🥁", "🎸", "🎹", "🎧", "🎛", "💡"}) EXPECT_NE(zol::ui::glyphIcon(g), Icon::None) << g;
    EXPECT_EQ(zol::ui::glyphIcon("VOZ"), Icon::None);
}

TEST(DeckGlyphs, CaptionWidthIsIconPlusText) {
    zol::test::ImGuiHarness h;
    float withGlyph = 0, plain = 0, unknown = 0, unknownPlain = 0;
    h.frame([&] {
        ImFont* f = ImGui::GetFont();
        withGlyph = zol::ui::glyphTextWidth(f, 12, "🎧 CUE ON");
        plain = f->CalcTextSizeA(12, 1e9f, 0, "CUE ON").x;
        unknown = zol::ui::glyphTextWidth(f, 12, "A CUE");
        unknownPlain = f->CalcTextSizeA(12, 1e9f, 0, "A CUE").x;
        EXPECT_GT(zol::ui::drawGlyphText(ImGui::GetWindowDrawList(), f, 12, ImVec2(10, 10), 0xFFFFFFFF, "🥁 BATERÍA"), 0);
    });
    EXPECT_FLOAT_EQ(withGlyph, plain + 1.35f * 12);
    EXPECT_FLOAT_EQ(unknown, unknownPlain);  // no emoji: the text as it stands
}
