// The side panel drawn on a real Dear ImGui context over a real App and Library: reordering the
// Sidelist by dragging, drops on the panel and its tabs, the Delete key, the panel's menu, the
// tab a stored value shows, loading on a double click and files dropped from the desktop.
#include "tests/fixtures/ui_test_harness.h"
#include "tests/ui/browser/browser_test_app.h"

#include "ui/browser/side_panel.h"
#include "ui/browser/track_drag.h"

#include <imgui_internal.h>

#include <mutex>

namespace zol::browsertest {
namespace {

using Paths = std::vector<std::wstring>;

// These checks call the panel's rules directly on plain vectors, with no window, so the expected
// orders can be worked out by hand.
TEST(SidePanelRules, StoredTabAndEditsInTheirOrder) {
    EXPECT_EQ(ui::shownSideTab(-3), 0);
    EXPECT_EQ(ui::shownSideTab(1), 1);
    EXPECT_EQ(ui::shownSideTab(5), 2);

    struct Case {
        int32_t from, to;
        const char* order;
    };
    // moveTo is the row's index in the finished list, counted after the row is taken out. For 0 to
    // 3, removing a leaves bcde and putting it back at index 3 gives bcdae; for 4 to 1, e goes in
    // at index 1 and gives aebcd. A target past the end, as in 2 to 9, means the last place. A
    // source outside the list, as in 7 to 1, changes nothing.
    const Case cases[] = {{0, 3, "bcdae"}, {4, 1, "aebcd"}, {2, 9, "abdec"}, {7, 1, "abcde"}, {1, 1, "abcde"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        Paths entries{L"a", L"b", L"c", L"d", L"e"};
        ui::SidelistEdits e;
        e.moveFrom = c.from;
        e.moveTo = c.to;
        int32_t selected = -1;
        ui::applySidelistEdits(entries, e, selected, nullptr);
        std::wstring order;
        for (const std::wstring& p : entries) order += p;
        EXPECT_EQ(fixtures::narrow(order), c.order);
    }
    // Insertion before a row, then removal, then the load of a position still valid.
    Paths entries{L"a", L"b", L"c"};
    // One call carries three edits, and each position refers to the list as the edit before it
    // left it. Inserting x and y at 1 gives a x y b c, removing index 4 takes c away, and index 3
    // is then b, the path to load.
    ui::SidelistEdits e;
    e.insertAt = 1;
    e.insertPaths = {L"x", L"y"};
    e.removeAt = 4;
    e.loadAt = 3;
    int32_t selected = 2;
    std::wstring load;
    EXPECT_TRUE(ui::applySidelistEdits(entries, e, selected, &load));
    EXPECT_EQ(entries, (Paths{L"a", L"x", L"y", L"b"}));
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(load, L"b");
    // Position 9 is outside the four entries left. The variable still holds b from the call
    // before, so finding it empty shows that the function clears it when there is nothing to load.
    e = {};
    e.loadAt = 9;
    EXPECT_FALSE(ui::applySidelistEdits(entries, e, selected, &load));
    EXPECT_TRUE(load.empty());
}

class SidePanelTest : public BrowserAppTest {
protected:
    // The member has the same name as the namespace ui. Calls such as ui::shownSideTab still reach
    // the namespace, because C++ ignores variables when it looks up a name before "::".
    test::ImGuiHarness ui;
    std::function<void()> extra;  // drawn before the panel in every frame
    static constexpr float kLeft = 900.0f, kRight = 1260.0f, kBottom = 780.0f;
    float row0 = 0.0f, pitch = 0.0f;

    // Clicks, drags and key presses all draw through this one body, so the panel sees the same
    // widgets in the same order in every frame. Dear ImGui needs that to carry hover, active item
    // and drag state from one frame to the next.
    void body() {
        if (extra) extra();
        app->settleTrackDragOrigin();
        app->drawSidePanel(ImVec2(kLeft, 0), ImVec2(kRight, kBottom));
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) ui.frame([&] { body(); });
    }
    // The pointer moves one frame ahead of the press so that the item under it is already hovered,
    // and press and release fall in separate frames because a click needs both. The two last
    // frames let the panel draw the result.
    void click(ImVec2 p, int button = 0) {
        ui.mouseMove(p);
        frames(1);
        ui.mouseDown(button);
        frames(1);
        ui.mouseUp(button);
        frames(2);
    }
    // The two presses count as a double click only while MouseDoubleClickTime is above zero, so a
    // test that calibrates must let calibrate() put that time back first.
    void doubleClick(ImVec2 p) {
        ui.mouseMove(p);
        frames(1);
        for (int k = 0; k < 2; ++k) {
            ui.mouseDown();
            frames(1);
            ui.mouseUp();
            frames(1);
        }
        frames(2);
    }
    void drag(ImVec2 from, ImVec2 to) { ui.drag(from, to, [&] { body(); }); }
    void press(ImGuiKey k) { ui.press(k, [&] { body(); }); }
    // The loader numbers its requests from 1, so the next number less one is how many were made: 0
    // before the first load, 1 after it.
    int32_t loadRequests() {
        std::lock_guard<std::mutex> lock(app->trackLoader.mutex);
        return app->trackLoader.nextSeq - 1;
    }
    int32_t sidelist() { return app->playlistIndex("Sidelist"); }
    int32_t automix() { return app->playlistIndex("Automix"); }
    // Returns a copy made under the library's lock, so the checks compare a stable list without
    // holding the lock themselves.
    Paths entries(int32_t list) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        return app->library.playlists[size_t(list)].paths;
    }
    // Shortens a list to the first letter of each file name, so /m/a.mp3 reads as a and
    // /fuera/zeta.mp3 as z. Tests that use it need file names with different first letters.
    std::string letters(int32_t list) {
        std::string out;
        for (const std::wstring& p : entries(list)) out += fixtures::narrow(fileNameOf(p)).substr(0, 1);
        return out;
    }
    // Five known tracks a..e in the Sidelist.
    void fiveEntries() {
        Paths paths;
        for (char c = 'a'; c <= 'e'; ++c) {
            const std::wstring p = L"/m/" + std::wstring(1, wchar_t(c)) + L".mp3";
            // Adding the char adds its character code, so the tempos run from 217 for a to 221 for
            // e and no two tracks share one.
            add(p, std::string(1, c) + " tema", 120.0 + c, 3);
            paths.push_back(p);
        }
        app->library.addToPlaylist(sidelist(), paths);
    }
    // The first row's top and the row pitch, found by clicking down the list (no double clicks).
    void calibrate() {
        // The scan clicks again and again about one pixel apart. With a double-click time of zero
        // those clicks stay single; otherwise they could load a track.
        ui.context()->IO.MouseDoubleClickTime = 0.0f;
        frames(2);
        float first = -1.0f, second = -1.0f;
        for (float y = 30.0f; y < 160.0f && second < 0.0f; y += 1.0f) {
            // The selection is cleared before each click, so a hit at this height can only come
            // from this click. The first y that selects row 0 is its top, and the first that
            // selects row 1 gives the pitch: tops at 40 and 64 would mean a pitch of 24.
            app->sidelistSelected = -1;
            click(ImVec2(1000, y));
            if (first < 0.0f && app->sidelistSelected == 0) first = y;
            if (app->sidelistSelected == 1) second = y;
        }
        ASSERT_GT(first, 0.0f);
        ASSERT_GT(second, first);
        row0 = first;
        pitch = second - first;
        // The scan leaves a row selected, so both selections are cleared and the double-click time
        // is restored before the test proper begins.
        app->sidelistSelected = -1;
        app->selectedPath.clear();
        ui.context()->IO.MouseDoubleClickTime = 0.30f;
    }
    // Aims at the middle of a row, half a pitch below its top, so a small rounding error in the
    // calibration does not reach the neighbouring row.
    ImVec2 row(int i) const { return ImVec2(1000, row0 + pitch * float(i) + pitch * 0.5f); }
    // The three tabs share the panel's width less a margin of 10 on each side: 340 / 3 is about
    // 113.3 each, which puts the middle of tab 1 at x 1080 and y 755.
    ImVec2 tab(int i) const {
        const float w = (kRight - kLeft - 20.0f) / 3.0f;
        return ImVec2(kLeft + 10.0f + w * (float(i) + 0.5f), kBottom - 10.0f - 15.0f);
    }
    // Clicks a menu entry of the popup open on top by its label.
    void clickMenuItem(const char* label) {
        ImGuiContext& g = *ui.context();
        ASSERT_FALSE(g.OpenPopupStack.empty());
        ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        ASSERT_NE(popup, nullptr);
        // Dear ImGui makes an item's ID by hashing its label with the ID of its window as the
        // seed, so the entry can be recognised by HoveredId without knowing its position. This
        // holds for entries submitted directly in the popup, with no further ID pushed around
        // them.
        const ImGuiID id = ImHashStr(label, 0, popup->ID);
        for (float y = popup->Pos.y; y < popup->Pos.y + popup->Size.y; y += 2.0f) {
            ui.mouseMove(ImVec2(popup->Pos.x + 20.0f, y));
            frames(1);
            if (g.HoveredId == id) {
                ui.mouseDown();
                frames(1);
                ui.mouseUp();
                frames(2);
                return;
            }
        }
        FAIL() << "no menu entry " << label;
    }
    // Dear ImGui keeps a table's data after the table stops being drawn, so finding it is not
    // enough: it must have been active in the current frame or the one before. Four columns tell
    // the Sidelist's table from others.
    bool sidelistTableDrawn() {
        ImGuiContext& g = *ui.context();
        for (int i = 0; i < g.Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = g.Tables.TryGetMapData(i); t && t->ColumnsCount == 4 && t->LastFrameActive >= g.FrameCount - 1)
                return true;
        return false;
    }
    // Aims at x 1237 and y 22, in the panel's top right corner.
    void openMenu() { click(ImVec2(kRight - 10.0f - 13.0f, 10.0f + 12.0f)); }
};

TEST_F(SidePanelTest, DraggedRowsTakeThePlaceOfTheRowTheyLandOn) {
    fiveEntries();
    calibrate();
    drag(row(0), row(3));
    EXPECT_EQ(letters(sidelist()), "bcdae");
    // The selection follows the moved row to its new index rather than staying on the old one.
    EXPECT_EQ(app->sidelistSelected, 3);
    EXPECT_EQ(app->dragSourceList, -2);

    app->library.playlists[size_t(sidelist())].paths = {L"/m/a.mp3", L"/m/b.mp3", L"/m/c.mp3", L"/m/d.mp3", L"/m/e.mp3"};
    frames(2);
    // The upward drag needs its own check, since here removing the source row does not shift the
    // target.
    drag(row(4), row(1));
    EXPECT_EQ(letters(sidelist()), "aebcd");
    EXPECT_EQ(app->dragSourceList, -2);
}

TEST_F(SidePanelTest, ARowDroppedOnTheEmptyAreaOrOnTheTabs) {
    fiveEntries();
    calibrate();
    // The panel's own zone: the row comes from the Sidelist itself, nothing is added.
    drag(row(0), ImVec2(1000, 600));
    EXPECT_EQ(letters(sidelist()), "abcde");
    EXPECT_EQ(app->dragSourceList, -2);
    // The "Sidelist" tab appends it again, with the message of addToSidelist.
    frames(2);
    drag(row(1), tab(0));
    // Appending does not look for duplicates: b keeps its second place and appears again at the
    // end.
    EXPECT_EQ(letters(sidelist()), "abcdeb");
    EXPECT_EQ(app->status.text, "Añadida a la Sidelist.");
    EXPECT_EQ(app->dragSourceList, -2);
    // The "Automix" tab sends it to the queue; the Sidelist stays as it is.
    frames(2);
    drag(row(2), tab(1));
    EXPECT_EQ(letters(automix()), "c");
    EXPECT_EQ(letters(sidelist()), "abcdeb");
    // Statistics take nothing.
    frames(2);
    drag(row(2), tab(2));
    EXPECT_EQ(letters(automix()), "c");
    EXPECT_EQ(letters(sidelist()), "abcdeb");
}

TEST_F(SidePanelTest, TracksFromElsewhereInsertBeforeARowOrAppend) {
    fiveEntries();
    // Draws a button outside the panel, from (100, 100) to (200, 130), as the source of a drag
    // that does not start in the Sidelist. BeginDragDropSource applies to the last item submitted,
    // so it has to come straight after the button.
    extra = [] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        ImGui::Button("fuera", ImVec2(100, 30));
        if (ImGui::BeginDragDropSource()) {
            ui::setTrackDragPayload({L"/m/x.mp3", L"/m/y.mp3"});
            ImGui::TextUnformatted("x");
            ImGui::EndDragDropSource();
        }
    };
    calibrate();
    // Row 2 is c, so both tracks go in before it in their own order and c moves from index 2 to 4.
    // The next drop, at y 600, lands below the rows and appends the same two again.
    drag(ImVec2(150, 115), row(2));
    EXPECT_EQ(letters(sidelist()), "abxycde");
    frames(2);
    drag(ImVec2(150, 115), ImVec2(1000, 600));
    EXPECT_EQ(letters(sidelist()), "abxycdexy");
    // In the Automix tab the zone appends to the queue.
    app->settings.sideTab = 1;
    frames(3);
    drag(ImVec2(150, 115), ImVec2(1000, 600));
    EXPECT_EQ(letters(automix()), "xy");
}

