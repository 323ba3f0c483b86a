// Key lock on the real-time shifter: pitch held or moved, alignment with the latency it reports,
// and the factor handed over only when it changes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/deck/key_lock.h"
#include "signal_helpers.h"

namespace zol {
namespace {

using testing::largestStep;
using testing::peakFrequency;
using testing::sineWave;

constexpr double kRate = 44100.0;

struct StreamOut {
    std::vector<float> left, right;
};

// Primes like the deck does (latency frames from the start) and then streams the rest through in
// blocks of 256 and 88 frames.
StreamOut stream(KeyLock& lock, const std::vector<float>& input, float factor) {
    const int latency = lock.latency;
    lock.reset(input.data(), input.data(), latency);
    StreamOut out;
    out.left.resize(input.size() - static_cast<size_t>(latency));
    out.right.resize(out.left.size());
    size_t done = 0;
    int block = 0;
    while (done < out.left.size()) {
        const size_t n = std::min<size_t>((block++ % 5 == 2) ? 88 : 256, out.left.size() - done);
        const float* in = input.data() + latency + done;
        lock.process(in, in, out.left.data() + done, out.right.data() + done, static_cast<int>(n),
                     factor);
        done += n;
    }
    return out;
}

TEST(KeyLock, HoldsTheKeyAtPlusEightPercent) {
    KeyLock lock;
    lock.init(kRate);
    // The deck reads the track 8 % faster, so a 440 Hz tone arrives at 475.2 Hz; key lock divides
    // the shift factor by the speed.
    const auto input = sineWave(440.0 * 1.08, kRate, int(kRate * 3));
    const StreamOut out = stream(lock, input, 1.0f / 1.08f);
    const double f = peakFrequency(out.left, 44100, 32768, kRate, 300.0, 700.0);
    EXPECT_NEAR(f, 440.0, 440.0 * 0.005);
    EXPECT_EQ(lock.underrunFrames, 0);
}

TEST(KeyLock, ShiftOfTwelveSemitonesDoublesTheFrequency) {
    KeyLock lock;
    lock.init(kRate);
    const auto input = sineWave(440.0, kRate, int(kRate * 3));
    const StreamOut out = stream(lock, input, std::pow(2.0f, 12.0f / 12.0f));
    const double f = peakFrequency(out.left, 44100, 32768, kRate, 500.0, 1200.0);
    EXPECT_NEAR(f, 880.0, 880.0 * 0.005);
    EXPECT_EQ(lock.underrunFrames, 0);
}

TEST(KeyLock, NoUnderrunAcrossTheFactorRange) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (float factor : {0.5f, 0.75f, 1.0f, 1.5f, 2.0f}) {
            KeyLock lock;
            lock.init(rate);
            const auto input = sineWave(300.0, rate, int(rate * 1.5));
            stream(lock, input, factor);
            EXPECT_EQ(lock.underrunFrames, 0) << "factor " << factor << " at " << rate;
        }
    }
}

