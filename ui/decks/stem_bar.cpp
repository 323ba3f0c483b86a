// The deck's stem bar (mute buttons with level lines, the per-stem popup, ACAPELLA, INSTRUM and
// NORMAL) and the pitch prompt shown under it after a load that kept a pitch. Every engine write
// is an atomic exchange made only when the user changed something. UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "decks/deck_rules.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/decks/deck_layout.h"
#include "ui/decks/stem_bar_rules.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace {

const char* const kStemOn[4] = {"🎤 VOZ", "🥁 BATERÍA", "🎸 BAJO", "🎹 INSTRUM."};
const char* const kStemOff[4] = {"🎤 VOZ [OFF]", "🥁 BAT. [OFF]", "🎸 BAJO [OFF]", "🎹 INST. [OFF]"};

ui::Color stemColor(int j) {
    const ui::Palette& p = ui::palette;
    switch (j) {
    case 0: return p.accent3;
    case 1: return p.caution;
    case 2: return p.danger;
    default: return p.good;
    }
}

ui::StemMutes readMutes(const DeckControls& c) {
    ui::StemMutes m{};
    for (int j = 0; j < 4; ++j) m[size_t(j)] = c.stemMute[size_t(j)].load();
    return m;
}

void writeMutes(DeckControls& c, const ui::StemMutes& m) {
    for (int j = 0; j < 4; ++j)
        if (c.stemMute[size_t(j)].load() != m[size_t(j)]) c.stemMute[size_t(j)].exchange(m[size_t(j)]);
}

void resetStem(DeckControls& c, int j) {
    c.stemMute[size_t(j)].exchange(false);
    c.stemVolume[size_t(j)].exchange(1.0f);
    c.stemFx[size_t(j)].exchange(0.0f);
}

void resetChannel(DeckControls& c) {
    c.fxOn.exchange(false);
    c.filter.exchange(0.0f);
    c.eqLow.exchange(0.5f);
    c.eqMid.exchange(0.5f);
    c.eqHigh.exchange(0.5f);
}

// Text drawn centred on the last item, with an emoji as an icon. A caption wider than the item
// loses its icon first, then ends in "…" (the item's tooltip says it whole).
void glyphCaption(ImFont* f, float fs, const char* text, ui::Color color) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float room = (b.x - a.x) - 4.0f * ui::unit();
    std::string shown = text;
    if (ui::glyphTextWidth(f, fs, shown.c_str()) > room) {
        const std::size_t space = shown.find(' ');
        if (space != std::string::npos && static_cast<unsigned char>(shown[0]) >= 0x80) shown = shown.substr(space + 1);
        shown = ui::ellipsize(shown, room, f, fs);
    }
    const float w = ui::glyphTextWidth(f, fs, shown.c_str());
    ImGui::PushClipRect(a, b, true);
    ui::drawGlyphText(ImGui::GetWindowDrawList(), f, fs, ImVec2((a.x + b.x - w) / 2, (a.y + b.y - fs) / 2), color,
                      shown.c_str());
    ImGui::PopClipRect();
}

}  // namespace

