// The FX station of the bus: slot order, source changes with their fade and reset, the block
// guard with its fault counter, macro and XY modulation, FX off, and the send return gain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/fx/fx_catalogue.h"
#include "bus_test_util.h"

namespace zol {
namespace {

using namespace bustest;

struct OrderCase {
    uint32_t order;
    std::array<int, 4> expected;
};

TEST(FxStation, RunOrderRunsEverySlotOnceWhateverTheOrderValue) {
    const OrderCase cases[] = {
        {0x3210u, {0, 1, 2, 3}},  // the default: slots 1, 2, 3, 4
        {0x0123u, {3, 2, 1, 0}},  // reversed
        {0x0000u, {0, 1, 2, 3}},  // slot 1 named four times: once, then the others in order
        {0x1111u, {1, 0, 2, 3}},
        {0xFFFFu, {0, 1, 2, 3}},  // all out of range
        {0x2F21u, {1, 2, 0, 3}},  // out of range and repeated mixed
        {0xFFFF3210u, {0, 1, 2, 3}},  // higher bits are not positions
    };
    for (const OrderCase& c : cases) {
        std::array<int, 4> got{};
        stationRunOrder(c.order, got);
        EXPECT_EQ(got, c.expected) << std::hex << c.order;
    }
}

TEST(FxStation, RepeatedOrOutOfRangeOrderStillProcessesEachSlotOnePerBlock) {
    for (uint32_t order : {0x1111u, 0xFFFFu, 0x0000u, 0x3210u}) {
        BusRig rig;
        InstrumentBus& b = *rig.bus;
        b.rack.stationSource = RackDeckA;
        b.rack.slotOrder = order;
        // Freeze listens while switched off: each run records exactly one block of frames.
        for (RackSlot& s : b.rack.slots) s.type = FxFreeze;
        b.prepare(kRate);  // take the new source at once instead of through the switch fade
        for (int k = 0; k < 5; ++k) {
            rig.deck[0].fill(0.1f);
            rig.block();
        }
        for (int s = 0; s < 4; ++s) EXPECT_EQ(b.slots[size_t(s)].recordedFrames, 5 * kN) << order << " slot " << s;
    }
}

TEST(FxStation, SourceChangeFadesOutResetsTheSlotsAndFadesInOnTheNewSource) {
    BusRig rig;
    InstrumentBus& b = *rig.bus;
    b.rack.stationSource = RackDeckA;
    RackSlot& echo = b.rack.slots[0];
    echo.type = FxEcho;
    echo.on = true;
    echo.amount = 0.6f;
    echo.mix = 0.5f;
    echo.division = 3;  // short echo
    rig.setDeck(0, 120.0, true, 0.0);
    // A burst on deck A, then silence: the echo rings on deck A's channel.
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < kN; ++i) rig.deck[0].l[size_t(i)] = rig.deck[0].r[size_t(i)] = float(std::sin(i * 0.3)) * 0.5f;
        rig.deck[1].fill(0.0f);
        rig.block();
    }
    float ringing = 0.0f;
    for (int k = 0; k < 40; ++k) {
        rig.deck[0].fill(0.0f);
        rig.deck[1].fill(0.0f);
        rig.block();
        ringing = std::max(ringing, peakOf(rig.deck[0]));
    }
    ASSERT_GT(ringing, 0.01f);
    ASSERT_TRUE(b.slots[0].sounding());

    b.rack.stationSource = RackDeckB;
    // First block: still deck A, at the lowered switch level (256 of the 480 frames of 10 ms).
    rig.deck[0].fill(0.0f);
    rig.deck[1].fill(0.0f);
    rig.block();
    EXPECT_EQ(b.stationSource, RackDeckA);
    EXPECT_NEAR(b.switchLevel, 1.0f - 256.0f / 480.0f, 1e-6f);
    // Second block: the level would pass 0, so the source switches and the slots are reset.
    rig.deck[0].fill(0.0f);
    rig.deck[1].fill(0.0f);
    rig.block();
    EXPECT_EQ(b.stationSource, RackDeckB);
    EXPECT_EQ(b.rack.stationSourceNow.load(), RackDeckB);
    EXPECT_EQ(peakOf(rig.deck[0]), 0.0f);  // the echo stopped on deck A
    EXPECT_EQ(peakOf(rig.deck[1]), 0.0f);  // and starts clean on deck B: nothing of A rings there
    // Then the station fades in on deck B.
    rig.deck[0].fill(0.0f);
    rig.deck[1].fill(0.2f);
    rig.block();
    EXPECT_NEAR(b.switchLevel, 256.0f / 480.0f, 1e-6f);
    rig.block();
    EXPECT_EQ(b.switchLevel, 1.0f);
}

