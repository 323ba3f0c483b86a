/*
 * Runs the text and path helpers over small tables of input and expected output, with no fixture
 * and no shared state, so the tests can run in any order. Non-ASCII UTF-8 is spelled as hex
 * escapes, which lets byte counts be read straight off the literals. The path cases fix Linux
 * rules for comparing and for absolute paths, while file names are also split at backslashes.
 */
#include "app/paths.h"
#include "app/text.h"

#include <gtest/gtest.h>
#include <cmath>

namespace zol {
namespace {

TEST(Text, WideAndUtf8Conversion) {
    EXPECT_EQ(wideToUtf8(L""), "");
    EXPECT_EQ(utf8ToWide(""), L"");
    // The row with a zero byte passes its length, 3, because a string built from the bare literal
    // would end at "a".
    const struct {
        std::wstring wide;
        std::string utf8;
    } roundTrips[] = {
        {L"Plato A", "Plato A"},
        {L"Canci\u00F3n \u00D1u", "Canci\xC3\xB3n \xC3\x91u"},
        {L"\u266F \u266D \u25B6 \U0001F3A7", "\xE2\x99\xAF \xE2\x99\xAD \xE2\x96\xB6 \xF0\x9F\x8E\xA7"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    // Rows are checked in both directions, so only well-formed text belongs in the table; the
    // lossy inputs below cannot make the trip back.
    for (const auto& c : roundTrips) {
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
    }
    EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD83C))), "\xEF\xBF\xBD"); // lone high surrogate
    // C3 opens a two-byte sequence but "(" cannot continue it, so C3 alone is replaced and the "("
    // survives.
    EXPECT_EQ(utf8ToWide("\xC3("), L"\uFFFD(");
}

TEST(Text, Utf8OrLatin1) {
    EXPECT_EQ(utf8OrLatin1("Canci\xC3\xB3n"), "Canci\xC3\xB3n");
    // F3 followed by "n" is not valid UTF-8, so the text is read as Latin-1, where F3 is ó and
    // becomes C3 B3. The valid text above must pass unchanged or it would be encoded twice.
    EXPECT_EQ(utf8OrLatin1("Canci\xF3n"), "Canci\xC3\xB3n");
    EXPECT_EQ(utf8OrLatin1(""), "");
}

TEST(Text, Utf8CutStopsOnACharacterBoundary) {
    // "a", "é" (2 bytes), "€" (3), "🎵" (4), "b": characters start at bytes 0, 1, 3, 6 and 10.
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5" "b";
    // Literals are split before letters such as "b" or "c" because a \x escape takes in every hex
    // digit after it. In the mixed text a limit of 5 falls inside the euro sign (bytes 3 to 5), so
    // the cut goes back to 3; a limit past the end gives the full 11.
    const struct {
        std::string text;
        std::size_t maxBytes;
        std::size_t length;
    } cases[] = {
        {"Plato A", 0, 0}, {"Plato A", 3, 3}, {"Plato A", 7, 7}, {"Plato A", 100, 7}, {"", 0, 0}, {"", 5, 0},
        {mixed, 0, 0}, {mixed, 1, 1}, {mixed, 2, 1}, {mixed, 3, 3}, {mixed, 4, 3}, {mixed, 5, 3},
        {mixed, 6, 6}, {mixed, 7, 6}, {mixed, 8, 6}, {mixed, 9, 6}, {mixed, 10, 10}, {mixed, 11, 11},
        {mixed, 12, 11}, {mixed, std::string::npos, 11},
        // A byte that leads no sequence (0xFF) stands as a character of its own.
        {"ab\xFF" "cd", 2, 2}, {"ab\xFF" "cd", 3, 3},
        // Stray continuation bytes are walked back over like any other.
        {"a\x80\x80" "b", 2, 0}, {"a\x80\x80" "b", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8CutLength(c.text, c.maxBytes), c.length) << c.text << " / " << c.maxBytes;
        EXPECT_EQ(utf8Cut(c.text, c.maxBytes), c.text.substr(0, c.length)) << c.text << " / " << c.maxBytes;
    }
}

