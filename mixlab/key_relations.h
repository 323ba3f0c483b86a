// How the step from one key to another mixes: kind, short label and one sentence of advice for
// the DJ, and the colour of each kind. Shared by the deck panels, the browser, the key panel and
// the mixer's assistant. UI thread (relationColor reads the active palette); harmonicRelation and
// wheelStep are pure.
#pragma once

#include <cstdint>

namespace zol {

enum HarmonicKind : int32_t { Good = 0, Careful = 1, Almost = 2, Clash = 3 };

struct HarmonicAdvice {
    int32_t kind = Clash;
    const char* label = "";   // static text, never freed
    const char* advice = "";  // static text, never freed
};

// Camelot number of b minus that of a, in 0..11; -1 when either is no key.
int32_t wheelStep(int32_t a, int32_t b);

// The step read from a (where one comes from) to b (where one goes). Keys outside 0..23 are no key.
HarmonicAdvice harmonicRelation(int32_t a, int32_t b);

// Colour of a kind in the palette in use at the call.
uint32_t relationColor(int32_t kind);

} // namespace zol
