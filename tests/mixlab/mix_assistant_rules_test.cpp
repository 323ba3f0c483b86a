/*
 * Checks what the mix assistant shows for two decks: a tempo label, colour and tooltip, and the
 * harmonic relation between their keys. Each test fills an AssistantInput, usually through both(),
 * changes the fields it is about and passes it to assistantTempo or assistantKey. Deck A is index
 * 0 and the reference, so signs and wording describe B relative to A. Expected colours come from
 * the global palette, which the fixture sets to theme 0 before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/key_notation.h"
#include "mixlab/mix_assistant_rules.h"
#include "ui/widgets/theme.h"

namespace zol {
namespace {

class AssistantRules : public ::testing::Test {
protected:
    void SetUp() override { ui::applyTheme(0); }
    // Analysed and playing tempo are equal here, as if neither deck's speed had been changed.
    static AssistantInput both(double a, double b) {
        AssistantInput in;
        in.loaded[0] = in.loaded[1] = true;
        in.analysedBpm[0] = in.playingBpm[0] = a;
        in.analysedBpm[1] = in.playingBpm[1] = b;
        return in;
    }
};

TEST_F(AssistantRules, TempoCases) {
    const ui::Palette& p = ui::palette;
    // The percentage is B / A - 1, so 125 / 128 gives -2.3 %. For 140 and 100, B is measured
    // against half of A: 100 / 70 - 1 = +42.9 %, marked ½, whereas a ratio of 1.49 is still
    // compared directly. A difference of 0.04 % shows as "=". The literal before "2" is split
    // because a hex escape would otherwise take in the digit.
    struct Case {
        double a, b;
        const char* label;
        uint32_t color;
    } cases[] = {
        {128, 125, "BPM -2.3%", p.caution},       {124, 124.05, "BPM =", p.good},
        {70, 140, "BPM = \xC3\x97" "2", p.good},  {140, 100, "BPM +42.9% \xC2\xBD", p.danger},
        {100, 149, "BPM +49.0%", p.danger},       {100, 100.5, "BPM +0.5%", p.good},
        {100, 95, "BPM -5.0%", p.danger},         {100, 103.9, "BPM +3.9%", p.caution},
    };
    for (const Case& c : cases) {
        const AssistantTempo t = assistantTempo(both(c.a, c.b));
        EXPECT_EQ(t.label, c.label) << c.a << " " << c.b;
        EXPECT_EQ(t.color, c.color) << c.a << " " << c.b;
    }
}

TEST_F(AssistantRules, TempoTooltips) {
    // The tooltip drops the sign and says faster or slower in words; an exact match, as in the
    // next check, counts as faster.
    EXPECT_EQ(assistantTempo(both(128, 125)).tooltip, "A 128.00 · B 125.00 BPM\nB va un 2.34 % más lento que A.");
    EXPECT_EQ(assistantTempo(both(70, 140)).tooltip,
              "A 70.00 · B 140.00 BPM\nB va un 0.00 % más rápido que A (comparando con el doble o la mitad).");
}

TEST_F(AssistantRules, TempoWithoutTwoTemposIsADash) {
    const char* dash = "BPM \xE2\x80\x94";
    const char* tip = "Diferencia de tempo entre los platos (con doble o mitad de tempo).";
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each input breaks one condition and leaves the rest usable, so every check has to give the
    // dash by itself.
    AssistantInput oneEmpty = both(128, 125);
    oneEmpty.loaded[1] = false;
    AssistantInput noTempo = both(128, 0);
    AssistantInput negative = both(-5, 125);
    AssistantInput notANumber = both(128, nan);
    AssistantInput infinite = both(inf, 125);
    AssistantInput playingNan = both(128, 125);
    // The analysed tempo is still valid here, so the playing tempo needs its own check.
    playingNan.playingBpm[0] = nan;
    for (const AssistantInput& in : {oneEmpty, noTempo, negative, notANumber, infinite, playingNan}) {
        const AssistantTempo t = assistantTempo(in);
        EXPECT_EQ(t.label, dash);
        EXPECT_EQ(t.color, ui::palette.textDim);
        EXPECT_EQ(t.tooltip, tip);
    }
}

TEST_F(AssistantRules, KeyCases) {
    const ui::Palette& p = ui::palette;
    const int32_t a8 = keyFromCamelot(8, false);
    // All four are moves from 8A within the minor ring: 9 is one step up, 3 is 7 steps around (-5
    // + 12), 2 lies opposite, and 11 is 3 steps away and clashes.
    struct Case {
        int32_t other;  // Camelot number of deck B's minor key
        const char* label;
        uint32_t color;
    } cases[] = {{9, "+1 · sube la energía", p.good},
                 {3, "+1 semitono", p.caution},
                 {2, "Casi", relationColor(Almost)},
                 {11, "Choca", p.danger}};
    for (const Case& c : cases) {
        AssistantInput in = both(128, 125);
        in.key[0] = a8;
        in.key[1] = keyFromCamelot(c.other, false);
        in.notation = 1;  // Camelot
        const AssistantKey k = assistantKey(in);
        EXPECT_TRUE(k.related);
        EXPECT_STREQ(k.relation.label, c.label);
        EXPECT_EQ(k.color, c.color);
        EXPECT_EQ(k.nameA, "8A");
    }
    AssistantInput in = both(128, 125);
    in.key[0] = a8;
    in.key[1] = keyFromCamelot(9, false);
    in.notation = 1;
    EXPECT_EQ(assistantKey(in).tooltip,
              "8A y 9A · +1 · sube la energía: Vecina en la rueda: encaja y da un pequeño empujón.");
}

TEST_F(AssistantRules, KeyWithoutTwoKeysShowsNoRelation) {
    AssistantInput in = both(128, 125);
    in.key[0] = 21;
    // 24 is the first value past the valid keys 0 to 23.
    for (int32_t b : {-1, 24, 1000}) {
        in.key[1] = b;
        const AssistantKey k = assistantKey(in);
        EXPECT_FALSE(k.related);
        EXPECT_EQ(k.color, ui::palette.textDim);
        EXPECT_EQ(k.tooltip, "Relación armónica entre lo que suena en los dos platos.");
    }
    // Both keys are now valid and equal, so only the empty deck A can suppress the relation.
    in.key[1] = 21;
    in.loaded[0] = false;
    EXPECT_FALSE(assistantKey(in).related);
}

} // namespace
} // namespace zol
