// Records of the music library: one known audio file (LibraryTrack), its analysis slice
// (TrackAnalysis, the copy the decks and workers carry), playlists, browse requests and the
// statistics record. Plain values; a record that lives in the Library is touched only with the
// library's main mutex held.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

struct M3uExtras;

constexpr int kHotCueCount = 8;
// The grid and key a user sets by hand, which the library never replaces.
constexpr int32_t kUserGridVersion = 3; // analysisVersion
constexpr int32_t kUserKeySource = 5;   // keySource
constexpr uint8_t kReviewGrid = 1;
constexpr uint8_t kReviewKey = 2;
// Stored beside the review bits, never among them in a record: the row's fingerprint is of the
// current kind (a row without it, as older versions wrote them, holds the older kind).
constexpr uint8_t kStoredPrintIsCurrent = 0x80;

struct LibraryTrack {
    std::wstring path;
    std::string title;
    std::string artist;
    std::string fileName;
    std::string searchText;
    int64_t size = 0;
    int64_t mtime = 0; // FILETIME units (100 ns since 1601-01-01 UTC)
    double tagBpm = 0.0;
    double bpm = 0.0;
    double anchor = 0.0;
    bool analyzed = false;
    double duration = 0.0;
    double cue = 0.0;
    std::array<double, kHotCueCount> hotCues{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    int32_t key = -1;
    bool keyAnalyzed = false;
    int32_t analysisVersion = 0;
    int32_t keySource = 0;
    uint8_t cueMark = 0;
    std::array<std::string, kHotCueCount> cueNames;
    bool missing = false;
    std::string genre;
    int32_t rating = 0;
    bool tagsRead = false;
    int32_t playCount = 0;
    int64_t lastPlayed = 0;
    int64_t firstSeen = 0;
    // Of the audio bytes (library/audio_fingerprint.h); 0 until the file was read for it.
    uint64_t fingerprint = 0;
    // The kind of `fingerprint` (kPrint* of library/audio_fingerprint.h): a library written
    // before the current kind holds prints of the older one until its files are read again.
    uint8_t printKind = 2;
    // What the user set by hand and should look at again: the file was rewritten with other
    // audio, and the hand-set grid or key was kept all the same (kReview* bits).
    uint8_t review = 0;
    // The stamp of the last folder scan that met this file (not stored).
    uint32_t scanMark = 0;

    // Folds artist, title, file name and genre into searchText again.
    void refreshSearchText();
    // Takes the data of a playlist's extension line (nothing unless it is valid).
    void applyM3uExtras(const M3uExtras& extras);
    bool hasHotCue() const;
};

struct TrackAnalysis {
    double bpm = 0.0;
    double anchor = 0.0;
    bool analyzed = false;
    double duration = 0.0;
    double cue = 0.0;
    std::array<double, kHotCueCount> hotCues{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    int32_t key = -1;
    bool keyAnalyzed = false;
    int32_t analysisVersion = 0;
    int32_t keySource = 0;
    uint8_t cueMark = 0;
    std::array<std::string, kHotCueCount> cueNames;
};

struct Playlist {
    std::string name;
    std::vector<std::wstring> paths;
};

struct BrowseRequest {
    std::wstring folder;
    bool recursive = false;
};

struct PlayedEntry {
    std::wstring path;
    int32_t playCount = 0;
};

struct LibraryStats {
    uint64_t trackCount = 0;
    uint64_t withBpm = 0;
    uint64_t withKey = 0;
    uint64_t missingCount = 0;
    uint64_t playedCount = 0;
    double totalSeconds = 0.0;
    std::array<int32_t, 13> bpmHistogram{};
    std::array<int32_t, 24> keyHistogram{};
    std::vector<PlayedEntry> mostPlayed;
};

// The search form of a record: folded "artist title fileName genre" (blanks always present).
std::string trackSearchText(const std::string& artist, const std::string& title,
                            const std::string& fileName, const std::string& genre);

TrackAnalysis analysisOf(const LibraryTrack& t);
void applyAnalysis(LibraryTrack& t, const TrackAnalysis& a);

} // namespace zol
