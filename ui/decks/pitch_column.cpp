// The pitch column on the panel's outer side: range button, pitch fader with its options popup,
// the two hold-to-bend buttons and the zero button. A stored range other than 8, 16 or 50 acts
// as 8 and is rewritten only by the range button. UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/decks/deck_layout.h"
#include "decks/deck_rules.h"
#include "midi/midi_actions.h"
#include "ui/decks/pitch_column_rules.h"
#include "ui/widgets/faders.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace {

// The nudge as a fraction of normal speed, 4 %. The tooltips of the bend buttons spell the figure
// out, so they have to change with it.
constexpr float kBendStep = 0.04f;

}  // namespace

// Places its controls at the heights given by the column layout, not by ImGui's flow, so each one
// sets the cursor itself. The deck indexes the arrays directly: callers must pass 0 or 1.
void App::drawPitchColumn(int deck, const ui::DeckLayout& L, float u) {
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    DeckState& s = decks[size_t(deck)];
    const ui::Color col = deck == 0 ? pal.accent : pal.accent2;
    // A reference into the settings, so the range button changes the stored value itself, while
    // the fader works with the usable range derived from it.
    float& stored = pitchRangeOf(settings, deck);
    const float range = ui::usablePitchRange(stored);
    const ui::PitchColumnLayout P = ui::pitchColumnLayout(L, u, ImGui::GetStyle().ItemSpacing.y);
    const float x = P.x;
    const bool loaded = s.track != nullptr;
    float y = P.rangeY;
    char id[32];

    // Range button.
    std::snprintf(id, sizeof id, "±%d##pr%d", int(range), deck);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ui::button(id, col, false, ImVec2(32 * u, 22 * u), true, hf, 13 * u)) {
        stored = ui::nextPitchRange(stored);
        s.savedPitchRange = 0.0f;
        // The pitch is applied again through the new range, since a value allowed by the old range
        // may lie outside a narrower one.
        setDeckPitch(deck, ui::clampPitchToRange(s.pitch, stored));
    }
    ImGui::SetItemTooltip("Rango del pitch (±8, ±16, ±50 %%)");
    y = P.faderY;

    // Fader.
    const bool inverted = settings.pitchInvertUi;
    const float fh = P.faderH;
    // Ranges are in percent and the pitch is a fraction, so ±8 gives limits of ±0.08. Only this
    // copy is clamped; a pitch beyond the range shows at the fader's end and a non-finite one at
    // the centre.
    float v = std::isfinite(s.pitch) ? std::clamp(s.pitch, -range / 100.0f, range / 100.0f) : 0.0f;
    const float before = v;
    std::snprintf(id, sizeof id, "##pitch%d", deck);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // Comparing with the value before the fader ran keeps an untouched fader from writing its
    // clamped copy over the deck's real pitch.
    if (ui::verticalFader(id, &v, -range / 100.0f, range / 100.0f, 0.0f, ImVec2(32 * u, fh), col, inverted) &&
        v != before) {
        setDeckPitch(deck, v, PitchWrite::Move);
        s.pitchLoadNotice = false;
        // The controller's fader now stands elsewhere: it has to catch the new pitch again.
        softTakeover[size_t(midiSlotIndex(kMidiActionPitch, deck))].picked = false;
    }
    // Has to follow the fader directly, because the click test refers to the last item. The popup
    // itself is drawn further down, with the same name at the same ID level.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("menupitch");
    ImGui::SetItemTooltip("Pitch %+.2f %% (%s) · doble clic: 0 · Mayús: ajuste fino · clic derecho: opciones de pitch",
                          double(s.pitch) * 100.0,
                          inverted ? "arriba − más lento, abajo + más rápido" : "arriba + más rápido, abajo − más lento");
    const ui::Color mark = ui::withAlpha(pal.textDim, 0xbe);
    // The signs swap with the direction setting, so each end of the fader shows what moving
    // towards it does.
    dl->AddText(hf, 12 * u, ImVec2(x + 3 * u, y + 1 * u), mark, inverted ? "−" : "+");
    dl->AddText(hf, 12 * u, ImVec2(x + 3 * u, y + fh - 13 * u), mark, inverted ? "+" : "−");
    // The controller fader waiting to be picked up: a line where it would put the pitch.
    const SoftTakeoverSlot& pickup = softTakeover[size_t(midiSlotIndex(kMidiActionPitch, deck))];
    // An offset from the fader's top; a negative result means no line. The slot is read after the
    // fader has run, so a drag that has just cleared the picked flag already counts in this frame.
    const float markAt = ui::pitchPickupMarkOffset(midi.softTakeover, pickup.hasPrev && !pickup.picked, pickup.prev,
                                                   inverted, fh);
    if (markAt >= 0.0f) {
        dl->AddLine(ImVec2(x + 2 * u, y + markAt), ImVec2(x + 30 * u, y + markAt), pal.caution, 2.2f * u);
    }
    if (ImGui::BeginPopup("menupitch")) {
        ImGui::TextColored(ui::toVec4(col), "OPCIONES DEL PITCH (PLATO %s)", deckLetter(deck));
        ImGui::Separator();
        // The tick shows the setting in force, and a choice is saved at once. This pair concerns
        // the fader on screen only.
        if (ImGui::MenuItem("Arriba = + más rápido, Abajo = − más lento (normal)", nullptr, !settings.pitchInvertUi)) {
            settings.pitchInvertUi = false;
            settings.save();
        }
        if (ImGui::MenuItem("Arriba = − más lento, Abajo = + más rápido (estilo tocadiscos)", nullptr,
                            settings.pitchInvertUi)) {
            settings.pitchInvertUi = true;
            settings.save();
        }
        // The controller's direction is a setting of its own, kept and saved with the MIDI data,
        // so it can differ from the direction on screen.
        if (ImGui::MenuItem("Invertir dirección del fader físico del mando MIDI", nullptr, midi.pitchInvert)) {
            midi.pitchInvert = !midi.pitchInvert;
            midi.save();
        }
        if (ImGui::MenuItem("Evitar saltos bruscos del mando físico (Soft-Takeover)", nullptr, midi.softTakeover)) {
            midi.softTakeover = !midi.softTakeover;
            midi.save();
        }
        ImGui::Separator();
        ImGui::TextDisabled("Al cargar canción si quedó pitch activo:");
        // The position in this list is the number stored in pitchOnLoadMode. Changing the order
        // would give settings already saved another meaning.
        static const char* const kModes[3] = {"Mantener siempre los 2 platos igualados y avisar",
                                              "Poner a 0 % y avisar por si quieres mantener el pitch anterior",
                                              "Conservar el % de pitch anterior sin preguntar"};
        for (int m = 0; m < 3; ++m)
            if (ImGui::MenuItem(kModes[m], nullptr, settings.pitchOnLoadMode == m)) {
                settings.pitchOnLoadMode = m;
                settings.save();
            }
        ImGui::EndPopup();
    }
    // Bend buttons: act while held.
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? -1.0f : 1.0f;
        // Lit by the sign of the current nudge, so at most one of the two buttons shows as on.
        const bool on = side == 0 ? s.buttonBend < 0.0f : s.buttonBend > 0.0f;
        y = side == 0 ? P.bendMinusY : P.bendPlusY;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        // The click result is not used: the nudge starts when the button is pressed and ends when
        // it is let go. The loaded flag is passed on, and a press without a track starts nothing.
        ui::button(side == 0 ? "##bendm" : "##bendp", col, on, ImVec2(32 * u, 22 * u), loaded);
        // The nudge only: the MIDI dispatch adds it into the deck's bend every frame.
        if (ImGui::IsItemActivated() && loaded) s.buttonBend = sign * kBendStep;
        // The release does not ask for a loaded track, so losing the track during a hold does not
        // by itself keep the nudge going.
        if (ImGui::IsItemDeactivated() && s.buttonBend != 0.0f) s.buttonBend = 0.0f;
        ImGui::SetItemTooltip(side == 0 ? "Frenar un momento (−4 %%) mientras se mantiene"
                                        : "Acelerar un momento (+4 %%) mientras se mantiene");
        const ui::Icon icon = side == 0 ? ui::Icon::ChevronLeft : ui::Icon::ChevronRight;
        const float f1 = side == 0 ? 0.40f : 0.38f, f2 = side == 0 ? 0.62f : 0.60f;
        const ui::Color ic = loaded ? pal.text : ui::withAlpha(pal.text, 0x66);
        // Two overlapping chevrons make a double arrow. The factors are fractions of the 32-unit
        // button: 0.40 and 0.62 put the centres at 12.8 and 19.84 units.
        for (float f : {f1, f2}) ui::drawIcon(dl, icon, ImVec2(x + f * 32 * u, y + 11 * u), 12 * u, ic);
    }

    // Zero.
    ImGui::SetCursorScreenPos(ImVec2(x, P.zeroY));
    // Works without a track too, and writes through the same kind of pitch change as a fader move.
    if (ui::button("0##pz", col, false, ImVec2(32 * u, 22 * u), true, hf, 13 * u)) {
        setDeckPitch(deck, 0.0f, PitchWrite::Move);
    }
    ImGui::SetItemTooltip("Pitch a 0");
}

}  // namespace zol
