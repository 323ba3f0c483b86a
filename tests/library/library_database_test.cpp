/*
 * Checks how a Library is stored in its SQLite file and read back, using real files in temporary
 * folders. Most tests fill or mark a Library, save it, then look at the result from two sides: raw
 * SQL on the file for the stored form, and a second Library for what load makes of it. Others
 * start from a file written by hand, such as damaged bytes, odd codes or the older JSON. A save
 * writes only after markChanged has set the dirty flag, which is cleared on success and kept on
 * failure, so the order of edit, mark and save matters throughout.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/data_dir.h"
#include "library/file_access.h"
#include "library/library.h"
#include "tests/library/library_record_expect.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

class DatabaseTest : public testing::LibraryTestBase {
protected:
    std::string dbFile() const { return data.file("biblioteca.db"); }
    // The date in each name runs from year to day, so sorting by name is sorting by age and back()
    // is the newest copy. No folder yet counts as no copies.
    std::vector<std::string> copies() const {
        std::vector<std::string> names;
        if (!fs::exists(data.file("copias"))) return names;
        for (const auto& e : fs::directory_iterator(data.file("copias"))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Fills the stored fields with values that would show a loss. The size does not fit in 32
    // bits, and mtime is beyond 2^53, where a trip through a double would drop the added i. In
    // hotCues, -1 is an empty slot.
    static LibraryTrack fullRecord(const std::wstring& path, int i) {
        LibraryTrack t;
        t.path = path;
        t.title = "Título " + std::to_string(i);
        t.artist = "Artista ñ";
        t.fileName = wideToUtf8(fileNameOf(path));
        t.size = 123456789012LL + i;
        t.mtime = 133000000000000000LL + i;
        t.tagBpm = 127.5;
        t.bpm = 128.25;
        t.anchor = 0.125;
        t.analyzed = true;
        t.analysisVersion = 6;
        t.duration = 301.5;
        t.cue = 1.5;
        t.hotCues = {12.5, 64, -1, 99.123456, -1, -1, -1, 300};
        t.key = 21;
        t.keyAnalyzed = true;
        t.keySource = 3;
        t.cueMark = 255;
        // The semicolons in the last name would split it if names were joined like the hot cue
        // times.
        t.cueNames = {"", "", "", "Subida", "", "", "", "Fin;con;punto"};
        t.genre = "Tech House";
        t.rating = 4;
        t.tagsRead = true;
        t.playCount = 9;
        t.lastPlayed = 1765000000;
        t.firstSeen = 1700000000;
        t.refreshSearchText();
        return t;
    }
    // As the expected strings show, a column ends with a bar, a row with a line feed, and an SQL
    // null reads NULL.
    std::string query(const std::string& sql) { return queryDatabase(dbFile(), sql); }
};

TEST_F(DatabaseTest, SchemaWordForWord) {
    {
        Library lib;
        // Without this mark the save would do nothing and there would be no file to query.
        lib.markChanged();
        lib.save();
    }
    // Row order is creation order. The NULL rows are the indexes SQLite makes by itself for a TEXT
    // primary key; playlists has an INTEGER key, which is the rowid and needs none.
    std::string schema = query("SELECT sql FROM sqlite_master ORDER BY rowid");
    EXPECT_EQ(schema,
              "CREATE TABLE info (k TEXT PRIMARY KEY, v TEXT)|\nNULL|\n"
              "CREATE TABLE folders (path TEXT PRIMARY KEY)|\nNULL|\n"
              "CREATE TABLE tracks (\n"
              "  path TEXT PRIMARY KEY, title TEXT, artist TEXT, size INTEGER, mtime INTEGER, tag_bpm REAL,\n"
              "  bpm REAL, anchor REAL, analyzed INTEGER, duration REAL, cue REAL, hotcues TEXT,\n"
              "  musical_key INTEGER, key_analyzed INTEGER, play_count INTEGER, last_played INTEGER, first_seen INTEGER)|\nNULL|\n"
              "CREATE TABLE playlists (id INTEGER PRIMARY KEY, name TEXT, pos INTEGER)|\n"
              "CREATE TABLE playlist_items (playlist_id INTEGER, pos INTEGER, path TEXT)|\n"
              "CREATE INDEX idx_items ON playlist_items(playlist_id, pos)|\n"
              "CREATE TABLE track_extra (path TEXT PRIMARY KEY, genre TEXT, rating INTEGER, cue_names TEXT, tags_ver INTEGER)|\nNULL|\n"
              "CREATE TABLE track_audio (path TEXT PRIMARY KEY, fingerprint INTEGER, review INTEGER)|\nNULL|\n"
              "CREATE TABLE folder_devices (path TEXT PRIMARY KEY, device INTEGER)|\nNULL|\n");
    EXPECT_EQ(query("SELECT k, v FROM info"), "version|3|\n");
    // WAL mode is recorded in the file itself, so this separate connection sees it too.
    EXPECT_EQ(query("PRAGMA journal_mode"), "wal|\n");
}

TEST_F(DatabaseTest, RoundTripComparesEveryField) {
    std::vector<LibraryTrack> written;
    {
        Library lib;
        // Declared after lib, so the lock is released before the mutex is destroyed. The mutex is
        // recursive, so a call on this thread may take it again.
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.roots = {music.wfile(""), L"/otra/carpeta"};
        for (int i = 0; i < 3; ++i) lib.upsertTrack(fullRecord(L"/música/" + std::to_wstring(i) + L".mp3", i));
        LibraryTrack bare;
        bare.path = L"/m/bare.mp3";
        lib.upsertTrack(std::move(bare));
        // A playlist may repeat a path and may name one that has no track record; both must
        // survive, as must an empty list.
        lib.playlists = {Playlist{"Sesión", {L"/música/1.mp3", L"/música/1.mp3", L"/fuera.mp3"}}, Playlist{"Vacía", {}}};
        // Copied after the upserts, so the comparison is with what the library really held, not
        // with the values passed in.
        written = lib.tracks;
        lib.markChanged();
        lib.save();
        EXPECT_FALSE(lib.dirty);
    }
    EXPECT_EQ(query("SELECT hotcues FROM tracks WHERE path='/m/bare.mp3'"),
              "-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;-1.000000;|\n");
    // The mark follows the eight times as m255. The analyzed column holds the analysis version, 6,
    // and key_analyzed holds the key source plus one, so 3 is stored as 4.
    EXPECT_EQ(query("SELECT hotcues, analyzed, key_analyzed FROM tracks WHERE path='/música/0.mp3'"),
              "12.500000;64.000000;-1.000000;99.123456;-1.000000;-1.000000;-1.000000;300.000000;m255;|6|4|\n");
    // Four tracks were saved, but the bare one has nothing to put in this table and gets no row.
    EXPECT_EQ(query("SELECT count(*) FROM track_extra"), "3|\n");
    // Names are joined by the byte 0x1F. The literal is split before "Fin" because F is a hex
    // digit and would be read as part of the escape.
    EXPECT_EQ(query("SELECT cue_names FROM track_extra WHERE path='/música/0.mp3'"),
              "\x1F\x1F\x1FSubida\x1F\x1F\x1F\x1F" "Fin;con;punto|\n");
    Library back;
    back.load();
    std::lock_guard<std::recursive_mutex> lk(back.mutex);
    // A root that cannot be reached (an unplugged drive) stays a root after loading.
    EXPECT_EQ(back.roots, (std::vector<std::wstring>{music.wfile(""), L"/otra/carpeta"}));
    ASSERT_EQ(back.tracks.size(), written.size());
    // Pairing by position also checks that load keeps the order in which the tracks were saved.
    for (size_t i = 0; i < written.size(); ++i) test::expectSameRecord(back.tracks[i], written[i]);
    ASSERT_EQ(back.playlists.size(), 2u);
    EXPECT_EQ(back.playlists[0].name, "Sesión");
    EXPECT_EQ(back.playlists[0].paths, (std::vector<std::wstring>{L"/música/1.mp3", L"/música/1.mp3", L"/fuera.mp3"}));
    EXPECT_TRUE(back.tracks[3].missing);
    // The schema has no column for the file name; load derives it from the path.
    EXPECT_EQ(back.tracks[0].fileName, "0.mp3");
    EXPECT_FALSE(back.dirty);
}

// Hot cue times are stored as text with six decimals; every one reads back as that text's
// nearest double, with up to 15 digits and beyond.
TEST_F(DatabaseTest, HotCueTimesReadBackAsTheirStoredText) {
    // Among them are a value too small for six decimals (1e-7 is stored as 0.000000) and values
    // with more digits than a double can hold.
    const std::array<double, kHotCueCount> times = {1.0 / 3.0,           2.0 / 3.0,      1e-7,
                                                    9007.199254740993,   0.1,            123456789.1234564,
                                                    1234567890.1234567,  5e12};
    {
        Library lib;
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        LibraryTrack t;
        t.path = L"/m/cues.mp3";
        t.hotCues = times;
        lib.upsertTrack(std::move(t));
        lib.markChanged();
        lib.save();
    }
    Library back;
    back.load();
    std::lock_guard<std::recursive_mutex> lk(back.mutex);
    ASSERT_EQ(back.tracks.size(), 1u);
    for (size_t i = 0; i < kHotCueCount; ++i) {
        char text[64];
        // The expected value takes the same way through text, since six decimals already lose part
        // of most of these times: 1/3 becomes 0.333333. The comparison is then exact.
        std::snprintf(text, sizeof text, "%.6f", times[i]);
        EXPECT_EQ(back.tracks[0].hotCues[i], std::strtod(text, nullptr)) << text;
    }
}

// A large library is checked on several threads at load: every record still gets its own file's
// answer, its file name and its search text, and the moved file joins its old record.
TEST_F(DatabaseTest, LargeLoadMarksEveryRecordByItsOwnFile) {
    constexpr int kCount = 6000;
    {
        Library lib;
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.roots = {music.wfile("")};
        for (int d = 0; d < 40; ++d) fs::create_directories(music.file("d" + std::to_string(d)));
        fs::create_directories(music.file("nueva"));
        for (int i = 0; i < kCount; ++i) {
            const std::string name = "d" + std::to_string(i % 40) + "/p" + std::to_string(i) + ".mp3";
            LibraryTrack t;
            // Every third record gets a real file and the rest only a path, so 2000 are present
            // and 4000 missing, mixed within each folder.
            t.path = i % 3 == 0 ? put(name, {'x'}) : music.wfile(name);
            t.title = "Luna " + std::to_string(i);
            lib.upsertTrack(std::move(t));
        }
        // Its file went to another folder: the record with the hot cue is found by name.
        LibraryTrack gone;
        gone.path = music.wfile("vieja/movida.mp3");
        gone.hotCues[0] = 4.0;
        lib.upsertTrack(std::move(gone));
        LibraryTrack moved;
        moved.path = put("nueva/movida.mp3", {'x'});
        lib.upsertTrack(std::move(moved));
        lib.markChanged();
        lib.save();
    }
    Library back;
    back.load();
    std::lock_guard<std::recursive_mutex> lk(back.mutex);
    // 6002 records were saved; the old and new entries for movida.mp3 become one.
    ASSERT_EQ(back.tracks.size(), size_t(kCount) + 1);
    int wrong = 0;
    for (int i = 0; i < kCount; ++i) {
        const LibraryTrack& t = back.tracks[size_t(i)];
        const std::string name = "p" + std::to_string(i) + ".mp3";
        // Mismatches are counted instead of checked one by one, so a broken load gives one failure
        // and not thousands.
        if (t.missing != (i % 3 != 0) || t.fileName != name || t.searchText.find("luna") == std::string::npos) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    const LibraryTrack& joined = back.tracks.back();
    // The joined record has the path of the file that exists and the hot cue of the one that is
    // gone.
    EXPECT_EQ(joined.path, music.wfile("nueva/movida.mp3"));
    EXPECT_FALSE(joined.missing);
    EXPECT_EQ(joined.hotCues[0], 4.0);
}

TEST_F(DatabaseTest, StoredCodesAreClampedWhenRead) {
    {
        Library lib;
        lib.markChanged();
        lib.save();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbFile().c_str(), &db), SQLITE_OK);
    // Written by plain SQL, because these values must reach load without having passed through a
    // Library.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO tracks(path,analyzed,key_analyzed,musical_key,hotcues) VALUES('/a',12,1,5,'1;2;3;4;5;6;7;8;9;m3;');"
                           "INSERT INTO tracks(path,analyzed,key_analyzed,musical_key) VALUES('/b',0,9,99);"
                           "INSERT INTO track_extra VALUES('/b','G',17,'x',1);"
                           "INSERT INTO track_extra VALUES('/none','G',1,'',1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    Library lib;
    lib.load();
    LibraryTrack* a = lib.find(L"/a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->analyzed);
    // The stored 12 is brought down to 8, the highest version accepted.
    EXPECT_EQ(a->analysisVersion, 8);
    // key_analyzed is the source plus one, so 1 means source 0, and the key does not count as
    // analyzed.
    EXPECT_FALSE(a->keyAnalyzed);
    EXPECT_EQ(a->keySource, 0);
    // Nine times were stored for eight slots: the ninth is ignored, yet the m3 after it is still
    // read.
    EXPECT_EQ(a->hotCues[7], 8);
    EXPECT_EQ(a->cueMark, 3);
    LibraryTrack* b = lib.find(L"/b");
    EXPECT_FALSE(b->analyzed);
    EXPECT_EQ(b->analysisVersion, 0);
    // 9 less one is 8, cut to the highest source, 5.
    EXPECT_EQ(b->keySource, 5);
    // A key out of range becomes -1, no key, because the nearest valid key would be a wrong one.
    EXPECT_EQ(b->key, -1);
    EXPECT_EQ(b->rating, 5);
    EXPECT_EQ(b->cueNames[0], "x");
    // The track_extra row for /none has no track to belong to and creates no record.
    EXPECT_EQ(lib.tracks.size(), 2u);
}

TEST_F(DatabaseTest, DailyCopiesOnePerDaySevenKeptNoneWhenUnchanged) {
    std::time_t day = 1765800000; // mid-December 2026
    Library lib;
    // The clock captures day by reference, so moving day forward in the loop moves the library's
    // date as well.
    lib.clock = [&] { return day; };
    lib.save();
    EXPECT_FALSE(fs::exists(dbFile())); // nothing changed: no database, no copy
    lib.markChanged();
    lib.save(); // the first save creates the database; nothing to copy yet
    EXPECT_TRUE(copies().empty());
    for (int d = 1; d <= 9; ++d) {
        day += 86400;
        lib.save();
        // A new date alone makes no copy. On day 3 there are still the two from days 1 and 2, and
        // the changed save below makes the third; from day 8 the oldest gives way and seven
        // remain.
        EXPECT_EQ(copies().size(), size_t(std::min(d - 1, 7))) << "unchanged day " << d;
        lib.markChanged();
        lib.save();
        lib.markChanged();
        lib.save(); // second save of the day: no second copy
        EXPECT_EQ(copies().size(), size_t(std::min(d, 7))) << d;
    }
    auto names = copies();
    ASSERT_EQ(names.size(), 7u);
    char expect[40];
    std::tm tm{};
    std::time_t last = day;
    // The names use the local date, so the expected one is built with localtime_r too.
    localtime_r(&last, &tm);
    std::strftime(expect, sizeof expect, "biblioteca-%Y-%m-%d.db", &tm);
    EXPECT_EQ(names.back(), expect);
    // A copy is a readable database of its own.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((data.file("copias/") + names.back()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM tracks", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(DatabaseTest, DamagedDatabaseIsMovedAsideNeverSavedOver) {
    writeText(dbFile(), std::string(8192, 'x'));
    Library lib;
    lib.clock = [] { return std::time_t(1765800000); };
    lib.load();
    EXPECT_TRUE(lib.tracks.empty());
    EXPECT_FALSE(lib.loadWarning.empty());
    EXPECT_FALSE(fs::exists(dbFile()));
    bool found = false;
    for (const auto& e : fs::directory_iterator(data.path)) {
        std::string n = e.path().filename().string();
        if (n.rfind("biblioteca-dañada-", 0) == 0) {
            found = true;
            // The file set aside keeps its full length: it was moved, not cut or rewritten.
            EXPECT_EQ(readBytes(e.path().string()).size(), 8192u);
        }
    }
    EXPECT_TRUE(found);
    lib.markChanged();
    lib.save();
    EXPECT_EQ(query("SELECT count(*) FROM tracks"), "0|\n");
}

TEST_F(DatabaseTest, FailedSaveRollsBackAndKeepsDirty) {
    {
        Library lib;
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.upsertTrack(fullRecord(L"/a.mp3", 1));
        lib.markChanged();
        lib.save();
    }
    // Another program holds the write lock past the busy timeout.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbFile().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes only the write lock. In WAL mode others can still read, so the load
    // below succeeds and just the save fails.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Library lib;
    lib.load();
    ASSERT_EQ(lib.tracks.size(), 1u);
    lib.tracks.clear();
    // Emptied together with tracks; otherwise the index would still point to records that are
    // gone.
    lib.pathIndex.clear();
    lib.markChanged();
    lib.save();
    EXPECT_TRUE(lib.dirty);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(query("SELECT count(*) FROM tracks"), "1|\n");
    // No new markChanged is needed: the flag left by the failed save is enough for this one to
    // write.
    lib.save();
    EXPECT_FALSE(lib.dirty);
    EXPECT_EQ(query("SELECT count(*) FROM tracks"), "0|\n");
}

TEST_F(DatabaseTest, LegacyMigrationAndItsRename) {
    // The entry with an empty path is skipped, but the 42 ends the reading, so late.mp3 and the
    // playlists after it are not taken.
    writeText(data.file("biblioteca.json"),
              R"({"folders":["/m"],"tracks":[{"path":"/m/a.mp3","title":"A","size":5,"mtime":7,"tagBpm":120,)"
              R"("meta":{"bpm":121,"anchor":0.5,"dur":200,"cue":1,"analyzed":true,"hot":[1,2,3,4,5,6,7,8,9]}},)"
              R"({"path":""},42,{"path":"/m/late.mp3"}],"playlists":[{"paths":["/m/a.mp3"]}]})");
    Library lib;
    lib.load();
    ASSERT_EQ(lib.tracks.size(), 1u);
    const LibraryTrack& t = lib.tracks[0];
    EXPECT_EQ(t.title, "A");
    EXPECT_EQ(t.size, 5);
    EXPECT_EQ(t.tagBpm, 120);
    EXPECT_EQ(t.bpm, 121);
    EXPECT_EQ(t.duration, 200);
    // The old format only says analyzed or not, and true is read as version 1.
    EXPECT_EQ(t.analysisVersion, 1);
    EXPECT_EQ(t.hotCues[7], 8);
    EXPECT_GT(t.firstSeen, 0);
    EXPECT_TRUE(lib.playlists.empty()); // reading stopped at the number
    // No save is called here: load itself writes the database and renames the JSON, so the next
    // start does not import it again.
    EXPECT_TRUE(fs::exists(dbFile()));
    EXPECT_TRUE(fs::exists(data.file("biblioteca.json.migrado")));
    EXPECT_FALSE(fs::exists(data.file("biblioteca.json")));
    EXPECT_EQ(query("SELECT title FROM tracks"), "A|\n");
}

TEST_F(DatabaseTest, NothingToLoadCreatesNoDatabaseAndBadJsonStays) {
    Library lib;
    lib.load();
    EXPECT_FALSE(fs::exists(dbFile()));
    writeText(data.file("biblioteca.json"), "{not json");
    // Text that does not parse is neither imported nor renamed, so the user's old file stays where
    // it was.
    lib.load();
    EXPECT_FALSE(fs::exists(dbFile()));
    EXPECT_TRUE(fs::exists(data.file("biblioteca.json")));
}

TEST_F(DatabaseTest, SyncMarkerReloadsOncePerChange) {
    Library lib;
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.upsertTrack(fullRecord(L"/a.mp3", 1));
    }
    lib.markChanged();
    lib.save();
    EXPECT_FALSE(lib.pollSyncFile()); // no marker
    writeText(data.file("brumokey.sync"), "x");
    EXPECT_FALSE(lib.pollSyncFile()); // the first look never reloads
    EXPECT_FALSE(lib.pollSyncFile());
    // Emptied by hand so that the reload can be seen: the one track counted below can only come
    // from the file.
    lib.tracks.clear();
    lib.pathIndex.clear();
    // The stamp is moved explicitly, since rewriting the file at once might leave the same time on
    // a coarse file system.
    fs::last_write_time(data.file("brumokey.sync"), fs::last_write_time(data.file("brumokey.sync")) + std::chrono::seconds(5));
    EXPECT_TRUE(lib.pollSyncFile());
    EXPECT_EQ(lib.tracks.size(), 1u);
    // The new stamp was remembered by the reload, so the same change does not trigger another.
    EXPECT_FALSE(lib.pollSyncFile());
}

} // namespace
} // namespace zol

namespace zol {
namespace {

TEST_F(DatabaseTest, BackgroundSaveWritesTheSnapshotOfItsFrame) {
    Library lib;
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.upsertTrack(fullRecord(L"/a.mp3", 1));
    }
    lib.markChanged();
    lib.saveInBackground();
    // The flag is cleared when the snapshot is taken, not when the write ends; that is what lets a
    // later change set it again.
    EXPECT_FALSE(lib.dirty);
    {
        // A change made while the write runs is kept for the next save.
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        lib.upsertTrack(fullRecord(L"/b.mp3", 2));
        lib.markChanged();
    }
    // Needed before querying, as the write may still be running. The file then holds just the
    // snapshot, one track, though memory has two.
    lib.waitForBackgroundSave();
    EXPECT_EQ(query("SELECT count(*) FROM tracks"), "1|\n");
    // The end of the write must not clear this flag, or /b.mp3 would never be saved.
    EXPECT_TRUE(lib.dirty);
    lib.saveInBackground();
    lib.waitForBackgroundSave();
    EXPECT_EQ(query("SELECT count(*) FROM tracks"), "2|\n");
}

} // namespace
} // namespace zol