TEST_F(SidePanelTest, DeleteRemovesTheSelectedRowOnlyWhileThePanelHasTheKeyboard) {
    fiveEntries();
    char filter[64] = {};
    // The callback holds a reference to the local text buffer, so frames may be drawn only while
    // this test's body is running.
    extra = [&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##filtro", filter, sizeof filter);
    };
    calibrate();
    click(row(1));
    EXPECT_EQ(app->sidelistSelected, 1);
    EXPECT_EQ(app->selectedPath, L"/m/b.mp3");
    // Typing in another field: Delete belongs to the text.
    click(ImVec2(150, 110));
    ASSERT_TRUE(ImGui::GetCurrentContext() == ui.context());
    // Row b is still selected at this point, but the text field has the keyboard, so the key must
    // not reach the list.
    press(ImGuiKey_Delete);
    EXPECT_EQ(letters(sidelist()), "abcde");
    // Back on the list: the selected row goes.
    click(row(1));
    press(ImGuiKey_Delete);
    EXPECT_EQ(letters(sidelist()), "acde");
    EXPECT_EQ(app->sidelistSelected, -1);
    // Removing a row cleared the selection, so a second Delete has no row to act on and c, which
    // moved up into the gap, stays.
    press(ImGuiKey_Delete);
    EXPECT_EQ(letters(sidelist()), "acde");
}

