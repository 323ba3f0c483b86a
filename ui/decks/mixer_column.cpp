// The mixer column between the decks: header with the deck badges and the colour-effect and
// crossfader-curve buttons, the two channel strips (GAIN, HI, MID, LOW, colour knob, fader,
// meter, CUE) with the dB scale between them, and the crossfader. Each control writes its one
// engine field with an atomic exchange, and only when the user changed it: a value restored
// into the engine stays as it is until its control is moved. UI thread only.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/decks/deck_layout.h"
#include "ui/decks/mixer_texts.h"
#include "ui/widgets/faders.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/meters.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace {

// The index is the value stored in engine.crossfaderCurve, so reordering the names would attach
// them to other curves.
const char* const kCurveNames[3] = {"Curva suave", "Mezcla completa", "Corte (scratch)"};

// Writes an engine field only when the control changed it.
void writeIfChanged(std::atomic<float>& field, float before, float after) {
    // before is the value loaded at the start of the same frame. The comparison is exact, so even
    // the smallest movement is written, while a control that reports a change but ends on the same
    // value writes nothing.
    if (after != before) field.exchange(after);
}

}  // namespace

// Shared by the header button and both strips. It draws nothing until OpenPopup was called with
// the same id at the same level of the ImGui id stack, so each caller opens and draws it in one
// place.
void App::drawColorFxMenu(const char* popupId) {
    if (!ImGui::BeginPopup(popupId)) return;
    ImFont* hf = ui::headingFont(headFont);
    const float u = ui::unit();
    ImGui::PushFont(hf, 13 * u);
    ImGui::TextUnformatted("COLOR DE LAS RULETAS FILTER");
    ImGui::PopFont();
    // Channel 0 stands for both, because a choice below is written to every channel's controls.
    const int32_t current = ui::clampColorFxKind(engine.controls[0].colorFxKind.load());
    for (int k = 0; k < ui::kColorFxKindCount; ++k) {
        const ui::ColorFxKindInfo& info = ui::colorFxKind(k);
        if (ImGui::MenuItem(info.menuText, nullptr, current == k))
            for (DeckControls& c : engine.controls) c.colorFxKind.exchange(k);
        ImGui::SetItemTooltip("%s", info.tooltip);
    }
    ImGui::TextDisabled("Centro = sin efecto. Afecta a los dos canales.");
    ImGui::EndPopup();
}

