// Orders of the track list: the column comparator with the sort key of every column id, the
// stable column sort, the file-name order of a folder, the remix text of a title and the
// case-insensitive comparisons that fold only the ASCII letters. The sorts read library records
// by index: call them with the library's mutex held. UI thread (the pure helpers: any thread).
#pragma once

#include "ui/browser/track_list.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zol {

struct LibraryTrack;

// Column ids of the track table.
enum TrackColumn : int32_t {
    kColumnIndex = 0,   // "#": source order
    kColumnTitle = 1,
    kColumnArtist = 2,
    kColumnRemix = 3,
    kColumnBpm = 4,
    kColumnKey = 5,
    kColumnDuration = 6,
    kColumnPlays = 7,
    kColumnAdded = 8,
    kColumnFile = 9,
    kColumnMenu = 10,   // the table's menu column: never sorted
    kColumnStyle = 11,
    kColumnRating = 12,
};

// Key of the key column for a row without a key or without a record: after every wheel code.
inline constexpr int32_t kNoKeySortCode = 99;

// Byte (or code unit) comparison after lowering A..Z only; a prefix comes first. <0, 0, >0.
int compareAsciiNoCase(std::string_view a, std::string_view b);
int compareAsciiNoCase(std::wstring_view a, std::wstring_view b);

// The remix part of a title: the text inside the last bracket pair that closes the title.
std::string remixText(const std::string& title);

// Comparator of two rows for one column id and direction; folds texts on every comparison.
struct TrackRowOrder {
    int32_t column = -1;
    bool ascending = true;
    const std::vector<LibraryTrack>* tracks = nullptr;

    // Three-way comparison of the column's keys, direction not applied.
    int compare(const TrackRow& a, const TrackRow& b) const;
    bool operator()(const TrackRow& a, const TrackRow& b) const;
};

// Stable sort of the rows by the order's column and direction. Each row's key is computed (and
// folded) once, which gives the same order as sorting with the comparator itself.
void sortTrackRows(std::vector<TrackRow>& rows, const TrackRowOrder& order);

// The rows of a folder listed without its sub-folders, by the records' file names (unstable).
void sortByFileName(std::vector<TrackRow>& rows, const std::vector<LibraryTrack>& tracks);

}  // namespace zol
