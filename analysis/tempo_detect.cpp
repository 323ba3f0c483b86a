#include "analysis/tempo_detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/beat_phase.h"

namespace zol {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kScanStep = 0.05;        // bpm between tempo probes
constexpr size_t kScanCancelEvery = 64;   // probes between looks at the cancel flag
constexpr size_t kMaxPeaks = 8;
constexpr double kRangeSlack = 1e-9;      // keeps the last scan step when the range is a multiple

// A beat stands this many times above the median of the tempo scan: noise, whose onsets come at
// random, reaches about 3, rendered grooves 9 to 70.
constexpr double kClearBeat = 5.0;
constexpr size_t kFloorSteps = 200;  // scan steps (10 bpm) below which the scan has no floor
// The 99th percentile of the onset envelope: a held chord or dither of one bit changes its
// spectrum so little from frame to frame that even its strongest rises stay below this (2.5 and
// 0.03), while the attacks of music reach 80 to 200. Without onsets there is no beat, however
// periodic the slow beating of a chord's tones may look.
constexpr float kFaintestOnsets = 10.0f;
// The low band's repetition after two beats of the slower of two tempos an octave apart, over
// its repetition after four: below this the kicks and bass make a bar of four beats there, which
// read at the faster tempo would repeat only every two bars (hip-hop, trap, one-drop and
// downtempo grooves, rendered or from the corpus, 0.05 to 0.32); drum & bass, trance and
// half-time read at half their tempo repeat after two beats as well as after four (0.66 to 1.37).
constexpr double kHalfBarAtSlow = 0.4;

bool cancelled(const std::atomic<uint8_t>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}

// Prior on tempo: DJ material clusters around 128 bpm, and each octave away counts less.
double tempoWeight(double bpm) {
    const double o = std::log2(bpm / 128.0);
    return std::exp(-0.5 * o * o);
}

// The 99th percentile of the full-band onset envelope; 0 when it is empty.
float strongOnsets(const OnsetEnvelopes& env) {
    if (env.onset.empty()) return 0.0f;
    std::vector<float> o = env.onset;
    const size_t at = o.size() * 99 / 100;
    std::nth_element(o.begin(), o.begin() + static_cast<long>(at), o.end());
    return o[at];
}

// The best score of the tempo scan over the median of all its scores: how far the beat stands out
// of the probe's floor, which depends neither on the level nor on the length of the track.
double scanClarity(std::vector<double> scores, double best) {
    if (scores.empty()) return 0.0;
    const size_t mid = scores.size() / 2;
    std::nth_element(scores.begin(), scores.begin() + static_cast<long>(mid), scores.end());
    const double median = scores[mid];
    return median > 0.0 ? best / median : HUGE_VAL;
}

// Autocorrelation of x at a fractional lag, interpolated between the two neighbouring lags.
double lagCorrelation(const std::vector<float>& x, double lag) {
    const long long n = static_cast<long long>(x.size());
    const long long whole = static_cast<long long>(std::floor(lag));
    const double frac = lag - static_cast<double>(whole);
    if (whole < 0 || whole + 1 >= n) return 0.0;
    double a = 0.0, b = 0.0;
    const float* p = x.data();
    for (long long i = whole + 1; i < n; ++i) {
        const double v = p[i];
        a += v * p[i - whole];
        b += v * p[i - whole - 1];
    }
    return ((1.0 - frac) * a + frac * b) / static_cast<double>(n - whole);
}

double envelopeEnergy(const std::vector<float>& x) {
    const size_t n = x.size();
    if (n < 2) return 1e-12;
    double sum = 0.0;
    for (size_t i = 1; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum / static_cast<double>(n) + 1e-12;
}

// How well the envelopes repeat after one beat, half a bar, a bar and two bars, both bands
// together.
double rhythmScore(const OnsetEnvelopes& env, double eOnset, double eLow, double bpm) {
    const double beatFrames = 60.0 * env.frameRate / bpm;
    double m = 0.0;
    for (int multiple : {1, 2, 4, 8}) {
        const double lag = multiple * beatFrames;
        m += lagCorrelation(env.onset, lag) / eOnset + lagCorrelation(env.lowOnset, lag) / eLow;
    }
    return m;
}

// Snaps t to a whole, half or thousandth bpm, the coarsest whose grid drifts less than 20 ms
// against t over the analysed span.
double snapTempo(double t, double span) {
    auto close = [&](double u) { return std::fabs(u - t) / t * span < 0.02; };
    const double whole = std::round(t);
    if (close(whole)) return whole;
    const double half = std::round(2.0 * t) / 2.0;
    if (close(half)) return half;
    return std::round(1000.0 * t) / 1000.0;
}

// The beat probe on two envelopes at once, one rotator for both: |DFT(onset)| / sum(onset) and
// |DFT(lowOnset)| / sum(lowOnset), each 0 to 1. Kicks on the beat and open hats between them put
// pulses of opposite phase into the full band, which then all but cancels at the beat frequency
// (a house groove showed its beat at a sixteenth of the strength of a spurious 5/4 peak); the low
// band still carries the kicks.
struct BeatProbe {
    const float* onset;
    const float* low;
    size_t n;
    double onsetScale, lowScale;
};

BeatProbe beatProbeOf(const OnsetEnvelopes& env) {
    const size_t n = std::min(env.onset.size(), env.lowOnset.size());
    double so = 0.0, sl = 0.0;
    for (size_t i = 0; i < n; ++i) {
        so += env.onset[i];
        sl += env.lowOnset[i];
    }
    return {env.onset.data(), env.lowOnset.data(), n, so > 0.0 ? 1.0 / so : 0.0,
            sl > 0.0 ? 1.0 / sl : 0.0};
}

struct BeatStrength {
    double onset, low;
};

#if defined(__SSE2__)
// The probe at two tempos in one pass, one lane each: every lane runs the very operations of the
// one-tempo loop below (products, sums, the rotator's renormalisation), so both give the same
// bits; two rotators side by side keep the processor busy where one waits on its own products.
void beatStrengthPair(const BeatProbe& p, const double bpm[2], double frameRate, BeatStrength out[2]) {
    double stepReS[2], stepImS[2];
    for (int j = 0; j < 2; ++j) {
        const double omega = 2.0 * kPi * (bpm[j] / 60.0) / frameRate;
        stepReS[j] = std::cos(omega);
        stepImS[j] = -std::sin(omega);
    }
    const __m128d stepRe = _mm_loadu_pd(stepReS), stepIm = _mm_loadu_pd(stepImS);
    __m128d rotRe = _mm_set1_pd(1.0), rotIm = _mm_setzero_pd();
    __m128d oRe = _mm_setzero_pd(), oIm = _mm_setzero_pd(), lRe = _mm_setzero_pd(), lIm = _mm_setzero_pd();
    size_t k = 0;
    while (k < p.n) {
        const size_t end = std::min(p.n, k + 1024);
        for (; k < end; ++k) {
            const __m128d a = _mm_set1_pd(p.onset[k]), b = _mm_set1_pd(p.low[k]);
            oRe = _mm_add_pd(oRe, _mm_mul_pd(a, rotRe));
            oIm = _mm_add_pd(oIm, _mm_mul_pd(a, rotIm));
            lRe = _mm_add_pd(lRe, _mm_mul_pd(b, rotRe));
            lIm = _mm_add_pd(lIm, _mm_mul_pd(b, rotIm));
            const __m128d nr = _mm_sub_pd(_mm_mul_pd(rotRe, stepRe), _mm_mul_pd(rotIm, stepIm));
            rotIm = _mm_add_pd(_mm_mul_pd(rotRe, stepIm), _mm_mul_pd(rotIm, stepRe));
            rotRe = nr;
        }
        double re[2], im[2];
        _mm_storeu_pd(re, rotRe);
        _mm_storeu_pd(im, rotIm);
        for (int j = 0; j < 2; ++j) {
            const double mag = std::sqrt(re[j] * re[j] + im[j] * im[j]);
            if (mag > 0.0) {
                re[j] /= mag;
                im[j] /= mag;
            }
        }
        rotRe = _mm_loadu_pd(re);
        rotIm = _mm_loadu_pd(im);
    }
    double v[4][2];
    _mm_storeu_pd(v[0], oRe);
    _mm_storeu_pd(v[1], oIm);
    _mm_storeu_pd(v[2], lRe);
    _mm_storeu_pd(v[3], lIm);
    for (int j = 0; j < 2; ++j)
        out[j] = {std::sqrt(v[0][j] * v[0][j] + v[1][j] * v[1][j]) * p.onsetScale,
                  std::sqrt(v[2][j] * v[2][j] + v[3][j] * v[3][j]) * p.lowScale};
}
#endif

BeatStrength beatStrength(const BeatProbe& p, double bpm, double frameRate) {
    const double omega = 2.0 * kPi * (bpm / 60.0) / frameRate;
    const double stepRe = std::cos(omega), stepIm = -std::sin(omega);
    double rotRe = 1.0, rotIm = 0.0;
    double oRe = 0.0, oIm = 0.0, lRe = 0.0, lIm = 0.0;
    size_t k = 0;
    while (k < p.n) {
        const size_t end = std::min(p.n, k + 1024);
        for (; k < end; ++k) {
            const double a = p.onset[k], b = p.low[k];
            oRe += a * rotRe;
            oIm += a * rotIm;
            lRe += b * rotRe;
            lIm += b * rotIm;
            const double nr = rotRe * stepRe - rotIm * stepIm;
            rotIm = rotRe * stepIm + rotIm * stepRe;
            rotRe = nr;
        }
        const double mag = std::sqrt(rotRe * rotRe + rotIm * rotIm);
        if (mag > 0.0) {
            rotRe /= mag;
            rotIm /= mag;
        }
    }
    return {std::sqrt(oRe * oRe + oIm * oIm) * p.onsetScale,
            std::sqrt(lRe * lRe + lIm * lIm) * p.lowScale};
}

struct OctaveEvidence {
    double highAlternation;   // |highFlux at T/2| / |highFlux at T|
    double lowAlternation;    // the same for lowOnset
    double midBeatOverTwo;    // mid-band onsets: repetition after one beat over two beats
    double onsetBeatOverTwo;  // the same for the full-band onsets
    double lowHalfBarOverBar;  // low-band onsets: repetition after two beats over four
};

OctaveEvidence octaveEvidence(const OnsetEnvelopes& env, double slow) {
    const double fr = env.frameRate;
    auto alternation = [&](const std::vector<float>& x) {
        return std::abs(envelopeDft(x, slow / 2.0, fr)) /
               (std::abs(envelopeDft(x, slow, fr)) + 1e-9);
    };
    auto beatOverTwo = [&](const std::vector<float>& x) {
        const double beat = 60.0 * fr / slow;
        return lagCorrelation(x, beat) / (lagCorrelation(x, 2.0 * beat) + 1e-12);
    };
    const std::vector<float> mid = subtractLocalMean(bodyOnsets(env), env.frameRate);
    auto halfBarOverBar = [&](const std::vector<float>& x) {
        const double beat = 60.0 * fr / slow;
        return lagCorrelation(x, 2.0 * beat) / (lagCorrelation(x, 4.0 * beat) + 1e-12);
    };
    return {alternation(env.highFlux), alternation(env.lowOnset), beatOverTwo(mid),
            beatOverTwo(env.onset), halfBarOverBar(env.lowOnset)};
}

// The envelope whose beat the phase drift follows: the full band, or the low band when its
// pulse at bpm is several times the clearer (kicks against off-beat hats, where the full band
// all but cancels; a house groove measured 15 times).
const std::vector<float>& driftEnvelope(const OnsetEnvelopes& env, double bpm, double frameRate) {
    if (env.lowOnset.size() != env.onset.size()) return env.onset;
    double so = 0.0, sl = 0.0;
    for (float v : env.onset) so += v;
    for (float v : env.lowOnset) sl += v;
    if (!(sl > 0.0)) return env.onset;
    if (!(so > 0.0)) return env.lowOnset;
    const double po = std::abs(envelopeDft(env.onset, bpm, frameRate)) / so;
    const double pl = std::abs(envelopeDft(env.lowOnset, bpm, frameRate)) / sl;
    return pl > 3.0 * po ? env.lowOnset : env.onset;
}

// Lays x out by its phase within one beat of bpm, frame 0 at phase 0, into bins equal parts.
template <int bins>
std::array<double, bins> foldOntoBeat(const std::vector<float>& x, double frameRate, double bpm) {
    const double beatsPerFrame = bpm / (60.0 * frameRate);
    std::array<double, bins> folded{};
    double phase = 0.0;
    for (float v : x) {
        const int b = std::min(bins - 1, static_cast<int>(phase * bins));
        folded[b] += v;
        phase += beatsPerFrame;
        if (phase >= 1.0) phase -= std::floor(phase);
    }
    return folded;
}

// How sharply the onsets of the whole track stack up when folded onto one beat of bpm: the
// sum of the squared bins of the fold, lightly smoothed. At the true tempo every kick, snare
// and hat of every bar lands on the same few bins; a tempo 0.05 bpm off smears a 70-second
// excerpt over a quarter of a sixteenth. Unlike the phase of one Fourier coefficient, the fold
// does not care which notes a section plays, so a breakdown or a drop that moves the centre of
// the beat's onsets does not read as drift.
double foldSharpness(const std::vector<float>& x, double frameRate, double bpm) {
    constexpr int kBins = 96;
    const std::array<double, kBins> f = foldOntoBeat<kBins>(x, frameRate, bpm);
    double sharp = 0.0;
    for (int b = 0; b < kBins; ++b) {
        const double s = f[b] + 0.5 * (f[(b + kBins - 1) % kBins] + f[(b + 1) % kBins]);
        sharp += s * s;
    }
    return sharp;
}

// Both onset envelopes, each scaled to unit power, so the kicks count as much as the rest.
std::vector<float> foldEnvelope(const OnsetEnvelopes& env) {
    const size_t n = std::min(env.onset.size(), env.lowOnset.size());
    const double a = 1.0 / std::sqrt(envelopeEnergy(env.onset));
    const double b = 1.0 / std::sqrt(envelopeEnergy(env.lowOnset));
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(a * env.onset[i] + b * env.lowOnset[i]);
    return x;
}

// How much of the beat's subdivision is in threes: the envelope folded onto one beat of bpm,
// and of its second to sixth harmonics the share of the third and sixth (triplet eighths and
// sixteenths) against the second and fourth (straight eighths and sixteenths). Dance music
// divides its beats in two; read at 2/3 or 4/3 of its tempo, the same sixteenths fall on
// thirds of the wrong beat (above 0.95 on rendered grooves, 0.25-0.55 at their own tempo, swung
// hip-hop included).
double tripletShare(const std::vector<float>& x, double frameRate, double bpm) {
    constexpr int kBins = 48;
    const std::array<double, kBins> bins = foldOntoBeat<kBins>(x, frameRate, bpm);
    auto harmonic = [&](int k) {
        double re = 0.0, im = 0.0;
        for (int b = 0; b < kBins; ++b) {
            const double a = 2.0 * kPi * k * b / kBins;
            re += bins[b] * std::cos(a);
            im -= bins[b] * std::sin(a);
        }
        return std::sqrt(re * re + im * im);
    };
    const double straight = harmonic(2) + harmonic(4), triplet = harmonic(3) + harmonic(6);
    return straight + triplet > 0.0 ? triplet / (straight + triplet) : 0.0;
}

// A tempo whose beats divide in threes counts for less, down to a quarter: only a groove whose
// own subdivision is in threes keeps such a tempo against a straight one.
double straightWeight(double share) { return std::clamp((0.9 - share) / 0.3, 0.25, 1.0); }

// The tempo within reach of bpm, on steps of step and inside [lo, hi], whose fold is the
// sharpest; bpm (held inside the range) when no step is.
double sharpestFold(const std::vector<float>& x, double frameRate, double bpm, double reach,
                    double step, double lo, double hi) {
    double best = std::clamp(bpm, lo, hi), bestSharp = -1.0;
    const int steps = static_cast<int>(std::lround(reach / step));
    for (int i = -steps; i <= steps; ++i) {
        const double r = bpm + step * i;
        if (!analysableTempo(r) || r < lo || r > hi) continue;
        const double s = foldSharpness(x, frameRate, r);
        if (s > bestSharp) {
            bestSharp = s;
            best = r;
        }
    }
    return best;
}

// The fold's tempo to the thousandth: hundredths within reach, then thousandths around the best.
double foldTempo(const std::vector<float>& x, double frameRate, double bpm, double reach,
                 double lo, double hi) {
    const double coarse = sharpestFold(x, frameRate, bpm, reach, 0.01, lo, hi);
    return sharpestFold(x, frameRate, coarse, 0.015, 0.001, lo, hi);
}

} // namespace

double refineTempo(double frameRate, const OnsetEnvelopes& env, double bpm) {
    const long long window = static_cast<long long>(12.0 * frameRate);
    const std::vector<float>& beats = driftEnvelope(env, bpm, frameRate);
    const long long n = static_cast<long long>(beats.size());
    if (window <= 0 || n < 3 * window) return bpm;
    const long long hop = std::max(1ll, window / 2);
    const double omega = 2.0 * kPi * (bpm / 60.0) / frameRate;
    const double stepRe = std::cos(omega), stepIm = -std::sin(omega);

    struct Window {
        double centre, angle, weight;
    };
    std::vector<Window> windows;
    double maxWeight = 0.0;
    const float* x = beats.data();
    for (long long s = 0; s + window <= n; s += hop) {
        // Phase is measured from frame 0, so every window starts its rotator at e^(-i omega s).
        double rotRe = std::cos(omega * static_cast<double>(s));
        double rotIm = -std::sin(omega * static_cast<double>(s));
        double accRe = 0.0, accIm = 0.0;
        for (long long k = 0; k < window; ++k) {
            const double v = x[s + k];
            accRe += v * rotRe;
            accIm += v * rotIm;
            const double nr = rotRe * stepRe - rotIm * stepIm;
            rotIm = rotRe * stepIm + rotIm * stepRe;
            rotRe = nr;
            if ((k + 1) % 1024 == 0) {
                const double mag = std::sqrt(rotRe * rotRe + rotIm * rotIm);
                rotRe /= mag;
                rotIm /= mag;
            }
        }
        const double weight = std::sqrt(accRe * accRe + accIm * accIm);
        windows.push_back({static_cast<double>(s + window / 2), std::atan2(accIm, accRe), weight});
        maxWeight = std::max(maxWeight, weight);
    }
    std::vector<Window> kept;
    for (const Window& w : windows)
        if (w.weight >= 0.35 * maxWeight) kept.push_back(w);
    if (kept.size() < 3) return bpm;
    for (size_t i = 1; i < kept.size(); ++i) {
        while (kept[i].angle - kept[i - 1].angle > kPi) kept[i].angle -= 2.0 * kPi;
        while (kept[i].angle - kept[i - 1].angle < -kPi) kept[i].angle += 2.0 * kPi;
    }
    double sw = 0.0, swx = 0.0, swy = 0.0, swxy = 0.0, swxx = 0.0;
    for (const Window& w : kept) {
        sw += w.weight;
        swx += w.weight * w.centre;
        swy += w.weight * w.angle;
        swxy += w.weight * w.centre * w.angle;
        swxx += w.weight * w.centre * w.centre;
    }
    const double denom = sw * swxx - swx * swx;
    if (!(denom > 0.0)) return bpm;
    const double slope = (sw * swxy - swx * swy) / denom;
    const double refined = (slope + omega) * frameRate * 60.0 / (2.0 * kPi);
    return std::fabs(refined - bpm) < 0.5 ? refined : bpm;
}

BeatInfo detectTempo(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                     double minBpm, double maxBpm, const std::atomic<uint8_t>* cancel) {
    OnsetEnvelopes env;
    if (!buildOnsetEnvelopes(samples, frameCount, sampleRate, cancel, env)) return {};
    if (!(minBpm <= maxBpm + kRangeSlack) || !analysableTempo(minBpm) || !(maxBpm <= kMaxAnalysisBpm))
        return {};
    const double fr = env.frameRate;
    const bool debug = bpmDebugEnabled();
    const float onsets = strongOnsets(env);
    if (debug) std::fprintf(stderr, "ataques: %.4g en el percentil 99\n", onsets);
    if (onsets < kFaintestOnsets) return {};

    // 1. Probe every 0.05 bpm, weighted by the tempo prior.
    const BeatProbe probe = beatProbeOf(env);
    std::vector<double> scores, lowScores;
    double sum = 0.0, best = 0.0;
    std::vector<double> scanned;
    for (size_t i = 0;; ++i) {
        const double bpm = minBpm + static_cast<double>(i) * kScanStep;
        if (!(bpm <= maxBpm + kRangeSlack)) break;
        scanned.push_back(bpm);
    }
    std::vector<BeatStrength> strengths(scanned.size());
    static_assert(kScanCancelEvery % 2 == 0, "pairs of probes never straddle a cancel check");
    for (size_t i = 0; i < scanned.size();) {
        if (i % kScanCancelEvery == 0 && cancelled(cancel)) return {};
#if defined(__SSE2__)
        if (i + 1 < scanned.size()) {
            beatStrengthPair(probe, &scanned[i], fr, &strengths[i]);
            i += 2;
            continue;
        }
#endif
        strengths[i] = beatStrength(probe, scanned[i], fr);
        ++i;
    }
    for (size_t i = 0; i < scanned.size(); ++i) {
        const double s = strengths[i].onset * tempoWeight(scanned[i]);
        scores.push_back(s);
        lowScores.push_back(strengths[i].low * tempoWeight(scanned[i]));
        sum += s;
        best = std::max(best, s);
    }
    if (!(best > 0.0)) return {};
    // No clear beat: a scan whose best tempo hardly stands out of its floor (noise). A range of
    // a few bpm has no floor to speak of; there the onsets alone decide.
    const double clarity = scanClarity(scores, best);
    if (debug) std::fprintf(stderr, "claridad: pico %.4g sobre la mediana\n", clarity);
    if (scores.size() >= kFloorSteps && clarity < kClearBeat) return {};
    auto scanTempo = [&](size_t i) { return minBpm + static_cast<double>(i) * kScanStep; };

    // 2. The strongest local peaks of the scan.
    std::vector<std::pair<double, double>> peaks;  // (score, tempo)
    for (size_t i = 1; i + 1 < scores.size(); ++i)
        if (scores[i] >= scores[i - 1] && scores[i] > scores[i + 1] && scores[i] > 0.25 * best)
            peaks.push_back({scores[i], scanTempo(i)});
    if (peaks.empty()) {
        const size_t j = static_cast<size_t>(
            std::find(scores.begin(), scores.end(), best) - scores.begin());
        peaks.push_back({best, scanTempo(j)});
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second > b.second;
    });
    if (peaks.size() > kMaxPeaks) peaks.resize(kMaxPeaks);
    std::vector<double> tempos;
    for (const auto& p : peaks) tempos.push_back(p.second);

