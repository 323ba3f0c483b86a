// Comb and all-pass reverb: per channel eight damped feedback combs in parallel followed by four
// all-passes in series. Shared by the rack's reverbs, the deck's SPACE colour and the deck effect
// unit. prepare() allocates (UI or engine set-up, never the audio thread); process() and clear()
// are audio-thread code: no allocation, no locks.
#pragma once

#include <cstdint>
#include <vector>

namespace zol {

struct ReverbNetwork {
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;
    static constexpr int kLines = kCombs + kAllPasses;

    struct Line {
        int32_t offset = 0;  // start in `memory`
        int32_t length = 1;
        int32_t index = 0;
        float store = 0.0f;  // comb damping memory (unused by the all-passes)
    };

    double sampleRate = 0.0;
    Line lines[2][kLines];  // per channel: the combs, then the all-passes
    std::vector<float> memory;

    // Sizes every line for the rate (lengths at 44100 Hz scaled by rate / 44100, truncated),
    // zeroes it and sets every index and store to 0. Allocates.
    void prepare(double rate);

    // Silences the lines and the comb stores; the indexes keep their place.
    void clear();

    // Adds the reverb of the block to it: left += out × wet × 3. `size` 0..1 sets the comb
    // feedback (0.7 .. 0.98); without `feedInput` the network only rings out. Audio thread.
    void process(float* left, float* right, int frames, float size, float wet, bool feedInput);

    // Length of line `line` (0..7 combs, 8..11 all-passes) of channel `channel`, for tests and views.
    int lineLength(int channel, int line) const;
};

// Line lengths in frames at 44100 Hz, left channel; the right one adds kReverbStereoSpread.
extern const int kReverbCombLengths[ReverbNetwork::kCombs];
extern const int kReverbAllPassLengths[ReverbNetwork::kAllPasses];
constexpr int kReverbStereoSpread = 23;

}  // namespace zol