// Draws the panel, then opens a child window over it and lays out header, optional assistant,
// strips and crossfader from one MixerLayout, in absolute screen coordinates. The popups and
// widgets all belong to the child, which is closed at the end.
void App::drawMixer(const ImVec2& min, const ImVec2& max) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImFont* bf = ui::boldFace(boldFont, hf);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    ui::drawPanel(dl, min, max, 10 * u, pal.panelBg, pal.border);
    if (!ui::beginPanelChild("mezclador", min, max, 10 * u)) return;
    // The child has its own draw list. Staying with the parent's would put the drawing outside the
    // child's clipping and layer order.
    dl = ImGui::GetWindowDrawList();
    // The tempo and key assistant takes 24 u above the strips when the column is higher than 190 u.
    const ui::MixerLayout M = ui::mixerLayout(min.x, min.y, max.x, max.y, u, true);
    const ImVec2 p(M.px, M.py);
    const float w = M.w, h = M.h, c = M.centre;

    // Header: badges, connector bars, colour-effect and curve buttons.
    const ui::Color badge[2] = {pal.accent, pal.accent2};
    const float bx[2] = {p.x, p.x + w - 20 * u};
    for (int d = 0; d < 2; ++d) {
        dl->AddRectFilled(ImVec2(bx[d], p.y), ImVec2(bx[d] + 20 * u, p.y + 18 * u), badge[d], 4 * u);
        ui::textCentered(dl, ImVec2(bx[d], p.y), ImVec2(bx[d] + 20 * u, p.y + 18 * u), ui::textColorOn(badge[d]),
                         deckLetter(d), bf, 13 * u);
    }
    // Each bar links a badge to the buttons in the middle. The effect button spans c - 85u to c -
    // 23u and the curve button c - 17u to c + 17u, so the bars stop 6u and 5u short of them. In a
    // narrow column the ends cross and the bar is left out.
    const float barL[2] = {p.x + 24 * u, c + 22 * u}, barR[2] = {c - 91 * u, p.x + w - 24 * u};
    for (int d = 0; d < 2; ++d)
        if (barR[d] > barL[d])
            dl->AddRectFilled(ImVec2(barL[d], p.y + 8 * u), ImVec2(barR[d], p.y + 10 * u), ui::withAlpha(badge[d], 70), u);

    const int32_t kind = ui::clampColorFxKind(engine.controls[0].colorFxKind.load());
    const ui::ColorFxKindInfo& kinfo = ui::colorFxKind(kind);
    ImGui::SetCursorScreenPos(ImVec2(c - 85 * u, p.y - u));
    // "###": the label follows the kind while the widget keeps one id.
    const std::string fxLabel = std::string(kinfo.shortName) + "###colorfxbtn";
    // The button is lit for any kind other than 0, so a changed effect shows without opening the
    // menu.
    if (ui::button(fxLabel.c_str(), pal.caution, kind != 0, ImVec2(62 * u, 20 * u), true, hf, 11.5f * u))
        ImGui::OpenPopup("colorfx");
    // Set right after the button, because the tooltip attaches to the last item and the popup's
    // contents would replace it.
    ImGui::SetItemTooltip("Color de las ruletas FILTER de los dos canales: %s", kinfo.menuText);
    drawColorFxMenu("colorfx");

    ImGui::SetCursorScreenPos(ImVec2(c - 17 * u, p.y - u));
    if (ui::button("##curva", pal.accent, false, ImVec2(34 * u, 20 * u))) ImGui::OpenPopup("curvaxf");
    // The button's label is only an id, so the icon is painted over it afterwards. Painting adds
    // no item, which leaves the next tooltip attached to the button.
    ui::drawIcon(dl, ui::Icon::Sliders, ImVec2(c, p.y + 9 * u), 13 * u, pal.textDim);
    ImGui::SetItemTooltip("Curva del crossfader");
    if (ImGui::BeginPopup("curvaxf")) {
        const int32_t curve = engine.crossfaderCurve.load();
        for (int i = 0; i < 3; ++i)
            if (ImGui::MenuItem(kCurveNames[i], nullptr, curve == i)) engine.crossfaderCurve.exchange(i);
        ImGui::EndPopup();
    }

    if (M.assistant) drawMixAssistant(p.x, p.y + 22 * u, w);

    // Strips.
    const float t = M.stripTop, sh = M.stripH;
    // A panel too small for strips loses them and their scale, but keeps its header and
    // crossfader.
    if (M.stripW > 0 && sh > 0) {
        drawChannelStrip(0, M.stripX[0], t, M.stripW, sh);
        drawChannelStrip(1, M.stripX[1], t, M.stripW, sh);
        // dB scale between the meters.
        const float B = t + sh - 32 * u, T = t + 2 * u + std::max(4 * u, 3.0f);
        const float fs = std::max(9.5f * u, 8.5f);
        // The labels drop the minus sign: -12 is printed as 12. Full scale is in the danger
        // colour.
        for (int db : {0, -6, -12, -24, -48}) {
            char txt[12];
            std::snprintf(txt, sizeof txt, "%d", std::abs(db));
            const ImVec2 ts = hf->CalcTextSizeA(fs, 1e9f, 0.0f, txt);
            // B is the bottom and T the top of the scale, so a meter fraction of 0.5 lands halfway
            // between them. Using the meter's own dB mapping keeps the labels in step with the
            // bars.
            const float yy = B - ui::dbToMeter(float(db)) * (B - T);
            dl->AddText(hf, fs, ImVec2(c - ts.x / 2, yy - 0.55f * ts.y),
                        ui::withAlpha(db == 0 ? pal.danger : pal.textDim, 200), txt);
        }
    }

    // Separator and crossfader.
    dl->AddLine(ImVec2(p.x - 10 * u, p.y + h - 50 * u), ImVec2(p.x + w + 10 * u, p.y + h - 50 * u), pal.border, 1.0f);
    const ImVec2 xfPos(M.xfX, M.xfY);
    const ImVec2 xfSize(M.xfW, M.xfH);
    ImGui::SetCursorScreenPos(xfPos);
    // The widget edits a local copy, since it needs a plain float and the engine field is atomic.
    float xf = engine.crossfader.load();
    const float xfBefore = xf;
    if (ui::crossfader("##xf", &xf, xfSize, pal.accent, pal.accent2)) writeIfChanged(engine.crossfader, xfBefore, xf);
    ImGui::SetItemTooltip("Crossfader · doble clic: centro · rueda: ajuste fino");
    // Half the 15u letter height is taken off, which centres A and B vertically on the crossfader.
    // A is shifted left by its own width, so it ends 4u before the control.
    const float ly = xfPos.y + xfSize.y / 2 - 7.5f * u;
    dl->AddText(bf, 15 * u, ImVec2(xfPos.x - 4 * u - ui::textWidth(bf, 15 * u, "A"), ly), pal.accent, "A");
    dl->AddText(bf, 15 * u, ImVec2(xfPos.x + xfSize.x + 4 * u, ly), pal.accent2, "B");

    ImGui::EndChild();
}

