// The track table drawn on a real Dear ImGui context over a real App and Library: columns that
// follow the width, header sorts, the multi-selection, loading by double click and Enter, Delete
// on duplicated entries, and drags that reorder a playlist or drop tracks into it.
#include "tests/fixtures/ui_test_harness.h"
#include "tests/ui/browser/browser_test_app.h"

#include "ui/browser/track_drag.h"

#include <imgui_internal.h>

#include <mutex>

namespace zol::browsertest {
namespace {

using Paths = std::vector<std::wstring>;

// Draws the table frame by frame and feeds it mouse and key input, then compares the App's rows,
// selection and stored playlists with what is expected. Each frame goes through body(), so
// anything set in extra and the settling of the drag origin come before the table in the drags and
// key presses too. Row positions are measured, not assumed: calibrate() has to run before row() is
// used, and it needs at least three rows in source order. Stored order and shown order are read
// separately, by entryLetters() and by selectedRows() or titles(), because a sort changes only the
// second.
class TableTest : public BrowserAppTest {
protected:
    test::ImGuiHarness ui;
    // Tests that draw something beside the table put it at x 1050, to the right of this width.
    float width = 1000.0f;
    std::function<void()> extra;  // drawn before the table in every frame

    void SetUp() override {
        BrowserAppTest::SetUp();
        app->settings.rowDensity = 2;
        // Dear ImGui hands the adapter only the selection object and a row index, so the App has
        // to travel in UserData. Without an adapter the bare row index would serve as the id.
        app->tableSelection.UserData = app.get();
        app->tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
    }
    void body() {
        if (extra) extra();
        app->settleTrackDragOrigin();
        app->drawTrackTable(ImVec2(0, 0), ImVec2(width, 700));
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) ui.frame([&] { body(); });
    }
    // Finds the table by its 13 columns and returns null before it is first drawn. It is looked up
    // anew for each use, since the pool may move its tables when it grows.
    ImGuiTable* table() {
        ImGuiContext& g = *ui.context();
        for (int i = 0; i < g.Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = g.Tables.TryGetMapData(i); t && t->ColumnsCount == 13) return t;
        return nullptr;
    }
    // Dereferences the table unchecked, so at least one frame has to have been drawn.
    bool ratingShown() { return table()->Columns[8].IsUserEnabled; }
    // Move, press and release each get a frame, so Dear ImGui sees the hover before the button
    // changes. A modifier goes down before the press and up after the release, so it is held for
    // the whole click.
    void click(ImVec2 p, ImGuiKey mod = ImGuiKey_None) {
        ui.mouseMove(p);
        frames(1);
        if (mod != ImGuiKey_None) {
            ui.key(mod, true);
            frames(1);
        }
        ui.mouseDown();
        frames(1);
        ui.mouseUp();
        frames(1);
        if (mod != ImGuiKey_None) {
            ui.key(mod, false);
            frames(1);
        }
    }
    void clickUnused(ImVec2 p) {
        ui.mouseMove(p);
        frames(1);
        ui.mouseDown();
        frames(1);
        ui.mouseUp();
        frames(1);
    }
    // Both presses land on one point and only a few frames apart, since Dear ImGui counts a double
    // click by time and distance.
    void doubleClick(ImVec2 p) {
        ui.mouseMove(p);
        frames(1);
        ui.mouseDown();
        frames(1);
        ui.mouseUp();
        frames(1);
        ui.mouseDown();
        frames(1);
        ui.mouseUp();
        frames(2);
    }
    void drag(ImVec2 from, ImVec2 to) { ui.drag(from, to, [&] { body(); }); }
    void press(ImGuiKey k) { ui.press(k, [&] { body(); }); }
    // The top of row 0 and the row pitch, found by clicking down the table below its header row
    // (a click on the header would sort). Needs three rows.
    float rowTop = 0.0f, pitch = 0.0f;
    // Clicks down the table one pixel at a time. If row 1 first answers at y 60 and row 2 at y 82,
    // the pitch is 22 and row 0 starts at 38. The top of row 0 is derived because the scan may
    // begin inside that row.
    void calibrate() {
        frames(3);
        const float start = table()->OuterRect.Min.y + 24.0f;
        float y1 = -1.0f;
        for (float y = start; y < start + 150.0f; y += 1.0f) {
            // Reset before each click, so that a click which hits nothing is not credited with the
            // row found before.
            app->currentRow = -1;
            click(ImVec2(300, y));
            if (y1 < 0.0f && app->currentRow == 1) y1 = y;
            if (y1 >= 0.0f && app->currentRow == 2) {
                pitch = y - y1;
                rowTop = y1 - pitch;
                break;
            }
        }
        // Stays 0 with fewer than three rows. The ASSERT leaves calibrate() only; the calling test
        // carries on.
        ASSERT_GT(pitch, 0.0f);
        // Shows that no click of the scan hit a header, which would have left the rows sorted.
        ASSERT_EQ(app->sortColumn, -1);
        // The scan's clicks leave a row selected; tests start with none.
        app->tableSelection.Clear();
        app->currentRow = -1;
        frames(2);
    }
    // Aims at the middle of the row, so a rounding error in the measured pitch does not reach its
    // neighbour.
    ImVec2 row(int i, float x = 300.0f) { return ImVec2(x, rowTop + pitch * float(i) + pitch * 0.5f); }
    ImVec2 header(int column) {
        const ImGuiTableColumn& c = table()->Columns[column];
        return ImVec2((c.MinX + c.MaxX) * 0.5f, table()->OuterRect.Min.y + 6.0f);
    }
    // Asks through the same row-to-id mapping as the table, and returns the rows in shown order,
    // ascending.
    std::vector<int> selectedRows() {
        std::vector<int> out;
        for (int i = 0; i < int(app->trackRows.size()); ++i)
            if (app->tableSelection.Contains(App::rowStorageId(&app->tableSelection, i))) out.push_back(i);
        return out;
    }
    // Stores seven tracks, a to g, in one playlist and opens it. The three-character prefix "/m/"
    // matters: entryLetters() takes the letter from index 3 of the path.
    int32_t letters() {
        Paths p;
        for (wchar_t c = L'a'; c <= L'g'; ++c) {
            p.push_back(std::wstring(L"/m/") + c + L".mp3");
            add(p.back(), std::string(1, char(c)));
        }
        const int32_t list = playlist("Letras", p);
        select(kNodePlaylist, L"", list);
        return list;
    }
    std::string entryLetters(int32_t list) {
        // The lock keeps the list from being changed by another thread while it is read.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        std::string s;
        for (const std::wstring& p : app->library.playlists[size_t(list)].paths) s += char(p[3]);
        return s;
    }
};

TEST_F(TableTest, RatingColumnFollowsTheWidthUnlessTheUserHidIt) {
    add(L"/m/a.mp3", "A");
    frames(3);
    ASSERT_NE(table(), nullptr);
    EXPECT_TRUE(ratingShown());
    width = 739.0f;  // 719 u inside the padding
    frames(3);
    EXPECT_FALSE(ratingShown());
    // The table notes which column it hid by itself, so that it can bring back that one and clear
    // the note at 740.
    EXPECT_EQ(app->autoHiddenColumns, 2);
    width = 740.0f;
    frames(3);
    EXPECT_TRUE(ratingShown());
    EXPECT_EQ(app->autoHiddenColumns, 0);
    // Hidden by the user (as the header's menu does): narrowing and widening leave it hidden.
    table()->Columns[8].IsUserEnabledNextFrame = false;
    frames(3);
    EXPECT_FALSE(ratingShown());
    width = 739.0f;
    frames(3);
    // Still 0 although the table is narrow: the column was hidden already, so the table does not
    // claim it and will not show it again on widening.
    EXPECT_EQ(app->autoHiddenColumns, 0);
    width = 1000.0f;
    frames(3);
    EXPECT_FALSE(ratingShown());
    // The style column cannot be hidden.
    EXPECT_TRUE(table()->Columns[7].IsUserEnabled);
}

TEST_F(TableTest, HeaderClicksSortAndHashGivesSourceOrder) {
    add(L"/m/1.mp3", "Uno", 128.0);
    add(L"/m/2.mp3", "Dos", 100.0);
    add(L"/m/3.mp3", "Tres", 128.0);
    add(L"/m/4.mp3", "Cuatro", 90.0);
    frames(3);
    // Column 4 holds the tempo; the two tracks at 128 test the tie.
    click(header(4));
    EXPECT_EQ(app->sortColumn, 4);
    // Sorted in the frame of the click, equal tempos in source order.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cuatro", "Dos", "Uno", "Tres"}));
    click(header(0));
    EXPECT_EQ(app->sortColumn, -1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Uno", "Dos", "Tres", "Cuatro"}));
}

TEST_F(TableTest, ClickCtrlShiftAndSelectAll) {
    for (int i = 0; i < 6; ++i) add(L"/m/r" + std::to_wstring(i) + L".mp3", "R" + std::to_string(i));
    calibrate();
    click(row(1));
    EXPECT_EQ(selectedRows(), (std::vector<int>{1}));
    EXPECT_EQ(app->currentRow, 1);
    EXPECT_EQ(app->selectedPath, L"/m/r1.mp3");
    // The Ctrl click also makes row 3 the anchor, so the Shift click that follows selects 3 to 5
    // and lets go of row 1.
    click(row(3), ImGuiMod_Ctrl);
    EXPECT_EQ(app->currentRow, 3);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 3}));
    click(row(5), ImGuiMod_Shift);
    EXPECT_EQ(selectedRows(), (std::vector<int>{3, 4, 5}));
    click(row(0));
    ui.key(ImGuiMod_Ctrl, true);
    // Ctrl needs a frame of its own before A is pressed, or the two may not be taken as one
    // shortcut.
    frames(1);
    press(ImGuiKey_A);
    ui.key(ImGuiMod_Ctrl, false);
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(app->selectedPaths().size(), 6u);
}

