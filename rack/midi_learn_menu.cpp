// The right-click menu of a MIDI-learnable rack or instrument control: learn, the current
// binding and its removal. UI thread only.
#include "rack/rack_midi.h"

#include "app/app.h"
#include "midi/midi_actions.h"
#include "ui/widgets/view_preamble.h"

#include <imgui.h>

namespace zol {

// Opens a popup on a right click on the last drawn item and offers learning, the current binding
// and its removal for each action given. It must be called right after its control, with an id
// unique in that window. Choosing to learn only arms the MIDI side through its learn fields;
// bindings are looked up and removed with deck index 0.
void App::drawMidiLearnMenu(const char* id, const std::vector<int32_t>& actions) {
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopup(id)) return;
    ImGui::PushFont(ui::headingFont(headFont), 13.0f);
    ImGui::TextDisabled("MANDO MIDI");
    ImGui::PopFont();
    for (const int32_t action : actions) {
        // Skips numbers that are no action, so the label lookup below stays inside the table.
        if (!isMidiAction(action)) continue;
        // The removal entry has the same text for each action, so the action number keeps the
        // ImGui ids apart.
        ImGui::PushID(action);
        const std::string label = midiActions()[size_t(action)].label;
        const std::optional<MidiBinding> bound = midi.findBinding(action, 0);
        if (ImGui::MenuItem(("Aprender: " + label).c_str())) {
            learnToastAction = action;
            midi.learnAction = action;
            midi.learnDeck = 0;
            midi.learnShift = false;
            midi.learnDone = false;
            setStatus("Mueve o pulsa el control del mando para «" + label + "»…", false);
        }
        if (bound) {
            ImGui::TextDisabled("   ahora: %s",
                                midiCommandLabel(bound->type, bound->channel, bound->data1, bound->shift).c_str());
            if (ImGui::MenuItem("   Quitar la asignación")) midi.removeBinding(action, 0);
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Todas las asignaciones…")) showControllerWindow = true;
    ImGui::EndPopup();
}

} // namespace zol
