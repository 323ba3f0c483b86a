#include "audio/deck/key_lock.h"
#include "audio/dsp_util.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zol {

namespace {

using RubberBand::RubberBandStretcher;

// Finer (R3) engine in real-time mode: the default engine warbles on steady tones. The pitch scale
// stays at 1, so without high pitch consistency the stretcher's resampler is bypassed.
constexpr RubberBandStretcher::Options kOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
    RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionThreadingNever;

constexpr int kMaxChunk = 4096;
constexpr int kMaxBlock = 256;
constexpr int kFifoSize = 8192;
// The stretcher asks for whole hops; a request it cannot name (0) is met with this many frames.
constexpr int kMinFeed = 64;

} // namespace

float KeyLock::sanitisedFactor(float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) return 1.0f;
    return std::clamp(factor, kMinFactor, kMaxFactor);
}

namespace {

double lookaheadPointFactor(int k, int points) {
    return KeyLock::kMinFactor *
           std::pow(double(KeyLock::kMaxFactor) / KeyLock::kMinFactor, double(k) / (points - 1));
}

// The table's look-ahead at any factor of the range, in input frames.
double lookaheadAt(const KeyLockLookahead& table, double factor) {
    constexpr int points = KeyLockLookahead::kPoints;
    const double x = std::log(factor / KeyLock::kMinFactor) /
                     std::log(double(KeyLock::kMaxFactor) / KeyLock::kMinFactor) * (points - 1);
    const int k = std::clamp(int(x), 0, points - 2);
    const double t = std::clamp(x - k, 0.0, 1.0);
    const double* p = table.points;
    return (p[k] + (p[k + 1] - p[k]) * t) / factor;
}

// The position ring a key lock sizes before its table is known. The stretcher holds about 1 250
// input frames x factor at the smallest factors at 44.1 and 48 kHz, twice that at 88.2 and
// 96 kHz, 600 or so below 44.1 kHz; this bound allows twice that, and the output buffered here
// (see latencyFor), at the smallest factor. A table that does not fit is refused (available()).
int32_t provisionalLatency(double rate) {
    constexpr int heldHere = KeyLock::kHopPeriod + kMaxBlock + 2 * KeyLock::kHopPeriod + kMaxBlock;
    const double held = 2500.0 * std::max(1.0, rate / 44100.0);
    return static_cast<int32_t>(std::ceil((held + heldHere) / KeyLock::kMinFactor)) + 2 * KeyLock::kHopPeriod;
}

// Input for measuring and warming up: the look-ahead does not depend on what is played.
struct SilentSource final : KeyLockSource {
    void readKeyLockInput(float* left, float* right, int frames) override {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }
};

// How much of the distance to the measured look-ahead one hop closes (about 0.2 s to settle).
constexpr double kMapPull = 0.05;

} // namespace

KeyLock::KeyLock() = default;

KeyLock::~KeyLock() { delete stretcher; }

void KeyLock::build(double sampleRate) {
    rate = sampleRate > 0.0 && std::isfinite(sampleRate)
               ? static_cast<double>(static_cast<float>(sampleRate))
               : 48000.0;
    delete stretcher;
    stretcher = new RubberBandStretcher(static_cast<size_t>(std::lround(rate)), 2, kOptions, 1.0,
                                        1.0);
    stretcher->setMaxProcessSize(static_cast<size_t>(kMaxChunk));
    silence.assign(kMaxChunk, 0.0f);
    inLeft.assign(kMaxChunk, 0.0f);
    inRight.assign(kMaxChunk, 0.0f);
    pullLeft.assign(kMaxChunk, 0.0f);
    pullRight.assign(kMaxChunk, 0.0f);
    fifoMask = kFifoSize - 1;
    fifoLeft.assign(kFifoSize, 0.0f);
    fifoRight.assign(kFifoSize, 0.0f);
    fifoIndex.assign(kFifoSize, 0.0);
    primeTarget = kHopPeriod + kMaxBlock;
    transposeFactor = 1.0f;
    table = nullptr;
    tableRefused = false;
}

void KeyLock::init(double sampleRate) {
    build(sampleRate);
    table = keylock_lookahead::find(rate);
    if (!table) {
        if (keylock_lookahead::measuringInBackground()) {
            keylock_lookahead::request(rate, signature());
            table = keylock_lookahead::find(rate);  // the cache file may have held it
        } else {
            table = &keylock_lookahead::measureNow(rate);
        }
    }
    latency = table ? table->latency : provisionalLatency(rate);
    warmUp();
    stretcher->setTimeRatio(1.0);
    stretcher->reset();
    primed = false;
    padRemaining = discardRemaining = 0;
    fifoRead = fifoWrite = 0;
    producedIndex = 0.0;
    factorChanges = underrunFrames = offScheduleFills = 0;
}

