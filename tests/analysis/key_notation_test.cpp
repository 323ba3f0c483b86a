/*
 * Checks how key numbers turn into text and back, and which pairs of keys go together. Keys 0 to
 * 11 are major and 12 to 23 minor, each half rising by semitones from C, and -1 means no key. One
 * table drives both directions: a key is formatted and compared with its row, then the row's texts
 * are parsed and must give the same key. Smaller tables cover the notation settings, loose
 * spellings and the pair rules, which depend on distance around a wheel of twelve numbers.
 */
#include "analysis/key_notation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zol {
namespace {

// The row index equals key. Three columns follow from camelot: twoDigit pads its number to two
// places, openKey adds 5 and wraps into 1 to 12 with d for major and m for minor (8B gives 13, so
// 1d), and wheel is twice the number plus 1 for major (8B gives 17, 8A gives 16).
struct KeyRow {
    int key;
    const char* standard;
    const char* spanish;
    const char* camelot;
    const char* openKey;
    const char* twoDigit;
    int wheel;
    const char* shortSpanish;
};

const KeyRow kRows[24] = {
    {0, "C", "Do Mayor", "8B", "1d", "08B", 17, "Do"},
    {1, "Db", "Reb Mayor", "3B", "8d", "03B", 7, "Reb"},
    {2, "D", "Re Mayor", "10B", "3d", "10B", 21, "Re"},
    {3, "Eb", "Mib Mayor", "5B", "10d", "05B", 11, "Mib"},
    {4, "E", "Mi Mayor", "12B", "5d", "12B", 25, "Mi"},
    {5, "F", "Fa Mayor", "7B", "12d", "07B", 15, "Fa"},
    {6, "F#", "Fa# Mayor", "2B", "7d", "02B", 5, "Fa#"},
    {7, "G", "Sol Mayor", "9B", "2d", "09B", 19, "Sol"},
    {8, "Ab", "Lab Mayor", "4B", "9d", "04B", 9, "Lab"},
    {9, "A", "La Mayor", "11B", "4d", "11B", 23, "La"},
    {10, "Bb", "Sib Mayor", "6B", "11d", "06B", 13, "Sib"},
    {11, "B", "Si Mayor", "1B", "6d", "01B", 3, "Si"},
    {12, "Cm", "Do menor", "5A", "10m", "05A", 10, "Do m"},
    {13, "Dbm", "Reb menor", "12A", "5m", "12A", 24, "Reb m"},
    {14, "Dm", "Re menor", "7A", "12m", "07A", 14, "Re m"},
    {15, "Ebm", "Mib menor", "2A", "7m", "02A", 4, "Mib m"},
    {16, "Em", "Mi menor", "9A", "2m", "09A", 18, "Mi m"},
    {17, "Fm", "Fa menor", "4A", "9m", "04A", 8, "Fa m"},
    {18, "F#m", "Fa# menor", "11A", "4m", "11A", 22, "Fa# m"},
    {19, "Gm", "Sol menor", "6A", "11m", "06A", 12, "Sol m"},
    {20, "Abm", "Lab menor", "1A", "6m", "01A", 2, "Lab m"},
    {21, "Am", "La menor", "8A", "1m", "08A", 16, "La m"},
    {22, "Bbm", "Sib menor", "3A", "8m", "03A", 6, "Sib m"},
    {23, "Bm", "Si menor", "10A", "3m", "10A", 20, "Si m"},
};

// UTF-8 bytes of the em dash, the text shown when there is no valid key.
const std::string kDash = "\xE2\x80\x94";
// UTF-8 middle dot with a space on each side, which joins code and name in the long form.
const std::string kDot = " \xC2\xB7 ";

TEST(KeyNotation, EveryTableColumnForEveryKey) {
    for (const KeyRow& r : kRows) {
        SCOPED_TRACE(r.key);
        // EXPECT_STREQ compares characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(keyNameStandard(r.key), r.standard);
        EXPECT_STREQ(keyNameSpanish(r.key), r.spanish);
        EXPECT_STREQ(camelotCode(r.key), r.camelot);
        EXPECT_EQ(openKeyCode(r.key), r.openKey);
        EXPECT_EQ(keyNameForNotation(4, r.key), r.twoDigit);
        EXPECT_EQ(keyWheelCode(r.key), r.wheel);
        EXPECT_EQ(keyNameShortSpanish(r.key), r.shortSpanish);
        // stoi stops at the letter, so "10B" gives 10.
        EXPECT_EQ(camelotNumber(r.key), std::stoi(r.camelot));
        EXPECT_EQ(isMajorKey(r.key), r.key < 12);
        EXPECT_EQ(keyFromCamelot(camelotNumber(r.key), r.key < 12), r.key);
        // Every text the program shows must read back as the same key.
        EXPECT_EQ(parseKeyText(r.standard), r.key);
        EXPECT_EQ(parseKeyText(r.spanish), r.key);
        EXPECT_EQ(parseKeyText(r.camelot), r.key);
        EXPECT_EQ(parseKeyText(r.openKey), r.key);
        EXPECT_EQ(parseKeyText(r.twoDigit), r.key);
        EXPECT_EQ(parseKeyText(r.shortSpanish), r.key);
    }
}

TEST(KeyNotation, OutOfRangeLookups) {
    // 24 is the first number past the table. An invalid key must not wrap around to a real one.
    for (int k : {-1, 24, 100, -25}) {
        EXPECT_EQ(keyNameStandard(k), kDash);
        EXPECT_EQ(camelotCode(k), kDash);
        EXPECT_EQ(keyNameSpanish(k), kDash);
        EXPECT_EQ(camelotNumber(k), -1);
        EXPECT_FALSE(isMajorKey(k));
        EXPECT_EQ(openKeyCode(k), kDash);
    }
    EXPECT_EQ(keyWheelCode(-1), -1);
    // The second argument selects major, so number 8 gives 21 (Am, 8A) or 0 (C, 8B). 0 and 13 lie
    // just outside the range 1 to 12 and give -1.
    EXPECT_EQ(keyFromCamelot(8, false), 21);
    EXPECT_EQ(keyFromCamelot(8, true), 0);
    EXPECT_EQ(keyFromCamelot(0, true), -1);
    EXPECT_EQ(keyFromCamelot(13, false), -1);
    EXPECT_EQ(openKeyCode(11), "6d");
}

TEST(KeyNotation, DisplayFunctionsFollowTheNotationSetting) {
    // Settings 0, 4 and 5 show a code and append a name in the long form; 1, 2 and 3 have no
    // separate joined form. The short form is a plain name in each setting, so setting 1 shows 11A
    // but shortens to "Fa# m".
    struct Case { int notation; int key; std::string name, longName, shortName; };
    const std::vector<Case> cases = {
        {0, 0, "8B", "8B" + kDot + "Do Mayor", "Do"},
        {0, 21, "8A", "8A" + kDot + "La menor", "La m"},
        {1, 18, "11A", "11A", "Fa# m"},
        {2, 21, "8A", "Am", "Am"},
        {3, 6, "2B", "Fa# Mayor", "Fa# Mayor"},
        {4, 0, "08B", "08B" + kDot + "C", "Do"},
        {4, 21, "08A", "08A" + kDot + "Am", "La m"},
        {5, 0, "1d", "1d" + kDot + "C", "Do"},
        {5, 21, "1m", "1m" + kDot + "Am", "La m"},
        {9, 21, "8A", "8A" + kDot + "La menor", "La m"},   // unknown values act as 0
        {-3, 11, "1B", "1B" + kDot + "Si Mayor", "Si"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.notation) + "/" + std::to_string(c.key));
        EXPECT_EQ(keyNameForNotation(c.notation, c.key), c.name);
        EXPECT_EQ(keyNameLongForNotation(c.notation, c.key), c.longName);
        EXPECT_EQ(keyNameShortForNotation(c.notation, c.key), c.shortName);
    }
    // -1 and 6 fall outside the settings 0 to 5, so the fallback is covered too. Without a key the
    // short form is empty, not a dash.
    for (int n = -1; n <= 6; ++n) {
        EXPECT_EQ(keyNameForNotation(n, -1), kDash);
        EXPECT_EQ(keyNameLongForNotation(n, -1), kDash);
        EXPECT_EQ(keyNameShortForNotation(n, -1), "");
    }
}

