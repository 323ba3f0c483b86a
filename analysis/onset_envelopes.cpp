#include "analysis/onset_envelopes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/fft.h"

namespace zol {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTargetRate = 11025.0;  // the analysis runs on about 11 kHz mono
constexpr int kWindow = 256;
constexpr int kBins = kWindow / 2 + 1;
constexpr uint64_t kCancelEvery = 2048;  // envelope frames between looks at the cancel flag

// The envelopes compress each bin's magnitude as ln(1 + 20 a), which is logarithmic, and so blind
// to the level, only well above a = 1/20: a master with headroom, an old recording or a quiet
// classical piece falls into the linear part, where its onsets shrink with its level. Every track
// is therefore analysed at one level: its loud part (the level that 0.1 % of its samples exceed)
// is brought to kReferenceLevel, the level of a track mastered to -1 dBFS peak. Tracks quieter
// than kQuietestLevel (-60 dBFS) are lifted only by as much as one at that level, so dither, hum
// and the noise floor of an empty recording are not blown up into music.
constexpr float kReferenceLevel = 0.52f;
constexpr float kQuietestLevel = 0.001f;
constexpr uint64_t kLevelStride = 32; // decimated samples between those the level is read from

bool cancelled(const std::atomic<uint8_t>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}

} // namespace

bool decimateForAnalysis(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                         DecimatedMono& out) {
    if (samples == nullptr || sampleRate < 8000) return false;
    long d = std::lround(static_cast<double>(sampleRate) / kTargetRate);
    if (d < 1) d = 1;
    const uint64_t limit = static_cast<uint64_t>(kAnalysisSeconds) * sampleRate;
    const uint64_t frames = std::min(frameCount, limit);
    const uint64_t n = frames / static_cast<uint64_t>(d);
    out.factor = static_cast<uint32_t>(d);
    out.rate = static_cast<double>(sampleRate) / static_cast<double>(d);
    out.samples.resize(n);
    const float scale = 1.0f / static_cast<float>(2 * d);
    const float* p = samples;
    for (uint64_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (long j = 0; j < d; ++j, p += 2) sum += p[0] + p[1];
        out.samples[i] = sum * scale;
    }
    return true;
}

float analysisLevel(const std::vector<float>& mono) {
    std::vector<float> a;
    a.reserve(mono.size() / kLevelStride + 1);
    for (size_t i = 0; i < mono.size(); i += kLevelStride) a.push_back(std::fabs(mono[i]));
    if (a.empty()) return 0.0f;
    const size_t at = a.size() - 1 - a.size() / 1000;
    std::nth_element(a.begin(), a.begin() + static_cast<long>(at), a.end());
    return a[at];
}

float levelGain(float level) { return kReferenceLevel / std::max(level, kQuietestLevel); }

bool buildOnsetEnvelopes(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                         const std::atomic<uint8_t>* cancel, OnsetEnvelopes& env) {
    if (samples == nullptr || sampleRate < 8000) return false;
    if (frameCount < 4ull * sampleRate) return false;
    DecimatedMono mono;
    if (!decimateForAnalysis(samples, frameCount, sampleRate, mono)) return false;
    const uint64_t n = mono.samples.size();
    if (n < 1024) return false;

    const double r = mono.rate;
    long hop = std::lround(r / 100.0);
    if (hop < 1) hop = 1;
    const uint64_t h = static_cast<uint64_t>(hop);
    const double frameRate = r / static_cast<double>(hop);
    const uint64_t frames = (n - kWindow) / h;

    // The level's gain rides on the window: one product per sample either way.
    const float level = analysisLevel(mono.samples);
    const double gain = levelGain(level);
    if (bpmDebugEnabled()) std::fprintf(stderr, "nivel: %.4g, ganancia %.4g\n", level, gain);
    float window[kWindow];
    window[0] = 0.0f;
    for (int j = 1; j < kWindow; ++j)
        window[j] = static_cast<float>(gain * (0.5 - 0.5 * std::cos(2.0 * kPi * j / (kWindow - 1))));

    const double binHz = r / kWindow;
    const int b1 = static_cast<int>(150.0 / binHz);
    const int b2 = static_cast<int>(400.0 / binHz);
    const int b3 = static_cast<int>(1000.0 / binHz);
    const int b4 = static_cast<int>(2500.0 / binHz);
    const int lowTop = std::max(2, static_cast<int>(160.0 / binHz));
    const int highFirst = static_cast<int>(1500.0 / binHz);
    int band[kBins];
    for (int k = 0; k < kBins; ++k)
        band[k] = (b1 <= k) + (b2 <= k) + (b3 <= k) + (b4 <= k);

    std::vector<float> full(frames), low(frames), high(frames), levels(frames * 5);
    float prev[kBins] = {};
    std::complex<float> buf[kWindow];
    const float* x = mono.samples.data();
    for (uint64_t f = 0; f < frames; ++f) {
        if (f % kCancelEvery == 0 && cancelled(cancel)) return false;
        const float* src = x + f * h;
        for (int j = 0; j < kWindow; ++j) buf[j] = std::complex<float>(src[j] * window[j], 0.0f);
        fftInPlace(buf, kWindow);
        float sumFull = 0.0f, sumLow = 0.0f, sumHigh = 0.0f;
        float energy[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < kBins; ++k) {
            const float re = buf[k].real(), im = buf[k].imag();
            const float power = re * re + im * im;
            const float a = std::sqrt(power);
            const float c = std::log(1.0f + 20.0f * a);
            const float flux = std::max(0.0f, c - prev[k]);
            prev[k] = c;
            sumFull += flux;
            if (k <= lowTop) sumLow += flux;
            if (k >= highFirst) sumHigh += flux;
            energy[band[k]] += power;
        }
        if (f > 0) {
            full[f] = sumFull;
            low[f] = sumLow;
            high[f] = sumHigh;
        }
        for (int b = 0; b < 5; ++b) levels[f * 5 + b] = std::log(energy[b] + 0.000001f);
    }

    env.onset = subtractLocalMean(full, frameRate);
    env.lowOnset = subtractLocalMean(low, frameRate);
    env.lowFlux = std::move(low);
    env.highFlux = std::move(high);
    env.bandLevels = std::move(levels);
    env.frameRate = frameRate;
    env.timeOffset = (kWindow / 2) / r;
    env.analysisFrames = frames;
    return true;
}

