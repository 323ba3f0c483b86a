// Picture decoding for covers and tests: JPEG, PNG, GIF (first frame) and BMP through stb_image,
// WebP through libwebp. Pictures come from tags, folders and downloads, so they are outside input:
// the header is read first and oversized pictures are refused before anything is allocated.
// Any thread; keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zol::platform {

// Refusal limits for a picture: bytes, pixels per side and pixels in all.
constexpr size_t kMaxImageBytes = 16u * 1024u * 1024u;
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = 64ll * 1000 * 1000;

// Side of the square cover pictures.
constexpr int kCoverSide = 256;

// Width and height from the picture's header; false when the format is unknown, the header is
// damaged or the picture breaks one of the limits above.
bool readImageSize(const uint8_t* bytes, size_t size, int& width, int& height);

// The whole picture as RGBA, 8 bits a channel, rows packed (alpha as stored). False on any
// failure, with `pixels` emptied.
bool decodeImageRgba(const uint8_t* bytes, size_t size, int& width, int& height, std::vector<uint8_t>& pixels);

// The centred square of the picture (side min(w, h), left (w - side) / 2, top (h - side) / 2)
// scaled to 256 x 256 by area averaging, RGBA with every alpha byte 255: 262,144 bytes.
// False on any failure (the pixels may have been resized).
bool decodeCoverSquare(const uint8_t* bytes, size_t size, std::vector<uint8_t>& pixels);

// Scales a square RGBA picture of side `side` to `out` x `out` by area averaging: every output
// pixel is the mean of the source area it covers, fractional edges weighted by their share.
void scaleSquareByArea(const uint8_t* rgba, int side, int stride, int out, std::vector<uint8_t>& result);

} // namespace zol::platform
