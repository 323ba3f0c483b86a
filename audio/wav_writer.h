// One-call export of a finished stereo buffer to a 32-bit float WAV file (loop exports, fixtures).
// Any thread except the audio thread: it allocates and does file I/O.
#pragma once

#include <cstdint>
#include <string>

namespace zol {

// Writes `frames` frames of the planar buffers `left` and `right` as a 2-channel 32-bit float WAV
// at `sampleRate`. The data goes to "<path>.tmp" first and replaces `path` only once complete, so a
// failed export never leaves a truncated file under the real name. On failure sets `errorText` to
// a Spanish message and returns false.
bool writeWavFile(const std::wstring& path, const float* left, const float* right, uint64_t frames,
                  uint32_t sampleRate, std::string& errorText);

} // namespace zol
