// Files renamed, moved, retagged or re-encoded while the program was closed, and a drive whose
// mount point stays behind as an empty folder: the records keep the user's cues, names, grid,
// key, rating and lists, and nothing is dropped that was not asked for. Real files, a real
// database, the real scan worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "library/audio_fingerprint.h"
#include "library/library.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// Audio bytes that differ from seed to seed (an MPEG-looking frame head every 418 bytes).
Bytes audioBytes(uint32_t seed, size_t n = 6000) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = uint8_t(x >> 24);
    }
    for (size_t i = 0; i + 4 <= n; i += 418) b[i] = 0xFF, b[i + 1] = 0xFB, b[i + 2] = 0x90, b[i + 3] = 0x64;
    return b;
}

Bytes mp3(const std::string& title, uint32_t seed, size_t padding = 0) {
    Id3TagLayout s;
    s.version = 3;
    s.frames = {{"TIT2", id3TextBody(title, 0)}, {"TPE1", id3TextBody("Artista", 0)}};
    s.padding = padding;
    Bytes b = buildId3v2(s);
    append(b, audioBytes(seed));
    return b;
}

Bytes wav(const std::string& title, uint32_t seed) {
    Bytes b = buildWav({{"INAM", title}}, {}, 0);
    // buildWav writes an empty data chunk last: its size and body follow here.
    const Bytes audio = audioBytes(seed, 4000);
    const size_t at = b.size() - 4;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(audio.size() >> (8 * i));
    append(b, audio);
    const uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    return b;
}

class RelocationTest : public testing::LibraryTestBase {
protected:
    void expectHeldUntilBack(const std::function<void()>& unplug, const std::function<void()>& replug,
                             const std::function<void(Library&)>& whileAway = {});
    // A run: load, rescan the roots, then the caller's look; the end of the scope saves.
    void startAndStop(const std::function<void(Library&)>& whileRunning = {}) {
        Library lib;
        lib.load();
        lib.rescanFolders();
        ASSERT_TRUE(testing::waitUntil([&] { return !lib.scanning; }));
        if (whileRunning) whileRunning(lib);
    }
    std::string query(const std::string& sql) { return queryDatabase(data.file("biblioteca.db"), sql); }
    static void setByHand(Library& lib, const std::wstring& p) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        LibraryTrack* t = lib.find(p);
        ASSERT_NE(t, nullptr);
        t->bpm = 123.5;
        t->anchor = 0.42;
        t->analyzed = true;
        t->analysisVersion = kUserGridVersion;
        t->key = 14;
        t->keyAnalyzed = true;
        t->keySource = kUserKeySource;
        t->hotCues[2] = 61.25;
        t->cueNames[2] = "Mi drop";
        t->rating = 4;
        t->playCount = 3;
        t->duration = 200;
        lib.markChanged();
    }
    static void expectByHand(Library& lib, const std::wstring& p) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        const LibraryTrack* t = lib.find(p);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->bpm, 123.5);
        EXPECT_EQ(t->anchor, 0.42);
        EXPECT_EQ(t->analysisVersion, kUserGridVersion);
        EXPECT_EQ(t->key, 14);
        EXPECT_EQ(t->keySource, kUserKeySource);
        EXPECT_EQ(t->hotCues[2], 61.25);
        EXPECT_EQ(t->cueNames[2], "Mi drop");
        EXPECT_EQ(t->rating, 4);
        EXPECT_EQ(t->playCount, 3);
    }
};

