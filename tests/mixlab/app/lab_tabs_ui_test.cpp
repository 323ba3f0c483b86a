// The A→B bank, the auto-set and the ideas-and-tools tab drawn on a real Dear ImGui context over
// a real App (SQLite library in a temporary data folder), with the mouse injected, and their
// actions checked in the library, its database and the ideas file.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "mixlab/mix_ideas.h"
#include "platform/background_writer.h"
#include "platform/file_io.h"
#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/database_query.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/theme.h"

namespace zol {
namespace {

using decktest::DeckAppTest;

// Drives the lab's tabs with an injected mouse and checks the effects in memory, in the reloaded
// database and in the ideas file. A test fills the library with add, picks a tab through the
// global mixLab and draws; locate then finds a button by its ImGui ID and click presses it.
// Buttons inside tables sit under nested IDs, which chain rebuilds from the table and row. Saves
// run in the background, so stored and the file checks wait for them before reading. mixLab and
// mixLabFrame outlive a test and are reset in both SetUp and TearDown.
constexpr int32_t Am = 21, Em = 16;

// Repeats ImGui's ID hashing outside the drawing code: each level hashes its label, or the bytes
// of its row number, with the parent's ID as seed. The order of the calls must match the nesting,
// as in table, row, button.
ImGuiID chain(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }
ImGuiID chain(ImGuiID seed, int i) { return ImHashData(&i, sizeof i, seed); }

class LabTabsTest : public DeckAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;

    void SetUp() override {
        DeckAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1400, 900));
        ui::applyTheme(0);
        resetLab();
        // An empty frame, so the harness window exists before a test asks for it.
        h->frame([] {});
    }
    void TearDown() override {
        // Pending writes are finished while the app and its data folder still exist.
        platform::flushBackgroundWrites();
        app->library.waitForBackgroundSave();
        h.reset();
        mixLab = initMixLabState();
        mixLabFrame = MixLabFrame{};
        DeckAppTest::TearDown();
    }
    void resetLab() {
        mixLab = initMixLabState();
        // Keeps the lab from reading the ideas file; the one test that wants the real file sets
        // this back to false.
        mixLab.ideasLoaded = true;
        mixLabFrame = MixLabFrame{};
    }
    void draw(int n = 1) {
        h->frames(n, [&] { app->drawMixLab(); });
    }
    static ImGuiWindow* window() { return ImGui::FindWindowByName("Prueba"); }
    // ImGui builds a child window's full name from its parent's name and an ID, so the search is
    // for a part of it. Active leaves out children of tabs no longer drawn.
    static ImGuiWindow* child(const char* part) {
        ImGuiWindow* found = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find(part) != std::string::npos && w->Active) found = w;
        return found;
    }
    static ImGuiID hoveredId() { return ImGui::GetCurrentContext()->HoveredId; }

    // Returns the library's own record, looked up again by path, because t has been moved from.
    // Changes through the reference are changes to the library.
    LibraryTrack& add(const std::wstring& path, const std::string& title, int32_t key, double bpm,
                      const std::string& genre = "", double duration = 200) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        t.title = title;
        t.key = key;
        t.bpm = bpm;
        t.genre = genre;
        t.duration = duration;
        t.fileName = title + ".wav";
        t.refreshSearchText();
        app->library.upsertTrack(std::move(t));
        app->library.markChanged();
        return *app->library.find(path);
    }
    // Tries a grid of points, drawing a frame at each, and returns the first at which the item is
    // hovered, with the pointer left there. The step must be smaller than the item or it can slip
    // through. Large areas are costly: 300 by 150 at step 10 is up to 496 frames.
    std::optional<ImVec2> locate(ImGuiID id, ImVec2 from, ImVec2 to, float step = 6) {
        for (float y = from.y; y <= to.y; y += step)
            for (float x = from.x; x <= to.x; x += step) {
                h->mouseMove(ImVec2(x, y));
                draw();
                if (hoveredId() == id) return ImVec2(x, y);
            }
        return std::nullopt;
    }
    void click(ImVec2 p) {
        h->mouseMove(p);
        draw();
        h->mouseDown();
        draw();
        h->mouseUp();
        draw(20);
    }
    // The reloaded database's record of a path.
    std::optional<LibraryTrack> stored(const std::wstring& path) {
        // Waits for the save worker, then loads a second Library, so the answer comes from the
        // disk and not from the app's memory. The record is returned by value because that library
        // ends with the function.
        app->library.waitForBackgroundSave();
        Library again;
        again.load();
        std::lock_guard<std::recursive_mutex> lock(again.mutex);
        const LibraryTrack* t = again.find(path);
        if (!t) return std::nullopt;
        return *t;
    }
};

