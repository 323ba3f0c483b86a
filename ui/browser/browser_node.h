// The browser's current place: the selected node (collection, folder, playlist, suggestions,
// separated song or smart list), the code table under which it is kept in the settings and the
// tree keys that the --browse option opens. The App's operations on it (selectNode,
// saveBrowserState, restoreBrowserState, browseFolder) are declared in app/app.h and defined in
// browser_node.cpp. UI thread only; the helpers here are pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

enum BrowserNodeKind : int32_t {
    kNodeCollection = 0,
    kNodeFolder = 1,
    kNodePlaylist = 2,
    kNodeSuggestions = 3,
    kNodeSeparatedSong = 4,
    kNodeSmartList = 5,
};

struct BrowserNode {
    int32_t kind = kNodeCollection;
    std::wstring folder;  // kinds Folder and SeparatedSong
    int32_t index = -1;   // playlist (Playlist) or smart list (SmartList)

    // Folders compare exactly, case included.
    bool operator==(const BrowserNode&) const = default;
};

// "browseKind" codes of the settings file (they are not the node kinds).
enum StoredBrowseKind : int32_t {
    kStoredCollection = 0,
    kStoredFolder = 1,
    kStoredPlaylist = 2,
    kStoredSuggestions = 3,
    kStoredSmartList = 4,
};

// The stored code of a node kind; a separated song (and any unknown kind) is kept as the
// collection.
int32_t storedBrowseKind(int32_t nodeKind);

// Prefix of the --browse text that names a playlist instead of a folder.
inline constexpr const wchar_t* kBrowseListPrefix = L"lista:";

// The tree keys ("fs:" + UTF-8 path) that --browse opens for a folder: every parent of the text,
// nearest first, as long as it is longer than 2 characters. The root "/" is never among them.
std::vector<std::string> browseParentKeys(const std::wstring& folder);

}  // namespace zol
