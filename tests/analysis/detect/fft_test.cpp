// The analysis FFT: the transform itself against a direct DFT, and the same values as the plain
// radix-2 loop whose twiddles run block by block, so that moving to the table changed no result
// of the tempo and key analyses.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/fft.h"

namespace zol {
namespace {

// The textbook in-place radix-2 transform, each block of each stage running its twiddle from 1
// by repeated multiplication.
void plainRadix2(std::complex<float>* data, std::size_t n) {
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
        for (std::size_t start = 0; start < n; start += len) {
            float wr = 1.0f, wi = 0.0f;
            for (std::size_t k = 0; k < len / 2; ++k) {
                float* a = v + 2 * (start + k);
                float* b = v + 2 * (start + k + len / 2);
                const float tr = b[0] * wr - b[1] * wi;
                const float ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
                const float r = wr * stepRe - wi * stepIm;
                wi = wr * stepIm + wi * stepRe;
                wr = r;
            }
        }
    }
}

std::vector<std::complex<float>> noise(std::size_t n, uint32_t seed, bool complexInput) {
    std::vector<std::complex<float>> x(n);
    uint32_t s = seed;
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<float>(static_cast<int32_t>(s) * (1.0 / 2147483648.0));
    };
    for (auto& v : x) v = {next(), complexInput ? next() : 0.0f};
    return x;
}

TEST(Fft, MatchesTheDirectTransform) {
    for (std::size_t n : {2u, 4u, 8u, 64u, 256u, 1024u}) {
        const std::vector<std::complex<float>> x = noise(n, 77u + static_cast<uint32_t>(n), true);
        std::vector<std::complex<float>> y = x;
        fftInPlace(y.data(), n);
        double worst = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            std::complex<double> sum = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                sum += std::complex<double>(x[j]) *
                       std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * j % n) / static_cast<double>(n));
            worst = std::max(worst, std::abs(sum - std::complex<double>(y[k])));
        }
        EXPECT_LT(worst, 1e-5 * std::sqrt(static_cast<double>(n)) * std::log2(static_cast<double>(n)))
            << "n = " << n;
    }
}

TEST(Fft, SameValuesAsThePlainRadix2Loop) {
    // Both sizes the analyses use, sizes around them, real and complex input, and sizes used one
    // after the other on one thread (the twiddle table follows the size).
    for (std::size_t n : {2u, 4u, 8u, 16u, 256u, 8192u, 256u, 16384u, 32u, 8192u}) {
        for (bool complexInput : {false, true}) {
            std::vector<std::complex<float>> a = noise(n, 5u + static_cast<uint32_t>(n), complexInput);
            std::vector<std::complex<float>> b = a;
            fftInPlace(a.data(), n);
            plainRadix2(b.data(), n);
            std::size_t differing = 0;
            for (std::size_t k = 0; k < n; ++k) differing += a[k] != b[k];
            EXPECT_EQ(differing, 0u) << "n = " << n << (complexInput ? " complex" : " real");
        }
    }
}

TEST(Fft, LeavesOtherSizesUntouched) {
    std::vector<std::complex<float>> x = noise(12, 9u, true);
    const std::vector<std::complex<float>> before = x;
    fftInPlace(x.data(), 12);
    EXPECT_EQ(x, before);
    fftInPlace(x.data(), 1);
    EXPECT_EQ(x, before);
    fftInPlace(nullptr, 256);  // no crash
}

} // namespace
} // namespace zol
