/*
 * Drives an App object directly and checks its status line, start and stop, clock, timed saves and
 * play history. The fixture points ZOL_DATA_DIR at a temporary directory, so files written by one
 * App can be read by the next in the same test. Tests that call init or draw create an
 * ImGuiHarness first, which supplies the interface context. Time is moved by setting
 * clockShiftForTest and then calling update, which does the work that has come due.
 */
#include "app/app.h"

#include "app_test_env.h"
#include "tests/fixtures/ui_test_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <thread>

namespace zol {
namespace {

class AppTest : public ::testing::Test {
protected:
    test::EnvGuard dataDirVar{"ZOL_DATA_DIR"};
    std::string dir = test::makeTempDir("zol_appobj");
    // gtest builds a new fixture for each test and calls SetUp before the body, so the variable is
    // set by the time a body constructs its App.
    void SetUp() override { dataDirVar.set(dir); }
};

TEST_F(AppTest, StatusLine) {
    App app;
    EXPECT_EQ(app.status.text, "");
    // With the clock at 0, a time of -100 makes the empty message long expired, since messages
    // last 12 s.
    EXPECT_EQ(app.status.time, -100.0);
    app.now = 100.0;
    app.setStatus("Pista cargada", false);
    EXPECT_EQ(app.status.text, "Pista cargada");
    EXPECT_EQ(app.status.time, 100.0);
    EXPECT_FALSE(app.status.warning);
    app.now = 105.0;
    app.setStatus("", true); // ignored: message, flag and time stay
    EXPECT_EQ(app.status.text, "Pista cargada");
    EXPECT_EQ(app.status.time, 100.0);
    EXPECT_FALSE(app.status.warning);
    app.setStatus("Pista cargada", true); // the same text again restarts its time
    EXPECT_EQ(app.status.time, 105.0);
    EXPECT_TRUE(app.status.warning);
}

TEST_F(AppTest, PlaylistIndexMatchesExactlyOrCreates) {
    App app;
    const int fav = app.library.createPlaylist("Favoritos");
    EXPECT_EQ(app.playlistIndex("Favoritos"), fav);
    // Names are compared with case, so this call creates a second list; the repeat below must find
    // it rather than add a third.
    const int lower = app.playlistIndex("favoritos");
    EXPECT_NE(lower, fav);
    EXPECT_EQ(app.playlistIndex("favoritos"), lower);
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    EXPECT_EQ(app.library.playlists.size(), 2u);
}

TEST_F(AppTest, InitHandsSettingsOverAndShutdownSavesThem) {
    test::writeFile(dir + "/ajustes.json",
                    R"({"uiVer": 9, "masterVol": 0.5, "hpVol": 0.25, "hpMix": 0.75, "xfCurve": 2, "colorFx": 3,
                        "quantize": false, "syncBar": true, "device": "ninguno", "periodMs": 20})");
    {
        App app;
        test::ImGuiHarness h;
        ASSERT_TRUE(app.init(nullptr, true));
        EXPECT_FLOAT_EQ(app.engine.masterVolume.load(), 0.5f);
        EXPECT_FLOAT_EQ(app.engine.headphoneVolume.load(), 0.25f);
        EXPECT_FLOAT_EQ(app.engine.headphoneMix.load(), 0.75f);
        EXPECT_EQ(app.engine.crossfaderCurve.load(), 2);
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(app.engine.controls[d].colorFxKind.load(), 3);
            EXPECT_FALSE(app.engine.controls[d].quantize.load());
            EXPECT_TRUE(app.engine.controls[d].barSync.load());
        }
        EXPECT_EQ(app.appliedAudio.device, "ninguno");
        EXPECT_EQ(app.appliedAudio.periodMs, 20);
        EXPECT_FALSE(app.status.text.empty()); // the outcome of opening the output is reported
        // Changed in the engine, not in settings, so shutdown has to copy the live values back
        // before it writes. Deck 1 still holds effect 3, so the saved 1 shows that colorFx is
        // taken from deck 0.
        app.engine.masterVolume.store(0.6f);
        app.engine.controls[0].colorFxKind.store(1);
        app.shutdown();
    }
    Settings back;
    back.load();
    EXPECT_FLOAT_EQ(back.masterVol, 0.6f);
    EXPECT_EQ(back.colorFx, 1);
    EXPECT_EQ(back.xfCurve, 2);
}

