// The drum machine panel and the shared segmented selector on a real Dear ImGui context: the
// swing scale, cell clicks, styles through the "Estilos…" list (32 narrower cells for Trap),
// copying H onto A, muting, the trigger lamps and the transport button.
#include "tests/ui/instruments/panel_test_app.h"

#include "decks/instrument_patterns.h"
#include "ui/instruments/instrument_rules.h"
#include "ui/widgets/segmented_control.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

class DrumPanelTest : public paneltest::PanelAppTest {
protected:
    void SetUp() override {
        PanelAppTest::SetUp();
        panel = [this](const ImVec2& a, const ImVec2& b) { app->drawDrumMachine(a, b); };
    }
    // Grid geometry at u = 1 for the panel 10..900 x 10..250: rows 20 high from y 38, steps from x 122.
    ImVec2 cell(int voice, int step, int steps = 16) const {
        const float H = (max.x - min.x - 112.0f) / float(steps);
        return ImVec2(min.x + 112.0f + (float(step) + 0.5f) * H, min.y + 28.0f + (float(voice) + 0.5f) * 20.0f);
    }
    ImVec2 patternSegment(int i) const { return ImVec2(min.x + 84.0f + 19.0f * (float(i) + 0.5f), min.y + 11.0f); }
    ImVec2 styleCombo() const { return ImVec2(min.x + 400.0f + 54.0f, min.y + 11.0f); }
    uint8_t cellValue(int pattern, int voice, int step) { return s().drumCells[size_t(pattern)][size_t(voice)][size_t(step)].load(); }
};

