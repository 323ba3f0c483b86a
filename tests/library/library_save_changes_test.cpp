// Saves that write what changed: one edited record, list or extra is one row's worth of writing,
// the file read back is the library in memory, a failed save loses nothing, a new file gets the
// whole library, and the interface's save waits for another program's lock on its worker.
// Real SQLite files in a temporary data folder; the rows a save writes are counted by triggers
// put into the file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>

#include "library/library.h"
#include "app/text.h"
#include "tests/library/library_record_expect.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

LibraryTrack record(int i) {
    LibraryTrack t;
    t.path = L"/música/carpeta" + std::to_wstring(i % 3) + L"/pista" + std::to_wstring(i) + L".mp3";
    t.title = "Pista " + std::to_string(i);
    t.artist = "Artista";
    t.size = 4000000 + i;
    t.mtime = 133000000000000000LL + i;
    t.tagBpm = 120;
    t.bpm = 120.5 + i;
    t.anchor = 0.25;
    t.analyzed = true;
    t.analysisVersion = 6;
    t.duration = 200 + i;
    t.cue = 1.5;
    t.hotCues[0] = 10 + i;
    t.key = i % 24;
    t.keyAnalyzed = true;
    t.keySource = 2;
    t.genre = "Tech House";
    t.rating = i % 6;
    t.tagsRead = true;
    t.playCount = i;
    t.lastPlayed = 1765000000 + i;
    t.firstSeen = 1700000000 + i;
    t.fingerprint = i % 2 ? 0x1234567800000000ull + uint64_t(i) : 0;
    t.refreshSearchText();
    return t;
}

class SaveChangesTest : public testing::LibraryTestBase {
protected:
    std::string dbFile() const { return data.file("biblioteca.db"); }

    void fill(Library& lib, int count) {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        for (int i = 0; i < count; ++i) lib.upsertTrack(record(i));
        lib.roots = {L"/música/carpeta0", L"/música/carpeta1"};
        lib.rootDevices[L"/música/carpeta0"] = 77;
        lib.playlists = {Playlist{"Favoritos", {record(1).path, record(2).path}},
                         Playlist{"Set del sabado", {record(3).path, record(4).path, record(5).path}},
                         Playlist{"Automix", {}}};
        lib.markChanged();
    }

    // Another connection to the file, for the triggers and the locks of these tests.
    struct Other {
        sqlite3* db = nullptr;
        explicit Other(const std::string& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK); }
        ~Other() { sqlite3_close(db); }
        bool run(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    };

    // Counts, per table, the rows written into it from now on: inserted, or updated in place
    // (an existing row is updated, so the columns a later version added keep their values).
    void countWrites() {
        Other o(dbFile());
        ASSERT_TRUE(o.run("CREATE TABLE IF NOT EXISTS written (tbl TEXT)"));
        for (const char* t : {"tracks", "track_extra", "track_audio", "playlists", "playlist_items", "folders"})
            for (const char* event : {"INSERT", "UPDATE"})
                ASSERT_TRUE(o.run(std::string("CREATE TRIGGER IF NOT EXISTS w_") + t + "_" + event + " AFTER " + event +
                                  " ON " + t + " BEGIN INSERT INTO written VALUES('" + t + "'); END"));
    }
    std::map<std::string, int> writtenRows() {
        std::map<std::string, int> out;
        const std::string rows = queryDatabase(dbFile(), "SELECT tbl, count(*) FROM written GROUP BY tbl");
        size_t at = 0;
        while (at < rows.size()) {
            const size_t bar = rows.find('|', at), end = rows.find('\n', at);
            if (bar == std::string::npos || end == std::string::npos) break;
            out[rows.substr(at, bar - at)] = std::stoi(rows.substr(bar + 1, end - bar - 1));
            at = end + 1;
        }
        Other o(dbFile());
        EXPECT_TRUE(o.run("DELETE FROM written"));
        return out;
    }