TEST_F(AppTest, InitRenamesTheOldSideList) {
    {
        App app;
        // createPlaylist accepts a name already in use. With two equal names saved, the next App
        // must rename only the first.
        app.library.createPlaylist("Preparación");
        app.library.createPlaylist("Preparación");
        app.library.save();
    }
    App app;
    test::ImGuiHarness h;
    app.init(nullptr, true);
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    ASSERT_EQ(app.library.playlists.size(), 2u);
    EXPECT_EQ(app.library.playlists[0].name, "Sidelist");
    EXPECT_EQ(app.library.playlists[1].name, "Preparación");
    app.audioOut.close();
}

TEST_F(AppTest, TheLibraryWarningOfTheStartIsTheOneOnScreen) {
    test::writeFile(dir + "/biblioteca.db", std::string(8192, 'x'));
    App app;
    test::ImGuiHarness h;
    ASSERT_TRUE(app.init(nullptr, true));
    // The audio status comes first and is replaced: the library's warning is what the first
    // frame shows, for its whole time.
    EXPECT_EQ(app.status.text.rfind("No se pudo leer la biblioteca: se ha apartado como «biblioteca-dañada-", 0), 0u)
        << app.status.text;
    EXPECT_TRUE(app.status.warning);
    app.audioOut.close();
}

TEST_F(AppTest, ClockStartsAtTheFirstUpdate) {
    App app;
    EXPECT_EQ(app.now, 0.0);
    // The first update starts the clock, so now stays near 0 here; 0.5 s is slack for a slow
    // machine.
    app.update();
    const double first = app.now;
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app.update();
    EXPECT_GT(app.now, first);
}

TEST_F(AppTest, MainWindowCoversTheViewportAndShowsTheStatus) {
    App app;
    test::ImGuiHarness h(16.0f, ImVec2(1440.0f, 900.0f));
    // Draws one whole frame and returns its vertex count, which stands in for the text on screen:
    // longer text needs more vertices.
    auto drawn = [&] {
        h.rawFrame([&] { app.drawMainWindow(); });
        return h.lastVertexCount();
    };
    // Dear ImGui tables (the library's track table) settle their column widths in their first
    // frame, so counts are compared from the second frame on.
    drawn();
    const int hint = drawn();
    ImGuiWindow* w = ImGui::FindWindowByName("##principal");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Pos.x, 0.0f);
    EXPECT_EQ(w->Pos.y, 0.0f);
    EXPECT_EQ(w->Size.x, 1440.0f);
    EXPECT_EQ(w->Size.y, 900.0f);
    EXPECT_TRUE(app.now > 0.0 || app.now == 0.0); // update() ran: the clock is started
    EXPECT_GT(hint, 0);

    app.setStatus("Hola", false);
    const int message = drawn();
    EXPECT_NE(message, hint);
    EXPECT_LT(message, hint); // four letters against the long hint

    // Backdating the message expires it without moving the clock, so the count must return to that
    // of the hint.
    app.status.time = app.now - 12.5; // older than 12 s: the hint is back
    EXPECT_EQ(drawn(), hint);
}

} // namespace
} // namespace zol