// ---- A→B bank

TEST_F(LabTabsTest, BankStripClickStopsShortOfTheBlendAndMarkersAreShownOnly) {
    add(L"/m/a.wav", "A", Am, 128);
    add(L"/m/b.wav", "B", Em, 0, "", 0);
    mixLab.pairPathA = L"/m/a.wav";
    mixLab.pairPathB = L"/m/b.wav";
    mixLab.tab = 1;
    // Cleared so that the check after drawing shows whether the bank itself marked the library as
    // changed.
    app->library.dirty = false;
    draw(2);
    {
        // Both sides show section markers; the records stay as they were.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        // A negative hot cue is an unset one. The bank shows a marked version of the track, while
        // the library's record keeps its unset cues and empty names.
        EXPECT_GE(app->bankTrack(0)->hotCues[7], 0.0);
        EXPECT_EQ(app->bankTrack(1)->cueNames[0], "Intro");
        EXPECT_LT(app->library.find(L"/m/a.wav")->hotCues[7], 0.0);
        EXPECT_TRUE(app->library.find(L"/m/b.wav")->cueNames[0].empty());
        EXPECT_FALSE(app->library.dirty.load());
    }
    // The strip's left, top, right and bottom as the last frame recorded them; the test clicks by
    // these instead of guessing the layout.
    const float* a = mixLabFrame.bankStrip[0];
    ASSERT_GT(a[2] - a[0], 100.0f);
    // 16 beats at 128 BPM are 7.5 s: a click at the right end of the 200 s strip gives 192.5 s.
    click(ImVec2(a[2] - 1, (a[1] + a[3]) / 2));
    EXPECT_DOUBLE_EQ(mixLab.exitSec, 192.5);
    // A quarter of the 200 s strip is 50 s. The half second of tolerance covers pointer positions
    // that fall between pixels.
    click(ImVec2(a[0] + (a[2] - a[0]) * 0.25f, (a[1] + a[3]) / 2));
    EXPECT_NEAR(mixLab.exitSec, 50.0, 0.5);
    // B has no duration and no tempo: its strip stands for 240 s, less a blend at 126 BPM.
    const float* b = mixLabFrame.bankStrip[1];
    click(ImVec2(b[2] - 1, (b[1] + b[3]) / 2));
    // 16 * 60 / 126 ≈ 7.62 s, so the latest entry is about 232.38 s.
    EXPECT_NEAR(mixLab.entrySec, 240.0 - 16 * 60.0 / 126.0, 1e-9);
}

TEST_F(LabTabsTest, OpeningTheBankWithAPairStoresNothingAndSendsToTheLabsOwnList) {
    add(L"/m/a.wav", "A", Am, 128);
    add(L"/m/b.wav", "B", Em, 124);
    // Lists that exist already, so the bank has something it could wrongly take as its default
    // destination.
    for (const char* name : {"Favoritos", "Sidelist", "Automix"}) app->library.createPlaylist(name);
    app->library.save();
    const std::string db = fixtures::narrow(Library::databasePath());
    // Puts the rows of six tables into one text. The ORDER BY keeps their order steady, so two
    // equal texts mean equal contents.
    auto rows = [&] {
        app->library.waitForBackgroundSave();
        std::string all;
        for (const char* table : {"tracks", "track_extra", "track_audio", "playlists", "playlist_items", "folders"})
            all += queryDatabase(db, std::string("SELECT * FROM ") + table + " ORDER BY 1,2");
        return all;
    };
    const std::string before = rows();
    // Makes sure the snapshot has data in it; otherwise two empty results would compare as equal.
    ASSERT_NE(before.find("/m/a.wav"), std::string::npos);
    app->decks[0].path = L"/m/a.wav";  // the one on deck A as well
    mixLab.pairPathA = L"/m/a.wav";
    mixLab.pairPathB = L"/m/b.wav";
    mixLab.tab = 1;
    draw(30);
    // Saves on purpose: any change that drawing made to the records in memory would now reach the
    // database and show up.
    app->library.saveInBackground();
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(mixLab.bankViews[0].invented);
    // The default destination is the lab's own list, not yet made.
    EXPECT_EQ(mixLab.playlistIndex, -1);
    EXPECT_EQ(app->library.findPlaylist("Mix Lab - BrumoKey"), -1);

    // "Guardar marcas en la pista" stores them, for that side only.
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        // Called with the library mutex held.
        app->storeBankMarkers(0);
    }
    const std::optional<LibraryTrack> a = stored(L"/m/a.wav");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->cueNames[0], "Intro");
    EXPECT_GE(a->hotCues[7], 0.0);
    const std::optional<LibraryTrack> b = stored(L"/m/b.wav");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->hasHotCue());
}

