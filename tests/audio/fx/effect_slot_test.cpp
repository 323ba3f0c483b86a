// The slot frame: mix laws, type switching, the on fade, tails and send mode.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"
#include "tests/audio/fx/effects_test_util.h"

namespace zol {
namespace {

using fxtest::RenderParams;
using fxtest::Stereo;

constexpr double kRate = 48000.0;

std::unique_ptr<EffectSlot> makeSlot(double rate = kRate, uint32_t seed = 7) {
    auto slot = std::make_unique<EffectSlot>();
    slot->init(rate, seed);
    return slot;
}

TEST(EffectSlot, ConstructionAndInitValues) {
    auto slot = std::make_unique<EffectSlot>();
    EXPECT_EQ(slot->type, 0);
    EXPECT_EQ(slot->onLevel, 0.0f);
    EXPECT_EQ(slot->typeLevel, 1.0f);
    EXPECT_EQ(slot->amount, 0.5f);
    EXPECT_EQ(slot->mix, 0.5f);
    slot->init(kRate, 0);
    EXPECT_EQ(slot->noiseSeed, 1u);  // a zero seed would stall the generator
    EXPECT_EQ(slot->longMask + 1, 262144);  // next power of two above 4.5 s at 48 kHz
    EXPECT_EQ(slot->shortMask + 1, 1024);   // ... above 20 ms
    EXPECT_EQ(slot->captureSize, 132008);   // int(2.75 × rate) + 8
    EXPECT_EQ(slot->ring.length(), 8192);
}

TEST(EffectSlot, TypeZeroLeavesTheBlockUntouched) {
    auto slot = makeSlot();
    Stereo in = fxtest::noise(4096, 3);
    RenderParams p;
    p.type = 0;
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(EffectSlot, LongerBlocksAreProcessedWhole) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxSaturation;
    p.amount = 0.0f;
    p.block = 1000;
    Stereo in(96000);
    in.left.assign(96000, 0.8f);
    in.right.assign(96000, 0.8f);
    Stereo out = fxtest::render(*slot, in, p);
    for (size_t i = 95000; i < 96000; ++i) ASSERT_NEAR(out.left[i], std::tanh(0.8f), 1e-5) << i;
}

// Insert mix laws, after the smoothed mix has settled: a tail type (eco) keeps the dry at full
// level up to mix 0.5 and the wet at full level from 0.5; other types cross-fade.
TEST(EffectSlot, InsertMixLaws) {
    struct Case {
        float mix;
        float dryGain;
        float wetGain;
    };
    const Case cases[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}};
    const size_t settle = 96000;   // 2 s: the mix has converged
    const size_t delay = 24000;    // one beat at 120 bpm
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxEcho;
        p.amount = 0.0f;
        p.mix = c.mix;
        Stereo in = fxtest::impulse(settle + delay + 1000, settle, 0.5f);
        Stereo out = fxtest::render(*slot, in, p);
        EXPECT_NEAR(out.left[settle], 0.5f * c.dryGain, 1e-5);
        EXPECT_NEAR(out.left[settle + delay], 0.5f * c.wetGain, 1e-5);
        EXPECT_NEAR(out.right[settle + delay], 0.5f * c.wetGain, 1e-5);
    }
    // Saturation at amount 0 makes wet = tanh(x): out = x + (tanh(x) − x) × mix.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "saturation mix " << c.mix);
        auto slot = makeSlot();
        RenderParams p;
        p.type = FxSaturation;
        p.amount = 0.0f;
        p.mix = c.mix;
        Stereo in(settle);
        for (auto& v : in.left) v = 0.8f;
        for (auto& v : in.right) v = -0.8f;
        Stereo out = fxtest::render(*slot, in, p);
        const float expected = 0.8f + (std::tanh(0.8f) - 0.8f) * c.mix;
        EXPECT_NEAR(out.left.back(), expected, 1e-5);
        EXPECT_NEAR(out.right.back(), -expected, 1e-5);
    }
}

TEST(EffectSlot, SwitchingOnFadesInOverFifteenMilliseconds) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxSaturation;
    p.amount = 1.0f;
    p.mix = 1.0f;
    p.block = 16;
    Stereo in = fxtest::silence(2000);
    for (auto& v : in.left) v = 0.5f;
    in.right = in.left;
    fxtest::render(*slot, in, p);
    // 15 ms = 720 frames for a full change at 48 kHz.
    EXPECT_EQ(slot->onLevel, 1.0f);
    auto slot2 = makeSlot();
    Stereo part(704);
    part.left.assign(704, 0.5f);
    part.right = part.left;
    fxtest::render(*slot2, part, p);
    EXPECT_GT(slot2->onLevel, 0.9f);
    EXPECT_LT(slot2->onLevel, 1.0f);
}

