// The browser's operations on a real App and Library: cursor moves, the list cycle, favourites,
// the Sidelist, playlist moves and removals, loading onto a free deck and the row ids.
#include "tests/ui/browser/browser_test_app.h"

#include <mutex>

namespace zol::browsertest {
namespace {

using Paths = std::vector<std::wstring>;
// Bit 31 marks ids of playlist rows. The rest is the row's position plus one, so the row at index
// 2 has id 3 | kTop.
constexpr ImGuiID kTop = 0x80000000u;

// Calls the App's operations directly, without drawing a frame. The helpers fill the library,
// build the rows and select them through the same id adapter the table uses, so a test can name
// rows by position.
class ActionsTest : public BrowserAppTest {
protected:
    // Ten records r0..r9 in the collection, rows built.
    void tenRows() {
        for (int i = 0; i < 10; ++i) add(L"/m/r" + std::to_wstring(i) + L".mp3", "T" + std::to_string(i));
        paths();
    }
    // Returns a copy taken under the library lock, so the caller compares it without holding the
    // mutex. The index must exist: -1 would turn into a huge size_t.
    Paths entries(int32_t list) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        return app->library.playlists[size_t(list)].paths;
    }
    // A playlist a..g shown in stored order.
    int32_t showLetters() {
        Paths p;
        for (wchar_t c = L'a'; c <= L'g'; ++c) p.push_back(std::wstring(L"/m/") + c + L".mp3");
        const int32_t list = playlist("Letras", p);
        select(kNodePlaylist, L"", list);
        paths();
        return list;
    }
    std::string letters(int32_t list) {
        std::string s;
        // "/m/" takes characters 0 to 2, so character 3 is the letter, and the whole list reads as
        // one short string.
        for (const std::wstring& p : entries(list)) s += char(p[3]);
        return s;
    }
    // Replaces the selection. Ids come from the rows as they are built now, so call it after
    // paths(); a row outside the list would give id 0.
    void selectRows(std::initializer_list<int> rows) {
        app->tableSelection.Clear();
        for (int r : rows) app->tableSelection.SetItemSelected(App::rowStorageId(&app->tableSelection, r), true);
    }
    void SetUp() override {
        BrowserAppTest::SetUp();
        // The adapter receives only the storage and an index, so UserData is its way to the App
        // and its rows. Without these two lines the storage would fall back to ImGui's default
        // mapping of ids.
        app->tableSelection.UserData = app.get();
        app->tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
    }
};

TEST_F(ActionsTest, CursorMovesStopAtTheEnds) {
    tenRows();
    app->moveBrowserSelection(-1);
    EXPECT_EQ(app->currentRow, 0);
    EXPECT_TRUE(app->scrollToCurrent);
    EXPECT_EQ(app->selectedPaths(), (Paths{L"/m/r0.mp3"}));
    // Moves the cursor by hand, leaving r0 selected. The step of 10 from row 9 is then clamped to
    // 9, yet it still has to select r9 and ask for a scroll.
    app->currentRow = 9;
    app->scrollToCurrent = false;
    app->moveBrowserSelection(10);
    EXPECT_EQ(app->currentRow, 9);
    EXPECT_TRUE(app->scrollToCurrent);
    EXPECT_EQ(app->selectedPath, L"/m/r9.mp3");
    EXPECT_EQ(app->selectedPaths(), (Paths{L"/m/r9.mp3"}));
    // A move that stays within the list is exact: 9 - 3 = 6.
    app->moveBrowserSelection(-3);
    EXPECT_EQ(app->currentRow, 6);
    // Zero moves nothing, and neither does anything on an empty list.
    app->scrollToCurrent = false;
    app->moveBrowserSelection(0);
    EXPECT_FALSE(app->scrollToCurrent);
    // Empties the built rows directly; the library still has its ten records.
    app->trackRows.clear();
    app->moveBrowserSelection(1);
    EXPECT_FALSE(app->scrollToCurrent);
}

// The cycle has four stops here: collection 0, Favoritos 1, Techno 2, suggestions 3. The history,
// recordings, Automix and Sidelist lists are left out.
TEST_F(ActionsTest, TheListCycleWrapsBothWays) {
    playlist("Historial 01-02-2026", {});
    playlist("Grabaciones", {});
    playlist("Automix", {});
    playlist("Sidelist", {});
    const int32_t techno = playlist("Techno", {});
    // Favoritos is fetched after Techno was added, yet the cycle visits it first, so the stops do
    // not simply follow creation order.
    const int32_t favourites = app->playlistIndex("Favoritos");
    const BrowserNode collection{kNodeCollection, L"", -1};
    const BrowserNode suggestions{kNodeSuggestions, L"", -1};
    const BrowserNode fav{kNodePlaylist, L"", favourites};
    app->selectNode(collection);
    app->selectPlaylistStep(-1);
    EXPECT_EQ(app->selectedNode, suggestions);
    app->selectNode(collection);
    // 5 steps from 0 in a cycle of 4 end at 1, Favoritos.
    app->selectPlaylistStep(5);
    EXPECT_EQ(app->selectedNode, fav);
    // A folder is not a stop. A step forward from it goes where a step from the collection would.
    app->selectNode(BrowserNode{kNodeFolder, L"/m", -1});
    app->selectPlaylistStep(1);
    EXPECT_EQ(app->selectedNode, fav);
    app->selectPlaylistStep(1);
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", techno}));
    app->selectPlaylistStep(1);
    EXPECT_EQ(app->selectedNode, suggestions);
    app->selectPlaylistStep(1);
    EXPECT_EQ(app->selectedNode, collection);
    app->selectPlaylistStep(-9);  // -9 from 0 in a cycle of 4 is 3
    EXPECT_EQ(app->selectedNode, suggestions);
}

TEST_F(ActionsTest, HistoriaIsInTheCycleAndHistorialWithoutBlankIsNot) {
    playlist("Historialx", {});
    const int32_t historia = playlist("Historia", {});
    app->selectNode(BrowserNode{kNodeCollection, L"", -1});
    // Two steps reach Historia and one more the suggestions, so no other list comes after
    // Historia.
    app->selectPlaylistStep(2);
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", historia}));
    app->selectPlaylistStep(1);
    EXPECT_EQ(app->selectedNode.kind, kNodeSuggestions);
}

// Asking about a path, or toggling an empty one, must leave the library without a Favoritos list;
// the first toggle of a real path creates it.
TEST_F(ActionsTest, FavouritesToggleAndTheTestNeverCreatesTheList) {
    EXPECT_FALSE(app->isFavorite(L""));
    EXPECT_FALSE(app->inFavorites(L"/m/a.mp3"));
    EXPECT_EQ(app->library.findPlaylist("Favoritos"), -1);
    app->toggleFavorite(L"");
    EXPECT_EQ(app->library.findPlaylist("Favoritos"), -1);

    // Only growth of the revision is checked, not by how much one toggle raises it.
    const int64_t before = app->library.revision.load();
    app->toggleFavorite(L"/m/a.mp3");
    EXPECT_TRUE(app->isFavorite(L"/m/a.mp3"));
    EXPECT_EQ(app->status.text, "Añadida a favoritos.");
    EXPECT_FALSE(app->status.warning);
    EXPECT_GT(app->library.revision.load(), before);
    app->toggleFavorite(L"/m/a.mp3");
    EXPECT_FALSE(app->isFavorite(L"/m/a.mp3"));
    EXPECT_EQ(app->status.text, "Quitada de favoritos.");
    // Only the first copy goes; the comparison is exact.
    const int32_t fav = app->library.findPlaylist("Favoritos");
    // The two toggles left the list empty, so it now holds x, y, x. One more toggle removes the x
    // at index 0 and leaves y, x.
    app->library.addToPlaylist(fav, {L"/m/x.mp3", L"/m/y.mp3", L"/m/x.mp3"});
    EXPECT_FALSE(app->inFavorites(L"/M/x.mp3"));
    app->toggleFavorite(L"/m/x.mp3");
    EXPECT_EQ(entries(fav), (Paths{L"/m/y.mp3", L"/m/x.mp3"}));
}

TEST_F(ActionsTest, SidelistTexts) {
    // An empty batch must not create the list.
    app->addToSidelist({});
    EXPECT_EQ(app->library.findPlaylist("Sidelist"), -1);
    app->addToSidelist({L"/m/a.mp3"});
    EXPECT_EQ(app->status.text, "Añadida a la Sidelist.");
    // a.mp3 is already in the list and goes in again: duplicates are kept, and the text counts all
    // three paths given.
    app->addToSidelist({L"/m/b.mp3", L"/m/a.mp3", L"/m/c.mp3"});
    EXPECT_EQ(app->status.text, "3 pistas añadidas a la Sidelist.");
    EXPECT_EQ(entries(app->library.findPlaylist("Sidelist")),
              (Paths{L"/m/a.mp3", L"/m/b.mp3", L"/m/a.mp3", L"/m/c.mp3"}));
}

TEST_F(ActionsTest, MovesStopAtBothEndsAndABlockKeepsItsOrder) {
    const int32_t list = showLetters();
    selectRows({0});
    app->moveSelectedRows(-1);
    EXPECT_EQ(letters(list), "abcdefg");
    selectRows({6});
    app->moveSelectedRows(1);
    EXPECT_EQ(letters(list), "abcdefg");
    // Moving b and c down by one makes d jump over the block: abcdefg becomes adbcefg.
    selectRows({1, 2});
    app->moveSelectedRows(1);
    EXPECT_EQ(letters(list), "adbcefg");
    // Rebuilds the rows in the new order before the selection is read, since the ids are positions
    // and must now point at b and c in their new places.
    paths();
    EXPECT_EQ(app->selectedPaths(), (Paths{L"/m/b.mp3", L"/m/c.mp3"}));
    // b is now at index 2 and c at index 3, which gives ids 3 and 4 with the top bit.
    EXPECT_TRUE(app->tableSelection.Contains(3 | kTop));
    EXPECT_TRUE(app->tableSelection.Contains(4 | kTop));
    // Uses the selection carried along by the first move; without it this step would shift other
    // rows.
    app->moveSelectedRows(-1);
    EXPECT_EQ(letters(list), "abcdefg");
    // A list shortened after the rows were built changes nothing.
    selectRows({5});
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        // The built rows still number seven while the list has three, so selected row 5 points
        // past its end. The move has to check against the list itself, not the rows.
        app->library.playlists[size_t(list)].paths.resize(3);
    }
    app->moveSelectedRows(1);
    EXPECT_EQ(letters(list), "abc");
}

