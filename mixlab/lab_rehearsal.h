// The live rehearsal of the A→B bank: the lab's button starts it on the two decks (deck A from a
// few seconds before the exit point, deck B waiting at its entry point) and App::update runs it
// once per frame: deck B comes in with SYNC at the exit point, the crossfader and the low EQs
// swap over the blend, and deck A stops five seconds after it. UI thread only.
#pragma once

namespace zol {

struct LabRehearsal {
    bool running = false;
    bool bEntered = false;  // deck B has been started
    double startTime = 0.0; // App::now when the rehearsal started
    double exitSec = 0.0;   // where deck A hands over
    double entrySec = 0.0;  // where deck B comes in
    double blendSec = 0.0;  // length of the blend in seconds (at A's tempo)
};

// Seconds deck A plays from before the exit point.
inline constexpr double kRehearsalLeadIn = 6.0;
// Seconds deck A keeps playing after the blend before it is paused.
inline constexpr double kRehearsalTail = 5.0;

// The crossfader and low-EQ values at blend fraction p (0..1): the low end of A stays until the
// middle, B's comes up under it, then A's is taken out.
struct RehearsalMix {
    float crossfader = 0.0f;
    float lowA = 0.5f;
    float lowB = 0.0f;
};
RehearsalMix rehearsalMixAt(double p);

} // namespace zol
