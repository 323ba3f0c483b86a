// Key lock on the real-time stretcher: pitch held while the duration changes, the position map
// that comes with every output frame, re-seeding in bounded slices, the hop schedule, and the
// factor handed over only when it changes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "audio/deck/key_lock.h"
#include "signal_helpers.h"

namespace zol {
namespace {

using testing::largestStep;
using testing::peakFrequency;

constexpr double kRate = 44100.0;

// Input made by a function of the input frame index, as the deck would read it.
struct GeneratedSource final : KeyLockSource {
    std::function<float(int64_t)> at;
    int64_t next = 0;
    int64_t largestRead = 0;
    explicit GeneratedSource(std::function<float(int64_t)> f) : at(std::move(f)) {}
    void readKeyLockInput(float* left, float* right, int frames) override {
        largestRead = std::max<int64_t>(largestRead, frames);
        for (int i = 0; i < frames; ++i) left[i] = right[i] = at(next++);
    }
};

GeneratedSource sine(double hz, double rate, float amplitude = 0.5f) {
    return GeneratedSource([=](int64_t i) {
        return amplitude * float(std::sin(2.0 * testing::kTestPi * hz * double(i) / rate));
    });
}

struct StreamOut {
    std::vector<float> left, right;
    std::vector<double> index;
};

// Re-seeds in slices of 1024 input frames, then streams `frames` output frames in blocks of 256
// and 88, with the hop point of deck 0. factorAt gives the factor for the block starting at k.
StreamOut stream(KeyLock& lock, KeyLockSource& source, int frames,
                 const std::function<float(int)>& factorAt) {
    lock.beginReset(factorAt(0));
    int slices = 0;
    while (!lock.prime(source, 1024)) {
        if (++slices > 1000) break;
    }
    EXPECT_TRUE(lock.ready());
    StreamOut out;
    out.left.resize(size_t(frames));
    out.right.resize(size_t(frames));
    out.index.resize(size_t(frames));
    int done = 0, block = 0;
    while (done < frames) {
        const int n = std::min((block++ % 5 == 2) ? 88 : 256, frames - done);
        const int m = done % KeyLock::kHopPeriod;
        const bool due = m == 0 || m + n > KeyLock::kHopPeriod;
        lock.process(source, out.left.data() + done, out.right.data() + done,
                     out.index.data() + done, n, factorAt(done), due);
        done += n;
    }
    return out;
}

StreamOut stream(KeyLock& lock, KeyLockSource& source, int frames, float factor) {
    return stream(lock, source, frames, [=](int) { return factor; });
}

// The look-ahead measured for one rate serves every stretcher at that rate, and a rate change
// between two preparations measures again rather than keeping the other rate's figures.
TEST(KeyLock, LookaheadIsMeasuredPerRate) {
    KeyLock first, other, again;
    first.init(kRate);
    other.init(4 * kRate);
    again.init(kRate);
    EXPECT_EQ(again.latency, first.latency);
    for (float f : {0.125f, 0.7f, 1.0f, 1.3f, 8.0f}) EXPECT_EQ(again.primeWork(f), first.primeWork(f)) << f;
    EXPECT_NE(other.latency, first.latency);
}

TEST(KeyLock, KeepsThePitchWhileTheDurationChanges) {
    // The deck reads the track at factor times its speed, so the pitch the stretcher receives is
    // already the one wanted: +8 % tempo with key lock reads 440 Hz at the track's own rate,
    // +12 semitones reads it at twice the rate (880 Hz) and stretches the time back.
    struct Case {
        double inputHz;
        float factor;
    };
    for (const Case c : {Case{440.0, 1.0f / 1.08f}, Case{880.0, 2.0f}, Case{880.0, 2.0f / 0.9f},
                         Case{440.0, 1.0f}}) {
        KeyLock lock;
        lock.init(kRate);
        auto source = sine(c.inputHz, kRate);
        const StreamOut out = stream(lock, source, int(kRate * 2), c.factor);
        const double f = peakFrequency(out.left, 22050, 32768, kRate, c.inputHz * 0.7, c.inputHz * 1.3);
        EXPECT_NEAR(f, c.inputHz, c.inputHz * 0.005) << c.factor;
        EXPECT_EQ(lock.underrunFrames, 0) << c.factor;
        // One output frame is the sound of 1 / factor input frames: the duration changed.
        const double perFrame = (out.index[40000] - out.index[20000]) / 20000.0;
        EXPECT_NEAR(perFrame, 1.0 / c.factor, 2e-4 / c.factor) << c.factor;
    }
}

TEST(KeyLock, NoUnderrunAcrossTheFactorRange) {
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0}) {
        for (float factor : {KeyLock::kMinFactor, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, KeyLock::kMaxFactor}) {
            KeyLock lock;
            lock.init(rate);
            auto source = sine(300.0, rate);
            const StreamOut out = stream(lock, source, int(rate), factor);
            EXPECT_EQ(lock.underrunFrames, 0) << "factor " << factor << " at " << rate;
            EXPECT_EQ(lock.offScheduleFills, 0) << "factor " << factor << " at " << rate;
            // The deck's position ring must hold everything read ahead of what is heard.
            EXPECT_LE(double(source.next) - out.index.back(), double(lock.latency));
        }
    }
}

