// The folder tree drawn on a real Dear ImGui context over a real Library and real folders: the
// rules behind its rows, the history group, the favourite folders that follow the library's
// roots, "Este equipo", lazy folder listing, the filter and drops on playlist rows.
#include "ui/browser/folder_tree.h"

#include "tests/fixtures/audio_fixtures.h"
#include "tests/ui/browser/tree_test_app.h"
#include "ui/browser/track_header.h"
#include "ui/browser/track_table_view.h"
#include "ui/browser/track_drag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace zol {
namespace {

using browsertest::TreeAppTest;
namespace fs = std::filesystem;

// The key packs a day-month-year name as year * 10000 + month * 100 + day, so 3-1-2026 gives
// 20260103 and comparing keys as integers compares dates. Zero stands for a name with no readable
// date.
TEST(FolderTreeRules, HistoryDateKeys) {
    struct Case {
        const char* name;
        int32_t key;
    };
    // The names that give 0 each break one rule: no year, text after the year, an empty month, a
    // day too large for int32_t, nothing after the prefix, and no prefix at all. Zero-padded parts
    // read the same as plain ones.
    const Case cases[] = {
        {"Historial 3-1-2026", 20260103},
        {"Historial 14-12-2025", 20251214},
        {"Historial 01-02-2024", 20240201},
        {"Historial hoy", 0},
        {"Historial 3-1", 0},
        {"Historial 3-1-2026 bis", 0},
        {"Historial 3--2026", 0},
        {"Historial 99999999999-1-2026", 0},
        {"Historial ", 0},
        {"Favoritos", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(historyDateKey(c.name), c.key) << c.name;
    // The prefix includes its trailing space and is case-sensitive. A name can therefore count as
    // a history list and still have key 0, which is how undated lists stay in the group.
    EXPECT_TRUE(isHistoryListName("Historial "));
    EXPECT_FALSE(isHistoryListName("Historial"));
    EXPECT_FALSE(isHistoryListName("historial 1-1-2026"));
}

TEST(FolderTreeRules, DayListsNewestFirstThenByIndexUnreadableLast) {
    std::vector<Playlist> lists = {
        {"Historial 14-12-2025", {}}, {"Set", {}},  {"Historial roto", {}},
        {"Historial 3-1-2026", {}},   {"Historial 14-12-2025", {}},
    };
    // The result holds indices into the input. Index 3 has the highest key, 20260103; 4 and 0 tie
    // on 20251214, and the higher index goes first; 2 has key 0 and goes last; 1 lacks the prefix
    // and is left out.
    EXPECT_EQ(dayListOrder(lists), (std::vector<int32_t>{3, 4, 0, 2}));
    EXPECT_TRUE(dayListOrder({}).empty());
}

TEST(FolderTreeRules, DriveIcons) {
    EXPECT_EQ(driveIconId(DriveKind::Removable), 41);
    EXPECT_EQ(driveIconId(DriveKind::Network), 34);
    EXPECT_EQ(driveIconId(DriveKind::Optical), 31);
    EXPECT_EQ(driveIconId(DriveKind::Local), 12);
}

TEST_F(TreeAppTest, FullTreeRowsInOrderWithCountsAndFavouritosMadeWhenMissing) {
    add(L"/m/a.mp3", "A");
    add(L"/m/b.mp3", "B");
    playlist("Sidelist", {L"/m/a.mp3"});
    // The list must be absent before the first frame, otherwise finding it afterwards would not
    // show that drawing created it.
    ASSERT_LT(listIndex("Favoritos"), 0);
    uiFrames(2);
    // Drawing the full tree made the list the favourites row drops into.
    const int32_t fav = listIndex("Favoritos");
    ASSERT_GE(fav, 0);
    EXPECT_TRUE(entries(fav).empty());
    const std::vector<std::string> want = {"Colección", "Favoritos", "Sugerencias", "Historial", "Grabaciones",
                                           "Este equipo", "Pistas separadas"};
    // Comparing the whole label list also catches extra rows: "Sidelist" already exists in the
    // library here and must not show up.
    EXPECT_EQ(labels(), want);
    EXPECT_EQ(row("Colección")->count, "2");
    // An empty favourites list shows "0", whereas a group with nothing in it shows no count at
    // all.
    EXPECT_EQ(row("Favoritos")->count, "0");
    EXPECT_EQ(row("Historial")->count, "");   // no day lists: no count and no arrow
    EXPECT_FALSE(row("Historial")->expandable);
    EXPECT_TRUE(row("Colección")->selected);
    // System lists never appear under LISTAS; a list of the user's does.
    playlist("Set", {L"/m/a.mp3", L"/m/b.mp3", L"/m/a.mp3"});
    uiFrame();
    ASSERT_NE(row("Set"), nullptr);
    EXPECT_EQ(row("Set")->id, "lista");
    // The count is of entries, not distinct tracks: a.mp3 is in the list twice, so two files give
    // 3.
    EXPECT_EQ(row("Set")->count, "3");
    EXPECT_EQ(row("Sidelist"), nullptr);
}

TEST_F(TreeAppTest, ClickingRowsSelectsTheirNodes) {
    const int32_t set = playlist("Set", {});
    app->settings.smartLists.push_back(SmartList{});
    app->settings.smartLists.back().name = "Rápidas";
    uiFrame();
    clickRow("Set");
    // A playlist node is identified by its index and leaves the path empty; a folder node does the
    // reverse, with its path set and index -1.
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", set}));
    // Highlights are recorded while rows are drawn, so another frame is drawn before the flags are
    // read.
    uiFrame();
    EXPECT_TRUE(row("Set")->selected);
    EXPECT_FALSE(row("Colección")->selected);
    clickRow("Sugerencias");
    EXPECT_EQ(app->selectedNode.kind, kNodeSuggestions);
    clickRow("Rápidas");
    // This index counts within settings.smartLists, separately from the library's playlists, so
    // the node's kind is needed to tell which list an index refers to.
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodeSmartList, L"", 0}));
    clickRow("Grabaciones");
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodeFolder, app->recordingsFolder(), -1}));
    uiFrame();
    EXPECT_TRUE(row("Grabaciones")->selected);
    clickRow("Colección");
    EXPECT_EQ(app->selectedNode.kind, kNodeCollection);
    // The stored place follows every click.
    EXPECT_EQ(app->settings.browseKind, 0);
}