float App::drawStemBar(int deck, const ui::DeckLayout& b, float u) {
    const float y = b.stemY;
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    DeckControls& c = engine.controls[size_t(deck)];
    const DeckStatus& st = engine.status[size_t(deck)];
    const float H = 25 * u;

    dl->AddRectFilled(ImVec2(b.left, y), ImVec2(b.left + 42 * u, y + H), pal.frameBg, 4 * u);
    ui::textCentered(dl, ImVec2(b.left, y), ImVec2(b.left + 42 * u, y + H), pal.accent, "STEMS", hf, 11.5f * u);

    const float R = b.stemW;
    for (int j = 0; j < 4; ++j) {
        const float x = b.stemX[size_t(j)];
        ImGui::PushID(deck * 10 + 880 + j);
        const bool muted = c.stemMute[size_t(j)].load();
        const char* caption = muted ? kStemOff[j] : kStemOn[j];
        const ui::Color sc = muted ? pal.danger : stemColor(j);
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (ui::button("##stem", sc, !muted, ImVec2(R, H), true, hf, 11.8f * u)) c.stemMute[size_t(j)].exchange(!muted);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("stem_bar_popup");
        glyphCaption(hf, 11.8f * u, caption, muted ? pal.text : ui::textColorOn(sc));
        const float vol = c.stemVolume[size_t(j)].load(), fx = c.stemFx[size_t(j)].load();
        ImGui::SetItemTooltip("%s (%s · Vol %.0f%% · FX %.0f%%)\nClic izquierdo: activar / silenciar en vivo (0 ms "
                              "latencia)\nClic derecho: ajustar volumen, filtro/efecto o separar con IA Demucs",
                              caption, muted ? "SILENCIADO" : "ACTIVO", double(vol) * 100.0, double(fx) * 100.0);
        if (!muted) {
            const float lv = std::clamp(1.45f * st.stemLevel[size_t(j)].load(), 0.0f, 1.0f);
            if (lv > 0.01f)
                dl->AddRectFilled(ImVec2(x + 3 * u, y + H - 3.2f * u), ImVec2(x + 3 * u + lv * (R - 6 * u), y + H - 1.2f * u),
                                  stemColor(j), 1.5f * u);
        }
        if (ImGui::BeginPopup("stem_bar_popup")) {
            ImGui::TextColored(ui::toVec4(stemColor(j)), "%s · CONTROL EN TIEMPO REAL", kStemOn[j]);
            ImGui::Separator();
            bool active = !c.stemMute[size_t(j)].load();
            if (ImGui::Checkbox("Stem activo (sonando)", &active)) c.stemMute[size_t(j)].exchange(!active);
            float volPct = c.stemVolume[size_t(j)].load() * 100.0f;
            if (ui::valueSliderFloat("Volumen (%)", &volPct, 0.0f, 150.0f, "%.0f %%"))
                c.stemVolume[size_t(j)].exchange(std::clamp(volPct, 0.0f, 150.0f) / 100.0f);
            float fxPct = c.stemFx[size_t(j)].load() * 100.0f;
            if (ui::valueSliderFloat("Efecto / Filtro Stem (%)", &fxPct, 0.0f, 100.0f, "%.0f %%"))
                c.stemFx[size_t(j)].exchange(std::clamp(fxPct, 0.0f, 100.0f) / 100.0f);
            ImGui::Separator();
            if (ImGui::Button("Restablecer este stem (100%)")) resetStem(c, j);
            ImGui::SameLine();
            if (ImGui::Button("Activar los 4 stems"))
                for (int k = 0; k < 4; ++k) resetStem(c, k);
            const DeckState& ds = decks[size_t(deck)];
            if (ds.track && !ds.path.empty() && ImGui::Button("⚡ Separar canción con IA profunda (Demucs)…")) {
                queueStemSeparation(ds.path);
                mainView = 1;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }

    // ACAPELLA and INSTRUM.
    const ui::StemMutes m = readMutes(c);
    char id[32];
    std::snprintf(id, sizeof id, "ACAPELLA##aca%d", deck);
    ImGui::SetCursorScreenPos(ImVec2(b.acapellaX, y));
    if (ui::button(id, pal.accent3, ui::acapellaOn(m), ImVec2(60 * u, H), true, hf, 11 * u)) writeMutes(c, ui::acapellaClick(m));
    ImGui::SetItemTooltip("Dejar solo la VOZ (Acapella) en vivo · Clic otra vez para reactivar los 4 stems");
    std::snprintf(id, sizeof id, "INSTRUM##ins%d", deck);
    ImGui::SetCursorScreenPos(ImVec2(b.instrumX, y));
    if (ui::button(id, pal.good, ui::instrumentalOn(m), ImVec2(60 * u, H), true, hf, 10.8f * u))
        writeMutes(c, ui::instrumentalClick(m));
    ImGui::SetItemTooltip("Quitar la VOZ (dejar base instrumental) en vivo · Clic otra vez para reactivar los 4 stems");

    // NORMAL.
    ui::StemMix mix;
    mix.mute = m;
    for (int j = 0; j < 4; ++j) {
        mix.volume[size_t(j)] = c.stemVolume[size_t(j)].load();
        mix.fx[size_t(j)] = c.stemFx[size_t(j)].load();
    }
    ui::ChannelSound ch{c.fxOn.load(), c.filter.load(), c.eqLow.load(), c.eqMid.load(), c.eqHigh.load()};
    const bool changed = ui::stemsChanged(mix) || ui::channelChanged(ch);
    std::snprintf(id, sizeof id, "%s##nrm%d", changed ? "↺ NORMAL" : "✓ NORMAL", deck);
    ImGui::SetCursorScreenPos(ImVec2(b.normalX, y));
    if (ui::button(id, changed ? pal.caution : pal.good, true, ImVec2(66 * u, H), true, hf, 10.8f * u)) {
        const ui::NormalReset r = ui::normalClick(mix, ch, ImGui::GetIO().KeyShift);
        if (r.stems)
            for (int j = 0; j < 4; ++j) resetStem(c, j);
        if (r.channel) resetChannel(c);
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("normal_reset_popup");
    ImGui::SetItemTooltip("Desactivar todo y que suene el tema NORMAL (100%% original intacto)\n• Clic izquierdo: "
                          "reactiva los 4 Stems al 100%% (y si ya estaban activos, quita Filtro/FX/EQ)\n• Mayús + Clic "
                          "(o Clic derecho): restablece Stems + Filtro + EQ + Efectos del plato a neutro");
    if (ImGui::BeginPopup("normal_reset_popup")) {
        ImGui::TextColored(ui::toVec4(pal.good), "SONIDO NORMAL DEL PLATO %s", deckLetter(deck));
        ImGui::Separator();
        if (ImGui::MenuItem("Reactivar los 4 Stems al 100% (bypass original)"))
            for (int j = 0; j < 4; ++j) resetStem(c, j);
        if (ImGui::MenuItem("Desactivar TODO (Stems + Filtro + EQ + Efectos del plato)")) {
            for (int j = 0; j < 4; ++j) resetStem(c, j);
            resetChannel(c);
        }
        ImGui::EndPopup();
    }
    return y + H;
}

bool App::drawPitchPrompt(int deck, const ui::DeckLayout& b, float y, float u) {
    DeckState& s = decks[size_t(deck)];
    if (!s.pitchLoadNotice || !s.track) return false;
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    const ui::Color col = deck == 0 ? pal.accent : pal.accent2;

    dl->AddRectFilled(ImVec2(b.left, y - 4 * u), ImVec2(b.left + b.width, y + 20 * u), ui::withAlpha(pal.caution, 0x2a), 5 * u);
    dl->AddRect(ImVec2(b.left, y - 4 * u), ImVec2(b.left + b.width, y + 20 * u), pal.caution, 5 * u, 0, 1.2f);
    char text[64];
    std::snprintf(text, sizeof text, "Pitch ant. %+.1f%%:", double(s.previousPitch) * 100.0);
    dl->AddText(hf, 12 * u, ImVec2(b.left + 8 * u, y), pal.caution, text);
    float x = b.left + 8 * u + ui::textWidth(hf, 12 * u, text) + 14 * u;
    const float h = 20 * u;
    char id[80];
    if (s.matchPitchOk) {
        std::snprintf(id, sizeof id, "Mantener los 2 igualados (%+.1f%%)##eqp%d", double(s.matchPitch) * 100.0, deck);
        const float w = hf->CalcTextSizeA(11.5f * u, 1e9f, 0.0f, id, std::strstr(id, "##")).x + 16 * u;
        ImGui::SetCursorScreenPos(ImVec2(x, y - 2 * u));
        if (ui::button(id, pal.good, std::fabs(s.pitch - s.matchPitch) < 0.0005f, ImVec2(w, h), true, hf, 11.5f * u)) {
            float& range = pitchRangeOf(settings, deck);
            const float target = s.matchPitch;
            if (std::fabs(target) * 100.0f > range) {
                const float w2 = rangeStepFor(target);
                if (w2 > 0.0f) range = w2;
            }
            setDeckPitch(deck, target);
            setSync(deck, true);
            s.pitchLoadNotice = false;
        }
        x += w + 6 * u;
    }
    std::snprintf(id, sizeof id, "Usar %+.1f%%##oldp%d", double(s.previousPitch) * 100.0, deck);
    ImGui::SetCursorScreenPos(ImVec2(x, y - 2 * u));
    if (ui::button(id, pal.caution, false, ImVec2(82 * u, h), true, hf, 11.5f * u)) {
        setDeckPitch(deck, s.previousPitch);
        s.pitchLoadNotice = false;
    }
    x += 82 * u + 6 * u;
    std::snprintf(id, sizeof id, "Dejar 0%%##zp%d", deck);
    ImGui::SetCursorScreenPos(ImVec2(x, y - 2 * u));
    if (ui::button(id, col, std::fabs(s.pitch) < 0.0005f, ImVec2(68 * u, h), true, hf, 11.5f * u)) {
        setDeckPitch(deck, 0.0f);
        s.pitchLoadNotice = false;
    }
    return true;
}

}  // namespace zol
