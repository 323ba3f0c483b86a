// Tempo and key fit of table rows, the system list names and the block move of playlist entries.
#include "analysis/key_notation.h"
#include "ui/browser/track_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zol {
namespace {

int32_t camelot(const char* code) {
    const std::string s(code);
    return keyFromCamelot(std::stoi(s), s.back() == 'B');
}

TEST(TrackFit, KeyLevelsAgainstADeckWithoutTempo) {
    struct Case {
        const char* deck;
        const char* row;
        KeyFit fit;
    };
    const Case cases[] = {
        {"8A", "8A", KeyFit::Green},  {"8A", "7A", KeyFit::Green},  {"8A", "9A", KeyFit::Green},
        {"8A", "8B", KeyFit::Green},  {"8A", "10A", KeyFit::Blue},  {"8A", "3A", KeyFit::Blue},
        {"8A", "9B", KeyFit::Blue},   {"8B", "7A", KeyFit::Blue},   {"12A", "1A", KeyFit::Green},
        {"1A", "12A", KeyFit::Green},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyFitAgainst(camelot(c.deck), 0.0, camelot(c.row), 0.0), c.fit) << c.deck << " / " << c.row;
}

// Every key that is neither a perfect nor an energy match is Amber exactly when a semitone makes
// it compatible, else a clash; a full wheel holds both kinds.
TEST(TrackFit, OtherRelationsAreAmberOrClash) {
    int clashes = 0, ambers = 0;
    for (int32_t deck = 0; deck < 24; ++deck) {
        for (int32_t row = 0; row < 24; ++row) {
            const KeyFit f = keyFitAgainst(deck, 0.0, row, 0.0);
            if (f == KeyFit::Green || f == KeyFit::Blue) continue;
            EXPECT_EQ(f, keysCompatibleShifted(deck, row) ? KeyFit::Amber : KeyFit::Clash) << deck << " / " << row;
            clashes += f == KeyFit::Clash;
            ambers += f == KeyFit::Amber;
        }
    }
    EXPECT_GT(clashes, 0);
    EXPECT_GT(ambers, 0);
}

TEST(TrackFit, TemposMoreThanSixPercentApartMakeMatchesAmber) {
    for (const char* row : {"8A", "7A", "9A", "8B", "10A", "3A", "9B"}) {
        EXPECT_EQ(keyFitAgainst(camelot("8A"), 128.0, camelot(row), 136.0), KeyFit::Amber) << row;
        // Within 6 % the level stands; an unknown tempo on either side does not count against it.
        EXPECT_NE(keyFitAgainst(camelot("8A"), 128.0, camelot(row), 134.0), KeyFit::Amber) << row;
        EXPECT_NE(keyFitAgainst(camelot("8A"), 128.0, camelot(row), 0.0), KeyFit::Amber) << row;
    }
    // Half tempo folds onto the deck's.
    EXPECT_EQ(keyFitAgainst(camelot("8A"), 128.0, camelot("8A"), 64.5), KeyFit::Green);
}

TEST(TrackFit, KeysOutsideTheTableHaveNoLevel) {
    for (int32_t bad : {-1, 24, 99, -7}) {
        EXPECT_EQ(keyFitAgainst(bad, 0.0, 3, 0.0), KeyFit::None) << bad;
        EXPECT_EQ(keyFitAgainst(3, 0.0, bad, 0.0), KeyFit::None) << bad;
    }
    EXPECT_STREQ(keyFitText(KeyFit::None), "");
    EXPECT_STREQ(keyFitText(KeyFit::Clash), "Choque armónico con el plato activo");
}

TEST(TrackFit, BpmColourAgainst128) {
    EXPECT_TRUE(tempoFits(64.5, 128.0));   // doubled to 129, within 2 %
    EXPECT_FALSE(tempoFits(134.0, 128.0));
    EXPECT_FALSE(tempoFits(136.0, 128.0));
    EXPECT_TRUE(tempoFits(128.0, 128.0));
    EXPECT_TRUE(tempoFits(256.0, 128.0));  // halved once
    EXPECT_FALSE(tempoFits(0.0, 128.0));
    EXPECT_FALSE(tempoFits(128.0, 0.0));
}

TEST(TrackFit, SystemListNames) {
    for (const char* name : {"Automix", "Sidelist", "Favoritos", "Grabaciones", "Historial 01-02-2026"})
        EXPECT_TRUE(isSystemPlaylistName(name)) << name;
    for (const char* name : {"Historial", "Historia", "favoritos", "Techno", "", "Sidelist "})
        EXPECT_FALSE(isSystemPlaylistName(name)) << name;
}

std::vector<std::wstring> letters(const char* s) {
    std::vector<std::wstring> out;
    for (; *s; ++s) out.push_back(std::wstring(1, wchar_t(*s)));
    return out;
}

TEST(TrackFit, BlockMoves) {
    struct Case {
        int32_t target;
        std::vector<int32_t> moved;
        const char* after;
        int32_t first;
    };
    const Case cases[] = {
        {5, {1, 2}, "adefbcg", 4},   // b, c onto f: after the target
        {1, {5}, "afbcdeg", 1},      // f onto b: before it
        {2, {2, 4}, "abcdefg", -1},  // the target is one of the moved entries
        {0, {6}, "gabcdef", 0},
        {6, {0}, "bcdefga", 6},
        {3, {2, 1}, "adbcefg", 2},   // positions in any order move in list order
        {3, {1, 40, -2}, "acdbefg", 3},  // positions outside the list are left out
        {3, {40}, "abcdefg", -1},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> e = letters("abcdefg");
        EXPECT_EQ(moveListEntries(e, c.target, c.moved), c.first) << c.after;
        EXPECT_EQ(e, letters(c.after)) << c.after;
    }
}

}  // namespace
}  // namespace zol
