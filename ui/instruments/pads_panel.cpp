// The sampler pads panel: two rows of eight pads (state fills, progress, names, press and release,
// the menu "padmenu", file drops) and the side column for the selected pad and the whole pad
// section. Presses and releases travel through the command ring; modes and volumes are single
// atomic exchanges.
#include "app/app.h"
#include "decks/one_shots.h"
#include "ui/browser/track_drag.h"
#include "ui/widgets/buttons.h"
#include "ui/windows/dialogs.h"
#include "ui/instruments/instrument_rules.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace zol {

namespace {

// Folding the mode through shownPadMode first gives a stored value outside 0..2 the colour of the
// mode the panel displays; default covers the remaining mode.
ui::Color padModeColor(int32_t mode) {
    const ui::Palette& p = ui::palette;
    switch (shownPadMode(mode)) {
    case PadHold: return p.caution;
    case PadLoop: return p.good;
    default: return p.accent;
    }
}

} // namespace

// Works from padHeld alone, without looking at the mouse. A flag is cleared only when sendPadEvent
// accepts the event, so a refused release leaves its pad marked, and the next call here, or
// drawPads once the button is up, tries again.
void App::releaseHeldPads() {
    for (int h = 0; h < kPadSlotCount; ++h)
        if (padHeld[size_t(h)] && sendPadEvent(h, PadOpRelease)) padHeld[size_t(h)] = false;
}

