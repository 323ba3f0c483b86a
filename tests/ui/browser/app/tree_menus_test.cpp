// The tree's menus on a real Dear ImGui context over a real Library: which playlist entries are
// enabled, deleting lists with the selection kept right, duplicating, handing a list to Automix,
// emptying, exporting to a file read back by the library, the folder menu and the collection's
// clean-up.
#include "ui/browser/folder_tree.h"

#include "tests/ui/browser/tree_test_app.h"
#include "ui/browser/track_drag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zol {
namespace {

using browsertest::TreeAppTest;
namespace fs = std::filesystem;

TEST_F(TreeAppTest, RenameIsDisabledForTheProgramsOwnLists) {
    struct Case {
        const char* name;
        bool renamable;
        bool deletable;
    };
    const Case cases[] = {
        {"Favoritos", false, true}, {"Sidelist", false, false},          {"Automix", false, false},
        {"Historial 3-1-2026", false, true}, {"Grabaciones", true, true}, {"Set", true, true},
        {"Historial", true, true},  // shorter than a day list's prefix: an ordinary name
    };
    for (const Case& c : cases) {
        const int32_t list = playlist(c.name, {L"/m/a.mp3"});
        openListMenu(list);
        EXPECT_EQ(menuItemDisabled("Renombrar…"), !c.renamable) << c.name;
        EXPECT_EQ(menuItemDisabled("Eliminar la lista"), !c.deletable) << c.name;
        EXPECT_FALSE(menuItemDisabled("Duplicar como lista nueva…")) << c.name;
        EXPECT_FALSE(menuItemDisabled("Exportar M3U8…")) << c.name;
        closePopups();
    }
    // The tree's own rows open the same menu: "ctxl" on a list, "ctxh" on a day.
    uiFrame();
    openRowMenu("Set");
    EXPECT_FALSE(menuItemDisabled("Renombrar…"));
    closePopups();
    clickArrow("Historial");
    openRowMenu("3-1-2026");
    EXPECT_TRUE(menuItemDisabled("Renombrar…"));
    closePopups();
}

TEST_F(TreeAppTest, AStaleIndexDrawsNoMenuAndSkipsTheRename) {
    playlist("Set", {});
    openListMenu(7);
    EXPECT_FALSE(hoverMenuItem("Renombrar…"));
    closePopups();
    app->renameIndex = 5;
    app->openNameDialog(0, "Otro", {});
    uiFrames(2);
    ASSERT_TRUE(dialogOpen());
    pressKey(ImGuiKey_Enter);
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(app->library.playlists[0].name, "Set");
}

TEST_F(TreeAppTest, DeletingFavoritosWorksAndTheTreeMakesAnEmptyOne) {
    uiFrame();
    const int32_t fav = listIndex("Favoritos");
    app->library.addToPlaylist(fav, {L"/m/a.mp3"});
    openListMenu(fav);
    ASSERT_TRUE(clickMenuItem("Eliminar la lista"));
    // The next frame of the tree has made it again, empty.
    const int32_t again = listIndex("Favoritos");
    ASSERT_GE(again, 0);
    EXPECT_TRUE(entries(again).empty());
    EXPECT_EQ(row("Favoritos")->count, "0");
}

TEST_F(TreeAppTest, DeletingKeepsTheSelectionOnTheSameList) {
    const int32_t a = playlist("A", {});
    const int32_t b = playlist("B", {});
    playlist("C", {});
    select(kNodePlaylist, L"", b);
    app->dragSourceList = 2;
    app->removePlaylist(a);  // above the selected one
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", b - 1}));
    EXPECT_EQ(app->library.playlists[size_t(app->selectedNode.index)].name, "B");
    EXPECT_EQ(app->dragSourceList, ui::kNoDragSource);
    // One below the selected one changes nothing of the selection.
    const int32_t serial = app->nodeSerial;
    app->removePlaylist(listIndex("C"));
    EXPECT_EQ(app->library.playlists[size_t(app->selectedNode.index)].name, "B");
    EXPECT_GT(app->nodeSerial, serial);
    // The selected one itself: the collection, through the menu.
    uiFrame();
    openRowMenu("B");
    ASSERT_TRUE(clickMenuItem("Eliminar la lista"));
    EXPECT_EQ(app->selectedNode, BrowserNode{});
    EXPECT_LT(listIndex("B"), 0);
    // An index that is gone deletes nothing.
    const size_t count = app->library.playlists.size();
    app->removePlaylist(40);
    EXPECT_EQ(app->library.playlists.size(), count);
}

TEST_F(TreeAppTest, DuplicateOpensTheDialogAndSavesASelectedCopy) {
    const std::vector<std::wstring> set = {L"/m/a.mp3", L"/m/b.mp3", L"/m/a.mp3"};
    playlist("Set", set);
    uiFrame();
    openRowMenu("Set");
    ASSERT_TRUE(clickMenuItem("Duplicar como lista nueva…"));
    ASSERT_TRUE(dialogOpen());
    EXPECT_STREQ(app->nameBuffer, "Set (copia)");
    EXPECT_EQ(app->nameDialogMode, 3);
    pressKey(ImGuiKey_Enter);
    EXPECT_FALSE(dialogOpen());
    const int32_t copy = listIndex("Set (copia)");
    ASSERT_GE(copy, 0);
    EXPECT_EQ(entries(copy), set);
    EXPECT_EQ(entries(listIndex("Set")), set);
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", copy}));
    EXPECT_EQ(app->settings.browseRef, "Set (copia)");
    EXPECT_EQ(app->status.text, "Lista «Set (copia)» creada.");
    EXPECT_TRUE(app->treeOpen["listas"]);
    // Written at once, on the library's save worker: a second library reading the same
    // database finds the copy.
    app->library.waitForBackgroundSave();
    Library reread;
    reread.load();
    const int32_t stored = reread.findPlaylist("Set (copia)");
    ASSERT_GE(stored, 0);
    EXPECT_EQ(reread.playlists[size_t(stored)].paths, set);
}

TEST_F(TreeAppTest, PassingAListToAutomixReplacesItsEntriesAndShowsTheTab) {
    const int32_t automix = playlist("Automix", {L"/m/old1.mp3", L"/m/old2.mp3"});
    const int32_t set = playlist("Set", {L"/m/a.mp3", L"/m/b.mp3"});
    const int32_t empty = playlist("Vacía", {});
    app->automix.index = 1;
    app->settings.sideTab = 0;
    app->settings.showSide = false;
    openListMenu(empty);
    EXPECT_TRUE(menuItemDisabled("Pasar a la lista de Automix"));
    EXPECT_TRUE(menuItemDisabled("Vaciar la lista"));
    EXPECT_TRUE(menuItemDisabled("Añadir todo a la Sidelist"));
    closePopups();
    openListMenu(set);
    ASSERT_TRUE(clickMenuItem("Pasar a la lista de Automix"));
    EXPECT_EQ(entries(automix), (std::vector<std::wstring>{L"/m/a.mp3", L"/m/b.mp3"}));
    EXPECT_EQ(app->automix.index, 0);
    EXPECT_EQ(app->settings.sideTab, 1);
    EXPECT_TRUE(app->settings.showSide);
    EXPECT_EQ(app->status.text, "Lista de Automix preparada con «Set».");
    // Without an Automix list one is made.
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.deletePlaylist(automix);
    }
    openListMenu(listIndex("Set"));
    ASSERT_TRUE(clickMenuItem("Pasar a la lista de Automix"));
    EXPECT_EQ(entries(listIndex("Automix")), (std::vector<std::wstring>{L"/m/a.mp3", L"/m/b.mp3"}));
}