TEST_F(LabTabsTest, SavedIdeaOutlivesTheAppAndDeletingRewritesTheFile) {
    mixLab.ideasLoaded = false;  // this test reads and writes the real ideas file
    add(L"/m/a.wav", "Uno", Am, 124);
    add(L"/m/b.wav", "Dos", Em, 124);
    mixLab.pairPathA = L"/m/a.wav";
    mixLab.pairPathB = L"/m/b.wav";
    mixLab.exitSec = 150;
    mixLab.entrySec = 8;
    mixLab.tab = 1;
    draw();
    const auto save = locate(window()->GetID("★ Guardar en Ideas"), ImVec2(700, 180), ImVec2(1000, 330), 10);
    ASSERT_TRUE(save);
    click(*save);
    EXPECT_EQ(app->status.text, "Pareja A→B guardada en Ideas de Mezcla ★");
    ASSERT_EQ(mixLab.ideas.size(), 1u);

    // A new App on the same data folder.
    h.reset();
    app.reset();
    // Empties the lab's memory as well, so the idea checked below can only have come from the
    // file.
    mixLab = initMixLabState();
    app = std::make_unique<App>();
    h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1400, 900));
    h->frame([] {});
    add(L"/m/a.wav", "Uno", Am, 124);
    add(L"/m/b.wav", "Dos", Em, 124);
    mixLab.tab = 3;
    draw();
    ASSERT_EQ(mixLab.ideas.size(), 1u);
    const MixIdea& idea = mixLab.ideas[0];
    EXPECT_EQ(idea.pathA, L"/m/a.wav");
    EXPECT_EQ(idea.pathB, L"/m/b.wav");
    EXPECT_EQ(idea.titleA, "Uno");
    EXPECT_DOUBLE_EQ(idea.exitSec, 150);
    EXPECT_DOUBLE_EQ(idea.entrySec, 8);
    EXPECT_EQ(idea.beats, 16);

    // "×" on its row: the table's id chain is that of the split table's.
    ImGuiWindow* list = child("ek_ideas_tbl");
    ASSERT_NE(list, nullptr);
    // The ideas list is nested in the tab's split table, so its ID starts from that table's and
    // not directly from the window's.
    const ImGuiID table = chain(window()->GetID("ek_tab4_split"), "ek_ideas_tbl");
    const ImGuiID del = chain(chain(table, 0), "×");
    const auto at = locate(del, ImVec2(list->Pos.x + list->Size.x - 160, list->Pos.y + 18),
                           ImVec2(list->Pos.x + list->Size.x - 4, list->Pos.y + 50), 4);
    ASSERT_TRUE(at);
    click(*at);
    EXPECT_TRUE(mixLab.ideas.empty());
    // The file is rewritten in the background; without this wait the old contents could be read.
    platform::flushBackgroundWrites();
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(mixIdeasPath(), text));
    std::vector<MixIdea> back;
    // The file must still parse: an empty list is a valid file, not a missing or broken one.
    EXPECT_TRUE(parseMixIdeas(text, back));
    EXPECT_TRUE(back.empty());
}

// ---- Auto-set

