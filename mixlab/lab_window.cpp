// The lab's two hosts (docked page and floating window) and one frame of its body: ideas, the
// library lock for the whole frame, the choice of reference and pair, the header with its tabs,
// theme bar and dock button, the deck buttons, the style list, the one-time pick of the
// destination playlist and the active tab.
#include "app/app.h"
#include "app/data_dir.h"
#include "audio/engine_controls.h"

#include "analysis/key_notation.h"
#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "mixlab/lab_text.h"
#include "mixlab/mix_ideas.h"
#include "mixlab/transition_rating.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include "ui/browser/track_fit.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace zol {

MixLabFrame mixLabFrame;

std::vector<std::string> buildStyleChoices(const Library& library) {
    std::set<std::string> genres;
    for (const LibraryTrack& t : library.tracks)
        if (!t.genre.empty()) genres.insert(t.genre);
    std::vector<std::string> out;
    out.reserve(genres.size() + 1);
    out.push_back(kAllStyles);
    out.insert(out.end(), genres.begin(), genres.end());
    return out;
}

void refreshStyleChoices(Library& library) {
    const int64_t rev = library.revision.load();
    if (rev == mixLabFrame.stylesRevision && library.tracks.size() == mixLabFrame.stylesTrackCount &&
        !mixLabFrame.styleChoices.empty())
        return;
    mixLabFrame.styleChoices = buildStyleChoices(library);
    mixLabFrame.stylesRevision = rev;
    mixLabFrame.stylesTrackCount = library.tracks.size();
}

namespace {

constexpr const char* kTabLabels[4] = {"01 · DESCUBRIR MEZCLAS", "02 · BANCO A→B (MIX LAB)",
                                       "03 · AUTO-SET POR ESTILO", "04 · IDEAS Y HERRAMIENTAS"};

void colorToRgb(ui::Color c, float rgb[3]) {
    rgb[0] = float(c & 0xFF) / 255.0f;
    rgb[1] = float((c >> 8) & 0xFF) / 255.0f;
    rgb[2] = float((c >> 16) & 0xFF) / 255.0f;
}

ui::Color rgbToColor(const float rgb[3]) {
    auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return 0xFF000000u | (channel(rgb[2]) << 16) | (channel(rgb[1]) << 8) | channel(rgb[0]);
}

void copyPaletteToEdits() {
    colorToRgb(ui::palette.accent, mixLab.editAccent);
    colorToRgb(ui::palette.accent2, mixLab.editAccent2);
    colorToRgb(ui::palette.panelBg, mixLab.editPanel);
}

bool inLibrary(Library& lib, const std::wstring& p) { return !p.empty() && lib.find(p) != nullptr; }

void drawMixLabThemeBar(App& app, float s) {
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::palette.frameBg);
    if (ImGui::BeginChild("colorbar_ek", ImVec2(0, 68 * s), ImGuiChildFlags_Borders)) {
        ImGui::TextColored(ui::toVec4(ui::palette.caution),
                           "TEMAS DE COLOR (cambia toda la aplicación y esta ventana al instante):");
        for (int i = 0; i < ui::themeCount(); ++i) {
            const ui::Theme& theme = ui::themeAt(i);
            if (i > 0) ImGui::SameLine(0, 5 * s);
            ImGui::PushID(i);
            const float w = ui::textWidth(app.headFont, 12 * s, theme.name) + 16 * s;
            const bool clicked = ui::button(theme.name, theme.colors.accent, app.settings.theme == i, ImVec2(w, 24 * s),
                                            true, app.headFont, 12 * s);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", theme.description);
            ImGui::PopID();
            if (clicked) {
                app.settings.theme = i;
                ui::applyTheme(i);
                app.settings.save();
                copyPaletteToEdits();
            }
        }
        ImGui::SameLine(0, 14 * s);
        const ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoInputs;
        struct Editor {
            const char* label;
            float* rgb;
        };
        const Editor editors[3] = {{"Color A", mixLab.editAccent}, {"Color B", mixLab.editAccent2},
                                   {"Fondo", mixLab.editPanel}};
        for (int e = 0; e < 3; ++e) {
            if (e > 0) ImGui::SameLine(0, 8 * s);
            ImGui::SetNextItemWidth(110 * s);
            if (!ImGui::ColorEdit3(editors[e].label, editors[e].rgb, flags)) continue;
            const ui::Color c = rgbToColor(editors[e].rgb);
            ui::Palette& p = ui::palette;
            if (e == 0) {
                p.accent = c;
                p.accent3 = c;
            } else if (e == 1) {
                p.accent2 = c;
            } else {
                p.panelBg = c;
                p.windowBg = ui::lerpColor(p.panelBg, 0xFF000000u, 0.35f);
                p.frameBg = ui::lerpColor(p.panelBg, 0xFFFFFFFFu, 0.06f);
                ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ui::toVec4(p.windowBg);
            }
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void drawMixLabDeckButtons(App& app, float s) {
    ImGui::Spacing();
    const float w = (ImGui::GetContentRegionAvail().x - 8 * s) / 2;
    for (int d = 0; d < 2; ++d) {
        if (d == 1) ImGui::SameLine(0, 8 * s);
        const std::wstring& path = mixLabFrame.deckPath[d];
        const std::string label =
            labShownText(app.mixLabDeckLabel(d), app.headFont) + (d == 0 ? "###labdeckA" : "###labdeckB");
        const bool clicked = ui::button(label.c_str(), d == 0 ? ui::palette.accent : ui::palette.accent2,
                                        mixLabFrame.deckPlaying[d], ImVec2(w, 24 * s), !path.empty(), app.headFont,
                                        12 * s);
        if (!path.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Canción en %s (%s).\nClic: usar como referencia / pista en Mix Lab.",
                              d == 0 ? "DECK A (Plato 1)" : "DECK B (Plato 2)",
                              mixLabFrame.deckPlaying[d] ? "sonando ahora" : "en pausa");
        if (clicked && !path.empty()) {
            if (mixLab.tab == 1) (d == 0 ? mixLab.pairPathA : mixLab.pairPathB) = path;
            else mixLab.referencePath = path;
        }
    }
    ImGui::Separator();
}

} // namespace

// ---- Hosts

void App::drawMixLabDocked(const ImVec2& min, const ImVec2& max) {
    const float s = ui::unit();
    ui::drawPanel(ImGui::GetWindowDrawList(), min, max, ui::palette.panelRounding * s, ui::palette.panelBg,
                  ui::palette.border);
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10 * s, 10 * s));
    const bool open = ImGui::BeginChild("brumokey_docked", ImVec2(max.x - min.x, max.y - min.y),
                                        ImGuiChildFlags_AlwaysUseWindowPadding, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (open) drawMixLab();
    ImGui::EndChild();
}

void App::drawMixLabWindow() {
    const float s = ui::unit();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(1120 * s, 680 * s), ImGuiCond_FirstUseEver);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::palette.panelBg);
    bool open = true;
    if (ImGui::Begin("BRUMOKEY STUDIO / MIX LAB · Preparador Armónico y Banco A→B", &open, ImGuiWindowFlags_NoCollapse))
        drawMixLab();
    ImGui::End();
    ImGui::PopStyleColor();
    if (!open) showMixLabWindow = false;
}

