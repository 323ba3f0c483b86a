#include "analysis/beat_phase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace zol {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBands = 5;
constexpr size_t kMinBeatsForBar = 16;      // below this the bar scores are too noisy
constexpr size_t kMinAttacks = 16;
// A beat whose rise is below this share of the track's strongest rise gives no attack: nothing
// sounds there (the share is what 0.00001 is of a loud kick's rise of 0.5), at any level of the
// track.
constexpr double kFaintestRise = 0.00002;
constexpr double kMinLowShare = 0.2;  // see onSixteenthWithBodies

// x modulo period in [0, period); a tiny negative remainder would otherwise round up to period.
double wrapInto(double x, double period) {
    double r = std::fmod(x, period);
    if (r < 0) r += period;
    if (r >= period) r = 0.0;
    return r;
}

// Sum over the bands of |mean level of [a1, b1) - mean level of [a0, b0)|, from the running
// sums cum (record k holds the sum of frames 0 .. k-1).
double levelChange(const std::vector<double>& cum, long long a0, long long b0, long long a1,
                   long long b1) {
    double total = 0.0;
    const double n0 = static_cast<double>(b0 - a0), n1 = static_cast<double>(b1 - a1);
    for (int b = 0; b < kBands; ++b) {
        const double before = (cum[b0 * kBands + b] - cum[a0 * kBands + b]) / n0;
        const double after = (cum[b1 * kBands + b] - cum[a1 * kBands + b]) / n1;
        total += std::fabs(after - before);
    }
    return total;
}

// The Fourier phase is the centroid of each beat's onset pulse, which the decaying tails of
// kicks, snares and bass notes pull 20-70 ms late: more than the attack search of
// refineBeatPhase can reach. Moving the grid, by at most an eighth of a beat (half a sixteenth
// note, so it cannot jump to another note), to where the envelope's values on the beats add up
// highest puts it back on the onsets themselves; ties keep the smaller move.
double alignToOnsets(const std::vector<float>& x, const OnsetEnvelopes& env, double beat,
                     double first) {
    const double r = env.frameRate;
    const long long reach = static_cast<long long>(0.125 * beat * r);
    const double lastFrame = static_cast<double>(std::min<uint64_t>(env.analysisFrames, x.size()));
    double bestSum = -1.0;
    long long bestShift = 0;
    for (long long a = 0; a <= 2 * reach; ++a) {
        const long long shift = (a % 2 == 0) ? a / 2 : -(a + 1) / 2;  // 0, -1, +1, -2, +2 ...
        double sum = 0.0;
        for (long long i = 0;; ++i) {
            const double pos = (first + static_cast<double>(shift) / r +
                                static_cast<double>(i) * beat - env.timeOffset) * r;
            if (!(pos < lastFrame)) break;
            const long long k = std::llround(pos);
            if (k >= 0 && k < static_cast<long long>(x.size())) sum += x[static_cast<size_t>(k)];
        }
        if (sum > bestSum) {
            bestSum = sum;
            bestShift = shift;
        }
    }
    return first + static_cast<double>(bestShift) / r;
}

// The Fourier phase of the kick band is the vector sum of every low onset of a beat: a bass line
// on the off-beats or the sixteenths pulls it a quarter or half beat off, and the onset
// alignment then settles on the bass note. Of the four sixteenth-note positions of the grid, the
// beat is where the kick and snare bodies add up highest. The pull is rarely a whole sixteenth:
// an off-beat bass line under the kicks leaves the phase 30-70 ms off some sixteenth, where the
// body onsets of the true beat are missed by the three-frame look-up and a position that merely
// carries a long hat or bass tail can win. So each position is compared at its best alignment
// within half a sixteenth either side (the four searches together cover the whole beat), and the
// grid moves to that alignment; ties keep the earlier position and the smaller move.
// A position the low band all but ignores holds no kick and no bass note: where the kicks carry
// little above 150 Hz, the off-beat hats' broadband rises would otherwise outweigh them and put
// the grid half a beat late. A position is only taken when its low onsets add up to at least a
// fifth of those at the current phase.
double onSixteenthWithBodies(const OnsetEnvelopes& env, double beat, double first) {
    const std::vector<float> body = bodyOnsets(env);
    const double r = env.frameRate;
    const double span = static_cast<double>(env.analysisFrames) / r;
    const long long reach = static_cast<long long>(0.125 * beat * r);
    const auto sumOnBeats = [&](const std::vector<float>& x, double start) {
        double sum = 0.0;
        for (long long i = 0;; ++i) {
            const double t = start + static_cast<double>(i) * beat;
            if (!(t < span)) break;
            sum += envelopePeakAt(x, r, env.timeOffset, t);
        }
        return sum;
    };
    const double lowHere = sumOnBeats(env.lowOnset, first);
    double best = -1.0, chosen = first;
    for (int k = 0; k < 4; ++k) {
        for (long long a = 0; a <= 2 * reach; ++a) {
            const long long shift = (a % 2 == 0) ? a / 2 : -(a + 1) / 2;  // 0, -1, +1, -2, +2 ...
            const double start = first + k * beat / 4.0 + static_cast<double>(shift) / r;
            const double sum = sumOnBeats(body, start);
            if (sum > best && (k == 0 || sumOnBeats(env.lowOnset, start) >= kMinLowShare * lowHere)) {
                best = sum;
                chosen = start;
            }
        }
    }
    return wrapInto(chosen, beat);
}

