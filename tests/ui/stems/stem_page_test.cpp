// The stems page on a real Dear ImGui context with a real App on the offline engine: the panel
// by engine state, the install log limit, the song cards, the player's views, faders and space
// bar; and the pure rules behind them (colours, icons, widths, presets, job cards, dates).
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <future>
#include <regex>

#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/stems/stem_test_env.h"
#include "ui/browser/track_drag.h"
#include "ui/stems/stem_look.h"
#include "ui/stems/stem_panel_rules.h"

namespace zol {
namespace {

// Names are compared exactly: "Voz" with a capital and the empty name get the look of "otros".
TEST(StemLook, ColoursAndIconsByExactName) {
    struct Case {
        const char* name;
        ui::Color colour;
        ui::Icon icon;
    };
    const std::vector<Case> cases = {
        {"voz", 0xFFAA50FFu, ui::Icon::Voice},        {"bateria", 0xFF3296FFu, ui::Icon::Drums},
        {"bajo", 0xFFFF8C46u, ui::Icon::Bass},        {"guitarra", 0xFF78DC50u, ui::Icon::Guitar},
        {"piano", 0xFF46DCFAu, ui::Icon::Piano},      {"otros", 0xFFFF78AAu, ui::Icon::Instruments},
        {"Voz", 0xFFFF78AAu, ui::Icon::Instruments},  {"", 0xFFFF78AAu, ui::Icon::Instruments},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stemColour(c.name), c.colour) << c.name;
        EXPECT_EQ(stemIcon(c.name), c.icon) << c.name;
    }
    // The numbers fix the position of these icons in the enum; an icon inserted before them would
    // shift them.
    EXPECT_EQ(int(ui::Icon::Voice), 58);
    EXPECT_EQ(int(ui::Icon::Instruments), 63);
}

// The share is worked out first and then held to the limits: 1000 gives 280, raised to 330; 2000
// gives 560, cut to 420; 1300 gives 364 and stays.
TEST(StemLook, PanelIs28PercentBetween330And420Units) {
    EXPECT_FLOAT_EQ(separatorPanelWidth(1000, 1), 330);
    EXPECT_FLOAT_EQ(separatorPanelWidth(2000, 1), 420);
    EXPECT_FLOAT_EQ(separatorPanelWidth(1300, 1), 364);
    EXPECT_FLOAT_EQ(separatorPanelWidth(2000, 2), 660);  // 1000 u at two pixels a unit
}

TEST(StemPanelRules, InstallLogJobCardsAndDates) {
    std::vector<std::string> lines;
    // Of 55 lines the last 40 stay, so 55 - 40 = 15 is the first one shown. A shorter log is
    // returned whole.
    for (int i = 0; i < 55; ++i) lines.push_back("línea " + std::to_string(i));
    const std::vector<std::string> shown = visibleInstallLog(lines);
    ASSERT_EQ(shown.size(), 40u);
    EXPECT_EQ(shown.front(), "línea 15");
    EXPECT_EQ(shown.back(), "línea 54");
    EXPECT_EQ(visibleInstallLog({"a", "b"}).size(), 2u);

    auto job = [](const char* status, bool done, bool failed) {
        StemJobView j;
        j.status = status;
        j.done = done;
        j.failed = failed;
        return j;
    };
    // The button depends on the text as well as the flags: exactly "En cola", done or failed hides
    // it, and another status counts as a running job.
    EXPECT_FALSE(jobHasCancelButton(job("En cola", false, false)));
    EXPECT_TRUE(jobHasCancelButton(job("Separando… 40 %", false, false)));
    EXPECT_TRUE(jobHasCancelButton(job("en cola", false, false)));  // only the exact text waits
    EXPECT_FALSE(jobHasCancelButton(job("Terminado", true, false)));
    EXPECT_FALSE(jobHasCancelButton(job("Error", false, true)));

    EXPECT_EQ(stemSongDate(0), "");
    EXPECT_EQ(stemSongDate(-7), "");
    // The shape is checked, not the digits, so the test does not depend on a time zone.
    EXPECT_TRUE(std::regex_match(stemSongDate(1700000000), std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d)")));
}

// A job card's line by job and engine state: a queued job never spins while no engine can run it.
TEST(StemPanelRules, AQueuedJobSaysWhatItWaitsForInsteadOfSpinning) {
    auto job = [](const char* status, float progress, bool done, bool failed) {
        StemJobView j;
        j.status = status;
        j.progress = progress;
        j.done = done;
        j.failed = failed;
        return j;
    };
    // busy stands for the spinning icon. waiting marks a queued job for which no engine is
    // installed or being installed.
    struct Case {
        StemJobView job;
        int32_t state;
        std::string text;
        bool busy, waiting;
    };
    // The engine state matters to queued jobs: without an engine the text is replaced and nothing
    // spins, during an install it spins with another text, and with a ready engine it shows its
    // own status. A running job spins while its progress is 0 and stops at 0.4, where there is
    // progress to show. The finished and failed jobs do neither, even with the engine missing.
    const std::vector<Case> cases = {
        {job("En cola", 0, false, false), StemEngineMissing, kWaitForInstall, false, true},
        {job("En cola", 0, false, false), StemEngineUnknown, kWaitForInstall, false, true},
        {job("En cola", 0, false, false), StemEngineFailed, kWaitAfterFailedInstall, false, true},
        {job("En cola", 0, false, false), StemEngineInstalling, kWaitWhileInstalling, true, false},
        {job("En cola", 0, false, false), StemEngineReady, "En cola", true, false},
        {job("Preparando…", 0, false, false), StemEngineReady, "Preparando…", true, false},
        {job("Separando… 40 %", 0.4f, false, false), StemEngineReady, "Separando… 40 %", false, false},
        {job("Terminado", 1, true, false), StemEngineMissing, "Terminado", false, false},
        {job("Falló la separación. x", 0, false, true), StemEngineReady, "Falló la separación. x", false, false},
        {job("Cancelado.", 0, false, true), StemEngineMissing, "Cancelado.", false, false},
    };
    for (const Case& c : cases) {
        const JobCardLine line = jobCardLine(c.job, c.state);
        EXPECT_EQ(line.text, c.text) << c.job.status << " " << c.state;
        EXPECT_EQ(line.busy, c.busy) << c.job.status << " " << c.state;
        EXPECT_EQ(line.waiting, c.waiting) << c.job.status << " " << c.state;
    }
}

// Starts from mixed flags, stem 1 muted and stems 2 and 3 solo, so that flags left over from
// before would show up. Each preset is applied to the same f, and the result is a new set.
TEST(StemPanelRules, PresetsClearFirstAndShowTheirState) {
    StemFlags f;
    f.count = 4;
    f.voice = 0;
    f.mute = {false, true, false, false};
    f.solo = {false, false, true, true};
    EXPECT_FALSE(stemPresetSelected(f, StemPreset::All));
    const StemFlags all = applyStemPreset(f, StemPreset::All);
    EXPECT_TRUE(stemPresetSelected(all, StemPreset::All));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(all.mute[size_t(i)] || all.solo[size_t(i)]);

    const StemFlags aca = applyStemPreset(f, StemPreset::VoiceAlone);
    EXPECT_TRUE(aca.solo[0]);
    EXPECT_FALSE(aca.solo[2] || aca.mute[1]);
    EXPECT_TRUE(stemPresetSelected(aca, StemPreset::VoiceAlone));

    StemFlags inst = applyStemPreset(f, StemPreset::NoVoice);
    EXPECT_TRUE(inst.mute[0]);
    EXPECT_TRUE(stemPresetSelected(inst, StemPreset::NoVoice));
    inst.solo[3] = true;  // a solo anywhere turns "Sin voz" off
    EXPECT_FALSE(stemPresetSelected(inst, StemPreset::NoVoice));

    const StemFlags silent = applyStemPreset(f, StemPreset::MuteAll);
    EXPECT_TRUE(stemPresetSelected(silent, StemPreset::MuteAll));
    EXPECT_FALSE(stemPresetSelected(silent, StemPreset::All));

    StemFlags noVoice = f;
    // -1 says that the song has no voice stem. The two voice presets then do not show as selected,
    // even right after being applied.
    noVoice.voice = -1;
    EXPECT_FALSE(stemPresetSelected(applyStemPreset(noVoice, StemPreset::VoiceAlone), StemPreset::VoiceAlone));
    EXPECT_FALSE(stemPresetSelected(applyStemPreset(noVoice, StemPreset::NoVoice), StemPreset::NoVoice));
}

// Rows are held to 40..110 units: 4 rows in 400 get (400 - 46 - 18) / 4 = 84, which fits, while 2
// rows in 700 stop at 110 and 6 in 200 at 40. The control column is held to 230..300.
TEST(StemPanelRules, RowHeightsAndControlColumn) {
    EXPECT_FLOAT_EQ(stemRowHeight(700, 2, 1), 110);
    EXPECT_FLOAT_EQ(stemRowHeight(400, 4, 1), (400 - 46 - 18) / 4.0f);
    EXPECT_FLOAT_EQ(stemRowHeight(200, 6, 1), 40);
    EXPECT_FLOAT_EQ(stemControlWidth(500, 1), 230);
    EXPECT_FLOAT_EQ(stemControlWidth(1000, 1), 260);
    EXPECT_FLOAT_EQ(stemControlWidth(2000, 1), 300);
}

// A test changes the app or the input, calls uiFrame() to draw, and reads from stemPageFrame what
// that frame showed. audioPeriod() lets the audio side take over what the page asked for, so the
// playing flag is checked after it.
class StemPageTest : public decktest::DeckAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    bool textField = false;
    // The buffer of the text field. It must last from frame to frame, because Dear ImGui writes
    // the typed text back into it.
    char text[64] = {};
    std::vector<std::wstring> dragged;  // a drag source of these tracks is drawn when not empty

    void SetUp() override {
        DeckAppTest::SetUp();
        // The app is set up before the ImGui context and outlives it; TearDown goes the reverse
        // way.
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1280, 800));
    }
    void TearDown() override {
        h.reset();
        DeckAppTest::TearDown();
    }
    // Draws one frame: the page fills 1280 x 800, with the drag source and the text field added
    // when asked for. Both are submitted again in each frame, since Dear ImGui builds its widgets
    // anew every time.
    void uiFrame() {
        h->frame([&] {
            app->drawStemsWindow(ImVec2(0, 0), ImVec2(1280, 800));
            if (!dragged.empty()) {
                ImGui::SetNextWindowPos(ImVec2(900, 700));
                ImGui::SetNextWindowSize(ImVec2(200, 60));
                ImGui::Begin("origen", nullptr, ImGuiWindowFlags_NoTitleBar);
                ImGui::Button("pistas", ImVec2(120, 30));
                if (ImGui::BeginDragDropSource()) {
                    ui::setTrackDragPayload(dragged);
                    ImGui::EndDragDropSource();
                }
                ImGui::End();
            }
            if (textField) {
                ImGui::SetNextWindowPos(ImVec2(600, 600));
                ImGui::SetNextWindowSize(ImVec2(200, 60));
                ImGui::Begin("campo");
                ImGui::InputText("##texto", text, sizeof text);
                ImGui::End();
            }
        });
    }
    // Move, press and release take a frame each: Dear ImGui must find the hovered item before the
    // press and see the button down before the release.
    void click(ImVec2 p) {
        h->mouseMove(p);
        uiFrame();
        h->mouseDown();
        uiFrame();
        h->mouseUp();
        uiFrame();
    }
    // The release gets a frame of its own, so the next call counts as a new press and not as a
    // held key.
    void pressSpace() {
        h->key(ImGuiKey_Space, true);
        uiFrame();
        h->key(ImGuiKey_Space, false);
        uiFrame();
    }
    // Two stems in the player, taken by the audio thread.
    void openTwo() {
        app->openedStemSong.title = "Marea";
        app->openedStemSong.stems = {"voz", "otros"};
        std::promise<std::vector<TrackPtr>> p;
        TrackPtr a = decktest::makeTrack(L"/v.flac", 0.0, 3.0), b = decktest::makeTrack(L"/o.flac", 0.0, 3.0);
        for (const TrackPtr& t : {a, b})
            computeOverview(*t);
        // The promise is fulfilled before the page sees its future, so pollStems() finds the
        // tracks ready. The future keeps the result after p is gone.
        p.set_value({a, b});
        app->stemOpenTask = p.get_future();
        app->pollStems();
        // The first poll hands the tracks on, the audio period takes them, and the second poll
        // follows up on that.
        audioPeriod();
        app->pollStems();
    }
    static void computeOverview(Track& t) {
        // One cell for every 128 frames and one more, so that a remainder, or a track shorter than
        // 128 frames, has a cell too.
        t.waveform.assign(size_t(t.frameCount / 128 + 1), WaveformCell{120, 60, 0, 0, 0});
        t.waveformScale = 0.3f;
    }
    // The fader of stem row 0, from the page's layout rules (1280 × 800 at one pixel a unit).
    ImVec2 faderPoint(float along) const {
        // This gives pw = 358.4, left = 378.4, top = 88, rowH = 110, h8 = 8 and y = min(128, 168)
        // + 12 = 140; the fader starts at x0 = 462.4. along runs from 0 to 1 over the fader and
        // may pass 1 for a drag beyond its end. The sums repeat the page's spacing and must change
        // with it.
        const float pw = separatorPanelWidth(1280, 1);
        const float left = pw + 8 + 12, width = 1280 - (pw + 8) - 24;
        const float top = 12 + 34 + 8 + 26 + 8;
        const float rowH = stemRowHeight(12 + 776 - top, 2, 1);
        const float h8 = std::min(0.12f * rowH, 8.0f);
        const float y = std::min(top + h8 + 32, top + rowH - 30) + 12;
        const float x0 = left + 84, w = stemControlWidth(width, 1) - 128;
        return ImVec2(x0 + along * w, y);
    }
};

