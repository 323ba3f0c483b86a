// The Camelot wheel: 24 key segments shaded by how they fit the track's key, the decks' sounding
// keys marked, a centre readout and an immediate tooltip for the key under the pointer. UI thread,
// inside a Dear ImGui window.
#include "app/app.h"

#include "analysis/key_display.h"
#include "analysis/key_notation.h"
#include "mixlab/camelot_geometry.h"
#include "mixlab/key_relations.h"
#include "ui/widgets/color.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace zol {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Each number owns 30 degrees; drawing 14.1 to either side leaves a 1.8 degree gap between
// neighbours.
constexpr float kHalfSegment = 15.0f - 0.9f;
constexpr int kArcDetail = 10;

float rad(float deg) { return deg * kPi / 180.0f; }

ImVec2 polar(const WheelGeometry& g, float r, float deg) {
    return ImVec2(g.cx + r * std::cos(rad(deg)), g.cy + r * std::sin(rad(deg)));
}

// Outer arc forwards, inner arc back: the path of one ring segment.
void segmentPath(ImDrawList* dl, const WheelGeometry& g, float rOut, float rIn, float a0, float a1) {
    // The second arc runs backwards so that the two join into one outline; swept the same way, the
    // edges would cross.
    dl->PathArcTo(ImVec2(g.cx, g.cy), rOut, rad(a0), rad(a1), kArcDetail);
    dl->PathArcTo(ImVec2(g.cx, g.cy), rIn, rad(a1), rad(a0), kArcDetail);
}

ui::Color keyColorOf(int32_t key) { return ui::keyColor(keyWheelCode(key)); }

} // namespace

