// The browser's place: selecting a node, its copy in the settings, restoring it at start-up
// (also from places that no longer exist), the --browse option and the playlist selected after
// an M3U file is dropped on the window.
#include "ui/browser/browser_node.h"

#include "tests/fixtures/audio_fixtures.h"
#include "tests/ui/browser/browser_test_app.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zol {
namespace {

using browsertest::BrowserAppTest;

TEST(BrowserNode, StoredCodes) {
    // A separated song and unknown kinds such as 9 and -1 share code 0 with the collection, so
    // such a place is not remembered as itself.
    const std::pair<int32_t, int32_t> table[] = {
        {kNodeCollection, 0}, {kNodeFolder, 1}, {kNodePlaylist, 2}, {kNodeSuggestions, 3},
        {kNodeSeparatedSong, 0}, {kNodeSmartList, 4}, {9, 0}, {-1, 0},
    };
    for (const auto& [kind, stored] : table) EXPECT_EQ(storedBrowseKind(kind), stored) << kind;
}

TEST(BrowserNode, NodesAreEqualOnlyWithTheSameKindFolderAndIndex) {
    EXPECT_EQ((BrowserNode{kNodeFolder, L"/M/a", -1}), (BrowserNode{kNodeFolder, L"/M/a", -1}));
    // Folder paths compare with their case, as on a Linux file system.
    EXPECT_NE((BrowserNode{kNodeFolder, L"/M/a", -1}), (BrowserNode{kNodeFolder, L"/m/a", -1}));
    EXPECT_NE((BrowserNode{kNodePlaylist, L"", 1}), (BrowserNode{kNodePlaylist, L"", 2}));
    // Same folder and index: the kind alone tells a playlist from a smart list.
    EXPECT_NE((BrowserNode{kNodePlaylist, L"", 0}), (BrowserNode{kNodeSmartList, L"", 0}));
}

// The keys run from the nearest parent up to the root and leave out the folder itself. The root,
// and a name without a separator, have no parent and give an empty list.
TEST(BrowserNode, ParentKeysReachTheLinuxRoot) {
    EXPECT_EQ(browseParentKeys(L"/home/u/Música/House"),
              (std::vector<std::string>{"fs:/home/u/Música", "fs:/home/u", "fs:/home", "fs:/"}));
    EXPECT_EQ(browseParentKeys(L"/home"), (std::vector<std::string>{"fs:/"}));
    EXPECT_EQ(browseParentKeys(L"/"), (std::vector<std::string>{}));
    EXPECT_EQ(browseParentKeys(L"House"), (std::vector<std::string>{}));
    // A drive name such as C: is two characters: never marked.
    EXPECT_EQ(browseParentKeys(L"C:\\Música\\House"), (std::vector<std::string>{"fs:C:\\Música"}));
}

TEST_F(BrowserAppTest, SelectingANodeCountsClearsTheSelectionAndStoresThePlace) {
    EXPECT_EQ(app->selectedNode, BrowserNode{});
    // The serial starts at 1 and grows with each change of node, so a reader can notice a change
    // by comparing numbers.
    EXPECT_EQ(app->nodeSerial, 1);
    // Plants a selected id and a cursor row, so that the clearing below can be seen.
    app->tableSelection.SetItemSelected(7, true);
    app->currentRow = 4;
    select(kNodeFolder, L"/M/House");
    EXPECT_EQ(app->nodeSerial, 2);
    EXPECT_EQ(app->tableSelection.Size, 0);
    EXPECT_EQ(app->currentRow, -1);
    EXPECT_EQ(app->settings.browseKind, 1);
    EXPECT_EQ(app->settings.browseRef, "/M/House");

    // The same node again changes nothing.
    app->tableSelection.SetItemSelected(3, true);
    app->currentRow = 2;
    // A repeated selection must keep the user's rows and cursor, so it has to stop before anything
    // is reset.
    select(kNodeFolder, L"/M/House");
    EXPECT_EQ(app->nodeSerial, 2);
    EXPECT_EQ(app->tableSelection.Size, 1);
    EXPECT_EQ(app->currentRow, 2);
}

// Playlists and smart lists are stored by name, not by index. An index outside the list keeps its
// kind code but stores an empty name.
TEST_F(BrowserAppTest, EveryKindIsStoredUnderItsOwnCode) {
    playlist("Favoritos", {});
    playlist("Cálida", {});
    // Two lists exist, so index 1 has a name and index 5 is out of range.
    app->settings.smartLists.resize(2);
    app->settings.smartLists[1].name = "Rápidas";
    struct Case { BrowserNode node; int32_t kind; const char* ref; };
    const Case cases[] = {
        {{kNodePlaylist, L"", 1}, 2, "Cálida"},
        {{kNodePlaylist, L"", 9}, 2, ""},         // out of range: no name
        {{kNodeSuggestions, L"", -1}, 3, ""},
        {{kNodeSeparatedSong, L"/stems/x", -1}, 0, ""},
        {{kNodeSmartList, L"", 1}, 4, "Rápidas"},
        {{kNodeSmartList, L"", 5}, 4, ""},
        {{kNodeFolder, L"/M/Ñu", -1}, 1, "/M/Ñu"},
        {{kNodeCollection, L"", -1}, 0, ""},
    };
    for (const Case& c : cases) {
        // Each case differs from the one before; selecting an equal node would change nothing and
        // leave the previous values in the settings.
        app->selectNode(c.node);
        EXPECT_EQ(app->settings.browseKind, c.kind);
        EXPECT_EQ(app->settings.browseRef, c.ref);
    }
}

TEST_F(BrowserAppTest, RestoringFindsTheStoredPlaceOrFallsBackToTheCollection) {
    // A folder is restored only if it exists, so the first case needs a real directory.
    fixtures::TempDir music;
    playlist("Favoritos", {});
    playlist("Noche", {});
    app->settings.smartLists.resize(3);
    app->settings.smartLists[2].name = "Lentas";
    struct Case { int32_t kind; std::string ref; BrowserNode expected; };
    const Case cases[] = {
        {1, music.path, {kNodeFolder, fixtures::widen(music.path), -1}},
        {1, music.path + "/ya no está", {}},
        {1, "", {}},
        {2, "Noche", {kNodePlaylist, L"", 1}},
        {2, "noche", {}},                          // renamed (names compare exactly)
        {3, "", {kNodeSuggestions, L"", -1}},
        {4, "Lentas", {kNodeSmartList, L"", 2}},
        {4, "Lentas ", {}},
        {9, "Noche", {}},
        {-3, "", {}},
        {0, "Noche", {}},
    };
    for (const Case& c : cases) {
        // No case expects playlist 0, so starting there makes each result a visible change, the
        // fallback to the collection included. It must come before the next lines, because
        // selecting a node overwrites the stored place.
        app->selectNode(BrowserNode{kNodePlaylist, L"", 0});
        app->settings.browseKind = c.kind;
        app->settings.browseRef = c.ref;
        // The selectNode call above emptied the selection, so this id is its only entry and Size 1
        // later means it was kept.
        app->tableSelection.SetItemSelected(11, true);
        const int32_t serial = app->nodeSerial;
        app->restoreBrowserState();
        EXPECT_EQ(app->selectedNode, c.expected) << c.kind << " " << c.ref;
        // The serial rises by one for the fallback too.
        EXPECT_EQ(app->nodeSerial, serial + 1);
        // Neither the selection nor the stored place is touched.
        EXPECT_EQ(app->tableSelection.Size, 1);
        // A place that was not found stays stored; the fallback does not replace it with the
        // collection.
        EXPECT_EQ(app->settings.browseKind, c.kind);
        EXPECT_EQ(app->settings.browseRef, c.ref);
    }
}

TEST_F(BrowserAppTest, BrowseOptionSelectsTheFolderAndOpensEveryParentWithTheRoot) {
    app->browseFolder(L"/home/u/Música/House");
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodeFolder, L"/home/u/Música/House", -1}));
    // "pc" opens the group that holds the folders. The selected folder has no key of its own, and
    // comparing the whole map also catches extra keys.
    const std::map<std::string, bool> expected = {{"pc", true},
                                                  {"fs:/home/u/Música", true},
                                                  {"fs:/home/u", true},
                                                  {"fs:/home", true},
                                                  {"fs:/", true}};
    EXPECT_EQ(app->treeOpen, expected);
    EXPECT_EQ(app->settings.browseKind, 1);
    EXPECT_EQ(app->settings.browseRef, "/home/u/Música/House");
}

