// The list-name dialog driven with keys and the mouse on a real Dear ImGui context (new list,
// rename, the Sidelist kept as a list, blank and empty names, Escape and Cancelar, the byte
// cut), and the --sidelist option over a real M3U8 file.
#include "ui/browser/folder_tree.h"

#include "tests/ui/browser/tree_test_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zol {
namespace {

using browsertest::TreeAppTest;

// The tree's "+" of LISTAS, at the right end of its header.
ImVec2 addListButton(const browsertest::TreeAppTest&, const TreeRowRecord* lastRowAboveHeader, float treeRight,
                     float rowHeight) {
    const float u = rowHeight / 26.0f;
    return ImVec2(treeRight - 11.0f * u, lastRowAboveHeader->top + rowHeight + 6.0f * u + 8.0f * u);
}

TEST_F(TreeAppTest, NewListFromTheHeaderWithATypedName) {
    uiFrame();
    clickAt(addListButton(*this, row("Este equipo"), app->treeRight, app->treeRowHeight));
    ASSERT_TRUE(dialogOpen());
    EXPECT_EQ(app->nameDialogMode, 1);
    EXPECT_STREQ(app->nameBuffer, "Nueva lista");
    // The input has the focus with its text selected: typing replaces it.
    typeText("Noche ñ");
    EXPECT_STREQ(app->nameBuffer, "Noche ñ");
    pressKey(ImGuiKey_Enter);
    EXPECT_FALSE(dialogOpen());
    const int32_t list = listIndex("Noche ñ");
    ASSERT_GE(list, 0);
    EXPECT_TRUE(entries(list).empty());
    EXPECT_EQ(app->selectedNode, (BrowserNode{kNodePlaylist, L"", list}));
    uiFrame();
    ASSERT_NE(row("Noche ñ"), nullptr);
    EXPECT_TRUE(row("Noche ñ")->selected);
}

TEST_F(TreeAppTest, BlankNamesAreSavedEmptyOnesAreNot) {
    app->openNameDialog(1, "", {L"/m/a.mp3"});
    uiFrames(2);
    ASSERT_TRUE(dialogOpen());
    bool disabled = false;
    ASSERT_TRUE(hoverDialogButton("Guardar##nl", &disabled));
    EXPECT_TRUE(disabled);
    const size_t before = app->library.playlists.size();
    pressKey(ImGuiKey_Enter);
    EXPECT_TRUE(dialogOpen());  // Enter with an empty name does nothing, and the input keeps the keys
    EXPECT_EQ(app->library.playlists.size(), before);
    typeText("   ");
    EXPECT_STREQ(app->nameBuffer, "   ");
    ASSERT_TRUE(hoverDialogButton("Guardar##nl", &disabled));
    EXPECT_FALSE(disabled);
    h->mouseDown();
    uiFrame();
    h->mouseUp();
    uiFrames(2);
    EXPECT_FALSE(dialogOpen());
    const int32_t blank = listIndex("   ");
    ASSERT_GE(blank, 0);
    EXPECT_EQ(entries(blank), (std::vector<std::wstring>{L"/m/a.mp3"}));
}

TEST_F(TreeAppTest, EscapeAndCancelarChangeNothing) {
    const int32_t set = playlist("Set", {});
    uiFrame();  // the tree's first frame makes "Favoritos"
    const size_t before = app->library.playlists.size();
    app->openNameDialog(1, "Otra", {});
    uiFrames(2);
    pressKey(ImGuiKey_Escape);
    EXPECT_FALSE(dialogOpen());
    app->renameIndex = set;
    app->openNameDialog(0, "Set", {});
    uiFrames(2);
    typeText("Cambiada");
    bool disabled = true;
    ASSERT_TRUE(hoverDialogButton("Cancelar##nl", &disabled));
    h->mouseDown();
    uiFrame();
    h->mouseUp();
    uiFrames(2);
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(app->library.playlists.size(), before);
    EXPECT_EQ(app->library.playlists[size_t(set)].name, "Set");
}

TEST_F(TreeAppTest, RenameChangesTheNameOnlyAndWritesTheDatabase) {
    const int32_t set = playlist("Set", {L"/m/a.mp3"});
    select(kNodePlaylist, L"", set);
    app->status.text = "antes";
    app->renameIndex = set;
    app->openNameDialog(0, "Set", {L"/ignorada.mp3"});
    uiFrames(2);
    typeText("Sábado");
    pressKey(ImGuiKey_Enter);
    EXPECT_EQ(app->library.playlists[size_t(set)].name, "Sábado");
    EXPECT_EQ(entries(set), (std::vector<std::wstring>{L"/m/a.mp3"}));
    EXPECT_EQ(app->status.text, "antes");  // no message
    EXPECT_EQ(app->settings.browseRef, "Sábado");
    // Written by the library's save worker, off the interface thread.
    app->library.waitForBackgroundSave();
    Library reread;
    reread.load();
    EXPECT_GE(reread.findPlaylist("Sábado"), 0);
}

TEST_F(TreeAppTest, TheSidelistKeptAsAListTakesItsEntriesAtSaveTime) {
    const int32_t side = playlist("Sidelist", {L"/m/a.mp3"});
    app->openNameDialog(2, "Guardada", {L"/m/otra.mp3"});
    uiFrames(2);
    app->library.addToPlaylist(side, {L"/m/b.mp3"});
    pressKey(ImGuiKey_Enter);
    EXPECT_EQ(entries(listIndex("Guardada")), (std::vector<std::wstring>{L"/m/a.mp3", L"/m/b.mp3"}));
    EXPECT_EQ(entries(side), (std::vector<std::wstring>{L"/m/a.mp3", L"/m/b.mp3"}));
}

TEST_F(TreeAppTest, TheNameIsCutTo95BytesOnACharacterBoundary) {
    const std::string name = std::string(94, 'x') + "ñ" + "yy";  // ñ would end at byte 96
    app->openNameDialog(7, name, {});                              // a mode beyond 3 reads as 3
    EXPECT_EQ(std::string(app->nameBuffer), std::string(94, 'x'));
    app->openNameDialog(1, std::string(93, 'x') + "€", {});  // three bytes from byte 94 on
    EXPECT_EQ(std::string(app->nameBuffer), std::string(93, 'x'));
    app->openNameDialog(1, std::string(100, 'x'), {});
    EXPECT_EQ(std::string(app->nameBuffer), std::string(95, 'x'));
    app->openNameDialog(1, std::string(93, 'x') + "ñ", {});
    EXPECT_EQ(std::string(app->nameBuffer), std::string(93, 'x') + "ñ");
    uiFrames(2);
    pressKey(ImGuiKey_Enter);
    EXPECT_GE(listIndex(std::string(93, 'x') + "ñ"), 0);
}

TEST_F(TreeAppTest, SidelistOptionImportsTheListAndAppendsItToTheSidelist) {
    fixtures::TempDir music;
    std::vector<std::wstring> files;
    for (const char* n : {"uno.wav", "dos.wav", "tres.wav"}) {
        ASSERT_FALSE(fixtures::writeAudioFile(music, n, fixtures::makeSine(440.0, 0.2)).empty());
        files.push_back(utf8ToWide(music.file(n)));
    }
    ASSERT_TRUE(fixtures::writeText(music.file("set.m3u8"), "#EXTM3U\nuno.wav\ndos.wav\n" + music.file("tres.wav") + "\n"));
    const int32_t side = playlist("Sidelist", {L"/m/antes.mp3"});
    // The list is read on the library's worker; the frames finish what it began.
    auto importEnded = [&] {
        for (int i = 0; i < 20000 && app->m3uImportPurpose >= 0; ++i) {
            app->pollM3uImport();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return app->m3uImportPurpose < 0;
    };
    app->appendPlaylistToSidelist(utf8ToWide(music.file("set.m3u8")));
    ASSERT_TRUE(importEnded());
    const int32_t set = listIndex("set");
    ASSERT_GE(set, 0);
    EXPECT_EQ(entries(set), files);
    std::vector<std::wstring> want = {L"/m/antes.mp3"};
    want.insert(want.end(), files.begin(), files.end());
    EXPECT_EQ(entries(side), want);
    EXPECT_TRUE(app->treeOpen["listas"]);
    EXPECT_EQ(app->status.text, "Lista añadida a la Sidelist.");
    // A list that cannot be read changes nothing and says nothing.
    app->treeOpen.clear();
    app->status.text.clear();
    const size_t lists = app->library.playlists.size();
    for (const char* bad : {"no-existe.m3u8", "basura.m3u8"}) {
        if (std::string(bad) == "basura.m3u8")
            ASSERT_TRUE(fixtures::writeText(music.file(bad), std::string("garbage\0\xff", 9)));
        app->appendPlaylistToSidelist(utf8ToWide(music.file(bad)));
        ASSERT_TRUE(importEnded());
        EXPECT_EQ(app->library.playlists.size(), lists) << bad;
        EXPECT_EQ(entries(side), want);
        EXPECT_EQ(app->status.text, "");
        EXPECT_TRUE(app->treeOpen.empty());
    }
}

}  // namespace
}  // namespace zol
