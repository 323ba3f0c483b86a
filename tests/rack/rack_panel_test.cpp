// The rack panel on a real Dear ImGui context and the headless App: module columns and their
// swap, the fold button, saving and deleting presets, slot types, the chain buttons and the
// disabled controls of an empty slot.
#include "app/text.h"
#include "rack/fx_station.h"
#include "rack/rack_panel.h"
#include "rack/rack_widgets.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/rack/rack_test_app.h"

#include "audio/fx/fx_catalogue.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

using racktest::RackAppTest;

class RackPanelTest : public RackAppTest {
protected:
    std::unique_ptr<test::ImGuiHarness> h;
    ImVec2 topLeft{0.0f, 0.0f};
    ImVec2 bottomRight{1200.0f, 330.0f};
    bool expanded = true;

    void SetUp() override {
        RackAppTest::SetUp();
        h = std::make_unique<test::ImGuiHarness>(16.0f, ImVec2(1600.0f, 900.0f));
        app->addBuiltinRackPresets();
    }
    void TearDown() override {
        h.reset();
        RackAppTest::TearDown();
    }
    void draw() {
        h->frame([&] { app->drawRack(topLeft, bottomRight, expanded); });
    }
    void click(ImVec2 p, int button = 0) {
        h->mouseMove(p);
        draw();
        h->mouseDown(button);
        draw();
        h->mouseUp(button);
        draw();
    }
    // Centre of segment i of the module selector of column c, at u = 1.
    ImVec2 moduleSegment(int c, int i) const {
        const float W = bottomRight.x - topLeft.x;
        const int columns = rackColumnCount(W, 1.0f);
        const float colW = columns == 2 ? ((W - 16.0f) - 10.0f) / 2.0f : W - 16.0f;
        const float x = topLeft.x + 8.0f + float(c) * (colW + 10.0f);
        const float segW = std::min(colW, 640.0f) / float(kRackModulesShown);
        return ImVec2(x + segW * (float(i) + 0.5f), topLeft.y + 34.0f + 11.0f);
    }
    // FX station geometry of column c (left column = 0) at u = 1.
    struct Station { float L, T, R, B; };
    Station station(int c = 0) const {
        const float W = bottomRight.x - topLeft.x;
        const int columns = rackColumnCount(W, 1.0f);
        const float colW = columns == 2 ? ((W - 16.0f) - 10.0f) / 2.0f : W - 16.0f;
        const float x = topLeft.x + 8.0f + float(c) * (colW + 10.0f);
        return {x, topLeft.y + 62.0f, x + colW, bottomRight.y - 8.0f};
    }
    float slotColumnX(int k) const {
        const Station s = station();
        const float X0 = s.L + 76.0f;
        const float C = (s.R - X0 - 18.0f) / 4.0f;
        return X0 + float(k) * (C + 6.0f);
    }
    float slotColumnW() const {
        const Station s = station();
        return (s.R - (s.L + 76.0f) - 18.0f) / 4.0f;
    }
};

TEST(RackPanelRules, ColumnsAndUtf8Cuts) {
    EXPECT_EQ(rackColumnCount(900.0f, 1.0f), 1);
    EXPECT_EQ(rackColumnCount(901.0f, 1.0f), 2);
    EXPECT_EQ(rackColumnCount(1800.0f, 2.0f), 1);
    EXPECT_EQ(utf8Cut("abc", 63), "abc");
    // 62 ASCII bytes then a two-byte "é": the cut at 63 keeps the ASCII bytes only.
    const std::string name = std::string(62, 'a') + "é";
    EXPECT_EQ(utf8Cut(name, 63), std::string(62, 'a'));
    EXPECT_EQ(utf8Cut(std::string(61, 'a') + "é", 63), std::string(61, 'a') + "é");
}

TEST(RackPanelRules, SourceSegmentsMapBothWays) {
    for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(rackSegmentSource(rackSourceSegment(s)), s);
    EXPECT_EQ(rackSourceSegment(2), 3);  // MEZCLA is the last segment
    EXPECT_EQ(rackSourceSegment(3), 2);  // INSTR. before it
    EXPECT_EQ(rackSourceSegment(9), 2);
}

