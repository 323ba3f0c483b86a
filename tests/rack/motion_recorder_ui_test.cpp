// The movement recorder's header controls on a real Dear ImGui context: GRABAR without a playing
// deck warns, with one it waits for the bar; a bar-count button drops a held recording.
#include "rack/motion_recorder.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/rack/rack_test_app.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

using racktest::RackAppTest;

class MotionControlsTest : public RackAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    const ImVec2 origin{20.0f, 20.0f};
    const float width = 400.0f;
    const float height = 24.0f;

    void SetUp() override {
        RackAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>();
    }
    void TearDown() override {
        h.reset();
        RackAppTest::TearDown();
    }
    void draw() {
        h->frame([&] { app->drawMotionRecorder(origin, width, height); });
    }
    void click(ImVec2 p) {
        h->mouseMove(p);
        draw();
        h->mouseDown();
        draw();
        h->mouseUp();
        draw();
    }
    // Centre of the bar button for index 0..2 and of the record, play and clear buttons (3..5),
    // from the layout the controls use at u = 1 (title "MOV." then 6 u).
    ImVec2 buttonCentre(int i) const {
        const float title = ImGui::GetFont()->CalcTextSizeA(11.5f, FLT_MAX, 0.0f, "MOV.").x;
        float x = origin.x + title + 6.0f;
        const float barW = ((origin.x + width - x) - 16.0f) / 5.0f * 0.55f;
        if (i < 3) return ImVec2(x + i * (barW + 2.0f) + barW / 2, origin.y + height / 2);
        x += 3 * (barW + 2.0f) + 4.0f;
        const float bw = ((origin.x + width - x) - 8.0f) / 3.0f;
        return ImVec2(x + (i - 3) * (bw + 4.0f) + bw / 2, origin.y + height / 2);
    }
};

TEST_F(MotionControlsTest, RecordWarnsWithoutAPlayingDeckAndWaitsWithOne) {
    draw();
    click(buttonCentre(3));
    EXPECT_EQ(app->motion.state, MotionIdle);
    EXPECT_TRUE(app->status.warning);
    EXPECT_EQ(app->status.text,
              "Para grabar un movimiento tiene que sonar un plato con su BPM (el bucle va a su compás).");

    loaded(1, 120.0);
    app->engine.controls[1].bpm.exchange(120.0);
    app->engine.status[1].playing.exchange(true);
    click(buttonCentre(3));
    EXPECT_EQ(app->motion.state, MotionWaiting);
    EXPECT_EQ(app->motion.deck, 1);
    click(buttonCentre(0));  // bar counts are locked while waiting
    EXPECT_EQ(app->motion.bars, 2);
    click(buttonCentre(3));  // ESPERA again: nothing held, back to idle
    EXPECT_EQ(app->motion.state, MotionIdle);
}

TEST_F(MotionControlsTest, AnotherBarCountDropsAHeldRecordingAndPlayRestartsIt) {
    app->motion.frames.assign(256, MotionFrame{});
    app->motion.state = MotionStopped;
    draw();
    click(buttonCentre(4));  // SONAR
    EXPECT_EQ(app->motion.state, MotionPlaying);
    app->motion.savedMacro = 0.3f;
    click(buttonCentre(4));  // PARAR: the macro goes back
    EXPECT_EQ(app->motion.state, MotionStopped);
    EXPECT_EQ(rack().macro.load(), 0.3f);
    click(buttonCentre(2));  // 4 bars
    EXPECT_EQ(app->motion.bars, 4);
    EXPECT_EQ(app->motion.state, MotionIdle);
    EXPECT_TRUE(app->motion.frames.empty());
}

} // namespace
} // namespace zol