TEST_F(ActionsTest, RemovalsTakeOnlyTheGivenCopies) {
    const int32_t list = playlist("Dobles", {L"/m/a.mp3", L"/m/b.mp3", L"/m/a.mp3"});
    // Gives a.mp3 a record, so rows 0 and 2 share one. Their ids differ only because playlist ids
    // come from the position.
    add(L"/m/a.mp3", "A");
    select(kNodePlaylist, L"", list);
    paths();
    // The two copies are two rows with two ids.
    EXPECT_NE(App::rowStorageId(&app->tableSelection, 0), App::rowStorageId(&app->tableSelection, 2));
    selectRows({2});
    EXPECT_EQ(app->selectedPaths(), (Paths{L"/m/a.mp3"}));
    // The numbers are positions in the list. The repeated 2 removes one entry, and 17 and -1 match
    // nothing, so the copy at 0 stays.
    app->removeFromPlaylist(list, {2, 2, 17, -1});
    EXPECT_EQ(entries(list), (Paths{L"/m/a.mp3", L"/m/b.mp3"}));
    // Positions shift after a removal, so ids kept from before could point at other rows.
    EXPECT_EQ(app->tableSelection.Size, 0);
    const int64_t before = app->library.revision.load();
    // Neither 99 nor -1 is a playlist, so the call must leave even the revision alone.
    app->removeFromPlaylist(99, {0});
    app->removeFromPlaylist(-1, {0});
    EXPECT_EQ(app->library.revision.load(), before);
    EXPECT_EQ(entries(list), (Paths{L"/m/a.mp3", L"/m/b.mp3"}));
}

