/*
 * Draws the preferences window and the small rules that go with it. Controls write straight into
 * the App's settings as they are used, so there is no accept or cancel step. Where another part
 * holds its own copy, as the library, the theme and the decks do, the handler passes the change on
 * at once. The helpers in zol::ui turn edited values into valid ones, and stored values into list
 * items, without calling ImGui.
 */
#include "ui/windows/preferences_window.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/theme.h"
#include "ui/windows/top_bar.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

// Stores the lower end first, because the upper one is then held at least kTempoMinimumSpan above
// it: raising the minimum past the maximum pushes the maximum up. A non-finite value keeps the old
// end. kTempoLowestMaximum plus the span must not exceed kTempoHighest, or the bounds of the
// second clamp would cross.
void tempoRangeAfterEdit(double newMin, double newMax, double& minBpm, double& maxBpm) {
    if (!std::isfinite(newMin)) newMin = minBpm;
    if (!std::isfinite(newMax)) newMax = maxBpm;
    minBpm = std::clamp(newMin, kTempoLowest, kTempoLowestMaximum);
    maxBpm = std::clamp(std::max(minBpm + kTempoMinimumSpan, newMax), minBpm + kTempoMinimumSpan, kTempoHighest);
}

// The setting holds a scale, not a position, so it is looked up. A value that is not in the table
// selects item 1, the 100 % entry.
int uiScaleItem(int uiScale) {
    for (int i = 0; i < kUiScaleCount; ++i)
        if (kUiScales[i] == uiScale) return i;
    return 1;
}

// A negative density leaves the choice to compactRows: -1 with it set gives 1, "Compactas". Larger
// values stop at 2, the last of the three items.
int rowDensityItem(int rowDensity, bool compactRows) {
    if (rowDensity < 0) return compactRows ? 1 : 0;
    return std::min(rowDensity, 2);
}

const char* endWarningFormat(int seconds) { return seconds != 0 ? "últimos %d s" : "desactivado"; }

}  // namespace zol::ui