TEST_F(StemPageTest, ThePanelShowsTheEngineControlsOfEachState) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {StemEngineMissing, "Instalar el motor"},
        {StemEngineUnknown, "Instalar el motor"},
        {StemEngineFailed, "Reintentar la instalación"},
        {StemEngineReady, ""},
        {StemEngineInstalling, ""},
    };
    // More lines than the 40 shown, so that the limit is tested. Outside an install the page shows
    // no log line.
    for (int i = 0; i < 55; ++i) app->stems.pushLog("paso " + std::to_string(i));
    for (const auto& [state, button] : cases) {
        // The state is set by hand, with no install behind it; the frame's record then tells what
        // the page made of it.
        app->stems.state = state;
        uiFrame();
        EXPECT_EQ(app->stemPageFrame.installButton, button) << state;
        EXPECT_EQ(app->stemPageFrame.cancelInstallShown, state == StemEngineInstalling) << state;
        EXPECT_EQ(app->stemPageFrame.installLogLines, state == StemEngineInstalling ? 40 : 0) << state;
    }
    app->stems.state = StemEngineMissing;
    EXPECT_FLOAT_EQ(app->stemPageFrame.panelWidth, 0.28f * 1280.0f);  // 28 % of a 1280 u page
    EXPECT_FLOAT_EQ(app->stemsDropRect.x1, 1280.0f);
}