TEST(RackPanelRules, SlotTypesTakeTheirStartingValuesAndDivisions) {
    RackParams p;
    RackSlot& s = p.slots[0];
    s.division = 9;
    chooseSlotType(s, FxRiser);
    EXPECT_EQ(s.type.load(), FxRiser);
    EXPECT_EQ(s.division.load(), fxDefaultDivision(FxRiser));
    EXPECT_FLOAT_EQ(s.amount.load(), 0.6f);
    EXPECT_FLOAT_EQ(s.mix.load(), 1.0f);
    // Even an allowed division is replaced for types from 14 on.
    for (int d = 0; d < 10; ++d) {
        if (d == fxDefaultDivision(FxRiser) || !fxDivisionAllowed(FxRiser, d)) continue;
        s.division = d;
        chooseSlotType(s, FxRiser);
        EXPECT_EQ(s.division.load(), fxDefaultDivision(FxRiser)) << d;
    }
    // The echo keeps an allowed division, and its intensity and mix.
    int allowed = -1;
    for (int d = 0; d < 10; ++d)
        if (fxDivisionAllowed(FxEcho, d) && d != fxDefaultDivision(FxEcho)) allowed = d;
    ASSERT_GE(allowed, 0);
    s.division = allowed;
    s.amount = 0.33f;
    s.mix = 0.2f;
    chooseSlotType(s, FxEcho);
    EXPECT_EQ(s.division.load(), allowed);
    EXPECT_FLOAT_EQ(s.amount.load(), 0.33f);
    EXPECT_FLOAT_EQ(s.mix.load(), 0.2f);
    // A flanger raises the mix to at least 0.7, never lowers it.
    chooseSlotType(s, FxFlanger);
    EXPECT_FLOAT_EQ(s.mix.load(), 0.7f);
    s.mix = 0.9f;
    chooseSlotType(s, FxPhaser);
    EXPECT_FLOAT_EQ(s.mix.load(), 0.9f);
    chooseSlotType(s, FxSlicer);
    EXPECT_FLOAT_EQ(s.amount.load(), 0.0f);
    EXPECT_FLOAT_EQ(s.mix.load(), 1.0f);
}

TEST(RackPanelRules, ChainSwapsAndEffectiveMacro) {
    EXPECT_EQ(swapSlotOrderFields(0x3210u, 0, 1), 0x3201u);
    EXPECT_EQ(swapSlotOrderFields(0x3210u, 3, 2), 0x2310u);
    EXPECT_EQ(slotAtPosition(0x9210u, 3), 3);
    RackParams p;
    p.macro = 0.2f;
    EXPECT_FLOAT_EQ(effectiveMacro(p), 0.2f);
    p.xyTargetY = FxTargetMacro;
    p.xyY = 1.0f;
    p.xyLevel = 0.5f;
    EXPECT_FLOAT_EQ(effectiveMacro(p), 0.6f);
}

TEST(RackPanelRules, TempoTextWithoutATempo) {
    EXPECT_EQ(stationTempoText(0.0f), "120 BPM (sin rejilla)");
    EXPECT_EQ(stationTempoText(NAN), "120 BPM (sin rejilla)");
    EXPECT_EQ(stationTempoText(124.04f), "124.0 BPM · ");
}

TEST_F(RackPanelTest, OneColumnUpTo900TwoAboveAndPickingTheOtherColumnsModuleSwaps) {
    app->settings.rackLeft = 0;
    app->settings.rackRight = 1;
    bottomRight.x = 900.0f;
    draw();
    click(moduleSegment(0, 2));  // AISLADOR in the only column
    EXPECT_EQ(app->settings.rackLeft, 2);
    EXPECT_EQ(app->settings.rackRight, 1);
    click(moduleSegment(0, 1));  // one column: no swap even though the right one holds it
    EXPECT_EQ(app->settings.rackLeft, 1);
    EXPECT_EQ(app->settings.rackRight, 1);

    app->settings.rackLeft = 0;
    app->settings.rackRight = 1;
    bottomRight.x = 1200.0f;
    draw();
    click(moduleSegment(0, 1));  // PAD XY is on the right: the columns swap
    EXPECT_EQ(app->settings.rackLeft, 1);
    EXPECT_EQ(app->settings.rackRight, 0);
    click(moduleSegment(1, 3));  // LOOP on the right, shown nowhere else
    EXPECT_EQ(app->settings.rackLeft, 1);
    EXPECT_EQ(app->settings.rackRight, 3);
}