TEST_F(TableTest, DoubleClickAndEnterLoadOntoTheFreeDeck) {
    // A real audio file, since this track has to load; the other two only give calibrate() its
    // three rows.
    const std::wstring file = fixtures::widen(fixtures::writeAudioFile(dataDir, "uno.wav", fixtures::makeSine(440.0, 1.0)));
    add(file, "Uno");
    add(L"/m/b.mp3", "Dos");
    add(L"/m/c.mp3", "Tres");
    calibrate();
    doubleClick(row(0));
    EXPECT_EQ(waitForDeck(0), file);

    // Both decks playing: the warning, nothing loaded.
    app->engine.status[0].playing.store(true);
    app->engine.status[1].playing.store(true);
    // Emptied so that the message checked below can come only from this Enter.
    app->status.text.clear();
    click(row(1));
    press(ImGuiKey_Enter);
    EXPECT_EQ(app->status.text, "Los dos platos están sonando: arrastra la pista al plato que quieras sustituir.");
    EXPECT_EQ(app->trackLoader.loading[1].load(), 0);
    app->engine.status[0].playing.store(false);
    app->engine.status[1].playing.store(false);
}

TEST_F(TableTest, EnterDoesNothingWhileAFieldIsBeingEdited) {
    add(L"/m/a.mp3", "Uno");
    add(L"/m/b.mp3", "Dos");
    add(L"/m/c.mp3", "Tres");
    // Static, so the lambda can use it without a capture and the text field keeps its buffer from
    // frame to frame.
    static char text[32] = {};
    extra = [] {
        ImGui::SetCursorScreenPos(ImVec2(1050, 20));
        ImGui::SetNextItemWidth(150);
        ImGui::InputText("##campo", text, sizeof text);
    };
    calibrate();
    click(row(0));
    ASSERT_EQ(app->currentRow, 0);
    // With both decks busy, an Enter that reaches the table leaves a warning and loads nothing, so
    // the status text alone shows whether the key was taken.
    app->engine.status[0].playing.store(true);
    app->engine.status[1].playing.store(true);
    click(ImVec2(1100, 28));
    app->status.text.clear();
    press(ImGuiKey_Enter);
    EXPECT_EQ(app->status.text, "");
    // With the table focused and no field active the same key asks for the load.
    click(row(0));
    press(ImGuiKey_Enter);
    EXPECT_FALSE(app->status.text.empty());
    app->engine.status[0].playing.store(false);
    app->engine.status[1].playing.store(false);
}

