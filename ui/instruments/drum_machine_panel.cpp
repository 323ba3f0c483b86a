// The drum machine panel: transport, pattern and step count, swing, styles, volume, the clock
// button, and the grid of eight voices with their lamps, "voz" popups and step cells. Every
// control reads the instrument section each frame and writes a change with one atomic exchange.
#include "app/app.h"
#include "decks/instrument_patterns.h"
#include "ui/widgets/buttons.h"
#include "ui/instruments/instrument_rules.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>

namespace zol {

namespace {

// The style tooltip also indexes this table, with the clamped pattern number.
const char* const kPatternLetters[kDrumPatternCount] = {"A", "B", "C", "D", "E", "F", "G", "H"};
const char* const kStepLabels[2] = {"16", "32"};

} // namespace

// Same scheme as the bass panel: a top row with fixed offsets, then the grid. State that must
// outlast a frame, such as the lamps' last hits, lives in instrumentPanelsView.
void App::drawDrumMachine(const ImVec2& min, const ImVec2& max) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    InstrumentControls& s = instrumentControls(instruments());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* head = ui::headingFont(headFont);
    const float x = min.x, y = min.y;

    // 1. Transport.
    const bool on = s.drumsOn.load();
    const bool waiting = s.drumWaitingShown.load();
    // drumsOn is the user's request, while the two "shown" values report what the machine is
    // doing. Between the click and the entry on the bar the button therefore reads "PARAR" and
    // blinks.
    const bool lit = s.drumRunningShown.load() || (waiting && instrumentBlinkOn(now));
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ui::iconLabelButton("##drplay", on ? ui::Icon::Stop : ui::Icon::Play, on ? "PARAR" : "TOCAR", p.good, lit,
                            ImVec2(78.0f * u, 22.0f * u), true, head, 12.5f * u))
        s.drumsOn.exchange(!on);
    ui::hoverTip(waiting ? "Espera al siguiente compás para entrar" : "Tocar o parar la caja de ritmos (entra en el compás)");
    drawMidiLearnMenu("mididrplay", {85});

    // 2. Pattern.
    int32_t pattern = std::clamp(s.drumPattern.load(), 0, kDrumPatternCount - 1);
    ImGui::SetCursorScreenPos(ImVec2(x + 84.0f * u, y));
    if (ui::segmentedControl("drpat", &pattern, kPatternLetters, kDrumPatternCount, ImVec2(152.0f * u, 22.0f * u),
                             p.caution, head, 12.5f * u))
        s.drumPattern.exchange(pattern);

    // 3. Step count of the pattern.
    int32_t stepsIndex = s.drumSteps[size_t(pattern)].load() == 32 ? 1 : 0;
    ImGui::SetCursorScreenPos(ImVec2(x + 242.0f * u, y));
    if (ui::segmentedControl("drsteps", &stepsIndex, kStepLabels, 2, ImVec2(56.0f * u, 22.0f * u), p.caution, head,
                             12.5f * u))
        s.drumSteps[size_t(pattern)].exchange(stepsIndex == 1 ? 32 : 16);

    // 4. Swing as a percentage.
    float swing = swingPercent(s.swing.load());
    ImGui::SetCursorScreenPos(ImVec2(x + 304.0f * u, y - u));
    ImGui::SetNextItemWidth(90.0f * u);
    if (ui::valueSliderFloat("##swing", &swing, 0.0f, 100.0f, "SWING %.0f%%", ImGuiSliderFlags_AlwaysClamp))
        s.swing.exchange(swingFromPercent(swing));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("Retrasa las semicorcheas pares (0 = recto, 67 %% = tresillo, 100 %% = máximo)");

    // 5. Styles and pattern tools.
    ImGui::SetCursorScreenPos(ImVec2(x + 400.0f * u, y));
    ImGui::SetNextItemWidth(108.0f * u);
    if (ImGui::BeginCombo("##drstyle", "Estilos…", ImGuiComboFlags_HeightLarge)) {
        for (int i = 0; i < kDrumStyleCount; ++i) {
            ImGui::PushID(i);
            // Styles load into the pattern on screen, as do the tools below the separator, so a
            // pattern switch earlier in the frame redirects them too.
            if (ImGui::Selectable(kDrumStyles[i].name)) loadDrumStyle(s, pattern, i);
            ImGui::PopID();
        }
        ImGui::Separator();
        if (ImGui::Selectable("Vaciar este patrón")) clearDrumPattern(s, pattern);
        if (ImGui::Selectable("Copiar al patrón siguiente")) copyDrumPatternToNext(s, pattern);
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("Cargar un estilo en el patrón %s (se puede editar después)", kPatternLetters[pattern]);

    // 6. Volume, when there is room for it.
    const float room = max.x - 98.0f * u - (x + 514.0f * u);
    if (room > 70.0f * u) {
        float volume = s.drumVolume.load();
        ImGui::SetCursorScreenPos(ImVec2(x + 514.0f * u, y - u));
        ImGui::SetNextItemWidth(std::min(room, 90.0f * u));
        if (ui::valueSliderFloat("##drvol", &volume, 0.0f, 1.0f, "VOL %.2f", ImGuiSliderFlags_AlwaysClamp))
            s.drumVolume.exchange(volume);
    }

    // 7. Clock.
    drawInstrumentClock(ImVec2(max.x - 92.0f * u, y), 92.0f * u, 22.0f * u);

    // 8. Grid and the playing column.
    const int32_t steps = s.drumSteps[size_t(pattern)].load() == 32 ? 32 : 16;
    const float E = min.y + 28.0f * u;
    // The 8 stands for the number of voices, here and in the height of the playing column. A panel
    // 188 units high gives rows of (188 - 28) / 8 = 20 units.
    const float F = std::clamp((max.y - E) / 8.0f, 11.0f * u, 20.0f * u);
    const float G = min.x + 112.0f * u;
    // The first 112 units belong to the voice names. In a panel 752 units wide, 16 steps get 40
    // units each and 32 steps get 20.
    const float H = (max.x - min.x - 112.0f * u) / float(steps);
    const int32_t playingStep = s.drumStepShown.load();
    // The column is hidden when another pattern is sounding, or when the step lies past the end,
    // such as step 20 just after a change from 32 to 16.
    if (s.drumRunningShown.load() && s.drumPatternShown.load() == pattern && playingStep >= 0 && playingStep < steps)
        dl->AddRectFilled(ImVec2(G + float(playingStep) * H, E), ImVec2(G + float(playingStep + 1) * H, E + 8.0f * F),
                          ui::withAlpha(p.text, 0x1A));

    // 9. Voices.
    for (int i = 0; i < kDrumVoiceCount; ++i) {
        // The ID scope gives each voice its own "voz" popup and keeps the equal "##name" and "##c"
        // IDs apart.
        ImGui::PushID(i);
        const float top = E + float(i) * F;
        // Read before the click is handled, so the name, lamp and cells of this row change their
        // look together on the next frame.
        const bool muted = s.voiceMute[size_t(i)].load();

        ImGui::SetCursorScreenPos(ImVec2(min.x, top));
        ImGui::InvisibleButton("##name", ImVec2(106.0f * u, std::max(F - u, 1.0f)));
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) s.voiceMute[size_t(i)].exchange(!muted);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("voz");
        ui::hoverTip("Clic: silenciar o no · clic derecho: nivel, afinación y caída");

        const int32_t hits = s.hitCount[size_t(i)].load();
        // Comparing for difference rather than growth also copes with a counter that restarts.
        // Several hits between two frames give one flash, and hits counted while the panel was not
        // drawn flash once when it returns.
        if (hits != instrumentPanelsView->drumHitsSeen[size_t(i)]) {
            instrumentPanelsView->drumHitsSeen[size_t(i)] = hits;
            instrumentPanelsView->drumHitSeenAt[size_t(i)] = now;
        }
        const float flash = drumLampFlash(now, instrumentPanelsView->drumHitSeenAt[size_t(i)]);
        const ImVec2 lamp(min.x + 5.0f * u, top + F / 2.0f);
        // The fading value is used as a switch, not as brightness: with a linear fade the lamp
        // stays lit for 95 % of kDrumLampFade. A muted voice keeps a dark lamp even though its
        // hits are still recorded.
        if (flash > 0.05f && !muted) {
            // The halo is for themes with enough glow. Its alpha is 70 for a glow of 1 and is
            // capped at 255, the largest value a colour channel holds.
            if (p.glow > 0.2f)
                dl->AddCircleFilled(lamp, 6.0f * u, ui::withAlpha(p.caution, int(std::min(255.0f, p.glow * 70.0f))));
            dl->AddCircleFilled(lamp, 3.0f * u, p.caution);
        } else {
            dl->AddCircleFilled(lamp, 3.0f * u, ui::lerpColor(p.windowBg, p.caution, 0.18f));
        }
        // Text follows the row height up to 12 units: a row of 11 gives 9.35, a row of 20 gives 12
        // with a 4-unit margin above.
        const float textSize = std::min(0.85f * F, 12.0f * u);
        dl->AddText(ImGui::GetFont(), textSize, ImVec2(min.x + 13.0f * u, top + (F - textSize) / 2.0f),
                    muted ? ui::withAlpha(p.textDim, 0x78) : p.text, drumVoiceName(i));

        if (ImGui::BeginPopup("voz")) {
            ImGui::PushFont(head, 13.0f * u);
            ImGui::TextUnformatted(drumVoiceName(i));
            ImGui::PopFont();
            // The table is rebuilt for the current voice on each frame the popup is open. The
            // sliders and the reset button share it, so a new row is covered by both.
            struct Knob {
                const char* label;
                std::atomic<float>* field;
                float normal;
            } knobs[3] = {{"nivel", &s.voiceLevel[size_t(i)], 0.8f},
                          {"afinación", &s.voiceTune[size_t(i)], 0.5f},
                          {"caída", &s.voiceDecay[size_t(i)], 0.5f}};
            for (const Knob& k : knobs) {
                float v = k.field->load();
                ImGui::SetNextItemWidth(180.0f * u);
                if (ui::valueSliderFloat(k.label, &v, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp)) k.field->exchange(v);
            }
            // Restores level 0.8, tuning 0.5 and decay 0.5; mute is left as it is.
            if (ImGui::Button("Valores normales"))
                for (const Knob& k : knobs) k.field->exchange(k.normal);
            ImGui::EndPopup();
        }

        // Cells beyond the step count are neither drawn nor cleared, so going from 32 to 16 and
        // back brings the second half back unchanged.
        for (int j = 0; j < steps; ++j) {
            ImGui::PushID(j);
            std::atomic<uint8_t>& cellField = s.drumCells[size_t(pattern)][size_t(i)][size_t(j)];
            const uint8_t cell = cellField.load();
            const ImVec2 a(G + float(j) * H + u, top + u);
            const ImVec2 b(G + float(j + 1) * H - u, top + F - u);
            ui::Color fill;
            // A cell holds 0 for silence, 1 for a hit and 2 for an accent, which gets the full
            // colour. Empty cells alternate in groups of four.
            if (cell == 0) fill = (j & 4) ? ui::lerpColor(p.frameBg, p.windowBg, 0.5f) : p.frameBg;
            else fill = cell == 2 ? p.caution : ui::lerpColor(p.frameBg, p.caution, 0.65f);
            // Hits of a muted voice fade towards the background instead of vanishing, so the
            // pattern can still be read and edited.
            if (cell != 0 && muted) fill = ui::lerpColor(fill, p.windowBg, 0.6f);
            dl->AddRectFilled(a, b, fill, 2.0f * u);
            ImGui::SetCursorScreenPos(a);
            ImGui::InvisibleButton("##c", ImVec2(std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f)));
            // IsItemClicked refers to the last item submitted, so both buttons are read before
            // another item follows.
            const bool leftClick = ImGui::IsItemClicked(ImGuiMouseButton_Left);
            const bool rightClick = ImGui::IsItemClicked(ImGuiMouseButton_Right);
            // Shift makes a left click act as a right one. On an empty cell a right click gives 2
            // and a second one 1, while a plain click on an accent clears it.
            if (leftClick || rightClick)
                cellField.exchange(drumCellAfterClick(cell, rightClick || ImGui::GetIO().KeyShift));
            if (ImGui::IsItemHovered()) {
                dl->AddRect(a, b, p.text, 2.0f * u, 0, 1.0f);
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
                    ImGui::SetTooltip("Clic: poner o quitar · clic derecho (o Mayús): acento");
            }
            ImGui::PopID();
        }
        ImGui::PopID();
    }
}

} // namespace zol
