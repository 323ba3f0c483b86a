#include "platform/screenshot.h"

#include "platform/file_io.h"

#include <SDL.h>

#include <GL/gl.h>

// The encoder is compiled into this file only, with internal linkage, so no other part of the
// program can collide with it.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace zol::platform {

bool readBackBuffer(int width, int height, std::vector<uint8_t>& rgba) {
    if (SDL_GL_GetCurrentContext() == nullptr || width <= 0 || height <= 0) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_BACK);
    while (glGetError() != GL_NO_ERROR) {
    }
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return false;
    rgba.resize(bottomUp.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = bottomUp.data() + static_cast<size_t>(height - 1 - y) * rowBytes;
        uint8_t* dst = rgba.data() + static_cast<size_t>(y) * rowBytes;
        for (size_t x = 0; x < rowBytes; x += 4) {
            dst[x] = src[x];
            dst[x + 1] = src[x + 1];
            dst[x + 2] = src[x + 2];
            dst[x + 3] = 255;
        }
    }
    return true;
}

bool encodePng(const std::vector<uint8_t>& rgba, int width, int height, std::string& png) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return false;
    png.clear();
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    return stbi_write_png_to_func(sink, &png, width, height, 4, rgba.data(), width * 4) != 0 && !png.empty();
}

bool saveBackBufferPng(const std::wstring& path, int width, int height) {
    std::vector<uint8_t> rgba;
    if (!readBackBuffer(width, height, rgba)) return false;
    std::string png;
    if (!encodePng(rgba, width, height, png)) return false;
    return writeFileAtomically(path, png);
}

} // namespace zol::platform
