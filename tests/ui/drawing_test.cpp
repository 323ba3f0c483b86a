// What the widgets draw, read back from the draw list's vertex colours and positions: glow
// rings by theme, knob arcs, the crossfader's fill, meter peaks, glow frames, icon contrast.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/faders.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/meters.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/theme.h"

namespace {

using namespace zol::ui;

// Runs single widgets through a test ImGui frame and checks what they add to the window's draw
// list. capture() notes how long the vertex and command buffers are, calls the drawing code and
// copies what was appended into a Drawn, whose colours the tests then look up. Colours must match
// exactly, alpha included, so the alpha tells a ring, a text line or a fill apart from other
// shapes of the same hue. applyTheme() changes the shared palette, so it comes before both the
// capture and the expectations read from the palette.
struct Drawn {
    std::set<Color> colors;
    std::vector<ImDrawVert> vertices;
    int commands = 0;
    bool has(Color c) const { return colors.count(c) != 0; }
};

// The callback must draw into the current window's list; anything sent to another draw list is not
// recorded. Widgets such as button() find the list themselves, so their callbacks ignore the
// argument.
Drawn capture(zol::test::ImGuiHarness& h, const std::function<void(ImDrawList*)>& draw) {
    Drawn d;
    h.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Whatever the window has already drawn lies below these sizes and is left out, so a
        // colour found later comes from the callback.
        const int start = dl->VtxBuffer.Size;
        const int cmds = dl->CmdBuffer.Size;
        draw(dl);
        for (int i = start; i < dl->VtxBuffer.Size; ++i) {
            d.colors.insert(dl->VtxBuffer[i].col);
            d.vertices.push_back(dl->VtxBuffer[i]);
        }
        // Only the growth counts: 0 means the drawing was batched into a command that was already
        // open.
        d.commands = dl->CmdBuffer.Size - cmds;
    });
    return d;
}

TEST(Drawing, OnButtonHasAGlowRingOnlyInGlowingThemes) {
    zol::test::ImGuiHarness h;
    const Color accent = 0xFF3366CCu;
    auto onButton = [&](bool enabled) {
        // enabled is copied because the returned lambda outlives the parameter; accent lives until
        // the end of the test.
        return [&, enabled](ImDrawList*) { button("Play##glow", accent, true, ImVec2(80, 30), enabled); };
    };
    applyTheme(6);  // glow 0.5: ring alpha trunc(60 x 0.5) = 30
    EXPECT_TRUE(capture(h, onButton(true)).has(withAlpha(accent, 30)));
    EXPECT_TRUE(capture(h, onButton(false)).has(withAlpha(accent, 12)));  // 60 x 0.4 x 0.5
    applyTheme(2);  // glow 0.35
    EXPECT_TRUE(capture(h, onButton(true)).has(withAlpha(accent, 21)));
    applyTheme(9);  // glow 0.3: not above 0.3, no ring
    // 18 is 60 x 0.3, the alpha a ring would have if the threshold let 0.3 through.
    EXPECT_FALSE(capture(h, onButton(true)).has(withAlpha(accent, 18)));
    applyTheme(5);
    const Drawn off = capture(h, [&](ImDrawList*) { button("Off##glow", accent, false, ImVec2(80, 30), false); });
    EXPECT_TRUE(off.has(withAlpha(palette.frameBg, 140)));
    EXPECT_FALSE(off.has(palette.border));  // a disabled off button has no outline
}

