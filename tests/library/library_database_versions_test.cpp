// The database as a later version of the program or another program leaves it, and under names
// that are not regular files: what this version reads, what it keeps, and what it says. Real
// SQLite files in temporary folders.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "library/library.h"
#include "tests/library/library_test_env.h"

namespace zol {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// Runs Library against databases that something else has altered or put in place of its own. The
// tests build the file with one Library, or by hand, change it over a direct SQLite connection,
// and then load it with a fresh Library. Results are read back with plain SQL, so a mistake shared
// by load and save cannot hide itself. The order is load, edits, save, and then a look at
// lib.dirty, which tells whether the changes reached the file. Cases that loop over one folder
// wipe and recreate it first.
const char kBusyText[] = "La biblioteca está en uso por otro programa; no se ha modificado y se volverá a leer.";

// The same number gives the same path, so a test can name a record later without keeping it:
// record(7) is /m/pista7.mp3 with a bpm of 127.
LibraryTrack record(int i) {
    LibraryTrack t;
    t.path = L"/m/pista" + std::to_wstring(i) + L".mp3";
    t.title = "Pista " + std::to_string(i);
    t.artist = "Artista";
    t.bpm = 120 + i;
    t.genre = "House";
    t.refreshSearchText();
    return t;
}

// Swapping under the lock leaves loadWarning empty, so a second call returns only what was written
// after the first.
std::string takeWarning(Library& lib) {
    std::lock_guard<std::recursive_mutex> lk(lib.mutex);
    std::string w;
    w.swap(lib.loadWarning);
    return w;
}

// A direct connection that bypasses Library. It closes in the destructor, so a temporary such as
// Sql(file).run(...) has released the file by the end of its statement, before a Library opens it.
struct Sql {
    sqlite3* db = nullptr;
    // sqlite3_open creates a missing file, which lets the foreign-database cases start from an
    // empty folder. EXPECT is used because ASSERT returns from the function and cannot be used in
    // a constructor.
    explicit Sql(const std::string& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK); }
    ~Sql() { sqlite3_close(db); }
    bool run(const std::string& sql) {
        char* error = nullptr;
        const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        EXPECT_TRUE(ok) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
        return ok;
    }
    // Gives the first column of the first row. "(ninguno)" means no row or a statement that failed
    // to prepare, while "(nulo)" means a row holding NULL, so the two cannot be confused in an
    // expectation.
    std::string text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        std::string out = "(ninguno)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            out = t ? reinterpret_cast<const char*>(t) : "(nulo)";
        }
        // The text pointer belongs to the statement, so it has to be copied into the string before
        // this call.
        sqlite3_finalize(s);
        return out;
    }
};

class DatabaseVersionTest : public testing::LibraryTestBase {
protected:
    std::string dbFile() const { return data.file("biblioteca.db"); }
    // Leaves a database with tracks 0 to count-1 and one list, "Guardada". A failed ASSERT here
    // returns only from this helper, and the calling test goes on.
    void saveRecords(int count) {
        Library lib;
        {
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            for (int i = 0; i < count; ++i) lib.upsertTrack(record(i));
        }
        lib.createPlaylist("Guardada");
        lib.markChanged();
        lib.save();
        ASSERT_FALSE(lib.dirty);
    }
};

