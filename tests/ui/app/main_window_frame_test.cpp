// App::drawMainWindow on a real Dear ImGui context: the first frame does not fade while a page
// change does, and the splitter handles placed by the layout act on the stored sizes (a double
// click on the waveform handle stores 0, the automatic size).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "platform/background_writer.h"
#include "tests/app/app_test_env.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/windows/main_layout.h"

namespace {

using zol::test::ImGuiHarness;

struct WindowRun {
    std::string dir = zol::test::makeTempDir("zol_mainwin");
    zol::test::EnvGuard env{"ZOL_DATA_DIR"};
    ImGuiHarness h{16.0f, ImVec2(1440, 900)};
    zol::App app;
    WindowRun() { env.set(dir); }
    ~WindowRun() { zol::platform::flushBackgroundWrites();
        std::error_code removeError;
        std::filesystem::remove_all(dir, removeError); }
    void frame() {
        h.rawFrame([&] { app.drawMainWindow(); });
    }
};

TEST(MainWindowFrame, OnlyAPageChangeFades) {
    WindowRun run;
    run.frame();
    EXPECT_EQ(run.app.lastMainView, 0);
    EXPECT_EQ(run.app.viewSwitchTime, -10.0);  // the very first frame does not fade
    run.app.mainView = 2;
    run.frame();
    EXPECT_EQ(run.app.lastMainView, 2);
    EXPECT_EQ(run.app.viewSwitchTime, run.app.now);
    const double switched = run.app.viewSwitchTime;
    run.frame();
    EXPECT_EQ(run.app.viewSwitchTime, switched);
}

TEST(MainWindowFrame, DoubleClickOnTheWaveformHandleStoresAutomatic) {
    WindowRun run;
    run.app.settings.waveRowH = 80;
    run.frame();
    zol::ui::LayoutInput in;
    in.w = 1440;
    in.h = 900;
    in.waveRowH = 80;
    const zol::ui::MainLayout L = zol::ui::computeMainLayout(in);
    const zol::ui::SplitterSpec* waves = L.splitter("##wavesplit");
    ASSERT_NE(waves, nullptr);
    run.h.mouseMove(ImVec2(300, waves->centreY));
    run.frame();
    for (int i = 0; i < 2; ++i) {
        run.h.mouseDown();
        run.frame();
        run.h.mouseUp();
        run.frame();
    }
    EXPECT_EQ(run.app.settings.waveRowH, 0.0f);
    zol::platform::flushBackgroundWrites();
    EXPECT_TRUE(std::filesystem::exists(run.dir + "/ajustes.json"));  // the release saved it
}

}  // namespace