TEST_F(StemPageTest, QueuedJobsHaveNoCancelButton) {
    app->stems.state = StemEngineMissing;  // no engine: the jobs stay queued
    app->queueStemSeparation(L"/m/uno.mp3");
    app->queueStemSeparation(L"/m/dos.mp3");
    uiFrame();
    EXPECT_EQ(app->stems.jobs().size(), 2u);
    EXPECT_TRUE(app->stemPageFrame.cancelJobs.empty());
}

// With no engine a queued song says the engine must be installed first, shows no busy icon, and
// the install button under it starts the install; after a failed install it says so.
TEST_F(StemPageTest, ASongQueuedWithoutTheEngineWaitsWithTheInstallButton) {
    app->stems.state = StemEngineMissing;
    app->queueStemSeparation(L"/m/uno.mp3");
    uiFrame();
    EXPECT_EQ(app->stemPageFrame.jobLines, (std::vector<std::string>{kWaitForInstall}));
    EXPECT_EQ(app->stemPageFrame.busyIcons, 0);
    EXPECT_EQ(app->stemPageFrame.queueInstallButton, "Instalar el motor");
    app->stems.state = StemEngineFailed;
    uiFrame();
    EXPECT_EQ(app->stemPageFrame.jobLines, (std::vector<std::string>{kWaitAfterFailedInstall}));
    EXPECT_EQ(app->stemPageFrame.busyIcons, 0);
    EXPECT_EQ(app->stemPageFrame.queueInstallButton, "Reintentar la instalación");
    app->stems.state = StemEngineReady;  // the worker takes it within half a second
    uiFrame();
    EXPECT_EQ(app->stemPageFrame.queueInstallButton, "");
    // The button under the job is the install button: a click starts the install (which, with
    // empty lists, refuses at once and installs nothing).
    app->stems.engineRequirements = "";
    app->stems.state = StemEngineMissing;
    // A frame with the button in it is needed first, as queueInstallAt is where the last frame
    // drew it.
    uiFrame();
    click(ImVec2(app->stemPageFrame.queueInstallAt[0], app->stemPageFrame.queueInstallAt[1]));
    // The state reached is left open; having left StemEngineMissing shows that the click started
    // something.
    EXPECT_NE(app->stems.state.load(), StemEngineMissing);
}

