// The sliders' value text over the grab: in every theme the grab sits where Dear ImGui draws it,
// the glyphs over it are in a colour that reads on it and the rest in the text colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"

namespace {

using namespace zol::ui;

// Relative luminance as WCAG defines it: each sRGB channel is made linear before weighting. Red
// sits in the lowest byte, hence the shifts. The weights add up to 1, so white gives 1 and black
// 0.
float luminance(Color c) {
    auto channel = [](unsigned v) {
        const float s = float(v) / 255.0f;
        return s <= 0.03928f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * channel(c & 0xFF) + 0.7152f * channel((c >> 8) & 0xFF) + 0.0722f * channel((c >> 16) & 0xFF);
}

// The WCAG contrast ratio. Taking the larger luminance as numerator makes the argument order
// irrelevant, and 0.05 keeps the divisor above zero. White on black gives 1.05 / 0.05 = 21.
float contrast(Color a, Color b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

struct Drawn {
    // The bounds start inside out, so the first matching vertex sets both corners. If none matches
    // they stay at 1e9 and the position checks fail.
    ImVec2 grabMin{1e9f, 1e9f}, grabMax{-1e9f, -1e9f};  // bounds of the grab-coloured vertices
    int glyphsOverGrab = 0, glyphsElsewhere = 0;
    // Starts above the highest possible ratio, 21, so a slider with no glyph over its grab passes
    // the contrast check.
    float overGrabContrast = 100.0f;  // the least contrast of a glyph in the grab's clip
    float wantMinX = 0, wantMaxX = 0;  // sliderGrabRect's answer
};

TEST(ValueSlider, TextOverTheGrabReadsInEveryTheme) {
    zol::test::ImGuiHarness h;
    for (int theme = 0; theme < themeCount(); ++theme) {
        for (const float value : {0.5f, 0.02f, 0.98f}) {
            applyTheme(theme);
            float v = value;
            ImVec2 frameMin, frameMax;
            Drawn d;
            h.frame([&] {
                ImGui::SetCursorScreenPos(ImVec2(20, 20));
                ImGui::SetNextItemWidth(120.0f);
                valueSliderFloat("##v", &v, 0.0f, 1.0f, "PAD %.2f");
                // The item rectangle belongs to the last submitted item, so it is read right after
                // the slider.
                frameMin = ImGui::GetItemRectMin();
                frameMax = ImGui::GetItemRectMax();
                const Color grab = ImGui::GetColorU32(ImGuiCol_SliderGrab);
                const Color text = ImGui::GetColorU32(ImGuiCol_Text);
                ImVec2 wantMin, wantMax;
                sliderGrabRect(frameMin, frameMax, value, 0, &wantMin, &wantMax);
                d.wantMinX = wantMin.x;
                d.wantMaxX = wantMax.x;
                ImDrawList* dl = ImGui::GetWindowDrawList();
                const ImVec2 white = dl->_Data->TexUvWhitePixel;
                // Solid shapes use the atlas's white pixel, glyphs use other texture coordinates.
                // Testing both colour and coordinates keeps text of the same colour out of the
                // grab's bounds.
                for (const ImDrawVert& q : dl->VtxBuffer) {
                    if (q.col != grab || q.uv.x != white.x || q.uv.y != white.y) continue;
                    d.grabMin = ImVec2(std::min(d.grabMin.x, q.pos.x), std::min(d.grabMin.y, q.pos.y));
                    d.grabMax = ImVec2(std::max(d.grabMax.x, q.pos.x), std::max(d.grabMax.y, q.pos.y));
                }
                // Draw commands use consecutive runs of the index buffer, so the running sum of
                // ElemCount gives each command's start.
                unsigned offset = 0;
                for (const ImDrawCmd& cmd : dl->CmdBuffer) {
                    const bool clippedToGrab = std::fabs(cmd.ClipRect.x - wantMin.x) < 0.5f &&
                                               std::fabs(cmd.ClipRect.z - wantMax.x) < 0.5f;
                    // Steps by triangle and lets its first vertex speak for it. A glyph is two
                    // triangles, so the counters hold twice the number of glyphs, and "more than
                    // 4" below means at least three glyphs.
                    for (unsigned i = offset; i < offset + cmd.ElemCount; i += 3) {
                        const ImDrawVert& q = dl->VtxBuffer[dl->IdxBuffer[int(i)]];
                        const bool glyph = q.uv.x != white.x || q.uv.y != white.y;
                        if (!glyph || (q.col >> 24) == 0) continue;
                        if (clippedToGrab) {
                            ++d.glyphsOverGrab;
                            d.overGrabContrast = std::min(d.overGrabContrast, contrast(q.col, grab));
                        } else if (q.col == text) {
                            ++d.glyphsElsewhere;
                        }
                    }
                    offset += cmd.ElemCount;
                }
            });
            SCOPED_TRACE(testing::Message() << "theme " << theme << " value " << value);
            EXPECT_NEAR(d.grabMin.x, d.wantMinX, 1.0f);
            EXPECT_NEAR(d.grabMax.x, d.wantMaxX, 1.0f);
            EXPECT_GT(d.glyphsElsewhere, 4);
            // Near either end the grab may lie clear of the text, so glyphs over it are required
            // just for the middle value.
            if (value == 0.5f) EXPECT_GT(d.glyphsOverGrab, 0);
            EXPECT_GE(d.overGrabContrast, 3.0f);
        }
    }
}

}  // namespace
