// Radix-2 FFT used by the onset envelopes (256 points) and the key chroma (8192 points).
// Pure function of its input; safe on any analysis thread (loader, library, re-analysis).
#pragma once

#include <complex>
#include <cstddef>

namespace zol {

// Forward transform X[k] = sum x[n] e^(-2 pi i k n / N), unscaled, in place.
// n must be a power of two (anything else leaves the data untouched).
void fftInPlace(std::complex<float>* data, std::size_t n);

} // namespace zol