TEST(RackPanelRules, EveryModuleIsOfferedAndDamagedChoicesShowTheDefault) {
    EXPECT_EQ(kRackModulesShown, 7);
    // A damaged value shows the column's default.
    for (int32_t stored : {7, 99, -1}) {
        EXPECT_EQ(shownRackModule(0, stored), 0) << stored;
        EXPECT_EQ(shownRackModule(1, stored), 1) << stored;
    }
    for (int32_t stored = 0; stored < kRackModulesShown; ++stored) EXPECT_EQ(shownRackModule(1, stored), stored);
}

TEST_F(RackPanelTest, TheInstrumentModulesArePickedAndDrawnInTheirColumns) {
    app->settings.rackLeft = 0;
    app->settings.rackRight = 1;
    bottomRight.x = 1200.0f;
    draw();
    click(moduleSegment(0, 4));  // RITMOS
    click(moduleSegment(1, 6));  // BAJO
    EXPECT_EQ(app->settings.rackLeft, 4);
    EXPECT_EQ(app->settings.rackRight, 6);
    // The drum machine draws in the left column below the selector: its grid takes a click.
    // Column x 8, width 587; grid top 62 + 28, rows 20 high; steps from x 120, 29.6875 wide.
    ASSERT_EQ(app->instruments().drumCells[0][0][1].load(), 0);
    click(ImVec2(120.0f + 1.5f * 29.6875f, 100.0f));
    EXPECT_EQ(app->instruments().drumCells[0][0][1].load(), 1);
    click(moduleSegment(1, 5));  // SAMPLER
    EXPECT_EQ(app->settings.rackRight, 5);
}

TEST_F(RackPanelTest, FoldButtonFoldsUnfoldsOrResetsTheHeights) {
    const ImVec2 fold(topLeft.x + 17.0f, topLeft.y + 15.0f);
    app->settings.rackOpen = true;
    EXPECT_STREQ(app->rackFoldTooltip(true), "Plegar el rack");
    draw();
    click(fold);
    EXPECT_FALSE(app->settings.rackOpen);

    EXPECT_STREQ(app->rackFoldTooltip(false), "Desplegar el rack");
    expanded = false;
    click(fold);
    EXPECT_TRUE(app->settings.rackOpen);

    // Open but without room: the three heights go automatic and the rack stays open.
    app->settings.deckHeight = 400.0f;
    app->settings.rackH = 300.0f;
    app->settings.waveRowH = 150.0f;
    EXPECT_STREQ(app->rackFoldTooltip(false),
                 "No cabe con las alturas elegidas: clic para ajustarlas solas y desplegarlo");
    click(fold);
    EXPECT_TRUE(app->settings.rackOpen);
    EXPECT_EQ(app->settings.deckHeight, 0.0f);
    EXPECT_EQ(app->settings.rackH, 0.0f);
    EXPECT_EQ(app->settings.waveRowH, 0.0f);

    // Still no room at automatic heights: the next click hides the waveform rows, the one after
    // folds the decks into their strip; each tooltip says what its click does.
    app->settings.showWaves = true;
    app->settings.decksCollapsed = false;
    EXPECT_STREQ(app->rackFoldTooltip(false),
                 "No cabe con las formas de onda a la vista: clic para ocultarlas y desplegarlo");
    click(fold);
    EXPECT_FALSE(app->settings.showWaves);
    EXPECT_FALSE(app->settings.decksCollapsed);
    EXPECT_STREQ(app->rackFoldTooltip(false), "No cabe junto a los platos: clic para plegarlos y desplegarlo");
    click(fold);
    EXPECT_TRUE(app->settings.decksCollapsed);
    EXPECT_TRUE(app->settings.rackOpen);
}

