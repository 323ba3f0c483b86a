// The deck panel driven with the mouse through the real main window: CUE press and release
// (also when the pointer leaves, the window hides or the ring is full), hot-cue pads, the pitch
// range button, the fader of a SYNC follower, the stem buttons and the bend buttons.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <limits>

#include "tests/ui/decks/deck_view_test_app.h"

namespace zol::decktest {

namespace {

// Checks the deck panel by sending mouse input at positions taken from the layout, then reading
// both the UI state in app and the controls or commands that reach the engine. Commands gathered
// from the ring pile up in sent, so count() gives totals since the start of a test, not since the
// last step. The press and release helpers run a frame themselves, which is why results can be
// read right after them.
class DeckPanel : public DeckViewTest {};

}  // namespace

TEST_F(DeckPanel, CueSendsOnePressAndOneRelease) {
    loaded(0, 120.0);
    uiFrame();
    press(cueButton(0));
    EXPECT_EQ(count(5), 1);
    EXPECT_EQ(count(6), 0);
    // Holding must not repeat the press: code 5 belongs to the button going down, code 6 to it
    // coming up.
    uiFrames(3);  // held
    EXPECT_EQ(count(5), 1);
    EXPECT_EQ(count(6), 0);
    release();
    uiFrames(2);
    EXPECT_EQ(count(5), 1);
    EXPECT_EQ(count(6), 1);
    EXPECT_FALSE(app->cueHeld[0]);
}

TEST_F(DeckPanel, CueReleaseAlsoWhenThePointerLeavesFirst) {
    loaded(0, 120.0);
    uiFrame();
    press(cueButton(0));
    // The pointer moves off the button with the mouse still down. Leaving alone must not send code
    // 6; only the real release may, wherever the pointer then is.
    h->mouseMove(ImVec2(5, 1070));
    uiFrames(2);
    EXPECT_EQ(count(6), 0);
    release();
    uiFrames(2);
    EXPECT_EQ(count(5), 1);
    EXPECT_EQ(count(6), 1);
}

TEST_F(DeckPanel, CueReleaseWhenTheWindowHidesWhileHeld) {
    loaded(0, 120.0);
    uiFrame();
    press(cueButton(0));
    // updateHidden() has to end the hold itself, otherwise the deck would never get its code 6.
    // The ring is emptied by hand below because no drawn frame follows to collect the commands.
    app->updateHidden();  // a hidden frame never sees the button go up
    AudioCommand c;
    while (app->engine.commands.take(c)) sent.push_back(c);
    EXPECT_EQ(count(6), 1);
    release();  // shown again: the late release sends nothing more
    uiFrames(2);
    EXPECT_EQ(count(5), 1);
    EXPECT_EQ(count(6), 1);
}

TEST_F(DeckPanel, CueReleaseRefusedByAFullRingIsRetried) {
    loaded(0, 120.0);
    uiFrame();
    press(cueButton(0));
    AudioCommand filler;
    // Code 30 is neither 5 nor 6, so the filler cannot disturb the counts below.
    filler.code = 30;
    filler.deck = 7;
    // push() returns false once the ring has no room, which ends the loop with the ring exactly
    // full.
    while (app->engine.commands.push(filler)) {
    }
    // A bare mouseUp() plus rawFrame() replaces release(), whose frame would also collect commands
    // and so make room in the ring.
    h->mouseUp();
    h->rawFrame([&] { app->drawMainWindow(); });  // the release finds the ring full
    // cueHeld doubles as the memory of an unsent release: it stays true until code 6 is really
    // queued, and later frames try again while it is set.
    EXPECT_TRUE(app->cueHeld[0]);
    AudioCommand c;
    while (app->engine.commands.take(c)) sent.push_back(c);  // the audio thread catches up
    // Emptying the ring brings up no code 6, so the refused release was not queued. The two frames
    // that follow send it, once.
    EXPECT_EQ(count(6), 0);
    uiFrames(2);
    EXPECT_EQ(count(6), 1);
    EXPECT_FALSE(app->cueHeld[0]);
}

TEST_F(DeckPanel, CueNeedsATrack) {
    uiFrame();
    // Without a track neither half of the click may go out; a lone code 6 would be a release with
    // no press before it.
    click(cueButton(0));
    EXPECT_EQ(count(5), 0);
    EXPECT_EQ(count(6), 0);
}

TEST_F(DeckPanel, HotCuePadOneSendsNineWithArgZero) {
    loaded(1, 126.0);
    uiFrame();
    // The layout can leave the pads out. Stopping here gives a clear failure instead of a click on
    // an empty place.
    ASSERT_TRUE(deckLayout(1).pads);
    click(pad(1, 0));
    ASSERT_EQ(count(9, 1), 1);
    for (const AudioCommand& c : sent)
        if (c.code == 9) EXPECT_EQ(c.arg, 0);
    // The argument is the zero-based pad index, so the fourth pad sends 3. sent.back() works
    // because the click sends nothing after code 9.
    click(pad(1, 3));
    EXPECT_EQ(count(9, 1), 2);
    EXPECT_EQ(sent.back().arg, 3);
}

TEST_F(DeckPanel, RangeButtonCyclesAndClampsThePitch) {
    loaded(0, 120.0);
    app->settings.pitchRangeA = 16.0f;
    // The range is stored in percent and the pitch as a fraction. 0.12 fits inside 16 and 50 but
    // not inside 8, so only one step of the cycle 16, 50, 8, 16 has to clamp it.
    app->setDeckPitch(0, 0.12f);
    uiFrame();
    click(rangeButton(0));
    EXPECT_EQ(app->settings.pitchRangeA, 50.0f);
    EXPECT_FLOAT_EQ(app->decks[0].pitch, 0.12f);
    click(rangeButton(0));
    EXPECT_EQ(app->settings.pitchRangeA, 8.0f);
    // Going to 8 cuts 0.12 down to 0.08, and the engine's copy must follow at once or the sound
    // would differ from the fader.
    EXPECT_FLOAT_EQ(app->decks[0].pitch, 0.08f);
    EXPECT_FLOAT_EQ(app->engine.controls[0].pitch.load(), 0.08f);
    click(rangeButton(0));
    EXPECT_EQ(app->settings.pitchRangeA, 16.0f);
    // Widening the range again does not bring the old 0.12 back; the clamped value is now the
    // pitch.
    EXPECT_FLOAT_EQ(app->decks[0].pitch, 0.08f);
}

TEST_F(DeckPanel, StoredOddRangeActsAsEightAndIsNotRewrittenByDrawing) {
    loaded(0, 120.0);
    app->settings.pitchRangeA = 12.0f;
    // 0.03 lies inside the 8 percent range, so drawing has no reason to clamp it and any change
    // would come from a wrong rewrite.
    app->setDeckPitch(0, 0.03f);
    uiFrames(3);
    EXPECT_EQ(app->settings.pitchRangeA, 12.0f);
    EXPECT_FLOAT_EQ(app->decks[0].pitch, 0.03f);
    click(rangeButton(0));  // the cycle test on 12: below 16.5 gives 50
    EXPECT_EQ(app->settings.pitchRangeA, 50.0f);
}

TEST_F(DeckPanel, MovingTheFollowersFaderTurnsItsSyncOff) {
    loaded(0, 120.0);
    loaded(1, 126.0);
    app->setSync(1, true);
    uiFrames(2);
    // These two checks make sure the deck really follows before the fader is touched; otherwise
    // sync being off afterwards would prove nothing.
    ASSERT_TRUE(app->decks[1].sync);
    ASSERT_GE(app->engine.controls[1].syncTarget.load(), 0);
    const ui::PitchColumnLayout P = pitchLayout(1);
    // A point 20 percent down from the top of the fader lies above its middle, so the new pitch
    // must be positive.
    click(ImVec2(P.x + 16, P.faderY + P.faderH * 0.2f));
    EXPECT_FALSE(app->decks[1].sync);
    EXPECT_GT(app->decks[1].pitch, 0.0f);  // not inverted: the upper part is faster
    EXPECT_FLOAT_EQ(app->engine.controls[1].pitch.load(), app->decks[1].pitch);
}

TEST_F(DeckPanel, PitchMenuSwitchesTheControllerOptionsAndSavesThem) {
    loaded(0, 120.0);
    uiFrame();
    const ui::PitchColumnLayout P = pitchLayout(0);
    const bool before = app->midi.softTakeover;
    click(ImVec2(P.x + 16, P.faderY + P.faderH / 2), 1);
    ImGuiWindow* popup = nullptr;
    // The popup's window name is not needed: the search keeps the last active window that carries
    // the popup flag.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    ASSERT_NE(popup, nullptr);
    const ImVec2 item = findInColumn(popup, "Evitar saltos bruscos del mando físico (Soft-Takeover)", popup->Pos.x + 40,
                                     popup->Pos.y, popup->Pos.y + popup->Size.y);
    // A negative y means the item was not found in the scanned column.
    ASSERT_GE(item.y, 0.0f);
    click(item);
    EXPECT_EQ(app->midi.softTakeover, !before);
    // The menu saves the option at once, so the file must exist without closing the app.
    EXPECT_TRUE(std::filesystem::exists(dataDir.file("midi.json")));
    EXPECT_EQ(app->decks[0].pitch, 0.0f);  // the right click moved nothing
}

TEST_F(DeckPanel, AcapellaAndInstrumReturnToAllFour) {
    loaded(0, 120.0);
    uiFrame();
    const ui::DeckLayout L = deckLayout(0);
    const float y = L.stemY + 12;
    DeckControls& c = app->engine.controls[0];
    auto mutes = [&] {
        return std::array<bool, 4>{c.stemMute[0].load(), c.stemMute[1].load(), c.stemMute[2].load(), c.stemMute[3].load()};
    };
    click(ImVec2(L.acapellaX + 30, y));
    // Index 0 is the stem that acapella leaves open and instrumental mutes. A second click on the
    // same button opens all four again.
    EXPECT_EQ(mutes(), (std::array<bool, 4>{false, true, true, true}));
    click(ImVec2(L.acapellaX + 30, y));
    EXPECT_EQ(mutes(), (std::array<bool, 4>{false, false, false, false}));
    click(ImVec2(L.instrumX + 30, y));
    EXPECT_EQ(mutes(), (std::array<bool, 4>{true, false, false, false}));
    click(ImVec2(L.instrumX + 30, y));
    EXPECT_EQ(mutes(), (std::array<bool, 4>{false, false, false, false}));
    click(ImVec2(L.stemX[2] + 10, y));  // one stem button flips its stem
    EXPECT_EQ(mutes(), (std::array<bool, 4>{false, false, true, false}));
}

TEST_F(DeckPanel, NormalResetsStemsAndWithShiftTheChannel) {
    loaded(0, 120.0);
    uiFrame();
    const ui::DeckLayout L = deckLayout(0);
    const ImVec2 normal(L.normalX + 33, L.stemY + 12);
    DeckControls& c = app->engine.controls[0];

    // Stems neutral, filter moved: the plain click resets the filter too.
    c.filter.store(0.4f);
    // With all stems neutral there is nothing to undo there, so the plain click goes on to the
    // filter.
    click(normal);
    EXPECT_EQ(c.filter.load(), 0.0f);

    // A stem muted: only the stems.
    c.filter.store(0.4f);
    c.stemMute[1].store(true);
    // Neutral for a stem is unmuted at volume 1.0, so this stem counts as changed as well.
    c.stemVolume[3].store(1.5f);
    click(normal);
    EXPECT_FALSE(c.stemMute[1].load());
    EXPECT_EQ(c.stemVolume[3].load(), 1.0f);
    EXPECT_EQ(c.filter.load(), 0.4f);

    // Shift: both.
    c.stemMute[0].store(true);
    c.eqLow.store(0.1f);
    // The filter still holds 0.4 from the step before, so its return to 0 comes from Shift
    // although a stem is muted too. The neutral EQ value is 0.5, not 0.
    shiftClick(normal);
    EXPECT_FALSE(c.stemMute[0].load());
    EXPECT_EQ(c.filter.load(), 0.0f);
    EXPECT_EQ(c.eqLow.load(), 0.5f);
}

TEST_F(DeckPanel, BendActsOnlyWhileHeld) {
    loaded(0, 120.0);
    uiFrame();
    const ui::PitchColumnLayout P = pitchLayout(0);
    press(ImVec2(P.x + 16, P.bendPlusY + 11));
    uiFrames(2);
    EXPECT_FLOAT_EQ(app->decks[0].buttonBend, 0.04f);
    EXPECT_FLOAT_EQ(app->engine.controls[0].bend.load(), 0.04f);
    release();
    // Letting go clears the UI value in the same frame, while the engine's bend keeps its old
    // value until the next update copies it.
    EXPECT_EQ(app->decks[0].buttonBend, 0.0f);
    uiFrame();  // the next update writes the bend
    EXPECT_EQ(app->engine.controls[0].bend.load(), 0.0f);

    press(ImVec2(P.x + 16, P.bendMinusY + 11));
    EXPECT_FLOAT_EQ(app->decks[0].buttonBend, -0.04f);
    // No drawn frame follows a hide, so updateHidden() must clear the UI value and the engine's
    // bend together, or the deck would stay bent.
    app->updateHidden();  // hidden while held: the bend ends at once
    EXPECT_EQ(app->decks[0].buttonBend, 0.0f);
    EXPECT_EQ(app->engine.controls[0].bend.load(), 0.0f);
    release();
}

TEST_F(DeckPanel, BendButtonsNeedATrack) {
    uiFrame();
    const ui::PitchColumnLayout P = pitchLayout(1);
    press(ImVec2(P.x + 16, P.bendPlusY + 11));
    EXPECT_EQ(app->decks[1].buttonBend, 0.0f);
    release();
}

TEST_F(DeckPanel, CueChipRightClickOpensAudioSetup) {
    loaded(0, 120.0);
    uiFrame();
    const ui::DeckLayout L = deckLayout(0);
    const ImVec2 at = findOnLine("/plato0_", "##cuechip0", L.top + 58 + 3 + 9, L.left + 120, L.xR);
    ASSERT_GE(at.x, 0.0f);
    // The right button opens the setup and must leave the headphone switch alone; the left click
    // further down is the one that turns pfl on.
    click(at, 1);
    EXPECT_TRUE(app->showAudioSetup);
    EXPECT_FALSE(app->engine.controls[0].pfl.load());
    app->showAudioSetup = false;
    click(at, 0);
    EXPECT_TRUE(app->engine.controls[0].pfl.load());
}

TEST_F(DeckPanel, NearTheEndOnlyWhilePlayingWithoutALoop) {
    loaded(0, 120.0, L"", -1, 60.0);
    DeckStatus& st = app->engine.status[0];
    app->settings.endWarnSec = 30;
    // Positions are in samples: 44100 * 40 is 40 s into a 60 s track, which leaves 20 s, inside
    // the 30 s warning.
    st.position.store(44100.0 * 40);
    EXPECT_FALSE(app->isNearTrackEnd(0));  // paused
    st.playing.store(true);
    EXPECT_TRUE(app->isNearTrackEnd(0));
    st.loopActive.store(true);
    EXPECT_FALSE(app->isNearTrackEnd(0));
    st.loopActive.store(false);
    st.position.store(44100.0 * 20);
    EXPECT_FALSE(app->isNearTrackEnd(0));  // 40 s left
    st.position.store(44100.0 * 40);
    // A warning time of 0 switches the warning off, even at the position that triggered it before.
    app->settings.endWarnSec = 0;
    EXPECT_FALSE(app->isNearTrackEnd(0));
    EXPECT_FALSE(app->isNearTrackEnd(1));  // no track
}

TEST_F(DeckPanel, DropRectanglesFollowThePanels) {
    uiFrame();
    const ui::MainLayout L = mainLayout();
    EXPECT_EQ(app->deckDropRects[0].x0, L.deckA.x0);
    EXPECT_EQ(app->deckDropRects[0].y1, L.deckA.y1);
    // Slot 2, not slot 1, is compared with deck B's panel.
    EXPECT_EQ(app->deckDropRects[2].x0, L.deckB.x0);
    EXPECT_EQ(app->deckDropRects[2].x1, L.deckB.x1);
    // Decks folded into one line: the panels are not drawn and take no dropped files; the
    // compact cards in their place take them instead.
    app->settings.decksCollapsed = true;
    uiFrame();
    const ui::MainLayout F = mainLayout();
    ASSERT_FALSE(F.deckA.shown);
    ASSERT_TRUE(F.compactDeck.shown);
    // L still holds the layout from before folding, so these points lie where the panels used to
    // be.
    EXPECT_FALSE(app->deckDropRects[0].contains(L.deckA.x0 + 5, L.deckA.y1 - 5));
    EXPECT_FALSE(app->deckDropRects[2].contains(L.deckB.x0 + 5, L.deckB.y1 - 5));
    // Both slots now lie in the compact strip: slot 0 starts at its left edge and slot 2 ends at
    // its right edge.
    EXPECT_EQ(app->deckDropRects[0].x0, F.compactDeck.x0);
    EXPECT_EQ(app->deckDropRects[0].y1, F.compactDeck.y1);
    EXPECT_EQ(app->deckDropRects[2].x1, F.compactDeck.x1);
}

// Converting NaN, infinity or 1e300 to an integer is undefined in C++, so drawing code has to
// check such values before it turns them into pixels or table indices.
TEST_F(DeckPanel, GarbagePositionAndKeyDrawWithoutHarm) {
    TrackPtr t = loaded(0, 120.0, L"", 40);  // a key outside 0..23
    app->decks[0].analysis.anchor = std::numeric_limits<double>::quiet_NaN();
    app->decks[1].analysis.bpm = 1e300;
    app->engine.status[0].position.store(1e300);
    app->engine.controls[0].keyShift.store(std::numeric_limits<float>::infinity());
    app->engine.controls[0].colorFxKind.store(9);
    uiFrames(3);
    EXPECT_GT(h->lastVertexCount(), 0);
    EXPECT_EQ(app->engine.controls[0].colorFxKind.load(), 9);  // shown clamped, never rewritten
}

}  // namespace zol::decktest
