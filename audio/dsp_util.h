// Small arithmetic shared by the sound processors: the noise and dither generator, and the
// power-of-two sizes of delay lines. Header-only, no allocation or locking: safe on the audio thread.
#pragma once

#include <cstdint>

namespace zol {

// One step of the 32-bit xorshift generator (shifts 13, 17, 5). Every unit keeps its own state,
// seeded with a fixed non-zero value, so renders repeat exactly.
inline uint32_t xorshiftNext(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Noise in -1..1: the next value read as a signed 32-bit number × 2^-31.
inline double xorshiftSigned(uint32_t& state) {
    return static_cast<double>(static_cast<int32_t>(xorshiftNext(state))) * (1.0 / 2147483648.0);
}

// Dither in 0..1: the next value read as an unsigned 32-bit number × 2^-32.
inline double xorshiftUnsigned(uint32_t& state) {
    return static_cast<double>(xorshiftNext(state)) * (1.0 / 4294967296.0);
}

// Smallest power of two that is at least n (1 for n ≤ 1): the size of a masked ring.
inline int64_t nextPowerOfTwo(int64_t n) {
    int64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

} // namespace zol