TEST_F(StemPageTest, TracksDroppedOnTheZoneAreQueuedInTheDraggedOrder) {
    app->stems.state = StemEngineMissing;
    // The order is not alphabetical, so a sorted queue would fail the check at the end.
    dragged = {L"/m/tercera.mp3", L"/m/primera.flac", L"/m/segunda.ogg"};
    uiFrame();
    const float* z = app->stemPageFrame.dropZone;
    ASSERT_GT(z[2], z[0]);
    h->mouseMove(ImVec2(950, 720));  // on the button: window padding 8 px, no title bar
    uiFrame();
    h->mouseDown();
    uiFrame();
    // Ten steps with a frame each: the drag begins once the pointer has moved past Dear ImGui's
    // threshold with the button held, and both the source and the zone must be drawn on the way.
    for (int i = 1; i <= 10; ++i) {
        h->mouseMove(ImVec2(950 + (z[0] + 60 - 950) * float(i) / 10, 720 + (z[1] + 30 - 720) * float(i) / 10));
        uiFrame();
    }
    h->mouseUp();
    uiFrame();
    uiFrame();
    std::vector<std::string> titles;
    // A title is the file name without folder and extension.
    for (const StemJobView& j : app->stems.jobs()) titles.push_back(j.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"tercera", "primera", "segunda"}));
}

