#include "platform/image_decode.h"

#include "tests/fixtures/cover_images.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zol::platform {
namespace {

using covertest::magick;

struct Rgb {
    int r, g, b;
};
Rgb at(const std::vector<uint8_t>& px, int x, int y) {
    const size_t i = (size_t(y) * kCoverSide + size_t(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}
bool allOpaque(const std::vector<uint8_t>& px) {
    for (size_t i = 3; i < px.size(); i += 4)
        if (px[i] != 255) return false;
    return true;
}

// A PNG signature and an IHDR chunk declaring w x h (nothing after it).
std::vector<uint8_t> pngHeader(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    for (uint8_t v : {8, 6, 0, 0, 0}) b.push_back(v);
    for (int i = 0; i < 4; ++i) b.push_back(0);
    return b;
}

TEST(ImageDecode, WideJpegGivesItsCentredSquare) {
    fixtures::TempDir dir;
    const auto jpeg = covertest::bandedJpeg(dir);
    ASSERT_FALSE(jpeg.empty());
    int w = 0, h = 0;
    ASSERT_TRUE(readImageSize(jpeg.data(), jpeg.size(), w, h));
    EXPECT_EQ(w, 4000);
    EXPECT_EQ(h, 3000);
    std::vector<uint8_t> px;
    ASSERT_TRUE(decodeCoverSquare(jpeg.data(), jpeg.size(), px));
    ASSERT_EQ(px.size(), 262144u);
    EXPECT_TRUE(allOpaque(px));
    // The red and blue bands lie outside the 3000 x 3000 centre: every edge column is lime.
    for (int y : {0, 128, 255})
        for (int x : {0, 1, 128, 254, 255}) {
            const Rgb c = at(px, x, y);
            EXPECT_GT(c.g, 200) << x << "," << y;
            EXPECT_LT(c.r, 60) << x << "," << y;
            EXPECT_LT(c.b, 60) << x << "," << y;
        }
}

TEST(ImageDecode, EveryFormatDecodesOpaque) {
    fixtures::TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Rgb expect;
    };
    const std::vector<Case> cases = {
        {"transparent png", magick(dir, "t.png", {"-size", "64x48", "xc:rgba(255,0,0,0.0)"}), {-1, -1, -1}},
        {"half-transparent png", magick(dir, "h.png", {"-size", "40x40", "xc:rgba(0,0,255,0.5)"}), {0, 0, 255}},
        {"webp", covertest::solidWebp(300, 200, 0, 0, 255), {0, 0, 255}},
        {"gif", covertest::solidImage(dir, "g.gif", "50x80", "red"), {255, 0, 0}},
        {"bmp", covertest::solidImage(dir, "b.bmp", "33x20", "lime"), {0, 255, 0}},
        {"small jpeg upscaled", covertest::solidImage(dir, "s.jpg", "20x30", "blue"), {0, 0, 254}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        std::vector<uint8_t> px;
        ASSERT_TRUE(decodeCoverSquare(c.bytes.data(), c.bytes.size(), px)) << c.name;
        ASSERT_EQ(px.size(), 262144u) << c.name;
        EXPECT_TRUE(allOpaque(px)) << c.name;
        if (c.expect.r < 0) continue;
        const Rgb m = at(px, 128, 128);
        EXPECT_NEAR(m.r, c.expect.r, 6) << c.name;
        EXPECT_NEAR(m.g, c.expect.g, 6) << c.name;
        EXPECT_NEAR(m.b, c.expect.b, 6) << c.name;
    }
}

TEST(ImageDecode, RefusesDamagedAndOversizedPictures) {
    fixtures::TempDir dir;
    const auto jpeg = covertest::solidImage(dir, "x.jpg", "64x64", "red");
    ASSERT_FALSE(jpeg.empty());
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 40);
    std::vector<uint8_t> junk(jpeg.size(), 0x5A);
    std::memcpy(junk.data(), jpeg.data(), 4);
    std::vector<uint8_t> huge = jpeg;
    huge.resize(kMaxImageBytes + 1, 0);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
        {"empty", {}},
        {"cut jpeg", cut},
        {"jpeg marker then junk", junk},
        {"over 16 MiB", huge},
        {"side over 16384", pngHeader(20000, 10)},
        {"over 64 Mpx", pngHeader(9000, 8000)},
        {"zero width", pngHeader(0, 10)},
        {"riff without webp data", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}},
    };
    for (const auto& [name, bytes] : bad) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        EXPECT_FALSE(decodeCoverSquare(bytes.data(), bytes.size(), px)) << name;
        EXPECT_FALSE(decodeImageRgba(bytes.data(), bytes.size(), w, h, px)) << name;
        EXPECT_TRUE(px.empty()) << name;
    }
    // A header inside the limits reads its size without decoding anything.
    int w = 0, h = 0;
    EXPECT_TRUE(readImageSize(pngHeader(8000, 8000).data(), 33, w, h));
    EXPECT_EQ(w, 8000);
}

TEST(ImageDecode, AreaScaleAveragesWhatEachPixelCovers) {
    // 4 x 4 checker of 2 x 2 blocks scaled to 2 x 2 keeps the blocks; to 1 x 1 gives the mean.
    std::vector<uint8_t> src(4 * 4 * 4, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t v = ((x / 2) + (y / 2)) % 2 ? 200 : 0;
            for (int c = 0; c < 3; ++c) src[size_t((y * 4 + x) * 4 + c)] = v;
        }
    std::vector<uint8_t> out;
    scaleSquareByArea(src.data(), 4, 16, 2, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 200);
    EXPECT_EQ(out[8], 200);
    EXPECT_EQ(out[12], 0);
    scaleSquareByArea(src.data(), 4, 16, 1, out);
    EXPECT_EQ(out[0], 100);
    // 3 -> 2: the middle source pixel is shared half and half.
    std::vector<uint8_t> row(3 * 3 * 4, 255);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) row[size_t((y * 3 + x) * 4)] = x == 0 ? 0 : (x == 1 ? 90 : 180);
    scaleSquareByArea(row.data(), 3, 12, 2, out);
    EXPECT_EQ(out[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(out[4], 150);  // (90 * 0.5 + 180) / 1.5
}

} // namespace
} // namespace zol::platform