// Draws the grid first and the side column last, so a click or menu choice made on a pad already
// shows in the column in the same frame. padHeld links a press in one frame with its release in a
// later one.
void App::drawPads(const ImVec2& min, const ImVec2& max) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    InstrumentControls& s = instrumentControls(instruments());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* head = ui::headingFont(headFont);
    const bool blinkOn = instrumentBlinkOn(now);

    const float W = max.x - min.x;
    const float C = padSideColumnWidth(W, u);
    const float x0 = max.x - C;
    // At u = 1 and a 900 wide panel, 0.32 x 900 = 288 is held to C = 240, so cellW = (900 - 240 -
    // 10) / 8 = 81.25; the 10 u taken off is the gap between grid and column.
    const float cellW = (W - C - 10.0f * u) / 8.0f;
    const float cellH = (max.y - min.y) / 2.0f;

    for (int h = 0; h < kPadSlotCount; ++h) {
        // The index scopes "##pad" and "padmenu", which would otherwise be the same ID for every
        // pad.
        ImGui::PushID(h);
        PadSlot& slot = pads[size_t(h)];
        const bool hasSample = slot.sample != nullptr;
        const int32_t mode = shownPadMode(s.padMode[size_t(h)].load());
        const ui::Color m = padModeColor(mode);
        const bool playing = s.padPlayingShown[size_t(h)].load();
        // Index 10 lands in column 2 of row 1. Starting 2 u in and ending 2 u short of the cell
        // leaves 4 u between neighbouring pads.
        const ImVec2 a(min.x + float(h % 8) * cellW + 2.0f * u, min.y + float(h / 8) * cellH + 2.0f * u);
        const ImVec2 b(a.x + cellW - 4.0f * u, a.y + cellH - 4.0f * u);
        const float width = b.x - a.x, height = b.y - a.y;

        // 1-2. Fill and outline.
        ui::Color fill = hasSample ? ui::lerpColor(p.frameBg, m, 0.18f) : ui::lerpColor(p.frameBg, p.windowBg, 0.4f);
        // Playing wins over the waiting blink, and both replace the resting fill: the mode's
        // colour weighs 0.75 while playing, 0.45 on a blink and 0.18 for a loaded pad at rest.
        if (playing) fill = ui::lerpColor(p.frameBg, m, 0.75f);
        else if (blinkOn && s.padPendingShown[size_t(h)].load()) fill = ui::lerpColor(p.frameBg, m, 0.45f);
        dl->AddRectFilled(a, b, fill, 6.0f * u);
        if (h == selectedPad) dl->AddRect(a, b, p.text, 6.0f * u, 0, 1.6f * u);
        else dl->AddRect(a, b, ui::withAlpha(m, hasSample ? 0x8C : 0x32), 6.0f * u, 0, 1.0f);

        // 3. Number; 4. progress; 5. label.
        const ui::Color onFill = ui::textColorOn(fill);
        char number[8];
        std::snprintf(number, sizeof number, "%d", h + 1);
        dl->AddText(head, 11.0f * u, ImVec2(a.x + 4.0f * u, a.y + 2.0f * u), playing ? onFill : p.textDim, number);
        if (playing) {
            // The clamp keeps the bar inside the pad: its full length is width - 6 u, so at u = 1,
            // width 80 and progress 0.5 it is 37 long.
            const float progress = std::clamp(s.padProgress[size_t(h)].load(), 0.0f, 1.0f);
            dl->AddRectFilled(ImVec2(a.x + 3.0f * u, b.y - 5.0f * u),
                              ImVec2(a.x + 3.0f * u + progress * (width - 6.0f * u), b.y - 3.0f * u), onFill, u);
        }
        std::string label;
        // Loading is tested first, so a pad whose sample is being replaced shows the loading text
        // instead of the old name.
        if (slot.loading) label = "cargando…";
        else if (hasSample) label = ui::ellipsize(slot.name, width - 8.0f * u, ImGui::GetFont(), 11.5f * u);
        else label = "vacío";
        const ui::Color labelColor = playing ? onFill : hasSample ? p.text : ui::withAlpha(p.textDim, 0x82);
        dl->AddText(ImGui::GetFont(), 11.5f * u, ImVec2(a.x + 4.0f * u, a.y + 0.45f * height), labelColor, label.c_str());

        // 6. Press, release, menu, tooltip and drops.
        ImGui::SetCursorScreenPos(a);
        // Dear ImGui asserts on a zero-sized InvisibleButton, so a panel squeezed flat still asks
        // for 1 x 1. The activation, hover and drop tests below refer to this item, so no other
        // item may come between.
        ImGui::InvisibleButton("##pad", ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)));
        // True only in the frame the button goes down. An empty pad is still selected, and padHeld
        // is set only once the press is accepted, so a refused press is not followed by a release.
        if (ImGui::IsItemActivated()) {
            selectedPad = h;
            if (hasSample && sendPadEvent(h, PadOpPress)) padHeld[size_t(h)] = true;
        }
        // One release per press whatever the mode; a release the full ring refused is sent again
        // in the next frame.
        if (padHeld[size_t(h)] && !ImGui::IsItemActive() && sendPadEvent(h, PadOpRelease)) padHeld[size_t(h)] = false;
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            selectedPad = h;
            ImGui::OpenPopup("padmenu");
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
            ImGui::SetTooltip("%s · %s\nClic: tocar · clic derecho: cargar, modo, volumen · también puedes soltar aquí "
                              "un archivo",
                              hasSample ? slot.name.c_str() : "Vacío", padModeLabel(mode));
        if (ImGui::BeginDragDropTarget()) {
            // A pad holds one sample, so only the first of several dropped files is loaded.
            const std::vector<std::wstring> dropped = ui::acceptTrackDrop();
            if (!dropped.empty()) loadPadFile(h, dropped.front());
            ImGui::EndDragDropTarget();
        }

        // 7. The pad's menu.
        if (ImGui::BeginPopup("padmenu")) {
            ImGui::PushFont(head, 13.0f * u);
            ImGui::Text("PAD %d", h + 1);
            ImGui::PopFont();
            if (ImGui::MenuItem("Cargar un archivo de audio…")) {
                const std::vector<std::wstring> chosen = pickAudioFiles(false);
                if (!chosen.empty()) loadPadFile(h, chosen.front());
            }
            if (ImGui::BeginMenu("Sonidos incluidos")) {
                for (int32_t i = 0; i < kOneShotCount; ++i)
                    if (ImGui::MenuItem(oneShotName(i)))
                        setPadSample(h, renderOneShot(i, kOneShotRate), oneShotName(i), std::wstring(), i);
                ImGui::EndMenu();
            }
            ImGui::Separator();
            // Relies on the modes being consecutive values from PadOneShot to PadLoop. The tick
            // uses the folded mode, so it agrees with the pad's colour.
            for (int32_t i = PadOneShot; i <= PadLoop; ++i)
                if (ImGui::MenuItem(padModeMenuText(i), nullptr, mode == i)) s.padMode[size_t(h)].exchange(i);
            // The slider edits a local copy and the stored volume is written only on a change, so
            // frames without an edit leave a value set elsewhere alone.
            float volume = s.padVolume[size_t(h)].load();
            ImGui::SetNextItemWidth(160.0f * u);
            if (ui::valueSliderFloat("volumen", &volume, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
                s.padVolume[size_t(h)].exchange(volume);
            ImGui::Separator();
            if (ImGui::MenuItem("Asignar a un control MIDI (Aprender)")) {
                // Pad actions follow on from 88 in pad order: pad 1 learns action 88 and pad 16
                // action 103.
                const int32_t action = 88 + h;
                learnToastAction = action;
                midi.learnAction = action;
                midi.learnDeck = 0;
                midi.learnShift = false;
                midi.learnDone = false;
                setStatus("Pulsa el botón o pad del mando para el pad " + std::to_string(h + 1) + "…", false);
            }
            if (hasSample && ImGui::MenuItem("Vaciar el pad")) {
                setPadSample(h, nullptr, std::string(), std::wstring(), -1);
                // Marked after setPadSample, so the flag stands whatever that call writes to the
                // slot.
                pads[size_t(h)].userEmptied = true;
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }

    // The side column for the selected pad.
    const int32_t sel = std::clamp(selectedPad, 0, kPadSlotCount - 1);
    const PadSlot& chosen = pads[size_t(sel)];
    const float y = min.y;
    char title[16];
    std::snprintf(title, sizeof title, "PAD %d", sel + 1);
    dl->AddText(head, 13.0f * u, ImVec2(x0, y), p.textDim, title);
    const std::string name = chosen.sample ? ui::ellipsize(chosen.name, C - 60.0f * u, ImGui::GetFont(), 13.0f * u)
                                           : std::string("vacío");
    dl->AddText(ImGui::GetFont(), 13.0f * u, ImVec2(x0 + 52.0f * u, y), p.text, name.c_str());

    int32_t mode = shownPadMode(s.padMode[size_t(sel)].load());
    static const char* const kModeLabels[3] = {"DISPARO", "MANTENER", "LOOP"};
    ImGui::SetCursorScreenPos(ImVec2(x0, y + 20.0f * u));
    if (ui::segmentedControl("padmode", &mode, kModeLabels, 3, ImVec2(C, 22.0f * u), padModeColor(mode), head,
                             11.0f * u))
        s.padMode[size_t(sel)].exchange(mode);

    // Two sliders share the row: with C = 240 and u = 1 each is 116 wide, the first from 0 to 116
    // and the second from 120 to 236.
    const float half = C / 2.0f - 4.0f * u;
    float padVolume = s.padVolume[size_t(sel)].load();
    ImGui::SetCursorScreenPos(ImVec2(x0, y + 48.0f * u));
    ImGui::SetNextItemWidth(half);
    if (ui::valueSliderFloat("##pv", &padVolume, 0.0f, 1.0f, "PAD %.2f", ImGuiSliderFlags_AlwaysClamp))
        s.padVolume[size_t(sel)].exchange(padVolume);
    float allVolume = s.samplerVolume.load();
    ImGui::SetCursorScreenPos(ImVec2(x0 + half + 4.0f * u, y + 48.0f * u));
    ImGui::SetNextItemWidth(half);
    if (ui::valueSliderFloat("##sv", &allVolume, 0.0f, 1.0f, "TODOS %.2f", ImGuiSliderFlags_AlwaysClamp))
        s.samplerVolume.exchange(allVolume);

    // Each row is drawn only if it fits: this one ends at 76 + 22 = 98 u below the top, the clock
    // row at 106 + 22 = 128 u.
    if (max.y > y + 98.0f * u) {
        const bool onBeat = s.loopsOnBeat.load();
        ImGui::SetCursorScreenPos(ImVec2(x0, y + 76.0f * u));
        if (ui::button("LOOPS EN EL PULSO##pq", p.good, onBeat, ImVec2(0.6f * C - 3.0f * u, 22.0f * u), true, head,
                       11.0f * u))
            s.loopsOnBeat.exchange(!onBeat);
        ui::hoverTip("Los pads en modo LOOP entran en el siguiente pulso del reloj");
        ImGui::SetCursorScreenPos(ImVec2(x0 + 0.6f * C - 3.0f * u + 4.0f * u, y + 76.0f * u));
        if (ui::button("PARAR##pstop", p.danger, false, ImVec2(0.4f * C - 3.0f * u, 22.0f * u), true, head, 11.0f * u))
            sendPadEvent(0, PadOpStopAll);
        ui::hoverTip("Parar todos los pads");
    }
    if (max.y > y + 128.0f * u) drawInstrumentClock(ImVec2(x0, y + 106.0f * u), C, 22.0f * u);
}

} // namespace zol
