// The audio set-up window of a real App on a real Dear ImGui context: clicking its cards changes
// the stored audio settings as the cards promise and writes "ajustes.json" at once, and the
// "APLICAR" card reports success only when a device really opened (the silent simulated
// output gets no success text).
#include <gtest/gtest.h>
#include "platform/background_writer.h"

#include <cstring>
#include <filesystem>
#include <string>

#include <imgui_internal.h>

#include "app/app.h"
#include "tests/app/app_test_env.h"
#include "tests/fixtures/ui_test_harness.h"

namespace {

using zol::test::ImGuiHarness;

constexpr const char* kAppliedPrefix = "Configuración de audio aplicada y guardada";

struct AudioWindowRun {
    std::string dir = zol::test::makeTempDir("zol_audioset");
    zol::test::EnvGuard env{"ZOL_DATA_DIR"};
    ImGuiHarness h{16.0f, ImVec2(1280, 800)};
    zol::App app;
    ImVec2 origin{};  // content origin of the window's main region
    float width = 0, height = 0;

    explicit AudioWindowRun(bool realDevice) {
        env.set(dir);
        std::string error;
        EXPECT_TRUE(app.audioOut.initContext(error, !realDevice, realDevice)) << error;
        app.appliedAudio = app.settings.audio;
        app.openAudio();
        app.beginAudioSetup();
        frame();
        frame();
    }
    ~AudioWindowRun() {
        app.audioOut.close();
        zol::platform::flushBackgroundWrites();
        std::error_code removeError;
        std::filesystem::remove_all(dir, removeError);
    }
    void frame() {
        h.rawFrame([&] {
            if (app.showAudioSetup) app.drawAudioSetup();
        });
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::strstr(w->Name, "/vdj_audio_main") && !std::strstr(w->Name, "vdj_cue_panel")) {
                origin = w->DC.CursorStartPos;
                width = w->Size.x;
                height = w->Size.y;
            }
        }
    }
    void click(ImVec2 p) {
        h.mouseMove(p);
        frame();
        h.mouseDown();
        frame();
        h.mouseUp();
        frame();
    }
    // Cards of the first two groups (unit 1): column 0 "SALIDAS", columns 1-2 "HARDWARE".
    ImVec2 card(int column, int row) const {
        const float hwW = std::max(width - 2 * 196 - 20, 320.0f);
        const float cw = (hwW - 30) / 2;
        const float top = origin.y + 22 + 10 + 52 * row + 22;
        if (column == 0) return ImVec2(origin.x + 10 + 88, top);
        const float g2 = origin.x + 196 + 10;
        return ImVec2(g2 + 10 + (column - 1) * (cw + 10) + cw / 2, top);
    }
    ImVec2 bigApply() const {
        const float rowY = origin.y + 22 + 170 + 18 + 24 + (app.appliedAudio.audioOutMode != 0 ? 32 : 0);
        const float cueY = rowY + 26 + 8;
        const float by = std::max(origin.y + height - 46, cueY + 128 + 8);
        return ImVec2(origin.x + width / 2, by + 19);
    }
    std::string savedSettings() const {
        zol::platform::flushBackgroundWrites();
        return zol::test::readFile(dir + "/ajustes.json");
    }
};

TEST(MainAudioSetupWindow, CardsChangeAndSaveTheSettings) {
    AudioWindowRun run(false);
    ASSERT_GT(run.width, 500.0f);
    ASSERT_TRUE(run.app.showAudioSetup);
    EXPECT_EQ(run.app.settings.audio.audioOutMode, 1);

    run.click(run.card(0, 0));  // "SOLO ALTAVOCES"
    EXPECT_EQ(run.app.settings.audio.audioOutMode, 0);
    EXPECT_EQ(run.app.settings.audio.hpRouting, 0);
    EXPECT_NE(run.savedSettings().find("\"audioOutMode\": 0"), std::string::npos);

    run.click(run.card(1, 1));  // "DIVISOR EN "Y" DE ESTEREO A MONOAURAL"
    EXPECT_EQ(run.app.settings.audio.audioOutMode, 1);
    EXPECT_EQ(run.app.settings.audio.audioHwMode, 2);
    EXPECT_EQ(run.app.settings.audio.hpRouting, 3);
    EXPECT_EQ(run.app.settings.audio.audioSpkChan, 4);
    EXPECT_EQ(run.app.settings.audio.audioHpChan, 5);
    const std::string saved = run.savedSettings();
    EXPECT_NE(saved.find("\"audioSpkChan\": 4"), std::string::npos);
    EXPECT_NE(saved.find("\"audioHpChan\": 5"), std::string::npos);

    run.app.engine.headphoneMix.store(0.8f);
    run.click(run.card(0, 1));  // "ALTAVOCES + AUDIFONOS" lowers a master-heavy mix to cue only
    EXPECT_EQ(run.app.settings.audio.audioSpkChan, 0);
    EXPECT_EQ(run.app.settings.audio.audioHpChan, 1);
    EXPECT_EQ(run.app.engine.headphoneMix.load(), 0.0f);
    EXPECT_EQ(run.app.settings.hpMix, 0.0f);
}

TEST(MainAudioSetupWindow, ApplyReportsSuccessOnlyForARealDevice) {
    {
        AudioWindowRun silent(false);
        ASSERT_TRUE(silent.app.audioOut.simulated || !silent.app.audioOut.outputOpen);
        silent.app.status = {};
        silent.click(silent.bigApply());
        EXPECT_EQ(silent.app.status.text.find(kAppliedPrefix), std::string::npos) << silent.app.status.text;
        EXPECT_TRUE(silent.app.status.warning) << silent.app.status.text;
    }
    {
        AudioWindowRun real(true);  // a real device on the audio library's null back-end
        ASSERT_TRUE(real.app.audioOut.outputOpen);
        ASSERT_FALSE(real.app.audioOut.simulated);
        real.app.status = {};
        real.click(real.bigApply());
        EXPECT_EQ(real.app.status.text.rfind(kAppliedPrefix, 0), 0u) << real.app.status.text;
        EXPECT_NE(real.app.status.text.find("Altavoces (chan 1 & 2) + Audífonos (chan 3 & 4)."), std::string::npos);
    }
}

}  // namespace