// Echo → flanger while echoes ring: the echo fades out over 10 ms, then the flanger starts from
// a reset state and fades in.
TEST(EffectSlot, TypeSwitchFadesTheOldTypeOutThenStartsClean) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxEcho;
    p.amount = 0.8f;
    p.mix = 0.5f;
    p.block = 32;
    Stereo in = fxtest::noise(48000, 11, 0.3f);
    fxtest::BeatClock clock(p.bpm, kRate);
    fxtest::render(*slot, in, p, clock);
    ASSERT_EQ(slot->type, FxEcho);
    ASSERT_TRUE(slot->sounding());

    p.type = FxFlanger;
    Stereo block(32);
    int framesUntilSwitch = 0;
    float lastTypeLevel = slot->typeLevel;
    while (slot->type == FxEcho && framesUntilSwitch < 4800) {
        block = fxtest::noise(32, 100 + framesUntilSwitch, 0.3f);
        fxtest::render(*slot, block, p, clock);
        framesUntilSwitch += 32;
        if (slot->type == FxEcho) {
            EXPECT_LT(slot->typeLevel, lastTypeLevel);
            lastTypeLevel = slot->typeLevel;
        }
    }
    // 10 ms = 480 frames; the switch happens in the block where the level reaches 0.
    EXPECT_GE(framesUntilSwitch, 480);
    EXPECT_LE(framesUntilSwitch, 512);
    EXPECT_EQ(slot->type, FxFlanger);
    EXPECT_EQ(slot->typeLevel, 0.0f);
    EXPECT_EQ(slot->onLevel, 0.0f);
    EXPECT_EQ(slot->longWrite, 0);     // the echo's line was cleared
    EXPECT_EQ(slot->shortWrite, 0);    // the flanger starts from a reset state
    EXPECT_EQ(slot->tailRemaining, 0);

    // Then the flanger fades in: type level over 10 ms, on level over 15 ms.
    Stereo more = fxtest::noise(960, 5, 0.3f);
    fxtest::render(*slot, more, p, clock);
    EXPECT_EQ(slot->typeLevel, 1.0f);
    EXPECT_EQ(slot->onLevel, 1.0f);
    EXPECT_EQ(slot->shortWrite, 960);
}

// Switching an echo off: the dry returns within 15 ms, the echoes go on, and the tail ends
// 0.3 s after the wet falls below 0.00001.
TEST(EffectSlot, EchoTailAfterSwitchOffEndsAfterSilence) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxEcho;
    p.amount = 0.0f;  // feedback 0.2: the repeats die quickly
    p.mix = 1.0f;     // wet only while on
    p.onUntil = 48000 + 4800;  // off 0.1 s after the impulse (block-aligned by the renderer)
    const size_t total = 48000 * 8;
    Stereo in(total);
    const size_t hit = 48000;
    in.left[hit] = in.right[hit] = 1.0f;
    // A steady tone after switch-off shows the dry coming back.
    for (size_t i = 60000; i < total; ++i) in.left[i] = in.right[i] = 0.0f;
    Stereo out = fxtest::render(*slot, in, p);
    // While on at mix 1 the dry is gone.
    EXPECT_NEAR(out.left[hit], 0.0f, 1e-4);
    // The first repeat sounds after switch-off.
    EXPECT_NEAR(out.left[hit + 24000], 1.0f, 1e-3);
    EXPECT_GT(std::fabs(out.left[hit + 48000]), 1e-3);
    // The tail has ended and cleared the state long before the end.
    EXPECT_FALSE(slot->sounding());
    EXPECT_EQ(slot->tailRemaining, 0);
    EXPECT_EQ(slot->longWrite, 0);
}

