// The library database "biblioteca.db": the schema, the save in one transaction (the rows of
// what changed since the last save; the whole library into a new or rebuilt file), daily copies in "copias", the load, the one-time migration of "biblioteca.json"
// and the live-sync marker "brumokey.sync". SQL is fixed text; every value is bound.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include "platform/json_read.h"

#include "app/data_dir.h"
#include "library/audio_fingerprint.h"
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
    "CREATE TABLE IF NOT EXISTS track_extra (path TEXT PRIMARY KEY, genre TEXT, rating INTEGER, cue_names TEXT, tags_ver INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS track_audio (path TEXT PRIMARY KEY, fingerprint INTEGER, review INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS folder_devices (path TEXT PRIMARY KEY, device INTEGER);\n";

constexpr char kCueNameSeparator = '\x1F';
constexpr size_t kCopiesKept = 7;

std::string utf8(const std::wstring& w) { return wideToUtf8(w); }

constexpr int kBusyTimeoutMs = 2000;
constexpr int kSaveFailuresShown = 3; // failed saves in a row before the status line says so
constexpr int kLoadRetryPolls = 5;    // sync polls (one a second) between tries of a deferred load

// The name among the database and its log files ("-journal", "-wal", "-shm") that is there but
// is not a regular file (a named pipe, a device, a folder, or a link to one); empty when there is
// none. SQLite opens them by name and would wait forever on a pipe: they are asked first, with a
// question that never opens them.
std::wstring refusedDatabaseFile(const std::wstring& path) {
    for (const wchar_t* suffix : {L"", L"-journal", L"-wal", L"-shm"}) {
        platform::PathInfo info;
        if (platform::statPath(utf8(path + suffix), info) && !info.isRegular) return path + suffix;
    }
    return {};
}

// Every connection waits for another program's lock instead of failing at once. A database with
// a name that is not a regular file is never opened.
sqlite3* openDatabase(const std::wstring& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      int busyMs = kBusyTimeoutMs) {
    if (!refusedDatabaseFile(path).empty()) return nullptr;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(utf8(path).c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (db) sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyMs);
    return db;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The primary result code of the call that just failed on `db`.
int failureCode(sqlite3* db) {
    const int rc = sqlite3_errcode(db) & 0xFF;
    return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

bool isDamage(int rc) { return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB; }
bool isBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// Whether the file's own structure is sound, asked after a failure that names no damage: a file
// that passes is somebody else's or busy, never moved aside.
bool passesQuickCheck(sqlite3* db, bool& damaged) {
    damaged = false;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr) != SQLITE_OK) {
        damaged = isDamage(failureCode(db));
        return false;
    }
    const int rc = sqlite3_step(s);
    bool ok = false;
    if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        ok = t && std::string(reinterpret_cast<const char*>(t)) == "ok";
        damaged = !ok;
    } else {
        damaged = isDamage(rc & 0xFF);
    }
    sqlite3_finalize(s);
    return ok;
}

// What the status line says of a save that keeps failing.
std::string saveFailureText(int rc) {
    const char* why = "error de la base de datos";
    switch (rc) {
    case SQLITE_FULL: why = "disco lleno"; break;
    case SQLITE_IOERR: why = "error de escritura del disco"; break;
    case SQLITE_NOMEM: why = "memoria insuficiente"; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: why = "archivo dañado"; break;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH: why = "sin permiso de escritura"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: why = "en uso por otro programa"; break;
    default: break;
    }
    return std::string("No se pudo guardar la biblioteca (") + why + "); se volverá a intentar.";
}

const char kBusyText[] = "La biblioteca está en uso por otro programa; no se ha modificado y se volverá a leer.";
const char kDeferredEditsText[] =
    "Los cambios no se han guardado: la biblioteca no se puede leer ahora; se guardarán en cuanto se pueda.";

// Not an SQLite code: the file is a database, but of another program.
constexpr int kForeignDatabase = -1;

// The version this program writes; a higher stored one is left as it is.
constexpr int kSchemaVersion = 3;
const char kWriteVersion[] =
    "INSERT INTO info(k,v) VALUES('version','3') ON CONFLICT(k) DO UPDATE SET v=excluded.v "
    "WHERE CAST(info.v AS INTEGER) < 3";