TEST_F(TreeAppTest, SeparatedSongsOpenAsAGroupAndSelectTheirSong) {
    uiFrame();
    EXPECT_EQ(row("Pistas separadas")->count, "");  // none yet: no count and no arrow
    EXPECT_FALSE(row("Pistas separadas")->expandable);
    StemSong song;
    song.folder = L"/stems/Tema uno";
    song.title = "Tema uno";
    song.stems = {"voz", "bateria", "bajo", "otros"};
    // The songs are set directly in memory, so the group can be checked without any stem files on
    // disk.
    app->stemSongs = {song};
    uiFrame();
    EXPECT_EQ(row("Pistas separadas")->count, "1");
    EXPECT_EQ(row("Tema uno"), nullptr);
    // Here a click on the label opens the group. The history group differs: its label selects a
    // day and only its arrow opens it.
    clickRow("Pistas separadas");
    ASSERT_NE(row("Tema uno"), nullptr);
    // The group counts songs, while each song's row counts its stems: one song with four stems
    // gives "1" and then "4".
    EXPECT_EQ(row("Tema uno")->count, "4");
    EXPECT_EQ(row("Tema uno")->depth, 1);
    clickRow("Tema uno");
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodeSeparatedSong, L"/stems/Tema uno", -1}));
    uiFrame();
    EXPECT_TRUE(row("Tema uno")->selected);
}