TEST(Drawing, ButtonTextLinesAreCentredAndShrunkToFit) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    // The two alphas mark the first and second text line, which lets textBox measure them
    // separately.
    const Color first = withAlpha(palette.text, 235), second = withAlpha(palette.text, 190);
    auto textBox = [&](const Drawn& d, Color c) {
        // Starts inside out so the first matching vertex sets both corners. With no match it stays
        // that way, so the two-line case asserts that both colours are present before measuring.
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        for (const ImDrawVert& v : d.vertices) {
            if (v.col != c) continue;
            lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
            hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
        }
        return std::make_pair(lo, hi);
    };
    const Drawn two = capture(h, [&](ImDrawList*) {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        button("Cargar\nplato##two", palette.accent, false, ImVec2(120, 60));
    });
    ASSERT_TRUE(two.has(first));
    ASSERT_TRUE(two.has(second));
    const auto [a0, a1] = textBox(two, first);
    const auto [b0, b1] = textBox(two, second);
    EXPECT_NEAR((a0.x + a1.x) / 2, 160.0f, 1.5f);  // each line centred on the button
    EXPECT_NEAR((b0.x + b1.x) / 2, 160.0f, 1.5f);
    EXPECT_GT(b0.y, a1.y - 2.0f);                   // the second line below the first
    EXPECT_LT(b1.y - b0.y, a1.y - a0.y);            // and smaller

    const Drawn wide = capture(h, [&](ImDrawList*) {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        button("Una etiqueta mucho mas ancha que el boton##w", palette.accent, false, ImVec2(60, 30));
    });
    const auto [w0, w1] = textBox(wide, first);
    // The button spans x 100 to 160, so the text must stay within 103 to 157: a margin of 4 less a
    // tolerance of 1.
    EXPECT_GE(w0.x, 100.0f + 4.0f - 1.0f);  // within width - 8u, centred: 4u each side
    EXPECT_LE(w1.x, 160.0f - 4.0f + 1.0f);
}

TEST(Drawing, BipolarKnobDrawsNoValueArcAtItsDefault) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    const Color c = 0xFF00FF00u;
    float atDefault = 0.0f, atMax = 1.0f;
    EXPECT_FALSE(capture(h, [&](ImDrawList*) { knob("##b1", nullptr, &atDefault, -1, 1, 0, true, 30, c); }).has(c));
    EXPECT_TRUE(capture(h, [&](ImDrawList*) { knob("##b2", nullptr, &atMax, -1, 1, 0, true, 30, c); }).has(c));
    // A unipolar arc grows from the minimum, not from the default: the value 0 is away from the
    // default 0.5 and still no arc is drawn.
    float unipolarMin = 0.0f;
    EXPECT_FALSE(capture(h, [&](ImDrawList*) { knob("##b3", "NIVEL", &unipolarMin, 0, 1, 0.5f, false, 30, c); }).has(c));
}

TEST(Drawing, CrossfaderFillFollowsTheSide) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    const Color a = 0xFF0000FFu, b = 0xFFFF0000u;
    auto draw = [&](float value) {
        return capture(h, [&, value](ImDrawList*) {
            // The captured value is const inside the lambda and crossfader takes a pointer to a
            // mutable float, so it gets a local copy.
            float v = value;
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            crossfader("##xf", &v, ImVec2(200, 40), a, b);
        });
    };
    const Drawn centred = draw(0.5f), left = draw(0.2f), right = draw(0.9f);
    EXPECT_FALSE(centred.has(withAlpha(a, 200)));
    EXPECT_FALSE(centred.has(withAlpha(b, 200)));
    EXPECT_TRUE(left.has(withAlpha(a, 200)));
    EXPECT_FALSE(left.has(withAlpha(b, 200)));
    EXPECT_TRUE(right.has(withAlpha(b, 200)));
}

TEST(Drawing, MeterPeakAboveFullScaleSitsAtTheTopInDanger) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    const ImVec2 min(100, 100), max(120, 200);
    // Only one peak is raised and the clip flag is off, so the danger colour comes from the peak
    // bar and not from the lamp above it.
    const Drawn loud = capture(h, [&](ImDrawList* dl) { stereoMeter(dl, min, max, 0.0f, 0.0f, 1.5f, 0.0f, false); });
    EXPECT_TRUE(loud.has(palette.danger));
    float topmost = 1e9f;
    for (const ImDrawVert& v : loud.vertices) {
        if (v.col == palette.danger) topmost = std::min(topmost, v.pos.y);
    }
    const float areaTop = min.y + stereoMeterLampHeight(1.0f) + 2.0f;
    EXPECT_NEAR(topmost, areaTop - 1.0f, 1.01f);  // the bar starts u above the area's top
    const Drawn silent = capture(h, [&](ImDrawList* dl) { stereoMeter(dl, min, max, 0.0f, 0.0f, 0.0f, 0.0f, false); });
    EXPECT_FALSE(silent.has(palette.danger));
    EXPECT_FALSE(silent.has(palette.text));
    EXPECT_FALSE(silent.has(palette.good));  // every segment dim
    const Drawn clip = capture(h, [&](ImDrawList* dl) { stereoMeter(dl, min, max, 0.0f, 0.0f, 0.0f, 0.0f, true); });
    // Levels and peaks are zero here, which leaves the clip lamp as the source of the colour.
    EXPECT_TRUE(clip.has(palette.danger));
}

