// The window "Organización y sugerencias" on a real Dear ImGui context with the browser's App:
// smart lists created with their BPM ends in order and removed (the browser leaves a smart list
// for the collection), the line of a list, the current track's tags stored only when edited, a
// new BPM margin rebuilding the suggestions, and the clean-up's status text.
#include "tests/ui/browser/browser_test_app.h"

#include "app/text.h"
#include "tests/fixtures/ui_item_locator.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/browser/organize_panel.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

constexpr const char* kWindow = "Organización y sugerencias";

class OrganizePanelTest : public browsertest::BrowserAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;

    void SetUp() override {
        BrowserAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1400.0f, 900.0f));
        app->showOrganizer = true;
    }
    void TearDown() override {
        h.reset();
        BrowserAppTest::TearDown();
    }
    void draw() {
        h->rawFrame([&] {
            ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f), ImGuiCond_Always);
            if (app->showOrganizer) app->drawOrganizePanel();
        });
    }
    void click(ImVec2 p) {
        h->mouseMove(p);
        draw();
        h->mouseDown();
        draw();
        h->mouseUp();
        draw();
    }
    // Where the item sits: scanned down a band at the window's left, then along its row.
    std::optional<ImVec2> find(const char* label, std::initializer_list<int> scopes = {}) {
        draw();
        ImGuiWindow* w = test::windowNamed(kWindow);
        if (w == nullptr) return std::nullopt;
        const ImGuiID id = test::itemId(w, label, scopes);
        const float left = w->Pos.x + 9.0f;
        return test::locateItem(*h, [&] { draw(); }, id, ImVec2(left, w->Pos.y), ImVec2(left + 12.0f, w->Pos.y + w->Size.y));
    }
    // An item on the row of another one, further right (the row's first point found is near the
    // top of its item; a small button on the same line starts a few pixels lower).
    std::optional<ImVec2> onRowOf(const char* rowLabel, std::initializer_list<int> rowScopes, const char* label,
                                  std::initializer_list<int> scopes) {
        const auto row = find(rowLabel, rowScopes);
        if (!row) return std::nullopt;
        ImGuiWindow* w = test::windowNamed(kWindow);
        return test::locateItem(*h, [&] { draw(); }, test::itemId(w, label, scopes), ImVec2(row->x, row->y),
                                ImVec2(w->Pos.x + w->Size.x, row->y + 12.0f));
    }
    // The "Eliminar" button of smart list i: on the row of its "Abrir" button.
    std::optional<ImVec2> removeButton(int i) { return onRowOf("Abrir", {i}, "Eliminar", {i}); }
    bool press(const char* label, std::initializer_list<int> scopes = {}) {
        const auto at = find(label, scopes);
        if (!at) return false;
        click(*at);
        return true;
    }
};

TEST(OrganizeRules, SmartListOrderLineAndCut) {
    const SmartList list = makeSmartList("Techno 130–138", "Techno", 140.0f, 120.0f, true, 0);
    EXPECT_FLOAT_EQ(list.minBpm, 120.0f);
    EXPECT_FLOAT_EQ(list.maxBpm, 140.0f);
    EXPECT_TRUE(list.unplayed);
    EXPECT_EQ(smartListLine(list), "Techno 130–138 · 120–140 BPM · Techno");
    EXPECT_EQ(smartListLine(makeSmartList("Pico", "house", 124.0f, 128.0f, false, 3)),
              "Pico · 124–128 BPM · house · 3+ estrellas");
    // 510 ASCII bytes and a two-byte letter: the letter does not fit in 511 and goes whole.
    const std::string tags = std::string(510, 'a') + "ñ";
    EXPECT_EQ(utf8Cut(tags, 511), std::string(510, 'a'));
    EXPECT_EQ(utf8Cut("corto", 511), "corto");
}

TEST_F(OrganizePanelTest, CreatingKeepsTheFormOrdersTheEndsAndAnEmptyNameDoesNothing) {
    EXPECT_STREQ(app->organizeForm->name, "Techno 130–138");
    EXPECT_STREQ(app->organizeForm->tag, "Techno");
    app->organizeForm->bpm[0] = 140.0f;
    app->organizeForm->bpm[1] = 120.0f;
    app->organizeForm->rating = 3;
    app->settings.smartLists.clear();
    app->trackListDirty = false;
    ASSERT_TRUE(press("Crear lista inteligente"));
    ASSERT_EQ(app->settings.smartLists.size(), 1u);
    const SmartList& made = app->settings.smartLists[0];
    EXPECT_EQ(made.name, "Techno 130–138");
    EXPECT_EQ(made.tag, "Techno");
    EXPECT_FLOAT_EQ(made.minBpm, 120.0f);
    EXPECT_FLOAT_EQ(made.maxBpm, 140.0f);
    EXPECT_EQ(made.minRating, 3);
    EXPECT_TRUE(app->trackListDirty);
    EXPECT_STREQ(app->organizeForm->name, "Techno 130–138");  // the form keeps its values

    app->organizeForm->name[0] = '\0';
    ASSERT_TRUE(press("Crear lista inteligente"));
    EXPECT_EQ(app->settings.smartLists.size(), 1u);
}

