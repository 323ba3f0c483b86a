// The instruments' clock button, shared by the drum machine, the bass line and the pads: it shows
// the deck the clock follows and its tempo, and opens the popup "relojinstr" with the clock
// source, the own tempo, the bar start and the instrument bus level.
#include "app/app.h"
#include "decks/instrument_patterns.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

#include <cstdio>

namespace zol {

// The caller chooses the place and size; the rest comes from the shared instrument section, so the
// panels that draw this button show and edit the same clock.
void App::drawInstrumentClock(const ImVec2& pos, float width, float height) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    InstrumentControls& s = instrumentControls(instruments());
    ImFont* head = ui::headingFont(headFont);

    const int32_t deck = s.followedDeck.load();
    // A followed deck other than 0 or 1 means that the instruments run on their own tempo.
    const char* letter = deck == 0 ? "A" : deck == 1 ? "B" : "RELOJ";
    const ui::Color color = deck == 0 ? p.accent : deck == 1 ? p.accent2 : p.accent3;
    char label[48];
    std::snprintf(label, sizeof label, "%s %.1f##ck", letter, double(s.clockBpmShown.load()));
    ImGui::SetCursorScreenPos(pos);
    if (ui::button(label, color, false, ImVec2(width, height), true, head, 12.0f * u)) ImGui::OpenPopup("relojinstr");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("Tempo de los instrumentos (%s). Clic: con qué plato van, tempo propio y volumen del bus",
                          deck == 0 ? "sigue al plato A" : deck == 1 ? "sigue al plato B" : "tempo propio");

    // The button above is drawn before this early exit, and what follows runs only while the popup
    // is open. ImGui requires EndPopup exactly when BeginPopup returned true.
    if (!ImGui::BeginPopup("relojinstr")) return;
    ImGui::PushFont(head, 13.0f * u);
    ImGui::TextDisabled("RELOJ DE LOS INSTRUMENTOS");
    ImGui::PopFont();
    static const char* const kSources[4] = {"El plato que manda (el que más suena)", "Plato A", "Plato B",
                                            "Tempo propio"};
    // The position in kSources is the stored value, so the order of the texts is fixed. It is not
    // the numbering of followedDeck: plato A is 1 here and 0 there.
    const int32_t source = s.clockSource.load();
    for (int32_t i = 0; i < 4; ++i)
        if (ImGui::RadioButton(kSources[i], source == i)) s.clockSource.exchange(i);
    float own = s.ownBpm.load();
    ImGui::SetNextItemWidth(160.0f * u);
    // The drag moves 0.1 BPM per pixel, and AlwaysClamp holds typed values within 40 to 220 too.
    // Editing the tempo does not select it as the source.
    if (ImGui::DragFloat("Tempo propio##propio", &own, 0.1f, 40.0f, 220.0f, "%.1f BPM", ImGuiSliderFlags_AlwaysClamp))
        s.ownBpm.exchange(own);
    ImGui::TextDisabled("Siguiendo a un plato, los golpes van con su pulso (y su SYNC, su pitch y sus "
                        "empujones).\nSi el plato se para, siguen solos a su tempo.");
    // ImGui edits a plain bool, so the atomic is copied out and written back only on a change.
    bool onBar = s.enterOnBar.load();
    if (ImGui::Checkbox("Arrancar en el siguiente compás", &onBar)) s.enterOnBar.exchange(onBar);
    ImGui::Separator();
    float bus = s.busVolume.load();
    ImGui::SetNextItemWidth(160.0f * u);
    if (ui::valueSliderFloat("Volumen del bus", &bus, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        s.busVolume.exchange(bus);
    bool phones = s.busToHeadphones.load();
    if (ImGui::Checkbox("También por los auriculares", &phones)) s.busToHeadphones.exchange(phones);
    ImGui::EndPopup();
}

} // namespace zol