TEST_F(TreeAppTest, HistoryGroupNewestDayFirstAndHighlightWhileClosed) {
    const int32_t older = playlist("Historial 14-12-2025", {L"/m/a.mp3"});
    // This name has the history prefix but no date, so it belongs to the group, adds to its count
    // of 3 and sorts after the dated days.
    const int32_t broken = playlist("Historial del club", {});
    const int32_t newer = playlist("Historial 3-1-2026", {L"/m/a.mp3", L"/m/b.mp3"});
    uiFrame();
    EXPECT_EQ(row("Historial")->count, "3");
    EXPECT_TRUE(row("Historial")->expandable);
    EXPECT_EQ(row("3-1-2026"), nullptr);  // closed
    // A click on the group selects the newest day.
    clickRow("Historial");
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", newer}));
    uiFrame();
    EXPECT_TRUE(row("Historial")->selected);
    // Opened: the days in date order, the unreadable one last; the day row is highlighted instead.
    clickArrow("Historial");
    ASSERT_TRUE(row("Historial")->open);
    std::vector<std::string> days;
    // Day rows are picked out by their id, and their labels drop the "Historial " prefix, so the
    // expected strings are only what follows it.
    for (const TreeRowRecord& r : rows)
        if (r.id == "dia") days.push_back(r.label);
    EXPECT_EQ(days, (std::vector<std::string>{"3-1-2026", "14-12-2025", "del club"}));
    EXPECT_EQ(row("3-1-2026")->count, "2");
    EXPECT_EQ(row("3-1-2026")->depth, 1);
    // The log order was checked above; comparing the top positions confirms that the rows are also
    // laid out in that order on screen.
    EXPECT_LT(row("3-1-2026")->top, row("14-12-2025")->top);
    EXPECT_TRUE(row("3-1-2026")->selected);
    EXPECT_FALSE(row("Historial")->selected);
    clickRow("14-12-2025");
    EXPECT_EQ(app->selectedNode.index, older);
    clickRow("del club");
    EXPECT_EQ(app->selectedNode.index, broken);
    // Closed again: the group row stands for the selected day.
    clickArrow("Historial");
    EXPECT_FALSE(row("Historial")->open);
    EXPECT_TRUE(row("Historial")->selected);
    EXPECT_EQ(row("del club"), nullptr);
}

TEST_F(TreeAppTest, FavouriteFolderRowsFollowTheLibraryRoots) {
    fixtures::TempDir music;
    // The folder exists on disk before the first frame, so the missing row shows that only the
    // library's roots bring a favourite row into being.
    fs::create_directories(music.path + "/Techno");
    uiFrame();
    EXPECT_EQ(row("Techno"), nullptr);
    app->library.addFolder(utf8ToWide(music.path + "/Techno"));
    uiFrame();
    const TreeRowRecord* r = row("Techno");
    ASSERT_NE(r, nullptr);
    // Favourite rows use the prefix "fv:" and the folders listed beneath them use "fs:", each
    // followed by the full path, while the label is just the last path component.
    EXPECT_EQ(r->id, "fv:" + music.path + "/Techno");
    EXPECT_EQ(r->depth, 0);
    EXPECT_TRUE(r->expandable);  // never opened yet
    // Above "Este equipo", below "Grabaciones".
    EXPECT_GT(r->top, row("Grabaciones")->top);
    EXPECT_LT(r->top, row("Este equipo")->top);
    // addFolder starts a scan of the new root; it has to end before the root is removed, or the
    // removal would run alongside the walk of that folder.
    waitForScan();
    {
        // Background threads share the library, so its roots are changed under this mutex. It is
        // recursive, so a library method that locks it again on this thread does not deadlock.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.removeFolder(0);
    }
    uiFrame();
    EXPECT_EQ(row("Techno"), nullptr);
}

