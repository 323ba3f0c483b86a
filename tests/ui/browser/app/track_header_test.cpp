// The track table's header strip over a real App and Library on a real Dear ImGui context: the
// one- and two-line layouts, the relocate button's room, the subtitle's count and duration, the
// title rules, the rename button, the move buttons, the key chip, the M3U import and the
// missing-files bar.
#include "tests/ui/browser/table_menu_test_app.h"

#include "ui/browser/track_header.h"
#include "ui/browser/track_table_view.h"

#include "platform/utf8.h"

#include <filesystem>
#include <mutex>

namespace zol::browsertest {
namespace {

using Paths = std::vector<std::wstring>;

// Both scales must give the same layout multiplied by u, so the one-line limit is a width of 860 u
// and not a fixed number: at u = 1.5 a width of 1288.5 still takes two lines and 1290 takes one.
TEST(TrackHeaderLayout, OneLineFrom860UnitsAndSearchWidthLimits) {
    for (float u : {1.0f, 1.5f}) {
        const TrackHeaderLayout narrow = layoutTrackHeader(0.0f, 0.0f, 859.0f * u, u, 100.0f * u);
        EXPECT_TRUE(narrow.narrow);
        EXPECT_FLOAT_EQ(narrow.height, 80.0f * u);
        // The y of the tools tells which line they are on: 44 u puts them under the title, 3 u
        // beside it. At u = 1.5 the narrow header is 120 high with its tools at 66.
        EXPECT_FLOAT_EQ(narrow.toolY, 44.0f * u);
        EXPECT_FLOAT_EQ(narrow.menuX, narrow.infoX);  // right-aligned on the second line
        const TrackHeaderLayout wide = layoutTrackHeader(0.0f, 0.0f, 860.0f * u, u, 100.0f * u);
        EXPECT_FALSE(wide.narrow);
        EXPECT_FLOAT_EQ(wide.height, 42.0f * u);
        EXPECT_FLOAT_EQ(wide.toolY, 3.0f * u);
        EXPECT_FLOAT_EQ(wide.menuX, wide.sideX - 40.0f * u);
    }
    // Wide: 150..320 u whatever the title and width; narrow: at least 120 u.
    for (float W : {860.0f, 900.0f, 1200.0f, 2000.0f, 4000.0f})
        for (float title : {0.0f, 50.0f, 400.0f, 3000.0f}) {
            // The title's width is the last argument. At 3000 it is wider than four of the five
            // headers, so the limits have to win over whatever room the title leaves.
            const TrackHeaderLayout l = layoutTrackHeader(0.0f, 0.0f, W, 1.0f, title);
            EXPECT_GE(l.searchWidth, 150.0f) << W << " " << title;
            EXPECT_LE(l.searchWidth, 320.0f) << W << " " << title;
        }
    // The range checks above would also pass with a fixed width in between; these two show that
    // both limits are really reached, the upper one with room to spare and the lower one with a
    // title that takes it all.
    EXPECT_FLOAT_EQ(layoutTrackHeader(0.0f, 0.0f, 4000.0f, 1.0f, 10.0f).searchWidth, 320.0f);
    EXPECT_FLOAT_EQ(layoutTrackHeader(0.0f, 0.0f, 860.0f, 1.0f, 3000.0f).searchWidth, 150.0f);
    // At a width of 200 the add button's start, W - 220, is already negative, and the search field
    // must still keep its minimum instead of shrinking with it.
    for (float W : {200.0f, 400.0f, 600.0f, 859.0f})
        EXPECT_GE(layoutTrackHeader(0.0f, 0.0f, W, 1.0f, 10.0f).searchWidth, 120.0f) << W;
}

TEST(TrackHeaderLayout, WithoutRoomForRelocationTheSearchMoves134UnitsRight) {
    // Narrow header: the add button starts at W - 220 u; the relocate button needs it to be
    // more than 136 u + 220 u right of L = 38 u, so W must exceed 614 u.
    const TrackHeaderLayout without = layoutTrackHeader(0.0f, 0.0f, 614.0f, 1.0f, 80.0f);
    // At 615 the add button starts at 395, which is 357 right of 38 and so more than the 356
    // needed. At 614 it starts at 394, exactly 356 away, and equality is not enough.
    const TrackHeaderLayout with = layoutTrackHeader(0.0f, 0.0f, 615.0f, 1.0f, 80.0f);
    EXPECT_FALSE(without.relocateShown);
    EXPECT_TRUE(with.relocateShown);
    // With the button shown, the numbers for 615 are relocateX = 395 - 134 = 261 and allX = 225.
    // Without it, at 614, allX is 394 - 36 = 358.
    EXPECT_FLOAT_EQ(with.relocateX, with.addX - 134.0f);
    EXPECT_FLOAT_EQ(with.allX, with.addX - 134.0f - 36.0f);
    EXPECT_FLOAT_EQ(without.allX, without.addX - 36.0f);
    // The search field ends 4 units before the control at allX, so the room freed by the relocate
    // button goes to the left part of the line and leaves no hole.
    EXPECT_FLOAT_EQ(without.searchX + without.searchWidth, without.allX - 4.0f);
    // The same header one unit narrower: everything left of the add button sits 134 u further
    // right, less the unit it lost.
    EXPECT_FLOAT_EQ(without.allX - with.allX, 133.0f);
    // A wide header always has the room.
    EXPECT_TRUE(layoutTrackHeader(0.0f, 0.0f, 860.0f, 1.0f, 0.0f).relocateShown);
}

// Below one hour the time is rounded to the nearest minute; from 3600 s on, the leftover seconds
// are dropped. The choice is made on the seconds before rounding, which is why 3599 s reads "60
// min" and not "1 h 00 min", while 3650 s reads "1 h 00 min" although 50 s remain.
TEST(TrackHeaderText, DurationsAndCounts) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0 min"},          {29.0, "0 min"},         {30.0, "1 min"},
        {59 * 60 + 40.0, "60 min"}, {3599.0, "60 min"},   {3600.0, "1 h 00 min"},
        {3650.0, "1 h 00 min"},  {3600 + 59 * 60 + 59.0, "1 h 59 min"}, {10 * 3600 + 5 * 60.0, "10 h 05 min"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatListDuration(c.seconds), c.text) << c.seconds;
    // Only a count of exactly 1 takes the singular; zero is plural. 200 s are 3.33 minutes and
    // round to 3.
    EXPECT_EQ(headerSubtitle(1, 200.0), "1 tema · 3 min");
    EXPECT_EQ(headerSubtitle(0, 0.0), "0 temas · 0 min");
    EXPECT_EQ(headerSubtitle(2, 3650.0), "2 temas · 1 h 00 min");
}

TEST(TrackHeaderText, RenameFollowsThePlaylistMenusRule) {
    EXPECT_TRUE(headerOffersRename("Mi lista"));
    EXPECT_TRUE(headerOffersRename("Historial"));  // no blank after it: a user's name
    // The names the program gives its own lists are refused. "Historial viejo" shows that the text
    // after the blank need not be a date: the word followed by a blank is enough.
    for (const char* name : {"Automix", "Favoritos", "Sidelist", "Historial 14-12-2026", "Historial viejo"})
        EXPECT_FALSE(headerOffersRename(name)) << name;
}

// Adds nothing to its base; it only gives these tests a suite name of their own.
class TrackHeaderTest : public TableMenuTest {};

TEST_F(TrackHeaderTest, TwoLinesBelow860UnitsAndTheTableBelowTheHeader) {
    add(L"/musica/a.mp3", "Alfa");
    // The header is laid out 20 units narrower than this width, so the sum gives it exactly 859,
    // the last width with two lines; 860 + 20 below gives the first with one.
    width = 859.0f + 20.0f;
    frames(3);
    EXPECT_TRUE(app->trackTableView->headerShown.narrow);
    EXPECT_FLOAT_EQ(app->trackTableView->headerShown.height, 80.0f);
    // The table starts 4 units under the header, so its top has to follow the header's height: 84
    // below kY0 with two lines, 46 with one.
    EXPECT_FLOAT_EQ(app->trackTableView->topShown, kY0 + 80.0f + 4.0f);
    width = 860.0f + 20.0f;
    frames(3);
    EXPECT_FALSE(app->trackTableView->headerShown.narrow);
    EXPECT_FLOAT_EQ(app->trackTableView->headerShown.height, 42.0f);
    EXPECT_FLOAT_EQ(app->trackTableView->topShown, kY0 + 42.0f + 4.0f);
    // The title gets 0.65 of the room left of the search field.
    width = 1400.0f;
    frames(2);
    EXPECT_EQ(app->trackTableView->titleShown, "Colección");
    // A record added with just a path and a title has a duration that rounds to 0 min, yet its row
    // counts.
    EXPECT_EQ(app->trackTableView->subtitleShown, "1 tema · 0 min");
}

TEST_F(TrackHeaderTest, SubtitleCountsRowsAndTheDurationOfThoseWithARecord) {
    // One record is changed and added again for each track, so a field that is not set anew keeps
    // the value of the track before.
    Record a;
    a.path = L"/musica/a.mp3";
    a.title = "Alfa";
    a.duration = 30 * 60.0;
    add(a);
    a.path = L"/musica/b.mp3";
    a.title = "Beta";
    // 1800 s + 1780 s = 3580 s, or 59.67 minutes: rounded up to 60 but still under the hour, so no
    // "1 h" may appear.
    a.duration = 29 * 60 + 40.0;
    add(a);
    frames(2);
    EXPECT_EQ(app->trackTableView->subtitleShown, "2 temas · 60 min");
    // A list entry without a record counts as a row but adds no time.
    const int32_t list = playlist("Mezcla", {L"/musica/a.mp3", L"/otra/sin_registro.mp3"});
    a.path = L"/musica/c.mp3";
    // The list sums only its own tracks: 1800 s + 1850 s = 3650 s, shown as "1 h 00 min". The 1780
    // s of b.mp3, which is not in the list, would make it 1 h 30 min.
    a.duration = 30 * 60 + 50.0;
    add(a);
    app->library.addToPlaylist(list, {L"/musica/c.mp3"});
    select(kNodePlaylist, L"", list);
    frames(2);
    EXPECT_EQ(app->trackTableView->titleShown, "Mezcla");
    EXPECT_EQ(app->trackTableView->subtitleShown, "3 temas · 1 h 00 min");
    const int32_t empty = playlist("Vacía", {});
    select(kNodePlaylist, L"", empty);
    frames(2);
    EXPECT_EQ(app->trackTableView->subtitleShown, "0 temas · 0 min");
}

TEST_F(TrackHeaderTest, FolderTitleAndPathUnlessTheWholeCollectionIsSearched) {
    width = 1400.0f;
    add(L"/musica/house/a.mp3", "Alfa casa");
    add(L"/musica/techno/b.mp3", "Beta");
    const int32_t list = playlist("Mi lista", {L"/musica/techno/b.mp3"});
    select(kNodeFolder, L"/musica/house");
    frames(2);
    EXPECT_EQ(app->trackTableView->titleShown, "house");
    // Only the end of the subtitle is compared; the count and the duration before it have tests of
    // their own.
    const std::string tail = "  ·  /musica/house";
    // Must stop the test here if the subtitle is too short: the subtraction in the next line would
    // wrap around and substr would throw.
    ASSERT_GE(app->trackTableView->subtitleShown.size(), tail.size());
    EXPECT_EQ(app->trackTableView->subtitleShown.substr(app->trackTableView->subtitleShown.size() - tail.size()), tail);

    // The recordings folder has its own name; a root's last component is empty.
    app->settings.recFolder = "/musica/house";
    frames(1);
    EXPECT_EQ(app->trackTableView->titleShown, "Grabaciones");
    select(kNodeFolder, L"/");
    frames(1);
    EXPECT_EQ(app->trackTableView->titleShown, "/");

    // The flag alone changes nothing; it takes effect together with a search text. It stays true
    // to the end of this test, and emptying the search is enough to bring the list's own title
    // back.
    app->searchAll = true;
    search("alfa");
    frames(2);
    EXPECT_EQ(app->trackTableView->titleShown, "Resultados en la colección");
    // The results come from everywhere, so the path of the selected folder would be misleading
    // here.
    EXPECT_EQ(app->trackTableView->subtitleShown.find("/musica"), std::string::npos);

    // A playlist searched collection-wide has no list index: no rename, no list entries.
    select(kNodePlaylist, L"", list);
    frames(2);
    EXPECT_EQ(app->trackTableView->titleShown, "Resultados en la colección");
    EXPECT_FALSE(app->trackTableView->renameShown);
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(hasMenuItem("Importar lista M3U / M3U8…"));
    EXPECT_FALSE(hasMenuItem("Renombrar…"));
    // A menu left open would catch the next click meant for the header.
    closePopups();
    search("");
    frames(2);
    EXPECT_EQ(app->trackTableView->titleShown, "Mi lista");
    EXPECT_TRUE(app->trackTableView->renameShown);
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(hasMenuItem("Renombrar…"));
    closePopups();
}

TEST_F(TrackHeaderTest, FolderNamesThatAreNotUtf8AreShownWithReplacementCharacters) {
    // Bytes a directory entry may hold that are not UTF-8: Latin-1 letters, a lone continuation
    // byte, a cut sequence, an encoded surrogate, 0xFF.
    width = 1400.0f;
    // A hex escape goes on for as long as hex digits follow, so each of these is followed by
    // another escape, the end of the string or a character that is no hex digit. A new name such
    // as "\xE9" before "a" needs its literal split in two.
    const std::string odd[] = {"caf\xE9", "\x80x", "a\xE2\x82", "\xED\xA0\x80s", "\xFF\xFE", "Se\xF1or \xC1lvaro"};
    for (const std::string& name : odd) {
        // Bytes that cannot be decoded are kept in the wide path as lone low surrogates, so the
        // folder still names the same directory entry; replacement characters belong only in the
        // text that is shown.
        const std::wstring folder = platform::pathFromNative("/musica/" + name);
        // Checks the premise: if both conversions agreed, the name would hold nothing to replace
        // and the checks below would prove nothing.
        ASSERT_NE(platform::utf32ToUtf8(folder), platform::displayUtf8(folder)) << name;
        add(folder + L"/a.mp3", "Uno");
        select(kNodeFolder, folder);
        frames(2);
        // References to the view's own strings, which another frame may rewrite; no frame runs
        // until their last use.
        const std::string& title = app->trackTableView->titleShown;
        const std::string& subtitle = app->trackTableView->subtitleShown;
        EXPECT_TRUE(platform::isValidUtf8(title)) << name;
        EXPECT_TRUE(platform::isValidUtf8(subtitle)) << name;
        EXPECT_EQ(title, platform::displayUtf8(fileNameOf(folder))) << name;
        const std::string tail = "  \u00B7  " + platform::displayUtf8(folder);
        ASSERT_GE(subtitle.size(), tail.size()) << name;
        EXPECT_EQ(subtitle.substr(subtitle.size() - tail.size()), tail) << name;
        // A message built with the path's own bytes still reaches the status line as UTF-8.
        app->setStatus("Escaneando " + wideToUtf8(folder) + "\u2026", false);
        EXPECT_TRUE(platform::isValidUtf8(app->status.text)) << name;
        // Only the path's bad bytes may be replaced; the words before it and the ellipsis after
        // it, itself a multi-byte character, must come through whole.
        EXPECT_EQ(app->status.text, "Escaneando " + platform::displayUtf8(folder) + "\u2026") << name;
    }
}

TEST_F(TrackHeaderTest, RenameButtonOnlyForListsThePlaylistMenuRenames) {
    width = 1400.0f;
    add(L"/musica/a.mp3", "Alfa");
    struct Case {
        const char* name;
        bool rename;
    };
    for (const Case& c : {Case{"Mi lista", true}, Case{"Automix", false}, Case{"Favoritos", false},
                          Case{"Sidelist", false}, Case{"Historial 14-12-2026", false}}) {
        const int32_t list = playlist(c.name, {L"/musica/a.mp3"});
        select(kNodePlaylist, L"", list);
        frames(2);
        EXPECT_EQ(app->trackTableView->renameShown, c.rename) << c.name;
    }
    // The button asks the list-name dialog to rename that list.
    const int32_t mine = app->library.findPlaylist("Mi lista");
    select(kNodePlaylist, L"", mine);
    frames(2);
    ImFont* f = ImGui::GetFont();
    // The rename button follows the title, so its place depends on the text's width at size 22:
    // the button starts 8 units after the title, and the further 10 units across and down land
    // inside it.
    const float titleW = f->CalcTextSizeA(22.0f, FLT_MAX, 0.0f, "Mi lista").x;
    clickAndSettle(ImVec2(app->trackTableView->headerShown.left + titleW + 8.0f + 10.0f, kY0 + 2.0f + 10.0f));
    // The request is made of both fields: which list to rename, and the mode in which the name
    // dialog opens.
    EXPECT_EQ(app->renameIndex, mine);
    EXPECT_EQ(app->nameDialogMode, 0);
}

TEST_F(TrackHeaderTest, MoveButtonsOnlyInStoredOrderUnsearchedUnfilteredWithASelection) {
    add(L"/musica/a.mp3", "Alfa", 120.0, 3);
    add(L"/musica/b.mp3", "Beta", 120.0, 3);
    add(L"/musica/c.mp3", "Gamma", 120.0, 3);
    const int32_t list = playlist("Orden", {L"/musica/a.mp3", L"/musica/b.mp3", L"/musica/c.mp3"});
    select(kNodePlaylist, L"", list);
    frames(3);
    const Paths original = entries(list);
    // Reads the layout anew at each press, since the conditions tried below may change the header
    // between presses.
    auto pressDown = [&] {
        const TrackHeaderLayout& l = app->trackTableView->headerShown;
        clickAndSettle(ImVec2(l.downX + 15.0f, l.toolY + 15.0f));
    };
    // Nothing selected.
    pressDown();
    EXPECT_EQ(entries(list), original);
    // Sorted by a column, searched, filtered by key: still nothing moves.
    struct Blocker {
        std::function<void()> on, off;
    };
    // Each condition keeps all three rows: every title contains an "a", and all three tracks were
    // added with key 3. Row 0 is therefore there to be selected, and a press that moves nothing is
    // due to the condition and not to an empty list.
    const Blocker blockers[] = {
        {[&] { app->sortColumn = 1; }, [&] { app->sortColumn = -1; }},
        {[&] { search("a"); }, [&] { search(""); }},
        {[&] { app->keyFilter = 3; }, [&] { app->keyFilter = -1; }},
    };
    for (const Blocker& b : blockers) {
        b.on();
        // The rows are rebuilt under the new condition before one is selected, so that the
        // selection refers to the rows now shown.
        app->trackListDirty = true;
        frames(2);
        selectRows({0});
        pressDown();
        EXPECT_EQ(entries(list), original);
        // Taken back before the next one, so that each condition is tested alone and the last
        // press finds none of them.
        b.off();
        app->trackListDirty = true;
        frames(2);
    }
    // In stored order with the first entry selected, it moves down one place.
    selectRows({0});
    // Also vouches for the presses above: the same click now moves the entry, so they did hit the
    // button and were refused.
    pressDown();
    EXPECT_EQ(entries(list), (Paths{L"/musica/b.mp3", L"/musica/a.mp3", L"/musica/c.mp3"}));
}

TEST_F(TrackHeaderTest, RelocateButtonCannotBeClickedWhileAScanRuns) {
    add(L"/musica/a.mp3", "Alfa");
    width = 1400.0f;
    app->library.scanning.store(true);
    frames(2);
    // Without this the click could miss a hidden button and the test would pass for the wrong
    // reason.
    ASSERT_TRUE(app->trackTableView->headerShown.relocateShown);
    // Serves as the witness: a click that got through would show in the node's serial or in the
    // status line, and both must stay as they were.
    const int32_t serial = app->nodeSerial;
    clickAndSettle(ImVec2(app->trackTableView->headerShown.relocateX + 64.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_EQ(app->nodeSerial, serial);
    EXPECT_EQ(app->status.text, "");
    app->library.scanning.store(false);
}

TEST_F(TrackHeaderTest, KeyChipClearsTheFilter) {
    add(L"/musica/a.mp3", "Alfa", 120.0, 3);
    app->keyFilter = 3;
    frames(2);
    const float x = app->trackTableView->headerShown.left;
    // The chip lies under the title at the header's left edge; the offsets only have to land
    // inside it.
    clickAndSettle(ImVec2(x + 4.0f, kY0 + 21.0f + 9.0f));
    EXPECT_EQ(app->keyFilter, -1);
    // The list menu's entry does the same.
    app->keyFilter = 5;
    frames(2);
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(clickMenuItem("Quitar el filtro de tonalidad"));
    EXPECT_EQ(app->keyFilter, -1);
}

TEST_F(TrackHeaderTest, DamagedM3uWarnsAndKeepsTheNode) {
    add(L"/musica/a.mp3", "Alfa");
    select(kNodeFolder, L"/musica");
    frames(2);
    // A list that cannot be read as a file.
    const std::string damaged = dataDir.file("rota.m3u");
    std::filesystem::create_directories(damaged);
    // What the file picker will return when the menu entry asks for a file; dialogsAsked counts
    // how often it was asked.
    answer = {utf8ToWide(damaged)};
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(clickMenuItem("Importar lista M3U / M3U8…"));
    EXPECT_EQ(dialogsAsked, 1);
    // The list is read on the library's worker; the frames show its end.
    auto importEnded = [&] {
        // A negative purpose means that no import is under way. The result is taken over by
        // polling here, on the test's thread; after 20000 waits of 1 ms, at least 20 s, the loop
        // gives up and the caller's ASSERT fails instead of the test hanging.
        for (int i = 0; i < 20000 && app->m3uImportPurpose >= 0; ++i) {
            app->pollM3uImport();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return app->m3uImportPurpose < 0;
    };
    ASSERT_TRUE(importEnded());
    EXPECT_EQ(app->status.text, "No se pudo leer la lista.");
    EXPECT_TRUE(app->status.warning);
    // A failed import must leave the user in the folder they were looking at.
    EXPECT_EQ(app->selectedNode.kind, kNodeFolder);
    EXPECT_EQ(app->selectedNode.folder, L"/musica");

    // A good one becomes a playlist and is shown.
    const std::string song = dataDir.file("cancion.wav");
    ASSERT_TRUE(fixtures::writeWav(song, fixtures::makeSine(440.0, 0.2)));
    const std::string good = dataDir.file("buena.m3u8");
    ASSERT_TRUE(fixtures::writeText(good, "#EXTM3U\n" + song + "\n"));
    answer = {utf8ToWide(good)};
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(clickMenuItem("Importar lista M3U / M3U8…"));
    ASSERT_TRUE(importEnded());
    EXPECT_EQ(app->status.text, "Lista importada.");
    EXPECT_EQ(app->selectedNode.kind, kNodePlaylist);
    EXPECT_EQ(entries(app->selectedNode.index), (Paths{utf8ToWide(song)}));

    // A cancelled picker does nothing and says nothing.
    app->status.text.clear();
    answer.clear();
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(clickMenuItem("Importar lista M3U / M3U8…"));
    EXPECT_EQ(app->status.text, "");
}

TEST_F(TrackHeaderTest, DensityEntriesWriteTheSetting) {
    add(L"/musica/a.mp3", "Alfa");
    frames(2);
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    // Setting 1 first makes the return to 0 a real change, whatever value the setting started
    // with.
    EXPECT_TRUE(clickMenuItem("Compactas"));
    EXPECT_EQ(app->settings.rowDensity, 1);
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(clickMenuItem("Cómodas, con carátula"));
    EXPECT_EQ(app->settings.rowDensity, 0);
}

TEST_F(TrackHeaderTest, FilesTakenInAreAppendedToTheShownList) {
    const std::string a = dataDir.file("uno.wav"), b = dataDir.file("dos.wav");
    ASSERT_TRUE(fixtures::writeWav(a, fixtures::makeSine(440.0, 0.2)));
    ASSERT_TRUE(fixtures::writeWav(b, fixtures::makeSine(330.0, 0.2)));
    const int32_t list = playlist("Destino", {});
    select(kNodePlaylist, L"", list);
    frames(2);
    // The third file does not exist: it is left out of both the list and the count, and does not
    // stop the other two from being added in the picker's order.
    answer = {utf8ToWide(a), utf8ToWide(b), utf8ToWide(dataDir.file("no_existe.wav"))};
    click(ImVec2(app->trackTableView->headerShown.addX + 50.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(clickMenuItem("Archivos…"));
    EXPECT_EQ(app->status.text, "2 archivo(s) añadidos.");
    EXPECT_EQ(entries(list), (Paths{utf8ToWide(a), utf8ToWide(b)}));
}

TEST_F(TrackHeaderTest, MissingBarShowsTheCountAndGoesInTheFirstFrameWithoutMissingRecords) {
    add(L"/musica/a.mp3", "Alfa");
    Record gone;
    gone.path = L"/musica/perdida.mp3";
    gone.title = "Perdida";
    gone.missing = true;
    const int32_t index = add(gone);
    gone.path = L"/musica/perdida2.mp3";
    const int32_t index2 = add(gone);
    frames(2);
    EXPECT_EQ(app->trackTableView->missingBarCount, 2u);
    ImGuiWindow* bar = nullptr;
    // Dear ImGui keeps a window in this list after it is no longer drawn, so the name alone is not
    // enough: Active tells whether the bar belongs to the current frame. The name is searched for
    // as a part, since a child window's full name also contains its parent's.
    for (ImGuiWindow* w : h->context()->Windows)
        if (w->Active && std::string(w->Name).find("missing_bar") != std::string::npos) bar = w;
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->Size.y, 28.0f);
    // The bar pushes the table down by at least its own 28 units; the half unit is slack for
    // rounding.
    EXPECT_GT(app->trackTableView->topShown, kY0 + 42.0f + 4.0f + 28.0f - 0.5f);
    // The flags change as a scan leaves them: a flag that flips moves the library's revision,
    // and only then is the library counted again.
    {
        // The flag and the revision change under one lock, so that code holding the same mutex
        // cannot see one without the other.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.tracks[size_t(index)].missing = false;
        app->library.revision.fetch_add(1);
    }
    frames(1);
    EXPECT_EQ(app->trackTableView->missingBarCount, 1u);
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.tracks[size_t(index2)].missing = false;
        app->library.revision.fetch_add(1);
    }
    frames(1);
    EXPECT_EQ(app->trackTableView->missingBarCount, 0u);
    // Once the bar is gone its room is given back in the same frame, and the table is again 46
    // units below kY0.
    EXPECT_FLOAT_EQ(app->trackTableView->topShown, kY0 + 42.0f + 4.0f);
    bool barActive = false;
    for (ImGuiWindow* w : h->context()->Windows)
        if (w->Active && std::string(w->Name).find("missing_bar") != std::string::npos) barActive = true;
    EXPECT_FALSE(barActive);
}

TEST_F(TrackHeaderTest, CleaningWithNothingMissingReportsACleanCollection) {
    add(L"/musica/a.mp3", "Alfa");
    frames(2);
    const int32_t serial = app->nodeSerial;
    click(ImVec2(app->trackTableView->headerShown.menuX + 15.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(clickMenuItem("🧹 Quitar temas no encontrados de la colección"));
    EXPECT_EQ(app->status.text, "La colección está 100% limpia (0 pistas no encontradas).");
    // The node is refreshed even though nothing was removed, so the serial cannot be used to tell
    // whether the cleaning found anything.
    EXPECT_GT(app->nodeSerial, serial);
    app->library.waitForBackgroundSave();  // saved all the same, by the save worker
    EXPECT_TRUE(std::filesystem::exists(dataDir.file("biblioteca.db")));
    // The add menu's entry, with its own text.
    click(ImVec2(app->trackTableView->headerShown.addX + 50.0f, app->trackTableView->headerShown.toolY + 15.0f));
    EXPECT_TRUE(clickMenuItem("🧹 Limpiar temas no encontrados / borrados"));
    EXPECT_EQ(app->status.text, "0 pistas no encontradas: colección limpia.");
}

}  // namespace
}  // namespace zol::browsertest
