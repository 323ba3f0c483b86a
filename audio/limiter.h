// Look-ahead peak limiter with a moving-average gain smoother, one per output bus.
// process() is AUDIO-THREAD CODE (no allocation); configure() sizes the lines and runs on the UI
// thread while no device callback runs.
#pragma once

#include <cstdint>
#include <vector>

namespace zol {

constexpr float kMasterCeiling = 0.9660509f;     // -0.3 dBFS
constexpr float kHeadphoneCeiling = 0.8912509f;  // -1 dBFS

struct Limiter {
    explicit Limiter(float ceilingValue);

    float ceiling;
    double envelope = 1.0;
    double release = 0.999;
    double average = 64.0;
    int32_t lookahead = 64;
    int32_t delayIndex = 0, averageIndex = 0;
    std::vector<float> delayLeft, delayRight;
    std::vector<float> averageRing;
    // The lowest of the last lookahead + 1 frame gains (those before the first frame count as 1),
    // kept as the gains that are lower than every gain after them, oldest first, each with the
    // frame it came from: a ring of minCount entries from minHead.
    std::vector<float> minGain;
    std::vector<int64_t> minFrame;
    int32_t minHead = 0, minCount = 0;
    int64_t frameClock = 0;

    void configure(double rate);
    // Limits both buffers in place; returns the lowest gain applied (1 for an empty block).
    float process(float* left, float* right, int frames);

private:
    void resize(int n);
};

} // namespace zol
