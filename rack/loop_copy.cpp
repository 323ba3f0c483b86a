// The consistent copy of the loop station's loop and the exported file's name; no App, so the
// copy can be exercised against a bare station.
#include "rack/loop_export.h"

#include "audio/fx/fx_bus.h"
#include "audio/fx/loop_station.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace zol {

// Names an exported loop file and takes a snapshot of a loop that another thread may be rewriting.
// The copy works like the reading side of a sequence lock: it does not wait, it only reports
// whether the samples belong together. False with frames at 0 means nothing was copied; false with
// frames above 0 means the vectors may mix old and new samples.
std::string loopExportFileName(const std::tm& local, double bpm, int32_t beats) {
    char stamp[64];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
    char name[160];
    std::snprintf(name, sizeof name, "Loop %s - %.1f BPM - %d pulsos.wav", std::string(stamp, n).c_str(), bpm, beats);
    return name;
}

bool copyLoopStation(LoopStation& station, const RackParams& rack, std::vector<float>& left,
                     std::vector<float>& right, int64_t& frames) {
    frames = 0;
    if (!station.ready.load(std::memory_order_acquire)) return false;
    const int32_t before = rack.loopRevision.load(std::memory_order_acquire);
    if (rack.loopBusy.load(std::memory_order_relaxed)) return false;
    // The shorter buffer caps the length, so neither channel is indexed past its end.
    const int64_t n = std::min<int64_t>(station.publishedLength.load(std::memory_order_relaxed),
                                        int64_t(std::min(station.loopLeft.size(), station.loopRight.size())));
    if (n <= 0) return false;
    left.resize(size_t(n));
    right.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        left[size_t(i)] = std::atomic_ref<float>(station.loopLeft[size_t(i)]).load(std::memory_order_relaxed);
        right[size_t(i)] = std::atomic_ref<float>(station.loopRight[size_t(i)]).load(std::memory_order_relaxed);
    }
    // Keeps the relaxed sample loads above from being ordered after the second revision read,
    // which could hide a change made during the copy.
    std::atomic_thread_fence(std::memory_order_acquire);
    const int32_t after = rack.loopRevision.load(std::memory_order_relaxed);
    frames = n;
    return after == before && !rack.loopBusy.load(std::memory_order_relaxed);
}

} // namespace zol
