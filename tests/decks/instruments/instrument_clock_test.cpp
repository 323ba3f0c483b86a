// The instrument clock and the step sequencers rendered offline against a synthetic deck feed:
// kicks on the exact frames of their steps, swing, the wait for the bar, the pattern switch at the
// wrap, re-anchoring after a seek, the own tempo's limits and exact silence when idle.
#include <gtest/gtest.h>

#include "audio/instruments/instrument_section.h"
#include "decks/instrument_patterns.h"
#include "instrument_test_util.h"

#include <cmath>
#include <limits>
#include <memory>

namespace zol {
namespace {

using namespace insttest;

std::unique_ptr<InstrumentSection> section(double rate = 48000.0) {
    auto s = std::make_unique<InstrumentSection>();
    s->setSampleRate(rate);
    return s;
}

TEST(InstrumentClock, KicksLandOnTheExactFramesOfTheirSteps) {
    for (double bpm : {123.0, 97.3, 174.0}) {
        auto s = section();
        shortVoices(*s);
        setRow(*s, 0, DrumKick, "x...x...x...x...");
        s->clockSource.store(ClockDeckA);
        s->drumsOn.store(true);
        DeckFeed feed;
        feed.bpm = bpm;
        feed.beat = -0.5;  // half a beat before the bar, so step 0 is crossed
        Rendered out;
        renderBlocks(*s, feed, 1200, out);
        const std::vector<long> hits = onsets(out.left);
        ASSERT_GE(hits.size(), 8u) << bpm;
        const double fps = feed.framesPerStep();
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ(hits[k], stepFrame(2.0 + 4.0 * double(k), fps)) << "bpm " << bpm << " kick " << k;
        EXPECT_EQ(s->followedDeck.load(), 0);
        EXPECT_FLOAT_EQ(s->clockBpmShown.load(), float(bpm));
    }
}

TEST(InstrumentClock, SwingDelaysOnlyTheOddSteps) {
    struct Case {
        const char* row;
        float swing;
        double step;        // the step the hit sits on
        double delaySteps;  // expected delay
    };
    const Case cases[] = {
        {".x..............", 0.5f, 1, 0.0},  {".x..............", 0.75f, 1, 0.5},
        {".x..............", 0.6f, 1, 0.2},  {".x..............", 0.4f, 1, 0.0},
        {"..x.............", 0.75f, 2, 0.0}, {"...x............", 0.9f, 3, 0.5},
    };
    for (const Case& c : cases) {
        auto s = section();
        shortVoices(*s);
        setRow(*s, 0, DrumKick, c.row);
        s->clockSource.store(ClockDeckA);
        s->swing.store(c.swing);
        s->drumsOn.store(true);
        DeckFeed feed;
        feed.beat = -0.5;
        Rendered out;
        renderBlocks(*s, feed, 200, out);
        const std::vector<long> hits = onsets(out.left);
        ASSERT_FALSE(hits.empty()) << c.row << " swing " << c.swing;
        EXPECT_EQ(hits[0], stepFrame(2.0 + c.step + c.delaySteps, feed.framesPerStep()))
            << c.row << " swing " << c.swing;
    }
}

TEST(InstrumentClock, SwitchedOnMidBarWaitsForTheBarUnlessToldOtherwise) {
    for (bool onBar : {true, false}) {
        auto s = section();
        shortVoices(*s);
        setRow(*s, 0, DrumKick, "x.......x.......");
        s->clockSource.store(ClockDeckA);
        s->enterOnBar.store(onBar);
        DeckFeed feed;
        feed.beat = 1.25;  // step 5 of the bar
        Rendered out;
        renderBlocks(*s, feed, 2, out);
        s->drumsOn.store(true);
        renderBlocks(*s, feed, 30, out);  // past step 6, before step 7
        if (onBar) {
            EXPECT_TRUE(s->drumWaitingShown.load());
            EXPECT_FALSE(s->drumRunningShown.load());
            EXPECT_EQ(s->drumStepShown.load(), -1);
        } else {
            EXPECT_TRUE(s->drumRunningShown.load());
            EXPECT_GE(s->drumStepShown.load(), 5);
        }
        renderBlocks(*s, feed, 400, out);
        const std::vector<long> hits = onsets(out.left);
        ASSERT_FALSE(hits.empty());
        // Waiting: the pattern starts at its first step at step 16. Running at once: the pattern is
        // aligned to the bar, so its step 8 plays at step 8.
        const double firstHitStep = onBar ? 16.0 : 8.0;
        EXPECT_EQ(hits[0], stepFrame(firstHitStep - 5.0, feed.framesPerStep())) << onBar;
    }
}

TEST(InstrumentClock, ANewPatternTakesOverOnlyWhenThePlayingOneWraps) {
    for (int steps : {16, 32}) {
        auto s = section();
        shortVoices(*s);
        setRow(*s, 0, DrumKick, "x...............");
        setRow(*s, 1, DrumKick, "........x.......");
        s->drumSteps[0].store(steps);
        s->clockSource.store(ClockDeckA);
        s->drumsOn.store(true);
        DeckFeed feed;
        feed.beat = -0.5;
        Rendered out;
        const double fps = feed.framesPerStep();
        // Render to about step 4 of the pattern, then select pattern 1.
        const long switchAt = stepFrame(2.0 + 4.5, fps);
        renderBlocks(*s, feed, int(switchAt / 256), out);
        s->drumPattern.store(1);
        renderBlocks(*s, feed, int((stepFrame(2.0 + steps + 20.0, fps)) / 256) - int(switchAt / 256), out);
        const std::vector<long> hits = onsets(out.left);
        ASSERT_GE(hits.size(), 2u);
        EXPECT_EQ(hits[0], stepFrame(2.0, fps));
        // Nothing at step 16 of a 32-step pattern (its cells there are empty) nor at the wrap itself
        // (pattern 1 has no hit on its first step): the next kick is pattern 1's step 8.
        EXPECT_EQ(hits[1], stepFrame(2.0 + steps + 8.0, fps)) << steps;
        EXPECT_EQ(s->drumPatternShown.load(), 1);
    }
}

TEST(InstrumentClock, ASeekOfTheFollowedDeckReanchorsWithoutPlayingTheStepsBetween) {
    auto s = section();
    setRow(*s, 0, DrumKick, "xxxxxxxxxxxxxxxx");
    s->clockSource.store(ClockDeckA);
    s->drumsOn.store(true);
    DeckFeed feed;
    feed.beat = -0.01;
    Rendered out;
    renderBlocks(*s, feed, 100, out);
    const double before = feed.beat;
    const int hitsBefore = s->hitCount[0].load();
    EXPECT_EQ(hitsBefore, int(std::floor(before * 4.0)) + 1);  // steps 0 .. floor(4 × position)
    feed.beat += 5.3;  // jump 21.2 steps forward
    renderBlocks(*s, feed, 100, out);
    const int expected = hitsBefore + int(std::floor(feed.beat * 4.0)) - int(std::floor((before + 5.3) * 4.0));
    EXPECT_EQ(s->hitCount[0].load(), expected);
    // A backward jump triggers nothing for the jump either.
    const double at = feed.beat;
    feed.beat -= 3.0;
    renderBlocks(*s, feed, 100, out);
    EXPECT_EQ(s->hitCount[0].load(),
              expected + int(std::floor(feed.beat * 4.0)) - int(std::floor((at - 3.0) * 4.0)));
}

TEST(InstrumentClock, OwnTempoIsKeptWithinItsLimits) {
    struct Case {
        float own;
        float expected;
    };
    const Case cases[] = {{124.0f, 124.0f}, {300.0f, 220.0f}, {10.0f, 40.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 124.0f},
                          {std::numeric_limits<float>::infinity(), 124.0f}};
    for (const Case& c : cases) {
        auto s = section();
        s->clockSource.store(ClockOwnTempo);
        s->ownBpm.store(c.own);
        DeckFeed feed;
        Rendered out;
        renderBlocks(*s, feed, 10, out);
        EXPECT_FLOAT_EQ(s->clockBpmShown.load(), c.expected) << c.own;
        EXPECT_EQ(s->followedDeck.load(), -1);
        EXPECT_NEAR(s->clockPos, double(c.expected) / 60.0 * 2560.0 / 48000.0, 1e-9);
    }
}

TEST(InstrumentClock, FollowsDeckAOnlyWhilePlayingWithATempo) {
    auto s = section();
    s->clockSource.store(ClockDeckA);
    s->ownBpm.store(100.0f);
    DeckFeed feed;
    feed.bpm = 130.0;
    Rendered out;
    feed.hasTempo = false;
    renderBlocks(*s, feed, 2, out);
    EXPECT_FLOAT_EQ(s->clockBpmShown.load(), 100.0f);
    EXPECT_EQ(s->followedDeck.load(), -1);
    feed.hasTempo = true;
    feed.playing = false;
    const double pos = s->clockPos;
    renderBlocks(*s, feed, 2, out);
    EXPECT_FLOAT_EQ(s->clockBpmShown.load(), 130.0f);
    EXPECT_EQ(s->followedDeck.load(), -1);
    EXPECT_NEAR(s->clockPos - pos, 130.0 / 60.0 * 512.0 / 48000.0, 1e-9);  // runs on from where it was
    feed.playing = true;
    feed.beat = 7.0;
    renderBlocks(*s, feed, 1, out);
    EXPECT_EQ(s->followedDeck.load(), 0);
    EXPECT_DOUBLE_EQ(s->clockPos, feed.beat);
    EXPECT_DOUBLE_EQ(s->blockEndBeat, feed.beat);
}

TEST(InstrumentClock, IdleBusIsExactSilenceAndClearsItsStatusOnce) {
    auto s = section();
    loadDrumStyle(*s, 0, 1);
    loadBassPreset(*s, 0, 0);
    s->clockSource.store(ClockOwnTempo);
    s->drumsOn.store(true);
    s->bassOn.store(true);
    DeckFeed feed;
    Rendered out;
    renderBlocks(*s, feed, 400, out);
    EXPECT_TRUE(s->drumRunningShown.load());
    EXPECT_GE(s->drumStepShown.load(), 0);
    s->drumsOn.store(false);
    s->bassOn.store(false);
    Rendered tail;
    renderBlocks(*s, feed, 800, tail);  // the voices ring out
    EXPECT_TRUE(s->idle);
    EXPECT_FALSE(s->drumRunningShown.load());
    EXPECT_FALSE(s->bassRunningShown.load());
    EXPECT_EQ(s->drumStepShown.load(), -1);
    EXPECT_EQ(s->bassStepShown.load(), -1);
    Rendered silent;
    renderBlocks(*s, feed, 100, silent);
    for (size_t i = 0; i < silent.left.size(); ++i) {
        ASSERT_EQ(silent.left[i], 0.0f);
        ASSERT_EQ(silent.right[i], 0.0f);
    }
}

TEST(InstrumentClock, AccentsAndMutesAtTheTrigger) {
    auto s = section();
    setRow(*s, 0, DrumKick, "X...x...........");
    s->voiceMute[DrumSnare].store(true);
    setRow(*s, 0, DrumSnare, "....x...........");
    s->clockSource.store(ClockDeckA);
    s->drumsOn.store(true);
    DeckFeed feed;
    feed.beat = -0.01;
    Rendered out;
    renderBlocks(*s, feed, 10, out);  // step 0 fired
    EXPECT_FLOAT_EQ(s->drums.voices[DrumKick].velocity, 1.0f);
    renderBlocks(*s, feed, 90, out);  // step 4 fired
    EXPECT_FLOAT_EQ(s->drums.voices[DrumKick].velocity, 0.72f);
    EXPECT_EQ(s->hitCount[DrumSnare].load(), 1);  // a muted voice still counts its hits
}

TEST(BassSequencer, SlideGlidesAndPlainNotesReleaseHalfAStepLater) {
    auto s = section();
    // Step 0: note 0 with slide; step 1: note 12; step 2: rest.
    s->bassSteps[0][0].store(uint16_t(kBassNoteOn | kBassSlide));
    s->bassSteps[0][1].store(uint16_t(kBassNoteOn | 12));
    s->clockSource.store(ClockDeckA);
    s->bassOn.store(true);
    DeckFeed feed;
    feed.beat = -0.01;
    Rendered out;
    renderBlocks(*s, feed, 4, out);
    ASSERT_TRUE(s->bass.gate);
    EXPECT_DOUBLE_EQ(s->bass.freq, 55.0);
    EXPECT_DOUBLE_EQ(s->bassReleaseAt, -1.0);  // held into the next step
    const double fps = feed.framesPerStep();
    // Into step 1: the glide runs towards 110 Hz, the envelopes are not restarted.
    const int toStep1 = int((fps * 1.1) / 256.0);
    renderBlocks(*s, feed, toStep1, out);
    EXPECT_DOUBLE_EQ(s->bass.targetFreq, 110.0);
    EXPECT_GT(s->bass.glide, 0.0);
    EXPECT_LT(s->bass.filterEnv, 0.99f);
    EXPECT_DOUBLE_EQ(s->bassReleaseAt, 1.5);
    // Half a step after step 1 started, its gate closes.
    renderBlocks(*s, feed, int(fps * 0.5 / 256.0) + 1, out);
    EXPECT_FALSE(s->bass.gate);
}

TEST(BassSequencer, NoteLimitsAndSwitchingOffReleases) {
    EXPECT_DOUBLE_EQ(bassNoteFrequency(9, 0, 0), 55.0);
    EXPECT_DOUBLE_EQ(bassNoteFrequency(9, 0, 40), bassNoteFrequency(9, 0, 36));
    EXPECT_DOUBLE_EQ(bassNoteFrequency(9, 5, 0), 110.0);
    EXPECT_DOUBLE_EQ(bassNoteFrequency(9, -4, 0), 27.5);
    auto s = section();
    s->bassSteps[0][0].store(uint16_t(kBassNoteOn | kBassSlide));
    s->clockSource.store(ClockDeckA);
    s->bassOn.store(true);
    DeckFeed feed;
    feed.beat = -0.01;
    Rendered out;
    renderBlocks(*s, feed, 4, out);
    ASSERT_TRUE(s->bass.gate);
    s->bassOn.store(false);
    renderBlocks(*s, feed, 1, out);
    EXPECT_FALSE(s->bass.gate);
    EXPECT_FALSE(s->bassRunning);
}

TEST(InstrumentClock, SampleRateChangeSilencesAndRearms) {
    auto s = section();
    loadDrumStyle(*s, 0, 0);
    s->clockSource.store(ClockOwnTempo);
    s->drumsOn.store(true);
    DeckFeed feed;
    Rendered out;
    renderBlocks(*s, feed, 500, out);  // past the first bar
    ASSERT_TRUE(s->drumRunning);
    s->setSampleRate(44100.0);
    EXPECT_FALSE(s->drumRunning);
    EXPECT_FALSE(anyDrumActive(s->drums));
    EXPECT_EQ(s->last16, -1e9);
    EXPECT_EQ(s->drums.sampleRate, 44100.0);
}

} // namespace
} // namespace zol
