/*
 * Checks how playlists are read and written: the parsing of #EXTBRUMO lines and their transfer to
 * a track, the exact bytes of an export, an import with mixed encodings, and the resolving of
 * listed paths. The tests without a fixture work on strings and values in memory. Those on M3uTest
 * write generated MP3 files and lists to the fixture's music folder and let a Library work on
 * them. In the import test the order counts, because a successful import appends a playlist and
 * returns its position.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/key_notation.h"
#include "library/library.h"
#include "library/m3u.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;

class M3uTest : public testing::LibraryTestBase {
protected:
    Bytes mp3(const std::string& title) {
        Id3TagLayout s;
        s.version = 3;
        s.frames = {{"TIT2", id3TextBody(title, 0)}};
        Bytes b = buildId3v2(s);
        append(b, fakeMpegAudio(500));
        return b;
    }
};

TEST(M3uExtrasLine, SampleLineOfTheFormat) {
    M3uExtras x;
    ASSERT_TRUE(parseM3uExtrasLine(
        "#EXTBRUMO:bpm=128;grid=0.37;energy=7;key=8A;genre=Tech House;cues=0.37:A,64.2:B:Drop", x));
    EXPECT_TRUE(x.valid);
    EXPECT_EQ(x.bpm, 128);
    EXPECT_EQ(x.grid, 0.37);
    EXPECT_EQ(x.energy, 7);
    EXPECT_EQ(x.key, parseKeyText("8A"));
    EXPECT_EQ(x.genre, "Tech House");
    EXPECT_EQ(x.cueTimes[0], 0.37);
    // An entry of two parts takes the default name with its slot number and letter; the third part
    // of "64.2:B:Drop" replaces the default, and the letter still follows it.
    EXPECT_EQ(x.cueNames[0], "Cue 1 A");
    EXPECT_EQ(x.cueTimes[1], 64.2);
    EXPECT_EQ(x.cueNames[1], "Drop B");
    EXPECT_EQ(x.cueTimes[2], -1);

    LibraryTrack t;
    t.applyM3uExtras(x);
    // Energy 7 on the scale of ten becomes 4 stars, (7 + 1) / 2.
    EXPECT_EQ(t.rating, 4);
    EXPECT_EQ(t.keySource, 5);
    EXPECT_EQ(t.analysisVersion, 3);
    EXPECT_EQ(t.cue, 0.37);
    EXPECT_EQ(t.anchor, 0.37);
    EXPECT_EQ(t.tagBpm, 128);
}

TEST(M3uExtrasLine, RangesKeysAndCueLists) {
    M3uExtras x;
    EXPECT_FALSE(parseM3uExtrasLine("#EXTM3U", x));
    EXPECT_FALSE(parseM3uExtrasLine("#extbrumo:bpm=128", x));
    // Values out of range do not make the line fail: the parse succeeds, and applying the result
    // leaves the track as a default one.
    ASSERT_TRUE(parseM3uExtrasLine("#EXTBRUMO:bpm=500;grid=-1;energy=0", x));
    LibraryTrack before, t;
    t.applyM3uExtras(x);
    EXPECT_EQ(t.bpm, before.bpm);
    EXPECT_EQ(t.rating, 0);
    EXPECT_FALSE(t.analyzed);
    // Empty parts and parts without "=" are passed over, the last bpm wins, and its number is read
    // past the space and up to the "x": 1.25e2 is 125.
    ASSERT_TRUE(parseM3uExtrasLine("#EXTBRUMO:BPM=120; bpm=121;;noequals;bpm= 1.25e2x", x));
    EXPECT_EQ(x.bpm, 125);
    // The cue at 9000 is dropped before slots are given out, so the one at 5 moves to slot 0 and
    // is named "Cue 1".
    ASSERT_TRUE(parseM3uExtrasLine("#EXTBRUMO:cues=9000:A,5:B", x));
    EXPECT_EQ(x.cueTimes[0], 5);
    EXPECT_EQ(x.cueNames[0], "Cue 1 B");
    EXPECT_EQ(x.cueTimes[1], -1);
    // A time without a letter is no cue. The 5 left in x by the parse before must be gone too.
    ASSERT_TRUE(parseM3uExtrasLine("#EXTBRUMO:cues=12.5", x));
    EXPECT_EQ(x.cueTimes[0], -1);
    // A third part that is present but empty gives an empty name, not the default one.
    ASSERT_TRUE(parseM3uExtrasLine("#EXTBRUMO:cues=10:A:", x));
    EXPECT_EQ(x.cueTimes[0], 10);
    EXPECT_EQ(x.cueNames[0], "");
    // Nine entries for eight slots: the eighth keeps its own value and the ninth does not
    // overwrite it.
    ASSERT_TRUE(parseM3uExtrasLine("#EXTBRUMO:cues=1:a,2:b,3:c,4:d,5:e,6:f,7:g,8:h,9:i", x));
    EXPECT_EQ(x.cueTimes[7], 8);
    EXPECT_EQ(x.cueNames[7], "Cue 8 h");
    const std::pair<double, int> energies[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}, {10, 5}};
    for (const auto& [e, stars] : energies) {
        ASSERT_TRUE(parseM3uExtrasLine("#EXTBRUMO:energy=" + std::to_string(e), x));
        LibraryTrack r;
        r.applyM3uExtras(x);
        EXPECT_EQ(r.rating, stars) << e;
    }
}

TEST_F(M3uTest, ExportMatchesGoldenBytes) {
    Library lib;
    auto a = put("intro.mp3", mp3("Intro"));
    auto b = put("b.mp3", mp3("Tema"));
    lib.addFiles({a, b});
    // The seconds are cut, not rounded: 245.9 is written as 245.
    lib.find(a)->duration = 245.9;
    lib.find(b)->duration = 61.2;
    lib.find(b)->artist = "DJ";
    int pl = lib.createPlaylist("S");
    // The last path is not in the library, so it is exported as a bare line without #EXTINF.
    lib.addToPlaylist(pl, {a, b, L"/no/record.mp3"});
    std::wstring out = music.wfile("out.m3u");
    ASSERT_TRUE(lib.exportM3u(pl, out));
    std::string golden = "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:245,Intro\r\n" + music.file("intro.mp3") +
                         "\r\n#EXTINF:61,DJ - Tema\r\n" + music.file("b.mp3") + "\r\n/no/record.mp3\r\n";
    Bytes got = readBytes(music.file("out.m3u"));
    EXPECT_EQ(std::string(got.begin(), got.end()), golden);
    EXPECT_FALSE(lib.exportM3u(4, out));
    EXPECT_FALSE(lib.exportM3u(pl, music.wfile("no/such/dir/x.m3u")));
}

TEST_F(M3uTest, ImportEncodingsRelativePathsAndExtensionLines) {
    std::filesystem::create_directories(music.file("sub"));
    Library lib;
    put("sub/a.mp3", mp3("A"));
    put("Canción.mp3", mp3("C"));
    put("notes.txt", bytesOf("x"));
    // Windows-1252 byte F3 in a .m3u line; well-formed UTF-8 in another; a relative path.
    std::string list = "#EXTM3U\r\n\xEF\xBB\xBF#EXTBRUMO:bpm=128;key=8A\r\nsub/a.mp3\r\n" "Canci\xF3n.mp3\r\n"
                       "#EXTBRUMO:bpm=99\r\nnotes.txt\r\n\r\nmissing.mp3\r\n#EXTBRUMO:bpm=90\r\n";
    // The 99 belongs to a text file, which is not taken into the playlist, and the 90 has no path
    // after it. The byte order mark before the first #EXTBRUMO must not hide that line.
    writeBytes(music.file("Sesión.m3u"), bytesOf(list));
    lib.dirty = false;
    int pos = lib.importM3u(music.wfile("Sesión.m3u"));
    ASSERT_EQ(pos, 0);
    EXPECT_TRUE(lib.dirty);
    EXPECT_EQ(lib.playlists[0].name, "Sesión");
    EXPECT_EQ(lib.playlists[0].paths, (std::vector<std::wstring>{music.wfile("sub/a.mp3"), music.wfile("Canción.mp3")}));
    EXPECT_EQ(lib.find(music.wfile("sub/a.mp3"))->bpm, 128);
    EXPECT_EQ(lib.find(music.wfile("sub/a.mp3"))->keySource, 5);

    // The same bytes in an .m3u8 list are UTF-8: F3 is not a valid lead, so no such file.
    writeBytes(music.file("Sesión.m3u8"), bytesOf("Canci\xF3n.mp3\n"));
    int pos2 = lib.importM3u(music.wfile("Sesión.m3u8"));
    EXPECT_EQ(pos2, 1);
    // A list with no usable path still makes a playlist, an empty one.
    EXPECT_TRUE(lib.playlists[1].paths.empty());
    EXPECT_EQ(lib.importM3u(music.wfile("Sesión.m3u")), 2);
    EXPECT_EQ(lib.playlists[2].name, lib.playlists[0].name);
    EXPECT_EQ(lib.importM3u(music.wfile("none.m3u")), -1);
}

TEST(M3uPaths, Resolve) {
    EXPECT_EQ(resolveListPath(L"sub\\a.mp3", L"/lists/"), L"/lists/sub/a.mp3");
    EXPECT_EQ(resolveListPath(L"/abs/a.mp3", L"/lists/"), L"/abs/a.mp3");
    // A drive letter or a doubled leading separator makes the path absolute, so the list's folder
    // is not put in front.
    EXPECT_EQ(resolveListPath(L"D:\\x\\a.mp3", L"/lists/"), L"D:/x/a.mp3");
    EXPECT_EQ(resolveListPath(L"\\\\srv\\a.mp3", L"/lists/"), L"//srv/a.mp3");
    // Dots, doubled separators and file addresses come to the one path of the file.
    const std::pair<const wchar_t*, const wchar_t*> shapes[] = {
        {L"./a.mp3", L"/lists/a.mp3"},
        {L"../m/a.mp3", L"/m/a.mp3"},
        {L"..\\m\\b.mp3", L"/m/b.mp3"},
        {L"m//a.mp3", L"/lists/m/a.mp3"},
        {L"m/./x/../a.mp3", L"/lists/m/a.mp3"},
        {L"../../../a.mp3", L"/a.mp3"},
        {L"file:///m/b%20c.mp3", L"/m/b c.mp3"},
        {L"file://localhost/m/Canci%C3%B3n.mp3", L"/m/Canción.mp3"},
        {L"FILE:///m/a%2.mp3", L"/m/a%2.mp3"},
    };
    // Climbing above the root stops at the root, and an incomplete escape such as "%2." stays as
    // written.
    for (const auto& [line, want] : shapes) EXPECT_EQ(resolveListPath(line, L"/lists/"), want) << narrow(line);
    EXPECT_TRUE(isStreamAddress(L"http://radio.example/a.mp3"));
    EXPECT_TRUE(isStreamAddress(L"rtsp://x/y"));
    EXPECT_FALSE(isStreamAddress(L"file:///m/a.mp3"));
    // One letter before "://" is a drive, not a protocol.
    EXPECT_FALSE(isStreamAddress(L"C://m/a.mp3"));
    EXPECT_FALSE(isStreamAddress(L"/m/a.mp3"));
}

} // namespace
} // namespace zol
