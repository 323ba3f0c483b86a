#include "analysis/fft.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zol {

namespace {

// Plain complex product: std::complex's operator* takes a slow NaN-recovery path without
// -ffast-math, and the analysis never feeds it non-finite values.
inline void mulInto(float& re, float& im, float br, float bi) {
    const float r = re * br - im * bi;
    im = re * bi + im * br;
    re = r;
}

// The twiddle factors of every stage, stage by stage (half = 1, 2, 4 ... n/2 entries), each
// stage's run made by repeated multiplication with its unit step from 1. Every block of a stage
// starts the same run again, so computing it once per stage gives the very same factors, and the
// transforms stay bit for bit what the block-by-block recurrence gave. A stage of half h takes
// 4h floats: the real parts as (re, re) pairs, then the imaginary parts as (-im, im) pairs, the
// lanes of the butterfly below.
void buildTwiddles(std::size_t n, std::vector<float>& out) {
    out.resize(4 * n);
    float* t = out.data();
    for (std::size_t half = 1; half < n; t += 4 * half, half <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(2 * half);
        const float stepRe = static_cast<float>(std::cos(angle));
        const float stepIm = static_cast<float>(std::sin(angle));
        float* re = t;
        float* im = t + 2 * half;
        float wr = 1.0f, wi = 0.0f;
        for (std::size_t k = 0; k < half; ++k) {
            re[2 * k] = re[2 * k + 1] = wr;
            im[2 * k] = -wi;
            im[2 * k + 1] = wi;
            mulInto(wr, wi, stepRe, stepIm);
        }
    }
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

    // One table per thread, rebuilt when the size changes (the analyses use one size each).
    thread_local std::vector<float> twiddles;
    thread_local std::size_t twiddleSize = 0;
    if (twiddleSize != n) {
        buildTwiddles(n, twiddles);
        twiddleSize = n;
    }

    // a' = a + w b, b' = a - w b, with w b = (br wr - bi wi, br wi + bi wr) in exactly the
    // operations of the plain complex product (a - b is a + (-b), and sums commute), so both
    // paths give the same bits.
    const float* stage = twiddles.data();
    for (std::size_t half = 1; half < n; stage += 4 * half, half <<= 1) {
        const std::size_t len = half << 1;
#if defined(__SSE2__)
        if (half >= 2) {
            for (std::size_t start = 0; start < n; start += len) {
                float* a = v + 2 * start;
                float* b = a + 2 * half;
                const float* re = stage;
                const float* im = stage + 2 * half;
                for (std::size_t k = 0; k < half; k += 2, a += 4, b += 4, re += 4, im += 4) {
                    const __m128 wr = _mm_loadu_ps(re);
                    const __m128 wi = _mm_loadu_ps(im);
                    const __m128 x = _mm_loadu_ps(b);
                    const __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
                    const __m128 t = _mm_add_ps(_mm_mul_ps(x, wr), _mm_mul_ps(swapped, wi));
                    const __m128 y = _mm_loadu_ps(a);
                    _mm_storeu_ps(b, _mm_sub_ps(y, t));
                    _mm_storeu_ps(a, _mm_add_ps(y, t));
                }
            }
            continue;
        }
#endif
        for (std::size_t start = 0; start < n; start += len) {
            const float* re = stage;
            const float* im = stage + 2 * half;
            for (std::size_t k = 0; k < half; ++k) {
                float* a = v + 2 * (start + k);
                float* b = v + 2 * (start + k + half);
                const float tr = b[0] * re[2 * k] + b[1] * im[2 * k];
                const float ti = b[1] * re[2 * k] + b[0] * im[2 * k + 1];
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

} // namespace zol
