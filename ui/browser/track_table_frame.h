// Values of one frame of the track table, kept from its set-up to the end of App::drawTrackTable:
// the row height, the shown list, what the decks play and the actions the rows recorded for
// after the table is closed. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace zol {

struct TrackTableFrame {
    float u = 1.0f;
    float rowH = 36.0f;
    int32_t density = 0;
    int32_t listIndex = -1;
    bool storedOrder = false;  // a playlist shown in its stored order, unsearched and unfiltered
    std::unordered_set<std::wstring> playedToday;
    bool reference[2] = {false, false};
    int32_t refKey[2] = {-1, -1};
    double refBpm[2] = {0.0, 0.0};
    bool playing[2] = {false, false};
    int loadRow = -1;
    // A drop recorded on a row: an insert of paths or a move of entries to a position.
    bool dropRecorded = false;
    bool dropIsMove = false;
    int32_t dropPos = 0;
    std::vector<std::wstring> dropPaths;
    std::vector<int32_t> dropMoved;
};

// Row height in u of a density (0 comfortable, 1 compact, 2 and above very compact).
float rowHeightUnits(int32_t density);

}  // namespace zol