TEST_F(TreeAppTest, FoldersListOnFirstOpenAndEmptyOnesLoseTheirArrow) {
    fixtures::TempDir music;
    fs::create_directories(music.path + "/Sets/Vacia");
    fs::create_directories(music.path + "/Sets/Llena/Dentro");
    fs::create_directories(music.path + "/Sets/.oculta");
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        // Pushing onto roots directly starts no scan and lets a folder that does not exist become
        // a root, which the arrow check further down relies on.
        app->library.roots.push_back(utf8ToWide(music.path + "/Sets"));
        app->library.roots.push_back(utf8ToWide(music.path + "/NoExiste"));
    }
    uiFrame();
    ASSERT_NE(row("Sets"), nullptr);
    EXPECT_EQ(row("Vacia"), nullptr);
    // Opening a folder lists one level only: Llena and Vacia appear, but Dentro stays unknown
    // until Llena itself is opened. Names starting with a dot are left out.
    clickArrow("Sets");
    ASSERT_NE(row("Vacia"), nullptr);
    ASSERT_NE(row("Llena"), nullptr);
    EXPECT_EQ(row(".oculta"), nullptr);
    EXPECT_LT(row("Llena")->top, row("Vacia")->top);  // listing order: by name
    EXPECT_EQ(row("Vacia")->depth, 1);
    EXPECT_EQ(row("Vacia")->id, "fs:" + music.path + "/Sets/Vacia");
    // The arrow means "not listed yet" rather than "has sub-folders", because finding out would
    // need a disk read for every visible row.
    EXPECT_TRUE(row("Vacia")->expandable);
    EXPECT_EQ(row("Dentro"), nullptr);
    // An empty folder, and a root that cannot be read, lose their arrows once opened.
    clickArrow("Vacia");
    EXPECT_FALSE(row("Vacia")->expandable);
    clickArrow("NoExiste");
    EXPECT_FALSE(row("NoExiste")->expandable);
    clickArrow("Llena");
    ASSERT_NE(row("Dentro"), nullptr);
    EXPECT_EQ(row("Dentro")->depth, 2);
    // A click on the label selects the folder.
    clickRow("Llena");
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodeFolder, utf8ToWide(music.path + "/Sets/Llena"), -1}));
}

TEST_F(TreeAppTest, ComputerRootsUserFoldersThenDrivesOnlyWhileOpen) {
    fixtures::TempDir home;
    fs::create_directories(home.path + "/Music");
    fs::create_directories(home.path + "/Desktop");
    // The values are copied into strings because the pointer getenv returns may stop being valid
    // once setenv changes the variable.
    const std::optional<std::string> oldHome =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    const std::optional<std::string> oldConfig = std::getenv("XDG_CONFIG_HOME")
                                                     ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                                                     : std::nullopt;
    setenv("HOME", home.path.c_str(), 1);
    // With this variable set, the desktop's own folder settings could name other user folders than
    // the two created here.
    unsetenv("XDG_CONFIG_HOME");
    app->rebuildPcTree();
    // The environment goes back right after the rebuild, before any assertion that could leave the
    // test early with HOME still pointing at the temporary folder.
    if (oldHome) setenv("HOME", oldHome->c_str(), 1);
    if (oldConfig) setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    EXPECT_TRUE(app->pcTreeBuilt);
    // This has to be an ASSERT, since the lines below index the first three roots and would read
    // past the end of a shorter vector.
    ASSERT_GE(app->pcRoots.size(), 3u);  // two user folders and at least the root file system
    EXPECT_EQ(app->pcRoots[0].name, "Escritorio");
    EXPECT_EQ(app->pcRoots[0].icon, 13);
    EXPECT_EQ(app->pcRoots[1].name, "Música");
    EXPECT_EQ(app->pcRoots[1].icon, 11);
    EXPECT_EQ(app->pcRoots[2].path, L"/");
    EXPECT_EQ(app->pcRoots[2].icon, 12);
    uiFrame();
    // The roots are already built at this point, so the missing row comes from the closed group
    // and not from an empty tree.
    EXPECT_EQ(row("Música"), nullptr);
    EXPECT_FALSE(row("Este equipo")->open);
    clickRow("Este equipo");  // the row itself opens and closes
    ASSERT_TRUE(row("Este equipo")->open);
    ASSERT_NE(row("Música"), nullptr);
    EXPECT_EQ(row("Música")->depth, 1);
    EXPECT_EQ(row("Música")->id, "fs:" + home.path + "/Music");
    EXPECT_LT(row("Escritorio")->top, row("Música")->top);
    clickRow("Este equipo");
    EXPECT_EQ(row("Música"), nullptr);
}

