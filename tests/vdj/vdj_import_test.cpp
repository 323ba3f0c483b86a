// The import into a real library (saved to and read back from its SQLite file): the report's
// counters, what is written to matched tracks, the respect-manual cases, the lists and a second
// run over the same data.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "analysis/key_notation.h"
#include "analysis/track.h"
#include "library/library.h"
#include "tests/library/library_test_env.h"
#include "vdj/vdj_import.h"

namespace zol {
namespace {

using namespace fixtures;

class VdjImportTest : public testing::LibraryTestBase {
protected:
    TempDir vdj;
    std::atomic<float> progress{0.0f};
    std::atomic<bool> cancel{false};

    std::string m(const std::string& name) const { return music.file(name); }

    void SetUp() override {
        LibraryTestBase::SetUp();
        for (const char* n : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"})
            put(n, fakeMpegAudio(2000));
        const std::string songs =
            "<Song FilePath=\"" + m("a.mp3") + "\"><Tags Key=\"Am\"/><Scan Bpm=\"0.468750\"/>"
            "<Poi Pos=\"2.5\" Type=\"beatgrid\"/><Poi Pos=\"12\" Num=\"1\" Name=\"Entrada\" Type=\"cue\"/></Song>"
            "<Song FilePath=\"" + m("b.mp3") + "\"><Tags Key=\"C\" Bpm=\"124\"/><Poi Pos=\"0.1\" Type=\"beatgrid\"/>"
            "<Poi Pos=\"20\" Num=\"2\" Type=\"cue\"/></Song>"
            "<Song FilePath=\"" + m("c.mp3") + "\"><Scan Bpm=\"128\"/><Poi Pos=\"1\" Type=\"beatgrid\"/>"
            "<Poi Pos=\"10\" Num=\"3\" Name=\"Suya\" Type=\"cue\"/><Poi Pos=\"20\" Num=\"5\" Name=\"Drop\" Type=\"cue\"/>"
            "<Poi Pos=\"30\" Num=\"4\" Type=\"cue\"/><Poi Pos=\"31\" Num=\"4\" Type=\"cue\"/></Song>"
            "<Song FilePath=\"" + m("D.MP3") + "\">"
            "<Tags Key=\"5A\" Bpm=\"300\"/><Poi Pos=\"0\" Type=\"beatgrid\"/></Song>"
            "<Song FilePath=\"" + m("e.mp3") + "\"><Scan Bpm=\"125\"/></Song>"
            "<Song FilePath=\"" + m("f.mp3") + "\"><Scan Bpm=\"126\"/></Song>"
            "<Song FilePath=\"" + m("gone.mp3") + "\"/>"
            "<Song FilePath=\"" + m("gone.mp4") + "\"/>"
            "<Song FilePath=\"D:\\Música\\x.mp3\"><Tags Key=\"Am\"/></Song>";
        ASSERT_TRUE(writeText(vdj.file("database.xml"), "<VirtualDJ_Database Version=\"8\">" + songs +
                                                            "</VirtualDJ_Database>"));
    }

    void known(Library& lib, const std::string& name, const std::function<void(LibraryTrack&)>& edit) {
        std::lock_guard<std::recursive_mutex> lock(lib.mutex);
        LibraryTrack t = lib.makeTrack(music.wfile(name));
        edit(t);
        lib.upsertTrack(std::move(t));
    }

    // a: analysed key 7; b: key and grid set by hand; c: its own hot cue 3; d, e: nothing yet.
    void fill(Library& lib) {
        known(lib, "a.mp3", [](LibraryTrack& t) {
            t.key = 7;
            t.keyAnalyzed = true;
            t.keySource = KeyAnalysed;
        });
        known(lib, "b.mp3", [](LibraryTrack& t) {
            t.key = 4;
            t.keyAnalyzed = true;
            t.keySource = KeyByHand;
            t.bpm = 100;
            t.anchor = 0.3;
            t.analyzed = true;
            t.analysisVersion = GridUser;
        });
        known(lib, "c.mp3", [](LibraryTrack& t) {
            t.hotCues[2] = 5.0;
            t.cueNames[2] = "Mía";
        });
        known(lib, "d.mp3", [](LibraryTrack&) {});
        known(lib, "e.mp3", [](LibraryTrack&) {});
    }

    VdjImportReport run(Library& lib, const VdjImportOptions& o = {}) {
        return importVdjDatabase(lib, vdj.wfile("database.xml"), o, progress, cancel);
    }
    LibraryTrack track(Library& lib, const std::string& name) {
        std::lock_guard<std::recursive_mutex> lock(lib.mutex);
        const LibraryTrack* t = lib.find(music.wfile(name));
        EXPECT_NE(t, nullptr) << name;
        return t ? *t : LibraryTrack{};
    }
    std::vector<std::wstring> listPaths(Library& lib, const std::string& name) {
        std::lock_guard<std::recursive_mutex> lock(lib.mutex);
        const int32_t i = lib.findPlaylist(name);
        return i < 0 ? std::vector<std::wstring>{L"(ninguna)"} : lib.playlists[size_t(i)].paths;
    }
};

TEST_F(VdjImportTest, MergesIntoMatchedTracksAndCountsIt) {
    Library lib;
    fill(lib);
    const VdjImportReport r = run(lib);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.songs, 9u);
    EXPECT_EQ(r.matched, 5u);  // "D.MP3" differs from d.mp3 only in ASCII case
    EXPECT_EQ(r.added, 0u);
    EXPECT_EQ(r.missing, 0u);  // counted only when adding missing songs
    EXPECT_EQ(r.keys, 2u);     // a and d; b's key was set by hand
    EXPECT_EQ(r.keysChanged, 1u);
    EXPECT_EQ(r.grids, 3u);    // a, c, e; b's grid is the user's, d's tempo is out of range
    EXPECT_EQ(r.hotCues, 4u);  // a 1, b 2, c 5 and the first 4 (its 3 is taken)
    EXPECT_EQ(r.playlists, 0u);
    EXPECT_FLOAT_EQ(progress.load(), 1.0f);

