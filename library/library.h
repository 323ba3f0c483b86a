// The in-memory music library: every known audio file, the root folders and the playlists,
// with the workers that fill it (folder scan, folder browsing, background analysis, tag check)
// and its database. One Library lives in the App. The UI thread and the library's workers share
// it: records, roots and playlists only under `mutex` (recursive); the atomics are read by the
// UI each frame without a lock. Lock order: analysisMutex before mutex; browseMutex alone.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "library/library_search_index.h"
#include "library/library_types.h"

struct sqlite3;

namespace zol {

class ListsBeside;

bool fileSizeAndTime(const std::wstring& path, int64_t& size, int64_t& mtime);

// Whether a root folder's files can be looked at now: the folder is there, it is not an empty
// folder while records lie under it (what an unmounted drive leaves behind), and, when the file
// system its records were made on is known (`device`, 0 when not), it is that one or one where
// a record's file is found with its sound (the same drive given another number).
bool rootReachable(const std::wstring& root, const std::vector<LibraryTrack>& tracks, uint64_t device = 0);

// The print of the audio of `file`'s path of the kind `kind`: the record's own when it is of that
// kind, else read from the file; 0 when it cannot be known.
uint64_t printOfKind(const LibraryTrack& file, uint8_t kind);

// What one reconciliation did: records that went to their file under a new path, records
// dropped, and vanished records that matched no file and were kept (purging off).
struct ReconcileCounts {
    int32_t relocated = 0;
    int32_t removed = 0;
    int32_t unmatched = 0;
    std::vector<std::wstring> unmatchedPaths; // the unmatched records, for the question that names them
    bool unreadable = false; // records were held because a folder cannot be read now
};

class Library {
public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // --- records and store
    // Every change is marked so the next save writes it: markChanged(path) for one record (its
    // row is written, or removed when the record is gone), markListsChanged for playlists,
    // markRootsChanged for the root folders. markChanged() alone says "anything may have
    // changed": the next save writes the whole library. All bump `revision`; under `mutex` or
    // not (they take it).
    bool markChanged();
    void markChanged(const std::wstring& path);
    void markListsChanged();
    void markRootsChanged();
    LibraryTrack* find(const std::wstring& path);
    bool getAnalysis(const std::wstring& path, TrackAnalysis& out);
    void setAnalysis(const std::wstring& path, const TrackAnalysis& a);
    void setRating(const std::wstring& path, int32_t stars);
    void setCueName(const std::wstring& path, int32_t slot, const std::string& name);
    void markPlayed(const std::wstring& path);
    int32_t findPlaylist(const std::string& name);
    int32_t createPlaylist(const std::string& name);
    void deletePlaylist(int32_t position);
    void addToPlaylist(int32_t position, const std::vector<std::wstring>& paths);
    // Forgets a file the program itself deleted: its record and its entries in every playlist.
    // Marks the library changed and returns true when there was either.
    bool forgetFile(const std::wstring& path);
    std::vector<size_t> search(const std::string& query, int32_t playlist);
    // How often the search index was built from scratch (it otherwise follows edits record by
    // record); under `mutex`.
    size_t searchIndexBuilds() const { return searchIndex.wholeBuilds; }
    std::vector<size_t> tracksInFolder(const std::wstring& folder, bool recursive);
    void clearAnalysisQueue();

    // --- adding and reconciling
    LibraryTrack makeTrack(const std::wstring& path);
    // The same, with the lists beside files read once for a whole scan or add.
    LibraryTrack makeTrack(const std::wstring& path, ListsBeside& lists);
    // With `progress`, counts the paths looked at there and gives up when the library stops.
    std::vector<std::wstring> addFiles(const std::vector<std::wstring>& paths, std::atomic<int32_t>* progress = nullptr);
    // Caller holds mutex; the record is noted for the next save but neither `dirty` nor
    // `revision` change.
    void upsertTrack(LibraryTrack&& incoming);
    int32_t reconcile(bool purge);
    // reconcile, except that with purge, records under the given folders are kept (their drive
    // may only be unplugged).
    int32_t reconcileKeeping(bool purge, const std::vector<std::wstring>& keepUnder, ReconcileCounts* counts = nullptr);
    // The roots whose files cannot be looked at now (see rootReachable).
    std::vector<std::wstring> awayRoots();
    // Drops the records of `paths` (and their list entries) that are still missing for sure:
    // no file at the path, its place readable and not held. The records the user was shown and
    // said "Sí" to, nothing else. Returns how many went.
    int32_t removeMissing(const std::vector<std::wstring>& paths);
    void refreshAfterLoad();
    void removeFolder(size_t rootPosition);