TEST(Drawing, GlowFrameRingsByThemeGlow) {
    zol::test::ImGuiHarness h;
    const Color c = 0xFF20A0F0u;
    auto frame = [&](ImDrawList* dl) {
        drawGlowFrame(dl, ImVec2(100, 100), ImVec2(300, 200), c, 8, 1.0f, 0xFF101010u);
    };
    applyTheme(6);  // glow 0.5: rings at alpha 5, 10, 19; outline alpha 170
    const Drawn glowing = capture(h, frame);
    for (int a : {5, 10, 19, 170}) EXPECT_TRUE(glowing.has(withAlpha(c, a))) << a;
    applyTheme(0);  // glow 0.15: an ordinary panel
    const Drawn flat = capture(h, frame);
    EXPECT_TRUE(flat.has(lerpColor(palette.border, c, 0.22f)));
    EXPECT_FALSE(flat.has(withAlpha(c, 5)));
}

TEST(Drawing, PanelWithoutRadiusIsSquareAndShortPanelsHaveNoSheen) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    const Drawn tall = capture(h, [&](ImDrawList* dl) {
        drawPanel(dl, ImVec2(100, 100), ImVec2(300, 200), 0.0f, 0xFF202020u, 0xFF404040u);
    });
    EXPECT_TRUE(tall.has(0x07FFFFFFu));
    // Square corners: the fill is one quad of 4 vertices plus its anti-aliased fringe.
    int fillVertices = 0;
    for (const ImDrawVert& v : tall.vertices) fillVertices += v.col == 0xFF202020u ? 1 : 0;
    // The fringe's outer vertices have alpha 0 and do not equal the fill colour, so four remain;
    // rounded corners would add more.
    EXPECT_EQ(fillVertices, 4);
    const Drawn low = capture(h, [&](ImDrawList* dl) {
        drawPanel(dl, ImVec2(100, 100), ImVec2(300, 124), 100.0f, 0xFF202020u, 0xFF404040u);
    });
    // The sheen is white at alpha 7. This panel is 24 high against 100 for the one above, too low
    // to get it.
    EXPECT_FALSE(low.has(0x07FFFFFFu));
}

TEST(Drawing, SelectedIconButtonOnALightAccentDrawsADarkIcon) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    const Color light = 0xFFE0F8FFu;
    const Drawn d = capture(h, [&](ImDrawList*) { iconButton("##sel", Icon::Play, ImVec2(40, 40), light, true); });
    // On an accent this light the icon needs a dark colour to stand out from the accent background
    // drawn at alpha 235.
    EXPECT_TRUE(d.has(0xFF120C08u));
    EXPECT_TRUE(d.has(withAlpha(light, 235)));
    const Drawn disabled =
        capture(h, [&](ImDrawList*) { iconButton("##dis", Icon::Play, ImVec2(40, 40), light, false, false); });
    EXPECT_TRUE(disabled.has(withAlpha(palette.textDim, 120)));
    EXPECT_FALSE(disabled.has(palette.frameBg));  // no background
}

TEST(Drawing, CoverPlaceholderClipsOnlyWithRoundedCorners) {
    zol::test::ImGuiHarness h;
    applyTheme(5);
    const Drawn rounded = capture(h, [&](ImDrawList* dl) {
        drawCoverPlaceholder(dl, ImVec2(100, 100), ImVec2(200, 200), "Tema", 8.0f);
    });
    const Drawn square = capture(h, [&](ImDrawList* dl) {
        drawCoverPlaceholder(dl, ImVec2(100, 100), ImVec2(200, 200), "Tema", 0.0f);
    });
    EXPECT_GT(rounded.commands, 0);  // the clip rectangle splits the draw commands
    // Square corners need no clip, so the placeholder stays in the current draw command.
    EXPECT_EQ(square.commands, 0);
    // The fill colour derives from the title, so the expectation must use the same one as the
    // drawing.
    EXPECT_TRUE(square.has(withAlpha(coverPlaceholderColor("Tema"), 230)));
}

}  // namespace
