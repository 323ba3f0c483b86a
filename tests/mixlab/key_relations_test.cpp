/*
 * Checks the harmonic side of the mix lab: how an ordered pair of keys gets its kind, label and
 * advice, how far apart the two sit on the Camelot wheel, which theme colour a kind takes, and
 * which key lies under a point of the drawn wheel. Keys are integers from 0 to 23, and their order
 * matters because a relation describes the move from the first to the second. The colour test
 * changes the global palette and ends by putting theme 0 back. The last test covers a separate
 * helper that shortens UTF-8 text to a byte limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "analysis/key_notation.h"
#include "app/text.h"
#include "mixlab/camelot_geometry.h"
#include "mixlab/key_relations.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"

namespace zol {
namespace {

// Keys by name, for readable cases.
constexpr int32_t C = 0, Db = 1, D = 2, Eb = 3, E = 4, Fs = 6, G = 7, A = 9, Bb = 10, B = 11;
// A minor key is its root's number plus 12, so Am is 9 + 12 = 21.
constexpr int32_t Dm = 14, Em = 16, Am = 21;

TEST(HarmonicRelation, CensusOverAllOrderedPairs) {
    std::map<std::string, int> count;
    std::map<std::string, int32_t> kindOf;
    for (int32_t a = 0; a < 24; ++a)
        for (int32_t b = 0; b < 24; ++b) {
            const HarmonicAdvice r = harmonicRelation(a, b);
            ++count[r.label];
            // count() comes first because operator[] would insert a zero kind for a label not met
            // yet. From its second appearance on, a label must keep the kind it had before.
            if (kindOf.count(r.label)) EXPECT_EQ(kindOf[r.label], r.kind) << r.label;
            kindOf[r.label] = r.kind;
            // ASSERT stops the test here, since building a std::string from a null pointer on the
            // next line would be undefined.
            ASSERT_NE(r.advice, nullptr);
            EXPECT_GT(std::string(r.advice).size(), 10u);
        }
    // The counts add up to 24 × 24 = 576, one for each ordered pair. A count of 24 means one such
    // partner per starting key; the relatives have 12 because each applies from one mode only.
    // Comparing whole maps also fails on a label that is not listed.
    const std::map<std::string, int> expected = {
        {"Misma tonalidad", 24}, {"+1 · sube la energía", 24}, {"-1 · relaja", 24}, {"Relativa mayor", 12},
        {"Relativa menor", 12},  {"Diagonal", 24},             {"+2 · subidón", 24}, {"-2 · bajón", 24},
        {"+1 semitono", 24},     {"-1 semitono", 24},          {"Casi", 120},        {"Choca", 240}};
    EXPECT_EQ(count, expected);
    EXPECT_EQ(kindOf["Casi"], Almost);
    EXPECT_EQ(kindOf["Choca"], Clash);
    EXPECT_EQ(kindOf["Diagonal"], Careful);
}

TEST(HarmonicRelation, NamedSteps) {
    // The diagonal has a direction: minor goes one number up into major (Am 8A to G 9B) and major
    // one number down into minor (C 8B to Dm 7A). C to Em, 8B to 9A, is the opposite move and
    // clashes.
    struct Case {
        int32_t a, b;
        int32_t kind;
        const char* label;
    } cases[] = {
        {-1, 5, Clash, "Sin tonalidad"},  {5, -1, Clash, "Sin tonalidad"},      {24, 5, Clash, "Sin tonalidad"},
        {5, 99, Clash, "Sin tonalidad"},  {C, C, Good, "Misma tonalidad"},      {C, G, Good, "+1 · sube la energía"},
        {G, C, Good, "-1 · relaja"},      {Am, C, Good, "Relativa mayor"},      {C, Am, Good, "Relativa menor"},
        {Am, G, Careful, "Diagonal"},     {C, Dm, Careful, "Diagonal"},         {C, Em, Clash, "Choca"},
        {C, Db, Careful, "+1 semitono"},  {C, B, Careful, "-1 semitono"},       {C, D, Careful, "+2 · subidón"},
        {C, Bb, Careful, "-2 · bajón"},   {C, Fs, Almost, "Casi"},              {C, E, Almost, "Casi"},
        {C, Eb, Clash, "Choca"},          {C, A, Clash, "Choca"},
    };
    for (const Case& c : cases) {
        const HarmonicAdvice r = harmonicRelation(c.a, c.b);
        EXPECT_EQ(r.kind, c.kind) << c.a << " -> " << c.b;
        EXPECT_STREQ(r.label, c.label) << c.a << " -> " << c.b;
    }
    EXPECT_STREQ(harmonicRelation(C, G).advice, "Vecina en la rueda: encaja y da un pequeño empujón.");
    EXPECT_STREQ(harmonicRelation(-1, 3).advice, "Falta la tonalidad de alguna de las dos pistas.");
}

TEST(HarmonicRelation, WheelStepIsTheNonNegativeCamelotDifference) {
    EXPECT_EQ(wheelStep(C, G), 1);
    // 9B to 8B is -1, which wraps to 11.
    EXPECT_EQ(wheelStep(G, C), 11);
    // 8B to 3B is -5, and -5 + 12 = 7.
    EXPECT_EQ(wheelStep(C, Db), 7);
    // 8A and 8B share a number, so changing ring alone is no step.
    EXPECT_EQ(wheelStep(Am, C), 0);
    EXPECT_EQ(wheelStep(-1, C), -1);
    EXPECT_EQ(wheelStep(C, 24), -1);
}

TEST(RelationColor, EachKindOnARealTheme) {
    for (int theme : {0, 5}) {
        ui::applyTheme(theme);
        const ui::Palette& p = ui::palette;
        EXPECT_EQ(relationColor(Good), p.good);
        EXPECT_EQ(relationColor(Careful), p.caution);
        const uint32_t almost = relationColor(Almost);
        EXPECT_EQ(almost, ui::lerpColor(p.caution, p.textDim, 0.4f));
        EXPECT_EQ(almost >> 24, p.caution >> 24);  // caution's alpha kept
        EXPECT_NE(almost, p.caution);
        // Kinds without a colour of their own fall back to danger, negative and very large values
        // included.
        for (int32_t k : {3, 4, -1, 1000}) EXPECT_EQ(relationColor(k), p.danger) << k;
    }
    ui::applyTheme(0);
}

TEST(WheelGeometry, HitTestByRingAndSector) {
    const float u = 1.0f;
    const WheelGeometry g = wheelGeometry(0, 0, 250, u);  // R = 116
    const float R = g.R;
    const auto at = [&](float r, float deg) {
        const float a = deg * 3.14159265f / 180.0f;
        return wheelKeyAt(g, g.cx + r * std::cos(a), g.cy + r * std::sin(a));
    };
    // Top is 12, right is 3 (degrees in screen coordinates, y down).
    EXPECT_EQ(at(0.85f * R, -90), keyFromCamelot(12, true));
    EXPECT_EQ(at(0.85f * R, 0), keyFromCamelot(3, true));
    EXPECT_EQ(at(0.5f * R, -90), keyFromCamelot(12, false));
    EXPECT_EQ(at(0.5f * R, 0), keyFromCamelot(3, false));
    // The gap between the rings belongs to the inner ring.
    EXPECT_EQ(at(0.68f * R, 0), keyFromCamelot(3, false));
    // Up to 2 u beyond the outer edge still counts; more does not.
    EXPECT_EQ(at(R + 1.9f * u, 0), keyFromCamelot(3, true));
    EXPECT_EQ(at(R + 2.5f * u, 0), -1);
    // Inside 0.4 R: nothing.
    EXPECT_EQ(at(0.39f * R, 0), -1);
    EXPECT_EQ(at(0, 0), -1);
    // Sector edges: 14° past the top is still 12, 16° is 1.
    EXPECT_EQ(at(0.85f * R, -90 + 14), keyFromCamelot(12, true));
    EXPECT_EQ(at(0.85f * R, -90 + 16), keyFromCamelot(1, true));
    // Each number spans 30 degrees centred on its own direction, so 90 degrees is three sectors on
    // from 3.
    EXPECT_EQ(at(0.85f * R, 90), keyFromCamelot(6, true));
    EXPECT_EQ(at(0.85f * R, 180), keyFromCamelot(9, true));
    // A NaN coordinate must give no key instead of reaching a sector calculation.
    EXPECT_EQ(wheelKeyAt(g, NAN, 0), -1);
}

TEST(CutUtf8, NeverSplitsACharacter) {
    EXPECT_EQ(utf8Cut("abc", 5), "abc");
    EXPECT_EQ(utf8Cut("abcdef", 3), "abc");
    // "ñ" is two bytes: a cut through it drops it whole.
    EXPECT_EQ(utf8Cut("abñ", 3), "ab");
    EXPECT_EQ(utf8Cut("abñ", 4), "abñ");
    // "×" (2 bytes) and "♭" (3 bytes).
    EXPECT_EQ(utf8Cut("x\xE2\x99\xAD", 2), "x");
    // Three bytes hold the x and only two of the sign's three, so the whole sign goes.
    EXPECT_EQ(utf8Cut("x\xE2\x99\xAD", 3), "x");
    EXPECT_EQ(utf8Cut("x\xE2\x99\xAD", 4), "x\xE2\x99\xAD");
}

} // namespace
} // namespace zol
