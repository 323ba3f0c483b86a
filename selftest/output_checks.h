// What the self test measures in the sound the decks really played: the engine's deck tap read
// into two mono signals, the pitch of one signal against another, and how far the beats of one
// deck lie behind the other's. UI thread only; pure functions apart from the tap.
#pragma once

#include <cstdint>
#include <vector>

namespace zol {

struct EngineControls;
struct Track;

struct DeckTapCapture {
    std::vector<float> a, b;  // deck A and deck B, one value per frame at the engine's rate
    double endB = 0.0;        // deck B's position (frames of its track) where the capture ends
};

// Empties the deck tap and switches it on: what the decks play from now on is kept.
void startDeckTap(EngineControls& engine);

// Switches the tap off and takes everything it holds.
DeckTapCapture takeDeckTap(EngineControls& engine);

// The last seconds of x (all of it when shorter).
std::vector<float> lastSeconds(const std::vector<float>& x, double rate, double seconds);

// How far the partials of played lie above those of reference, in per cent (-10 to +10): the
// shift of the frequency axis at which their spectra match best. Each signal comes with its
// own rate. NaN when either signal is shorter than one analysis window or silent.
double pitchShiftPercent(const std::vector<float>& played, double playedRate,
                         const std::vector<float>& reference, double referenceRate);

// How far a deck playing track at 1 + pitch times its speed under key lock moves its partials
// against the track, in per cent: played is what the deck played last (at playedRate), ending at
// endSeconds of the track. Read in kKeyLockWindows stretches of played against the stretch of
// the track each was played from, the median of them, so that a transient the stretcher smears
// in one stretch does not move the result. NaN when no stretch can be read.
double keyLockPitchShift(const std::vector<float>& played, double playedRate, const Track& track, double endSeconds,
                         double pitch);

// The length of a loop as heard: x repeats itself after this many beats of bpm (x at rate), read
// as the lag within 2 % of expectedBeats at which x matches itself best; correlation gets the
// normalised match there (1 for an exact repeat). NaN when x is shorter than the loop and a
// sixteenth of it, or silent, or bpm is not positive.
double heardLoopBeats(const std::vector<float>& x, double rate, double bpm, double expectedBeats, double& correlation);

// How far the beats in a lie behind those in b, in beats of bpm, within (-0.5, 0.5]: each signal's
// onsets in three bands (a rise that lasts, as a bass swelling through its note, does not count)
// folded on the beat, and the circular lag at which the two folds match best. Both signals at
// rate and taken at the same time. NaN when either is shorter than two beats, holds no onsets, or
// bpm is not positive.
double onsetLagBeats(const std::vector<float>& a, const std::vector<float>& b, double rate, double bpm);

} // namespace zol
