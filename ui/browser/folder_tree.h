// The browser's folder tree: the pure rules behind its rows (the day lists' order, the drive
// icons, the history-list test) and the records of the
// rows a frame drew, which tests ask for. The App's drawing and menus are declared in
// app/app.h and defined in folder_tree.cpp, folder_nodes.cpp, tree_menus.cpp and
// list_name_dialog.cpp. UI thread only; the helpers here are pure.
#pragma once

#include "library/library_types.h"
#include "platform/drives.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

// The day lists of the history are named "Historial " followed by the date "%d-%m-%Y".
inline constexpr const char* kHistoryPrefix = "Historial ";
inline constexpr size_t kHistoryPrefixLength = 10;

// Key prefixes of treeOpen: a favourite folder at the top level, and every other folder row.
inline constexpr const char* kFavouriteKeyPrefix = "fv:";
inline constexpr const char* kFolderKeyPrefix = "fs:";

// A picker the tree asked for, run once the tree has released the library.
enum TreePicker : int32_t { kTreePickNone = 0, kTreePickFolder = 1, kTreePickFiles = 2 };

// At least 10 bytes and beginning with "Historial ".
bool isHistoryListName(const std::string& name);

// year x 10000 + month x 100 + day of the date after the prefix; 0 when the rest does not read
// as three numbers separated by '-'.
int32_t historyDateKey(const std::string& listName);

// Indices of the day lists, newest date first; lists of one date by index, highest first.
std::vector<int32_t> dayListOrder(const std::vector<Playlist>& playlists);

// Icon id of a drive row: removable 41, network 34, CD/DVD 31, a local disk 12.
int32_t driveIconId(DriveKind kind);

// One row as the tree drew it (for tests: where to click and what it showed).
struct TreeRowRecord {
    std::string id;      // the row id text ("lista", "fs:/music"...)
    std::string label;
    std::string count;   // empty when the row shows none
    int32_t depth = 0;
    float top = 0.0f;    // screen y of the row's top edge
    bool selected = false;
    bool expandable = false;
    bool open = false;
};

// What the folder tree keeps from one frame to the next besides the App's tree members: the row
// just drawn, the picker asked for, the filter's matches, and the footer's cached recordings
// folder and pending count. Owned by the App (App::folderTreeView); UI thread only.
struct FolderTreeView {
    std::vector<TreeRowRecord>* rowLog = nullptr;  // tests: receives every row drawn
    bool rowShown = false;             // the row just drawn is in sight and has its items
    int32_t picker = kTreePickNone;    // picker to run once the tree has released the library
    int32_t matchCount = 0;            // rows the filter found this frame
    std::string filterFolded;          // the filter as drawFolderMatches compares it
    std::string recordingsSetting;     // recFolder the cached recordings folder was made from
    std::wstring recordingsFolder;
    bool recordingsKnown = false;
    int64_t pendingRevision = -1;      // library revision of the pending-track count
    size_t pendingCount = 0;
    bool nameDialogFocus = false;      // the list-name dialog's input takes the focus on its first frame
};

}  // namespace zol
