// Whether an output device's callbacks still come: the UI thread compares the callback counts of
// the main and headphone devices with what it saw before, on a steady clock.
#pragma once

#include <cstdint>

namespace zol {

struct CallbackWatch {
    uint64_t mainSeen = 0;
    uint64_t cueSeen = 0;
    double mainProgress = -1.0;  // when the main count last moved; below 0 = not watched yet
    double cueProgress = -1.0;   // when the headphone count last moved (or no headphone device ran)
};

enum class StalledDevice { None, Main, Headphones };

// Which device's count has not moved for more than `limit` seconds: the main device first (a
// sound server that went away stops both), else the headphone device while one runs. The first
// call only starts the watch.
inline StalledDevice stalledDevice(CallbackWatch& w, uint64_t mainCount, uint64_t cueCount,
                                   bool cueRunning, double now, double limit) {
    if (w.mainProgress < 0.0) {
        w.mainSeen = mainCount;
        w.cueSeen = cueCount;
        w.mainProgress = w.cueProgress = now;
        return StalledDevice::None;
    }
    if (mainCount != w.mainSeen) {
        w.mainSeen = mainCount;
        w.mainProgress = now;
    }
    if (!cueRunning || cueCount != w.cueSeen) {
        w.cueSeen = cueCount;
        w.cueProgress = now;
    }
    if (now - w.mainProgress > limit) return StalledDevice::Main;
    if (now - w.cueProgress > limit) return StalledDevice::Headphones;
    return StalledDevice::None;
}

} // namespace zol
