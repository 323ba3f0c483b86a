// The pads panel on a real Dear ImGui context: presses only with a sample, one release per press
// also when the pointer leaves the pad or the ring is full, the mode shown for damaged values, the
// side column's width and rows, the pad menu, and drops of tracks.
#include "tests/ui/instruments/panel_test_app.h"

#include "decks/one_shots.h"
#include "ui/browser/track_drag.h"
#include "ui/instruments/instrument_rules.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

using Events = std::vector<std::pair<int, int>>;

// Fixture whose panel callback draws the pads. Its helpers give click points computed from the
// current min and max, so a test can resize the panel and they follow from the next draw on.
class PadsPanelTest : public paneltest::PanelAppTest {
protected:
    void SetUp() override {
        PanelAppTest::SetUp();
        panel = [this](const ImVec2& a, const ImVec2& b) { app->drawPads(a, b); };
    }
    // Pad centres for the panel 10..900 x 10..250 at u = 1: side column 240 wide at x 660, pads
    // 80 x 120.
    ImVec2 pad(int h) const { return ImVec2(min.x + 80.0f * float(h % 8) + 40.0f, min.y + 120.0f * float(h / 8) + 60.0f); }
    // Left edge of the side column. It asks the panel's own width rule, so the helpers built on it
    // stay right at widths where the column shrinks.
    float x0() const { return max.x - padSideColumnWidth(max.x - min.x, 1.0f); }
    // Centre of the button that fills the right 40 % of its row. With a column 240 wide at x 660:
    // 660 + 144 + 1 + 93 / 2 = 851.5.
    ImVec2 stopButton() const {
        const float C = max.x - x0();
        return ImVec2(x0() + 0.6f * C + 1.0f + (0.4f * C - 3.0f) / 2.0f, min.y + 87.0f);
    }
    ImVec2 clockButton() const { return ImVec2(x0() + 40.0f, min.y + 117.0f); }
    // The closing padEvents() empties the ring, so the next call returns only what the test itself
    // caused.
    void withSample(int h) {
        app->setPadSample(h, renderOneShot(OneShotImpact, kOneShotRate), "Golpe", L"", OneShotImpact);
        padEvents();
    }
};

TEST(PadsPanelRules, ModesShownAsTheNearestAndTheSideColumnWidth) {
    // Stored modes outside 0..2 are shown clamped: 5 as LOOP, -1 as DISPARO.
    struct Mode { int32_t stored, shown; const char* label; } modes[] = {
        {0, 0, "DISPARO"}, {1, 1, "MANTENER"}, {2, 2, "LOOP"}, {5, 2, "LOOP"}, {-1, 0, "DISPARO"}};
    for (const Mode& m : modes) {
        EXPECT_EQ(shownPadMode(m.stored), m.shown) << m.stored;
        EXPECT_STREQ(padModeLabel(m.stored), m.label) << m.stored;
    }
    // The expected widths are 32 % of the panel held within 170..240: 600 gives 192, 530 would
    // give 169.6 and stays at 170, 1200 stops at 240.
    struct Width { float panel, column; } widths[] = {{400.0f, 170.0f}, {530.0f, 170.0f}, {600.0f, 192.0f},
                                                      {750.0f, 240.0f}, {1200.0f, 240.0f}};
    for (const Width& w : widths) EXPECT_FLOAT_EQ(padSideColumnWidth(w.panel, 1.0f), w.column) << w.panel;
    // The limits scale too: 32 % of 600 is still 192, below the doubled minimum of 170 * 2.
    EXPECT_FLOAT_EQ(padSideColumnWidth(600.0f, 2.0f), 340.0f);  // follows the unit
}

TEST_F(PadsPanelTest, AnEmptyPadIsSelectedButSendsNothing) {
    draw();
    click(pad(3));
    EXPECT_EQ(app->selectedPad, 3);
    EXPECT_TRUE(padEvents().empty());
    EXPECT_FALSE(app->padHeld[3]);
}

