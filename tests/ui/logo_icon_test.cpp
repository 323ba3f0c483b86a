// The window icon painted from the logo's record badge: its shapes land where the badge draws
// them, in the colours of the theme in use, on a transparent square.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ui/widgets/logo_icon.h"
#include "ui/widgets/theme.h"

namespace {

using namespace zol::ui;

// The pixel that holds the point (x, y) of the badge, in units of its radius around its centre.
struct Pixel {
    uint8_t r, g, b, a;
};
Pixel at(const std::vector<uint8_t>& px, int size, float x, float y) {
    const int ix = int((x + 1.06f) / 2.2f * float(size));
    const int iy = int((y + 1.14f) / 2.2f * float(size));
    const uint8_t* p = &px[(size_t(iy) * size_t(size) + size_t(ix)) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
}

bool is(const Pixel& p, Color c) {
    const auto near = [](uint8_t a, uint32_t b) { return std::abs(int(a) - int(b & 0xFF)) <= 2; };
    return p.a == 255 && near(p.r, c >> IM_COL32_R_SHIFT) && near(p.g, c >> IM_COL32_G_SHIFT) &&
           near(p.b, c >> IM_COL32_B_SHIFT);
}

TEST(LogoIcon, TheBadgeInTheThemesColoursOnATransparentSquare) {
    for (int theme : {0, kDefaultTheme}) {
        applyTheme(theme);
        for (int size : {32, 64, 128}) {
            const std::vector<uint8_t> px = logoIconPixels(size);
            ASSERT_EQ(px.size(), size_t(size) * size_t(size) * 4) << size;
            // Corners outside the disc are transparent.
            EXPECT_EQ(px[3], 0) << size;
            EXPECT_EQ(px[(size_t(size) * size_t(size) - 1) * 4 + 3], 0) << size;
            EXPECT_EQ(at(px, size, -0.98f, 0.98f).a, 0) << size;
            // The label in the accent colour, its hole in the window colour.
            EXPECT_TRUE(is(at(px, size, 0.2f, 0.1f), palette.accent)) << theme << " " << size;
            if (size >= 64) EXPECT_TRUE(is(at(px, size, 0.0f, 0.0f), palette.windowBg)) << theme << " " << size;
            // The arc at the right and below; not above to the left, where the disc shows.
            EXPECT_TRUE(is(at(px, size, 0.86f, 0.1f), palette.accent)) << theme << " " << size;
            EXPECT_TRUE(is(at(px, size, 0.0f, 0.86f), palette.accent)) << theme << " " << size;
            const Pixel disc = at(px, size, -0.6f, -0.6f);
            EXPECT_EQ(disc.a, 255) << size;
            EXPECT_FALSE(is(disc, palette.accent)) << theme << " " << size;
            // The tone arm's end in the text colour, its pivot in the second accent.
            EXPECT_TRUE(is(at(px, size, 0.95f, -0.95f), palette.text)) << theme << " " << size;
            EXPECT_TRUE(is(at(px, size, 0.42f, -0.12f), palette.accent2)) << theme << " " << size;
        }
    }
    EXPECT_TRUE(logoIconPixels(4).empty());
}

}  // namespace
