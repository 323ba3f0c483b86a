// The database when it is not simply there and sound: another program holding a lock (a WAL
// writer in exclusive locking, a rollback-journal writer), a full and a read-only file system, a
// damaged index page that fails every save, garbage bytes and a healthy file of another shape.
// Real SQLite files in temporary folders; the file systems are small tmpfs mounts (skipped where
// the machine does not allow mounting).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "library/library.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

const char kBusyText[] = "La biblioteca está en uso por otro programa; no se ha modificado y se volverá a leer.";
const char kFullText[] = "El disco de la carpeta de datos está lleno: no se puede abrir la biblioteca; no se ha modificado.";

LibraryTrack record(const std::wstring& path, int i) {
    LibraryTrack t;
    t.path = path;
    t.title = "Pista " + std::to_string(i);
    t.artist = "Artista";
    t.bpm = 120 + i;
    t.analyzed = true;
    t.analysisVersion = 6;
    t.refreshSearchText();
    return t;
}

void addRecords(Library& lib, int from, int count) {
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    for (int i = from; i < from + count; ++i) lib.upsertTrack(record(L"/m/pista" + std::to_wstring(i) + L".mp3", i));
}

std::string takeWarning(Library& lib) {
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    std::string w;
    w.swap(lib.loadWarning);
    return w;
}

// Another program's connection to the same file.
struct OtherProgram {
    sqlite3* db = nullptr;
    explicit OtherProgram(const std::string& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK); }
    ~OtherProgram() { sqlite3_close(db); }
    bool run(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
};

class DatabaseFaultTest : public testing::LibraryTestBase {
protected:
    std::string dbFile() const { return data.file("biblioteca.db"); }
    int64_t count(const std::string& file, const std::string& sql) {
        sqlite3* db = nullptr;
        int64_t n = -1;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                n = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return n;
    }
    std::vector<std::string> setAside(const std::string& folder) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("biblioteca-dañada-", 0) == 0) out.push_back(n);
        }
        return out;
    }
    void saveRecords(int count) {
        Library lib;
        addRecords(lib, 0, count);
        lib.markChanged();
        lib.save();
        ASSERT_FALSE(lib.dirty);
    }
    void touchMarker(int seconds) {
        const std::string marker = data.file("brumokey.sync");
        if (!fs::exists(marker)) writeText(marker, "x");
        fs::last_write_time(marker, fs::last_write_time(marker) + std::chrono::seconds(seconds));
    }
};

// The two kinds of writer that keep a reader out: one in WAL with exclusive locking, one with a
// rollback journal holding EXCLUSIVE.
struct LockCase {
    const char* name;
    const char* setUp;
};
const LockCase kLockCases[] = {
    {"WAL en exclusiva", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"},
    {"diario de reversión", "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;"},
};

TEST_F(DatabaseFaultTest, ALockAtStartLeavesTheFileAloneAndTheNextTryReadsIt) {
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data.path);
        fs::create_directories(data.path);
        saveRecords(3);
        Library lib;
        {
            OtherProgram other(dbFile());
            ASSERT_TRUE(other.run(c.setUp));
            ASSERT_TRUE(other.run("INSERT INTO tracks(path,title) VALUES('/m/otro.mp3','Otro')"));
            if (std::string(c.name) == "diario de reversión") EXPECT_TRUE(fs::exists(dbFile() + "-journal"));
            lib.load();
            EXPECT_TRUE(lib.loadDeferred);
            EXPECT_EQ(takeWarning(lib), kBusyText);
            EXPECT_TRUE(lib.tracks.empty());
            // A retry that still finds the lock says nothing more.
            for (int i = 0; i < 5; ++i) EXPECT_FALSE(lib.pollSyncFile());
            EXPECT_TRUE(lib.loadDeferred);
            EXPECT_TRUE(takeWarning(lib).empty());
            // Changes of this session never replace the file that did not load.
            addRecords(lib, 100, 1);
            lib.markChanged();
            lib.save();
            EXPECT_TRUE(lib.dirty);
            EXPECT_TRUE(fs::exists(dbFile()));
            EXPECT_TRUE(setAside(data.path).empty());
            ASSERT_TRUE(other.run("COMMIT"));
        }
        EXPECT_EQ(count(dbFile(), "SELECT count(*) FROM tracks"), 4);
        // The retry comes from the sync poll, marker or not, after a few polls.
        bool reloaded = false;
        for (int i = 0; i < 10 && !reloaded; ++i) reloaded = lib.pollSyncFile();
        EXPECT_TRUE(reloaded);
        EXPECT_FALSE(lib.loadDeferred);
        // The file's records, and this session's edit laid over them, written by the next save.
        EXPECT_EQ(lib.tracks.size(), 5u);
        EXPECT_NE(lib.find(L"/m/otro.mp3"), nullptr);
        EXPECT_NE(lib.find(L"/m/pista100.mp3"), nullptr);
        lib.save();
        EXPECT_FALSE(lib.dirty);
        EXPECT_EQ(count(dbFile(), "SELECT count(*) FROM tracks"), 5);
    }
}

