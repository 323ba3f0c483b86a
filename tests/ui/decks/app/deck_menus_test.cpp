// The deck's menus through the real main window: the SYNC options saved at once, quantize from
// deck B's menu reaching deck A, the hot-cue menu's name cut in the deck and the real
// "biblioteca.db", deleting a cue with its name; and the re-analysis of a generated 120 BPM track
// with its collection (stored as source 6, cues untouched, a late result dropped, a beatless
// track warned about).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/utf8.h"
#include "tests/fixtures/database_query.h"
#include "tests/ui/decks/deck_view_test_app.h"

namespace zol::decktest {

namespace {

// Adds to the deck fixture a library record, ways to find an open popup and its items, and a drum
// track with a wrong tempo. Together they let a test click through a menu and then compare the
// deck, the engine, the settings and the database.
class DeckMenus : public DeckViewTest {
protected:
    // A library record for the path, with two hot cues, as a scan and an analysis leave it.
    void addRecord(const std::wstring& path, double bpm) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        t.title = "Pista";
        t.bpm = bpm;
        t.analyzed = bpm > 0;
        // Version 1 differs from the 6 that a re-analysis stores, so a test can tell which of them
        // wrote the row.
        t.analysisVersion = bpm > 0 ? 1 : 0;
        t.hotCues[0] = 1.5;
        t.hotCues[3] = 7.25;
        // Has to come before the upsert, which moves the record away.
        t.refreshSearchText();
        app->library.upsertTrack(std::move(t));
        app->library.markChanged();
    }
    // Returns null when no popup is active, which tests also use to check that a menu has closed.
    // With several open, the last in ImGui's window list wins.
    ImGuiWindow* openPopup() const {
        ImGuiWindow* popup = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
        return popup;
    }
    // Searches down a column 40 pixels inside the popup for the label. Tests check that y is not
    // negative before they rely on the position.
    ImVec2 item(ImGuiWindow* popup, const char* label) {
        return findInColumn(popup, label, popup->Pos.x + 40, popup->Pos.y, popup->Pos.y + popup->Size.y);
    }
    // Keeps drawing frames, because the app picks up the finished result during a frame and the
    // future stays valid until then. Sleeping alone would run into the 120 s limit.
    void waitForReanalysis(int deck) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (app->reanalysisFutures[size_t(deck)].valid() && std::chrono::steady_clock::now() < deadline) {
            uiFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(app->reanalysisFutures[size_t(deck)].valid());
    }
    TrackPtr drums(const std::wstring& path, double bpm, double seconds) {
        const fixtures::FixtureAudio a = fixtures::makeDrumPattern(bpm, seconds);
        TrackPtr t = makeTrack(path, 0.0, 1.0);
        // Samples, frame count and duration are replaced together, so the track's length agrees
        // with the generated audio and not with the one-second track made above.
        t->samples = a.samples;
        t->frameCount = a.frames();
        t->duration = seconds;
        t->bpm = 100.0;  // a wrong grid the re-analysis replaces
        t->gridKnown = 1;
        return t;
    }
};

}  // namespace

TEST_F(DeckMenus, SyncOptionsAreSavedAtOnce) {
    loaded(0, 120.0);
    uiFrame();
    click(ImVec2(deckLayout(0).syncX + 20, deckLayout(0).rowY + 10), 1);
    ImGuiWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    // Phase sync has to be on beforehand, or choosing "tempo only" would change nothing and prove
    // nothing.
    ASSERT_TRUE(app->settings.syncPhase);
    const ImVec2 tempoOnly = item(popup, "Solo tempo (la fase la pones tú)");
    ASSERT_GE(tempoOnly.y, 0.0f);
    click(tempoOnly);
    EXPECT_FALSE(app->settings.syncPhase);
    // A separate Settings object reads what was stored, which shows that the click saved it
    // without waiting for the app to close.
    Settings stored;
    stored.load();
    EXPECT_FALSE(stored.syncPhase);

    click(ImVec2(deckLayout(0).syncX + 20, deckLayout(0).rowY + 10), 1);
    popup = openPopup();
    ASSERT_NE(popup, nullptr);
    // This item is a toggle, so the test compares with the value found before the click. Both
    // decks' engine controls must follow the one setting.
    const bool bar = app->settings.syncBar;
    click(item(popup, "Alinear compases completos (no solo pulsos)"));
    EXPECT_EQ(app->settings.syncBar, !bar);
    EXPECT_EQ(app->engine.controls[0].barSync.load(), !bar);
    EXPECT_EQ(app->engine.controls[1].barSync.load(), !bar);
    stored.load();
    EXPECT_EQ(stored.syncBar, !bar);
}

