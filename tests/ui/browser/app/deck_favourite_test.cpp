// The deck panel's heart and drop target, wired to the browser's favourites and track drags,
// on a real Dear ImGui context: a click on "##fav" toggles the track in "Favoritos".
#include "tests/fixtures/ui_test_harness.h"
#include "tests/ui/browser/browser_test_app.h"

#include <imgui_internal.h>

#include <cstring>

namespace zol::browsertest {
namespace {

class DeckHeartTest : public BrowserAppTest {};

TEST_F(DeckHeartTest, TheHeartTogglesFavourites) {
    const std::wstring path = L"/nonexistent/corazon.wav";
    loaded(0, 124.0, path);
    ASSERT_TRUE(app->decks[0].track);
    test::ImGuiHarness ui(16.0f, ImVec2(1280.0f, 800.0f));
    auto body = [&] { app->drawDeck(0, ImVec2(0, 0), ImVec2(700, 420)); };
    ui.frames(3, body);
    // The heart's id inside the deck's own child window.
    ImGuiContext& g = *ui.context();
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* w : g.Windows)
        if (std::strstr(w->Name, "plato0")) child = w;
    ASSERT_NE(child, nullptr);
    const ImGuiID heart = child->GetID("##fav");
    // Find it by hovering along the header band.
    ImVec2 at(-1, -1);
    for (float y = 4; y < 80 && at.x < 0; y += 4)
        for (float x = 4; x < 690 && at.x < 0; x += 6) {
            ui.mouseMove(ImVec2(x, y));
            ui.frame(body);
            if (g.HoveredId == heart) at = ImVec2(x, y);
        }
    ASSERT_GE(at.x, 0.0f) << "heart not found";
    EXPECT_FALSE(app->inFavorites(path));
    ui.mouseDown();
    ui.frame(body);
    ui.mouseUp();
    ui.frames(2, body);
    EXPECT_TRUE(app->inFavorites(path));
    EXPECT_EQ(app->status.text, "Añadida a favoritos.");
    ui.mouseDown();
    ui.frame(body);
    ui.mouseUp();
    ui.frames(2, body);
    EXPECT_FALSE(app->inFavorites(path));
}

}  // namespace
}  // namespace zol::browsertest
