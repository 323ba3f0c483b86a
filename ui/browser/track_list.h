// The rows of the browser's track table: the TrackRow record and the pure parts of the list
// model (the name of the day's history list, the tempo distance of a suggestion, the mix of the
// node key). App::buildTrackList, App::matchesSearch and App::buildSuggestions are declared in
// app/app.h and defined in track_list.cpp. Rows hold library record indices that are valid only
// while the library's mutex is held: callers that read records through trackRows take the lock
// before calling buildTrackList and keep it while they use the rows. UI thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "library/library_types.h"

namespace zol {

// A row of a library record holds its index only, so a list of a hundred thousand rows is built
// without copying a path: its path is the record's (rowPath). A row without record keeps its own.
struct TrackRow {
    int32_t track = -1;    // index of the record in Library::tracks; -1 without one
    int32_t listPos = -1;  // position of the entry in the shown playlist; -1 for other sources
    std::wstring path;     // the file of a row without record; empty while `track` names one
    std::string label;     // title of a row without record (file name, stem title); else empty
};

// The full path of a row's file: its record's path, else the row's own.
inline const std::wstring& rowPath(const TrackRow& row, const std::vector<LibraryTrack>& tracks) {
    if (row.track >= 0 && size_t(row.track) < tracks.size()) return tracks[size_t(row.track)].path;
    return row.path;
}

// Suggestions listed at most.
inline constexpr size_t kMaxSuggestions = 200;
// Score added to a suggestion already played today.
inline constexpr double kPlayedTodayPenalty = 4.0;

// "Historial %d-%m-%Y" of the given time in local time, and of now.
std::string historyListName(std::time_t when);
std::string todayHistoryName();

// Tempo distance in percent of a record's tempo from the reference tempo, half and double tempo
// counting as near (one halving or doubling step). reference > 0 and bpm > 0.
double suggestionTempoDistance(double bpm, double reference);

// One step of the node key's mix.
inline uint64_t mixNodeKey(uint64_t key, uint64_t value) { return key * 0x100000001B3ull + value + 0x9E3779B9ull; }

}  // namespace zol
