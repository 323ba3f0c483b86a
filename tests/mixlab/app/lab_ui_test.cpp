// The lab window's body, the send line, the deck tags, the Discover tab and its wheel drawn on a
// real Dear ImGui context over a real App (library in a temporary data folder, decks holding
// acknowledged tracks), with the mouse and keys injected.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/key_notation.h"
#include "app/text.h"
#include "mixlab/discover_list.h"
#include "mixlab/discover_wheel.h"
#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "mixlab/lab_text.h"
#include "mixlab/send_widget.h"
#include "platform/background_writer.h"
#include "platform/file_io.h"
#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/browser/track_drag.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"

#include <nlohmann/json.hpp>

namespace zol {
namespace {

using decktest::DeckAppTest;

// Key numbers count semitones up from C, and minor keys start at 12: G is 7, Am is 12 + 9 = 21 and
// Em is 12 + 4 = 16. In Camelot terms the tests treat Am as 8A, Em as 9A and G as 9B, which is
// what the expected key scores and labels rest on.
constexpr int32_t C = 0, G = 7, Am = 21, Em = 16;

// Fixture that drives the lab the way a user would: a test fills the library and the global mixLab
// state, calls draw() to run frames, moves and presses the injected mouse, then reads mixLab, the
// library or the status text back. What the lab does happens inside a drawn frame, so a state
// change made by a test shows its effect only after the next draw().
class LabUiTest : public DeckAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    // What draw() runs in each frame. SetUp points it at the whole lab, and the send line tests
    // replace it to draw a single widget.
    std::function<void()> body;

    // The base SetUp has to come first because body uses its app. mixLab and mixLabFrame are
    // globals shared by all the tests in the process, so both are set to their initial values
    // here.
    void SetUp() override {
        DeckAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1400, 900));
        ui::applyTheme(0);
        mixLab = initMixLabState();
        mixLab.ideasLoaded = true;  // no ideas file in these tests
        mixLabFrame = MixLabFrame{};
        body = [&] { app->drawMixLab(); };
        h->frame([] {});  // the test window exists from here on (its ids are looked up)
    }
    // Pending writes and the library save finish before anything is torn down, so no worker is
    // still busy with the app or the data folder when the base class cleans up. The globals are
    // reset again so that nothing leaks into the next test.
    void TearDown() override {
        platform::flushBackgroundWrites();
        app->library.waitForBackgroundSave();
        h.reset();
        mixLab = initMixLabState();
        mixLabFrame = MixLabFrame{};
        DeckAppTest::TearDown();
    }
    void draw(int n = 1) { h->frames(n, body); }
    // Looks the window up by name, which gives null until a frame has created it. GetID on the
    // result hashes a label the way a widget drawn at the window's top level does, so tests can
    // name a button by its text.
    static ImGuiWindow* window() { return ImGui::FindWindowByName("Prueba"); }
    // ImGui clears this id at the start of a frame and fills it while items are submitted, so
    // after draw() it tells what the pointer was over in the last frame.
    static ImGuiID hoveredId() { return ImGui::GetCurrentContext()->HoveredId; }

    // Inserts a track, or replaces the one with the same path, and returns the library's own entry
    // so that a test can set another field in the same statement. Use the reference at once: a
    // later insert or erase may move the entries. The search text is built after title, artist and
    // genre are set, and markChanged tells the lab that the library differs.
    LibraryTrack& add(const std::wstring& path, const std::string& title, int32_t key, double bpm,
                      const std::string& genre = "", const std::string& artist = "") {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        t.title = title;
        t.artist = artist;
        t.key = key;
        t.bpm = bpm;
        t.genre = genre;
        t.duration = 200;
        t.refreshSearchText();
        app->library.upsertTrack(std::move(t));
        app->library.markChanged();
        return *app->library.find(path);
    }
    void playlists(const std::vector<std::string>& names) {
        for (const auto& n : names) app->library.createPlaylist(n);
    }
    size_t playlistSize(int32_t i) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        return app->library.playlists[size_t(i)].paths.size();
    }

    // The pointer over each point of a grid until the item is hovered; its position.
    std::optional<ImVec2> locate(ImGuiID id, ImVec2 from, ImVec2 to, float step = 6) {
        for (float y = from.y; y <= to.y; y += step)
            for (float x = from.x; x <= to.x; x += step) {
                h->mouseMove(ImVec2(x, y));
                draw();
                if (hoveredId() == id) return ImVec2(x, y);
            }
        return std::nullopt;
    }
    // Move, press and release each get a frame of their own, because ImGui sees a button change
    // only between frames and a normal button acts on the release.
    void click(ImVec2 p) {
        h->mouseMove(p);
        draw();
        h->mouseDown();
        draw();
        h->mouseUp();
        draw(20);  // past the double-click time, so the next click is a click of its own
    }
    // Centres of the Discover table's rows, found by walking the pointer down its first column:
    // each run of one hovered item is a row (the first is the header).
    std::vector<ImVec2> tableRows() {
        // The child's full name also holds its parent's name and an id, so it is matched by a part
        // of it.
        ImGuiWindow* child = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find("cand_table_ek") != std::string::npos) child = w;
        if (!child) return {};
        std::vector<ImVec2> rows;
        ImGuiID last = 0;
        float start = 0;
        const float x = child->Pos.x + 20;
        // A run is recorded when the hovered id changes, at the middle of its first and last y. A
        // run from 41 to 59 is closed at 61 and gives (41 + 61 - 2) / 2 = 50. Gaps with id 0
        // record nothing, and neither does a run still open at the bottom edge.
        for (float y = child->Pos.y + 1; y < child->Pos.y + child->Size.y; y += 2) {
            h->mouseMove(ImVec2(x, y));
            draw();
            const ImGuiID id = hoveredId();
            if (id != last) {
                if (last != 0) rows.push_back(ImVec2(x, (start + y - 2) / 2));
                last = id;
                start = y;
            }
            // Nine runs are enough: the header and eight rows. Longer lists are cut there, which
            // saves a frame for every two pixels below.
            if (rows.size() > 8) break;
        }
        if (!rows.empty()) rows.erase(rows.begin());  // the header
        return rows;
    }
    std::vector<std::wstring> candidatePaths() {
        std::vector<std::wstring> out;
        for (const auto& c : mixLab.candidates) out.push_back(c.path);
        return out;
    }
};