    // The file, loaded into a library of its own, holds every record, root and list of `lib`.
    void expectFileHolds(Library& lib) {
        Library back;
        back.load();
        std::lock_guard<std::recursive_mutex> a(lib.mutex);
        std::lock_guard<std::recursive_mutex> b(back.mutex);
        ASSERT_EQ(back.tracks.size(), lib.tracks.size());
        for (const LibraryTrack& t : lib.tracks) {
            const LibraryTrack* r = back.find(t.path);
            ASSERT_NE(r, nullptr) << wideToUtf8(t.path);
            test::expectSameRecord(*r, t);
        }
        EXPECT_EQ(back.roots, lib.roots);
        for (const std::wstring& root : lib.roots) {
            const auto it = lib.rootDevices.find(root);
            EXPECT_EQ(back.rootDevices.count(root) ? back.rootDevices[root] : 0, it == lib.rootDevices.end() ? 0 : it->second);
        }
        ASSERT_EQ(back.playlists.size(), lib.playlists.size());
        for (size_t i = 0; i < lib.playlists.size(); ++i) {
            EXPECT_EQ(back.playlists[i].name, lib.playlists[i].name);
            EXPECT_EQ(back.playlists[i].paths, lib.playlists[i].paths);
        }
    }
};

struct EditCase {
    const char* name;
    std::function<void(Library&)> edit;
    std::map<std::string, int> rows; // rows written per table
};

TEST_F(SaveChangesTest, EachEditWritesOnlyItsRowsAndTheFileReadsBackAsTheLibrary) {
    Library lib;
    fill(lib, 300);
    lib.save();
    countWrites();
    const std::wstring p7 = record(7).path, p8 = record(8).path;
    const EditCase cases[] = {
        {"valoración", [](Library& l) { l.setRating(record(2).path, 5); }, {{"tracks", 1}, {"track_extra", 1}}},
        {"nombre de cue", [](Library& l) { l.setCueName(record(4).path, 2, "Subida"); }, {{"tracks", 1}, {"track_extra", 1}}},
        {"extras quitados",
         [](Library& l) {
             std::lock_guard<std::recursive_mutex> lk(l.mutex);
             LibraryTrack* t = l.find(record(6).path);
             t->genre.clear();
             t->rating = 0;
             t->tagsRead = false;
             t->bpm = t->tagBpm = 0;
             t->fingerprint = 0;
             l.markChanged(t->path);
         },
         {{"tracks", 1}}},
        {"huella y revisión",
         [](Library& l) {
             std::lock_guard<std::recursive_mutex> lk(l.mutex);
             LibraryTrack* t = l.find(record(10).path);
             t->fingerprint = 99;
             t->review = kReviewGrid;
             l.markChanged(t->path);
         },
         {{"tracks", 1}, {"track_extra", 1}, {"track_audio", 1}}},
        {"entrada de lista", [&](Library& l) { l.addToPlaylist(1, {p7}); }, {{"playlists", 1}, {"playlist_items", 4}}},
        {"lista nueva", [&](Library& l) { l.addToPlaylist(l.createPlaylist("Nueva"), {p8}); },
         {{"playlists", 1}, {"playlist_items", 1}}},
        {"lista borrada", [](Library& l) { l.deletePlaylist(0); }, {{"playlists", 3}, {"playlist_items", 5}}},
        {"pista olvidada", [&](Library& l) { l.forgetFile(p7); }, {{"playlists", 1}, {"playlist_items", 3}}},
        {"carpeta raíz",
         [](Library& l) {
             std::lock_guard<std::recursive_mutex> lk(l.mutex);
             l.roots.push_back(L"/música/carpeta2");
             l.rootDevices[L"/música/carpeta2"] = 78;
             l.markRootsChanged();
         },
         {{"folders", 1}}},  // the new root; the two stored ones stay as they are
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit(lib);
        lib.save();
        EXPECT_FALSE(lib.dirty);
        EXPECT_EQ(writtenRows(), c.rows);
        expectFileHolds(lib);
    }
    // Anything may have changed: the whole library is written.
    lib.markChanged();
    lib.save();
    EXPECT_EQ(writtenRows()["tracks"], 299);
    expectFileHolds(lib);
}

