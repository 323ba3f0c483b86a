// The phase between the decks: the tempo relation (½, 1, 2 within 8 %, or the sync's own
// ratio), the wrap into [-0.5, 0.5), the gauge's colour bands, the tooltip's milliseconds, and
// the App's version over the real decks (rate from pitch and bend, no phase without two tracks).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/decks/deck_test_app.h"
#include "ui/decks/phase_meter.h"

namespace zol {
namespace {

ui::PhaseDeck deck(double bpm, double position, double firstBeat = 0.0, float rate = 1.0f) {
    ui::PhaseDeck d;
    d.loaded = true;
    d.bpm = bpm;
    d.position = position;
    d.firstBeat = firstBeat;
    d.rate = rate;
    return d;
}

TEST(PhaseOffset, TempoRelations) {
    struct Case {
        const char* name;
        double bpmA, bpmB;
        bool valid;
    };
    const Case cases[] = {
        {"double time, r 0.5", 128, 64, true}, {"28 % apart", 128, 100, false}, {"5 % apart", 126, 120, true},
        {"8.6 % apart", 126, 116, false},      {"half time, r 2", 64, 128, true}, {"no tempo", 128, 0, false},
    };
    for (const Case& c : cases) {
        bool valid = true;
        const double p = ui::phaseOffsetBetween(deck(c.bpmA, 10.0), deck(c.bpmB, 10.0), false, 1.0, &valid);
        EXPECT_EQ(valid, c.valid) << c.name;
        if (!c.valid) EXPECT_EQ(p, 0.0) << c.name;
    }
    // 128 against 64 with r 0.5: a beat of A's counted at 60 / 128 / 0.5 s. A quarter beat of B
    // ahead (B's beat is 0.9375 s) reads +0.25.
    bool valid = false;
    EXPECT_NEAR(ui::phaseOffsetBetween(deck(128, 0.9375 * 0.25), deck(64, 0.0), false, 1.0, &valid), 0.25, 1e-9);
    EXPECT_TRUE(valid);
    // The pitch decides the relation: 126 and 116 at +8 % on B are within 8 % again.
    EXPECT_NEAR(ui::phaseOffsetBetween(deck(126, 0), deck(116, 0, 0, 1.08f), false, 1, &valid), 0.0, 1e-9);
    EXPECT_TRUE(valid);
    // No track on one side.
    ui::PhaseDeck empty = deck(120, 0);
    empty.loaded = false;
    ui::phaseOffsetBetween(deck(120, 0), empty, false, 1, &valid);
    EXPECT_FALSE(valid);
}

TEST(PhaseOffset, SyncRatioWinsAndTheWrap) {
    bool valid = false;
    // 128 against 100 has no relation of its own, but SYNC's ratio is taken as it is.
    ui::phaseOffsetBetween(deck(128, 0), deck(100, 0), true, 1.0, &valid);
    EXPECT_TRUE(valid);
    // 120 against 120 would use r 1; with SYNC at ratio 2, A's beat counts half as long.
    const double p = ui::phaseOffsetBetween(deck(120, 0.125), deck(120, 0), true, 2.0, &valid);
    EXPECT_NEAR(p, 0.5 - 1.0, 1e-9);  // 0.125 s = half a beat at r 2: exactly 0.5 wraps to -0.5
    // Exactly half a beat wraps to -0.5; just below stays.
    EXPECT_DOUBLE_EQ(ui::phaseOffsetBetween(deck(120, 0.25), deck(120, 0), false, 1, &valid), -0.5);
    EXPECT_NEAR(ui::phaseOffsetBetween(deck(120, 0.2499), deck(120, 0), false, 1, &valid), 0.4998, 1e-9);
    EXPECT_NEAR(ui::phaseOffsetBetween(deck(120, 0), deck(120, 0.05), false, 1, &valid), -0.1, 1e-9);
    // Positions and grids are in each track's seconds.
    EXPECT_NEAR(ui::phaseOffsetBetween(deck(120, 1.0, 1.0), deck(120, 0.3, 0.3), false, 1, &valid), 0.0, 1e-9);
}

TEST(PhaseOffset, ColourBandsAndMilliseconds) {
    EXPECT_EQ(ui::phaseSeverity(0.019), 0);
    EXPECT_EQ(ui::phaseSeverity(-0.019), 0);
    EXPECT_EQ(ui::phaseSeverity(0.05), 1);
    EXPECT_EQ(ui::phaseSeverity(-0.05), 1);
    EXPECT_EQ(ui::phaseSeverity(0.2), 2);
    EXPECT_EQ(ui::phaseSeverity(0.08), 2);
    EXPECT_NEAR(ui::phaseMilliseconds(0.25, deck(120, 0)), 125.0, 1e-9);
    EXPECT_NEAR(ui::phaseMilliseconds(-0.25, deck(100, 0, 0, 1.2f)), -125.0, 1e-4);
    EXPECT_NEAR(ui::phaseMilliseconds(0.1, deck(0.5, 0)), 6000.0, 1e-9);  // at least 1 bpm
}

class PhaseOnDecks : public decktest::DeckAppTest {};

TEST_F(PhaseOnDecks, RateAndPhaseFromTheDecks) {
    app->engine.controls[0].pitch.store(0.05f);
    app->engine.controls[0].bend.store(0.01f);
    EXPECT_FLOAT_EQ(app->deckRate(0), 1.06f);
    app->engine.controls[1].pitch.store(-0.9f);
    EXPECT_FLOAT_EQ(app->deckRate(1), 0.25f);
    app->engine.controls[1].pitch.store(0.0f);
    app->engine.controls[0].pitch.store(0.0f);
    app->engine.controls[0].bend.store(0.0f);

    bool valid = true;
    app->phaseOffset(0, &valid);
    EXPECT_FALSE(valid);  // no tracks
    loaded(0, 126.0);
    app->phaseOffset(0, &valid);
    EXPECT_FALSE(valid);  // one track
    loaded(1, 120.0);
    EXPECT_NEAR(app->phaseOffset(0, &valid), 0.0, 1e-9);
    EXPECT_TRUE(valid);
    EXPECT_NEAR(app->phaseOffset(1, &valid), 0.0, 1e-9);
    EXPECT_TRUE(valid);
    app->decks[1].analysis.bpm = 116.0;
    app->phaseOffset(0, &valid);
    EXPECT_FALSE(valid);
}

}  // namespace
}  // namespace zol
