// The confirmation of a load onto a playing deck, through the App: a refused load leaves the
// deck and file pending, Escape drops them without loading, and "Cargar" forces the load so the
// modal does not come back for it.
#include <gtest/gtest.h>
#include "platform/background_writer.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <imgui_internal.h>

#include "app/app.h"
#include "app/text.h"
#include "tests/app/app_test_env.h"
#include "tests/fixtures/audio_fixtures.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/windows/about_box.h"

namespace {

using zol::test::ImGuiHarness;

// Puts an App in the state right after a refused load: deck 1 is marked as playing, confirmLoad is
// on and the load of a generated one-second sine has been asked for, so a test can start straight
// at the modal.
struct ConfirmRun {
    std::string dir = zol::test::makeTempDir("zol_confirm");
    zol::test::EnvGuard env{"ZOL_DATA_DIR"};
    ImGuiHarness h{16.0f, ImVec2(1280, 800)};
    zol::App app;
    std::wstring track;
    ConfirmRun() {
        env.set(dir);
        const std::string wav = dir + "/tema.wav";
        EXPECT_TRUE(zol::fixtures::writeWav(wav, zol::fixtures::makeSine(440.0, 1.0)));
        track = zol::utf8ToWide(wav);
        app.settings.confirmLoad = true;
        // No audio runs here; the flag alone makes the deck count as playing. It has to be set
        // before loadTrack, which then leaves the deck in pendingLoadDeck instead of loading.
        app.engine.status[1].playing.store(true);
        app.loadTrack(1, track, false);
    }
    // Queued settings writes are finished first, so none of them lands in the directory while it
    // is being removed. The error_code overload keeps the destructor from throwing.
    ~ConfirmRun() { zol::platform::flushBackgroundWrites();
        std::error_code removeError;
        std::filesystem::remove_all(dir, removeError); }
    void frame() {
        h.rawFrame([&] { app.confirmLoadOnPlayingDeck(); });
    }
    // Polls the loader for up to 200 × 25 ms = 5 s. The first result ends the wait, so a load that
    // failed or went to another deck gives false at once.
    bool loadArrives() {
        zol::LoadResult r;
        for (int i = 0; i < 200; ++i) {
            if (app.trackLoader.takeResult(r)) return r.deck == 1 && r.track != nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
};

TEST(MainLoadConfirmApp, EscapeDropsThePendingLoad) {
    ConfirmRun run;
    ASSERT_EQ(run.app.pendingLoadDeck, 1);
    // The first frame opens the modal and the second lets it settle before it gets a key.
    run.frame();
    run.frame();
    run.h.key(ImGuiKey_Escape, true);
    run.frame();
    run.h.key(ImGuiKey_Escape, false);
    run.frame();
    EXPECT_EQ(run.app.pendingLoadDeck, -1);
    // Checks that Escape dropped the request rather than starting it: nothing is being loaded for
    // deck 1.
    EXPECT_EQ(run.app.trackLoader.loading[1].load(), 0);
}

TEST(MainLoadConfirmApp, CargarForcesTheLoad) {
    ConfirmRun run;
    run.frame();
    run.frame();
    ImGuiWindow* win = ImGui::FindWindowByName(zol::ui::kLoadConfirmTitle);
    ASSERT_NE(win, nullptr);
    // The id is the label hashed with the window's own id as seed, so it matches only while the
    // button is submitted directly in the window, outside any PushID.
    const ImGuiID id = win->GetID("Cargar");
    bool clicked = false;
    // Sweeps the left half of the modal in steps of 8 by 4 pixels until Dear ImGui reports the
    // button as hovered, so the test needs no knowledge of the layout.
    for (float y = win->Pos.y; y < win->Pos.y + win->Size.y && !clicked; y += 4) {
        for (float x = win->Pos.x; x < win->Pos.x + win->Size.x / 2 && !clicked; x += 8) {
            run.h.mouseMove(ImVec2(x, y));
            run.frame();
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                run.h.mouseDown();
                run.frame();
                run.h.mouseUp();
                run.frame();
                clicked = true;
            }
        }
    }
    ASSERT_TRUE(clicked);
    EXPECT_EQ(run.app.pendingLoadDeck, -1);  // forced: not asked again
    EXPECT_TRUE(run.loadArrives());
    run.frame();
    EXPECT_EQ(run.app.pendingLoadDeck, -1);
}

}  // namespace