TEST_F(ActionsTest, RowIdsSurviveASortOutsidePlaylists) {
    const int32_t a = add(L"/m/a.mp3", "Alfa", 120.0);
    add(L"/m/b.mp3", "Beta", 90.0);
    add(L"/m/c.mp3", "Gamma", 100.0);
    paths();
    // Outside playlists the id is the record's index plus one, which leaves 0 to mean no row, as
    // for rows -1 and 3 here.
    EXPECT_EQ(App::rowStorageId(&app->tableSelection, 0), ImGuiID(a + 1));
    EXPECT_EQ(App::rowStorageId(&app->tableSelection, -1), 0u);
    EXPECT_EQ(App::rowStorageId(&app->tableSelection, 3), 0u);
    selectRows({0});
    // Column 4 orders by the numbers given above: 90, 100, 120. The dirty flag makes the next
    // titles() build the rows again.
    app->sortColumn = 4;
    app->trackListDirty = true;
    EXPECT_EQ(titles(), (std::vector<std::string>{"Beta", "Gamma", "Alfa"}));
    // Alfa moved from row 0 to row 2 and is still selected, because its id follows the record and
    // not the position.
    EXPECT_EQ(app->selectedPaths(), (Paths{L"/m/a.mp3"}));
}

TEST_F(ActionsTest, FreeDeckLoadsAndBothPlayingWarns) {
    // The load really reads the file, so it has to exist on disk as valid audio.
    const std::wstring file = fixtures::widen(fixtures::writeAudioFile(dataDir, "uno.wav", fixtures::makeSine(440.0, 1.0)));
    app->loadToFreeDeck(file);
    // With both decks idle the first one is chosen. Loading finishes later than the call, hence
    // the wait.
    EXPECT_EQ(waitForDeck(0), file);
    EXPECT_FALSE(app->decks[1].track);
}