TEST_F(RackPanelTest, SavingUnderABuiltInNameIsRefusedAndAUserNameIsOverwritten) {
    const size_t count = app->rackPresets.size();
    ASSERT_TRUE(app->rackNameIsBuiltIn("Lo-fi"));
    const std::string lofi = app->rackPresets[size_t(std::find_if(app->rackPresets.begin(), app->rackPresets.end(),
                                                                  [](const RackPreset& p) { return p.name == "Lo-fi"; }) -
                                                     app->rackPresets.begin())].data;
    EXPECT_FALSE(app->saveRackPresetAs("Lo-fi"));
    EXPECT_FALSE(app->saveRackPresetAs(""));
    EXPECT_EQ(app->rackPresets.size(), count);
    EXPECT_EQ(app->rackFileWrites, 0);
    EXPECT_TRUE(app->status.text.empty());

    rack().macro = 0.25f;
    ASSERT_TRUE(app->saveRackPresetAs("Mío"));
    EXPECT_EQ(app->rackPresets.size(), count + 1);
    EXPECT_EQ(app->status.text, "Preset guardado: Mío");
    EXPECT_FALSE(app->status.warning);
    rack().macro = 0.75f;
    ASSERT_TRUE(app->saveRackPresetAs("Mío"));
    EXPECT_EQ(app->rackPresets.size(), count + 1);
    EXPECT_EQ(app->rackPresets.back().data, app->rackToJson());
    EXPECT_FALSE(app->rackPresets.back().builtIn);
    EXPECT_EQ(app->rackPresetName, "Mío");
    const auto json = rackJson();
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["preset"], "Mío");

    // Deleting works only on a user preset.
    EXPECT_EQ(app->currentUserRackPreset(), int32_t(count));
    ASSERT_TRUE(app->deleteCurrentRackPreset());
    EXPECT_EQ(app->status.text, "Preset borrado: Mío");
    EXPECT_TRUE(app->rackPresetName.empty());
    EXPECT_EQ(app->rackPresets.size(), count);
    app->rackPresetName = "Lo-fi";
    EXPECT_FALSE(app->deleteCurrentRackPreset());
    EXPECT_EQ(app->rackPresets.size(), count);
    EXPECT_EQ(app->rackPresets[size_t(std::find_if(app->rackPresets.begin(), app->rackPresets.end(),
                                                   [](const RackPreset& p) { return p.name == "Lo-fi"; }) -
                                      app->rackPresets.begin())].data,
              lofi);
}

TEST_F(RackPanelTest, SavePopupWarnsOnABuiltInNameAndSavesATypedOne) {
    app->rackPresetName = "Lo-fi";
    const size_t count = app->rackPresets.size();
    draw();
    // Find the save button: right of the preset combo; search the header row for it by clicking
    // where the layout puts it (combo x + width + 4 u + 35 u).
    const float titleW = ImGui::GetFont()->CalcTextSizeA(16.0f, FLT_MAX, 0.0f, "RACK").x;
    float x = topLeft.x + 34.0f + titleW + 12.0f;
    for (const char* label : {"FX", "XY", "ISO", "LOOP", "MOV"})
        x += 11.0f + ImGui::GetFont()->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, label).x + 18.0f;
    const float comboX = x + 8.0f;
    const float comboW = std::clamp((bottomRight.x - comboX) * 0.32f, 150.0f, 230.0f);
    click(ImVec2(comboX + comboW + 4.0f + 35.0f, topLeft.y + 15.0f));
    EXPECT_STREQ(app->rackPanelView->presetBuffer, "Lo-fi");
    h->key(ImGuiKey_Enter, true);
    draw();
    h->key(ImGuiKey_Enter, false);
    draw();
    EXPECT_EQ(app->rackPresets.size(), count);  // the built-in name blocks Enter
    // Type a new name over the focused field and press Enter.
    for (int i = 0; i < 5; ++i) {
        h->key(ImGuiKey_Backspace, true);
        draw();
        h->key(ImGuiKey_Backspace, false);
        draw();
    }
    ImGui::GetIO().AddInputCharactersUTF8("Noche");
    draw();
    EXPECT_STREQ(app->rackPanelView->presetBuffer, "Noche");
    h->key(ImGuiKey_Enter, true);
    draw();
    h->key(ImGuiKey_Enter, false);
    draw();
    ASSERT_EQ(app->rackPresets.size(), count + 1);
    EXPECT_EQ(app->rackPresets.back().name, "Noche");
    EXPECT_EQ(app->status.text, "Preset guardado: Noche");
}