// ---- Send line

TEST_F(LabUiTest, SendLineMakesTheLabPlaylistOnlyWhenItSends) {
    // With -1 no playlist is chosen, so the widget falls back to the lab's own list. Three frames
    // of drawing alone must not create it; only the click does.
    mixLab.playlistIndex = -1;
    const std::vector<std::wstring> paths = {L"/m/a.wav"};
    body = [&] { app->sendToPlaylistWidget(paths, "⚡ Enviar"); };
    draw(3);
    EXPECT_TRUE(app->library.playlists.empty());
    const auto at = locate(window()->GetID("⚡ Enviar"), ImVec2(150, 4), ImVec2(700, 20));
    ASSERT_TRUE(at);
    click(*at);
    ASSERT_EQ(app->library.playlists.size(), 1u);
    EXPECT_EQ(app->library.playlists[0].name, "Mix Lab - BrumoKey");
    EXPECT_EQ(playlistSize(0), 1u);
    EXPECT_EQ(mixLab.playlistIndex, 0);
}

TEST_F(LabUiTest, SendLineClampsTheIndexAndAppendsEveryPath) {
    playlists({"Uno", "Dos", "Tres"});
    app->library.addToPlaylist(2, {L"/m/b.wav"});
    // Index 5 is past the end of three playlists. Drawing alone pulls it back to the last one, 2,
    // before any click.
    mixLab.playlistIndex = 5;
    const std::vector<std::wstring> paths = {L"/m/a.wav", L"/m/b.wav", L"/m/c.wav"};
    body = [&] { app->sendToPlaylistWidget(paths, "⚡ Enviar A + Selección a Playlist"); };
    draw();
    EXPECT_EQ(mixLab.playlistIndex, 2);
    const auto at = locate(window()->GetID("⚡ Enviar A + Selección a Playlist"), ImVec2(150, 4), ImVec2(700, 20));
    ASSERT_TRUE(at);
    click(*at);
    // One path was already there and three are sent, b.wav among them, so 1 + 3 = 4.
    EXPECT_EQ(playlistSize(2), 4u);  // duplicates allowed
    EXPECT_EQ(app->status.text, "3 pista(s) añadidas a la playlist «Tres» ⚡");
    EXPECT_FALSE(app->status.warning);
    // The database write happens on the save worker.
    app->library.waitForBackgroundSave();
    EXPECT_FALSE(app->library.dirty.load());
}

TEST_F(LabUiTest, SendButtonsNeedPaths) {
    playlists({"Uno"});
    // With no paths both buttons are still drawn and can be hovered, but clicking them must create
    // no playlist, add nothing and leave the status text empty.
    body = [&] { app->sendToPlaylistWidget({}, "⚡ Enviar"); };
    const auto send = locate(window()->GetID("⚡ Enviar"), ImVec2(150, 4), ImVec2(800, 20));
    ASSERT_TRUE(send);
    click(*send);
    const auto create = locate(window()->GetID("+ Crear y enviar"), ImVec2(500, 4), ImVec2(1000, 20));
    ASSERT_TRUE(create);
    click(*create);
    EXPECT_EQ(app->library.playlists.size(), 1u);
    EXPECT_EQ(playlistSize(0), 0u);
    EXPECT_TRUE(app->status.text.empty());
}

TEST_F(LabUiTest, CreateAndSendReusesAnExistingNameAndShowsIt) {
    playlists({"Uno", "Fiesta"});
    // The name field is a fixed char buffer, so the test types into it by writing it directly;
    // snprintf cuts a longer name and keeps the terminator.
    std::snprintf(mixLab.newPlaylistName, sizeof mixLab.newPlaylistName, "Fiesta");
    const std::vector<std::wstring> paths = {L"/m/a.wav", L"/m/b.wav"};
    body = [&] { app->sendToPlaylistWidget(paths, "⚡ Enviar"); };
    const auto create = locate(window()->GetID("+ Crear y enviar"), ImVec2(500, 4), ImVec2(1000, 20));
    ASSERT_TRUE(create);
    click(*create);
    // The count stays at 2 because the name matches an existing playlist, which receives the
    // paths. The browser is also switched to that playlist, and the status uses the same wording
    // as for a new one.
    EXPECT_EQ(app->library.playlists.size(), 2u);
    EXPECT_EQ(playlistSize(1), 2u);
    EXPECT_EQ(mixLab.playlistIndex, 1);
    EXPECT_EQ(app->selectedNode.kind, kNodePlaylist);
    EXPECT_EQ(app->selectedNode.index, 1);
    EXPECT_EQ(app->status.text, "Playlist «Fiesta» creada con 2 pista(s) ⚡");
    EXPECT_STREQ(mixLab.newPlaylistName, "Fiesta");
    // A new name is created.
    std::snprintf(mixLab.newPlaylistName, sizeof mixLab.newPlaylistName, "Nueva");
    click(*create);
    ASSERT_EQ(app->library.playlists.size(), 3u);
    EXPECT_EQ(app->library.playlists[2].name, "Nueva");
    EXPECT_EQ(playlistSize(2), 2u);
}