TEST_F(ActionsTest, BothDecksPlayingLoadsNothing) {
    // Sets the playing flags by hand, so no sound has to run for the decks to count as busy.
    app->engine.status[0].playing.store(true);
    app->engine.status[1].playing.store(true);
    app->loadToFreeDeck(L"/m/a.mp3");
    // Zero on both loaders shows that no load was even started, which an empty deck alone would
    // not prove.
    EXPECT_EQ(app->trackLoader.loading[0].load(), 0);
    EXPECT_EQ(app->trackLoader.loading[1].load(), 0);
    EXPECT_EQ(app->status.text, "Los dos platos están sonando: arrastra la pista al plato que quieras sustituir.");
    EXPECT_TRUE(app->status.warning);
    app->engine.status[0].playing.store(false);
    app->engine.status[1].playing.store(false);
}

TEST_F(ActionsTest, DeckAPlayingLoadsOntoB) {
    app->engine.status[0].playing.store(true);
    const std::wstring file = fixtures::widen(fixtures::writeAudioFile(dataDir, "dos.wav", fixtures::makeSine(440.0, 1.0)));
    app->loadToFreeDeck(file);
    EXPECT_EQ(app->trackLoader.loading[0].load(), 0);
    EXPECT_EQ(waitForDeck(1), file);
    EXPECT_FALSE(app->decks[0].track);
    app->engine.status[0].playing.store(false);
}

// Files dropped from the desktop: on the table while a playlist is shown they join that list
// (only what the library took in); on the side panel they go to the Sidelist unless the Automix
// tab is open.
TEST_F(ActionsTest, DesktopDropsOnTheTableAndTheSidePanel) {
    const std::wstring a = fixtures::widen(fixtures::writeAudioFile(dataDir, "a.wav", fixtures::makeSine(440.0, 1.0)));
    const std::wstring b = fixtures::widen(fixtures::writeAudioFile(dataDir, "b.wav", fixtures::makeSine(330.0, 1.0)));
    // Nothing is written at this path; the name stands between two good files to show that
    // skipping it does not stop the rest.
    const std::wstring text = fixtures::widen(dataDir.path + "/notas.txt");
    const int32_t list = playlist("Sesión", {L"/m/x.mp3"});
    select(kNodePlaylist, L"", list);
    // No frame is drawn, so the test sets the rectangle itself: x from 300 to 900, y from 100 to
    // 700. The drop at (500, 400) is inside, the one at x 1000 is outside.
    app->trackTableRect = ScreenRect{300, 100, 900, 700};
    app->addFiles({a, text, b}, 500, 400);
    EXPECT_EQ(entries(list), (Paths{L"/m/x.mp3", a, b}));
    // Outside the table the list stays as it is.
    app->addFiles({a}, 1000, 400);
    EXPECT_EQ(entries(list), (Paths{L"/m/x.mp3", a, b}));

    app->settings.showSide = true;
    // The panel covers x from 1000 to 1300, so the drops at x 1100 hit it and miss the table.
    app->sidePanelRect = ScreenRect{1000, 100, 1300, 700};
    app->settings.sideTab = 0;
    app->addFiles({b}, 1100, 300);
    EXPECT_EQ(entries(app->library.findPlaylist("Sidelist")), (Paths{b}));
    // Tab 1 is the Automix tab: the same drop point now feeds that list and leaves the Sidelist
    // with its single entry.
    app->settings.sideTab = 1;
    app->addFiles({a}, 1100, 300);
    EXPECT_EQ(entries(app->library.findPlaylist("Sidelist")), (Paths{b}));
    EXPECT_EQ(entries(app->library.findPlaylist("Automix")), (Paths{a}));
}

}  // namespace
}  // namespace zol::browsertest
