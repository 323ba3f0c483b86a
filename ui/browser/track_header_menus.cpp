// The header's two menus, "menulista" (the shown list's options, row density and library upkeep)
// and "anadir" (adding tracks), the missing-files bar below the header, and the pickers they
// ask for, run once the table has released the library. UI thread only.
#include "ui/browser/track_header.h"

#include "app/app.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "ui/browser/cover_assign.h"
#include "ui/browser/track_table_frame.h"
#include "ui/browser/track_table_view.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/covers/cover_cache.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <mutex>

#include <imgui.h>

namespace zol {

namespace {

// Every row's path, in row order.
std::vector<std::wstring> rowPaths(const std::vector<TrackRow>& rows, const std::vector<LibraryTrack>& tracks) {
    // One path comes out for each row, repeats included, so a playlist holding the same track
    // twice hands its path on twice.
    std::vector<std::wstring> out;
    out.reserve(rows.size());
    for (const TrackRow& r : rows) out.push_back(rowPath(r, tracks));
    return out;
}

}  // namespace

// Emits items into a menu the caller has already begun; nothing here opens or ends one. ImGui's
// MenuItem returns true just in the frame its item is clicked, so the statements behind a test run
// once per click. A negative listIndex leaves out the list's own items.
void App::trackListMenu(const std::string& title, int32_t listIndex, int32_t density) {
    // Relocating the whole collection, and cleaning out missing tracks.
    if (ImGui::MenuItem("🔍 Buscar y relocalizar toda la música del PC")) {
        // The count relocateLibrary returns is dropped here; drawMissingBar makes the same call
        // and shows it.
        relocateLibrary();
        setStatus("Buscando toda la música del PC, relocalizando movidos y limpiando borrados…", false);
    }
    if (ImGui::MenuItem("🧹 Quitar temas no encontrados de la colección")) {
        // Zero and positive counts each get their own message. A negative result sets no status
        // here, so the message already showing is not replaced by this code.
        const int32_t n = cleanMissingTracks();
        if (n == 0) setStatus("La colección está 100% limpia (0 pistas no encontradas).", false);
        else if (n > 0) setStatus("Relocalizadas / limpiadas " + std::to_string(n) + " pistas no encontradas.", false);
    }
    // Smart playlists, the key filter and the VirtualDJ import.
    ImGui::Separator();
    if (ImGui::MenuItem("Playlists inteligentes y sugerencias…")) showOrganizer = true;
    // The item appears just while a key filter is set, and -1 switches the filter off.
    // buildTrackList compares keyFilter with the value it last built for, so this assignment is
    // enough to bring the hidden rows back at its next call.
    if (keyFilter >= 0 && ImGui::MenuItem("Quitar el filtro de tonalidad")) keyFilter = -1;
    if (ImGui::MenuItem("Importar de VirtualDJ (tonalidad, BPM, cues, listas)…")) openVdjImport();
    // The shown list's own menu.
    if (listIndex >= 0) {
        playlistContextMenu(listIndex);
        ImGui::Separator();
    }
    // The shown folder.
    if (selectedNode.kind == kNodeFolder) {
        // A copy of the path: the calls below keep the folder this menu was drawn for even if one
        // of them changes the selection.
        const std::wstring folder = selectedNode.folder;
        if (ImGui::MenuItem("Leer también las subcarpetas", nullptr, settings.browseRecursive)) {
            settings.browseRecursive = !settings.browseRecursive;
            // The request carries the new flag, so the toggle has to come first. buildTrackList
            // watches the same setting and lists the folder's rows again.
            library.requestBrowse(folder, settings.browseRecursive);
        }
        if (ImGui::MenuItem("Añadir a carpetas favoritas")) addFavoriteFolder(folder);
        if (ImGui::MenuItem("Abrir en el Explorador")) shellOpen(folder);
        ImGui::Separator();
    }
    // Everything shown: to the Sidelist, to a new list; M3U import; covers.
    const bool hasRows = !trackRows.empty();
    if (ImGui::MenuItem("Añadir todo a la Sidelist", nullptr, false, hasRows)) addToSidelist(rowPaths(trackRows, library.tracks));
    if (ImGui::MenuItem("Lista nueva con todo lo que se ve…", nullptr, false, hasRows))
        openNameDialog(3, title, rowPaths(trackRows, library.tracks));
    if (ImGui::MenuItem("Importar lista M3U / M3U8…")) trackTableView->picker = kTablePickM3u;
    if (ImGui::MenuItem("Buscar en Internet las carátulas que faltan", nullptr, false, hasRows))
        searchCoversOnline(rowPaths(trackRows, library.tracks), true);
    if (ImGui::MenuItem("Volver a leer las carátulas")) coverCache().clear();
    // Row density.
    ImGui::Separator();
    ImGui::TextDisabled("Filas");
    // Values above 2 tick the last entry: a density of 5 gives min(5, 2) = 2. The tick follows the
    // density passed in, while a click writes settings.rowDensity.
    const int32_t current = std::min(density, int32_t(2));
    const char* const densities[] = {"Cómodas, con carátula", "Compactas", "Muy compactas (miles de pistas)"};
    for (int32_t d = 0; d < 3; ++d)
        if (ImGui::MenuItem(densities[d], nullptr, current == d)) settings.rowDensity = d;
    ImGui::TextDisabled("Columnas: clic derecho en la cabecera de la tabla");
}

void App::trackAddMenu(int32_t listIndex) {
    // Relocating the whole collection, and cleaning out missing tracks.
    if (ImGui::MenuItem("🔍 Buscar toda la música del PC y relocalizar movidos")) {
        relocateLibrary();
        setStatus("Escaneando música del PC y relocalizando canciones movidas…", false);
    }
    if (ImGui::MenuItem("🧹 Limpiar temas no encontrados / borrados")) {
        const int32_t n = cleanMissingTracks();
        if (n == 0) setStatus("0 pistas no encontradas: colección limpia.", false);
        else if (n > 0) setStatus("Relocalizadas / limpiadas " + std::to_string(n) + " pistas.", false);
    }
    // Files, or a favourite folder with its subfolders.
    ImGui::Separator();
    if (ImGui::MenuItem("Archivos…")) trackTableView->picker = kTablePickFiles;
    if (ImGui::MenuItem("Carpeta favorita (con subcarpetas)…")) trackTableView->picker = kTablePickFolder;
    // The Sidelist's tracks.
    if (listIndex >= 0 && ImGui::MenuItem("Las pistas de la Sidelist")) {
        // The paths are copied out under the lock, which ends with the inner scope before
        // addToPlaylist runs. The copy also matters when the shown list is the Sidelist itself:
        // the source then cannot change while its own paths are being appended.
        std::vector<std::wstring> copy;
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            const int32_t side = library.findPlaylist("Sidelist");
            if (side >= 0) copy = library.playlists[size_t(side)].paths;
        }
        // An absent Sidelist and an empty one both end here with nothing added.
        if (!copy.empty()) library.addToPlaylist(listIndex, copy);
    }
}