// ---- Deck tags

TEST_F(LabUiTest, DeckTagsTintTheRow) {
    // One row of the table: the paths and play states of both decks, the path being drawn, and the
    // expected tag, text colour and row tint. The rows fix the rules: a path on both decks gets
    // the A+B tag in deck A's colour and counts as playing if either deck plays, while a path on
    // one deck looks only at that deck's play state.
    struct Case {
        std::wstring a, b;
        bool playA, playB;
        std::wstring path;
        const char* want;
        ui::Color colour;
        int rowAlpha;  // -1 no tint
        bool deckB;
    };
    const ui::Palette& p = ui::palette;
    const Case cases[] = {
        {L"/t", L"/t", false, true, L"/t", "[DECK A+B ▶] Tema", p.accent, 0x4E, false},
        {L"/t", L"/t", false, false, L"/t", "[DECK A+B] Tema", p.accent, 0x2E, false},
        {L"/x", L"/t", false, false, L"/t", "[DECK B] Tema", p.accent2, 0x2D, true},
        {L"/x", L"/t", true, true, L"/t", "[DECK B ▶] Tema", p.accent2, 0x4E, true},
        {L"/t", L"", true, false, L"/t", "[DECK A ▶] Tema", p.accent, 0x4E, false},
        {L"/t", L"", false, false, L"/t", "[DECK A] Tema", p.accent, 0x2D, false},
        {L"", L"", true, true, L"", "Tema", p.text, -1, false},  // an empty deck path never matches
        {L"/x", L"/y", true, true, L"/t", "Tema", p.text, -1, false},
    };
    for (const Case& c : cases) {
        mixLabFrame.deckPath[0] = c.a;
        mixLabFrame.deckPath[1] = c.b;
        mixLabFrame.deckPlaying[0] = c.playA;
        mixLabFrame.deckPlaying[1] = c.playB;
        std::string got;
        // A start value that no case expects, so a tag function that left the colour unset would
        // fail, also for the rows without a tag.
        uint32_t colour = 0x12345678;
        ImU32 bg0 = 0, bg1 = 0;
        h->frame([&] {
            if (ImGui::BeginTable("t", 2)) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                got = deckStateTag(c.path, "Tema", colour);
                // The tint must be read while the row is still open. ImGui keeps the background
                // colours for the current row only and resets them when the next row begins.
                bg0 = ImGui::GetCurrentTable()->RowBgColor[0];
                bg1 = ImGui::GetCurrentTable()->RowBgColor[1];
                ImGui::EndTable();
            }
        });
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(colour, c.colour) << c.want;
        if (c.rowAlpha < 0) {
            EXPECT_EQ(bg0, ImU32(IM_COL32_DISABLE));  // the row keeps its background
        } else {
            const ui::Color tint = ui::withAlpha(c.deckB ? p.accent2 : p.accent, c.rowAlpha);
            EXPECT_EQ(bg0, tint) << c.want;
            EXPECT_EQ(bg1, tint) << c.want;
        }
    }
}

// ---- Lab frame: reference, pair, playlist pick, decks, theme

TEST_F(LabUiTest, EmptyLibraryAndDecksDrawTheEmptyState) {
    draw(3);
    EXPECT_TRUE(mixLab.referencePath.empty());
    EXPECT_TRUE(mixLab.pairPathA.empty());
    EXPECT_TRUE(mixLab.pairPathB.empty());
    EXPECT_TRUE(mixLab.candidates.empty());
    EXPECT_GT(h->lastVertexCount(), 0);
    // The other three tabs have no checks of their own here; drawing them once shows that they
    // cope with no tracks, no reference and no pair.
    for (int tab = 1; tab < 4; ++tab) {
        mixLab.tab = tab;
        draw();
    }
}

TEST_F(LabUiTest, OneTrackBecomesReferenceAndPairAButNotB) {
    add(L"/m/uno.wav", "Uno", Am, 128);
    draw();
    EXPECT_EQ(mixLab.referencePath, L"/m/uno.wav");
    EXPECT_EQ(mixLab.pairPathA, L"/m/uno.wav");
    // A pair needs two different tracks, so with a single one B stays empty instead of repeating
    // A.
    EXPECT_TRUE(mixLab.pairPathB.empty());
    // A second track completes the pair with its transition points.
    add(L"/m/dos.wav", "Dos", Em, 125).anchor = 0.5;
    draw();
    EXPECT_EQ(mixLab.pairPathB, L"/m/dos.wav");
    // The entry point equals the anchor just given to the incoming track B. The exit point lies in
    // the second half of the outgoing track, whose duration add() sets to 200 seconds.
    EXPECT_DOUBLE_EQ(mixLab.entrySec, 0.5);
    EXPECT_GT(mixLab.exitSec, 100.0);
}