void KeyLock::warmUp() {
    // Everything the stretcher and these buffers do for the first time (FFT plans made on first
    // use, pages touched for the first time) happens here rather than in the first re-seed on the
    // audio thread: a whole re-seed and a few hops of silence at the factors that set its
    // transform sizes apart.
    SilentSource quiet;
    const KeyLockLookahead* kept = table;
    KeyLockLookahead provisional;
    if (!table) {
        // No table yet: any map will do for silence.
        for (int k = 0; k < kLookaheadPoints; ++k) provisional.points[k] = 1250.0;
        table = &provisional;
    }
    std::vector<float> left(kMaxBlock), right(kMaxBlock);
    std::vector<double> heard(kMaxBlock);
    for (float f : {1.0f, kMinFactor, kMaxFactor}) {
        beginReset(f);
        for (int pass = 0; pass < 4096 && !primed; ++pass) prime(quiet, 4096);
        for (int hop = 0; primed && hop < 8; ++hop)
            process(quiet, left.data(), right.data(), heard.data(), kMaxBlock, f, true);
    }
    table = kept;
    transposeFactor = 1.0f;
}

bool KeyLock::available() {
    if (table) return true;
    if (!stretcher || tableRefused) return false;
    const KeyLockLookahead* published = keylock_lookahead::find(rate);
    if (!published) return false;
    if (published->latency > latency) {
        tableRefused = true;
        return false;
    }
    table = published;
    return true;
}

std::string KeyLock::stretcherSignature(double sampleRate) {
    KeyLock probe;
    probe.build(sampleRate);
    return probe.signature();
}

std::string KeyLock::signature() const {
    // The library's version, the options and what the stretcher says of its start at this rate:
    // a cached table made by another build or set-up is not taken.
    std::string s = "rubberband-" RUBBERBAND_VERSION "/";
    s += std::to_string(static_cast<long long>(kOptions));
    if (stretcher) {
        s += "/" + std::to_string(stretcher->getEngineVersion());
        s += "/" + std::to_string(stretcher->getStartDelay());
        s += "/" + std::to_string(stretcher->getPreferredStartPad());
    }
    return s;
}

int32_t KeyLock::latencyFor(const KeyLockLookahead& t) {
    // Look-ahead in input frames at worst: what the stretcher holds plus the output buffered
    // here, over the whole factor range.
    constexpr int heldHere = kHopPeriod + kMaxBlock + 2 * kHopPeriod + kMaxBlock;
    double most = 0.0;
    for (int k = 0; k < kLookaheadPoints; ++k) {
        const double f = lookaheadPointFactor(k, kLookaheadPoints);
        most = std::max(most, lookaheadAt(t, f) + heldHere / f);
    }
    return static_cast<int32_t>(std::ceil(most)) + 2 * kHopPeriod;
}

KeyLockLookahead KeyLock::measureLookahead(double sampleRate) {
    KeyLock probe;
    probe.build(sampleRate);
    KeyLockLookahead t;
    t.rate = probe.rate;
    probe.measureInto(t);
    t.latency = latencyFor(t);
    return t;
}

void KeyLock::measureInto(KeyLockLookahead& t) {
    SilentSource quiet;
    table = nullptr;  // the map is left to itself while measuring
    for (int k = 0; k < kLookaheadPoints; ++k) {
        const double f = lookaheadPointFactor(k, kLookaheadPoints);
        stretcher->reset();
        transposeFactor = float(f);
        stretcher->setTimeRatio(f);
        primed = false;
        fifoRead = fifoWrite = 0;
        producedIndex = 0.0;
        inputFed = 0;
        padRemaining = static_cast<int>(stretcher->getPreferredStartPad());
        discardRemaining = static_cast<int>(stretcher->getStartDelay());
        // Several hops past the first output.
        for (int pass = 0; pass < 400 && buffered() < 6 * kHopPeriod; ++pass) {
            if (padRemaining > 0) {
                feedSilence(padRemaining);
                padRemaining = 0;
                continue;
            }
            int want = static_cast<int>(stretcher->getSamplesRequired());
            if (want <= 0) want = kMinFeed;
            feed(quiet, std::min(want, kMaxChunk));
        }
        t.points[k] = (double(inputFed) - producedIndex) * f;
    }
    fifoRead = fifoWrite = 0;
    transposeFactor = 1.0f;
}

double KeyLock::expectedLookahead(double factor) const { return lookaheadAt(*table, factor); }

int KeyLock::primeWork(float factor) const {
    if (!stretcher || !table) return 0;
    const double r = sanitisedFactor(factor);
    // The silence in front, what the stretcher holds, and the output a ready re-seed buffers.
    return static_cast<int>(std::ceil(double(stretcher->getPreferredStartPad()) +
                                      expectedLookahead(r) + (primeTarget + kHopPeriod) / r)) +
           kMinFeed;
}

void KeyLock::applyFactor(float factor) {
    const float wanted = sanitisedFactor(factor);
    if (wanted == transposeFactor) return;
    stretcher->setTimeRatio(wanted);
    transposeFactor = wanted;
    ++factorChanges;
}

