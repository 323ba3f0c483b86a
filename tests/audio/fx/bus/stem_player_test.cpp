// The engine's stem player: solo and mute rules, gain limit, rate conversion, fades, seeking past
// the end, and the command path through the real engine.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "analysis/track.h"
#include "audio/audio_engine.h"
#include "tests/audio/engine_test_util.h"

namespace zol {
namespace {

using enginetest::makeDcTrack;
using enginetest::makeTrack;

// A stem player with its own control fields, rendered block by block at 48 kHz.
struct StemRig {
    // The fields start with unity gain on the six stems listed, nothing muted or soloed, and full
    // volume, so a test sets only what it examines. Arrays of atomics cannot be copied, so the
    // fields handed to render refer to these members, and values stored between blocks are seen by
    // the next one.
    std::array<std::atomic<float>, kMaxStems> gain{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::atomic<bool>, kMaxStems> mute{};
    std::array<std::atomic<bool>, kMaxStems> solo{};
    std::atomic<float> volume{1.0f};
    std::atomic<double> position{0.0};
    std::atomic<bool> playing{false};
    std::array<std::atomic<float>, kMaxStems> level{};
    std::unique_ptr<StemPlayback> player = std::make_unique<StemPlayback>();
    // The attach command carries the address of this member, and the set itself holds raw track
    // pointers. The set and the shared pointers in tracks therefore both stay in the rig while
    // blocks are rendered.
    StemSet set;
    std::vector<TrackPtr> tracks;

    // Pass at most kMaxStems tracks, because the loop writes set.stems without a bounds check.
    void attach(std::vector<TrackPtr> stems) {
        tracks = std::move(stems);
        set = StemSet{};
        for (size_t i = 0; i < tracks.size(); ++i) set.stems[i] = tracks[i].get();
        set.count = int32_t(tracks.size());
        AudioCommand c;
        c.code = CmdStemAttach;
        c.stemSet = &set;
        player->command(c);
    }
    // Calls the player directly on the test's thread, with no command ring between, so the effect
    // is in place before the next block.
    void send(uint8_t code, double value = 0.0) {
        AudioCommand c;
        c.code = code;
        c.value = value;
        player->command(c);
    }
    // The default 256 frames last 5.33 ms at 48 kHz, longer than the 192-frame play fade, so one
    // block completes a fade.
    void block(int n = 256) {
        StemPlayerFields f{gain, mute, solo, volume, position, playing, level};
        player->render(n, 48000.0, f);
    }
    // Reading also clears each level, so the next call reports only the blocks rendered in
    // between.
    std::array<float, kMaxStems> takeLevels() {
        std::array<float, kMaxStems> out{};
        for (int i = 0; i < kMaxStems; ++i) out[size_t(i)] = level[size_t(i)].exchange(0.0f);
        return out;
    }
};

// A stem is expected to sound when it is not muted and either no stem is soloed or it is soloed
// itself.
struct SoloCase {
    std::array<bool, 3> mute;
    std::array<bool, 3> solo;
    std::array<bool, 3> sounds;
};

TEST(StemPlayer, SoloAndMuteDecideWhichStemsSound) {
    const SoloCase cases[] = {
        {{false, false, false}, {false, false, false}, {true, true, true}},
        {{false, true, false}, {false, false, false}, {true, false, true}},
        {{false, false, false}, {false, true, false}, {false, true, false}},  // solo wins over the rest
        {{true, true, true}, {false, true, false}, {false, false, false}},    // a muted solo stays silent
        {{true, false, false}, {true, false, true}, {false, false, true}},
    };
    for (const SoloCase& c : cases) {
        // A fresh player for each case starts its gains from zero, so no level is left over from
        // the previous row.
        StemRig rig;
        rig.attach({makeDcTrack(1.0, 48000, 0.1f, 0.1f), makeDcTrack(1.0, 48000, 0.2f, 0.2f),
                    makeDcTrack(1.0, 48000, 0.4f, 0.4f)});
        for (int i = 0; i < 3; ++i) {
            rig.mute[size_t(i)] = c.mute[size_t(i)];
            rig.solo[size_t(i)] = c.solo[size_t(i)];
        }
        rig.send(CmdStemPlay);
        // The gains and the play fade rise during the first block; the second plays at the full
        // values compared below.
        rig.block();
        rig.block();
        const auto levels = rig.takeLevels();
        const float dc[3] = {0.1f, 0.2f, 0.4f};
        for (int i = 0; i < 3; ++i) {
            // The silent stems are compared with exactly 0, so not even a trace during the first
            // block's ramp would pass.
            if (c.sounds[size_t(i)]) EXPECT_NEAR(levels[size_t(i)], dc[i], 1e-6f) << i;
            else EXPECT_EQ(levels[size_t(i)], 0.0f) << i;
        }
    }
}

TEST(StemPlayer, GainIsLimitedToOneAndAHalf) {
    StemRig rig;
    rig.attach({makeDcTrack(1.0, 48000, 0.1f, -0.1f)});
    rig.gain[0] = 2.0f;
    rig.send(CmdStemPlay);
    rig.block();
    rig.block();
    // The requested 2.0 acts as 1.5, and 0.1 × 1.5 = 0.15.
    EXPECT_NEAR(rig.takeLevels()[0], 0.15f, 1e-6f);
    // Output = sum × fade × volume²: at volume 0.5 the steady output is a quarter.
    rig.volume = 0.5f;
    rig.block();
    // 0.15 × 0.5² = 0.0375, already reached by frame 100 of the first block after the change.
    EXPECT_NEAR(rig.player->left[100], 0.15f * 0.25f, 1e-6f);
    EXPECT_NEAR(rig.player->right[100], -0.15f * 0.25f, 1e-6f);
}

TEST(StemPlayer, StemsAt44100OnA48000DeviceReadAtTheirOwnStep) {
    StemRig rig;
    // Sample value = frame index × 0.001: the output tells where it was read.
    rig.attach({makeTrack(20000, 44100, [](uint64_t i, int) { return float(double(i) * 0.001); })});
    rig.send(CmdStemPlay);
    rig.block();
    const double step = 44100.0 / 48000.0;
    EXPECT_DOUBLE_EQ(step, 0.91875);
    // One block advances 256 × 0.91875 = 235.2 source frames; the fraction must carry over into
    // the next block.
    EXPECT_NEAR(rig.position.load(), 256 * step, 1e-9);
    rig.block();  // gains and fade are steady now
    for (int k = 0; k < 256; k += 37) {
        // Block two starts at output frame 256, so k = 37 reads source position 293 × 0.91875 =
        // 269.19 and gives about 0.269.
        const double pos = (256 + k) * step;
        EXPECT_NEAR(rig.player->left[size_t(k)], pos * 0.001, 2e-5) << k;
    }
    for (int b = 0; b < 16; ++b) rig.block();
    // After 18 blocks the position is 4233.6, well inside the 20000-frame stem; the tight
    // tolerance would expose a rounding error growing from block to block.
    EXPECT_NEAR(rig.position.load(), 18 * 256 * step, 1e-7);
}

TEST(StemPlayer, PlayAndStopFadeOverFourMillisecondsAndStopKeepsThePosition) {
    StemRig rig;
    rig.attach({makeDcTrack(1.0, 48000, 0.5f, 0.5f)});
    rig.send(CmdStemPlay);
    rig.block();
    // Two ramps multiply on the first frame: the play fade has taken one of its 192 steps and the
    // stem's gain one of 256, giving about 0.00001.
    EXPECT_NEAR(rig.player->left[0], 0.5f * (1.0f / 192.0f) * (1.0f / 256.0f), 1e-7f);
    EXPECT_LT(rig.player->left[100], rig.player->left[191]);
    rig.block();
    EXPECT_FLOAT_EQ(rig.player->left[0], 0.5f);
    // Taken before the stop, because the block that renders the fade-out must not move the
    // reported position.
    const double at = rig.position.load();
    rig.send(CmdStemStop);
    rig.block();
    EXPECT_GT(rig.player->left[0], 0.49f);
    // The first faded frame is 0.5 × 191/192 = 0.497 and frame 190 still has 1/192 of the level.
    // Frame 191, where the fade arrives at zero, is left out of both checks.
    EXPECT_GT(rig.player->left[190], 0.0f);
    for (int k = 192; k < 256; ++k) EXPECT_EQ(rig.player->left[size_t(k)], 0.0f);
    EXPECT_DOUBLE_EQ(rig.position.load(), at);
    EXPECT_FALSE(rig.playing.load());
}

TEST(StemPlayer, AShorterStemFallsSilentAtItsOwnEnd) {
    StemRig rig;
    rig.attach({makeDcTrack(1.0, 48000, 0.1f, 0.1f), makeTrack(300, 48000, [](uint64_t, int) { return 0.2f; })});
    rig.send(CmdStemPlay);
    rig.block();
    rig.block();
    // The 300-frame stem ends 44 frames into the second block. Taking the levels here clears them,
    // so the checks below see the third block alone.
    EXPECT_GT(rig.takeLevels()[1], 0.0f);
    rig.block();
    const auto levels = rig.takeLevels();
    EXPECT_EQ(levels[1], 0.0f);
    EXPECT_NEAR(levels[0], 0.1f, 1e-6f);
}

TEST(StemPlayer, SeekingNegativeStartsAtZeroAndPastTheEndStopsAtOnce) {
    StemRig rig;
    rig.attach({makeDcTrack(0.5, 48000, 0.3f, 0.3f)});
    rig.send(CmdStemSeek, -500.0);
    rig.block();
    EXPECT_EQ(rig.position.load(), 0.0);
    rig.send(CmdStemSeek, std::nan(""));
    // Read from the player itself, since no block has run to publish a position after this seek.
    EXPECT_EQ(rig.player->position, 0.0);
    rig.send(CmdStemSeek, 30000.0);
    rig.send(CmdStemPlay);
    rig.block();
    EXPECT_FALSE(rig.playing.load());
    // Half a second is 24000 frames, so the seek to 30000 is reported as the end of the stem.
    EXPECT_EQ(rig.position.load(), 24000.0);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(rig.player->left[size_t(k)], 0.0f);
}

TEST(StemPlayer, EngineAttachesAcknowledgesAndPlaysSixStems) {
    auto e = std::make_unique<AudioEngine>();
    e->setSampleRate(48000.0);
    std::vector<TrackPtr> tracks;
    auto set = std::make_unique<StemSet>();
    for (int i = 0; i < kMaxStems; ++i) {
        // Each stem has its own left level, 0.01 to 0.06, so a swapped index shows; the right side
        // is silent.
        tracks.push_back(makeDcTrack(2.0, 44100, 0.01f * float(i + 1), 0.0f));
        set->stems[size_t(i)] = tracks.back().get();
    }
    set->count = kMaxStems;
    AudioCommand attach;
    attach.code = CmdStemAttach;
    attach.deck = 7;  // engine-wide code: the deck byte is not looked at
    attach.stemSet = set.get();
    attach.seq = 12;
    ASSERT_TRUE(e->commands.push(attach));
    ASSERT_TRUE(e->commands.push(enginetest::command(CmdStemPlay, 9)));
    // Set before the first render, so the sixth stem's gain never rises and its level stays
    // exactly 0.
    e->stemPlayerGain[5] = 0.0f;
    enginetest::renderFrames(*e, 4800, 2, 480);
    EXPECT_EQ(e->stemSetAck.load(), 12);
    EXPECT_TRUE(e->stemPlayerPlaying.load());
    // 4800 device frames are 0.1 s, which is 4410 frames of a 44.1 kHz stem.
    EXPECT_NEAR(e->stemPlayerPosition.load(), 4410.0, 1e-6);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(e->stemPlayerLevel[size_t(i)].exchange(0.0f), 0.01f * float(i + 1), 1e-6f);
    EXPECT_EQ(e->stemPlayerLevel[5].load(), 0.0f);
    // The five audible stems add up to 0.15 on the left; the low bound leaves room for gain on the
    // way to the master.
    EXPECT_GT(e->masterPeakL.exchange(0.0f), 0.05f);
    // An empty set stops the player and reports it.
    AudioCommand detach;
    // No stem set is assigned, yet the command still carries a sequence number that must be
    // acknowledged.
    detach.code = CmdStemAttach;
    detach.seq = 13;
    ASSERT_TRUE(e->commands.push(detach));
    enginetest::renderFrames(*e, 480, 2, 480);
    EXPECT_EQ(e->stemSetAck.load(), 13);
    EXPECT_FALSE(e->stemPlayerPlaying.load());
}

} // namespace
} // namespace zol