TEST_F(SaveChangesTest, AFailedSaveKeepsItsChangesForTheNextOne) {
    Library lib;
    fill(lib, 40);
    lib.save();
    lib.busyTimeoutMs = 0;
    {
        // Another program holds the write lock: the save fails and its changes wait.
        Other other(dbFile());
        ASSERT_TRUE(other.run("BEGIN IMMEDIATE"));
        lib.setRating(record(3).path, 1);
        lib.addToPlaylist(1, {record(9).path});
        lib.forgetFile(record(12).path);
        lib.save();
        EXPECT_TRUE(lib.dirty);
        ASSERT_TRUE(other.run("ROLLBACK"));
    }
    EXPECT_EQ(queryDatabase(dbFile(), "SELECT count(*) FROM tracks"), "40|\n");
    // The next save, for another change, writes the earlier ones too.
    lib.setCueName(record(5).path, 0, "Entrada");
    lib.save();
    EXPECT_FALSE(lib.dirty);
    expectFileHolds(lib);
}

TEST_F(SaveChangesTest, ANewOrEmptiedFileGetsTheWholeLibrary) {
    const std::function<void(const std::string&)> ways[] = {
        [](const std::string& f) {
            for (const char* s : {"", "-wal", "-shm"}) fs::remove(f + s);
        },
        [](const std::string& f) {
            Other o(f);
            EXPECT_TRUE(o.run("DELETE FROM tracks; DELETE FROM info;"));
        },
    };
    for (const auto& lose : ways) {
        Library lib;
        fill(lib, 25);
        lib.save();
        lose(dbFile());
        // One record changed; the file lacks all of them.
        lib.setRating(record(2).path, 3);
        lib.save();
        EXPECT_FALSE(lib.dirty);
        expectFileHolds(lib);
    }
}

// The saves keep their connection between them; a file put in the database's place meanwhile
// (a copy brought back, another program's rewrite) is the one the next save writes into.
TEST_F(SaveChangesTest, AFileReplacedBetweenSavesTakesTheNextSave) {
    Library lib;
    fill(lib, 25);
    lib.save();
    lib.setRating(record(1).path, 2);
    lib.save();
    const std::string f = dbFile();
    for (const char* s : {"", "-wal"})
        if (fs::exists(f + s)) fs::copy_file(f + s, f + s + ".copia");
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(f + s);
    for (const char* s : {"", "-wal"})
        if (fs::exists(f + s + ".copia")) fs::rename(f + s + ".copia", f + s);
    for (int i = 3; i < 6; ++i) {
        lib.setRating(record(i).path, i % 5 + 1);
        lib.save();
        EXPECT_FALSE(lib.dirty);
        expectFileHolds(lib);
    }
}

TEST_F(SaveChangesTest, TheInterfacesSaveWaitsForAnotherProgramsLockOnItsWorker) {
    Library lib;
    fill(lib, 20);
    lib.save();
    // A wait far longer than the test: a save that waited on the calling thread would not
    // return before the lock goes, and the lock goes only after the calls below returned.
    lib.busyTimeoutMs = 600000;
    Other other(dbFile());
    ASSERT_TRUE(other.run("BEGIN IMMEDIATE"));
    lib.setRating(record(3).path, 1);
    lib.saveInBackground();
    EXPECT_FALSE(lib.dirty);  // the snapshot was taken; the worker writes it
    // A change while that write waits is taken by the worker once it is done.
    lib.setRating(record(4).path, 2);
    lib.saveInBackground();
    EXPECT_EQ(queryDatabase(dbFile(), "SELECT rating FROM track_extra WHERE path='" + wideToUtf8(record(3).path) + "'"),
              "3|\n");
    ASSERT_TRUE(other.run("COMMIT"));
    lib.waitForBackgroundSave();
    EXPECT_FALSE(lib.dirty);
    expectFileHolds(lib);
}

} // namespace
} // namespace zol
