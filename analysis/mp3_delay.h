// Reading an MP3 stream's encoder delay from the Xing/Info header of its first frame (the LAME
// extension). The installed audio library keeps its MP3 decoder's fields private, so the header
// is read here directly. Stateless; any worker thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zol {

// The decoder-side delay of the first Layer III frame found in `bytes` (the stream after any
// ID3v2 tag): the 12-bit encoder delay of the LAME extension plus the decoder's own 529 frames,
// as an MP3 decoder skips them. 0 when no frame carries a Xing/Info header with that extension.
uint32_t mp3InfoTagDelay(const uint8_t* bytes, size_t size);

} // namespace zol