namespace zol {

namespace {

// The list works on a clamped copy, so an out-of-range setting shows the nearest item and is not
// rewritten until the user picks one. The items array must hold at least count entries.
bool comboItems(const char* label, int& value, const char* const* items, int count, float width) {
    ImGui::SetNextItemWidth(width);
    int v = std::clamp(value, 0, count - 1);
    const bool changed = ImGui::Combo(label, &v, items, count);
    if (changed) value = v;
    return changed;
}

} // namespace

// Runs once per frame while the window is open; its close box and the button at the end both clear
// showPreferences.
void App::drawPreferences() {
    Settings& s = settings;
    const float u = ui::unit();
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // ImGui requires End after Begin even when Begin returns false, as for a window with nothing
    // to draw.
    if (!ImGui::Begin("Preferencias", &showPreferences, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::End();
        return;
    }
    // 1. Tempo range of the analysis.
    ImGui::SeparatorText("Análisis de BPM");
    {
        // The widget edits floats while the settings are doubles, so copies are edited and go
        // back, when changed, through tempoRangeAfterEdit.
        float lo = static_cast<float>(s.minBpm), hi = static_cast<float>(s.maxBpm);
        ImGui::SetNextItemWidth(220 * u);
        if (ImGui::DragFloatRange2("Rango de búsqueda", &lo, &hi, 0.5f, float(ui::kTempoLowest), float(ui::kTempoHighest),
                                   "%.0f BPM", "%.0f BPM"))
            ui::tempoRangeAfterEdit(lo, hi, s.minBpm, s.maxBpm);
        ImGui::TextDisabled("Afecta a los análisis nuevos. Por ejemplo, para drum & bass a 174 usa 100-190.");
    }
    // 2. Recording.
    ImGui::SeparatorText("Grabación");
    if (ui::button("Configurar nombre, carpeta y listado…", ui::palette.accent)) showRecordingDialog = true;
    {
        static constexpr const char* kFormats[2] = {"WAV 16 bits (con tramado)", "WAV 32 bits coma flotante"};
        // The item's position is the stored value, here and in the other comboItems lists, so
        // reordering the texts would change what existing settings mean.
        comboItems("Formato", s.recFormat, kFormats, 2, 260 * u);
        const std::wstring folder = recordingsFolder();
        // The folder goes in as an argument, so a '%' in its name is not read as a format.
        ImGui::TextDisabled("Carpeta: %s", platform::displayUtf8(folder).c_str());
        if (ImGui::SmallButton("Abrir carpeta de grabaciones")) shellOpen(folder);
    }
    // 3. Keys.
    ImGui::SeparatorText("Tonalidad");
    {
        static constexpr const char* kNotations[6] = {
            "Camelot + español (8A · La menor)", "Solo Camelot (8A)", "Musical (Am)", "Español (La menor)",
            "Como VirtualDJ en modo armónico (08A, en color)", "Open Key de Traktor (1m)"};
        comboItems("Notación", s.keyNotation, kNotations, 6, 340 * u);
        ImGui::TextDisabled("Todas son la misma rueda: 8A = La menor = Am = 1m. Los colores son los de la rueda Camelot.");
        if (ImGui::Checkbox("Si el archivo trae la tonalidad en sus etiquetas, usarla", &s.useTagKeys)) {
            // The library has a flag of its own, which must be set before checkTagKeys is called.
            // Turning the option off starts no check.
            library.useTagKeys.store(s.useTagKeys);
            if (s.useTagKeys) library.checkTagKeys(true);
        }
        ImGui::SetItemTooltip("Mixed In Key, Beatport, rekordbox o VirtualDJ (si escribe etiquetas) la guardan en TKEY / "
                              "INITIALKEY.\nSuele ser más fiable que la detección.");
        if (ui::button("Importar de VirtualDJ: tonalidad, BPM, cues y listas…", ui::palette.accent)) openVdjImport();
        ImGui::SetItemTooltip("Trae el análisis de VirtualDJ para ver las mismas tonalidades, BPM y cues que allí.");
    }
    // 4. Mixing aids.
    ImGui::SeparatorText("Ayudas de mezcla");
    ImGui::SetNextItemWidth(220 * u);
    ui::valueSliderInt("Aviso de final de pista", &s.endWarnSec, 0, 120, ui::endWarningFormat(s.endWarnSec));
    // Applied on each frame and not just after an edit, so an out-of-range value that came from
    // elsewhere is corrected too.
    s.endWarnSec = std::clamp(s.endWarnSec, 0, 120);
    ImGui::SetItemTooltip("El tiempo restante y la franja del plato parpadean en rojo cuando queda poco. 0 = sin aviso.");
    // Passed through "%s" because the text has a bare percent sign ("2 %"), which would be taken
    // as a conversion if the text were the format itself.
    ImGui::TextDisabled("%s", "En la lista: BPM en verde = entra con menos de un 2 % de pitch; marca verde junto a la "
                              "tonalidad = encaja con lo que suena.");
    // 5. Layout.
    ImGui::SeparatorText("Diseño");
    {
        static constexpr const char* kScales[ui::kUiScaleCount] = {"90 %", "100 % (como Windows)", "110 %", "125 %",
                                                                   "150 %"};
        // The item is converted to a scale through kUiScales when picked, so the labels in kScales
        // must keep the order of that table.
        int item = ui::uiScaleItem(s.uiScale);
        ImGui::SetNextItemWidth(300 * u);
        if (ImGui::Combo("Tamaño de la interfaz", &item, kScales, ui::kUiScaleCount)) s.uiScale = ui::kUiScales[item];
        ImGui::SetItemTooltip("Agranda o reduce textos y controles sobre la escala de Windows.\nÚtil en pantallas "
                              "grandes (2560×1440) o portátiles pequeños.");
        ImGui::SetNextItemWidth(300 * u);
        if (ImGui::BeginCombo("Tema", ui::currentTheme().name)) {
            for (int i = 0; i < ui::themeCount(); ++i) {
                if (ImGui::Selectable(ui::themeAt(i).name, i == ui::currentThemeIndex())) {
                    // The index is stored for the settings and the theme applied in the same
                    // frame, so the choice is visible without closing the window.
                    s.theme = i;
                    ui::applyTheme(i);
                }
            }
            ImGui::EndCombo();
        }
        ImGui::Checkbox("Carátula en el centro de los platos", &s.coverInJog);
    }
    // 6. Waveforms.
    ImGui::SeparatorText("Formas de onda");
    {
        static constexpr const char* kStyles[3] = {"Color de cada plato (bandas en capas)",
                                                   "Tres bandas: graves, medios y agudos", "Espectro de color (RGB)"};
        comboItems("Color", s.waveStyle, kStyles, 3, 300 * u);
        ImGui::Checkbox("Ondas grandes arriba", &s.showWaves);
        ImGui::SameLine();
        ImGui::Checkbox("Rejilla de pulsos y compases", &s.waveGrid);
        ImGui::SameLine();
        ImGui::Checkbox("Cortes y subidones", &s.waveStructure);
    }
    // 7. Sync.
    ImGui::SeparatorText("SYNC");
    // The decks have their own flag, so a change is copied to each of them; otherwise they would
    // go on with the old one.
    if (ImGui::Checkbox("Alinear compases completos (no solo pulsos)", &s.syncBar))
        for (auto& deck : engine.controls) deck.barSync.exchange(s.syncBar);
    ImGui::TextDisabled("El plato con SYNC sigue el tempo y la fase del otro todo el rato, también sus empujones.\nSi "
                        "lo empujas tú, se queda con el desfase que elijas.");
    // 8. Covers.
    ImGui::SeparatorText("Carátulas");
    {
        static constexpr const char* kCovers[3] = {"Solo cuando lo pido", "Lo que cargo en los platos",
                                                   "Toda la colección, en segundo plano (como VirtualDJ)"};
        comboItems("Buscar carátulas en Internet", s.coverDownload, kCovers, 3, 340 * u);
        ImGui::SetItemTooltip("Para las pistas sin imagen dentro ni en su carpeta. Se guardan aparte (el audio no se "
                              "toca)\ny se usan también las que VirtualDJ ya descargó (Documentos\\VirtualDJ\\Cache\\Covers).");
        ImGui::TextDisabled("Se busca por artista y título (iTunes y Deezer) y se guarda aparte: el archivo de audio no "
                            "se modifica.");
    }
    // 9. Browser.
    ImGui::SeparatorText("Navegador");
    {
        static constexpr const char* kRows[3] = {"Cómodas, con carátula", "Compactas", "Muy compactas (miles de pistas)"};
        int item = ui::rowDensityItem(s.rowDensity, s.compactRows);
        ImGui::SetNextItemWidth(300 * u);
        // Picking an item stores 0 to 2, and from then on compactRows no longer decides the
        // density.
        if (ImGui::Combo("Filas de la lista", &item, kRows, 3)) s.rowDensity = item;
        ImGui::Checkbox("Al abrir una carpeta, leer también sus subcarpetas", &s.browseRecursive);
    }
    // 10. Decks.
    ImGui::SeparatorText("Platos");
    ui::valueSliderFloat("Sensibilidad del scratch (ratón)", &s.mouseScratchSensitivity, 0.25f, 4.0f, "%.2f×");
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would let it
    // through. Such a value goes back to 1, the neutral factor.
    if (!std::isfinite(s.mouseScratchSensitivity)) s.mouseScratchSensitivity = 1.0f;
    s.mouseScratchSensitivity = std::clamp(s.mouseScratchSensitivity, 0.25f, 4.0f);
    ImGui::Checkbox("Pedir confirmación al cargar sobre un plato que suena", &s.confirmLoad);
    // 11.
    if (ui::button("Cerrar", ui::palette.accent3, false, ImVec2(120 * u, 28 * u))) showPreferences = false;
    ImGui::End();
}

} // namespace zol
