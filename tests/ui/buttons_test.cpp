// Buttons and the star rating on a real context with injected clicks.
#include <gtest/gtest.h>

#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/theme.h"

namespace {

using zol::test::ImGuiHarness;

// The draw lambda runs in four frames per click: two after the move, one with the button down and
// one after the release. ImGui picks the hovered window from what the previous frame laid out, so
// the first frame makes the window known and the second can register the hover.
void click(ImGuiHarness& h, const std::function<void()>& draw, ImVec2 at) {
    h.mouseMove(at);
    h.frames(2, draw);
    h.mouseDown();
    h.frame(draw);
    h.mouseUp();
    h.frame(draw);
}

TEST(Button, AutomaticSizeHidesTheIdPartAndTakesTheWholeLabelAsId) {
    ImGuiHarness h;
    zol::ui::applyTheme(5);
    ImVec2 size, textSize;
    ImGuiID id = 0, expectedId = 0;
    float frameHeight = 0, padX = 0;
    h.frame([&] {
        zol::ui::button("Guardar##nl", zol::ui::palette.accent);
        size = ImGui::GetItemRectSize();
        id = ImGui::GetItemID();
        // Asked in the same frame and window as the button, because ImGui hashes an id together
        // with the current id stack.
        expectedId = ImGui::GetID("Guardar##nl");
        textSize = ImGui::CalcTextSize("Guardar");
        frameHeight = ImGui::GetFrameHeight();
        padX = ImGui::GetStyle().FramePadding.x;
    });
    // The width comes from the visible word plus padding on both sides; measuring the text with
    // ##nl included would give a larger number.
    EXPECT_FLOAT_EQ(size.x, textSize.x + 2.0f * padX);
    EXPECT_FLOAT_EQ(size.y, frameHeight);
    EXPECT_EQ(id, expectedId);
}

TEST(Button, ClickedOnReleaseAndNeverWhenDisabled) {
    for (bool enabled : {true, false}) {
        // A new context for each case, so no hover or press state carries over from the enabled
        // run.
        ImGuiHarness h;
        int clicks = 0;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            if (zol::ui::button("Cargar\nplato A##b", 0xFF00AAFFu, true, ImVec2(120, 50), enabled)) ++clicks;
        };
        // The centre of the 120x50 button placed at (100, 100).
        click(h, draw, ImVec2(160, 125));
        EXPECT_EQ(clicks, enabled ? 1 : 0);
        EXPECT_GT(h.lastVertexCount(), 0);
    }
}

TEST(Button, IconButtonsAndTintedButtonsClick) {
    ImGuiHarness h;
    int icon = 0, labelled = 0, tinted = 0;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        if (zol::ui::iconButton("##play", zol::ui::Icon::Play, ImVec2(30, 30), 0xFF00FF00u, true)) ++icon;
        ImGui::SetCursorScreenPos(ImVec2(100, 200));
        if (zol::ui::iconLabelButton("##rec", zol::ui::Icon::Record, "Grabar", 0xFF0000FFu, false, ImVec2(120, 30))) ++labelled;
        ImGui::SetCursorScreenPos(ImVec2(100, 300));
        if (zol::ui::tintedButton("Sync##t", true, 0xFFFF8800u, ImVec2(80, 30))) ++tinted;
    };
    // Each point is the centre of one button, for example 100 + 30 / 2 = 115 for the first. A
    // count of exactly 1 for each shows that no click reaches a neighbour.
    click(h, draw, ImVec2(115, 115));
    click(h, draw, ImVec2(160, 215));
    click(h, draw, ImVec2(140, 315));
    EXPECT_EQ(icon, 1);
    EXPECT_EQ(labelled, 1);
    EXPECT_EQ(tinted, 1);
}

// Stars of size 20 from (100, 100): pitch 21, the third star spans x 142..163.
TEST(StarRating, ClickingTheCurrentRatingClearsItOtherwiseSetsIt) {
    struct Case { int start; float x; int expected; };
    // x = 199 lies 99 from the left edge, and 99 / 21 = 4.7 falls in the fifth star. x = 150 hits
    // the third star, which clears a rating of 3 but lowers a 5 to 3.
    const Case cases[] = {{3, 150.0f, 0}, {5, 150.0f, 3}, {0, 105.0f, 1}, {1, 199.0f, 5}};
    for (const Case& c : cases) {
        ImGuiHarness h;
        int rating = c.start;
        int clicks = 0;
        auto draw = [&] {
            if (zol::ui::starRating("##stars", &rating, ImVec2(100, 100), 20.0f, 0xFF00CCFFu, 0xFF808080u, true)) ++clicks;
        };
        click(h, draw, ImVec2(c.x, 110));
        EXPECT_EQ(rating, c.expected) << "from " << c.start;
        EXPECT_EQ(clicks, 1);
    }
}

TEST(StarRating, NotInteractivePlacesNoItemAndNeverChangesTheValue) {
    ImGuiHarness h;
    int rating = 4;
    ImVec2 before, after;
    bool clicked = false;
    auto draw = [&] {
        before = ImGui::GetCursorScreenPos();
        // Gathered with |= because draw runs in four frames and a later false must not hide an
        // earlier true. The click lands on the first star, which would turn the 4 into a 1 if the
        // widget reacted.
        clicked |= zol::ui::starRating("##stars", &rating, ImVec2(100, 100), 20.0f, 0xFF00CCFFu, 0xFF808080u, false);
        after = ImGui::GetCursorScreenPos();
    };
    click(h, draw, ImVec2(110, 110));
    EXPECT_EQ(rating, 4);
    EXPECT_FALSE(clicked);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
}

}  // namespace
