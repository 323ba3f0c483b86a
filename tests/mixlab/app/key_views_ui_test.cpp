// The assistant, the wheel and the key panel drawn on a real Dear ImGui context with the mouse
// injected, over a real App whose decks hold acknowledged tracks.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "analysis/key_notation.h"
#include "mixlab/camelot_geometry.h"
#include "mixlab/key_relations.h"
#include "tests/decks/deck_test_app.h"
#include "tests/fixtures/ui_test_harness.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"

namespace zol {
namespace {

using decktest::DeckAppTest;

// Draws the mix assistant, the key wheel and the key panel, moves an injected mouse over them and
// checks what the app then holds. A test puts its drawing calls into body; draw runs them for one
// frame, and the helpers read the outcome from ImGui's context: the hovered item, active tooltips,
// open popups and the window's vertices. Input takes effect through a drawn frame, so a mouse move
// or button change is followed by a draw before the result is checked. KeyPanelTest adds a library
// track and repeats the panel's layout sums to know where to click.
constexpr int32_t C = 0, Am = 21, Em = 16;

class KeyViewsUiTest : public DeckAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    // What draw() submits each frame. The tests' lambdas capture locals by reference, so it may
    // only be drawn while those locals are alive.
    std::function<void()> body;

    void SetUp() override {
        DeckAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1280, 800));
        ui::applyTheme(0);
        app->settings.keyNotation = 1;
    }
    void TearDown() override {
        // The ImGui context goes before the base fixture is torn down, the reverse of the order in
        // SetUp.
        h.reset();
        DeckAppTest::TearDown();
    }
    void draw() { h->frame(body); }
    // The harness window that body is drawn into. It is null until a first frame has been drawn,
    // so the tests draw once before they use it.
    static ImGuiWindow* window() { return ImGui::FindWindowByName("Prueba"); }
    // ImGui clears this at the start of a frame and fills it as items are submitted, so after
    // draw() it names the item under the pointer in that frame, or 0.
    static ImGuiID hoveredId() { return ImGui::GetCurrentContext()->HoveredId; }
    static bool tooltipShown() {
        // ImGui keeps tooltip windows in its list after they vanish; Active tells the ones
        // submitted in the last frame.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return true;
        return false;
    }
    // A colour among the vertices the window drew in the last frame.
    static bool drewColor(ImU32 c) {
        // This is the window's own list: popups and tooltips have theirs. The match is on the
        // whole packed colour, alpha included, so the same hue as fill (0x22) and as outline
        // (0x96) are told apart.
        ImDrawList* dl = window()->DrawList;
        for (const ImDrawVert& v : dl->VtxBuffer)
            if (v.col == c) return true;
        return false;
    }
    void addToLibrary(const std::wstring& path, int32_t key) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        t.title = "Tema";
        t.key = key;
        // A negative key stands for no key, so such a track is not marked as analysed.
        t.keyAnalyzed = key >= 0;
        // The menu tests rely on this 1: it must still be there when nothing was set by hand, and
        // turns to 5 when it was.
        t.keySource = 1;
        t.refreshSearchText();
        app->library.upsertTrack(std::move(t));
    }
};

// ---- Assistant

TEST_F(KeyViewsUiTest, AssistantShowsTempoAndKeyAndTheirTooltips) {
    loaded(0, 128.0, L"/nonexistent/a.wav", Am);
    // 9A is one step round the wheel from A minor's 8A, which gives the good colour; 128 against
    // 125 BPM is about 2.4 % apart, which gives the caution colour.
    loaded(1, 125.0, L"/nonexistent/b.wav", keyFromCamelot(9, false));
    app->setDeckPitch(0, 0.0f);
    app->setDeckPitch(1, 0.0f);
    body = [&] { app->drawMixAssistant(100, 100, 300); };
    draw();
    const ui::Palette& p = ui::palette;
    EXPECT_TRUE(drewColor(ui::withAlpha(p.caution, 0x22)));  // tempo fill
    EXPECT_TRUE(drewColor(ui::withAlpha(p.caution, 0x96)));  // tempo outline
    EXPECT_TRUE(drewColor(ui::withAlpha(p.good, 0x22)));     // key: +1, good
    // Hovering each pill gives its tooltip.
    h->mouseMove(ImVec2(150, 109));
    h->frames(40, body);  // past the tooltip delay
    // Hashing the label with the window's ID seed gives the same ID the item got while drawing, so
    // this also proves which pill lies under the pointer.
    EXPECT_EQ(hoveredId(), window()->GetID("##asisbpm"));
    EXPECT_TRUE(tooltipShown());
    h->mouseMove(ImVec2(350, 109));
    h->frames(40, body);
    EXPECT_EQ(hoveredId(), window()->GetID("##asiskey"));
    EXPECT_TRUE(tooltipShown());
}