// ---- Body

void App::drawMixLab() {
    // Layout unit, and the ideas file on the lab's first opening.
    const float s = ui::unit();
    if (!mixLab.ideasLoaded) {
        // The ideas file is read as the lab first opens: what it could not take is said then.
        const size_t known = dataFileProblems().size();
        loadMixIdeas();
        if (const auto problems = dataFileProblems(); problems.size() > known) setStatus(problems.back(), true);
    }
    // The library lock, held to the end of the frame: every record pointer found below stays valid.
    std::lock_guard<std::recursive_mutex> lock(library.mutex);

    for (int d = 0; d < 2; ++d) {
        mixLabFrame.deckPath[d] = decks[size_t(d)].path;
        mixLabFrame.deckPlaying[d] = engine.status[size_t(d)].playing.load();
    }
    const std::wstring& deckA = mixLabFrame.deckPath[0];
    const std::wstring& deckB = mixLabFrame.deckPath[1];

    // Reference.
    if (!inLibrary(library, mixLab.referencePath)) {
        mixLab.referencePath.clear();
        for (const std::wstring* p : {&deckA, &deckB, const_cast<const std::wstring*>(&selectedPath)})
            if (inLibrary(library, *p)) {
                mixLab.referencePath = *p;
                break;
            }
        if (mixLab.referencePath.empty() && !library.tracks.empty()) mixLab.referencePath = library.tracks[0].path;
    }
    // Pair.
    if (!inLibrary(library, mixLab.pairPathA)) mixLab.pairPathA = mixLab.referencePath;
    if (!inLibrary(library, mixLab.pairPathB)) {
        mixLab.pairPathB.clear();
        if (library.tracks.size() >= 2) {
            for (const LibraryTrack& t : library.tracks)
                if (t.path != mixLab.pairPathA) {
                    mixLab.pairPathB = t.path;
                    break;
                }
            const LibraryTrack* a = library.find(mixLab.pairPathA);
            const LibraryTrack* b = library.find(mixLab.pairPathB);
            if (a && b) suggestTransitionPoints(*a, *b, 16);
        }
    }

    // Header.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) ImGui::SameLine(0, 6 * s);
        const ImVec2 size(ui::textWidth(headFont, 13.5f * s, kTabLabels[i]) + 24 * s, 28 * s);
        if (ui::button(kTabLabels[i], ui::palette.accent, mixLab.tab == i, size, true, headFont, 13.5f * s))
            mixLab.tab = i;
    }
    ImGui::SameLine(0, 14 * s);
    const std::string themeLabel = labShownText("🎨 Cambiar Color / Tema", headFont) + "###theme_ek";
    if (ui::button(themeLabel.c_str(), ui::palette.caution, mixLab.themeBarOpen, ImVec2(178 * s, 28 * s), true,
                   headFont)) {
        mixLab.themeBarOpen = !mixLab.themeBarOpen;
        copyPaletteToEdits();
    }
    ImGui::SameLine(0, 6 * s);
    if (mainView == 3) {
        if (ui::button("Abrir en ventana flotante", ui::palette.accent3, showMixLabWindow, ImVec2(180 * s, 28 * s), true, headFont)) {
            showMixLabWindow = true;
            mainView = 0;
        }
    } else if (ui::button("Acoplar arriba en pestaña", ui::palette.accent3, false, ImVec2(180 * s, 28 * s), true,
                          headFont)) {
        mainView = 3;
        showMixLabWindow = false;
    }

    // Theme bar.
    if (mixLab.themeBarOpen) drawMixLabThemeBar(*this, s);

    // Deck buttons.
    drawMixLabDeckButtons(*this, s);

    // Style choices (rebuilt when the library changed).
    refreshStyleChoices(library);

    // Destination playlist, once per run: never one of the lists the program keeps itself
    // (favourites, side list, automix, recordings, history); without another one, the lab's own
    // list, which the first send creates (-1).
    if (!mixLab.autoPlaylistPicked) {
        mixLab.autoPlaylistPicked = true;
        const auto& lists = library.playlists;
        auto own = [](const std::string& n) {
            return isSystemPlaylistName(n) || n.find("Historial") != std::string::npos;
        };
        int32_t pick = -1;
        if (selectedNode.kind == kNodePlaylist && selectedNode.index >= 0 && size_t(selectedNode.index) < lists.size() &&
            !own(lists[size_t(selectedNode.index)].name))
            pick = selectedNode.index;
        for (size_t i = 0; pick < 0 && i < lists.size(); ++i) {
            const std::string& n = lists[i].name;
            if (own(n)) continue;
            if (n.find("sesi") != std::string::npos || n.find("Sesi") != std::string::npos || n == kLabPlaylistName)
                pick = int32_t(i);
        }
        for (size_t i = 0; pick < 0 && i < lists.size(); ++i)
            if (!own(lists[i].name)) pick = int32_t(i);
        mixLab.playlistIndex = pick;
    }

    // The active tab.
    switch (mixLab.tab) {
    case 1: drawBankTab(s); break;
    case 2: drawAutoSetTab(s); break;
    case 3: drawToolsTab(s); break;
    default: drawDiscoverTab(s); break;
    }
    // The lock is released here.
}

std::string App::mixLabDeckLabel(int deck) {
    const char* name = deck == 0 ? "DECK A" : "DECK B";
    const std::wstring& path = mixLabFrame.deckPath[deck];
    if (path.empty()) return std::string(name) + ": Sin pista cargada";
    std::string label = std::string(name) + (mixLabFrame.deckPlaying[deck] ? " ▶ SONANDO: " : " ⏸ CARGADO: ");
    const LibraryTrack* t = library.find(path);
    if (!t) return label + decks[size_t(deck)].title;
    if (!t->artist.empty()) label += t->artist + " — ";
    label += t->title + "  [" + camelotCode(t->key) + " · ";
    const double bpm = engine.effectiveBpm(deck);
    if (t->bpm > 0.0 && std::isfinite(bpm)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f BPM", std::round(bpm));
        label += buf;
    } else {
        label += kNoKeyText;
    }
    return label + "]";
}

} // namespace zol
