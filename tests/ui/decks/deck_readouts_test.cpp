// The deck header's numbers as tables: beat counter, drop countdown, loop, key-shift and SYNC
// chips, the end-of-track rule, and garbage positions and grids that must draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui/decks/deck_readouts.h"

using namespace zol::ui;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(DeckBeatCounter, CountsBarsBeatsAndPhrases) {
    struct Case {
        double pos, first, bpm;
        std::vector<int32_t> drops;
        const char* text;
        long long tooltipBar;
        int beatInBar, phrasePos;
    };
    // 120 BPM: one beat is 0.5 s, one bar 2 s.
    const Case cases[] = {
        {0.0, 0.0, 120, {}, "1.1", 1, 0, 0},
        {0.49, 0.0, 120, {}, "1.1", 1, 0, 0},
        {0.5, 0.0, 120, {}, "1.2", 1, 1, 0},
        {1.999999999, 0.0, 120, {}, "2.1", 2, 0, 1},  // the epsilon rounds a hair below up
        {10.0, 0.0, 120, {}, "6.1", 6, 0, 5},
        {17.0, 1.0, 120, {}, "9.1", 9, 0, 0},          // bar 8 starts the second phrase
        {-0.1, 0.0, 120, {}, "0.4", 0, 3, 7},          // before the first beat: bar 0 in the tooltip
        {-1.6, 0.0, 120, {}, "0.1", 0, 0, 7},
        {0.9, 1.0, 120, {}, "0.4", 0, 3, 7},
        {4.0, 0.0, 120, {3}, "3.1", 3, 0, 7},          // phrases count from the first drop (bar 3)
        {6.0, 0.0, 120, {3}, "4.1", 4, 0, 0},
    };
    for (const Case& c : cases) {
        const BeatCounter b = beatCounter(c.pos, c.first, c.bpm, c.drops);
        ASSERT_TRUE(b.valid) << c.pos;
        EXPECT_EQ(b.text, c.text) << c.pos;
        EXPECT_EQ(b.tooltipBar, c.tooltipBar) << c.pos;
        EXPECT_EQ(b.beatInBar, c.beatInBar) << c.pos;
        EXPECT_EQ(b.phrasePos, c.phrasePos) << c.pos;
    }
}

TEST(DeckBeatCounter, UnusableInputDrawsNothing) {
    const double bad[][3] = {
        {1.0, 0.0, 0.0},   {1.0, 0.0, -120},  {kNaN, 0.0, 120}, {1.0, kNaN, 120},
        {kInf, 0.0, 120},  {1.0, 0.0, kNaN},  {1.0, 0.0, kInf}, {1e12, 0.0, 120},
        {-1e12, 0.0, 120}, {1.0, -1e15, 120},
    };
    for (const auto& b : bad) EXPECT_FALSE(beatCounter(b[0], b[1], b[2], {}).valid) << b[0] << " " << b[1] << " " << b[2];
}

TEST(DeckDropCountdown, CountsDownSixteenBarsAtMost) {
    // 120 BPM: a bar is 2 s; drop at bar 20 (40 s).
    const std::vector<int32_t> drops{20};
    struct Case {
        double pos;
        const char* text;
        int n;
    };
    const Case cases[] = {
        {8.0, "SUBIDÓN EN 16", 16},  // exactly 16 bars ahead
        {7.9, "", 0},                // more than 16 bars ahead: nothing
        {20.0, "SUBIDÓN EN 10", 10},
        {39.6, "SUBIDÓN YA", 1},     // 0.2 bars ahead
        {38.0, "SUBIDÓN YA", 1},     // one bar ahead
        {37.9, "SUBIDÓN EN 2", 2},
        {40.0, "", 0},               // at the drop and after it: no later drop
        {kNaN, "", 0},
    };
    for (const Case& c : cases) {
        int32_t n = -1;
        EXPECT_EQ(dropCountdownText(c.pos, 0.0, 120.0, drops, &n), c.text) << c.pos;
        EXPECT_EQ(n, c.n) << c.pos;
    }
    EXPECT_EQ(dropCountdownText(20.0, 0.0, 120.0, {}, nullptr), "");
    EXPECT_EQ(dropCountdownText(20.0, 0.0, 120.0, {4, 20}, nullptr), "SUBIDÓN EN 10");  // the first drop ahead
}

TEST(DeckChips, LoopKeyShiftAndSync) {
    // 120 BPM at 44100 Hz: a beat is 22050 frames.
    EXPECT_EQ(loopChipText(1000, 1000 + 11025, 44100, 120), "LOOP 0.5");
    EXPECT_EQ(loopChipText(0, 16 * 22050, 44100, 120), "LOOP 16");
    EXPECT_EQ(loopChipText(0, 22050.0 / 3, 44100, 120), "LOOP 0.333");
    EXPECT_EQ(loopChipText(0, 22050, 44100, 0), "");
    EXPECT_EQ(loopChipText(0, kNaN, 44100, 120), "");
    EXPECT_EQ(loopChipText(0, 1e300, 44100, 120), "");
    EXPECT_EQ(loopChipText(10, 5, 44100, 120), "");

    EXPECT_EQ(keyShiftChipText(2.0f), "+2 st");
    EXPECT_EQ(keyShiftChipText(-1.6f), "-2 st");
    EXPECT_EQ(keyShiftChipText(0.005f), "");
    EXPECT_EQ(keyShiftChipText(std::numeric_limits<float>::quiet_NaN()), "");

    EXPECT_EQ(syncChipText(true, true, true, true, 1.0), "MASTER");
    EXPECT_EQ(syncChipText(true, true, false, true, 1.0), "MASTER");
    EXPECT_EQ(syncChipText(false, true, false, true, 1.0), "");
    EXPECT_EQ(syncChipText(true, false, true, true, 1.0), "SYNC");
    EXPECT_EQ(syncChipText(true, false, true, true, 2.0), "SYNC ×2");
    EXPECT_EQ(syncChipText(true, false, true, true, 0.5), "SYNC ×½");
    EXPECT_EQ(syncChipText(true, false, true, false, 2.0), "SYNC BPM");
    EXPECT_EQ(syncChipText(true, false, false, true, 1.0), "");
}

TEST(DeckChips, EndWarningAndRemainingTime) {
    EXPECT_TRUE(nearTrackEnd(true, true, false, 10.0, 30.0));
    EXPECT_FALSE(nearTrackEnd(true, true, false, 31.0, 30.0));
    EXPECT_FALSE(nearTrackEnd(true, true, false, 0.0, 30.0));
    EXPECT_FALSE(nearTrackEnd(true, false, false, 10.0, 30.0));
    EXPECT_FALSE(nearTrackEnd(true, true, true, 10.0, 30.0));
    EXPECT_FALSE(nearTrackEnd(false, true, false, 10.0, 30.0));
    EXPECT_FALSE(nearTrackEnd(true, true, false, 10.0, 0.0));
    EXPECT_EQ(remainingSeconds(100.0, 120.0), 0.0);
    EXPECT_EQ(remainingSeconds(100.0, 40.0), 60.0);
    EXPECT_EQ(remainingSeconds(kNaN, 40.0), 0.0);
}