TEST_F(KeyViewsUiTest, AssistantWithAnEmptyDeckIsDim) {
    loaded(0, 128.0, L"/nonexistent/a.wav", Am);
    body = [&] { app->drawMixAssistant(100, 100, 300); };
    draw();
    const ui::Palette& p = ui::palette;
    EXPECT_TRUE(drewColor(ui::withAlpha(p.textDim, 0x22)));
    // The loaded deck has both a tempo and a key, so a coloured pill here would mean it was
    // compared with nothing.
    EXPECT_FALSE(drewColor(ui::withAlpha(p.caution, 0x22)));
    EXPECT_FALSE(drewColor(ui::withAlpha(p.good, 0x22)));
}

TEST_F(KeyViewsUiTest, AssistantKeyFollowsThePitch) {
    loaded(0, 128.0, L"/nonexistent/a.wav", Am);
    loaded(1, 128.0, L"/nonexistent/b.wav", Am);
    app->setDeckPitch(0, 0.0f);
    app->setDeckPitch(1, 0.0f);
    body = [&] { app->drawMixAssistant(100, 100, 300); };
    draw();
    EXPECT_TRUE(drewColor(ui::withAlpha(ui::palette.good, 0x22)));
    // Same tempo and same key at first, so the caution outline checked below can only come from
    // the pitch change.
    EXPECT_FALSE(drewColor(ui::withAlpha(ui::palette.caution, 0x96)));
    app->setDeckPitch(1, 0.06f);  // one semitone up: A minor → B♭ minor, "+1 semitono"
    draw();
    // A ratio of 1.06 is 12·log2(1.06) ≈ 1.01 semitones, which rounds to 1. Minor keys are
    // numbered 12 plus the pitch class: A is 9, hence 21, and B♭ is 10, hence 22.
    EXPECT_EQ(app->deckKey(1), Am + 1);
    EXPECT_TRUE(drewColor(ui::withAlpha(ui::palette.caution, 0x96)));
}

TEST_F(KeyViewsUiTest, AssistantReadsANanPitchAsNoPitch) {
    loaded(0, 128.0, L"/nonexistent/a.wav", Am);
    loaded(1, 125.0, L"/nonexistent/b.wav", keyFromCamelot(9, false));
    app->setDeckPitch(0, 0.0f);
    // Stored straight into the engine's control, so the drawing code meets the NaN whatever
    // setDeckPitch does with one.
    app->engine.controls[1].pitch.store(std::numeric_limits<float>::quiet_NaN());
    body = [&] { app->drawMixAssistant(100, 100, 300); };
    draw();
    // 128 against 125: the caution band, as without the pitch; the key still relates.
    EXPECT_TRUE(drewColor(ui::withAlpha(ui::palette.caution, 0x22)));
    EXPECT_TRUE(drewColor(ui::withAlpha(ui::palette.good, 0x22)));
}

// ---- Wheel

