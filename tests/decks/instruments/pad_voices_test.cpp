// The pad voices on the audio side and the built-in sounds: one-shot restart with its fade-in,
// hold release, loop start on the beat, loop wrap, the end of a one-shot, pitch at another rate,
// stop all, the pads' published peak, and every built-in sound's peak of 0.9.
#include <gtest/gtest.h>

#include "analysis/track.h"
#include "audio/instruments/instrument_section.h"
#include "decks/one_shots.h"
#include "instrument_test_util.h"

#include <cmath>
#include <memory>

namespace zol {
namespace {

using namespace insttest;

// A constant stereo sample of `frames` frames (left 0.5, right -0.25).
TrackPtr flatSample(uint64_t frames, uint32_t rate = 48000) {
    auto t = std::make_shared<Track>();
    t->sampleRate = rate;
    t->frameCount = frames;
    t->samples.resize(size_t(frames) * 2);
    for (uint64_t i = 0; i < frames; ++i) {
        t->samples[size_t(2 * i)] = 0.5f;
        t->samples[size_t(2 * i + 1)] = -0.25f;
    }
    return t;
}

struct PadRig {
    std::unique_ptr<InstrumentSection> s = std::make_unique<InstrumentSection>();
    DeckFeed feed;
    TrackPtr sample;
    PadRig(uint64_t frames, int mode, uint32_t rate = 48000) {
        s->setSampleRate(48000.0);
        s->clockSource.store(ClockDeckA);
        s->samplerVolume.store(1.0f);
        s->busVolume.store(1.0f);
        s->padVolume[0].store(1.0f);
        s->padMode[0].store(mode);
        s->prevGain = {0.64f, 0.49f, 1.0f, 1.0f};
        sample = flatSample(frames, rate);
        s->setPadSample(0, sample.get(), 7);
    }
    Rendered run(int blocks) {
        Rendered out;
        renderBlocks(*s, feed, blocks, out);
        return out;
    }
};

TEST(PadVoices, InstallingAcknowledgesTheSequence) {
    PadRig rig(4800, PadOneShot);
    EXPECT_EQ(rig.s->padAck[0].load(), 7u);
    EXPECT_EQ(rig.s->pads[0].frames, 4800);
    rig.s->setPadSample(0, nullptr, 8);
    EXPECT_EQ(rig.s->padAck[0].load(), 8u);
    EXPECT_EQ(rig.s->pads[0].data, nullptr);
    rig.s->padPress(0);  // no sound: nothing happens
    EXPECT_FALSE(rig.s->pads[0].playing);
}

TEST(PadVoices, OneShotRestartsFromSilenceAndStopsAtTheEnd) {
    PadRig rig(48000, PadOneShot);
    rig.s->padPress(0);
    Rendered a = rig.run(20);
    EXPECT_NEAR(a.left[0], 0.5f / 96.0f, 1e-6f);      // 2 ms fade-in at 48 kHz: 96 frames
    EXPECT_NEAR(a.left[200], 0.5f, 1e-6f);
    EXPECT_NEAR(a.right[200], -0.25f, 1e-6f);
    rig.s->padRelease(0);                              // one-shots ignore releases
    rig.s->padPress(0);                                // pressed again: from the start
    Rendered b = rig.run(1);
    EXPECT_NEAR(b.left[0], 0.5f / 96.0f, 1e-6f);
    EXPECT_NEAR(rig.s->pads[0].position, 256.0, 1e-9);
    Rendered c = rig.run(200);
    EXPECT_FALSE(rig.s->padPlayingShown[0].load());
    // The last frame is only the end point of the interpolation: 47999 frames sound.
    long sounding = 256;
    for (float x : c.left) sounding += x != 0.0f ? 1 : 0;
    EXPECT_EQ(sounding, 47999);
}

TEST(PadVoices, ThePadsPeakRisesOnlyWithAPadAndStaysUntilTaken) {
    PadRig rig(4800, PadOneShot);
    rig.run(4);
    EXPECT_EQ(rig.s->padPeak.load(), 0.0f);
    rig.s->padPress(0);
    rig.run(40);  // the sample ends after 4800 frames; the peak is held
    EXPECT_FALSE(rig.s->padPlayingShown[0].load());
    EXPECT_NEAR(rig.s->padPeak.exchange(0.0f), 0.5f, 1e-6f);
    rig.run(4);
    EXPECT_EQ(rig.s->padPeak.load(), 0.0f);
}

TEST(PadVoices, HoldFadesOutOverTenMilliseconds) {
    PadRig rig(48000, PadHold);
    rig.s->padPress(0);
    rig.run(4);
    rig.s->padRelease(0);
    Rendered out = rig.run(4);
    EXPECT_NEAR(out.left[0], 0.5f * (1.0f - 1.0f / 480.0f), 1e-5f);
    EXPECT_EQ(out.left[480], 0.0f);
    EXPECT_GT(out.left[478], 0.0f);
    EXPECT_FALSE(rig.s->pads[0].playing);
}

TEST(PadVoices, LoopWaitsForTheBeatAndRepeats) {
    PadRig rig(3000, PadLoop);
    rig.feed.beat = 0.3;
    rig.run(2);
    rig.s->padPress(0);
    Rendered first = rig.run(1);
    EXPECT_TRUE(rig.s->padPendingShown[0].load());
    EXPECT_FALSE(rig.s->padPlayingShown[0].load());
    for (float x : first.left) EXPECT_EQ(x, 0.0f);
    // Beat 1 is (1 - 0.3) beats after the start of the feed; the loop starts on that frame.
    Rendered rest;
    for (int i = 0; i < 100; ++i) {
        Rendered r = rig.run(1);
        rest.left.insert(rest.left.end(), r.left.begin(), r.left.end());
    }
    const double framesPerBeat = 60.0 / rig.feed.bpm * 48000.0;
    const long beatFrame = stepFrame(0.7 * 4.0, framesPerBeat / 4.0) - 3 * 256;
    const std::vector<long> on = onsets(rest.left, 100);
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on[0], beatFrame);
    EXPECT_TRUE(rig.s->padPlayingShown[0].load());
    // It loops: still sounding long after its 3000 frames.
    EXPECT_NE(rest.left[size_t(beatFrame + 9000)], 0.0f);
    // Another tap fades it out.
    rig.s->padPress(0);
    rig.run(3);
    EXPECT_FALSE(rig.s->pads[0].playing);
}

TEST(PadVoices, ASecondTapBeforeTheBeatCancelsTheStart) {
    PadRig rig(3000, PadLoop);
    rig.feed.beat = 0.3;
    rig.s->padPress(0);
    rig.run(1);
    EXPECT_TRUE(rig.s->pads[0].pending);
    rig.s->padPress(0);
    rig.run(200);
    EXPECT_FALSE(rig.s->pads[0].playing);
    EXPECT_FALSE(rig.s->pads[0].pending);
}

TEST(PadVoices, LoopWithoutBeatStartsAtOnceAndStopAllFadesEveryPad) {
    PadRig rig(3000, PadLoop);
    rig.s->loopsOnBeat.store(false);
    rig.s->padPress(0);
    Rendered out = rig.run(1);
    EXPECT_NE(out.left[0], 0.0f);
    rig.s->stopAllPads();
    rig.run(3);
    EXPECT_FALSE(rig.s->pads[0].playing);
}

TEST(PadVoices, A44100SampleKeepsItsPitchAt48000) {
    PadRig rig(44100, PadOneShot, 44100);
    rig.s->padPress(0);
    rig.run(100);
    EXPECT_NEAR(rig.s->pads[0].position, 25600 * 0.91875, 1e-6);
    EXPECT_NEAR(rig.s->padProgress[0].load(), float(25600 * 0.91875 / 44100.0), 1e-6f);
}

TEST(OneShots, EverySoundPeaksAt09WithItsLength) {
    const char* names[kOneShotCount] = {"Bocina", "Sirena", "Láser", "Impacto", "Subida", "Bajada", "Barrido", "Sub 808"};
    const double seconds[kOneShotCount] = {1.4, 3.0, 0.45, 2.2, 4.0, 3.0, 1.6, 2.2};
    for (int i = 0; i < kOneShotCount; ++i) {
        const TrackPtr t = renderOneShot(i, 48000.0);
        ASSERT_TRUE(t);
        EXPECT_STREQ(oneShotName(i), names[i]);
        EXPECT_EQ(t->sampleRate, 48000u);
        EXPECT_EQ(t->frameCount, uint64_t(std::floor(seconds[i] * 48000.0))) << i;
        EXPECT_EQ(t->samples.size(), t->frameCount * 2);
        float peak = 0.0f;
        for (float s : t->samples) {
            ASSERT_TRUE(std::isfinite(s));
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_FLOAT_EQ(peak, 0.9f) << names[i];
        EXPECT_EQ(t->hotCues[0], -1.0);
        EXPECT_EQ(t->key, -1);
    }
    EXPECT_STREQ(oneShotName(8), "?");
    EXPECT_EQ(renderOneShot(9, 48000.0)->frameCount, uint64_t(2.2 * 48000.0));
}

} // namespace
} // namespace zol