TEST_F(BrowserAppTest, BrowseOptionWithAListName) {
    playlist("Favoritos", {});
    playlist("Sesión", {});
    // The text after "lista:" is looked up as a playlist name; Sesión was added second, so it is
    // index 1.
    app->browseFolder(L"lista:Sesión");
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", 1}));
    // Reading with [] adds a missing key, so the map is cleared before it is compared as a whole
    // below.
    EXPECT_TRUE(app->treeOpen["listas"]);

    // A name that matches no list selects nothing, and still opens the lists.
    app->treeOpen.clear();
    const int32_t serial = app->nodeSerial;
    app->browseFolder(L"lista:Nada");
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", 1}));
    EXPECT_EQ(app->nodeSerial, serial);
    EXPECT_EQ(app->treeOpen, (std::map<std::string, bool>{{"listas", true}}));

    // The prefix is case-sensitive: anything else is a folder.
    app->browseFolder(L"Lista:Sesión");
    EXPECT_EQ(app->selectedNode.kind, kNodeFolder);
}

TEST_F(BrowserAppTest, ADroppedPlaylistFileIsImportedAndSelected) {
    fixtures::TempDir music;
    const std::string a = fixtures::writeAudioFile(music, "uno.wav", fixtures::makeSine(440.0, 0.5));
    const std::string b = fixtures::writeAudioFile(music, "dos.wav", fixtures::makeSine(330.0, 0.5));
    // The imported list takes its name from the file, without the extension.
    const std::string list = music.path + "/Sábado.m3u8";
    {
        std::ofstream f(list);
        f << "#EXTM3U\n" << a << "\n" << b << "\n";
    }
    playlist("Favoritos", {});
    app->addFiles({fixtures::widen(list)}, 0.0f, 0.0f);
    const int32_t index = app->library.findPlaylist("Sábado");
    // Favoritos holds index 0, so the new list comes after it. ASSERT stops the test on -1, since
    // the index is used next.
    ASSERT_GE(index, 1);
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", index}));
    EXPECT_EQ(app->settings.browseRef, "Sábado");
    // The rows keep the order of the file: uno comes before dos, while sorting by name would put
    // dos first.
    EXPECT_EQ(paths(), (std::vector<std::wstring>{fixtures::widen(a), fixtures::widen(b)}));
    EXPECT_TRUE(app->rowsFromPlaylist);
}

TEST_F(BrowserAppTest, AnUnreadablePlaylistFileChangesNothing) {
    // Nothing exists at this path, so no list can be imported, and the node and its serial must
    // stay as they were at the start.
    app->addFiles({L"/nonexistent/falta.m3u"}, 0.0f, 0.0f);
    EXPECT_EQ(app->selectedNode, BrowserNode{});
    EXPECT_EQ(app->nodeSerial, 1);
}

} // namespace
} // namespace zol