TEST_F(SidePanelTest, MenuSendsEverythingToTheAutomixEachTimeAndEmpties) {
    fiveEntries();
    frames(2);
    // The entry appends a copy each time: two rounds leave ten entries in the queue and the
    // Sidelist as it was.
    for (int k = 0; k < 2; ++k) {
        openMenu();
        clickMenuItem("Pasar todo al Automix");
    }
    EXPECT_EQ(letters(automix()), "abcdeabcde");
    EXPECT_EQ(letters(sidelist()), "abcde");
    openMenu();
    clickMenuItem("Vaciar");
    EXPECT_EQ(letters(sidelist()), "");
    // The Automix tab's "Vaciar" also puts the automix back at the start.
    app->settings.sideTab = 1;
    // A position other than zero is set by hand, so the final check shows that emptying the queue
    // resets it.
    app->automix.index = 4;
    frames(2);
    openMenu();
    clickMenuItem("Vaciar");
    EXPECT_EQ(letters(automix()), "");
    EXPECT_EQ(app->automix.index, 0);
}

TEST_F(SidePanelTest, StoredTabOutsideTheRangeShowsTheNearestAndTheTabsChooseAgain) {
    fiveEntries();
    // Drawing goes through the nearest valid tab, so 5 shows the statistics and -4 shows the
    // Sidelist, while only a click on a tab writes the setting.
    app->settings.sideTab = 5;
    frames(3);
    // The statistics show: the Sidelist's table is not drawn.
    EXPECT_FALSE(sidelistTableDrawn());
    EXPECT_EQ(app->settings.sideTab, 5);  // the stored value is not rewritten by drawing
    click(tab(0));
    EXPECT_EQ(app->settings.sideTab, 0);
    EXPECT_TRUE(sidelistTableDrawn());
    app->settings.sideTab = -4;
    frames(2);
    EXPECT_TRUE(sidelistTableDrawn());
    click(tab(1));
    EXPECT_EQ(app->settings.sideTab, 1);
}