TEST(KeyLock, OutputIsTheInputDelayedByTheReportedLatency) {
    KeyLock lock;
    lock.init(kRate);
    ASSERT_GT(lock.latency, 0);
    // Unity factor: the shifter must give back the stream in step with its input, so the deck's
    // crossfade between direct and shifted sound does not comb or click.
    const auto input = sineWave(440.0, kRate, int(kRate * 2), 0.5f, 0.3);
    const StreamOut out = stream(lock, input, 1.0f);
    // out[k] corresponds to input[k] (the first `latency` input frames were the priming block).
    double bestError = 1e9;
    int bestLag = 0;
    for (int lag = -20; lag <= 20; ++lag) {
        double error = 0.0;
        for (size_t k = 20000; k < 40000; ++k) {
            const double d = out.left[k] - input[size_t(int64_t(k) + lag)];
            error += d * d;
        }
        if (error < bestError) {
            bestError = error;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, 0);
    EXPECT_LT(std::sqrt(bestError / 20000.0), 0.02);
    // And the shifted signal starts smoothly: no jump larger than a 440 Hz sine's own slope.
    EXPECT_LT(largestStep(out.left, 0, 4000), 0.5f * 2.0f * float(testing::kTestPi) * 440.0f / 44100.0f * 1.5f);
}

TEST(KeyLock, FactorReachesTheShifterOnlyWhenItChanges) {
    KeyLock lock;
    lock.init(kRate);
    std::vector<float> in(256, 0.1f), outL(256), outR(256);
    lock.reset(in.data(), in.data(), 0);
    lock.process(in.data(), in.data(), outL.data(), outR.data(), 256, 1.1f);
    lock.process(in.data(), in.data(), outL.data(), outR.data(), 256, 1.1f);
    EXPECT_EQ(lock.factorChanges, 1);
    EXPECT_FLOAT_EQ(lock.transposeFactor, 1.1f);
    lock.process(in.data(), in.data(), outL.data(), outR.data(), 256, 1.0f);
    EXPECT_EQ(lock.factorChanges, 2);
    // A factor of exactly 1 still runs the shifter: the output keeps flowing.
    EXPECT_EQ(lock.underrunFrames, 0);
}

TEST(KeyLock, NonFiniteAndExtremeFactorsAreRefusedOrClamped) {
    KeyLock lock;
    lock.init(kRate);
    std::vector<float> in(256, 0.0f), outL(256), outR(256);
    lock.process(in.data(), in.data(), outL.data(), outR.data(), 256, std::nanf(""));
    EXPECT_FLOAT_EQ(lock.transposeFactor, 1.0f);
    lock.process(in.data(), in.data(), outL.data(), outR.data(), 256, 10.0f);
    EXPECT_FLOAT_EQ(lock.transposeFactor, KeyLock::kMaxFactor);
    lock.process(in.data(), in.data(), outL.data(), outR.data(), 256, 0.01f);
    EXPECT_FLOAT_EQ(lock.transposeFactor, KeyLock::kMinFactor);
    for (float v : outL) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace zol

namespace zol {
namespace {

// Lag (frames) of the output's energy envelope behind the input's, over [from, to).
int envelopeLag(const std::vector<float>& input, const std::vector<float>& output, size_t from,
                size_t to) {
    auto envelope = [](const std::vector<float>& v) {
        std::vector<double> e(v.size());
        double acc = 0.0;
        for (size_t i = 0; i < v.size(); ++i) {
            acc += double(v[i]) * v[i];
            if (i >= 128) acc -= double(v[i - 128]) * v[i - 128];
            e[i] = acc;
        }
        return e;
    };
    const auto ei = envelope(input), eo = envelope(output);
    double best = -1.0;
    int bestLag = 0;
    for (int lag = -1500; lag <= 1500; lag += 2) {
        double c = 0.0;
        for (size_t i = from; i < to; i += 2) c += eo[size_t(int64_t(i) + lag)] * ei[i];
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return bestLag;
}

TEST(KeyLock, LatencyStaysTrueAfterBigFactorChanges) {
    const double rate = 48000.0;
    for (float later : {0.5f, 0.9259f, 2.0f}) {
        KeyLock lock;
        lock.init(rate);
        const int latency = lock.latency;
        // Bursts of a tone every quarter second: their envelope shows where the sound is.
        const int frames = int(rate * 6);
        std::vector<float> input(static_cast<size_t>(frames), 0.0f);
        for (int i = 0; i < frames; ++i) {
            const int m = i % 12000;
            input[size_t(i)] = m < 1500 ? 0.5f * float(std::exp(-m / 300.0) * std::sin(2.0 * testing::kTestPi * 500.0 * m / rate)) : 0.0f;
        }
        lock.reset(input.data(), input.data(), latency);
        std::vector<float> outL(size_t(frames - latency)), outR(outL.size());
        for (size_t done = 0; done < outL.size(); done += 256) {
            const int n = int(std::min<size_t>(256, outL.size() - done));
            const float factor = done < size_t(rate * 2) ? 1.0f : later;
            lock.process(input.data() + latency + done, input.data() + latency + done,
                         outL.data() + done, outR.data() + done, n, factor);
        }
        EXPECT_GE(lock.realignments, 1) << later;
        EXPECT_EQ(lock.underrunFrames, 0) << later;
        // Within 5 ms of the latency it reports (without re-seeding: 20 to 30 ms off).
        EXPECT_LE(std::abs(envelopeLag(input, outL, size_t(rate * 3), size_t(rate * 5))), 240) << later;
    }
}

TEST(KeyLock, SeedingAtTheComingFactorNeedsNoReseed) {
    KeyLock lock;
    lock.init(48000.0);
    const auto input = sineWave(440.0 * 1.08, 48000.0, 48000);
    lock.reset(input.data(), input.data(), lock.latency, 1.0f / 1.08f);
    std::vector<float> outL(256), outR(256);
    for (int b = 0; b < 20; ++b) {
        const float* in = input.data() + lock.latency + b * 256;
        lock.process(in, in, outL.data(), outR.data(), 256, 1.0f / 1.08f);
    }
    EXPECT_EQ(lock.realignments, 0);
    EXPECT_EQ(lock.factorChanges, 1);
    EXPECT_EQ(lock.underrunFrames, 0);
}

TEST(KeyLock, ReseedingCrossfadesWithoutAJump) {
    const double rate = 48000.0;
    KeyLock lock;
    lock.init(rate);
    const auto input = sineWave(440.0, rate, int(rate * 3), 0.5f);
    lock.reset(input.data(), input.data(), lock.latency);
    std::vector<float> outL(input.size() - size_t(lock.latency)), outR(outL.size());
    for (size_t done = 0; done < outL.size(); done += 256) {
        const int n = int(std::min<size_t>(256, outL.size() - done));
        const float factor = done < size_t(rate) ? 1.0f : 0.5f;  // an octave down at once
        lock.process(input.data() + lock.latency + done, input.data() + lock.latency + done,
                     outL.data() + done, outR.data() + done, n, factor);
    }
    ASSERT_EQ(lock.realignments, 1);
    // A 440 Hz sine at 0.5 moves at most 0.029 per sample; allow the crossfade some room.
    EXPECT_LT(largestStep(outL, size_t(rate * 0.5), outL.size()), 0.06f);
}

}  // namespace
}  // namespace zol
