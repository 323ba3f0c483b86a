// Reads the frame just rendered back from the window's framebuffer and writes it as a PNG file.
// UI thread only, with the window's OpenGL context current, after rendering and before the swap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol::platform {

// Pixels of the current back buffer, top row first, RGBA with alpha forced opaque.
bool readBackBuffer(int width, int height, std::vector<uint8_t>& rgba);

// PNG bytes of packed RGBA rows (top row first).
bool encodePng(const std::vector<uint8_t>& rgba, int width, int height, std::string& png);

// Both of the above, written through path + ".tmp" and a rename. False on any failure.
bool saveBackBufferPng(const std::wstring& path, int width, int height);

} // namespace zol::platform
