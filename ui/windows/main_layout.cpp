/*
 * Divides the window's work area into rectangles by moving a cursor, Y, downwards.
 * computeMainLayout places the bars, lets the chosen page take its zones from the top, and gives
 * the browser what is left. The decks page is the involved one: waveforms, decks and rack compete
 * for height, and layoutDecksPage settles them in that order, moving the caller's Y along. The
 * meter and fade functions at the end are separate per-frame calculations.
 */
#include "ui/windows/main_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zol::ui {

namespace {

LayoutRect rect(float x0, float y0, float x1, float y1) { return LayoutRect{x0, y0, x1, y1, true}; }

// Handles beyond the three slots of MainLayout::splitters are dropped instead of written past the
// array.
void addSplitter(MainLayout& L, const char* id, SplitterTarget target, float centreY, float currentPx,
                 float minUnits, float maxUnits, bool collapses) {
    if (L.splitterCount >= 3) return;
    L.splitters[L.splitterCount++] = SplitterSpec{id, target, centreY, currentPx, minUnits, maxUnits, collapses};
}

void layoutDecksPage(const LayoutInput& in, MainLayout& L, float X0, float X1, float& Y, float B) {
    const float u = in.u, g = L.gap, h = in.h, w = in.w;
    float R = B - Y;

    // m is the height reserved for the browser, smaller in a low window with the rack open.
    float m = 150 * u;
    if (in.rackOpen && h < 900 * u) m = 118 * u;

    if (in.showWaves) {
        // r is the height of one of two wave rows. At u = 1 and h = 1000 with the rack closed,
        // 0.072 h gives 72, so the zone is 2 * 72 + 6 = 150 pixels high.
        float r;
        if (in.waveRowH > 0) {
            r = in.waveRowH * u;
        } else if (in.rackOpen && h < 1000 * u) {
            const float e = h < 860 * u ? 8 * u : 0.0f;
            r = std::min(96 * u, std::max(38 * u, 0.058f * h - e));
        } else {
            r = std::min(96 * u, std::max(52 * u, 0.072f * h));
        }
        L.waveforms = rect(X0, Y, X1, Y + 2 * r + 6 * u);
        Y += 2 * r + 6 * u + g;
        // Y has already passed the gap, so stepping back half of it centres the handle between the
        // zones.
        addSplitter(L, "##wavesplit", SplitterTarget::WaveRowHeight, Y - g / 2, r, 40, 200, false);
        R = B - Y;
    }

    const float n = in.decksCollapsed ? 78 * u : 186 * u;
    bool rackFolded = !in.rackOpen;
    float W = 30 * u;
    if (in.rackOpen) {
        // A is the most the rack may take once the browser's reserve, the smallest decks and three
        // gaps are set aside.
        const float A = R - m - n - 3 * g;
        // Unfolded decks keep room for their tab row under the stem bar (270 u) beside even the
        // smallest rack; when they cannot, the rack folds rather than cutting the decks.
        const bool decksCut = !in.decksCollapsed && R - m - 2 * g - 200 * u < 270 * u;
        if (A < 200 * u || decksCut) {
            rackFolded = true;
        } else if (in.rackH > 0) {
            W = std::min(A, std::max(200 * u, in.rackH * u));
        } else {
            W = std::min(A, std::min(250 * u, std::max(200 * u, 0.28f * R)));
        }
    }
    // The deck height below subtracts W, so a folded rack must count as its 30 u strip from here
    // on.
    if (rackFolded) W = 30 * u;

    if (in.decksCollapsed) {
        L.compactDeck = rect(X0, Y, X1, Y + 78 * u);
        addSplitter(L, "##decksplit", SplitterTarget::DeckHeight, Y + 78 * u + g / 2, 78 * u, 186, 560, true);
        Y += 78 * u + g;
    } else {
        // V is the height left for the decks beside rack and browser. With u = 1, h = 1080, waves
        // and rack open and sizes automatic, V is about 423 and D is capped at 342, so the decks
        // get 342.
        const float V = std::max(216 * u, R - m - g - (W + g));
        const float D = in.deckHeight > 0 ? std::max(284 * u, in.deckHeight * u)
                                          : std::min(342 * u, std::max(284 * u, 0.64f * (R - W - g)));
        const float H = std::min(V, std::max(216 * u, D));
        const float M = std::min(300 * u, std::max(236 * u, 0.175f * w));
        // The four gaps are the two outer margins and those on either side of the mixer. For w =
        // 1600 and u = 1 the mixer takes 280 and each deck 644.
        const float K = (w - M - 4 * g) / 2;
        L.deckA = rect(X0, Y, X0 + K, Y + H);
        L.mixer = rect(X0 + K + g, Y, X0 + K + g + M, Y + H);
        L.deckB = rect(X0 + K + g + M + g, Y, X1, Y + H);
        addSplitter(L, "##decksplit", SplitterTarget::DeckHeight, Y + H + g / 2, H, 186, std::max(186.0f, V / u), true);
        Y += H + g;
    }

    if (!rackFolded) {
        // The rack gets the space above the browser's reserve, but no more than the height planned
        // in W and no less than 200 u.
        const float Q = std::min(std::max(B - Y - m - g, 200 * u), std::max(200 * u, W));
        L.rack = rect(X0, Y, X1, Y + Q);
        L.rackExpanded = true;
        Y += Q + g;
        addSplitter(L, "##racksplit", SplitterTarget::RackHeight, Y - g / 2, Q, 200, 420, false);
    } else {
        L.rack = rect(X0, Y, X1, Y + 30 * u);
        L.rackExpanded = false;
        Y += 30 * u + g;
    }
}

}  // namespace