// A later version added a column to the tracks, their extras and the lists, a table of its own,
// and raised the version. This version reads the library, saves a session's changes (a title
// changed, a record added, one removed, a list added), keeps every value it does not know and
// never writes the version back lower.
TEST_F(DatabaseVersionTest, ANewerDatabaseIsReadKeptAndSavedWithoutTouchingWhatIsUnknown) {
    saveRecords(5);
    {
        Sql later(dbFile());
        // Rows are numbered from 1 in the order saved, so pista1 has rowid 2 and energy 2.25, and
        // pista3 has rowid 4 and energy 4.25. A row that was deleted and inserted again would lose
        // its value.
        later.run("ALTER TABLE tracks ADD COLUMN energy REAL; UPDATE tracks SET energy = 0.25 + rowid;"
                  "ALTER TABLE track_extra ADD COLUMN mood TEXT; UPDATE track_extra SET mood = 'alegre';"
                  "ALTER TABLE playlists ADD COLUMN colour TEXT; UPDATE playlists SET colour = 'rojo';"
                  "ALTER TABLE folders ADD COLUMN label TEXT;"
                  "INSERT INTO folders(path, label) VALUES('/m', 'Mi carpeta');"
                  "CREATE TABLE cloud_sync(k TEXT, v TEXT); INSERT INTO cloud_sync VALUES('token', 'abc');"
                  "UPDATE info SET v = '4' WHERE k = 'version';");
    }
    Library lib;
    lib.load();
    EXPECT_FALSE(lib.loadDeferred.load());
    EXPECT_EQ(takeWarning(lib),
              "La biblioteca es de una versión más nueva del programa: se lee y se guarda sin tocar lo que esta "
              "versión no conoce.");
    {
        std::lock_guard<std::recursive_mutex> lk(lib.mutex);
        ASSERT_EQ(lib.tracks.size(), 5u);
        lib.find(L"/m/pista1.mp3")->title = "Título nuevo";
        lib.upsertTrack(record(7));
        lib.roots = {L"/m"};
    }
    lib.markChanged(L"/m/pista1.mp3");
    lib.markChanged(L"/m/pista7.mp3");
    lib.forgetFile(L"/m/pista2.mp3");
    lib.createPlaylist("De esta sesión");
    lib.markRootsChanged();
    lib.save();
    EXPECT_FALSE(lib.dirty) << takeWarning(lib);

    Sql after(dbFile());
    EXPECT_EQ(after.text("SELECT v FROM info WHERE k='version'"), "4");
    EXPECT_EQ(after.text("SELECT title FROM tracks WHERE path='/m/pista1.mp3'"), "Título nuevo");
    EXPECT_EQ(after.text("SELECT energy FROM tracks WHERE path='/m/pista1.mp3'"), "2.25");
    EXPECT_EQ(after.text("SELECT energy FROM tracks WHERE path='/m/pista3.mp3'"), "4.25");
    // This record was first written by the session, which has no value for the unknown column, so
    // it stays NULL.
    EXPECT_EQ(after.text("SELECT energy FROM tracks WHERE path='/m/pista7.mp3'"), "(nulo)");
    EXPECT_EQ(after.text("SELECT count(*) FROM tracks WHERE path='/m/pista2.mp3'"), "0");
    // Five saved, one added and one removed leave five.
    EXPECT_EQ(after.text("SELECT count(*) FROM tracks"), "5");
    EXPECT_EQ(after.text("SELECT mood FROM track_extra WHERE path='/m/pista1.mp3'"), "alegre");
    EXPECT_EQ(after.text("SELECT colour FROM playlists WHERE name='Guardada'"), "rojo");
    EXPECT_EQ(after.text("SELECT count(*) FROM playlists"), "2");
    // The row for /m was there before the save with its label. Writing the roots must therefore
    // keep the existing row, as replacing it would clear the label.
    EXPECT_EQ(after.text("SELECT label FROM folders WHERE path='/m'"), "Mi carpeta") << after.text("SELECT group_concat(path || '=' || ifnull(label,'-'), ';') FROM folders");
    EXPECT_EQ(after.text("SELECT v FROM cloud_sync WHERE k='token'"), "abc");

    Library again;
    again.load();
    std::lock_guard<std::recursive_mutex> lk(again.mutex);
    EXPECT_EQ(again.tracks.size(), 5u);
    ASSERT_NE(again.find(L"/m/pista1.mp3"), nullptr);
    EXPECT_EQ(again.find(L"/m/pista1.mp3")->title, "Título nuevo");
    EXPECT_EQ(again.playlists.size(), 2u);
}

// The stored version after a save: raised to this version's, never lowered.
TEST_F(DatabaseVersionTest, TheStoredVersionIsNeverWrittenBackLower) {
    const struct {
        const char* stored;
        const char* after;
    } cases[] = {{"1", "3"}, {"2", "3"}, {"3", "3"}, {"4", "4"}, {"10", "10"}, {"40", "40"}};
    // "10" is the case that catches a comparison made as text, where it would sort below "3" and
    // be overwritten.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        fs::remove_all(data.path);
        fs::create_directories(data.path);
        saveRecords(2);
        Sql(dbFile()).run(std::string("UPDATE info SET v = '") + c.stored + "' WHERE k = 'version'");
        Library lib;
        lib.load();
        {
            std::lock_guard<std::recursive_mutex> lk(lib.mutex);
            lib.find(L"/m/pista0.mp3")->title = "Otro";
        }
        lib.markChanged(L"/m/pista0.mp3");
        lib.save();
        EXPECT_FALSE(lib.dirty);
        EXPECT_EQ(Sql(dbFile()).text("SELECT v FROM info WHERE k='version'"), c.after);
    }
}

