// Where the deck panel's parts go inside the panel rectangle and where the mixer column's strips
// go, as plain geometry, so that the panel, the mixer and their tests share one computation.
// Stateless; any thread.
#pragma once

#include <array>

namespace zol::ui {

struct DeckLayout {
    float left = 0, top = 0, right = 0, width = 0, availH = 0;  // content box beside the pitch column
    float pitchX = 0;                                          // the pitch column's left edge (32 u wide)
    float headerH = 0, overviewH = 0, jogR = 0, xR = 0;
    bool narrow = false;
    float rowY = 0, rowH = 0;                  // transport row
    float cueX = 0, cueW = 0, playX = 0, playW = 0, syncX = 0, syncW = 0;
    float optionsX = 0;                        // options button (32 u)
    bool pads = false;
    std::array<float, 4> padX{};
    float padW = 0;
    float stemY = 0;                           // stem bar top (25 u high)
    float stemW = 0;                           // each of the four stem buttons
    std::array<float, 4> stemX{};
    float acapellaX = 0, instrumX = 0, normalX = 0;  // 60, 60 and 66 u wide
};

// min/max: the panel rectangle; u: the interface unit.
DeckLayout deckLayout(int deck, float minX, float minY, float maxX, float maxY, float u);

struct PitchColumnLayout {
    float x = 0;
    float rangeY = 0, faderY = 0, faderH = 0, bendMinusY = 0, bendPlusY = 0, zeroY = 0;
};
PitchColumnLayout pitchColumnLayout(const DeckLayout& d, float u, float itemSpacingY);

struct ChannelStripLayout {
    float x = 0, y = 0, w = 0, h = 0;
    float rowH = 0, knobR = 0, column = 0, colX = 0;
    bool roomy = false;
    float faderX = 0, faderW = 0, faderH = 0, meterX = 0;
    float u = 1;
    // Centre of the knob of row 0..4 (GAIN, HI, MID, LOW, colour).
    float knobX(int deck) const;
    float knobY(int row) const;
};
// labelW: the wider of "SPACE" and "FILTER" in the heading font at 11 u.
ChannelStripLayout channelStripLayout(int deck, float x, float y, float w, float h, float u, float labelW);

struct MixerLayout {
    float px = 0, py = 0, w = 0, h = 0, centre = 0;
    bool assistant = false;
    float stripTop = 0, stripW = 0, stripH = 0;
    std::array<float, 2> stripX{};
    float xfX = 0, xfY = 0, xfW = 0, xfH = 0;
};
// min/max: the column rectangle; hasAssistant: the tempo and key assistant exists.
MixerLayout mixerLayout(float minX, float minY, float maxX, float maxY, float u, bool hasAssistant);

}  // namespace zol::ui
