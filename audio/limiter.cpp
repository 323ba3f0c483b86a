/*
 * Keeps stereo peaks under a ceiling by delaying the audio and lowering the gain before a loud
 * frame comes out. Each frame's required gain passes through a sliding minimum, an envelope that
 * drops at once and recovers slowly, and a moving average; the result scales both channels of the
 * frame leaving the delay. The rings are sized together in resize, so a new length also clears the
 * audio and gain history.
 */
#include "audio/limiter.h"

#include <algorithm>
#include <cmath>

namespace zol {

Limiter::Limiter(float ceilingValue) : ceiling(ceilingValue) { resize(64); }

void Limiter::resize(int n) {
    lookahead = n;
    delayLeft.assign(size_t(n), 0.0f);
    delayRight.assign(size_t(n), 0.0f);
    averageRing.assign(size_t(n), 1.0f);
    // The running sum of averageRing, not its mean: n ones add up to n.
    average = n;
    delayIndex = averageIndex = 0;
    envelope = 1.0;
    minGain.assign(size_t(n) + 1, 1.0f);
    minFrame.assign(size_t(n) + 1, -1);
    minHead = 0;
    minCount = 1;  // the gains before the first frame: 1, as if from frame -1
    frameClock = 0;
}

void Limiter::configure(double rate) {
    // 72 frames at 48 kHz.
    const int n = std::max(1, int(std::lround(0.0015 * rate)));
    resize(n);
    release = std::exp(-1.0 / (0.15 * rate));
}

float Limiter::process(float* left, float* right, int frames) {
    float lowest = 1.0f;
    const int n = lookahead;
    const int32_t slots = n + 1;
    for (int i = 0; i < frames; ++i) {
        const float l = left[i], r = right[i];
        float p = std::max(std::fabs(l), std::fabs(r));
        // A non-finite input would poison the envelope for good: treat it as silence.
        const bool finite = std::isfinite(l) && std::isfinite(r);
        if (!finite) p = 0.0f;
        const float g = p > ceiling ? ceiling / p : 1.0f;
        // The window's lowest gain. The gain that leaves the window goes first; then the gains
        // no lower than this one, which can never be the lowest again.
        if (minCount > 0 && minFrame[size_t(minHead)] < frameClock - n) {
            if (++minHead == slots) minHead = 0;
            --minCount;
        }
        while (minCount > 0) {
            int32_t back = minHead + minCount - 1;
            if (back >= slots) back -= slots;
            // An equal gain goes too, because the newer one stays longer: of 0.5, 0.8, then 0.7,
            // the window keeps 0.5 and 0.7.
            if (minGain[size_t(back)] < g) break;
            --minCount;
        }
        {
            int32_t at = minHead + minCount;
            if (at >= slots) at -= slots;
            minGain[size_t(at)] = g;
            minFrame[size_t(at)] = frameClock;
            ++minCount;
        }
        ++frameClock;
        const float w = minGain[size_t(minHead)];
        if (envelope > w) envelope = w;
        else envelope = (envelope - w) * release + w;
        const float e = float(envelope);
        average += double(e) - double(averageRing[size_t(averageIndex)]);
        averageRing[size_t(averageIndex)] = e;
        if (++averageIndex == n) averageIndex = 0;
        // A frame leaves the delay n frames after it came in. The n envelope values averaged here
        // all had its gain in their window, so their mean is no higher than that gain.
        const float gain = std::min(1.0f, float(average / n));
        const float dl = delayLeft[size_t(delayIndex)], dr = delayRight[size_t(delayIndex)];
        delayLeft[size_t(delayIndex)] = finite ? l : 0.0f;
        delayRight[size_t(delayIndex)] = finite ? r : 0.0f;
        if (++delayIndex == n) delayIndex = 0;
        left[i] = std::clamp(dl * gain, -ceiling, ceiling);
        right[i] = std::clamp(dr * gain, -ceiling, ceiling);
        lowest = std::min(lowest, gain);
    }
    return lowest;
}

} // namespace zol