TEST_F(OrganizePanelTest, RemovingASmartListLeavesSmartListsForTheCollectionButNotFolders) {
    app->settings.smartLists = {makeSmartList("Uno", "a", 120, 130, false, 0), makeSmartList("Dos", "b", 120, 130, false, 0)};
    select(kNodeSmartList, L"", 0);
    ASSERT_TRUE(press("Abrir", {1}));
    EXPECT_EQ(app->selectedNode.kind, kNodeSmartList);
    EXPECT_EQ(app->selectedNode.index, 1);
    const auto remove = removeButton(0);
    ASSERT_TRUE(remove.has_value());
    click(*remove);
    EXPECT_EQ(app->settings.smartLists.size(), 1u);
    EXPECT_EQ(app->settings.smartLists[0].name, "Dos");
    EXPECT_EQ(app->selectedNode.kind, kNodeCollection);

    select(kNodeFolder, L"/nonexistent/musica");
    const auto again = removeButton(0);
    ASSERT_TRUE(again.has_value());
    click(*again);
    EXPECT_TRUE(app->settings.smartLists.empty());
    EXPECT_EQ(app->selectedNode.kind, kNodeFolder);
}

TEST_F(OrganizePanelTest, TagsOnlyForACurrentTrackAndStoredOnlyWhenEdited) {
    app->selectedPath.clear();
    EXPECT_FALSE(find("Etiquetas (separadas por comas)").has_value());

    app->selectedPath = L"/nonexistent/pista.mp3";
    const auto field = find("Etiquetas (separadas por comas)");
    ASSERT_TRUE(field.has_value());
    for (int i = 0; i < 5; ++i) draw();
    EXPECT_TRUE(app->settings.trackTags.empty());
    app->trackListDirty = false;
    click(*field);
    ImGui::GetIO().AddInputCharactersUTF8("fiesta");
    draw();
    draw();
    EXPECT_EQ(app->settings.trackTags[wideToUtf8(L"/nonexistent/pista.mp3")], "fiesta");
    EXPECT_TRUE(app->trackListDirty);
}

TEST_F(OrganizePanelTest, ANewBpmMarginRebuildsTheSuggestionsShown) {
    add(L"/nonexistent/cerca.mp3", "Cerca", 121.0);
    add(L"/nonexistent/lejos.mp3", "Lejos", 128.0);
    loaded(0, 120.0, L"/nonexistent/referencia.mp3");
    app->settings.suggestKey = false;
    app->settings.suggestBpmPercent = 8.0f;
    select(kNodeSuggestions);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cerca", "Lejos"}));
    const auto slider = find("Margen BPM");
    ASSERT_TRUE(slider.has_value());
    click(*slider);  // at the slider's left end
    EXPECT_LT(app->settings.suggestBpmPercent, 5.0f);
    EXPECT_TRUE(app->trackListDirty);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cerca"}));
}

TEST_F(OrganizePanelTest, CleaningWithNothingMissingSaysZero) {
    const auto clean = onRowOf("🔄 Buscar toda la música del PC y relocalizar movidos", {}, "🧹 Quitar no encontrados", {});
    ASSERT_TRUE(clean.has_value());
    click(*clean);
    EXPECT_EQ(app->status.text, "0 pistas no encontradas.");
    EXPECT_FALSE(app->status.warning);
}

TEST_F(OrganizePanelTest, TheCloseBoxClearsTheFlagAndSuggestionsOpenFromTheButton) {
    ASSERT_TRUE(press("Ver sugerencias"));
    EXPECT_EQ(app->selectedNode.kind, kNodeSuggestions);
    draw();
    ImGuiWindow* w = test::windowNamed(kWindow);
    ASSERT_NE(w, nullptr);
    const ImGuiID close = ImGui::GetIDWithSeed("#CLOSE", nullptr, w->ID);
    const auto box = test::locateItem(*h, [&] { draw(); }, close, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + 24.0f));
    ASSERT_TRUE(box.has_value());
    click(*box);
    EXPECT_FALSE(app->showOrganizer);
}

} // namespace
} // namespace zol
