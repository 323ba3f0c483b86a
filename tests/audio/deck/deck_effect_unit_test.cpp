// The deck effect unit (deck effects 1..9) and the routing of the deck's effect stage.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/deck/deck_effect_unit.h"
#include "audio/deck/deck_fx.h"
#include "audio/fx/effect_slot.h"
#include "signal_helpers.h"

namespace zol {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Blocks {
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
};

// Runs `count` blocks of the same input value through the unit; returns the peak of the output.
float runConstant(DeckEffectUnit& unit, int count, float value, int type, bool on, float amount,
                  float beats = 1.0f, double bpm = 120.0) {
    Blocks b;
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) {
        std::fill(b.left.begin(), b.left.end(), value);
        std::fill(b.right.begin(), b.right.end(), value);
        unit.process(b.left.data(), b.right.data(), kBlock, type, on, amount, beats, bpm);
        peak = std::max(peak, testing::peakOf(b.left, 0, kBlock));
    }
    return peak;
}

TEST(DeckEffectUnit, EchoRingsOutAfterSwitchOffThenStops) {
    DeckEffectUnit unit;
    unit.prepare(kRate);
    runConstant(unit, 100, 0.5f, 1, true, 1.0f, 0.5f);  // half a beat at 120: 12000 frames
    // Off: the input is silence, the repeats go on and fade through the feedback.
    const float firstSecond = runConstant(unit, 188, 0.0f, 1, false, 1.0f, 0.5f);
    const float laterSecond = runConstant(unit, 188, 0.0f, 1, false, 1.0f, 0.5f);
    EXPECT_GT(firstSecond, 0.05f);
    EXPECT_LT(laterSecond, firstSecond);
    // After 6 s the unit stops processing: the block passes unchanged.
    runConstant(unit, 800, 0.0f, 1, false, 1.0f, 0.5f);
    EXPECT_LE(unit.tailRemaining, 0);
    EXPECT_FLOAT_EQ(runConstant(unit, 1, 0.25f, 1, false, 1.0f, 0.5f), 0.25f);
}

TEST(DeckEffectUnit, EffectsWithoutTailStopAtOnce) {
    for (int type : {2, 5, 6, 7, 8, 9}) {
        DeckEffectUnit unit;
        unit.prepare(kRate);
        runConstant(unit, 50, 0.3f, type, true, 1.0f);
        Blocks b;
        const auto input = testing::sineWave(330.0, kRate, kBlock);
        b.left = input;
        b.right = input;
        unit.process(b.left.data(), b.right.data(), kBlock, type, false, 1.0f, 1.0f, 120.0);
        EXPECT_EQ(b.left, input) << "type " << type;
        EXPECT_EQ(unit.tailRemaining, 0) << "type " << type;
    }
}

TEST(DeckEffectUnit, ReverbRoomFollowsTheEffectLength) {
    auto tailEnergy = [](float beats) {
        DeckEffectUnit unit;
        unit.prepare(kRate);
        Blocks b;
        const auto burst = testing::sineWave(400.0, kRate, kBlock * 20, 0.5f);
        for (int i = 0; i < 20; ++i) {
            std::copy(burst.begin() + i * kBlock, burst.begin() + (i + 1) * kBlock, b.left.begin());
            b.right = b.left;
            unit.process(b.left.data(), b.right.data(), kBlock, 3, true, 1.0f, beats, 120.0);
        }
        double energy = 0.0;
        for (int i = 0; i < 190; ++i) {
            std::fill(b.left.begin(), b.left.end(), 0.0f);
            std::fill(b.right.begin(), b.right.end(), 0.0f);
            unit.process(b.left.data(), b.right.data(), kBlock, 3, false, 1.0f, beats, 120.0);
            if (i > 150) for (float v : b.left) energy += double(v) * v;
        }
        return energy;
    };
    // 8 beats: size 1 (feedback 0.98); 1 beat: size 0.125. The large room still rings after 0.8 s.
    EXPECT_GT(tailEnergy(8.0f), 10.0 * tailEnergy(1.0f));
}

