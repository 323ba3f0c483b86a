#include "platform/screenshot.h"

#include "platform/image_decode.h"

#include <gtest/gtest.h>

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
    int dw = 0, dh = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(decodeImageRgba(reinterpret_cast<const uint8_t*>(png.data()), png.size(), dw, dh, px));
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(px, rgba);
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