// Band levels averaged over one beat, for the bar-change measure.
struct BeatLevels {
    double level[kBands] = {};
    bool valid = false;
};

struct Range {
    double lo, hi, mean;
};

Range rangeOf(const double v[4]) {
    Range r{v[0], v[0], 0.0};
    for (int i = 0; i < 4; ++i) {
        r.lo = std::min(r.lo, v[i]);
        r.hi = std::max(r.hi, v[i]);
        r.mean += v[i];
    }
    r.mean *= 0.25;
    return r;
}

} // namespace

double findBeatPhase(const OnsetEnvelopes& env, double bpm) {
    if (!analysableTempo(bpm) || !(env.frameRate > 0.0)) return 0.0;
    const double r = env.frameRate;
    const double beat = 60.0 / bpm;

    // Phase of the beat from one Fourier coefficient. The low band carries kicks, which mark
    // beats more reliably than the full band once it is periodic enough on its own.
    const std::complex<double> z1 = envelopeDft(env.onset, bpm, r);
    const std::complex<double> z2 = envelopeDft(env.lowOnset, bpm, r);
    double sumOnset = 0.0, sumLow = 0.0;
    for (float v : env.onset) sumOnset += v;
    for (float v : env.lowOnset) sumLow += v;
    bool useLow = false;
    if (sumLow > 0.0) {
        const double lowRatio = std::abs(z2) / sumLow;
        useLow = lowRatio > 0.12 && (!(sumOnset > 0.0) || lowRatio > 0.5 * std::abs(z1) / sumOnset);
    }
    const std::complex<double> z = useLow ? z2 : z1;
    const double omega = 2.0 * kPi * (bpm / 60.0) / r;
    const double periodFrames = 2.0 * kPi / omega;
    const double t = wrapInto(-std::atan2(z.imag(), z.real()) / omega, periodFrames);
    const double aligned = alignToOnsets(useLow ? env.lowOnset : env.onset, env, beat,
                                         t / r + env.timeOffset);
    const double first = onSixteenthWithBodies(env, beat, aligned);

    const long long frames = static_cast<long long>(env.analysisFrames);
    const long long accentHalf = static_cast<long long>(0.9 * beat * r);

    std::vector<double> cum((env.analysisFrames + 1) * kBands, 0.0);
    if (env.bandLevels.size() >= env.analysisFrames * kBands) {
        for (uint64_t f = 0; f < env.analysisFrames; ++f)
            for (int b = 0; b < kBands; ++b)
                cum[(f + 1) * kBands + b] = cum[f * kBands + b] + env.bandLevels[f * kBands + b];
    }

    // Bar change: a chord change, a new bass note, drums coming in or dropping out start at a
    // bar line. Comparing the bar after a beat with the bar before it marks the bar line only
    // weakly: one beat off, three quarters of the same two bars are still compared, so the four
    // positions score nearly alike and small in-bar differences decide. Instead the level step
    // across beat j (its beat minus the beat before) is compared with the step across the same
    // beat of the bar before: whatever repeats every bar (the bass riff, the clap on 2 and 4, an
    // octave jump before beat 3) cancels, and what is left is the beat where this bar starts to
    // differ from the last, which is the downbeat.
    double kick[4] = {}, snare[4] = {}, accent[4] = {}, barChange[4] = {};
    const double span = static_cast<double>(env.analysisFrames) / r;
    const long long beatFrames = std::llround(beat * r);
    BeatLevels recent[8];  // the last eight beats, by beat number modulo 8
    size_t beats = 0;
    for (double g = first; g < span; g = first + static_cast<double>(beats) * beat) {
        const size_t p = beats % 4;
        kick[p] += envelopePeakAt(env.lowFlux, r, env.timeOffset, g);
        snare[p] += envelopePeakAt(env.highFlux, r, env.timeOffset, g);
        const long long x = std::llround((g - env.timeOffset) * r);
        BeatLevels& now = recent[beats % 8];
        now.valid = beatFrames >= 1 && x >= 0 && x + beatFrames <= frames;
        if (now.valid) {
            for (int b = 0; b < kBands; ++b)
                now.level[b] = (cum[(x + beatFrames) * kBands + b] - cum[x * kBands + b]) /
                               static_cast<double>(beatFrames);
        }
        if (beats >= 5) {
            const BeatLevels& before = recent[(beats - 1) % 8];
            const BeatLevels& barAgo = recent[(beats - 4) % 8];
            const BeatLevels& barAgoBefore = recent[(beats - 5) % 8];
            if (now.valid && before.valid && barAgo.valid && barAgoBefore.valid) {
                double change = 0.0;
                for (int b = 0; b < kBands; ++b)
                    change += std::fabs((now.level[b] - before.level[b]) -
                                        (barAgo.level[b] - barAgoBefore.level[b]));
                barChange[p] += change;
            }
        }
        if (accentHalf >= 3 && x - accentHalf >= 0 && x + accentHalf <= frames)
            accent[p] += levelChange(cum, x - accentHalf, x - 2, x + 2, x + accentHalf);
        ++beats;
    }

    int downbeat = 0;
    if (beats < kMinBeatsForBar) {
        for (int p = 1; p < 4; ++p)
            if (kick[p] > kick[downbeat]) downbeat = p;
    } else {
        double snareScore[4];
        for (int p = 0; p < 4; ++p)
            snareScore[p] = snare[(p + 1) % 4] + snare[(p + 3) % 4] - snare[p] - snare[(p + 2) % 4];
        double score[4] = {};
        auto add = [&](const double v[4], double weightScale, double meanOf) {
            const Range rg = rangeOf(v);
            const double range = rg.hi - rg.lo;
            if (range < 1e-12) return;
            const double w = weightScale * std::min(1.0, range / meanOf);
            for (int p = 0; p < 4; ++p) score[p] += (v[p] - rg.lo) * w / range;
        };
        const Range kr = rangeOf(kick), sr = rangeOf(snare), ar = rangeOf(accent),
                    br = rangeOf(barChange);
        add(kick, 1.0, kr.mean + 1e-12);
        add(snareScore, 1.0, 2.0 * (sr.mean + 1e-12));
        // The accent (the level change across the beat) also answers to every pattern that
        // repeats each bar: a bass riff whose octave note sits before beat 3 gives beat 3 the
        // largest accent in bar after bar. It only backs up the other measures.
        add(accent, 0.4, ar.mean + 1e-12);
        add(barChange, 0.8, br.mean + 1e-12);
        for (int p = 1; p < 4; ++p)
            if (score[p] > score[downbeat]) downbeat = p;
        if (bpmDebugEnabled()) {
            std::fprintf(stderr,
                         "compás: bombo %.3g %.3g %.3g %.3g · caja %.3g %.3g %.3g %.3g · acento "
                         "%.3g %.3g %.3g %.3g · compases %.3g %.3g %.3g %.3g -> %d\n",
                         kick[0], kick[1], kick[2], kick[3], snareScore[0], snareScore[1],
                         snareScore[2], snareScore[3], accent[0], accent[1], accent[2], accent[3],
                         barChange[0], barChange[1], barChange[2], barChange[3], downbeat);
        }
    }
    return wrapInto(downbeat * beat + first, 4.0 * beat);
}