TEST_F(TreeAppTest, EmptyingAndAddingToTheSidelist) {
    const int32_t set = playlist("Set", {L"/m/a.mp3", L"/m/b.mp3"});
    openListMenu(set);
    ASSERT_TRUE(clickMenuItem("Añadir todo a la Sidelist"));
    EXPECT_EQ(entries(listIndex("Sidelist")), (std::vector<std::wstring>{L"/m/a.mp3", L"/m/b.mp3"}));
    const int64_t revision = app->library.revision.load();
    openListMenu(set);
    ASSERT_TRUE(clickMenuItem("Vaciar la lista"));
    EXPECT_TRUE(entries(set).empty());
    EXPECT_GT(app->library.revision.load(), revision);
    EXPECT_EQ(app->library.playlists[size_t(set)].name, "Set");
}

TEST_F(TreeAppTest, ExportWritesAListTheLibraryReadsBack) {
    fixtures::TempDir out;
    std::vector<std::wstring> set;
    for (const char* n : {"uno.wav", "dos.wav"}) {
        ASSERT_FALSE(fixtures::writeAudioFile(out, n, fixtures::makeSine(440.0, 0.2)).empty());
        set.push_back(utf8ToWide(out.file(n)));
        add(set.back(), n);
    }
    const int32_t list = playlist("Noche/Día: 2", set);
    std::vector<ui::DialogRequest> asked;
    std::wstring answer = utf8ToWide(out.file("salida.m3u8"));
    ui::setDialogHook([&](const ui::DialogRequest& r) {
        asked.push_back(r);
        ui::DialogAnswer a;
        a.accepted = !answer.empty();
        if (a.accepted) a.paths = {answer};
        return a;
    });
    openListMenu(list);
    ASSERT_TRUE(clickMenuItem("Exportar M3U8…"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ui::DialogKind::Save);
    // The suggested file name is made safe; the list keeps its name.
    EXPECT_EQ(asked[0].suggestedName, L"Noche_Día_ 2.m3u8");
    EXPECT_EQ(asked[0].defaultExtension, L"m3u8");
    EXPECT_EQ(app->library.playlists[size_t(list)].name, "Noche/Día: 2");
    EXPECT_EQ(app->status.text, "Lista exportada a " + out.file("salida.m3u8"));
    const int32_t back = app->library.importM3u(utf8ToWide(out.file("salida.m3u8")));
    ASSERT_GE(back, 0);
    EXPECT_EQ(entries(back), set);
    // A folder that cannot be written.
    answer = L"/nonexistent-folder/x.m3u8";
    openListMenu(list);
    ASSERT_TRUE(clickMenuItem("Exportar M3U8…"));
    EXPECT_EQ(app->status.text, "No se pudo exportar la lista.");
    EXPECT_FALSE(app->status.warning);
    // Cancelled: nothing at all.
    app->status.text.clear();
    answer.clear();
    openListMenu(list);
    ASSERT_TRUE(clickMenuItem("Exportar M3U8…"));
    EXPECT_EQ(app->status.text, "");
}

TEST_F(TreeAppTest, FolderMenuForRootsAndOtherFolders) {
    fixtures::TempDir music;
    fs::create_directories(music.path + "/Raiz/Sub");
    const std::wstring root = utf8ToWide(music.path + "/Raiz");
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.roots.push_back(root);
    }
    uiFrame();
    clickArrow("Raiz");
    // A sub-folder is no root: it can become one.
    openRowMenu("Sub");
    EXPECT_FALSE(hoverMenuItem("Quitar de carpetas favoritas"));
    EXPECT_FALSE(hoverMenuItem("Volver a escanear"));
    ASSERT_TRUE(clickMenuItem("Añadir a carpetas favoritas"));
    ASSERT_EQ(app->library.roots.size(), 2u);
    EXPECT_EQ(app->library.roots[1], root + L"/Sub");
    EXPECT_EQ(app->status.text, "Carpeta favorita: Sub (se escanea en segundo plano)");
    waitForScan();
    // "Leer también las subcarpetas" flips the setting whatever is selected.
    EXPECT_FALSE(app->settings.browseRecursive);
    openRowMenu("Raiz");
    ASSERT_TRUE(clickMenuItem("Leer también las subcarpetas"));
    EXPECT_TRUE(app->settings.browseRecursive);
    // A folder made after the first listing appears once the sub-folders are refreshed.
    fs::create_directories(music.path + "/Raiz/Nueva");
    uiFrame();
    EXPECT_EQ(row("Nueva"), nullptr);
    openRowMenu("Raiz");
    ASSERT_TRUE(clickMenuItem("Actualizar subcarpetas"));
    EXPECT_NE(row("Nueva"), nullptr);
    // A root leaves the favourites; its row goes with the next frame.
    openRowMenu("Raiz");
    ASSERT_TRUE(clickMenuItem("Quitar de carpetas favoritas"));
    ASSERT_EQ(app->library.roots.size(), 1u);
    EXPECT_EQ(app->library.roots[0], root + L"/Sub");
    uiFrame();
    EXPECT_EQ(row("Raiz"), nullptr);
}