TEST_F(DatabaseFaultTest, ALockDuringASyncReloadKeepsTheLibraryInMemory) {
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data.path);
        fs::create_directories(data.path);
        saveRecords(3);
        Library lib;
        lib.load();
        ASSERT_EQ(lib.tracks.size(), 3u);
        touchMarker(0);
        EXPECT_FALSE(lib.pollSyncFile());  // the first look only remembers the stamp
        {
            OtherProgram other(dbFile());
            ASSERT_TRUE(other.run(c.setUp));
            ASSERT_TRUE(other.run("INSERT INTO tracks(path,title) VALUES('/m/otro.mp3','Otro')"));
            touchMarker(5);
            EXPECT_FALSE(lib.pollSyncFile());
            EXPECT_EQ(lib.tracks.size(), 3u);
            EXPECT_EQ(takeWarning(lib), kBusyText);
            EXPECT_TRUE(setAside(data.path).empty());
            ASSERT_TRUE(other.run("COMMIT"));
        }
        bool reloaded = false;
        for (int i = 0; i < 10 && !reloaded; ++i) reloaded = lib.pollSyncFile();
        EXPECT_TRUE(reloaded);
        EXPECT_EQ(lib.tracks.size(), 4u);
    }
}

// A small tmpfs mounted over a folder of its own for the length of one test.
struct SmallFileSystem {
    TempDir dir;
    bool mounted = false;
    explicit SmallFileSystem(const char* size) {
        const std::string cmd = std::string("mount -t tmpfs -o size=") + size + " tmpfs '" + dir.path + "' 2>/dev/null";
        mounted = std::system(cmd.c_str()) == 0;
    }
    bool remount(const char* how) {
        const std::string cmd = std::string("mount -o remount,") + how + " '" + dir.path + "' 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (!mounted) return;
        remount("rw");
        std::system(("umount '" + dir.path + "'").c_str());
    }
};

void fillUp(const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(64 * 1024, '\0');
    for (int i = 0; i < 100000 && out.write(block.data(), std::streamsize(block.size())); ++i) {}
}

TEST_F(DatabaseFaultTest, AFullDiskNeitherMovesNorOverwritesTheDatabase) {
    SmallFileSystem fsys("4m");
    if (!fsys.mounted) GTEST_SKIP() << "no se puede montar un tmpfs aquí";
    setenv("ZOL_DATA_DIR", fsys.dir.path.c_str(), 1);
    const std::string db = fsys.dir.file("biblioteca.db");
    saveRecords(200);
    fillUp(fsys.dir.file("relleno"));
    Library lib;
    lib.load();
    EXPECT_TRUE(fs::exists(db));
    EXPECT_TRUE(setAside(fsys.dir.path).empty());
    if (lib.loadDeferred) {
        EXPECT_EQ(takeWarning(lib), kFullText);
    } else {
        EXPECT_EQ(lib.tracks.size(), 200u);
    }
    addRecords(lib, 1000, 300);
    for (int i = 0; i < 3; ++i) {
        lib.markChanged();
        lib.save();
        EXPECT_TRUE(lib.dirty);
    }
    EXPECT_TRUE(setAside(fsys.dir.path).empty());
    if (!lib.loadDeferred) {
        // Three failed saves in a row are said on the status line.
        EXPECT_EQ(takeWarning(lib), "No se pudo guardar la biblioteca (disco lleno); se volverá a intentar.");
    }
    fs::remove(fsys.dir.file("relleno"));
    // Reading needs a little room for the shared-memory file; the failed saves changed nothing.
    EXPECT_EQ(count(db, "SELECT count(*) FROM tracks"), 200);
    for (int i = 0; i < 10 && lib.loadDeferred; ++i) lib.pollSyncFile();
    addRecords(lib, 1000, 300);
    lib.markChanged();
    lib.save();
    EXPECT_FALSE(lib.dirty);
    EXPECT_EQ(count(db, "SELECT count(*) FROM tracks"), 500);
}

