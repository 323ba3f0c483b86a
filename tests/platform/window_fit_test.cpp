// The first window's size against the screen's usable area, and the scale a display change asks for.
#include "platform/window_fit.h"

#include <gtest/gtest.h>

#include <limits>

namespace zol::platform {
namespace {

// Checks two platform helpers with plain numbers and no window. The first test runs a table of
// wanted sizes and screen areas through one loop, with a minimum of 1024 x 640; width and height
// are fitted separately, and the minimum outranks the area. The second passes an old and a new
// scale, where a result of 0 means there is nothing to restyle.
TEST(WindowFit, KeepsTheSizeWhereItFitsShrinksToTheAreaAndNeverBelowTheMinimum) {
    struct Case {
        const char* name;
        int wantW, wantH, areaW, areaH;
        int w, h;
        bool shrunk;
    };
    const Case cases[] = {
        {"a large screen", 1440, 900, 1920, 1050, 1440, 900, false},
        {"exactly the area", 1440, 900, 1440, 900, 1440, 900, false},
        {"a 1366 x 768 screen with a panel", 1440, 900, 1366, 740, 1366, 740, true},
        {"only too wide", 1440, 900, 1280, 1000, 1280, 900, true},
        {"only too high", 1440, 900, 1600, 700, 1440, 700, true},
        {"an area below the minimum", 1440, 900, 800, 600, 1024, 640, true},
        {"a saved size below the minimum", 900, 500, 1920, 1080, 1024, 640, false},
        {"an unknown area", 1440, 900, 0, 0, 1440, 900, false},
        {"a high-density window", 2160, 1350, 2560, 1400, 2160, 1350, false},
        {"a high-density window on a small area", 2160, 1350, 1920, 1040, 1920, 1040, true},
    };
    // An 800 x 600 area still gives 1024 x 640 with shrunk set, while raising a saved 900 x 500 to
    // the minimum leaves shrunk false.
    for (const Case& c : cases) {
        const WindowFit f = fitWindowToArea(c.wantW, c.wantH, c.areaW, c.areaH, 1024, 640);
        EXPECT_EQ(f.width, c.w) << c.name;
        EXPECT_EQ(f.height, c.h) << c.name;
        EXPECT_EQ(f.shrunk, c.shrunk) << c.name;
    }
}

TEST(WindowFit, ADisplayChangeRestylesOnlyForAnotherPlausibleScale) {
    EXPECT_FLOAT_EQ(changedDisplayScale(1.0f, 1.5f), 1.5f);
    EXPECT_FLOAT_EQ(changedDisplayScale(1.5f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(changedDisplayScale(1.25f, 1.25f), 0.0f);
    // A drift of 0.0005 counts as the same scale; 0.2, 9.0 and NaN below are refused as
    // implausible.
    EXPECT_FLOAT_EQ(changedDisplayScale(1.0f, 1.0005f), 0.0f);
    EXPECT_FLOAT_EQ(changedDisplayScale(1.0f, 0.2f), 0.0f);
    EXPECT_FLOAT_EQ(changedDisplayScale(1.0f, 9.0f), 0.0f);
    EXPECT_FLOAT_EQ(changedDisplayScale(1.0f, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

} // namespace
} // namespace zol::platform
