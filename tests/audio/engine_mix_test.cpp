// The engine's process loop and master mix, offline: sub-blocks, crossfader laws, fader ramps,
// limiter ceiling, meters, recording tap, test tone, headphone mix and routing modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/audio_engine.h"
#include "engine_test_util.h"

namespace zol {
namespace {

using namespace enginetest;

TEST(EngineMix, CrossfaderCurveTable) {
    struct Case { float x; int32_t curve; float a, b; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {0.5f, CurveSmooth, 0.70710677f, 0.70710677f},
        {0.5f, CurveFull, 1.0f, 1.0f},
        {0.5f, CurveCut, 1.0f, 1.0f},
        {0.98f, CurveCut, 0.4f, 1.0f},
        {0.02f, CurveCut, 1.0f, 0.4f},
        {0.0f, CurveSmooth, 1.0f, 0.0f},
        {1.0f, CurveSmooth, 0.0f, 1.0f},
        {0.25f, CurveFull, 1.0f, 0.5f},
        {-3.0f, CurveFull, 1.0f, 0.0f},
        {7.0f, CurveFull, 0.0f, 1.0f},
        {nan, CurveSmooth, 1.0f, 0.0f},
        {0.5f, 99, 0.70710677f, 0.70710677f},
    };
    for (const Case& c : cases) {
        float a, b;
        crossfaderGains(c.x, c.curve, a, b);
        EXPECT_NEAR(a, c.a, 1e-5f) << c.x << " curve " << c.curve;
        EXPECT_NEAR(b, c.b, 1e-5f) << c.x << " curve " << c.curve;
    }
}

// Deck A plays a DC track into the master with every gain at 1 (crossfader full curve at the
// centre), so the output shows the gains directly.
struct DcSetup {
    AudioEngine e;
    TrackPtr a, b;
    DcSetup(float al = 0.2f, float ar = 0.1f, float bl = 0.05f, float br = 0.15f) {
        a = makeDcTrack(30.0, 48000, al, ar);
        b = makeDcTrack(30.0, 48000, bl, br);
        e.masterVolume = 1.0f;
        e.crossfaderCurve = CurveFull;
        e.crossfader = 0.5f;
        e.controls[0].fader = 1.0f;
        e.controls[1].fader = 0.0f;
        e.controls[1].pfl = true;
        e.headphoneVolume = 1.0f;
        e.headphoneMix = 0.0f;
        e.commands.push(loadCommand(0, a, 1));
        e.commands.push(loadCommand(1, b, 2));
        e.commands.push(command(CmdPlay, 0));
        e.commands.push(command(CmdPlay, 1));
    }
};

TEST(EngineMix, PeriodsRenderInSubBlocksOfAtMost256Frames) {
    DcSetup s(0.25f, 0.25f);
    s.e.controls[0].fader = 0.0f;
    renderFrames(s.e, 4800, 2);  // playing, faded out
    s.e.controls[0].fader = 1.0f;
    const uint64_t before = s.e.framesRendered.load();
    std::vector<float> out(600 * 2);
    s.e.process(out.data(), 600, 2);
    EXPECT_EQ(s.e.framesRendered.load() - before, 600u);
    // The fader ramps linearly over the first sub-block (256 frames, not the 600-frame period),
    // reaching 1 on its last frame; the output is the ramp delayed by the limiter's look-ahead.
    const int delay = s.e.masterLimiter.lookahead;
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(out[size_t(2 * (i + delay))], 0.25f * float(i + 1) / 256.0f, 1e-5f) << i;
    for (int i = 256; i + delay < 600; ++i) EXPECT_NEAR(out[size_t(2 * (i + delay))], 0.25f, 1e-6f) << i;
}

TEST(EngineMix, LimiterHoldsTheCeilingAndCountsHits) {
    AudioEngine e;
    auto sq = makeTrack(48000 * 4, 48000, [](uint64_t i, int) { return (i / 100) % 2 ? 1.0f : -1.0f; });
    e.controls[0].gainDb = 6.0f;  // twice full scale into the master
    e.masterVolume = 1.0f;
    e.crossfaderCurve = CurveFull;
    e.controls[0].fader = 1.0f;
    e.commands.push(loadCommand(0, sq, 1));
    e.commands.push(command(CmdPlay, 0));
    const auto out = renderFrames(e, 48000, 2);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, kMasterCeiling);
    EXPECT_GT(peak, 0.9f);
    EXPECT_GT(e.limiterHits.load(), 100);
    EXPECT_LT(e.limiterMinGain.load(), 0.891f);
    EXPECT_GE(e.preLimiterPeak.load(), 1.9f);
    EXPECT_LE(e.masterPeakL.load(), kMasterCeiling);
    EXPECT_GT(e.masterRmsL.load(), 0.4f);
}

TEST(EngineMix, LimiterAloneOnASquareWave) {
    Limiter lim(kMasterCeiling);
    lim.configure(44100);
    EXPECT_EQ(lim.lookahead, 66);
    std::vector<float> l(256), r(256);
    float lowest = 1.0f;
    for (int b = 0; b < 100; ++b) {
        for (int i = 0; i < 256; ++i) l[size_t(i)] = r[size_t(i)] = (i / 32) % 2 ? 1.0f : -1.0f;
        lowest = std::min(lowest, lim.process(l.data(), r.data(), 256));
        for (float v : l) ASSERT_LE(std::fabs(v), kMasterCeiling);
    }
    EXPECT_NEAR(lowest, kMasterCeiling, 1e-3f);
    EXPECT_FLOAT_EQ(lim.process(l.data(), r.data(), 0), 1.0f);
}

struct RouteCase {
    const char* name;
    int mode, channels, speakerPair, headphonePair, deviceChannels;
    std::vector<float> frame;
};

// The crossfader's sides and curves as heard: deck A and deck B play DC of their own levels with
// both faders up, and the rendered master is what each curve gives each side at each position.
TEST(EngineMix, CrossfaderSidesAndCurvesInTheRenderedMaster) {
    struct Case {
        float x;
        int32_t curve;
        float gainA, gainB;  // what reaches the master of each deck
    };
    const std::vector<Case> cases = {
        {0.0f, CurveSmooth, 1.0f, 0.0f},   {1.0f, CurveSmooth, 0.0f, 1.0f},
        {0.5f, CurveSmooth, 0.70710677f, 0.70710677f}, {0.25f, CurveSmooth, 0.9238795f, 0.38268343f},
        {0.0f, CurveFull, 1.0f, 0.0f},     {0.25f, CurveFull, 1.0f, 0.5f},  {0.75f, CurveFull, 0.5f, 1.0f},
        {0.02f, CurveCut, 1.0f, 0.4f},     {0.98f, CurveCut, 0.4f, 1.0f},  {1.0f, CurveCut, 0.0f, 1.0f},
    };
    // Deck A: 0.2 left, 0.1 right; deck B: 0.05 left, 0.15 right. Solving the two channels for
    // the two gains tells which deck is heard how loud, so swapped sides cannot pass.
    for (const Case& c : cases) {
        DcSetup s;
        s.e.controls[1].fader = 1.0f;
        s.e.controls[1].pfl = false;
        s.e.crossfaderCurve = c.curve;
        s.e.crossfader = c.x;
        const auto out = renderFrames(s.e, 9600, 2);
        const float l = out[out.size() - 2], r = out[out.size() - 1];
        // l = 0.2 a + 0.05 b, r = 0.1 a + 0.15 b.
        const float det = 0.2f * 0.15f - 0.05f * 0.1f;
        const float a = (l * 0.15f - r * 0.05f) / det, b = (0.2f * r - 0.1f * l) / det;
        EXPECT_NEAR(a, c.gainA, 1e-4f) << "x " << c.x << " curve " << c.curve;
        EXPECT_NEAR(b, c.gainB, 1e-4f) << "x " << c.x << " curve " << c.curve;
    }
}

TEST(EngineMix, RoutingModesOnOneTwoAndFourChannels) {
    // master = (0.2, 0.1); headphone cue = deck B through pfl = (0.05, 0.15).
    const std::vector<RouteCase> cases = {
        {"speakers stereo", 0, 2, 0, 1, 2, {0.2f, 0.1f}},
        {"speakers mono device", 0, 1, 0, 1, 1, {0.15f}},
        {"speakers on 3-4", 0, 4, 1, 0, 4, {0, 0, 0.2f, 0.1f}},
        {"pair 7-8 on four channels falls back", 0, 4, 3, 0, 4, {0.2f, 0.1f, 0, 0}},
        {"mono left", 0, 2, 4, 1, 2, {0.15f, 0}},
        {"mono right", 0, 2, 5, 1, 2, {0, 0.15f}},
        {"mono right on a mono device", 0, 1, 5, 1, 1, {0.15f}},
        {"pair setting clamped", 0, 2, 9, 1, 2, {0, 0.15f}},
        {"headphones on 3-4", 1, 4, 0, 1, 4, {0.2f, 0.1f, 0.05f, 0.15f}},
        {"headphones on a stereo device while cueing", 1, 2, 0, 1, 2, {0.05f, 0.15f}},
        {"headphones on a mono device while cueing", 1, 1, 0, 1, 1, {0.1f}},
        {"wide device, stereo buffer: no headphones", 1, 2, 0, 1, 4, {0.2f, 0.1f}},
        {"second device", 2, 2, 0, 1, 2, {0.2f, 0.1f}},
        {"second device, four channels", 2, 4, 0, 1, 4, {0.2f, 0.1f, 0, 0}},
        {"split cable", 3, 2, 0, 1, 2, {0.1f, 0.15f}},
        {"split cable, four channels", 3, 4, 0, 1, 4, {0.1f, 0.15f, 0, 0}},
        {"split cable, mono device", 3, 1, 0, 1, 1, {0.15f}},
    };
    for (const RouteCase& c : cases) {
        DcSetup s;
        s.e.outputMode = c.mode;
        s.e.speakerPair = c.speakerPair;
        s.e.headphonePair = c.headphonePair;
        s.e.deviceChannels = c.deviceChannels;
        const auto out = renderFrames(s.e, 9600, c.channels);
        const size_t last = out.size() - size_t(c.channels);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR(out[last + size_t(ch)], c.frame[size_t(ch)], 1e-5f) << c.name << " ch " << ch;
    }
}

TEST(EngineMix, NoCueMeansMasterOnATwoChannelDeviceInModeOne) {
    DcSetup s;
    s.e.controls[1].pfl = false;
    s.e.outputMode = OutputSameDeviceHeadphones;
    s.e.deviceChannels = 2;
    const auto out = renderFrames(s.e, 9600, 2);
    EXPECT_NEAR(out[out.size() - 2], 0.2f, 1e-5f);
    EXPECT_NEAR(out[out.size() - 1], 0.1f, 1e-5f);
}

TEST(EngineMix, DecksSeparatedSendsDeckAToSpeakersAndDeckBToHeadphones) {
    for (int channels : {1, 2, 4}) {
        DcSetup s;
        s.e.controls[1].fader = 1.0f;
        s.e.crossfader = 0.0f;  // no crossfader in this mode
        s.e.outputMode = OutputDecksSeparated;
        const auto out = renderFrames(s.e, 9600, channels);
        const size_t last = out.size() - size_t(channels);
        if (channels == 1) {
            EXPECT_NEAR(out[last], 0.15f, 1e-5f);
        } else {
            EXPECT_NEAR(out[last], 0.2f, 1e-5f);
            EXPECT_NEAR(out[last + 1], 0.1f, 1e-5f);
        }
        if (channels == 4) {
            EXPECT_NEAR(out[last + 2], 0.05f, 1e-5f);
            EXPECT_NEAR(out[last + 3], 0.15f, 1e-5f);
        }
        // The headphone ring carries deck B.
        const uint64_t w = s.e.cueRing.writeIndex.load();
        EXPECT_GT(w, 0u);
        EXPECT_NEAR(s.e.cueRing.data[size_t((w - 2) & s.e.cueRing.mask)], 0.05f, 1e-5f);
    }
}

TEST(EngineMix, PflWithFaderDownIsHeardOnlyInTheHeadphones) {
    DcSetup s;
    s.e.controls[0].fader = 0.0f;
    s.e.outputMode = OutputSameDeviceHeadphones;
    const auto out = renderFrames(s.e, 9600, 4);
    const size_t last = out.size() - 4;
    EXPECT_NEAR(out[last + 0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[last + 1], 0.0f, 1e-6f);
    EXPECT_NEAR(out[last + 2], 0.05f, 1e-5f);
    EXPECT_NEAR(out[last + 3], 0.15f, 1e-5f);
}

TEST(EngineMix, HeadphoneMixAndVolumeLaw) {
    DcSetup s;
    s.e.outputMode = OutputSameDeviceHeadphones;
    s.e.headphoneMix = 0.25f;
    s.e.headphoneVolume = 0.5f;
    const auto out = renderFrames(s.e, 9600, 4);
    const size_t last = out.size() - 4;
    EXPECT_NEAR(out[last + 2], (0.2f * 0.25f + 0.05f * 0.75f) * 0.25f, 1e-5f);
    EXPECT_NEAR(out[last + 3], (0.1f * 0.25f + 0.15f * 0.75f) * 0.25f, 1e-5f);
}

TEST(EngineMix, StalledRecorderCountsDroppedSamples) {
    DcSetup s;
    s.e.recordEnabled = true;
    // The ring holds 2^21 floats: 1,048,576 frames, i.e. 4096 blocks of 256.
    renderFrames(s.e, 1048576, 2, 1024);
    EXPECT_EQ(s.e.recordDropped.load(), 0u);
    EXPECT_EQ(s.e.recordRing.writeIndex.load(), kRecordRingFloats);
    std::vector<float> out(512);
    s.e.process(out.data(), 256, 2);
    EXPECT_EQ(s.e.recordDropped.load(), 512u);
    s.e.process(out.data(), 256, 2);
    EXPECT_EQ(s.e.recordDropped.load(), 1024u);
    // The tap counts every frame it offered the recording, kept or dropped.
    EXPECT_EQ(s.e.recordTapFrames.load(), 1048576u + 512u);
    // A consumer frees space: recording resumes.
    s.e.recordRing.readIndex.store(s.e.recordRing.writeIndex.load());
    s.e.process(out.data(), 256, 2);
    EXPECT_EQ(s.e.recordDropped.load(), 1024u);
    EXPECT_NEAR(s.e.recordRing.data[size_t((s.e.recordRing.writeIndex.load() - 2) & s.e.recordRing.mask)],
                0.2f, 1e-5f);
}

TEST(EngineMix, TestToneTargets) {
    // Speakers: heard, but neither limited nor recorded.
    {
        AudioEngine e;
        e.recordEnabled = true;
        e.testToneTarget = 1;
        e.testToneFrames = 4800;
        const auto out = renderFrames(e, 9600, 2, 480);
        float early = 0.0f, late = 0.0f;
        for (size_t i = 0; i < 4800 * 2; ++i) early = std::max(early, std::fabs(out[i]));
        for (size_t i = 4800 * 2; i < out.size(); ++i) late = std::max(late, std::fabs(out[i]));
        EXPECT_GT(early, 0.3f);
        EXPECT_LT(early, 0.22f * 1.7f + 1e-4f);
        EXPECT_EQ(late, 0.0f);
        EXPECT_EQ(e.testToneFrames.load(), 0);
        float recorded = 0.0f;
        for (uint64_t i = 0; i < e.recordRing.writeIndex.load(); ++i)
            recorded = std::max(recorded, std::fabs(e.recordRing.data[size_t(i)]));
        EXPECT_EQ(recorded, 0.0f);
    }
    // Headphones: counts as an active cue (mode 1 on a stereo device plays the headphone mix).
    {
        AudioEngine e;
        e.outputMode = OutputSameDeviceHeadphones;
        e.deviceChannels = 2;
        e.headphoneVolume = 1.0f;
        e.testToneTarget = 2;
        e.testToneFrames = 48000;
        const auto out = renderFrames(e, 9600, 2);
        float peak = 0.0f;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.3f);
        EXPECT_LE(peak, kHeadphoneCeiling);
    }
    // Decks separated: the outputs are rebuilt from the decks, so the tone is not heard.
    {
        AudioEngine e;
        e.outputMode = OutputDecksSeparated;
        e.testToneTarget = 1;
        e.testToneFrames = 48000;
        const auto out = renderFrames(e, 4800, 4);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
}

TEST(EngineMix, TempoRecordAndMaster) {
    DcSetup s;
    s.e.controls[0].bpm = 124.0;
    s.e.controls[0].pitch = 0.05f;
    s.e.controls[1].bpm = 0.0;
    renderFrames(s.e, 2048, 2);
    const BlockTempo& bt = s.e.blockTempo;
    EXPECT_TRUE(bt.decks[0].hasTempo);
    EXPECT_FALSE(bt.decks[1].hasTempo);
    EXPECT_NEAR(bt.decks[0].bpm, 124.0 * 1.05, 1e-4);
    EXPECT_TRUE(bt.decks[0].playing);
    EXPECT_GT(bt.decks[0].beatEnd, bt.decks[0].beatStart);
    EXPECT_EQ(bt.tempoMaster, 0);
    EXPECT_NEAR(s.e.effectiveBpm(0), 124.0 * 1.05, 1e-4);
    EXPECT_EQ(s.e.effectiveBpm(1), 0.0);
    // Deck B louder and with a tempo takes over.
    s.e.controls[1].bpm = 128.0;
    s.e.controls[1].fader = 1.0f;
    s.e.controls[0].fader = 0.3f;
    renderFrames(s.e, 2048, 2);
    EXPECT_EQ(s.e.blockTempo.tempoMaster, 1);
}

TEST(EngineMix, NonFiniteMixerValuesAreNeutralised) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DcSetup s;
    s.e.crossfader = nan;
    s.e.masterVolume = nan;
    s.e.headphoneVolume = nan;
    s.e.controls[0].fader = nan;
    s.e.outputMode = OutputSameDeviceHeadphones;
    const auto out = renderFrames(s.e, 4800, 4);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    s.e.masterVolume = 1.0f;
    s.e.crossfader = 0.5f;
    s.e.controls[0].fader = 1.0f;
    const auto again = renderFrames(s.e, 9600, 2);
    EXPECT_NEAR(again[again.size() - 2], 0.2f, 1e-5f);
}

} // namespace
} // namespace zol