    // --- M3U playlists
    bool exportM3u(int32_t playlist, const std::wstring& target);
    // -1 when the file cannot be opened or is no list (not text, or neither the "#EXTM3U" header
    // nor a line naming an audio file or a stream); then nothing changes.
    int32_t importM3u(const std::wstring& listPath);
    // The same import on a thread of its own, for the interface: the list's records are built
    // there (m3uImportDone of m3uImportTotal so far) and the list appears in one step at the
    // end. False, and nothing started, while another import runs.
    bool startM3uImport(const std::wstring& listPath);
    // True once per finished import, with what importM3u would have returned.
    bool takeM3uImport(int32_t& position);
    std::atomic<bool> m3uImporting{false};
    std::atomic<int32_t> m3uImportDone{0};
    std::atomic<int32_t> m3uImportTotal{0};
    // Stream addresses the last import left out (under `mutex`).
    int32_t m3uStreamsLeftOut = 0;

    // --- database
    static std::wstring databasePath();
    static std::wstring legacyJsonPath();
    // Writes what changed since the last save (the whole library into a new or rebuilt file) in
    // one transaction, on the calling thread, which may wait for another program's lock: never
    // on the interface thread, except for the last save at exit.
    void save();
    // The save of the interface thread: takes the snapshot of what changed here and writes it
    // on a thread of its own, so the frame never waits for the disk or another program's lock.
    // While a write runs, the worker takes the next snapshot itself once it is done.
    void saveInBackground();
    // Until no background write runs (never with `mutex` held).
    void waitForBackgroundSave();
    // How long a write waits for another program's lock before it fails (and is tried again).
    std::atomic<int> busyTimeoutMs{2000};
    void load();
    bool migrateFromJson();
    bool pollSyncFile();

    // --- scanning and browsing
    void rescanFolders();
    void scanMusicFolders(bool purge);
    // Adds a root folder by its real path (links followed) and rescans. A folder that resolves
    // to a root under another name, or through a link to a folder inside one, is refused: the
    // Spanish reason is returned (empty when it was added).
    std::string addFolder(const std::wstring& folder);
    void requestBrowse(const std::wstring& folder, bool recursive);

    // --- background analysis and tag check
    void queueAnalysis(double minBpm, double maxBpm);
    void checkTagKeys(bool includeDetected);

    // --- statistics
    LibraryStats stats();

    std::recursive_mutex mutex;
    std::vector<LibraryTrack> tracks;
    std::unordered_map<std::wstring, size_t> pathIndex;
    std::vector<std::wstring> roots;
    // The file system (device id) each root's records were made on, once a scan has walked it.
    std::unordered_map<std::wstring, uint64_t> rootDevices;
    std::vector<Playlist> playlists;
    std::atomic<bool> dirty{false};
    std::atomic<int64_t> revision{1};
    std::thread scanWorker;
    std::atomic<bool> scanning{false};
    bool rescanWanted = false; // under `mutex`: roots changed while a scan ran
    std::atomic<bool> stopping{false};
    std::atomic<int32_t> scanCount{0};
    // Folder scans run to their end (the reconcile and save included), and what the last one's
    // reconcile did (under `mutex`).
    std::atomic<int32_t> scansFinished{0};
    ReconcileCounts lastScanCounts;
    std::thread browseWorker;
    std::mutex browseMutex;
    std::condition_variable browseCv;
    std::deque<BrowseRequest> browseQueue;
    std::atomic<int32_t> browsePending{0};
    std::atomic<bool> useTagKeys{true};
    std::thread tagCheckWorker;
    std::atomic<int32_t> tagCheckRemaining{0};
    std::thread analysisWorker;
    std::mutex analysisMutex;
    std::condition_variable analysisCv;
    std::deque<std::wstring> analysisQueue;
    std::atomic<int32_t> analysisPending{0};
    std::atomic<uint8_t> analysisCancel{0}; // polled by the decoder and the detections
    std::atomic<bool> analysisBusy{false};  // the worker holds a track (decoding or detecting)
    double minBpm = 70.0;
    double maxBpm = 180.0;

