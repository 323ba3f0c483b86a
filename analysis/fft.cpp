#include "analysis/fft.h"

#include <cmath>
#include <utility>

namespace zol {

namespace {

// Plain complex product: std::complex's operator* takes a slow NaN-recovery path without
// -ffast-math, and the analysis never feeds it non-finite values.
inline void mulInto(float& re, float& im, float br, float bi) {
    const float r = re * br - im * bi;
    im = re * bi + im * br;
    re = r;
}

} // namespace

void fftInPlace(std::complex<float>* data, std::size_t n) {
    if (data == nullptr || n < 2 || (n & (n - 1)) != 0) return;
    float* v = reinterpret_cast<float*>(data);

    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }

    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * 3.14159265358979323846 / static_cast<double>(len);
        const float stepRe = static_cast<float>(std::cos(angle));
        const float stepIm = static_cast<float>(std::sin(angle));
        const std::size_t half = len >> 1;
        for (std::size_t start = 0; start < n; start += len) {
            float wr = 1.0f, wi = 0.0f;
            for (std::size_t k = 0; k < half; ++k) {
                float* a = v + 2 * (start + k);
                float* b = v + 2 * (start + k + half);
                const float tr = b[0] * wr - b[1] * wi;
                const float ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
                mulInto(wr, wi, stepRe, stepIm);
            }
        }
    }
}

} // namespace zol
