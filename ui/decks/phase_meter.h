// How far one deck's beats lead or trail the other's, in beats, and the gauge colour for it.
// Plain values in, so the rules can be checked without a window. Stateless; any thread.
#pragma once

namespace zol::ui {

// One deck as the phase calculation sees it: grid in the track's own seconds, play position,
// play rate (1 + pitch + bend, at least 0.25).
struct PhaseDeck {
    bool loaded = false;
    double bpm = 0.0;
    double firstBeat = 0.0;
    double position = 0.0;
    float rate = 1.0f;
};

// The phase of `self` against `other` in beats, in [-0.5, 0.5); positive: self is ahead. The
// tempo relation is syncRatio while self is synced, else the closest of ½, 1 and 2 within 8 %.
// *valid (may be null) is false, and the result 0, when no phase can be given.
double phaseOffsetBetween(const PhaseDeck& self, const PhaseDeck& other, bool synced, double syncRatio, bool* valid);

// 0 in phase (|p| < 0.02), 1 nearly (|p| < 0.08), 2 out of phase.
int phaseSeverity(double p);

// The tooltip's milliseconds: p beats of the other deck at its effective tempo.
double phaseMilliseconds(double p, const PhaseDeck& other);

}  // namespace zol::ui
