// A real App with the offline engine (as the deck-control tests use it) drawn by its real main
// window on a real Dear ImGui context at 1920 × 1080. The commands the views post are taken out
// of the ring after every frame and kept, so a test sees exactly what was sent; loads are
// installed beforehand through the engine as the deck tests do. Test thread only.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/decks/deck_layout.h"
#include "ui/windows/main_layout.h"

namespace zol::decktest {

class DeckViewTest : public DeckAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    std::vector<AudioCommand> sent;

    void SetUp() override {
        DeckAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1920, 1080));
    }
    void TearDown() override {
        h.reset();
        DeckAppTest::TearDown();
    }

    // One drawn frame, then the audio thread's turn: the posted commands are recorded.
    void uiFrame() {
        h->rawFrame([&] { app->drawMainWindow(); });
        AudioCommand c;
        while (app->engine.commands.take(c)) sent.push_back(c);
    }
    void uiFrames(int n) {
        for (int i = 0; i < n; ++i) uiFrame();
    }
    int count(int code, int deck = 0) const {
        int n = 0;
        for (const AudioCommand& c : sent)
            if (c.code == code && c.deck == deck) ++n;
        return n;
    }

    void press(ImVec2 p, int button = 0) {
        h->mouseMove(p);
        uiFrame();
        h->mouseDown(button);
        uiFrame();
    }
    void release(int button = 0) {
        h->mouseUp(button);
        uiFrame();
    }
    void click(ImVec2 p, int button = 0) {
        press(p, button);
        release(button);
        uiFrame();
    }
    void shiftClick(ImVec2 p) {
        h->shift(true);
        uiFrame();
        click(p);
        h->shift(false);
        uiFrame();
    }

    float u() const { return 1.0f; }
    ui::MainLayout mainLayout() const {
        ui::LayoutInput in;
        in.w = 1920;
        in.h = 1080;
        in.u = 1.0f;
        const Settings& s = app->settings;
        in.mainView = app->mainView;
        in.showWaves = s.showWaves;
        in.waveRowH = s.waveRowH;
        in.decksCollapsed = s.decksCollapsed;
        in.deckHeight = s.deckHeight;
        in.rackOpen = s.rackOpen;
        in.rackH = s.rackH;
        return ui::computeMainLayout(in);
    }
    ui::DeckLayout deckLayout(int deck) const {
        const ui::MainLayout L = mainLayout();
        const ui::LayoutRect& r = deck == 0 ? L.deckA : L.deckB;
        return ui::deckLayout(deck, r.x0, r.y0, r.x1, r.y1, 1.0f);
    }
    ui::PitchColumnLayout pitchLayout(int deck) const {
        return ui::pitchColumnLayout(deckLayout(deck), 1.0f, ImGui::GetStyle().ItemSpacing.y);
    }
    ui::MixerLayout mixer() const {
        const ui::MainLayout L = mainLayout();
        return ui::mixerLayout(L.mixer.x0, L.mixer.y0, L.mixer.x1, L.mixer.y1, 1.0f, true);
    }

    ImVec2 cueButton(int deck) const {
        const ui::DeckLayout L = deckLayout(deck);
        return ImVec2(L.cueX + L.cueW / 2, L.rowY + L.rowH / 2);
    }
    ImVec2 pad(int deck, int i) const {
        const ui::DeckLayout L = deckLayout(deck);
        return ImVec2(L.padX[size_t(i)] + L.padW / 2, L.rowY + L.rowH / 2);
    }
    ImVec2 rangeButton(int deck) const {
        const ui::PitchColumnLayout P = pitchLayout(deck);
        return ImVec2(P.x + 16, P.rangeY + 11);
    }

    // The window that holds an id-less widget: the child region whose name contains `part`.
    static ImGuiWindow* windowNamed(const char* part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find(part) != std::string::npos) return w;
        return nullptr;
    }
    // Moves the pointer along a horizontal line until the item `id` of `window` is hovered; the
    // point found, or (-1, -1).
    ImVec2 findOnLine(const char* windowPart, const char* id, float y, float x0, float x1, float step = 3) {
        for (float x = x0; x <= x1; x += step) {
            h->mouseMove(ImVec2(x, y));
            uiFrame();
            ImGuiWindow* w = windowNamed(windowPart);
            if (w && ImGui::GetCurrentContext()->HoveredId == w->GetID(id)) return ImVec2(x, y);
        }
        return ImVec2(-1, -1);
    }
    ImVec2 findInColumn(ImGuiWindow* w, const char* id, float x, float y0, float y1, float step = 2) {
        for (float y = y0; y <= y1; y += step) {
            h->mouseMove(ImVec2(x, y));
            uiFrame();
            if (ImGui::GetCurrentContext()->HoveredId == w->GetID(id)) return ImVec2(x, y);
        }
        return ImVec2(-1, -1);
    }
};

}  // namespace zol::decktest