    // Set by load when the database could not be read (moved aside, or busy and left alone) and
    // by a save that rebuilt a damaged file or keeps failing; the UI shows it once and clears it
    // (take it under `mutex`).
    std::string loadWarning;
    // The database is there but the last load could not read it (busy, read-only, full disk):
    // saves leave it alone and pollSyncFile tries the load again.
    std::atomic<bool> loadDeferred{false};
    // Clock of the daily copies and of the name a damaged database is moved to; the system
    // clock when empty (tests set a date here).
    std::function<std::time_t()> clock;
    // Last time stamp seen on the live-sync marker file; 0 before the first look.
    int64_t syncStamp = 0;

private:
    void rebuildPathIndex();
    LibrarySearchIndex searchIndex; // under `mutex`
    // What a save writes of one record (no derived texts), so the snapshot copies little.
    struct SavedTrack {
        std::wstring path;
        std::string title, artist, genre, cueNames; // cue names already joined
        int64_t size = 0, mtime = 0, lastPlayed = 0, firstSeen = 0;
        double tagBpm = 0, bpm = 0, anchor = 0, duration = 0, cue = 0;
        std::array<double, kHotCueCount> hotCues{};
        int32_t analyzed = 0, key = -1, keyAnalyzed = 0, playCount = 0, rating = 0;
        uint8_t cueMark = 0;
        bool tagsRead = false;
        uint64_t fingerprint = 0;
        uint8_t review = 0;
    };
    // What was changed since the last snapshot (under mutex).
    struct PendingChanges {
        std::unordered_set<std::wstring> tracks; // rows to write, or to remove when no record is left
        bool roots = false;
        bool lists = false;
        bool everything = false;
    };
    PendingChanges pending;
    // Changes a load brings in from the file: the playlists the writer last wrote are not those.
    uint64_t listsGeneration = 1; // under mutex
    struct Snapshot {
        uint64_t seq = 0; // order of snapshots: an older one is never written over a newer one
        bool whole = false; // everything below is the whole library (the file is rewritten)
        bool hasRoots = false;
        std::vector<std::wstring> roots;
        std::vector<std::pair<std::wstring, uint64_t>> devices;
        bool hasLists = false;
        uint64_t listsGeneration = 0;
        std::vector<Playlist> playlists;
        std::vector<SavedTrack> tracks;
        std::vector<std::wstring> gone; // paths whose records are no more
        // The change set of a whole snapshot, freed by whoever writes it (not the frame).
        std::unordered_set<std::wstring> spent;
    };
    enum class WriteOutcome { Written, Failed, Older, NeedsWhole };
    // Fills `into` with what changed (reusing its buffers) and clears dirty, under mutex.
    void takeSnapshot(Snapshot& into);
    void fillSavedTrack(const LibraryTrack& x, SavedTrack& o) const;
    // Marks again what a snapshot that was not written held, so the next save writes it.
    void giveBack(const Snapshot& snap, bool everything);
    int writeSnapshot(const Snapshot& snap, const std::wstring& file); // whole; SQLite result code
    int writeChanges(const Snapshot& snap, bool& needsWhole);          // under saveMutex
    // The connection the saves of changes keep from one to the next, so a save pays no open
    // and no closing checkpoint; opened again when the file under the database's name is
    // another one or a write failed. Under saveMutex.
    sqlite3* keptConnection();
    void dropKeptConnection();
    sqlite3* keptDb = nullptr;
    uint64_t keptDevice = 0, keptInode = 0;
    int rebuildDatabase(const Snapshot& snap, std::string& notice);     // under saveMutex
    std::wstring damagedName() const;
    bool writeDatabase(); // snapshot, then daily copy and write
    // Writes `snap` and what its failure asks for (a newer snapshot, the whole library); never
    // with saveMutex held.
    bool writeSettled(Snapshot& snap);
    WriteOutcome writeInOrder(const Snapshot& snap); // takes saveMutex
    void takeDailyCopy();
    std::time_t currentTime() const;
    // One database write at a time. Never held while taking `mutex`: snapshots are taken first.
    std::mutex saveMutex;
    uint64_t snapshotSeq = 0; // under mutex
    uint64_t writtenSeq = 0;  // under saveMutex
    int failedSaves = 0;      // in a row, under saveMutex
    bool deferredEditsSaid = false; // under saveMutex: edits waiting for a deferred load were told
    // The playlists as the file holds them since the last write (under saveMutex), for the
    // load generation `writtenListsGeneration` (0: not known, all are written).
    std::vector<Playlist> writtenLists;
    uint64_t writtenListsGeneration = 0;
    int retryPolls = 0;       // sync polls since a deferred load was last tried (UI thread)
    std::thread saveWorker;
    Snapshot backgroundSnapshot; // owned by the save worker while backgroundSaving is set
    std::atomic<bool> backgroundSaving{false};
    std::atomic<bool> saveAgain{false}; // asked while the worker wrote: it snapshots once more
    void startScan(std::vector<std::wstring> list, bool purge, std::vector<std::wstring> unreachable = {});
    void scanThread(std::vector<std::wstring> list, bool purge, std::vector<std::wstring> unreachable);
    void scanFolders(std::vector<std::wstring> list, bool purge, std::vector<std::wstring> unreachable);
    uint32_t scanStamp = 0; // under mutex: marks the records the running scan has seen
    // What a scan saw, for its closing reconcile: the roots it walked and the stamp of the
    // records it met there.
    struct ScanScope {
        std::vector<std::wstring> walked;
        uint32_t stamp = 0;
    };
    int32_t reconcileWith(bool purge, const std::vector<std::wstring>& keepUnder, ReconcileCounts* counts,
                          const ScanScope* scope);
    void flushScanBatch(std::vector<LibraryTrack>& batch);
    // A record whose path came to hold other audio (`fresh`, as read), kept as it was (`old`)
    // until a reconcile looks for the file its sound went to (under `mutex`).
    struct Displaced {
        LibraryTrack old;
        LibraryTrack fresh;
    };
    std::vector<Displaced> displaced;
    // Hands each displaced record's data to the file its sound is found in now, leaving its old
    // path with the new file's own data; the paths that gave their data away are noted in
    // `moved` (old path to new). Under `mutex`.
    void settleDisplaced(std::unordered_map<std::wstring, std::wstring>& moved);
    // The same, the lists following at once (after files added or browsed outside a scan).
    void settleDisplacedNow();
    // The playlists follow records that went to new paths (`moved`); with `purge`, entries of
    // files that are gone go.
    void followMovedInLists(const std::unordered_map<std::wstring, std::wstring>& moved, bool purge,
                            const std::function<bool(const std::wstring&)>& held);
    // Keeps the fingerprint taken of an unchanged file's audio in its record.
    void storeFingerprint(const std::wstring& path, int64_t size, int64_t mtime, uint64_t print);
    void browseThread();
    std::thread m3uWorker;
    std::atomic<bool> m3uFinished{false};
    int32_t m3uResult = -1; // written by the worker before m3uFinished is set
    void analysisThread();
    void tagCheckThread(std::vector<std::wstring> paths);
};

} // namespace zol
