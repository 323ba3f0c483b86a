// The MIDI learn menu of a rack control on a real Dear ImGui context: right click, learn, the
// confirmation at the next frame, removal, and a cancelled learn that reports nothing.
#include "platform/midi_fake.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/rack/rack_test_app.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace zol {
namespace {

using racktest::RackAppTest;

class MidiLearnMenuTest : public RackAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    ImVec2 knob{};

    void SetUp() override {
        RackAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>();
    }
    void TearDown() override {
        h.reset();
        RackAppTest::TearDown();
    }
    void draw() {
        h->frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            ImGui::Button("MACRO", ImVec2(60, 60));
            knob = ImVec2(130, 130);
            app->drawMidiLearnMenu("midimacro", {52});
        });
        app->now += 1.0 / 60.0;
        app->updateRack();
    }
    void click(ImVec2 p, int button = 0) {
        h->mouseMove(p);
        draw();
        h->mouseDown(button);
        draw();
        h->mouseUp(button);
        draw();
    }
    static ImGuiWindow* popup() {
        ImGuiContext& c = *ImGui::GetCurrentContext();
        return c.OpenPopupStack.empty() ? nullptr : c.OpenPopupStack.back().Window;
    }
    // Sweeps the pointer down the open popup until the item of action 52 named `label` is hovered.
    bool itemAt(const char* label, ImVec2* where) {
        ImGuiWindow* w = popup();
        if (!w) return false;
        const ImGuiID id = ImHashStr(label, 0, w->GetID(52));
        for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y - 1; y += 3) {
            h->mouseMove(ImVec2(w->Pos.x + 20, y));
            draw();
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                *where = ImVec2(w->Pos.x + 20, y);
                return true;
            }
        }
        return false;
    }
    void sendControl(uint8_t controller, uint8_t value) {
        ASSERT_TRUE(app->midi.backend.fake->receive(0, {0xB0, controller, value}));
        (void)app->midi.takeCommands();
    }
};

TEST_F(MidiLearnMenuTest, LearnFromTheMenuIsConfirmedAtTheNextFrame) {
    draw();
    click(knob, 1);
    ASSERT_NE(popup(), nullptr);
    ImVec2 learn;
    ASSERT_TRUE(itemAt("Aprender: Rack: macro", &learn));
    click(learn);
    EXPECT_EQ(app->midi.learnAction, 52);
    EXPECT_EQ(app->learnToastAction, 52);
    EXPECT_EQ(app->status.text, "Mueve o pulsa el control del mando para «Rack: macro»…");

    sendControl(21, 64);
    draw();
    EXPECT_EQ(app->status.text, "Asignado: Rack: macro → CC 21, canal 1");
    EXPECT_EQ(app->learnToastAction, -1);
    ASSERT_TRUE(app->midi.findBinding(52, 0).has_value());

    // The menu now shows the binding and removes it.
    click(knob, 1);
    ASSERT_NE(popup(), nullptr);
    ImVec2 remove;
    ASSERT_TRUE(itemAt("   Quitar la asignación", &remove));
    click(remove);
    EXPECT_FALSE(app->midi.findBinding(52, 0).has_value());
    std::string saved;
    ASSERT_TRUE(platform::readWholeFile(dataDir.wfile("midi.json"), saved));
    EXPECT_EQ(nlohmann::json::parse(saved)["bindings"].size(), 0u);
}

TEST_F(MidiLearnMenuTest, ACancelledLearnSaysNothing) {
    // Bound before: a cancelled learn must not report the old binding as new.
    MidiBinding b;
    b.action = 52;
    b.type = kMidiTypeControl;
    b.data1 = 7;
    app->midi.addBinding(b);
    draw();
    click(knob, 1);
    ImVec2 learn;
    ASSERT_TRUE(itemAt("Aprender: Rack: macro", &learn));
    click(learn);
    ASSERT_EQ(app->midi.learnAction, 52);
    app->status.text = "esperando";
    app->midi.learnAction = -1;  // the learn is cancelled
    draw();
    EXPECT_EQ(app->status.text, "esperando");
    EXPECT_EQ(app->learnToastAction, -1);
}

} // namespace
} // namespace zol
