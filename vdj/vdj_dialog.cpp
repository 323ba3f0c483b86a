// The window "Importar de VirtualDJ": the databases found, the file picker, the loader's
// use-VirtualDJ-grid setting, what to bring, the import with its progress and cancel, and the
// result. UI thread.
#include "app/app.h"

#include <algorithm>
#include <future>

#include <imgui.h>

#include "app/text.h"
#include "platform/regular_file.h"
#include "platform/utf8.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"
#include "vdj/vdj_texts.h"

namespace zol {

namespace {

constexpr const char* kWindowTitle = "Importar de VirtualDJ";
constexpr float kWrap = 600.0f;
constexpr float kMinWidth = 520.0f;
constexpr float kMaxWidth = 760.0f;
constexpr float kOptionColumn = 200.0f;
constexpr float kHeadlineSize = 17.0f;  // fixed, not scaled
constexpr float kGoFontSize = 15.0f;

void wrapped(const char* text, float s) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrap * s);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void coloured(const char* text, ui::Color c, float s) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::toVec4(c));
    wrapped(text, s);
    ImGui::PopStyleColor();
}

void tooltip(const char* text) { ImGui::SetItemTooltip("%s", text); }

}  // namespace

void App::drawVdjImportDialog() {
    // 1.
    if (!vdjDialogOpen) return;
    const float s = ui::unit();
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMinWidth * s, 0.0f), ImVec2(kMaxWidth * s, 100000.0f));
    // 2.
    const bool shown = ImGui::Begin(kWindowTitle, &vdjDialogOpen,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
    if (!shown) {
        ImGui::End();
        return;
    }
    const ui::Palette& p = ui::palette;
    const bool running = vdjImport.valid();
    // 3.
    if (vdjOffer) {
        if (headFont) ImGui::PushFont(headFont, kHeadlineSize);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::toVec4(p.accent));
        ImGui::TextUnformatted("Hemos encontrado VirtualDJ en este equipo");
        ImGui::PopStyleColor();
        if (headFont) ImGui::PopFont();
    }
    wrapped("VirtualDJ calcula la tonalidad con su propio detector, así que a veces no coincide con la de DJ Brumo "
            "Quintes. Si traes su análisis verás exactamente las mismas tonalidades, BPM, rejillas y hot cues que "
            "allí. Solo se lee su database.xml: VirtualDJ no se modifica.",
            s);
    // 4.
    ImGui::Spacing();
    ImGui::SeparatorText("Base de datos");
    if (vdjCandidates.empty()) {
        coloured("No se ha encontrado ningún database.xml de VirtualDJ.", p.caution, s);
        coloured("Suele estar en Documentos/VirtualDJ o en la raíz de un disco externo (/media/…/VirtualDJ).",
                 p.textDim, s);
    }
    // 5.
    for (size_t i = 0; i < vdjCandidates.size(); ++i) {
        ImGui::PushID(int(i));
        const std::string label = platform::displayUtf8(vdjCandidates[i].xmlPath);
        if (ImGui::RadioButton(label.c_str(), vdjSelected == int32_t(i))) vdjSelected = int32_t(i);
        platform::PathInfo info;
        if (platform::statPath(platform::utf32ToUtf8(vdjCandidates[i].xmlPath), info)) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", vdjFileLine(uint64_t(info.size), info.mtimeNs / 1000000000).c_str());
        }
        ImGui::PopID();
    }
    // 6.
    ImGui::BeginDisabled(running);
    if (ImGui::SmallButton("Elegir otro database.xml…")) {
        const std::wstring picked = pickFile(L"Base de datos de VirtualDJ", L"database.xml;*.xml");
        if (!picked.empty()) vdjSelected = vdjAddPicked(vdjCandidates, picked);
    }
    if (ImGui::Checkbox("Usar siempre la rejilla de VirtualDJ al cargar una canción (sin importar)",
                        &settings.useVdjGrid))
        settings.save();
    tooltip("Con esto no hace falta importar para el SYNC: al cargar una canción que VirtualDJ ya ha analizado, se "
            "usan su BPM y su rejilla.");
    ImGui::SeparatorText("Qué traer");
    ImGui::Checkbox("Tonalidad", &vdjOptions.keys);
    ImGui::SameLine(kOptionColumn * s);
    ImGui::Checkbox("BPM y rejilla", &vdjOptions.grid);
    tooltip("Su BPM y su primer tiempo de compás. Al cargar cada pista se comprueba el desfase real y se corrige.");
    ImGui::Checkbox("Hot cues", &vdjOptions.hotCues);
    tooltip("Solo en los huecos libres: nunca se pisa un hot cue tuyo.");
    ImGui::SameLine(kOptionColumn * s);
    ImGui::Checkbox("Listas (carpeta Playlists)", &vdjOptions.playlists);
    tooltip("Se importan como «VDJ · nombre». Si ya existían, se sustituyen.");
    ImGui::Checkbox("Añadir a la colección las pistas que falten", &vdjOptions.addMissing);
    tooltip("Las pistas de VirtualDJ que DJ Brumo Quintes aún no conoce se añaden a la colección.");
    ImGui::Checkbox("Respetar lo que ajustaste a mano en DJ Brumo Quintes", &vdjOptions.respectManual);
    tooltip("Las rejillas corregidas a mano y las tonalidades puestas a mano no se tocan.");
    ImGui::EndDisabled();
    // 7.
    ImGui::Spacing();
    if (running) {
        ImGui::ProgressBar(vdjProgress.load(), ImVec2(420 * s, 0.0f), "Importando…");
        ImGui::SameLine();
        if (ImGui::Button("Cancelar")) vdjCancel.store(true);
    } else {
        const bool enabled = vdjImportEnabled(vdjCandidates, vdjSelected, vdjOptions);
        if (ui::button("Importar##vdjgo", p.accent, false, ImVec2(160 * s, 32 * s), enabled, headFont, kGoFontSize) &&
            enabled) {
            const std::wstring xmlPath = vdjCandidates[size_t(vdjSelected)].xmlPath;
            const VdjImportOptions options = vdjOptions;
            vdjProgress.store(0.0f);
            vdjCancel.store(false);
            vdjMessage.clear();
            vdjImport = std::async(std::launch::async, &App::vdjImportTask, this, xmlPath, options);
        }
        ImGui::SameLine();
        if (ImGui::Button(vdjOffer ? "Ahora no" : "Cerrar", ImVec2(110 * s, 32 * s))) vdjDialogOpen = false;
        if (vdjOffer) {
            ImGui::SameLine();
            ImGui::TextDisabled("Siempre podrás hacerlo en Preferencias (Tonalidad).");
        }
    }
    // 8.
    if (!vdjMessage.empty()) {
        ImGui::Spacing();
        coloured(vdjMessage.c_str(), vdjMessageWarn ? p.caution : p.good, s);
    }
    // 9.
    ImGui::End();
}

}  // namespace zol
