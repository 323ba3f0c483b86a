// The track list's orders: the column comparator and its keys, the stable column sort (the
// same order whether keys are folded per comparison or once per row), the file-name order, the
// remix text and the ASCII-only case folding.
#include "ui/browser/track_order.h"

#include "analysis/key_notation.h"
#include "library/library_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zol {
namespace {

// Sets just the fields most of the sorts read; path, fileName and genre stay at their defaults, so
// a test that sorts by those must fill them in itself. A tempo of 0 and a key of -1 stand for
// unknown.
LibraryTrack rec(const std::string& title, double bpm = 0.0, int32_t key = -1, const std::string& artist = "") {
    LibraryTrack t;
    t.title = title;
    t.artist = artist;
    t.bpm = bpm;
    t.key = key;
    return t;
}

// Row i points at tracks[i], so the numbers order() returns after a sort are positions in the
// vector the test declared.
std::vector<TrackRow> rowsFor(const std::vector<LibraryTrack>& tracks) {
    std::vector<TrackRow> rows;
    for (size_t i = 0; i < tracks.size(); ++i) rows.push_back(TrackRow{int32_t(i), -1, {}, {}});
    return rows;
}

// A row without a record comes out as -1, so a test can tell at most one such row apart.
std::vector<int32_t> order(const std::vector<TrackRow>& rows) {
    std::vector<int32_t> out;
    for (const TrackRow& r : rows) out.push_back(r.track);
    return out;
}

// The title's very last character must be a closing bracket, and the text starts after the last
// opening bracket of the same kind. "Song (A (B))" is cut at the second "(", which leaves "B)";
// the trailing space in "Song (Remix) " and the mixed pair in "Song [x)" both give an empty text.
TEST(RemixText, TheTextOfTheLastBracketThatClosesTheTitle) {
    struct Case { const char* title; const char* remix; };
    const Case cases[] = {
        {"Song (Extended Mix)", "Extended Mix"},
        {"Song [VIP]", "VIP"},
        {"Song (Remix) ", ""},
        {"Song ()", ""},
        {"Song (A (B))", "B)"},
        {"Song", ""},
        {"", ""},
        {"Song Remix)", ""},
        {"Song (Dub] [Edit]", "Edit"},
        {"Song [x)", ""},
        {"(Solo)", "Solo"},
    };
    for (const Case& c : cases) EXPECT_EQ(remixText(c.title), c.remix) << c.title;
}

TEST(AsciiNoCase, FoldsOnlyAsciiLettersAndPutsPrefixesFirst) {
    EXPECT_EQ(compareAsciiNoCase(std::string_view("ABC"), std::string_view("abc")), 0);
    EXPECT_LT(compareAsciiNoCase(std::string_view("a"), std::string_view("B")), 0);
    // Pins the folding to lower case: '_' is 0x5F, below 'a' (0x61) but above 'A' (0x41), so
    // folding to upper case would reverse this result.
    EXPECT_LT(compareAsciiNoCase(std::string_view("_x"), std::string_view("a")), 0);  // '_' before letters
    EXPECT_LT(compareAsciiNoCase(std::string_view("ab"), std::string_view("ABC")), 0);
    // Needs bytes compared as unsigned: 0xC3 is above 'z' (0x7A), but as a signed char it would be
    // negative and come first.
    EXPECT_GT(compareAsciiNoCase(std::string_view("\xC3\xA1"), std::string_view("z")), 0);  // bytes above 0x7F last
    EXPECT_NE(compareAsciiNoCase(std::string_view("\xC3\x81"), std::string_view("\xC3\xA1")), 0); // Á, á differ
    EXPECT_EQ(compareAsciiNoCase(std::wstring_view(L"B.MP3"), std::wstring_view(L"b.mp3")), 0);
    EXPECT_NE(compareAsciiNoCase(std::wstring_view(L"Ñ"), std::wstring_view(L"ñ")), 0);
    EXPECT_LT(compareAsciiNoCase(std::wstring_view(L"a"), std::wstring_view(L"ab")), 0);
}

// Title keys drop accents as well as case, unlike compareAsciiNoCase, so tracks 1, 3 and 4 tie.
// They stay 1, 3, 4 in both directions; descending moves only the groups, Zeta, Beta and then the
// three.
TEST(TrackRowOrder, TitlesWithAndWithoutAccentsStaySideBySideInSourceOrder) {
    const std::vector<LibraryTrack> tracks = {rec("Zeta"), rec("abaco"), rec("Beta"), rec("Ábaco"), rec("ABACO")};
    for (bool ascending : {true, false}) {
        std::vector<TrackRow> rows = rowsFor(tracks);
        sortTrackRows(rows, TrackRowOrder{kColumnTitle, ascending, &tracks});
        if (ascending) EXPECT_EQ(order(rows), (std::vector<int32_t>{1, 3, 4, 2, 0}));
        else EXPECT_EQ(order(rows), (std::vector<int32_t>{0, 2, 1, 3, 4}));
    }
}

TEST(TrackRowOrder, EqualTempiKeepTheirOrderUpAndDown) {
    const std::vector<LibraryTrack> tracks = {rec("a", 128), rec("b", 120), rec("c", 128), rec("d", 0), rec("e", 120), rec("f", 128)};
    std::vector<TrackRow> rows = rowsFor(tracks);
    sortTrackRows(rows, TrackRowOrder{kColumnBpm, true, &tracks});
    EXPECT_EQ(order(rows), (std::vector<int32_t>{3, 1, 4, 0, 2, 5}));
    // Sorts the rows as the ascending pass left them: 3, 1, 4, 0, 2, 5. Reversing that list would
    // give 5, 2, 0, 4, 1, 3, so descending has to swap the comparison and still report equal tempi
    // as equal.
    sortTrackRows(rows, TrackRowOrder{kColumnBpm, false, &tracks});
    // Not the mirror image: equal tempi keep the order they had before this sort.
    EXPECT_EQ(order(rows), (std::vector<int32_t>{0, 2, 5, 1, 4, 3}));
}

TEST(TrackRowOrder, RowsWithoutRecordSortByTheirKeysOfNothing) {
    std::vector<LibraryTrack> tracks = {rec("Medio", 124, keyFromCamelot(8, true), "Zorro"),
                                        rec("Alto", 128, keyFromCamelot(1, false), "Aves")};
    // The values are picked so that no sorted column's expected order equals the starting 0, 1,
    // -1; a column that silently failed to sort would be caught.
    tracks[0].genre = "House";
    tracks[0].duration = 200;
    tracks[0].playCount = 3;
    tracks[0].firstSeen = 1700000000;
    tracks[0].rating = 4;
    tracks[1].genre = "Acid";
    tracks[1].duration = 100;
    tracks[1].playCount = 1;
    tracks[1].firstSeen = 5;
    tracks[1].rating = 2;
    std::vector<TrackRow> base = rowsFor(tracks);
    base.push_back(TrackRow{-1, 2, L"/m/Bajo.mp3", "Bajo.mp3"});
    struct Case { int32_t column; bool ascending; std::vector<int32_t> expected; };
    const Case cases[] = {
        {kColumnTitle, true, {1, -1, 0}},      // by its label, folded
        {kColumnArtist, true, {-1, 1, 0}},     // empty text first
        {kColumnStyle, true, {-1, 1, 0}},
        {kColumnBpm, true, {-1, 0, 1}},        // 0
        {kColumnDuration, true, {-1, 1, 0}},
        {kColumnPlays, true, {-1, 1, 0}},
        {kColumnAdded, true, {-1, 1, 0}},
        {kColumnRating, true, {-1, 1, 0}},
        {kColumnKey, true, {1, 0, -1}},        // 1A, 8B, then 99: after every key
        {kColumnKey, false, {-1, 0, 1}},
        {kColumnIndex, true, {0, 1, -1}},      // no sort at all
        {kColumnMenu, true, {0, 1, -1}},
        {77, false, {0, 1, -1}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case: the sort is stable, so reused rows would carry the previous
        // column's order into ties and into the columns that do not sort.
        std::vector<TrackRow> rows = base;
        sortTrackRows(rows, TrackRowOrder{c.column, c.ascending, &tracks});
        EXPECT_EQ(order(rows), c.expected) << "column " << c.column;
    }
}

TEST(TrackRowOrder, KeysSortByTheWheelOneAToTwelveB) {
    std::vector<LibraryTrack> tracks;
    // Keys go in backwards, track i holding key 23 - i. The strict comparison below also proves
    // that all 24 wheel codes differ.
    for (int32_t k = 23; k >= 0; --k) tracks.push_back(rec("k", 0, k));
    std::vector<TrackRow> rows = rowsFor(tracks);
    sortTrackRows(rows, TrackRowOrder{kColumnKey, true, &tracks});
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(keyWheelCode(tracks[size_t(rows[i - 1].track)].key), keyWheelCode(tracks[size_t(rows[i].track)].key));
    // The loop above trusts keyWheelCode for the order; these two labels tie its ends to the real
    // wheel.
    EXPECT_EQ(std::string(camelotCode(tracks[size_t(rows.front().track)].key)), "1A");
    EXPECT_EQ(std::string(camelotCode(tracks[size_t(rows.back().track)].key)), "12B");
}

// The sort keys are "Dub", "", "Acid" and "". The two empty ones tie and keep source order (1, 3),
// then Acid (2) comes before Dub (0).
TEST(TrackRowOrder, RemixColumnPutsPlainTitlesFirst) {
    const std::vector<LibraryTrack> tracks = {rec("Uno (Dub)"), rec("Dos"), rec("Tres [Acid]"), rec("Cuatro")};
    std::vector<TrackRow> rows = rowsFor(tracks);
    sortTrackRows(rows, TrackRowOrder{kColumnRemix, true, &tracks});
    EXPECT_EQ(order(rows), (std::vector<int32_t>{1, 3, 2, 0}));
}

// The folders would give another order (/a, /p, /q, /z), which shows that they are ignored.
// "A.mp3" comes before "a0.mp3" because '.' (0x2E) is below '0' (0x30).
TEST(TrackRowOrder, FileColumnComparesNamesWithoutAsciiCase) {
    std::vector<LibraryTrack> tracks = {rec("x"), rec("y"), rec("z")};
    tracks[0].path = L"/z/b.mp3";
    tracks[1].path = L"/a/C.mp3";
    tracks[2].path = L"/q/A.mp3";
    // Rows of records take the file name from their record's path; a row without one its own.
    std::vector<TrackRow> rows = {TrackRow{0, -1, {}, {}}, TrackRow{1, -1, {}, {}}, TrackRow{2, -1, {}, {}},
                                  TrackRow{-1, 0, L"/p/a0.mp3", "a0.mp3"}};
    sortTrackRows(rows, TrackRowOrder{kColumnFile, true, &tracks});
    EXPECT_EQ(order(rows), (std::vector<int32_t>{2, -1, 0, 1}));
}

// Folding each key once gives exactly the order of the comparator that folds on every comparison.
TEST(TrackRowOrder, KeysFoldedOnceGiveTheComparatorsOrder) {
    // The fixed seed keeps the data the same from run to run. With 300 records drawn from 12
    // words, 5 tempi and 25 keys (-1 to 23), ties are plentiful, so a lost stability shows up as
    // well as a wrong key.
    std::mt19937 rng(7);
    const char* words[] = {"Ábaco", "abaco", "Café", "cafe", "Ñandú", "nandu", "Ø", "Жук", "zeta", "", "Beta (Dub)", "beta [VIP]"};
    std::vector<LibraryTrack> tracks;
    for (int i = 0; i < 300; ++i) {
        LibraryTrack t = rec(words[rng() % 12], double(rng() % 5) * 10.0, int32_t(rng() % 25) - 1, words[rng() % 12]);
        t.genre = words[rng() % 12];
        t.rating = int32_t(rng() % 6);
        tracks.push_back(t);
    }
    std::vector<TrackRow> base = rowsFor(tracks);
    base.push_back(TrackRow{-1, 0, L"/m/Café.mp3", "Café.mp3"});
    for (int32_t column = 0; column <= 13; ++column) {
        for (bool ascending : {true, false}) {
            const TrackRowOrder o{column, ascending, &tracks};
            std::vector<TrackRow> a = base, b = base;
            // Has to be the stable sort: order() tells tied rows apart, so std::sort could differ
            // from sortTrackRows with both orders correct. In a column that does not sort, the
            // comparator must call all rows equal for the two to agree.
            std::stable_sort(a.begin(), a.end(), o);
            sortTrackRows(b, o);
            EXPECT_EQ(order(a), order(b)) << "column " << column << (ascending ? " up" : " down");
        }
    }
}

// Reads the record's fileName, where the file column above works from its path; the paths are
// empty here. '_' sorts before the letters, so _intro.mp3 leads.
TEST(FileNameOrder, FolderRowsByFileNameWithoutAsciiCase) {
    std::vector<LibraryTrack> tracks(4);
    tracks[0].fileName = "b.mp3";
    tracks[1].fileName = "A.mp3";
    tracks[2].fileName = "c.mp3";
    tracks[3].fileName = "_intro.mp3";
    std::vector<TrackRow> rows = rowsFor(tracks);
    sortByFileName(rows, tracks);
    EXPECT_EQ(order(rows), (std::vector<int32_t>{3, 1, 0, 2}));
}

} // namespace
} // namespace zol
