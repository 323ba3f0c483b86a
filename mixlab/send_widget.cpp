// The send-to-playlist line under the lab's track lists and the deck tag of a row.
#include "mixlab/send_widget.h"

#include "app/app.h"
#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <imgui.h>

#include <algorithm>
#include <mutex>

namespace zol {

// Matches the row's path against the two deck paths held in mixLabFrame. A track on both decks is
// tested first and takes deck A's accent; otherwise each deck has its own. A row on neither deck
// returns before the tint, so the table's normal striping stays.
std::string deckStateTag(const std::wstring& path, const std::string& name, uint32_t& colour) {
    const std::wstring& a = mixLabFrame.deckPath[0];
    const std::wstring& b = mixLabFrame.deckPath[1];
    // An empty deck path means no match, or a row without a path would be tagged as loaded.
    const bool onA = !a.empty() && a == path;
    const bool onB = !b.empty() && b == path;
    const bool playA = mixLabFrame.deckPlaying[0], playB = mixLabFrame.deckPlaying[1];
    const ui::Palette& p = ui::palette;
    uint32_t row;
    const char* prefix;
    if (onA && onB) {
        const bool play = playA || playB;
        // The higher alpha marks a playing deck; for a track on both, one of them playing is
        // enough.
        row = ui::withAlpha(p.accent, play ? 0x4E : 0x2E);
        colour = p.accent;
        prefix = play ? "[DECK A+B ▶] " : "[DECK A+B] ";
    } else if (onA) {
        row = ui::withAlpha(p.accent, playA ? 0x4E : 0x2D);
        colour = p.accent;
        prefix = playA ? "[DECK A ▶] " : "[DECK A] ";
    } else if (onB) {
        row = ui::withAlpha(p.accent2, playB ? 0x4E : 0x2D);
        colour = p.accent2;
        prefix = playB ? "[DECK B ▶] " : "[DECK B] ";
    } else {
        colour = p.text;
        return name;
    }
    // Setting the first layer replaces the striping colour of the row. The second is drawn over
    // it, so the translucent tint is laid twice and looks stronger than its alpha alone.
    ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, row);
    ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, row);
    return prefix + name;
}

// Offers two ways to send the same paths: to the list chosen in the combo, or to one named in the
// text field. Both end in addToPlaylist and a background save. The mutex is recursive, so taking
// it here is fine while the lab's drawing already holds it.
void App::sendToPlaylistWidget(const std::vector<std::wstring>& paths, const char* label) {
    const float s = ui::unit();
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    // 1.-2. The destination: a list by its position, or -1 for the lab's own list, which the
    // first send creates (drawing the line stores nothing).
    const int32_t count = int32_t(library.playlists.size());
    // Checked on each draw because the number of playlists can change between frames. With 3 lists
    // a stored 5 becomes 2; with none the upper end is -1, which selects the lab's own list.
    mixLab.playlistIndex = std::clamp(mixLab.playlistIndex, -1, count - 1);
    // 3. Destination.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui::toVec4(ui::palette.caution), "Destino Playlist:");
    ImGui::SameLine(0, 6 * s);
    ImGui::SetNextItemWidth(180 * s);
    const char* preview =
        mixLab.playlistIndex >= 0 ? library.playlists[size_t(mixLab.playlistIndex)].name.c_str() : kLabPlaylistName;
    if (ImGui::BeginCombo("##destpl_combo", preview)) {
        // The lab's own name gets this extra entry only while no such playlist exists; afterwards
        // the loop below lists it, and it would appear twice.
        if (library.findPlaylist(kLabPlaylistName) < 0 &&
            ImGui::Selectable(kLabPlaylistName, mixLab.playlistIndex < 0))
            mixLab.playlistIndex = -1;
        for (int32_t i = 0; i < count; ++i) {
            // ImGui derives an item's identity from its label, so two playlists with the same name
            // need the position as a separate id.
            ImGui::PushID(i);
            if (ImGui::Selectable(library.playlists[size_t(i)].name.c_str(), i == mixLab.playlistIndex))
                mixLab.playlistIndex = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // 4. Send to the chosen playlist.
    ImGui::SameLine(0, 6 * s);
    if (ui::button(label, ui::palette.good, true, ImVec2(215 * s, 26 * s), !paths.empty(), headFont, 12.5f * s)) {
        // The position is resolved only on the click and stored, so later frames point at the real
        // list instead of -1.
        if (mixLab.playlistIndex < 0) mixLab.playlistIndex = playlistIndex(kLabPlaylistName);
        const int32_t index = mixLab.playlistIndex;
        // The size is read again instead of using count, which was taken before playlistIndex
        // could add a list. An index outside the range sends nothing.
        if (index >= 0 && index < int32_t(library.playlists.size())) {
            library.addToPlaylist(index, paths);
            library.saveInBackground();  // the frame holds the lock: never wait for the disk here
            setStatus(std::to_string(paths.size()) + " pista(s) añadidas a la playlist «" +
                          library.playlists[size_t(index)].name + "» ⚡",
                      false);
        }
    }
    // 5. Name of a new playlist.
    ImGui::SameLine(0, 6 * s);
    ImGui::SetNextItemWidth(150 * s);
    ImGui::InputTextWithHint("##newpl_ek", "Nueva playlist…", mixLab.newPlaylistName, sizeof mixLab.newPlaylistName);
    // 6. Create (or reuse) it and send.
    ImGui::SameLine(0, 4 * s);
    // Needs both something to send and a name that is not empty.
    if (ui::button("+ Crear y enviar", ui::palette.accent, false, ImVec2(130 * s, 26 * s),
                   !paths.empty() && mixLab.newPlaylistName[0] != '\0', headFont, 12.5f * s)) {
        const std::string name = mixLab.newPlaylistName;
        const int32_t index = playlistIndex(name);
        if (index >= 0) {
            // The named list also becomes the combo's destination, so the next plain send goes to
            // the same place; the browser is then moved to it as well.
            mixLab.playlistIndex = index;
            library.addToPlaylist(index, paths);
            library.saveInBackground();
            BrowserNode node;
            node.kind = kNodePlaylist;
            node.index = index;
            selectNode(node);
            setStatus("Playlist «" + name + "» creada con " + std::to_string(paths.size()) + " pista(s) ⚡", false);
        }
    }
}

} // namespace zol
