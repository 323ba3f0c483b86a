// Helpers shared by the decoding tests: hand-made WAV headers for edge cases no encoder writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol::testutil {

inline void putLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A canonical 44-byte PCM WAV header; claimedDataBytes is written as the data chunk size whether
// or not that much data follows.
inline std::vector<uint8_t> wavHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t claimedDataBytes) {
    std::vector<uint8_t> h;
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    putLe(h, 36ull + claimedDataBytes, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(h, 16, 4);
    putLe(h, 1, 2);  // PCM
    putLe(h, channels, 2);
    putLe(h, rate, 4);
    putLe(h, static_cast<uint64_t>(rate) * blockAlign, 4);
    putLe(h, blockAlign, 2);
    putLe(h, bits, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    putLe(h, claimedDataBytes, 4);
    return h;
}

// An 8-bit unsigned mono WAV of `frames` frames of a quiet square wave, written in one go.
inline std::vector<uint8_t> wav8BitMono(uint32_t rate, uint64_t frames) {
    std::vector<uint8_t> bytes = wavHeader(rate, 1, 8, static_cast<uint32_t>(frames));
    bytes.reserve(bytes.size() + frames);
    for (uint64_t i = 0; i < frames; ++i) bytes.push_back(((i / 50) & 1) ? 140 : 116);
    return bytes;
}

} // namespace zol::testutil
