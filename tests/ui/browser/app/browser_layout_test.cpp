// The browser's columns: the width rules as a pure function, then the splitters and the
// collapsed strip driven with the mouse on a real Dear ImGui context.
#include "ui/browser/browser_layout.h"

#include "tests/fixtures/ui_test_harness.h"
#include "tests/ui/browser/browser_test_app.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

using ui::BrowserLayout;
using ui::BrowserLayoutInput;
using ui::computeBrowserLayout;

BrowserLayoutInput browser(float w, float u = 1.0f, float h = 300.0f) {
    BrowserLayoutInput in;
    in.x0 = 10.0f;
    in.y0 = 5.0f;
    in.x1 = 10.0f + w * u;
    in.y1 = 5.0f + h * u;
    in.u = u;
    return in;
}

void expectSpan(const ui::BrowserColumnSpan& c, float x0, float x1, const char* what) {
    EXPECT_TRUE(c.shown) << what;
    EXPECT_NEAR(c.x0, x0, 1e-3f) << what;
    EXPECT_NEAR(c.x1, x1, 1e-3f) << what;
}

TEST(BrowserLayout, ThousandUnitsHideTheDetailsButKeepTheSidePanel) {
    for (float u : {1.0f, 1.5f}) {
        const BrowserLayout L = computeBrowserLayout(browser(1000, u));
        ASSERT_TRUE(L.drawn);
        const float x = 10.0f;
        expectSpan(L.tree, x, x + 200 * u, "tree");
        expectSpan(L.table, x + 208 * u, x + 712 * u, "table");  // 504 u
        expectSpan(L.side, x + 720 * u, x + 1000 * u, "side");
        EXPECT_FALSE(L.info.shown);
        EXPECT_FALSE(L.strip.shown);  // hidden for lack of room: no strip
        EXPECT_NEAR(L.treeSplitX, x + 208 * u, 1e-3f);
        EXPECT_NEAR(L.sideSplitX, x + 720 * u, 1e-3f);
    }
}

TEST(BrowserLayout, FiveHundredUnitsWithOnlyTheTreeNarrowTheTree) {
    BrowserLayoutInput in = browser(500);
    in.showSide = false;
    in.showInfo = true;  // wanted, but there is no room for it
    BrowserLayout L = computeBrowserLayout(in);
    expectSpan(L.tree, 10, 170, "tree");  // max(160, 200 - 128)
    expectSpan(L.table, 178, 510, "table");
    EXPECT_FALSE(L.info.shown);
    EXPECT_FALSE(L.strip.shown);
    // A tree that can give up enough keeps the table its 420 u.
    in = browser(700);
    in.showSide = in.showInfo = false;
    in.treeW = 400;
    L = computeBrowserLayout(in);
    EXPECT_NEAR(L.tree.width(), 272, 1e-3f);       // 400 - (420 - 292)
    EXPECT_NEAR(L.table.width(), 420 - 38, 1e-3f);  // the strip takes its 38 u
}

TEST(BrowserLayout, AllFourColumnsWhenThereIsRoom) {
    const BrowserLayout L = computeBrowserLayout(browser(1424));
    // T = clamp(227.84, 200, 260), S = clamp(313.28, 280, 360), I = clamp(242.08, 240, 290)
    expectSpan(L.tree, 10, 10 + 227.84f, "tree");
    expectSpan(L.info, 10 + 1424 - 242.08f, 10 + 1424, "info");
    expectSpan(L.side, 10 + 1424 - 242.08f - 8 - 313.28f, 10 + 1424 - 242.08f - 8, "side");
    expectSpan(L.table, 10 + 235.84f, 10 + 1424 - 242.08f - 8 - 313.28f - 8, "table");
    EXPECT_NEAR(L.infoSplitX, L.info.x0, 1e-3f);
}

TEST(BrowserLayout, TheStripStandsForDetailsSwitchedOff) {
    BrowserLayoutInput in = browser(2000);
    in.showInfo = false;
    const BrowserLayout L = computeBrowserLayout(in);
    EXPECT_FALSE(L.info.shown);
    expectSpan(L.strip, 2010 - 30, 2010, "strip");
    EXPECT_NEAR(L.side.x1, 2010 - 38, 1e-3f);
}

TEST(BrowserLayout, StoredWidthsAreUsedAsStoredAndNoColumnTakesTheTablesRoom) {
    struct Case { float treeW, sideW, infoW; bool side, info; float tree; };
    const Case cases[] = {
        {0, 0, 0, true, true, 224},             // 1400 u: all automatic
        {500, 0, 0, true, false, 500},          // beyond the drag range, used as stored
        {0, 5000, 0, false, false, 224},        // a wanted side panel that cannot fit hides the details too
        {0, 0, 5000, true, false, 224},
        {0, 5000, 5000, false, false, 224},
        {90000, 0, 0, false, false, 1400 - 428}, // a huge tree narrows to leave 420 u
    };
    for (const Case& c : cases) {
        BrowserLayoutInput in = browser(1400);
        in.treeW = c.treeW;
        in.sideW = c.sideW;
        in.infoW = c.infoW;
        const BrowserLayout L = computeBrowserLayout(in);
        EXPECT_EQ(L.side.shown, c.side) << c.treeW << " " << c.sideW << " " << c.infoW;
        EXPECT_EQ(L.info.shown, c.info) << c.treeW << " " << c.sideW << " " << c.infoW;
        EXPECT_NEAR(L.tree.width(), c.tree, 1e-2f);
        EXPECT_GE(L.table.width(), 420.0f - 1e-3f);
    }
}