// What the status line says of a load that could not read the file, which is left as it is.
std::string loadFailureText(int rc) {
    switch (rc) {
    case kForeignDatabase:
        return "«biblioteca.db» es una base de datos de otro programa: no se lee ni se cambia.";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kBusyText;
    case SQLITE_FULL:
        return "El disco de la carpeta de datos está lleno: no se puede abrir la biblioteca; no se ha modificado.";
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "No se puede abrir la biblioteca (sin permiso de lectura); no se ha modificado.";
    case SQLITE_NOMEM:
        return "No hay memoria suficiente para leer la biblioteca; no se ha modificado.";
    case SQLITE_IOERR:
        return "No se pudo leer la biblioteca (error de lectura del disco); no se ha modificado.";
    default:
        return "No se pudo leer la biblioteca (error " + std::to_string(rc) + "); no se ha modificado.";
    }
}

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
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return ok;
    }
    std::string columnText(int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        int n = sqlite3_column_bytes(s, i);
        return t ? utf8OrLatin1(std::string(reinterpret_cast<const char*>(t), size_t(n))) : std::string();
    }
    // The column's bytes as they are stored (no copy; valid until the next step).
    std::string_view rawText(int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        const int n = sqlite3_column_bytes(s, i);
        return t ? std::string_view(reinterpret_cast<const char*>(t), size_t(n)) : std::string_view();
    }
    // The column as UTF-8 in `out`, reusing its buffer; other text is taken as Latin-1.
    void textInto(int i, std::string& out) {
        const std::string_view v = rawText(i);
        out.assign(v.data(), v.size());
        const bool ascii = std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && !platform::isValidUtf8(out)) out = utf8OrLatin1(out);
    }
    // Paths are stored as the file system's own bytes (wideToUtf8 keeps raw name bytes), so a
    // name that is not UTF-8 reads back as the same file rather than as Latin-1 text. `scratch`
    // holds the bytes on the way, its buffer reused.
    std::wstring columnPath(int i, std::string& scratch) {
        const std::string_view v = rawText(i);
        scratch.assign(v.data(), v.size());
        return platform::pathFromNative(scratch);
    }
    std::wstring columnPath(int i) {
        std::string scratch;
        return columnPath(i, scratch);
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

// A number as "%.6f" writes it ("-1.000000", "93.518345"), read exactly: its digits form an
// integer below 2^53 and one division by a power of ten rounds it as strtod would. Anything else
// (exponents, more than 15 digits, "nan") goes to strtod.
double readFixedNumber(const char* text) {
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    uint64_t digits = 0;
    int count = 0, fraction = 0;
    bool point = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = digits * 10 + uint64_t(*p - '0');
            ++count;
            if (point) ++fraction;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (*p != '\0' || count == 0 || count > 15) return std::strtod(text, nullptr);
    const double v = double(digits) / kPowers[fraction];
    return negative ? -v : v;
}

void readHotCueText(std::string_view text, LibraryTrack& t) {
    size_t slot = 0, start = 0;
    char number[64];
    while (start < text.size()) {
        size_t p = text.find(';', start);
        if (p == std::string_view::npos) p = text.size();
        const std::string_view piece = text.substr(start, p - start);
        start = p + 1;
        if (piece.empty()) continue;
        const size_t n = std::min(piece.size(), sizeof number - 1);
        std::memcpy(number, piece.data(), n);
        number[n] = '\0';
        if (piece[0] == 'm') {
            t.cueMark = uint8_t(std::strtol(number + 1, nullptr, 10));
        } else if (slot < kHotCueCount) {
            double v = readFixedNumber(number);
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
    sqlite3* src = openDatabase(from, SQLITE_OPEN_READONLY);
    if (!src) return false;
    sqlite3* dst = openDatabase(to);
    if (!dst) {
        sqlite3_close(src);
        return false;
    }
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

// Moves a database and its log files to `to`; true when the main file moved.
bool moveDatabase(const std::wstring& from, const std::wstring& to) {
    const bool moved = platform::renameFile(from, to);
    for (const wchar_t* suffix : {L"-wal", L"-shm", L"-journal"})
        if (platform::fileExists(sidecar(from, suffix))) platform::renameFile(sidecar(from, suffix), to + suffix);
    return moved;
}

void removeDatabase(const std::wstring& path) {
    removeFile(path);
    for (const wchar_t* suffix : {L"-wal", L"-shm", L"-journal"}) removeFile(sidecar(path, suffix));
}

struct LoadedLibrary {
    std::vector<LibraryTrack> tracks;
    std::vector<std::wstring> roots;
    std::unordered_map<std::wstring, uint64_t> devices;
    std::vector<Playlist> playlists;
    std::unordered_map<std::wstring, size_t> index;
    int64_t version = 0;  // stored in "info"; 0 when none
};

// Failures that say nothing about the file's structure.
bool isPassing(int rc) {
    switch (rc) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

int64_t countRows(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    int64_t n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    if (s) sqlite3_finalize(s);
    return n;
}

// Reads the whole database in one read transaction. SQLITE_OK, or the code that names why not:
// SQLITE_CORRUPT for damage (also when the failure named none but the structure check fails).
// The database opened for reading only, for a folder where it cannot be written: plainly read-only
// first (which still reads a log left beside it), else immutable (no "-shm" file is made).
sqlite3* openForReadingOnly(const std::wstring& path, bool immutable) {
    if (!immutable) return openDatabase(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    std::string uri = "file:";
    for (unsigned char c : utf8(path)) {
        static const char kHex[] = "0123456789ABCDEF";
        if (c == '%' || c == '?' || c == '#' || c < 0x21) uri += {'%', kHex[c >> 4], kHex[c & 15]};
        else uri += char(c);
    }
    uri += "?immutable=1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        if (db) sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool hasTable(sqlite3* db, const char* name) {
    sqlite3_stmt* s = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(s) == SQLITE_ROW;
    }
    if (s) sqlite3_finalize(s);
    return found;
}

// readOnly: 0 the usual connection; 1 and 2 the read-only ones of openForReadingOnly, which
// leave the schema as the file has it.
int readDatabase(const std::wstring& path, LoadedLibrary& out, int readOnly = 0) {
    // The connection never leaves this function's thread: without its mutex, each of the
    // million column reads of a large library stops locking and unlocking it.
    sqlite3* db = readOnly ? openForReadingOnly(path, readOnly == 2)
                           : openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!db) return SQLITE_CANTOPEN;
    std::vector<LibraryTrack>& t = out.tracks;
    std::vector<std::wstring>& r = out.roots;
    std::vector<Playlist>& p = out.playlists;
    std::unordered_map<std::wstring, size_t>& index = out.index;
    // Tables, but not this program's: another program's database, which is neither read nor
    // given this program's tables.
    if (countRows(db, "SELECT count(*) FROM sqlite_master WHERE type='table'") > 0 &&
        (!hasTable(db, "info") || !hasTable(db, "tracks"))) {
        const int rc = failureCode(db);
        sqlite3_close(db);
        return rc == SQLITE_ERROR ? kForeignDatabase : rc;
    }
    out.version = countRows(db, "SELECT CAST(v AS INTEGER) FROM info WHERE k='version'");
    bool ok = (readOnly || exec(db, kSchema)) && exec(db, "BEGIN");
    if (ok) {
        const int64_t n = countRows(db, "SELECT count(*) FROM tracks");
        if (n > 0 && n < (int64_t(1) << 24)) {
            t.reserve(size_t(n));
            index.reserve(size_t(n));
        }
    }
    if (ok) {
        Statement s(db, "SELECT path FROM folders");
        ok = bool(s);
        int rc;
        while (ok && (rc = sqlite3_step(s.s)) == SQLITE_ROW) r.push_back(s.columnPath(0));
        ok = ok && rc == SQLITE_DONE;
    }
    if (ok && (!readOnly || hasTable(db, "folder_devices"))) {
        Statement s(db, "SELECT path,device FROM folder_devices");
        ok = bool(s);
        int rc;
        while (ok && (rc = sqlite3_step(s.s)) == SQLITE_ROW) out.devices[s.columnPath(0)] = uint64_t(s.columnInt(1));
        ok = ok && rc == SQLITE_DONE;
    }
    if (ok) {
        Statement s(db, "SELECT path,title,artist,size,mtime,tag_bpm,bpm,anchor,analyzed,duration,cue,hotcues,"
                        "musical_key,key_analyzed,play_count,last_played,first_seen FROM tracks");
        ok = bool(s);
        int rc;
        std::string scratch;
        while (ok && (rc = sqlite3_step(s.s)) == SQLITE_ROW) {
            // Built in its final place; a repeated path gives its slot back.
            LibraryTrack& x = t.emplace_back();
            x.path = s.columnPath(0, scratch);
            auto [slot, fresh] = index.try_emplace(x.path, t.size() - 1);
            if (!fresh) {
                t.pop_back();
                continue;
            }
            s.textInto(1, x.title);
            s.textInto(2, x.artist);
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
            readHotCueText(s.rawText(11), x);
            int64_t k = s.columnInt(12);
            x.key = k >= 0 && k <= 23 ? int32_t(k) : -1;
            int64_t ka = s.columnInt(13);
            x.keyAnalyzed = ka > 1;
            x.keySource = ka > 1 ? int32_t(std::clamp<int64_t>(ka - 1, 1, 5)) : 0;
            x.playCount = int32_t(std::clamp<int64_t>(s.columnInt(14), 0, INT32_MAX));
            x.lastPlayed = s.columnInt(15);
            x.firstSeen = s.columnInt(16);
        }
        ok = ok && rc == SQLITE_DONE;
    }
    // A table beside the tracks: each row, keyed by path, fills the record it names; rows of
    // paths that have no record are passed over.
    auto readBesideTracks = [&](const char* sql, auto&& fill) {
        Statement s(db, sql);
        bool read = bool(s);
        int rc = SQLITE_DONE;
        std::string scratch;
        while (read && (rc = sqlite3_step(s.s)) == SQLITE_ROW) {
            auto it = index.find(s.columnPath(0, scratch));
            if (it != index.end()) fill(s, t[it->second], scratch);
        }
        return read && rc == SQLITE_DONE;
    };
    if (ok) {
        ok = readBesideTracks("SELECT path,genre,rating,cue_names,tags_ver FROM track_extra",
                              [&](Statement& s, LibraryTrack& x, std::string& scratch) {
            s.textInto(1, x.genre);
            x.rating = int32_t(std::clamp<int64_t>(s.columnInt(2), 0, 5));
            s.textInto(3, scratch);
            splitCueNames(scratch, x);
            x.tagsRead = s.columnInt(4) > 0;
        });
    }
    if (ok && (!readOnly || hasTable(db, "track_audio"))) {
        ok = readBesideTracks("SELECT path,fingerprint,review FROM track_audio",
                              [&](Statement& s, LibraryTrack& x, std::string&) {
            x.fingerprint = uint64_t(s.columnInt(1));
            x.review = uint8_t(s.columnInt(2) & (kReviewGrid | kReviewKey));
            x.printKind = (s.columnInt(2) & kStoredPrintIsCurrent) ? kPrintPayload : kPrintWindows;
        });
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
        std::string scratch;
        for (size_t i = 0; ok && i < lists.size(); ++i) {
            Playlist pl;
            pl.name = lists[i].second;
            items.integer(1, lists[i].first);
            int rc;
            while ((rc = sqlite3_step(items.s)) == SQLITE_ROW) pl.paths.push_back(items.columnPath(0, scratch));
            ok = rc == SQLITE_DONE;
            sqlite3_reset(items.s);
            sqlite3_clear_bindings(items.s);
            p.push_back(std::move(pl));
        }
    }
    int rc = SQLITE_OK;
    if (!ok) {
        rc = failureCode(db);
        bool damaged = isDamage(rc);
        if (!damaged && !isPassing(rc)) {
            exec(db, "ROLLBACK");
            passesQuickCheck(db, damaged);
        }
        if (damaged) rc = SQLITE_CORRUPT;
    }
    exec(db, ok ? "COMMIT" : "ROLLBACK");
    sqlite3_close(db);
    return rc;
}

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

void Library::fillSavedTrack(const LibraryTrack& x, SavedTrack& o) const {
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
    o.fingerprint = x.fingerprint;
    o.review = uint8_t(x.review | (x.fingerprint != 0 && x.printKind == kPrintPayload ? kStoredPrintIsCurrent : 0));
}

void Library::takeSnapshot(Snapshot& snap) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    snap.whole = pending.everything;
    snap.gone.clear();
    if (snap.whole) {
        snap.tracks.resize(tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i) fillSavedTrack(tracks[i], snap.tracks[i]);
    } else {
        // Only the records that changed, and the paths of those that are gone.
        snap.tracks.resize(pending.tracks.size());
        size_t n = 0;
        for (const std::wstring& path : pending.tracks) {
            const auto it = pathIndex.find(path);
            if (it != pathIndex.end() && it->second < tracks.size()) fillSavedTrack(tracks[it->second], snap.tracks[n++]);
            else snap.gone.push_back(path);
        }
        snap.tracks.resize(n);
    }
    snap.hasRoots = snap.whole || pending.roots;
    snap.roots.clear();
    snap.devices.clear();
    if (snap.hasRoots) {
        snap.roots = roots;
        for (const std::wstring& r : roots)
            if (auto it = rootDevices.find(r); it != rootDevices.end() && it->second != 0) snap.devices.push_back(*it);
    }
    snap.hasLists = snap.whole || pending.lists;
    snap.playlists.clear();
    if (snap.hasLists) snap.playlists = playlists;
    snap.listsGeneration = listsGeneration;
    // A set that held a whole library keeps its many buckets when cleared: it goes with the
    // snapshot instead, and the writer frees it.
    if (pending.tracks.bucket_count() > 4096) snap.spent.swap(pending.tracks);
    pending.tracks.clear();
    pending.roots = pending.lists = pending.everything = false;
    snap.seq = ++snapshotSeq;
    dirty.exchange(false);
}

void Library::giveBack(const Snapshot& snap, bool everything) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    if (everything || snap.whole) {
        pending.everything = true;
    } else {
        for (const SavedTrack& t : snap.tracks) pending.tracks.insert(t.path);
        for (const std::wstring& g : snap.gone) pending.tracks.insert(g);
        pending.roots = pending.roots || snap.hasRoots;
        pending.lists = pending.lists || snap.hasLists;
    }
    dirty = true;
}

bool Library::writeDatabase() {
    Snapshot snap;
    takeSnapshot(snap);
    return writeSettled(snap);
}

bool Library::writeSettled(Snapshot& snap) {
    // A snapshot that could not be written gives its changes back, so none is lost: after a
    // failure they wait for the next save; an older snapshot than one already written, or one of
    // changes for a file that needs the whole library, is taken again here at once.
    snap.spent = {};
    for (int attempt = 0;; ++attempt) {
        const WriteOutcome w = writeInOrder(snap);
        if (w == WriteOutcome::Written) return true;
        giveBack(snap, w == WriteOutcome::NeedsWhole);
        if (w == WriteOutcome::Failed || attempt >= 3) return false;
        takeSnapshot(snap);
    }
}

Library::WriteOutcome Library::writeInOrder(const Snapshot& snap) {
    std::string notice;
    bool ok = false;
    {
        std::lock_guard<std::mutex> one(saveMutex);
        // Two saves may race (UI and scan thread): a snapshot older than one already written
        // could put older values over newer ones.
        if (snap.seq < writtenSeq) return WriteOutcome::Older;
        // A file that is there but could not be read is somebody's library: it is not replaced
        // by what this session holds until a load has read it.
        if (loadDeferred) {
            // Said once: the edits wait in memory until the file has been read.
            if (!deferredEditsSaid) notice = kDeferredEditsText;
            deferredEditsSaid = true;
        } else {
            deferredEditsSaid = false;
            takeDailyCopy();
            int rc = SQLITE_OK;
            if (snap.whole) {
                // The whole library is written on a connection of its own.
                dropKeptConnection();
                rc = writeSnapshot(snap, databasePath());
                if (isDamage(rc)) rc = rebuildDatabase(snap, notice);
            } else {
                bool needsWhole = false;
                rc = writeChanges(snap, needsWhole);
                // A new file (or one somebody emptied) and a damaged one take the whole library.
                if (needsWhole || isDamage(rc)) return WriteOutcome::NeedsWhole;
            }
            ok = rc == SQLITE_OK;
            if (ok) {
                writtenSeq = snap.seq;
                failedSaves = 0;
                if (snap.hasLists) {
                    writtenLists = snap.playlists;
                    writtenListsGeneration = snap.listsGeneration;
                }
            } else if (++failedSaves % kSaveFailuresShown == 0 || (failedSaves == 1 && !isBusy(rc))) {
                // A full disk or a folder that cannot be written is said at the first failure; a
                // lock that another program holds for a moment only when it lasts.
                notice = saveFailureText(rc);
            }
        }
    }
    // Told outside saveMutex: the main mutex is never taken while it is held.
    if (!notice.empty()) {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        loadWarning = notice;
    }
    return ok ? WriteOutcome::Written : WriteOutcome::Failed;
}

std::wstring Library::damagedName() const {
    const std::string stamp = formatLocal(currentTime(), "%Y-%m-%d-%H%M%S");
    return joinPath(dataDir(), utf8ToWide("biblioteca-dañada-" + stamp + ".db"));
}

int Library::rebuildDatabase(const Snapshot& snap, std::string& notice) {
    // A damaged page (an index, say) can fail every save while reads still work: the library is
    // written whole into a fresh file, which then takes the database's name.
    const std::wstring dbPath = databasePath();
    const std::wstring fresh = dbPath + L".tmp";
    removeDatabase(fresh);
    const int rc = writeSnapshot(snap, fresh);
    if (rc != SQLITE_OK) {
        removeDatabase(fresh);
        return rc;
    }
    const std::wstring aside = damagedName();
    if (!moveDatabase(dbPath, aside)) {
        removeDatabase(fresh);
        return SQLITE_CANTOPEN;
    }
    if (!moveDatabase(fresh, dbPath)) {
        moveDatabase(aside, dbPath);
        removeDatabase(fresh);
        return SQLITE_CANTOPEN;
    }
    notice = "La biblioteca estaba dañada: se ha guardado entera en un archivo nuevo y la dañada se ha apartado como «" +
             utf8(fileNameOf(aside)) + "».";
    return SQLITE_OK;
}

void Library::saveInBackground() {
    if (!dirty) return;
    // A write still running (waiting for another program's lock, say) takes the next snapshot
    // itself when it is done: the frame never waits.
    if (backgroundSaving) {
        saveAgain = true;
        return;
    }
    if (saveWorker.joinable()) saveWorker.join();
    backgroundSaving = true;
    saveAgain = false;
    takeSnapshot(backgroundSnapshot);
    saveWorker = std::thread([this] {
        for (;;) {
            writeSettled(backgroundSnapshot);
            if (!saveAgain.exchange(false) || !dirty) break;
            takeSnapshot(backgroundSnapshot);
        }
        backgroundSaving = false;
    });
}

void Library::waitForBackgroundSave() {
    if (saveWorker.joinable()) saveWorker.join();
}

namespace {

template <typename Row>
bool hasExtra(const Row& x) { return !x.genre.empty() || x.rating != 0 || !x.cueNames.empty() || x.tagsRead; }
template <typename Row>
bool hasAudio(const Row& x) { return x.fingerprint != 0 || x.review != 0; }

// The statements of one record's rows: the track, its extras (genre, rating, cue names) and its
// audio (fingerprint, review flags); a row with nothing to say is not written. Rows are written by
// column name and an existing row is updated in place, so the columns a later version added keep
// their values.
struct TrackRows {
    Statement track, extra, audio;
    explicit TrackRows(sqlite3* db)
        : track(db, "INSERT INTO tracks(path,title,artist,size,mtime,tag_bpm,bpm,anchor,analyzed,duration,cue,"
                    "hotcues,musical_key,key_analyzed,play_count,last_played,first_seen) "
                    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(path) DO UPDATE SET "
                    "title=excluded.title,artist=excluded.artist,size=excluded.size,mtime=excluded.mtime,"
                    "tag_bpm=excluded.tag_bpm,bpm=excluded.bpm,anchor=excluded.anchor,analyzed=excluded.analyzed,"
                    "duration=excluded.duration,cue=excluded.cue,hotcues=excluded.hotcues,"
                    "musical_key=excluded.musical_key,key_analyzed=excluded.key_analyzed,"
                    "play_count=excluded.play_count,last_played=excluded.last_played,first_seen=excluded.first_seen"),
          extra(db, "INSERT INTO track_extra(path,genre,rating,cue_names,tags_ver) VALUES(?,?,?,?,?) "
                    "ON CONFLICT(path) DO UPDATE SET genre=excluded.genre,rating=excluded.rating,"
                    "cue_names=excluded.cue_names,tags_ver=excluded.tags_ver"),
          audio(db, "INSERT INTO track_audio(path,fingerprint,review) VALUES(?,?,?) "
                    "ON CONFLICT(path) DO UPDATE SET fingerprint=excluded.fingerprint,review=excluded.review") {}
    explicit operator bool() const { return track && extra && audio; }
    template <typename Row>
    bool putTrack(const std::string& path, const Row& x) {
        track.text(1, path);
        track.text(2, x.title);
        track.text(3, x.artist);
        track.integer(4, x.size);
        track.integer(5, x.mtime);
        track.real(6, x.tagBpm);
        track.real(7, x.bpm);
        track.real(8, x.anchor);
        track.integer(9, x.analyzed);
        track.real(10, x.duration);
        track.real(11, x.cue);
        track.text(12, hotCueText(x.hotCues, x.cueMark));
        track.integer(13, x.key);
        track.integer(14, x.keyAnalyzed);
        track.integer(15, x.playCount);
        track.integer(16, x.lastPlayed);
        track.integer(17, x.firstSeen);
        return track.run();
    }
    template <typename Row>
    bool putExtra(const std::string& path, const Row& x) {
        extra.text(1, path);
        extra.text(2, x.genre);
        extra.integer(3, x.rating);
        extra.text(4, x.cueNames);
        extra.integer(5, x.tagsRead ? 1 : 0);
        return extra.run();
    }
    template <typename Row>
    bool putAudio(const std::string& path, const Row& x) {
        audio.text(1, path);
        audio.integer(2, int64_t(x.fingerprint));
        audio.integer(3, x.review);
        return audio.run();
    }
};

// Statements that remove the rows of one path from one table each.
struct PathRemoval {
    Statement track, extra, audio;
    explicit PathRemoval(sqlite3* db)
        : track(db, "DELETE FROM tracks WHERE path=?"), extra(db, "DELETE FROM track_extra WHERE path=?"),
          audio(db, "DELETE FROM track_audio WHERE path=?") {}
    explicit operator bool() const { return track && extra && audio; }
    static bool run(Statement& s, const std::string& path) {
        s.text(1, path);
        return s.run();
    }
};

// Removes the rows of `table` whose path is not among `keep` (rows kept are left as they are).
bool removeOtherPaths(sqlite3* db, const char* table, const std::vector<std::string>& keep) {
    bool ok = exec(db, "CREATE TEMP TABLE IF NOT EXISTS kept_paths(path TEXT PRIMARY KEY); DELETE FROM kept_paths;");
    Statement k(db, "INSERT OR IGNORE INTO kept_paths(path) VALUES(?)");
    ok = ok && k;
    for (size_t i = 0; ok && i < keep.size(); ++i) {
        k.text(1, keep[i]);
        ok = k.run();
    }
    const std::string sql = std::string("DELETE FROM ") + table + " WHERE path NOT IN (SELECT path FROM temp.kept_paths)";
    return ok && exec(db, sql.c_str());
}

bool writeRoots(sqlite3* db, const std::vector<std::wstring>& roots,
                const std::vector<std::pair<std::wstring, uint64_t>>& devices) {
    std::vector<std::string> rootPaths, devicePaths;
    for (const std::wstring& r : roots) rootPaths.push_back(utf8(r));
    for (const auto& d : devices) devicePaths.push_back(utf8(d.first));
    bool ok = removeOtherPaths(db, "folders", rootPaths) && removeOtherPaths(db, "folder_devices", devicePaths);
    Statement s(db, "INSERT INTO folders(path) VALUES(?) ON CONFLICT(path) DO NOTHING");
    Statement d(db, "INSERT INTO folder_devices(path,device) VALUES(?,?) ON CONFLICT(path) DO UPDATE SET "
                    "device=excluded.device");
    ok = ok && s && d;
    for (size_t i = 0; ok && i < roots.size(); ++i) {
        s.text(1, utf8(roots[i]));
        ok = s.run();
    }
    for (size_t i = 0; ok && i < devices.size(); ++i) {
        d.text(1, utf8(devices[i].first));
        d.integer(2, int64_t(devices[i].second));
        ok = d.run();
    }
    return ok;
}

// The list at `position` (row id position + 1) with its entries, written over what was there.
bool writeList(sqlite3* db, size_t position, const Playlist& list) {
    Statement clear(db, "DELETE FROM playlist_items WHERE playlist_id=?");
    Statement pl(db, "INSERT INTO playlists(id,name,pos) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET "
                     "name=excluded.name,pos=excluded.pos");
    Statement it(db, "INSERT INTO playlist_items(playlist_id,pos,path) VALUES(?,?,?)");
    bool ok = clear && pl && it;
    const int64_t id = int64_t(position) + 1;
    if (ok) {
        clear.integer(1, id);
        ok = clear.run();
    }
    if (ok) {
        pl.integer(1, id);
        pl.text(2, list.name);
        pl.integer(3, int64_t(position));
        ok = pl.run();
    }
    for (size_t j = 0; ok && j < list.paths.size(); ++j) {
        it.integer(1, id);
        it.integer(2, int64_t(j));
        it.text(3, utf8(list.paths[j]));
        ok = it.run();
    }
    return ok;
}

// Every list over the row of its position (so a list row keeps the columns a later version
// added), and the rows beyond the last list removed.
bool writeAllLists(sqlite3* db, const std::vector<Playlist>& lists) {
    bool ok = true;
    for (size_t i = 0; ok && i < lists.size(); ++i) ok = writeList(db, i, lists[i]);
    Statement dl(db, "DELETE FROM playlists WHERE id>? OR id<1 OR id IS NULL");
    Statement di(db, "DELETE FROM playlist_items WHERE playlist_id>? OR playlist_id<1 OR playlist_id IS NULL");
    ok = ok && dl && di;
    if (ok) {
        dl.integer(1, int64_t(lists.size()));
        di.integer(1, int64_t(lists.size()));
        ok = dl.run() && di.run();
    }
    return ok;
}

bool sameList(const Playlist& a, const Playlist& b) { return a.name == b.name && a.paths == b.paths; }

// Whether the file holds this program's library (a fresh or emptied file has no version).
bool holdsLibrary(sqlite3* db) { return countRows(db, "SELECT count(*) FROM info WHERE k='version'") > 0; }

} // namespace

sqlite3* Library::keptConnection() {
    const std::wstring path = databasePath();
    platform::PathInfo info;
    const bool there = platform::statPath(utf8(path), info);
    if (keptDb && (!there || info.device != keptDevice || info.inode != keptInode || !refusedDatabaseFile(path).empty()))
        dropKeptConnection();
    if (!keptDb) {
        keptDb = openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs.load());
        if (!keptDb) return nullptr;
        // Known once the file is there; until then the next save opens it again.
        keptDevice = there ? info.device : 0;
        keptInode = there ? info.inode : 0;
        if (!there) {
            sqlite3* db = keptDb;
            keptDb = nullptr;
            return db;
        }
    }
    sqlite3_busy_timeout(keptDb, busyTimeoutMs.load());
    return keptDb;
}

void Library::dropKeptConnection() {
    if (keptDb) sqlite3_close(keptDb);
    keptDb = nullptr;
    keptDevice = keptInode = 0;
}

int Library::writeChanges(const Snapshot& snap, bool& needsWhole) {
    needsWhole = false;
    sqlite3* db = keptConnection();
    if (!db) return SQLITE_CANTOPEN;
    // A connection made for a file not there yet is not kept: it is closed below.
    const bool kept = db == keptDb;
    auto finish = [&](int rc) {
        if (!kept) sqlite3_close(db);
        else if (rc != SQLITE_OK) dropKeptConnection();
        return rc;
    };
    // One transaction, every result checked: a failure rolls back and the caller gives the
    // changes back for the next save. The write lock is taken first, so another program's
    // write in between cannot make the reads below stale.
    bool ok = exec(db, kSchema) && exec(db, "BEGIN IMMEDIATE");
    const bool begun = ok;
    if (ok && !holdsLibrary(db)) {
        needsWhole = true;
        exec(db, "ROLLBACK");
        return finish(SQLITE_OK);
    }
    if (ok && !snap.gone.empty()) {
        PathRemoval gone(db);
        ok = bool(gone);
        for (size_t i = 0; ok && i < snap.gone.size(); ++i) {
            const std::string path = utf8(snap.gone[i]);
            ok = PathRemoval::run(gone.track, path) && PathRemoval::run(gone.extra, path) &&
                 PathRemoval::run(gone.audio, path);
        }
    }
    if (ok && !snap.tracks.empty()) {
        TrackRows rows(db);
        PathRemoval empty(db);
        ok = rows && empty;
        for (size_t i = 0; ok && i < snap.tracks.size(); ++i) {
            const SavedTrack& x = snap.tracks[i];
            const std::string path = utf8(x.path);
            ok = rows.putTrack(path, x);
            ok = ok && (hasExtra(x) ? rows.putExtra(path, x) : PathRemoval::run(empty.extra, path));
            ok = ok && (hasAudio(x) ? rows.putAudio(path, x) : PathRemoval::run(empty.audio, path));
        }
    }
    if (ok && snap.hasRoots) ok = writeRoots(db, snap.roots, snap.devices);
    if (ok && snap.hasLists) {
        // The lists that differ from those last written; all of them when that is not known
        // (the library was loaded again since).
        const bool known = writtenListsGeneration != 0 && writtenListsGeneration == snap.listsGeneration;
        if (!known) {
            ok = writeAllLists(db, snap.playlists);
        } else {
            const std::vector<Playlist>& p = snap.playlists;
            for (size_t i = 0; ok && i < p.size(); ++i)
                if (i >= writtenLists.size() || !sameList(p[i], writtenLists[i])) ok = writeList(db, i, p[i]);
            if (ok && writtenLists.size() > p.size()) {
                Statement dl(db, "DELETE FROM playlists WHERE id>?");
                Statement di(db, "DELETE FROM playlist_items WHERE playlist_id>?");
                ok = dl && di;
                if (ok) {
                    dl.integer(1, int64_t(p.size()));
                    di.integer(1, int64_t(p.size()));
                    ok = dl.run() && di.run();
                }
            }
        }
    }
    ok = ok && exec(db, kWriteVersion);
    ok = ok && exec(db, "COMMIT");
    const int rc = ok ? SQLITE_OK : failureCode(db);
    if (!ok && begun) exec(db, "ROLLBACK");
    return finish(rc);
}

int Library::writeSnapshot(const Snapshot& snap, const std::wstring& file) {
    const std::vector<SavedTrack>& t = snap.tracks;
    sqlite3* db = openDatabase(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs.load());
    if (!db) return SQLITE_CANTOPEN;
    // Every statement runs inside the transaction and every result is checked: a failure rolls
    // back, so a save never leaves the stored library emptier than before; the caller gives the
    // changes back and learns what failed.
    // A page cache that holds a large library's tables while they are written whole.
    exec(db, "PRAGMA cache_size=-65536");
    bool ok = exec(db, kSchema) && exec(db, "BEGIN");
    const bool begun = ok;
    ok = ok && exec(db, "DELETE FROM tracks; DELETE FROM track_extra; DELETE FROM track_audio;");
    ok = ok && writeRoots(db, snap.roots, snap.devices);
    if (ok) {
        TrackRows rows(db);
        ok = bool(rows);
        for (size_t i = 0; ok && i < t.size(); ++i) {
            const SavedTrack& x = t[i];
            const std::string path = utf8(x.path);
            ok = rows.putTrack(path, x);
            if (ok && hasExtra(x)) ok = rows.putExtra(path, x);
            if (ok && hasAudio(x)) ok = rows.putAudio(path, x);
        }
    }
    ok = ok && writeAllLists(db, snap.playlists);
    ok = ok && exec(db, kWriteVersion);
    ok = ok && exec(db, "COMMIT");
    const int rc = ok ? SQLITE_OK : failureCode(db);
    if (!ok && begun) exec(db, "ROLLBACK");
    sqlite3_close(db);
    return rc;
}

void Library::load() {
    const std::wstring dbPath = databasePath();
    if (const std::wstring refused = refusedDatabaseFile(dbPath); !refused.empty()) {
        // A pipe, a device or a folder under the database's name or a log file's: nothing opens
        // it, and the library is neither read nor saved while it is there.
        std::lock_guard<std::recursive_mutex> lk(mutex);
        if (!loadDeferred)
            loadWarning = "«" + platform::displayUtf8(fileNameOf(refused)) +
                          "» no es un archivo normal: la biblioteca no se lee ni se guarda.";
        loadDeferred = true;
        return;
    }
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
    LoadedLibrary loaded;
    int rc = readDatabase(dbPath, loaded);
    // A folder that cannot be written (a read-only disk or permissions): the library is read
    // and shown all the same; saves fail and say so, and write once the folder can be written.
    for (int readOnly = 1; readOnly <= 2 && (rc == SQLITE_CANTOPEN || rc == SQLITE_READONLY || rc == SQLITE_PERM);
         ++readOnly) {
        loaded = LoadedLibrary{};
        rc = readDatabase(dbPath, loaded, readOnly);
    }
    std::lock_guard<std::recursive_mutex> lk(mutex);
    // The edits still pending here (records, lists, roots), laid over a library just read
    // from the file after a deferred load.
    auto keepEditsOver = [this](LoadedLibrary& loaded) {
        std::unordered_set<std::wstring> edited = pending.tracks;
        if (pending.everything)
            for (const LibraryTrack& t : tracks) edited.insert(t.path);
        pending.tracks = edited;
        for (const std::wstring& path : edited) {
            const auto mine = pathIndex.find(path);
            if (mine == pathIndex.end() || mine->second >= tracks.size()) continue;
            const auto there = loaded.index.find(path);
            if (there != loaded.index.end()) {
                loaded.tracks[there->second] = tracks[mine->second];
            } else {
                loaded.index[path] = loaded.tracks.size();
                loaded.tracks.push_back(tracks[mine->second]);
            }
        }
        if (pending.lists || pending.everything) {
            pending.lists = true;
            // A list edited here replaces the file's list of that name; a new one is added.
            for (const Playlist& pl : playlists) {
                auto same = std::find_if(loaded.playlists.begin(), loaded.playlists.end(),
                                         [&](const Playlist& q) { return q.name == pl.name; });
                if (same != loaded.playlists.end()) *same = pl;
                else loaded.playlists.push_back(pl);
            }
        }
        if (pending.roots)
            for (const std::wstring& r : roots)
                if (std::find(loaded.roots.begin(), loaded.roots.end(), r) == loaded.roots.end()) loaded.roots.push_back(r);
    };
    if (rc == SQLITE_OK) {
        // Edits made while the file could not be read are not lost to it: they are laid over
        // what the file holds and stay to be written.
        if (loadDeferred) keepEditsOver(loaded);
        tracks = std::move(loaded.tracks);
        pathIndex = std::move(loaded.index);
        searchIndex.restructured();
        roots = std::move(loaded.roots);
        rootDevices = std::move(loaded.devices);
        playlists = std::move(loaded.playlists);
        // What memory held is replaced by the file: nothing else of it is left to write.
        if (!loadDeferred) pending = PendingChanges{};
        pending.everything = false;
        ++listsGeneration;
        loadDeferred = false;
        if (loaded.version > kSchemaVersion)
            loadWarning = "La biblioteca es de una versión más nueva del programa: se lee y se guarda sin tocar lo "
                          "que esta versión no conoce.";
    } else if (isDamage(rc)) {
        // A damaged database is never saved over: it is moved aside under a dated name (with its
        // log files) for a later rescue, and the library starts empty.
        const std::wstring aside = damagedName();
        const bool moved = moveDatabase(dbPath, aside);
        tracks.clear();
        pathIndex.clear();
        roots.clear();
        rootDevices.clear();
        playlists.clear();
        pending = PendingChanges{};
        pending.everything = true;
        ++listsGeneration;
        loadDeferred = !moved;
        loadWarning = moved ? "No se pudo leer la biblioteca: se ha apartado como «" + utf8(fileNameOf(aside)) +
                                  "» y se empieza con una biblioteca vacía."
                            : "No se pudo leer la biblioteca; se empieza con una biblioteca vacía.";
    } else {
        // Busy, locked, read-only, a full disk, an I/O error: the file is sound as far as anyone
        // knows. It is left as it is, the library in memory stays, and the load is tried again;
        // the user is told once, not at every retry, and told what it was. SQLite names a disk
        // with no room for the shared-memory file an I/O error: the free space tells them apart.
        if (rc == SQLITE_IOERR && platform::freeBytesAt(utf8(dataDir())) == 0) rc = SQLITE_FULL;
        if (!loadDeferred) loadWarning = loadFailureText(rc);
        loadDeferred = true;
        return;
    }
    refreshAfterLoad();
}

bool Library::migrateFromJson() {
    std::string bytes;
    // A library of a hundred thousand songs fits well inside; a longer file is not read.
    if (!platform::readWholeFile(legacyJsonPath(), bytes, nullptr, size_t(64) << 20)) return false;
    nlohmann::json doc = platform::parseJson(bytes);
    if (doc.is_discarded()) return false;
    std::lock_guard<std::recursive_mutex> lk(mutex);
    tracks.clear();
    pathIndex.clear();
    roots.clear();
    rootDevices.clear();
    playlists.clear();
    pending = PendingChanges{};
    pending.everything = true;
    ++listsGeneration;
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
    // A load that found the database busy or unreadable is tried again every few polls, marker
    // or not, until it reads the file.
    if (loadDeferred && ++retryPolls >= kLoadRetryPolls) {
        retryPolls = 0;
        load();
        if (!loadDeferred) return true;
    }
    int64_t size = 0, stamp = 0;
    if (!fileSizeAndTime(joinPath(dataDir(), L"brumokey.sync"), size, stamp)) return false;
    if (syncStamp == 0) {
        syncStamp = stamp;
        return false;
    }
    if (stamp == syncStamp) return false;
    syncStamp = stamp;
    retryPolls = 0;
    load();
    return !loadDeferred;
}

} // namespace zol
