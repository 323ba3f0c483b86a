// The event scheduler on a clock the test sets: the file's text and reading rules, firing once per
// day in list order with "ultimo" saved, the final master fade on two playing decks, starting a
// deck that played to its end, and the window's "+ Añadir evento".
#include "app/app.h"
#include "audio/audio_engine.h"
#include "app/scheduler.h"
#include "app/scheduler_window.h"
#include "app/text.h"

#include "app_test_env.h"
#include "tests/fixtures/ui_test_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace zol {
namespace {

// Drives the event scheduler without real waiting, on two clocks the tests hold. tick() moves the
// App's seconds in app->now, which pace the checks and the master fade, while the member clock
// gives the hour, minute and date an event is matched against. Events go in directly or through
// the JSON file in a temporary folder, and the outcome is read back from the status text,
// "ultimo", the saved file and the audio engine. No audio thread runs, so a deck command takes
// effect only once audioPeriod() has processed a block.
class SchedulerTest : public ::testing::Test {
protected:
    test::EnvGuard dataDirVar{"ZOL_DATA_DIR"};
    std::string dir = test::makeTempDir("zol_sched");
    std::string file() const { return dir + "/programador.json"; }
    // Shared with the App by reference through the fixture, so a test that assigns a new minute or
    // date changes what the very next check sees. Tests start at 10:30 on this date.
    SchedulerClockReading clock{10, 30, "2026-12-15"};
    std::unique_ptr<App> app;

