// What the stem bar's one-click buttons mean: when ACAPELLA, INSTRUM and NORMAL show as on or
// changed, and what a click leaves behind. Plain values in and out, so the rules can be checked
// without an engine. Stateless; any thread.
#pragma once

#include <array>

namespace zol::ui {

// Stem order: 0 voice, 1 drums, 2 bass, 3 instruments.
using StemMutes = std::array<bool, 4>;

bool acapellaOn(const StemMutes& m);
bool instrumentalOn(const StemMutes& m);
// A click on ACAPELLA / INSTRUM: back to all four when on, else into that state.
StemMutes acapellaClick(const StemMutes& m);
StemMutes instrumentalClick(const StemMutes& m);

struct StemMix {
    StemMutes mute{};
    std::array<float, 4> volume{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> fx{};
};
struct ChannelSound {
    bool fxOn = false;
    float filter = 0.0f;
    float eqLow = 0.5f, eqMid = 0.5f, eqHigh = 0.5f;
};
bool stemsChanged(const StemMix& s);
bool channelChanged(const ChannelSound& c);

// What a left click on NORMAL resets: the stems always; the channel with Shift, or when the
// stems were already neutral and the channel was not.
struct NormalReset {
    bool stems = true;
    bool channel = false;
};
NormalReset normalClick(const StemMix& s, const ChannelSound& c, bool shift);

}  // namespace zol::ui