TEST(DeckEffectUnit, BitcrusherHoldsEachStepForSixFrames) {
    DeckEffectUnit unit;
    unit.prepare(kRate);
    runConstant(unit, 300, 0.0f, 8, true, 1.0f);  // level settles at 1
    ASSERT_FLOAT_EQ(unit.level, 1.0f);
    Blocks b;
    for (int i = 0; i < kBlock; ++i) b.left[size_t(i)] = b.right[size_t(i)] = float(i) / 300.0f;
    unit.process(b.left.data(), b.right.data(), kBlock, 8, true, 1.0f, 1.0f, 120.0);
    int run = 1, runs = 0;
    for (int i = 1; i < kBlock; ++i) {
        const float v = b.left[size_t(i)];
        // The level reaches 1 only to within rounding, so the held value shows through that closely.
        EXPECT_NEAR(v * 64.0f, std::round(v * 64.0f), 1e-4f);
        if (std::fabs(v - b.left[size_t(i - 1)]) < 1e-5f) {
            ++run;
        } else {
            if (runs > 0) EXPECT_EQ(run, 6) << i;
            ++runs;
            run = 1;
        }
    }
    EXPECT_GT(runs, 30);
}

TEST(DeckEffectUnit, ChangingTheTypeClearsTheEchoLine) {
    DeckEffectUnit unit;
    unit.prepare(kRate);
    runConstant(unit, 100, 0.5f, 1, true, 1.0f);
    runConstant(unit, 10, 0.0f, 2, true, 1.0f);   // to the flanger: the echo line is cleared
    EXPECT_EQ(runConstant(unit, 400, 0.0f, 1, true, 1.0f), 0.0f);  // back to the echo: nothing old returns
}

TEST(DeckEffectUnit, EchoOutLeavesOnlyTheEchoesAtFullAmount) {
    DeckEffectUnit unit;
    unit.prepare(kRate);
    // Silence first, so the echo line is empty; then a steady level with Echo Out at amount 1.
    runConstant(unit, 20, 0.0f, 4, true, 1.0f, 4.0f);
    // 80 ms of fade (15 blocks); within the first 2 s of a 4-beat echo nothing comes back yet.
    runConstant(unit, 300, 0.0f, 4, true, 1.0f, 4.0f);
    ASSERT_FLOAT_EQ(unit.echoOutFade, 1.0f);
    EXPECT_NEAR(runConstant(unit, 40, 0.5f, 4, true, 1.0f, 4.0f), 0.0f, 1e-6f);
    // At amount 0.5 the dry comes back at half level under the (still silent) echoes.
    runConstant(unit, 200, 0.0f, 4, true, 0.5f, 4.0f);
    EXPECT_NEAR(runConstant(unit, 1, 0.5f, 4, true, 0.5f, 4.0f), 0.25f, 1e-4f);
}

TEST(DeckEffectRouting, SlotTypesAmountsAndTheSkip) {
    float amount = 0, mix = 0;
    deckSlotAmountAndMix(11, 0.3f, amount, mix);
    EXPECT_FLOAT_EQ(amount, 0.5f);
    EXPECT_FLOAT_EQ(mix, 0.3f);
    deckSlotAmountAndMix(13, 2.0f, amount, mix);
    EXPECT_FLOAT_EQ(amount, 0.6f);
    EXPECT_FLOAT_EQ(mix, 1.0f);
    deckSlotAmountAndMix(19, 0.7f, amount, mix);
    EXPECT_FLOAT_EQ(amount, 0.45f);
    deckSlotAmountAndMix(16, 0.7f, amount, mix);
    EXPECT_FLOAT_EQ(amount, 0.7f);
    EXPECT_FLOAT_EQ(mix, 1.0f);

    DeckEffectUnit unit;
    unit.prepare(kRate);
    EffectSlot slot;
    slot.init(kRate, 99);
    const auto input = testing::sineWave(220.0, kRate, kBlock);
    // A type above 20 skips the stage entirely.
    auto left = input, right = input;
    processDeckEffect(unit, slot, left.data(), right.data(), kBlock, 21, true, 1.0f, 1.0f, 0.0, 120.0, 0.0, 0.5);
    EXPECT_EQ(left, input);
    // Deck effect 9 runs in the unit, not in the slot.
    for (int i = 0; i < 100; ++i) {
        left = input, right = input;
        processDeckEffect(unit, slot, left.data(), right.data(), kBlock, 9, true, 1.0f, 1.0f, 0.0, 0.0, 0.0, 0.5);
    }
    EXPECT_EQ(unit.type, 9);
    EXPECT_NE(left, input);
    // Deck effect 17 (Trémolo) runs in the slot as rack type 21, and clears the unit.
    for (int i = 0; i < 100; ++i) {
        left = input, right = input;
        processDeckEffect(unit, slot, left.data(), right.data(), kBlock, 17, true, 1.0f, 1.0f, 0.0, 128.0, i * 0.5, i * 0.5 + 0.5);
    }
    EXPECT_EQ(unit.type, 0);
    EXPECT_EQ(slot.type, 21);
}

}  // namespace
}  // namespace zol
