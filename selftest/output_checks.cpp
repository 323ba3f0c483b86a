#include "selftest/output_checks.h"

#include "analysis/fft.h"
#include "audio/engine_controls.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace zol {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kShortestWindow = 8192;
constexpr size_t kLongestWindow = 65536;   // 1.5 s at 44.1 kHz: 0.7 Hz between bins
constexpr double kLowestPartial = 180.0;   // Hz: above kicks and bass, which stretching smears
constexpr double kHighestPartial = 4000.0;
constexpr double kWidestShift = 10.0;      // per cent
constexpr double kShiftStep = 0.02;
constexpr double kKickBand = 150.0;        // Hz: the low band whose onsets mark the beats
constexpr double kEnvelopeSmoothing = 40.0;  // Hz
constexpr size_t kOnsetHop = 64;           // frames per onset value

struct Spectrum {
    std::vector<double> magnitude;  // compressed magnitude per bin
    double binHz = 0.0;

    double at(double hz) const {
        const double x = hz / binHz;
        const size_t i = static_cast<size_t>(std::floor(x));
        if (i + 1 >= magnitude.size()) return 0.0;
        const double f = x - static_cast<double>(i);
        return (1.0 - f) * magnitude[i] + f * magnitude[i + 1];
    }
};

// Hann-windowed spectrum of the last power-of-two stretch of x; empty when x is too short.
Spectrum spectrumOf(const std::vector<float>& x, double rate) {
    Spectrum s;
    size_t n = kLongestWindow;
    while (n > x.size() && n > kShortestWindow) n /= 2;
    if (n > x.size() || !(rate > 0.0)) return s;
    std::vector<std::complex<float>> buf(n);
    const size_t start = x.size() - n;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
        buf[i] = std::complex<float>(static_cast<float>(w * x[start + i]), 0.0f);
    }
    fftInPlace(buf.data(), n);
    s.binHz = rate / static_cast<double>(n);
    s.magnitude.resize(n / 2);
    for (size_t k = 0; k < n / 2; ++k) s.magnitude[k] = std::sqrt(std::abs(buf[k]));
    return s;
}

// How well played matches reference with played's frequencies divided by 1 + shift / 100.
double spectralMatch(const Spectrum& played, const Spectrum& reference, double shift) {
    const double factor = 1.0 + shift / 100.0;
    double cross = 0.0, power = 0.0;
    const size_t first = static_cast<size_t>(std::ceil(kLowestPartial / reference.binHz));
    const size_t last = std::min(reference.magnitude.size(),
                                 static_cast<size_t>(kHighestPartial / reference.binHz));
    for (size_t k = first; k < last; ++k) {
        const double p = played.at(static_cast<double>(k) * reference.binHz * factor);
        cross += p * reference.magnitude[k];
        power += p * p;
    }
    return power > 0.0 ? cross / std::sqrt(power) : 0.0;
}

// Rises of the low band's envelope, one per hop: the band through two one-pole low-passes, its
// magnitude smoothed by two more, so that the ripple of bass and chord tones does not read as
// onsets.
std::vector<double> kickOnsets(const std::vector<float>& x, double rate) {
    const double band = 1.0 - std::exp(-2.0 * kPi * kKickBand / rate);
    const double smooth = 1.0 - std::exp(-2.0 * kPi * kEnvelopeSmoothing / rate);
    double y1 = 0.0, y2 = 0.0, e1 = 0.0, e2 = 0.0, previous = 0.0;
    std::vector<double> out;
    out.reserve(x.size() / kOnsetHop);
    for (size_t i = 0; i < x.size(); ++i) {
        y1 += band * (x[i] - y1);
        y2 += band * (y1 - y2);
        e1 += smooth * (std::fabs(y2) - e1);
        e2 += smooth * (e1 - e2);
        if ((i + 1) % kOnsetHop != 0) continue;
        out.push_back(out.empty() ? 0.0 : std::max(0.0, e2 - previous));
        previous = e2;
    }
    return out;
}

// Vertex of the parabola through (-1, l), (0, c), (1, r): the offset of the true peak.
double peakOffset(double l, double c, double r) {
    const double d = l - 2.0 * c + r;
    return d < 0.0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
}

} // namespace