TEST(BrowserLayout, ALowRectangleDrawsNothing) {
    EXPECT_FALSE(computeBrowserLayout(browser(1000, 1.0f, 59.9f)).drawn);
    EXPECT_TRUE(computeBrowserLayout(browser(1000, 1.0f, 60.0f)).drawn);
    EXPECT_FALSE(computeBrowserLayout(browser(1000, 2.0f, 59.0f)).drawn);
}

TEST(BrowserLayout, WithoutTreeTheTableStartsAtTheLeftEdge) {
    BrowserLayoutInput in = browser(800);
    in.showTree = false;
    const BrowserLayout L = computeBrowserLayout(in);
    EXPECT_FALSE(L.tree.shown);
    EXPECT_NEAR(L.table.x0, 10, 1e-3f);
    // R = 800: side and details need 800 - 288 - 248 = 264 < 420; the side panel alone fits.
    EXPECT_TRUE(L.side.shown);
    EXPECT_FALSE(L.info.shown);
}

// ---- Drawn by the App, driven with the mouse

class BrowserDrawTest : public browsertest::BrowserAppTest {
protected:
    test::ImGuiHarness ui{16.0f, ImVec2(1600, 700)};
    const ImVec2 min{0, 100}, max{1000, 600};  // 1000 u at u = 1
    std::function<void()> draw = [this] { app->drawBrowser(min, max); };

    void drag(ImVec2 from, float dx) {
        ui.mouseMove(from);
        ui.frame(draw);
        ui.mouseDown();
        ui.frame(draw);
        ui.mouseMove(ImVec2(from.x + dx, from.y));
        ui.frame(draw);
        ui.mouseUp();
        ui.frame(draw);
    }
    void doubleClick(ImVec2 at) {
        ui.mouseMove(at);
        ui.frame(draw);
        for (int i = 0; i < 2; ++i) {
            ui.mouseDown();
            ui.frame(draw);
            ui.mouseUp();
            ui.frame(draw);
        }
    }
};

TEST_F(BrowserDrawTest, DraggingTheSideSplitterLeftWidensTheSidePanel) {
    ui.frames(2, draw);
    // Side panel automatic: 280 u, its left edge at 1000 - 280 = 720, the handle centred at 716.
    drag(ImVec2(716, 300), -30);
    EXPECT_NEAR(app->settings.sideW, 310.0f, 1e-3f);
    // Beyond the range a drag stops at it; a side panel that no longer fits is hidden, still wanted.
    drag(ImVec2(1000 - 310 - 4, 300), -400);
    EXPECT_NEAR(app->settings.sideW, 520.0f, 1e-3f);
    EXPECT_TRUE(app->settings.showSide);
}

TEST_F(BrowserDrawTest, TheTreeGrowsWhenDraggedRightAndDoubleClickMakesItAutomatic) {
    ui.frames(2, draw);
    drag(ImVec2(204, 300), 25);  // tree 200 u, handle centred at 200 + 8 - 4
    EXPECT_NEAR(app->settings.treeW, 225.0f, 1e-3f);
    drag(ImVec2(229, 300), -200);
    EXPECT_NEAR(app->settings.treeW, 170.0f, 1e-3f);  // the drag range's floor
    doubleClick(ImVec2(174, 300));
    EXPECT_EQ(app->settings.treeW, 0.0f);
}

TEST_F(BrowserDrawTest, DoubleClickOnTheSideSplitterMakesItAutomaticWhateverItsWidth) {
    app->settings.sideW = 300.0f;
    ui.frames(2, draw);
    doubleClick(ImVec2(1000 - 300 - 4, 300));
    EXPECT_EQ(app->settings.sideW, 0.0f);
}

TEST_F(BrowserDrawTest, LackOfRoomNeverChangesTheWishes) {
    ui.frames(3, draw);
    EXPECT_TRUE(app->settings.showInfo);
    EXPECT_TRUE(app->settings.showSide);
    EXPECT_TRUE(app->settings.showTree);
    EXPECT_EQ(app->settings.treeW, 0.0f);
    EXPECT_EQ(app->settings.sideW, 0.0f);
    EXPECT_EQ(app->settings.infoW, 0.0f);
}

TEST_F(BrowserDrawTest, TheStripButtonShowsTheDetailsAgain) {
    app->settings.showInfo = false;
    ui.frames(2, draw);
    EXPECT_GT(ui.lastVertexCount(), 0);
    // "##abririnfo": 24 u square at (right - 27, min.y + 6).
    const ImVec2 button(1000 - 27 + 12, 100 + 6 + 12);
    ui.mouseMove(button);
    ui.frame(draw);
    ui.mouseDown();
    ui.frame(draw);
    ui.mouseUp();
    ui.frame(draw);
    EXPECT_TRUE(app->settings.showInfo);
}

TEST_F(BrowserDrawTest, AHugeStoredWidthIsKeptUntilTheUserDrags) {
    app->settings.treeW = 90000.0f;
    ui.frames(3, draw);
    EXPECT_EQ(app->settings.treeW, 90000.0f);
}

} // namespace
} // namespace zol
