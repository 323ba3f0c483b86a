// Tempo detection: the tempo of a decoded track and the time of its first downbeat.
// Deterministic and stateless; callable from the loader thread, the library's analysis thread
// and re-analysis tasks at once. With ZOL_BPM_DEBUG set it prints its reasoning to stderr.
#pragma once

#include <atomic>
#include <cstdint>

#include "analysis/onset_envelopes.h"
#include "analysis/track.h"

namespace zol {

// samples: interleaved stereo; the range [minBpm, maxBpm] is searched with both ends included.
// cancel (may be null) is polled; a set flag, unusable audio (null, < 8000 Hz, < 4 s), an empty
// range or nothing periodic gives all zeros. firstBeat lies in [0, one bar of four beats).
BeatInfo detectTempo(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                     double minBpm, double maxBpm, const std::atomic<uint8_t>* cancel);

// One phase-drift correction of bpm over 12-second windows of env.onset (of env.lowOnset when
// its pulse at bpm is the clearer); bpm unchanged when the track is too short, the windows
// disagree, or the correction would exceed 0.5 bpm.
double refineTempo(double frameRate, const OnsetEnvelopes& env, double bpm);

} // namespace zol
