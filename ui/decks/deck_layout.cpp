/*
 * Computes positions and sizes for the deck panel, its pitch column, the channel strips and the
 * mixer from outer bounds and the scale u, without drawing. pitchColumnLayout builds on a finished
 * DeckLayout, and knobX and knobY read fields that channelStripLayout fills in, so those come
 * first. The second deck mirrors the first where the two sides differ.
 */
#include "ui/decks/deck_layout.h"

#include <algorithm>

namespace zol::ui {

DeckLayout deckLayout(int deck, float minX, float minY, float maxX, float maxY, float u) {
    DeckLayout L;
    const float pad = 12 * u;
    L.left = minX + pad;
    L.top = minY + pad;
    L.right = maxX - pad;
    L.availH = std::max(maxY - minY - 2 * pad, 0.0f);
    // The pitch column takes 42 units off the outer side. At u = 1 and bounds 0 to 600, deck 0
    // keeps 54 to 588 and deck 1 keeps 12 to 546, both 534 wide.
    if (deck == 0) {
        L.pitchX = L.left;
        L.left += 42 * u;
    } else {
        L.pitchX = L.right - 32 * u;
        L.right -= 42 * u;
    }
    L.width = L.right - L.left;
    const float aH = L.availH;
    L.headerH = std::min(96 * u, std::max(74 * u, 0.3f * aH));
    L.overviewH = std::min(48 * u, std::max(28 * u, 0.15f * aH));
    L.narrow = L.width < 470 * u;
    // The second limit keeps the jog no taller than header, gap and overview together. At u = 1,
    // width 534 and availH 300 that is (8 + 90 + 45) / 2 = 71.5, below the width's 85.4.
    L.jogR = std::max(std::min((L.narrow ? 0.15f : 0.16f) * L.width, (8 * u + L.headerH + L.overviewH) / 2), 0.0f);
    L.xR = L.right - 2 * L.jogR - 14 * u;

    L.rowY = std::max(L.top + 2 * L.jogR, L.top + L.headerH + 8 * u + L.overviewH) + 10 * u;
    L.rowH = std::min(44 * u, std::max(34 * u, 0.15f * aH));
    const float W = L.width, gap = 6 * u;
    L.cueW = L.syncW = 0.125f * W;
    L.playW = 0.16f * W;
    // 0.41 is the share of CUE, PLAY and SYNC together. At u = 1 the pads reach 34 from a width of
    // about 444; below that pads is false, padX and padW must not be used, and the three buttons
    // are widened.
    L.padW = (W - 0.41f * W - 64 * u - 9 * gap - 8 * u) / 4;
    L.pads = L.padW >= 34 * u;
    if (!L.pads) {
        L.cueW = L.syncW = 0.28f * (W - 88 * u);
        L.playW = 0.44f * (W - 88 * u);
    }
    L.cueX = L.left;
    L.playX = L.cueX + L.cueW + gap;
    L.syncX = L.playX + L.playW + gap;
    L.optionsX = L.syncX + L.syncW + gap;
    float x = L.optionsX + 32 * u + 8 * u + gap;
    for (int i = 0; i < 4; ++i) {
        L.padX[size_t(i)] = x;
        x += L.padW + gap;
    }
    L.stemY = L.rowY + L.rowH + 6 * u;
    const float sg = 3.5f * u;
    L.stemW = std::max(40 * u, (W - 42 * u - 2 * 60 * u - 66 * u - 7 * sg) / 4);
    x = L.left + 42 * u + sg;
    for (int j = 0; j < 4; ++j) {
        L.stemX[size_t(j)] = x;
        x += L.stemW + sg;
    }
    L.acapellaX = x;
    L.instrumX = x + 60 * u + sg;
    L.normalX = L.instrumX + 60 * u + sg;
    return L;
}

PitchColumnLayout pitchColumnLayout(const DeckLayout& d, float u, float sp) {
    PitchColumnLayout P;
    P.x = d.pitchX;
    P.rangeY = d.top;
    P.faderY = P.rangeY + 22 * u + sp;
    // Four rows of 22 units and four gaps surround the fader, so the column fills availH: 300 with
    // u = 1 and sp = 4 leaves 196.
    P.faderH = std::max(d.availH - 4 * 22 * u - 4 * sp, 20 * u);
    P.bendMinusY = P.faderY + P.faderH + sp;
    P.bendPlusY = P.bendMinusY + 22 * u + sp;
    P.zeroY = P.bendPlusY + 22 * u + sp;
    return P;
}

float ChannelStripLayout::knobX(int deck) const {
    // In the compact form the knob sits on the column's side nearest the fader, leaving the other
    // side for the label.
    if (roomy) return colX + column / 2;
    return deck == 0 ? colX + column - 2 * u - knobR : colX + 2 * u + knobR;
}

float ChannelStripLayout::knobY(int row) const {
    const float rowTop = y + row * rowH;
    // Centres the knob together with the 13 units kept below it.
    if (roomy) return rowTop + (rowH - (2 * knobR + 13 * u)) / 2 + knobR;
    return rowTop + rowH / 2;
}

ChannelStripLayout channelStripLayout(int deck, float x, float y, float w, float h, float u, float labelW) {
    ChannelStripLayout S;
    S.u = u;
    S.x = x;
    S.y = y;
    S.w = w;
    S.h = h;
    S.rowH = h / 5;
    // Five rows share the height, so the roomy form starts at h = 165 units.
    S.roomy = S.rowH >= 33 * u;
    S.knobR = S.roomy ? std::min(14 * u, std::max(8 * u, (S.rowH - 15 * u) / 2))
                      : std::min(12 * u, std::max(7 * u, (S.rowH - 3 * u) / 2));
    S.column = S.roomy ? std::max(labelW, 2 * S.knobR) + 4 * u : 2 * S.knobR + labelW + 8 * u;
    S.faderW = std::max(w - S.column - 20 * u, 8 * u);
    S.faderH = std::max(h - 32 * u, 10 * u);
    if (deck == 0) {
        S.colX = x;
        S.faderX = x + S.column + 4 * u;
        S.meterX = x + w - 12 * u;
    } else {
        S.meterX = x;
        S.faderX = x + 16 * u;
        S.colX = x + w - S.column;
    }
    return S;
}

MixerLayout mixerLayout(float minX, float minY, float maxX, float maxY, float u, bool hasAssistant) {
    MixerLayout M;
    const float pad = 10 * u;
    M.px = minX + pad;
    M.py = minY + pad;
    M.w = std::max(maxX - minX - 2 * pad, 0.0f);
    M.h = std::max(maxY - minY - 2 * pad, 0.0f);
    M.centre = M.px + M.w / 2;
    M.assistant = hasAssistant && M.h > 190 * u;
    const float a = M.assistant ? 24 * u : 0.0f;
    M.stripTop = M.py + 22 * u + a + 6 * u;
    M.stripW = (M.w - 26 * u) / 2;
    // The assistant row moves stripTop down and shortens the strips by the same 24 units, so their
    // lower edge stays 54 units above the bottom, clear of the crossfader.
    M.stripH = M.h - 22 * u - a - 6 * u - 46 * u - 8 * u;
    M.stripX = {M.px, M.px + M.stripW + 26 * u};
    M.xfX = M.px + 18 * u;
    M.xfY = M.py + M.h - 37 * u;
    M.xfW = std::max(M.w - 36 * u, 10 * u);
    M.xfH = 30 * u;
    return M;
}

}  // namespace zol::ui