double refineBeatPhase(const float* samples, uint64_t frameCount, uint32_t sampleRate, double bpm,
                       double phase) {
    if (samples == nullptr || !analysableTempo(bpm) || sampleRate < 8000) return phase;
    if (!std::isfinite(phase)) return phase;
    const double rate = sampleRate;
    const double beat = 60.0 / bpm;
    const float decay = static_cast<float>(std::exp(-1.0 / (0.008 * rate)));
    const long long half = static_cast<long long>(0.035 * rate);
    const long long leadIn = static_cast<long long>(0.02 * rate);
    const long long limit =
        static_cast<long long>(std::min<uint64_t>(frameCount, static_cast<uint64_t>(480) * sampleRate));

    struct Attack {
        double offset, strength;
    };
    std::vector<Attack> attacks;
    std::vector<float> buf(static_cast<size_t>(2 * half));
    const double start = phase - std::floor(phase / beat) * beat;
    for (long long i = 0;; ++i) {
        const double t = start + static_cast<double>(i) * beat;
        if (!(rate * t + static_cast<double>(half) + 2.0 < static_cast<double>(limit))) break;
        const long long centre = std::llround(rate * t);
        const long long s = centre - half;
        if (s - leadIn < 0) continue;
        float e = 0.0f;
        for (long long k = s - leadIn; k < s; ++k)
            e = std::max(e * decay, std::fabs((samples[2 * k] + samples[2 * k + 1]) * 0.5f));
        size_t peak = 0;
        for (long long j = 0; j < 2 * half; ++j) {
            const long long k = s + j;
            e = std::max(e * decay, std::fabs((samples[2 * k] + samples[2 * k + 1]) * 0.5f));
            buf[j] = e;
            if (e > buf[peak]) peak = static_cast<size_t>(j);
        }
        if (buf.empty()) continue;
        float floorLevel = buf[0];
        for (size_t j = 1; j <= peak; ++j) floorLevel = std::min(floorLevel, buf[j]);
        const float rise = buf[peak] - floorLevel;
        if (!(rise > 0.0f)) continue;
        const float threshold = floorLevel + 0.3f * rise;
        for (size_t j = peak; j >= 1; --j) {
            if (buf[j - 1] < threshold) {
                attacks.push_back({static_cast<double>(static_cast<long long>(j) - half) / rate,
                                   static_cast<double>(rise)});
                break;
            }
        }
    }
    double strongest = 0.0;
    for (const Attack& a : attacks) strongest = std::max(strongest, a.strength);
    attacks.erase(std::remove_if(attacks.begin(), attacks.end(),
                                 [&](const Attack& a) { return a.strength <= kFaintestRise * strongest; }),
                  attacks.end());
    if (attacks.size() < kMinAttacks) return phase;

    std::vector<double> strengths;
    strengths.reserve(attacks.size());
    for (const Attack& a : attacks) strengths.push_back(a.strength);
    std::sort(strengths.begin(), strengths.end());
    const double median = strengths[strengths.size() / 2];
    std::vector<Attack> clear;
    for (const Attack& a : attacks)
        if (a.strength >= median) clear.push_back(a);
    std::stable_sort(clear.begin(), clear.end(),
                     [](const Attack& a, const Attack& b) { return a.offset < b.offset; });
    double total = 0.0;
    for (const Attack& a : clear) total += a.strength;
    double m = 0.0, running = 0.0;
    for (const Attack& a : clear) {
        running += a.strength;
        if (running >= 0.5 * total) {
            m = a.offset;
            break;
        }
    }
    int near = 0;
    for (const Attack& a : clear)
        if (std::fabs(a.offset - m) < 0.004) ++near;

    if (bpmDebugEnabled()) {
        std::fprintf(stderr, "fase: %zu golpes, %zu claros, mediana %+.1f ms, %d cerca\n",
                     attacks.size(), clear.size(), m * 1000.0, near);
        int bins[15] = {};
        for (const Attack& a : clear) {
            const double bin = std::floor((a.offset + 0.035) / 0.005);
            if (bin >= 0.0 && bin <= 14.0) ++bins[static_cast<int>(bin)];
        }
        for (int b = 0; b < 15; ++b) std::fprintf(stderr, "%+d:%d ", -35 + 5 * b, bins[b]);
        std::fprintf(stderr, "\n");
    }
    if (static_cast<double>(near) >= 0.4 * static_cast<double>(clear.size()))
        return wrapInto(phase + m, 4.0 * beat);
    return phase;
}

BeatInfo beatInfoForTempo(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                          double bpm, const std::atomic<uint8_t>* cancel) {
    if (!analysableTempo(bpm)) return {};
    OnsetEnvelopes env;
    if (!buildOnsetEnvelopes(samples, frameCount, sampleRate, cancel, env)) return {};
    BeatInfo info;
    info.bpm = bpm;
    info.firstBeat =
        refineBeatPhase(samples, frameCount, sampleRate, bpm, findBeatPhase(env, bpm));
    info.confidence = 1.0f;
    return info;
}

} // namespace zol