TEST_F(PadsPanelTest, LeavingAHeldPadSendsOneRelease) {
    withSample(0);
    draw();
    // The pointer gets a frame over the pad before the button goes down, so the press finds it
    // already hovered.
    h->mouseMove(pad(0));
    draw();
    h->mouseDown();
    draw();
    EXPECT_EQ(padEvents(), (Events{{PadOpPress, 0}}));
    EXPECT_TRUE(app->padHeld[0]);
    h->mouseMove(pad(5));  // dragged away while held: still pressed
    draw();
    // Two frames on each side of the mouse-up: the first event list must stay empty and the second
    // must hold one release, not one per frame.
    draw();
    EXPECT_TRUE(padEvents().empty());
    h->mouseUp();
    draw();
    draw();
    EXPECT_EQ(padEvents(), (Events{{PadOpRelease, 0}}));
    EXPECT_FALSE(app->padHeld[0]);
}

TEST_F(PadsPanelTest, AReleaseTheFullRingRefusedIsSentOnceThereIsRoom) {
    s().padMode[1].exchange(PadHold);
    withSample(1);
    draw();
    h->mouseMove(pad(1));
    draw();
    h->mouseDown();
    draw();
    ASSERT_EQ(padEvents(), (Events{{PadOpPress, 1}}));
    // Code 0 is not a pad command, so padEvents() takes the filler out of the ring without
    // reporting it.
    AudioCommand filler;
    filler.code = 0;
    int pushed = 0;
    while (app->engine.commands.push(filler)) ++pushed;
    ASSERT_GT(pushed, 0);
    h->mouseUp();
    draw();
    draw();
    // Both checks come before padEvents(), which makes room. The pad stays marked as held while
    // its release is refused, and that mark lets the later draw send it.
    EXPECT_TRUE(app->padHeld[1]);  // still due
    EXPECT_TRUE(app->status.warning);
    EXPECT_TRUE(padEvents().empty());  // drains the filler: room again
    draw();
    EXPECT_FALSE(app->padHeld[1]);
    EXPECT_EQ(padEvents(), (Events{{PadOpRelease, 1}}));
}

TEST_F(PadsPanelTest, AHiddenFrameReleasesHeldPads) {
    withSample(2);
    draw();
    h->mouseMove(pad(2));
    draw();
    h->mouseDown();
    draw();
    ASSERT_EQ(padEvents(), (Events{{PadOpPress, 2}}));
    // Called in place of a draw with the button still down, so the release can come neither from a
    // mouse-up nor from the panel's drawing.
    app->updateHidden();
    EXPECT_FALSE(app->padHeld[2]);
    EXPECT_EQ(padEvents(), (Events{{PadOpRelease, 2}}));
}

// The widths fall on both sides of the column's limits: 32 % of 500 is 160, raised to 170, and 32
// % of 800 is 256, cut to 240.
TEST_F(PadsPanelTest, SideColumnModeSelectorAtMinimumAndMaximumWidths) {
    for (float width : {500.0f, 800.0f}) {
        max.x = min.x + width;
        app->selectedPad = 4;
        s().padMode[4].exchange(5);  // shown as LOOP: clicking LOOP changes nothing
        const float C = width < 531.0f ? 170.0f : 240.0f;
        ASSERT_FLOAT_EQ(max.x - x0(), C);
        draw();
        // Three equal segments, so their centres lie at 1/6, 1/2 and 5/6 of the column. Clicking
        // the one already shown leaves the stored 5 as it is instead of rewriting it as 2.
        click(ImVec2(x0() + C * 5.0f / 6.0f, min.y + 31.0f));
        EXPECT_EQ(s().padMode[4].load(), 5) << width;
        click(ImVec2(x0() + C / 2.0f, min.y + 31.0f));
        EXPECT_EQ(s().padMode[4].load(), PadHold) << width;
    }
}

TEST_F(PadsPanelTest, AShortPanelLeavesOutTheLoopsStopRowAndTheClock) {
    max.y = min.y + 96.0f;
    draw();
    // At y 87 the point is still inside the 96 high panel, so the empty list means the row was not
    // drawn, not that the click missed the panel.
    click(stopButton());
    EXPECT_TRUE(padEvents().empty());
    max.y = min.y + 120.0f;  // room for the row, not for the clock
    draw();
    click(stopButton());
    EXPECT_EQ(padEvents(), (Events{{PadOpStopAll, 0}}));
    // The same holds here: y 117 is inside a height of 120, yet no clock button answers.
    click(clockButton());
    EXPECT_FALSE(anyPopupOpen());
    max.y = min.y + 240.0f;
    draw();
    click(clockButton());
    EXPECT_TRUE(anyPopupOpen());
}