    // 3. Tempos a fifth, a third or a quarter away from the best, which the prior may hide.
    const double b0 = tempos.front();
    for (double factor : {0.8, 1.25, 0.75, 4.0 / 3.0, 2.0 / 3.0, 1.5}) {
        const double r = factor * b0;
        if (!(r >= minBpm && r <= maxBpm)) continue;
        const long long j = std::lround((r - minBpm) / kScanStep);
        const long long lo = std::max(0ll, j - 12);
        const long long hi = std::min(static_cast<long long>(scores.size()) - 1, j + 12);
        if (lo > hi) continue;
        long long at = lo;
        for (long long k = lo + 1; k <= hi; ++k)
            if (scores[k] > scores[at]) at = k;
        tempos.push_back(scanTempo(static_cast<size_t>(at)));
    }
    // The kick band's own strongest tempo, for grooves whose full band cancels at the beat.
    const size_t lowTop = static_cast<size_t>(
        std::max_element(lowScores.begin(), lowScores.end()) - lowScores.begin());
    if (lowTop < lowScores.size() && lowScores[lowTop] > 0.0) tempos.push_back(scanTempo(lowTop));

    // 4. Judge each tempo by how its beats, half bars, bars and two bars repeat.
    const double eOnset = envelopeEnergy(env.onset), eLow = envelopeEnergy(env.lowOnset);
    const std::vector<float> folded = foldEnvelope(env);
    double chosen = tempos.front(), bestTotal = -1.0;
    for (double scanned : tempos) {
        if (cancelled(cancel)) return {};
        // The scan's peaks can sit a bpm off the tempo whose bars repeat (sections whose beats
        // cancel in the sum split the peak in two), and the repetition after two bars is lost
        // at that error: each tempo is first moved to its sharpest fold nearby.
        const double c = sharpestFold(folded, fr, scanned, 1.0, 0.02, minBpm, maxBpm + kRangeSlack);
        const double m = rhythmScore(env, eOnset, eLow, c);
        const double share = tripletShare(folded, fr, c);
        const double total = m * tempoWeight(c) * straightWeight(share);
        if (debug) {
            std::fprintf(stderr, "cand %.2f compas %.4g total %.4g\n", c, m, total);
            std::fprintf(stderr, "tresillo: %.2f %.2f\n", c, share);
        }
        if (total > bestTotal) {
            bestTotal = total;
            chosen = c;
        }
    }