TEST_F(TreeAppTest, CollectionCleanUpReportsWhatWent) {
    uiFrame();
    openRowMenu("Colección");
    ASSERT_TRUE(clickMenuItem("🧹 Quitar temas no encontrados de la colección"));
    EXPECT_EQ(app->status.text, "La colección está 100% limpia (0 pistas no encontradas).");
    fixtures::TempDir music;
    // The root holds music still (an empty one would be taken for an unplugged drive).
    ASSERT_TRUE(fixtures::writeText(music.file("sigue.mp3"), "x"));
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.roots.push_back(utf8ToWide(music.path));
    }
    browsertest::Record gone;
    gone.path = utf8ToWide(music.file("borrada.mp3"));
    gone.title = "Borrada";
    add(gone);
    const int32_t serial = app->nodeSerial;
    // Answered "No": the status line names it and nothing goes; asked again and answered "Sí",
    // it goes.
    std::vector<std::wstring> asked;
    bool yes = false;
    ui::setDialogHook([&](const ui::DialogRequest& r) {
        asked.push_back(r.text);
        ui::DialogAnswer a;
        a.accepted = yes;
        return a;
    });
    openRowMenu("Colección");
    ASSERT_TRUE(clickMenuItem("🧹 Quitar temas no encontrados de la colección"));
    EXPECT_EQ(app->status.text,
              "1 pistas no se encuentran (borrada.mp3): pulsa otra vez «Relocalizar» para quitarlas de la colección.");
    EXPECT_EQ(app->library.tracks.size(), 1u);
    yes = true;
    openRowMenu("Colección");
    ASSERT_TRUE(clickMenuItem("🧹 Quitar temas no encontrados de la colección"));
    ui::setDialogHook(nullptr);
    ASSERT_EQ(asked.size(), 2u);
    for (const std::wstring& q : asked) EXPECT_NE(q.find(L"\nborrada.mp3\n"), std::wstring::npos);
    EXPECT_EQ(app->status.text, "Relocalizadas / limpiadas 1 pistas no encontradas.");
    EXPECT_EQ(app->library.tracks.size(), 0u);
    EXPECT_GT(app->nodeSerial, serial);
}

TEST_F(TreeAppTest, CollectionMenuOpensTheVirtualDjImport) {
    uiFrame();
    openRowMenu("Colección");
    ASSERT_TRUE(clickMenuItem("Importar de VirtualDJ (tonalidad, BPM, cues, listas)…"));
    EXPECT_TRUE(app->vdjDialogOpen);
}

}  // namespace
}  // namespace zol
