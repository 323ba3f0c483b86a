// Textures Dear ImGui can draw (cover pictures) and the PNG screenshot of the window.
// UI thread only.
#pragma once

#include <imgui.h>
#include <cstdint>
#include <string>

namespace zol {

// RGBA pixels, 8 bits per channel, rows packed. A null id when no window context exists or the
// texture cannot be made.
ImTextureID createTextureRgba(const uint8_t* pixels, int width, int height);
// A null id is ignored.
void releaseTexture(ImTextureID id);

// Writes the frame just rendered (before it is presented) as a PNG file. Failures are silent.
void saveScreenshot(const std::wstring& path);

} // namespace zol
