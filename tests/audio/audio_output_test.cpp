// Audio output devices on the null back-end: the simulated mode's texts, the named → default
// fallback, channel requests, the lost-device flag, and the headphone ring feed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_output.h"
#include "engine_test_util.h"

namespace zol {
namespace {

using namespace enginetest;
using namespace std::chrono_literals;

template <typename F>
bool waitFor(F&& condition, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

TEST(AudioOutput, NullAudioRunsTheSimulatedOutputWithItsTexts) {
    AudioEngine engine;
    AudioOutput out;
    std::string error;
    ASSERT_TRUE(out.initContext(error, true));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(out.devices.empty());
    ASSERT_TRUE(out.open(engine, AudioConfig{}));
    EXPECT_TRUE(out.outputOpen);
    EXPECT_TRUE(out.simulated);
    EXPECT_EQ(out.deviceName, "Sin salida (modo simulado)");
    EXPECT_EQ(out.backendName, "Simulado");
    EXPECT_EQ(out.note, "No hay salida de audio. Funcionando en modo simulado (sin sonido).");
    EXPECT_GT(out.sampleRate, 0u);
    EXPECT_EQ(engine.sampleRate, double(out.sampleRate));
    // The null back-end's own clock keeps the engine running and draining commands.
    auto t = makeSineTrack(3.0);
    ASSERT_TRUE(engine.commands.push(loadCommand(0, t, 5)));
    ASSERT_TRUE(engine.commands.push(command(CmdPlay, 0)));
    EXPECT_TRUE(waitFor([&] { return engine.status[0].loadSeqAck.load() == 5u; }));
    EXPECT_TRUE(waitFor([&] { return engine.status[0].position.load() > 2000.0; }));
    EXPECT_TRUE(waitFor([&] { return engine.framesRendered.load() > 4800u; }));
    out.close();
    EXPECT_FALSE(out.outputOpen);
    EXPECT_FALSE(out.deviceLost());  // closing is no loss
}

TEST(AudioOutput, PeriodAndRateRequestsAreClamped) {
    struct Case { int periodMs; int rate; uint32_t expectFrames; uint32_t expectRate; };
    const std::vector<Case> cases = {
        {1, 48000, 96, 48000},      // 2 ms
        {500, 48000, 4800, 48000},  // 100 ms
        {10, 44100, 441, 44100},
    };
    for (const Case& c : cases) {
        AudioEngine engine;
        AudioOutput out;
        std::string error;
        ASSERT_TRUE(out.initContext(error, true));
        AudioConfig cfg;
        cfg.periodMs = c.periodMs;
        cfg.sampleRate = c.rate;
        ASSERT_TRUE(out.open(engine, cfg));
        EXPECT_EQ(out.sampleRate, c.expectRate);
        EXPECT_EQ(out.periodFrames, c.expectFrames) << c.periodMs;
    }
    AudioEngine engine;
    AudioOutput out;
    std::string error;
    ASSERT_TRUE(out.initContext(error, true));
    AudioConfig cfg;
    cfg.sampleRate = -1;  // the device's own rate
    ASSERT_TRUE(out.open(engine, cfg));
    EXPECT_GT(out.sampleRate, 0u);
}

TEST(AudioOutput, ChannelRequestsAndRouting) {
    struct Case { int outMode, hwMode, hpRouting, spk, hp; uint32_t channels; int mode; };
    const std::vector<Case> cases = {
        {0, 0, 1, 0, 1, 2, 0},  // speakers only
        {1, 0, 1, 0, 1, 4, 1},  // speakers + headphones on one device
        {1, 0, 1, 0, 3, 8, 1},  // headphones on 7-8
        {1, 0, 1, 4, 5, 4, 1},  // mono pairs count as 0
        {1, 2, 1, 0, 1, 2, 3},  // Y splitter
        {1, 0, 3, 0, 1, 4, 1},  // the simulated output drops the split routing
        {2, 0, 1, 0, 1, 4, 4},  // decks separated on the same device
    };
    for (const Case& c : cases) {
        AudioEngine engine;
        AudioOutput out;
        std::string error;
        ASSERT_TRUE(out.initContext(error, true));
        AudioConfig cfg;
        cfg.audioOutMode = c.outMode;
        cfg.audioHwMode = c.hwMode;
        cfg.hpRouting = c.hpRouting;
        cfg.audioSpkChan = c.spk;
        cfg.audioHpChan = c.hp;
        ASSERT_TRUE(out.open(engine, cfg));
        EXPECT_EQ(out.renderChannels, c.channels) << c.outMode << "/" << c.hp;
        EXPECT_EQ(out.outputMode, c.mode);
        EXPECT_EQ(engine.outputMode.load(), c.mode);
        EXPECT_EQ(engine.speakerPair.load(), c.spk);
        EXPECT_EQ(engine.headphonePair.load(), c.hp);
    }
}

// The "real" context on the null back-end lists one device and opens it without hardware: the
// fallbacks of a real system can be driven without a sound card.
TEST(AudioOutput, MissingNamedDeviceFallsBackToTheDefault) {
    AudioEngine engine;
    AudioOutput out;
    std::string error;
    ASSERT_TRUE(out.initContext(error, false, true));
    ASSERT_FALSE(out.devices.empty());
    AudioConfig cfg;
    cfg.device = "Tarjeta USB";
    ASSERT_TRUE(out.open(engine, cfg));
    EXPECT_FALSE(out.simulated);
    EXPECT_EQ(out.note,
              "El dispositivo \"Tarjeta USB\" no está conectado. Se usa el dispositivo predeterminado.");
    // Opening the listed device by its name works without a note.
    cfg.device = out.devices[0].name;
    ASSERT_TRUE(out.open(engine, cfg));
    EXPECT_EQ(out.note, "");
    EXPECT_EQ(out.deviceName, out.devices[0].name);
}

TEST(AudioOutput, HeadphonesOnAMissingSecondDeviceUseTheMainDevice) {
    AudioEngine engine;
    AudioOutput out;
    std::string error;
    ASSERT_TRUE(out.initContext(error, false, true));
    AudioConfig cfg;
    cfg.audioOutMode = 1;
    cfg.hpDevice = "Auriculares USB";
    ASSERT_TRUE(out.open(engine, cfg));
    EXPECT_EQ(out.outputMode, 1);
    EXPECT_EQ(engine.outputMode.load(), 1);
    EXPECT_EQ(out.note, "");
    EXPECT_EQ(out.headphoneDeviceName, "");
}

TEST(AudioOutput, ADeviceThatStopsByItselfIsReportedLost) {
    AudioEngine engine;
    AudioOutput out;
    std::string error;
    ASSERT_TRUE(out.initContext(error, true));
    ASSERT_TRUE(out.open(engine, AudioConfig{}));
    EXPECT_FALSE(out.deviceLost());
    out.stopDeviceForTest();
    EXPECT_TRUE(waitFor([&] { return out.deviceLost(); }));
    // Reopening settles the loss.
    ASSERT_TRUE(out.open(engine, AudioConfig{}));
    EXPECT_FALSE(out.deviceLost());
}

TEST(AudioOutput, HeadphoneRingIsTrimmedAndFedInChannels) {
    struct Case { uint64_t queued; uint64_t left; };
    for (const Case& c : {Case{2881, 960 - 4}, Case{2880, 2880 - 4}}) {
        AudioRing ring(kCueRingFloats);
        std::vector<float> data(size_t(c.queued) * 2, 0.25f);
        ASSERT_TRUE(ring.write(data.data(), data.size()));
        float out[4 * 2];
        feedHeadphoneDevice(ring, 480, out, 4, 2);
        EXPECT_EQ((ring.writeIndex.load() - ring.readIndex.load()) / 2, c.left) << c.queued;
    }
    // Channel layouts, and silence once the ring runs dry.
    AudioRing ring(kCueRingFloats);
    const float pair[4] = {0.1f, 0.3f, 0.5f, 0.7f};
    ASSERT_TRUE(ring.write(pair, 4));
    float six[3 * 6];
    feedHeadphoneDevice(ring, 480, six, 3, 6);
    const float expect6[18] = {0.1f, 0.3f, 0.1f, 0.3f, 0, 0, 0.5f, 0.7f, 0.5f, 0.7f, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(six[i], expect6[i]) << i;
    ASSERT_TRUE(ring.write(pair, 4));
    float mono[2];
    feedHeadphoneDevice(ring, 480, mono, 2, 1);
    EXPECT_FLOAT_EQ(mono[0], 0.2f);
    EXPECT_FLOAT_EQ(mono[1], 0.6f);
    ASSERT_TRUE(ring.write(pair, 4));
    float three[6];
    feedHeadphoneDevice(ring, 480, three, 2, 3);
    const float expect3[6] = {0.1f, 0.3f, 0, 0.5f, 0.7f, 0};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(three[i], expect3[i]) << i;
}

} // namespace
} // namespace zol

namespace zol {
namespace {

// Whatever this machine has (a sound card, a sound server, or nothing at all), opening ends with
// a running output: a real device, or the silent simulated one with the reason in the note.
TEST(AudioOutput, TheRealSystemAlwaysEndsWithARunningOutput) {
    AudioEngine engine;
    AudioOutput out;
    std::string error;
    ASSERT_TRUE(out.initContext(error, false));
    ASSERT_TRUE(out.open(engine, AudioConfig{}));
    EXPECT_TRUE(out.outputOpen);
    if (out.simulated) {
        EXPECT_EQ(out.deviceName, "Sin salida (modo simulado)");
        const std::string suffix = " Funcionando en modo simulado (sin sonido).";
        ASSERT_GE(out.note.size(), suffix.size());
        EXPECT_EQ(out.note.substr(out.note.size() - suffix.size()), suffix);
    }
    std::printf("backend %s, device %s, note \"%s\"\n", out.backendName.c_str(),
                out.deviceName.c_str(), out.note.c_str());
}

} // namespace
} // namespace zol