    // 5. The tempo to the thousandth, from the fold of the whole track around the chosen one,
    //    snapped to a whole or half bpm where its grid would drift less than 20 ms.
    const double span = static_cast<double>(env.analysisFrames) / fr;
    auto resolveFinely = [&](double around) {
        const double measured = foldTempo(folded, fr, around, 1.0, minBpm, maxBpm + kRangeSlack);
        const double snapped = snapTempo(measured, span);
        return snapped >= minBpm && snapped <= maxBpm + kRangeSlack ? snapped : measured;
    };
    const double snapped = resolveFinely(chosen);

    // 6. A slow tempo whose hats sit between the beats while the kicks sit on them is the
    //    half of the real one.
    double tempo = snapped;
    bool cleanAlternation = false;
    const double phase = findBeatPhase(env, snapped);
    if (2.0 * snapped <= maxBpm + kRangeSlack && snapped < 100.0) {
        const double beat = 60.0 / snapped;
        double highOn = 0.0, highOff = 0.0, lowOn = 0.0, lowOff = 0.0;
        if (phase + beat < span) {
            for (long long i = 0;; ++i) {
                const double b = phase + static_cast<double>(i) * beat;
                if (!(b + beat < span)) break;
                highOn += envelopePeakAt(env.highFlux, fr, env.timeOffset, b);
                highOff += envelopePeakAt(env.highFlux, fr, env.timeOffset, b + beat / 2);
                lowOn += envelopePeakAt(env.lowFlux, fr, env.timeOffset, b);
                lowOff += envelopePeakAt(env.lowFlux, fr, env.timeOffset, b + beat / 2);
            }
        }
        if (debug)
            std::fprintf(stderr, "doble: agudos pulso %.3g contratiempo %.3g · graves %.3g %.3g\n",
                         highOn, highOff, lowOn, lowOff);
        if (highOff > 1.6 * highOn && lowOn > lowOff) tempo = 2.0 * snapped;
        // Hats only between the beats over kicks only on them: the double tempo beyond doubt.
        cleanAlternation = highOff > 3.0 * highOn && lowOn > 3.0 * lowOff;
    }

