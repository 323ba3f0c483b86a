// Audio output devices on the null back-end: the simulated mode's texts, the named → default
// fallback, channel requests, the lost-device flag, and the headphone ring feed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_output.h"
#include "audio/callback_watch.h"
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

// Headphones set to a second device that is not there: the speakers keep what they carry (the
// master; deck A when the decks are separated) and never the headphone mix, the headphones stay
// silent, the note names the missing device and the output waits for it.
TEST(AudioOutput, HeadphonesOnAMissingSecondDeviceNeverReachTheSpeakers) {
    struct Case { const char* what; int outMode, hwMode, hpRouting; int mode; std::string missing; };
    const std::vector<Case> cases = {
        {"speakers and headphones", 1, 0, 1, 0, "Auriculares USB"},
        {"speakers and headphones, routing 2", 1, 0, 2, 0, "Auriculares USB"},
        {"decks separated", 2, 0, 1, 4, "Auriculares USB"},
        {"Y splitter needs no second device", 1, 2, 1, 3, ""},
        {"split routing needs no second device", 1, 0, 3, 3, ""},
        {"speakers only", 0, 0, 1, 0, ""},
    };
    for (const Case& c : cases) {
        AudioEngine engine;
        AudioOutput out;
        std::string error;
        ASSERT_TRUE(out.initContext(error, false, true));
        AudioConfig cfg;
        cfg.audioOutMode = c.outMode;
        cfg.audioHwMode = c.hwMode;
        cfg.hpRouting = c.hpRouting;
        cfg.hpDevice = "Auriculares USB";
        ASSERT_TRUE(out.open(engine, cfg)) << c.what;
        EXPECT_EQ(out.outputMode, c.mode) << c.what;
        EXPECT_EQ(engine.outputMode.load(), c.mode) << c.what;
        EXPECT_EQ(out.headphoneDeviceName, "") << c.what;
        EXPECT_EQ(out.missingHeadphoneDevice, c.missing) << c.what;
        EXPECT_EQ(out.note, c.missing.empty() ? std::string()
                                              : "Los auriculares (\"Auriculares USB\") no están "
                                                "conectados: no suenan hasta que vuelvan.")
            << c.what;
        // Still not listed: looking for it again leaves everything as it is.
        EXPECT_FALSE(out.reopenHeadphones(engine)) << c.what;
        EXPECT_EQ(engine.outputMode.load(), c.mode) << c.what;
        EXPECT_FALSE(out.headphonesLost()) << c.what;
    }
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

// A stream the sound server dropped sends no stop notification: its callbacks just stop coming.
TEST(AudioOutput, CallbacksThatStopComingCountAsALostDevice) {
    using S = StalledDevice;
    struct Step { uint64_t main; uint64_t cue; double now; StalledDevice stalled; };
    struct Case { const char* what; bool cueRunning; std::vector<Step> steps; };
    const double limit = AudioOutput::kStalledDeviceSeconds;  // 1.5 s
    const std::vector<Case> cases = {
        {"moving callbacks never stall", false, {{1, 0, 0.0, S::None}, {2, 0, 5.0, S::None}, {3, 0, 10.0, S::None}}},
        {"the first look only starts the watch", false, {{7, 0, 100.0, S::None}}},
        {"a frozen main device stalls past the limit", false,
         {{4, 0, 0.0, S::None}, {4, 0, limit, S::None}, {4, 0, limit + 0.01, S::Main}}},
        {"a frozen headphone device stalls alone while the main one runs", true,
         {{1, 9, 0.0, S::None}, {2, 9, 1.0, S::None}, {3, 9, 1.6, S::Headphones}}},
        {"both frozen (the server went away) is the main device's loss", true,
         {{1, 9, 0.0, S::None}, {1, 9, 1.0, S::None}, {1, 9, 1.6, S::Main}}},
        {"a headphone count that moves keeps the watch", true,
         {{1, 1, 0.0, S::None}, {2, 2, 1.4, S::None}, {3, 3, 2.8, S::None}}},
        {"without a headphone device its count does not matter", false,
         {{1, 5, 0.0, S::None}, {2, 5, 1.4, S::None}, {3, 5, 2.8, S::None}}},
        {"progress after a pause restarts the limit", false,
         {{1, 0, 0.0, S::None}, {1, 0, 1.0, S::None}, {2, 0, 1.2, S::None}, {2, 0, 2.6, S::None},
          {2, 0, 2.8, S::Main}}},
        {"headphone progress after a pause restarts its limit", true,
         {{1, 1, 0.0, S::None}, {2, 1, 1.0, S::None}, {3, 2, 1.2, S::None}, {4, 2, 2.6, S::None},
          {5, 2, 2.8, S::Headphones}}},
    };
    for (const Case& c : cases) {
        CallbackWatch w;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(stalledDevice(w, s.main, s.cue, c.cueRunning, s.now, limit), s.stalled) << c.what << ", step " << i;
        }
    }
}

TEST(AudioOutput, ARunningDeviceIsNotTakenForStalledAndAClosedOneIsNotWatched) {
    AudioEngine engine;
    AudioOutput out;
    std::string error;
    ASSERT_TRUE(out.initContext(error, false, true));
    ASSERT_TRUE(out.open(engine, AudioConfig{}));
    // Each look comes after the device began a callback since the look before: far apart on the
    // watch's clock, and still no loss. (A callback may be running at a look: the second
    // rendering seen after it belongs to a callback begun later.)
    double t = 1000.0;
    out.watchCallbacks(t);
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 2; ++k) {
            const uint64_t before = engine.framesRendered.load();
            ASSERT_TRUE(waitFor([&] { return engine.framesRendered.load() > before; }));
        }
        t += 10.0;
        out.watchCallbacks(t);
        EXPECT_FALSE(out.deviceLost()) << i;
    }
    // A closed output has no callbacks to wait for.
    out.close();
    out.watchCallbacks(t + 100.0);
    out.watchCallbacks(t + 200.0);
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