// A list made while the disk is full (read or not at the start): the first save that fails says
// it was not saved; the edit stays pending and is written by the next save once the disk takes
// it again, a deferred load reading the file first without losing the edit.
TEST_F(DatabaseFaultTest, AnEditOnAFullDiskIsToldAndWrittenOnceTheDiskTakesIt) {
    for (int readFirst = 0; readFirst < 2; ++readFirst) {
        SmallFileSystem fsys("4m");
        if (!fsys.mounted) GTEST_SKIP() << "no se puede montar un tmpfs aquí";
        setenv("ZOL_DATA_DIR", fsys.dir.path.c_str(), 1);
        const std::string db = fsys.dir.file("biblioteca.db");
        saveRecords(20);
        Library lib;
        if (readFirst) lib.load();
        fillUp(fsys.dir.file("relleno"));
        if (!readFirst) lib.load();
        takeWarning(lib);
        const int pl = lib.createPlaylist("Sidelist");
        lib.addToPlaylist(pl, {L"/m/pista3.mp3"});
        lib.save();
        EXPECT_TRUE(lib.dirty) << readFirst;
        const std::string said = takeWarning(lib);
        EXPECT_TRUE(said.find("No se pudo guardar") != std::string::npos ||
                    said.find("no se han guardado") != std::string::npos)
            << readFirst << ": '" << said << "'";
        fs::remove(fsys.dir.file("relleno"));
        for (int i = 0; i < 10 && lib.loadDeferred; ++i) lib.pollSyncFile();
        EXPECT_FALSE(lib.loadDeferred);
        lib.save();
        EXPECT_FALSE(lib.dirty) << readFirst;
        EXPECT_EQ(count(db, "SELECT count(*) FROM playlist_items i JOIN playlists l ON l.id = i.playlist_id "
                            "WHERE l.name = 'Sidelist' AND i.path = '/m/pista3.mp3'"),
                  1)
            << readFirst;
        EXPECT_EQ(count(db, "SELECT count(*) FROM tracks"), 20) << readFirst;
    }
}

TEST_F(DatabaseFaultTest, AReadOnlyFolderIsReadAndShownAndWrittenOnlyOnceItCanBe) {
    SmallFileSystem fsys("4m");
    if (!fsys.mounted) GTEST_SKIP() << "no se puede montar un tmpfs aquí";
    setenv("ZOL_DATA_DIR", fsys.dir.path.c_str(), 1);
    const std::string db = fsys.dir.file("biblioteca.db");
    saveRecords(5);
    ASSERT_FALSE(fs::exists(db + "-shm"));  // a clean close leaves no index of the log behind
    ASSERT_TRUE(fsys.remount("ro"));
    {
        // The library is read and shown; nothing tells of a busy database.
        Library lib;
        lib.load();
        EXPECT_FALSE(lib.loadDeferred);
        EXPECT_TRUE(takeWarning(lib).empty());
        ASSERT_EQ(lib.tracks.size(), 5u);
        EXPECT_EQ(lib.tracks[0].title, "Pista 0");
        // A change cannot be written: it stays pending, the file as it was.
        addRecords(lib, 50, 1);
        lib.markChanged();
        lib.save();
        EXPECT_TRUE(lib.dirty);
        ASSERT_TRUE(fsys.remount("rw"));
        EXPECT_EQ(count(db, "SELECT count(*) FROM tracks"), 5);
        // Writable again: the next save writes the whole library, the change included.
        lib.save();
        EXPECT_FALSE(lib.dirty);
        EXPECT_EQ(count(db, "SELECT count(*) FROM tracks"), 6);
    }
    EXPECT_TRUE(setAside(fsys.dir.path).empty());
}