TEST_F(TableTest, DeleteRemovesOnlyTheSelectedCopy) {
    add(L"/m/a.mp3", "A");
    add(L"/m/b.mp3", "B");
    // The same path stands at rows 0 and 2. Selection or removal by path would take both copies,
    // so only the entry's position can tell them apart.
    const int32_t list = playlist("Dobles", {L"/m/a.mp3", L"/m/b.mp3", L"/m/a.mp3", L"/m/sin-ficha.mp3"});
    select(kNodePlaylist, L"", list);
    calibrate();
    click(row(2));
    EXPECT_EQ(selectedRows(), (std::vector<int>{2}));
    press(ImGuiKey_Delete);
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        EXPECT_EQ(app->library.playlists[size_t(list)].paths, (Paths{L"/m/a.mp3", L"/m/b.mp3", L"/m/sin-ficha.mp3"}));
    }
    // A row without record is removable too.
    frames(2);
    // After the first removal the entry without a record has moved up from row 3 to row 2.
    click(row(2));
    press(ImGuiKey_Delete);
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    EXPECT_EQ(app->library.playlists[size_t(list)].paths, (Paths{L"/m/a.mp3", L"/m/b.mp3"}));
}

TEST_F(TableTest, DraggedEntriesMoveAfterOrBeforeTheTarget) {
    const int32_t list = letters();
    calibrate();
    click(row(1));
    click(row(2), ImGuiMod_Ctrl);
    // Dragging down puts the entries after the target: b and c leave, a d e f g remains, and they
    // go in behind f. The selection follows them to rows 4 and 5.
    drag(row(1), row(5));
    EXPECT_EQ(entryLetters(list), "adefbcg");
    frames(2);
    EXPECT_EQ(selectedRows(), (std::vector<int>{4, 5}));
    EXPECT_EQ(app->dragSourceList, -2);

    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.playlists[size_t(list)].paths = {L"/m/a.mp3", L"/m/b.mp3", L"/m/c.mp3", L"/m/d.mp3",
                                                      L"/m/e.mp3", L"/m/f.mp3", L"/m/g.mp3"};
        // The list was rewritten behind the App's back; the change mark makes the table build its
        // rows again.
        app->library.markChanged();
    }
    // Otherwise the old selection could be dragged along; only f is to move.
    app->tableSelection.Clear();
    frames(2);
    // Dragging up puts the entry before the target, so f lands ahead of b.
    drag(row(5), row(1));
    EXPECT_EQ(entryLetters(list), "afbcdeg");
    frames(2);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1}));
}