TEST_F(TreeAppTest, FilterFindsListsAndListedFoldersOnlyWithoutTouchingTheDisk) {
    fixtures::TempDir music;
    fs::create_directories(music.path + "/Raiz/Alfa");
    fs::create_directories(music.path + "/Raiz/Beta/Gamma");
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.roots.push_back(utf8ToWide(music.path + "/Raiz"));
    }
    const int32_t side = playlist("Sidelist", {L"/m/a.mp3"});
    playlist("Historial 3-1-2026", {});
    // The text goes straight into the filter's fixed buffer, where snprintf cuts it to size and
    // terminates it, and a frame is drawn so that rows holds the new result.
    auto filter = [&](const char* text) {
        std::snprintf(app->treeFilter, sizeof app->treeFilter, "%s", text);
        uiFrame();
    };
    filter("alfa");
    EXPECT_TRUE(rows.empty());  // Alfa was never listed
    // Clearing the filter brings the normal tree back, since the arrow of Raiz is needed to list
    // its children. After that Alfa is known and can be matched.
    filter("");
    clickArrow("Raiz");
    // Matching ignores case. Folder results carry the id "resfs" and list results "res", which
    // tells the two apart in a flat result list.
    filter("ALFA");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "resfs");
    EXPECT_EQ(rows[0].label, "Alfa");
    filter("gamma");
    EXPECT_TRUE(rows.empty());  // Beta listed, its sub-folders not
    // System lists are found too, with their counts; a click selects.
    filter("sidel");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "res");
    EXPECT_EQ(rows[0].count, "1");
    clickRow("Sidelist");
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", side}));
    filter("historial");
    // Only the day list matches, under its full name; the "Historial" group row is not a result,
    // so one row is expected instead of two.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "Historial 3-1-2026");
    // Filter mode leaves the favourites list alone: nothing is created there.
    {
        // The unfiltered frames above may have created the list, so it is deleted first; otherwise
        // its absence at the end could not be checked.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        const int32_t fav = app->library.findPlaylist("Favoritos");
        if (fav >= 0) app->library.deletePlaylist(fav);
    }
    filter("zzz");
    EXPECT_TRUE(rows.empty());
    EXPECT_LT(listIndex("Favoritos"), 0);
}

TEST_F(TreeAppTest, TracksDroppedOnFavoritosAreAppendedWithDuplicates) {
    uiFrame();
    const int32_t fav = listIndex("Favoritos");
    ASSERT_GE(fav, 0);
    // One dragged track is already in the list, so the drop shows that duplicates are appended and
    // not skipped.
    app->library.addToPlaylist(fav, {L"/m/a.mp3"});
    const std::vector<std::wstring> dragged = {L"/m/a.mp3", L"/m/b.mp3", L"/m/c.mp3"};
    extra = [&] {
        ImGui::SetCursorScreenPos(ImVec2(600.0f, 300.0f));
        ImGui::Button("origen", ImVec2(100.0f, 30.0f));
        // This is true only while the button is being dragged, so the payload is set again on each
        // frame of the drag and never before it starts.
        if (ImGui::BeginDragDropSource()) {
            ui::setTrackDragPayload(dragged);
            ImGui::TextUnformatted("pistas");
            ImGui::EndDragDropSource();
        }
    };
    uiFrame();
    const ImVec2 target = rowPoint("Favoritos");
    // This is the centre of the source button: 600 + 100 / 2 and 300 + 30 / 2.
    h->mouseMove(ImVec2(650.0f, 315.0f));
    uiFrames(2);
    h->mouseDown();
    uiFrame();
    // Dear ImGui starts a drag only once the held mouse has moved past a threshold, so the pointer
    // travels in steps with a frame for each. At k = 10 it is halfway, and at k = 20 exactly on
    // the target.
    for (int k = 1; k <= 20; ++k) {
        h->mouseMove(ImVec2(650.0f + (target.x - 650.0f) * k / 20.0f, 315.0f + (target.y - 315.0f) * k / 20.0f));
        uiFrame();
    }
    h->mouseUp();
    uiFrames(2);
    EXPECT_EQ(entries(fav), (std::vector<std::wstring>{L"/m/a.mp3", L"/m/a.mp3", L"/m/b.mp3", L"/m/c.mp3"}));
    EXPECT_EQ(app->status.text, "3 pista(s) añadidas a «Favoritos».");
    EXPECT_FALSE(app->status.warning);
    EXPECT_EQ(row("Favoritos")->count, "4");
}

