// VirtualDJ's tempo and first beat for a file while it loads: every song of every database found
// on the machine, kept in memory sorted by path key and checked against the disk at most once
// every 30 s, at a look-up. Used only on the track loader's thread (one load at a time), so it
// has no lock; the UI thread only creates it and hands it to the loader's hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vdj/vdj_discovery.h"
#include "vdj/vdj_reader.h"

namespace zol {

struct VdjDatabaseStamp {
    std::wstring xmlPath;
    uint64_t stamp = 0;  // last write (ns) xor twice the low 32 bits of the size; 0 unreadable
    bool operator==(const VdjDatabaseStamp&) const = default;
};

struct VdjIndexEntry {
    std::wstring key;  // pathKey of the song's path
    size_t song = 0;   // position in VdjLookup::songs
};

// Milliseconds of a monotonic clock; tests give their own.
using VdjClock = std::function<uint64_t()>;
using VdjDatabaseFinder = std::function<std::vector<VdjDatabase>()>;

// A song gives a grid only with 30 < bpm < 300 and a first beat.
bool vdjGridUsable(const VdjSong& song);

// The change stamp of one file (0 when it cannot be asked).
uint64_t vdjFileStamp(const std::wstring& path);

struct VdjLookup {
    std::vector<VdjDatabaseStamp> databases;
    std::vector<VdjSong> songs;
    std::vector<VdjIndexEntry> index;
    uint64_t lastCheck = 0;
    bool loaded = false;
    VdjClock clock;           // empty: std::chrono::steady_clock
    VdjDatabaseFinder finder; // empty: findVdjDatabases()

    // Brings the cache up to date: nothing within 29 999 ms of the last check, nothing reparsed
    // when every database keeps its path and stamp.
    void refresh();
    // The first usable record of the path (compared by path key) into song; false otherwise,
    // song untouched. Refreshes first.
    bool lookup(const std::wstring& path, VdjSong& song);
};

}  // namespace zol
