#include "ui/decks/stem_bar_rules.h"

#include <cmath>

namespace zol::ui {

bool acapellaOn(const StemMutes& m) { return !m[0] && m[1] && m[2] && m[3]; }
bool instrumentalOn(const StemMutes& m) { return m[0] && !m[1] && !m[2] && !m[3]; }

StemMutes acapellaClick(const StemMutes& m) {
    if (acapellaOn(m)) return StemMutes{};
    return StemMutes{false, true, true, true};
}

StemMutes instrumentalClick(const StemMutes& m) {
    if (instrumentalOn(m)) return StemMutes{};
    return StemMutes{true, false, false, false};
}

bool stemsChanged(const StemMix& s) {
    for (int j = 0; j < 4; ++j) {
        // A value that is not a number counts as a change, so NORMAL offers to put it right.
        if (s.mute[j] || !(std::fabs(s.volume[j] - 1.0f) <= 0.01f) || !(s.fx[j] <= 0.01f)) return true;
    }
    return false;
}

bool channelChanged(const ChannelSound& c) {
    if (c.fxOn || !(std::fabs(c.filter) <= 0.01f)) return true;
    for (float eq : {c.eqLow, c.eqMid, c.eqHigh})
        if (!(std::fabs(eq - 0.5f) <= 0.02f)) return true;
    return false;
}

NormalReset normalClick(const StemMix& s, const ChannelSound& c, bool shift) {
    NormalReset r;
    r.channel = shift || (!stemsChanged(s) && channelChanged(c));
    return r;
}

}  // namespace zol::ui
