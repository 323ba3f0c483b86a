// The library database "biblioteca.db": the schema, the full rewrite of a save in one
// transaction, daily copies in "copias", the load, the one-time migration of "biblioteca.json"
// and the live-sync marker "brumokey.sync". SQL is fixed text; every value is bound.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/data_dir.h"
#include "library/file_access.h"
#include "library/library.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"

namespace zol {

namespace {

const char kSchema[] =
    "\n"
    "PRAGMA journal_mode=WAL;\n"
    "CREATE TABLE IF NOT EXISTS info (k TEXT PRIMARY KEY, v TEXT);\n"
    "CREATE TABLE IF NOT EXISTS folders (path TEXT PRIMARY KEY);\n"
    "CREATE TABLE IF NOT EXISTS tracks (\n"
    "  path TEXT PRIMARY KEY, title TEXT, artist TEXT, size INTEGER, mtime INTEGER, tag_bpm REAL,\n"
    "  bpm REAL, anchor REAL, analyzed INTEGER, duration REAL, cue REAL, hotcues TEXT,\n"
    "  musical_key INTEGER, key_analyzed INTEGER, play_count INTEGER, last_played INTEGER, first_seen INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS playlists (id INTEGER PRIMARY KEY, name TEXT, pos INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS playlist_items (playlist_id INTEGER, pos INTEGER, path TEXT);\n"
    "CREATE INDEX IF NOT EXISTS idx_items ON playlist_items(playlist_id, pos);\n"
    "CREATE TABLE IF NOT EXISTS track_extra (path TEXT PRIMARY KEY, genre TEXT, rating INTEGER, cue_names TEXT, tags_ver INTEGER);\n";

constexpr char kCueNameSeparator = '\x1F';
constexpr size_t kCopiesKept = 7;

std::string utf8(const std::wstring& w) { return wideToUtf8(w); }

sqlite3* openDatabase(const std::wstring& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(utf8(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        if (db) sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// One prepared statement reused for every row: bind, step, reset, clear.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
    }
    ~Statement() {
        if (s) sqlite3_finalize(s);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s != nullptr; }
    void text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
    void integer(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    void real(int i, double v) { sqlite3_bind_double(s, i, std::isfinite(v) ? v : 0.0); }
    bool run() {
        bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return ok;
    }
    std::string columnText(int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        int n = sqlite3_column_bytes(s, i);
        return t ? utf8OrLatin1(std::string(reinterpret_cast<const char*>(t), size_t(n))) : std::string();
    }
    // Paths are stored as the file system's own bytes (wideToUtf8 keeps raw name bytes), so a
    // name that is not UTF-8 reads back as the same file rather than as Latin-1 text.
    std::wstring columnPath(int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        int n = sqlite3_column_bytes(s, i);
        return t ? platform::pathFromNative(std::string(reinterpret_cast<const char*>(t), size_t(n))) : std::wstring();
    }
    int64_t columnInt(int i) { return sqlite3_column_int64(s, i); }
    double columnReal(int i) {
        double v = sqlite3_column_double(s, i);
        return std::isfinite(v) ? v : 0.0;
    }
};

std::string hotCueText(const std::array<double, kHotCueCount>& hotCues, uint8_t cueMark) {
    std::string out;
    char buf[64];
    for (double h : hotCues) {
        std::snprintf(buf, sizeof buf, "%.6f;", std::isfinite(h) ? h : -1.0);
        out += buf;
    }
    if (cueMark != 0) out += "m" + std::to_string(int(cueMark)) + ";";
    return out;
}

void readHotCueText(const std::string& text, LibraryTrack& t) {
    size_t slot = 0, start = 0;
    while (start <= text.size()) {
        size_t p = text.find(';', start);
        std::string piece = text.substr(start, p == std::string::npos ? std::string::npos : p - start);
        start = p == std::string::npos ? text.size() + 1 : p + 1;
        if (piece.empty()) continue;
        if (piece[0] == 'm') {
            t.cueMark = uint8_t(std::strtol(piece.c_str() + 1, nullptr, 10));
        } else if (slot < kHotCueCount) {
            double v = std::strtod(piece.c_str(), nullptr);
            t.hotCues[slot++] = std::isfinite(v) ? v : -1.0;
        }
    }
}

std::string joinCueNames(const LibraryTrack& t) {
    bool any = std::any_of(t.cueNames.begin(), t.cueNames.end(), [](const std::string& n) { return !n.empty(); });
    if (!any) return {};
    std::string out;
    for (size_t i = 0; i < kHotCueCount; ++i) {
        if (i) out += kCueNameSeparator;
        out += t.cueNames[i];
    }
    return out;
}

void splitCueNames(const std::string& text, LibraryTrack& t) {
    size_t slot = 0, start = 0;
    for (;;) {
        size_t p = text.find(kCueNameSeparator, start);
        if (slot < kHotCueCount) t.cueNames[slot] = text.substr(start, p == std::string::npos ? std::string::npos : p - start);
        ++slot;
        if (p == std::string::npos || slot >= kHotCueCount) break;
        start = p + 1;
    }
}

std::string formatLocal(std::time_t when, const char* pattern) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[96];
    size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

// Copies the database page by page with SQLite's own backup, so a copy taken while another
// connection writes is still consistent (a plain file copy could catch half a transaction).
bool backupDatabase(const std::wstring& from, const std::wstring& to) {
    sqlite3* src = nullptr;
    if (sqlite3_open_v2(utf8(from).c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (src) sqlite3_close(src);
        return false;
    }
    sqlite3* dst = openDatabase(to);
    if (!dst) {
        sqlite3_close(src);
        return false;
    }
    sqlite3_busy_timeout(src, 2000);
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    bool ok = false;
    if (b) {
        ok = sqlite3_backup_step(b, -1) == SQLITE_DONE;
        ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
    }
    sqlite3_close(dst);
    sqlite3_close(src);
    if (!ok) removeFile(to);
    return ok;
}

std::wstring sidecar(const std::wstring& db, const wchar_t* suffix) { return db + suffix; }

} // namespace

std::wstring Library::databasePath() { return joinPath(dataDir(), L"biblioteca.db"); }
std::wstring Library::legacyJsonPath() { return joinPath(dataDir(), L"biblioteca.json"); }

std::time_t Library::currentTime() const { return clock ? clock() : std::time(nullptr); }

void Library::takeDailyCopy() {
    const std::wstring copies = joinPath(dataDir(), L"copias");
    platform::makeFolder(utf8(copies));
    const std::wstring db = databasePath();
    const std::wstring name = utf8ToWide(formatLocal(currentTime(), "biblioteca-%Y-%m-%d.db"));
    const std::wstring target = joinPath(copies, name);
    if (!platform::fileExists(db) || platform::fileExists(target)) return;
    if (!backupDatabase(db, target)) return;
    std::vector<std::wstring> names;
    for (const DirEntry& e : listFolder(copies)) {
        const std::wstring& n = e.name;
        if (n.size() >= 14 && n.compare(0, 11, L"biblioteca-") == 0 && n.compare(n.size() - 3, 3, L".db") == 0)
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    for (size_t i = 0; names.size() > kCopiesKept && i < names.size() - kCopiesKept; ++i)
        removeFile(joinPath(copies, names[i]));
}

void Library::save() {
    if (!dirty) return;
    writeDatabase();
}

void Library::takeSnapshot(Snapshot& snap) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    snap.roots = roots;
    snap.tracks.resize(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const LibraryTrack& x = tracks[i];
        SavedTrack& o = snap.tracks[i];
        o.path = x.path;
        o.title = x.title;
        o.artist = x.artist;
        o.genre = x.genre;
        o.cueNames = joinCueNames(x);
        o.size = x.size;
        o.mtime = x.mtime;
        o.lastPlayed = x.lastPlayed;
        o.firstSeen = x.firstSeen;
        o.tagBpm = x.tagBpm;
        o.bpm = x.bpm;
        o.anchor = x.anchor;
        o.duration = x.duration;
        o.cue = x.cue;
        o.hotCues = x.hotCues;
        o.analyzed = x.analyzed ? std::clamp(x.analysisVersion, 1, 8) : 0;
        o.key = x.key;
        o.keyAnalyzed = x.keyAnalyzed ? std::clamp(x.keySource, 1, 5) + 1 : 0;
        o.playCount = x.playCount;
        o.rating = x.rating;
        o.cueMark = x.cueMark;
        o.tagsRead = x.tagsRead;
    }
    snap.playlists = playlists;
    snap.seq = ++snapshotSeq;
    dirty.exchange(false);
}

bool Library::writeDatabase() {
    Snapshot snap;
    takeSnapshot(snap);
    return writeInOrder(snap);
}

bool Library::writeInOrder(const Snapshot& snap) {
    std::lock_guard<std::mutex> one(saveMutex);
    // Two saves may race (UI and scan thread): a snapshot older than one already written holds
    // nothing the database lacks.
    if (snap.seq < writtenSeq) return true;
    takeDailyCopy();
    if (!writeSnapshot(snap)) return false;
    writtenSeq = snap.seq;
    return true;
}

void Library::saveInBackground() {
    if (!dirty || backgroundSaving) return;
    if (saveWorker.joinable()) saveWorker.join();
    backgroundSaving = true;
    takeSnapshot(backgroundSnapshot);
    saveWorker = std::thread([this] {
        writeInOrder(backgroundSnapshot);
        backgroundSaving = false;
    });
}

void Library::waitForBackgroundSave() {
    if (saveWorker.joinable()) saveWorker.join();
}

bool Library::writeSnapshot(const Snapshot& snap) {
    const std::vector<std::wstring>& r = snap.roots;
    const std::vector<SavedTrack>& t = snap.tracks;
    const std::vector<Playlist>& p = snap.playlists;
    sqlite3* db = openDatabase(databasePath());
    if (!db) {
        dirty = true;
        return false;
    }
    sqlite3_busy_timeout(db, 2000);
    // Every statement runs inside the transaction and every result is checked: a failure rolls
    // back, so a save never leaves the stored library emptier than before, and keeps `dirty`.
    bool ok = exec(db, kSchema) && exec(db, "BEGIN");
    const bool begun = ok;
    ok = ok && exec(db, "DELETE FROM folders; DELETE FROM tracks; DELETE FROM playlists; DELETE FROM playlist_items;");
    if (ok) {
        Statement s(db, "INSERT INTO folders(path) VALUES(?)");
        ok = bool(s);
        for (size_t i = 0; ok && i < r.size(); ++i) {
            s.text(1, utf8(r[i]));
            ok = s.run();
        }
    }
    if (ok) {
        Statement s(db, "INSERT OR REPLACE INTO tracks VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        ok = bool(s);
        for (size_t i = 0; ok && i < t.size(); ++i) {
            const SavedTrack& x = t[i];
            s.text(1, utf8(x.path));
            s.text(2, x.title);
            s.text(3, x.artist);
            s.integer(4, x.size);
            s.integer(5, x.mtime);
            s.real(6, x.tagBpm);
            s.real(7, x.bpm);
            s.real(8, x.anchor);
            s.integer(9, x.analyzed);
            s.real(10, x.duration);
            s.real(11, x.cue);
            s.text(12, hotCueText(x.hotCues, x.cueMark));
            s.integer(13, x.key);
            s.integer(14, x.keyAnalyzed);
            s.integer(15, x.playCount);
            s.integer(16, x.lastPlayed);
            s.integer(17, x.firstSeen);
            ok = s.run();
        }
    }
    ok = ok && exec(db, "DELETE FROM track_extra;");
    if (ok) {
        Statement s(db, "INSERT OR REPLACE INTO track_extra(path,genre,rating,cue_names,tags_ver) VALUES(?,?,?,?,?)");
        ok = bool(s);
        for (size_t i = 0; ok && i < t.size(); ++i) {
            const SavedTrack& x = t[i];
            if (x.genre.empty() && x.rating == 0 && x.cueNames.empty() && !x.tagsRead) continue;
            s.text(1, utf8(x.path));
            s.text(2, x.genre);
            s.integer(3, x.rating);
            s.text(4, x.cueNames);
            s.integer(5, x.tagsRead ? 1 : 0);
            ok = s.run();
        }
    }
    if (ok) {
        Statement pl(db, "INSERT INTO playlists(id,name,pos) VALUES(?,?,?)");
        Statement it(db, "INSERT INTO playlist_items(playlist_id,pos,path) VALUES(?,?,?)");
        ok = pl && it;
        for (size_t i = 0; ok && i < p.size(); ++i) {
            pl.integer(1, int64_t(i) + 1);
            pl.text(2, p[i].name);
            pl.integer(3, int64_t(i));
            ok = pl.run();
            for (size_t j = 0; ok && j < p[i].paths.size(); ++j) {
                it.integer(1, int64_t(i) + 1);
                it.integer(2, int64_t(j));
                it.text(3, utf8(p[i].paths[j]));
                ok = it.run();
            }
        }
    }
    ok = ok && exec(db, "INSERT OR REPLACE INTO info VALUES('version','3')");
    ok = ok && exec(db, "COMMIT");
    if (!ok) {
        if (begun) exec(db, "ROLLBACK");
        dirty = true;
    }
    sqlite3_close(db);
    return ok;
}

void Library::load() {
    const std::wstring dbPath = databasePath();
    if (!platform::fileExists(dbPath)) {
        if (migrateFromJson()) {
            dirty = true;
            const bool committed = writeDatabase();
            // The old file is set aside only once its contents are safely in the database.
            if (committed) {
                const std::wstring legacy = legacyJsonPath();
                removeFile(legacy + L".migrado");
                platform::renameFile(legacy, legacy + L".migrado");
            }
        }
        refreshAfterLoad();
        return;
    }
    sqlite3* db = openDatabase(dbPath);
    if (!db) return;

    std::lock_guard<std::recursive_mutex> lk(mutex);
    std::vector<LibraryTrack> t;
    std::vector<std::wstring> r;
    std::vector<Playlist> p;
    std::unordered_map<std::wstring, size_t> index;
    bool ok = exec(db, kSchema);
    if (ok) {
        Statement s(db, "SELECT path FROM folders");
        ok = bool(s);
        int rc;
        while (ok && (rc = sqlite3_step(s.s)) == SQLITE_ROW) r.push_back(s.columnPath(0));
        ok = ok && rc == SQLITE_DONE;
    }
    if (ok) {
        Statement s(db, "SELECT path,title,artist,size,mtime,tag_bpm,bpm,anchor,analyzed,duration,cue,hotcues,"
                        "musical_key,key_analyzed,play_count,last_played,first_seen FROM tracks");
        ok = bool(s);
        int rc;
        while (ok && (rc = sqlite3_step(s.s)) == SQLITE_ROW) {
            LibraryTrack x;
            x.path = s.columnPath(0);
            x.title = s.columnText(1);
            x.artist = s.columnText(2);
            x.size = s.columnInt(3);
            x.mtime = s.columnInt(4);
            x.tagBpm = s.columnReal(5);
            x.bpm = s.columnReal(6);
            x.anchor = s.columnReal(7);
            int64_t an = s.columnInt(8);
            x.analyzed = an != 0;
            x.analysisVersion = an == 0 ? 0 : int32_t(std::clamp<int64_t>(an, 1, 8));
            x.duration = s.columnReal(9);
            x.cue = s.columnReal(10);
            readHotCueText(s.columnText(11), x);
            int64_t k = s.columnInt(12);
            x.key = k >= 0 && k <= 23 ? int32_t(k) : -1;
            int64_t ka = s.columnInt(13);
            x.keyAnalyzed = ka > 1;
            x.keySource = ka > 1 ? int32_t(std::clamp<int64_t>(ka - 1, 1, 5)) : 0;
            x.playCount = int32_t(std::clamp<int64_t>(s.columnInt(14), 0, INT32_MAX));
            x.lastPlayed = s.columnInt(15);
            x.firstSeen = s.columnInt(16);
            if (index.count(x.path)) continue;
            index[x.path] = t.size();
            t.push_back(std::move(x));
        }
        ok = ok && rc == SQLITE_DONE;
    }
    if (ok) {
        Statement s(db, "SELECT path,genre,rating,cue_names,tags_ver FROM track_extra");
        ok = bool(s);
        int rc;
        while (ok && (rc = sqlite3_step(s.s)) == SQLITE_ROW) {
            auto it = index.find(s.columnPath(0));
            if (it == index.end()) continue;
            LibraryTrack& x = t[it->second];
            x.genre = s.columnText(1);
            x.rating = int32_t(std::clamp<int64_t>(s.columnInt(2), 0, 5));
            splitCueNames(s.columnText(3), x);
            x.tagsRead = s.columnInt(4) > 0;
        }
        ok = ok && rc == SQLITE_DONE;
    }
    if (ok) {
        std::vector<std::pair<int64_t, std::string>> lists;
        {
            Statement s(db, "SELECT id,name FROM playlists ORDER BY pos");
            ok = bool(s);
            int rc;
            while (ok && (rc = sqlite3_step(s.s)) == SQLITE_ROW) lists.emplace_back(s.columnInt(0), s.columnText(1));
            ok = ok && rc == SQLITE_DONE;
        }
        Statement items(db, "SELECT path FROM playlist_items WHERE playlist_id=? ORDER BY pos");
        ok = ok && bool(items);
        for (size_t i = 0; ok && i < lists.size(); ++i) {
            Playlist pl;
            pl.name = lists[i].second;
            items.integer(1, lists[i].first);
            int rc;
            while ((rc = sqlite3_step(items.s)) == SQLITE_ROW) pl.paths.push_back(items.columnPath(0));
            ok = rc == SQLITE_DONE;
            sqlite3_reset(items.s);
            sqlite3_clear_bindings(items.s);
            p.push_back(std::move(pl));
        }
    }
    sqlite3_close(db);

    if (ok) {
        tracks = std::move(t);
        pathIndex = std::move(index);
        roots = std::move(r);
        playlists = std::move(p);
    } else {
        // A database that cannot be read is never saved over: it is moved aside under a dated
        // name (with its log files) for a later rescue, and the library starts empty.
        const std::string stamp = formatLocal(currentTime(), "%Y-%m-%d-%H%M%S");
        const std::wstring aside = joinPath(dataDir(), utf8ToWide("biblioteca-dañada-" + stamp + ".db"));
        bool moved = platform::renameFile(dbPath, aside);
        platform::renameFile(sidecar(dbPath, L"-wal"), aside + L"-wal");
        platform::renameFile(sidecar(dbPath, L"-shm"), aside + L"-shm");
        tracks.clear();
        pathIndex.clear();
        roots.clear();
        playlists.clear();
        loadWarning = moved ? "No se pudo leer la biblioteca: se ha apartado como «" + utf8(fileNameOf(aside)) +
                                  "» y se empieza con una biblioteca vacía."
                            : "No se pudo leer la biblioteca; se empieza con una biblioteca vacía.";
    }
    refreshAfterLoad();
}

bool Library::migrateFromJson() {
    std::string bytes;
    if (!platform::readWholeFile(legacyJsonPath(), bytes)) return false;
    nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
    if (doc.is_discarded()) return false;
    std::lock_guard<std::recursive_mutex> lk(mutex);
    tracks.clear();
    pathIndex.clear();
    roots.clear();
    playlists.clear();
    if (!doc.is_object()) return true;
    const int64_t now = unixNow();
    auto str = [](const nlohmann::json& o, const char* k, const std::string& def) -> std::string {
        auto it = o.find(k);
        return it != o.end() && it->is_string() ? utf8OrLatin1(it->get<std::string>()) : def;
    };
    auto num = [](const nlohmann::json& o, const char* k) -> double {
        auto it = o.find(k);
        if (it == o.end() || !it->is_number()) return 0.0;
        double v = it->get<double>();
        return std::isfinite(v) ? v : 0.0;
    };
    auto integer = [](const nlohmann::json& o, const char* k) -> int64_t {
        auto it = o.find(k);
        if (it == o.end() || !it->is_number()) return 0;
        if (it->is_number_integer()) return it->get<int64_t>();
        double v = it->get<double>();
        return std::isfinite(v) && std::fabs(v) < 9e18 ? int64_t(v) : 0;
    };
    do {
        if (auto f = doc.find("folders"); f != doc.end()) {
            if (!f->is_array()) break;
            bool bad = false;
            for (const auto& v : *f) {
                if (!v.is_string()) { bad = true; break; }
                roots.push_back(utf8ToWide(utf8OrLatin1(v.get<std::string>())));
            }
            if (bad) break;
        }
        if (auto f = doc.find("tracks"); f != doc.end()) {
            if (!f->is_array()) break;
            bool bad = false;
            for (const auto& o : *f) {
                if (!o.is_object()) { bad = true; break; }
                LibraryTrack x;
                x.path = utf8ToWide(str(o, "path", ""));
                if (x.path.empty()) continue;
                x.title = str(o, "title", "");
                x.artist = str(o, "artist", "");
                x.size = integer(o, "size");
                x.mtime = integer(o, "mtime");
                x.tagBpm = num(o, "tagBpm");
                if (auto m = o.find("meta"); m != o.end() && m->is_object()) {
                    x.bpm = num(*m, "bpm");
                    x.anchor = num(*m, "anchor");
                    x.duration = num(*m, "dur");
                    x.cue = num(*m, "cue");
                    auto a = m->find("analyzed");
                    x.analyzed = a != m->end() && a->is_boolean() && a->get<bool>();
                    if (auto h = m->find("hot"); h != m->end() && h->is_array()) {
                        size_t slot = 0;
                        for (const auto& v : *h) {
                            if (slot >= kHotCueCount) break;
                            double d = v.is_number() ? v.get<double>() : -1.0;
                            x.hotCues[slot++] = std::isfinite(d) ? d : -1.0;
                        }
                    }
                }
                x.analysisVersion = x.analyzed ? 1 : 0;
                x.firstSeen = now;
                if (pathIndex.count(x.path)) continue;
                pathIndex[x.path] = tracks.size();
                tracks.push_back(std::move(x));
            }
            if (bad) break;
        }
        if (auto f = doc.find("playlists"); f != doc.end()) {
            if (!f->is_array()) break;
            for (const auto& o : *f) {
                if (!o.is_object()) break;
                Playlist pl;
                pl.name = str(o, "name", "Lista");
                if (auto ps = o.find("paths"); ps != o.end() && ps->is_array())
                    for (const auto& v : *ps)
                        if (v.is_string()) pl.paths.push_back(utf8ToWide(utf8OrLatin1(v.get<std::string>())));
                playlists.push_back(std::move(pl));
            }
        }
    } while (false);
    return true;
}

bool Library::pollSyncFile() {
    int64_t size = 0, stamp = 0;
    if (!fileSizeAndTime(joinPath(dataDir(), L"brumokey.sync"), size, stamp)) return false;
    if (syncStamp == 0) {
        syncStamp = stamp;
        return false;
    }
    if (stamp == syncStamp) return false;
    syncStamp = stamp;
    load();
    return true;
}

} // namespace zol
