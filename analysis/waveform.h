// The waveform overview of a decoded track: one 5-byte cell per 128 stereo frames (peak, rms
// and low/mid/high band levels) plus the track's largest absolute sample, for the deck views.
// Pure computation on buffers the caller owns: loader thread, stem tasks, any worker thread.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/track.h"

namespace zol {

inline constexpr uint32_t kWaveformCellFrames = 128;

// samples: interleaved stereo, frameCount frames. cells is resized to ceil(frameCount / 128) and
// every byte written; peak receives the largest absolute sample (0 for an empty track).
void computeWaveformOverview(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                             std::vector<WaveformCell>& cells, float& peak);

} // namespace zol
