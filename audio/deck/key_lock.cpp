#include "audio/deck/key_lock.h"
#include "audio/dsp_util.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

using RubberBand::RubberBandStretcher;

// Finer (R3) engine in real-time mode: the default engine warbles on steady tones. High pitch
// consistency keeps the resampler in the path at every factor, so the shifter's delay stays
// within about 2 ms of its start delay whatever the factor (without it, up to 20 ms off at 2).
constexpr RubberBandStretcher::Options kOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
    RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionThreadingNever |
    RubberBandStretcher::OptionPitchHighConsistency;
// The resampler kept in the path adds this many frames beyond the start delay it reports.
constexpr int kResamplerExtraDelay = 64;

constexpr int kMaxChunk = 8192;
// Frames of look-ahead at up to 48 kHz. Measured: the shifter holds back up to about 4450
// frames at a factor of 2 and 3800 at 0.5 (2460 at 1), so this keeps a margin at both ends.
constexpr int kLatencyAt48k = 5632;
// A quarter tone away from the factor the shifter was seeded at, its delay has moved by a few
// milliseconds (up to 25 ms over an octave): time to re-seed.
const float kRealignLogRatio = std::log(2.0f) / 24.0f;
constexpr int kRealignFade = 512;

float sanitisedFactor(float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) return 1.0f;
    return std::clamp(factor, KeyLock::kMinFactor, KeyLock::kMaxFactor);
}

}  // namespace

KeyLock::KeyLock() : stretcher(new RubberBandStretcher(48000, 2, kOptions, 1.0, 1.0)) {}

KeyLock::~KeyLock() { delete stretcher; }

void KeyLock::init(double sampleRate) {
    rate = sampleRate > 0.0 ? static_cast<double>(static_cast<float>(sampleRate)) : 48000.0;
    delete stretcher;
    stretcher = new RubberBandStretcher(static_cast<size_t>(std::lround(rate)), 2, kOptions, 1.0,
                                        1.0);
    maxChunk = kMaxChunk;
    stretcher->setMaxProcessSize(static_cast<size_t>(maxChunk));
    latency = static_cast<int32_t>(
        std::ceil(kLatencyAt48k * std::max(1.0, rate / 48000.0) / 256.0) * 256.0);

    silence.assign(static_cast<size_t>(maxChunk), 0.0f);
    pullLeft.assign(static_cast<size_t>(maxChunk), 0.0f);
    pullRight.assign(static_cast<size_t>(maxChunk), 0.0f);
    fifoMask = nextPowerOfTwo(static_cast<int64_t>(latency) * 2 + 4 * kMaxChunk) - 1;
    fifoLeft.assign(static_cast<size_t>(fifoMask + 1), 0.0f);
    fifoRight.assign(static_cast<size_t>(fifoMask + 1), 0.0f);
    historyMask = nextPowerOfTwo(latency) - 1;
    historyLeft.assign(static_cast<size_t>(historyMask + 1), 0.0f);
    historyRight.assign(static_cast<size_t>(historyMask + 1), 0.0f);
    historyWrite = 0;
    seedLeft.assign(static_cast<size_t>(latency), 0.0f);
    seedRight.assign(static_cast<size_t>(latency), 0.0f);
    fadeLeft.assign(kRealignFade, 0.0f);
    fadeRight.assign(kRealignFade, 0.0f);
    fadeLength = fadeDone = 0;
    seededFactor = 1.0f;

    // The shifter's resampler grows its tables the first time it meets a ratio that needs more
    // room than any before. Meeting the extremes and a spread of ratios between them here keeps
    // later factor changes on the audio thread (nearly always) free of allocation.
    const float* in[2] = {silence.data(), silence.data()};
    float* out[2] = {pullLeft.data(), pullRight.data()};
    auto run = [&](size_t frames) {
        stretcher->process(in, frames, false);
        while (stretcher->available() > 0) {
            stretcher->retrieve(out, std::min<size_t>(static_cast<size_t>(stretcher->available()),
                                                      static_cast<size_t>(maxChunk)));
        }
    };
    for (double scale : {static_cast<double>(kMinFactor), static_cast<double>(kMaxFactor)}) {
        stretcher->setPitchScale(scale);
        run(static_cast<size_t>(maxChunk));
        run(static_cast<size_t>(maxChunk));
    }
    uint32_t spread = 12345u;
    for (int k = 0; k < 64; ++k) {
        spread = spread * 1664525u + 1013904223u;
        const double t = static_cast<double>(spread >> 8) / 16777216.0;
        stretcher->setPitchScale(kMinFactor * std::pow(kMaxFactor / kMinFactor, t));
        run(512);
    }
    stretcher->reset();
    stretcher->setPitchScale(1.0);
    transposeFactor = 1.0f;
    fifoRead = fifoWrite = 0;
    discardRemaining = 0;
    factorChanges = 0;
    underrunFrames = 0;
    realignments = 0;
}

void KeyLock::applyFactor(float factor) {
    const float wanted = sanitisedFactor(factor);
    if (wanted == transposeFactor) return;
    stretcher->setPitchScale(wanted);
    transposeFactor = wanted;
    ++factorChanges;
}