TEST(DrumPanelRules, SwingSliderScaleBothWays) {
    struct Case { float percent, stored; } cases[] = {{0.0f, 0.5f}, {67.0f, 0.6675f}, {100.0f, 0.75f}, {16.0f, 0.54f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(swingFromPercent(c.percent), c.stored, 1e-6f) << c.percent;
        EXPECT_NEAR(swingPercent(c.stored), c.percent, 1e-3f) << c.stored;
    }
    EXPECT_FLOAT_EQ(swingFromPercent(250.0f), 0.75f);  // typed beyond the slider: its range
}

TEST(DrumPanelRules, LampFadesOutIn150Milliseconds) {
    EXPECT_FLOAT_EQ(drumLampFlash(1.0, 1.0), 1.0f);
    EXPECT_NEAR(drumLampFlash(1.075, 1.0), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(drumLampFlash(1.2, 1.0), 0.0f);
}

TEST_F(DrumPanelTest, CellClicksToggleHitsAndSetAccents) {
    draw();
    const ImVec2 c = cell(1, 3);  // Caja, step 4
    click(c);
    EXPECT_EQ(cellValue(0, 1, 3), 1);
    click(c);
    EXPECT_EQ(cellValue(0, 1, 3), 0);
    click(c, 1);  // right click: accent
    EXPECT_EQ(cellValue(0, 1, 3), 2);
    click(c, 1);  // right click on an accent: hit
    EXPECT_EQ(cellValue(0, 1, 3), 1);
    click(c);     // a plain click on a hit: rest
    EXPECT_EQ(cellValue(0, 1, 3), 0);
    h->shift(true);
    click(c);     // Shift: accent
    h->shift(false);
    EXPECT_EQ(cellValue(0, 1, 3), 2);
    click(c);     // a plain click on an accent: rest
    EXPECT_EQ(cellValue(0, 1, 3), 0);
    EXPECT_EQ(cellValue(1, 1, 3), 0);  // only the selected pattern changes
}

TEST_F(DrumPanelTest, TrapFromTheStyleListSwitchesToThirtyTwoNarrowerCells) {
    s().swing.exchange(0.6f);
    draw();
    click(styleCombo());
    ASSERT_TRUE(anyPopupOpen());
    ASSERT_TRUE(clickInPopup("Trap", {5}));
    EXPECT_EQ(s().drumSteps[0].load(), 32);
    EXPECT_FLOAT_EQ(s().swing.load(), 0.5f);
    EXPECT_EQ(cellValue(0, 0, 0), 2);   // Bombo "X....."
    EXPECT_EQ(cellValue(0, 0, 6), 1);
    EXPECT_EQ(cellValue(0, 7, 0), 2);   // Platillo on the first step
    EXPECT_EQ(cellValue(0, 3, 31), 0);  // Charles cerrado ends on a rest
    // Step 21 of 32 sits where step 11 of 16 would: the click lands on the narrow cell.
    click(cell(0, 20, 32));
    EXPECT_EQ(cellValue(0, 0, 20), 1);
    EXPECT_EQ(cellValue(0, 0, 10), 0);
    // The step selector shows 32 and switching back keeps the cells.
    click(ImVec2(min.x + 242.0f + 14.0f, min.y + 11.0f));
    EXPECT_EQ(s().drumSteps[0].load(), 16);
    EXPECT_EQ(cellValue(0, 0, 20), 1);
}

TEST_F(DrumPanelTest, CopyingPatternHOverwritesPatternAAndEmptyingClearsIt) {
    draw();
    click(patternSegment(7));
    ASSERT_EQ(s().drumPattern.load(), 7);
    loadDrumStyle(s(), 7, 5);  // Trap into H
    s().drumCells[0][2][9].exchange(1);  // something in A to be overwritten
    click(styleCombo());
    ASSERT_TRUE(clickInPopup("Copiar al patrón siguiente"));
    EXPECT_EQ(s().drumSteps[0].load(), 32);
    for (int v = 0; v < kDrumVoiceCount; ++v)
        for (int j = 0; j < kDrumMaxSteps; ++j) ASSERT_EQ(cellValue(0, v, j), cellValue(7, v, j)) << v << " " << j;
    EXPECT_EQ(cellValue(0, 2, 9), 0);

    click(styleCombo());
    ASSERT_TRUE(clickInPopup("Vaciar este patrón"));
    for (int v = 0; v < kDrumVoiceCount; ++v)
        for (int j = 0; j < kDrumMaxSteps; ++j) ASSERT_EQ(cellValue(7, v, j), 0);
    EXPECT_EQ(cellValue(0, 0, 0), 2);  // A keeps the copy
}

TEST_F(DrumPanelTest, PatternWritersStayInsideThePatterns) {
    copyDrumPatternToNext(s(), 8);
    copyDrumPatternToNext(s(), -1);
    clearDrumPattern(s(), 8);
    loadDrumStyle(s(), 8, 0);
    loadDrumStyle(s(), 0, kDrumStyleCount);
    for (int p = 0; p < kDrumPatternCount; ++p) EXPECT_EQ(s().drumSteps[size_t(p)].load(), 16);
    // A damaged step count is copied as one of the two counts.
    s().drumSteps[3].exchange(7);
    copyDrumPatternToNext(s(), 3);
    EXPECT_EQ(s().drumSteps[4].load(), 16);
}

TEST_F(DrumPanelTest, NameClickMutesAndTheLampFollowsTheTriggerCounter) {
    draw();
    click(ImVec2(min.x + 50.0f, min.y + 28.0f + 2.5f * 20.0f));  // Palmas
    EXPECT_TRUE(s().voiceMute[2].load());
    click(ImVec2(min.x + 50.0f, min.y + 28.0f + 2.5f * 20.0f));
    EXPECT_FALSE(s().voiceMute[2].load());

    const double before = app->instrumentPanelsView->drumHitSeenAt[4];
    s().hitCount[4].store(3);
    draw();
    EXPECT_EQ(app->instrumentPanelsView->drumHitsSeen[4], 3);
    EXPECT_DOUBLE_EQ(app->instrumentPanelsView->drumHitSeenAt[4], app->now);
    EXPECT_GT(app->instrumentPanelsView->drumHitSeenAt[4], before);
    const double seen = app->instrumentPanelsView->drumHitSeenAt[4];
    draw();  // no new trigger: the time stays, the lamp fades
    EXPECT_DOUBLE_EQ(app->instrumentPanelsView->drumHitSeenAt[4], seen);
}

TEST_F(DrumPanelTest, PlayButtonTogglesTheDrumMachine) {
    draw();
    click(ImVec2(min.x + 39.0f, min.y + 11.0f));
    EXPECT_TRUE(s().drumsOn.load());
    click(ImVec2(min.x + 39.0f, min.y + 11.0f));
    EXPECT_FALSE(s().drumsOn.load());
}

TEST_F(DrumPanelTest, ClockButtonShowsTheFollowedDeckAndItsPopupSetsTheSource) {
    s().followedDeck.store(1);
    s().clockBpmShown.store(126.0f);
    draw();
    click(ImVec2(max.x - 46.0f, min.y + 11.0f));
    ASSERT_TRUE(anyPopupOpen());
    ASSERT_TRUE(clickInPopup("Tempo propio"));
    EXPECT_EQ(s().clockSource.load(), ClockOwnTempo);
    ASSERT_TRUE(clickInPopup("Plato A"));
    EXPECT_EQ(s().clockSource.load(), ClockDeckA);
    ASSERT_TRUE(clickInPopup("También por los auriculares"));
    EXPECT_TRUE(s().busToHeadphones.load());
    ASSERT_TRUE(clickInPopup("Arrancar en el siguiente compás"));
    EXPECT_FALSE(s().enterOnBar.load());
}

TEST_F(DrumPanelTest, SegmentedControlReportsOnlyAChangeOfSegment) {
    const char* const labels[3] = {"uno", "dos", "tres"};
    int32_t index = 1;
    int changes = 0;
    panel = [&](const ImVec2& a, const ImVec2&) {
        ImGui::SetCursorScreenPos(a);
        if (ui::segmentedControl("seg", &index, labels, 3, ImVec2(90.0f, 22.0f), 0xFF00FF00u, nullptr, 0.0f))
            ++changes;
    };
    draw();
    click(ImVec2(min.x + 45.0f, min.y + 11.0f));  // the selected one
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(index, 1);
    click(ImVec2(min.x + 75.0f, min.y + 11.0f));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(index, 2);
}

} // namespace
} // namespace zol
