#include "platform/image_decode.h"

#include <algorithm>
#include <cstring>

// The program's one stb_image implementation; only the formats covers come in are compiled.
#define STBI_NO_PSD
#define STBI_NO_TGA
#define STBI_NO_HDR
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <webp/decode.h>

namespace zol::platform {

namespace {

bool isWebp(const uint8_t* b, size_t n) {
    return n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0;
}

bool withinLimits(int w, int h) {
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    return int64_t(w) * int64_t(h) <= kMaxImagePixels;
}

// One output pixel's share of the source: the first source index and the weight of each
// source pixel from there on (the weights add up to 1).
struct AreaTap {
    int first = 0;
    std::vector<float> weights;
};

std::vector<AreaTap> areaTaps(int side, int out) {
    std::vector<AreaTap> taps(static_cast<size_t>(out));
    const double scale = double(side) / double(out);
    for (int o = 0; o < out; ++o) {
        const double a = o * scale, b = (o + 1) * scale;
        int first = int(a);
        int last = std::min(side - 1, int(b - 1e-9));
        if (last < first) last = first;
        AreaTap& t = taps[size_t(o)];
        t.first = first;
        for (int s = first; s <= last; ++s) {
            const double overlap = std::min(b, double(s + 1)) - std::max(a, double(s));
            t.weights.push_back(float(std::max(0.0, overlap) / scale));
        }
    }
    return taps;
}

} // namespace

bool readImageSize(const uint8_t* bytes, size_t size, int& width, int& height) {
    width = height = 0;
    if (bytes == nullptr || size == 0 || size > kMaxImageBytes) return false;
    int w = 0, h = 0;
    if (isWebp(bytes, size)) {
        if (!WebPGetInfo(bytes, size, &w, &h)) return false;
    } else {
        int comp = 0;
        if (!stbi_info_from_memory(bytes, int(size), &w, &h, &comp)) return false;
    }
    if (!withinLimits(w, h)) return false;
    width = w;
    height = h;
    return true;
}

bool decodeImageRgba(const uint8_t* bytes, size_t size, int& width, int& height, std::vector<uint8_t>& pixels) {
    pixels.clear();
    int w = 0, h = 0;
    if (!readImageSize(bytes, size, w, h)) return false;
    if (isWebp(bytes, size)) {
        pixels.resize(size_t(w) * size_t(h) * 4);
        if (!WebPDecodeRGBAInto(bytes, size, pixels.data(), pixels.size(), w * 4)) {
            pixels.clear();
            return false;
        }
    } else {
        int dw = 0, dh = 0, comp = 0;
        stbi_uc* px = stbi_load_from_memory(bytes, int(size), &dw, &dh, &comp, 4);
        if (px == nullptr) return false;
        if (dw != w || dh != h) {
            stbi_image_free(px);
            return false;
        }
        pixels.assign(px, px + size_t(w) * size_t(h) * 4);
        stbi_image_free(px);
    }
    width = w;
    height = h;
    return true;
}

void scaleSquareByArea(const uint8_t* rgba, int side, int stride, int out, std::vector<uint8_t>& result) {
    result.assign(size_t(out) * size_t(out) * 4, 255);
    if (side <= 0 || out <= 0) return;
    const std::vector<AreaTap> taps = areaTaps(side, out);
    // Horizontal pass: every source row of the square to `out` columns of RGB.
    std::vector<float> rows(size_t(side) * size_t(out) * 3);
    for (int y = 0; y < side; ++y) {
        const uint8_t* src = rgba + size_t(y) * size_t(stride);
        float* dst = rows.data() + size_t(y) * size_t(out) * 3;
        for (int x = 0; x < out; ++x) {
            const AreaTap& t = taps[size_t(x)];
            float r = 0, g = 0, b = 0;
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const uint8_t* p = src + size_t(t.first + int(k)) * 4;
                r += t.weights[k] * p[0];
                g += t.weights[k] * p[1];
                b += t.weights[k] * p[2];
            }
            dst[x * 3] = r;
            dst[x * 3 + 1] = g;
            dst[x * 3 + 2] = b;
        }
    }
    // Vertical pass.
    for (int y = 0; y < out; ++y) {
        const AreaTap& t = taps[size_t(y)];
        uint8_t* dst = result.data() + size_t(y) * size_t(out) * 4;
        for (int x = 0; x < out; ++x) {
            float c[3] = {0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float* p = rows.data() + (size_t(t.first + int(k)) * size_t(out) + size_t(x)) * 3;
                for (int i = 0; i < 3; ++i) c[i] += t.weights[k] * p[i];
            }
            for (int i = 0; i < 3; ++i) dst[x * 4 + i] = uint8_t(std::clamp(c[i] + 0.5f, 0.0f, 255.0f));
            dst[x * 4 + 3] = 255;
        }
    }
}

bool decodeCoverSquare(const uint8_t* bytes, size_t size, std::vector<uint8_t>& pixels) {
    int w = 0, h = 0;
    std::vector<uint8_t> full;
    if (!decodeImageRgba(bytes, size, w, h, full)) return false;
    const int m = std::min(w, h);
    const int left = (w - m) / 2, top = (h - m) / 2;
    const uint8_t* origin = full.data() + (size_t(top) * size_t(w) + size_t(left)) * 4;
    scaleSquareByArea(origin, m, w * 4, kCoverSide, pixels);
    return true;
}

} // namespace zol::platform
