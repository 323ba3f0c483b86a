// The headless App of the deck tests with a real Dear ImGui context (u = 1) for the instrument
// and pad panels: one panel drawn per frame into a fixed rectangle, clicks, and the pad commands
// read back from the engine's ring. Test thread only.
#pragma once

#include "audio/command_ring.h"
#include "decks/sampler_pads.h"
#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/ui_item_locator.h"
#include "tests/fixtures/ui_test_harness.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zol::paneltest {

class PanelAppTest : public decktest::DeckAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    ImVec2 min{10.0f, 10.0f};
    ImVec2 max{900.0f, 250.0f};
    std::function<void(const ImVec2&, const ImVec2&)> panel;

    void SetUp() override {
        DeckAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1400.0f, 900.0f));
    }
    void TearDown() override {
        h.reset();
        DeckAppTest::TearDown();
    }

    InstrumentSection& s() { return app->instruments(); }

    void draw() {
        app->now += 1.0 / 60.0;
        h->frame([&] { panel(min, max); });
    }
    void click(ImVec2 p, int button = 0) {
        h->mouseMove(p);
        draw();
        h->mouseDown(button);
        draw();
        h->mouseUp(button);
        draw();
    }
    // Clicks the item `label` of the popup opened last (under the given int scopes).
    bool clickInPopup(const char* label, std::initializer_list<int> scopes = {}) {
        draw();  // a popup takes its size in the frames after it opens
        draw();
        ImGuiWindow* w = test::topPopup();
        if (w == nullptr) return false;
        const auto at = test::locateItem(*h, [&] { draw(); }, test::itemId(w, label, scopes), w->Pos,
                                         ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
        if (!at) return false;
        click(*at);
        return true;
    }
    // Rests the pointer on the item `label` of the popup opened last (a submenu opens so).
    bool hoverInPopup(const char* label) {
        draw();
        draw();
        ImGuiWindow* w = test::topPopup();
        if (w == nullptr) return false;
        const auto at = test::locateItem(*h, [&] { draw(); }, test::itemId(w, label), w->Pos,
                                         ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
        if (!at) return false;
        for (int i = 0; i < 30; ++i) draw();
        return true;
    }
    // A click far from every panel: closes the open popups.
    void clickAway() { click(ImVec2(1380.0f, 880.0f)); }
    bool anyPopupOpen() const { return !h->context()->OpenPopupStack.empty(); }

    // (operation, pad) of every pad command posted since the last call.
    std::vector<std::pair<int, int>> padEvents() {
        std::vector<std::pair<int, int>> out;
        AudioCommand c;
        while (app->engine.commands.take(c))
            if (c.code == CmdPad && int(c.value) != PadOpInstall) out.emplace_back(int(c.value), c.arg);
        return out;
    }
};

} // namespace zol::paneltest