TEST(FxStation, OneNanBlockIsSilencedAndCountedOnce) {
    BusRig rig;
    InstrumentBus& b = *rig.bus;
    b.rack.stationSource = RackDeckA;
    b.rack.slots[0].type = FxFilter;
    b.rack.slots[0].on = true;
    for (int k = 0; k < 4; ++k) {
        rig.deck[0].fill(0.25f);
        rig.block();
    }
    ASSERT_EQ(b.rack.faultCount.load(), 0);
    rig.deck[0].fill(0.25f);
    rig.deck[0].l[17] = std::numeric_limits<float>::quiet_NaN();
    rig.block();
    EXPECT_EQ(b.rack.faultCount.load(), 1);
    EXPECT_EQ(peakOf(rig.deck[0]), 0.0f);
    for (int k = 0; k < 4; ++k) {
        rig.deck[0].fill(0.25f);
        rig.block();
        for (int i = 0; i < kN; ++i) ASSERT_TRUE(std::isfinite(rig.deck[0].l[size_t(i)]));
    }
    EXPECT_GT(peakOf(rig.deck[0]), 0.05f);
    EXPECT_EQ(b.rack.faultCount.load(), 1);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(b.slots[size_t(s)].faultCount, 0u);
}

TEST(FxStation, RunawayBlockAboveSixtyFourIsSilencedToo) {
    BusRig rig;
    InstrumentBus& b = *rig.bus;
    b.rack.isoOn = true;
    b.rack.isoSource = RackDeckB;
    b.prepare(kRate);  // take the isolator's source at once
    rig.deck[1].fill(100.0f);
    rig.block();
    EXPECT_EQ(peakOf(rig.deck[1]), 0.0f);
    EXPECT_EQ(b.rack.faultCount.load(), 1);
}

TEST(FxStation, FxOffLeavesTheIsolatorAtUnityAndTheXyPadEngagesNothing) {
    BusRig rig;
    InstrumentBus& b = *rig.bus;
    b.rack.fxOff = true;
    b.rack.isoOn = true;
    b.rack.isoGain[0] = 0.0f;
    b.rack.isoKill[1] = true;
    b.rack.isoGain[2] = 1.0f;
    b.rack.slots[0].type = FxFlanger;  // off, but the X axis targets its amount
    b.rack.xyActive = true;
    for (int k = 0; k < 20; ++k) rig.block();
    for (int band = 0; band < 3; ++band) EXPECT_EQ(b.rack.isoGainNow[size_t(band)].load(), 1.0f);
    EXPECT_EQ(b.rack.xyLevel.load(), 0.0f);
    EXPECT_FALSE(b.rack.slotEngaged[0].load());
    // With FX on again the same settings apply: killed mids, silent lows, +6 dB highs.
    b.rack.fxOff = false;
    rig.block();
    EXPECT_EQ(b.rack.isoGainNow[0].load(), 0.0f);
    EXPECT_EQ(b.rack.isoGainNow[1].load(), 0.0f);
    EXPECT_NEAR(b.rack.isoGainNow[2].load(), 1.99526f, 0.00001f);
    EXPECT_GT(b.rack.xyLevel.load(), 0.0f);
    EXPECT_TRUE(b.rack.slotEngaged[0].load());  // touch turns it on while it is off
}

TEST(FxStation, XyEngagementRisesFastAndDecaysWithAnEightyMillisecondConstant) {
    float e = 0.0f;
    e = stepXyEngagement(e, true, false, 256, kRate);
    EXPECT_NEAR(e, 1.0f - std::exp(-256.0f / 480.0f), 1e-6f);
    for (int k = 0; k < 200; ++k) e = stepXyEngagement(e, true, false, 256, kRate);
    EXPECT_NEAR(e, 1.0f, 1e-6f);
    const float released = stepXyEngagement(e, false, false, 256, kRate);
    EXPECT_NEAR(released, e * std::exp(-256.0f / 3840.0f), 1e-6f);
    // Tiny values end at 0; FX off pulls the engagement down like a release.
    EXPECT_EQ(stepXyEngagement(0.00005f, false, false, 1, kRate), 0.0f);
    EXPECT_LT(stepXyEngagement(1.0f, true, true, 256, kRate), 1.0f);
}