TEST_F(LabUiTest, ReferenceFollowsDeckThenBrowserAndLeavesWithItsTrack) {
    add(L"/m/uno.wav", "Uno", Am, 128);
    add(L"/m/dos.wav", "Dos", Em, 125);
    add(L"/m/tres.wav", "Tres", C, 124);
    // Both sources are offered at once: tres.wav selected in the browser and dos.wav on deck B,
    // with deck A empty.
    app->selectedPath = L"/m/tres.wav";
    loaded(1, 125.0, L"/m/dos.wav", Em);
    draw();
    EXPECT_EQ(mixLab.referencePath, L"/m/dos.wav");  // deck B before the browser
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.tracks.erase(app->library.tracks.begin() + 1);  // dos.wav leaves the library
        // pathIndex maps each path to its position in tracks. The erase shifted the later entries
        // down by one, so the map is rebuilt before anything looks a path up again.
        app->library.pathIndex.clear();
        for (size_t i = 0; i < app->library.tracks.size(); ++i)
            app->library.pathIndex[app->library.tracks[i].path] = i;
        app->library.markChanged();
    }
    // The selection still names the removed track, so the frame has to cope with a stale path
    // there as well as on deck B.
    mixLab.candidateSelection = {L"/m/dos.wav"};
    draw();
    // dos.wav is still loaded on deck B, but a path the library no longer knows cannot be the
    // reference, so the browser's selection takes over.
    EXPECT_EQ(mixLab.referencePath, L"/m/tres.wav");
    EXPECT_NE(mixLab.pairPathB, L"/m/dos.wav");
    for (const auto& c : mixLab.candidates) EXPECT_NE(c.path, L"/m/dos.wav");  // deck B's track left
}

TEST_F(LabUiTest, PlaylistPickOrder) {
    add(L"/m/uno.wav", "Uno", Am, 128);
    struct Case {
        // The playlists in library order, the one the browser shows, and the index the lab should
        // pick. In the first case indexes 0 and 1 are the program's lists, so Fiesta at 2 is
        // picked; adding "Mi sesión" moves the pick to 3, since a session name beats a plain one.
        std::vector<std::string> names;
        int32_t browserShows;  // -1 none
        int32_t want;
    };
    const Case cases[] = {
        {{"Historial 2026-01-01", "Grabaciones", "Fiesta"}, -1, 2},
        {{"Historial 2026-01-01", "Grabaciones", "Fiesta", "Mi sesión"}, -1, 3},
        {{"Fiesta", "Mix Lab - BrumoKey"}, -1, 1},
        {{"Historial 2026-01-01", "Grabaciones", "Fiesta", "Sesión viernes"}, 2, 2},  // the list shown wins
        {{"Historial 2026-01-01", "Grabaciones", "Fiesta", "Sesión viernes"}, 1, 3},  // unless it is the program's
        // The program's own lists are never the default, even when the browser shows one;
        // without another list the lab's own one is (-1, made on the first send).
        {{"Favoritos", "Sidelist", "Automix"}, -1, -1},
        {{"Favoritos", "Sidelist", "Automix"}, 0, -1},
        {{"Favoritos", "Sidelist", "Automix", "Grabaciones", "Historial 17-12-2026", "Fiesta"}, -1, 5},
        {{"Historial", "Grabaciones"}, -1, -1},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
            app->library.playlists.clear();
        }
        playlists(c.names);
        // Clearing the flag makes the next frame choose again; without it the choice of the
        // previous case would stand. The index starts at 0, which no case expects, so each case
        // proves that a choice was really made.
        mixLab.autoPlaylistPicked = false;
        mixLab.playlistIndex = 0;
        BrowserNode node;
        if (c.browserShows >= 0) {
            node.kind = kNodePlaylist;
            node.index = c.browserShows;
        }
        app->selectedNode = node;
        mixLab.tab = 3;  // no send line here to change the index
        draw();
        EXPECT_TRUE(mixLab.autoPlaylistPicked);
        EXPECT_EQ(mixLab.playlistIndex, c.want) << c.names.back();
    }
}

TEST_F(LabUiTest, DeckButtonsSetReferenceOrPairByTab) {
    add(L"/m/uno.wav", "Uno", Am, 128, "House", "Ana");
    add(L"/m/dos.wav", "Dos", Em, 125);
    // Deck A gets 128 BPM although the library has 125 for the same track. The label below shows
    // 128, so its tempo comes from the deck and not from the library.
    loaded(0, 128.0, L"/m/dos.wav", Em);
    loaded(1, 100.0, L"/m/fuera.wav", C);  // not in the library: its title shows
    draw();
    std::string labelA, labelB;
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        labelA = app->mixLabDeckLabel(0);
        labelB = app->mixLabDeckLabel(1);
    }
    EXPECT_EQ(labelA, "DECK A ⏸ CARGADO: Dos  [9A · 128 BPM]");
    EXPECT_EQ(labelB, "DECK B ⏸ CARGADO: Pista");
    // The reference is set to a track that is on neither deck, so the checks can tell whether a
    // deck button touched it.
    mixLab.referencePath = L"/m/uno.wav";
    mixLab.tab = 1;
    draw();
    // ImGui hashes only what follows "###", so the button keeps its id while the visible label
    // changes with the deck's track and play state.
    const auto deckA = locate(window()->GetID("###labdeckA"), ImVec2(10, 30), ImVec2(600, 80), 10);
    ASSERT_TRUE(deckA);
    click(*deckA);
    // On the bank tab the button fills side A of the pair and leaves the reference alone; on the
    // Discover tab the same button sets the reference.
    EXPECT_EQ(mixLab.pairPathA, L"/m/dos.wav");
    EXPECT_EQ(mixLab.referencePath, L"/m/uno.wav");
    mixLab.tab = 0;
    draw();
    click(*deckA);
    EXPECT_EQ(mixLab.referencePath, L"/m/dos.wav");
}

