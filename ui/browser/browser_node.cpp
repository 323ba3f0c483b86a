// The browser's place: node selection, its copy in the settings, its restoration at start-up and
// the --browse option.
#include "ui/browser/browser_node.h"

#include "app/app.h"
#include "app/text.h"
#include "ui/windows/file_helpers.h"

#include <mutex>

namespace zol {

namespace {

constexpr const char* kTreeKeyLists = "listas";
constexpr const char* kTreeKeyComputer = "pc";
constexpr const char* kTreeKeyFolderPrefix = "fs:";
// A parent this short or shorter ends the marking (a bare root never gets a key).
constexpr size_t kShortestMarkedParent = 2;

}  // namespace

int32_t storedBrowseKind(int32_t nodeKind) {
    switch (nodeKind) {
    case kNodeFolder: return kStoredFolder;
    case kNodePlaylist: return kStoredPlaylist;
    case kNodeSuggestions: return kStoredSuggestions;
    case kNodeSmartList: return kStoredSmartList;
    default: return kStoredCollection;
    }
}

std::vector<std::string> browseParentKeys(const std::wstring& folder) {
    std::vector<std::string> keys;
    std::wstring p = folder;
    while (true) {
        const size_t cut = p.find_last_of(L"/\\");
        if (cut == std::wstring::npos) break;
        p.resize(cut);
        // The Linux root is the "Disco local (/)" node itself: opened too.
        if (p.empty() && folder.size() > 1 && folder[0] == L'/') {
            keys.push_back(std::string(kTreeKeyFolderPrefix) + "/");
            break;
        }
        if (p.size() <= kShortestMarkedParent) break;
        keys.push_back(kTreeKeyFolderPrefix + wideToUtf8(p));
    }
    return keys;
}

void App::selectNode(BrowserNode node) {
    // 1.
    if (node == selectedNode) return;
    // 2.
    selectedNode = std::move(node);
    ++nodeSerial;
    tableSelection.Clear();
    currentRow = -1;
    // 3. The browse thread adds the folder's new or changed files; the rows fill in as it does.
    if (selectedNode.kind == kNodeFolder) library.requestBrowse(selectedNode.folder, settings.browseRecursive);
    // 4.
    saveBrowserState();
}

void App::saveBrowserState() {
    settings.browseKind = storedBrowseKind(selectedNode.kind);
    settings.browseRef.clear();
    switch (selectedNode.kind) {
    case kNodeFolder:
        settings.browseRef = wideToUtf8(selectedNode.folder);
        break;
    case kNodePlaylist: {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        const int32_t i = selectedNode.index;
        if (i >= 0 && size_t(i) < library.playlists.size()) settings.browseRef = library.playlists[size_t(i)].name;
        break;
    }
    case kNodeSmartList: {
        const int32_t i = selectedNode.index;
        if (i >= 0 && size_t(i) < settings.smartLists.size()) settings.browseRef = settings.smartLists[size_t(i)].name;
        break;
    }
    default:
        break;
    }
}

void App::restoreBrowserState() {
    // Whatever no longer exists gives the collection, without a message.
    BrowserNode node;
    switch (settings.browseKind) {
    case kStoredFolder: {
        const std::wstring folder = utf8ToWide(settings.browseRef);
        if (!folder.empty() && pathExists(folder)) {
            node.kind = kNodeFolder;
            node.folder = folder;
        }
        break;
    }
    case kStoredPlaylist: {
        const int32_t i = library.findPlaylist(settings.browseRef);
        if (i >= 0) {
            node.kind = kNodePlaylist;
            node.index = i;
        }
        break;
    }
    case kStoredSuggestions:
        node.kind = kNodeSuggestions;
        break;
    case kStoredSmartList:
        for (size_t i = 0; i < settings.smartLists.size(); ++i) {
            if (settings.smartLists[i].name == settings.browseRef) {
                node.kind = kNodeSmartList;
                node.index = int32_t(i);
                break;
            }
        }
        break;
    default:
        break;
    }
    selectedNode = std::move(node);
    ++nodeSerial;
    if (selectedNode.kind == kNodeFolder) library.requestBrowse(selectedNode.folder, settings.browseRecursive);
}

void App::browseFolder(const std::wstring& text) {
    const std::wstring prefix = kBrowseListPrefix;
    if (text.compare(0, prefix.size(), prefix) == 0) {
        const int32_t i = library.findPlaylist(wideToUtf8(text.substr(prefix.size())));
        if (i >= 0) selectNode(BrowserNode{kNodePlaylist, std::wstring(), i});
        treeOpen[kTreeKeyLists] = true;
        return;
    }
    // The folder is taken as given, existing or not.
    selectNode(BrowserNode{kNodeFolder, text, -1});
    treeOpen[kTreeKeyComputer] = true;
    for (const std::string& key : browseParentKeys(text)) treeOpen[key] = true;
}

}  // namespace zol