// Each reason a library cannot be read has its own words; "in use" is said only of a lock. None
// of these files is changed, moved or given this program's tables.
TEST_F(DatabaseVersionTest, EachFailedLoadSaysWhatHappened) {
    struct Case {
        const char* name;
        std::function<void(const std::string& db)> make;
        std::string text;
    };
    const Case cases[] = {
        {"base de otro programa",
         [](const std::string& db) { Sql(db).run("CREATE TABLE songs(id INTEGER, name TEXT); INSERT INTO songs VALUES(1,'x');"); },
         "«biblioteca.db» es una base de datos de otro programa: no se lee ni se cambia."},
        {"otro programa con su propia tabla tracks",
         [](const std::string& db) { Sql(db).run("CREATE TABLE tracks(id INTEGER, nombre TEXT); INSERT INTO tracks VALUES(1,'x');"); },
         "«biblioteca.db» es una base de datos de otro programa: no se lee ni se cambia."},
        {"enlace a /dev/zero", [](const std::string& db) { ASSERT_EQ(::symlink("/dev/zero", db.c_str()), 0); },
         "«biblioteca.db» no es un archivo normal: la biblioteca no se lee ni se guarda."},
        {"carpeta", [](const std::string& db) { ASSERT_EQ(::mkdir(db.c_str(), 0755), 0); },
         "«biblioteca.db» no es un archivo normal: la biblioteca no se lee ni se guarda."},
        {"tubería", [](const std::string& db) { ASSERT_EQ(::mkfifo(db.c_str(), 0644), 0); },
         "«biblioteca.db» no es un archivo normal: la biblioteca no se lee ni se guarda."},
        {"tubería como -shm",
         [](const std::string& db) {
             // The main file is a regular database with tables named info and tracks, so the pipe
             // beside it is what the expected message names. The connection closes before the pipe
             // is made.
             Sql(db).run("CREATE TABLE info (k TEXT PRIMARY KEY, v TEXT); CREATE TABLE tracks (path TEXT PRIMARY KEY);");
             ASSERT_EQ(::mkfifo((db + "-shm").c_str(), 0644), 0);
         },
         "«biblioteca.db-shm» no es un archivo normal: la biblioteca no se lee ni se guarda."},
        {"carpeta como -journal",
         [](const std::string& db) {
             Sql(db).run("CREATE TABLE info (k TEXT PRIMARY KEY, v TEXT); CREATE TABLE tracks (path TEXT PRIMARY KEY);");
             ASSERT_EQ(::mkdir((db + "-journal").c_str(), 0755), 0);
         },
         "«biblioteca.db-journal» no es un archivo normal: la biblioteca no se lee ni se guarda."},
    };
    std::set<std::string> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and not its target, so the /dev/zero case leaves only
        // the link to clear.
        fs::remove_all(data.path);
        fs::create_directories(data.path);
        c.make(dbFile());
        struct stat before {};
        // lstat describes the link and not what it points to, so the later comparison covers the
        // entry under this name.
        ASSERT_EQ(::lstat(dbFile().c_str(), &before), 0);
        Library lib;
        lib.load();
        EXPECT_TRUE(lib.loadDeferred.load());
        const std::string warning = takeWarning(lib);
        EXPECT_EQ(warning, c.text);
        EXPECT_NE(warning, kBusyText);
        texts.insert(warning);
        lib.createPlaylist("Cambio");
        lib.save();
        // After a refused load the save must not write, and the new list stays pending in memory.
        EXPECT_TRUE(lib.dirty);
        struct stat after {};
        ASSERT_EQ(::lstat(dbFile().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // The same inode and mode show that the entry was not swapped for a new file.
        EXPECT_EQ(after.st_ino, before.st_ino);
        // rfind at position 0 is a prefix test, true only of the first case. The -shm and -journal
        // cases create an info table themselves, so a count of 0 would be wrong for them.
        if (S_ISREG(after.st_mode) && std::string(c.name).rfind("base", 0) == 0)
            EXPECT_EQ(Sql(dbFile()).text("SELECT count(*) FROM sqlite_master WHERE name='info'"), "0");
    }
    // Seven cases give four texts: two share the other-program message, three say biblioteca.db is
    // not a regular file, and the -shm and -journal cases each name their own file.
    EXPECT_EQ(texts.size(), 4u);
}

} // namespace
} // namespace zol
