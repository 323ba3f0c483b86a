// Deck player rendering: de-click crossfades, fades, end of track, reverse, spin-back, slip,
// key lock, and the guards against non-finite input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/deck/deck_player.h"
#include "engine_test_util.h"

namespace zol {
namespace {

using namespace enginetest;

constexpr double kRate = 44100.0;
// A 440 Hz sine of amplitude 0.5 moves at most 0.5·2π·440/44100 ≈ 0.0313 per frame. A click at a
// jump would move up to 1.0; the de-click crossfade adds at most about 1/192 of the difference.
constexpr float kStepBound = 0.05f;

struct Deck {
    DeckPlayer p;
    DeckControls c;
    DeckStatus s;
    TrackPtr t;
    std::vector<float> left, right;  // everything rendered so far
    explicit Deck(TrackPtr track, double engineRate = kRate) : t(std::move(track)) {
        p.prepare(engineRate);
        c.bpm = 120.0;
        c.quantize = false;
        p.handleCommand(loadCommand(0, t, 1), c, s);
    }
    void cmd(uint8_t code, double value = 0.0, int32_t arg = 0) {
        p.handleCommand(command(code, 0, value, arg), c, s);
    }
    void render(int frames, int block = 256) {
        float l[256], r[256];
        while (frames > 0) {
            const int n = std::min(frames, block);
            p.render(l, r, n, c, s);
            left.insert(left.end(), l, l + n);
            right.insert(right.end(), r, r + n);
            frames -= n;
        }
    }
    float maxStep(size_t from, size_t to) const {
        float m = 0.0f;
        for (size_t i = std::max<size_t>(from, 1); i < std::min(to, left.size()); ++i) {
            m = std::max(m, std::fabs(left[i] - left[i - 1]));
            m = std::max(m, std::fabs(right[i] - right[i - 1]));
        }
        return m;
    }
    float maxAbs(size_t from, size_t to) const {
        float m = 0.0f;
        for (size_t i = from; i < std::min(to, left.size()); ++i) m = std::max(m, std::fabs(left[i]));
        return m;
    }
};

TEST(DeckRender, StartFadesInOver4ms) {
    Deck d(makeSineTrack(5.0));
    d.cmd(CmdSeek, 1000.25);
    d.cmd(CmdPlay);
    d.render(1024);
    const double fadeFrames = 0.004 * kRate;
    for (size_t i = 0; i < 300; ++i)
        EXPECT_LE(std::fabs(d.left[i]), 0.5f * float(double(i + 1) / fadeFrames) + 1e-4f) << i;
    EXPECT_NEAR(d.maxAbs(300, 1024), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(d.p.playGain, 1.0f);
}

TEST(DeckRender, DeclickBoundAtSeeksLoopWrapsAndStops) {
    Deck d(makeSineTrack(10.0));
    d.cmd(CmdPlay);
    d.render(44100);
    EXPECT_LE(d.maxStep(1000, 44100), kStepBound);
    // Seeks to places of opposite phase, in the middle of blocks.
    for (int k = 0; k < 6; ++k) {
        d.render(100);
        d.cmd(CmdSeek, 100000.0 + 7777.7 * k + 50.1);
        const size_t at = d.left.size();
        d.render(2000);
        EXPECT_LE(d.maxStep(at - 2, at + 2000), kStepBound) << "seek " << k;
        EXPECT_GT(d.maxAbs(at + 400, at + 2000), 0.45f);  // the new place is playing
    }
    // A manual loop whose length is no whole number of periods wraps many times.
    d.cmd(CmdLoopIn);
    d.cmd(CmdMove, 0.2267);  // 4999.2 frames later; loop out takes the position
    d.cmd(CmdLoopOut);
    ASSERT_TRUE(d.p.loopActive);
    const uint32_t jumps = d.p.jumpCount;
    const size_t loopAt = d.left.size();
    d.render(44100);
    EXPECT_EQ(d.p.jumpCount, jumps);  // a wrap is no jump
    EXPECT_LE(d.maxStep(loopAt, loopAt + 44100), kStepBound);
    EXPECT_GE(d.p.position, d.p.loopStart);
    EXPECT_LT(d.p.position, d.p.loopEnd);
    // Stop: the old sound fades over 192 frames and the deck stands still.
    d.cmd(CmdLoopOff);
    d.cmd(CmdPause);
    const double stoppedAt = d.p.position;
    const size_t stopAt = d.left.size();
    d.render(1000);
    EXPECT_LE(d.maxStep(stopAt - 2, stopAt + 1000), kStepBound);
    // The tail ends after 192 frames; what is left is the EQ crossover ringing out.
    EXPECT_LT(d.maxAbs(stopAt + 192 + 600, stopAt + 1000), 1e-3f);
    EXPECT_DOUBLE_EQ(d.p.position, stoppedAt);
}

TEST(DeckRender, EndOfTrackStopsAndReverseHoldsAtZero) {
    Deck d(makeSineTrack(1.0));
    const double f = double(d.t->frameCount);
    d.cmd(CmdSeek, f - 1000);
    d.cmd(CmdPlay);
    d.render(2048);
    EXPECT_DOUBLE_EQ(d.p.position, f);
    EXPECT_FALSE(d.p.playing);
    EXPECT_TRUE(d.s.endReached.load());
    EXPECT_DOUBLE_EQ(d.s.position.load(), f);
    d.cmd(CmdPlay);  // at the end: back to the cue point
    EXPECT_DOUBLE_EQ(d.p.position, 0.0);
    d.cmd(CmdSeek, 1000);
    EXPECT_FALSE(d.s.endReached.load());
    d.c.reverse = true;
    d.render(4096);
    EXPECT_DOUBLE_EQ(d.p.position, 0.0);
    EXPECT_TRUE(d.p.playing);
}

TEST(DeckRender, SpinBackRunsBackwardsFromFourTimesSpeedThenStops) {
    Deck d(makeSineTrack(10.0));
    d.cmd(CmdSeek, 5 * kRate);
    d.cmd(CmdPlay);
    d.render(256);
    const double before = d.p.position;
    d.cmd(CmdSpinBack, 1.0);
    d.render(int(kRate) - 100);
    EXPECT_TRUE(d.p.playing);
    EXPECT_EQ(d.p.brakeMode, 1);
    d.render(200);
    EXPECT_FALSE(d.p.playing);
    EXPECT_EQ(d.p.brakeMode, 0);
    // ∫ 4·(1 − τ) dτ over one second: two seconds of track backwards.
    EXPECT_NEAR(before - d.p.position, 2.0 * kRate, 0.01 * kRate);
}

TEST(DeckRender, BrakeWithSlipResumesWhereTheTrackWouldBe) {
    Deck d(makeSineTrack(10.0));
    d.c.slip = true;
    d.cmd(CmdSeek, kRate);
    d.cmd(CmdPlay);
    d.render(256);
    const double start = d.p.position;
    d.cmd(CmdBrake, 0.5);
    d.render(int(kRate));  // the brake ends after half a second; slip returns
    EXPECT_TRUE(d.p.playing);
    EXPECT_EQ(d.p.brakeMode, 0);
    EXPECT_NEAR(d.p.position, start + kRate, 300.0);
}

TEST(DeckRender, SlipScratchReturnsToWhereTheTrackWouldBe) {
    Deck d(makeSineTrack(10.0));
    d.c.slip = true;
    d.cmd(CmdSeek, kRate);
    d.cmd(CmdPlay);
    d.render(256 * 10);
    const double start = d.p.position;
    d.c.scratchRate = 0.0f;  // the platter held still
    d.c.jogTouched = true;
    d.render(256 * 40);
    EXPECT_TRUE(d.p.slipActive);
    EXPECT_LT(d.p.position, start + 256 * 5);
    EXPECT_TRUE(d.s.ghostShown.load());
    d.c.jogTouched = false;
    d.render(256);
    EXPECT_FALSE(d.p.slipActive);
    EXPECT_TRUE(d.p.playing);
    EXPECT_NEAR(d.p.position, start + 256 * 41, 2.0);
}

double zeroCrossingHz(const std::vector<float>& x, size_t from, size_t to, double rate) {
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * rate / double(last - first);
}

TEST(DeckRender, KeyLockKeepsThePitchAndSwitchesWithoutClicks) {
    Deck d(makeSineTrack(20.0));
    d.c.pitch = 0.08f;
    d.cmd(CmdPlay);
    d.render(22050);
    EXPECT_NEAR(zeroCrossingHz(d.left, 4410, 22050, kRate), 440.0 * 1.08, 2.0);
    const size_t on = d.left.size();
    d.c.keyLock = true;
    d.render(44100);
    EXPECT_TRUE(d.p.keyLockEngaged);
    EXPECT_NEAR(zeroCrossingHz(d.left, on + 22050, on + 44100, kRate), 440.0, 440.0 * 0.005);
    const double pos = d.p.position;
    d.render(4410);
    EXPECT_NEAR(d.p.position - pos, 4410 * 1.08, 2.0);  // the tempo still changed
    EXPECT_LE(d.maxStep(on - 2, on + 2048), 0.12f);
    const size_t off = d.left.size();
    d.c.keyLock = false;
    d.render(4410);
    EXPECT_FALSE(d.p.keyLockEngaged);
    EXPECT_LE(d.maxStep(off - 2, off + 2048), 0.12f);
    // A shift of 0.01 semitone or less does not engage the stretcher.
    d.c.keyShift = 0.01f;
    d.render(2048);
    EXPECT_FALSE(d.p.keyLockEngaged);
    d.c.keyShift = 0.5f;
    d.render(2048);
    EXPECT_TRUE(d.p.keyLockEngaged);
}

TEST(DeckRender, KeyLockAndKeyShiftGiveTheNoteAsked) {
    struct Case {
        bool keyLock;
        float pitch, shift;
        double hz;
    };
    const Case cases[] = {
        {true, 0.08f, 0.0f, 440.0},
        {true, -0.10f, 12.0f, 880.0},  // beyond an octave of stretch: not cut short
        {false, 0.0f, 12.0f, 880.0},
        {true, 0.0f, -12.0f, 220.0},
        {true, 0.16f, 3.0f, 440.0 * std::pow(2.0, 3.0 / 12.0)},
        {false, 0.06f, -2.0f, 440.0 * 1.06 * std::pow(2.0, -2.0 / 12.0)},
    };
    for (const Case& k : cases) {
        Deck d(makeSineTrack(10.0));
        d.c.keyLock = k.keyLock;
        d.c.pitch = k.pitch;
        d.c.keyShift = k.shift;
        d.cmd(CmdPlay);
        d.render(44100);
        EXPECT_TRUE(d.p.keyLockEngaged);
        EXPECT_NEAR(zeroCrossingHz(d.left, 22050, 44100, kRate), k.hz, k.hz * 0.005)
            << k.keyLock << " " << k.pitch << " " << k.shift;
        // The tempo is the pitch fader's whatever the key.
        const double pos = d.p.position;
        d.render(4410);
        EXPECT_NEAR(d.p.position - pos, 4410 * (1.0 + k.pitch), 2.0) << k.shift;
    }
}

// A track at another rate than the engine's: the deck resamples it and the key lock still keeps
// the track's note at any tempo.
TEST(DeckRender, KeyLockKeepsThePitchOfATrackAtAnotherRate) {
    struct Case {
        uint32_t trackRate;
        double engineRate;
        float pitch;
    };
    const Case cases[] = {{44100, 48000.0, 0.06f}, {44100, 48000.0, -0.08f}, {48000, 44100.0, 0.06f},
                          {44100, 96000.0, 0.06f}};
    for (const Case& k : cases) {
        Deck d(makeSineTrack(10.0, k.trackRate), k.engineRate);
        d.c.keyLock = true;
        d.c.pitch = k.pitch;
        d.cmd(CmdPlay);
        const int second = int(k.engineRate);
        d.render(second);
        EXPECT_TRUE(d.p.keyLockEngaged);
        EXPECT_NEAR(zeroCrossingHz(d.left, size_t(second / 2), size_t(second), k.engineRate), 440.0,
                    440.0 * 0.005)
            << k.trackRate << " " << k.engineRate << " " << k.pitch;
        const double pos = d.p.position;
        d.render(second / 10);
        EXPECT_NEAR(d.p.position - pos, (second / 10) * (1.0 + k.pitch) * k.trackRate / k.engineRate, 2.0)
            << k.trackRate << " " << k.engineRate;
    }
}

TEST(DeckRender, AJumpWithKeyLockIsDeclickedAndLandsInTime) {
    for (int block : {64, 256}) {
        Deck d(makeSineTrack(20.0));
        d.c.pitch = 0.08f;
        d.c.keyLock = true;
        d.cmd(CmdPlay);
        d.render(22050, block);
        ASSERT_TRUE(d.p.keyLockEngaged);
        const size_t at = d.left.size();
        const double target = 7.0 * kRate + 123.0;
        d.cmd(CmdSeek, target);
        // The re-seed runs while the deck plays direct from the new place, then takes over.
        d.render(8192, block);
        EXPECT_TRUE(d.p.keyLockEngaged) << block;
        EXPECT_LE(d.maxStep(at - 2, d.left.size()), kStepBound) << block;
        // The position runs on from the target at the deck's speed, re-seed or not.
        EXPECT_NEAR(d.p.position - target, 8192 * 1.08, 3.0) << block;
        EXPECT_NEAR(zeroCrossingHz(d.left, at + 4096, at + 8192, kRate), 440.0, 440.0 * 0.01) << block;
    }
}

TEST(DeckRender, NonFiniteControlsNeverReachTheOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Deck d(makeSineTrack(5.0));
    d.cmd(CmdPlay);
    d.render(2048);
    d.c.pitch = nan;
    d.c.bend = inf;
    d.c.gainDb = nan;
    d.c.keyShift = nan;
    d.c.fxType = 16;
    d.c.fxOn = true;
    d.c.fxAmount = nan;
    d.c.fxBeats = -inf;
    d.c.filter = nan;
    d.c.eqLow = nan;
    d.c.eqMid = inf;
    d.c.eqHigh = -inf;
    const double pos = d.p.position;
    d.render(4096);
    for (size_t i = 2048; i < d.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(d.left[i])) << i;
        ASSERT_TRUE(std::isfinite(d.right[i])) << i;
    }
    EXPECT_NEAR(d.p.position - pos, 4096.0, 1.0);  // NaN pitch plays at the normal speed
    EXPECT_GT(d.maxAbs(4096, 6144), 0.1f);
    EXPECT_EQ(d.p.faultCount, 0u);
}

TEST(DeckRender, DamagedSamplesMuteOneBlockAndNothingSticks) {
    auto t = makeSineTrack(5.0);
    for (size_t i = 20000; i < 20010; ++i) t->samples[i] = std::numeric_limits<float>::quiet_NaN();
    Deck d(t);
    d.c.fxType = 16;  // chorus keeps memories that a NaN would poison
    d.c.fxOn = true;
    d.cmd(CmdPlay);
    d.render(30000);
    for (float v : d.left) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GE(d.p.faultCount, 1u);
    EXPECT_GT(d.maxAbs(20000, 30000), 0.1f);  // sound came back after the damage
}

TEST(DeckRender, EmptyDeckIsSilentAndPublishesUnloaded) {
    DeckPlayer p;
    p.prepare(kRate);
    DeckControls c;
    DeckStatus s;
    float l[256], r[256];
    p.render(l, r, 256, c, s);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(l[i], 0.0f);
    EXPECT_FALSE(s.loaded.load());
}

// Every deck effect is heard in what the deck renders: with the deck's FX button on at full
// amount the sound differs from the same stretch played with it off, and with it off the deck
// plays its track unchanged.
TEST(DeckRender, EveryDeckEffectIsHeardOnlyWhenItsButtonIsOn) {
    // A chord with a click on every beat (120 BPM), so that filters, delays, gates and
    // modulations all have something to change.
    const TrackPtr track = makeTrack(uint64_t(6.0 * kRate), uint32_t(kRate), [](uint64_t i, int ch) {
        const double t = double(i) / kRate, beat = std::fmod(t, 0.5);
        double v = 0.0;
        for (double hz : {110.0, 277.2, 659.3, 2637.0}) v += 0.12 * std::sin(2.0 * M_PI * hz * t + ch);
        return float(v + 0.4 * std::exp(-beat * 60.0) * std::sin(2.0 * M_PI * 70.0 * beat));
    });
    const auto play = [&](int type, bool on) {
        Deck d(track);
        d.c.fxType = type;
        d.c.fxOn = on;
        d.c.fxAmount = 1.0f;
        d.c.fxBeats = 0.5f;
        d.cmd(CmdPlay);
        d.render(int(4.0 * kRate));
        return d.left;
    };
    const std::vector<float> plain = play(0, false);
    double power = 0.0;
    for (size_t i = size_t(kRate); i < plain.size(); ++i) power += double(plain[i]) * plain[i];
    for (int type = 1; type <= DeckFxLastType; ++type) {
        SCOPED_TRACE(type);
        const std::vector<float> off = play(type, false), on = play(type, true);
        ASSERT_EQ(off.size(), plain.size());
        double offDiff = 0.0, onDiff = 0.0;
        for (size_t i = size_t(kRate); i < plain.size(); ++i) {  // after the first second
            offDiff += std::pow(double(off[i]) - plain[i], 2.0);
            onDiff += std::pow(double(on[i]) - plain[i], 2.0);
        }
        EXPECT_LT(offDiff, 1e-6 * power);  // off: the track as it is
        EXPECT_GT(onDiff, 1e-3 * power);   // on: a change a listener hears (above -30 dB)
    }
}

} // namespace
} // namespace zol
