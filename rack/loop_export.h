// Taking a consistent copy of the loop station's loop on the interface thread, and the name an
// exported loop file gets.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace zol {

struct LoopStation;
struct RackParams;

// "Loop 2026-03-01 210509 - 124.0 BPM - 8 pulsos.wav" for that local time, tempo and beats.
std::string loopExportFileName(const std::tm& local, double bpm, int32_t beats);

// Copies the held loop while the audio thread may be writing it. The revision is read (acquire)
// before and after relaxed loads of the samples; false when it moved, when a recording or an
// undo is under way, or when nothing is held (frames then 0).
bool copyLoopStation(LoopStation& station, const RackParams& rack, std::vector<float>& left,
                     std::vector<float>& right, int64_t& frames);

} // namespace zol
