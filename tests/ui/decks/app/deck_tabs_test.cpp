// The deck tab area driven with the mouse through the real main window and the offline engine:
// tab selection, loop lengths, QUANT on both decks, rolls held and released (also in a hidden
// frame and against a full ring), the effect button's tap and hold, the typed tempo, the
// transposition's stops, the hot-cue labels, SPIN and FRENO durations and the reverse hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "tests/ui/decks/deck_tabs_view.h"
#include "ui/decks/deck_tab_rules.h"

namespace zol::decktest {

namespace {

// Exercises each tab of the deck area by selecting it, clicking at computed or searched positions,
// and comparing the UI state with the engine's controls and the commands sent. Held buttons share
// one pattern: the press acts at once, a flag or time in app remembers it, and either a drawn
// release or updateHidden() ends it. Tests that hide the window or fill the ring collect commands
// themselves through drainRing().
class DeckTabs : public DeckTabsTest {
protected:
    // Moves whatever waits in the ring to sent, oldest first, without running a frame. After it
    // the ring has room again, and count() sees the commands that updateHidden() queued.
    void drainRing() {
        AudioCommand c;
        while (app->engine.commands.take(c)) sent.push_back(c);
    }
};

}  // namespace

TEST_F(DeckTabs, AreaIsTallAndStartsOnLoop) {
    loaded(0, 120.0);
    uiFrame();
    EXPECT_TRUE(tabArea(0).tall);
    EXPECT_EQ(app->decks[0].deckTab, ui::kTabLoop);
    EXPECT_EQ(app->decks[1].deckTab, ui::kTabLoop);
    selectTab(0, ui::kTabCues);
    // The selected tab is kept per deck, so choosing one on deck A leaves deck B on its own.
    EXPECT_EQ(app->decks[1].deckTab, ui::kTabLoop);
}

TEST_F(DeckTabs, NothingIsDrawnWithoutPerformanceArea) {
    loaded(0, 120.0);
    app->settings.showPerformance = false;
    uiFrame();
    // The click lands where the tab would be. With the performance area switched off, that place
    // must not react.
    click(tab(0, ui::kTabCues));
    EXPECT_EQ(app->decks[0].deckTab, ui::kTabLoop);
}

TEST_F(DeckTabs, LoopLengthsSendThirteenAndQuantChangesBothDecks) {
    loaded(0, 120.0);
    loaded(1, 126.0);
    uiFrame();
    // The arguments are deck, row, buttons in the row and index. Index 0 sends 0.25 and index 4
    // sends 4.0, which is 0.25 doubled four times.
    click(rowButton(0, 0, 7, 4));  // "4"
    const AudioCommand* c = last(13);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value, 4.0);
    click(rowButton(0, 0, 7, 0));  // "1/4"
    EXPECT_EQ(last(13)->value, 0.25);
    click(rowButton(0, 1, 6, 0));  // IN
    EXPECT_EQ(count(11), 1);

    const bool before = app->engine.controls[1].quantize.load();
    // Both decks must start equal; otherwise finding !before on both would not show that one click
    // changed them together.
    ASSERT_EQ(app->engine.controls[0].quantize.load(), before);
    click(rowButton(1, 1, 6, 5));  // QUANT on deck B
    EXPECT_EQ(app->engine.controls[1].quantize.load(), !before);
    EXPECT_EQ(app->engine.controls[0].quantize.load(), !before);
    EXPECT_EQ(app->settings.quantize, !before);
}

TEST_F(DeckTabs, RollHeldSendsTwentyFiveThenTwentySixOnRelease) {
    loaded(0, 120.0);
    uiFrame();
    selectTab(0, ui::kTabRoll);
    press(rowButton(0, 0, 4, 2));  // "1/4"
    ASSERT_EQ(count(25), 1);
    EXPECT_EQ(last(25)->value, 0.25);
    EXPECT_TRUE(app->rollHeld[0]);
    // The roll starts once and lasts while the button is down, so held frames must not send its
    // end.
    uiFrames(3);
    EXPECT_EQ(count(26), 0);
    release();
    EXPECT_EQ(count(26), 1);
    EXPECT_FALSE(app->rollHeld[0]);
    // Further frames after the release must not repeat code 26, since the cleared rollHeld marks
    // the roll as ended.
    uiFrames(2);
    EXPECT_EQ(count(26), 1);
}

