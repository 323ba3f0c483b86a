// The AUTOMIX tab on a real Dear ImGui context: the button switches Automix, a row dragged onto
// another moves in the "Automix" playlist, the context menu's "Quitar" and "Siguiente en sonar"
// edit the queue, the fade combo's items and the row texts.
#include "tests/decks/deck_test_app.h"

#include "decks/automix.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/windows/automix_tab.h"
#include "ui/widgets/theme.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace zol {
namespace {

using decktest::DeckAppTest;

TEST(AutomixTabText, RowsAndFadeItems) {
    EXPECT_EQ(ui::automixRowText(true, "Artista", "Tema", "f.wav"), "Artista — Tema");
    EXPECT_EQ(ui::automixRowText(true, "", "Tema", "f.wav"), "Tema");
    EXPECT_EQ(ui::automixRowText(false, "Artista", "Tema", "f.wav"), "f.wav");
    EXPECT_EQ(ui::automixFadeItem(4), 0);
    EXPECT_EQ(ui::automixFadeItem(64), 4);
    EXPECT_EQ(ui::automixFadeItem(16), 2);
    EXPECT_EQ(ui::automixFadeItem(12), 2);  // not one of the items: "16 pulsos"
}

class AutomixTabTest : public DeckAppTest {
protected:
    test::ImGuiHarness h{16.0f, ImVec2(600.0f, 700.0f)};
    ui::AutomixTabResult lastView;

    void SetUp() override {
        DeckAppTest::SetUp();
        ui::applyTheme(ui::kDefaultTheme);
    }
    void setList(const std::vector<std::wstring>& paths) {
        const int32_t list = app->playlistIndex("Automix");
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.playlists[size_t(list)].paths = paths;
    }
    std::vector<std::wstring> list() {
        const int32_t l = app->playlistIndex("Automix");
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        return app->library.playlists[size_t(l)].paths;
    }
    void frame() {
        h.frame([&] { app->drawAutomixTab(); });
    }
    // Row centres come from drawing the same view through the toolkit function.
    float rowY(int i) {
        ui::AutomixTabView v;
        for (size_t k = 0; k < list().size(); ++k) v.rows.push_back({"x", 0.0});
        v.on = app->automix.on;
        ui::AutomixTabResult r;
        h.frame([&] { ui::drawAutomixTab(v, r); });
        return 0.5f * (r.rowMinY[size_t(i)] + r.rowMaxY[size_t(i)]);
    }
    void click(ImVec2 p, int button = 0) {
        h.mouseMove(p);
        frame();
        h.mouseDown(button);
        frame();
        h.mouseUp(button);
        frame();
    }
};

TEST_F(AutomixTabTest, ButtonSwitchesAutomix) {
    frame();
    click(ImVec2(300.0f, 15.0f));
    EXPECT_FALSE(app->automix.on);
    EXPECT_EQ(app->status.text, "La lista Automix está vacía: arrastra pistas a la pestaña Automix.");
    setList({L"/x/a.wav", L"/x/b.wav"});
    click(ImVec2(300.0f, 15.0f));
    EXPECT_TRUE(app->automix.on);
    EXPECT_EQ(app->status.text, "Automix activado.");
    click(ImVec2(300.0f, 15.0f));
    EXPECT_FALSE(app->automix.on);
    EXPECT_EQ(app->status.text, "Automix detenido.");
}

TEST_F(AutomixTabTest, DraggingRowZeroOntoRowThree) {
    setList({L"/x/0.wav", L"/x/1.wav", L"/x/2.wav", L"/x/3.wav", L"/x/4.wav"});
    const int64_t revision = app->library.revision.load();
    const float y0 = rowY(0), y3 = rowY(3);
    ASSERT_GT(y3, y0);
    h.mouseMove(ImVec2(200.0f, y0));
    frame();
    h.mouseDown(0);
    frame();
    for (int k = 1; k <= 10; ++k) {
        h.mouseMove(ImVec2(200.0f, y0 + (y3 - y0) * float(k) / 10.0f));
        frame();
    }
    frame();
    h.mouseUp(0);
    frame();
    frame();
    EXPECT_EQ(list(), (std::vector<std::wstring>{L"/x/1.wav", L"/x/2.wav", L"/x/3.wav", L"/x/0.wav", L"/x/4.wav"}));
    EXPECT_GT(app->library.revision.load(), revision);
    EXPECT_EQ(app->automix.index, 0);  // the place is not adjusted by a move
}

TEST_F(AutomixTabTest, ContextMenuRemovesAndPicksTheNext) {
    setList({L"/x/0.wav", L"/x/1.wav", L"/x/2.wav", L"/x/3.wav"});
    app->automix.index = 2;
    const float y0 = rowY(0);
    const float y3 = rowY(3);
    // "Quitar" on row 0: the entry goes and the same track stays next.
    click(ImVec2(200.0f, y0), 1);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* menu = g.OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    const float itemH = ImGui::GetFontSize() + g.Style.ItemSpacing.y;
    const float firstY = menu->Pos.y + g.Style.WindowPadding.y + ImGui::GetFontSize() * 0.5f;
    click(ImVec2(menu->Pos.x + 30.0f, firstY + itemH));
    EXPECT_EQ(list(), (std::vector<std::wstring>{L"/x/1.wav", L"/x/2.wav", L"/x/3.wav"}));
    EXPECT_EQ(app->automix.index, 1);
    EXPECT_EQ(list()[size_t(app->automix.index)], L"/x/2.wav");
    // "Siguiente en sonar" on the last row (now row 2).
    const float y2 = rowY(2);
    (void)y3;
    click(ImVec2(200.0f, y2), 1);
    ASSERT_FALSE(g.OpenPopupStack.empty());
    menu = g.OpenPopupStack.back().Window;
    click(ImVec2(menu->Pos.x + 30.0f, menu->Pos.y + g.Style.WindowPadding.y + ImGui::GetFontSize() * 0.5f));
    EXPECT_EQ(app->automix.index, 2);
    EXPECT_EQ(list().size(), 3u);
}

TEST_F(AutomixTabTest, FadeComboStoresTheBeats) {
    setList({L"/x/0.wav"});
    frame();
    // The combo sits on the line under the 30-unit button.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const float comboY = 30.0f + g.Style.ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f;
    click(ImVec2(40.0f, comboY));
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    // Walk the pointer down the list until the fifth item, "64 pulsos", is the hovered one.
    const ImGuiID wanted = popup->GetID("64 pulsos");
    bool found = false;
    for (float y = popup->Pos.y + 1.0f; y < popup->Pos.y + popup->Size.y && !found; y += 2.0f) {
        h.mouseMove(ImVec2(popup->Pos.x + 30.0f, y));
        frame();
        found = g.HoveredId == wanted;
        if (found) click(ImVec2(popup->Pos.x + 30.0f, y));
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(app->settings.automixFadeBeats, 64);
}

} // namespace
} // namespace zol