    void SetUp() override {
        // The variable is set before the first App is built, so "programador.json" resolves to the
        // test's own folder from the start.
        dataDirVar.set(dir);
        app = freshApp();
    }
    void TearDown() override {
        // The App goes before its folder, so its destructor never runs against files that have
        // already been removed.
        app.reset();
        std::filesystem::remove_all(dir);
    }
    std::unique_ptr<App> freshApp() {
        auto a = std::make_unique<App>();
        // The lambda reads the fixture's clock anew at each call. It holds a plain pointer to the
        // fixture, so the App must not outlive it; TearDown() sees to that.
        a->schedulerClock = [this] { return clock; };
        return a;
    }
    static SchedulerEvent event(int h, int m, int action, bool on = true) {
        SchedulerEvent e;
        e.hora = h;
        e.minuto = m;
        e.accion = action;
        // "ultimo" stays empty, which stands for an event that has not fired yet.
        e.activo = on;
        return e;
    }
    // The scheduler's step one second later on the App clock.
    void tick(double seconds = 1.0) {
        // Time moves first, so the step sees the new value. Checks are about a second apart: a
        // tick of 0.5 right after the start checks nothing, and 0.6 more makes 1.1 and does.
        app->now += seconds;
        app->updateScheduler();
    }
    void audioPeriod(int frames = 512) {
        // Interleaved stereo, two floats per frame: the default 512 frames need 1024 floats and
        // last about 11.6 ms at 44100 Hz.
        std::vector<float> out(size_t(frames) * 2);
        app->audioEngine().process(out.data(), frames, 2);
    }
    // A 20 s sine on the deck, acknowledged by the engine.
    void loadDeck(int deck) {
        auto t = std::make_shared<Track>();
        // The paths name no real file, since the decoded track is handed over ready made.
        t->path = deck == 0 ? L"/nonexistent/a.wav" : L"/nonexistent/b.wav";
        t->sampleRate = 44100;
        t->frameCount = 20 * 44100;
        // 20 * 44100 = 882,000 frames, so 1,764,000 samples, all of the same value.
        t->samples.assign(size_t(t->frameCount) * 2, 0.25f);
        t->duration = 20.0;
        LoadResult r;
        r.deck = deck;
        r.track = t;
        {
            // Takes the place of the loader thread by queuing a finished result. The inner scope
            // drops the lock before finishTrackLoads() runs on this same thread, because a
            // std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> lock(app->trackLoader.mutex);
            app->trackLoader.results.push_back(std::move(r));
        }
        // The order matters: the App takes the result, the engine processes a block and so sees
        // the new track, and only then can releaseDeckTracks() complete the handover that sets the
        // deck's track.
        app->finishTrackLoads();
        audioPeriod();
        app->releaseDeckTracks();
        // A failed ASSERT leaves only this helper, so the calling test would carry on with an
        // empty deck.
        ASSERT_TRUE(app->decks[size_t(deck)].track);
    }
    // Reads what the engine last published, so after a play or pause it is out of date until
    // audioPeriod() has run.
    bool playing(int deck) const { return app->engine.status[size_t(deck)].playing.load(); }
};

TEST_F(SchedulerTest, FileTextHasSortedKeysAndAnEmptyListIsAnEmptyArray) {
    // The text is compared in full, because an indent, key order or spacing that changed would
    // still parse and go unnoticed in the other tests.
    EXPECT_EQ(schedulerJsonText({}), "{\n \"eventos\": []\n}");
    SchedulerEvent e = event(7, 5, 4, false);
    e.ultimo = "2026-12-14";
    EXPECT_EQ(schedulerJsonText({e}), "{\n \"eventos\": [\n  {\n   \"accion\": 4,\n   \"activo\": false,\n"
                                      "   \"hora\": 7,\n   \"minuto\": 5,\n   \"ultimo\": \"2026-12-14\"\n  }\n ]\n}");
}

TEST_F(SchedulerTest, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        bool parsed;
        std::vector<int> actions; // accion of each event read
    };
    // Actions are held within 0 to 6, so 9 becomes 6 and -3 becomes 0. A bad element costs only
    // itself, while text that is not JSON fails as a whole.
    const Case cases[] = {
        {"clamped actions", R"({"eventos": [{"accion": 9}, {"accion": -3}, {"accion": 2}]})", true, {6, 0, 2}},
        {"missing list", R"({"otra": 1})", true, {}},
        {"element not an object skipped alone", R"({"eventos": [{"accion": 1}, 5, {"accion": 2}]})", true, {1, 2}},
        {"wrong type skipped alone", R"({"eventos": [{"accion": 3}, {"hora": "diez"}, {"accion": 2}]})", true, {3, 2}},
        {"not json", R"({"eventos": [)", false, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One event with action 5 is there beforehand. A successful read replaces it, even with an
        // empty list, and a failed one must leave it alone, which is why "not json" expects {5}.
        std::vector<SchedulerEvent> events{event(1, 1, 5)};
        EXPECT_EQ(parseSchedulerJson(c.text, events), c.parsed);
        // The size has to match before the loop, which indexes both lists together.
        ASSERT_EQ(events.size(), c.actions.size());
        for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].accion, c.actions[i]);
    }
    std::vector<SchedulerEvent> events;
    // The empty object shows the defaults, 22:00 with action 0 and active. The second shows that
    // hour and minute, unlike the action, are not held within range on reading.
    ASSERT_TRUE(parseSchedulerJson(R"({"eventos": [{}, {"hora": 30, "minuto": -2, "activo": false, "ultimo": "x"}]})", events));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].hora, 22);
    EXPECT_EQ(events[0].minuto, 0);
    EXPECT_EQ(events[0].accion, 0);
    EXPECT_TRUE(events[0].activo);
    EXPECT_EQ(events[0].ultimo, "");
    EXPECT_EQ(events[1].hora, 30); // taken as it is; it simply never fires
    EXPECT_EQ(events[1].minuto, -2);
    EXPECT_FALSE(events[1].activo);
    EXPECT_EQ(events[1].ultimo, "x");
}

TEST_F(SchedulerTest, ABadThirdEventKeepsTheLaterOnesAndTheOriginalGoesToBak) {
    // Five events; the third has a wrong type. Events 4 and 5 fire now (10:30).
    const std::string original = R"({"eventos": [)"
                                 R"({"hora": 8, "minuto": 0, "accion": 2}, )"
                                 R"({"hora": 9, "minuto": 0, "accion": 3}, )"
                                 R"({"hora": "diez", "minuto": 0, "accion": 1}, )"
                                 R"({"hora": 10, "minuto": 30, "accion": 5}, )"
                                 R"({"hora": 10, "minuto": 30, "accion": 6}]})";
    test::writeFile(file(), original);
    // The bad third event is dropped, so the old fourth and fifth become indexes 2 and 3 here and
    // in the saved file.
    app->loadScheduler();
    ASSERT_EQ(app->schedulerEvents.size(), 4u);
    // 1.1 s is past the first check. Both 10:30 events fire in list order, so deck B's message is
    // the last one written, and firing also saves the list.
    tick(1.1);
    EXPECT_EQ(app->status.text, "Programador: Reproducir plato B");
    // Compared byte for byte: the event the reader dropped survives only in this copy.
    EXPECT_EQ(test::readFile(file() + ".bak"), original);
    std::vector<SchedulerEvent> saved;
    ASSERT_TRUE(parseSchedulerJson(test::readFile(file()), saved));
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[2].accion, ActionPlayDeckA);
    EXPECT_EQ(saved[2].ultimo, "2026-12-15");
    EXPECT_EQ(saved[3].accion, ActionPlayDeckB);
    EXPECT_EQ(saved[3].ultimo, "2026-12-15");

    // The copy is made once: the next save does not overwrite it with the repaired file.
    app->schedulerEvents.pop_back();
    app->saveScheduler();
    EXPECT_EQ(test::readFile(file() + ".bak"), original);
}

