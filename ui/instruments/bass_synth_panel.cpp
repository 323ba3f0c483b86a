// The bass line panel: transport, pattern, waveform, root with the TONO button, octave, the
// built-in lines, the clock button, seven sound knobs and the 16-step grid with note, accent and
// slide. Every control reads the instrument section each frame and writes one atomic exchange.
#include "analysis/key_display.h"
#include "app/app.h"
#include "decks/instrument_patterns.h"
#include "ui/widgets/buttons.h"
#include "ui/instruments/instrument_rules.h"
#include "ui/widgets/knob.h"

#include <imgui_internal.h>
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>

namespace zol {

namespace {

// Indexed by pattern number. Raising kBassPatternCount without adding letters here would leave
// null pointers that reach the segmented control.
const char* const kPatternLetters[kBassPatternCount] = {"A", "B", "C", "D", "E", "F", "G", "H"};
const char* const kWaveLabels[2] = {"SIERRA", "CUADR."};
const char* const kOctaveLabels[3] = {"-1", "0", "+1"};

// The field is a pointer to member, so the constant table names a control without holding an
// instrument section; the knob loop applies it to the section read that frame.
struct BassKnob {
    const char* label;
    std::atomic<float> InstrumentControls::*field;
    float normal;
    const char* description;
};

// Row order is drawing order. The count 7 is repeated in the column width, the knob loop and the
// left edge of the grid, so a new row means changing those too.
const BassKnob kKnobs[7] = {
    {"CORTE", &InstrumentControls::bassCutoff, 0.3f, "Frecuencia del filtro"},
    {"RESON.", &InstrumentControls::bassResonance, 0.6f, "Resonancia"},
    {"ENV", &InstrumentControls::bassEnvMod, 0.55f, "Cuánto abre el filtro cada nota"},
    {"CAÍDA", &InstrumentControls::bassDecay, 0.35f, "Lo que tarda en cerrarse el filtro"},
    {"ACENTO", &InstrumentControls::bassAccent, 0.6f, "Fuerza de los pasos con acento"},
    {"DRIVE", &InstrumentControls::bassDrive, 0.25f, "Saturación"},
    {"VOL", &InstrumentControls::bassVolume, 0.7f, "Volumen del bajo"},
};

// Notes count semitones above the root: 0 to 11 get no mark, 12 to 23 one, and 24 upwards two.
const char* octaveMark(int32_t note) { return note >= 24 ? "''" : note >= 12 ? "'" : ""; }

} // namespace

// Items are placed at absolute screen positions: a top row 22 units high, then knobs and grid from
// 28 units down. Values are read once and drawn, so a click on a step changes its look on the next
// frame.
void App::drawBassSynth(const ImVec2& min, const ImVec2& max) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    InstrumentControls& s = instrumentControls(instruments());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* head = ui::headingFont(headFont);
    const float x = min.x, y = min.y;