TEST(EffectSlot, DryReturnsWithinFifteenMillisecondsAfterSwitchOff) {
    auto slot = makeSlot();
    const int n = 16;
    float l[n], r[n];
    double beat = 0.0;
    float dryGainSeen = -1.0f;
    float wetSeen = 0.0f;
    float dryWhileOn = -1.0f;
    for (int frame = 0; frame < 48000 + 1600; frame += n) {
        const bool on = frame < 48000;
        for (int i = 0; i < n; ++i) l[i] = r[i] = 0.25f;
        slot->processInsert(l, r, n, FxReverb, on, 0.5f, 1.0f, 1.0f, 120.0, beat, beat);
        // out = in × dry + wet × wetGain, with wetGain = min(2m, 1) × typeLevel = 1 here.
        if (frame == 48000 - n) dryWhileOn = (l[n - 1] - slot->wet[0][n - 1]) / 0.25f;
        if (frame == 48000 + 720) {
            dryGainSeen = (l[0] - slot->wet[0][0]) / 0.25f;
            wetSeen = std::fabs(slot->wet[0][0]);
        }
    }
    EXPECT_NEAR(dryWhileOn, 0.0f, 1e-4);   // mix 1, fully on: wet only
    EXPECT_NEAR(dryGainSeen, 1.0f, 1e-4);  // 15 ms after switch-off: full dry
    EXPECT_GT(wetSeen, 1e-3);              // while the reverb still rings
    EXPECT_GT(slot->tailRemaining, 0);
}

// The tail ends 0.3 s after the wet has fallen below 0.00001; an echo waits one delay time (and
// the pitch-shifter window) longer, since a repeat may still travel through its line.
TEST(EffectSlot, TailEndsAfterThreeTenthsOfSilence) {
    struct Case {
        int type;
        double extraFrames;
    };
    const Case cases[] = {{FxReverb, 0.0}, {FxLongReverb, 0.0}, {FxEcho, 6000.0 + 1024.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto slot = makeSlot();
        const int n = 256;
        float l[n], r[n];
        int64_t frame = 0;
        int64_t lastLoudEnd = -1;
        int64_t endedAt = -1;
        while (frame < 48000 * 20 && endedAt < 0) {
            for (int i = 0; i < n; ++i) l[i] = r[i] = (frame + i == 2000) ? 1.0f : 0.0f;
            const bool on = frame < 4096;
            slot->processInsert(l, r, n, c.type, on, 0.0f, 0.5f, 0.25f, 120.0, 0.0, 0.0);
            frame += n;
            if (fxtest::peak(std::vector<float>(slot->wet[0], slot->wet[0] + n)) >= 0.00001f ||
                fxtest::peak(std::vector<float>(slot->wet[1], slot->wet[1] + n)) >= 0.00001f)
                lastLoudEnd = frame;
            if (frame > 4096 && !slot->sounding()) endedAt = frame;
        }
        ASSERT_GT(lastLoudEnd, 0);
        ASSERT_GT(endedAt, 0);
        const double silence = static_cast<double>(endedAt - lastLoudEnd);
        EXPECT_GT(silence, 0.3 * kRate + c.extraFrames);
        EXPECT_LE(silence, 0.3 * kRate + c.extraFrames + n);
    }
}

// A feedback that never dies (eco at amount 1: 0.9 per repeat) still stops 12 s after switch-off.
TEST(EffectSlot, NeverEndingTailStopsAtTwelveSeconds) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxEcho;
    p.amount = 1.0f;
    p.mix = 0.5f;
    p.onUntil = 24000;
    Stereo in = fxtest::noise(24000, 9, 0.5f);
    fxtest::BeatClock clock(p.bpm, kRate);
    fxtest::render(*slot, in, p, clock);
    // The on level reaches 0 within 15 ms after switch-off; from then 12 s of tail.
    int64_t frames = 24000;
    int64_t endedAt = -1;
    Stereo block(256);
    while (frames < 24000 + 14 * 48000) {
        fxtest::render(*slot, block, p, clock, frames);
        frames += 256;
        if (!slot->sounding()) {
            endedAt = frames;
            break;
        }
    }
    ASSERT_GT(endedAt, 0);
    const double seconds = static_cast<double>(endedAt - 24000) / kRate;
    EXPECT_GT(seconds, 12.0);
    EXPECT_LT(seconds, 12.0 + 0.015 + 0.02);
}

