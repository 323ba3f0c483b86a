// Colour helpers, the theme table, applyTheme's clamp and scaled radii, logo and placeholder.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/color.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/theme.h"

namespace {

using namespace zol::ui;

// Each row gives two packed colours, a factor and the result. At 0.5 a channel going from 0 to 255
// gives 127.5, which rounds up to 0x80, while the alpha stays 0xFF from the first colour. Factors
// of -1 and 2 act as 0 and 1, so 2 yields the second colour's channels under the first one's
// alpha, 0x80.
TEST(Color, LerpRoundsChannelsKeepsFirstAlphaAndClampsT) {
    struct Case { Color a, b; float t; Color expected; };
    const Case cases[] = {
        {0xFF000000u, 0x00FFFFFFu, 0.5f, 0xFF808080u},
        {0xFF102030u, 0x00FFFFFFu, -1.0f, 0xFF102030u},
        {0x80102030u, 0xFFA0B0C0u, 2.0f, 0x80A0B0C0u},
        {0xFF000000u, 0xFFFFFFFFu, 0.25f, 0xFF404040u},  // 63.75 rounds to 64
    };
    for (const Case& c : cases) EXPECT_EQ(lerpColor(c.a, c.b, c.t), c.expected) << std::hex << c.a;
}

// Packed colours hold alpha in the top byte and red in the lowest, so a literal reads as alpha,
// blue, green, red. The two neighbouring greys pin the point where the text flips from light to
// dark, between 140 / 255 and 141 / 255.
TEST(Color, TextOnBackgroundAndFloatConversion) {
    EXPECT_EQ(textColorOn(0xFFFFFFFFu), 0xFF120C08u);
    EXPECT_EQ(textColorOn(0xFF000000u), 0xFFFFFCFAu);
    EXPECT_EQ(textColorOn(0xFF8C8C8Cu), 0xFFFFFCFAu);  // grey 140: luminance 0.549, light text
    EXPECT_EQ(textColorOn(0xFF8D8D8Du), 0xFF120C08u);  // grey 141: 0.553, dark text
    const ImVec4 v = toVec4(0x80FF0000u);               // blue FF, alpha 80
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 1.0f);
    EXPECT_NEAR(v.w, 128.0f / 255.0f, 1e-6f);
    // The alpha argument counts from 0 to 255 and replaces the old one: 22 is 0x16.
    EXPECT_EQ(withAlpha(0xFF123456u, 22), 0x16123456u);
}

TEST(Color, KeyColorsByWheelCode) {
    // textDim is read from the global palette, so a theme is set here instead of relying on what
    // an earlier test left behind.
    applyTheme(5);
    EXPECT_EQ(keyColor(0), palette.textDim);
    EXPECT_EQ(keyColor(1), palette.textDim);
    EXPECT_EQ(keyColor(-7), palette.textDim);
    EXPECT_EQ(keyColor(2), 0xFFBAD600u);
    // Code 3 takes the colour of code 2 mixed 38% towards white. High codes still get a colour: 26
    // matches 24, and 99 gets the lighter form.
    EXPECT_EQ(keyColor(3), lerpColor(0xFFBAD600u, 0xFFFFFFFFu, 0.38f));
    EXPECT_EQ(keyColor(24), 0xFFEEC800u);
    EXPECT_EQ(keyColor(26), 0xFFEEC800u);
    EXPECT_EQ(keyColor(99), lerpColor(0xFFEEC800u, 0xFFFFFFFFu, 0.38f));
}

TEST(Theme, TableNamesDefaultAndClamp) {
    EXPECT_EQ(themeCount(), 12);
    EXPECT_EQ(kDefaultTheme, 5);
    EXPECT_STREQ(themeAt(5).name, "ZirOro Radidu");
    // The accent is spelled as UTF-8 bytes. A hex escape runs on through every hex digit that
    // follows, so this works because "s" is not one.
    EXPECT_STREQ(themeAt(0).name, "Noche cl\xC3\xA1sica");
    EXPECT_STREQ(themeAt(11).name, "BrumoKey Papel Claro");
    // With 12 themes the last index is 11, so 12 is the first one past the end and falls back to
    // it, as negatives do to 0.
    EXPECT_STREQ(themeAt(-4).name, themeAt(0).name);
    EXPECT_STREQ(themeAt(12).name, themeAt(11).name);
    EXPECT_EQ(themeAt(6).colors.accent, 0xFFF5DE2Au);
    EXPECT_EQ(themeAt(11).colors.text, 0xFF202420u);
    EXPECT_FLOAT_EQ(themeAt(2).colors.glow, 0.35f);

    // applyTheme clamps like themeAt, and currentThemeIndex reports the clamped index, not the
    // requested one.
    applyTheme(-3);
    EXPECT_EQ(currentThemeIndex(), 0);
    applyTheme(40);
    EXPECT_EQ(currentThemeIndex(), 11);
    EXPECT_EQ(palette.windowBg, 0xFFE4ECEEu);
    EXPECT_STREQ(currentTheme().name, "BrumoKey Papel Claro");
}

TEST(Theme, WithoutContextOnlyThePaletteChanges) {
    // A context left current by an earlier test would make the rest meaningless, so the test stops
    // here in that case.
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    applyTheme(7);
    EXPECT_EQ(currentThemeIndex(), 7);
    EXPECT_EQ(palette.accent, 0xFF58BEFFu);
    EXPECT_FLOAT_EQ(palette.frameRounding, 2.0f);
}