void startDeckTap(EngineControls& engine) {
    engine.deckTapOn.store(false, std::memory_order_release);
    engine.deckTap.readIndex.store(engine.deckTap.writeIndex.load(std::memory_order_acquire),
                                   std::memory_order_release);
    engine.deckTapOn.store(true, std::memory_order_release);
}

DeckTapCapture takeDeckTap(EngineControls& engine) {
    engine.deckTapOn.store(false, std::memory_order_release);
    AudioRing& ring = engine.deckTap;
    const uint64_t r = ring.readIndex.load(std::memory_order_relaxed);
    const uint64_t w = ring.writeIndex.load(std::memory_order_acquire);
    DeckTapCapture out;
    const uint64_t frames = (w - r) / 2;
    out.a.resize(frames);
    out.b.resize(frames);
    for (uint64_t i = 0; i < frames; ++i) {
        out.a[i] = ring.data[size_t((r + 2 * i) & ring.mask)];
        out.b[i] = ring.data[size_t((r + 2 * i + 1) & ring.mask)];
    }
    ring.readIndex.store(r + 2 * frames, std::memory_order_release);
    return out;
}

std::vector<float> lastSeconds(const std::vector<float>& x, double rate, double seconds) {
    const size_t n = static_cast<size_t>(std::max(0.0, rate * seconds));
    if (n >= x.size()) return x;
    return std::vector<float>(x.end() - static_cast<std::ptrdiff_t>(n), x.end());
}

double pitchShiftPercent(const std::vector<float>& played, double playedRate,
                         const std::vector<float>& reference, double referenceRate) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const Spectrum p = spectrumOf(played, playedRate);
    const Spectrum q = spectrumOf(reference, referenceRate);
    if (p.magnitude.empty() || q.magnitude.empty()) return kNaN;
    const int steps = static_cast<int>(std::lround(kWidestShift / kShiftStep));
    std::vector<double> match(size_t(2 * steps + 1));
    for (int i = -steps; i <= steps; ++i) match[size_t(i + steps)] = spectralMatch(p, q, i * kShiftStep);
    const size_t best = size_t(std::max_element(match.begin(), match.end()) - match.begin());
    if (!(match[best] > 0.0)) return kNaN;
    double offset = 0.0;
    if (best > 0 && best + 1 < match.size()) offset = peakOffset(match[best - 1], match[best], match[best + 1]);
    return (static_cast<double>(best) - steps + offset) * kShiftStep;
}

double onsetLagBeats(const std::vector<float>& a, const std::vector<float>& b, double rate, double bpm) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!(bpm > 0.0) || !(rate > 0.0)) return kNaN;
    const std::vector<double> oa = kickOnsets(a, rate), ob = kickOnsets(b, rate);
    const size_t n = std::min(oa.size(), ob.size());
    double sa = 0.0, sb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sa += oa[i];
        sb += ob[i];
    }
    const double beatHops = 60.0 * rate / (bpm * kOnsetHop);
    const long long half = static_cast<long long>(std::ceil(beatHops / 2.0)) + 1;
    if (!(sa > 0.0) || !(sb > 0.0) || static_cast<long long>(n) <= 4 * half) return kNaN;
    // a[j] against b[j - lag]: a positive lag is a late.
    auto correlation = [&](long long lag) {
        double c = 0.0;
        for (long long j = half; j < static_cast<long long>(n) - half; ++j) c += oa[size_t(j)] * ob[size_t(j - lag)];
        return c;
    };
    std::vector<double> c(size_t(2 * half + 1));
    for (long long lag = -half; lag <= half; ++lag) c[size_t(lag + half)] = correlation(lag);
    size_t best = 1;
    for (size_t i = 1; i + 1 < c.size(); ++i)
        if (c[i] > c[best]) best = i;
    const double lag = static_cast<double>(best) - static_cast<double>(half) +
                       peakOffset(c[best - 1], c[best], c[best + 1]);
    double beats = lag / beatHops;
    beats -= std::round(beats);
    if (beats <= -0.5) beats += 1.0;
    return beats;
}

} // namespace zol
