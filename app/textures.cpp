/*
 * Connects Dear ImGui's texture ids and the window screenshot to the platform's OpenGL calls;
 * creating a texture or taking a screenshot does nothing until mainWindow is set.
 */
#include "app/textures.h"

#include "app/shell_globals.h"
#include "platform/gl_texture.h"
#include "platform/gl_window.h"
#include "platform/screenshot.h"

namespace zol {

ImTextureID createTextureRgba(const uint8_t* pixels, int width, int height) {
    if (mainWindow == nullptr) return ImTextureID_Invalid;
    return static_cast<ImTextureID>(platform::createRgbaTexture(pixels, width, height));
}

void releaseTexture(ImTextureID id) {
    if (id == ImTextureID_Invalid) return;
    platform::deleteTexture(static_cast<uint64_t>(id));
}

void saveScreenshot(const std::wstring& path) {
    if (mainWindow == nullptr) return;
    int w = 0, h = 0;
    // The size is queried for each screenshot, so it follows window resizes.
    platform::drawableSize(mainWindow, w, h);
    platform::saveBackBufferPng(path, w, h);
}

} // namespace zol
