// The window "Organización y sugerencias": library upkeep (relocation and clean-up), the mix
// suggestions' settings, the smart lists with their form, and the free tags of the browser's
// current track. A changed setting marks the track list for a rebuild.
#include "ui/browser/organize_panel.h"

#include "app/app.h"
#include "app/text.h"
#include "ui/widgets/color.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <imgui.h>

namespace zol {

// Builds smart list records and runs the upkeep window as immediate-mode code, where a call both
// draws a control and reports its use. The form's raw values stay in organizeForm until the create
// button passes them through makeSmartList, which normalizes them before they join
// settings.smartLists. From then on a smart list is known by its index in that vector, so erasing
// one shifts those behind it. smartListLine turns a record back into the text shown beside its
// buttons.
SmartList makeSmartList(const std::string& name, const std::string& tag, float bpmA, float bpmB, bool unplayed,
                        int32_t minRating) {
    SmartList list;
    list.name = name;
    list.tag = tag;
    list.minBpm = std::min(bpmA, bpmB);
    list.maxBpm = std::max(bpmA, bpmB);
    list.unplayed = unplayed;
    // Holds the stars to the combo's range: 7 becomes 5 and -1 becomes 0, the value that asks for
    // no minimum.
    list.minRating = std::clamp(minRating, 0, 5);
    return list;
}

// Name and tag are joined as strings, so only the BPM part has to fit the fixed buffer. With name
// and tag "Techno", 129.6 to 138 BPM and a minimum of 3, the line reads "Techno · 130–138 BPM ·
// Techno · 3+ estrellas"; a minimum of 0 drops the last part.
std::string smartListLine(const SmartList& list) {
    std::string suffix;
    if (list.minRating != 0) suffix = " · " + std::to_string(list.minRating) + "+ estrellas";
    char text[64];
    std::snprintf(text, sizeof text, " · %.0f–%.0f BPM · ", double(list.minBpm), double(list.maxBpm));
    return list.name + text + list.tag + suffix;
}

void App::drawOrganizePanel() {
    const float u = ui::unit();
    ImGui::SetNextWindowSize(ImVec2(650.0f * u, 550.0f * u), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Organización y sugerencias", &showOrganizer)) {
        // Dear ImGui wants End after every Begin, even one that returns false for a collapsed
        // window.
        ImGui::End();
        return;
    }
    bool changed = false;

    // 1. Upkeep.
    ImGui::SeparatorText("Mantenimiento y Relocalización Inteligente del PC");
    ImGui::TextWrapped("Si has movido carpetas de música o borrado archivos antiguos, pulsa aquí para buscar "
                       "automáticamente todos los audios de tu PC, relocalizar las canciones movidas conservando tus "
                       "Hot Cues, BPM, Tonalidad y Playlists, y limpiar los archivos borrados.");
    if (ImGui::Button("🔄 Buscar toda la música del PC y relocalizar movidos")) {
        const int32_t n = relocateLibrary();
        setStatus("Relocalizando biblioteca y escaneando música del PC (" + std::to_string(n) +
                      " ajustadas al instante)…",
                  false);
    }
    ImGui::SameLine();
    if (ImGui::Button("🧹 Quitar no encontrados")) {
        const int32_t n = cleanMissingTracks();
        // A negative result leaves the status line as it was.
        if (n >= 0) setStatus(n >= 1 ? "Limpiadas " + std::to_string(n) + " pistas no encontradas." : "0 pistas no encontradas.",
                  false);
    }

    // 2. Suggestions.
    ImGui::SeparatorText("Sugerencias de mezcla");
    static const char* const kReferences[3] = {"Automático", "Deck A", "Deck B"};
    // The combo works on a clamped copy because it indexes three names. A stored value outside 0
    // to 2 is overwritten only once the user picks an entry.
    int reference = std::clamp(settings.suggestDeck, 0, 2);
    if (ImGui::Combo("Referencia", &reference, kReferences, 3)) {
        settings.suggestDeck = reference;
        changed = true;
    }
    if (ui::valueSliderFloat("Margen BPM", &settings.suggestBpmPercent, 1.0f, 25.0f, "±%.0f %%",
                           ImGuiSliderFlags_AlwaysClamp))
        changed = true;
    if (ImGui::Checkbox("Solo tonalidades compatibles conocidas", &settings.suggestKey)) changed = true;
    ImGui::TextWrapped("Ordenadas por cercanía de BPM y tonalidad. Los temas ya reproducidos hoy reciben menos "
                       "prioridad. También se compara a medio/doble tempo.");
    if (ImGui::Button("Ver sugerencias")) selectNode(BrowserNode{kNodeSuggestions, std::wstring(), -1});

    // 3. Smart lists.
    ImGui::SeparatorText("Playlists inteligentes");
    ImGui::InputText("Nombre", organizeForm->name, sizeof organizeForm->name);
    ImGui::InputText("Etiqueta, género o texto", organizeForm->tag, sizeof organizeForm->tag);
    ImGui::DragFloatRange2("BPM", &organizeForm->bpm[0], &organizeForm->bpm[1], 1.0f, 0.0f, 250.0f, "%.0f", "%.0f");
    ImGui::Checkbox("Solo sin reproducir", &organizeForm->unplayed);
    static const char* const kRatings[6] = {"Cualquier valoración", "1 estrella o más", "2 o más", "3 o más",
                                            "4 o más",              "5 estrellas"};
    int rating = std::clamp(organizeForm->rating, 0, 5);
    if (ImGui::Combo("Valoración", &rating, kRatings, 6)) organizeForm->rating = rating;
    // The button stands first in the condition so that it is drawn in every frame; with the name
    // test first, an empty name would make it disappear. The form is not reset, so a second click
    // adds an equal list.
    if (ImGui::Button("Crear lista inteligente") && organizeForm->name[0] != '\0') {
        settings.smartLists.push_back(makeSmartList(organizeForm->name, organizeForm->tag, organizeForm->bpm[0], organizeForm->bpm[1],
                                                    organizeForm->unplayed, organizeForm->rating));
        changed = true;
    }
    for (size_t i = 0; i < settings.smartLists.size(); ++i) {
        ImGui::PushID(int(i));
        if (ImGui::Button("Abrir")) selectNode(BrowserNode{kNodeSmartList, std::wstring(), int32_t(i)});
        ImGui::SameLine();
        ImGui::TextUnformatted(smartListLine(settings.smartLists[i]).c_str());
        ImGui::SameLine();
        // The click is only noted here; erasing waits until PopID has balanced the ID stack.
        const bool remove = ImGui::SmallButton("Eliminar");
        ImGui::PopID();
        if (remove) {
            settings.smartLists.erase(settings.smartLists.begin() + std::ptrdiff_t(i));
            // Nodes hold a position: with list 2 open, erasing list 0 moves it to position 1. The
            // browser therefore returns to the collection whichever smart list was open.
            if (selectedNode.kind == kNodeSmartList) selectNode(BrowserNode{kNodeCollection, std::wstring(), -1});
            changed = true;
            break;
        }
    }

    // 4. Tags of the current track.
    if (!selectedPath.empty()) {
        ImGui::SeparatorText("Etiquetas de la pista seleccionada");
        const std::string key = wideToUtf8(selectedPath);
        char tags[kOrganizeTagsBytes] = {};
        if (const auto it = settings.trackTags.find(key); it != settings.trackTags.end()) {
            // The limit is 511 of the field's 512 bytes. memcpy adds no terminator, so the zero
            // fill above has to supply the closing NUL.
            const std::string shown = utf8Cut(it->second, sizeof tags - 1);
            std::memcpy(tags, shown.data(), shown.size());
        }
        if (ImGui::InputText("Etiquetas (separadas por comas)", tags, sizeof tags)) {
            settings.trackTags[key] = tags;
            changed = true;
        }
        ImGui::TextWrapped("También puedes usar el menú derecho de las canciones para asignar etiquetas y colores a "
                           "varias a la vez.");
    }

    if (changed) trackListDirty = true;
    ImGui::End();
}

} // namespace zol
