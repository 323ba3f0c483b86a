// The VINILO tab's motion controls (vinyl mode, slip, reverse, spin-back, brake, the hold-to-
// reverse button and the spin and brake duration), and the central release of the tab area's
// mouse-held controls: rolls, reverse holds and effect-button holds. UI thread only.
#include "app/app.h"

#include <algorithm>

#include <imgui.h>

#include "decks/deck_rules.h"
#include "ui/widgets/buttons.h"
#include "ui/decks/deck_tab_rules.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

// Draws the motion row from the engine's atomics, so a change made elsewhere shows on the next
// frame. The deck is checked first because it indexes the arrays of controls, durations and held
// flags. The duration line goes below the row when there is height for it, else into a popup.
void App::drawMotionSettings(int deck) {
    if (!validDeck(deck)) return;
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    DeckControls& c = engine.controls[size_t(deck)];
    const ui::Color col = deck == 0 ? pal.accent : pal.accent2;
    // 1.
    const float W = ImGui::GetContentRegionAvail().x;
    // Five buttons share the width left by four gaps of 5 units: with W = 420 and u = 1 each is
    // (420 - 20) / 5 = 80 wide. Below 42 units they stop shrinking and the row may run past the
    // region.
    const ImVec2 size(std::max((W - 20 * u) / 5, 42 * u), 24 * u);
    auto toggle = [&](const char* label, std::atomic<bool>& flag) {
        const bool on = flag.load();
        if (ui::button(label, col, on, size)) flag.exchange(!on);
    };
    // 2.
    toggle("VINILO", c.vinylMode);
    ImGui::SetItemTooltip("%s", "Modo vinilo: al sujetar el plato se hace scratch.");
    ImGui::SameLine(0.0f, 5 * u);
    toggle("SLIP", c.slip);
    ImGui::SetItemTooltip("%s", "Scratch, reverse y loops temporales: recupera el avance original al terminar.");
    ImGui::SameLine(0.0f, 5 * u);
    toggle("REV", c.reverse);
    ImGui::SetItemTooltip("%s", "Reproducir hacia atrás.");
    ImGui::SameLine(0.0f, 5 * u);
    if (ui::button("SPIN", pal.caution, false, size)) sendAudioCommand(deck, CmdSpinBack, double(motionSeconds[size_t(deck)]), 0);
    ImGui::SetItemTooltip("%s", "Spin-back: el plato gira hacia atrás y se para.");
    ImGui::SameLine(0.0f, 5 * u);
    if (ui::button("FRENO", pal.caution, false, size)) sendAudioCommand(deck, CmdBrake, double(motionSeconds[size_t(deck)]), 0);
    // Item queries refer to the item drawn last, so the right click is read here, before the
    // second line adds items of its own. It is used only if that line has to go into the popup.
    const bool frenoRightClick = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    ImGui::SetItemTooltip("%s", "Freno: el plato se detiene poco a poco.");

    // 3-4.
    auto secondLine = [&] {
        // The return value is ignored because this button acts on the press, not on a click. The
        // held flag lights it and tells releaseHeldDeckTabs that there is a reverse to end.
        ui::button("REV mantener", col, reverseHeld[size_t(deck)], ImVec2(0.33f * W, 24 * u));
        if (ImGui::IsItemActivated()) {
            reverseHeld[size_t(deck)] = true;
            c.reverse.exchange(true);
        }
        ImGui::SetItemTooltip("%s", "Mantén pulsado para reproducir hacia atrás; al soltar sigue hacia delante.");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(0.35f * W);
        // One duration per deck serves both SPIN and FRENO. It travels by value with the command,
        // so a change here counts from the next click.
        float& seconds = motionSeconds[size_t(deck)];
        if (ui::valueSliderFloat("Duración", &seconds, 0.15f, 4.0f, "%.2f s", ImGuiSliderFlags_AlwaysClamp))
            seconds = std::clamp(seconds, 0.15f, 4.0f);
    };
    // The second line is 24 units high, so 32 leaves it a margin.
    if (ImGui::GetContentRegionAvail().y < 32 * u) {
        if (frenoRightClick) ImGui::OpenPopup("motion-settings");
        if (ImGui::BeginPopup("motion-settings")) {
            secondLine();
            ImGui::EndPopup();
        }
    } else {
        secondLine();
    }
}

void App::releaseHeldDeckTabs() {
    for (size_t d = 0; d < 2; ++d) {
        // The flag is cleared only when loopRoll reports success; otherwise it stays set and the
        // next call tries again.
        if (rollHeld[d] && loopRoll(int(d), 0.0, false)) rollHeld[d] = false;
        if (reverseHeld[d]) {
            // Reverse is set to off, not back to its state before the hold: a deck that already
            // had REV on also continues forwards.
            engine.controls[d].reverse.exchange(false);
            reverseHeld[d] = false;
        }
        DeckState& s = decks[d];
        if (s.fxPressTime >= 0.0) {
            DeckControls& c = engine.controls[d];
            const bool on = c.fxOn.load();
            const bool next = ui::fxButtonRelease(now, on, s.fxPressTime, s.fxPressedWhileOff);
            if (next != on) c.fxOn.exchange(next);
        }
    }
}

}  // namespace zol