TEST_F(LabUiTest, TabButtonsAndDockButtons) {
    app->mainView = 3;
    draw();
    const auto tab2 = locate(window()->GetID("02 · BANCO A→B (MIX LAB)"), ImVec2(150, 14), ImVec2(700, 14), 8);
    ASSERT_TRUE(tab2);
    click(*tab2);
    EXPECT_EQ(mixLab.tab, 1);
    const auto undock = locate(window()->GetID("Abrir en ventana flotante"), ImVec2(700, 14), ImVec2(1400, 14), 8);
    ASSERT_TRUE(undock);
    // Undocking opens the floating window and sends the main view back to 0; docking undoes both
    // and returns to view 3. The harness draws the lab body in the same window either way, so the
    // second button can be found right after the first click.
    click(*undock);
    EXPECT_TRUE(app->showMixLabWindow);
    EXPECT_EQ(app->mainView, 0);
    const auto dock = locate(window()->GetID("Acoplar arriba en pestaña"), ImVec2(700, 14), ImVec2(1400, 14), 8);
    ASSERT_TRUE(dock);
    click(*dock);
    EXPECT_FALSE(app->showMixLabWindow);
    EXPECT_EQ(app->mainView, 3);
}

TEST_F(LabUiTest, ThemeClickSavesAndAppliesThePalette) {
    mixLab.themeBarOpen = true;
    draw();
    ImGuiWindow* bar = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string(w->Name).find("colorbar_ek") != std::string::npos) bar = w;
    ASSERT_NE(bar, nullptr);
    const ui::Theme& theme = ui::themeAt(3);
    const int index = 3;  // the theme buttons sit inside PushID(index) in the bar's child window
    // The id is built by hand because the id stack exists only while the bar is being drawn: first
    // the index is hashed with the child window's id as seed, then the name with that result as
    // seed.
    const ImGuiID id = ImHashStr(theme.name, 0, ImHashData(&index, sizeof index, bar->ID));
    const auto at = locate(id, ImVec2(bar->Pos.x, bar->Pos.y + 28), ImVec2(bar->Pos.x + bar->Size.x, bar->Pos.y + 52), 8);
    ASSERT_TRUE(at);
    click(*at);
    EXPECT_EQ(app->settings.theme, 3);
    EXPECT_EQ(ui::palette.accent, theme.colors.accent);
    // The settings are written by a background worker, so the queue is emptied before the file is
    // read. The -1 default below makes a missing entry fail the check.
    platform::flushBackgroundWrites();
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(utf8ToWide(dataDir.path) + L"/ajustes.json", text));
    EXPECT_EQ(nlohmann::json::parse(text).value("theme", -1), 3);
    // The edit triples follow the new palette.
    EXPECT_NEAR(mixLab.editAccent[0], float(theme.colors.accent & 0xFF) / 255.0f, 1e-6);
}

// ---- Discover

TEST_F(LabUiTest, DiscoverPinsDecksAndFilters) {
    add(L"/m/ref.wav", "Ref", Am, 128, "House");
    add(L"/m/vecina.wav", "Vecina", Em, 127, "House");      // 92 key
    add(L"/m/subida.wav", "Subida", keyFromCamelot(10, false), 128, "House");  // 8A → 10A: key score 72
    add(L"/m/lenta.wav", "Lenta", Am, 100, "House");       // far tempo
    add(L"/m/sin.wav", "Sin tempo", Am, 0, "House");       // no tempo: never rejected by tempo
    add(L"/m/deckA.wav", "DeckA", C + 6, 90, "Techno");    // clashes: only pinned
    add(L"/m/deckB.wav", "DeckB", Am, 128, "House");
    loaded(0, 90.0, L"/m/deckA.wav", C + 6);
    loaded(1, 128.0, L"/m/deckB.wav", Am);
    mixLab.referencePath = L"/m/ref.wav";
    // The first frame uses the default filters. The deck tracks come first, A before B, whatever
    // their score. deckB.wav would also qualify as an ordinary candidate, so the count of 1 proves
    // that it isn't listed twice.
    draw();
    std::vector<std::wstring> got = candidatePaths();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], L"/m/deckA.wav");
    EXPECT_EQ(got[1], L"/m/deckB.wav");
    EXPECT_EQ(mixLab.candidates[0].relation, "⏸ CARGADA EN DECK A");
    EXPECT_EQ(mixLab.candidates[1].relation, "⏸ CARGADA EN DECK B");
    EXPECT_EQ(std::count(got.begin(), got.end(), L"/m/deckB.wav"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), L"/m/lenta.wav"), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), L"/m/sin.wav"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), L"/m/ref.wav"), 0);

    // Key score 72 is dropped by "Armonía ≥85" even at a low affinity floor.
    mixLab.minAffinity = 50;
    draw();
    got = candidatePaths();
    EXPECT_EQ(std::count(got.begin(), got.end(), L"/m/subida.wav"), 1);
    mixLab.strongHarmonyOnly = true;
    draw();
    got = candidatePaths();
    EXPECT_EQ(std::count(got.begin(), got.end(), L"/m/subida.wav"), 0);
    EXPECT_EQ(got[0], L"/m/deckA.wav");  // pinned rows ignore every filter

    // A style filter that folds equal.
    mixLab.strongHarmonyOnly = false;
    mixLab.styleFilter = "HOUSE";
    draw();
    got = candidatePaths();
    EXPECT_EQ(std::count(got.begin(), got.end(), L"/m/vecina.wav"), 1);
    mixLab.styleFilter = "Techno";
    draw();
    // Both rows left are pinned. deckB.wav is House and stays under a Techno filter, which shows
    // that pinning overrides the style too.
    EXPECT_EQ(candidatePaths(), (std::vector<std::wstring>{L"/m/deckA.wav", L"/m/deckB.wav"}));
    // The style list.
    EXPECT_EQ(mixLabFrame.styleChoices, (std::vector<std::string>{"Todos los estilos", "House", "Techno"}));
}