TEST(Theme, RoundingsFollowTheStyleScale) {
    zol::test::ImGuiHarness h;
    ImGuiStyle& style = ImGui::GetStyle();
    // applyTheme reads the scale while it fills the style, so the scale has to be set before the
    // call.
    style.FontScaleDpi = 1.5f;
    applyTheme(0);
    // Divided by 1.5, these are the theme's own radii: 6 for frames and tabs, 8 for children and
    // popups, 5 for the grab and 10 for windows.
    EXPECT_FLOAT_EQ(style.FrameRounding, 9.0f);
    EXPECT_FLOAT_EQ(style.TabRounding, 9.0f);
    EXPECT_FLOAT_EQ(style.ChildRounding, 12.0f);
    EXPECT_FLOAT_EQ(style.PopupRounding, 12.0f);
    EXPECT_FLOAT_EQ(style.GrabRounding, 7.5f);
    EXPECT_FLOAT_EQ(style.WindowRounding, 15.0f);
    applyTheme(7);
    EXPECT_FLOAT_EQ(style.ChildRounding, 3.0f);
    EXPECT_FLOAT_EQ(style.PopupRounding, 3.0f);
    EXPECT_FLOAT_EQ(style.GrabRounding, 1.5f);
    EXPECT_FLOAT_EQ(style.WindowRounding, 3.0f);

    style.FontScaleDpi = 0.0f;  // not set: scale 1
    applyTheme(1);
    EXPECT_FLOAT_EQ(style.FrameRounding, 3.0f);
    EXPECT_FLOAT_EQ(style.WindowRounding, 4.0f);
}

TEST(Theme, StyleColourSlotsComeFromThePalette) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Style slots are floats; packing them back to 8 bits per channel allows an exact comparison
    // with palette values.
    auto packed = [&](ImGuiCol slot) { return ImGui::ColorConvertFloat4ToU32(style.Colors[slot]); };
    const Palette& p = palette;
    EXPECT_EQ(packed(ImGuiCol_Text), p.text);
    EXPECT_EQ(packed(ImGuiCol_WindowBg), p.windowBg);
    EXPECT_EQ(packed(ImGuiCol_ChildBg), 0u);
    EXPECT_EQ(packed(ImGuiCol_FrameBg), lerpColor(p.windowBg, p.frameBg, 0.8f));
    EXPECT_EQ(packed(ImGuiCol_PopupBg), withAlpha(lerpColor(p.panelBg, p.frameBg, 0.6f), 252));
    EXPECT_EQ(packed(ImGuiCol_SliderGrabActive), p.accent2);
    EXPECT_EQ(packed(ImGuiCol_TableBorderLight), withAlpha(p.border, 140));
    EXPECT_EQ(packed(ImGuiCol_NavCursor), withAlpha(p.accent, 160));
    // These alphas are compared as floats because they fall between 8-bit steps: 0.022 * 255 is
    // 5.61.
    EXPECT_NEAR(style.Colors[ImGuiCol_ModalWindowDimBg].w, 0.55f, 1e-6f);
    EXPECT_NEAR(style.Colors[ImGuiCol_TableRowBgAlt].w, 0.022f, 1e-6f);
}

TEST(Placeholder, HueIsAStableHashOfTheTitle) {
    EXPECT_FLOAT_EQ(coverPlaceholderHue(nullptr), 61.0f / 360.0f);
    // FNV-1a of "" is the offset basis 0x811C9DC5 = 2166136261, which is 61 mod 360.
    EXPECT_FLOAT_EQ(coverPlaceholderHue(""), 61.0f / 360.0f);
    // "a": (0x811C9DC5 ^ 0x61) * 16777619 mod 2^32 = 0xE40C292C = 3826002220; mod 360 = 340.
    EXPECT_FLOAT_EQ(coverPlaceholderHue("a"), 340.0f / 360.0f);
    EXPECT_EQ(coverPlaceholderColor("Mi canci\xC3\xB3n"), coverPlaceholderColor("Mi canci\xC3\xB3n"));
    EXPECT_EQ(coverPlaceholderColor("x") >> 24, 0xFFu);
}

TEST(Logo, EmptySubtitleDrawsNothingMoreAndASubtitleWidensIt) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    float plain = 0, empty = 0, withVersion = 0;
    int clipRectsWithRounding = -1, clipRectsFlat = -1;
    h.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        plain = drawLogo(dl, ImVec2(10, 40), 28, nullptr, nullptr, nullptr);
        empty = drawLogo(dl, ImVec2(10, 80), 28, nullptr, nullptr, "");
        withVersion = drawLogo(dl, ImVec2(10, 120), 44, nullptr, nullptr, "0.11.3");
        // Both counts are taken against this one depth, so a clip rectangle left behind by the
        // first call would show up in the second count too.
        int before = dl->_ClipRectStack.Size;
        drawCoverPlaceholder(dl, ImVec2(300, 10), ImVec2(400, 110), "T", 8.0f);
        clipRectsWithRounding = dl->_ClipRectStack.Size - before;
        drawCoverPlaceholder(dl, ImVec2(300, 120), ImVec2(400, 220), "T", 0.0f);
        clipRectsFlat = dl->_ClipRectStack.Size - before;
    });
    EXPECT_GT(plain, 28.0f * 2.45f);
    EXPECT_FLOAT_EQ(plain, empty);
    // The third logo is also larger, so the plain width is first scaled by 44 / 28. What exceeds
    // that comes from the subtitle.
    EXPECT_GT(withVersion, plain * 44.0f / 28.0f);
    EXPECT_EQ(clipRectsWithRounding, 0);  // pushed and popped again
    EXPECT_EQ(clipRectsFlat, 0);
}

}  // namespace