TEST_F(SchedulerTest, AFileThatIsNotJsonIsKeptBeforeTheFirstSave) {
    test::writeFile(file(), "{\"eventos\": [");
    app->loadScheduler();
    // An unreadable file gives an empty list, so without the copy the save below would wipe out
    // what the user had.
    EXPECT_TRUE(app->schedulerEvents.empty());
    app->schedulerEvents.push_back(event(7, 0, ActionStopAutomix));
    app->saveScheduler();
    EXPECT_EQ(test::readFile(file() + ".bak"), "{\"eventos\": [");
    std::vector<SchedulerEvent> saved;
    ASSERT_TRUE(parseSchedulerJson(test::readFile(file()), saved));
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(SchedulerTest, AWholeFileLeavesNoBak) {
    // Missing keys are not damage: they take their defaults, and no copy is made.
    test::writeFile(file(), R"({"eventos": [{"hora": 7}]})");
    app->loadScheduler();
    app->saveScheduler();
    EXPECT_FALSE(std::filesystem::exists(file() + ".bak"));
}

TEST_F(SchedulerTest, EventsFireOncePerDayInListOrderAndUltimoIsSaved) {
    // Indexes 0 and 2 are due at 10:30, index 1 a minute later, and index 3 is due but switched
    // off.
    app->schedulerEvents = {event(10, 30, ActionPlayDeckA), event(10, 31, ActionPlayDeckB),
                            event(10, 30, ActionPlayDeckB), event(10, 30, ActionPlayDeckA, false)};
    // An earlier day, so that switching this event on later finds it still due today.
    app->schedulerEvents[3].ultimo = "2026-12-01";
    tick(0.5); // less than a second since start: no check yet
    EXPECT_TRUE(app->status.text.empty());
    tick(0.6);
    // Both events of 10:30 fired; the later message is the one left (empty decks: nothing else).
    EXPECT_EQ(app->status.text, "Programador: Reproducir plato B");
    EXPECT_FALSE(app->status.warning);
    EXPECT_EQ(app->schedulerEvents[0].ultimo, "2026-12-15");
    EXPECT_EQ(app->schedulerEvents[1].ultimo, "");
    EXPECT_EQ(app->schedulerEvents[2].ultimo, "2026-12-15");
    EXPECT_EQ(app->schedulerEvents[3].ultimo, "2026-12-01"); // inactive: left alone
    std::vector<SchedulerEvent> saved;
    ASSERT_TRUE(parseSchedulerJson(test::readFile(file()), saved));
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[0].ultimo, "2026-12-15");
    EXPECT_EQ(saved[2].ultimo, "2026-12-15");

    // Later in the same minute nothing fires again, even after a restart.
    app->setStatus("otra cosa", false);
    // A full second passes, so a check does run; "ultimo" already holding today's date is what
    // keeps the events quiet.
    tick();
    EXPECT_EQ(app->status.text, "otra cosa");
    // The new App starts with an empty list and learns what has fired from the file alone.
    app = freshApp();
    app->loadScheduler();
    ASSERT_EQ(app->schedulerEvents.size(), 4u);
    tick(1.5);
    EXPECT_TRUE(app->status.text.empty());
    // Switching the inactive event on in the same minute fires it at the next check.
    app->schedulerEvents[3].activo = true;
    // Hour and minute match and "2026-12-01" is not today, so the event is due although its minute
    // began earlier.
    tick();
    EXPECT_EQ(app->status.text, "Programador: Reproducir plato A");
    EXPECT_EQ(app->schedulerEvents[3].ultimo, "2026-12-15");
    // The next minute, the next event; the next day, the first ones again.
    clock.minute = 31;
    tick();
    EXPECT_EQ(app->schedulerEvents[1].ultimo, "2026-12-15");
    // Indexes 0, 2 and 3 are all active at 10:30 by now. They fire in list order, so the message
    // left is the one for deck A from index 3.
    clock = {10, 30, "2026-12-16"};
    app->setStatus("otra cosa", false);
    tick();
    EXPECT_EQ(app->status.text, "Programador: Reproducir plato A");
    EXPECT_EQ(app->schedulerEvents[0].ultimo, "2026-12-16");
}