TEST_F(DeckMenus, QuantizeFromDeckBsMenuChangesDeckA) {
    loaded(1, 126.0);
    uiFrame();
    const ui::DeckLayout L = deckLayout(1);
    click(ImVec2(L.optionsX + 16, L.rowY + L.rowH / 2));
    ImGuiWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    // Read from deck A although the click goes to deck B's menu: both decks and the saved setting
    // must end up with the opposite value.
    const bool before = app->engine.controls[0].quantize.load();
    click(item(popup, "Cuantizar cues y loops al pulso (Q)"));
    EXPECT_EQ(app->engine.controls[1].quantize.load(), !before);
    EXPECT_EQ(app->engine.controls[0].quantize.load(), !before);
    EXPECT_EQ(app->settings.quantize, !before);
}

TEST_F(DeckMenus, HotCueNameIsCutOnACharacterInTheDeckAndTheDatabase) {
    const std::wstring path = L"/nonexistent/a.wav";
    addRecord(path, 120.0);
    loaded(0, 120.0, path);
    // Puts a cue on pad 1 at three seconds, 44100 * 3 = 132300 frames, since the record has cues
    // just in slots 0 and 3.
    app->engine.status[0].hotCues[1].store(44100.0 * 3);
    uiFrame();
    click(pad(0, 1), 1);
    ASSERT_NE(openPopup(), nullptr);
    EXPECT_EQ(app->hotCueMenuIndex[0], 1);
    // The field has the focus at once: typing goes into it.
    std::string name = "ab";
    for (int i = 0; i < 16; ++i) name += "€";  // 2 + 48 = 50 bytes
    ImGui::GetIO().AddInputCharactersUTF8(name.c_str());
    uiFrame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    uiFrame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    uiFrames(2);
    EXPECT_EQ(openPopup(), nullptr);
    // The buffer takes 47 bytes of whole characters; the name's cut at 40 bytes would fall
    // inside the thirteenth "€", which goes.
    const std::string& stored = app->decks[0].analysis.cueNames[1];
    // The field holds 2 + 15 * 3 = 47 bytes. Of the 40 allowed for a name, 38 are left after "ab",
    // room for twelve whole "€" or 36 bytes, giving 2 + 36 = 38.
    EXPECT_EQ(stored.size(), 38u);
    EXPECT_TRUE(platform::isValidUtf8(stored));
    EXPECT_EQ(stored, name.substr(0, 38));
    {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        EXPECT_EQ(app->library.find(path)->cueNames[1], stored);
    }
    // The query reads the database file, so the library has to be written out first.
    app->library.save();
    const std::string db = queryDatabase(dataDir.file("biblioteca.db"), "SELECT cue_names FROM track_extra");
    EXPECT_NE(db.find(stored), std::string::npos) << db;
}

TEST_F(DeckMenus, DeletingAHotCueClearsTheCueAndItsName) {
    const std::wstring path = L"/nonexistent/a.wav";
    addRecord(path, 120.0);
    loaded(0, 120.0, path);
    app->engine.status[0].hotCues[0].store(44100.0);
    app->decks[0].analysis.cueNames[0] = "Drop";
    // The name exists twice, in the deck's analysis and in the library record. Both are set here
    // so that the test notices if one is left behind.
    app->library.setCueName(path, 0, "Drop");
    uiFrame();
    click(pad(0, 0), 1);
    ImGuiWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    const ImVec2 del = item(popup, "Borrar el hot cue");
    ASSERT_GE(del.y, 0.0f);
    click(del);
    // Exactly one command with code 10 may be sent, and its argument is the pad's index, 0.
    ASSERT_EQ(count(10), 1);
    for (const AudioCommand& c : sent)
        if (c.code == 10) EXPECT_EQ(c.arg, 0);
    EXPECT_EQ(app->decks[0].analysis.cueNames[0], "");
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    EXPECT_EQ(app->library.find(path)->cueNames[0], "");
}

