// Knob, faders and crossfader driven with injected mouse, wheel and Shift on a real context.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/faders.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/theme.h"

namespace {

using zol::test::ImGuiHarness;

constexpr ImVec2 kAt(100.0f, 100.0f);

struct KnobScene {
    float value = 0.0f;
    float minimum = 0.0f, maximum = 1.0f, def = 0.5f;
    bool changed = false;
    float scrollY = 0.0f;
    void draw() {
        ImGui::SetCursorScreenPos(kAt);
        changed = zol::ui::knob("##k", nullptr, &value, minimum, maximum, def, false, 30.0f, 0xFF00FF00u);
        ImGui::Dummy(ImVec2(10.0f, 3000.0f));  // makes the window scrollable
        scrollY = ImGui::GetScrollY();
    }
};

// Knob of radius 30 at (100, 100): its centre is at (130, 130).
const ImVec2 kKnobCentre(130.0f, 130.0f);

TEST(Knob, DragUpByHundredPixelsMovesSixTenthsOrWithShiftTwelveHundredths) {
    struct Case { bool shift; float start; float expected; };
    for (const Case c : {Case{false, 0.0f, 0.6f}, Case{true, 0.2f, 0.32f}, Case{false, 0.7f, 1.0f}}) {
        ImGuiHarness h;
        zol::ui::applyTheme(5);
        KnobScene s;
        s.value = c.start;
        auto draw = [&] { s.draw(); };
        h.mouseMove(kKnobCentre);
        h.frames(2, draw);
        if (c.shift) {
            h.shift(true);
            h.frame(draw);
        }
        h.mouseDown();
        h.frame(draw);
        h.mouseMove(ImVec2(kKnobCentre.x, kKnobCentre.y - 100.0f));
        h.frame(draw);
        EXPECT_TRUE(s.changed);
        h.mouseUp();
        h.frame(draw);
        EXPECT_NEAR(s.value, c.expected, 1e-4f) << "shift " << c.shift << " start " << c.start;
    }
}

TEST(Knob, WheelStepsThreePercentOrHalfWithShiftAndNeverScrollsTheWindow) {
    ImGuiHarness h;
    zol::ui::applyTheme(5);
    KnobScene s;
    s.minimum = -10.0f;
    s.maximum = 10.0f;
    s.value = 0.0f;
    auto draw = [&] { s.draw(); };
    h.mouseMove(kKnobCentre);
    h.frames(2, draw);
    // A notch down would scroll the window down (it is at the top, so up could not show it).
    h.wheel(-1.0f);
    h.frame(draw);
    EXPECT_TRUE(s.changed);
    EXPECT_NEAR(s.value, -0.6f, 1e-4f);  // 3 % of a range of 20
    h.frame(draw);
    h.shift(true);
    h.frame(draw);
    h.wheel(1.0f);
    h.frame(draw);
    EXPECT_NEAR(s.value, -0.5f, 1e-4f);  // 0.5 % of 20
    h.shift(false);
    h.frames(3, draw);
    EXPECT_EQ(s.scrollY, 0.0f);

    // Away from any control the same wheel scrolls the window: the claim above is what held it.
    h.mouseMove(ImVec2(600.0f, 400.0f));
    h.frames(2, draw);
    h.wheel(-1.0f);
    h.frames(2, draw);
    EXPECT_GT(s.scrollY, 0.0f);
    EXPECT_NEAR(s.value, -0.5f, 1e-4f);
}

void doubleClick(ImGuiHarness& h, const std::function<void()>& draw, ImVec2 at) {
    h.mouseMove(at);
    h.frames(2, draw);
    h.mouseDown();
    h.frame(draw);
    h.mouseUp();
    h.frame(draw);
    h.mouseDown();
    h.frame(draw);
    h.mouseUp();
    h.frame(draw);
}

TEST(Knob, DoubleClickResetsToTheDefault) {
    ImGuiHarness h;
    KnobScene s;
    s.value = 0.9f;
    s.def = 0.25f;
    doubleClick(h, [&] { s.draw(); }, kKnobCentre);
    EXPECT_FLOAT_EQ(s.value, 0.25f);
}

struct FaderScene {
    float value = 0.0f;
    bool inverted = false;
    bool changed = false;
    void draw() {
        ImGui::SetCursorScreenPos(kAt);
        changed = zol::ui::verticalFader("##pitch", &value, -8.0f, 8.0f, 0.0f, ImVec2(40.0f, 200.0f), 0xFF0000FFu,
                                         inverted);
    }
};

// Fader 40 x 200 at (100, 100), u = 1: cap height 18, travel 182; at 0 the cap spans y 191..209.
TEST(VerticalFader, PressAwayFromTheCapJumpsItsCentreUnderThePointer) {
    ImGuiHarness h;
    FaderScene s;
    auto draw = [&] { s.draw(); };
    h.mouseMove(ImVec2(120.0f, 120.0f));
    h.frames(2, draw);
    h.mouseDown();
    h.frame(draw);
    EXPECT_TRUE(s.changed);
    const float ratio = (120.0f - 100.0f - 9.0f) / 182.0f;
    EXPECT_NEAR(s.value, -8.0f + (1.0f - ratio) * 16.0f, 1e-3f);
    h.mouseUp();
    h.frame(draw);
}

TEST(VerticalFader, ShiftPressDoesNotJumpAndGrabbingTheCapDragsRelatively) {
    {
        ImGuiHarness h;
        FaderScene s;
        auto draw = [&] { s.draw(); };
        h.mouseMove(ImVec2(120.0f, 120.0f));
        h.shift(true);
        h.frames(2, draw);
        h.mouseDown();
        h.frame(draw);
        EXPECT_FLOAT_EQ(s.value, 0.0f);
        h.mouseUp();
        h.frame(draw);
    }
    {
        ImGuiHarness h;
        FaderScene s;
        auto draw = [&] { s.draw(); };
        h.mouseMove(ImVec2(120.0f, 196.0f));  // on the cap, 4 px above its centre
        h.frames(2, draw);
        h.mouseDown();
        h.frame(draw);
        EXPECT_FLOAT_EQ(s.value, 0.0f);
        EXPECT_FALSE(s.changed);
        h.mouseMove(ImVec2(120.0f, 216.0f));  // 20 px down
        h.frame(draw);
        EXPECT_NEAR(s.value, -20.0f / 182.0f * 16.0f, 1e-3f);
        h.mouseUp();
        h.frame(draw);
    }
}

TEST(VerticalFader, InvertedHasTheMinimumAtTheTopAndDraggingDownIncreases) {
    ImGuiHarness h;
    FaderScene s;
    s.inverted = true;
    auto draw = [&] { s.draw(); };
    h.mouseMove(ImVec2(120.0f, 105.0f));  // near the top, away from the centred cap
    h.frames(2, draw);
    h.mouseDown();
    h.frame(draw);
    EXPECT_NEAR(s.value, -8.0f, 1e-3f);  // ratio clamps to 0: the minimum
    h.mouseMove(ImVec2(120.0f, 135.0f));
    h.frame(draw);
    EXPECT_NEAR(s.value, -8.0f + 30.0f / 182.0f * 16.0f, 1e-3f);
    h.mouseUp();
    h.frame(draw);
}

TEST(VerticalFader, DoubleClickResetsAndWheelStepsTwoPercent) {
    ImGuiHarness h;
    FaderScene s;
    s.value = 5.0f;
    auto draw = [&] { s.draw(); };
    // Cap at 5: top = 100 + (1 - 13/16) * 182 = 134.1; press on it so the first click does not jump.
    doubleClick(h, draw, ImVec2(120.0f, 143.0f));
    EXPECT_FLOAT_EQ(s.value, 0.0f);
    h.mouseMove(ImVec2(120.0f, 120.0f));
    h.frames(2, draw);
    h.wheel(1.0f);
    h.frame(draw);
    EXPECT_NEAR(s.value, 0.32f, 1e-4f);
}

struct ChannelScene {
    float value = 1.0f;
    void draw() {
        ImGui::SetCursorScreenPos(kAt);
        zol::ui::channelFader("##vol", &value, 1.0f, ImVec2(50.0f, 250.0f), 0xFF00FFFFu, true);
    }
};

TEST(ChannelFader, MarksFollowTheSquareLawAndAPressJumps) {
    EXPECT_FLOAT_EQ(zol::ui::channelFaderMarkPosition(0.0f), 1.0f);
    EXPECT_NEAR(zol::ui::channelFaderMarkPosition(-6.0f), 0.708f, 1e-3f);
    EXPECT_NEAR(zol::ui::channelFaderMarkPosition(-20.0f), std::sqrt(0.1f), 1e-4f);

    ImGuiHarness h;
    ChannelScene s;
    auto draw = [&] { s.draw(); };
    // cap height min(22, max(14, 30)) = 22, travel 228; at 1 the cap is at the top (100..122).
    h.mouseMove(ImVec2(118.0f, 300.0f));
    h.frames(2, draw);
    h.mouseDown();
    h.frame(draw);
    EXPECT_NEAR(s.value, 1.0f - (300.0f - 100.0f - 11.0f) / 228.0f, 1e-4f);
    h.mouseUp();
    h.frame(draw);
}

struct CrossScene {
    float value = 0.5f;
    void draw() {
        ImGui::SetCursorScreenPos(kAt);
        zol::ui::crossfader("##xf", &value, ImVec2(200.0f, 40.0f), 0xFF0000FFu, 0xFFFF0000u);
    }
};

// Crossfader 200 x 40 at (100, 100): cap width 20, travel 180; centred cap spans x 190..210.
TEST(Crossfader, JumpDragAndDoubleClickCentres) {
    ImGuiHarness h;
    CrossScene s;
    auto draw = [&] { s.draw(); };
    h.mouseMove(ImVec2(120.0f, 120.0f));
    h.frames(2, draw);
    h.mouseDown();
    h.frame(draw);
    EXPECT_NEAR(s.value, (120.0f - 100.0f - 10.0f) / 180.0f, 1e-4f);
    h.mouseMove(ImVec2(156.0f, 120.0f));
    h.frame(draw);
    EXPECT_NEAR(s.value, 10.0f / 180.0f + 36.0f / 180.0f, 1e-4f);
    h.mouseUp();
    h.frame(draw);

    // The cap is now under x = 156: a double click there centres the crossfader.
    doubleClick(h, draw, ImVec2(156.0f, 120.0f));
    EXPECT_FLOAT_EQ(s.value, 0.5f);

    h.shift(true);
    h.mouseMove(ImVec2(280.0f, 120.0f));
    h.frames(2, draw);
    h.mouseDown();
    h.frame(draw);  // jumps even with Shift
    EXPECT_NEAR(s.value, (280.0f - 100.0f - 10.0f) / 180.0f, 1e-4f);
    h.mouseMove(ImVec2(270.0f, 120.0f));
    h.frame(draw);
    EXPECT_NEAR(s.value, 170.0f / 180.0f - 0.2f * 10.0f / 180.0f, 1e-4f);
    h.mouseUp();
    h.frame(draw);
}

TEST(HorizontalFader, JumpsAlsoWithShiftAndClampsTheDrag) {
    ImGuiHarness h;
    float value = 0.0f;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(kAt);
        zol::ui::horizontalFader("##stem", &value, 0.0f, 2.0f, 1.0f, ImVec2(160.0f, 24.0f), 0xFF00FF00u);
    };
    // cap width min(16, 16) = 16, travel 144
    h.shift(true);
    h.mouseMove(ImVec2(200.0f, 110.0f));
    h.frames(2, draw);
    h.mouseDown();
    h.frame(draw);
    EXPECT_NEAR(value, (200.0f - 100.0f - 8.0f) / 144.0f * 2.0f, 1e-4f);
    h.mouseMove(ImVec2(900.0f, 110.0f));
    h.frame(draw);
    EXPECT_LE(value, 2.0f);
    h.mouseUp();
    h.frame(draw);
}

}  // namespace