void KeyLock::beginReset(float factor) {
    if (!stretcher) return;
    stretcher->reset();
    applyFactor(factor);
    primed = false;
    fifoRead = fifoWrite = 0;
    producedIndex = 0.0;
    inputFed = 0;
    // Silence in front so the first analysis window is full, then drop the start of the output:
    // from there on output frame k is the sound of input frame k (at a factor of 1).
    padRemaining = static_cast<int>(stretcher->getPreferredStartPad());
    discardRemaining = static_cast<int>(stretcher->getStartDelay());
}

bool KeyLock::prime(KeyLockSource& source, int budget) {
    if (primed || !stretcher || !available()) return primed;
    while (budget > 0 && !primed) {
        if (padRemaining > 0) {
            const int n = std::min({padRemaining, budget, kMaxChunk});
            feedSilence(n);
            padRemaining -= n;
            budget -= n;
            continue;
        }
        int want = static_cast<int>(stretcher->getSamplesRequired());
        if (want <= 0) want = kMinFeed;
        const int n = std::min({want, budget, kMaxChunk});
        feed(source, n);
        budget -= n;
        primed = buffered() >= primeTarget;
    }
    return primed;
}

void KeyLock::feedSilence(int frames) {
    const float* in[2] = {silence.data(), silence.data()};
    stretcher->process(in, static_cast<size_t>(frames), false);
    collect();
}

void KeyLock::feed(KeyLockSource& source, int frames) {
    source.readKeyLockInput(inLeft.data(), inRight.data(), frames);
    // The stretcher's library is built for speed on the assumption of finite values (a damaged
    // track may hold others): it only ever sees finite ones.
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(inLeft[size_t(i)])) inLeft[size_t(i)] = 0.0f;
        if (!std::isfinite(inRight[size_t(i)])) inRight[size_t(i)] = 0.0f;
    }
    const float* in[2] = {inLeft.data(), inRight.data()};
    stretcher->process(in, static_cast<size_t>(frames), false);
    inputFed += frames;
    collect();
}

void KeyLock::collect() {
    float* out[2] = {pullLeft.data(), pullRight.data()};
    const double step = 1.0 / double(transposeFactor);
    for (;;) {
        const int available = stretcher->available();
        if (available <= 0) return;
        const int got = static_cast<int>(
            stretcher->retrieve(out, static_cast<size_t>(std::min(available, kMaxChunk))));
        if (got <= 0) return;
        int start = 0;
        if (discardRemaining > 0) {
            start = std::min(got, discardRemaining);
            discardRemaining -= start;
        }
        for (int i = start; i < got; ++i) {
            // Never overrun what has not been handed out: the oldest frames give way.
            if (buffered() > fifoMask) ++fifoRead;
            const size_t w = static_cast<size_t>(fifoWrite & fifoMask);
            fifoLeft[w] = pullLeft[static_cast<size_t>(i)];
            fifoRight[w] = pullRight[static_cast<size_t>(i)];
            fifoIndex[w] = producedIndex;
            producedIndex += step;
            ++fifoWrite;
        }
        if (got > start && table) {
            // Right after a hop the stretcher holds a known amount of input for its factor; the
            // map is pulled towards it a little at each hop.
            const double error =
                (double(inputFed) - producedIndex) - expectedLookahead(transposeFactor);
            producedIndex += kMapPull * error;
        }
    }
}

void KeyLock::fillTo(KeyLockSource& source, int64_t level) {
    level = std::min<int64_t>(level, fifoMask + 1 - kMaxChunk);
    // Each pass gives the stretcher what it asks for its next hop; the bound only guards against
    // a stretcher that stops producing.
    for (int pass = 0; pass < 64 && buffered() < level; ++pass) {
        int want = static_cast<int>(stretcher->getSamplesRequired());
        if (want <= 0) want = kMinFeed;
        feed(source, std::min(want, kMaxChunk));
    }
}

void KeyLock::process(KeyLockSource& source, float* outLeft, float* outRight, double* inputIndex,
                      int frames, float factor, bool hopDue) {
    if (frames <= 0 || !stretcher) return;
    frames = std::min(frames, kMaxBlock);
    applyFactor(factor);
    if (primed) {
        if (hopDue) {
            // Enough to last until the next hop point, which is less than a hop period away.
            fillTo(source, frames + kHopPeriod);
        } else if (buffered() < frames) {
            ++offScheduleFills;
            fillTo(source, frames);
        }
    }
    for (int i = 0; i < frames; ++i) {
        if (fifoRead < fifoWrite) {
            const size_t r = static_cast<size_t>(fifoRead & fifoMask);
            outLeft[i] = fifoLeft[r];
            outRight[i] = fifoRight[r];
            inputIndex[i] = fifoIndex[r];
            ++fifoRead;
        } else {
            outLeft[i] = outRight[i] = 0.0f;
            inputIndex[i] = i > 0 ? inputIndex[i - 1] : producedIndex;
            ++underrunFrames;
        }
    }
}

void KeyLock::skip(KeyLockSource& source, int frames) {
    if (!primed) return;
    while (frames > 0) {
        const int n = std::min(frames, kMaxBlock);
        fillTo(source, n + primeTarget);
        fifoRead += std::min<int64_t>(n, buffered());
        frames -= n;
    }
}

}  // namespace zol
