// The isolator's band texts and markers, and the XY pad on a real Dear ImGui context: drag and
// release with and without the MIDI touch, the trail, the rest marker and the controls column.
#include "rack/isolator_panel.h"
#include "rack/rack_panel.h"
#include "rack/xy_pad.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/rack/rack_test_app.h"

#include "audio/fx/fx_catalogue.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zol {
namespace {

using racktest::RackAppTest;

// Checks the isolator's knob-to-gain conversions as plain functions, then drives the XY pad and
// the isolator through simulated ImGui frames. The fixture repeats the pad's layout arithmetic, so
// a test can aim the pointer by pad coordinates from 0 to 1. Input queued on the harness takes
// effect when a frame is drawn, so the tests alternate input, draw and check, reading results from
// the rack's atomics and the panel view.
TEST(IsolatorTexts, BandLabelsFollowTheGainLaw) {
    struct Case { float knob; bool kill; const char* text; };
    const Case cases[] = {
        {0.5f, false, "+0.0 dB"}, {1.0f, false, "+6.0 dB"},   {0.25f, false, "-18.1 dB"},
        {0.75f, false, "+3.0 dB"}, {0.002f, false, "Corte total"}, {0.0f, false, "Corte total"},
        {0.8f, true, "Corte total"}, {0.0025f, false, "-120.0 dB"},
    };
    // The cut-off lies between 0.002, which reads as a total cut, and 0.0025, which still prints a
    // level; a kill wins over any knob position, as at 0.8.
    for (const Case& c : cases) EXPECT_EQ(isolatorBandText(c.knob, c.kill), c.text) << c.knob;
}

TEST(IsolatorTexts, MarkerPositionInvertsTheGainLaw) {
    // A round trip through both functions must return the knob, including the ends 0 and 1 and the
    // 0 dB centre at 0.5.
    for (float k : {0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 1.0f})
        EXPECT_NEAR(isolatorKnobForGain(isolatorKnobGain(k)), k, 1e-4f) << k;
    EXPECT_FLOAT_EQ(isolatorKnobForGain(-1.0f), 0.0f);
    // NaN falls back to the centre, so a bad gain cannot put the marker at an undefined position.
    EXPECT_FLOAT_EQ(isolatorKnobForGain(NAN), 0.5f);
}

class XyPadTest : public RackAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    ImVec2 a{10.0f, 10.0f};
    ImVec2 b{600.0f, 210.0f};

    void SetUp() override {
        RackAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the harness is released before the base fixture tears down.
        h.reset();
        RackAppTest::TearDown();
    }
    void draw() {
        // The trail ages by app->now, so a drawn frame must also move the clock; 60 draws make one
        // second.
        app->now += 1.0 / 60.0;
        h->frame([&] { app->drawXyPad(a, b); });
    }
    // Pad rectangle as the module lays it out at u = 1.
    ImVec4 pad() const {
        // With the default corners, S = min(200, 324.5) = 200 and the pad is 270 wide, since 10 +
        // 270 stays left of 400. When the wide form would leave less than 200 for the controls,
        // the pad turns square. This must match the module's own layout or the pointer misses.
        const float S = std::min(b.y - a.y, (b.x - a.x) * 0.55f);
        const float w = a.x + 1.35f * S > b.x - 200.0f ? S : 1.35f * S;
        return ImVec4(a.x, a.y, a.x + w, a.y + S);
    }
    ImVec2 at(float x, float y) const {
        const ImVec4 p = pad();
        // Pad y grows upward and screen y downward, hence 1 - y: at(0.25, 0.75) is pixel (77.5,
        // 60) with the default corners.
        return ImVec2(p.x + (p.z - p.x) * x, p.y + (p.w - p.y) * (1.0f - y));
    }
};