TEST_F(StemPageTest, ClickingASongCardOpensIt) {
    const std::string folder = dataDir.path + "/stems/cancion";
    std::filesystem::create_directories(folder);
    fixtures::writeAudioFile(dataDir, "stems/cancion/voz.flac", fixtures::makeSine(220, 0.5));
    fixtures::writeText(folder + "/info.json", R"({"created": 0, "title": "Canción"})");
    // Finds the new folder: here a stem file and info.json make a song.
    app->pollStems();
    ASSERT_EQ(app->stemSongs.size(), 1u);
    uiFrame();
    ImGuiWindow* list = nullptr;
    // The list is a child window, whose full name also contains its parent's name and an id, so
    // its own name is looked for inside.
    for (ImGuiWindow* w : h->context()->Windows)
        if (std::strstr(w->Name, "seplist")) list = w;
    ASSERT_NE(list, nullptr);
    click(ImVec2(list->Pos.x + 40, list->Pos.y + 20));
    EXPECT_EQ(fixtures::narrow(app->openStemFolder), folder);
    EXPECT_TRUE(app->stemOpenTask.valid());
    uiFrame();
    EXPECT_EQ(app->stemPageFrame.view, 1);  // "Abriendo las pistas…"
    // The task stays valid until pollStems() takes its result, so polling and audio periods go on
    // until then.
    ASSERT_TRUE(stemtest::waitFor([&] {
        app->pollStems();
        audioPeriod();
        return !app->stemOpenTask.valid();
    }));
    uiFrame();
    EXPECT_EQ(app->stemPageFrame.view, 2);
    EXPECT_EQ(app->stemPageFrame.rows, 1);
}

