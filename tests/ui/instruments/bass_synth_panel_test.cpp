// The bass line panel on a real Dear ImGui context: TONO with and without a key, the wheel and
// the note popup on steps, the flags, the "Patrones…" list and its absence without room.
#include "tests/ui/instruments/panel_test_app.h"

#include "decks/instrument_patterns.h"
#include "ui/instruments/instrument_rules.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

class BassPanelTest : public paneltest::PanelAppTest {
protected:
    void SetUp() override {
        PanelAppTest::SetUp();
        panel = [this](const ImVec2& a, const ImVec2& b) { app->drawBassSynth(a, b); };
        clearBassPattern(s(), 0);
    }
    // Geometry at u = 1 for the panel 10..900 x 10..250: knob pitch 64, steps from x 466, 27.125
    // wide, note lane 38..66, accent row 68..82, slide row 84..98.
    ImVec2 stepCell(int i) const { return ImVec2(466.0f + 27.125f * (float(i) + 0.5f), 52.0f); }
    ImVec2 flagCell(int i, int flag) const { return ImVec2(466.0f + 27.125f * (float(i) + 0.5f), flag == 0 ? 75.0f : 91.0f); }
    ImVec2 tono() const { return ImVec2(min.x + 414.0f + 26.0f, min.y + 11.0f); }
    ImVec2 presets() const { return ImVec2(min.x + 542.0f + 46.0f, min.y + 11.0f); }
    uint16_t step(int i) { return s().bassSteps[0][size_t(i)].load(); }
};

TEST(BassPanelRules, KeyDeckAndStepEdits) {
    EXPECT_EQ(bassKeyDeck(0, false, true), 0);   // the clock's deck first
    EXPECT_EQ(bassKeyDeck(1, true, false), 1);
    EXPECT_EQ(bassKeyDeck(-1, false, true), 1);  // only B plays
    EXPECT_EQ(bassKeyDeck(-1, true, true), 0);
    EXPECT_EQ(bassKeyDeck(-1, false, false), 0);
    EXPECT_EQ(bassStepAfterWheel(0, 1.0f), kBassNoteOn | 1);
    EXPECT_EQ(bassStepAfterWheel(0, -1.0f), kBassNoteOn | 0);
    EXPECT_EQ(bassStepAfterWheel(kBassNoteOn | 24, 2.0f), kBassNoteOn | 24);
    EXPECT_EQ(bassStepWithNote(kBassAccent | kBassSlide | 3, 30), kBassNoteOn | kBassAccent | kBassSlide | 24);
    EXPECT_STREQ(bassNoteName(9), "La");
    EXPECT_STREQ(bassNoteName(21), "La");
    EXPECT_STREQ(bassNoteName(-3), "La");
}

TEST_F(BassPanelTest, TonoTakesTheRootFromTheDeckKeyAndIsDisabledWithoutOne) {
    s().bassRoot.exchange(0);
    draw();
    click(tono());  // no track anywhere: disabled
    EXPECT_EQ(s().bassRoot.load(), 0);
    loaded(0, 124.0, L"/nonexistent/sin-tono.wav", -1);
    click(tono());  // a track without a key: disabled
    EXPECT_EQ(s().bassRoot.load(), 0);
    loaded(0, 124.0, L"/nonexistent/la-menor.wav", 21);
    ASSERT_EQ(app->deckKey(0), 21);
    click(tono());
    EXPECT_EQ(s().bassRoot.load(), 9);
}

TEST_F(BassPanelTest, WheelOverAStepTurnsItOnAndStopsAtTheEnds) {
    draw();
    h->mouseMove(stepCell(3));
    draw();
    h->wheel(1.0f);
    draw();
    EXPECT_EQ(step(3), kBassNoteOn | 1);
    h->wheel(-1.0f);
    draw();
    h->wheel(-1.0f);
    draw();
    EXPECT_EQ(step(3), kBassNoteOn | 0);
    s().bassSteps[0][4].exchange(kBassNoteOn | kBassSlide | 24);
    h->mouseMove(stepCell(4));
    draw();
    h->wheel(1.0f);
    draw();
    EXPECT_EQ(step(4), kBassNoteOn | kBassSlide | 24);
}

TEST_F(BassPanelTest, ClickTogglesAStepAndTheFlagCellsToggleTheirBits) {
    draw();
    click(stepCell(6));
    EXPECT_EQ(step(6), kBassNoteOn);
    click(stepCell(6));
    EXPECT_EQ(step(6), 0);
    click(flagCell(6, 0));
    EXPECT_EQ(step(6), kBassAccent);
    click(flagCell(6, 1));
    EXPECT_EQ(step(6), kBassAccent | kBassSlide);
    click(flagCell(6, 0));
    EXPECT_EQ(step(6), kBassSlide);
}

TEST_F(BassPanelTest, NotePopupSetsTheNoteAndKeepsAccentAndSlide) {
    s().bassRoot.exchange(9);
    s().bassSteps[0][2].exchange(kBassAccent | kBassSlide);
    draw();
    click(stepCell(2), 1);
    ASSERT_TRUE(anyPopupOpen());
    ASSERT_TRUE(clickInPopup("Mi'##19"));  // La + 19 semitones, an octave up
    EXPECT_EQ(step(2), kBassNoteOn | kBassAccent | kBassSlide | 19);
    EXPECT_FALSE(anyPopupOpen());
}

TEST_F(BassPanelTest, RodanteFromThePresetListAndNoListWithoutRoom) {
    draw();
    click(presets());
    ASSERT_TRUE(anyPopupOpen());
    ASSERT_TRUE(clickInPopup("Rodante", {1}));
    for (int i = 0; i < kBassPatternSteps; ++i) {
        const bool rest = i % 4 == 0;  // steps 1, 5, 9, 13
        const bool accent = i % 4 == 1;  // steps 2, 6, 10, 14
        EXPECT_EQ((step(i) & kBassNoteOn) == 0, rest) << i;
        EXPECT_EQ((step(i) & kBassAccent) != 0, accent) << i;
    }
    // 740 wide: 92 u do not fit between the octave selector and the clock.
    max.x = 740.0f;
    draw();
    click(presets());
    EXPECT_FALSE(anyPopupOpen());
    max.x = 760.0f;
    draw();
    click(presets());
    EXPECT_TRUE(anyPopupOpen());
}

} // namespace
} // namespace zol