// Draws one channel from top to bottom, mirrored between the decks by the layout. Knob rows are
// numbered 0 GAIN, 1 to 3 the bands and 4 the colour effect; the number chooses both the height
// and the widget id.
void App::drawChannelStrip(int deck, float x, float y, float W, float H) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    DeckControls& ctl = engine.controls[size_t(deck)];
    DeckState& ds = decks[size_t(deck)];
    const ui::Color col = deck == 0 ? pal.accent : pal.accent2;
    const int32_t kind = ui::clampColorFxKind(ctl.colorFxKind.load());
    const ui::ColorFxKindInfo& kinfo = ui::colorFxKind(kind);

    // Measured from fixed words and not from the current effect's name, so the strip doesn't shift
    // when another effect is chosen.
    const float labelW = std::max(ui::textWidth(hf, 11 * u, "SPACE"), ui::textWidth(hf, 11 * u, "FILTER"));
    const ui::ChannelStripLayout S = ui::channelStripLayout(deck, x, y, W, H, u, labelW);
    const float k = S.knobR, faderX = S.faderX, faderW = S.faderW, faderH = S.faderH, meterX = S.meterX;

    // One knob row; true when the value changed.
    auto knobRow = [&](int row, float* value, float minimum, float maximum, float def, ui::Color color,
                       const std::string& tooltip, const char* label, ui::Color labelColor) {
        const ImVec2 centre(S.knobX(deck), S.knobY(row));
        const float lw = ui::textWidth(hf, 11 * u, label);
        // With room the label is centred under the knob; otherwise it goes beside it, to the left
        // on deck 0 and to the right on deck 1.
        const ImVec2 labelPos = S.roomy ? ImVec2(centre.x - lw / 2, centre.y + k + 1 * u)
                                        : ImVec2(deck == 0 ? centre.x - k - 4 * u - lw : centre.x + k + 4 * u,
                                                 centre.y - 5.5f * u);
        char id[16];
        // Deck and row together make the id, because both strips live in the same child window:
        // deck 1, row 4 is ##k14.
        std::snprintf(id, sizeof id, "##k%d%d", deck, row);
        ImGui::SetCursorScreenPos(ImVec2(centre.x - k, centre.y - k));
        const bool changed = ui::knob(id, nullptr, value, minimum, maximum, def, true, k, color, tooltip.c_str());
        dl->AddText(hf, 11 * u, labelPos, labelColor, label);
        return changed;
    };

    // GAIN.
    {
        // The pattern of all the strip's continuous controls: load once, keep the old value, let
        // the widget edit the copy, then write back if it differs. The tooltip text is built
        // before the knob runs, so during a drag it shows the value from the start of the frame.
        float v = ctl.gainDb.load();
        const float before = v;
        if (knobRow(0, &v, -12.0f, 12.0f, 0.0f, pal.text, ui::gainTooltip(v), "GAIN", pal.textDim))
            writeIfChanged(ctl.gainDb, before, v);
    }
    // HI, MID, LOW.
    struct Band {
        std::atomic<float>* field;
        const char* label;
        const char* name;
    };
    const Band bands[3] = {{&ctl.eqHigh, "HI", "Agudos"}, {&ctl.eqMid, "MID", "Medios"}, {&ctl.eqLow, "LOW", "Graves"}};
    for (int i = 0; i < 3; ++i) {
        float v = bands[i].field->load();
        const float before = v;
        // Below 0.02 the band is practically cut, about -84 dB or less by eqBandGain, and its knob
        // turns to the danger colour.
        const ui::Color kc = v < 0.02f ? pal.danger : col;
        // The default 0.5 is the 0 dB point of the band curve, not half the gain.
        if (knobRow(1 + i, &v, 0.0f, 1.0f, 0.5f, kc, ui::eqTooltip(bands[i].name, v), bands[i].label, pal.textDim))
            writeIfChanged(*bands[i].field, before, v);
    }
    // Colour effect.
    {
        float v = ctl.filter.load();
        const float before = v;
        const std::string tip = ui::colorFxDescription(kind, v) + " · clic derecho: elegir color";
        // The dead zone is applied on writing, so a knob left near the middle stores exactly 0.
        // Starting from 0, a movement that stays inside the zone compares equal and writes
        // nothing.
        if (knobRow(4, &v, -1.0f, 1.0f, 0.0f, kind != 0 ? pal.caution : pal.accent3, tip, kinfo.shortName,
                    kind != 0 ? pal.caution : pal.textDim))
            writeIfChanged(ctl.filter, before, ui::colorFxDeadZone(v));
        const char* popup = deck == 0 ? "colorfxA" : "colorfxB";
        // The last item is still the knob, as its label was only painted. Each deck has its own
        // popup id, so the menu opens at the strip that was clicked.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(popup);
        drawColorFxMenu(popup);
    }

    // Fader.
    {
        char id[16];
        std::snprintf(id, sizeof id, "##vol%d", deck);
        float v = ctl.fader.load();
        const float before = v;
        ImGui::SetCursorScreenPos(ImVec2(faderX, y));
        // 0.8 is the default position, which the tooltip's square law reads as -4 dB. Unlike the
        // knobs' tooltips, this one is built after the widget and shows the new value at once.
        if (ui::channelFader(id, &v, 0.8f, ImVec2(faderW, faderH), col, deck == 0)) writeIfChanged(ctl.fader, before, v);
        ImGui::SetItemTooltip("%s", ui::faderTooltip(deck, v).c_str());
    }
    // Meter.
    const bool clip = ds.peakHold[0] > 0.999f || ds.peakHold[1] > 0.999f;
    ui::stereoMeter(dl, ImVec2(meterX, y), ImVec2(meterX + 12 * u, y + faderH), ds.meterLevels[0], ds.meterLevels[1],
                    ds.peakHold[0], ds.peakHold[1], clip);
    // CUE (headphone cue).
    {
        char id[16];
        std::snprintf(id, sizeof id, "##pfl%d", deck);
        // Mirrored like the rest: deck 0's button starts at its fader, deck 1's at the strip's
        // left edge.
        const float cx = deck == 0 ? faderX : x;
        ImGui::SetCursorScreenPos(ImVec2(cx, y + H - 24 * u));
        const bool pfl = ctl.pfl.load();
        // The flag is loaded once, so the lit state and the toggle agree. The change goes through
        // setHeadphoneCue instead of a direct write to the field.
        if (ui::iconLabelButton(id, ui::Icon::Headphones, "CUE", pal.caution, pfl, ImVec2(faderW + 16 * u, 24 * u), true, hf,
                                12 * u))
            setHeadphoneCue(deck, !pfl);
        ImGui::SetItemTooltip("%s", engine.outputMode.load() != 0
                                        ? "Enviar este canal a los auriculares (antes del fader)"
                                        : "Preescucha: configura la salida de auriculares en Audio para oírla");
    }
}

}  // namespace zol