    // 1. Transport.
    const bool on = s.bassOn.load();
    // The light follows what the line is really doing: steady while running, blinking while it
    // waits to enter. The icon and label follow bassOn instead, which flips at once on a click.
    const bool lit = s.bassRunningShown.load() || (s.bassWaitingShown.load() && instrumentBlinkOn(now));
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ui::iconLabelButton("##bsplay", on ? ui::Icon::Stop : ui::Icon::Play, on ? "PARAR" : "TOCAR", p.good, lit,
                            ImVec2(78.0f * u, 22.0f * u), true, head, 12.5f * u))
        s.bassOn.exchange(!on);
    drawMidiLearnMenu("midibsplay", {86});

    // 2. Pattern; 3. waveform.
    int32_t pattern = std::clamp(s.bassPattern.load(), 0, kBassPatternCount - 1);
    ImGui::SetCursorScreenPos(ImVec2(x + 84.0f * u, y));
    if (ui::segmentedControl("bspat", &pattern, kPatternLetters, kBassPatternCount, ImVec2(152.0f * u, 22.0f * u),
                             p.good, head, 12.5f * u))
        s.bassPattern.exchange(pattern);
    int32_t wave = std::clamp(s.bassWave.load(), 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(x + 242.0f * u, y));
    if (ui::segmentedControl("bswave", &wave, kWaveLabels, 2, ImVec2(100.0f * u, 22.0f * u), p.good, head, 11.5f * u))
        s.bassWave.exchange(wave);

    // 4. Root and TONO.
    const int32_t root = ((s.bassRoot.load() % 12) + 12) % 12;
    float cx = x + 348.0f * u;
    ImGui::SetCursorScreenPos(ImVec2(cx, y));
    ImGui::SetNextItemWidth(62.0f * u);
    if (ImGui::BeginCombo("##root", bassNoteName(root))) {
        for (int32_t n = 0; n < 12; ++n)
            if (ImGui::Selectable(bassNoteName(n), n == root)) s.bassRoot.exchange(n);
        ImGui::EndCombo();
    }
    ui::hoverTip("Tónica del bajo");
    cx += 62.0f * u + 4.0f * u;
    // This follows the deck driving the instrument clock. On the own tempo it picks B only when B
    // plays alone, otherwise A.
    const int32_t keyDeck = bassKeyDeck(s.followedDeck.load(), engine.status[0].playing.load(),
                                        engine.status[1].playing.load());
    // A deck without a track gives -1, which disables the button and switches the tooltip to its
    // "no key" text.
    const int32_t key = decks[size_t(keyDeck)].track ? deckKey(keyDeck) : -1;
    ImGui::SetCursorScreenPos(ImVec2(cx, y));
    // Keys 12 apart share a root: key 21 and key 9 both store 9, shown as "La". The repeated test
    // keeps a negative remainder out of bassRoot.
    if (ui::button("TONO##tp", p.good, false, ImVec2(52.0f * u, 22.0f * u), key >= 0, head, 11.5f * u) && key >= 0)
        s.bassRoot.exchange(key % 12);
    // ImGui does not report hover on disabled items by default, so without AllowWhenDisabled the
    // explanation for the greyed button would not appear.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort | ImGuiHoveredFlags_AllowWhenDisabled)) {
        if (key >= 0)
            ImGui::SetTooltip("Poner la tónica del plato %s (%s)", keyDeck == 0 ? "A" : "B", keyNameLong(*this, key).c_str());
        else
            ImGui::SetTooltip("El plato no tiene tonalidad");
    }
    cx += 52.0f * u + 4.0f * u;

    // 5. Octave.
    int32_t octave = std::clamp(s.bassOctave.load(), -1, 1) + 1;
    ImGui::SetCursorScreenPos(ImVec2(cx, y));
    if (ui::segmentedControl("bsoct", &octave, kOctaveLabels, 3, ImVec2(66.0f * u, 22.0f * u), p.good, head, 12.0f * u))
        s.bassOctave.exchange(octave - 1);
    cx += 66.0f * u + 6.0f * u;

    // 6. Built-in lines, only with room before the clock.
    if (max.x - 98.0f * u - cx > 92.0f * u) {
        ImGui::SetCursorScreenPos(ImVec2(cx, y));
        ImGui::SetNextItemWidth(92.0f * u);
        if (ImGui::BeginCombo("##bspre", "Patrones…", ImGuiComboFlags_HeightLarge)) {
            for (int i = 0; i < kBassPresetCount; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(kBassPresets[i].name)) loadBassPreset(s, pattern, i);
                ImGui::PopID();
            }
            ImGui::Separator();
            if (ImGui::Selectable("Vaciar este patrón")) clearBassPattern(s, pattern);
            ImGui::EndCombo();
        }
    }

    // 7. Clock.
    drawInstrumentClock(ImVec2(max.x - 92.0f * u, y), 92.0f * u, 22.0f * u);

    // 8. Knobs.
    const float L = min.y + 28.0f * u;
    const float M = max.y - L;
    // N is half the knob's width, fitted to the height left: 100 units give (100 - 70) / 2 = 15,
    // within the limits 11 and 17. O is the column width, so (O - 2N) / 2 centres the knob in it.
    const float N = std::clamp((M - 70.0f * u) / 2.0f, 11.0f * u, 17.0f * u);
    const float O = std::min((max.x - min.x) / 7.0f, 64.0f * u);
    for (int i = 0; i < 7; ++i) {
        ImGui::PushID(i);
        std::atomic<float>& field = s.*(kKnobs[i].field);
        float value = field.load();
        char tip[96];
        std::snprintf(tip, sizeof tip, "%s: %.0f %%", kKnobs[i].description, double(value) * 100.0);
        ImGui::SetCursorScreenPos(ImVec2(min.x + float(i) * O + (O - 2.0f * N) / 2.0f, L));
        if (ui::knob("##k", kKnobs[i].label, &value, 0.0f, 1.0f, kKnobs[i].normal, false, N, p.good, tip))
            field.exchange(std::clamp(value, 0.0f, 1.0f));
        ImGui::PopID();
    }

    // 9. Step grid.
    const float R = min.x + 7.0f * O + 8.0f * u;
    const float U = (max.x - R) / float(kBassPatternSteps);
    // S is where the note cells end and the two flag rows begin. With 100 units of height the
    // notes take 30 and each flag row 16; with 50 they take 25 and 12.5.
    const float S = L + std::min(M / 2.0f, 30.0f * u);
    const float M2 = std::min((M - (S - L)) / 2.0f, 16.0f * u);
    const int32_t playing = s.bassStepShown.load();
    // The moving column is drawn only while the pattern on screen is the one sounding. The range
    // test drops step numbers that lie outside the grid.
    if (s.bassRunningShown.load() && s.bassPatternShown.load() == pattern && playing >= 0 && playing < kBassPatternSteps)
        dl->AddRectFilled(ImVec2(R + float(playing) * U, L), ImVec2(R + float(playing + 1) * U, S + 2.0f * M2),
                          ui::withAlpha(p.text, 0x1A));

    // 10. Steps.
    for (int i = 0; i < kBassPatternSteps; ++i) {
        // The offset keeps step IDs apart from the knobs' 0 to 6, and the scope gives each step
        // its own "nota" popup.
        ImGui::PushID(100 + i);
        std::atomic<uint16_t>& field = s.bassSteps[size_t(pattern)][size_t(i)];
        const uint16_t step = field.load();
        const bool stepOn = (step & kBassNoteOn) != 0;
        // The masked bits can hold more than the highest playable note, so the value is capped
        // before it sets the bar height and the name.
        const int32_t note = std::min<int32_t>(step & kBassNoteMask, kBassTopNote);
        const float bottom = S - 2.0f * u;
        const ImVec2 a(R + float(i) * U + u, L);
        const ImVec2 b(R + float(i + 1) * U - u, bottom);
        if (!stepOn) {
            // Bit 2 of the index is set for steps 4 to 7 and 12 to 15, which shades alternate
            // groups of four.
            dl->AddRectFilled(a, b, (i & 4) ? ui::lerpColor(p.frameBg, p.windowBg, 0.5f) : p.frameBg, 3.0f * u);
        } else {
            const ui::Color fill = ui::lerpColor(p.frameBg, p.good, 0.55f);
            dl->AddRectFilled(a, b, fill, 3.0f * u);
            // Note 0 sits 2 units above the cell's bottom and note 24 the same distance below its
            // top. In a cell 28 units high, note 12 puts the bar's lower edge 14 units up.
            const float barY = bottom - 2.0f * u - (bottom - L - 4.0f * u) * float(note) / 24.0f;
            dl->AddRectFilled(ImVec2(a.x + 2.0f * u, barY - 2.0f * u), ImVec2(b.x - 2.0f * u, barY), p.text, u);
            if (U > 22.0f * u) {
                char name[16];
                std::snprintf(name, sizeof name, "%s%s", bassNoteName(note + root), note >= 12 ? "'" : "");
                ui::textCentered(dl, a, ImVec2(b.x, a.y + 12.0f * u), ui::textColorOn(fill), name, ImGui::GetFont(),
                                 std::min(0.32f * U, 10.5f * u));
            }
        }
        ImGui::SetCursorScreenPos(a);
        // ImGui asserts on an invisible button of zero size, so narrow panels still get at least
        // one pixel each way.
        ImGui::InvisibleButton("##n", ImVec2(std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f)));
        // Only the note-on bit flips, so a silenced step keeps its pitch, accent and slide for
        // when it is switched on again.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) field.exchange(uint16_t(step ^ kBassNoteOn));
        if (ImGui::IsItemHovered()) {
            // The wheel belongs to the step while the pointer is on it, so the window never scrolls.
            if (const ImGuiID id = ImGui::GetItemID(); id != 0) ImGui::SetKeyOwner(ImGuiKey_MouseWheelY, id);
            const float wheel = ImGui::GetIO().MouseWheel;
            if (wheel != 0.0f) field.exchange(bassStepAfterWheel(step, wheel));
            const char* octaveText = !stepOn || note < 12 ? "" : note > 23 ? " (+2 oct.)" : " (+1 oct.)";
            ImGui::SetTooltip("Paso %d: %s%s\nClic: suena o no · rueda: subir o bajar la nota · clic derecho: elegir nota",
                              i + 1, stepOn ? bassNoteName(note + root) : "silencio", octaveText);
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("nota");
        if (ImGui::BeginPopup("nota")) {
            for (int32_t n = 0; n <= kBassTopNote; ++n) {
                // Skipping SameLine at 0, 12 and 24 starts a new row, giving one octave per row.
                if (n != 0 && n != 12 && n != 24) ImGui::SameLine();
                char label[24];
                // Names are shown relative to the root: with root 9, n = 3 reads "Do" and n = 15
                // reads "Do'". The hidden number makes the ID unique.
                std::snprintf(label, sizeof label, "%s%s##%d", bassNoteName(n + root), octaveMark(n), n);
                if (ImGui::SmallButton(label)) {
                    // The step is read again so a change made earlier in this frame survives.
                    // Choosing a note also switches a silent step on and keeps its accent and
                    // slide.
                    field.exchange(bassStepWithNote(field.load(), n));
                    ImGui::CloseCurrentPopup();
                }
            }
            ImGui::EndPopup();
        }

        // Accent and slide.
        static const char* const kFlagLetters[2] = {"A", "S"};
        static const char* const kFlagTips[2] = {"Acento: más fuerte y más brillante",
                                                 "Slide: liga esta nota con la siguiente (deslizando)"};
        const uint16_t bits[2] = {kBassAccent, kBassSlide};
        for (int f = 0; f < 2; ++f) {
            ImGui::PushID(f);
            const ImVec2 fa(a.x, S + float(f) * M2);
            const ImVec2 fb(b.x, S + float(f + 1) * M2 - 2.0f * u);
            const bool set = (step & bits[f]) != 0;
            const ui::Color fill = set ? (f == 0 ? p.caution : p.accent3) : ui::lerpColor(p.frameBg, p.windowBg, 0.3f);
            dl->AddRectFilled(fa, fb, fill, 2.0f * u);
            ui::textCentered(dl, fa, fb, set ? ui::textColorOn(fill) : ui::withAlpha(p.textDim, 0x78), kFlagLetters[f],
                             head, std::min(0.8f * M2, 11.0f * u));
            ImGui::SetCursorScreenPos(fa);
            // The toggle works on a fresh load, not on the copy from the top of the loop, which
            // would undo a note change made in the same frame. It also works on silent steps.
            if (ImGui::InvisibleButton("##f", ImVec2(std::max(fb.x - fa.x, 1.0f), std::max(fb.y - fa.y, 1.0f))))
                field.exchange(uint16_t(field.load() ^ bits[f]));
            ui::hoverTip(kFlagTips[f]);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
}

} // namespace zol
