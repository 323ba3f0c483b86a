// The mixer column and the effect indicators through the real main window: the strip's colour
// menu writes both decks, values restored into the engine stay until their control moves, and
// the top bar's "QUITAR FX" button lists, counts and clears what is engaged.
#include <gtest/gtest.h>

#include <string>

#include "audio/fx/active_effects.h"
#include "tests/ui/decks/deck_view_test_app.h"
#include "ui/decks/mixer_texts.h"

namespace zol::decktest {

namespace {

// Fixture for clicking the strips' controls: it computes pixel positions from the same layout
// functions instead of fixed coordinates, so the tests follow a change of the layout.
class MixerColumn : public DeckViewTest {
protected:
    // Centre of a knob row of a strip, as the column lays it out.
    ImVec2 knob(int deck, int row) {
        const ui::MixerLayout M = mixer();
        ImFont* f = ImGui::GetFont();
        // The strip layout takes the width of its widest label, here the larger of the two texts
        // at 11 px. It has to be measured with the current font, or the knob positions shift and
        // the clicks miss.
        const float labelW = std::max(f->CalcTextSizeA(11, 1e9f, 0, "SPACE").x, f->CalcTextSizeA(11, 1e9f, 0, "FILTER").x);
        const ui::ChannelStripLayout S =
            ui::channelStripLayout(deck, M.stripX[size_t(deck)], M.stripTop, M.stripW, M.stripH, 1.0f, labelW);
        return ImVec2(S.knobX(deck), S.knobY(row));
    }
};

}  // namespace

TEST_F(MixerColumn, DeckBColourMenuChangesBothDecksAndTheHeader) {
    uiFrame();
    // Button 1 is the right mouse button; it opens the menu of deck B's row 4 knob.
    click(knob(1, 4), 1);
    ImGuiWindow* popup = nullptr;
    // Dear ImGui keeps closed windows in its list, so the popup flag alone would also match an old
    // one; Active limits the search to windows drawn in the current frame.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    ASSERT_NE(popup, nullptr);
    const ImVec2 item = findInColumn(popup, "Space (reverb)", popup->Pos.x + 30, popup->Pos.y, popup->Pos.y + popup->Size.y);
    // A label that isn't found gives a negative y, so this stops the test before it clicks a
    // meaningless place.
    ASSERT_GE(item.y, 0.0f);
    click(item);
    EXPECT_EQ(app->engine.controls[0].colorFxKind.load(), 1);
    EXPECT_EQ(app->engine.controls[1].colorFxKind.load(), 1);
    // The header button reads deck A's kind.
    EXPECT_STREQ(ui::colorFxKind(app->engine.controls[0].colorFxKind.load()).shortName, "SPACE");
}

TEST_F(MixerColumn, RestoredValuesStayUntilTheirControlMoves) {
    DeckControls& a = app->engine.controls[0];
    a.gainDb.store(-20.0f);        // outside the knob's range, as a restored session may hold
    a.filter.store(0.015f);        // inside the dead zone
    a.fader.store(1.0f);
    app->engine.crossfader.store(0.2f);
    uiFrame();
    h->mouseMove(knob(0, 0));      // hovering reads, never writes
    uiFrames(4);
    // Exact comparison on purpose: a widget that clamped -20 to its range or snapped 0.015 to the
    // centre while being drawn would change the stored value.
    EXPECT_EQ(a.gainDb.load(), -20.0f);
    EXPECT_EQ(a.filter.load(), 0.015f);
    EXPECT_EQ(a.fader.load(), 1.0f);
    EXPECT_EQ(app->engine.crossfader.load(), 0.2f);
    // A double click is a change: the gain goes to its default.
    const ImVec2 g = knob(0, 0);
    // The double click is this full click plus a second press at the same place, close enough in
    // time for Dear ImGui to pair them. The second press and release each need a frame of their
    // own to be seen.
    click(g);
    h->mouseDown();
    uiFrame();
    h->mouseUp();
    uiFrames(2);
    EXPECT_EQ(a.gainDb.load(), 0.0f);
}

TEST_F(MixerColumn, CurveMenuSetsTheEngineCurve) {
    uiFrame();
    const ui::MixerLayout M = mixer();
    click(ImVec2(M.centre, M.py + 9), 0);
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    ASSERT_NE(popup, nullptr);
    const ImVec2 item = findInColumn(popup, "Corte (scratch)", popup->Pos.x + 30, popup->Pos.y, popup->Pos.y + popup->Size.y);
    ASSERT_GE(item.y, 0.0f);
    click(item);
    // 2 is the engine's value for the curve picked above.
    EXPECT_EQ(app->engine.crossfaderCurve.load(), 2);
}

TEST_F(MixerColumn, PflButtonTogglesWithoutHeadphones) {
    uiFrame();
    const ui::MixerLayout M = mixer();
    ImFont* f = ImGui::GetFont();
    // Same label measure as in knob(); the strip's geometry depends on it.
    const float labelW = std::max(f->CalcTextSizeA(11, 1e9f, 0, "SPACE").x, f->CalcTextSizeA(11, 1e9f, 0, "FILTER").x);
    const ui::ChannelStripLayout S = ui::channelStripLayout(1, M.stripX[1], M.stripTop, M.stripW, M.stripH, 1.0f, labelW);
    const ImVec2 cue(S.x + (S.faderW + 16) / 2, S.y + S.h - 12);
    ASSERT_EQ(app->engine.outputMode.load(), 0);
    // Two separate clicks at one spot: the first must switch the flag on and the second off, with
    // the output mode still 0 as asserted above.
    click(cue);
    EXPECT_TRUE(app->engine.controls[1].pfl.load());
    click(cue);
    EXPECT_FALSE(app->engine.controls[1].pfl.load());
}

// The top bar's button, drawn on its own with its right edge at 900.
class FxSummary : public DeckViewTest {
protected:
    // Left edge of the button as last drawn. clickButton() and the popup helper aim from it, so
    // drawButton() must have run first.
    float left = 0;
    void drawButton() {
        h->frame([&] {
            float right = 900;
            // The right edge goes in by pointer and comes back moved left past the button, ready
            // for whatever is placed next.
            app->drawFxSummaryButton(&right, 10, 34);
            left = right;
        });
    }
    // Move, press and release each get their own frame, because Dear ImGui buttons react to the
    // change between frames and fire on release while hovered.
    void clickButton() {
        h->mouseMove(ImVec2(left + 5, 27));
        drawButton();
        h->mouseDown();
        drawButton();
        h->mouseUp();
        drawButton();
    }
    float labelWidth(const char* label) {
        float w = 0;
        h->frame([&] { w = ImGui::GetFont()->CalcTextSizeA(14, 1e9f, 0, label).x + 26; });
        return w;
    }
};

TEST_F(FxSummary, NothingEngagedDoesNothing) {
    drawButton();
    // The drawn text can't be read back, so the width stands for it: a label 80 px wide makes a
    // button of 106 px, and with the gap of 8 px left becomes 900 - 8 - 106 = 786.
    EXPECT_FLOAT_EQ(900 - 8 - left, labelWidth("SIN FX"));
    const std::string before = app->status.text;
    clickButton();
    EXPECT_EQ(app->status.text, before);
    // Deck -1 asks for the entries of both decks together.
    EXPECT_TRUE(app->listActiveFx(-1).empty());
}

TEST_F(FxSummary, CountsOneEntryPerDeckAndClearsAll) {
    app->engine.controls[0].fxType.store(1);  // "Eco"
    app->engine.controls[0].fxOn.store(true);
    app->engine.controls[1].filter.store(0.3f);
    drawButton();
    EXPECT_FLOAT_EQ(900 - 8 - left, labelWidth("QUITAR FX  2"));
    const auto a = app->listActiveFx(0), b = app->listActiveFx(1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].kind, ActiveFxDeckEffect);
    EXPECT_EQ(b[0].kind, ActiveFxColourFilter);
    clickButton();
    EXPECT_TRUE(app->listActiveFx(-1).empty());
    EXPECT_FALSE(app->engine.controls[0].fxOn.load());
    EXPECT_EQ(app->engine.controls[1].filter.load(), 0.0f);
    EXPECT_EQ(app->status.text, "Quitados 2 efectos y filtros (las colas terminan solas)");
}

