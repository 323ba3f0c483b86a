#include "audio/limiter.h"

#include <algorithm>
#include <cmath>

namespace zol {

Limiter::Limiter(float ceilingValue) : ceiling(ceilingValue) { resize(64); }

void Limiter::resize(int n) {
    lookahead = n;
    delayLeft.assign(size_t(n), 0.0f);
    delayRight.assign(size_t(n), 0.0f);
    window.assign(size_t(n) + 1, 1.0f);
    averageRing.assign(size_t(n), 1.0f);
    average = n;
    delayIndex = windowIndex = averageIndex = 0;
    envelope = 1.0;
}

void Limiter::configure(double rate) {
    const int n = std::max(1, int(std::lround(0.0015 * rate)));
    resize(n);
    release = std::exp(-1.0 / (0.15 * rate));
}

float Limiter::process(float* left, float* right, int frames) {
    float lowest = 1.0f;
    const int n = lookahead;
    for (int i = 0; i < frames; ++i) {
        const float l = left[i], r = right[i];
        float p = std::max(std::fabs(l), std::fabs(r));
        // A non-finite input would poison the envelope for good: treat it as silence.
        const bool finite = std::isfinite(l) && std::isfinite(r);
        if (!finite) p = 0.0f;
        const float g = p > ceiling ? ceiling / p : 1.0f;
        window[size_t(windowIndex)] = g;
        windowIndex = (windowIndex + 1) % (n + 1);
        float w = window[0];
        for (int k = 1; k <= n; ++k) w = std::min(w, window[size_t(k)]);
        if (envelope > w) envelope = w;
        else envelope = (envelope - w) * release + w;
        const float e = float(envelope);
        average += double(e) - double(averageRing[size_t(averageIndex)]);
        averageRing[size_t(averageIndex)] = e;
        averageIndex = (averageIndex + 1) % n;
        const float gain = std::min(1.0f, float(average / n));
        const float dl = delayLeft[size_t(delayIndex)], dr = delayRight[size_t(delayIndex)];
        delayLeft[size_t(delayIndex)] = finite ? l : 0.0f;
        delayRight[size_t(delayIndex)] = finite ? r : 0.0f;
        delayIndex = (delayIndex + 1) % n;
        left[i] = std::clamp(dl * gain, -ceiling, ceiling);
        right[i] = std::clamp(dr * gain, -ceiling, ceiling);
        lowest = std::min(lowest, gain);
    }
    return lowest;
}

} // namespace zol