TEST(KeyNotation, ParseKeyTextExamples) {
    // A leading number means a wheel code: a or b is read as Camelot, d or m as Open Key, so "12b"
    // is E major and "7m" is 2A, key 15. Otherwise a note name comes first, then an accidental and
    // a mode, with major as the default. Accidentals wrap within the octave: "Cb" is 0 - 1, so 11,
    // and "E#m" is 4 + 1 + 12 = 17. In "bbm" the first b is the note and the second the flat.
    // Leftover text makes the whole input invalid.
    struct Case { const char* text; int key; };
    const Case cases[] = {
        {"Am", 21}, {"A minor", 21}, {"a-moll", 21}, {"8A", 21}, {"8 a", 21}, {"08A", 21}, {"1m", 21},
        {"La menor", 21}, {"la m", 21},
        {"Fa# menor", 18}, {"F#m", 18}, {"F\xE2\x99\xAFm", 18}, {"fa sostenido menor", 18},
        {"E#m", 17},
        {"Re bemol Mayor", 1}, {"Db", 1}, {"D\xE2\x99\xAD", 1}, {"reb", 1},
        {"C", 0}, {"do", 0}, {"Do Mayor", 0}, {"8B", 0}, {"1D", 0},
        {"Cb", 11}, {"Bb", 10}, {"bbm", 22},
        {"H", -1}, {"13A", -1}, {"0B", -1}, {"8", -1}, {"8AB", -1}, {"8C", -1}, {"", -1},
        // Further rules: separators, case, other music symbols, modes and the solfège order.
        {"  \t_- ", -1}, {"A_MINOR", 21}, {"c major", 0}, {"Cmaj", 0}, {"C-Dur", 0}, {"Cma", 0},
        {"cmin", 12}, {"Cmi", 12}, {"sim", 23}, {"mib", 3}, {"Sol", 7}, {"sol m", 19},
        {"C\xE2\x99\xAE", 0},        // the natural sign (another E2 99 sequence) is dropped
        {"C\xE2\x80\x94", -1},       // an em dash is not a music sign: its bytes stay and spoil the mode
        {"B#", 0}, {"12b", 4}, {"7m", 15}, {"6d", 11}, {"00012A", 13},
        {"Cmajor7", -1}, {"X", -1}, {"am9", -1}, {"\xE2\x99", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(parseKeyText(c.text), c.key) << '"' << c.text << '"';
}

TEST(KeyNotation, CamelotCompatibility) {
    const int C = 0, Db = 1, G = 7, B = 11, Gb = 6, Am = 21, Em = 16, Dm = 14;
    // Keys are compatible when they share a wheel number, or share the letter and have
    // neighbouring numbers; changing both, as from 8B to 9A, is refused. The shifted flag marks
    // pairs that match after moving one key by a semitone.
    struct Case { int a, b; bool compatible, shifted; };
    const Case cases[] = {
        {C, Am, true, false},   // 8B, 8A: relative keys
        {C, G, true, false},    // 8B, 9B
        {C, B, false, true},    // 8B, 1B: far apart, but B one semitone up is C
        {B, Gb, true, false},   // 1B, 2B
        {C, Em, false, false},  // 8B, 9A
        {C, -1, false, false},
        {-1, C, false, false},
        {C, Db, false, true},   // Db one semitone down is C
        {C, C, true, false},
        {Am, Dm, true, false},  // 8A, 7A
        {Am, 24, false, false},
        {Am, 13, false, true},  // 8A with 12A: Dbm one semitone up is Dm (7A)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        EXPECT_EQ(keysCompatible(c.a, c.b), c.compatible);
        EXPECT_EQ(keysCompatibleShifted(c.a, c.b), c.shifted);
    }
    // 12 sits next to 1 on the wheel.
    EXPECT_TRUE(keysCompatible(keyFromCamelot(12, true), keyFromCamelot(1, true)));
    // The same wrap from 12 to 1 on the minor side.
    EXPECT_TRUE(keysCompatible(keyFromCamelot(1, false), keyFromCamelot(12, false)));
    // Symmetric on every pair.
    for (int a = -1; a < 24; ++a)
        for (int b = -1; b < 24; ++b) EXPECT_EQ(keysCompatible(a, b), keysCompatible(b, a));
}

} // namespace
} // namespace zol
