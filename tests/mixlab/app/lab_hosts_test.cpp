// The lab's two hosts inside App::drawMainWindow: the docked page while the main view is 3, the
// floating window otherwise, and its close button, which only hides it.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "mixlab/lab_state.h"
#include "platform/background_writer.h"
#include "tests/app/app_test_env.h"
#include "tests/fixtures/ui_test_harness.h"

namespace zol {
namespace {

constexpr const char* kLabWindow = "BRUMOKEY STUDIO / MIX LAB · Preparador Armónico y Banco A→B";

struct LabHostRun {
    std::string dir = test::makeTempDir("zol_labhost");
    test::EnvGuard env{"ZOL_DATA_DIR"};
    test::ImGuiHarness h{16.0f, ImVec2(1440, 900)};
    App app;
    LabHostRun() {
        env.set(dir);
        mixLab = initMixLabState();
    }
    ~LabHostRun() {
        platform::flushBackgroundWrites();
        app.library.waitForBackgroundSave();
        mixLab = initMixLabState();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void frame() { h.rawFrame([&] { app.drawMainWindow(); }); }
    static ImGuiWindow* shown(const std::string& part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find(part) != std::string::npos && w->Active) return w;  // drawn in the last frame
        return nullptr;
    }
};

TEST(LabHosts, DockedOnPageThreeFloatingOtherwise) {
    LabHostRun run;
    run.frame();
    EXPECT_EQ(LabHostRun::shown("brumokey_docked"), nullptr);
    EXPECT_EQ(LabHostRun::shown(kLabWindow), nullptr);
    EXPECT_TRUE(mixLab.ideasLoaded == false);  // the lab has not drawn yet

    run.app.mainView = 3;
    run.frame();
    run.frame();
    EXPECT_NE(LabHostRun::shown("brumokey_docked"), nullptr);
    EXPECT_TRUE(mixLab.ideasLoaded);
    // The floating flag does nothing while the lab is docked.
    run.app.showMixLabWindow = true;
    run.frame();
    run.frame();
    EXPECT_EQ(LabHostRun::shown(kLabWindow), nullptr);

    run.app.mainView = 0;
    run.frame();
    run.frame();
    ImGuiWindow* w = LabHostRun::shown(kLabWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(LabHostRun::shown("brumokey_docked"), nullptr);
    EXPECT_NEAR(w->Size.x, 1120, 1);
    EXPECT_NEAR(w->Size.y, 680, 1);
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 720, 1);  // centred on the viewport

    // Its close button only hides it; the lab keeps its state.
    mixLab.tab = 2;
    const ImRect close = w->TitleBarRect();
    run.h.mouseMove(ImVec2(close.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2,
                           close.GetCenter().y));
    run.frame();
    run.h.mouseDown();
    run.frame();
    run.h.mouseUp();
    run.frame();
    EXPECT_FALSE(run.app.showMixLabWindow);
    EXPECT_EQ(mixLab.tab, 2);
    run.frame();
    EXPECT_EQ(LabHostRun::shown(kLabWindow), nullptr);
}

} // namespace
} // namespace zol