TEST(Text, Utf8DropLastRemovesOneWholeCharacter) {
    const std::string s = "a\xC3\xA9\xE2\x99\xAF\xF0\x9F\x8E\xB5";
    // Each result is the length given to the next call, so the ten bytes shrink 10, 6, 3, 1, 0 and
    // then stay at 0.
    EXPECT_EQ(utf8DropLast(s, s.size()), 6u);  // drops the 4-byte note
    EXPECT_EQ(utf8DropLast(s, 6), 3u);         // drops the sharp sign
    EXPECT_EQ(utf8DropLast(s, 3), 1u);         // drops e acute
    EXPECT_EQ(utf8DropLast(s, 1), 0u);
    EXPECT_EQ(utf8DropLast(s, 0), 0u);
    EXPECT_EQ(utf8DropLast("\x80\x80", 2), 0u);  // stray continuation bytes never loop
}

TEST(Text, Utf8LengthCountsCharacters) {
    EXPECT_EQ(utf8Length(""), 0u);
    EXPECT_EQ(utf8Length("Plato"), 5u);
    EXPECT_EQ(utf8Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5" "b"), 5u);
}

TEST(Text, FoldForSearch) {
    // Accented letters lose their mark and the remaining ASCII letter is lowered: Á becomes A,
    // then a. Ø has no mark to split off and is not ASCII, so it keeps even its case.
    const struct {
        std::string in, out;
    } cases[] = {
        {"\xC3\x81ngel   \xC3\x91u", "angel   nu"},           // accents go, blanks stay
        {"CAF\xC3\x89 del Mar", "cafe del mar"},
        {"E\xCC\x81", "e"},                                   // already decomposed
        {"\xC3\x98ye \xC3\x86 \xC3\x9F \xC5\x81", "\xC3\x98ye \xC3\x86 \xC3\x9F \xC5\x81"}, // no decomposition
        {"\xCE\xA9mega \xD0\x96", "\xCE\xA9mega \xD0\x96"},   // Greek and Cyrillic capitals keep their case
        {"\xEF\xAC\x81n \xEF\xBC\xA1", "\xEF\xAC\x81n \xEF\xBC\xA1"}, // compatibility forms stay
        {"DJ-2024! (Remix)", "dj-2024! (remix)"},
        {"Canci\xF3n", "canci\xEF\xBF\xBDn"},                 // ill-formed input is replaced, not dropped
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(foldForSearch(c.in), c.out) << c.in;
}

TEST(Text, SearchWords) {
    using W = std::vector<std::string>;
    // Words come out folded, in query order and with repeats kept. Blanks and tabs separate them;
    // punctuation does not, so "a,b;c" is one word.
    const struct {
        std::string query;
        W words;
    } cases[] = {
        {"  Daft   Punk\tOne More  ", W{"daft", "punk", "one", "more"}},
        {"\xC3\x81" "a \xC3\xA1" "a", W{"aa", "aa"}},
        {"dup dup", W{"dup", "dup"}},
        {" \t \t ", W{}},
        {"", W{}},
        {"a,b;c", W{"a,b;c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(searchWords(c.query), c.words) << c.query;
}

TEST(Paths, FileNameAndExtension) {
    // The extension is taken from the file name, not the whole path: the dot in "set.2024" belongs
    // to a folder, so "track" has none. A final dot yields "." rather than an empty extension.
    const struct {
        std::wstring path, name, ext;
    } cases[] = {
        {L"/musica/B.MP3", L"B.MP3", L".mp3"},
        {L"C:\\musica\\tema.Flac", L"tema.Flac", L".flac"},
        {L"/musica/set.2024/track", L"track", L""},
        {L"/musica/song.", L"song.", L"."},
        {L".ogg", L".ogg", L".ogg"},
        {L"song.tar.FLAC", L"song.tar.FLAC", L".flac"},
        {L"/musica/", L"", L""},
        {L"tema", L"tema", L""},
        {L"a\\b/c.wav", L"c.wav", L".wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileNameOf(c.path), c.name);
        EXPECT_EQ(lowerExtension(c.path), c.ext);
    }
}

TEST(Paths, AudioExtensions) {
    // The extension must arrive as lowerExtension returns it, lower-case and with its dot; ".MP3"
    // and "mp3" are both refused.
    const struct {
        std::wstring ext;
        bool audio;
    } cases[] = {{L".mp3", true}, {L".wav", true}, {L".flac", true}, {L".ogg", true}, {L".MP3", false},
                 {L".m4a", false}, {L".aac", false}, {L".opus", false}, {L"", false}, {L"mp3", false}};
    for (const auto& c : cases) EXPECT_EQ(isAudioFile(c.ext), c.audio) << wideToUtf8(c.ext);
}

TEST(Paths, JoinParentAbsolute) {
    EXPECT_EQ(joinPath(L"/a", L"b"), L"/a/b");
    EXPECT_EQ(joinPath(L"/a/", L"b"), L"/a/b");
    // Slashes on both sides of the joint collapse into one; an empty side, as in the next two
    // checks, adds none.
    EXPECT_EQ(joinPath(L"/a/", L"/b"), L"/a/b");
    EXPECT_EQ(joinPath(L"", L"b"), L"b");
    EXPECT_EQ(joinPath(L"/a", L""), L"/a");
    EXPECT_EQ(parentPath(L"/a/b/c.mp3"), L"/a/b");
    // The trailing slash does not count as an empty last name, so the parent is "/a" and not
    // "/a/b".
    EXPECT_EQ(parentPath(L"/a/b/"), L"/a");
    EXPECT_EQ(parentPath(L"/c.mp3"), L"/");
    EXPECT_EQ(parentPath(L"c.mp3"), L"");
    EXPECT_TRUE(isAbsolutePath(L"/x"));
    EXPECT_FALSE(isAbsolutePath(L"x/y"));
    EXPECT_TRUE(samePath(L"/M/a.mp3", L"/M/a.mp3"));
    EXPECT_FALSE(samePath(L"/M/a.mp3", L"/m/a.mp3")); // case matters on Linux
}

TEST(Text, SamePathIgnoresTrailingSlashesOnly) {
    // Trimming has to leave the root its one slash: "/" equals "//" but not the empty path.
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"/M/House", L"/M/House/", true},
        {L"/M/House//", L"/M/House", true},
        {L"/", L"/", true},
        {L"/", L"//", true},
        {L"/", L"", false},
        {L"", L"", true},
        {L"/M/House", L"/M/house/", false},
        {L"/M/House", L"/M/Hous", false},
        {L"/M/House\\", L"/M/House", false}, // a backslash is part of a Linux name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samePath(c.a, c.b), c.same) << std::wstring(c.a).size();
        // The swapped call checks that the order of the arguments makes no difference.
        EXPECT_EQ(samePath(c.b, c.a), c.same);
    }
}

TEST(Text, FormatTime) {
    // Times are cut, not rounded: 59.99 gives "0:59.9" and never reaches "1:00.0". Minutes do not
    // roll over into hours, so 3600 s is "60:00", and negative or NaN input reads as zero.
    const struct {
        double seconds;
        bool tenths;
        const char* text;
    } cases[] = {
        {125.97, false, "2:05"}, {125.97, true, "2:05.9"}, {59.99, true, "0:59.9"}, {-3.0, false, "0:00"},
        {3600.0, false, "60:00"}, {0.0, true, "0:00.0"},    {9.95, true, "0:09.9"}, {std::nan(""), false, "0:00"},
        {-INFINITY, true, "0:00.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTime(c.seconds, c.tenths), c.text) << c.seconds;
    // Far beyond any track: no integer overflow, still minutes and seconds.
    EXPECT_EQ(formatTime(1e300, false).find(':') != std::string::npos, true);
}

} // namespace
} // namespace zol