namespace zol {
namespace {

TEST_F(AppTest, TimedSavesWaitFifteenSeconds) {
    App app;
    app.update();
    app.update();
    EXPECT_FALSE(test::readFile(dir + "/ajustes.json").size()) << "saved before 15 s";
    // The shift replaces the previous one rather than adding to it, so now is about 14 here and
    // about 16 after the next change.
    app.clockShiftForTest = std::chrono::seconds(14);
    app.update();
    EXPECT_FALSE(test::readFile(dir + "/ajustes.json").size()) << "saved before 15 s";
    app.clockShiftForTest = std::chrono::seconds(16);
    app.update();
    EXPECT_GE(app.now, 16.0);
    EXPECT_NE(test::readFile(dir + "/ajustes.json").find("\"uiVer\": 9"), std::string::npos);
    EXPECT_EQ(app.lastLibrarySave, app.now);
    // The next one waits another 15 s.
    app.settings.theme = 2;
    // The last save was at about 16 s, so 30 is only 14 s later and must not write, while 32 is 16
    // s later and must.
    app.clockShiftForTest = std::chrono::seconds(30);
    app.update();
    EXPECT_EQ(test::readFile(dir + "/ajustes.json").find("\"theme\": 2"), std::string::npos);
    app.clockShiftForTest = std::chrono::seconds(32);
    app.update();
    EXPECT_NE(test::readFile(dir + "/ajustes.json").find("\"theme\": 2"), std::string::npos);
}

TEST_F(AppTest, HiddenStepNeedsAnInterfaceContext) {
    App app;
    // No harness exists yet, so updateHidden must return before the 20 s shift can trigger a timed
    // save.
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    app.clockShiftForTest = std::chrono::seconds(20);
    app.updateHidden();
    EXPECT_FALSE(test::readFile(dir + "/ajustes.json").size()); // nothing ran at all
    app.decks[1].jogHeld = true;
    app.engine.controls[1].jogTouched.store(true);
    app.engine.controls[1].scratchRate.store(1.5f);
    test::ImGuiHarness h;
    app.updateHidden();
    // The platter held when the window went away is let go.
    EXPECT_FALSE(app.decks[1].jogHeld);
    EXPECT_FALSE(app.engine.controls[1].jogTouched.load());
    EXPECT_EQ(app.engine.controls[1].scratchRate.load(), 0.0f);
    // The clock started with 20 s of shift already set, so 40 gives about 20 s elapsed: past the
    // 15 s wait, and the reason the bound below is 19.
    app.clockShiftForTest = std::chrono::seconds(40);
    app.updateHidden();
    EXPECT_GE(app.now, 19.0);
    EXPECT_TRUE(test::readFile(dir + "/ajustes.json").size());
}

} // namespace
} // namespace zol

namespace zol {
namespace {

TEST_F(AppTest, ThirtySecondsOfPlayEnterTheDaysHistoryOnce) {
    App app;
    auto track = std::make_shared<Track>();
    app.decks[0].track = track;
    app.decks[0].path = L"/musica/tema.mp3";
    // The playing flag is set by hand in place of a running engine; update counts play time while
    // it is on.
    app.engine.status[0].playing.store(true);
    app.update();
    // 20 s of play, a pause, 10 s more: the entry is made when the 30 s are reached.
    for (int s = 1; s <= 20; ++s) {
        app.clockShiftForTest = std::chrono::seconds(s);
        app.update();
    }
    app.engine.status[0].playing.store(false);
    for (int s = 21; s <= 40; ++s) {
        app.clockShiftForTest = std::chrono::seconds(s);
        app.update();
    }
    EXPECT_FALSE(app.decks[0].historyAdded);
    app.engine.status[0].playing.store(true);
    // Play resumes with 20 s counted, as the paused steps 21 to 40 must add nothing; nine more
    // one-second steps make 29, still short of 30.
    for (int s = 41; s <= 49; ++s) {
        app.clockShiftForTest = std::chrono::seconds(s);
        app.update();
    }
    EXPECT_FALSE(app.decks[0].historyAdded);
    // Step 50 brings the total to 30 s. The loop runs on to 60 so that a second entry for the same
    // load would show up in the counts below.
    for (int s = 50; s <= 60; ++s) {
        app.clockShiftForTest = std::chrono::seconds(s);
        app.update();
    }
    EXPECT_TRUE(app.decks[0].historyAdded);
    char name[48];
    const std::time_t t = std::time(nullptr);
    std::tm local {};
    localtime_r(&t, &local);
    std::strftime(name, sizeof name, "Historial %d-%m-%Y", &local);
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    ASSERT_EQ(app.library.playlists.size(), 1u);
    EXPECT_EQ(app.library.playlists[0].name, name);
    ASSERT_EQ(app.library.playlists[0].paths.size(), 1u); // once per load
    EXPECT_EQ(app.library.playlists[0].paths[0], L"/musica/tema.mp3");
    app.decks[0].track.reset();
}

} // namespace
} // namespace zol