    const LibraryTrack a = track(lib, "a.mp3");
    EXPECT_EQ(a.key, parseKeyText("Am"));
    EXPECT_EQ(a.keySource, KeyVdjImported);
    EXPECT_DOUBLE_EQ(a.bpm, 128.0);
    EXPECT_NEAR(a.anchor, 0.625, 1e-9);
    EXPECT_EQ(a.analysisVersion, GridVdjImported);
    EXPECT_TRUE(a.analyzed);
    EXPECT_DOUBLE_EQ(a.hotCues[0], 12.0);
    EXPECT_EQ(a.cueNames[0], "Entrada");
    EXPECT_EQ(a.cueMark, 0x01);

    const LibraryTrack b = track(lib, "b.mp3");
    EXPECT_EQ(b.key, 4);
    EXPECT_EQ(b.keySource, KeyByHand);
    EXPECT_DOUBLE_EQ(b.bpm, 100.0);
    EXPECT_DOUBLE_EQ(b.anchor, 0.3);
    EXPECT_EQ(b.analysisVersion, GridUser);
    EXPECT_DOUBLE_EQ(b.hotCues[1], 20.0);
    EXPECT_EQ(b.cueMark, 0);  // filled, but without the grid the cue does not follow one

    const LibraryTrack c = track(lib, "c.mp3");
    EXPECT_DOUBLE_EQ(c.hotCues[2], 5.0);
    EXPECT_EQ(c.cueNames[2], "Mía");
    EXPECT_DOUBLE_EQ(c.hotCues[4], 20.0);
    EXPECT_EQ(c.cueNames[4], "Drop");
    EXPECT_DOUBLE_EQ(c.hotCues[3], 30.0);
    EXPECT_NEAR(c.anchor, 1.0, 1e-9);
    EXPECT_EQ(c.cueMark, 0x18);

    const LibraryTrack d = track(lib, "d.mp3");
    EXPECT_EQ(d.key, parseKeyText("5A"));
    EXPECT_EQ(d.analysisVersion, 0);
    EXPECT_FALSE(d.analyzed);

    const LibraryTrack e = track(lib, "e.mp3");
    EXPECT_DOUBLE_EQ(e.bpm, 125.0);
    EXPECT_DOUBLE_EQ(e.anchor, 0.0);
    EXPECT_TRUE(e.analyzed);
    EXPECT_EQ(e.analysisVersion, GridVdjImported);

    // What was written reaches the database file and comes back.
    lib.save();
    Library again;
    again.load();
    const LibraryTrack back = track(again, "a.mp3");
    EXPECT_EQ(back.keySource, KeyVdjImported);
    EXPECT_EQ(back.analysisVersion, GridVdjImported);
    EXPECT_NEAR(back.anchor, 0.625, 1e-9);
    EXPECT_EQ(back.cueMark, 0x01);

