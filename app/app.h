// The application object: the whole state of one run, owned by the entry function and changed
// only on the UI thread. Members are declared in the order they must be built (and destroyed in
// reverse): service objects that run threads come in a fixed order. Other subsystems add their
// App methods here and define them in their own folders.
#pragma once

#include "app/settings.h"
#include "app/status_line.h"
#include "audio/audio_engine.h"
#include "audio/audio_output.h"

#include <chrono>
#include <cstdint>
#include <string>

struct ImFont;

namespace zol {

namespace platform {
struct MainWindow;
}

class App {
public:
    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- Lifecycle (app.cpp)
    // Start-up work after the window, OpenGL and Dear ImGui exist. Always true.
    bool init(platform::MainWindow* window, bool nullAudio);
    // Per-frame work that draws nothing; first thing of every drawn frame.
    void update();
    // Frame step while the window is hidden: releases held momentary controls, then update().
    void updateHidden();
    // Stops, saves and closes before the window goes away.
    void shutdown();

    // ---- Status line and small services (app_services.cpp)
    // Replaces the status message; an empty text is ignored.
    void setStatus(const std::string& text, bool warning);
    // Asked when the window is to close; true when it may.
    bool confirmQuitWhileRecording();
    // Copy of the path selected in the library browser (empty when none).
    std::wstring selectedTrackPath() const;

    // ---- Main window (app_main_window.cpp)
    // Draws the whole interface of one frame; runs update() first.
    void drawMainWindow();

    // ---- Audio device handling (app_audio.cpp)
    void openAudio();
    void checkAudioDevice();

    // ---- Members, in construction order
    ImFont* displayFont = nullptr;   // second pointer to the heading face
    ImFont* headFont = nullptr;
    ImFont* boldFont = nullptr;
    ImFont* monoFont = nullptr;

    platform::MainWindow* hwnd = nullptr; // the main window, stored by init()
    Settings settings;
    AudioEngine engine;              // the real-time engine (decks, mixer, command ring)
    AudioOutput audioOut;            // audio devices; closed before the engine goes

    AudioConfig appliedAudio;        // edited by the audio set-up window, committed by openAudio()

    StatusLine status;

    std::wstring selectedPath;       // track selected in the library browser

    double lastSessionSave = 0.0;
    int32_t mainView = 0;            // 0 decks, 1 stem separator, 2 library, 3 docked mixing lab
    double lastLibrarySave = 0.0;
    double now = 0.0;                // seconds since the first update() of the run
    double audioLostSince = -1.0;    // App clock when a lost device was noticed; -1 = none pending
    double lastAudioCheck = 0.0;     // last reopening after a loss or check of the simulated output

private:
    // Clock bookkeeping of update(): kept per App rather than in function statics, so that
    // every App (one per run, several in tests) starts its own clock.
    bool clockStarted = false;
    std::chrono::steady_clock::time_point clockStart{};
    double previousNow = 0.0;
    double lastSecondStep = 0.0;
};

} // namespace zol
