// The overview analysis on synthetic summaries: short kick-less runs cleared, breaks and drops,
// the cases that suppress a drop, the limits that give no structure, the grid's first bar, and
// the cache key (track identity by ownership, tempo, first beat).
#include <gtest/gtest.h>

#include <limits>

#include "tests/ui/decks/waveform_summary_fixture.h"
#include "ui/decks/deck_overview.h"

namespace zol {
namespace {

using wavetest::BarLevel;
using wavetest::kBpm;
using wavetest::summaryTrack;
using wavetest::withBreaks;

std::vector<int> breakBars(const DeckOverview& o) {
    std::vector<int> out;
    for (size_t j = 0; j < o.barClass.size(); ++j)
        if (o.barClass[j] == kBarBreak) out.push_back(o.firstBar + int(j));
    return out;
}

TEST(DeckOverview, ThreeKicklessBarsAreClearedFourMakeABreakAndADrop) {
    DeckOverview o;
    refreshDeckOverview(o, withBreaks(16, [](int b) { return b >= 4 && b <= 6; }), kBpm, 0.0);
    EXPECT_EQ(o.firstBar, 0);
    ASSERT_EQ(o.barClass.size(), 17u);  // bars 0..16 (the last one holds no cell: quiet)
    EXPECT_TRUE(breakBars(o).empty());
    EXPECT_TRUE(o.drops.empty());
    EXPECT_EQ(o.barClass[16], kBarQuiet);

    refreshDeckOverview(o, withBreaks(16, [](int b) { return b >= 4 && b <= 7; }), kBpm, 0.0);
    EXPECT_EQ(breakBars(o), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(o.drops, (std::vector<int32_t>{8}));
}

TEST(DeckOverview, CasesWithoutADrop) {
    struct Case {
        const char* name;
        double seconds;
        std::function<BarLevel(int)> level;
    };
    const Case cases[] = {
        // The break reaches the last analysed bar (a partial bar 16 without kick).
        {"break to the end", 33.0, [](int b) { return b >= 12 ? BarLevel{20, 200} : BarLevel{}; }},
        // A quiet bar right after the break.
        {"quiet after", 32.0,
         [](int b) { return b >= 4 && b <= 7 ? BarLevel{20, 200} : b == 8 ? BarLevel{200, 5} : BarLevel{}; }},
        // A bar with kick, but below 60 % of the reference (200): not kick-less, yet no drop.
        {"weak after", 32.0,
         [](int b) { return b >= 4 && b <= 7 ? BarLevel{20, 200} : b == 8 ? BarLevel{100, 200} : BarLevel{}; }},
        // A track that opens without kick: a break, but no drop for its first entry.
        {"opening", 32.0, [](int b) { return b <= 3 ? BarLevel{20, 200} : BarLevel{}; }},
    };
    for (const Case& c : cases) {
        DeckOverview o;
        refreshDeckOverview(o, summaryTrack(c.seconds, c.level), kBpm, 0.0);
        EXPECT_FALSE(breakBars(o).empty()) << c.name;
        EXPECT_TRUE(o.drops.empty()) << c.name;
    }
}

TEST(DeckOverview, LimitsGiveNoStructure) {
    DeckOverview o;
    // 3999 analysed bars and one more: count 3999 is the last that is analysed.
    refreshDeckOverview(o, withBreaks(3999, [](int b) { return b >= 10 && b < 14; }), kBpm, 0.0);
    EXPECT_EQ(o.barClass.size(), 4000u);
    EXPECT_EQ(o.drops, (std::vector<int32_t>{14}));
    refreshDeckOverview(o, withBreaks(4000, [](int b) { return b >= 10 && b < 14; }), kBpm, 0.0);
    EXPECT_TRUE(o.barClass.empty());
    EXPECT_TRUE(o.drops.empty());

    // Only seven audible bars.
    refreshDeckOverview(o, summaryTrack(32.0, [](int b) { return b < 7 ? BarLevel{} : BarLevel{0, 0}; }), kBpm, 0.0);
    EXPECT_TRUE(o.barClass.empty());

    // No kick anywhere: the reference is not above 1.
    refreshDeckOverview(o, summaryTrack(32.0, [](int) { return BarLevel{1, 200}; }), kBpm, 0.0);
    EXPECT_TRUE(o.barClass.empty());
}

TEST(DeckOverview, UnusableInputsGiveNothingAndNeverDivideByZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto normal = withBreaks(16, [](int b) { return b >= 4 && b <= 7; });
    struct Case {
        const char* name;
        double bpm, firstBeat;
    };
    const Case cases[] = {{"no tempo", 0.0, 0.0},   {"negative tempo", -120.0, 0.0}, {"NaN tempo", nan, 0.0},
                          {"infinite tempo", inf, 0.0}, {"NaN grid", kBpm, nan},      {"absurd grid", kBpm, 1e300},
                          {"tiny tempo", 1e-300, 0.0}};
    for (const Case& c : cases) {
        DeckOverview o;
        refreshDeckOverview(o, normal, c.bpm, c.firstBeat);
        EXPECT_TRUE(o.barClass.empty()) << c.name;
        EXPECT_TRUE(o.drops.empty()) << c.name;
        EXPECT_EQ(o.firstBar, 0) << c.name;
        // The same unusable key again is a hit, not a recompute every frame.
        EXPECT_FALSE(refreshDeckOverview(o, normal, c.bpm, c.firstBeat)) << c.name;
    }
    DeckOverview o;
    auto empty = std::make_shared<Track>();
    refreshDeckOverview(o, empty, kBpm, 0.0);
    EXPECT_TRUE(o.barClass.empty());
    auto noRate = withBreaks(16, [](int b) { return b >= 4 && b <= 7; });
    noRate->sampleRate = 0;
    refreshDeckOverview(o, noRate, kBpm, 0.0);
    EXPECT_TRUE(o.barClass.empty());
    refreshDeckOverview(o, nullptr, kBpm, 0.0);
    EXPECT_TRUE(o.barClass.empty());
}

TEST(DeckOverview, AFirstBeatAfterTheStartGivesANegativeFirstBar) {
    DeckOverview o;
    // Grid bar k starts at 0.5 + 2k s: the summary's bar b (from 0 s) straddles grid bars.
    refreshDeckOverview(o, withBreaks(20, [](int b) { return b >= 6 && b <= 11; }), kBpm, 0.5);
    EXPECT_EQ(o.firstBar, -1);
    EXPECT_EQ(o.barClass.size(), 21u);  // bars -1..19
    const std::vector<int> br = breakBars(o);
    ASSERT_FALSE(br.empty());
    EXPECT_EQ(br.front(), 6);  // grid bar 6 (12.5..14.5 s) is the first wholly kick-less one
    ASSERT_EQ(o.drops.size(), 1u);
    EXPECT_EQ(o.drops[0], br.back() + 1);
}

TEST(DeckOverview, KeyFollowsTrackIdentityTempoAndFirstBeat) {
    DeckOverview o;
    auto a = withBreaks(16, [](int b) { return b >= 4 && b <= 7; });
    EXPECT_TRUE(refreshDeckOverview(o, a, kBpm, 0.0));
    EXPECT_FALSE(refreshDeckOverview(o, a, kBpm, 0.0));
    buildWaveformColumns(o.columns[0], a->waveform, 100);
    o.nextColumnSlot = 1;
    // A grid edit empties the columns too.
    EXPECT_TRUE(refreshDeckOverview(o, a, kBpm, 0.25));
    EXPECT_EQ(o.columns[0].width, 0);
    EXPECT_TRUE(o.columns[0].low.empty());
    EXPECT_EQ(o.nextColumnSlot, 0);
    EXPECT_TRUE(refreshDeckOverview(o, a, 121.0, 0.25));

    // Another track with the same tempo and first beat.
    auto b = withBreaks(16, [](int bar) { return bar >= 8 && bar <= 11; });
    refreshDeckOverview(o, a, kBpm, 0.0);
    EXPECT_TRUE(refreshDeckOverview(o, b, kBpm, 0.0));
    EXPECT_EQ(o.drops, (std::vector<int32_t>{12}));

    // A new track at the very address of the old one: a different owner, so a recompute.
    Track storage = *a;
    std::shared_ptr<Track> first(&storage, [](Track*) {});
    refreshDeckOverview(o, first, kBpm, 0.0);
    EXPECT_EQ(o.drops, (std::vector<int32_t>{8}));
    first.reset();
    storage = *b;
    std::shared_ptr<Track> second(&storage, [](Track*) {});
    EXPECT_TRUE(refreshDeckOverview(o, second, kBpm, 0.0));
    EXPECT_EQ(o.drops, (std::vector<int32_t>{12}));
}

}  // namespace
}  // namespace zol