// The column's window "arbol" (not its scrolling child).
ImGuiWindow* treeWindow() {
    // Dear ImGui names a child window after its parent, then "/", its own name, "_" and an id. The
    // scrolling child's name therefore contains "/arbol_" as well and has to be ruled out
    // separately.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "/arbol_") && !std::strstr(w->Name, "arbolscroll")) return w;
    return nullptr;
}

TEST_F(TreeAppTest, FooterButtonAddsAFavouriteOrAnalysesWhatIsPending) {
    fixtures::TempDir chosen;
    std::vector<ui::DialogRequest> asked;
    // The hook answers in place of a real dialog and keeps each request, so the number and kind of
    // dialogs can be checked afterwards.
    ui::setDialogHook([&](const ui::DialogRequest& r) {
        asked.push_back(r);
        ui::DialogAnswer a;
        a.accepted = true;
        a.paths = {utf8ToWide(chosen.path)};
        return a;
    });
    add(L"/m/a.mp3", "A", 120.0, 3);  // analysed: tempo and key
    uiFrame();
    ImGuiWindow* tree = treeWindow();
    ASSERT_NE(tree, nullptr);
    // The pointer sweeps the bottom 60 pixels in steps of 2 until the hovered id matches. Dear
    // ImGui hashes the whole label, including the part before "##", so a match also proves the
    // visible text and the count in it.
    auto hoverFooter = [&](const char* id) {
        for (float y = kTreeBottom - 60.0f; y < kTreeBottom; y += 2.0f) {
            h->mouseMove(ImVec2(150.0f, y));
            uiFrame();
            if (ImGui::GetCurrentContext()->HoveredId == tree->GetID(id)) return true;
        }
        return false;
    };
    ASSERT_TRUE(hoverFooter("+ Carpeta favorita##addf2"));
    h->mouseDown();
    uiFrame();
    // Press and release fall in separate frames because an ImGui button fires on release, after a
    // frame in which it was held.
    h->mouseUp();
    uiFrame();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].pickFolders);
    ASSERT_EQ(app->library.roots.size(), 1u);
    EXPECT_EQ(app->library.roots[0], utf8ToWide(chosen.path));
    EXPECT_EQ(app->status.text, "Escaneando " + chosen.path + "…");
    // The chosen folder is empty, so its scan brings no tracks that would change the pending
    // counts checked below.
    waitForScan();
    // A record without tempo or key is pending; a missing one is not.
    add(L"/m/b.mp3", "B", 118.0, -1);
    browsertest::Record missing;
    missing.path = L"/m/c.mp3";
    missing.missing = true;
    add(missing);
    // The pointer leaves the footer so that the next sweep does not start from a button hovered
    // earlier.
    h->mouseMove(ImVec2(1200.0f, 790.0f));
    uiFrames(2);
    EXPECT_TRUE(hoverFooter("Analizar BPM y tono (1)##abpm"));
    // This track has a key but no tempo, the opposite of b.mp3. Lacking either one is enough to be
    // pending, so the count rises to 2.
    add(L"/m/d.mp3", "D", 0.0, 5);
    uiFrame();
    EXPECT_TRUE(hoverFooter("Analizar BPM y tono (2)##abpm"));
}

