// Lifecycle of the App: init, the per-frame update, the hidden-window step and shutdown, each
// written as its list of steps, one call per step.
#include "app/app.h"

#include <imgui.h>

namespace zol {

namespace {
constexpr double kSettingsSaveInterval = 15.0; // seconds between timed saves of the settings
constexpr double kOnceASecond = 1.0;
} // namespace

bool App::init(platform::MainWindow* window, bool nullAudio) {
    (void)nullAudio;
    // 1. Remember the window.
    hwnd = window;
    // 2. Read the settings again (the entry function read them before the window existed).
    settings.load();
    // 8. The audio configuration the audio set-up window edits starts as the stored one.
    appliedAudio = settings.audio;
    // 16.
    return true;
}

void App::update() {
    // 1. The App clock.
    const auto tick = std::chrono::steady_clock::now();
    if (!clockStarted) {
        clockStarted = true;
        clockStart = tick;
        previousNow = 0.0;
    }
    now = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(tick - clockStart).count()) / 1e9;

    // 3. Frame time, kept within 0..1 s.
    float dt = static_cast<float>(now - previousNow);
    if (dt < 0.0f) dt = 0.0f;
    if (dt > 1.0f) dt = 1.0f;
    previousNow = now;
    (void)dt;

    // 8. Once-a-second step.
    if (now - lastSecondStep > kOnceASecond) lastSecondStep = now;

    // 11. Timed save.
    if (now - lastLibrarySave > kSettingsSaveInterval) {
        lastLibrarySave = now;
        settings.save();
    }
}

void App::updateHidden() {
    if (ImGui::GetCurrentContext() == nullptr) return;
    update();
}

void App::shutdown() {
    // 6. Save the settings.
    settings.save();
}

} // namespace zol
