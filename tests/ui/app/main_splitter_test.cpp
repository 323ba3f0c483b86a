// The main window's splitter handles on a real Dear ImGui context: a drag writes the stored size
// within its range, the App saves "ajustes.json" only when the handle is released, a double
// click stores 0, and the deck handle folds and unfolds the decks.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "platform/background_writer.h"
#include "tests/app/app_test_env.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/layout_splitter.h"

namespace {

using zol::test::ImGuiHarness;

constexpr float kCentre = 400.0f;  // handle centre; the item spans 400 - 4 - 3 .. + 14
const zol::ui::SplitterFrame kFrame{0.0f, 1280.0f, 1.0f};

// Stands in for the layout code around one handle: each frame() draws the splitter once with the
// size it has now and keeps the outcome. The stored size and the harness are references, so the
// test reads the value that the widget wrote.
struct Drag {
    ImGuiHarness& h;
    float& stored;
    float currentPx;
    float minU, maxU;
    bool* collapse;
    zol::ui::SplitterOutcome last;
    void frame() {
        h.frame([&] {
            last = zol::ui::layoutSplitter("##split", kFrame, kCentre, stored, currentPx, minU, maxU, collapse);
            // A stored 0 means the automatic size, so currentPx then keeps its old value instead
            // of shrinking to nothing.
            if (last.changed && stored > 0) currentPx = stored;  // the next frame's layout follows
        });
    }
};

TEST(MainSplitter, DragWritesTheSizeWithinItsRange) {
    ImGuiHarness h;
    float stored = 0;
    // The stored size starts at 0 (automatic), so a drag has to start from the size on screen: 100
    // + 30 = 130. The null pointer makes this a handle that cannot fold.
    Drag d{h, stored, 100.0f, 40, 200, nullptr, {}};
    h.mouseMove(ImVec2(640, kCentre));
    d.frame();
    h.mouseDown();
    d.frame();
    h.mouseMove(ImVec2(640, kCentre + 30));
    d.frame();
    EXPECT_FLOAT_EQ(stored, 130.0f);
    EXPECT_FALSE(d.last.released);
    // The pull counts from the press point: 100 + 400 = 500, which is cut to 200.
    h.mouseMove(ImVec2(640, kCentre + 400));
    d.frame();
    EXPECT_FLOAT_EQ(stored, 200.0f);  // the range's top
    h.mouseUp();
    d.frame();
    EXPECT_TRUE(d.last.released);
}

TEST(MainSplitter, DoubleClickStoresAutomaticAndUnfolds) {
    ImGuiHarness h;
    float stored = 250;
    bool folded = true;
    // The folded strip is 78 high, below the minimum of 186, as the deck handle finds it when the
    // decks are folded.
    Drag d{h, stored, 78.0f, 186, 560, &folded, {}};
    h.mouseMove(ImVec2(300, kCentre));
    d.frame();
    // Dear ImGui takes the second press as a double click only if it comes soon after the first
    // and close to it, so the mouse does not move between the two.
    for (int i = 0; i < 2; ++i) {
        h.mouseDown();
        d.frame();
        h.mouseUp();
        d.frame();
    }
    EXPECT_EQ(stored, 0.0f);
    EXPECT_FALSE(folded);
}

TEST(MainSplitter, DeckHandleFoldsBelowItsMinimumAndUnfoldsOnlyAfterSixtyUnits) {
    ImGuiHarness h;
    float stored = 0;
    bool folded = false;
    Drag d{h, stored, 200.0f, 186, 560, &folded, {}};
    h.mouseMove(ImVec2(640, kCentre));
    d.frame();
    h.mouseDown();
    d.frame();
    // Folding needs more than passing the minimum: the wanted height must fall 40 below it, here
    // under 146.
    h.mouseMove(ImVec2(640, kCentre - 100));  // 200 - 100 = 100 < 186 - 40
    d.frame();
    EXPECT_TRUE(folded);
    h.mouseUp();
    d.frame();

    // Folded: the strip is 78 high; a pull of 50 does nothing, one past 60 unfolds at 200.
    d.currentPx = 78;
    // The pull is measured from where the button goes down, so the mouse returns to the handle
    // before the new press.
    h.mouseMove(ImVec2(640, kCentre));
    d.frame();
    h.mouseDown();
    d.frame();
    h.mouseMove(ImVec2(640, kCentre + 50));
    d.frame();
    EXPECT_TRUE(folded);
    // The pull of 65 passes the threshold of 60. The decks come back at 200, not at 78 + 65 = 143,
    // which would lie under the minimum of 186.
    h.mouseMove(ImVec2(640, kCentre + 65));
    d.frame();
    EXPECT_FALSE(folded);
    EXPECT_EQ(stored, 200.0f);
    h.mouseUp();
    d.frame();
}

TEST(MainSplitter, TheAppSavesTheSettingsOnlyWhenTheHandleIsReleased) {
    const std::string dir = zol::test::makeTempDir("zol_split");
    zol::test::EnvGuard env("ZOL_DATA_DIR");
    env.set(dir);
    const std::filesystem::path file = std::filesystem::path(dir) / "ajustes.json";
    {
        // The App lives in an inner block so that it is gone before the last flush; anything it
        // queues up to its end is written before the directory is removed.
        zol::App app;
        ImGuiHarness h;
        auto frame = [&] {
            // The size on screen stays at 220 in each frame, so the pull of 40 has to give 260 in
            // settings.rackH.
            h.frame([&] { app.layoutSplitter("##racksplit", kCentre, app.settings.rackH, 220.0f, 200, 420, nullptr); });
        };
        h.mouseMove(ImVec2(640, kCentre));
        frame();
        h.mouseDown();
        frame();
        h.mouseMove(ImVec2(640, kCentre + 40));
        frame();
        EXPECT_FLOAT_EQ(app.settings.rackH, 260.0f);
        // Without this flush a write still waiting in the queue would go unseen, and the check for
        // a missing file would pass for the wrong reason.
        zol::platform::flushBackgroundWrites();
        EXPECT_FALSE(std::filesystem::exists(file)) << "written while still dragging";
        h.mouseUp();
        frame();
        // Saving is asynchronous, so the file is sure to be there only after the flush.
        zol::platform::flushBackgroundWrites();
        ASSERT_TRUE(std::filesystem::exists(file));
        const std::string text = zol::test::readFile(file.string());
        EXPECT_NE(text.find("\"rackH\": 260"), std::string::npos);
    }
    zol::platform::flushBackgroundWrites();
        std::error_code removeError;
        std::filesystem::remove_all(dir, removeError);
}

}  // namespace

