// The FX and STEMS bodies of the deck tab area: the deck effect's chooser, its tap-or-hold
// switch, beat length and amount; the four stem buttons with their levels and detail popups and
// the stem presets. Engine fields are written with atomic exchanges. UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "audio/fx/fx_catalogue.h"
#include "ui/widgets/buttons.h"
#include "ui/decks/deck_tab_rules.h"
#include "ui/decks/deck_tabs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"

namespace zol {

// Draws one row of the effect list and applies a click on it at once. drawFxTab calls it inside
// its open combo, once for each type; type 0 is the "no effect" row.
void App::drawDeckFxChooser(int deck, int type) {
    DeckControls& c = engine.controls[size_t(deck)];
    DeckState& s = decks[size_t(deck)];
    ImGui::PushID(type);
    if (ImGui::Selectable(deckFxName(type), c.fxType.load() == type)) {
        // Choosing no effect also switches the effect off, so the next one picked does not start
        // sounding by itself. Going from one effect to another leaves fxOn alone: an effect that
        // is on is replaced by one that is on.
        if (type == 0) {
            c.fxType.exchange(0);
            c.fxOn.exchange(false);
        } else {
            c.fxType.exchange(type);
            // The new effect may call for another beat length. The index and the engine's length
            // change together here, because the combo in drawFxTab shows the index while the
            // engine reads the length.
            const int32_t index = ui::fxBeatIndexForChoice(type, s.fxBeatIndex);
            if (index != s.fxBeatIndex) {
                s.fxBeatIndex = index;
                c.fxBeats.exchange(float(ui::kFxBeatLengths[size_t(index)].beats));
            }
        }
    }
    // Only types in the slot range have a description; the offset turns the deck's numbering into
    // that of fxTypeDescription, so types outside the range must not reach it.
    if (type >= DeckFxFirstSlotType && type <= DeckFxLastType)
        ImGui::SetItemTooltip("%s", fxTypeDescription(type + kDeckFxToFxType));
    ImGui::PopID();
}

namespace ui {

// Lays out three controls in one row and the amount slider below. The widths are 0.34, 0.3 and
// 0.36 of the tab, the last one less the two 6 u gaps: at width 400 and u = 1 that is 136 + 6 +
// 120 + 6 + 132 = 400.
void drawFxTab(App& app, const TabBody& b) {
    DeckControls& c = app.engine.controls[size_t(b.deck)];
    DeckState& s = app.decks[size_t(b.deck)];
    const float u = b.u;
    // Read once and clamped, since it picks names and tooltips below. An effect chosen in this
    // frame's combo therefore reaches the button and the tooltips in the next frame.
    const int32_t type = std::clamp(c.fxType.load(), 0, kDeckFxTypeCount - 1);

    // 1-2. The effect.
    ImGui::SetNextItemWidth(0.34f * b.width);
    if (ImGui::BeginCombo("##fx", deckFxName(type), ImGuiComboFlags_HeightLargest)) {
        app.drawDeckFxChooser(b.deck, 0);
        ImGui::SeparatorText("De siempre");
        for (int t = 1; t < DeckFxFirstSlotType; ++t) app.drawDeckFxChooser(b.deck, t);
        ImGui::SeparatorText("Nuevos");
        for (int t = DeckFxFirstSlotType; t <= DeckFxLastType; ++t) app.drawDeckFxChooser(b.deck, t);
        ImGui::EndCombo();
    }
    if (type >= DeckFxFirstSlotType) ImGui::SetItemTooltip("%s", fxTypeDescription(type + kDeckFxToFxType));

    // 3. Tap or hold.
    tabSameLine(b);
    const bool on = c.fxOn.load();
    button(on ? "ACTIVADO##fxon" : "ACTIVAR##fxon", b.color, on, ImVec2(0.3f * b.width, ImGui::GetFrameHeight()),
           type != 0, b.head, 14 * u);
    // Acts when the mouse goes down, not when the click completes, so that a held button sounds
    // from the start. The press time and the "was off" flag live in DeckState because the release
    // comes in a later frame.
    if (ImGui::IsItemActivated() && type != 0) {
        const bool next = fxButtonPress(app.now, type, on, s.fxPressTime, s.fxPressedWhileOff);
        if (next != on) c.fxOn.exchange(next);
    }
    if (ImGui::IsItemDeactivated()) {
        // Read again instead of using `on`, because the press handling above may have changed the
        // switch since then.
        const bool now = c.fxOn.load();
        const bool next = fxButtonRelease(app.now, now, s.fxPressTime, s.fxPressedWhileOff);
        if (next != now) c.fxOn.exchange(next);
    }
    ImGui::SetItemTooltip("%s", "Toque: encender o apagar · mantener pulsado: suena solo mientras lo pulsas");

    // 4. Beat length.
    tabSameLine(b);
    ImGui::SetNextItemWidth(std::max(0.36f * b.width - 12 * u, 1.0f));
    // The index is used on kFxBeatLengths in the next line, so it is brought into range first and
    // the corrected value is kept.
    s.fxBeatIndex = std::clamp(s.fxBeatIndex, 0, int32_t(kFxBeatLengths.size()) - 1);
    if (ImGui::BeginCombo(type == DeckFxReverb ? "##tam" : "##fb", kFxBeatLengths[size_t(s.fxBeatIndex)].label)) {
        for (size_t i = 0; i < kFxBeatLengths.size(); ++i) {
            ImGui::PushID(int(i));
            // Picking the entry that is already selected writes nothing. A new one sets the index
            // and the engine's length together, as the chooser does.
            if (ImGui::Selectable(kFxBeatLengths[i].label, int32_t(i) == s.fxBeatIndex) && int32_t(i) != s.fxBeatIndex) {
                s.fxBeatIndex = int32_t(i);
                c.fxBeats.exchange(float(kFxBeatLengths[i].beats));
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("%s", fxBeatTooltip(type));

    // 5. Amount.
    if (!b.tall) return;
    // The slider edits a local copy that is written back only when the user moves it, so an
    // untouched slider never overwrites a value set elsewhere. The format comes from the amount
    // before this frame's drag.
    float amount = c.fxAmount.load();
    const std::string format = fxAmountFormat(type, amount);
    ImGui::SetNextItemWidth(b.width);
    if (ui::valueSliderFloat("##amt", &amount, 0.0f, 1.0f, format.c_str())) c.fxAmount.exchange(amount);
}

namespace {

// This order is the stem index everywhere: stemColor, the mute, volume, effect and level arrays,
// and the presets in drawStemsTab.
const char* const kStemLabels[4] = {"🎤 VOZ", "🥁 BATERÍA", "🎸 BAJO", "🎹 INSTRUM."};

Color stemColor(int j) {
    const Palette& p = palette;
    switch (j) {
    case 0: return p.accent3;
    case 1: return p.caution;
    case 2: return p.danger;
    default: return p.good;
    }
}

// True means muted. Only the mutes that differ are written, and volumes and effects stay as they
// are. Each stem is a separate atomic, so the four do not change as one step.
void setStems(DeckControls& c, const std::array<bool, 4>& mutes) {
    for (size_t j = 0; j < 4; ++j)
        if (c.stemMute[j].load() != mutes[j]) c.stemMute[j].exchange(mutes[j]);
}

// Lights a preset button: all four mutes must match exactly, while volumes and effects do not
// count.
bool stemsAre(const DeckControls& c, const std::array<bool, 4>& mutes) {
    for (size_t j = 0; j < 4; ++j)
        if (c.stemMute[j].load() != mutes[j]) return false;
    return true;
}

// Back to neutral: audible, gain 1.0 (shown as 100%) and no effect.
void resetStem(DeckControls& c, size_t j) {
    c.stemMute[j].exchange(false);
    c.stemVolume[j].exchange(1.0f);
    c.stemFx[j].exchange(0.0f);
}

// Caption over the button just drawn, an emoji as its icon.
void caption(ImFont* f, float fs, const char* text, Color color) {
    // Takes its place from the last ImGui item, so no other item may come between the button and
    // this call. A button from x 100 to 200 with a text 60 wide starts the text at (100 + 200 -
    // 60) / 2 = 120; longer text is clipped at the edges.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float w = glyphTextWidth(f, fs, text);
    ImGui::PushClipRect(a, b, true);
    drawGlyphText(ImGui::GetWindowDrawList(), f, fs, ImVec2((a.x + b.x - w) / 2, (a.y + b.y - fs) / 2), color, text);
    ImGui::PopClipRect();
}

}  // namespace

void drawStemsTab(App& app, const TabBody& b) {
    DeckControls& c = app.engine.controls[size_t(b.deck)];
    const DeckStatus& st = app.engine.status[size_t(b.deck)];
    const Palette& pal = palette;
    const float u = b.u;
    // Four buttons and three gaps of 6 u: a tab 418 wide at u = 1 gives buttons of 100. The preset
    // row uses the same width, so both rows line up.
    const float w = (b.width - 18 * u) / 4;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t j = 0; j < 4; ++j) {
        if (j > 0) tabSameLine(b);
        // Keeps the four stems' identical button and popup names apart. The popup must be opened
        // and drawn inside this same scope, or BeginPopup would look for another id.
        ImGui::PushID(400 + int(j));
        const bool muted = c.stemMute[j].load();
        const Color sc = stemColor(int(j));
        char label[64];
        if (muted) std::snprintf(label, sizeof label, "%s  [MUTE]", kStemLabels[j]);
        else std::snprintf(label, sizeof label, "%s  %.0f%%", kStemLabels[j], double(c.stemVolume[j].load()) * 100.0);
        if (button("##stemtab", sc, !muted, ImVec2(w, b.r), true, b.head, 12.5f * u)) c.stemMute[j].exchange(!muted);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("stem_detail_pop");
        caption(b.head, 12.5f * u, label, muted ? pal.text : textColorOn(sc));
        const ImVec2 a = ImGui::GetItemRectMin(), e = ImGui::GetItemRectMax();
        // The reading is raised by 1.4 and capped: 0.5 fills 0.7 of the bar, and from about 0.72
        // on it is full. A muted stem shows no bar, whatever its level.
        const float level = std::clamp(st.stemLevel[j].load() * 1.4f, 0.0f, 1.0f);
        if (level > 0.01f && !muted)
            dl->AddRectFilled(ImVec2(a.x + 4 * u, e.y - 3.5f * u), ImVec2(a.x + 4 * u + level * (w - 8 * u), e.y - 2 * u),
                              sc, 1.5f * u);
        ImGui::SetItemTooltip("%s (%s)\nClic izquierdo: activar / silenciar en tiempo real (0 ms latencia)\nClic "
                              "derecho: ajustar volumen (0-150%%) y efecto individual del stem",
                              kStemLabels[j], muted ? "SILENCIADO" : "ACTIVO");
        if (ImGui::BeginPopup("stem_detail_pop")) {
            ImGui::TextColored(toVec4(sc), "%s · CONTROL INDIVIDUAL", kStemLabels[j]);
            // The sliders work in percent and the engine in factors: 120 is stored as 1.2, and the
            // top of 150 as 1.5.
            float vol = c.stemVolume[j].load() * 100.0f;
            if (ui::valueSliderFloat("Volumen (%)", &vol, 0.0f, 150.0f, "%.0f %%")) c.stemVolume[j].exchange(vol / 100.0f);
            float fx = c.stemFx[j].load() * 100.0f;
            if (ui::valueSliderFloat("Efecto / Filtro Stem (%)", &fx, 0.0f, 100.0f, "%.0f %%"))
                c.stemFx[j].exchange(fx / 100.0f);
            if (ImGui::Button("Restablecer este stem")) resetStem(c, j);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    if (!b.tall) return;

    const float fs = 11.5f * u;
    // True mutes, in the order of kStemLabels: `voice` leaves only index 0 audible, `instrumental`
    // silences only index 0, and `rhythm` keeps 1 and 2.
    const std::array<bool, 4> voice{false, true, true, true}, instrumental{true, false, false, false},
        rhythm{true, false, false, true};
    // Each button reads the mutes just as it is drawn, so a preset clicked here already counts for
    // the buttons to its right in this frame.
    if (button("SOLO VOZ (Acapella)", pal.accent3, stemsAre(c, voice), ImVec2(w, b.r), true, b.head, fs))
        setStems(c, voice);
    tabSameLine(b);
    if (button("SOLO BASE (Instrumental)", pal.good, stemsAre(c, instrumental), ImVec2(w, b.r), true, b.head, fs))
        setStems(c, instrumental);
    tabSameLine(b);
    if (button("SOLO BATERÍA + BAJO", pal.caution, stemsAre(c, rhythm), ImVec2(w, b.r), true, b.head, fs))
        setStems(c, rhythm);
    tabSameLine(b);
    std::array<bool, 4> m{};
    std::array<float, 4> fx{};
    for (size_t j = 0; j < 4; ++j) {
        m[j] = c.stemMute[j].load();
        fx[j] = c.stemFx[j].load();
    }
    const bool altered = stemMixAltered(m, fx);
    // Can be clicked in both states; a click resets the mute, volume and effect of all four stems.
    if (button(altered ? "↺ SONIDO NORMAL (4 STEMS)" : "✓ SONIDO NORMAL (100%)", altered ? pal.caution : pal.good, true,
               ImVec2(w, b.r), true, b.head, fs))
        for (size_t j = 0; j < 4; ++j) resetStem(c, j);
}

}  // namespace ui
}  // namespace zol