TEST_F(LabTabsTest, AutoSetFillsItselfAndArrowsSwapAfterDrawing) {
    for (int i = 0; i < 4; ++i) add(L"/m/t" + std::to_wstring(i) + L".wav", "T" + std::to_string(i), Am, 120 + i, "House");
    mixLab.tab = 2;
    mixLab.energyProfile = WarmUp;
    draw();
    // Nothing was pressed: drawing the tab with an empty set was enough to build one from the four
    // tracks.
    ASSERT_EQ(mixLab.generatedSet.size(), 4u);
    EXPECT_STREQ(mixLab.newPlaylistName, "Set Armónico");
    const std::vector<std::wstring> before = mixLab.generatedSet;
    ImGuiWindow* list = child("ek_autoset_tbl");
    ASSERT_NE(list, nullptr);
    const ImGuiID table = window()->GetID("ek_autoset_tbl");
    // Presses an arrow in the given row. The area searched is the right edge of the list, below
    // its header, where the buttons are.
    auto press = [&](int row, const char* arrow) {
        const auto at = locate(chain(chain(table, row), arrow), ImVec2(list->Pos.x + list->Size.x - 75, list->Pos.y + 18),
                               ImVec2(list->Pos.x + list->Size.x - 4, list->Pos.y + 120), 4);
        ASSERT_TRUE(at) << arrow << row;
        click(*at);
    };
    press(0, "↑");  // nothing above the first row
    EXPECT_EQ(mixLab.generatedSet, before);
    press(1, "↑");
    // Only the first two rows have changed places.
    EXPECT_EQ(mixLab.generatedSet, (std::vector<std::wstring>{before[1], before[0], before[2], before[3]}));
    press(3, "↓");  // nothing below the last row
    press(2, "↓");
    // Row 2 is counted in the list as it stands after the first swap, so before[2] moves below
    // before[3].
    EXPECT_EQ(mixLab.generatedSet, (std::vector<std::wstring>{before[1], before[0], before[3], before[2]}));
}

// ---- Ideas and tools

TEST_F(LabTabsTest, TempoFixesAreStoredAsGivenByHand) {
    // The new tempo is the old one times the factor, with 300 as the upper limit: 700 * 0.5 = 350
    // is stored as 300, while 190 * 0.5 = 95 is kept as it is.
    struct Case {
        double bpm, factor, want;
    } cases[] = {{64, 2, 128}, {20, 2, 40}, {190, 0.5, 95}, {700, 0.5, 300}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::wstring path = L"/m/f" + std::to_wstring(i) + L".wav";
        add(path, "F" + std::to_string(i), Am, cases[i].bpm);
        app->fixAuditTempo(path, cases[i].factor);
        const auto t = stored(path);
        ASSERT_TRUE(t);
        EXPECT_DOUBLE_EQ(t->bpm, cases[i].want) << cases[i].bpm;
        EXPECT_EQ(t->analysisVersion, 3);
    }
    // A track that left the library changes nothing; the audit still runs.
    mixLab.auditDone = false;
    app->fixAuditTempo(L"/m/gone.wav", 2);
    EXPECT_TRUE(mixLab.auditDone);
}

TEST_F(LabTabsTest, TempoFixButtonOnTheHealthList) {
    add(L"/m/slow.wav", "Lento", Am, 64);
    mixLab.tab = 3;
    mixLab.auditView = 1;
    draw(2);
    // The audit ran while drawing and listed the track for its 64 BPM; the button to double it is
    // in row 0.
    ASSERT_EQ(mixLab.warnings.size(), 1u);
    ImGuiWindow* list = child("ek_hlth_tbl");
    ASSERT_NE(list, nullptr);
    const ImGuiID table = chain(window()->GetID("ek_tab4_split"), "ek_hlth_tbl");
    const auto at = locate(chain(chain(table, 0), "BPM ×2"), ImVec2(list->Pos.x + list->Size.x - 120, list->Pos.y + 18),
                           ImVec2(list->Pos.x + list->Size.x - 4, list->Pos.y + 50), 4);
    ASSERT_TRUE(at);
    click(*at);
    EXPECT_DOUBLE_EQ(stored(L"/m/slow.wav")->bpm, 128.0);
    EXPECT_TRUE(mixLab.warnings.empty());  // the audit ran again
}

TEST_F(LabTabsTest, MarkersForEveryTrackReportZeroAndStillSave) {
    LibraryTrack& t = add(L"/m/a.wav", "A", Am, 124);
    // Four cues, at 10, 20, 30 and 40 s, with the other places unset. That is enough for the track
    // to be left alone and not counted.
    for (int c = 0; c < 4; ++c) t.hotCues[size_t(c)] = 10.0 * (c + 1);
    app->library.save();
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.find(L"/m/a.wav")->title = "Cambiado";  // only a save brings this to the database
        app->library.markChanged(L"/m/a.wav");
    }
    // The result counts the tracks that were given cues. With 0 it must still save, or the changed
    // title would not reach the database.
    EXPECT_EQ(app->ensureLibraryMarkers(), 0);
    EXPECT_EQ(app->status.text, "Biblioteca actualizada: todas las pistas tienen Estilo y 8 Hot Cues (0 nuevas con Cues) ⚡");
    app->library.waitForBackgroundSave();  // the write runs on the library's save worker
    EXPECT_EQ(stored(L"/m/a.wav")->title, "Cambiado");
    add(L"/m/b.wav", "B", Am, 124);
    // The second track has no cues at all, so it is the one counted.
    EXPECT_EQ(app->ensureLibraryMarkers(), 1);
}