TEST_F(XyPadTest, DragWritesThePositionAndReleaseClearsTouchUnlessMidiHolds) {
    h->mouseMove(at(0.25f, 0.75f));
    draw();
    h->mouseDown();
    draw();
    draw();
    EXPECT_NEAR(rack().xyX.load(), 0.25f, 0.01f);
    EXPECT_NEAR(rack().xyY.load(), 0.75f, 0.01f);
    EXPECT_TRUE(rack().xyActive.load());
    EXPECT_TRUE(app->xyMouseHeld);
    h->mouseMove(ImVec2(-50.0f, -50.0f));  // outside: clamped to the pad's edge
    draw();
    // Above and left of the pad means x = 0 but y = 1, because y points up.
    EXPECT_FLOAT_EQ(rack().xyX.load(), 0.0f);
    EXPECT_FLOAT_EQ(rack().xyY.load(), 1.0f);
    // Three frames have been drawn with the button down, two before the move and one after it.
    EXPECT_GE(app->rackPanelView->xyTrail.size(), 3u);
    h->mouseUp();
    draw();
    EXPECT_FALSE(app->xyMouseHeld);
    EXPECT_FALSE(rack().xyActive.load());

    // The same with the MIDI touch button held: the pad stays engaged.
    h->mouseMove(at(0.5f, 0.5f));
    draw();
    h->mouseDown();
    draw();
    // Set before the release is drawn, so the frame that ends the mouse drag already sees the MIDI
    // touch.
    app->xyMidiTouch = true;
    h->mouseUp();
    draw();
    EXPECT_FALSE(app->xyMouseHeld);
    EXPECT_TRUE(rack().xyActive.load());
}

TEST_F(XyPadTest, TrailKeepsOnlyTheLastSixTenthsOfASecond) {
    h->mouseMove(at(0.5f, 0.5f));
    draw();
    h->mouseDown();
    // Two seconds of steady movement, from 0.3 to about 0.66, far longer than the trail may last.
    for (int i = 0; i < 120; ++i) {
        h->mouseMove(at(0.3f + 0.003f * float(i), 0.5f));
        draw();
    }
    h->mouseUp();
    draw();
    ASSERT_FALSE(app->rackPanelView->xyTrail.empty());
    EXPECT_LE(app->now - app->rackPanelView->xyTrail.front().time, kXyTrailSeconds + 1e-9);
    // 0.6 s at 60 frames a second spans 36 intervals, so 37 points, with one more allowed for
    // rounding.
    EXPECT_LE(app->rackPanelView->xyTrail.size(), 38u);
    // Forty frames are 0.67 s; with the button up no points are added and the last ones expire.
    for (int i = 0; i < 40; ++i) draw();
    EXPECT_TRUE(app->rackPanelView->xyTrail.empty());
}

TEST_F(XyPadTest, RestMarkerShowsWhereTheTargetsSitAndNadaRestsMidAxis) {
    rack().xyTargetX = FxTargetNone;
    rack().xyTargetY = FxTargetMacro;
    rack().macro = 0.25f;
    draw();
    // The unassigned x axis rests at 0.5 and y follows the macro at 0.25, which is pixel (145,
    // 160).
    const ImVec2 expected = at(0.5f, 0.25f);
    EXPECT_NEAR(app->rackPanelView->xyRestMarker.x, expected.x, 0.01f);
    EXPECT_NEAR(app->rackPanelView->xyRestMarker.y, expected.y, 0.01f);
    rack().xyTargetX = FxTargetIsoLow;
    rack().isoGain[0] = 1.0f;
    draw();
    // Compares x alone, so the 0.0 passed for y has no effect.
    EXPECT_NEAR(app->rackPanelView->xyRestMarker.x, at(1.0f, 0.0f).x, 0.01f);
    // The mix targets are numbered in slot order, so an offset of 2 reads slot 2; an unknown
    // target such as 40 gives the middle value.
    EXPECT_FLOAT_EQ(xyTargetValue(rack(), FxTargetMix1 + 2), rack().slots[2].mix.load());
    EXPECT_FLOAT_EQ(xyTargetValue(rack(), 40), 0.5f);
}

