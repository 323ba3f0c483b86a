/*
 * Draws the Automix tab in immediate mode and turns what the user does into changes to the queue
 * and settings. App::drawAutomixTab copies the App's state and the playlist's entries into a view,
 * and the free drawAutomixTab reads that view and only records requests in a result. The App
 * method then edits the list while it still holds the library's lock, and writes the Automix state
 * and settings after releasing it. Rows are identified by position throughout, so the list must
 * not change between building the view and applying the edits.
 */
#include "ui/windows/automix_tab.h"

#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "decks/automix.h"
#include "platform/utf8.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace zol::ui {

namespace {

// Parallel to kFadeNames: the combo uses one index for both, so a length added here needs its name
// at the same place there.
constexpr int32_t kFadeChoices[] = {4, 8, 16, 32, 64};
constexpr const char* kFadeNames[] = {"4 pulsos", "8 pulsos", "16 pulsos", "32 pulsos", "64 pulsos"};
// Index into the two arrays above, not a number of beats: item 2 is 16 beats.
constexpr int kDefaultFadeItem = 2;
constexpr int kCurrentRowAlpha = 50;
constexpr const char* kEmptyText = "Arrastra aquí las pistas para el Automix";

}  // namespace

// The separator is added only when there is an artist, so a track without one doesn't start with a
// dash.
std::string automixRowText(bool known, const std::string& artist, const std::string& title,
                           const std::string& fileName) {
    if (!known) return fileName;
    if (artist.empty()) return title;
    return artist + " — " + title;
}

// For example, 32 gives item 3, while 10 matches nothing and gives item 2. The stored setting is
// not altered by this; it changes only when the user picks an item.
int automixFadeItem(int32_t beats) {
    for (int i = 0; i < int(std::size(kFadeChoices)); ++i)
        if (kFadeChoices[i] == beats) return i;
    return kDefaultFadeItem;
}

// Fields of out are written only where the user acted, and the row spans are appended, so the
// caller passes a fresh result every frame.
void drawAutomixTab(const AutomixTabView& v, AutomixTabResult& out) {
    const float s = ui::unit();
    const Palette& pal = palette;

    // 1. Start and stop.
    const float fullWidth = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    if (iconLabelButton("##am", v.on ? Icon::Stop : Icon::Play, v.on ? "DETENER AUTOMIX" : "INICIAR AUTOMIX",
                        pal.good, v.on, ImVec2(fullWidth, 30.0f * s)))
        out.toggle = true;

    // 2. Fade length.
    const int shown = automixFadeItem(v.fadeBeats);
    ImGui::SetNextItemWidth(120.0f * s);
    if (ImGui::BeginCombo("fundido##amf", kFadeNames[shown])) {
        for (int i = 0; i < int(std::size(kFadeChoices)); ++i)
            if (ImGui::Selectable(kFadeNames[i], i == shown)) out.fadeBeats = kFadeChoices[i];
        ImGui::EndCombo();
    }
    // 3.
    ImGui::SameLine();
    // Checkbox writes through its pointer and the view is const, so a local copy is edited. The
    // separate changed flag tells "switched off" from "not touched".
    bool sync = v.sync;
    if (ImGui::Checkbox("sincronizar##ams", &sync)) {
        out.syncChanged = true;
        out.sync = sync;
    }
    ImGui::SameLine();
    bool repeat = v.repeat;
    if (ImGui::Checkbox("repetir##amr", &repeat)) {
        out.repeatChanged = true;
        out.repeat = repeat;
    }

    // 4.
    if (v.on && v.transition)
        ImGui::TextColored(toVec4(pal.good), "Transición %s → %s…", v.fromDeck == 1 ? "B" : "A",
                           v.toDeck == 1 ? "B" : "A");

    // 5. The queue.
    const ImVec2 areaMin = ImGui::GetCursorScreenPos();
    // Position and size are taken before the table moves the cursor; the empty-queue text is
    // centred in this same area.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 areaMax(areaMin.x + avail.x, areaMin.y + avail.y);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingStretchProp;
    // Dear ImGui reads a zero or negative height as relative to the space left, so the height is
    // kept at 1 or more.
    if (ImGui::BeginTable("amtabla", 3, flags, ImVec2(0.0f, std::max(avail.y, 1.0f)))) {
        // Keeps the header row in view while the queue scrolls.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 26.0f * s);
        ImGui::TableSetupColumn("Pista", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("BPM", ImGuiTableColumnFlags_WidthFixed, 40.0f * s);
        ImGui::TableHeadersRow();
        for (int32_t i = 0; i < int32_t(v.rows.size()); ++i) {
            const AutomixRow& row = v.rows[size_t(i)];
            // The row number goes into the ID, so two entries with the same text, and the menus
            // that share "##ammenu", stay distinct.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            // RowBg1 is painted over the alternating RowBg0 stripes, so the current row is tinted
            // without losing them.
            if (i == v.index) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, withAlpha(pal.good, kCurrentRowAlpha));
            ImGui::TableSetColumnIndex(0);
            // With index 2, rows 0 and 1 show a tick and row 2 shows "3".
            if (i < v.index) ImGui::TextDisabled("✓");
            else ImGui::TextDisabled("%d", i + 1);
            ImGui::TableSetColumnIndex(1);
            // Spans all columns so the whole row can be dragged, dropped on or right-clicked: the
            // calls below act on the last item, so this must come just before them. Its own click
            // result is not used.
            ImGui::Selectable(row.text.c_str(), false, ImGuiSelectableFlags_SpanAllColumns);
            out.rowMinY.push_back(ImGui::GetItemRectMin().y);
            out.rowMaxY.push_back(ImGui::GetItemRectMax().y);
            if (ImGui::BeginDragDropSource()) {
                const int32_t payload = i;
                // Dear ImGui copies the payload, so the address of a local is enough.
                ImGui::SetDragDropPayload(kAutomixPosPayload, &payload, sizeof payload);
                ImGui::TextUnformatted(row.text.c_str());
                ImGui::EndDragDropSource();
            }
            if (ImGui::BeginDragDropTarget()) {
                if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kAutomixPosPayload)) {
                    // The size is checked before the bytes are copied out. Dropping row 0 on row 2
                    // gives moveFrom 0 and moveTo 2; the list itself is not touched while its rows
                    // are being drawn.
                    if (p->DataSize == int(sizeof(int32_t))) {
                        int32_t from = -1;
                        std::memcpy(&from, p->Data, sizeof from);
                        out.moveFrom = from;
                        out.moveTo = i;
                    }
                }
                ImGui::EndDragDropTarget();
            }
            if (ImGui::BeginPopupContextItem("##ammenu")) {
                if (ImGui::MenuItem("Siguiente en sonar")) out.nextIndex = i;
                if (ImGui::MenuItem("Quitar")) out.removeAt = i;
                ImGui::EndPopup();
            }
            ImGui::TableSetColumnIndex(2);
            // An unknown tempo leaves the cell blank; 127.6 shows as 128.
            if (row.bpm > 0.0) ImGui::Text("%.0f", row.bpm);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    // 7.
    if (v.rows.empty()) textCentered(ImGui::GetWindowDrawList(), areaMin, areaMax, pal.textDim, kEmptyText);
}

}  // namespace zol::ui