TEST_F(RelocationTest, FingerprintFollowsTheAudioNotTheTags) {
    struct Case {
        const char* what;
        Bytes a, b;
        bool same;
    };
    const Case cases[] = {
        {"mp3 retitled, tag grows", mp3("Uno", 1), mp3("Uno (Extended Mix) remasterizado", 1), true},
        {"mp3 with padding added", mp3("Uno", 1), mp3("Uno", 1, 2048), true},
        {"mp3 with ID3v1 appended", mp3("Uno", 1),
         [] {
             Bytes b = mp3("Uno", 1);
             append(b, buildId3v1("Uno", "Artista", 1));
             return b;
         }(),
         true},
        {"wav retitled", wav("Uno", 2), wav("Otro titulo mucho mas largo", 2), true},
        {"mp3 other audio", mp3("Uno", 1), mp3("Uno", 3), false},
        {"wav other audio", wav("Uno", 2), wav("Uno", 4), false},
    };
    for (const Case& c : cases) {
        const std::wstring a = put("a.bin", c.a), b = put("b.bin", c.b);
        const uint64_t fa = audioFingerprint(a), fb = audioFingerprint(b);
        EXPECT_NE(fa, 0u) << c.what;
        EXPECT_EQ(fa == fb, c.same) << c.what;
    }
    EXPECT_EQ(audioFingerprint(music.wfile("no-existe.mp3")), 0u);
    EXPECT_EQ(audioFingerprint(put("vacio.mp3", {})), 0u);
}

TEST_F(RelocationTest, RenamedIntoASubfolderKeepsEverythingAndADeletedFileWaitsForTheQuestion) {
    fs::create_directories(music.file("set"));
    const std::wstring old = put("tema.mp3", mp3("Tema", 7));
    const std::wstring gone = put("borrada.mp3", mp3("Borrada", 8));
    {
        Library lib;
        lib.roots = {widen(music.path)};
        lib.addFiles({old, gone});
        setByHand(lib, old);
        const int pl = lib.createPlaylist("Set del sabado");
        lib.addToPlaylist(pl, {old, gone});
        lib.save();
    }
    fs::rename(music.file("tema.mp3"), music.file("set/01 - Tema (renombrado).mp3"));
    fs::remove(music.file("borrada.mp3"));
    const std::wstring renamed = music.wfile("set/01 - Tema (renombrado).mp3");

    startAndStop([&](Library& lib) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.lastScanCounts.relocated, 1);
        EXPECT_EQ(lib.lastScanCounts.unmatched, 1);
        EXPECT_EQ(lib.lastScanCounts.removed, 0);
        EXPECT_EQ(lib.find(old), nullptr);
        ASSERT_NE(lib.find(gone), nullptr);
        EXPECT_TRUE(lib.find(gone)->missing);
    });
    {
        Library lib;
        lib.load();
        expectByHand(lib, renamed);
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.tracks.size(), 2u);
        ASSERT_EQ(lib.playlists.size(), 1u);
        EXPECT_EQ(lib.playlists[0].paths, (std::vector<std::wstring>{renamed, gone}));
    }
    // Asked and answered: only then is the deleted file's record dropped.
    Library lib;
    lib.load();
    ReconcileCounts dropped;
    lib.reconcileKeeping(true, lib.awayRoots(), &dropped);
    lib.save();
    EXPECT_EQ(dropped.removed, 1);
    EXPECT_EQ(dropped.relocated, 0);
    EXPECT_EQ(query("SELECT count(*) FROM tracks"), "1|\n");
    expectByHand(lib, renamed);
}

TEST_F(RelocationTest, ContentMatchWinsOverASameNamedStranger) {
    fs::create_directories(music.file("A"));
    fs::create_directories(music.file("B"));
    Library lib;
    const std::wstring old = put("A/x.mp3", mp3("X", 11));
    lib.addFiles({old});
    setByHand(lib, old);
    fs::rename(music.file("A/x.mp3"), music.file("B/nuevo.mp3"));
    const std::wstring moved = music.wfile("B/nuevo.mp3");
    const std::wstring stranger = put("B/x.mp3", mp3("Otra", 12));
    lib.addFiles({moved, stranger});
    ReconcileCounts c;
    lib.reconcileKeeping(false, {}, &c);
    EXPECT_EQ(c.relocated, 1);
    expectByHand(lib, moved);
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    EXPECT_EQ(lib.find(stranger)->rating, 0);
    EXPECT_FALSE(lib.find(stranger)->hasHotCue());
}

