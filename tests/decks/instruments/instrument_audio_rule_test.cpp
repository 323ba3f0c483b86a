// The audio-thread rule for the instruments: after warm-up, the drum machine, the bass line and
// sixteen pads playing together (with re-anchoring jumps, pattern changes and pad commands)
// allocate nothing, free nothing and take no mutex on the rendering thread.
#include <gtest/gtest.h>

#include "audio/audio_engine.h"
#include "audio/instruments/instrument_section.h"
#include "decks/instrument_patterns.h"
#include "decks/one_shots.h"
#include "instrument_test_util.h"
#include "tests/audio/audio_thread_counter.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace zol {
namespace {

// Renders the instruments on a separate thread and counts what that thread allocates, frees and
// locks, first on an InstrumentSection alone and then through AudioEngine and its command ring.
// Everything that may allocate, such as patterns and samples, is prepared on the test thread. The
// rendering thread runs 50 uncounted blocks, resets the counters, switches counting on for itself
// and renders on. The results are read after the join.
TEST(InstrumentAudioRule, EverythingPlayingAllocatesAndLocksNothing) {
    if (!counting::available()) GTEST_SKIP() << "sanitizer build";
    auto s = std::make_unique<InstrumentSection>();
    s->setSampleRate(48000.0);
    for (int p = 0; p < kDrumPatternCount; ++p) loadDrumStyle(*s, p, p);
    for (int p = 0; p < kBassPatternCount; ++p) loadBassPreset(*s, p, p % kBassPresetCount);
    // Every voice on every step of pattern 7, so all eight voices sound.
    for (int v = 0; v < kDrumVoiceCount; ++v) insttest::setRow(*s, 7, v, "x.x.x.x.x.x.x.x.");
    // The section is handed raw pointers, so this list owns the samples and has to outlive the
    // rendering thread.
    std::vector<TrackPtr> sounds;
    for (int p = 0; p < kInstrumentPadCount; ++p) {
        sounds.push_back(renderOneShot(p % kOneShotCount, 48000.0));
        s->setPadSample(p, sounds.back().get(), p + 1);
        // The pads cycle through modes 0, 1 and 2, so all three are exercised at once.
        s->padMode[size_t(p)].store(p % 3);
    }
    s->clockSource.store(ClockDeckA);
    s->drumsOn.store(true);
    s->bassOn.store(true);

    std::thread audio([&] {
        insttest::DeckFeed feed;
        float l[kInstrumentBlock], r[kInstrumentBlock];
        // The block number alone decides what happens, with different periods so that the events
        // meet in changing combinations. The commands are called from the rendering thread, so
        // their cost is counted too.
        auto block = [&](int b) {
            if (b % 40 == 0) for (int p = 0; p < kInstrumentPadCount; ++p) s->padPress(p);
            // Half of each 40-block cycle after the presses, just the even pads are released; the
            // odd ones go on to the next press.
            if (b % 40 == 20) for (int p = 0; p < kInstrumentPadCount; p += 2) s->padRelease(p);
            if (b % 500 == 250) s->stopAllPads();
            if (b % 300 == 0) s->drumPattern.store((b / 300) % kDrumPatternCount);
            if (b % 700 == 0) s->bassPattern.store((b / 700) % kBassPatternCount);
            // A jump of 3.7 beats is 14.8 steps, which cannot pass for normal playback and forces
            // the clock to re-anchor.
            if (b % 900 == 450) feed.beat += 3.7;
            // Every seventh block is 100 frames long, so step positions do not stay aligned with
            // block edges.
            const int n = b % 7 == 0 ? 100 : kInstrumentBlock;
            s->render(l, r, n, feed.next(n));
        };
        for (int b = 0; b < 50; ++b) block(b);  // warm-up
        counting::reset();
        counting::setCountingOnThisThread(true);
        // The numbering goes on from the warm-up, so the cycles above continue unbroken.
        for (int b = 50; b < 6000; ++b) block(b);
        counting::setCountingOnThisThread(false);
    });
    audio.join();
    EXPECT_EQ(counting::allocations(), 0u);
    EXPECT_EQ(counting::frees(), 0u);
    EXPECT_EQ(counting::mutexCalls(), 0u);
    // Guards against an empty success: a section that played nothing would also allocate nothing.
    EXPECT_GT(s->hitCount[DrumKick].load(), 20);
    EXPECT_GT(s->peak.load(), 0.0f);
}

TEST(InstrumentAudioRule, TheEngineWithEveryInstrumentPlayingAllocatesNothing) {
    if (!counting::available()) GTEST_SKIP() << "sanitizer build";
    auto engine = std::make_unique<AudioEngine>();
    engine->setSampleRate(48000.0);
    InstrumentSection& s = engine->bus.instruments;
    for (int p = 0; p < kDrumPatternCount; ++p) loadDrumStyle(s, p, p);
    loadBassPreset(s, 0, 0);
    std::vector<TrackPtr> sounds;
    for (int p = 0; p < kInstrumentPadCount; ++p) {
        sounds.push_back(renderOneShot(p % kOneShotCount, 48000.0));
        AudioCommand c;
        c.code = CmdPad;
        c.arg = p;
        c.value = 3.0;
        c.object = sounds.back().get();
        c.seq = p + 1;
        // All sixteen installs are queued before the thread starts, so the warm-up drains them
        // outside the counted stretch.
        ASSERT_TRUE(engine->commands.push(c));
        s.padMode[size_t(p)].store(p % 3);
    }
    s.clockSource.store(ClockOwnTempo);
    s.drumsOn.store(true);
    s.bassOn.store(true);
    std::vector<float> out(512 * 2);
    std::thread audio([&] {
        for (int b = 0; b < 50; ++b) engine->process(out.data(), 512, 2);
        counting::reset();
        counting::setCountingOnThisThread(true);
        for (int b = 0; b < 2000; ++b) engine->process(out.data(), 512, 2);
        counting::setCountingOnThisThread(false);
    });
    // The interface keeps pressing pads while the audio thread renders.
    for (int k = 0; k < 200; ++k) {
        AudioCommand c;
        c.code = CmdPad;
        c.arg = k % kInstrumentPadCount;
        // Two presses and one 0 in every three commands. A push that finds the ring full is
        // ignored, as a lost event does not affect the counts.
        c.value = double(k % 3 == 2 ? 0 : 1);
        (void)engine->commands.push(c);
        // The pauses spread the 200 commands over at least 40 ms instead of one burst.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    audio.join();
    EXPECT_EQ(counting::allocations(), 0u);
    EXPECT_EQ(counting::frees(), 0u);
    EXPECT_EQ(counting::mutexCalls(), 0u);
    EXPECT_GT(s.hitCount[DrumKick].load(), 10);
    // Pad 15 was installed with number 15 + 1 = 16. The presses that followed must not have
    // changed its acknowledgement.
    EXPECT_EQ(s.padAck[15].load(), 16u);
}

} // namespace
} // namespace zol
