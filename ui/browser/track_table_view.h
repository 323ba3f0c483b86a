// What the track table keeps from one frame to the next besides the App's rows and selection:
// the picker a menu asked for, what the header drew last (the tests read it) and the track menu
// the rows opened. Owned by the App (App::trackTableView); UI thread only.
#pragma once

#include "ui/browser/track_header.h"
#include "ui/browser/track_tag_search.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <imgui.h>

namespace zol {

struct TrackTableView {
    ImGuiID lastCurrentItem = 0;       // item id of the row that last became current
    int32_t picker = kTablePickNone;   // picker to run once the table has released the library
    std::wstring pickerTrack;          // the track "Asignar imagen…" is for
    TrackHeaderLayout headerShown;
    std::string titleShown;            // title as drawn (cut to its room)
    std::string subtitleShown;         // subtitle before cutting
    bool renameShown = false;
    size_t missingBarCount = 0;        // missing records, counted when the library last changed
    int64_t missingRevision = -1;      // library revision missingBarCount was counted at
    double rowsSeconds = 0.0;          // duration of the rows with a record, summed by the last build
    TrackTagSearch tagSearch;          // the user tags as the search reads them
    float topShown = 0.0f;             // screen y where the table began
    ImGuiID menuId = 0;                // the open track menu's popup; 0 none
    std::wstring menuRowPath;          // the row it was opened on
};

}  // namespace zol