TEST_F(RelocationTest, RecordsWithoutAFingerprintGainOneAtTheNextScan) {
    const std::wstring p = put("viejo.mp3", mp3("Viejo", 21));
    {
        Library lib;
        lib.roots = {widen(music.path)};
        lib.addFiles({p});
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.find(p)->fingerprint = 0;  // as a database of an earlier version holds it
        lib.save();
    }
    EXPECT_EQ(query("SELECT count(*) FROM track_audio"), "0|\n");
    startAndStop();
    EXPECT_EQ(query("SELECT fingerprint FROM track_audio"), std::to_string(int64_t(audioFingerprint(p))) + "|\n");
}

TEST_F(RelocationTest, HandSetGridAndKeySurviveATagRewriteAndAReEncode) {
    const std::wstring p = put("t.mp3", mp3("Titulo", 31));
    {
        Library lib;
        lib.roots = {widen(music.path)};
        lib.addFiles({p});
        setByHand(lib, p);
        lib.save();
    }
    // Only the title rewritten: same audio, everything stays and nothing asks for a look.
    put("t.mp3", mp3("Titulo nuevo, con la etiqueta reescrita", 31, 512));
    startAndStop([&](Library& lib) {
        expectByHand(lib, p);
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.find(p)->title, "Titulo nuevo, con la etiqueta reescrita");
        EXPECT_EQ(lib.find(p)->review, 0);
        EXPECT_EQ(lib.find(p)->duration, 200);
    });
    // Re-encoded: other audio bytes. The hand-set grid and key stay, marked for review; what
    // was only detected (the duration here) waits for the analysis again.
    put("t.mp3", mp3("Titulo nuevo", 32));
    startAndStop([&](Library& lib) {
        expectByHand(lib, p);
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.find(p)->review, kReviewGrid | kReviewKey);
        EXPECT_EQ(lib.find(p)->duration, 0);
    });
    EXPECT_EQ(query("SELECT review FROM track_audio"), std::to_string(kReviewGrid | kReviewKey | kStoredPrintIsCurrent) + "|\n");
}

TEST_F(RelocationTest, DetectedGridIsKeptForTheSameAudioAndAnalysedAgainForNewAudio) {
    const std::wstring p = put("d.mp3", mp3("D", 41));
    Library lib;
    lib.addFiles({p});
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        LibraryTrack* t = lib.find(p);
        t->bpm = 128;
        t->analyzed = true;
        t->analysisVersion = 6;
        t->key = 3;
        t->keyAnalyzed = true;
        t->keySource = 1;
    }
    put("d.mp3", mp3("D retitulada", 41));
    lib.addFiles({p});
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_EQ(lib.find(p)->bpm, 128);
        EXPECT_EQ(lib.find(p)->key, 3);
    }
    put("d.mp3", mp3("D", 42));
    lib.addFiles({p});
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    EXPECT_FALSE(lib.find(p)->analyzed);
    EXPECT_FALSE(lib.find(p)->keyAnalyzed);
    EXPECT_EQ(lib.find(p)->review, 0);
}

// A drive at "usb" holds a copy of a song that is also at home; its record carries the user's
// data and a list. Unplugged (`unplug`), starts and the clean-up keep the record and the list
// and merge nothing into the copy at home; plugged back (`replug`), all of it is there.
void RelocationTest::expectHeldUntilBack(const std::function<void()>& unplug, const std::function<void()>& replug,
                                         const std::function<void(Library&)>& whileAway) {
    const std::wstring home = put("casa/tema.mp3", mp3("Tema", 51));
    const std::wstring away = put("usb/tema.mp3", mp3("Tema", 51));  // the same song, a copy
    {
        Library lib;
        lib.roots = {music.wfile("casa"), music.wfile("usb")};
        lib.addFiles({home, away});
        setByHand(lib, away);
        const int pl = lib.createPlaylist("Set del sabado");
        lib.addToPlaylist(pl, {away});
        lib.save();
    }
    unplug();
    startAndStop([&](Library& lib) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        ASSERT_NE(lib.find(away), nullptr);
        EXPECT_TRUE(lib.find(away)->missing);
        EXPECT_EQ(lib.lastScanCounts.relocated, 0);
        EXPECT_EQ(lib.lastScanCounts.unmatched, 0);
        EXPECT_EQ(lib.awayRoots(), (std::vector<std::wstring>{music.wfile("usb")}));
        if (whileAway) whileAway(lib);
    });
    {
        // Even the clean-up that drops what is gone keeps them.
        Library lib;
        lib.load();
        lib.reconcileKeeping(true, lib.awayRoots());
        lib.save();
    }
    EXPECT_EQ(query("SELECT count(*) FROM tracks"), "2|\n");
    EXPECT_EQ(query("SELECT path FROM playlist_items"), narrow(away) + "|\n");
    {
        Library lib;
        lib.load();
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_FALSE(lib.find(home)->hasHotCue());
        EXPECT_EQ(lib.find(home)->rating, 0);
    }
    replug();
    startAndStop([&](Library& lib) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        EXPECT_FALSE(lib.find(away)->missing);
    });
    Library back;
    back.load();
    expectByHand(back, away);
    std::lock_guard<std::recursive_mutex> lk(back.mutex);
    EXPECT_EQ(back.playlists[0].paths, (std::vector<std::wstring>{away}));
}