TEST_F(KeyViewsUiTest, WheelHitTestAndClick) {
    const ImVec2 tl(100, 100);
    const float size = 250;
    // The same corner and size as the wheel drawn below, at scale 1, so points computed from g
    // land on the drawn rings.
    const WheelGeometry g = wheelGeometry(tl.x, tl.y, size, 1.0f);
    // -2 is neither a key nor the -1 for none, so a wheel that never wrote hovered would show up.
    int32_t hovered = -2, result = -1, clicks = 0;
    body = [&] {
        const int32_t r = app->drawCamelotWheel("##rueda", C, tl, size, &hovered, false);
        // A negative return means no click in this frame; counting the others shows that one press
        // reports one click.
        if (r >= 0) {
            result = r;
            ++clicks;
        }
    };
    // Screen y grows downwards, so angles run clockwise from the right. Number n sits at 30n - 90
    // degrees: 12 at 270, the top, and 3 at 0, the right.
    const auto at = [&](float r, float deg) {
        const float a = deg * 3.14159265f / 180.0f;
        h->mouseMove(ImVec2(g.cx + r * std::cos(a), g.cy + r * std::sin(a)));
        draw();
        return hovered;
    };
    draw();  // the window exists before the pointer comes
    EXPECT_EQ(at(0.68f * g.R, 0), keyFromCamelot(3, false));     // gap → minor
    EXPECT_EQ(at(g.R + 2, 0), keyFromCamelot(3, true));          // R + 2u → major
    EXPECT_EQ(at(0.3f * g.R, 0), -1);                            // inside 0.4 R → none
    EXPECT_EQ(at(0.85f * g.R, -90), keyFromCamelot(12, true));   // top → 12
    EXPECT_EQ(at(0.85f * g.R, 0), keyFromCamelot(3, true));      // right → 3
    EXPECT_TRUE(tooltipShown());
    h->mouseMove(ImVec2(5, 5));
    draw();
    EXPECT_EQ(hovered, -1);
    EXPECT_EQ(clicks, 0);
    // A click on 9A.
    at(0.55f * g.R, 30 * 9 - 90);
    // Press and release each need their own frame: ImGui has to see the button go down on the item
    // and then come up on it.
    h->mouseDown();
    draw();
    h->mouseUp();
    draw();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(result, keyFromCamelot(9, false));
    EXPECT_EQ(result, Em);
}

TEST_F(KeyViewsUiTest, WheelDrawsWithoutATrackKeyOrWithGarbage) {
    // No key, the first number past the last key (23), and one far out of range.
    for (int32_t k : {-1, 24, -1000}) {
        // Starts as a valid key, so the -1 below must have been written by the wheel.
        int32_t hovered = 0;
        body = [&] { app->drawCamelotWheel("##rueda", k, ImVec2(10, 10), 200, &hovered, true); };
        h->mouseMove(ImVec2(110, 110));  // centre: no key
        draw();
        // ImGui picks the hovered window from those of earlier frames, so the second frame is the
        // first with a dependable hover.
        draw();
        EXPECT_EQ(hovered, -1);
        EXPECT_GT(h->lastVertexCount(), 100);
    }
}

// ---- Key panel

class KeyPanelTest : public KeyViewsUiTest {
protected:
    const std::wstring path = L"/nonexistent/panel.wav";
    const ImVec2 origin{20, 40};
    const float width = 300;
    WheelGeometry g;

    void SetUp() override {
        KeyViewsUiTest::SetUp();
        addToLibrary(path, Am);
        body = [&] {
            ImGui::SetCursorScreenPos(origin);
            app->drawKeyPopup(path, Am, width);
        };
        // Repeats the panel's own layout: a square wheel of at most 250, centred, 4 below the
        // origin. Here its side is 250 and its corner (45, 44). If the panel's layout changes,
        // this must follow.
        const float s = std::min(250.0f, width);
        g = wheelGeometry(origin.x + (width - s) / 2, origin.y + 4, s, 1.0f);
    }
    // The middle of a key's segment. For C, which is 8B, that is 30 * 8 - 90 = 150 degrees at 0.85
    // R, to the lower left.
    ImVec2 keyPoint(int32_t key) const {
        const bool major = isMajorKey(key);
        const float r = major ? 0.85f * g.R : 0.55f * g.R;
        const float a = (30.0f * float(camelotNumber(key)) - 90.0f) * 3.14159265f / 180.0f;
        return ImVec2(g.cx + r * std::cos(a), g.cy + r * std::sin(a));
    }
    // Button 0 is the left one; 1 is the right one, which opens the key menu.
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
        // The innermost open popup. Null means that none is open, or that it was opened but not
        // yet drawn.
        return c.OpenPopupStack.empty() ? nullptr : c.OpenPopupStack.back().Window;
    }
    // Finds an item by moving the pointer down the popup in steps of 3 and comparing IDs, and
    // leaves the pointer on it. Disabled items are found too, since ImGui still records them as
    // hovered.
    bool popupItemAt(const char* label, ImVec2* where) {
        ImGuiWindow* w = popup();
        if (!w) return false;
        const ImGuiID id = w->GetID(label);
        for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y - 1; y += 3) {
            h->mouseMove(ImVec2(w->Pos.x + 20, y));
            draw();
            if (hoveredId() == id) {
                *where = ImVec2(w->Pos.x + 20, y);
                return true;
            }
        }
        return false;
    }
    // Sweeps the pointer down the open popup: whether the item `label` is there and enabled.
    bool popupItemHoverable(const char* label) {
        ImVec2 at;
        // The disabled flag describes the item hovered now, so it means something only after the
        // search has stopped on the right one.
        return popupItemAt(label, &at) && !ImGui::GetCurrentContext()->HoveredIdIsDisabled;
    }
};