TEST_F(DeckTabs, RollEndsInAHiddenFrameAndWaitsForRoomInTheRing) {
    loaded(0, 120.0);
    uiFrame();
    selectTab(0, ui::kTabRoll);
    press(rowButton(0, 1, 4, 0));  // "1"
    ASSERT_EQ(count(25), 1);
    EXPECT_EQ(last(25)->value, 1.0);
    // The ring is full when the window hides: the roll stays held until its end is queued.
    AudioCommand filler;
    filler.code = 30;
    filler.deck = 7;
    while (app->engine.commands.push(filler)) {
    }
    app->updateHidden();
    // A refused end leaves rollHeld set, which is what makes the next updateHidden() try again.
    // Clearing it here would leave the roll running in the engine.
    EXPECT_TRUE(app->rollHeld[0]);
    drainRing();
    EXPECT_EQ(count(26), 0);
    app->updateHidden();
    drainRing();
    EXPECT_EQ(count(26), 1);
    EXPECT_FALSE(app->rollHeld[0]);
    // The mouse comes up only after the roll has ended, so this late release must not add a second
    // code 26.
    release();
    uiFrames(2);
    EXPECT_EQ(count(26), 1);
}

TEST_F(DeckTabs, EffectButtonTapLeavesOnHoldPlaysOnlyWhileHeld) {
    loaded(0, 120.0);
    // Type 0 is the entry without effect, so a real type is set before the button is tried.
    app->engine.controls[0].fxType.store(5);
    uiFrame();
    selectTab(0, ui::kTabFx);
    const TabArea t = tabArea(0);
    const ImVec2 on = findOnLine("plato0", "ACTIVAR##fxon", t.row1 + ImGui::GetFrameHeight() / 2, t.x, t.x + t.width);
    ASSERT_GE(on.x, 0.0f);
    DeckControls& c = app->engine.controls[0];

    press(on);
    // The press switches the effect on at once; whether it stays on is decided at the release, by
    // how long the button was down.
    EXPECT_TRUE(c.fxOn.load());
    // 0.3 s is just under the 0.35 s limit, so this still counts as a tap.
    advance(0.3);
    release();
    EXPECT_TRUE(c.fxOn.load());  // a tap on an off effect leaves it on

    press(on);
    advance(0.1);
    release();
    EXPECT_FALSE(c.fxOn.load());  // a tap on an on effect switches it off

    press(on);
    EXPECT_TRUE(c.fxOn.load());
    advance(0.4);
    release();
    EXPECT_FALSE(c.fxOn.load());  // held past 0.35 s: only while held
    // -1 means that no press is being timed. A time left behind could make a later frame treat the
    // button as still held.
    EXPECT_EQ(app->decks[0].fxPressTime, -1.0);
}

TEST_F(DeckTabs, EffectHoldEndsAsAReleaseWhenTheWindowHides) {
    loaded(0, 120.0);
    app->engine.controls[0].fxType.store(2);
    uiFrame();
    selectTab(0, ui::kTabFx);
    const TabArea t = tabArea(0);
    const ImVec2 on = findOnLine("plato0", "ACTIVAR##fxon", t.row1 + ImGui::GetFrameHeight() / 2, t.x, t.x + t.width);
    ASSERT_GE(on.x, 0.0f);
    press(on);
    ASSERT_TRUE(app->engine.controls[0].fxOn.load());
    // One second is past the 0.35 s limit, so hiding must act like the release of a hold and
    // switch the effect off.
    advance(1.0);
    uiFrame();  // held for a second of drawn frames, then the window hides
    app->updateHidden();
    EXPECT_FALSE(app->engine.controls[0].fxOn.load());
    EXPECT_EQ(app->decks[0].fxPressTime, -1.0);
    release();
    uiFrames(2);
    EXPECT_FALSE(app->engine.controls[0].fxOn.load());
}

