// Grid settling while loading: decides on the loader thread which tempo grid a freshly decoded
// track will use (VirtualDJ grid, fresh detection, re-check, anchor search, MP3 offset fix),
// from its gridSource code. Runs on a track no other thread can see yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/track.h"

namespace zol {

// Out-parameter of the loader's grid look-up; the caller sets {0, -1} before each call.
struct ExternalGrid {
    double bpm = 0.0;         // 0 = none
    double firstBeat = -1.0;  // seconds, -1 = none
};

// The loader's gridLookup: true and out filled when an external grid is known for the path.
// Called on the loader thread.
using GridLookup = std::function<bool(const std::wstring& path, ExternalGrid& out)>;

struct GridSettleOptions {
    double minBpm = 70.0;
    double maxBpm = 180.0;
    bool useVdjGrid = true;
};

// Runs the VirtualDJ step (when options.useVdjGrid and lookup is non-empty) and then the tempo
// step on track, whose samples, grid fields and cue points it reads and may change. path is the
// request's path (for the look-up and MP3 offsets). cancel may be null. Returns true when tempo,
// grid or cues changed so that the caller stores the analysis back (analysisChanged).
bool settleGrid(Track& track, const std::wstring& path, const GridSettleOptions& options,
                const GridLookup& lookup, const std::atomic<uint8_t>* cancel);

// Candidate anchor corrections in seconds, always starting with 0; for an ".mp3" path the
// encoder delay D gives {0, +D/r, -D/r}, an unknown delay {0, +-529/r, +-1105/r}.
std::vector<double> mp3GridOffsets(const std::wstring& path, double sampleRate);

// The candidate nearest to value (earlier wins ties) when within tolerance, otherwise 0.
double nearestGridOffset(double value, const std::vector<double>& candidates, double tolerance);

} // namespace zol