TEST_F(RackPanelTest, ChainButtonsOnlyPermuteTheOrderAndTheEndsAreDisabled) {
    app->settings.rackLeft = 0;
    for (int s = 0; s < 4; ++s) {
        rack().slots[size_t(s)].type = FxEcho + s;
        rack().slots[size_t(s)].amount = 0.1f * float(s + 1);
    }
    const Station st = station();
    const float by = st.B - 24.0f + 10.0f;
    auto leftButton = [&](int k) { return ImVec2(slotColumnX(k) + slotColumnW() - 42.0f + 9.0f, by); };
    auto rightButton = [&](int k) { return ImVec2(slotColumnX(k) + slotColumnW() - 42.0f + 20.0f + 9.0f, by); };
    draw();
    click(leftButton(0));
    EXPECT_EQ(rack().slotOrder.load(), 0x3210u);
    click(rightButton(3));
    EXPECT_EQ(rack().slotOrder.load(), 0x3210u);
    click(rightButton(0));
    EXPECT_EQ(rack().slotOrder.load(), 0x3201u);
    click(leftButton(3));
    EXPECT_EQ(rack().slotOrder.load(), 0x2301u);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(rack().slots[size_t(s)].type.load(), FxEcho + s);
        EXPECT_FLOAT_EQ(rack().slots[size_t(s)].amount.load(), 0.1f * float(s + 1));
    }
}

TEST_F(RackPanelTest, AnEmptySlotHasDisabledKnobsAndButton) {
    app->settings.rackLeft = 0;
    rack().slots[0].type = FxNone;
    rack().slots[1].type = FxEcho;
    const Station st = station();
    draw();
    const ImVec2 onButton(slotColumnX(0) + 16.0f, st.T + 30.0f + 14.0f);
    click(onButton);
    EXPECT_FALSE(rack().slots[0].on.load());
    click(ImVec2(slotColumnX(1) + 16.0f, st.T + 30.0f + 14.0f));
    EXPECT_TRUE(rack().slots[1].on.load());

    // Drag upwards over the empty slot's intensity knob: nothing moves.
    const float rad = std::clamp((st.B - (st.T + 30.0f) - 74.0f) / 2.0f, 12.0f, 20.0f);
    auto knobCentre = [&](int k) {
        const float C = slotColumnW();
        const float fs = 0.72f * 16.0f;
        const float w1 = std::max(ImGui::GetFont()->CalcTextSizeA(fs, FLT_MAX, 0.0f,
                                                                 fxKnobLabel(rack().slots[size_t(k)].type.load())).x,
                                  2.0f * rad);
        const float w2 = std::max(ImGui::GetFont()->CalcTextSizeA(fs, FLT_MAX, 0.0f, "MEZCLA").x, 2.0f * rad);
        const float kx = slotColumnX(k) + (C - (w1 + 10.0f + w2)) / 2.0f;
        return ImVec2(kx + w1 / 2.0f, st.T + 30.0f + 30.0f + rad);
    };
    for (int k = 0; k < 2; ++k) {
        const ImVec2 c = knobCentre(k);
        h->mouseMove(c);
        draw();
        h->mouseDown();
        draw();
        h->mouseMove(ImVec2(c.x, c.y - 40.0f));
        draw();
        h->mouseUp();
        draw();
    }
    EXPECT_FLOAT_EQ(rack().slots[0].amount.load(), 0.5f);
    EXPECT_GT(rack().slots[1].amount.load(), 0.6f);
}

TEST_F(RackPanelTest, EfectosSwitchFlipsFxOff) {
    draw();
    const ImVec2 sw(bottomRight.x - 120.0f + 56.0f, topLeft.y + 15.0f);
    click(sw);
    EXPECT_TRUE(rack().fxOff.load());
    click(sw);
    EXPECT_FALSE(rack().fxOff.load());
    EXPECT_GT(h->lastVertexCount(), 0);
}

} // namespace
} // namespace zol
