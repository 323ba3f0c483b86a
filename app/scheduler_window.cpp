// Drawing and editing of the scheduler's events.
#include "app/scheduler_window.h"

#include "app/app.h"
#include "app/scheduler.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cfloat>
#include <imgui.h>

namespace zol {

const char* const kSchedulerWindowTitle = "Programador de eventos";

namespace {

constexpr const char* kIntroText =
    "Acciones automáticas a una hora del día (una vez al día). La aplicación tiene que estar abierta.";
constexpr const char* kAddText = "+ Añadir evento";

// One table row; true when any of its values changed. `remove` is set by its "×" button.
bool drawEventRow(SchedulerEvent& e, float s, bool& remove) {
    bool changed = false;
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    changed |= ImGui::Checkbox("##on", &e.activo);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(60.0f * s);
    changed |= ImGui::InputInt("##h", &e.hora, 0, 0);
    ImGui::SameLine();
    ImGui::TextUnformatted(":");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f * s);
    changed |= ImGui::InputInt("##m", &e.minuto, 0, 0);
    e.hora = std::clamp(e.hora, 0, 23);
    e.minuto = std::clamp(e.minuto, 0, 59);
    ImGui::TableSetColumnIndex(2);
    ImGui::SetNextItemWidth(-FLT_MIN);
    changed |= ImGui::Combo("##a", &e.accion, kSchedulerActionTexts.data(), kSchedulerActionCount);
    ImGui::TableSetColumnIndex(3);
    if (ImGui::SmallButton("×")) remove = true;
    return changed;
}

} // namespace

void App::drawScheduler() {
    const float s = ui::unit();
    // 1. Centred on the main viewport each time it opens.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kSchedulerWindowWidth * s, kSchedulerWindowHeight * s), ImGuiCond_Appearing);
    if (!ImGui::Begin(kSchedulerWindowTitle, &showScheduler, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }
    // 2.
    ImGui::TextWrapped("%s", kIntroText);
    ImGui::Spacing();
    // 3-4. The events.
    bool changed = false;
    int removeRow = -1;
    if (ImGui::BeginTable("eventos", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV)) {
        ImGui::TableSetupColumn("Activo", ImGuiTableColumnFlags_WidthFixed, 60.0f * s);
        ImGui::TableSetupColumn("Hora", ImGuiTableColumnFlags_WidthFixed, 150.0f * s);
        ImGui::TableSetupColumn("Acción", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 40.0f * s);
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < schedulerEvents.size(); ++i) {
            ImGui::PushID(int(i));
            bool remove = false;
            changed |= drawEventRow(schedulerEvents[i], s, remove);
            if (remove) removeRow = int(i);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // 5.
    const bool removed = removeRow >= 0;
    if (removed) schedulerEvents.erase(schedulerEvents.begin() + removeRow);
    // 6. A new event five minutes from now.
    bool added = false;
    if (ui::button(kAddText, ui::palette.accent3, false, ImVec2(160.0f * s, 28.0f * s), true)) {
        const SchedulerClockReading t = schedulerClock ? schedulerClock() : localSchedulerClock();
        schedulerEvents.push_back(eventFiveMinutesAfter(t.hour, t.minute));
        added = true;
    }
    // 7.
    if (removed || added || changed) saveScheduler();
    ImGui::End();
}

} // namespace zol
