// The modal dialog "##nombrelista" in which a playlist is named (a new list, a rename, a
// duplicate, the Sidelist kept as a list), and the --sidelist start option. The library is
// written at once after every save. UI thread only.
#include "ui/browser/folder_tree.h"

#include "app/app.h"
#include "app/text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <imgui.h>

namespace zol {

namespace {

constexpr const char* kNameDialogId = "##nombrelista";
constexpr const char* kSidelistName = "Sidelist";
constexpr const char* kTreeKeyLists = "listas";
constexpr const char* kDialogTitles[] = {"Renombrar la lista", "Nueva lista", "Guardar la Sidelist como lista",
                                         "Nueva lista con las pistas"};
enum NameDialogMode : int32_t { kModeRename = 0, kModeNew = 1, kModeSaveSidelist = 2, kModeNewWithTracks = 3 };

}  // namespace

static void saveNameDialog(App& app);

void App::openNameDialog(int32_t mode, const std::string& name, std::vector<std::wstring> paths) {
    nameDialogMode = mode;
    // Cut on a character boundary: the buffer keeps one byte for its terminator.
    const size_t length = utf8CutLength(name, sizeof nameBuffer - 1);
    std::memcpy(nameBuffer, name.data(), length);
    nameBuffer[length] = '\0';
    nameDialogPaths = std::move(paths);
    nameDialogRequest = true;
}

void App::drawPlaylistNameDialog() {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    // 1.
    if (nameDialogRequest) {
        ImGui::OpenPopup(kNameDialogId);
        nameDialogRequest = false;
        folderTreeView->nameDialogFocus = true;
    }
    // 2.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kNameDialogId, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // 3.
    const int32_t mode = std::clamp(nameDialogMode, int32_t(kModeRename), int32_t(kModeNewWithTracks));
    ImFont* head = ui::headingFont(headFont);
    ImGui::PushFont(head, 18.0f);
    ImGui::TextUnformatted(kDialogTitles[mode]);
    ImGui::PopFont();
    ImGui::Spacing();
    if (folderTreeView->nameDialogFocus) {
        ImGui::SetKeyboardFocusHere();
        folderTreeView->nameDialogFocus = false;
    }
    ImGui::SetNextItemWidth(320.0f * u);
    const bool enter = ImGui::InputTextWithHint("##nombre", "Nombre de la lista", nameBuffer, sizeof nameBuffer,
                                                ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    const bool named = nameBuffer[0] != '\0';
    const ImVec2 size(156.0f * u, 30.0f * u);
    bool save = ui::button("Guardar##nl", pal.accent, true, size, named, head, 15.0f * u);
    ImGui::SameLine();
    const bool cancel = ui::button("Cancelar##nl", pal.accent, false, size, true, head, 15.0f * u);
    // 4. Enter with an empty name does nothing; a save wins over a cancel of the same frame.
    if (enter && named) save = true;
    // Enter leaves the input: with nothing to save it takes the keys back at once.
    if (enter && !named) folderTreeView->nameDialogFocus = true;
    if (save && named) {
        saveNameDialog(*this);
        ImGui::CloseCurrentPopup();
    } else if (cancel || ImGui::IsKeyPressed(ImGuiKey_Escape)) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void saveNameDialog(App& app) {
    const std::string name = app.nameBuffer;
    const int32_t mode = std::clamp(app.nameDialogMode, int32_t(kModeRename), int32_t(kModeNewWithTracks));
    if (mode == kModeRename) {
        // 6. A list deleted meanwhile is not renamed.
        std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
        if (app.renameIndex >= 0 && size_t(app.renameIndex) < app.library.playlists.size()) {
            app.library.playlists[size_t(app.renameIndex)].name = name;
            app.library.markListsChanged();
        }
    } else {
        // 5.
        std::vector<std::wstring> tracks = app.nameDialogPaths;
        if (mode == kModeSaveSidelist) {
            std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
            const int32_t side = app.library.findPlaylist(kSidelistName);
            tracks = side >= 0 ? app.library.playlists[size_t(side)].paths : std::vector<std::wstring>();
        }
        const int32_t created = app.library.createPlaylist(name);
        app.library.addToPlaylist(created, tracks);
        app.selectNode(BrowserNode{kNodePlaylist, std::wstring(), created});
        app.treeOpen[kTreeKeyLists] = true;
        app.setStatus("Lista «" + name + "» creada.", false);
    }
    // 7. Written on the library's save worker: the frame never waits for the disk.
    app.library.saveInBackground();
    app.saveBrowserState();
}

void App::appendPlaylistToSidelist(const std::wstring& listFile) {
    // 1. The list is read and its records built on the library's worker; pollM3uImport does
    // step 2 once it has ended.
    if (library.startM3uImport(listFile)) m3uImportPurpose = 1;
}

void App::pollM3uImport() {
    if (m3uImportPurpose < 0) return;
    int32_t imported = -1;
    if (!library.takeM3uImport(imported)) {
        const int32_t total = library.m3uImportTotal.load();
        if (total > 0) {
            const std::string text = "Importando lista: " + std::to_string(library.m3uImportDone.load()) + " de " +
                                     std::to_string(total) + " pistas…";
            if (status.text != text) setStatus(text, false);
        }
        return;
    }
    const int32_t purpose = m3uImportPurpose;
    m3uImportPurpose = -1;
    int32_t streams = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        streams = imported < 0 ? 0 : library.m3uStreamsLeftOut;
    }
    const std::string streamsNote =
        streams > 0 ? "; " + std::to_string(streams) + " direcciones de streaming no se pueden añadir a la colección"
                    : std::string();
    if (purpose == 0) {
        if (imported < 0) {
            setStatus("No se pudo leer la lista.", true);
            return;
        }
        selectNode(BrowserNode{kNodePlaylist, std::wstring(), imported});
        setStatus("Lista importada" + streamsNote + ".", false);
        return;
    }
    // 2. A list that could not be read changes nothing and says nothing.
    if (imported < 0) return;
    std::vector<std::wstring> entries;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (size_t(imported) >= library.playlists.size()) return;
        entries = library.playlists[size_t(imported)].paths;
    }
    library.addToPlaylist(playlistIndex(kSidelistName), entries);
    treeOpen[kTreeKeyLists] = true;
    setStatus("Lista añadida a la Sidelist" + streamsNote + ".", false);
}

}  // namespace zol