void KeyLock::feed(const float* left, const float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        historyLeft[static_cast<size_t>(historyWrite & historyMask)] = left[i];
        historyRight[static_cast<size_t>(historyWrite & historyMask)] = right[i];
        ++historyWrite;
    }
    int done = 0;
    while (done < frames) {
        const int n = std::min(maxChunk, frames - done);
        const float* in[2] = {left + done, right + done};
        stretcher->process(in, static_cast<size_t>(n), false);
        collect();
        done += n;
    }
}

void KeyLock::collect() {
    float* out[2] = {pullLeft.data(), pullRight.data()};
    for (;;) {
        const int available = stretcher->available();
        if (available <= 0) return;
        const int got = static_cast<int>(stretcher->retrieve(
            out, static_cast<size_t>(std::min(available, maxChunk))));
        if (got <= 0) return;
        int start = 0;
        if (discardRemaining > 0) {
            start = std::min(got, discardRemaining);
            discardRemaining -= start;
        }
        for (int i = start; i < got; ++i) {
            // Never overrun what has not been handed out: the oldest frames give way.
            if (fifoWrite - fifoRead > fifoMask) ++fifoRead;
            fifoLeft[static_cast<size_t>(fifoWrite & fifoMask)] = pullLeft[static_cast<size_t>(i)];
            fifoRight[static_cast<size_t>(fifoWrite & fifoMask)] = pullRight[static_cast<size_t>(i)];
            ++fifoWrite;
        }
    }
}

void KeyLock::reset(const float* left, const float* right, int frames) {
    fadeLength = fadeDone = 0;
    seed(left, right, frames);
}

void KeyLock::reset(const float* left, const float* right, int frames, float factor) {
    applyFactor(factor);
    reset(left, right, frames);
}

void KeyLock::seed(const float* left, const float* right, int frames) {
    if (!stretcher || latency <= 0) return;
    stretcher->reset();
    seededFactor = transposeFactor;
    fifoRead = fifoWrite = 0;
    // Silence in front so the shifter's first analysis window is full, then drop the start of
    // its output: from here on output frame k is input frame k.
    const int pad = static_cast<int>(stretcher->getPreferredStartPad());
    discardRemaining = static_cast<int>(stretcher->getStartDelay()) + kResamplerExtraDelay;
    for (int done = 0; done < pad;) {
        const int n = std::min(maxChunk, pad - done);
        const float* in[2] = {silence.data(), silence.data()};
        stretcher->process(in, static_cast<size_t>(n), false);
        collect();
        done += n;
    }
    if (frames < latency) {
        // Keep the contract of `latency` frames in flight: the missing ones are silence.
        for (int missing = latency - frames; missing > 0;) {
            const int n = std::min(maxChunk, missing);
            feed(silence.data(), silence.data(), n);
            missing -= n;
        }
        feed(left, right, frames);
    } else {
        feed(left + (frames - latency), right + (frames - latency), latency);
    }
}

void KeyLock::realign() {
    // What the shifter was about to give, kept for the crossfade.
    const int64_t available = fifoWrite - fifoRead;
    fadeLength = static_cast<int>(std::min<int64_t>(available, kRealignFade));
    fadeDone = 0;
    for (int i = 0; i < fadeLength; ++i) {
        fadeLeft[static_cast<size_t>(i)] = fifoLeft[static_cast<size_t>((fifoRead + i) & fifoMask)];
        fadeRight[static_cast<size_t>(i)] = fifoRight[static_cast<size_t>((fifoRead + i) & fifoMask)];
    }
    // The frames in flight are the last `latency` fed: seeding with them continues the output
    // exactly where it was.
    const int64_t start = historyWrite - latency;
    for (int i = 0; i < latency; ++i) {
        seedLeft[static_cast<size_t>(i)] = historyLeft[static_cast<size_t>((start + i) & historyMask)];
        seedRight[static_cast<size_t>(i)] = historyRight[static_cast<size_t>((start + i) & historyMask)];
    }
    seed(seedLeft.data(), seedRight.data(), latency);
    ++realignments;
}

void KeyLock::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      int frames, float factor) {
    if (frames <= 0) return;
    applyFactor(factor);
    if (std::fabs(std::log(transposeFactor / seededFactor)) > kRealignLogRatio) realign();
    feed(inLeft, inRight, frames);
    for (int i = 0; i < frames; ++i) {
        float l = 0.0f, r = 0.0f;
        if (fifoRead < fifoWrite) {
            l = fifoLeft[static_cast<size_t>(fifoRead & fifoMask)];
            r = fifoRight[static_cast<size_t>(fifoRead & fifoMask)];
            ++fifoRead;
        } else {
            ++underrunFrames;
        }
        if (fadeDone < fadeLength) {
            const float w = static_cast<float>(fadeDone + 1) / static_cast<float>(fadeLength + 1);
            l = fadeLeft[static_cast<size_t>(fadeDone)] * (1.0f - w) + l * w;
            r = fadeRight[static_cast<size_t>(fadeDone)] * (1.0f - w) + r * w;
            ++fadeDone;
        }
        outLeft[i] = l;
        outRight[i] = r;
    }
}

}  // namespace zol
