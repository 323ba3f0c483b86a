#include "selftest/output_checks.h"

#include "analysis/fft.h"
#include "analysis/track.h"
#include "audio/engine_controls.h"

#include <algorithm>
#include <array>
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
constexpr double kKickBand = 150.0;        // Hz: top of the onsets' lowest band
constexpr double kMidBand = 2000.0;        // Hz: top of their middle band
constexpr size_t kOnsetBands = 3;
constexpr double kEnvelopeSmoothing = 40.0;  // Hz
constexpr double kEnvelopeFloor = 1e-4;    // below it a band's level counts as silence
constexpr size_t kOnsetHop = 64;           // frames per onset value
constexpr size_t kLocalMeanHops = 16;      // either side: 46 ms at 44.1 kHz
constexpr size_t kPhaseBins = 64;          // bins of one beat
constexpr size_t kKeyLockWindows = 5;
constexpr double kKeyLockWindow = 0.4;     // seconds of played sound in each of them
constexpr double kWarmUp = 0.1;
constexpr double kLoopSearch = 0.02;       // the loop's lag is looked for this share either side            // seconds: the filters' own rise from silence, not kept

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

// Onset strength per hop of three bands (below 150 Hz, 150 Hz to 2 kHz, above 2 kHz): each band's
// magnitude smoothed by two one-pole low-passes, the rises of its logarithm, less their mean over
// the neighbouring 46 ms (a sub-bass swelling through a note rises for as long as it lasts, a kick
// at once), summed. Rises of a logarithm weigh a quiet band's onsets as much as a loud one's and a
// steady tone's ripple as nothing; a kick, its click and a clap mark the beat in more than one
// band, so the sum follows the beat rather than the bass line.
std::vector<double> beatOnsets(const std::vector<float>& x, double rate) {
    const auto coefficient = [&](double hz) { return 1.0 - std::exp(-2.0 * kPi * hz / rate); };
    const double low = coefficient(kKickBand), mid = coefficient(kMidBand), smooth = coefficient(kEnvelopeSmoothing);
    double l1 = 0.0, l2 = 0.0, m1 = 0.0, m2 = 0.0;
    std::array<std::array<double, 2>, kOnsetBands> envelope{};
    std::array<double, kOnsetBands> previous{};
    std::array<std::vector<double>, kOnsetBands> rises;
    for (auto& r : rises) r.reserve(x.size() / kOnsetHop + 1);
    for (size_t i = 0; i < x.size(); ++i) {
        l1 += low * (x[i] - l1);
        l2 += low * (l1 - l2);
        m1 += mid * (x[i] - m1);
        m2 += mid * (m1 - m2);
        const std::array<double, kOnsetBands> band = {l2, m2 - l2, x[i] - m2};
        for (size_t b = 0; b < kOnsetBands; ++b) {
            envelope[b][0] += smooth * (std::fabs(band[b]) - envelope[b][0]);
            envelope[b][1] += smooth * (envelope[b][0] - envelope[b][1]);
        }
        if ((i + 1) % kOnsetHop != 0) continue;
        for (size_t b = 0; b < kOnsetBands; ++b) {
            const double v = std::log(envelope[b][1] + kEnvelopeFloor);
            rises[b].push_back(rises[b].empty() ? 0.0 : std::max(0.0, v - previous[b]));
            previous[b] = v;
        }
    }
    // The first rises are the envelopes waking from zero at the stretch's start, the same in every
    // signal: they would pull every lag towards 0.
    const size_t warm = std::min(rises[0].size(), static_cast<size_t>(kWarmUp * rate / kOnsetHop) + 1);
    for (auto& r : rises) std::fill(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(warm), 0.0);
    const size_t n = rises[0].size();
    std::vector<double> sum(n, 0.0);
    std::vector<double> running(n + 1, 0.0);
    for (const std::vector<double>& r : rises) {
        for (size_t i = 0; i < n; ++i) running[i + 1] = running[i] + r[i];
        for (size_t i = 0; i < n; ++i) {
            const size_t from = i >= kLocalMeanHops ? i - kLocalMeanHops : 0;
            const size_t to = std::min(n, i + kLocalMeanHops + 1);
            sum[i] += std::max(0.0, r[i] - (running[to] - running[from]) / double(to - from));
        }
    }
    return sum;
}