TEST_F(LabUiTest, WheelKeyRatesCandidatesWhilePinnedRowsKeepTheReferenceKey) {
    add(L"/m/ref.wav", "Ref", Am, 128, "House");
    add(L"/m/g.wav", "G", G, 128, "House");
    add(L"/m/deck.wav", "Deck", G, 128, "House");
    // deck.wav and g.wav have the same key, so after the wheel is set the difference between their
    // scores comes only from one of them being pinned at row 0.
    loaded(0, 128.0, L"/m/deck.wav", G);
    mixLab.referencePath = L"/m/ref.wav";
    mixLab.minAffinity = 50;
    draw();
    ASSERT_EQ(mixLab.candidates.size(), 2u);
    const int32_t pinnedBefore = mixLab.candidates[0].keyScore;
    EXPECT_EQ(mixLab.candidates[1].keyScore, 70);  // 8A → 9B diagonal
    // The wheel key replaces the reference's key when ordinary candidates are rated: g.wav goes
    // from 70 against Am to 100 against G. The pinned row must still tell how the loaded track
    // fits the reference, so its score does not move.
    mixLab.keyFilter = G;
    draw();
    ASSERT_EQ(mixLab.candidates.size(), 2u);
    EXPECT_EQ(mixLab.candidates[1].keyScore, 100);  // rated against G
    EXPECT_EQ(mixLab.candidates[1].relation, "Misma clave (=)");
    EXPECT_EQ(mixLab.candidates[0].keyScore, pinnedBefore);
}

TEST_F(LabUiTest, SendListRules) {
    // Nothing is drawn here: the function reads the reference, the rows and the selection straight
    // from mixLab, so invented paths will do. The order is the reference first, then the selected
    // rows.
    mixLab.referencePath = L"/r";
    for (const wchar_t* p : {L"/1", L"/2", L"/3"}) mixLab.candidates.push_back(MixCandidate{p});
    EXPECT_EQ(discoverSendList(), (std::vector<std::wstring>{L"/r", L"/1", L"/2", L"/3"}));
    mixLab.candidateSelection = {L"/2"};
    EXPECT_EQ(discoverSendList(), (std::vector<std::wstring>{L"/r", L"/2"}));
    // Without a reference only the selected /2 is left, and a single path makes the first rows
    // join after it. /2 is among those rows, so it appears twice.
    mixLab.referencePath.clear();  // one path: the first rows join, duplicates kept
    EXPECT_EQ(discoverSendList(), (std::vector<std::wstring>{L"/2", L"/1", L"/2", L"/3"}));
    // Five more rows make eight. With neither reference nor selection the list consists of the
    // first rows alone, and the size of 5 shows the limit on how many join.
    for (int i = 4; i < 9; ++i) mixLab.candidates.push_back(MixCandidate{L"/" + std::to_wstring(i)});
    mixLab.candidateSelection.clear();
    EXPECT_EQ(discoverSendList().size(), 5u);
    mixLab.candidates.clear();
    EXPECT_TRUE(discoverSendList().empty());
    mixLab.candidateSelection = {L"/gone"};  // a selected path that is no row is ignored
    mixLab.referencePath = L"/r";
    EXPECT_EQ(discoverSendList(), (std::vector<std::wstring>{L"/r"}));
}

TEST_F(LabUiTest, RowsSelectWithCtrlAndDragWhatIsSelected) {
    add(L"/m/ref.wav", "Ref", Am, 128, "House");
    add(L"/m/a.wav", "A", Am, 128, "House");
    add(L"/m/b.wav", "B", Em, 128, "House");
    add(L"/m/c.wav", "C", C, 128, "House");
    mixLab.referencePath = L"/m/ref.wav";
    mixLab.minAffinity = 50;
    draw();
    // The checks below address rows by position, so the order is fixed first: the reference's own
    // key, then Em, then C.
    ASSERT_EQ(candidatePaths(), (std::vector<std::wstring>{L"/m/a.wav", L"/m/b.wav", L"/m/c.wav"}));
    const std::vector<ImVec2> rows = tableRows();
    ASSERT_GE(rows.size(), 3u);
    click(rows[0]);
    EXPECT_EQ(mixLab.candidateSelection, (std::set<std::wstring>{L"/m/a.wav"}));
    h->key(ImGuiMod_Ctrl, true);
    click(rows[2]);
    EXPECT_EQ(mixLab.candidateSelection, (std::set<std::wstring>{L"/m/a.wav", L"/m/c.wav"}));
    click(rows[0]);  // Ctrl-click on a selected row removes it
    EXPECT_EQ(mixLab.candidateSelection, (std::set<std::wstring>{L"/m/c.wav"}));
    // Selects A again, so that A and C are selected and B is not when the drags begin.
    click(rows[0]);
    h->key(ImGuiMod_Ctrl, false);
    draw();

    // Dragging the unselected row B carries it alone.
    auto dragFrom = [&](ImVec2 p) {
        h->mouseMove(p);
        draw();
        h->mouseDown();
        draw();
        // The first step is already 10 pixels from the press point (8 across, 6 down), past
        // ImGui's default drag threshold of 6, and the further steps keep the drag going.
        for (int i = 1; i <= 6; ++i) {
            h->mouseMove(ImVec2(p.x + 8 * i, p.y + 6 * i));
            draw();
        }
        // The payload has to be read while the button is still down, because ImGui drops it after
        // the release.
        const ImGuiPayload* payload = ImGui::GetDragDropPayload();
        std::vector<std::wstring> paths = payload ? ui::dragPayloadPaths(payload) : std::vector<std::wstring>{};
        h->mouseUp();
        draw(2);
        return paths;
    };
    EXPECT_EQ(dragFrom(rows[1]), (std::vector<std::wstring>{L"/m/b.wav"}));
    // Dragging a selected row carries the whole selection in list order.
    EXPECT_EQ(dragFrom(rows[2]), (std::vector<std::wstring>{L"/m/a.wav", L"/m/c.wav"}));

    // A double click plans the pair and opens the bank tab.
    h->mouseMove(rows[1]);
    draw();
    // The two clicks are only frames apart, so ImGui counts them as a double click. The click()
    // helper would not do, as it waits 20 frames after each release.
    for (int i = 0; i < 2; ++i) {
        h->mouseDown();
        draw();
        h->mouseUp();
        draw();
    }
    EXPECT_EQ(mixLab.pairPathA, L"/m/ref.wav");
    EXPECT_EQ(mixLab.pairPathB, L"/m/b.wav");
    EXPECT_EQ(mixLab.tab, 1);
}