namespace {

TEST(MainTopBar, ClickingAPageTabSwitchesThePage) {
    const std::string dir = zol::test::makeTempDir("zol_tabs");
    zol::test::EnvGuard env("ZOL_DATA_DIR");
    env.set(dir);
    {
        zol::App app;
        ImGuiHarness h(16.0f, ImVec2(1440, 900));
        auto frame = [&] { h.frame([&] { app.drawTopBar(52.0f); }); };
        frame();
        int seen = -1;
        // Clicks every 10 pixels along the middle of the 52-high bar, so the test does not depend
        // on the exact place or width of the tabs. It ends as soon as page 3 opens.
        for (float x = 240; x < 700 && seen != 3; x += 10) {
            h.mouseMove(ImVec2(x, 26));
            frame();
            h.mouseDown();
            frame();
            h.mouseUp();
            frame();
            // Page 0 is the starting page, so only another value shows that a tab was hit. Page 2
            // is put back to 0, or later clicks on empty space would look like hits.
            if (app.mainView != 0) seen = app.mainView;
            if (seen == 2) app.mainView = 0;  // passed "BIBLIOTECA"; keep walking right
        }
        EXPECT_EQ(seen, 3);
        // The tab must show its page inside the main window and not open the separate one as well.
        EXPECT_FALSE(app.showMixLabWindow);
    }
    zol::platform::flushBackgroundWrites();
        std::error_code removeError;
        std::filesystem::remove_all(dir, removeError);
}

}  // namespace

namespace {

TEST(MainTopBar, TheRecordButtonStartsAndStopsARecording) {
    const std::string dir = zol::test::makeTempDir("zol_recbtn");
    zol::test::EnvGuard env("ZOL_DATA_DIR");
    env.set(dir);
    {
        zol::App app;
        std::string error;
        ASSERT_TRUE(app.audioOut.initContext(error, false, true)) << error;  // a device on the null back-end
        app.appliedAudio = app.settings.audio;
        app.openAudio();
        // Recordings go below the temporary directory, so the final remove_all deletes them too.
        app.settings.recFolder = dir + "/grabaciones";
        ImGuiHarness h(16.0f, ImVec2(1440, 900));
        auto frame = [&] { h.frame([&] { app.drawTopBar(52.0f); }); };
        auto click = [&](float x) {
            h.mouseMove(ImVec2(x, 26));
            frame();
            h.mouseDown();
            frame();
            h.mouseUp();
            frame();
        };
        frame();
        float at = -1;
        // Clicks leftwards in steps of 8 pixels until the recorder runs, and keeps that x. The
        // same spot must then stop the recording, since one button does both.
        for (float x = 1380; x > 1200 && at < 0; x -= 8) {  // right to left from the settings button
            click(x);
            if (app.recorder.running()) at = x;
        }
        ASSERT_GT(at, 0) << app.status.text;
        click(at);
        EXPECT_FALSE(app.recorder.running());
        // The output is closed while the App still exists, before its block ends.
        app.audioOut.close();
    }
    zol::platform::flushBackgroundWrites();
        std::error_code removeError;
        std::filesystem::remove_all(dir, removeError);
}

}  // namespace
