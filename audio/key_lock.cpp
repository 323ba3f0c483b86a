#include "audio/key_lock.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

using RubberBand::RubberBandStretcher;

// Finer (R3) engine in real-time mode: the default engine warbles on steady tones.
constexpr RubberBandStretcher::Options kOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
    RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionThreadingNever;

constexpr int kMaxChunk = 8192;
// Frames of look-ahead at up to 48 kHz. Measured: the shifter holds back up to about 4450
// frames at a factor of 2 and 3800 at 0.5 (2460 at 1), so this keeps a margin at both ends.
constexpr int kLatencyAt48k = 5632;

int64_t nextPowerOfTwo(int64_t n) {
    int64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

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
}

void KeyLock::applyFactor(float factor) {
    const float wanted = sanitisedFactor(factor);
    if (wanted == transposeFactor) return;
    stretcher->setPitchScale(wanted);
    transposeFactor = wanted;
    ++factorChanges;
}

void KeyLock::feed(const float* left, const float* right, int frames) {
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
    if (!stretcher || latency <= 0) return;
    stretcher->reset();
    fifoRead = fifoWrite = 0;
    // Silence in front so the shifter's first analysis window is full, then drop the start of
    // its output: from here on output frame k is input frame k.
    const int pad = static_cast<int>(stretcher->getPreferredStartPad());
    discardRemaining = static_cast<int>(stretcher->getStartDelay());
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
            const float* in[2] = {silence.data(), silence.data()};
            stretcher->process(in, static_cast<size_t>(n), false);
            collect();
            missing -= n;
        }
        feed(left, right, frames);
    } else {
        feed(left + (frames - latency), right + (frames - latency), latency);
    }
}

void KeyLock::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      int frames, float factor) {
    if (frames <= 0) return;
    applyFactor(factor);
    feed(inLeft, inRight, frames);
    for (int i = 0; i < frames; ++i) {
        if (fifoRead < fifoWrite) {
            outLeft[i] = fifoLeft[static_cast<size_t>(fifoRead & fifoMask)];
            outRight[i] = fifoRight[static_cast<size_t>(fifoRead & fifoMask)];
            ++fifoRead;
        } else {
            outLeft[i] = 0.0f;
            outRight[i] = 0.0f;
            ++underrunFrames;
        }
    }
}

}  // namespace zol