TEST_F(SchedulerTest, FinalFadeLowersTheMasterPausesBothDecksAndRestoresTheLevel) {
    loadDeck(0);
    loadDeck(1);
    app->togglePlay(0);
    app->togglePlay(1);
    // The engine takes the play commands in this block; before it, playing() would still be false.
    audioPeriod();
    ASSERT_TRUE(playing(0) && playing(1));
    // A level other than full, so that restoring the user's level can be told from setting the
    // maximum.
    app->engine.masterVolume.store(0.6f);
    app->schedulerEvents = {event(10, 30, ActionFinalFade), event(10, 31, ActionFinalFade)};
    tick(1.5);
    EXPECT_EQ(app->status.text, "Programador: Fundido final del master (15 s) y pausa");
    // Kept to show that the second fade does not start the 15 s again.
    const double start = app->fadeStart;
    EXPECT_EQ(start, app->now);
    EXPECT_EQ(app->fadeLevel, 0.6f);
    tick(7.5);
    // Halfway through, 7.5 of 15 s, so half of 0.6 is left.
    EXPECT_FLOAT_EQ(app->engine.masterVolume.load(), 0.3f);
    // A second fade while one runs changes only the message and "ultimo".
    clock.minute = 31;
    tick(0.0);
    tick(1.0);
    EXPECT_EQ(app->fadeStart, start);
    EXPECT_EQ(app->schedulerEvents[1].ultimo, "2026-12-15");
    // If the second fade took the lowered master as its starting level, the user's 0.6 would be
    // lost and the fade would end on a quieter one.
    EXPECT_EQ(app->fadeLevel, 0.6f);
    // 8.5 s into the fade, (1 - 8.5 / 15) * 0.6 gives about 0.26.
    EXPECT_FLOAT_EQ(app->engine.masterVolume.load(), float(1.0 - 8.5 / 15.0) * 0.6f);
    audioPeriod();
    EXPECT_TRUE(playing(0) && playing(1));
    // 8.5 + 6.5 reaches the full 15 s. The level comes back and fadeStart returns to -1, which
    // means no fade is running.
    tick(6.5);
    EXPECT_EQ(app->fadeStart, -1.0);
    EXPECT_EQ(app->engine.masterVolume.load(), 0.6f);
    EXPECT_EQ(app->status.text, "Programador: fundido final terminado.");
    // The pauses reach the engine in this block; the decks were still playing up to here.
    audioPeriod();
    EXPECT_FALSE(playing(0));
    EXPECT_FALSE(playing(1));
}

TEST_F(SchedulerTest, PlayDeckStartsFromTheCueWhenTheTrackHasEnded) {
    loadDeck(0);
    // Near the end: less than a second left.
    ASSERT_TRUE(app->sendAudioCommand(0, CmdSeek, 19.5 * 44100.0, 0));
    audioPeriod();
    // The cue is in seconds, while the seek above is in frames: 19.5 * 44100 = 859,950 of 882,000,
    // half a second before the end.
    app->decks[0].analysis.cue = 4.0;
    app->schedulerEvents = {event(10, 30, ActionPlayDeckA)};
    tick(1.5);
    audioPeriod();
    EXPECT_TRUE(playing(0));
    // One block moves the deck on by about 0.012 s from the cue, well inside the tolerance.
    EXPECT_NEAR(app->deckPosition(0), 4.0, 0.05);
    // Playing already: only the message.
    clock.date = "2026-12-16";
    const double before = app->deckPosition(0);
    tick();
    audioPeriod();
    EXPECT_TRUE(playing(0));
    // A jump back to the cue would put the position below or at the earlier one.
    EXPECT_GT(app->deckPosition(0), before);
    EXPECT_EQ(app->status.text, "Programador: Reproducir plato A");
}

