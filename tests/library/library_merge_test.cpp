/*
 * Exercises how a library takes in files and keeps a user's work when those files change, move or
 * vanish. The tests write small tagged MP3s to disk, add them, stamp one record with known user
 * data, alter the disk, then add again or reconcile and look at what survived. Later tests cover
 * BPM and grid lines read from playlist files, the style guessed from title and tempo, and the
 * path exclusion table. Order matters throughout: records must exist before the disk changes, and
 * a moved file must be added at its new path before reconciling.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "library/file_access.h"
#include "library/library.h"
#include "library/track_rules.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;

// Holds the helpers that build files and stamp records; the folders and the file writer come from
// the base class.
class MergeTest : public testing::LibraryTestBase {
protected:
    // A popm of 0 or an empty genre leaves that frame out altogether, so a test can tell an absent
    // tag from a present one. The audio argument sets the file size, which lets a test make
    // same-named files that do or do not match in size.
    Bytes taggedMp3(const std::string& title, int popm = 0, size_t audio = 1500, const std::string& genre = "") {
        Id3TagLayout s;
        s.version = 3;
        s.frames.push_back({"TIT2", id3TextBody(title, 0)});
        s.frames.push_back({"TPE1", id3TextBody("Artista", 0)});
        if (!genre.empty()) s.frames.push_back({"TCON", id3TextBody(genre, 0)});
        if (popm) s.frames.push_back({"POPM", id3PopmBody("x", uint8_t(popm))});
        Bytes b = buildId3v2(s);
        append(b, fakeMpegAudio(audio));
        return b;
    }
    // Returns void because ASSERT_NE leaves the function with a plain return. The values are
    // unlike those of a freshly added file, so a later check shows whether the old record's data
    // was carried over.
    void setUserData(Library& lib, const std::wstring& p) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        LibraryTrack* t = lib.find(p);
        ASSERT_NE(t, nullptr);
        t->bpm = 126;
        t->anchor = 0.25;
        t->analyzed = true;
        t->analysisVersion = 6;
        t->key = 7;
        t->keyAnalyzed = true;
        t->keySource = 2;
        t->hotCues[0] = 10;
        t->hotCues[3] = 42;
        t->cueNames[3] = "Subida";
        t->cue = 10;
        t->rating = 4;
        t->playCount = 7;
        t->duration = 300;
        t->firstSeen = 1000;
    }
    // Pushes the time ten seconds on, so a rewrite made right after the first write still has a
    // different time where file times are coarse.
    void touchLater(const std::string& path) {
        namespace fs = std::filesystem;
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
    }
};

TEST_F(MergeTest, AddFilesTakesOnlyExistingAudioFiles) {
    Library lib;
    put("notes.txt", bytesOf("hi"));
    std::filesystem::create_directory(music.file("folder.mp3"));
    // Cleared here so that the check below reflects only the addFiles call, which must not mark
    // the library as changed when it takes nothing.
    lib.dirty = false;
    auto taken = lib.addFiles({music.wfile("notes.txt"), music.wfile("missing.mp3"), music.wfile("folder.mp3")});
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(lib.dirty);
    EXPECT_TRUE(lib.tracks.empty());
    auto p = put("ok.MP3", taggedMp3("Uno"));
    // A path given twice is reported twice but makes one record; the upper-case extension is
    // accepted too.
    EXPECT_EQ(lib.addFiles({p, p}), (std::vector<std::wstring>{p, p}));
    EXPECT_EQ(lib.tracks.size(), 1u);
    EXPECT_TRUE(lib.dirty);
    EXPECT_TRUE(lib.tracks[0].tagsRead);
    EXPECT_EQ(lib.tracks[0].fileName, "ok.MP3");
}

TEST_F(MergeTest, ReAddUnchangedRewrittenAndReRated) {
    Library lib;
    auto p = put("t.mp3", taggedMp3("Uno"));
    lib.addFiles({p});
    setUserData(lib, p);

    // Unchanged: everything of the user and the analysis stays.
    lib.addFiles({p});
    {
        LibraryTrack* t = lib.find(p);
        EXPECT_EQ(t->bpm, 126);
        EXPECT_EQ(t->key, 7);
        EXPECT_EQ(t->hotCues[3], 42);
        EXPECT_EQ(t->cueNames[3], "Subida");
        EXPECT_EQ(t->rating, 4);
        EXPECT_EQ(t->playCount, 7);
        EXPECT_EQ(t->firstSeen, 1000);
        EXPECT_EQ(t->duration, 300);
    }

    // Rewritten by another program (new size and time) with a tag rating of 2: grid and key are
    // taken afresh; hot cues, cue names, rating and plays stay.
    put("t.mp3", taggedMp3("Uno (edit)", 40, 2200));
    touchLater(music.file("t.mp3"));
    lib.addFiles({p});
    {
        LibraryTrack* t = lib.find(p);
        EXPECT_EQ(t->title, "Uno (edit)");
        EXPECT_EQ(t->bpm, 0);
        EXPECT_FALSE(t->analyzed);
        EXPECT_EQ(t->key, -1);
        EXPECT_FALSE(t->keyAnalyzed);
        EXPECT_EQ(t->hotCues[0], 10);
        EXPECT_EQ(t->hotCues[3], 42);
        EXPECT_EQ(t->cueNames[3], "Subida");
        EXPECT_EQ(t->rating, 4);
        EXPECT_EQ(t->playCount, 7);
        EXPECT_EQ(t->firstSeen, 1000);
    }

    // An unrated record takes the tags' rating.
    auto q = put("u.mp3", taggedMp3("Dos", 40));
    // The POPM value 40 reads as 2 stars. It lands here because the record is new, whereas the
    // same value above did not replace the user's 4.
    lib.addFiles({q});
    EXPECT_EQ(lib.find(q)->rating, 2);
}

TEST_F(MergeTest, MovedFileKeepsItsDataThroughReconcile) {
    std::filesystem::create_directories(music.file("A"));
    std::filesystem::create_directories(music.file("B"));
    Library lib;
    auto oldPath = put("A/x.mp3", taggedMp3("Movida"));
    lib.addFiles({oldPath});
    setUserData(lib, oldPath);
    int pl = lib.createPlaylist("Set");
    // The second entry was never on disk; it shows that a move rewrites only the moved path and
    // leaves other entries and their order alone.
    lib.addToPlaylist(pl, {oldPath, music.wfile("other.mp3")});
    std::filesystem::rename(music.file("A/x.mp3"), music.file("B/x.mp3"));
    auto newPath = music.wfile("B/x.mp3");
    lib.addFiles({newPath}); // what the rescan finds
    EXPECT_EQ(lib.reconcile(false), 1);
    ASSERT_EQ(lib.tracks.size(), 1u);
    LibraryTrack* t = lib.find(newPath);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bpm, 126);
    EXPECT_EQ(t->anchor, 0.25);
    EXPECT_EQ(t->hotCues[3], 42);
    EXPECT_EQ(t->cueNames[3], "Subida");
    EXPECT_EQ(t->rating, 4);
    EXPECT_EQ(t->playCount, 7);
    EXPECT_EQ(t->key, 7);
    EXPECT_EQ(t->firstSeen, 1000);
    EXPECT_EQ(lib.playlists[0].paths, (std::vector<std::wstring>{newPath, music.wfile("other.mp3")}));
}

TEST_F(MergeTest, SameSizeCandidateWinsOtherwiseTheFirst) {
    for (const char* d : {"A", "B", "C"}) std::filesystem::create_directories(music.file(d));
    Library lib;
    auto gone = put("A/y.mp3", taggedMp3("Y", 0, 1000));
    lib.addFiles({gone});
    setUserData(lib, gone);
    // The lost file had 1000 bytes of audio. This copy has 3000 and is added first, so choosing by
    // order alone would pick it; the copy in C matches in size and must receive the play count of
    // 7.
    auto b = put("B/y.mp3", taggedMp3("Y", 0, 3000));
    auto c = put("C/y.mp3", taggedMp3("Y", 0, 1000));
    lib.addFiles({b, c});
    std::filesystem::remove(music.file("A/y.mp3"));
    lib.reconcile(false);
    EXPECT_EQ(lib.find(c)->playCount, 7);
    EXPECT_EQ(lib.find(b)->playCount, 0);
}

TEST_F(MergeTest, PurgeAndRemoveFolder) {
    std::filesystem::create_directories(music.file("R/sub"));
    Library lib;
    auto a = put("R/a.mp3", taggedMp3("a"));
    auto b = put("R/sub/b.mp3", taggedMp3("b"));
    auto c = put("c.mp3", taggedMp3("c"));
    lib.addFiles({a, b, c});
    std::filesystem::remove(music.file("c.mp3"));
    int pl = lib.createPlaylist("L");
    lib.addToPlaylist(pl, {c, b, b});
    // With false, a lost file without a match is only marked missing and counts as 0; with true
    // its record is dropped and counted, and its playlist entry goes with it. The list given c, b,
    // b ends as a single b.
    EXPECT_EQ(lib.reconcile(false), 0);
    EXPECT_TRUE(lib.find(c)->missing);
    EXPECT_EQ(lib.reconcile(true), 1);
    EXPECT_EQ(lib.find(c), nullptr);
    EXPECT_EQ(lib.playlists[0].paths, (std::vector<std::wstring>{b}));

    lib.roots = {utf8ToWide(music.file("R"))};
    lib.removeFolder(0);
    EXPECT_TRUE(lib.roots.empty());
    EXPECT_EQ(lib.find(a), nullptr);
    EXPECT_NE(lib.find(b), nullptr); // listed in a playlist
    // The roots are empty by now, so this index is out of range and the call has to return without
    // touching anything.
    lib.removeFolder(3);
}

TEST_F(MergeTest, ExtensionLineInAListBesideTheFileOrAbove) {
    std::filesystem::create_directories(music.file("sub"));
    Library lib;
    auto p = put("sub/track.mp3", taggedMp3("T"));
    // The grid value becomes the anchor, and the tempo fills both bpm and tagBpm. The record
    // counts as analyzed, with version 3.
    writeText(music.file("sub/set.m3u8"), "#EXTBRUMO:bpm=128;grid=0.5\r\ntrack.mp3\r\n");
    LibraryTrack t = lib.makeTrack(p);
    EXPECT_EQ(t.bpm, 128);
    EXPECT_EQ(t.tagBpm, 128);
    EXPECT_EQ(t.anchor, 0.5);
    EXPECT_TRUE(t.analyzed);
    EXPECT_EQ(t.analysisVersion, 3);

    std::filesystem::remove(music.file("sub/set.m3u8"));
    // An extension line belongs to the next path only: 100 goes to other.mp3, the first mention of
    // the track has none, and the second takes 140. The mention without a line neither inherits
    // 100 nor ends the search. Both slash styles appear as separators.
    writeText(music.file("up.m3u"), "#EXTBRUMO:bpm=100\nother.mp3\nsub\\track.mp3\n#EXTBRUMO:bpm=140\nsub/track.mp3\n");
    t = lib.makeTrack(p);
    EXPECT_EQ(t.bpm, 140);
    std::filesystem::remove(music.file("up.m3u"));
    // A list that names the track without an extension line gives no tempo, so bpm stays 0.
    writeText(music.file("sub/a.m3u"), "track.mp3\n");
    t = lib.makeTrack(p);
    EXPECT_EQ(t.bpm, 0);
}

// Many files added at once read each folder's lists once: every file still takes the line of its
// own folder's list, else of the folder above, else nothing.
TEST_F(MergeTest, ListsBesideManyFilesAddedAtOnce) {
    std::filesystem::create_directories(music.file("big"));
    std::vector<std::wstring> paths;
    for (int i = 0; i < 300; ++i) paths.push_back(put("big/f" + std::to_string(i) + ".mp3", taggedMp3("T" + std::to_string(i))));
    writeText(music.file("big/set.m3u"), "#EXTBRUMO:bpm=121\nf7.mp3\nf8.mp3\n#EXTBRUMO:bpm=122\nf8.mp3\n#EXTBRUMO:bpm=123\nf299.mp3\n");
    writeText(music.file("up.m3u8"), "#EXTBRUMO:bpm=131\nbig/f8.mp3\n#EXTBRUMO:bpm=132\nbig/f9.mp3\n#EXTBRUMO:bpm=133\nbig/f7.mp3\n");
    Library lib;
    ASSERT_EQ(lib.addFiles(paths).size(), paths.size());
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    // f7 takes 121 from its own folder although the list above says 133. f8 is first named bare,
    // then with 122, which wins over 131 above. f9 is only in the upper list, so it gets 132; f0
    // and f150 are in neither and stay at 0.
    const std::pair<int, double> want[] = {{7, 121}, {8, 122}, {9, 132}, {299, 123}, {0, 0}, {150, 0}};
    for (const auto& [i, bpm] : want) {
        const LibraryTrack* t = lib.find(paths[size_t(i)]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->bpm, bpm) << "f" << i;
    }
}

TEST_F(MergeTest, StyleClassifierAndGenreFallback) {
    // Words in the title decide before tempo, and tempo fills in when they say nothing. The pairs
    // 131.4 and 131.5, and 84.9 and 85, pin the edges of the tempo ranges; below 85, or with no
    // tempo, the style is empty.
    const std::tuple<const char*, double, const char*> cases[] = {
        {"Drum and Bass Mix", 0, "Drum & Bass"}, {"Deep House Drum Bass", 0, "Deep House"},
        {"x", 131.5, "Peak Time Techno"}, {"x", 131.4, "Tech House"}, {"x", 84.9, ""},
        {"x", 0, ""}, {"HARDGROOVE session", 0, "Hardgroove / Techno"}, {"Dembow", 0, "Reggaetón / Urbano"},
        {"x", 158, "Drum & Bass"}, {"x", 140, "Hard Techno"}, {"x", 115, "Deep House"}, {"x", 85, "Reggaetón / Urbano"},
    };
    for (const auto& [title, bpm, style] : cases) EXPECT_EQ(classifyStyle("", title, "f.mp3", bpm), style) << title;

    Library lib;
    auto p = put("g.mp3", taggedMp3("Nada", 0, 1500, "Unknown"));
    // With no tempo to judge by, the tag's "Unknown" stays; the second file adds a TBPM of 124 and
    // its genre becomes Tech House.
    EXPECT_EQ(lib.makeTrack(p).genre, "Unknown");
    Id3TagLayout s;
    s.version = 3;
    s.frames = {{"TIT2", id3TextBody("Nada", 0)}, {"TCON", id3TextBody("Unknown", 0)}, {"TBPM", id3TextBody("124", 0)}};
    Bytes b = buildId3v2(s);
    append(b, fakeMpegAudio(100));
    EXPECT_EQ(lib.makeTrack(put("h.mp3", b)).genre, "Tech House");
}

TEST(ExcludedPaths, Table) {
    // The temp folder rule depends on this variable, so a value inherited from the shell would
    // turn the next two checks around.
    unsetenv("ZOL_DATA_DIR");
    EXPECT_TRUE(isExcludedPath(L"C:\\Users\\dj\\AppData\\Local\\Temp\\a.mp3"));
    EXPECT_TRUE(isExcludedPath(L"/tmp/x/a.mp3"));
    // With a data folder set, temp paths are accepted, while the other exclusions below still
    // apply.
    setenv("ZOL_DATA_DIR", "/tmp/data", 1);
    EXPECT_FALSE(isExcludedPath(L"C:\\Users\\dj\\AppData\\Local\\Temp\\a.mp3"));
    EXPECT_FALSE(isExcludedPath(L"/tmp/x/a.mp3"));
    EXPECT_TRUE(isExcludedPath(L"D:/Music/.git/a.mp3"));
    // Folder names are compared whole: .git is excluded, but .gitignore, which merely starts the
    // same way, is not.
    EXPECT_FALSE(isExcludedPath(L"D:\\Music\\.gitignore\\a.mp3"));
    EXPECT_TRUE(isExcludedPath(L"D:\\MÚSICA\\$Recycle.Bin\\a.mp3"));
    EXPECT_TRUE(isExcludedPath(L"/home/u/.local/share/TaveloDJ/stems/x/vocals.flac"));
    EXPECT_TRUE(isExcludedPath(L"/home/u/dj-brumo-quintes-1.0/a.mp3"));
    EXPECT_TRUE(isExcludedPath(L"/home/u/p/node_modules/a.mp3"));
    EXPECT_FALSE(isExcludedPath(L"/home/u/Music/a.mp3"));
    // The environment is shared by the whole process, so the variable is removed before other
    // tests run.
    unsetenv("ZOL_DATA_DIR");
}

} // namespace
} // namespace zol
