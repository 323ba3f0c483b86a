// Echoes and reverbs: repeat spacing, ping-pong, reverb network lengths, long reverb, spiral pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/fx/fx_echo_reverb.h"
#include "audio/fx/reverb_network.h"
#include "tests/audio/fx/effects_test_util.h"

namespace zol {
namespace {

using fxtest::RenderParams;
using fxtest::Stereo;

std::unique_ptr<EffectSlot> makeSlot(double rate) {
    auto slot = std::make_unique<EffectSlot>();
    slot->init(rate, 3);
    return slot;
}

size_t argMaxAbs(const std::vector<float>& v, size_t from, size_t to) {
    size_t best = from;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
    return best;
}

// Strongest frequency of a segment between lowHz and highHz (Goertzel scan in 1 Hz steps).
double peakHz(const std::vector<float>& v, size_t from, size_t to, double rate, double lowHz, double highHz) {
    double best = 0.0, bestPower = -1.0;
    for (double hz = lowHz; hz <= highHz; hz += 1.0) {
        const double w = 2.0 * std::acos(-1.0) * hz / rate;
        const double coef = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = from; i < to; ++i) {
            const double s0 = v[i] + coef * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coef * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

TEST(EchoEffects, RepeatSpacingFollowsTempoDivisionAndLine) {
    struct Case {
        int type;
        double bpm;
        float beats;
        double rate;
        double spacing;   // frames between the hit and its first repeat
        double tolerance;
    };
    const Case cases[] = {
        {FxEcho, 120.0, 1.0f, 48000.0, 24000.0, 0.0},
        {FxEcho, 0.0, 1.0f, 48000.0, 24000.0, 0.0},          // no tempo: 0.5 s per beat
        {FxEcho, 128.0, 0.5f, 44100.0, 10335.9375, 1.0},
        {FxEcho, 60.0, 8.0f, 48000.0, 262144.0 - 8.0, 0.0},  // 8 s does not fit: line length − 8
        {FxDelay, 120.0, 0.25f, 48000.0, 6000.0, 0.0},
        {FxEcho, 174.0, 0.0625f, 48000.0, 1034.48, 1.0},
        {FxEcho, 8000.0, 0.0625f, 48000.0, 32.0, 0.0},        // the shortest delay is 32 frames
        {FxTapeEcho, 120.0, 1.0f, 48000.0, 24000.0, 100.0},   // wow and flutter move it a little
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " bpm " << c.bpm << " beats " << c.beats);
        auto slot = makeSlot(c.rate);
        RenderParams p;
        p.type = c.type;
        p.amount = 0.5f;
        p.mix = 1.0f;
        p.beats = c.beats;
        p.bpm = c.bpm;
        p.rate = c.rate;
        const size_t hit = 4000;
        const size_t spacing = static_cast<size_t>(c.spacing);
        Stereo in = fxtest::impulse(hit + 2 * spacing + 4000, hit, 0.8f);
        in.right[hit] = (c.type == FxDelay) ? 0.8f : in.right[hit];
        Stereo out = fxtest::render(*slot, in, p);
        const size_t first = argMaxAbs(out.left, hit + 16, hit + spacing + spacing / 2 + 200);
        EXPECT_NEAR(static_cast<double>(first - hit), c.spacing, c.tolerance + 1.0);
        if (c.type == FxEcho) {
            const size_t second = argMaxAbs(out.left, first + 16, first + spacing + spacing / 2 + 200);
            EXPECT_NEAR(static_cast<double>(second - first), c.spacing, c.tolerance + 2.0);
            EXPECT_LT(std::fabs(out.left[second]), std::fabs(out.left[first]));  // each repeat darker and lower
        }
    }
}

TEST(EchoEffects, EcoRepeatsStayBoundedAtFullFeedback) {
    auto slot = makeSlot(48000.0);
    RenderParams p;
    p.type = FxEcho;
    p.amount = 1.0f;  // feedback 0.9
    p.mix = 1.0f;
    p.beats = 0.0625f;
    Stereo in = fxtest::noise(48000 * 4, 77, 1.0f);
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_TRUE(fxtest::allFinite(out));
    // Written = input + tanh(...): never more than 2 even at full-scale input.
    EXPECT_LT(fxtest::peak(out.left), 2.0f);
}

TEST(EchoEffects, DelayBouncesBetweenSides) {
    auto slot = makeSlot(48000.0);
    RenderParams p;
    p.type = FxDelay;
    p.amount = 0.5f;
    p.mix = 1.0f;
    p.beats = 0.25f;  // 6000 frames at 120 bpm
    const size_t hit = 4000;
    Stereo in(hit + 4 * 6000 + 1000);
    in.right[hit] = 1.0f;  // only on the right
    Stereo out = fxtest::render(*slot, in, p);
    // First repeat on the left (the mono sum enters the left line), then right, then left.
    EXPECT_NEAR(out.left[hit + 6000], 0.5f, 1e-3);
    EXPECT_NEAR(out.right[hit + 6000], 0.0f, 1e-6);
    EXPECT_GT(std::fabs(out.right[hit + 12000]), 0.1f);
    EXPECT_LT(std::fabs(out.left[hit + 12000]), 1e-3);
    EXPECT_GT(fxtest::peak(out.left, hit + 17990, hit + 18010), 0.01f);
}

TEST(ReverbNetwork, LineLengthsScaleWithTheRate) {
    struct Case {
        double rate;
        int firstLeft;
        int firstRight;
    };
    const Case cases[] = {{44100.0, 1116, 1139}, {48000.0, 1214, 1239}, {96000.0, 2429, 2479}, {22050.0, 558, 569}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ReverbNetwork net;
        net.prepare(c.rate);
        EXPECT_EQ(net.lineLength(0, 0), c.firstLeft);
        EXPECT_EQ(net.lineLength(1, 0), c.firstRight);
        for (int i = 0; i < ReverbNetwork::kLines; ++i) {
            int base = i < 8 ? kReverbCombLengths[i] : kReverbAllPassLengths[i - 8];
            EXPECT_EQ(net.lineLength(0, i), static_cast<int>(base * c.rate / 44100.0));
            EXPECT_EQ(net.lineLength(1, i), static_cast<int>((base + 23) * c.rate / 44100.0));
        }
        // An impulse comes out first after the shortest (first) comb of each side.
        std::vector<float> l(4000, 0.0f), r(4000, 0.0f);
        std::vector<float> il(4000, 0.0f), ir(4000, 0.0f);
        l[0] = r[0] = 1.0f;
        il = l;
        ir = r;
        net.process(l.data(), r.data(), 4000, 0.5f, 1.0f, true);
        int firstL = -1, firstR = -1;
        for (int i = 0; i < 4000; ++i) {
            if (firstL < 0 && l[i] != il[i]) firstL = i;
            if (firstR < 0 && r[i] != ir[i]) firstR = i;
        }
        EXPECT_EQ(firstL, c.firstLeft);
        EXPECT_EQ(firstR, c.firstRight);
    }
}

TEST(ReverbNetwork, ClearKeepsIndexesAndSilences) {
    ReverbNetwork net;
    net.prepare(48000.0);
    std::vector<float> l(1000, 0.3f), r(1000, 0.3f);
    net.process(l.data(), r.data(), 1000, 1.0f, 1.0f, true);
    const int index = net.lines[0][0].index;
    net.clear();
    EXPECT_EQ(net.lines[0][0].index, index);
    std::vector<float> z(5000, 0.0f), z2(5000, 0.0f);
    net.process(z.data(), z2.data(), 5000, 1.0f, 1.0f, false);
    EXPECT_EQ(fxtest::peak(z), 0.0f);
}

TEST(ReverbEffects, RoomReverbWetIsTheNetworkOutput) {
    auto slot = makeSlot(48000.0);
    RenderParams p;
    p.type = FxReverb;
    p.mix = 1.0f;
    const size_t hit = 24000;  // the smoothed mix has settled at 1
    Stereo in = fxtest::impulse(hit + 20000, hit, 1.0f);
    Stereo out = fxtest::render(*slot, in, p);
    // At mix 1 fully on the dry is gone; the first sound arrives one comb (1214 frames) later.
    EXPECT_NEAR(out.left[hit], 0.0f, 1e-6);
    EXPECT_EQ(fxtest::peak(out.left, hit + 1, hit + 1214), 0.0f);
    EXPECT_GT(std::fabs(out.left[hit + 1214]), 0.0f);
}

TEST(ReverbEffects, LongReverbStartsLateAndDropsTheBass) {
    auto slot = makeSlot(48000.0);
    RenderParams p;
    p.type = FxLongReverb;
    p.mix = 1.0f;
    const size_t hit = 24000;
    Stereo in = fxtest::impulse(hit + 20000, hit, 1.0f);
    Stereo out = fxtest::render(*slot, in, p);
    // Pre-delay 50 ms (2400 frames) plus the first comb.
    EXPECT_LT(fxtest::peak(out.left, hit + 1, hit + 2400 + 1214), 1e-6f);
    EXPECT_GT(fxtest::peak(out.left, hit + 2400 + 1214, hit + 2400 + 1300), 1e-4f);

    auto lowSlot = makeSlot(48000.0);
    auto highSlot = makeSlot(48000.0);
    Stereo low = fxtest::sine(96000, 50.0, 48000.0, 0.5f);
    Stereo high = fxtest::sine(96000, 2000.0, 48000.0, 0.5f);
    Stereo lowOut = fxtest::render(*lowSlot, low, p);
    Stereo highOut = fxtest::render(*highSlot, high, p);
    EXPECT_LT(fxtest::rms(lowOut.left, 48000), 0.35 * fxtest::rms(highOut.left, 48000));
}

TEST(ReverbEffects, SpiralRaisesEachRepeat) {
    struct Case {
        float amount;
        double ratio;
    };
    const Case cases[] = {{0.1f, std::pow(2.0, 1.0 / 12.0)}, {0.9f, 2.0}, {0.5f, std::pow(2.0, 5.0 / 12.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_NEAR(fxSpiralRatio(c.amount), c.ratio, 1e-6);
        auto slot = makeSlot(48000.0);
        RenderParams p;
        p.type = FxSpiral;
        p.amount = c.amount;
        p.mix = 1.0f;
        p.beats = 1.0f;  // 24000 frames per repeat at 120 bpm
        const size_t burst = 12000;
        Stereo in = fxtest::sine(2000 + burst, 440.0, 48000.0, 0.3f);
        Stereo full(2000 + burst + 30000);
        for (size_t i = 2000; i < 2000 + burst; ++i) full.left[i] = full.right[i] = in.left[i];
        Stereo out = fxtest::render(*slot, full, p);
        // The first repeat sounds one beat later, shifted by the ratio.
        const double hz = peakHz(out.left, 2000 + 24000 + 2000, 2000 + 24000 + burst - 2000, 48000.0, 300.0, 1200.0);
        // A two-tap shifter turns the tone into lines spaced rate × (ratio − 1) / window apart
        // around the shifted pitch; the strongest is at most one spacing away from it.
        const double spacing = 48000.0 * (c.ratio - 1.0) / 1024.0;
        EXPECT_NEAR(hz, 440.0 * c.ratio, spacing + 4.0);
    }
}

TEST(ReverbEffects, ShimmerRingsAndStaysBounded) {
    auto slot = makeSlot(48000.0);
    RenderParams p;
    p.type = FxShimmer;
    p.amount = 1.0f;
    p.mix = 1.0f;
    p.onUntil = 48000;
    Stereo in = fxtest::musicLike(48000 * 8, 125.0, 48000.0, 5);
    for (size_t i = 48000; i < in.frames(); ++i) in.left[i] = in.right[i] = 0.0f;
    Stereo out = fxtest::render(*slot, in, p);
    EXPECT_TRUE(fxtest::allFinite(out));
    EXPECT_GT(fxtest::rms(out.left, 48000, 72000), 1e-3);  // the tail after switch-off
    EXPECT_LT(fxtest::peak(out.left), 4.0f);
}

}  // namespace
}  // namespace zol