TEST_F(SchedulerTest, RecordingAndAutomixActionsAndTheirOwnMessages) {
    app->settings.recFolder = dir + "/grabaciones";
    // One event per minute, so each change of clock.minute below fires exactly one action.
    app->schedulerEvents = {event(10, 30, ActionStartRecording), event(10, 31, ActionStartRecording),
                            event(10, 32, ActionStopRecording), event(10, 33, ActionStartAutomix),
                            event(10, 34, ActionStopAutomix)};
    tick(1.5);
    ASSERT_TRUE(app->recorder.running());
    // rfind with start 0 returns 0 only if the text begins with these words; the rest holds a path
    // that varies.
    EXPECT_EQ(app->status.text.rfind("Grabando en ", 0), 0u) << app->status.text; // the action's own message
    const std::wstring first = app->recorder.path();
    // Already recording: only the scheduler's message.
    clock.minute = 31;
    tick();
    EXPECT_EQ(app->status.text, "Programador: Iniciar grabación");
    // The same path shows that the running recording was neither stopped nor replaced by a second
    // one.
    EXPECT_EQ(app->recorder.path(), first);
    clock.minute = 32;
    tick();
    EXPECT_FALSE(app->recorder.running());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wideToUtf8(first))));
    // An empty "Automix" list: Automix says so and stays off.
    clock.minute = 33;
    tick();
    EXPECT_FALSE(app->automix.on);
    EXPECT_EQ(app->status.text, "La lista Automix está vacía: arrastra pistas a la pestaña Automix.");
    EXPECT_TRUE(app->status.warning);
    // The list gets a track and Automix is switched on by hand, so the stop action has something
    // to stop.
    app->library.addToPlaylist(app->playlistIndex("Automix"), {L"/nonexistent/a.wav"});
    app->automix.on = true;
    clock.minute = 34;
    tick();
    EXPECT_FALSE(app->automix.on);
    EXPECT_EQ(app->status.text, "Automix detenido.");
}

// Moves the mouse down the window's left part until the item with this id is hovered.
bool hoverItem(test::ImGuiHarness& h, App& app, ImGuiID id, float fromLeft = 30.0f) {
    // The window exists only after it has been drawn once, so callers draw a frame first.
    ImGuiWindow* w = ImGui::FindWindowByName(kSchedulerWindowTitle);
    if (!w) return false;
    // Steps of 4 pixels are small enough to land on a row or button on the way down.
    for (float y = w->Pos.y; y < w->Pos.y + w->Size.y; y += 4.0f) {
        // A negative fromLeft counts from the right edge: -42 means 42 pixels inside it.
        h.mouseMove(ImVec2(w->Pos.x + (fromLeft >= 0.0f ? fromLeft : w->Size.x + fromLeft), y));
        // Two frames at each step let the hover state settle on the new mouse position before it
        // is read. On success the mouse stays over the item, ready for the caller to press.
        h.rawFrame([&] { app.drawScheduler(); });
        h.rawFrame([&] { app.drawScheduler(); });
        if (ImGui::GetCurrentContext()->HoveredId == id) return true;
    }
    return false;
}

TEST_F(SchedulerTest, WindowAddsAnEventFiveMinutesAheadAndSavesIt) {
    test::ImGuiHarness h;
    app->showScheduler = true;
    // 30:70 is no time of day, so drawing the row has to bring it to 23:59.
    app->schedulerEvents = {event(30, 70, 2)};
    clock = {23, 57, "2026-12-15"};
    h.rawFrame([&] { app->drawScheduler(); });
    ImGuiWindow* w = ImGui::FindWindowByName(kSchedulerWindowTitle);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, kSchedulerWindowWidth);
    EXPECT_FLOAT_EQ(w->Size.y, kSchedulerWindowHeight);
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x / 2, 640.0f);
    // Drawing the row keeps its time within the day, without a save.
    EXPECT_EQ(app->schedulerEvents[0].hora, 23);
    EXPECT_EQ(app->schedulerEvents[0].minuto, 59);
    // The correction stays in memory; only an edit such as the button below writes the file.
    EXPECT_FALSE(std::filesystem::exists(file()));

    ASSERT_TRUE(hoverItem(h, *app, w->GetID("+ Añadir evento")));
    // An ImGui button acts on release over the item, so press and release each need a frame of
    // their own.
    h.mouseDown();
    h.rawFrame([&] { app->drawScheduler(); });
    h.mouseUp();
    h.rawFrame([&] { app->drawScheduler(); });
    ASSERT_EQ(app->schedulerEvents.size(), 2u);
    const SchedulerEvent& e = app->schedulerEvents[1];
    // 23:57 plus five minutes passes midnight and gives 00:02.
    EXPECT_EQ(e.hora, 0);
    EXPECT_EQ(e.minuto, 2);
    EXPECT_EQ(e.accion, 0);
    EXPECT_TRUE(e.activo);
    EXPECT_EQ(e.ultimo, "");
    std::vector<SchedulerEvent> saved;
    ASSERT_TRUE(parseSchedulerJson(test::readFile(file()), saved));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].minuto, 2);
}