// Overwrites the root page of the index that SQLite keeps for the tracks' primary key.
void damageTrackIndex(const std::string& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    int64_t page = 0, pageSize = 0;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name='sqlite_autoindex_tracks_1'", -1, &s,
                                 nullptr),
              SQLITE_OK);
    if (sqlite3_step(s) == SQLITE_ROW) page = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr), SQLITE_OK);
    if (sqlite3_step(s) == SQLITE_ROW) pageSize = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_GT(page, 1);
    ASSERT_GT(pageSize, 0);
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp((page - 1) * pageSize);
    const std::string junk(size_t(pageSize), '\xA5');
    f.write(junk.data(), std::streamsize(junk.size()));
}

TEST_F(DatabaseFaultTest, ADamagedIndexPageIsRebuiltIntoAFreshFileAtTheNextSave) {
    saveRecords(40);
    damageTrackIndex(dbFile());
    Library lib;
    lib.clock = [] { return std::time_t(1765800000); };
    lib.load();
    ASSERT_FALSE(lib.loadDeferred);
    ASSERT_EQ(lib.tracks.size(), 40u);  // the table itself still reads
    EXPECT_TRUE(takeWarning(lib).empty());
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.roots.push_back(fixtures::widen(music.path));
    }
    addRecords(lib, 500, 2);
    lib.markChanged();
    lib.save();
    EXPECT_FALSE(lib.dirty);
    const std::vector<std::string> aside = setAside(data.path);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0], "biblioteca-dañada-" + [] {
        std::time_t t = 1765800000;
        std::tm tm{};
        localtime_r(&t, &tm);
        char b[32];
        std::strftime(b, sizeof b, "%Y-%m-%d-%H%M%S", &tm);
        return std::string(b);
    }() + ".db");
    EXPECT_EQ(takeWarning(lib), "La biblioteca estaba dañada: se ha guardado entera en un archivo nuevo y la dañada se ha "
                                "apartado como «" + aside[0] + "».");
    EXPECT_EQ(count(dbFile(), "SELECT count(*) FROM tracks"), 42);
    EXPECT_EQ(count(dbFile(), "SELECT count(*) FROM folders"), 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbFile().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_FALSE(fs::exists(dbFile() + ".tmp"));
    // The next save writes into the new file as usual.
    Library again;
    again.load();
    EXPECT_EQ(again.tracks.size(), 42u);
    again.markChanged();
    again.save();
    EXPECT_FALSE(again.dirty);
    EXPECT_EQ(setAside(data.path).size(), 1u);
}

TEST_F(DatabaseFaultTest, OnlyDamageMovesTheFileAside) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool movedAside;
    };
    const Case cases[] = {
        {"bytes sin sentido", [](const std::string& f) { writeText(f, std::string(8192, 'x')); }, true},
        {"cabecera buena, páginas rotas",
         [](const std::string& f) {
             writeText(f, std::string("SQLite format 3") + '\0' + std::string(4096 * 3 - 16, '\x7f'));
         },
         true},
        {"base de otro programa",
         [](const std::string& f) {
             sqlite3* db = nullptr;
             sqlite3_open(f.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE tracks(id INTEGER, nombre TEXT); INSERT INTO tracks VALUES(1,'x');", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data.path);
        fs::create_directories(data.path);
        c.make(dbFile());
        Library lib;
        lib.load();
        EXPECT_EQ(setAside(data.path).size(), c.movedAside ? 1u : 0u);
        EXPECT_EQ(fs::exists(dbFile()), !c.movedAside);
        EXPECT_EQ(lib.loadDeferred.load(), !c.movedAside);
        EXPECT_FALSE(takeWarning(lib).empty());
        lib.markChanged();
        lib.save();
        if (!c.movedAside) {
            EXPECT_TRUE(lib.dirty);
            EXPECT_EQ(count(dbFile(), "SELECT count(*) FROM tracks"), 1);
        }
    }
}

} // namespace
} // namespace zol