    // 7. When both a tempo and its double lie in the range, the scan's peak says little about
    //    which one is the beat: the bar pattern does. Measured at the slow tempo T:
    //    - snares that repeat on every beat of T (hats and snares that do not alternate between
    //      odd and even beats, or alternate a little over mid-band hits that repeat after two
    //      beats rather than one) are the backbeat of 2T, where they fall on every other beat:
    //      the two-step of drum & bass read at half its tempo;
    //    - unless the kicks fall on every beat of T, under a pattern that repeats only every two
    //      beats (a dembow) or with the kick bodies matching after one beat as well as after two
    //      (four on the floor): then T is the beat;
    //    - a backbeat at T (hats and snares alternating between odd and even beats) over mid-band
    //      hits (kick bodies, snares, stabs) that match after one beat of T better than after two
    //      is a groove at T, not a half-time one at 2T, where the one snare of the bar leaves
    //      every other beat of T empty;
    //    - kicks and bass that repeat after four beats of T and hardly after two make a bar of
    //      four beats at T, whatever the hats and snares say: at 2T the same groove would fill a
    //      bar only every eight beats (a one-drop, or hip-hop under loud open hats between the
    //      beats, which look like the off-beats of 2T).
    const double slow = tempo < 100.0 ? tempo : tempo / 2.0;
    if (slow >= minBpm - kRangeSlack && 2.0 * slow <= maxBpm + kRangeSlack) {
        const OctaveEvidence ev = octaveEvidence(env, slow);
        if (debug)
            std::fprintf(stderr,
                         "octava: %.2f agudos alternan %.3f · graves %.3f · medios %.3f · total %.3f"
                         " · graves tras dos pulsos/cuatro %.3f\n",
                         slow, ev.highAlternation, ev.lowAlternation, ev.midBeatOverTwo,
                         ev.onsetBeatOverTwo, ev.lowHalfBarOverBar);
        // Kicks on every beat of T: under a pattern that repeats only every two beats (a
        // dembow), or with the kick bodies matching after one beat as well as after two (four
        // on the floor).
        const bool kickOnEveryBeat =
            (ev.lowAlternation < 0.4 && ev.onsetBeatOverTwo < 0.7) ||
            (ev.lowAlternation < 0.3 && ev.midBeatOverTwo > 0.8);
        const bool snaresOnEveryBeat =
            ev.highAlternation < 0.45 || (ev.highAlternation < 0.55 && ev.midBeatOverTwo < 1.0);
        // The kick band repeats after a bar of four beats of T and hardly after two: at 2T its
        // bar of four beats would not repeat, only two of them would, so T is the beat.
        const bool barAtSlow = ev.lowHalfBarOverBar < kHalfBarAtSlow;
        const bool evidenceForDouble = snaresOnEveryBeat && !kickOnEveryBeat && !barAtSlow;
        const bool backbeatAtSlow = ev.highAlternation > 0.58;
        const bool grooveAtSlow = (backbeatAtSlow && ev.midBeatOverTwo > 1.27) || barAtSlow;
        if (tempo != snapped && !evidenceForDouble && (!cleanAlternation || backbeatAtSlow)) {
            // Hats on the eighths of a slow hip-hop or dembow groove, with kicks off the beat
            // now and then, look like the off-beats of the double tempo; only the bar pattern,
            // or hats and kicks that alternate cleanly without a backbeat, confirm the doubling.
            tempo = slow;
        } else if (tempo < 100.0) {
            if (evidenceForDouble) tempo = 2.0 * slow;
        } else if (grooveAtSlow) {
            tempo = slow;
        }
    }

    // The octave steps double or halve the error of a tempo measured at the other octave too
    // (drum & bass measured 86.03 at half its tempo became 172.06 for 172): measure the chosen
    // one afresh.
    if (tempo != snapped) {
        const double again = resolveFinely(tempo);
        if (again >= minBpm - kRangeSlack && again <= maxBpm + kRangeSlack) tempo = again;
    }

    // 8. The downbeat with the tempo finally chosen, so a doubled tempo keeps it within one bar.
    BeatInfo info;
    info.bpm = tempo;
    info.firstBeat = refineBeatPhase(samples, frameCount, sampleRate, tempo,
                                     tempo == snapped ? phase : findBeatPhase(env, tempo));
    info.confidence = static_cast<float>(best / (sum / static_cast<double>(scores.size())));
    return info;
}

} // namespace zol