std::complex<double> envelopeDft(const std::vector<float>& x, double bpm, double frameRate) {
    if (x.empty()) return {0.0, 0.0};
    const double omega = 2.0 * kPi * (bpm / 60.0) / frameRate;
    const double stepRe = std::cos(omega), stepIm = -std::sin(omega);
    double rotRe = 1.0, rotIm = 0.0;
    double accRe = 0.0, accIm = 0.0;
    const size_t n = x.size();
    size_t k = 0;
    while (k < n) {
        const size_t end = std::min(n, k + 1024);
        for (; k < end; ++k) {
            const double v = x[k];
            accRe += v * rotRe;
            accIm += v * rotIm;
            const double nr = rotRe * stepRe - rotIm * stepIm;
            rotIm = rotRe * stepIm + rotIm * stepRe;
            rotRe = nr;
        }
        // Repeated multiplication lets the rotator's length drift; pull it back onto the circle.
        const double mag = std::sqrt(rotRe * rotRe + rotIm * rotIm);
        if (mag > 0.0) {
            rotRe /= mag;
            rotIm /= mag;
        }
    }
    return {accRe, accIm};
}

float envelopePeakAt(const std::vector<float>& x, double frameRate, double timeOffset, double t) {
    const long long i = std::llround((t - timeOffset) * frameRate);
    if (i < 1 || i + 1 >= static_cast<long long>(x.size())) return 0.0f;
    return std::max({x[i - 1], x[i], x[i + 1]});
}

std::vector<float> bodyOnsets(const OnsetEnvelopes& env) {
    constexpr int kBands = 5;
    const size_t n = env.analysisFrames;
    std::vector<float> rise(n, 0.0f);
    if (env.bandLevels.size() < n * kBands) return rise;
    for (size_t f = 1; f < n; ++f) {
        float s = 0.0f;
        for (int b = 1; b <= 3; ++b)
            s += std::max(0.0f, env.bandLevels[f * kBands + b] - env.bandLevels[(f - 1) * kBands + b]);
        rise[f] = s;
    }
    return rise;
}

std::vector<float> subtractLocalMean(const std::vector<float>& x, double frameRate) {
    const long long n = static_cast<long long>(x.size());
    std::vector<float> out(x.size());
    if (n == 0) return out;
    const long long half = static_cast<long long>(0.5 * frameRate);
    float sum = 0.0f;
    long long lo = 0, hi = -1;  // the window currently summed, inclusive
    for (long long i = 0; i < n; ++i) {
        const long long wantLo = std::max(0ll, i - half);
        const long long wantHi = std::min(n - 1, i + half);
        while (hi < wantHi) sum += x[++hi];
        while (lo < wantLo) sum -= x[lo++];
        const float mean = sum / static_cast<float>(wantHi - wantLo + 1);
        out[i] = std::max(0.0f, x[i] - mean);
    }
    return out;
}

bool bpmDebugEnabled() {
    const char* v = std::getenv("ZOL_BPM_DEBUG");
    return v != nullptr && v[0] != '\0';
}

} // namespace zol