// Every entry that adds a favourite folder runs one operation: the tree's footer button clicked,
// the tree's own picker (its "+" button and collection menu), the track table's "Carpeta favorita
// (con subcarpetas)…", a dropped folder and --add-folder all leave the same library, with the
// folder as its one root and every new track analysed once the scan ended.
TEST_F(TreeAppTest, EveryEntryThatAddsAFavouriteFolderAddsItAndAnalysesItsTracksAlike) {
    fixtures::TempDir music;
    // The second file sits in a sub-folder, so an entry that scanned only the top level would miss
    // it.
    fs::create_directories(fs::path(music.path) / "sub");
    ASSERT_FALSE(fixtures::writeAudioFile(music, "uno.wav", fixtures::makeDrumPattern(120.0, 3.0)).empty());
    ASSERT_FALSE(fixtures::writeAudioFile(music, "sub/dos.wav", fixtures::makeDrumPattern(126.0, 3.0)).empty());
    const std::wstring folder = utf8ToWide(music.path);
    ui::setDialogHook([&](const ui::DialogRequest&) {
        ui::DialogAnswer a;
        a.accepted = true;
        a.paths = {folder};
        return a;
    });
    const auto hoverFooter = [this](const char* id) {
        ImGuiWindow* tree = treeWindow();
        if (!tree) return false;
        for (float y = kTreeBottom - 60.0f; y < kTreeBottom; y += 2.0f) {
            h->mouseMove(ImVec2(150.0f, y));
            uiFrame();
            if (ImGui::GetCurrentContext()->HoveredId == tree->GetID(id)) return true;
        }
        return false;
    };
    struct Entry {
        const char* name;
        std::function<void()> add;
    };
    const std::vector<Entry> entries = {
        {"the tree's footer button",
         [&] {
             // A failed ASSERT inside this lambda returns from the lambda only; the check of the
             // roots after e.add() is what then stops the test.
             ASSERT_TRUE(hoverFooter("+ Carpeta favorita##addf2"));
             h->mouseDown();
             uiFrame();
             h->mouseUp();
             uiFrames(2);
         }},
        {"the tree's picker",
         [&] {
             // Setting the picker stands in for choosing it in a menu; the frames that follow open
             // the dialog and act on its answer.
             app->folderTreeView->picker = kTreePickFolder;
             uiFrames(2);
         }},
        {"the track table's menu",
         [&] {
             app->trackTableView->picker = kTablePickFolder;
             app->runTablePicker();
         }},
        {"a dropped folder", [&] { app->addFiles({folder}, 0.0f, 0.0f); }},
        {"--add-folder", [&] { app->addFavoriteFolder(folder); }},
    };
    const std::set<std::wstring> wanted = {folder + L"/uno.wav", folder + L"/sub/dos.wav"};
    for (const Entry& e : entries) {
        // The previous entry's scan and background save finish before its App is destroyed, so
        // neither is still at work while the next entry starts from a new App.
        waitForScan();
        app->library.waitForBackgroundSave();
        // The row log belongs to the fixture, so it is detached from the old view and attached to
        // the new one when the App is replaced.
        app->folderTreeView->rowLog = nullptr;
        app = std::make_unique<App>();
        app->folderTreeView->rowLog = &rows;
        uiFrame();
        e.add();
        ASSERT_EQ(app->library.roots, (std::vector<std::wstring>{folder})) << e.name;
        // The frames go on until the scan found both files and the analysis they asked for ended.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::set<std::wstring> analysed, found;
        // The loop ends on success, when no work is left, or at the deadline. None of these fails
        // by itself; the two comparisons after it decide.
        while (std::chrono::steady_clock::now() < deadline) {
            app->update();
            analysed.clear();
            found.clear();
            {
                // The lock covers only the copying of paths and is released before the sleep, so
                // the scan and analysis threads can make progress between passes.
                std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
                for (const LibraryTrack& t : app->library.tracks) {
                    found.insert(t.path);
                    if (t.analyzed && t.keyAnalyzed) analysed.insert(t.path);
                }
            }
            if (analysed == wanted) break;
            // Without an analysis request nothing more can change once the scan has ended.
            if (found == wanted && !app->library.scanning.load() && !app->analysisPending &&
                app->library.analysisPending.load() == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Checking the found files separately from the analysed ones tells a scan that missed a
        // file from an analysis that was not requested or did not finish.
        EXPECT_EQ(found, wanted) << e.name;
        EXPECT_EQ(analysed, wanted) << e.name;
    }
}

}  // namespace
}  // namespace zol
