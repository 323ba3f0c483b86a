// The loop station module on a real Dear ImGui context: which buttons act in which state, the
// record button's label, the toggles that fit, and the export button refused while overdubbing.
#include "rack/loop_station_panel.h"
#include "audio/audio_engine.h"
#include "rack/rack_panel.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/rack/rack_test_app.h"

#include "audio/command_ring.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/loop_station.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

using racktest::RackAppTest;

class LoopPanelTest : public RackAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    ImVec2 a{10.0f, 10.0f};
    ImVec2 b{800.0f, 200.0f};

    void SetUp() override {
        RackAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>();
    }
    void TearDown() override {
        h.reset();
        RackAppTest::TearDown();
    }
    void draw() {
        h->frame([&] { app->drawLoopStation(a, b); });
    }
    void click(ImVec2 p) {
        h->mouseMove(p);
        draw();
        h->mouseDown();
        draw();
        h->mouseUp();
        draw();
    }
    // Centre of button i (0 GRABAR .. 4 BORRAR, 5 export) at u = 1.
    ImVec2 button(int i) const {
        const float Yd = a.y + 30.0f;
        const float H = std::clamp((b.y - Yd) * 0.3f, 24.0f, 32.0f);
        const float D = std::max((b.y - Yd) - H - 8.0f, 26.0f);
        const float Wb = ((b.x - a.x) - 30.0f - 90.0f) / 6.0f;
        return ImVec2(a.x + float(i) * (Wb + 6.0f) + Wb / 2.0f, Yd + D + 8.0f + H / 2.0f);
    }
    // The commands posted since the last call: (operation, bars) of every looper command.
    std::vector<std::pair<int, int>> posted() {
        std::vector<std::pair<int, int>> out;
        AudioCommand c;
        while (app->engine.commands.take(c)) out.emplace_back(c.arg, int(c.value));
        return out;
    }
};

TEST_F(LoopPanelTest, EmptyStationRecordsAndCannotPlayClearOrExport) {
    rack().loopBars = 4;
    draw();
    click(button(1));  // SONAR: disabled
    click(button(4));  // BORRAR: disabled
    click(button(5));  // export: disabled
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(app->status.text.empty());
    click(button(0));  // GRABAR with the chosen bars
    const auto cmds = posted();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].first, LooperRecord);
    EXPECT_EQ(cmds[0].second, 4);
    EXPECT_TRUE(app->audioEngine().bus.looper.ready.load());  // the capture buffer exists first
}

TEST_F(LoopPanelTest, OverdubbingRefusesTheExportButtonAndPlayingEnablesLayers) {
    rack().looperState = LoopOverdubbing;
    rack().loopRecordedBars = 2;
    draw();
    click(button(5));
    EXPECT_TRUE(app->status.text.empty());
    EXPECT_TRUE(app->lastLoopExport.empty());
    click(button(2));  // CAPA is enabled while overdubbing
    auto cmds = posted();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].first, LooperOverdub);
    click(button(3));  // DESHACER: nothing to undo
    EXPECT_TRUE(posted().empty());
    rack().loopCanUndo = true;
    click(button(3));
    cmds = posted();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].first, LooperUndo);
}

TEST_F(LoopPanelTest, TogglesStopAtTheRightEdge) {
    draw();
    EXPECT_EQ(app->rackPanelView->loopTogglesShown, 4);
    b.x = a.x + 450.0f;  // room after 362 u for CUANTIZAR only
    draw();
    EXPECT_EQ(app->rackPanelView->loopTogglesShown, 1);
    const bool quantize = rack().loopQuantize.load();
    const float w = ImGui::GetFont()->CalcTextSizeA(11.5f, FLT_MAX, 0.0f, "CUANTIZAR").x + 14.0f;
    click(ImVec2(a.x + 362.0f + w / 2.0f, a.y + 11.0f));
    EXPECT_NE(rack().loopQuantize.load(), quantize);
}

} // namespace
} // namespace zol