TEST_F(StemPageTest, ThePlayerShowsItsViewsAndItsFadersGoTo100And150Percent) {
    uiFrame();
    EXPECT_EQ(app->stemPageFrame.view, 0);
    openTwo();
    uiFrame();
    ASSERT_EQ(app->stemPageFrame.view, 2);
    EXPECT_EQ(app->stemPageFrame.rows, 2);

    // Away from unity, so that the double click has something to reset.
    app->engine.stemPlayerGain[0].exchange(0.3f);
    // A double click returns the fader to unity.
    h->mouseMove(faderPoint(0.5f));
    uiFrame();
    // Both clicks hit the same point in consecutive frames, close enough in time to count as a
    // double click.
    for (int k = 0; k < 2; ++k) {
        h->mouseDown();
        uiFrame();
        h->mouseUp();
        uiFrame();
    }
    EXPECT_NEAR(app->engine.stemPlayerGain[0].load(), 1.0f, 1e-5);
    // Dragged past the right end: 150 %.
    h->mouseMove(faderPoint(0.9f));
    uiFrame();
    h->mouseDown();
    uiFrame();
    // The fader keeps the drag although the pointer has left it, and the value must stop at its
    // highest gain, 1.5.
    h->mouseMove(faderPoint(1.6f));
    uiFrame();
    h->mouseUp();
    uiFrame();
    EXPECT_NEAR(app->engine.stemPlayerGain[0].load(), 1.5f, 1e-5);
    EXPECT_FLOAT_EQ(app->engine.stemPlayerGain[1].load(), 1.0f);
}

TEST_F(StemPageTest, ButtonsThatCannotWorkAreDisabled) {
    // The button for the original needs the file to exist, so a real one is written.
    const std::string source = fixtures::writeAudioFile(dataDir, "original.wav", fixtures::makeSine(220, 0.5));
    openTwo();
    app->openedStemSong.source = fixtures::widen(source);
    uiFrame();
    EXPECT_TRUE(app->stemPageFrame.voiceActions);
    EXPECT_TRUE(app->stemPageFrame.instrumentalEnabled);
    EXPECT_TRUE(app->stemPageFrame.exportEnabled);
    EXPECT_TRUE(app->stemPageFrame.originalEnabled);
    // The source vanished; an export runs.
    std::filesystem::remove(source);
    // An unfulfilled promise keeps the export running for as long as the test needs. Meanwhile a
    // second export and the instrumental are blocked, but the voice actions stay.
    std::promise<std::string> hold;
    app->stemExportTask = hold.get_future();
    uiFrame();
    EXPECT_FALSE(app->stemPageFrame.originalEnabled);
    EXPECT_FALSE(app->stemPageFrame.instrumentalEnabled);
    EXPECT_FALSE(app->stemPageFrame.exportEnabled);
    EXPECT_TRUE(app->stemPageFrame.voiceActions);
    // Ends the export, and pollStems() takes the result, so that the checks below are not affected
    // by a running task.
    hold.set_value("");
    app->pollStems();
    // A song without "voz": every voice action is off.
    app->openedStemSong.stems = {"bateria", "otros"};
    std::promise<std::vector<TrackPtr>> p;
    p.set_value({decktest::makeTrack(L"/b.flac", 0.0, 1.0), decktest::makeTrack(L"/o.flac", 0.0, 1.0)});
    app->stemOpenTask = p.get_future();
    app->pollStems();
    uiFrame();
    EXPECT_EQ(app->stemPageFrame.rows, 2);
    EXPECT_FALSE(app->stemPageFrame.voiceActions);
    EXPECT_FALSE(app->stemPageFrame.instrumentalEnabled);
    EXPECT_TRUE(app->stemPageFrame.exportEnabled);
}

TEST_F(StemPageTest, TheSpaceBarPlaysUnlessATextFieldHasTheKeyboard) {
    openTwo();
    uiFrame();
    // The key asks for play or pause; the engine's flag is checked after an audio period has taken
    // the request.
    pressSpace();
    audioPeriod();
    EXPECT_TRUE(app->engine.stemPlayerPlaying.load());
    pressSpace();
    audioPeriod();
    EXPECT_FALSE(app->engine.stemPlayerPlaying.load());

    textField = true;
    click(ImVec2(700, 630));
    // Without the keyboard in the field, the space bar would rightly start the player and the last
    // check would fail for the wrong reason.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    pressSpace();
    audioPeriod();
    EXPECT_FALSE(app->engine.stemPlayerPlaying.load());
}

} // namespace
} // namespace zol
