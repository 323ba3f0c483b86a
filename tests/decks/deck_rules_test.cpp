#include "analysis/key_notation.h"
#include "decks/deck_loading.h"
#include "decks/deck_rules.h"
#include "decks/state_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zol {
namespace {

TEST(DeckRules, TempoRatioMarginsFavourOneThenTwo) {
    struct Case {
        double e1, e2, eh, want;
    };
    const Case cases[] = {
        {0.10, 0.09, 0.50, 1.0},  // 2 is better, but not by the margin
        {0.10, 0.079, 0.50, 2.0}, // 2 beats 1 by more than 0.02
        {0.10, 0.50, 0.09, 1.0},  // 0.5 inside the margin
        {0.10, 0.50, 0.07, 0.5},
        {0.30, 0.05, 0.04, 2.0},  // 2 wins near-ties against 0.5
        {0.30, 0.05, 0.02, 0.5},
        {0.0, 0.0, 0.0, 1.0},     // exact ties
    };
    for (const Case& c : cases) EXPECT_EQ(pickTempoRatio(c.e1, c.e2, c.eh), c.want) << c.e1 << " " << c.e2 << " " << c.eh;
}

TEST(DeckRules, TempoRatioAndMatchingPitchOnRealTempos) {
    struct Case {
        double bpm, otherBpm, otherPitch, ratio, pitch;
    };
    const Case cases[] = {
        {126, 128, 0, 1.0, 128.0 / 126.0 - 1.0}, // +1.587 %
        {64, 128, 0, 2.0, 0.0},
        {110, 128, 0, 1.0, 0.1636},
        {124, 128, 0, 1.0, 0.0323},
        {200, 128, 0, 0.5, 0.28},
        {90, 128, 0, 2.0, -0.2889},
        {70, 128, 0, 2.0, -0.0857},
        {120, 125, 0, 1.0, 0.0417},
        {120, 120, 0.05, 1.0, 0.05},
    };
    for (const Case& c : cases) {
        const double r = tempoRatioFor(c.bpm, 0.0, c.otherBpm, c.otherPitch);
        EXPECT_EQ(r, c.ratio) << c.bpm;
        EXPECT_NEAR(matchingPitch(c.bpm, r, c.otherBpm, c.otherPitch), c.pitch, 5e-4) << c.bpm;
    }
    EXPECT_EQ(tempoRatioFor(0.0, 0.0, 128.0, 0.0), 1.0);
    EXPECT_EQ(tempoRatioFor(128.0, 0.0, 0.0, 0.0), 1.0);
    EXPECT_EQ(tempoRatioFor(std::numeric_limits<double>::quiet_NaN(), 0.0, 128.0, 0.0), 1.0);
    EXPECT_EQ(matchingPitch(0.0, 1.0, 128.0, 0.0), 0.0);
}

TEST(DeckRules, RangeStepIsTheFirstThatHoldsThePitch) {
    EXPECT_EQ(rangeStepFor(0.0), 8.0f);
    EXPECT_EQ(rangeStepFor(0.08), 8.0f);
    EXPECT_EQ(rangeStepFor(-0.0801), 16.0f);
    EXPECT_EQ(rangeStepFor(0.164), 50.0f);
    EXPECT_EQ(rangeStepFor(0.5), 50.0f);
    EXPECT_EQ(rangeStepFor(0.51), 0.0f);
    EXPECT_EQ(rangeStepFor(std::numeric_limits<double>::infinity()), 0.0f);
}

TEST(DeckRules, PitchOnLoadModes) {
    struct Case {
        int mode;
        float oldPitch;
        bool matchOk;
        double match;
        float range;
        float pitch;
        bool notice;
    };
    const Case cases[] = {
        {2, 0.04f, true, 0.0417, 8.0f, 0.04f, false},     // keep without asking
        {1, 0.04f, true, 0.0417, 8.0f, 0.0f, true},       // to 0 % and offer the old value
        {0, 0.04f, true, 0.0417, 8.0f, 0.0417f, true},    // matched to the other deck
        {0, 0.04f, true, 0.12, 8.0f, 0.0f, true},         // match outside the range
        {0, 0.04f, true, 0.12, 16.0f, 0.12f, true},
        {0, 0.04f, false, 0.0, 8.0f, 0.0f, true},         // nothing to match
        {0, 0.0005f, true, 0.0417, 8.0f, 0.0005f, false}, // a pitch at rest is left alone
        {1, -0.001f, true, 0.0, 8.0f, -0.001f, false},
    };
    for (const Case& c : cases) {
        const PitchOnLoad p = pitchOnLoad(c.mode, c.oldPitch, c.matchOk, c.match, c.range);
        EXPECT_NEAR(p.pitch, c.pitch, 1e-6) << c.mode << " " << c.oldPitch;
        EXPECT_EQ(p.notice, c.notice) << c.mode << " " << c.oldPitch;
    }
}

TEST(DeckRules, MixPoints) {
    std::array<double, 8> none{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<double, 8> cues = none;
    cues[0] = 10.0;
    cues[1] = 200.0;
    MixPoints m = mixPointsFor(240.0, 128.0, 0.2, cues);
    EXPECT_DOUBLE_EQ(m.in, 10.0);
    EXPECT_DOUBLE_EQ(m.out, 200.0);
    m = mixPointsFor(240.0, 128.0, 0.2, none);
    EXPECT_DOUBLE_EQ(m.in, 0.2);
    EXPECT_DOUBLE_EQ(m.out, 240.0 - 16.0 * 1.875);
    // No usable tempo: bars of 126 BPM; a negative anchor counts as 0.
    m = mixPointsFor(100.0, 0.0, -3.0, none);
    EXPECT_DOUBLE_EQ(m.in, 0.0);
    EXPECT_NEAR(m.out, 100.0 - 16.0 * 240.0 / 126.0, 1e-9);
    // Hot cues outside both windows; a track shorter than 16 bars ends at its anchor.
    cues = none;
    cues[2] = 50.0;  // after min(60, 45)
    cues[3] = 237.0; // within the last 4 s
    m = mixPointsFor(240.0, 128.0, 1.0, cues);
    EXPECT_DOUBLE_EQ(m.in, 1.0);
    EXPECT_DOUBLE_EQ(m.out, 210.0);
    m = mixPointsFor(20.0, 128.0, 1.5, none);
    EXPECT_DOUBLE_EQ(m.out, 1.5);
    // The last qualifying hot cue wins the mix-out, the first the mix-in.
    cues = none;
    cues[0] = 30.0;
    cues[1] = 5.0;
    cues[5] = 150.0;
    cues[6] = 180.0;
    m = mixPointsFor(240.0, 128.0, 0.0, cues);
    EXPECT_DOUBLE_EQ(m.in, 30.0);
    EXPECT_DOUBLE_EQ(m.out, 180.0);
}

TEST(DeckRules, TapTempo) {
    EXPECT_DOUBLE_EQ(tapTempoBpm({1.0, 1.5, 2.0, 2.5}, 0.0), 120.0);
    EXPECT_DOUBLE_EQ(tapTempoBpm({1.0, 1.5, 2.0, 2.5}, 0.05), 114.29);
    EXPECT_EQ(tapTempoBpm({1.0, 1.5, 2.0}, 0.0), 0.0);
    // A burst within one frame gives no interval: no tempo, no division by zero.
    EXPECT_EQ(tapTempoBpm({3.0, 3.0, 3.0, 3.0}, 0.0), 0.0);
    // Out of range or without speed.
    EXPECT_EQ(tapTempoBpm({1.0, 1.01, 1.02, 1.03}, 0.0), 0.0);
    EXPECT_EQ(tapTempoBpm({1.0, 1.5, 2.0, 2.5}, -1.0), 0.0);
    EXPECT_EQ(tapTempoBpm({0.0, 1.0, 2.0, std::numeric_limits<double>::infinity()}, 0.0), 0.0);
}

TEST(DeckRules, KeyShiftFitsWithinTheMode) {
    EXPECT_EQ(keyMovedInMode(12, 2), 14);   // C minor -> D minor
    EXPECT_EQ(keyMovedInMode(23, 1), 12);   // B minor wraps to C minor
    EXPECT_EQ(keyMovedInMode(0, -1), 11);   // C major wraps to B major
    EXPECT_EQ(keyMovedInMode(-1, 3), -1);
    EXPECT_EQ(keyShiftToFit(12, 21), 2);    // 5A against 8A: +2 (7A), not -3 or +4
    EXPECT_EQ(keyShiftToFit(21, 21), 0);
    EXPECT_EQ(keyShiftToFit(9, 21), 3);     // A major (11B) against A minor (8A): up to C major (8B)
    EXPECT_EQ(keyShiftToFit(-1, 21), 0);
    // Every pair: the shift fits, no smaller one does, and on equal size the downward one wins.
    for (int key = 0; key < 24; ++key)
        for (int other = 0; other < 24; ++other) {
            const int i = keyShiftToFit(key, other);
            EXPECT_LE(std::abs(i), 6);
            if (i != 0) {
                EXPECT_TRUE(keysCompatible(keyMovedInMode(key, i), other));
                for (int smaller = 0; smaller < std::abs(i); ++smaller) {
                    EXPECT_FALSE(keysCompatible(keyMovedInMode(key, smaller), other));
                    EXPECT_FALSE(keysCompatible(keyMovedInMode(key, -smaller), other));
                }
                if (i > 0) EXPECT_FALSE(keysCompatible(keyMovedInMode(key, -i), other));
            }
        }
}

TEST(DeckRules, EffectiveKey) {
    EXPECT_EQ(effectiveKey(21, 0.0, false, 0.0), 21);
    EXPECT_EQ(effectiveKey(21, 0.0, true, 2.0), 23);
    EXPECT_EQ(effectiveKey(21, 0.06, false, 0.0), 22);   // +6 % is about one semitone up
    EXPECT_EQ(effectiveKey(21, 0.06, true, 0.0), 21);    // not with key lock
    EXPECT_EQ(effectiveKey(0, -0.9, false, 0.0), 0);     // slower than a quarter counts as a quarter: -24
    EXPECT_EQ(effectiveKey(-1, 0.0, false, 0.0), -1);
}

TEST(DeckRules, FormatAndDropTexts) {
    EXPECT_EQ(unsupportedFormatText(".aiff"), "Formato no compatible (.aiff). Admitidos: MP3, WAV, FLAC y OGG.");
    EXPECT_EQ(unsupportedFormatText(""), "Formato no compatible (sin extensión). Admitidos: MP3, WAV, FLAC y OGG.");
    EXPECT_EQ(sidePanelDropText(2, 1), "2 pista(s) añadidas, 1 ignoradas (formato no compatible).");
    EXPECT_EQ(sidePanelDropText(3, 0), "3 pista(s) añadidas.");
    EXPECT_EQ(libraryDropText(2, 0), "2 archivo(s) añadidos.");
    EXPECT_EQ(libraryDropText(0, 2), "0 archivo(s) añadidos, 2 ignorados (formato no compatible).");
}

TEST(DeckRules, DropRouting) {
    DropZones z;
    z.stems = {0, 0, 100, 100};
    z.decks[0] = {0, 0, 50, 50};
    z.decks[1] = {0, 200, 50, 250};
    z.decks[2] = {50, 0, 100, 50};
    z.decks[3] = {50, 200, 100, 250};
    z.sidePanel = {0, 300, 100, 400};
    z.sidePanelShown = true;
    EXPECT_EQ(dropTargetFor(z, 10, 10), DropTarget::DeckA);
    EXPECT_EQ(dropTargetFor(z, 10, 210), DropTarget::DeckA);
    EXPECT_EQ(dropTargetFor(z, 50, 10), DropTarget::DeckB); // x1 of deck A is outside it
    EXPECT_EQ(dropTargetFor(z, 99.9f, 249.9f), DropTarget::DeckB);
    EXPECT_EQ(dropTargetFor(z, 10, 350), DropTarget::SidePanel);
    EXPECT_EQ(dropTargetFor(z, 10, 150), DropTarget::Library);
    z.stemsPageShown = true;
    EXPECT_EQ(dropTargetFor(z, 10, 10), DropTarget::Stems);
    z.sidePanelShown = false;
    EXPECT_EQ(dropTargetFor(z, 10, 350), DropTarget::Library);
    EXPECT_EQ(dropTargetFor(DropZones{}, 0, 0), DropTarget::Library); // rectangles never recorded
}

TEST(StateDump, LinesAndNumbers) {
    std::array<DumpedDeck, 2> d;
    d[0] = {"/música/a.wav", 32.7302, 0.0f, false, 0.8f};
    d[1] = {"", 0.0, 0.015873016f, true, 1.0f};
    EXPECT_EQ(stateDumpText(d, 0.5f),
              "plato 0 | /música/a.wav | pos 32.7302 | pitch 0 | keylock 0 | fader 0.8\r\n"
              "plato 1 |  | pos 0 | pitch 0.015873 | keylock 1 | fader 1\r\n"
              "crossfader 0.5\r\n");
    d[0].position = 1234567.0;
    d[0].pitch = -0.0000123f;
    EXPECT_NE(stateDumpText(d, 0.0f).find("pos 1.23457e+06 | pitch -1.23e-05"), std::string::npos);
}

} // namespace
} // namespace zol