TEST_F(LabTabsTest, StyleFieldKeepsAtMost63Bytes) {
    mixLab.tab = 3;
    draw();
    const auto field = locate(window()->GetID("##style_assign_ek"), ImVec2(340, 40), ImVec2(480, 160), 8);
    ASSERT_TRUE(field);
    click(*field);
    ImGuiIO& io = ImGui::GetIO();
    // Moves the text cursor to the end and drops any selection, so the typed text adds to the
    // field instead of replacing it.
    h->key(ImGuiKey_End, true);
    draw();
    h->key(ImGuiKey_End, false);
    // Each ñ takes two bytes in UTF-8, so 80 bytes are offered to a field that holds 63.
    for (int i = 0; i < 40; ++i) io.AddInputCharactersUTF8("ñ");
    draw(3);
    EXPECT_LE(std::strlen(mixLab.styleToAssign), 63u);
    // No character may be cut in half: from an empty field 31 of them fit, which is 62 bytes, and
    // 63 needs an odd number of bytes there beforehand.
    EXPECT_GE(std::strlen(mixLab.styleToAssign), 62u);
}

TEST_F(LabTabsTest, StyleGoesToTheSelectedTracksWithTheirSearchText) {
    add(L"/m/a.wav", "Uno", Am, 124);
    add(L"/m/b.wav", "Dos", Am, 124);
    app->buildTrackList();
    ASSERT_GE(app->trackRows.size(), 2u);
    // ImGui's selection storage keeps IDs, not row numbers, and gets them through this adapter.
    // UserData is set first because rowStorageId is handed the selection object.
    app->tableSelection.UserData = app.get();
    app->tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
    app->tableSelection.SetItemSelected(App::rowStorageId(&app->tableSelection, 0), true);
    // The path is read from the row itself, since the list's order need not be the order of
    // adding.
    const std::wstring chosen = rowPath(app->trackRows[0], app->library.tracks);
    app->assignStyleToSelection("Música Latina");
    EXPECT_EQ(app->status.text, "Estilo «Música Latina» asignado a 1 pista(s).");
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    const LibraryTrack* t = app->library.find(chosen);
    EXPECT_EQ(t->genre, "Música Latina");
    // The search text holds the style in lower case and without accents, so it must be rebuilt
    // when the style changes.
    EXPECT_NE(t->searchText.find("musica latina"), std::string::npos);
}

TEST_F(LabTabsTest, IdeasSendEachPathOnce) {
    std::vector<MixIdea> ideas(2);
    ideas[0].pathA = L"/m/a.wav";
    ideas[0].pathB = L"/m/b.wav";
    ideas[1].pathA = L"/m/a.wav";
    ideas[1].pathB = L"/m/c.wav";
    // a.wav is in both ideas but is sent once, at the place where it first appeared.
    EXPECT_EQ(ideaSendPaths(ideas), (std::vector<std::wstring>{L"/m/a.wav", L"/m/b.wav", L"/m/c.wav"}));
}

TEST_F(LabTabsTest, RelocationKeepsTracksUnderAnUnreachableRoot) {
    // A library root that cannot be reached, as when its drive is unplugged. Tracks below it are
    // not to be taken for deleted ones.
    const std::wstring root = L"/nonexistent/unplugged";
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.roots.push_back(root);
    }
    LibraryTrack& kept = add(root + L"/x.wav", "X", Am, 124);
    // A mark to recognise the record by: if relocation dropped the track and made a new one, this
    // cue would be gone.
    kept.hotCues[0] = 12.0;
    add(L"/nonexistent/elsewhere-gone/y.wav", "Y", Am, 124);
    const int32_t serial = app->nodeSerial;
    app->relocateFromLab();
    // The serial goes up by one for the whole relocation, not once per track.
    EXPECT_EQ(app->nodeSerial, serial + 1);
    EXPECT_TRUE(mixLab.auditDone);
    EXPECT_NE(app->status.text.find("Biblioteca relocalizada ("), std::string::npos);
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    const LibraryTrack* t = app->library.find(root + L"/x.wav");
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->hotCues[0], 12.0);
}

} // namespace
} // namespace zol