TEST_F(TableTest, OwnEntriesBelowTheLastRowOnlyAppendWhenSorted) {
    const int32_t list = letters();
    calibrate();
    // Seven rows end well above y 650, which is still inside the 700-pixel table. In stored order,
    // b dropped there stays where it was.
    drag(row(1), ImVec2(300, 650));
    EXPECT_EQ(entryLetters(list), "abcdefg");
    // Sorted by title descending: the same drop appends a copy.
    app->sortColumn = 1;
    app->sortAscending = false;
    app->trackListDirty = true;
    frames(2);
    // Shown in descending order, row 0 is g, so g is the letter that gets doubled.
    drag(row(0), ImVec2(300, 650));
    EXPECT_EQ(entryLetters(list), "abcdefgg");
}

TEST_F(TableTest, TracksFromElsewhereInsertBeforeARowOrAppend) {
    const int32_t list = letters();
    calibrate();
    // A source outside the table, as a folder view or the side list would be.
    extra = [] {
        ImGui::SetCursorScreenPos(ImVec2(1050, 20));
        ImGui::Button("fuera", ImVec2(100, 30));
        // The source attaches to the item drawn just before it, the button; the payload is set
        // again in each frame of the drag.
        if (ImGui::BeginDragDropSource()) {
            ui::setTrackDragPayload({L"/m/x.mp3", L"/m/y.mp3"});
            ImGui::TextUnformatted("x");
            ImGui::EndDragDropSource();
        }
    };
    // The button has to have been drawn before the mouse can press it.
    frames(2);
    // Tracks that come from outside go before the row they are dropped on, here c, and keep their
    // own order.
    drag(ImVec2(1100, 35), row(2));
    EXPECT_EQ(entryLetters(list), "abxycdefg");
    frames(2);
    // The same two tracks are added a second time: a drop does not filter out entries the list
    // already has.
    drag(ImVec2(1100, 35), ImVec2(300, 650));
    EXPECT_EQ(entryLetters(list), "abxycdefgxy");
}

}  // namespace
}  // namespace zol::browsertest
