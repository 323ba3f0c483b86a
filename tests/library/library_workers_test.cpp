#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "analysis/key_notation.h"
#include "library/library.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

template <typename F>
bool waitFor(F done, double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class WorkersTest : public testing::LibraryTestBase {
protected:
    Bytes mp3(const std::string& title, const std::string& key = "") {
        Id3TagLayout s;
        s.version = 3;
        s.frames = {{"TIT2", id3TextBody(title, 0)}};
        if (!key.empty()) s.frames.push_back({"TKEY", id3TextBody(key, 0)});
        Bytes b = buildId3v2(s);
        append(b, fakeMpegAudio(300));
        return b;
    }
};

TEST_F(WorkersTest, ScanMergesInBatchesAndSkipsHiddenAndLinkedFolders) {
    fs::create_directories(music.file("root/many"));
    fs::create_directories(music.file("root/.hidden"));
    fs::create_directories(music.file("elsewhere"));
    for (int i = 0; i < 450; ++i) put("root/many/t" + std::to_string(i) + ".mp3", mp3("t" + std::to_string(i)));
    put("root/.hidden/h.mp3", mp3("h"));
    put("root/.oculto.mp3", mp3("hidden file"));
    put("root/notes.txt", bytesOf("x"));
    put("elsewhere/linked.mp3", mp3("l"));
    fs::create_directory_symlink(music.file("elsewhere"), music.file("root/link"));

    Library lib;
    lib.roots = {music.wfile("root")};
    const int64_t rev = lib.revision;
    lib.rescanFolders();
    EXPECT_TRUE(lib.scanning);
    ASSERT_TRUE(waitFor([&] { return !lib.scanning; }));
    EXPECT_EQ(lib.scanCount, 451);
    EXPECT_EQ(lib.tracks.size(), 451u);
    EXPECT_NE(lib.find(music.wfile("root/.oculto.mp3")), nullptr);
    EXPECT_EQ(lib.find(music.wfile("root/.hidden/h.mp3")), nullptr);
    EXPECT_EQ(lib.find(music.wfile("root/link/linked.mp3")), nullptr);
    // 451 new tracks: merges at 200 and 400 and the final one.
    EXPECT_EQ(lib.revision - rev, 3);
    EXPECT_TRUE(fs::exists(data.file("biblioteca.db")));
    EXPECT_FALSE(lib.dirty);

    // An unchanged file marked missing is present again after a rescan.
    lib.find(music.wfile("root/many/t5.mp3"))->missing = true;
    lib.rescanFolders();
    ASSERT_TRUE(waitFor([&] { return !lib.scanning; }));
    EXPECT_FALSE(lib.find(music.wfile("root/many/t5.mp3"))->missing);
    EXPECT_EQ(lib.tracks.size(), 451u);
}

// A favourite folder added while a scan runs (the start-up rescan, say) is walked once that scan
// ends, by the same worker: it used to be dropped until the next start.
TEST_F(WorkersTest, AFolderAddedDuringAScanIsWalkedWhenItEnds) {
    fs::create_directories(music.file("root"));
    fs::create_directories(music.file("usb"));
    for (int i = 0; i < 50; ++i) put("root/t" + std::to_string(i) + ".mp3", mp3("t" + std::to_string(i)));
    put("usb/intro.mp3", mp3("intro"));
    put("usb/tema.mp3", mp3("tema"));

    Library lib;
    lib.roots = {music.wfile("root")};
    {
        // Holding the library's lock keeps the scan from finishing before the folder is added.
        std::lock_guard<std::recursive_mutex> hold(lib.mutex);
        lib.rescanFolders();
        ASSERT_TRUE(lib.scanning);
        lib.addFolder(music.wfile("usb"));
    }
    ASSERT_TRUE(waitFor([&] { return !lib.scanning; }));
    EXPECT_EQ(lib.roots.size(), 2u);
    EXPECT_EQ(lib.tracks.size(), 52u);
    EXPECT_NE(lib.find(music.wfile("usb/intro.mp3")), nullptr);
    EXPECT_NE(lib.find(music.wfile("usb/tema.mp3")), nullptr);
    EXPECT_FALSE(lib.dirty);

    // With nothing added meanwhile, the worker stops after one walk.
    const int32_t before = lib.scanCount;
    lib.rescanFolders();
    ASSERT_TRUE(waitFor([&] { return !lib.scanning; }));
    EXPECT_EQ(lib.scanCount, 52);
    EXPECT_EQ(before, 50 + 52); // the first walk, then both folders again
}

TEST_F(WorkersTest, UnreachableRootIsNeverPurged) {
    fs::create_directories(music.file("drive"));
    fs::create_directories(music.file("home"));
    auto a = put("drive/a.mp3", mp3("a"));
    auto b = put("home/b.mp3", mp3("b"));
    Library lib;
    lib.roots = {music.wfile("drive"), music.wfile("home")};
    lib.addFiles({a, b});
    fs::rename(music.file("drive"), music.file("unplugged"));
    setenv("HOME", music.file("nohome").c_str(), 1);
    lib.scanMusicFolders(true);
    ASSERT_TRUE(waitFor([&] { return !lib.scanning; }));
    // The unplugged root stays a root, and its record stays.
    EXPECT_EQ(lib.roots, (std::vector<std::wstring>{music.wfile("drive"), music.wfile("home")}));
    ASSERT_NE(lib.find(a), nullptr);
    EXPECT_TRUE(lib.find(a)->missing);
}

TEST_F(WorkersTest, ScanMusicFoldersRootsAndAddFolder) {
    fs::create_directories(music.file("Music"));
    fs::create_directories(music.file("Downloads"));
    put("Music/m.mp3", mp3("m"));
    put("Downloads/d.mp3", mp3("d"));
    setenv("HOME", music.path.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME"); // no user-dirs.dirs under this home: the English names
    Library lib;
    lib.roots = {L"/gone/folder"};
    lib.scanMusicFolders(false);
    ASSERT_TRUE(waitFor([&] { return !lib.scanning; }));
    // A root that cannot be reached is kept (it may be a drive left unplugged).
    EXPECT_EQ(lib.roots, (std::vector<std::wstring>{L"/gone/folder", music.wfile("Music")}));
    EXPECT_EQ(lib.tracks.size(), 2u);

    fs::create_directories(music.file("extra"));
    put("extra/e.mp3", mp3("e"));
    lib.addFolder(music.wfile("extra"));
    ASSERT_TRUE(waitFor([&] { return !lib.scanning; }));
    EXPECT_EQ(lib.roots.size(), 3u);
    EXPECT_NE(lib.find(music.wfile("extra/e.mp3")), nullptr);
    lib.addFolder(music.wfile("extra"));
    ASSERT_TRUE(waitFor([&] { return !lib.scanning; }));
    EXPECT_EQ(lib.roots.size(), 3u);
}

TEST_F(WorkersTest, BrowseListsOneFolderAndDropsDuplicateRequests) {
    fs::create_directories(music.file("b/sub"));
    fs::create_directories(music.file("b/.h"));
    put("b/one.mp3", mp3("1"));
    put("b/sub/two.mp3", mp3("2"));
    put("b/.h/three.mp3", mp3("3"));
    Library lib;
    lib.requestBrowse(music.wfile("b/"), false);
    ASSERT_TRUE(waitFor([&] { return lib.browsePending == 0; }));
    EXPECT_EQ(lib.tracks.size(), 1u);
    lib.requestBrowse(music.wfile("b"), true);
    ASSERT_TRUE(waitFor([&] { return lib.browsePending == 0; }));
    EXPECT_EQ(lib.tracks.size(), 2u);
    EXPECT_NE(lib.find(music.wfile("b/sub/two.mp3")), nullptr);
    lib.requestBrowse(L"", true);
    EXPECT_EQ(lib.browsePending, 0);
}

TEST_F(WorkersTest, DestroyingDuringAScanStopsAndSaves) {
    fs::create_directories(music.file("big"));
    for (int i = 0; i < 1500; ++i) put("big/f" + std::to_string(i) + ".mp3", mp3("f"));
    auto start = std::chrono::steady_clock::now();
    {
        Library lib;
        lib.roots = {music.wfile("big")};
        lib.rescanFolders();
        ASSERT_TRUE(waitFor([&] { return lib.scanCount > 10; }));
    }
    // A generous bound: the point is that the destructor does not wait for the whole folder.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    Library back;
    back.load();
    EXPECT_GT(back.tracks.size(), 0u);
    EXPECT_LE(back.tracks.size(), 1500u);
}

TEST_F(WorkersTest, BackgroundAnalysisFillsTempoAndKey) {
    DrumPattern dp;
    dp.bpm = 128;
    dp.seconds = 20;
    FixtureAudio drums = makeDrumPattern(dp);
    FixtureAudio chord = makeTones({220.0, 261.63, 329.63}, 20, 44100, 2, 0.3f);
    for (size_t i = 0; i < drums.samples.size() && i < chord.samples.size(); ++i) drums.samples[i] += chord.samples[i];
    std::string path = writeAudioFile(music, "groove.wav", drums);
    ASSERT_FALSE(path.empty());
    put("broken.mp3", bytesOf("not audio at all"));
    Library lib;
    lib.addFiles({music.wfile("groove.wav"), music.wfile("broken.mp3")});
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.find(music.wfile("groove.wav"))->hotCues[2] = 5.0; // a user edit that must survive
    }
    lib.queueAnalysis(70, 180);
    lib.queueAnalysis(70, 180);
    EXPECT_EQ(lib.analysisPending, 2);
    ASSERT_TRUE(waitFor([&] { return lib.analysisPending == 0 && !lib.analysisBusy; }, 120));
    TrackAnalysis a;
    ASSERT_TRUE(lib.getAnalysis(music.wfile("groove.wav"), a));
    EXPECT_TRUE(a.analyzed);
    EXPECT_EQ(a.analysisVersion, 6);
    EXPECT_NEAR(a.bpm, 128, 0.5);
    EXPECT_TRUE(a.keyAnalyzed);
    EXPECT_EQ(a.keySource, 2);
    EXPECT_GE(a.key, 0);
    EXPECT_NEAR(a.duration, 20, 0.01);
    EXPECT_EQ(a.hotCues[2], 5.0);
    // Undecodable: marked done with values unchanged, not queued again.
    ASSERT_TRUE(lib.getAnalysis(music.wfile("broken.mp3"), a));
    EXPECT_TRUE(a.analyzed);
    EXPECT_EQ(a.bpm, 0);
    lib.queueAnalysis(70, 180);
    EXPECT_EQ(lib.analysisPending, 0);
}

TEST_F(WorkersTest, UnopenableFileIsNotStoredAsAnalysed) {
    Library lib;
    auto p = put("gone.mp3", mp3("g"));
    lib.addFiles({p});
    fs::remove(music.file("gone.mp3"));
    lib.queueAnalysis(70, 180); // the record is not marked missing yet
    ASSERT_TRUE(waitFor([&] { return lib.analysisPending == 0 && !lib.analysisBusy; }));
    TrackAnalysis a;
    ASSERT_TRUE(lib.getAnalysis(p, a));
    EXPECT_FALSE(a.analyzed);
    EXPECT_FALSE(a.keyAnalyzed);
}

TEST_F(WorkersTest, ClearingTheQueueMidAnalysisStoresNothing) {
    DrumPattern dp;
    dp.bpm = 124;
    dp.seconds = 240;
    std::string path = music.file("long.wav");
    ASSERT_TRUE(writeWav(path, makeDrumPattern(dp), WavFormat::Int16));
    Library lib;
    lib.addFiles({music.wfile("long.wav")});
    lib.queueAnalysis(70, 180);
    ASSERT_TRUE(waitFor([&] { return lib.analysisBusy.load(); }));
    lib.clearAnalysisQueue();
    EXPECT_EQ(lib.analysisPending, 0);
    ASSERT_TRUE(waitFor([&] { return !lib.analysisBusy; }));
    TrackAnalysis a;
    ASSERT_TRUE(lib.getAnalysis(music.wfile("long.wav"), a));
    EXPECT_FALSE(a.analyzed);
    EXPECT_FALSE(a.keyAnalyzed);
    lib.queueAnalysis(70, 180);
    EXPECT_EQ(lib.analysisPending, 1);
    lib.clearAnalysisQueue();
}

TEST_F(WorkersTest, TagCheckFillsOnceAndPrefersTagKeys) {
    Library lib;
    auto p = put("k.mp3", mp3("k", "Am"));
    auto q = put("n.mp3", mp3("n"));
    lib.addFiles({p, q});
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        for (auto* t : {lib.find(p), lib.find(q)}) {
            t->key = 3;
            t->keyAnalyzed = true;
            t->keySource = 1;
        }
        lib.find(q)->tagsRead = false;
        lib.find(q)->genre = "";
    }
    lib.useTagKeys = false;
    lib.checkTagKeys(false);
    ASSERT_TRUE(waitFor([&] { return lib.tagCheckRemaining == 0; }));
    lib.checkTagKeys(false); // joins the finished one; nothing left of source 1
    EXPECT_EQ(lib.find(p)->keySource, 2);
    EXPECT_EQ(lib.find(p)->key, 3);
    EXPECT_TRUE(lib.find(q)->tagsRead);
    lib.useTagKeys = true;
    lib.checkTagKeys(true);
    ASSERT_TRUE(waitFor([&] { return lib.tagCheckRemaining == 0; }));
    EXPECT_EQ(lib.find(p)->keySource, 3);
    EXPECT_EQ(lib.find(p)->key, parseKeyText("Am"));
    EXPECT_EQ(lib.find(q)->keySource, 2); // no key in its tags
}

} // namespace
} // namespace zol