TEST_F(RelocationTest, EmptyMountPointHoldsItsRecordsAndListsUntilTheDriveReturns) {
    fs::create_directories(music.file("casa"));
    fs::create_directories(music.file("usb"));
    // Unmounted: the drive's files are gone, its mount point stays as an empty folder.
    expectHeldUntilBack(
        [&] {
            fs::rename(music.file("usb"), music.file("usb-fuera"));
            fs::create_directories(music.file("usb"));
        },
        [&] {
            fs::remove(music.file("usb"));
            fs::rename(music.file("usb-fuera"), music.file("usb"));
        });
}

// Mounts made for one test, taken down at its end in the reverse order.
struct TestMounts {
    std::vector<std::string> points;
    bool mount(const std::string& how, const std::string& point) {
        const bool ok = std::system(("mount " + how + " '" + point + "' 2>/dev/null").c_str()) == 0;
        if (ok) points.push_back(point);
        return ok;
    }
    void unmount(const std::string& point) {
        const auto it = std::find(points.rbegin(), points.rend(), point);
        if (it == points.rend()) return;
        std::system(("umount '" + point + "'").c_str());
        points.erase(std::next(it).base());
    }
    ~TestMounts() {
        while (!points.empty()) unmount(points.back());
    }
};

TEST_F(RelocationTest, AnotherFileSystemAtTheRootsPlaceHoldsItsRecordsUntilTheDriveReturns) {
    // The drive is a small tmpfs, mounted at "usb" through a bind mount so it can be taken away
    // and brought back with its files.
    fs::create_directories(music.file("casa"));
    fs::create_directories(music.file("disco"));
    fs::create_directories(music.file("usb"));
    TestMounts mounts;
    if (!mounts.mount("-t tmpfs -o size=2m tmpfs", music.file("disco")))
        GTEST_SKIP() << "no se puede montar un tmpfs aquí";
    ASSERT_TRUE(mounts.mount("--bind '" + music.file("disco") + "'", music.file("usb")));
    const std::wstring stranger = music.wfile("usb/otra.mp3");
    expectHeldUntilBack(
        [&] {
            // A start with the drive there notes its file system; then it is unmounted and the
            // folder left behind holds something else.
            startAndStop();
            mounts.unmount(music.file("usb"));
            put("usb/otra.mp3", mp3("Otra", 77));
        },
        [&] {
            fs::remove(music.file("usb/otra.mp3"));
            ASSERT_TRUE(mounts.mount("--bind '" + music.file("disco") + "'", music.file("usb")));
        },
        [&](Library& lib) { EXPECT_EQ(lib.find(stranger), nullptr); });
}

