#include <gtest/gtest.h>

#include "library/file_access.h"
#include "library/library.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;

class StoreTest : public testing::LibraryTestBase {
protected:
    void addRecord(Library& lib, const std::wstring& path, const std::string& artist = "", const std::string& title = "",
                   const std::string& genre = "") {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        LibraryTrack t;
        t.path = path;
        t.artist = artist;
        t.title = title;
        t.genre = genre;
        t.fileName = wideToUtf8(fileNameOf(path));
        t.refreshSearchText();
        lib.upsertTrack(std::move(t));
    }
};

TEST_F(StoreTest, FindIsExactAndSingleRecordOperations) {
    Library lib;
    addRecord(lib, L"/m/Track.mp3");
    EXPECT_NE(lib.find(L"/m/Track.mp3"), nullptr);
    EXPECT_EQ(lib.find(L"/m/track.mp3"), nullptr);
    EXPECT_EQ(lib.find(L"/m//Track.mp3"), nullptr);

    const int64_t rev = lib.revision;
    lib.setRating(L"/m/Track.mp3", 9);
    EXPECT_EQ(lib.find(L"/m/Track.mp3")->rating, 5);
    lib.setRating(L"/m/Track.mp3", -2);
    EXPECT_EQ(lib.find(L"/m/Track.mp3")->rating, 0);
    EXPECT_EQ(lib.revision, rev + 2);
    lib.setRating(L"/m/none.mp3", 3);
    EXPECT_EQ(lib.revision, rev + 2);

    lib.setCueName(L"/m/Track.mp3", 8, "x");
    lib.setCueName(L"/m/Track.mp3", -1, "x");
    EXPECT_EQ(lib.revision, rev + 2);
    lib.setCueName(L"/m/Track.mp3", 2, std::string(50, 'n'));
    EXPECT_EQ(lib.find(L"/m/Track.mp3")->cueNames[2], std::string(40, 'n'));
    // A cut inside a two-byte character drops that character rather than store half of it.
    lib.setCueName(L"/m/Track.mp3", 3, std::string(39, 'a') + "\xC3\xB1" + "zz");
    EXPECT_EQ(lib.find(L"/m/Track.mp3")->cueNames[3], std::string(39, 'a'));

    lib.markPlayed(L"/m/Track.mp3");
    EXPECT_EQ(lib.find(L"/m/Track.mp3")->playCount, 1);
    EXPECT_GT(lib.find(L"/m/Track.mp3")->lastPlayed, 1700000000);

    TrackAnalysis a;
    a.bpm = 128;
    a.hotCues[1] = 12.5;
    a.cueNames[1] = "Drop";
    a.cueMark = 200;
    lib.setAnalysis(L"/m/Track.mp3", a);
    TrackAnalysis back;
    ASSERT_TRUE(lib.getAnalysis(L"/m/Track.mp3", back));
    EXPECT_EQ(back.bpm, 128);
    EXPECT_EQ(back.hotCues[1], 12.5);
    EXPECT_EQ(back.cueNames[1], "Drop");
    EXPECT_EQ(back.cueMark, 200);
    EXPECT_FALSE(lib.getAnalysis(L"/m/none.mp3", back));
}

TEST_F(StoreTest, PlaylistsAndChangeMarks) {
    Library lib;
    lib.dirty = false;
    EXPECT_FALSE(lib.markChanged());
    EXPECT_TRUE(lib.markChanged());
    int a = lib.createPlaylist("Set");
    int b = lib.createPlaylist("Set");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(lib.findPlaylist("Set"), 0);
    EXPECT_EQ(lib.findPlaylist("set"), -1);
    int64_t rev = lib.revision;
    lib.deletePlaylist(-1);
    lib.deletePlaylist(2);
    EXPECT_EQ(lib.revision, rev);
    lib.dirty = false;
    lib.addToPlaylist(0, {});
    EXPECT_TRUE(lib.dirty);
    EXPECT_EQ(lib.revision, rev + 1);
    lib.addToPlaylist(0, {L"/a", L"/a"});
    EXPECT_EQ(lib.playlists[0].paths.size(), 2u);
    lib.deletePlaylist(0);
    EXPECT_EQ(lib.playlists.size(), 1u);
}

TEST_F(StoreTest, ForgetFileDropsTheRecordAndEveryPlaylistEntryAndSurvivesASave) {
    {
        Library lib;
        addRecord(lib, L"/m/a.mp3");
        addRecord(lib, L"/m/loop.wav");
        addRecord(lib, L"/m/c.mp3");
        const int rec = lib.createPlaylist("Grabaciones");
        const int set = lib.createPlaylist("Set");
        lib.addToPlaylist(rec, {L"/m/a.mp3", L"/m/loop.wav"});
        lib.addToPlaylist(set, {L"/m/loop.wav", L"/m/c.mp3", L"/m/loop.wav"});
        lib.dirty = false;
        const int64_t rev = lib.revision;
        EXPECT_TRUE(lib.forgetFile(L"/m/loop.wav"));
        EXPECT_TRUE(lib.dirty);
        EXPECT_EQ(lib.revision, rev + 1);
        EXPECT_EQ(lib.find(L"/m/loop.wav"), nullptr);
        ASSERT_NE(lib.find(L"/m/c.mp3"), nullptr);  // the index was rebuilt after the erase
        EXPECT_EQ(lib.find(L"/m/c.mp3")->path, L"/m/c.mp3");
        EXPECT_EQ(lib.playlists[size_t(rec)].paths, std::vector<std::wstring>{L"/m/a.mp3"});
        EXPECT_EQ(lib.playlists[size_t(set)].paths, std::vector<std::wstring>{L"/m/c.mp3"});
        // Nothing known by that path: nothing changes.
        lib.dirty = false;
        EXPECT_FALSE(lib.forgetFile(L"/m/loop.wav"));
        EXPECT_FALSE(lib.forgetFile(L"/m/A.mp3"));
        EXPECT_FALSE(lib.dirty);
        EXPECT_EQ(lib.revision, rev + 1);
        lib.markChanged();  // a save writes only a changed library
        lib.save();
    }
    Library back;
    back.load();
    EXPECT_EQ(back.find(L"/m/loop.wav"), nullptr);
    EXPECT_NE(back.find(L"/m/a.mp3"), nullptr);
    const int32_t rec = back.findPlaylist("Grabaciones");
    ASSERT_GE(rec, 0);
    EXPECT_EQ(back.playlists[size_t(rec)].paths, std::vector<std::wstring>{L"/m/a.mp3"});
}