// The onsets laid on one beat of beatHops hops, in kPhaseBins bins (linear share between two),
// from hop skip on: each bin the mean of what fell into it, since a stretch of part of a beat more
// passes some phases once more than the others.
std::vector<double> foldOnBeat(const std::vector<double>& onsets, double beatHops, size_t skip) {
    std::vector<double> fold(kPhaseBins, 0.0), weight(kPhaseBins, 0.0);
    for (size_t i = skip; i < onsets.size(); ++i) {
        const double phase = std::fmod(static_cast<double>(i) / beatHops, 1.0) * static_cast<double>(kPhaseBins);
        const double whole = std::floor(phase);
        const size_t k = static_cast<size_t>(whole) % kPhaseBins;
        const double f = phase - whole;
        fold[k] += onsets[i] * (1.0 - f);
        fold[(k + 1) % kPhaseBins] += onsets[i] * f;
        weight[k] += 1.0 - f;
        weight[(k + 1) % kPhaseBins] += f;
    }
    for (size_t k = 0; k < kPhaseBins; ++k) fold[k] = weight[k] > 0.0 ? fold[k] / weight[k] : 0.0;
    return fold;
}

// The mono mix of track's frames from first to last second.
std::vector<float> trackStretch(const Track& track, double first, double last) {
    const auto frameAt = [&](double seconds) {
        const double f = std::max(0.0, seconds) * double(track.sampleRate);
        return std::min<uint64_t>(track.frameCount, uint64_t(f));
    };
    const uint64_t from = frameAt(first), to = frameAt(last);
    std::vector<float> out;
    out.reserve(size_t(to > from ? to - from : 0));
    for (uint64_t i = from; i < to; ++i) out.push_back(0.5f * (track.samples[2 * i] + track.samples[2 * i + 1]));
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
    out.endB = engine.deckTapEndB.load(std::memory_order_relaxed);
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

double keyLockPitchShift(const std::vector<float>& played, double playedRate, const Track& track, double endSeconds,
                         double pitch) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!(playedRate > 0.0) || track.sampleRate == 0) return kNaN;
    const double speed = 1.0 + pitch;
    const double span = static_cast<double>(played.size()) / playedRate;
    const double step = kKeyLockWindows > 1 ? std::max(0.0, span - kKeyLockWindow) / double(kKeyLockWindows - 1) : 0.0;
    std::vector<double> shifts;
    for (size_t k = 0; k < kKeyLockWindows; ++k) {
        // The window ending `back` seconds before the end of what was played.
        const double back = double(k) * step;
        const size_t last = played.size() - std::min(played.size(), static_cast<size_t>(back * playedRate));
        const size_t length = std::min(last, static_cast<size_t>(kKeyLockWindow * playedRate));
        if (length == 0) continue;
        const std::vector<float> window(played.begin() + static_cast<std::ptrdiff_t>(last - length),
                                        played.begin() + static_cast<std::ptrdiff_t>(last));
        const double trackEnd = endSeconds - back * speed;
        const double shift = pitchShiftPercent(window, playedRate,
                                               trackStretch(track, trackEnd - kKeyLockWindow * speed, trackEnd),
                                               double(track.sampleRate));
        if (std::isfinite(shift)) shifts.push_back(shift);
    }
    if (shifts.empty()) return kNaN;
    std::sort(shifts.begin(), shifts.end());
    const size_t mid = shifts.size() / 2;
    return shifts.size() % 2 ? shifts[mid] : 0.5 * (shifts[mid - 1] + shifts[mid]);
}

