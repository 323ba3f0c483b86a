// Stereo ring buffer and the two-tap pitch shifter that reads it: two taps sweep through a window
// behind the write position with complementary sin² weights, so their sum keeps a constant level
// while the pitch moves by a fixed ratio. allocate() runs at set-up; everything else is
// audio-thread code (no allocation, no locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zol {

struct StereoRing {
    std::vector<float> left;
    std::vector<float> right;
    int64_t mask = 0;      // length − 1 (length is a power of two)
    int64_t writeIndex = 0;
    double phase = 0.0;    // pitch-shifter phase, 0..1

    // Lines of the next power of two at or above `frames` (at least 1), zeroed; index and phase 0.
    void allocate(int frames);
    // Zeroes both lines, the index and the phase.
    void clear();

    int64_t length() const { return mask + 1; }
    void write(int64_t position, float l, float r) {
        left[static_cast<std::size_t>(position & mask)] = l;
        right[static_cast<std::size_t>(position & mask)] = r;
    }
};

// Step of the shifter phase per frame that shifts the pitch by `ratio` with window `window`.
inline double pitchShiftStep(double ratio, int window) { return (1.0 - ratio) / window; }

// Advances `phase` by `step`, wrapping into [0, 1).
double pitchShiftAdvance(double phase, double step);

// The two-tap sum at the ring's current phase: taps at q = phase and q = frac(phase + 0.5) read
// window × q + 1 frames behind `writePosition` (linear interpolation), each weighted by sin²(π q).
void pitchShiftRead(const StereoRing& ring, int64_t writePosition, int window, float& outLeft,
                    float& outRight);

}  // namespace zol