TEST_F(LabUiTest, OpenPairUsesTheFirstSelectedPathInItsOwnOrder) {
    add(L"/m/ref.wav", "Ref", Am, 128);
    add(L"/m/z.wav", "Z", Am, 128);
    add(L"/m/b.wav", "B", Em, 128);
    mixLab.referencePath = L"/m/ref.wav";
    mixLab.minAffinity = 50;
    // The selection is a std::set, so its first element is the lowest path and not the first one
    // listed here or the top row of the table.
    mixLab.candidateSelection = {L"/m/z.wav", L"/m/b.wav"};
    draw();
    const auto at = locate(window()->GetID("Abrir pareja en Banco A→B"), ImVec2(10, 820), ImVec2(200, 895), 8);
    ASSERT_TRUE(at);
    click(*at);
    EXPECT_EQ(mixLab.pairPathB, L"/m/b.wav");  // "/m/b" sorts before "/m/z"
    EXPECT_EQ(mixLab.tab, 1);
}

TEST_F(LabUiTest, WheelClicks) {
    // The wheel takes its full width, 176. discoverWheelClick gets the offset from the centre,
    // with y pointing down, and the current key filter, and returns the new filter, where -1 means
    // none.
    const DiscoverWheel w{176.0f};
    const int32_t k8A = keyFromCamelot(8, false), k8B = keyFromCamelot(8, true);
    // 8 o'clock-ish: number 8 sits at 90 - 8*30 = -150 degrees.
    const float a = -150.0f * 3.14159265f / 180.0f;
    // Halfway between the inner and middle radius lies the ring of minor keys (A); from the middle
    // radius outwards come the major ones (B).
    const float rInner = (w.inner() + w.middle()) / 2;
    // Sine is negated because screen y grows downwards. At -150 degrees the cosine is about -0.87
    // and the sine -0.5, so the point lies left of the centre and below it, where 8 is on a clock
    // face.
    auto at = [&](float r) { return std::pair<float, float>{r * std::cos(a), -r * std::sin(a)}; };
    auto [x, y] = at(rInner);
    EXPECT_EQ(discoverWheelClick(w, x, y, -1), k8A);
    EXPECT_EQ(discoverWheelClick(w, x, y, k8A), -1);  // again: cleared
    EXPECT_EQ(discoverWheelClick(w, w.middle(), 0, -1), keyFromCamelot(3, true));  // right: 3, middle radius: major
    EXPECT_EQ(discoverWheelClick(w, 0, -w.middle(), -1), keyFromCamelot(12, true));  // top: 12
    EXPECT_EQ(discoverWheelClick(w, 1, 1, k8B), -1);  // centre
    EXPECT_EQ(discoverWheelClick(w, w.outer() + 1, 0, k8B), k8B);  // beyond: unchanged

    // The real wheel in the tab: a click on 8A's circle sets the filter.
    add(L"/m/ref.wav", "Ref", C, 128);
    mixLab.referencePath = L"/m/ref.wav";
    draw();
    ImGuiWindow* col = nullptr;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (std::string(win->Name).find("wheel_col_ek") != std::string::npos) col = win;
    ASSERT_NE(col, nullptr);
    const float R = 176.0f;
    // The wheel starts at the column's top left corner inside the window padding, so half its
    // width further right and down is the centre in screen coordinates.
    const ImVec2 c(col->Pos.x + col->WindowPadding.x + R / 2, col->Pos.y + col->WindowPadding.y + R / 2);
    const DiscoverWheel real{R};
    const float r = (real.inner() + real.middle() - 1.5f) / 2;
    click(ImVec2(c.x + r * std::cos(a), c.y - r * std::sin(a)));
    EXPECT_EQ(mixLab.keyFilter, k8A);
    // The centre clears the filter in the drawn wheel as well, not only in the function tested
    // above.
    click(c);
    EXPECT_EQ(mixLab.keyFilter, -1);
}

TEST_F(LabUiTest, SymbolsTheFontLacksAreShownAsLookAlikes) {
    h->frame([&] {
        ImFont* font = ImGui::GetFont();
        const std::string paused = labShownText("⏸ CARGADA EN DECK A", font);
        // The expected text depends on the font in use, so the test holds whether or not it has
        // the pause glyph (U+23F8). Other text, symbols included, must come back unchanged.
        if (font->IsGlyphInFont(0x23F8)) EXPECT_EQ(paused, "⏸ CARGADA EN DECK A");
        else EXPECT_EQ(paused, "❚❚ CARGADA EN DECK A");
        EXPECT_EQ(labShownText("Sin símbolos ⚡", font), "Sin símbolos ⚡");
        EXPECT_EQ(labShownText("", font), "");
    });
}