// Ids are compared by text. The result is null when the page has no such handle, and otherwise
// points into this layout, so it must not outlive it.
const SplitterSpec* MainLayout::splitter(const char* id) const {
    for (int i = 0; i < splitterCount; ++i) {
        if (std::strcmp(splitters[i].id, id) == 0) return &splitters[i];
    }
    return nullptr;
}

MainLayout computeMainLayout(const LayoutInput& in) {
    MainLayout L;
    // A zero or negative unit becomes 1, and the page code gets the corrected copy, since it
    // divides by u.
    const float u = in.u > 0 ? in.u : 1.0f;
    LayoutInput input = in;
    input.u = u;
    L.u = u;
    L.gap = 8 * u;
    const float g = L.gap;
    const float x = in.x, y = in.y, w = in.w, h = in.h;
    L.topBar = rect(x, y, x + w, y + kTopBarUnits * u);
    L.statusBar = rect(x, y + h - kStatusBarUnits * u, x + w, y + h);
    L.fade = rect(x, y + kTopBarUnits * u, x + w, y + h - kStatusBarUnits * u);

    const float X0 = x + g, X1 = x + w - g;
    float Y = y + kTopBarUnits * u + g;
    const float B = y + h - kStatusBarUnits * u - g;
    const float R = B - Y;

    switch (in.mainView) {
    case 1: {
        // Takes 60 % of the height and at least 320 u, but the browser's 150 u win in a low
        // window. With u = 1, R = 900 gives 540.
        const float S = std::min(R - 150 * u - g, std::max(320 * u, 0.6f * R));
        L.stems = rect(X0, Y, X1, Y + S);
        Y += S + g;
        break;
    }
    case 3:
        L.labDocked = rect(X0, Y, X1, B);
        break;
    case 2:
        if (in.showWaves) {
            const float r = std::min(64 * u, std::max(46 * u, 0.058f * h));
            L.waveforms = rect(X0, Y, X1, Y + 2 * r + 6 * u);
            Y += 2 * r + 6 * u + g;
        } else {
            L.compactDeck = rect(X0, Y, X1, Y + 78 * u);
            Y += 78 * u + g;
        }
        break;
    default:
        layoutDecksPage(input, L, X0, X1, Y, B);
        break;
    }
    if (in.mainView != 3) L.browser = rect(X0, Y, X1, B);
    return L;
}

// Being exponential, the decay does not depend on the frame rate: two frames of 8 ms lower a level
// as much as one of 16 ms.
float meterDecay(float dt) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    return std::exp(-4.0f * dt);
}

// The level is updated first because the hold is compared with it: a level at or above the hold
// takes it over and restarts the 1.5 s.
void smoothMeterChannel(float peak, float k, double now, float& level, float& hold, double& holdAt) {
    if (!std::isfinite(peak) || peak < 0) peak = 0;
    level = std::max(peak, level * k);
    if (level >= hold) {
        hold = level;
        holdAt = now;
    } else if (now - holdAt > 1.5) {
        hold *= k;
    }
}

int pageFadeAlpha(double secondsSinceSwitch) {
    const double t = secondsSinceSwitch / 0.15;
    // Written as a negation so that NaN also ends the fade. At 0.075 s half the time is left and
    // the alpha is 200 * 0.25 = 50.
    if (!(t < 1.0)) return 0;
    const double left = 1.0 - std::max(0.0, t);
    return std::min(255, static_cast<int>(200.0 * left * left));
}

}  // namespace zol::ui