TEST_F(SchedulerTest, WindowRemovesARowWithItsButtonAndSaves) {
    test::ImGuiHarness h;
    app->showScheduler = true;
    app->schedulerEvents = {event(8, 0, 1), event(9, 15, 3)};
    h.rawFrame([&] { app->drawScheduler(); });
    ImGuiWindow* w = ImGui::FindWindowByName(kSchedulerWindowTitle);
    ASSERT_NE(w, nullptr);
    // Rebuilds the ImGui id path of the first row: the id "eventos", then the row's index 0, then
    // the button's label. A change to that nesting in the window breaks this lookup.
    const ImGuiID row0 = ImGui::GetIDWithSeed(0, w->GetID("eventos"));
    ASSERT_TRUE(hoverItem(h, *app, ImGui::GetIDWithSeed("×", nullptr, row0), -42.0f));
    h.mouseDown();
    h.rawFrame([&] { app->drawScheduler(); });
    h.mouseUp();
    h.rawFrame([&] { app->drawScheduler(); });
    ASSERT_EQ(app->schedulerEvents.size(), 1u);
    // The 9:15 event remains, so the button removed its own row and not the last one.
    EXPECT_EQ(app->schedulerEvents[0].hora, 9);
    std::vector<SchedulerEvent> saved;
    ASSERT_TRUE(parseSchedulerJson(test::readFile(file()), saved));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].accion, 3);
}

TEST_F(SchedulerTest, FiveMinutesAhead) {
    struct Case {
        int h, m, wantH, wantM;
    };
    // 10:54 stays within the hour, 10:55 is the first minute that carries to the next, and 23:57
    // wraps the day.
    for (const Case c : {Case{23, 57, 0, 2}, Case{10, 54, 10, 59}, Case{10, 55, 11, 0}, Case{0, 0, 0, 5}}) {
        const SchedulerEvent e = eventFiveMinutesAfter(c.h, c.m);
        EXPECT_EQ(e.hora, c.wantH);
        EXPECT_EQ(e.minuto, c.wantM);
    }
}

// The clock the scheduler runs on when no test replaces it: the local time, read against the
// UTC time in two zones of known offset (the minute may turn between two readings: read again).
TEST(SchedulerClock, TheProductionClockIsTheLocalWallClock) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv() may overwrite or move what getenv() returned; afterwards the pointer
    // only tells whether TZ was set.
    const std::string before = saved ? saved : "";
    struct Zone {
        const char* tz;
        int offsetHours;  // east of UTC
    };
    // POSIX zone strings count west of UTC as positive, so "ZOL-5" is five hours ahead and "ZOL+3"
    // three behind.
    for (const Zone& z : {Zone{"UTC0", 0}, Zone{"ZOL-5", 5}, Zone{"ZOL+3", -3}}) {
        SCOPED_TRACE(z.tz);
        setenv("TZ", z.tz, 1);
        tzset();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::time_t t0 = std::time(nullptr);
            const SchedulerClockReading r = localSchedulerClock();
            const std::time_t t1 = std::time(nullptr);
            // Both times must fall in the same minute, or the reading between them could belong to
            // either. Another attempt follows at once.
            if (t0 / 60 != t1 / 60) continue;
            std::tm utc{};
            gmtime_r(&t0, &utc);
            // Adding 24 keeps the hour from going negative: 01:10 UTC at -3 is (1 - 3 + 24) % 24 =
            // 22, so 22:10.
            const int minutes = ((utc.tm_hour + z.offsetHours + 24) % 24) * 60 + utc.tm_min;
            EXPECT_EQ(r.hour * 60 + r.minute, minutes);
            // Shifting the time before splitting it moves the date too: at 01:10 UTC the zone at
            // -3 is still on the previous day.
            const std::time_t shifted = t0 + z.offsetHours * 3600;
            std::tm day{};
            gmtime_r(&shifted, &day);
            char date[16];
            std::strftime(date, sizeof date, "%Y-%m-%d", &day);
            EXPECT_EQ(r.date, date);
            break;
        }
    }
    // TZ belongs to the whole process. An unset variable is unset again and not left empty, and
    // tzset() makes the C library pick the change up.
    if (saved) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

} // namespace
} // namespace zol
