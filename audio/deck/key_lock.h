// Key lock: keeps a deck's key while its tempo changes, and transposes it, by running the deck's
// already-varispeeded signal through a real-time pitch shifter with as many frames out as in.
// Construction, init() and destruction run while the audio device is stopped (they allocate);
// reset() and process() are audio-thread code: no allocation, no locks, no I/O.
//
// Contract with the deck player:
// - `latency` frames: the output of process() is the input delayed by exactly `latency` frames,
//   so the deck maps the sound leaving the shifter back to the track position it read
//   `latency` frames earlier.
// - reset() re-seeds the shifter after a jump with `latency` frames read from the new position;
//   the first frame process() returns afterwards is the first of those frames.
// - The transpose factor is handed to the shifter only when it changes.
// - The shifter's own delay moves a little with the factor. Once the factor has moved a quarter
//   tone away from the one the shifter was seeded at, the wrapper re-seeds it from the input it
//   still holds and crossfades into the re-seeded output, so the latency above stays true.
#pragma once

#include <cstdint>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace zol {

class KeyLock {
public:
    KeyLock();
    ~KeyLock();
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;

    // Device thread stopped: builds the shifter for the rate and sizes every buffer.
    void init(double sampleRate);
    // Audio thread: re-seeds after a jump; frames should be `latency` (fewer are padded with
    // silence in front, more are cut to the last `latency`).
    void reset(const float* left, const float* right, int frames);
    // The same, seeding straight at the factor the next blocks will use (saves a re-seed when
    // key lock engages at a pitch other than the last one).
    void reset(const float* left, const float* right, int frames, float factor);
    // Audio thread: frames in, frames out; factor = pitch ratio (2^(shift/12) / speed).
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int frames, float factor);

    int32_t latency = 0;
    float transposeFactor = 1.0f;
    // Diagnostics read by tests: how often the factor reached the shifter, and how many output
    // frames had to be filled with silence because the shifter had not produced them yet.
    int64_t factorChanges = 0;
    int64_t underrunFrames = 0;
    int64_t realignments = 0;

    // Factor limits: beyond one octave either way the shifter's buffering would exceed latency.
    static constexpr float kMinFactor = 0.5f;
    static constexpr float kMaxFactor = 2.0f;

private:
    void feed(const float* left, const float* right, int frames);
    void collect();
    void applyFactor(float factor);
    void seed(const float* left, const float* right, int frames);
    void realign();

    RubberBand::RubberBandStretcher* stretcher = nullptr;
    double rate = 48000.0;
    int maxChunk = 0;          // frames handed to the shifter per call
    int discardRemaining = 0;  // output frames still to drop to align output with input
    std::vector<float> silence;
    std::vector<float> pullLeft, pullRight;
    std::vector<float> fifoLeft, fifoRight;  // aligned output not handed out yet
    int64_t fifoRead = 0, fifoWrite = 0;
    int64_t fifoMask = 0;
    // The last `latency` input frames, to re-seed from.
    std::vector<float> historyLeft, historyRight;
    int64_t historyWrite = 0;
    int64_t historyMask = 0;
    std::vector<float> seedLeft, seedRight;
    float seededFactor = 1.0f;
    // Output of the shifter before a re-seed, faded out under the new output.
    std::vector<float> fadeLeft, fadeRight;
    int fadeLength = 0;
    int fadeDone = 0;
};

}  // namespace zol