TEST_F(DeckMenus, ReanalysisOfA120BpmTrackStoresSourceSixAndKeepsTheCues) {
    const std::wstring path = L"/nonexistent/golpes.wav";
    addRecord(path, 100.0);
    deliver(0, drums(path, 120.0, 20.0));
    frame();
    ASSERT_TRUE(app->decks[0].track);
    // Saved before the re-analysis so that the cue columns can be compared as stored, before and
    // after.
    app->library.save();
    const std::string cuesBefore = queryDatabase(dataDir.file("biblioteca.db"), "SELECT hotcues, cue FROM tracks");
    app->reanalyze(0);
    app->reanalyze(0);  // a second quick request is dropped
    EXPECT_EQ(app->decks[0].reanalysisPath, path);
    uiFrame();
    waitForReanalysis(0);
    EXPECT_TRUE(app->decks[0].reanalysisPath.empty());
    EXPECT_EQ(app->status.text, "BPM recalculado: 120.00");
    // The tolerance of 0.005 matches the two decimals shown in the status text. The engine's tempo
    // must change along with the deck's.
    EXPECT_NEAR(app->decks[0].analysis.bpm, 120.0, 0.005);
    EXPECT_EQ(app->decks[0].analysis.analysisVersion, GridDetected);
    EXPECT_NEAR(app->engine.controls[0].bpm.load(), 120.0, 0.005);
    app->library.save();
    const std::string row = queryDatabase(dataDir.file("biblioteca.db"), "SELECT round(bpm, 2), analyzed FROM tracks");
    // The query helper ends each column with "|" and each row with a newline, so this also shows
    // that there is a single row.
    EXPECT_EQ(row, "120.0|6|\n");
    EXPECT_EQ(queryDatabase(dataDir.file("biblioteca.db"), "SELECT hotcues, cue FROM tracks"), cuesBefore);
}

TEST_F(DeckMenus, ReanalysisResultAfterATrackChangeIsDropped) {
    const std::wstring path = L"/nonexistent/golpes.wav";
    addRecord(path, 100.0);
    deliver(0, drums(path, 120.0, 20.0));
    frame();
    app->reanalyze(0);
    // Another track takes the deck while the first one's analysis is still pending, so its result
    // no longer belongs to what is loaded.
    loaded(0, 90.0, L"/nonexistent/otra.wav");
    ASSERT_EQ(app->decks[0].path, L"/nonexistent/otra.wav");
    // A marker text: if the late result were applied, its own message would replace it.
    app->setStatus("antes", false);
    waitForReanalysis(0);
    EXPECT_EQ(app->status.text, "antes");
    EXPECT_EQ(app->decks[0].analysis.bpm, 90.0);
    EXPECT_TRUE(app->decks[0].reanalysisPath.empty());
    std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
    // The old track's library record keeps its tempo too, so the result is dropped entirely and
    // not just kept off the deck.
    EXPECT_EQ(app->library.find(path)->bpm, 100.0);
}

TEST_F(DeckMenus, BeatlessReanalysisWarnsAndKeepsTheGrid) {
    const std::wstring path = L"/nonexistent/silencio.wav";
    addRecord(path, 100.0);
    TrackPtr quiet = makeTrack(path, 100.0, 10.0);
    std::fill(quiet->samples.begin(), quiet->samples.end(), 0.0f);  // nothing periodic to find
    deliver(0, quiet);
    frame();
    app->reanalyze(0);
    waitForReanalysis(0);
    EXPECT_EQ(app->status.text, "No se detectó un pulso claro; usa TAP o escribe el BPM.");
    EXPECT_TRUE(app->status.warning);
    // Finding no beat must leave the earlier 100 BPM in place, not replace it with zero.
    EXPECT_EQ(app->decks[0].analysis.bpm, 100.0);
}

// Without a track there is nothing to analyse, so neither a future nor a pending path may be set.
TEST_F(DeckMenus, EmptyDeckStartsNoReanalysis) {
    app->reanalyze(0);
    EXPECT_FALSE(app->reanalysisFutures[0].valid());
    EXPECT_TRUE(app->decks[0].reanalysisPath.empty());
}

}  // namespace zol::decktest