TEST_F(LabUiTest, SongPickerListsAtMost120MatchingTracks) {
    for (int i = 0; i < 130; ++i) add(L"/m/" + std::to_wstring(i) + L".wav", "Tema " + std::to_string(i), Am, 128);
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        app->library.find(L"/m/5.wav")->missing = true;
    }
    mixLab.referencePath = L"/m/0.wav";
    draw();
    const auto open = locate(window()->GetID("Elegir canción…##pick_ref"), ImVec2(200, 60), ImVec2(700, 100), 6);
    ASSERT_TRUE(open);
    click(*open);
    // ImGui keeps closed popups in its window list, so Active is what tells an open picker from
    // one closed earlier. The last check, that no list is found, relies on this.
    auto list = [] {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find("ref_list_pop") != std::string::npos && w->Active) return w;
        return static_cast<ImGuiWindow*>(nullptr);
    };
    ImGuiWindow* pop = list();
    ASSERT_NE(pop, nullptr);
    // Rows are counted by height: the popup's content height divided by the height of one text
    // line.
    const float row = ImGui::GetTextLineHeightWithSpacing();
    EXPECT_NEAR(pop->ContentSize.y / row, 120.0, 1.0);
    // A query narrows the rows: "tema 12" is in "Tema 12" and "Tema 120".."Tema 129".
    std::snprintf(mixLab.pickerQuery, sizeof mixLab.pickerQuery, "TEMA 12");
    // Two frames are needed because ImGui works out a window's content size from the frame before:
    // the first submits the narrowed rows, the second measures them.
    draw(2);
    pop = list();
    ASSERT_NE(pop, nullptr);
    EXPECT_NEAR(pop->ContentSize.y / row, 11.0, 0.6);
    // Choosing a row makes it the reference and closes the picker.
    click(ImVec2(pop->Pos.x + 40, pop->Pos.y + row * 1.5f));
    // One and a half line heights down lands on the second row. The matches start with "Tema 12"
    // and "Tema 120", so the track chosen is 120.wav.
    EXPECT_EQ(mixLab.referencePath, L"/m/120.wav");
    EXPECT_EQ(list(), nullptr);
}

TEST_F(LabUiTest, RowMenuSendsWhatADragWouldCarry) {
    add(L"/m/ref.wav", "Ref", Am, 128);
    add(L"/m/a.wav", "A", Am, 128);
    add(L"/m/b.wav", "B", Em, 128);
    playlists({"Uno", "Fiesta"});
    mixLab.referencePath = L"/m/ref.wav";
    mixLab.minAffinity = 50;
    // Both rows are selected, so a right click on either of them must carry both paths and not
    // just the row under the pointer.
    mixLab.candidateSelection = {L"/m/a.wav", L"/m/b.wav"};
    draw();
    const std::vector<ImVec2> rows = tableRows();
    ASSERT_GE(rows.size(), 2u);
    h->mouseMove(rows[1]);
    draw();
    h->mouseDown(1);
    draw();
    h->mouseUp(1);
    draw(2);
    // Popup and submenu names end in generated ids, so they are matched by a fixed part, and only
    // windows drawn in the current frame count.
    auto activeWindow = [](const char* part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find(part) != std::string::npos && w->Active) return w;
        return static_cast<ImGuiWindow*>(nullptr);
    };
    ImGuiWindow* menu = activeWindow("##Popup_");
    ASSERT_NE(menu, nullptr);
    const ImVec2 a = menu->Pos, b(menu->Pos.x + menu->Size.x, menu->Pos.y + menu->Size.y);
    const auto send = locate(menu->GetID("Enviar a Playlist"), ImVec2(a.x + 10, a.y + 4), ImVec2(a.x + 60, b.y - 2), 4);
    ASSERT_TRUE(send);
    draw(40);  // the submenu opens once the pointer rests on its item
    ImGuiWindow* sub = activeWindow("###Menu_");
    ASSERT_NE(sub, nullptr);
    // Fiesta is the playlist at index 1. Its menu item sits under that index in the id stack, so
    // the id is hashed in two steps: the index with the submenu's id as seed, then the name.
    const int index = 1;
    const ImGuiID fiesta = ImHashStr("Fiesta", 0, ImHashData(&index, sizeof index, sub->ID));
    // Along the submenu's row band first, so the pointer never leaves the open menus.
    const ImVec2 s0(sub->Pos.x + 6, sub->Pos.y + 4), s1(sub->Pos.x + 40, sub->Pos.y + sub->Size.y - 2);
    // The pointer crosses sideways at the height of the item that opened the submenu. Going
    // straight to the top corner could pass over another menu item and close it.
    h->mouseMove(ImVec2(s0.x, send->y));
    draw(2);
    const auto item = locate(fiesta, s0, s1, 4);
    ASSERT_TRUE(item);
    click(*item);
    // Uno and Fiesta both started empty, so a size of 2 proves that the whole selection went to
    // the playlist clicked.
    EXPECT_EQ(playlistSize(1), 2u);  // the selected rows, in list order
    EXPECT_EQ(app->library.playlists[1].paths[0], L"/m/a.wav");
    EXPECT_EQ(app->status.text, "2 pista(s) añadidas a «Fiesta» ⚡");
}

} // namespace
} // namespace zol