namespace zol {

void App::drawAutomixTab() {
    const int32_t list = playlistIndex(kAutomixPlaylistName);
    ui::AutomixTabView view;
    view.on = automix.on;
    view.index = automix.index;
    view.transition = automix.running != 0;
    view.fromDeck = automix.fromDeck;
    view.toDeck = automix.toDeck;
    view.fadeBeats = settings.automixFadeBeats;
    view.sync = settings.automixSync;
    view.repeat = settings.automixRepeat;
    ui::AutomixTabResult out;
    {
        // The list is read, drawn and edited under one hold of the library's lock, so the
        // positions the user dragged are the positions that are moved.
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        // Stays null when the playlist doesn't exist: the tab is then drawn with an empty queue
        // and list edits are skipped, but the button and settings still work.
        std::vector<std::wstring>* entries = nullptr;
        if (list >= 0 && size_t(list) < library.playlists.size()) entries = &library.playlists[size_t(list)].paths;
        if (entries) {
            view.rows.reserve(entries->size());
            for (const std::wstring& path : *entries) {
                // A path the library doesn't know still gets a row, with its file name and no
                // tempo, so row i always matches entry i.
                const LibraryTrack* t = library.find(path);
                ui::AutomixRow row;
                row.text = ui::automixRowText(t != nullptr, t ? t->artist : std::string(), t ? t->title : std::string(),
                                              platform::displayUtf8(fileNameOf(path)));
                row.bpm = t ? t->bpm : 0.0;
                view.rows.push_back(std::move(row));
            }
        }
        ui::drawAutomixTab(view, out);
        // 6. Edits after the table.
        if (entries) {
            // The lists are marked as changed only when the edit reports that it took effect.
            if (out.moveFrom >= 0 && out.moveTo >= 0 && moveAutomixEntry(*entries, out.moveFrom, out.moveTo))
                library.markListsChanged();
            if (out.removeAt >= 0 && removeAutomixEntry(*entries, out.removeAt, automix.index)) library.markListsChanged();
        }
    }
    if (out.nextIndex >= 0) automix.index = out.nextIndex;
    if (out.fadeBeats > 0) settings.automixFadeBeats = out.fadeBeats;
    if (out.syncChanged) settings.automixSync = out.sync;
    if (out.repeatChanged) settings.automixRepeat = out.repeat;
    if (out.toggle) setAutomix(!automix.on);
}

} // namespace zol
