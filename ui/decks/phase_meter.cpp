// The phase meter: a small gauge one beat wide whose marker shows how far this deck's beats lead
// (right) or trail (left) the other deck's, with the deck's play rate and the phase calculation
// behind it. UI thread.
#include "ui/decks/phase_meter.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol {

namespace ui {

// Turns both positions into beats since their first beat, subtracts them and keeps only the
// fraction of a beat. *valid starts as false, so every early return reports "no phase" without
// more work.
double phaseOffsetBetween(const PhaseDeck& self, const PhaseDeck& other, bool synced, double syncRatio, bool* valid) {
    if (valid) *valid = false;
    if (!self.loaded || !other.loaded || !(self.bpm > 0.0) || !(other.bpm > 0.0)) return 0.0;
    double r = 1.0;
    if (synced) {
        r = syncRatio;
        if (!(r > 0.0) || !std::isfinite(r)) return 0.0;
    } else {
        // Tempos as played, with the rate included. For 87 against 174 at rate 1 the factor 2
        // gives a deviation of 0, so r becomes 2.
        const double eA = double(self.rate) * self.bpm, eB = double(other.rate) * other.bpm;
        const double ratios[3] = {0.5, 1.0, 2.0};
        double best = 1e300;
        for (double c : ratios) {
            const double dev = std::fabs(eA * c / eB - 1.0);
            if (dev < best) {
                best = dev;
                r = c;
            }
        }
        // Beats that drift apart have no steady phase: 100 against 126 is over 20 % off even at
        // its best factor. The negated test also rejects a best left at its start value by NaN
        // deviations.
        if (!(best <= 0.08)) return 0.0;
    }
    // Dividing by r puts self on the other deck's pulse: at 87 BPM with r = 2 its beat of 0.69 s
    // counts as two of 0.345 s, like those at 174.
    const double bA = 60.0 / self.bpm / r, bB = 60.0 / other.bpm;
    double p = (self.position - self.firstBeat) / bA - (other.position - other.firstBeat) / bB;
    if (!std::isfinite(p)) return 0.0;
    // Removes the nearest whole number of beats: 3.7 becomes -0.3, and exactly 0.5 becomes -0.5.
    p -= std::floor(p + 0.5);
    if (p >= 0.5) p -= 1.0;  // rounding of huge values
    if (valid) *valid = true;
    return p;
}

// The limits belong to the worse class, so 0.02 itself is 1. At 120 BPM they stand for 10 ms and
// 40 ms.
int phaseSeverity(double p) {
    const double a = std::fabs(p);
    return a < 0.02 ? 0 : a < 0.08 ? 1 : 2;
}

double phaseMilliseconds(double p, const PhaseDeck& other) {
    // A tenth of a beat at 120 BPM gives 50 ms. The floor of 1 BPM prevents a division by zero.
    return 60.0 * p / std::max(1.0, double(other.rate) * other.bpm) * 1000.0;
}

}  // namespace ui

// Pitch and bend are fractions that add up: +0.05 and -0.04 give 1.01. The finite test comes
// before the lower limit because std::max would turn NaN into 0.25 instead of the neutral 1.
float App::deckRate(int deck) const {
    const DeckControls& c = engine.controls[size_t(deck & 1)];
    const float r = 1.0f + c.pitch.load() + c.bend.load();
    return std::isfinite(r) ? std::max(0.25f, r) : 1.0f;
}

namespace {

// The deck as the phase calculation sees it.
ui::PhaseDeck phaseDeck(const App& app, int deck) {
    const DeckState& s = app.decks[size_t(deck & 1)];
    ui::PhaseDeck p;
    p.loaded = s.track != nullptr;
    p.bpm = s.analysis.bpm;
    p.firstBeat = s.analysis.anchor;
    // The position is asked for only with a track loaded; without one the calculation stops at the
    // loaded flag anyway.
    p.position = p.loaded ? app.deckPosition(deck) : 0.0;
    p.rate = app.deckRate(deck);
    return p;
}

}  // namespace

// The sync flag and ratio are those of the deck asked about, since its tempo is the one scaled to
// match the other.
double App::phaseOffset(int deck, bool* valid) const {
    const int d = deck & 1;
    return ui::phaseOffsetBetween(phaseDeck(*this, d), phaseDeck(*this, 1 - d), decks[size_t(d)].sync,
                                  engine.controls[size_t(d)].syncRatio.load(), valid);
}

void App::drawPhaseMeter(int deck, const ImVec2& min, const ImVec2& max) {
    const ui::Palette& pal = ui::palette;
    const float u = ui::unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float W = max.x - min.x;
    bool valid = false;
    const double p = phaseOffset(deck, &valid);
    dl->AddRectFilled(min, max, ui::withAlpha(pal.windowBg, 0xDC), 2 * u);
    // The lines stand at -0.25, 0 and +0.25 beats, with the middle one stronger.
    for (int k = 1; k <= 3; ++k) {
        const float x = min.x + float(k) * W / 4.0f;
        dl->AddLine(ImVec2(x, min.y + 1), ImVec2(x, max.y - 1), ui::withAlpha(pal.textDim, k == 2 ? 0xA0 : 0x3C), 1.0f);
    }
    // With no phase to give, the empty scale stays and there is neither marker nor tooltip.
    if (!valid) return;
    const float c = (min.x + max.x) * 0.5f, midY = (min.y + max.y) * 0.5f;
    const int severity = ui::phaseSeverity(p);
    if (severity == 0) {
        // Within the in-phase limit the marker stays at the centre instead of following p, so
        // small variations do not make it tremble.
        dl->AddRectFilled(ImVec2(c - 3 * u, min.y), ImVec2(c + 3 * u, max.y), pal.good, 2 * u);
    } else {
        const ui::Color col = severity == 1 ? pal.caution : pal.danger;
        // The width stands for one beat, so p = 0.25 falls a quarter of the width right of the
        // centre, on the third line.
        const float x = c + float(p) * W;
        dl->AddRectFilled(ImVec2(std::min(c, x), midY - u), ImVec2(std::max(c, x), midY + u), ui::withAlpha(col, 0x96));
        dl->AddRectFilled(ImVec2(x - 2.5f * u, min.y), ImVec2(x + 2.5f * u, max.y), col, 2 * u);
    }
    // The tooltip also answers just below the gauge (it is thin), within the window.
    ImVec2 hoverMax(max.x, max.y + 2 * u);
    if (const ImGuiWindow* w = ImGui::GetCurrentWindowRead()) hoverMax.y = std::min(hoverMax.y, w->ClipRect.Max.y);
    if (ImGui::IsMouseHoveringRect(min, hoverMax, true) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        const double ms = ui::phaseMilliseconds(p, phaseDeck(*this, 1 - (deck & 1)));
        ImGui::SetTooltip("Fase con el plato %s: %+.0f ms (%+.2f pulsos)%s\nCentro = golpes a la vez. A la derecha: este "
                          "plato va adelantado.",
                          deckLetter(1 - (deck & 1)), ms, p, decks[size_t(deck & 1)].sync ? "\nSYNC lo mantiene en fase" : "");
    }
}

}  // namespace zol