TEST_F(FxSummary, PopupRemovesOneOrAll) {
    app->engine.controls[0].fxType.store(1);
    app->engine.controls[0].fxOn.store(true);
    app->engine.controls[1].filter.store(0.3f);
    app->engine.controls[0].filter.store(-0.5f);
    drawButton();
    // Right-clicks the button and returns the popup, or null when none opened. It draws with
    // drawButton(), since in these tests the button stands alone without the main window.
    auto openPopup = [&]() -> ImGuiWindow* {
        h->mouseMove(ImVec2(left + 5, 27));
        drawButton();
        h->mouseDown(1);
        drawButton();
        h->mouseUp(1);
        drawButton();
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) return w;
        return nullptr;
    };
    // scope: the entry's index for the per-entry items (they sit in an ID scope of their own).
    auto clickItem = [&](ImGuiWindow* popup, const std::string& label, int scope = -1) {
        ImGuiID id = popup->GetID(label.c_str());
        // Repeats what PushID(int) does: the index's bytes are hashed with the popup's id as seed,
        // and the result seeds the label's hash.
        if (scope >= 0) id = ImGui::GetIDWithSeed(label.c_str(), nullptr, ImHashData(&scope, sizeof scope, popup->ID));
        // Sweeps down the popup in steps of 2 px, finer than a row's height, until the hovered id
        // is the wanted one, and clicks there at once.
        for (float y = popup->Pos.y; y <= popup->Pos.y + popup->Size.y; y += 2) {
            h->mouseMove(ImVec2(popup->Pos.x + 40, y));
            drawButton();
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                h->mouseDown();
                drawButton();
                h->mouseUp();
                drawButton();
                return true;
            }
        }
        return false;
    };
    ImGuiWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_GE(popup->Size.x, 320.0f);
    // Removing one entry leaves the others engaged.
    const auto items = app->listActiveFx(-1);
    ASSERT_EQ(items.size(), 3u);
    ASSERT_TRUE(clickItem(popup, "Quitar · " + items[0].label, 0));
    EXPECT_EQ(app->listActiveFx(-1).size(), 2u);
    // Opened anew because choosing an item closes the popup; the button has also been redrawn for
    // two entries, so left is up to date.
    popup = openPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(clickItem(popup, "Quitar todos"));
    EXPECT_TRUE(app->listActiveFx(-1).empty());
    // Two, not three: the entry removed on its own before no longer counts.
    EXPECT_EQ(app->status.text, "Quitados 2 efectos y filtros (las colas terminan solas)");
}

TEST_F(FxSummary, DeckIndicatorClearsOnlyItsDeck) {
    loaded(0, 120.0);
    loaded(1, 126.0);
    app->engine.controls[0].fxType.store(1);
    app->engine.controls[0].fxOn.store(true);
    app->engine.controls[1].filter.store(0.3f);
    uiFrame();
    const ui::DeckLayout L = deckLayout(1);
    // Searches the indicator's line in deck B's view, 58 + 3 + 9 = 70 px below the deck's top,
    // within the 150 px left of xR.
    const ImVec2 at = findOnLine("/plato1_", "##fxplato1", L.top + 58 + 3 + 9, L.xR - 150, L.xR - 1);
    ASSERT_GE(at.x, 0.0f);
    click(at);
    EXPECT_EQ(app->engine.controls[1].filter.load(), 0.0f);
    EXPECT_TRUE(app->engine.controls[0].fxOn.load());
    // rfind with position 0 is a prefix test, so the rest of the message is left open.
    EXPECT_EQ(app->status.text.rfind("Efecto quitado del plato B", 0), 0u) << app->status.text;
}

}  // namespace zol::decktest