// Draws the wheel and returns the key clicked in this frame, or -1 for no click or a click outside
// the rings. The hovered key goes to hoveredKey when that is not null. pickMode changes the
// tooltip's hint and nothing else; acting on the click is left to the caller.
int32_t App::drawCamelotWheel(const char* id, int32_t trackKey, const ImVec2& topLeft, float size,
                              int32_t* hoveredKey, bool pickMode) {
    // Folds invalid keys into -1, the value the later checks read as no track key.
    if (!validKey(trackKey)) trackKey = -1;
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImFont* bf = ui::boldFace(boldFont, hf);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const WheelGeometry g = wheelGeometry(topLeft.x, topLeft.y, size, u);

    // Input.
    ImGui::SetCursorScreenPos(topLeft);
    // Submitted before the drawing so that the hovered key is known when the segments are shaded.
    // The size is kept at 1 or more because Dear ImGui does not accept an empty button.
    ImGui::InvisibleButton(id, ImVec2(std::max(size, 1.0f), std::max(size, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    int32_t hover = -1;
    if (hovered) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        hover = wheelKeyAt(g, m.x, m.y);
    }
    const int32_t deckKeys[2] = {deckKey(0), deckKey(1)};
    const ui::Color deckColor[2] = {pal.accent, pal.accent2};

    // Segments: outer ring (major, B) first, then the inner ring (minor, A).
    for (int ring = 0; ring < 2; ++ring) {
        const bool major = ring == 0;
        const float rOut = major ? g.R : g.innerOut();
        const float rIn = major ? g.outerIn() : g.innerIn();
        for (int32_t number = 1; number <= 12; ++number) {
            const int32_t n = keyFromCamelot(number, major);
            const float ang = camelotAngle(number);
            const float a0 = ang - kHalfSegment, a1 = ang + kHalfSegment;
            float t;
            if (trackKey < 0) t = n == hover ? 0.87f : 0.62f;
            else if (n == trackKey) t = 1.0f;
            else {
                // Sets how much key colour shows over the background, testing direct compatibility
                // before the shifted kind. Hover adds 0.25 with a cap at 1: an unrelated key goes
                // from 0.2 to 0.45, a compatible one from 0.78 to 1.
                t = keysCompatible(trackKey, n) ? 0.78f : keysCompatibleShifted(trackKey, n) ? 0.42f : 0.2f;
                if (n == hover) t = std::min(t + 0.25f, 1.0f);
            }
            const ui::Color fill = ui::lerpColor(pal.frameBg, keyColorOf(n), t);
            segmentPath(dl, g, rOut, rIn, a0, a1);
            dl->PathFillConvex(fill);

            // The fill above used up the path, so an outline has to build it again. The track's
            // own key is tested first and keeps its strong outline under the pointer.
            if (n == trackKey) {
                segmentPath(dl, g, rOut - 1, rIn + 1, a0, a1);
                dl->PathStroke(pal.text, ImDrawFlags_Closed, 2 * u);
            } else if (n == hover) {
                segmentPath(dl, g, rOut - 1, rIn + 1, a0, a1);
                dl->PathStroke(ui::withAlpha(pal.text, 0x8C), ImDrawFlags_Closed, u);
            }

            for (int d = 0; d < 2; ++d) {
                if (deckKeys[d] != n) continue;
                segmentPath(dl, g, rOut - 2.5f * u, rIn + 2.5f * u, a0 + 0.9f, a1 - 0.9f);
                dl->PathStroke(deckColor[d], ImDrawFlags_Closed, 2.5f * u);
                // The discs sit 7 degrees to either side of the segment's middle, so both letters
                // stay readable when the two decks sound in the same key.
                const ImVec2 disc = polar(g, g.R + 4.5f * u, ang + (d == 0 ? -7.0f : 7.0f));
                dl->AddCircleFilled(disc, 5.5f * u, deckColor[d], 16);
                ui::textCentered(dl, ImVec2(disc.x - 6 * u, disc.y - 6 * u), ImVec2(disc.x + 6 * u, disc.y + 6 * u),
                                 ui::textColorOn(deckColor[d]), d == 0 ? "A" : "B", bf, 9.5f * u);
            }

            char label[8];
            std::snprintf(label, sizeof label, "%d%c", int(number), major ? 'B' : 'A');
            const ImVec2 lc = polar(g, (rOut + rIn) / 2, ang);
            // Label size follows the wheel within limits: at size 200 and u = 1 the outer ring
            // gets 11.2 and the inner ring 10.
            const float fs = std::clamp((major ? 0.056f : 0.05f) * size, 9 * u, 14 * u);
            // Below 0.7 the fill is still near the background, so palette text colours suit it;
            // stronger fills need a colour chosen against the fill itself.
            const ui::Color lcol = t < 0.7f ? ui::lerpColor(pal.textDim, pal.text, t) : ui::textColorOn(fill);
            ui::textCentered(dl, ImVec2(lc.x - 14 * u, lc.y - 8 * u), ImVec2(lc.x + 14 * u, lc.y + 8 * u), lcol, label,
                             hf, fs);
        }
    }

    // Centre.
    const float r0 = std::max(g.centreRadius(), 0.0f);
    const ImVec2 c(g.cx, g.cy);
    dl->AddCircleFilled(c, r0, pal.panelBg, 48);
    dl->AddCircle(c, r0, pal.border, 48, 1.0f);
    // The key under the pointer takes over the readout, which falls back to the track's key and
    // then to a question mark.
    const int32_t shown = hover >= 0 ? hover : trackKey;
    if (shown < 0) {
        ui::textCentered(dl, ImVec2(c.x - r0, c.y - r0), ImVec2(c.x + r0, c.y + r0), pal.textDim, "?", bf, 0.6f * r0);
    } else {
        ui::textCentered(dl, ImVec2(c.x - r0, c.y - 0.62f * r0), ImVec2(c.x + r0, c.y + 0.12f * r0), keyColorOf(shown),
                         keyName(*this, shown).c_str(), bf, std::clamp(0.62f * r0, 12 * u, 26 * u));
        ui::textCentered(dl, ImVec2(c.x - r0, c.y + 0.08f * r0), ImVec2(c.x + r0, c.y + 0.5f * r0), pal.textDim,
                         keyNameShort(*this, shown).c_str(), ImGui::GetFont(), std::clamp(0.3f * r0, 9 * u, 13 * u));
    }

    // Tooltip, without the usual delay.
    if (hover >= 0) {
        ImGui::BeginTooltip();
        ImGui::PushFont(hf, 15.0f);
        ImGui::TextColored(ui::toVec4(keyColorOf(hover)), "%s · %s (%s)", keyName(*this, hover).c_str(),
                           keyNameSpanish(hover), keyNameStandard(hover));
        ImGui::PopFont();
        if (trackKey >= 0) {
            if (hover == trackKey) ImGui::TextDisabled("Tonalidad de esta pista.");
            else {
                // The relation is asked from the track's key towards the hovered one, matching the
                // wording of the line; the deck lines below go from the deck's key in the same
                // way.
                const HarmonicAdvice a = harmonicRelation(trackKey, hover);
                ImGui::TextColored(ui::toVec4(relationColor(a.kind)), "Desde %s: %s", keyName(*this, trackKey).c_str(),
                                   a.label);
                ImGui::TextDisabled("%s", a.advice);
            }
        }
        for (int d = 0; d < 2; ++d) {
            // A negative key means the deck has none to compare, so its line is left out.
            if (deckKeys[d] < 0) continue;
            const HarmonicAdvice a = harmonicRelation(deckKeys[d], hover);
            ImGui::TextColored(ui::toVec4(relationColor(a.kind)), "Con el plato %s (%s): %s", d == 0 ? "A" : "B",
                               keyName(*this, deckKeys[d]).c_str(), a.label);
        }
        ImGui::Separator();
        if (pickMode) ImGui::TextDisabled("Clic: esta pista está en %s", keyName(*this, hover).c_str());
        else
            ImGui::TextDisabled("Clic: ver en la lista las compatibles con %s · Clic derecho: más opciones",
                                keyName(*this, hover).c_str());
        ImGui::EndTooltip();
    }

    if (hoveredKey) *hoveredKey = hover;
    // The centre and the corners belong to the button but to no key, so a click there also returns
    // -1.
    return hovered && clicked ? hover : -1;
}

} // namespace zol