double heardLoopBeats(const std::vector<float>& x, double rate, double bpm, double expectedBeats, double& correlation) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    correlation = 0.0;
    if (!(bpm > 0.0) || !(rate > 0.0) || !(expectedBeats > 0.0)) return kNaN;
    const double beatFrames = 60.0 / bpm * rate;
    const double expected = expectedBeats * beatFrames;
    const long long lowest = static_cast<long long>(std::floor(expected * (1.0 - kLoopSearch)));
    const long long highest = static_cast<long long>(std::ceil(expected * (1.0 + kLoopSearch)));
    // The compared stretch: what is left after the longest lag, at most a quarter of the loop.
    const long long n = static_cast<long long>(x.size());
    const long long span = std::min<long long>(n - highest, static_cast<long long>(expected / 8.0));
    if (lowest < 1 || span < static_cast<long long>(expected / 16.0)) return kNaN;
    const long long start = n - highest - span;  // the stretch sits as late as it can
    double power0 = 0.0;
    for (long long i = 0; i < span; ++i) power0 += double(x[size_t(start + i)]) * x[size_t(start + i)];
    if (!(power0 > 0.0)) return kNaN;
    std::vector<double> match(size_t(highest - lowest + 1), 0.0);
    for (long long lag = lowest; lag <= highest; ++lag) {
        double cross = 0.0, power = 0.0;
        for (long long i = 0; i < span; ++i) {
            const double a = x[size_t(start + i)], b = x[size_t(start + lag + i)];
            cross += a * b;
            power += b * b;
        }
        match[size_t(lag - lowest)] = power > 0.0 ? cross / std::sqrt(power0 * power) : 0.0;
    }
    const size_t best = size_t(std::max_element(match.begin(), match.end()) - match.begin());
    correlation = match[best];
    double offset = 0.0;
    if (best > 0 && best + 1 < match.size()) offset = peakOffset(match[best - 1], match[best], match[best + 1]);
    return (static_cast<double>(lowest) + static_cast<double>(best) + offset) / beatFrames;
}

double onsetLagBeats(const std::vector<float>& a, const std::vector<float>& b, double rate, double bpm) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!(bpm > 0.0) || !(rate > 0.0)) return kNaN;
    const double beatHops = 60.0 * rate / (bpm * kOnsetHop);
    const std::vector<double> oa = beatOnsets(a, rate), ob = beatOnsets(b, rate);
    if (static_cast<double>(std::min(oa.size(), ob.size())) < 2.0 * beatHops + kWarmUp * rate / kOnsetHop)
        return kNaN;
    // Both decks folded on the beat they share, then the circular lag at which the two folds
    // match: a[phase] against b[phase - lag], so a positive lag is a late.
    const size_t skip = static_cast<size_t>(kWarmUp * rate / kOnsetHop) + 1;
    const std::vector<double> fa = foldOnBeat(oa, beatHops, skip), fb = foldOnBeat(ob, beatHops, skip);
    double sa = 0.0, sb = 0.0;
    for (size_t k = 0; k < kPhaseBins; ++k) {
        sa += fa[k];
        sb += fb[k];
    }
    if (!(sa > 0.0) || !(sb > 0.0)) return kNaN;
    std::vector<double> c(kPhaseBins, 0.0);
    for (size_t lag = 0; lag < kPhaseBins; ++lag)
        for (size_t k = 0; k < kPhaseBins; ++k) c[lag] += fa[(k + lag) % kPhaseBins] * fb[k];
    const size_t best = size_t(std::max_element(c.begin(), c.end()) - c.begin());
    const double offset = peakOffset(c[(best + kPhaseBins - 1) % kPhaseBins], c[best], c[(best + 1) % kPhaseBins]);
    double beats = (static_cast<double>(best) + offset) / static_cast<double>(kPhaseBins);
    beats -= std::round(beats);
    if (beats <= -0.5) beats += 1.0;
    return beats;
}

} // namespace zol