// The drive comes back under another device number with every file time an hour off (a FAT
// drive's local times after a change of summer time): the prints of its files say it is the same
// drive; its records keep their work and its new files are found.
TEST_F(RelocationTest, ADriveBackUnderAnotherNumberWithShiftedTimesIsKnownByItsSound) {
    fs::create_directories(music.file("disco1"));
    fs::create_directories(music.file("disco2"));
    fs::create_directories(music.file("usb"));
    TestMounts mounts;
    if (!mounts.mount("-t tmpfs -o size=2m tmpfs", music.file("disco1")))
        GTEST_SKIP() << "no se puede montar un tmpfs aquí";
    ASSERT_TRUE(mounts.mount("-t tmpfs -o size=2m tmpfs", music.file("disco2")));
    ASSERT_TRUE(mounts.mount("--bind '" + music.file("disco1") + "'", music.file("usb")));
    const std::wstring song = put("usb/tema.mp3", mp3("Tema", 81));
    {
        Library lib;
        lib.roots = {music.wfile("usb")};
        lib.markRootsChanged();
        lib.addFiles({song});
        setByHand(lib, song);
        lib.save();
    }
    startAndStop(); // notes the drive's file system
    mounts.unmount(music.file("usb"));
    // The same files on "another" file system, an hour later, and one new song.
    fs::copy_file(music.file("disco1/tema.mp3"), music.file("disco2/tema.mp3"));
    fs::last_write_time(music.file("disco2/tema.mp3"),
                        fs::last_write_time(music.file("disco1/tema.mp3")) + std::chrono::hours(1));
    put("disco2/nueva.mp3", mp3("Nueva", 82));
    ASSERT_TRUE(mounts.mount("--bind '" + music.file("disco2") + "'", music.file("usb")));
    startAndStop([&](Library& lib) {
        EXPECT_TRUE(lib.awayRoots().empty());
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        ASSERT_NE(lib.find(music.wfile("usb/nueva.mp3")), nullptr);
        EXPECT_FALSE(lib.find(song)->missing);
    });
    Library back;
    back.load();
    expectByHand(back, song);
}

// A folder this user may not read now (permissions) is no deleted folder: its records stay
// through starts, the clean-up and the question. Run as an unprivileged user in a child process
// (root reads every folder).
TEST_F(RelocationTest, AFolderThatCannotBeReadNowHoldsItsRecords) {
    fs::create_directories(music.file("album"));
    const std::wstring locked = put("album/tema.mp3", mp3("Tema", 91));
    const std::wstring other = put("otra.mp3", mp3("Otra", 92));
    {
        Library lib;
        lib.roots = {widen(music.path)};
        lib.markRootsChanged();
        lib.addFiles({locked, other});
        setByHand(lib, locked);
        lib.save();
    }
    const bool root = geteuid() == 0;
    if (root) {
        for (const std::string& d : {data.path, music.path})
            fs::permissions(d, fs::perms::all, fs::perm_options::replace);
        for (const auto& e : fs::directory_iterator(data.path))
            fs::permissions(e.path(), fs::perms::all, fs::perm_options::replace);
    }
    fs::permissions(music.file("album"), fs::perms::none, fs::perm_options::replace);
    EXPECT_EXIT(
        {
            if (root && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
            Library lib;
            lib.load();
            lib.rescanFolders();
            if (!testing::waitUntil([&] { return !lib.scanning; })) std::_Exit(4);
            ReconcileCounts c;
            lib.reconcileKeeping(true, lib.awayRoots(), &c);
            lib.removeMissing({locked});
            lib.save();
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            const LibraryTrack* t = lib.find(locked);
            if (!t || t->hotCues[2] != 61.25 || c.removed != 0 || !lib.lastScanCounts.unreadable) std::_Exit(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    fs::permissions(music.file("album"), fs::perms::owner_all, fs::perm_options::replace);
    Library back;
    back.load();
    expectByHand(back, locked);
}

TEST_F(RelocationTest, AFileThatIsNotAListMakesNoList) {
    Library lib;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"bad.m3u8", std::string("garbage\0\xff", 9)},
        {"binario.m3u", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const Case& c : cases) {
        const std::wstring p = put(c.name, Bytes(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(lib.importM3u(p), -1) << c.name;
    }
    EXPECT_TRUE(lib.playlists.empty());
    // A text list that names nothing usable still makes its (empty) list.
    const std::wstring empty = put("vacia.m3u", bytesOf("#EXTM3U\r\n/no/existe.mp3\r\n"));
    EXPECT_EQ(lib.importM3u(empty), 0);
}

} // namespace
} // namespace zol