    // The same import again: same keys and grids, no empty slot left, no key differs now.
    const VdjImportReport r2 = run(lib);
    EXPECT_EQ(r2.keys, 2u);
    EXPECT_EQ(r2.keysChanged, 0u);
    EXPECT_EQ(r2.grids, 3u);
    EXPECT_EQ(r2.hotCues, 0u);
}

TEST_F(VdjImportTest, WithoutRespectManualHandEditsAreOverwritten) {
    Library lib;
    fill(lib);
    VdjImportOptions o;
    o.respectManual = false;
    o.playlists = false;
    run(lib, o);
    const LibraryTrack b = track(lib, "b.mp3");
    EXPECT_EQ(b.key, 0);
    EXPECT_EQ(b.keySource, KeyVdjImported);
    EXPECT_DOUBLE_EQ(b.bpm, 124.0);
    EXPECT_EQ(b.analysisVersion, GridVdjImported);
    EXPECT_EQ(b.cueMark, 0x02);
}

TEST_F(VdjImportTest, AddMissingAddsWhatExistsAndCountsAudioThatIsGone) {
    Library lib;
    fill(lib);
    VdjImportOptions o;
    o.addMissing = true;
    const VdjImportReport r = run(lib, o);
    EXPECT_EQ(r.added, 1u);    // f.mp3
    EXPECT_EQ(r.missing, 2u);  // gone.mp3 and the drive letter Linux cannot resolve; not gone.mp4
    EXPECT_EQ(r.matched, 6u);
    EXPECT_DOUBLE_EQ(track(lib, "f.mp3").bpm, 126.0);
}

TEST_F(VdjImportTest, NothingMatchesInUnknownFolders) {
    Library lib;
    known(lib, "a.mp3", [](LibraryTrack&) {});
    {
        std::lock_guard<std::recursive_mutex> lock(lib.mutex);
        lib.tracks[0].path = L"/otra/carpeta/a.mp3";
        lib.pathIndex.clear();
        lib.pathIndex[lib.tracks[0].path] = 0;
    }
    const int64_t before = lib.revision.load();
    const VdjImportReport r = run(lib);
    EXPECT_EQ(r.matched, 0u);
    EXPECT_EQ(r.keys + r.grids + r.hotCues, 0u);
    EXPECT_GT(lib.revision.load(), before);  // still marked changed
}

TEST_F(VdjImportTest, ListsReplaceTheirOldVersionAndAFailedOneKeepsIt) {
    namespace fs = std::filesystem;
    const std::string lists = vdj.file("Playlists");
    fs::create_directories(lists + "/Sub");
    ASSERT_TRUE(writeText(lists + "/Warm up.m3u8", "#EXTM3U\n" + m("a.mp3") + "\n"));
    ASSERT_TRUE(writeText(lists + "/Techno.m3u", m("c.mp3") + "\n" + m("b.mp3") + "\n"));
    ASSERT_TRUE(writeText(lists + "/Sub/Dentro.m3u", m("a.mp3") + "\n"));
    ASSERT_TRUE(writeText(lists + "/notas.txt", "nada"));
    fs::create_symlink(lists + "/no-existe", lists + "/Roto.m3u");
    Library lib;
    fill(lib);
    {
        std::lock_guard<std::recursive_mutex> lock(lib.mutex);
        lib.playlists.push_back(Playlist{"VDJ · Techno", {L"/vieja.mp3"}});
        lib.playlists.push_back(Playlist{"VDJ · Roto", {L"/sigue.mp3"}});
        lib.playlists.push_back(Playlist{"Mía", {}});
    }
    const VdjImportReport r = run(lib);
    EXPECT_EQ(r.playlists, 2u);
    EXPECT_EQ(listPaths(lib, "VDJ · Warm up"), (std::vector<std::wstring>{music.wfile("a.mp3")}));
    EXPECT_EQ(listPaths(lib, "VDJ · Techno"), (std::vector<std::wstring>{music.wfile("c.mp3"), music.wfile("b.mp3")}));
    EXPECT_EQ(listPaths(lib, "VDJ · Roto"), (std::vector<std::wstring>{L"/sigue.mp3"}));
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    int techno = 0;
    for (const Playlist& p : lib.playlists) {
        techno += p.name == "VDJ · Techno";
        EXPECT_NE(p.name, "VDJ · Dentro");
        EXPECT_NE(p.name, "Techno");
    }
    EXPECT_EQ(techno, 1);
    EXPECT_EQ(lib.playlists.size(), 4u);
}

TEST_F(VdjImportTest, UnreadableDatabaseChangesNothing) {
    Library lib;
    fill(lib);
    ASSERT_TRUE(writeText(vdj.file("database.xml"), "<rekordbox/>"));
    const int64_t before = lib.revision.load();
    VdjImportReport r = run(lib);
    EXPECT_EQ(r.error, "No parece un database.xml de VirtualDJ.");
    EXPECT_EQ(r.songs, 0u);
    EXPECT_EQ(lib.revision.load(), before);
    // Cancelled before the first song: nothing read, nothing written, no message of its own.
    ASSERT_TRUE(writeText(vdj.file("database.xml"), "<VirtualDJ_Database><Song FilePath=\"" + m("a.mp3") +
                                                        "\"><Tags Key=\"Am\"/></Song></VirtualDJ_Database>"));
    cancel.store(true);
    r = run(lib);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.matched, 0u);
    EXPECT_EQ(track(lib, "a.mp3").key, 7);
}

}  // namespace
}  // namespace zol
