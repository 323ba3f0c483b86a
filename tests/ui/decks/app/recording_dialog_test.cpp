// The recording window on a real Dear ImGui context over an App whose engine is rendered offline
// (the recorder thread writes a real WAV into a temporary folder): starting and stopping from
// the window, the tracklist's lines, the size estimate, the locked controls and the folder
// picker, answered by the dialog hook.
#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/ui_test_harness.h"

#include "app/paths.h"
#include "app/text.h"
#include "decks/mix_recording.h"
#include "platform/file_io.h"
#include "ui/decks/recording_dialog.h"
#include "ui/windows/dialogs.h"

#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace zol {
namespace {

std::string readAll(const std::wstring& path) {
    std::ifstream in(fixtures::narrow(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(RecordingDialogTexts, SizeEstimateAndFreeSpace) {
    EXPECT_EQ(ui::recordingStateLine(60 * 48000, 48000, 0), "REC 1:00.0 · aproximadamente 11.5 MB");
    EXPECT_EQ(ui::recordingStateLine(60 * 48000, 48000, 1), "REC 1:00.0 · aproximadamente 23.0 MB");
    EXPECT_EQ(ui::recordingStateLine(0, 0, 0), "REC 0:00.0 · aproximadamente 0.0 MB");
    EXPECT_EQ(ui::freeSpaceLine(12345000000ull), "Espacio disponible: 12.3 GB");

    fixtures::TempDir dir;
    EXPECT_TRUE(ui::freeSpaceBytes(fixtures::widen(dir.path)).has_value());
    EXPECT_FALSE(ui::freeSpaceBytes(fixtures::widen(dir.path + "/todavia/no")).has_value());
    EXPECT_FALSE(ui::freeSpaceBytes(L"").has_value());
}

class RecordingDialogTest : public decktest::DeckAppTest {
protected:
    fixtures::TempDir recDir;
    test::ImGuiHarness ui{16.0f, ImVec2(1280.0f, 800.0f)};
    int pickerCalls = 0;
    std::wstring pickerAnswer;

    void SetUp() override {
        DeckAppTest::SetUp();
        app->settings.recFolder = recDir.path + "/grabaciones";
        app->showRecordingDialog = true;
        ui::setDialogHook([this](const ui::DialogRequest&) {
            ++pickerCalls;
            ui::DialogAnswer a;
            a.accepted = !pickerAnswer.empty();
            if (a.accepted) a.paths = {pickerAnswer};
            return a;
        });
    }
    void TearDown() override {
        if (app->recorder.running()) app->stopRecording();
        ui::setDialogHook(nullptr);
        DeckAppTest::TearDown();
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i)
            ui.frame([&] {
                if (app->showRecordingDialog) app->drawRecordingDialog();
            });
    }
    ImGuiWindow* window() { return ImGui::FindWindowByName(ui::kRecDialogTitle); }
    // Where the window's item with this label is, found by hovering; (-1, -1) when nowhere.
    ImVec2 find(const char* label) {
        frames(1);
        ImGuiWindow* w = window();
        if (!w) return ImVec2(-1, -1);
        const ImGuiID id = ImHashStr(label, 0, w->ID);
        for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y; y += 4.0f)
            for (float x = w->Pos.x + 10; x < w->Pos.x + w->Size.x; x += 24.0f) {
                ui.mouseMove(ImVec2(x, y));
                frames(1);
                if (ui.context()->HoveredId == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
    // 1 when the item is there and disabled, 0 when it is there and enabled, -1 when not found.
    int disabledAt(const char* label) {
        if (find(label).x < 0) return -1;
        return ui.context()->HoveredIdIsDisabled ? 1 : 0;
    }
    void click(ImVec2 p) {
        ui.mouseMove(p);
        frames(1);
        ui.mouseDown();
        frames(1);
        ui.mouseUp();
        frames(2);
    }
    bool clickItem(const char* label) {
        const ImVec2 p = find(label);
        if (p.x < 0) return false;
        click(p);
        return true;
    }
    // The engine's recording ring when the recording started: what was queued since then is
    // (writeIndex - ringAtStart) / 2 frames.
    uint64_t ringAtStart = 0;
    void startRecordingHere() {
        app->startRecording();
        ringAtStart = app->engine.recordRing.writeIndex.load();
    }
    // Waits until the recorder's thread has written every frame queued so far, so the tracklist's
    // times (frames written / rate) stand for the audio rendered. The offline engine renders far
    // faster than real time, and a loaded machine may leave the writer behind by seconds.
    void drained() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (uint64_t(app->recorder.framesWritten()) * 2 < app->engine.recordRing.writeIndex.load() - ringAtStart &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Renders this much audio into the recording, logging every ten periods; a second at a time,
    // each waited for, so the ring never overflows.
    void record(double seconds) {
        const int period = 480;
        const int periods = int(seconds * app->engine.sampleRate / period);
        for (int i = 0; i < periods; ++i) {
            audioPeriod(period);
            if (i % 100 == 99) drained();
            if (i % 10 == 0) app->logTracklistLine();
        }
        drained();
    }
};

TEST_F(RecordingDialogTest, StartAndStopFromTheWindowWriteTheMixAndItsTracklist) {
    loaded(0, 128.0, L"/nonexistent/uno.wav");
    loaded(1, 128.0, L"/nonexistent/dos.wav");
    app->decks[0].title = "Uno";
    app->decks[0].artist = "Primera";
    app->decks[1].title = "Dos";
    app->decks[1].artist = "Segunda";
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    ASSERT_TRUE(app->sendAudioCommand(1, CmdPlay, 0.0, 0));
    audioPeriod();
    frames(2);
    // The folder does not exist yet: no free-space line, and starting makes it.
    ASSERT_TRUE(clickItem("Iniciar grabación"));
    ASSERT_TRUE(app->recorder.running());
    const std::wstring path = app->recorder.path();
    EXPECT_TRUE(std::regex_match(fixtures::narrow(fileNameOf(path)),
                                 std::regex("Mezcla \\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}\\.wav")))
        << fixtures::narrow(path);
    EXPECT_EQ(fixtures::narrow(parentPath(path)), recDir.path + "/grabaciones");
    record(0.5);
    // The running state replaces the start button; "Abrir carpeta" stays usable.
    EXPECT_LT(find("Iniciar grabación").x, 0.0f);
    EXPECT_GE(find("Abrir carpeta").x, 0.0f);
    ASSERT_TRUE(clickItem("Detener y guardar"));
    EXPECT_FALSE(app->recorder.running());
    EXPECT_TRUE(platform::fileExists(path));
    const std::string txt = readAll(tracklistPathFor(path));
    EXPECT_EQ(txt, std::string(kTracklistHeader) + "\n0:00.0 | Deck A | Primera - Uno\n0:00.0 | Deck B | Segunda - Dos\n");
    EXPECT_GE(find("Iniciar grabación").x, 0.0f);
}

TEST_F(RecordingDialogTest, AResumedDeckIsLoggedAgainWithTheLaterTime) {
    loaded(0, 128.0, L"/nonexistent/uno.wav", -1, 120.0);
    loaded(1, 128.0, L"/nonexistent/dos.wav", -1, 120.0);
    app->decks[1].title = "Dos";
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    ASSERT_TRUE(app->sendAudioCommand(1, CmdPlay, 0.0, 0));
    audioPeriod();
    startRecordingHere();
    ASSERT_EQ(app->tracklistLines.size(), 2u);
    ASSERT_TRUE(app->sendAudioCommand(1, CmdPause, 0.0, 0));
    audioPeriod();
    app->logTracklistLine();
    // 30 s later on the App's clock and in the recording, B plays the same track again.
    app->clockShiftForTest += std::chrono::seconds(30);
    app->update();
    record(30.0);
    ASSERT_TRUE(app->sendAudioCommand(1, CmdPlay, 0.0, 0));
    audioPeriod();
    drained();
    app->logTracklistLine();
    ASSERT_EQ(app->tracklistLines.size(), 3u);
    const std::string& again = app->tracklistLines[2];
    EXPECT_EQ(again.substr(again.find(" |")), " | Deck B | Artista - Dos");
    const double at = std::stod(again.substr(again.find(':') + 1));
    EXPECT_EQ(again.substr(0, again.find(':')), "0");
    EXPECT_GE(at, 29.0);
    // A deck that keeps playing the same track is not logged again.
    record(0.5);
    EXPECT_EQ(app->tracklistLines.size(), 3u);
    app->stopRecording();
}

TEST_F(RecordingDialogTest, ControlsLockWhileRecordingAndACancelledPickerKeepsTheFolder) {
    frames(2);
    const std::string before = app->settings.recFolder;
    const ImVec2 choose = find("Elegir carpeta…");
    ASSERT_GE(choose.x, 0.0f);
    click(choose);
    EXPECT_EQ(pickerCalls, 1);
    EXPECT_EQ(app->settings.recFolder, before);  // cancelled
    pickerAnswer = fixtures::widen(recDir.path + "/otra");
    click(choose);
    EXPECT_EQ(pickerCalls, 2);
    EXPECT_EQ(app->settings.recFolder, recDir.path + "/otra");

    ASSERT_TRUE(clickItem("Iniciar grabación"));
    ASSERT_TRUE(app->recorder.running());
    // While it runs the settings stay visible but disabled, and the picker takes no click.
    click(choose);
    EXPECT_EQ(pickerCalls, 2);
    for (const char* label : {"Elegir carpeta…", "Carpeta de Música", "Nombre de sesión", "Formato",
                              "Guardar listado de temas y tiempos (.txt)"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(disabledAt(label), 1);
    }
    EXPECT_EQ(disabledAt("Abrir carpeta"), 0);
    EXPECT_EQ(disabledAt("Detener y guardar"), 0);
    click(find("Carpeta de Música"));
    EXPECT_EQ(app->settings.recFolder, recDir.path + "/otra");
    app->stopRecording();
    frames(2);
    EXPECT_EQ(disabledAt("Carpeta de Música"), 0);
}

TEST_F(RecordingDialogTest, AFolderThatCannotBeMadeIsReportedOnStart) {
    ASSERT_TRUE(fixtures::writeText(recDir.file("archivo"), "x"));
    app->settings.recFolder = recDir.path + "/archivo/grabaciones";
    frames(2);
    ASSERT_TRUE(clickItem("Iniciar grabación"));
    EXPECT_FALSE(app->recorder.running());
    EXPECT_EQ(app->status.text.rfind(kRecFolderFailed, 0), 0u) << app->status.text;
    EXPECT_TRUE(app->status.warning);
}

}  // namespace
}  // namespace zol
