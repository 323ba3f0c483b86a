/*
 * Shifts pitch by reading a ring of recent sound at a moving distance behind the write position.
 * pitchShiftRead only reads the ring's phase; stepping it with pitchShiftAdvance is left to the
 * caller, as is writing the samples.
 */
#include "audio/fx/pitch_shifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zol {

void StereoRing::allocate(int frames) {
    int64_t n = 1;
    while (n < frames) n <<= 1;
    left.assign(static_cast<size_t>(n), 0.0f);
    right.assign(static_cast<size_t>(n), 0.0f);
    // For 1000 frames n is 1024 and the mask 1023.
    mask = n - 1;
    writeIndex = 0;
    phase = 0.0;
}

void StereoRing::clear() {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
}

double pitchShiftAdvance(double phase, double step) {
    phase += step;
    // Works for negative steps too: 0.1 − 0.2 = −0.1 becomes 0.9.
    phase -= std::floor(phase);
    if (!(phase >= 0.0 && phase < 1.0)) phase = 0.0;  // also catches NaN and the 1.0 rounding edge
    return phase;
}

void pitchShiftRead(const StereoRing& ring, int64_t writePosition, int window, float& outLeft,
                    float& outRight) {
    outLeft = 0.0f;
    outRight = 0.0f;
    if (ring.left.empty()) return;
    double q = ring.phase;
    for (int tap = 0; tap < 2; ++tap) {
        // The extra frame keeps k + 1 from passing writePosition when q is 0.
        double back = window * q + 1.0;
        double r = static_cast<double>(writePosition) - back;
        double fl = std::floor(r);
        int64_t k = static_cast<int64_t>(fl);
        float f = static_cast<float>(r - fl);
        size_t i0 = static_cast<size_t>(k & ring.mask);
        size_t i1 = static_cast<size_t>((k + 1) & ring.mask);
        // The weight is 0 at q = 0, which hides the tap's jump across the window.
        double s = std::sin(std::numbers::pi * q);
        float w = static_cast<float>(s * s);
        outLeft += (ring.left[i0] + (ring.left[i1] - ring.left[i0]) * f) * w;
        outRight += (ring.right[i0] + (ring.right[i1] - ring.right[i0]) * f) * w;
        q += 0.5;
        if (q >= 1.0) q -= 1.0;
    }
}

}  // namespace zol
