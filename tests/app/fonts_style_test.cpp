#include "app/app.h"
#include "app/fonts.h"
#include "resources/resources.h"
#include "ui/widgets/theme.h"

#include "app_test_env.h"
#include "tests/fixtures/ui_test_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace zol {
namespace {

TEST(EmbeddedFonts, AllFacesArePresent) {
    for (const char* name : {"FONT_TEXT", "FONT_HEAD", "FONT_BOLD", "FONT_SYMBOLS", "FONT_MONO"}) {
        const ResourceData r = findResource(name);
        ASSERT_FALSE(r.empty()) << name;
        // OpenType/TrueType files begin with "OTTO" or 00 01 00 00.
        const bool otf = r.size > 4 && std::string(reinterpret_cast<const char*>(r.data), 4) == "OTTO";
        const bool ttf = r.size > 4 && r.data[0] == 0 && r.data[1] == 1 && r.data[2] == 0 && r.data[3] == 0;
        EXPECT_TRUE(otf || ttf) << name;
    }
    EXPECT_TRUE(findResource("FONT_NONE").empty());
}

// The full name (name id 4) of a TrueType file, read from its Windows/English name record.
std::string fullFontName(const ResourceData& r) {
    auto u16 = [&](size_t at) { return at + 2 <= r.size ? unsigned(r.data[at] << 8 | r.data[at + 1]) : 0u; };
    auto u32 = [&](size_t at) { return size_t(u16(at)) << 16 | u16(at + 2); };
    const unsigned tables = u16(4);
    for (unsigned i = 0; i < tables; ++i) {
        const size_t rec = 12 + 16 * size_t(i);
        if (std::string(reinterpret_cast<const char*>(r.data + rec), 4) != "name") continue;
        const size_t table = u32(rec + 8);
        const unsigned count = u16(table + 2);
        const size_t strings = table + u16(table + 4);
        for (unsigned j = 0; j < count; ++j) {
            const size_t n = table + 6 + 12 * size_t(j);
            if (u16(n) != 3 || u16(n + 4) != 0x409 || u16(n + 6) != 4) continue;
            std::string name;
            const size_t at = strings + u16(n + 10), len = u16(n + 8);
            for (size_t k = 0; k + 1 < len; k += 2) name += char(u16(at + k));  // ASCII names only
            return name;
        }
    }
    return {};
}

TEST(EmbeddedFonts, InterfaceFacesAreTheProgramsOwn) {
    const struct { const char* resource; const char* fullName; } cases[] = {
        {"FONT_TEXT", "Hanken Grotesk Regular"},
        {"FONT_HEAD", "Barlow Semi Condensed SemiBold"},
        {"FONT_BOLD", "Barlow Semi Condensed Bold"},
        {"FONT_SYMBOLS", "DejaVu Sans"},
        {"FONT_MONO", "DejaVu Sans Mono"},
    };
    for (const auto& c : cases) EXPECT_EQ(fullFontName(findResource(c.resource)), c.fullName) << c.resource;
}

class FontsTest : public ::testing::Test {
protected:
    test::EnvGuard dataDir{"ZOL_DATA_DIR"};
    void SetUp() override { dataDir.set(test::makeTempDir("zol_fonts")); }
};

TEST_F(FontsTest, FacesLoadWithSymbolsMerged) {
    test::ImGuiHarness h;
    ImGui::GetIO().Fonts->Clear();
    App app;
    loadFonts(app);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_GE(atlas->Fonts.Size, 4);
    ImFont* text = atlas->Fonts[0];
    ASSERT_NE(app.headFont, nullptr);
    ASSERT_NE(app.boldFont, nullptr);
    ASSERT_NE(app.monoFont, nullptr);
    EXPECT_NE(app.headFont, text);
    EXPECT_NE(app.boldFont, app.headFont);
    EXPECT_NE(app.monoFont, text);
    EXPECT_EQ(app.displayFont, app.headFont);
    // The text face, the symbols, the monochrome pictographs, the newer monochrome emoji and the
    // colour emoji.
    EXPECT_EQ(text->Sources.Size, 5);
    // Sharp, flat and play signs come from the merged symbol face in every interface face.
    for (ImFont* f : {text, app.headFont, app.boldFont})
        for (ImWchar c : {ImWchar(0x266F), ImWchar(0x266D), ImWchar(0x25B6), ImWchar('A'), ImWchar(0xF1)})
            EXPECT_TRUE(f->IsGlyphInFont(c)) << std::hex << int(c) << " in font " << (f == text ? "text" : f == app.headFont ? "head" : "bold");
    // A frame renders with them.
    h.frame([&] {
        ImGui::TextUnformatted("Plato A \xE2\x99\xAF \xE2\x96\xB6");
        ImGui::PushFont(app.monoFont, 0.0f);
        ImGui::TextUnformatted("00:00.0");
        ImGui::PopFont();
    });
    EXPECT_GT(h.lastVertexCount(), 0);
    // The emoji of the interface's texts are drawn with pixels, not blank (the test tube and the
    // broom among them, which only the newer faces have), at the sizes the texts use.
    h.frame([&] {
        for (float size : {11.5f, 13.0f, 16.0f}) {
            for (ImWchar c : {ImWchar(0x1F9EA), ImWchar(0x1F9F9), ImWchar(0x1F504), ImWchar(0x1F3A4), ImWchar(0x26A0)}) {
                const ImFontGlyph* g = text->GetFontBaked(size)->FindGlyphNoFallback(c);
                ASSERT_NE(g, nullptr) << std::hex << int(c);
                EXPECT_TRUE(g->Visible) << std::hex << int(c) << " at " << size;
                EXPECT_GT(g->X1 - g->X0, size * 0.25f) << std::hex << int(c) << " at " << size;
            }
        }
    });
}

TEST(StyleMetrics, ScaledSizesAndThemeDoNotCompound) {
    test::ImGuiHarness h;
    for (int round = 0; round < 2; ++round) {
        applyStyleMetrics(1.5f, 3);
        const ImGuiStyle& s = ImGui::GetStyle();
        EXPECT_EQ(s.WindowPadding.x, 15.0f);
        EXPECT_EQ(s.WindowPadding.y, 15.0f);
        EXPECT_EQ(s.FramePadding.x, 12.0f);
        EXPECT_EQ(s.FramePadding.y, 7.0f);
        EXPECT_EQ(s.ItemSpacing.x, 9.0f);
        EXPECT_EQ(s.ItemSpacing.y, 7.0f);
        EXPECT_EQ(s.ScrollbarSize, 15.0f);
        EXPECT_EQ(s.FontScaleDpi, 1.5f);
        EXPECT_EQ(s.WindowTitleAlign.x, 0.02f);
        EXPECT_EQ(ui::currentThemeIndex(), 3);
    }
    applyStyleMetrics(1.0f, 5);
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 10.0f);
    EXPECT_EQ(ImGui::GetStyle().CellPadding.y, 3.0f);
    EXPECT_EQ(ImGui::GetStyle().FontScaleDpi, 1.0f);
    EXPECT_EQ(ui::currentThemeIndex(), 5);
    // The font follows the style's scale: 16 px faces at 1.25 measure 20 px.
    applyStyleMetrics(1.25f, 5);
    h.frame([] { EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 20.0f) << ImGui::GetStyle().FontScaleDpi << " " << ImGui::GetStyle().FontSizeBase << " " << ImGui::GetStyle().FontScaleMain; });
}

} // namespace
} // namespace zol