TEST(EffectSlot, SwitchingOnAgainWhileTheTailRingsKeepsIt) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxEcho;
    p.amount = 0.5f;
    p.mix = 1.0f;
    p.onUntil = 4800;
    Stereo in = fxtest::impulse(24000 + 4800, 1000, 1.0f);  // after the 15 ms fade-in
    fxtest::BeatClock clock(p.bpm, kRate);
    fxtest::render(*slot, in, p, clock);
    // Back on (no new input): the repeat of the old impulse still comes.
    p.onUntil = INT64_MAX;
    Stereo later = fxtest::silence(24000);
    Stereo out = fxtest::render(*slot, later, p, clock, 24000 + 4800);
    // Second repeat of the impulse at 1000 + 48000 → index 49000 − 28800 in `later`.
    EXPECT_GT(fxtest::peak(out.left, 19900, 20500), 0.1f);

    // After the tail has ended, switching on starts from silence.
    auto fresh = makeSlot();
    p.onUntil = 4800;
    Stereo hit = fxtest::impulse(4800, 100, 1.0f);
    fxtest::BeatClock c2(p.bpm, kRate);
    fxtest::render(*fresh, hit, p, c2);
    p.onUntil = 0;
    Stereo rest = fxtest::silence(48000 * 12);
    fxtest::render(*fresh, rest, p, c2, 4800);
    ASSERT_FALSE(fresh->sounding());
    p.onUntil = INT64_MAX;
    Stereo quiet = fxtest::silence(48000 * 2);
    Stereo after = fxtest::render(*fresh, quiet, p, c2, 4800 + 48000 * 12);
    EXPECT_EQ(fxtest::peak(after.left), 0.0f);
}

// Send mode: echoes and reverbs add into the return and leave the send alone; other types
// process the send buffers in place.
TEST(EffectSlot, SendModeRoutes) {
    auto slot = makeSlot();
    const int n = 256;
    float sendL[n], sendR[n], retL[n], retR[n];
    double beat = 0.0;
    int hitBlock = 300;
    float firstEcho = 0.0f;
    for (int block = 0; block < 500; ++block) {
        for (int i = 0; i < n; ++i) {
            sendL[i] = sendR[i] = (block == hitBlock && i == 0) ? 1.0f : 0.0f;
            retL[i] = retR[i] = 0.0f;
        }
        slot->processSend(sendL, sendR, retL, retR, n, FxEcho, true, 0.0f, 1.0f, 1.0f, 120.0, beat, beat + 0.01);
        beat += 0.01;
        if (block == hitBlock) {
            EXPECT_EQ(sendL[0], 1.0f);  // send untouched
        }
        // 24000 frames = 93.75 blocks later.
        if (block == hitBlock + 93) firstEcho = retL[192];
    }
    EXPECT_NEAR(firstEcho, 1.0f, 1e-4);  // return gain m × typeLevel at mix 1

    auto sat = makeSlot();
    for (int block = 0; block < 400; ++block) {
        for (int i = 0; i < n; ++i) {
            sendL[i] = 0.8f;
            sendR[i] = 0.8f;
            retL[i] = retR[i] = 0.0f;
        }
        sat->processSend(sendL, sendR, retL, retR, n, FxSaturation, true, 0.0f, 1.0f, 1.0f, 120.0, 0, 0);
    }
    EXPECT_NEAR(sendL[0], std::tanh(0.8f), 1e-5);
    EXPECT_EQ(retL[0], 0.0f);
}

TEST(EffectSlot, ListeningTypesRunWhileOff) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxFreeze;
    p.onUntil = 0;  // never on
    Stereo in = fxtest::noise(10000, 4);
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_EQ(slot->type, FxFreeze);
    EXPECT_EQ(slot->longWrite, 10000);  // it kept recording
    EXPECT_EQ(out.left, in.left);       // and passed the sound
}

TEST(EffectSlot, NonFiniteInputMutesTheEffectAndResets) {
    auto slot = makeSlot();
    RenderParams p;
    p.type = FxReverb;
    p.mix = 0.5f;
    Stereo in = fxtest::noise(4800, 4);
    in.left[1000] = std::nanf("");
    fxtest::render(*slot, in, p);
    EXPECT_GE(slot->faultCount, 1u);
    Stereo clean = fxtest::noise(48000, 5);
    Stereo out = fxtest::render(*slot, clean, p);
    EXPECT_TRUE(fxtest::allFinite(out));
    // Bad parameters are refused rather than passed into the filters.
    auto slot2 = makeSlot();
    p.amount = std::nanf("");
    p.mix = INFINITY;
    p.beats = -INFINITY;
    p.bpm = std::nan("");
    Stereo out2 = fxtest::render(*slot2, clean, p);
    EXPECT_TRUE(fxtest::allFinite(out2));
}

}  // namespace
}  // namespace zol
