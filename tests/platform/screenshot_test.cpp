#include "platform/screenshot.h"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace zol::platform {
namespace {

TEST(Screenshot, PngEncodingKeepsEveryPixel) {
    const int w = 3, h = 2;
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                       10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
    std::string png;
    ASSERT_TRUE(encodePng(rgba, w, h, png));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    int dw = 0, dh = 0, comp = 0;
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                              static_cast<int>(png.size()), &dw, &dh, &comp, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(std::vector<uint8_t>(px, px + w * h * 4), rgba);
    stbi_image_free(px);
}

TEST(Screenshot, RefusesImpossibleInput) {
    std::string png;
    EXPECT_FALSE(encodePng({1, 2, 3}, 2, 2, png));
    EXPECT_FALSE(encodePng({}, 0, 0, png));
    std::vector<uint8_t> out;
    EXPECT_FALSE(readBackBuffer(4, 4, out)); // no OpenGL context in a unit test
}

} // namespace
} // namespace zol::platform
