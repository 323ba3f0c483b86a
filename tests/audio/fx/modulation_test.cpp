// Modulation and rhythm effects: DJ filter, flanger, phaser, gate, sidechain, tremolo, auto-pan.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/deck/dj_filter.h"
#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"
#include "tests/audio/fx/effects_test_util.h"

namespace zol {
namespace {

using fxtest::RenderParams;
using fxtest::Stereo;

constexpr double kRate = 48000.0;

std::unique_ptr<EffectSlot> makeSlot() {
    auto slot = std::make_unique<EffectSlot>();
    slot->init(kRate, 5);
    return slot;
}

Stereo constant(size_t frames, float value) {
    Stereo s(frames);
    s.left.assign(frames, value);
    s.right.assign(frames, value);
    return s;
}

TEST(ModulationEffects, FilterCentreIsTransparentAndQuarterMatchesTheDjFilter) {
    Stereo in = fxtest::noise(96000, 21, 0.5f);
    {
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxFilter;
        p.amount = 0.5f;
        Stereo out = fxtest::render(*slot, in, p);
        for (size_t i = 0; i < in.frames(); i += 97) ASSERT_NEAR(out.left[i], in.left[i], 1e-6) << i;
    }
    {
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxFilter;
        p.amount = 0.25f;
        Stereo out = fxtest::render(*slot, in, p);
        DjFilter reference;
        reference.prepare(kRate);
        Stereo ref = in;
        for (size_t i = 0; i < ref.frames(); i += 256)
            reference.process(ref.left.data() + i, ref.right.data() + i, 256, -0.5f);
        // Once the knob and the mix have settled the slot sounds as the DJ filter at -0.5.
        for (size_t i = 72000; i < in.frames(); ++i) ASSERT_NEAR(out.left[i], ref.left[i], 2e-4) << i;
        EXPECT_LT(fxtest::rms(out.left, 72000), 0.8 * fxtest::rms(in.left, 72000));
    }
}

TEST(ModulationEffects, FlangerSweepsAtLeastOncePerBeat) {
    struct Case {
        float beats;
        double phaseAfterHalfBeat;
    };
    const Case cases[] = {{0.25f, 0.5}, {1.0f, 0.5}, {2.0f, 0.25}, {8.0f, 0.0625}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxFlanger;
        p.beats = c.beats;
        Stereo in = fxtest::noise(12000, 3);  // half a beat at 120 bpm
        fxtest::render(*slot, in, p);
        EXPECT_NEAR(slot->shortPhase, c.phaseAfterHalfBeat, 1e-6);
    }
}

TEST(ModulationEffects, PhaserAndGateWithoutTempoRunAt120) {
    for (int type : {FxPhaser, FxGate}) {
        SCOPED_TRACE(type);
        Stereo in = fxtest::noise(48000, 8);
        auto a = makeSlot();
        auto b = makeSlot();
        RenderParams p;
        p.type = type;
        p.amount = 0.8f;
        p.beats = 0.5f;
        p.bpm = 0.0;
        Stereo outA = fxtest::render(*a, in, p);
        p.bpm = 120.0;
        Stereo outB = fxtest::render(*b, in, p);
        EXPECT_EQ(outA.left, outB.left);
        EXPECT_NE(outA.left, in.left);
    }
}

TEST(ModulationEffects, GateCutsTheSecondHalfOfEachPeriod) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxGate;
    p.amount = 1.0f;
    p.beats = 1.0f;  // 24000 frames per period at 120 bpm
    Stereo in = constant(96000, 0.5f);
    Stereo out = fxtest::render(*slot, in, p);
    for (size_t period = 1; period < 4; ++period) {
        const size_t start = period * 24000;
        EXPECT_NEAR(fxtest::peak(out.left, start + 600, start + 11990), 0.5f, 1e-4);
        EXPECT_LT(fxtest::peak(out.left, start + 12600, start + 23990), 0.003f);
    }
    auto open = makeSlot();
    p.amount = 0.0f;
    Stereo untouched = fxtest::render(*open, in, p);
    // Once the smoothed amount has reached 0 the gate does nothing.
    for (size_t i = 24000; i < in.frames(); i += 11) ASSERT_NEAR(untouched.left[i], in.left[i], 1e-5) << i;
}

// Counts the dips of a pumped constant: places where the output falls below half.
int countDips(const std::vector<float>& v, size_t from, float level) {
    int dips = 0;
    bool low = false;
    for (size_t i = from; i < v.size(); ++i) {
        if (!low && v[i] < level) {
            ++dips;
            low = true;
        } else if (low && v[i] > level) {
            low = false;
        }
    }
    return dips;
}

TEST(ModulationEffects, SidechainPeriodIsClampedToAQuarterBeatAndFourBeats) {
    struct Case {
        float beats;
        int dipsInEightBeats;
    };
    const Case cases[] = {{0.0625f, 32}, {0.25f, 32}, {1.0f, 8}, {8.0f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxSidechain;
        p.amount = 1.0f;
        p.beats = c.beats;
        // 8 beats at 120 bpm after two warm-up beats; the count starts just before a beat line.
        Stereo in = constant(24000 * 10 + 100, 0.5f);
        Stereo out = fxtest::render(*slot, in, p);
        std::vector<float> tail(out.left.begin() + 2 * 24000 - 200, out.left.begin() + 24000 * 10 - 200);
        EXPECT_EQ(countDips(tail, 0, 0.25f), c.dipsInEightBeats);
    }
}

TEST(ModulationEffects, BeatLockedShapesFollowTheBeatPosition) {
    for (int type : {FxTremolo, FxAutoPan, FxSidechain}) {
        SCOPED_TRACE(type);
        Stereo in = fxtest::musicLike(96000, 120.0, kRate, 2);
        RenderParams p;
        p.type = type;
        p.amount = 0.9f;
        p.beats = 0.5f;
        auto a = makeSlot();
        Stereo outA = fxtest::render(*a, in, p);
        // A second slot switched on later, with other block sizes, moves with the first one.
        auto b = makeSlot();
        RenderParams q = p;
        q.block = 100;
        q.onFrom = 30017;
        Stereo outB = fxtest::render(*b, in, q);
        for (size_t i = 60000; i < 96000; i += 7) ASSERT_NEAR(outA.left[i], outB.left[i], 1e-4) << i;
    }
}

TEST(ModulationEffects, TremoloIsFullAtThePeriodStartAndLowestInTheMiddle) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxTremolo;
    p.amount = 1.0f;
    p.beats = 8.0f;  // 4 s period: the 1.5 ms smoothing hardly lags
    Stereo in = constant(192000 + 1000, 0.5f);
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_NEAR(out.left[96000], 0.0f, 1e-3);     // middle of the period: 1 − amount
    EXPECT_NEAR(out.left[192000], 0.5f, 1e-3);    // next period start: full
}

TEST(ModulationEffects, AutoPanAtFullLeftPutsTheMidOnTheLeft) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxAutoPan;
    p.amount = 1.0f;
    p.beats = 8.0f;
    Stereo in = constant(160000, 0.5f);  // mono
    Stereo out = fxtest::render(*slot, in, p);
    // Phase 0.75 of a 4 s period (frame 144000): pan −1.
    EXPECT_NEAR(out.left[144000], std::sqrt(2.0f) * 0.5f, 2e-3);
    EXPECT_NEAR(out.right[144000], 0.0f, 2e-3);
    // Phase 0.25: pan +1, all on the right.
    EXPECT_NEAR(out.right[48000], std::sqrt(2.0f) * 0.5f, 2e-3);
    EXPECT_NEAR(out.left[48000], 0.0f, 2e-3);
}

TEST(ModulationEffects, ChorusKeepsTheDryVoiceAndAddsDelayedOnes) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxChorus;
    p.amount = 0.5f;
    Stereo in = fxtest::impulse(48000, 24000, 1.0f);
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_NEAR(out.left[24000], 0.72f, 1e-3);
    // The voices sit 12 ms and 16 ms behind (± 3.75 ms of depth at this amount): nothing before.
    EXPECT_LT(fxtest::peak(out.left, 24001, 24000 + 390), 1e-6f);
    EXPECT_GT(fxtest::peak(out.left, 24000 + 390, 24000 + 1000), 0.1f);
}

}  // namespace
}  // namespace zol
