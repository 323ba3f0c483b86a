// Musical key detection from a whole-track chroma matched against rotated key profiles.
// Two algorithms (ZOL_KEY_ALGO) tuned by ZOL_KEY_PROFILE, ZOL_KEY_HARM, ZOL_KEY_FLO and
// ZOL_KEY_MODE, all read at every call. Callable from the loader and library threads at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zol {

struct KeyEstimate {
    int32_t key = -1;        // 0-11 major from C, 12-23 minor from C minor, -1 none
    float strength = 0.0f;   // winning correlation floored at 0; 0 with key -1
};

// key -1 for null samples, less than 4 s of audio, cancellation, or a chroma that carries no
// pitch information (silence), so that silence is never stored as a detected key.
// bpm and firstBeat (the first downbeat, seconds) give the track's bar grid when known; the
// default algorithm then also weighs which chord and bass note start the phrases. A bpm of 0
// (or any tempo the analyses refuse) means no grid.
KeyEstimate detectKey(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                      const std::atomic<uint8_t>* cancel, double bpm = 0.0, double firstBeat = 0.0);

// Pearson correlation of two 12-value profiles; 0 when either has no variance.
double keyProfileCorrelation(const std::array<double, 12>& a, const std::array<double, 12>& b);

// The process-wide profile set (0 Krumhansl-Kessler, 1 Temperley, 2 the third set); 1 at start,
// changed by ZOL_KEY_PROFILE at each call of detectKey.
int keyProfileSet();

} // namespace zol
