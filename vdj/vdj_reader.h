// Reader of VirtualDJ's "database.xml": the path, title, author, key, tempo, first beat and hot
// cues of every song, found by a forward byte scan for the few elements it needs (no document
// tree), with a small attribute parser of its own. Malformed text is passed over, never an error.
// Keeps no state: any thread may call it, several at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drives.h"

namespace zol {

struct VdjCue {
    int32_t number = 0;     // VirtualDJ's hot cue number, 1..8
    double position = 0.0;  // seconds, never negative
};

struct VdjSong {
    std::wstring path;  // as VirtualDJ names it, "\"-separated ("/" only at file-system calls)
    std::string title;
    std::string author;
    int32_t key = -1;
    double bpm = 0.0;
    double firstBeat = -1.0;
    double length = 0.0;  // seconds, from the song's Infos; 0 when unknown
    std::vector<VdjCue> cues;
    std::vector<std::string> cueNames;  // one per cue; empty when it has no name of its own
};

struct VdjXmlTag {
    std::vector<std::pair<std::string, std::string>> attrs;  // values decoded, repeats kept
    // The value of the first attribute of that exact name.
    std::optional<std::string_view> attr(std::string_view name) const;
};

// Largest database read: 512 MiB (exactly that is accepted).
constexpr uint64_t kVdjMaxDatabaseBytes = 536870912ull;

// Reads the file into songs (emptied first). True when at least one song was read; on failure
// false with the message in error and no songs; when cancel is set, false with error unchanged
// and the songs read before it was seen.
bool parseVdjDatabase(const std::wstring& xmlPath, std::vector<VdjSong>& songs, std::string& error,
                      const std::atomic<bool>* cancel);

// The same on bytes already in memory, with the drive prefix that completes relative paths
// given (see vdjDrivePrefix; nullopt: relative paths stay as they are).
bool parseVdjBytes(std::string_view bytes, const std::optional<std::wstring>& drivePrefix,
                   std::vector<VdjSong>& songs, std::string& error, const std::atomic<bool>* cancel);

// A "\"-separated path with "." and ".." resolved and repeated separators collapsed, keeping its
// root (drive "X:", network "\\server", a leading "\" or none); nullopt when a ".." would climb
// above that root, or when the path is empty.
std::optional<std::wstring> vdjNormalPath(const std::wstring& path);

// A FilePath as the song's path (see the reader): "\"-separated, completed with the drive prefix
// when it has no drive of its own, lexically normal; nullopt when it leaves its root.
std::optional<std::wstring> vdjSongPath(std::string_view filePath, const std::optional<std::wstring>& drivePrefix);

// The drive prefix of a database or list file: its drive letter, else the mount point holding it.
std::optional<std::wstring> vdjPrefixOf(const std::wstring& file);

// Whether a list or database entry names something other than a file ("netsearch://…").
bool vdjIsNonFileEntry(std::string_view text);

// The first downbeat at or after 0 of a grid that has a downbeat at `phase` seconds, with `bpm`
// beats per minute and bars of four beats; -1 when the phase cannot be used (not finite, negative, past a known song length).
double vdjFirstBeatFromPhase(double phase, double bpm, double length);

// Attributes of a start tag between its name and its ">" (excluded) into tag (emptied first).
void parseVdjTag(const char* begin, const char* end, VdjXmlTag& tag);

// What stands for the Windows drive letter of a database: the mount point holding it, in "\"
// form, empty for the root file system.
std::wstring vdjDrivePrefix(const std::wstring& xmlPath, const std::vector<DriveInfo>& drives);

}  // namespace zol
