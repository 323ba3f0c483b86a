// RGBA textures for Dear ImGui (cover pictures). Created and deleted on the UI thread only, with
// the window's OpenGL context current.
#pragma once

#include <cstdint>

namespace zol::platform {

// The texture name as Dear ImGui's texture id, or 0 when no context exists or it cannot be made.
uint64_t createRgbaTexture(const uint8_t* pixels, int width, int height);
// A zero id is ignored.
void deleteTexture(uint64_t id);

} // namespace zol::platform
