// The App's audio device handling on the null back-end: the status texts of an opening, a lost
// device retried after half a second, and the simulated output finding a device again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>
#include <algorithm>

#include "app/app.h"
#include "app/audio_retry.h"
#include "platform/background_writer.h"
#include "tests/fixtures/audio_fixtures.h"

namespace zol {
namespace {

using namespace std::chrono_literals;

struct AppAudio : ::testing::Test {
    fixtures::TempDir dir;
    void SetUp() override { setenv("ZOL_DATA_DIR", dir.path.c_str(), 1); }
    void TearDown() override { unsetenv("ZOL_DATA_DIR"); }
};

TEST_F(AppAudio, NullAudioOpeningReportsTheSimulatedModeAndSavesTheSettings) {
    App app;
    std::string error;
    ASSERT_TRUE(app.audioOut.initContext(error, true));
    app.appliedAudio.periodMs = 20;
    app.openAudio();
    EXPECT_EQ(app.status.text, "No hay salida de audio. Funcionando en modo simulado (sin sonido).");
    EXPECT_TRUE(app.status.warning);
    EXPECT_EQ(app.settings.audio.periodMs, 20);
    platform::flushBackgroundWrites();
    EXPECT_TRUE(std::ifstream(dir.file("ajustes.json")).good());
    EXPECT_EQ(app.audioLostSince, -1.0);
}

TEST_F(AppAudio, ARealDeviceOpeningNamesDeviceSystemAndRate) {
    App app;
    std::string error;
    ASSERT_TRUE(app.audioOut.initContext(error, false, true));
    app.appliedAudio.sampleRate = 44100;
    app.openAudio();
    EXPECT_EQ(app.status.text, "Audio: " + app.audioOut.deviceName + " (Simulado, 44100 Hz)");
    EXPECT_FALSE(app.status.warning);
}

TEST_F(AppAudio, LostDeviceIsAnnouncedThenReopenedHalfASecondLater) {
    App app;
    std::string error;
    ASSERT_TRUE(app.audioOut.initContext(error, false, true));
    app.openAudio();
    const std::string name = app.audioOut.deviceName;
    app.audioOut.stopDeviceForTest();
    for (int i = 0; i < 300 && !app.audioOut.deviceLost(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(app.audioOut.deviceLost());
    app.now = 10.0;
    app.checkAudioDevice();
    EXPECT_EQ(app.status.text, "Se perdió el dispositivo de audio \"" + name + "\". Reintentando...");
    EXPECT_TRUE(app.status.warning);
    EXPECT_EQ(app.audioLostSince, 10.0);
    app.now = 10.4;
    app.checkAudioDevice();
    EXPECT_EQ(app.audioLostSince, 10.0);  // not yet
    app.now = 10.6;
    app.checkAudioDevice();
    EXPECT_EQ(app.status.text, "Audio restablecido en " + name);
    EXPECT_FALSE(app.status.warning);
    EXPECT_EQ(app.audioLostSince, -1.0);
    EXPECT_EQ(app.lastAudioCheck, 10.6);
    EXPECT_FALSE(app.audioOut.deviceLost());
    EXPECT_TRUE(app.audioOut.outputOpen);
}

TEST_F(AppAudio, AListedDeviceThatFailsIsRetriedWithBackOffAndTheEngineIsLeftAlone) {
    App app;
    std::string error;
    ASSERT_TRUE(app.audioOut.initContext(error, true));
    app.audioOut.addUnopenableDeviceForTest("Tarjeta rota");
    app.openAudio();
    ASSERT_TRUE(app.audioOut.simulated);
    EXPECT_NE(app.status.text.find("No se pudo abrir \"Tarjeta rota\" (el dispositivo no se pudo abrir)"),
              std::string::npos)
        << app.status.text;
    const double rate = app.engine.sampleRate;
    // Frames every half second for two minutes.
    for (double t = 0.5; t <= 120.0; t += 0.5) {
        app.now = t;
        app.checkAudioDevice();
    }
    EXPECT_TRUE(app.audioOut.simulated);
    EXPECT_EQ(app.audioOut.engineRateChanges, 0);
    EXPECT_EQ(app.engine.sampleRate, rate);
    const std::vector<double>& tries = app.audioRetry->attemptTimes;
    ASSERT_GE(tries.size(), 4u);
    EXPECT_GE(tries[0], 3.0);
    EXPECT_LT(tries[0], 3.0 + 3.6);
    // Each wait doubles (3 s, 6 s, 12 s … up to 60 s); the 3 s checks add at most one period.
    double delay = 6.0;
    for (size_t i = 1; i < tries.size(); ++i, delay = std::min(delay * 2.0, 60.0)) {
        EXPECT_GE(tries[i] - tries[i - 1], delay) << i;
        EXPECT_LT(tries[i] - tries[i - 1], delay + 3.6) << i;
    }
    // A change of the device list is tried at the next check, whatever the back-off says.
    const size_t before = tries.size();
    app.audioOut.addUnopenableDeviceForTest("Otra tarjeta");
    app.now += 3.5;
    app.checkAudioDevice();
    ASSERT_EQ(tries.size(), before + 1);
    EXPECT_EQ(tries.back(), app.now);
    EXPECT_EQ(app.audioRetry->delay, 3.0);
}

TEST_F(AppAudio, SimulatedOutputPicksUpADeviceThatAppears) {
    App app;
    std::string error;
    ASSERT_TRUE(app.audioOut.initContext(error, true));
    app.openAudio();
    ASSERT_TRUE(app.audioOut.simulated);
    // Nothing listed: the periodic check shows nothing.
    app.status.text.clear();
    app.now = 3.5;
    app.checkAudioDevice();
    EXPECT_EQ(app.status.text, "");
    EXPECT_EQ(app.lastAudioCheck, 3.5);
    // A device system appears (the null back-end stands in for it).
    ASSERT_TRUE(app.audioOut.initContext(error, false, true));
    app.now = 5.0;  // less than 3 s after the last check
    app.checkAudioDevice();
    EXPECT_TRUE(app.audioOut.simulated);
    app.now = 6.6;
    app.checkAudioDevice();
    EXPECT_FALSE(app.audioOut.simulated);
    EXPECT_EQ(app.status.text, "Audio disponible: " + app.audioOut.deviceName);
    EXPECT_FALSE(app.status.warning);
}

// A run of dropouts (late periods, output underruns) gives one warning an opening, with the
// advice of a longer period; a few spread out give none.
TEST_F(AppAudio, ARunOfDropoutsGivesOneWarningAnOpening) {
    App app;
    std::string error;
    ASSERT_TRUE(app.audioOut.initContext(error, false, true));
    app.openAudio();
    ASSERT_FALSE(app.audioOut.simulated);
    const std::string opened = app.status.text;
    const auto step = [&](double seconds, uint64_t late) {
        app.now += seconds;
        app.engine.latePeriods.fetch_add(late);
        app.checkAudioDevice();
    };
    const auto warned = [&] { return app.status.text.rfind("Cortes en la salida de audio: ", 0) == 0; };
    step(0.1, 0);
    // Nine spread over more than ten seconds, the tenth eleven seconds after the first: no warning.
    for (int i = 0; i < 9; ++i) step(1.25, 1);
    step(1.0, 1);
    EXPECT_EQ(app.status.text, opened);
    // Ten within ten seconds, across any boundary: one warning.
    step(0.5, 5);
    step(4.0, 4);
    EXPECT_TRUE(warned()) << app.status.text;
    EXPECT_TRUE(app.status.warning);
    EXPECT_NE(app.status.text.find("latencia mayor"), std::string::npos);
    app.setStatus("otra cosa", false);
    step(1.0, 50);
    step(12.0, 0);
    step(1.0, 50);
    EXPECT_EQ(app.status.text, "otra cosa");
    // A new opening (a longer period, say) watches afresh.
    app.openAudio();
    step(0.1, 0);
    step(1.0, 12);
    EXPECT_TRUE(warned()) << app.status.text;
    EXPECT_EQ(app.status.text, "Cortes en la salida de audio: 10 o m\xC3\xA1s en 10 s. Prueba una latencia mayor "
                               "(Audio: salida, latencia y auriculares…).");
}

} // namespace
} // namespace zol
