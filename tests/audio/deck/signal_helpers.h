// Small measuring helpers for the deck-sound tests: sines, spectral peak, band magnitude and
// the largest step between neighbouring samples. Test thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace zol::testing {

constexpr double kTestPi = 3.14159265358979323846;

inline std::vector<float> sineWave(double hz, double rate, int frames, float amplitude = 0.5f,
                                   double phase = 0.0) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        out[static_cast<size_t>(i)] =
            amplitude * static_cast<float>(std::sin(phase + 2.0 * kTestPi * hz * i / rate));
    }
    return out;
}

// Magnitude of frequency hz in x[start, start + count) with a Hann window (1.0 for a full-scale
// sine of amplitude 1).
inline double toneMagnitude(const std::vector<float>& x, size_t start, size_t count, double hz,
                            double rate) {
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kTestPi * i / (count - 1));
        const double angle = 2.0 * kTestPi * hz * i / rate;
        re += x[start + i] * w * std::cos(angle);
        im -= x[start + i] * w * std::sin(angle);
        windowSum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

// Frequency of the strongest partial between lo and hi Hz (coarse scan, then refinement).
inline double peakFrequency(const std::vector<float>& x, size_t start, size_t count, double rate,
                            double lo, double hi) {
    double best = lo, bestMagnitude = -1.0;
    for (double f = lo; f <= hi; f += 2.0) {
        const double m = toneMagnitude(x, start, count, f, rate);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = f;
        }
    }
    for (double step : {0.5, 0.1, 0.02}) {
        const double centre = best;
        for (double f = centre - 4 * step; f <= centre + 4 * step; f += step) {
            const double m = toneMagnitude(x, start, count, f, rate);
            if (m > bestMagnitude) {
                bestMagnitude = m;
                best = f;
            }
        }
    }
    return best;
}

inline float largestStep(const std::vector<float>& x, size_t start, size_t end) {
    float step = 0.0f;
    for (size_t i = start + 1; i < end && i < x.size(); ++i) step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

inline float peakOf(const std::vector<float>& x, size_t start, size_t end) {
    float peak = 0.0f;
    for (size_t i = start; i < end && i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

}  // namespace zol::testing