void App::drawMissingBar(float u) {
    // Counted again only when the library changed, not in every frame.
    const int64_t revision = library.revision.load(std::memory_order_relaxed);
    if (trackTableView->missingRevision != revision) {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        trackTableView->missingBarCount = countMissingTracks(library.tracks);
        trackTableView->missingRevision = revision;
    }
    const size_t missing = trackTableView->missingBarCount;
    // Leaving before PushStyleColor keeps ImGui's colour stack balanced, since the matching pop
    // stands at the end.
    if (missing == 0) return;
    const ui::Palette& pal = ui::palette;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::withAlpha(pal.caution, 0x22));
    if (ImGui::BeginChild("missing_bar", ImVec2(ImGui::GetContentRegionAvail().x, 28.0f * u), ImGuiChildFlags_None,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::SetCursorPos(ImVec2(8.0f * u, 4.0f * u));
        ImGui::TextColored(ui::toVec4(pal.caution),
                           "⚠ Hay %zu tema(s) movidos o no encontrados en su ruta antigua:", missing);
        ImGui::SameLine(0.0f, 10.0f * u);
        ImFont* hf = ui::headingFont(headFont);
        // The button takes what is left of the bar (at most its own width): a label that does not
        // fit is shortened with "…" and shown whole on hover.
        static const std::string kRelocate = "🔄 Relocalizar movidos y limpiar borrados ahora";
        // With u = 1 and 400 px left the button gets its full 290; with 200 left it gets 192,
        // keeping 8 px free at the right; with 40 left the lower bound of 60 wins and the child
        // window clips the rest.
        const float width = std::max(60.0f * u, std::min(290.0f * u, ImGui::GetContentRegionAvail().x - 8.0f * u));
        const std::string label = ui::ellipsize(kRelocate, width - 14.0f * u, hf, 11.5f * u);
        if (ui::button((label + "##relocate").c_str(), pal.good, true, ImVec2(width, 20.0f * u), true, hf, 11.5f * u)) {
            const int32_t n = relocateLibrary();
            setStatus("Relocalizadas / limpiadas " + std::to_string(n) + " pistas y escaneando el PC…", false);
        }
        // SetItemTooltip refers to the last item submitted, so nothing may be drawn between the
        // button and this line.
        if (label != kRelocate) ImGui::SetItemTooltip("%s", kRelocate.c_str());
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if, and
    // the colour is popped on both paths.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void App::runTablePicker() {
    // The request is taken and cleared before a picker opens, so a cancelled picker or an early
    // return cannot leave it behind to open again.
    const int32_t picker = trackTableView->picker;
    trackTableView->picker = kTablePickNone;
    switch (picker) {
    case kTablePickM3u: {
        const std::wstring file = pickM3u();
        if (file.empty()) return;
        // Its records are built on the library's worker; pollM3uImport shows the list.
        if (!library.startM3uImport(file)) {
            setStatus("Ya se está importando una lista: espera a que termine.", true);
            return;
        }
        // Set after the import has been accepted: a refused request must not alter the purpose of
        // the import still running.
        m3uImportPurpose = 0;
        setStatus("Importando lista…", false);
        return;
    }
    case kTablePickFiles: {
        const std::vector<std::wstring> files = pickAudioFiles(true);
        if (files.empty()) return;
        // The list and the message below go by the paths addFiles returns, not by the number of
        // files picked.
        const std::vector<std::wstring> taken = library.addFiles(files);
        int32_t list = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            // Asked once the picker has closed, so it is the list shown at that moment. With a
            // negative index the files join the library without joining a list.
            list = tableListIndex();
        }
        if (list >= 0 && !taken.empty()) library.addToPlaylist(list, taken);
        setStatus(std::to_string(taken.size()) + " archivo(s) añadidos.", false);
        return;
    }
    case kTablePickFolder: {
        const std::wstring folder = pickFolder();
        if (folder.empty()) return;
        addFavoriteFolder(folder);
        setStatus("Escaneando " + platform::displayUtf8(folder) + "…", false);
        return;
    }
    case kTablePickCover: {
        const std::wstring track = std::move(trackTableView->pickerTrack);
        // A moved-from string holds an unspecified value, so it is emptied explicitly. This
        // happens before the image picker opens, so cancelling that picker drops the track as
        // well.
        trackTableView->pickerTrack.clear();
        const std::wstring image = pickImage();
        if (!image.empty() && !track.empty()) assignCoverImage(track, image);
        return;
    }
    default:
        return;
    }
}

}  // namespace zol