TEST_F(StoreTest, SearchFoldsAndWalksPlaylists) {
    Library lib;
    addRecord(lib, L"/m/a.mp3", "Ángel", "Noche Larga", "Tech House");
    addRecord(lib, L"/m/b.mp3", "Otro", "Día", "");
    addRecord(lib, L"/m/c.mp3", "", "", "");
    EXPECT_EQ(lib.search("", -1), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(lib.search("angel  NOCHE", -1), (std::vector<size_t>{0}));
    EXPECT_EQ(lib.search("dia", -1), (std::vector<size_t>{1}));
    EXPECT_EQ(lib.search("c.mp3", -1), (std::vector<size_t>{2}));
    EXPECT_TRUE(lib.search("zzz", -1).empty());
    int p = lib.createPlaylist("L");
    lib.addToPlaylist(p, {L"/m/b.mp3", L"/nowhere.mp3", L"/m/b.mp3"});
    EXPECT_EQ(lib.search("", p), (std::vector<size_t>{1, 1}));
    EXPECT_EQ(lib.search("", 5).size(), 3u);
}

TEST_F(StoreTest, TracksInFolder) {
    Library lib;
    for (const wchar_t* p : {L"/Music/a.mp3", L"/Music/B.mp3", L"/Music/sub/c.mp3", L"/Musica/d.mp3", L"/music/e.mp3"})
        addRecord(lib, p);
    EXPECT_EQ(lib.tracksInFolder(L"/Music", false), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(lib.tracksInFolder(L"/Music/", true), (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(lib.tracksInFolder(L"", true).empty());
}

TEST_F(StoreTest, StatisticsBucketsAndMostPlayed) {
    Library lib;
    EXPECT_EQ(lib.stats().trackCount, 0u);
    const double bpms[] = {69.9, 70, 179.99, 180, 45, 0};
    const int plays[] = {0, 0, 5, 9, 0, 0, 0, 5};
    for (int i = 0; i < 8; ++i) {
        addRecord(lib, L"/s/" + std::to_wstring(i) + L".mp3");
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        LibraryTrack& t = lib.tracks.back();
        t.bpm = i < 6 ? bpms[i] : 0;
        t.key = i == 0 ? 23 : i == 1 ? -1 : 3;
        t.duration = 60;
        t.playCount = plays[i];
        t.missing = i == 7;
    }
    // Positions 2 (5), 3 (9), 7 (5): most played 3, then 7, then 2.
    LibraryStats s = lib.stats();
    EXPECT_EQ(s.trackCount, 8u);
    EXPECT_EQ(s.withBpm, 5u);
    EXPECT_EQ(s.bpmHistogram[0], 2);
    EXPECT_EQ(s.bpmHistogram[1], 1);
    EXPECT_EQ(s.bpmHistogram[11], 1);
    EXPECT_EQ(s.bpmHistogram[12], 1);
    EXPECT_EQ(s.withKey, 7u);
    EXPECT_EQ(s.keyHistogram[23], 1);
    EXPECT_EQ(s.keyHistogram[3], 6);
    EXPECT_EQ(s.missingCount, 1u);
    EXPECT_EQ(s.playedCount, 3u);
    EXPECT_DOUBLE_EQ(s.totalSeconds, 480);
    ASSERT_EQ(s.mostPlayed.size(), 3u);
    EXPECT_EQ(s.mostPlayed[0].path, L"/s/3.mp3");
    EXPECT_EQ(s.mostPlayed[1].path, L"/s/7.mp3");
    EXPECT_EQ(s.mostPlayed[2].path, L"/s/2.mp3");
    for (int i = 0; i < 12; ++i) {
        addRecord(lib, L"/p/" + std::to_wstring(i) + L".mp3");
        lib.tracks.back().playCount = 1;
    }
    s = lib.stats();
    EXPECT_EQ(s.mostPlayed.size(), 10u);
    EXPECT_EQ(s.playedCount, 15u);
}

TEST_F(StoreTest, FileSizeAndTime) {
    int64_t size = 0, mtime = 0;
    EXPECT_FALSE(fileSizeAndTime(utf8ToWide(music.path), size, mtime));
    put("f.bin", Bytes(1234, 1));
    ASSERT_TRUE(fileSizeAndTime(music.wfile("f.bin"), size, mtime));
    EXPECT_EQ(size, 1234);
    // FILETIME of a file written now: after 2020-01-01 (132223104000000000).
    EXPECT_GT(mtime, 132223104000000000LL);
    // A sparse 5 GiB file reports its full 64-bit size.
    std::string big = music.file("big.bin");
    FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, (off_t(5) << 30) - 1, SEEK_SET), 0);
    std::fputc(0, f);
    std::fclose(f);
    ASSERT_TRUE(fileSizeAndTime(music.wfile("big.bin"), size, mtime));
    EXPECT_EQ(size, int64_t(5) << 30);
}

} // namespace
} // namespace zol