TEST_F(PadsPanelTest, PadMenuOffersEmptyingOnlyWithASample) {
    draw();
    click(pad(4), 1);
    ASSERT_TRUE(anyPopupOpen());
    EXPECT_EQ(app->selectedPad, 4);
    // False means the item was not found. Nothing was clicked in that case, so the menu is still
    // open and has to be closed before the next right click.
    EXPECT_FALSE(clickInPopup("Vaciar el pad"));
    clickAway();
    ASSERT_FALSE(anyPopupOpen());

    withSample(6);
    click(pad(6), 1);
    ASSERT_TRUE(clickInPopup("Vaciar el pad"));
    EXPECT_EQ(app->pads[6].sample, nullptr);
    EXPECT_TRUE(app->pads[6].userEmptied);
    EXPECT_EQ(app->pads[6].builtIn, -1);
}

TEST_F(PadsPanelTest, PadMenuStartsLearningForThePadsAction) {
    draw();
    click(pad(6), 1);
    ASSERT_TRUE(clickInPopup("Asignar a un control MIDI (Aprender)"));
    EXPECT_EQ(app->midi.learnAction, 94);
    EXPECT_EQ(app->learnToastAction, 94);
    // The text counts pads from 1, so index 6 reads as pad 7.
    EXPECT_EQ(app->status.text, "Pulsa el botón o pad del mando para el pad 7…");
    EXPECT_FALSE(app->status.warning);
}

TEST_F(PadsPanelTest, PadMenuModeItemsAndBuiltInSounds) {
    draw();
    click(pad(9), 1);
    ASSERT_TRUE(clickInPopup("Loop (un toque arranca, otro para)"));
    EXPECT_EQ(s().padMode[9].load(), PadLoop);
    click(pad(9), 1);
    // The pointer rests on the item until its submenu opens. The next lookup searches the popup
    // opened last, which is then the submenu.
    ASSERT_TRUE(hoverInPopup("Sonidos incluidos"));
    ASSERT_TRUE(clickInPopup("Láser"));
    ASSERT_NE(app->pads[9].sample, nullptr);
    EXPECT_EQ(app->pads[9].builtIn, OneShotLaser);
    EXPECT_EQ(app->pads[9].name, "Láser");
    EXPECT_EQ(app->pads[9].sample->sampleRate, 48000u);
}

TEST_F(PadsPanelTest, DroppingThreeTracksLoadsTheFirst) {
    const std::vector<std::wstring> paths = {L"/nonexistent/uno.wav", L"/nonexistent/dos.wav", L"/nonexistent/tres.wav"};
    // Outside the panel rectangle, which ends at (900, 250), so the drag starts away from every
    // pad.
    const ImVec2 source(1100.0f, 600.0f);
    // Source and pads are drawn in the same frame callback, as the drag needs both alive. The
    // callback holds references to this test's locals, so it must not be drawn after the test body
    // ends.
    panel = [&](const ImVec2& a, const ImVec2& b) {
        ImGui::SetCursorScreenPos(source);
        ImGui::Button("origen", ImVec2(60.0f, 30.0f));
        if (ImGui::BeginDragDropSource()) {
            ui::setTrackDragPayload(paths);
            ImGui::EndDragDropSource();
        }
        app->drawPads(a, b);
    };
    draw();
    h->mouseMove(ImVec2(source.x + 30.0f, source.y + 15.0f));
    draw();
    h->mouseDown();
    draw();
    // Far enough from the press point (1130, 615) to pass Dear ImGui's drag threshold, so the
    // source starts the drag before the pointer heads for the pad.
    h->mouseMove(ImVec2(source.x + 10.0f, source.y - 40.0f));
    draw();
    h->mouseMove(pad(2));
    // The pad gets frames under the dragged payload before the button is let go, because Dear
    // ImGui delivers to a target that was already accepting it.
    draw();
    draw();
    h->mouseUp();
    draw();
    draw();
    ASSERT_EQ(app->padLoads.size(), 1u);
    EXPECT_EQ(app->padLoads[0].pad, 2);
    EXPECT_EQ(app->padLoads[0].path, paths[0]);
    EXPECT_TRUE(app->pads[2].loading);
}

} // namespace
} // namespace zol