TEST(FxStation, MacroAndXyModulateTheEffectiveSlotValues) {
    RackParams p;
    p.slots[0].type = FxEcho;
    p.slots[0].macroInt = 0.5f;
    p.slots[1].type = FxPhaser;
    p.slots[1].macroMez = -1.0f;
    p.slots[1].mix = 0.9f;
    p.slots[2].type = FxNone;  // never engaged, whatever drives it
    p.slots[2].on = true;
    p.macro = 0.5f;
    StationModulation m;
    computeModulation(p, 0.0f, m);
    EXPECT_FLOAT_EQ(m.amount[0], 0.75f);
    EXPECT_TRUE(m.engaged[0]);   // brought in by the macro
    EXPECT_FLOAT_EQ(m.mix[1], 0.4f);
    EXPECT_TRUE(m.engaged[1]);
    EXPECT_FALSE(m.engaged[2]);
    EXPECT_FALSE(m.engaged[3]);
    p.macro = 0.01f;  // at the threshold the macro brings nothing in
    computeModulation(p, 0.0f, m);
    EXPECT_FALSE(m.engaged[0]);
    // The XY pad: X on slot 1's amount, Y on the macro, at full engagement.
    p.macro = 0.0f;
    p.xyX = 0.2f;
    p.xyY = 0.8f;
    p.xyTargetX = FxTargetAmount1;
    p.xyTargetY = FxTargetMacro;
    computeModulation(p, 1.0f, m);
    EXPECT_FLOAT_EQ(m.macro, 0.8f);
    EXPECT_FLOAT_EQ(m.amount[0], 0.2f);  // the macro first (0.5 + 0.4), then pulled to x
    EXPECT_TRUE(m.engaged[0]);
    // NaN pad positions read as the centre; the station switch gates everything.
    p.xyX = std::numeric_limits<float>::quiet_NaN();
    p.stationOn = false;
    computeModulation(p, 1.0f, m);
    EXPECT_FLOAT_EQ(m.x, 0.5f);
    for (bool engaged : m.engaged) EXPECT_FALSE(engaged);
}

TEST(FxStation, ReturnGainAndIsolatorKnobLaws) {
    EXPECT_FLOAT_EQ(stationReturnGain(1.0f, 1.0f), 1.5f);
    EXPECT_FLOAT_EQ(stationReturnGain(0.5f, 1.0f), 0.375f);
    EXPECT_FLOAT_EQ(stationReturnGain(std::numeric_limits<float>::infinity(), 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(stationReturnGain(2.0f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(isolatorKnobGain(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(isolatorKnobGain(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(isolatorKnobGain(0.0f), 0.0f);
    EXPECT_NEAR(isolatorKnobGain(1.0f), 1.99526f, 1e-5f);  // +6 dB
    EXPECT_FLOAT_EQ(isolatorKnobGain(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST(FxStation, SendModeLeavesTheDryChannelAndAddsTheReturn) {
    BusRig rig;
    InstrumentBus& b = *rig.bus;
    b.rack.stationSource = RackDeckA;
    b.rack.sendMode = 1;
    b.rack.returnLevel = 1.0f;
    b.rack.slots[0].type = FxReverb;
    b.rack.slots[0].on = true;
    b.prepare(kRate);
    float returned = 0.0f;
    for (int k = 0; k < 40; ++k) {
        for (int i = 0; i < kN; ++i) rig.deck[0].l[size_t(i)] = rig.deck[0].r[size_t(i)] = (i % 64 == 0) ? 0.5f : 0.0f;
        rig.block();
        for (int i = 0; i < kN; ++i) ASSERT_EQ(rig.deck[0].l[size_t(i)], (i % 64 == 0) ? 0.5f : 0.0f);
        returned = std::max(returned, b.rack.returnPeak.load());
    }
    EXPECT_GT(returned, 0.001f);
    EXPECT_FLOAT_EQ(b.prevReturnGain, 1.5f);
}

} // namespace
} // namespace zol
