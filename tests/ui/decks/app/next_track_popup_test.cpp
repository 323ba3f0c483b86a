// The next-track popup through the real main window: opened from the header's "Siguiente" chip,
// its first row is the best candidate and loads onto the other deck; "Mix Lab" moves to the lab
// page; an empty library lists nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "analysis/key_notation.h"
#include "tests/ui/decks/deck_view_test_app.h"

namespace zol::decktest {

namespace {

class NextTrackPopup : public DeckViewTest {
protected:
    void add(const std::wstring& path, double bpm, int32_t key, const std::string& genre) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        t.title = "Candidata";
        t.bpm = bpm;
        t.analyzed = true;
        t.key = key;
        t.genre = genre;
        t.refreshSearchText();
        app->library.upsertTrack(std::move(t));
    }
    ImGuiWindow* openPopup() const {
        ImGuiWindow* popup = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
        return popup;
    }
    bool openFromChip() {
        const ui::DeckLayout L = deckLayout(0);
        const ImVec2 chip = findOnLine("plato0", "##nextrec0", L.top + 58 + 3 + 9, L.left, L.xR, 4);
        if (chip.x < 0) return false;
        click(chip);
        return openPopup() != nullptr;
    }
    // A button of row `row` of the open popup, found by its id under the row's id scope; rows
    // below the first are looked for over the whole popup, at the rows' left end only.
    ImVec2 rowButton(int row, const char* label) {
        if (row > 0) return rowStart(row, label);
        ImGuiWindow* popup = openPopup();
        if (!popup) return ImVec2(-1, -1);
        // The popup's own id, then the row's scope, then the label (as Dear ImGui hashes them).
        const ImGuiID scope = ImHashData(&row, sizeof row, popup->ID);
        const ImGuiID id = ImHashStr(label, 0, scope);
        // Row 0 sits right under the heading; its buttons open the row.
        for (float y = popup->Pos.y; y < std::min(popup->Pos.y + popup->Size.y, popup->Pos.y + 90); y += 3)
            for (float x = popup->Pos.x + 8; x < popup->Pos.x + 200; x += 10) {
                h->mouseMove(ImVec2(x, y));
                uiFrame();
                if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
    ImVec2 rowStart(int row, const char* label) {
        ImGuiWindow* popup = openPopup();
        if (!popup) return ImVec2(-1, -1);
        const ImGuiID id = ImHashStr(label, 0, ImHashData(&row, sizeof row, popup->ID));
        for (float y = popup->Pos.y; y < popup->Pos.y + popup->Size.y; y += 3)
            for (float x = popup->Pos.x + 10; x < popup->Pos.x + 50; x += 12) {
                h->mouseMove(ImVec2(x, y));
                uiFrame();
                if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
};

}  // namespace

TEST_F(NextTrackPopup, BestCandidateLoadsOntoTheOtherDeck) {
    const int32_t k8A = keyFromCamelot(8, false);
    const fixtures::FixtureAudio audio = fixtures::makeSine(440.0, 5.0);
    const std::wstring best = fixtures::widen(fixtures::writeAudioFile(dataDir, "mejor.wav", audio));
    ASSERT_FALSE(best.empty());
    add(L"/nonexistent/lejos.wav", 150.0, k8A, "House");  // too far in tempo
    add(L"/nonexistent/vecina.wav", 124.0, keyFromCamelot(9, false), "House");
    add(best, 124.0, k8A, "House");                        // same key, same tempo, a genre: the best
    add(L"/nonexistent/choca.wav", 124.0, keyFromCamelot(2, true), "House");
    loaded(0, 124.0, L"/nonexistent/a.wav", k8A);
    uiFrame();
    ASSERT_TRUE(openFromChip());
    const ImVec2 load = rowButton(0, "→ Plato B");
    ASSERT_GE(load.x, 0.0f);
    click(load);
    EXPECT_EQ(openPopup(), nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app->decks[1].path != best && std::chrono::steady_clock::now() < deadline) {
        uiFrame();
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(app->decks[1].path, best);
}

TEST_F(NextTrackPopup, MixLabButtonOpensTheLabPage) {
    add(L"/nonexistent/c.wav", 120.0, -1, "");
    loaded(0, 120.0);
    uiFrame();
    ASSERT_TRUE(openFromChip());
    const ImVec2 lab = rowButton(0, "Mix Lab");
    ASSERT_GE(lab.x, 0.0f);
    click(lab);
    EXPECT_EQ(app->mainView, 3);
    EXPECT_FALSE(app->showMixLabWindow);
    EXPECT_EQ(openPopup(), nullptr);
}

TEST_F(NextTrackPopup, NineCandidatesShowEightRows) {
    for (int i = 0; i < 9; ++i) add(L"/nonexistent/c" + std::to_wstring(i) + L".wav", 120.0 + i * 0.2, -1, "");
    loaded(0, 120.0);
    uiFrame();
    ASSERT_TRUE(openFromChip());
    EXPECT_GE(rowStart(7, "→ Plato B").x, 0.0f);
    EXPECT_LT(rowStart(8, "→ Plato B").x, 0.0f);
}

TEST_F(NextTrackPopup, EmptyLibraryListsNothing) {
    loaded(0, 120.0);
    uiFrame();
    ASSERT_TRUE(openFromChip());
    EXPECT_LT(rowButton(0, "→ Plato B").x, 0.0f);
    EXPECT_NE(openPopup(), nullptr);
}

}  // namespace zol::decktest