TEST_F(SidePanelTest, DoubleClickLoadsOntoAFreeDeckOrWarnsWhenBothPlay) {
    fiveEntries();
    calibrate();
    // With both decks playing there is no free deck to pick, so the double click must end in a
    // warning and no load request.
    app->engine.status[0].playing.store(true);
    app->engine.status[1].playing.store(true);
    doubleClick(row(2));
    EXPECT_EQ(app->status.text, "Los dos platos están sonando: arrastra la pista al plato que quieras sustituir.");
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(loadRequests(), 0);
    app->engine.status[0].playing.store(false);
    app->engine.status[1].playing.store(false);
    // Dear ImGui counts clicks that are close in time as one series, so idle frames set the next
    // double click apart from the first.
    frames(30);
    doubleClick(row(2));
    EXPECT_EQ(loadRequests(), 1);
}

TEST_F(SidePanelTest, EntriesTheLibraryDoesNotKnowAreListedMovedAndRemoved) {
    fiveEntries();
    // This path goes into the list without add(), so the library has no record of it. It is the
    // sixth entry, row 5, and must still drag, select and delete like the others.
    app->library.addToPlaylist(sidelist(), {L"/fuera/zeta.mp3"});
    calibrate();
    drag(row(5), row(0));
    EXPECT_EQ(letters(sidelist()), "zabcde");
    click(row(0));
    press(ImGuiKey_Delete);
    EXPECT_EQ(letters(sidelist()), "abcde");
}

TEST_F(SidePanelTest, DesktopFilesDroppedOnThePanelGoToTheTabsList) {
    // Drawing the panel records its rectangle, and addFiles compares the drop point with it, so
    // frames have to be drawn before files are dropped.
    frames(2);
    EXPECT_EQ(app->sidePanelRect.x0, kLeft);
    EXPECT_EQ(app->sidePanelRect.x1, kRight);
    const std::wstring file = fixtures::widen(dataDir.file("suelto.wav"));
    ASSERT_TRUE(fixtures::writeWav(fixtures::narrow(file), fixtures::makeSine(440.0, 0.5)));
    app->addFiles({file}, 1000, 400);
    EXPECT_EQ(entries(sidelist()), (Paths{file}));
    // The same file and the same point now go to the other list, which shows that the selected tab
    // decides where a drop lands.
    app->settings.sideTab = 1;
    frames(2);
    app->addFiles({file}, 1000, 400);
    EXPECT_EQ(entries(automix()), (Paths{file}));
}

}  // namespace
}  // namespace zol::browsertest
