// The folder rows of the browser's tree: the roots of "Este equipo" (user folders and drives),
// the favourite folders that follow the library's roots, each folder row with its sub-folders
// listed the first time it is opened, and the filter's walk over the folders already listed.
// UI thread only; called by the tree with the library's mutex held.
#include "ui/browser/folder_tree.h"

#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/drives.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "ui/windows/file_helpers.h"
#include "ui/widgets/theme.h"

#include <imgui.h>

namespace zol {

namespace {

constexpr int32_t kIconFavourite = 8;
constexpr int32_t kIconFolder = 6;

struct UserFolderRow {
    unsigned index;  // of userFolderPath
    const char* name;
    int32_t icon;
};
constexpr UserFolderRow kUserFolders[] = {
    {0, "Escritorio", 13}, {1, "Música", 11}, {2, "Descargas", 32}, {3, "Documentos", 33}, {4, "Vídeos", 31},
};

// The row label of a folder: its last component; a bare root ("/") shows the whole path.
std::string folderLabel(const std::wstring& path) {
    std::wstring name = fileNameOf(path);
    if (name.empty()) {
        std::wstring trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == L'/') trimmed.pop_back();
        name = fileNameOf(trimmed);
        if (name.empty()) name = trimmed;
    }
    return platform::displayUtf8(name);
}

App::FsNode folderNode(const std::wstring& path, std::string name, int32_t icon) {
    App::FsNode n;
    n.path = path;
    n.name = std::move(name);
    n.icon = icon;
    return n;
}

}  // namespace

void App::rebuildPcTree() {
    // 1.
    pcRoots.clear();
    pcTreeBuilt = true;
    // 2.
    for (const UserFolderRow& f : kUserFolders) {
        const std::wstring path = userFolderPath(f.index);
        if (!path.empty()) pcRoots.push_back(folderNode(path, f.name, f.icon));
    }
    // 3.
    for (const DriveInfo& d : listDrives()) pcRoots.push_back(folderNode(d.path, d.label, driveIconId(d.kind)));
}

void App::syncFavouriteRoots() {
    const std::vector<std::wstring>& roots = library.roots;
    bool same = favouriteRoots.size() == roots.size();
    for (size_t i = 0; same && i < roots.size(); ++i) same = favouriteRoots[i].path == roots[i];
    if (same) return;
    favouriteRoots.clear();
    for (const std::wstring& r : roots) favouriteRoots.push_back(folderNode(r, folderLabel(r), kIconFavourite));
}

void App::drawFolderNode(FsNode& node, int depth, const char* prefix) {
    const ui::Palette& pal = ui::palette;
    // 1. The open state is only written when it changes: reading never adds a key.
    if (node.openKey.empty()) node.openKey = prefix + wideToUtf8(node.path);
    const std::string& key = node.openKey;
    const auto found = treeOpen.find(key);
    bool open = found != treeOpen.end() && found->second;
    const bool before = open;
    // 2-4.
    const bool favourite = depth == 0 && key.compare(0, 3, kFavouriteKeyPrefix) == 0;
    const ui::Color color = favourite ? pal.caution : pal.textDim;
    const bool expandable = !node.listed || !node.children.empty();
    const bool selected = selectedNode.kind == kNodeFolder && samePath(selectedNode.folder, node.path);
    // 5.
    const int r = drawTreeRow(key.c_str(), depth, node.icon, color, node.name.c_str(), nullptr, selected, expandable,
                              &open);
    if (open != before) treeOpen[key] = open;
    if (r & 1) selectNode(BrowserNode{kNodeFolder, node.path, -1});
    if (folderTreeView->rowShown) {
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
            ImGui::SetTooltip("%s", platform::displayUtf8(node.path).c_str());
        // 6.
        ImGui::PushID(key.c_str());
        if (ImGui::BeginPopupContextItem("ctxfs")) {
            folderContextMenu(node);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    // 7. Listed on the UI thread the first time the folder is drawn open; a folder that cannot
    // be read gives no children, and its arrow goes.
    if (!open) return;
    if (!node.listed) {
        for (const std::wstring& sub : listDirectory(node.path))
            node.children.push_back(folderNode(sub, folderLabel(sub), kIconFolder));
        node.listed = true;
    }
    // A folder reached along two roads (a favourite's sub-folder, the same folder under
    // "Este equipo") shares its open state by key, but its widgets live under their parent's.
    ImGui::PushID(key.c_str());
    for (FsNode& child : node.children) drawFolderNode(child, depth + 1, kFolderKeyPrefix);
    ImGui::PopID();
}

void App::drawFolderMatches(const FsNode& node) {
    const ui::Palette& pal = ui::palette;
    if (foldForSearch(node.name).find(folderTreeView->filterFolded) != std::string::npos) {
        ++folderTreeView->matchCount;
        const std::string pathUtf8 = wideToUtf8(node.path);
        ImGui::PushID(pathUtf8.c_str());
        const bool selected = selectedNode.kind == kNodeFolder && samePath(selectedNode.folder, node.path);
        if (drawTreeRow("resfs", 0, node.icon, pal.textDim, node.name.c_str(), nullptr, selected, false, nullptr) & 1)
            selectNode(BrowserNode{kNodeFolder, node.path, -1});
        if (folderTreeView->rowShown && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
            ImGui::SetTooltip("%s", platform::displayUtf8(node.path).c_str());
        ImGui::PopID();
    }
    for (const FsNode& child : node.children) drawFolderMatches(child);
}

}  // namespace zol