TEST_F(KeyPanelTest, ClickFiltersAndAClickOnTheFilteredKeyClearsIt) {
    draw();
    click(keyPoint(C));
    EXPECT_EQ(app->keyFilter, C);
    EXPECT_EQ(app->status.text, "Lista filtrada: solo las pistas que encajan con 8B (Do Mayor).");
    // A marker text: clearing the filter must leave the status line alone.
    app->status.text = "sin cambios";
    click(keyPoint(C));
    EXPECT_EQ(app->keyFilter, -1);
    EXPECT_EQ(app->status.text, "sin cambios");
}

TEST_F(KeyPanelTest, FilterChipClearsTheFilter) {
    app->keyFilter = C;
    draw();
    draw();
    // The chip is right-aligned on the panel's top edge.
    click(ImVec2(origin.x + width - 10, origin.y + 5));
    EXPECT_EQ(app->keyFilter, -1);
}

TEST_F(KeyPanelTest, MenuHandSetItemIsOffOnTheTracksOwnKey) {
    draw();
    click(keyPoint(Am), 1);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(app->keyMenuKey, Am);
    ImVec2 own;
    ASSERT_TRUE(popupItemAt("Esta pista está en 8A: ponerla a mano", &own));  // present, but off
    EXPECT_TRUE(ImGui::GetCurrentContext()->HoveredIdIsDisabled);
    // A click on a disabled item neither runs it nor closes the menu, which the checks below tell
    // apart.
    click(own);
    TrackAnalysis a;
    ASSERT_TRUE(app->library.getAnalysis(path, a));
    EXPECT_EQ(a.keySource, 1);  // not set by hand
    ASSERT_NE(popup(), nullptr);  // and the menu stays open
    EXPECT_TRUE(popupItemHoverable("Ver en la lista las compatibles con 8A"));
    EXPECT_FALSE(popupItemHoverable("Quitar el filtro de tonalidad"));  // no filter set
}

TEST_F(KeyPanelTest, MenuSetsTheKeyByHandAndOffersToLiftTheFilter) {
    // Some filter has to be set for the menu to enable its lifting item.
    app->keyFilter = 5;
    draw();
    click(keyPoint(C), 1);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(app->keyMenuKey, C);
    EXPECT_TRUE(popupItemHoverable("Quitar el filtro de tonalidad"));
    ImVec2 at;
    ASSERT_TRUE(popupItemAt("Esta pista está en 8B: ponerla a mano", &at));
    click(at);
    TrackAnalysis a;
    ASSERT_TRUE(app->library.getAnalysis(path, a));
    EXPECT_EQ(a.key, C);
    EXPECT_EQ(a.keySource, 5);
    EXPECT_EQ(popup(), nullptr);
}

TEST_F(KeyPanelTest, RowsOnlyForDecksHoldingAnotherTrack) {
    loaded(0, 128.0, path, Am);                         // the panel's own track: no row
    loaded(1, 125.0, L"/nonexistent/other.wav", Em);    // another track: a row
    draw();
    // The rows begin 4 below the wheel: 40 + 4 + 250 + 4 = 298.
    const float rowY = origin.y + 4 + std::min(250.0f, width) + 4;
    // Deck B's row is the first row, since deck A has none.
    h->mouseMove(ImVec2(origin.x + 150, rowY + 10));
    h->frames(40, body);
    EXPECT_EQ(hoveredId(), window()->GetID("##relB"));
    EXPECT_TRUE(tooltipShown());
    // Where a second row would be; deck A holds the panel's own track and must not appear there
    // either.
    h->mouseMove(ImVec2(origin.x + 150, rowY + 32));
    draw();
    EXPECT_NE(hoveredId(), window()->GetID("##relA"));
}

} // namespace
} // namespace zol
