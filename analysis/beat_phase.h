// Beat phase and bar position for a known tempo: where the first downbeat of a 4/4 grid lies.
// Stateless; callable from any analysis thread (loader, library, re-analysis) at once.
// With ZOL_BPM_DEBUG set the bar and attack measurements are printed to stderr.
#pragma once

#include <atomic>
#include <cstdint>

#include "analysis/onset_envelopes.h"
#include "analysis/track.h"

namespace zol {

// First downbeat in seconds, in [0, 4 * 60 / bpm), from the envelopes' Fourier phase and the
// kick, snare, accent and bar-change scores of the four positions in the bar.
double findBeatPhase(const OnsetEnvelopes& env, double bpm);

// Moves phase by the weighted median of the attack times measured in the samples around each
// predicted beat when enough of them agree; otherwise returns phase unchanged.
double refineBeatPhase(const float* samples, uint64_t frameCount, uint32_t sampleRate, double bpm,
                       double phase);

// Both of the above for a tempo that is already known: {bpm, firstBeat, confidence 1}; zeros when
// bpm <= 0, the samples are unusable, or cancel (may be null) was seen set.
BeatInfo beatInfoForTempo(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                          double bpm, const std::atomic<uint8_t>* cancel);

} // namespace zol