TEST(KeyLock, OutputIsTheInputItReports) {
    KeyLock lock;
    lock.init(kRate);
    // Factor 1: output frame k must be the input frame the map names, sample for sample, so the
    // deck's crossfade between direct and stretched sound neither combs nor clicks.
    const auto at = [](int64_t i) {
        return 0.5f * float(std::sin(0.3 + 2.0 * testing::kTestPi * 440.0 * double(i) / kRate));
    };
    GeneratedSource source(at);
    const StreamOut out = stream(lock, source, int(kRate * 1.5), 1.0f);
    double error = 0.0;
    for (size_t k = 20000; k < 40000; ++k) {
        const double d = out.left[k] - at(int64_t(std::llround(out.index[k])));
        error += d * d;
    }
    EXPECT_LT(std::sqrt(error / 20000.0), 0.02);
    EXPECT_NEAR(out.index[0], 0.0, 1e-9);
    // And the stretched signal starts smoothly.
    EXPECT_LT(largestStep(out.left, 0, 4000), 0.5f * 2.0f * float(testing::kTestPi) * 440.0f / 44100.0f * 1.5f);
}

// Lag (output frames) of the output's energy envelope behind the envelope of the input frames
// the map names, over output frames [from, to).
int mapLag(const std::function<float(int64_t)>& input, const StreamOut& out, size_t from, size_t to) {
    // Energy over 128 frames from each frame on, of the output and of the input frames named.
    const size_t n = out.left.size();
    std::vector<double> heard(n, 0.0), named(n, 0.0);
    for (size_t k = 0; k + 128 < n; ++k) {
        double h = 0.0, m = 0.0;
        for (size_t j = k; j < k + 128; j += 4) {
            h += double(out.left[j]) * out.left[j];
            const float v = input(int64_t(std::llround(out.index[j])));
            m += double(v) * v;
        }
        heard[k] = h;
        named[k] = m;
    }
    double best = -1.0;
    int bestLag = 0;
    for (int lag = -1500; lag <= 1500; lag += 4) {
        double c = 0.0;
        for (size_t i = from; i < to; i += 16) c += heard[size_t(int64_t(i) + lag)] * named[i];
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return bestLag;
}

TEST(KeyLock, TheMapStaysTrueThroughBigAndGradualFactorChanges) {
    const double rate = 48000.0;
    // Bursts of a tone every quarter second: their envelope shows where the sound is.
    const auto bursts = [=](int64_t i) {
        const int64_t m = i % 12000;
        return m < 1500 ? 0.5f * float(std::exp(-double(m) / 300.0) *
                                       std::sin(2.0 * testing::kTestPi * 500.0 * double(m) / rate))
                        : 0.0f;
    };
    const int frames = int(rate * 6);
    const auto lagOf = [&](const std::function<float(int)>& factor) {
        KeyLock lock;
        lock.init(rate);
        GeneratedSource source(bursts);
        const StreamOut out = stream(lock, source, frames, factor);
        EXPECT_EQ(lock.underrunFrames, 0);
        return mapLag(bursts, out, size_t(rate * 3), size_t(rate * 5));
    };
    struct Case {
        const char* name;
        std::function<float(int)> factor;
        float settled;  // the factor of the measured stretch
    };
    const Case cases[] = {
        {"to 0.5", [=](int k) { return k < rate * 2 ? 1.0f : 0.5f; }, 0.5f},
        {"to 1/1.08", [=](int k) { return k < rate * 2 ? 1.0f : 0.9259f; }, 0.9259f},
        {"to 2", [=](int k) { return k < rate * 2 ? 1.0f : 2.0f; }, 2.0f},
        {"from 0.25 to 1", [=](int k) { return k < rate * 2 ? 0.25f : 1.0f; }, 1.0f},
        // A pitch ride: the tempo swings through +-16 % twice a second.
        {"ride", [=](int k) { return 1.0f / (1.0f + 0.16f * float(std::sin(k * 2.0 * testing::kTestPi * 2.0 / rate))); }, 1.0f},
    };
    for (const Case& c : cases) {
        // A stretch at one factor from the seed on shows how far the stretcher itself smears the
        // bursts (a few ms at 2); after a change the map must be as true as that.
        const float settled = c.settled;
        const int reference = lagOf([=](int) { return settled; });
        EXPECT_LE(std::abs(reference), 300) << c.name;
        const int lag = lagOf(c.factor);
        EXPECT_LE(std::abs(lag - reference), 48) << c.name << " lag " << lag << " at one factor " << reference;
    }
}

TEST(KeyLock, AFactorChangeDoesNotJump) {
    const double rate = 48000.0;
    KeyLock lock;
    lock.init(rate);
    auto source = sine(440.0, rate);
    const StreamOut out = stream(lock, source, int(rate * 2), [=](int k) {
        return k < rate ? 1.0f : 0.5f;  // an octave's worth of tempo at once
    });
    // A 440 Hz sine of 0.5 moves at most 0.029 per sample; allow the stretcher some room.
    EXPECT_LT(largestStep(out.left, size_t(rate * 0.5), out.left.size()), 0.06f);
}

TEST(KeyLock, ReseedingIsDoneInBoundedSlices) {
    for (float factor : {KeyLock::kMinFactor, 1.0f / 1.08f, 1.0f, 2.0f, KeyLock::kMaxFactor}) {
        KeyLock lock;
        lock.init(48000.0);
        auto source = sine(440.0, 48000.0);
        lock.beginReset(factor);
        int64_t work = 0;
        int slices = 0;
        while (!lock.prime(source, 256)) {
            ++slices;
            ASSERT_LT(slices, 1000);
        }
        work = int64_t(slices + 1) * 256;
        EXPECT_LE(source.largestRead, 256) << factor;
        // The deck plans the take-over from this bound: it must hold.
        EXPECT_LE(source.next, lock.primeWork(factor)) << factor;
        EXPECT_LE(work - 256, lock.primeWork(factor)) << factor;
        // Everything read ahead fits in what the deck keeps of its read positions.
        EXPECT_LE(source.next, lock.latency) << factor;
    }
}

TEST(KeyLock, TheStretcherWorksOnlyAtItsHopPoints) {
    for (int block : {64, 128, 256}) {
        KeyLock lock;
        lock.init(48000.0);
        auto source = sine(440.0, 48000.0);
        lock.beginReset(1.0f / 1.08f);
        while (!lock.prime(source, 4096)) {
        }
        std::vector<float> l(256), r(256);
        std::vector<double> idx(256);
        int worked = 0, due = 0;
        for (int k = 0; k < 48000; k += block) {
            const int m = k % KeyLock::kHopPeriod;
            const bool hop = m == 0 || m + block > KeyLock::kHopPeriod;
            const int64_t before = source.next;
            lock.process(source, l.data(), r.data(), idx.data(), block, 1.0f / 1.08f, hop);
            if (source.next != before) ++worked;
            if (hop) ++due;
        }
        EXPECT_EQ(lock.offScheduleFills, 0) << block;
        EXPECT_EQ(lock.underrunFrames, 0) << block;
        EXPECT_LE(worked, due) << block;
    }
}

TEST(KeyLock, FactorReachesTheStretcherOnlyWhenItChanges) {
    KeyLock lock;
    lock.init(kRate);
    auto source = sine(440.0, kRate);
    lock.beginReset(1.0f);
    while (!lock.prime(source, 4096)) {
    }
    std::vector<float> outL(256), outR(256);
    std::vector<double> idx(256);
    lock.process(source, outL.data(), outR.data(), idx.data(), 256, 1.1f, true);
    lock.process(source, outL.data(), outR.data(), idx.data(), 256, 1.1f, false);
    EXPECT_EQ(lock.factorChanges, 1);
    EXPECT_FLOAT_EQ(lock.transposeFactor, 1.1f);
    lock.process(source, outL.data(), outR.data(), idx.data(), 256, 1.0f, true);
    EXPECT_EQ(lock.factorChanges, 2);
    // A factor of exactly 1 still runs the stretcher: the output keeps flowing.
    EXPECT_EQ(lock.underrunFrames, 0);
}

TEST(KeyLock, NonFiniteAndExtremeFactorsAreRefusedOrClamped) {
    KeyLock lock;
    lock.init(kRate);
    auto source = sine(440.0, kRate);
    lock.beginReset(1.0f);
    while (!lock.prime(source, 4096)) {
    }
    std::vector<float> outL(256), outR(256);
    std::vector<double> idx(256);
    lock.process(source, outL.data(), outR.data(), idx.data(), 256, std::nanf(""), true);
    EXPECT_FLOAT_EQ(lock.transposeFactor, 1.0f);
    lock.process(source, outL.data(), outR.data(), idx.data(), 256, -3.0f, true);
    EXPECT_FLOAT_EQ(lock.transposeFactor, 1.0f);
    lock.process(source, outL.data(), outR.data(), idx.data(), 256, 100.0f, true);
    EXPECT_FLOAT_EQ(lock.transposeFactor, KeyLock::kMaxFactor);
    lock.process(source, outL.data(), outR.data(), idx.data(), 256, 0.001f, true);
    EXPECT_FLOAT_EQ(lock.transposeFactor, KeyLock::kMinFactor);
    for (float v : outL) EXPECT_TRUE(std::isfinite(v));
    // The factor the deck reaches with +12 semitones at -10 % is not cut to an octave.
    EXPECT_FLOAT_EQ(KeyLock::sanitisedFactor(2.0f / 0.9f), 2.0f / 0.9f);
}

}  // namespace
}  // namespace zol