TEST_F(XyPadTest, ANarrowColumnHidesTheControlsButThePadStillWorks) {
    draw();
    EXPECT_TRUE(app->rackPanelView->xyControlsShown);
    b.x = a.x + 290.0f;  // a 159.5 u pad leaves 118.5 u after the 12 u gap
    draw();
    // Confirms the premise, 118.5 being under 132, so that a changed layout fails here and not in
    // the check on the hidden controls.
    ASSERT_LT(b.x - (pad().z + 12.0f), 132.0f);
    EXPECT_FALSE(app->rackPanelView->xyControlsShown);
    h->mouseMove(at(0.9f, 0.1f));
    draw();
    h->mouseDown();
    draw();
    EXPECT_NEAR(rack().xyX.load(), 0.9f, 0.01f);
    h->mouseUp();
    draw();
}

TEST_F(XyPadTest, IsolatorResetsReleaseKillsAndCrossoversGoBack) {
    rack().isoGain[1] = 0.9f;
    rack().isoKill[2] = true;
    app->resetIsolatorBands();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(rack().isoGain[size_t(i)].load(), 0.5f);
        EXPECT_FALSE(rack().isoKill[size_t(i)].load());
    }
    // The isolator module draws without touching anything.
    rack().crossLow = 90.0f;
    h->frame([&] { app->drawIsolator(a, ImVec2(700.0f, 240.0f)); });
    EXPECT_FLOAT_EQ(rack().crossLow.load(), 90.0f);
    // Proves that something was drawn; otherwise the unchanged crossover would show nothing.
    EXPECT_GT(h->lastVertexCount(), 0);
}

TEST_F(XyPadTest, TypedCrossoversAreClampedIntoTheirRanges) {
    const ImVec2 ia(10.0f, 10.0f), ib(700.0f, 240.0f);
    // 690 x 0.34 = 234.6 is clamped to 230, so the fields are centred at x = 585. The offsets
    // repeat the isolator's layout and must change with it.
    const float Wc = std::clamp((ib.x - ia.x) * 0.34f, 150.0f, 230.0f);
    const float Yk = ia.y + 30.0f;
    auto drawIso = [&] { h->frame([&] { app->drawIsolator(ia, ib); }); };
    struct Case { float y; const char* typed; std::atomic<float>* field; float expected; };
    const Case cases[] = {
        {Yk + 15.0f + 10.0f, "20", &rack().crossLow, 60.0f},
        {Yk + 59.0f + 10.0f, "99999", &rack().crossHigh, 8000.0f},
    };
    for (const Case& c : cases) {
        const ImVec2 at(ib.x - Wc / 2.0f, c.y);
        h->mouseMove(at);
        drawIso();
        // Ctrl+click turns an ImGui slider or drag field into a text box.
        h->key(ImGuiMod_Ctrl, true);
        h->mouseDown();
        drawIso();
        h->mouseUp();
        h->key(ImGuiMod_Ctrl, false);
        drawIso();
        h->key(ImGuiKey_A, true);  // select all with Ctrl+A, then type over it
        drawIso();
        h->key(ImGuiKey_A, false);
        // A Backspace needs one frame down and one up to count as a separate press; eight are
        // enough to clear the few digits shown.
        for (int i = 0; i < 8; ++i) {
            h->key(ImGuiKey_Backspace, true);
            drawIso();
            h->key(ImGuiKey_Backspace, false);
            drawIso();
        }
        ImGui::GetIO().AddInputCharactersUTF8(c.typed);
        drawIso();
        // Enter commits the text, and the stored value must then be the nearest limit: 20 becomes
        // 60 and 99999 becomes 8000.
        h->key(ImGuiKey_Enter, true);
        drawIso();
        h->key(ImGuiKey_Enter, false);
        drawIso();
        EXPECT_FLOAT_EQ(c.field->load(), c.expected) << c.typed;
    }
}

} // namespace
} // namespace zol
