// Where the deck tab area's tabs and buttons are in the real main window at 1920 × 1080, as the
// deck panel places them (the tab area below the stem bar, rows of equal buttons 6 apart), for
// the tests that click them. Test thread only.
#pragma once

#include <imgui.h>

#include <algorithm>

#include "tests/ui/decks/deck_view_test_app.h"

namespace zol::decktest {

class DeckTabsTest : public DeckViewTest {
protected:
    struct TabArea {
        float x = 0, y = 0, width = 0, height = 0;
        float r = 0;        // row height
        bool tall = false;
        float row1 = 0, row2 = 0;  // top of the rows
    };
    TabArea tabArea(int deck) const {
        const ui::DeckLayout L = deckLayout(deck);
        TabArea t;
        t.x = L.left;
        t.y = L.stemY + 31;
        t.width = L.width;
        t.height = L.top + L.availH - t.y;
        const float a = t.height - 28;
        t.r = std::clamp((a - 6) / 2, 17.0f, 32.0f);
        t.tall = a >= 2 * t.r + 6;
        t.row1 = t.y + 28;
        t.row2 = t.row1 + t.r + ImGui::GetStyle().ItemSpacing.y;
        return t;
    }
    ImVec2 tab(int deck, int index) const {
        const TabArea t = tabArea(deck);
        return ImVec2(t.x + (float(index) + 0.5f) * t.width / 9, t.y + 11);
    }
    // Centre of button `index` in a row of `count` buttons of width (width - 6 (count - 1)) / count.
    ImVec2 rowButton(int deck, int row, int count, int index) const {
        const TabArea t = tabArea(deck);
        const float w = (t.width - 6.0f * float(count - 1)) / float(count);
        return ImVec2(t.x + float(index) * (w + 6) + w / 2, (row == 0 ? t.row1 : t.row2) + t.r / 2);
    }
    void selectTab(int deck, int index) {
        click(tab(deck, index));
        ASSERT_EQ(app->decks[size_t(deck)].deckTab, index);
    }
    const AudioCommand* last(int code, int deck = 0) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->code == code && it->deck == deck) return &*it;
        return nullptr;
    }
    // Moves the App clock by `seconds` (the App reads it at its next update).
    void advance(double seconds) {
        app->clockShiftForTest += std::chrono::nanoseconds(int64_t(seconds * 1e9));
    }
};

}  // namespace zol::decktest