TEST_F(DeckTabs, ChoosingSlicerOrTremoloSetsItsBeatLength) {
    loaded(0, 120.0);
    uiFrame();
    selectTab(0, ui::kTabFx);
    const TabArea t = tabArea(0);
    DeckState& s = app->decks[0];
    DeckControls& c = app->engine.controls[0];
    // Opens the combo, finds the entry by its ImGui id and clicks it. Returns false when no popup
    // opened or no line of it matched, so the caller's ASSERT_TRUE stops the test.
    auto choose = [&](int type, const char* name) {
        click(ImVec2(t.x + 0.15f * t.width, t.row1 + ImGui::GetFrameHeight() / 2));  // the "##fx" combo
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) list = w;
        if (!list) return false;
        // Rebuilds the id that ImGui gives an item drawn under PushID(type): the window id is
        // hashed with the integer first, then with the label. A changed label or id order in the
        // combo breaks this search.
        const ImGuiID id = ImHashStr(name, 0, ImHashData(&type, sizeof type, list->ID));
        // The list is probed every 2 pixels with a frame at each step, because ImGui works out
        // HoveredId while it draws.
        for (float y = list->Pos.y; y < list->Pos.y + list->Size.y; y += 2) {
            h->mouseMove(ImVec2(list->Pos.x + 30, y));
            uiFrame();
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                click(ImVec2(list->Pos.x + 30, y));
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(choose(20, "Slicer"));
    EXPECT_EQ(c.fxType.load(), 20);
    // The index picks the label shown and fxBeats is the length the engine uses, so both have to
    // move together.
    EXPECT_STREQ(ui::kFxBeatLengths[size_t(s.fxBeatIndex)].label, "4");
    EXPECT_EQ(c.fxBeats.load(), 4.0f);
    ASSERT_TRUE(choose(17, "Trémolo"));
    EXPECT_STREQ(ui::kFxBeatLengths[size_t(s.fxBeatIndex)].label, "1/4");
    EXPECT_EQ(c.fxBeats.load(), 0.25f);
    ASSERT_TRUE(choose(16, "Chorus"));
    EXPECT_EQ(c.fxType.load(), 16);
    EXPECT_EQ(c.fxBeats.load(), 0.25f);  // kept
    c.fxOn.store(true);
    // The effect is switched on first to show that choosing no effect also turns it off.
    ASSERT_TRUE(choose(0, "Sin efecto"));
    EXPECT_EQ(c.fxType.load(), 0);
    EXPECT_FALSE(c.fxOn.load());
}

TEST_F(DeckTabs, TypedTempoTakesThreeHundredAndRefusesOutsideTheRange) {
    const std::wstring path = L"/nonexistent/a.wav";
    loaded(0, 120.0, path);
    uiFrame();
    selectTab(0, ui::kTabGrid);
    const TabArea t = tabArea(0);
    const ImVec2 field(t.x + 0.1f * t.width, t.row1 + ImGui::GetFrameHeight() / 2);
    // Replaces the field's text as a user would: click, Ctrl+A to select the old number, type,
    // Enter. Frames between the key events let ImGui see each key go down before it comes up.
    auto type = [&](const char* text) {
        click(field);
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        uiFrame();
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        uiFrame();
        io.AddInputCharactersUTF8(text);
        uiFrame();
        io.AddKeyEvent(ImGuiKey_Enter, true);
        uiFrame();
        io.AddKeyEvent(ImGuiKey_Enter, false);
        uiFrames(2);
    };
    type("300");
    EXPECT_EQ(app->decks[0].analysis.bpm, 300.0);
    // A typed tempo marks the grid as set by the user and reaches the engine's bpm as well.
    EXPECT_EQ(app->decks[0].analysis.analysisVersion, GridUser);
    EXPECT_EQ(app->engine.controls[0].bpm.load(), 300.0);
    // 300 itself is accepted, so the upper limit is inclusive. A refused entry leaves the old
    // tempo in place instead of clamping to the nearest limit.
    type("300.01");
    EXPECT_EQ(app->decks[0].analysis.bpm, 300.0);
    type("29.99");
    EXPECT_EQ(app->decks[0].analysis.bpm, 300.0);
    // 1e999 is too large for a double, so it must not get through as infinity.
    type("1e999");
    EXPECT_EQ(app->decks[0].analysis.bpm, 300.0);
    type("128");
    EXPECT_EQ(app->decks[0].analysis.bpm, 128.0);
}

TEST_F(DeckTabs, AnalyseButtonStaysOffUntilTheResultIsCollected) {
    const std::wstring path = L"/nonexistent/a.wav";
    loaded(0, 120.0, path, -1, 30.0);
    uiFrame();
    selectTab(0, ui::kTabGrid);
    const TabArea t = tabArea(0);
    const float y = t.row1 + ImGui::GetFrameHeight() / 2;
    const ImVec2 analyse = findOnLine("plato0", "Analizar##ra", y, t.x + 0.3f * t.width, t.x + t.width);
    ASSERT_GE(analyse.x, 0.0f);
    click(analyse);
    // A valid future means an analysis is pending or its result has not been collected yet;
    // collecting it makes the future invalid.
    ASSERT_TRUE(app->reanalysisFutures[0].valid());
    EXPECT_EQ(app->decks[0].reanalysisPath, path);
    // While it runs the button reads "…" and takes no click; a second request changes nothing.
    // (One frame only: the analysis of 30 s of audio outlasts it.)
    uiFrame();
    // The pointer still rests on the button. ImGui hashes the visible label into the id, so once
    // the text changes to "…" the hovered id can no longer be that of "Analizar##ra".
    const bool stillAnalysable = app->reanalysisFutures[0].valid() &&
                                 ImGui::GetCurrentContext()->HoveredId == windowNamed("plato0")->GetID("Analizar##ra");
    click(analyse);
    // The direct call skips the button, so reanalyze() itself has to ignore a second request while
    // one is pending.
    app->reanalyze(0);
    EXPECT_EQ(app->decks[0].reanalysisPath, path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The frames collect the finished result, and the deadline turns an analysis that never ends
    // into a failure instead of a hang.
    while (app->reanalysisFutures[0].valid() && std::chrono::steady_clock::now() < deadline) {
        uiFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(app->reanalysisFutures[0].valid());
    EXPECT_TRUE(app->decks[0].reanalysisPath.empty());
    EXPECT_FALSE(stillAnalysable);
    EXPECT_GE(findOnLine("plato0", "Analizar##ra", y, t.x + 0.3f * t.width, t.x + t.width).x, 0.0f);
}

TEST_F(DeckTabs, KeyShiftStopsAtSixAndZeroIsNotLit) {
    loaded(0, 120.0);
    uiFrame();
    selectTab(0, ui::kTabKey);
    const TabArea t = tabArea(0);
    // The row holds six units of b and five gaps of 6: (2b + 6) + 4b + 4 * 6 = 6b + 30, which is
    // the full width.
    const float b = (t.width - 30) / 6;
    // KEY LOCK is 2b + 6 wide, then -1, the value, +1 and Igualar, each b wide.
    const float y = t.row1 + t.r / 2;
    const ImVec2 minus(t.x + 2 * b + 12 + b / 2, y), value(t.x + 3 * b + 18 + b / 2, y), plus(t.x + 4 * b + 24 + b / 2, y);
    // Eight clicks are two more than the limit allows, so the last two must leave the value at 6.
    for (int i = 0; i < 8; ++i) click(plus);
    EXPECT_EQ(app->engine.controls[0].keyShift.load(), 6.0f);
    // Clicking the value in the middle sets the shift back to 0 in one step.
    click(value);
    EXPECT_EQ(app->engine.controls[0].keyShift.load(), 0.0f);
    for (int i = 0; i < 8; ++i) click(minus);
    EXPECT_EQ(app->engine.controls[0].keyShift.load(), -6.0f);
    click(ImVec2(t.x + b, y));  // KEY LOCK
    EXPECT_TRUE(app->engine.controls[0].keyLock.load());
}

TEST_F(DeckTabs, HotCueButtonShowsNumberAndTime) {
    loaded(0, 120.0, L"", -1, 90.0);
    // 65 s at 44100 samples per second is shown as 1:05. Index 2 is labelled 3, because the labels
    // count from one.
    app->engine.status[0].hotCues[2].store(65.0 * 44100);
    uiFrame();
    selectTab(0, ui::kTabCues);
    const TabArea t = tabArea(0);
    // Four buttons and three gaps of 6 fill the row, so the third runs from 2 * (w + 6) to 3 * w +
    // 12, the range scanned below.
    const float w = (t.width - 18) / 4;
    // Cue 3 is the third button of the first row; its id carries its label.
    const ImVec2 p = findOnLine("plato0", "3  ·  1:05##hcp2", t.row1 + t.r / 2, t.x + 2 * (w + 6), t.x + 3 * w + 12);
    EXPECT_GE(p.x, 0.0f);
    click(p);
    ASSERT_NE(last(9), nullptr);
    EXPECT_EQ(last(9)->arg, 2);
}

TEST_F(DeckTabs, SpinAndBrakeSendTheDurationExactly) {
    loaded(0, 120.0);
    uiFrame();
    selectTab(0, ui::kTabVinyl);
    const TabArea t = tabArea(0);
    const float y = t.row1 + 12;
    const ImVec2 spin = findOnLine("plato0", "SPIN", y, t.x, t.x + t.width);
    const ImVec2 brake = findOnLine("plato0", "FRENO", y, t.x, t.x + t.width);
    ASSERT_GE(spin.x, 0.0f);
    ASSERT_GE(brake.x, 0.0f);
    app->motionSeconds[0] = 0.15f;
    click(spin);
    ASSERT_NE(last(27), nullptr);
    // The command carries a double. 0.15f widened to double is not equal to 0.15, so the expected
    // value is widened the same way for an exact comparison.
    EXPECT_EQ(last(27)->value, double(0.15f));
    app->motionSeconds[0] = 4.0f;
    click(brake);
    ASSERT_NE(last(28), nullptr);
    EXPECT_EQ(last(28)->value, 4.0);
    app->motionSeconds[0] = 0.15f;
    // The second brake reads motionSeconds afresh, so it sends 0.15 and not the 4.0 used before.
    click(brake);
    EXPECT_EQ(last(28)->value, double(0.15f));
    EXPECT_EQ(count(27), 1);
}

TEST_F(DeckTabs, ReverseHoldEndsReverseAtReleaseEvenWhenRevWasOn) {
    loaded(0, 120.0);
    uiFrame();
    selectTab(0, ui::kTabVinyl);
    const TabArea t = tabArea(0);
    DeckControls& c = app->engine.controls[0];
    c.reverse.store(true);  // REV switched on before
    uiFrame();
    // The default tab area is low: the second line lives in the popup FRENO's right click opens.
    const ImVec2 brake = findOnLine("plato0", "FRENO", t.row1 + 12, t.x, t.x + t.width);
    ASSERT_GE(brake.x, 0.0f);
    // The line where the hold button would sit is scanned first; -1 means it is not there, so the
    // popup is needed.
    EXPECT_EQ(findOnLine("plato0", "REV mantener", t.row1 + 24 + ImGui::GetStyle().ItemSpacing.y + 12, t.x,
                         t.x + t.width / 2)
                  .x,
              -1.0f);
    // Right-clicks FRENO and returns the position of the hold entry in the popup, or a negative
    // point when no popup opened.
    auto openHold = [&] {
        click(brake, 1);
        ImGuiWindow* popup = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
        if (!popup) return ImVec2(-1, -1);
        return findInColumn(popup, "REV mantener", popup->Pos.x + 20, popup->Pos.y, popup->Pos.y + popup->Size.y);
    };
    const ImVec2 hold = openHold();
    ASSERT_GE(hold.x, 0.0f);
    press(hold);
    EXPECT_TRUE(app->reverseHeld[0]);
    EXPECT_TRUE(c.reverse.load());
    uiFrames(2);
    release();
    // The release always leaves reverse off. It does not restore the REV state from before the
    // press, which was on here.
    EXPECT_FALSE(c.reverse.load());
    EXPECT_FALSE(app->reverseHeld[0]);

    c.reverse.store(false);
    uiFrames(2);
    press(hold);  // the popup is still open
    // This time reverse was off, so the press itself must have switched it on.
    ASSERT_TRUE(c.reverse.load());
    app->updateHidden();  // a hidden window ends the hold too
    EXPECT_FALSE(c.reverse.load());
    EXPECT_FALSE(app->reverseHeld[0]);
    release();
}

}  // namespace zol::decktest
