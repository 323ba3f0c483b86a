// Every icon draws inside its box at any size; ids outside 1..63 draw nothing; stroke rules;
// the spinner turns at 5 rad/s.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/icons.h"

namespace {

using zol::ui::Icon;

struct Bounds {
    int vertices = 0;
    ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    ImVec2 sum{0, 0};
};

Bounds drawAndMeasure(zol::test::ImGuiHarness& h, Icon icon, ImVec2 centre, float size, float stroke = 0.0f) {
    Bounds b;
    h.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int start = dl->VtxBuffer.Size;
        zol::ui::drawIcon(dl, icon, centre, size, 0xFFFFFFFFu, stroke);
        for (int i = start; i < dl->VtxBuffer.Size; ++i) {
            const ImVec2 p = dl->VtxBuffer[i].pos;
            b.min = ImVec2(std::min(b.min.x, p.x), std::min(b.min.y, p.y));
            b.max = ImVec2(std::max(b.max.x, p.x), std::max(b.max.y, p.y));
            b.sum = ImVec2(b.sum.x + p.x, b.sum.y + p.y);
            ++b.vertices;
        }
    });
    return b;
}

TEST(Icons, IdsOutsideTheSetDrawNothing) {
    zol::test::ImGuiHarness h;
    for (int id : {0, 64, 65, -1, 1000}) {
        EXPECT_EQ(drawAndMeasure(h, static_cast<Icon>(id), ImVec2(200, 200), 40).vertices, 0) << id;
    }
}

TEST(Icons, EveryIconDrawsWithinItsBoxAtTwoSizes) {
    zol::test::ImGuiHarness h;
    for (float size : {24.0f, 96.0f}) {
        const float stroke = zol::ui::iconStroke(size);
        for (int id = 1; id <= 63; ++id) {
            const ImVec2 c(400, 300);
            const Bounds b = drawAndMeasure(h, static_cast<Icon>(id), c, size);
            ASSERT_GT(b.vertices, 0) << "icon " << id;
            // Shapes reach about 0.46 of the size (the drum's bottom 0.56); the widest line is
            // 2.2 strokes, and anti-aliasing adds a pixel.
            const float reach = (id == static_cast<int>(Icon::Drums) ? 0.57f : 0.47f) * size + 1.1f * stroke + 1.5f;
            EXPECT_GE(b.min.x, c.x - reach) << "icon " << id << " size " << size;
            EXPECT_LE(b.max.x, c.x + reach) << "icon " << id << " size " << size;
            EXPECT_GE(b.min.y, c.y - reach) << "icon " << id << " size " << size;
            EXPECT_LE(b.max.y, c.y + reach) << "icon " << id << " size " << size;
        }
    }
}

TEST(Icons, DefaultStrokeHasAFloorAndAnExplicitStrokeIsKept) {
    EXPECT_FLOAT_EQ(zol::ui::iconStroke(10.0f), 1.2f);
    EXPECT_FLOAT_EQ(zol::ui::iconStroke(40.0f), 3.4f);
    zol::test::ImGuiHarness h;
    // A vertical line drawn with the default stroke at size 40 and with an explicit stroke of 2:
    // the Plus icon's vertical bar spans the stroke's width across x.
    const Bounds thick = drawAndMeasure(h, Icon::Close, ImVec2(100, 100), 40.0f);
    const Bounds thin = drawAndMeasure(h, Icon::Close, ImVec2(100, 100), 40.0f, 2.0f);
    EXPECT_GT(thick.max.x - thick.min.x, thin.max.x - thin.min.x);
}

TEST(Icons, ScaleUniformlyAroundTheCentre) {
    zol::test::ImGuiHarness h;
    const ImVec2 c(300, 300);
    const Bounds small = drawAndMeasure(h, Icon::Folder, c, 40.0f, 1.0f);
    const Bounds large = drawAndMeasure(h, Icon::Folder, c, 80.0f, 1.0f);
    // With the same stroke the outline's extent doubles (less the constant stroke and fringe).
    const float ws = small.max.x - small.min.x, wl = large.max.x - large.min.x;
    EXPECT_NEAR((wl - 3.0f) / (ws - 3.0f), 2.0f, 0.1f);
    EXPECT_NEAR((small.min.x + small.max.x) * 0.5f, c.x, 1.0f);
    EXPECT_NEAR((large.min.x + large.max.x) * 0.5f, c.x, 1.0f);
}

TEST(Icons, SpinnerTurnsHalfARadianInATenthOfASecond) {
    zol::test::ImGuiHarness h;
    const ImVec2 c(300, 300);
    const Bounds first = drawAndMeasure(h, Icon::Spinner, c, 100.0f);
    for (int i = 0; i < 5; ++i) h.frame(nullptr);  // 6 frames of 1/60 s after the first
    const Bounds later = drawAndMeasure(h, Icon::Spinner, c, 100.0f);
    auto angle = [&](const Bounds& b) {
        return std::atan2(b.sum.y / b.vertices - c.y, b.sum.x / b.vertices - c.x);
    };
    float turned = angle(later) - angle(first);
    if (turned < 0) turned += 6.2831853f;
    EXPECT_NEAR(turned, 0.5f, 0.02f);
}

}  // namespace
