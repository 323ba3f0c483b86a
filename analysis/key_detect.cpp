#include "analysis/key_detect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/fft.h"
#include "analysis/onset_envelopes.h"

namespace zol {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFftSize = 8192;
constexpr int kHalf = kFftSize / 2;
constexpr uint64_t kMinDecimated = 16384;

using Chroma12 = std::array<double, 12>;

struct ProfileSet {
    Chroma12 major, minor;
};

const ProfileSet kProfiles[3] = {
    {{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88},
     {6.33, 2.68, 3.52, 5.38, 2.6, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17}},
    {{0.748, 0.06, 0.488, 0.082, 0.67, 0.46, 0.096, 0.715, 0.104, 0.366, 0.057, 0.4},
     {0.712, 0.084, 0.474, 0.618, 0.049, 0.46, 0.105, 0.747, 0.404, 0.067, 0.133, 0.33}},
    {{0.1652, 0.0475, 0.0829, 0.0669, 0.0999, 0.0927, 0.0529, 0.1316, 0.0522, 0.0744, 0.0694,
      0.0643},
     {0.1724, 0.04, 0.0761, 0.1239, 0.0562, 0.0898, 0.0442, 0.1342, 0.083, 0.047, 0.0894,
      0.0471}},
};

std::atomic<int> gProfileSet{1};

// Simple-algorithm flags (ZOL_KEY_MODE).
enum : int {
    ModeWhiten = 1,
    ModeLog = 2,
    ModeLow100 = 4,
    ModeAllBins = 8,
    ModeUndivided = 16,
    ModeSquared = 32,
    ModeTuning = 64,
    ModeHigh3500 = 128,
};
constexpr int kDefaultMode = 52;

bool cancelled(const std::atomic<uint8_t>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}

// Leading decimal integer of an environment value (0 when it does not start with one), clamped.
long envInteger(const char* text, long lo, long hi) {
    long v = std::strtol(text, nullptr, 10);
    return std::clamp(v, lo, hi);
}

// Leading decimal number, digits and one optional fraction only, so "inf" or hex never get in.
double envNumber(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    double sign = 1.0;
    if (*p == '+' || *p == '-') sign = (*p++ == '-') ? -1.0 : 1.0;
    double v = 0.0;
    bool any = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, any = true) v = v * 10.0 + (*p - '0');
    if (*p == '.') {
        double scale = 0.1;
        for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p, any = true, scale *= 0.1)
            v += (*p - '0') * scale;
    }
    return any ? sign * v : 0.0;
}

// One windowed 8192-point transform of mono[start ...]; fills power[k] = |X[k]|^2, k = 0 .. 4096.
void framePower(const float* mono, const std::vector<float>& window, std::vector<std::complex<float>>& buf,
                std::vector<float>& power) {
    for (int j = 0; j < kFftSize; ++j) buf[j] = std::complex<float>(mono[j] * window[j], 0.0f);
    fftInPlace(buf.data(), kFftSize);
    for (int k = 0; k <= kHalf; ++k) {
        const float re = buf[k].real(), im = buf[k].imag();
        power[k] = re * re + im * im;
    }
}

// Folds a 36-bin chroma (bin 0 at A, three bins per semitone) to 12 pitch classes from C,
// moving it by the tuning shift first; bins off the semitone centre count half.
void foldChroma(const std::array<double, 36>& bins, int shift, Chroma12& out) {
    out.fill(0.0);
    for (int i = 0; i < 36; ++i) {
        const int u = ((i + shift) % 36 + 36) % 36;
        const int pc = (((u + 1) / 3) % 12 + 9) % 12;
        out[pc] += (u % 3 == 0) ? bins[i] : 0.5 * bins[i];
    }
}

// Position of a frequency on the 36-bin circle, 0 <= e < 36.
double chromaPosition(double hz) {
    double e = std::fmod(36.0 * std::log2(hz / 440.0), 36.0);
    return e < 0 ? e + 36.0 : e;
}

// A tonal partial stands well above the spectrum around it; the local maxima of drum noise,
// cymbal wash and reverb tails are hardly above their neighbourhood. A peak counts only when
// its magnitude is at least twice the mean magnitude of the bins within +-16 (about +-21 Hz).
constexpr int kProminenceHalfWidth = 16;
constexpr double kProminenceRatio = 2.0;

// A bright note's fifth partial (and its octave, the tenth) lies two octaves and a major third
// above it, 14 cents below the tempered third: in a minor key a bright bass and chords on the
// tonic fill the major third their own chords do not play. A peak within kPartialCents of the
// fifth or tenth multiple of a stronger peak is that note's partial, not a note of its own; a
// tempered third played as a note lies 14 cents off and counts. Only the choice between the
// major and minor key of one tonic reads this (the chroma of notes, below).
constexpr double kPartialCents = 7.0;
constexpr int kThirdPartials[] = {5, 10};

// The bass band lies below the chroma's range: bass fundamentals, and also the kick's body.
constexpr double kBassLowHz = 40.0;
constexpr double kBassHighHz = 150.0;

// Where the bars of a track lie, from its tempo and first downbeat: bar k spans
// [first + k * seconds, first + (k + 1) * seconds), first in [0, seconds).
struct BarGrid {
    double first = 0.0;
    double seconds = 0.0;
};

// Log energies of the spectrum in octave bands from 100 Hz: <100, 100-200 ... 1600-3200, >3200 Hz.
constexpr int kLevelBands = 7;

// What the frames centred inside one bar add up to: chroma and bass (each frame scaled as it is
// for the whole track) and the band levels.
struct BarSums {
    std::array<double, 36> chroma{}, bass{};
    std::array<double, kLevelBands> levels{};
    int frames = 0;
};

// 36-bin chroma from spectral peaks and their harmonics, folded to 12 pitch classes; bass gets
// the pitch classes of the prominent peaks of the bass band, scaled to a largest value of 1
// (all zero when the band never held a peak). notesOnly gets the chroma of notes: every peak at
// its own pitch class only, without undertones, and without the third partials of stronger peaks.
// With a grid, bars receives the sums of every bar that a frame centre falls in, and analysedEnd
// the end in seconds of the last frame.
bool defaultChroma(const DecimatedMono& mono, const std::atomic<uint8_t>* cancel, Chroma12& out,
                   Chroma12& notesOnly, Chroma12& bass, const BarGrid* grid, std::vector<BarSums>& bars,
                   double& analysedEnd) {
    long harmonics = 4;
    if (const char* v = std::getenv("ZOL_KEY_HARM")) harmonics = envInteger(v, 1, 8);
    // Kick drums and toms ring between 100 and 150 Hz at a pitch of their own, the same in every
    // key; counted as notes they pull the estimate toward one fixed key. Bass notes above 150 Hz
    // and their harmonics from the chords still name the root.
    double lowestHz = 150.0;
    if (const char* v = std::getenv("ZOL_KEY_FLO")) lowestHz = std::clamp(envNumber(v), 0.0, 1e6);

    const double r = mono.rate;
    std::vector<float> window(kFftSize);
    for (int j = 0; j < kFftSize; ++j) {
        const double a = 2.0 * kPi * j / (kFftSize - 1);
        window[j] = static_cast<float>(0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
                                       0.01168 * std::cos(3 * a));
    }
    const int lo = std::max(2, static_cast<int>(std::min(lowestHz * kFftSize / r, 1e6)));
    const int hi = std::min(kHalf - 1, static_cast<int>(3500.0 * kFftSize / r));

    const int bassLo = std::max(2, static_cast<int>(kBassLowHz * kFftSize / r));
    const int bassHi = std::min(kHalf - 1, static_cast<int>(kBassHighHz * kFftSize / r));

    std::array<double, 36> track{}, trackBass{}, trackNotes{};
    std::vector<std::complex<float>> buf(kFftSize);
    std::vector<float> power(kHalf + 1), mag(kHalf + 1);
    std::vector<double> prefix(kHalf + 2, 0.0);  // prefix[k] = sum of mag[1 .. k-1]
    struct Peak {
        double freq, amp;
        bool thirdPartial = false;
    };
    std::vector<Peak> peaks, notes;
    const double partialSpan = std::pow(2.0, kPartialCents / 1200.0);
    // Upper bins of the level bands (the last runs to the top).
    int bandTop[kLevelBands];
    for (int b = 0; b < kLevelBands; ++b)
        bandTop[b] = b + 1 < kLevelBands ? static_cast<int>(std::ceil(100.0 * std::pow(2.0, b) * kFftSize / r)) - 1
                                         : kHalf;
    const uint64_t n = mono.samples.size();
    const long long frames = static_cast<long long>(n / 2048) - 3;
    analysedEnd = frames > 0 ? (static_cast<double>(frames - 1) * 2048.0 + kFftSize) / r : 0.0;
    for (long long f = 0; f < frames; ++f) {
        if (cancelled(cancel)) return false;
        framePower(mono.samples.data() + f * 2048, window, buf, power);
        // Levels are compared as magnitudes (log is monotonic) and converted to dB only at peaks.
        float maxMag = 0.0f;
        for (int k = 1; k <= kHalf; ++k) {
            mag[k] = std::sqrt(power[k]) + 1e-9f;
            maxMag = std::max(maxMag, mag[k]);
            prefix[k + 1] = prefix[k] + mag[k];
        }
        BarSums* bar = nullptr;
        if (grid != nullptr) {
            const double centre = (static_cast<double>(f) * 2048.0 + kFftSize / 2) / r;
            const double at = std::floor((centre - grid->first) / grid->seconds);
            if (at >= 0.0) {
                const size_t k = static_cast<size_t>(at);
                if (bars.size() <= k) bars.resize(k + 1);
                bar = &bars[k];
                double band = 0.0;
                for (int k2 = 1, b = 0; k2 <= kHalf; ++k2) {
                    band += power[k2];
                    while (b < kLevelBands && k2 == bandTop[b]) {
                        bar->levels[b] += std::log(band + 1e-6);
                        band = 0.0;
                        ++b;
                    }
                }
                ++bar->frames;
            }
        }
        const double levelMax = std::max(-200.0, 20.0 * std::log10(static_cast<double>(maxMag)));
        auto level = [&](int k) { return 20.0 * std::log10(static_cast<double>(mag[k])); };
        auto prominent = [&](int k) {
            const int a = std::max(1, k - kProminenceHalfWidth), b = std::min(kHalf, k + kProminenceHalfWidth);
            return mag[k] * (b - a + 1) >= kProminenceRatio * (prefix[b + 1] - prefix[a]);
        };
        // A tonal peak: local maximum, within 60 dB of the frame's loudest bin, prominent.
        // Gives its interpolated frequency and amplitude.
        auto peakAt = [&](int k, Peak& p) {
            if (!(mag[k] > mag[k - 1] && mag[k] >= mag[k + 1])) return false;
            if (!prominent(k)) return false;  // cheaper than the logarithm below, so first
            const double b = level(k);
            if (b < levelMax - 60.0) return false;
            const double a = level(k - 1), c = level(k + 1);
            const double den = a - 2.0 * b + c;
            const double delta = den != 0.0 ? 0.5 * (a - c) / den : 0.0;
            p = {(k + delta) * r / kFftSize, std::pow(10.0, (b - 0.25 * (a - c) * delta) / 20.0)};
            return true;
        };

        // Bass: each frame's prominent low peaks, by magnitude, the frame's strongest bin as 1.
        std::array<double, 36> frameBass{};
        notes.clear();
        for (int k = bassLo; k <= bassHi; ++k) {
            Peak p;
            if (!peakAt(k, p)) continue;
            frameBass[static_cast<int>(std::lround(chromaPosition(p.freq))) % 36] += p.amp;
            notes.push_back(p);
        }
        const double bassTop = *std::max_element(frameBass.begin(), frameBass.end());
        if (bassTop > 0.0)
            for (int i = 0; i < 36; ++i) {
                trackBass[i] += frameBass[i] / bassTop;
                if (bar != nullptr) bar->bass[i] += frameBass[i] / bassTop;
            }

        peaks.clear();
        for (int k = lo; k <= hi; ++k) {
            Peak p;
            if (peakAt(k, p)) peaks.push_back(p);
        }
        if (peaks.empty()) continue;
        // The frame's peaks from the bass up, by frequency, to tell which are partials of others.
        notes.insert(notes.end(), peaks.begin(), peaks.end());
        // Both searches run up the spectrum, so the list is in order unless ZOL_KEY_FLO moved
        // the chroma's lowest bin below the bass band's top.
        auto byFrequency = [](const Peak& x, const Peak& y) { return x.freq < y.freq; };
        if (!std::is_sorted(notes.begin(), notes.end(), byFrequency))
            std::sort(notes.begin(), notes.end(), byFrequency);
        auto thirdPartial = [&](const Peak& p) {
            for (int h : kThirdPartials) {
                const double f = p.freq / h;
                auto it = std::lower_bound(notes.begin(), notes.end(), f / partialSpan,
                                           [](const Peak& x, double v) { return x.freq < v; });
                for (; it != notes.end() && it->freq <= f * partialSpan; ++it)
                    if (it->amp >= p.amp) return true;
            }
            return false;
        };
        std::stable_sort(peaks.begin(), peaks.end(),
                         [](const Peak& x, const Peak& y) { return x.amp > y.amp; });
        if (peaks.size() > 60) peaks.resize(60);
        for (Peak& p : peaks) p.thirdPartial = thirdPartial(p);
        // Each peak counts by its magnitude, not its power: squared, the loudest few partials of
        // a frame (the bass note, one lead note) outweigh the chord tones that name the key.
        std::array<double, 36> frame{}, frameNotes{};
        for (const Peak& p : peaks) {
            double g = 1.0;
            for (long h = 1; h <= harmonics; ++h, g *= 0.6) {
                const double fh = p.freq / h;
                if (fh < 40.0) break;
                const double e = chromaPosition(fh);
                const double base = std::floor(e);
                for (int m = static_cast<int>(base) - 2; m <= static_cast<int>(base) + 3; ++m) {
                    const double dist = e - m;
                    if (!(std::fabs(dist) < 2.0)) continue;
                    const double c = std::cos(dist * kPi / 4.0);
                    frame[((m % 36) + 36) % 36] += c * c * g * p.amp;
                    if (h == 1 && !p.thirdPartial) frameNotes[((m % 36) + 36) % 36] += c * c * p.amp;
                }
            }
        }
        const double top = *std::max_element(frame.begin(), frame.end());
        if (top > 0.0)
            for (int i = 0; i < 36; ++i) {
                track[i] += frame[i] / top;
                trackNotes[i] += frameNotes[i] / top;
                if (bar != nullptr) bar->chroma[i] += frame[i] / top;
            }
    }

    // Tuning: which third of a semitone the energy sits in.
    double s[3] = {};
    for (int i = 0; i < 36; ++i) s[i % 3] += track[i];
    const int shift = s[2] > std::max(s[0], s[1]) ? 1 : (s[1] > s[0] ? -1 : 0);
    foldChroma(track, shift, out);
    foldChroma(trackNotes, shift, notesOnly);
    // The bass notes are read with the tuning of the chords above them.
    foldChroma(trackBass, shift, bass);
    const double bassMax = *std::max_element(bass.begin(), bass.end());
    if (bassMax > 0.0)
        for (double& v : bass) v /= bassMax;
    // The bars keep their 36 bins in the first 12 after folding.
    for (BarSums& b : bars) {
        Chroma12 c, l;
        foldChroma(b.chroma, shift, c);
        foldChroma(b.bass, shift, l);
        std::copy(c.begin(), c.end(), b.chroma.begin());
        std::copy(l.begin(), l.end(), b.bass.begin());
    }
    return true;
}

// 12-bin chroma straight from the spectrum bins.
bool simpleChroma(const DecimatedMono& mono, const std::atomic<uint8_t>* cancel, Chroma12& out) {
    long mode = kDefaultMode;
    if (const char* v = std::getenv("ZOL_KEY_MODE")) mode = envInteger(v, 0, 255);
    const double fl = (mode & ModeLow100) ? 100.0 : 55.0;
    const double fh = (mode & ModeHigh3500) ? 3500.0 : 1800.0;
    const double r = mono.rate;

    std::vector<int> note(kHalf + 1, -1);
    auto buildNotes = [&](double offset) {
        for (int k = 1; k <= kHalf; ++k) {
            const double f = k * r / kFftSize;
            note[k] = (f >= fl && f <= fh) ? static_cast<int>(std::lround(12.0 * std::log2(f / 440.0) + 69.0 - offset)) : -1;
        }
    };
    buildNotes(0.0);

    std::vector<float> window(kFftSize);
    window[0] = 0.0f;
    for (int j = 1; j < kFftSize; ++j)
        window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * j / (kFftSize - 1)));
    std::vector<std::complex<float>> buf(kFftSize);
    std::vector<float> power(kHalf + 1);
    std::vector<double> m(kHalf + 1), raw(kHalf + 1), prefix(kHalf + 2);
    const uint64_t n = mono.samples.size();

    if (mode & ModeTuning) {
        double x = 0.0, y = 0.0;
        const long long frames = static_cast<long long>((n - kFftSize) / 16384) + 1;
        for (long long f = 0; f < frames; ++f) {
            if (cancelled(cancel)) return false;
            framePower(mono.samples.data() + f * 16384, window, buf, power);
            for (int k = 1; k <= kHalf; ++k) m[k] = std::sqrt(static_cast<double>(power[k]));
            for (int k = 2; k <= kHalf - 1; ++k) {
                if (note[k] < 0 || !(m[k - 1] < m[k] && m[k] >= m[k + 1])) continue;
                const double l1 = std::log(m[k - 1] + 1e-9), l2 = std::log(m[k] + 1e-9),
                             l3 = std::log(m[k + 1] + 1e-9);
                const double den = l1 - 2.0 * l2 + l3;
                const double delta = den != 0.0 ? 0.5 * (l1 - l3) / den : 0.0;
                const double midi = 12.0 * std::log2((k + delta) * r / kFftSize / 440.0) + 69.0;
                const double dev = midi - std::round(midi);
                const double w = m[k] * m[k];
                x += w * std::cos(2.0 * kPi * dev);
                y += w * std::sin(2.0 * kPi * dev);
            }
        }
        buildNotes(std::atan2(y, x) / (2.0 * kPi));
    }

    out.fill(0.0);
    const long long frames = static_cast<long long>(n / 4096) - 1;
    for (long long f = 0; f < frames; ++f) {
        if (cancelled(cancel)) return false;
        framePower(mono.samples.data() + f * 4096, window, buf, power);
        for (int k = 1; k <= kHalf; ++k) m[k] = std::sqrt(static_cast<double>(power[k]));
        if (mode & ModeWhiten) {
            prefix[1] = 0.0;
            for (int k = 1; k <= kHalf; ++k) {
                raw[k] = m[k];
                prefix[k + 1] = prefix[k] + raw[k];
            }
            for (int k = 1; k <= kHalf; ++k) {
                const int w = k <= 35 ? 2 : k / 12;
                const int a = std::max(1, k - w), b = std::min(kHalf, k + w);
                const double mean = (prefix[b + 1] - prefix[a]) / (b - a + 1);
                m[k] = mean > 1e-9 ? std::max(0.0, raw[k] / mean - 1.0) : 0.0;
            }
        }
        if (mode & ModeLog)
            for (int k = 1; k <= kHalf; ++k) m[k] = std::log(1.0 + m[k]);
        Chroma12 frame{};
        double total = 0.0;
        for (int k = 2; k <= kHalf - 1; ++k) {
            if (note[k] < 0) continue;
            if (!(mode & ModeAllBins) && !(m[k - 1] < m[k] && m[k] >= m[k + 1])) continue;
            const double v = (mode & ModeSquared) ? m[k] * m[k] : m[k];
            frame[((note[k] % 12) + 12) % 12] += v;
            total += v;
        }
        if (total > 0.0)
            for (int i = 0; i < 12; ++i) out[i] += (mode & ModeUndivided) ? frame[i] : frame[i] / total;
    }
    return true;
}

// Phrase starts: where the arrangement changes (drums, bass or pads come in or leave, a section
// begins), which happens on every fourth bar of music built in phrases of four or eight bars. The
// change at bar b is the distance between the mean band levels of bars b-2, b-1 and of b, b+1;
// the bars of one position modulo 4 that add up the most change are the phrase starts. Two bars
// at either end of the music are left out: a start from silence, a fade or a last ringing chord
// changes the levels wherever it falls.
struct PhraseStarts {
    int position = -1;       // bars with index % 4 == position start phrases; -1 none found
    double confidence = 0.0; // (best - second best) / best of the four sums
};

PhraseStarts findPhraseStarts(const std::vector<BarSums>& bars, size_t fullBars) {
    constexpr size_t kSkip = 2;
    PhraseStarts out;
    const size_t nb = bars.size();
    std::vector<std::array<double, kLevelBands>> level(nb);
    for (size_t b = 0; b < nb; ++b)
        for (int i = 0; i < kLevelBands; ++i)
            level[b][i] = bars[b].frames > 0 ? bars[b].levels[i] / bars[b].frames : 0.0;
    double sums[4] = {};
    for (size_t b = kSkip + 2; b + kSkip + 1 < fullBars && b + 1 < nb; ++b) {
        if (bars[b - 2].frames == 0 || bars[b - 1].frames == 0 || bars[b].frames == 0 ||
            bars[b + 1].frames == 0)
            continue;
        double change = 0.0;
        for (int i = 0; i < kLevelBands; ++i)
            change += std::fabs((level[b][i] + level[b + 1][i]) / 2 - (level[b - 2][i] + level[b - 1][i]) / 2);
        sums[b % 4] += change;
    }
    int best = 0;
    for (int p = 1; p < 4; ++p)
        if (sums[p] > sums[best]) best = p;
    if (!(sums[best] > 0.0)) return out;
    double second = 0.0;
    for (int p = 0; p < 4; ++p)
        if (p != best) second = std::max(second, sums[p]);
    out.position = best;
    out.confidence = (sums[best] - second) / sums[best];
    return out;
}

// How much more a key's home is heard at the phrase starts than in the average bar: the share of
// the bar's chroma on the tonic triad, and the tonic's part of the bar's bass (its strongest pitch
// class as 1), each as the mean over the phrase-start bars minus the mean over all bars.
struct HomeEvidence {
    double triad = 0.0, bass = 0.0;
};

HomeEvidence homeAtPhraseStarts(const std::vector<BarSums>& bars, int position, int key) {
    const int tonic = key % 12;
    const int third = (tonic + (key >= 12 ? 3 : 4)) % 12, fifth = (tonic + 7) % 12;
    double triadAll = 0.0, bassAll = 0.0, triadStart = 0.0, bassStart = 0.0;
    int all = 0, starts = 0;
    for (size_t b = 0; b < bars.size(); ++b) {
        const BarSums& s = bars[b];
        if (s.frames == 0) continue;
        double total = 0.0, bassTop = 0.0;
        for (int i = 0; i < 12; ++i) {
            total += s.chroma[i];
            bassTop = std::max(bassTop, s.bass[i]);
        }
        const double triad = total > 0.0 ? (s.chroma[tonic] + s.chroma[third] + s.chroma[fifth]) / total : 0.0;
        const double home = bassTop > 0.0 ? s.bass[tonic] / bassTop : 0.0;
        triadAll += triad;
        bassAll += home;
        ++all;
        if (static_cast<int>(b % 4) == position) {
            triadStart += triad;
            bassStart += home;
            ++starts;
        }
    }
    if (starts == 0) return {};
    return {triadStart / starts - triadAll / all, bassStart / starts - bassAll / all};
}

} // namespace

double keyProfileCorrelation(const std::array<double, 12>& a, const std::array<double, 12>& b) {
    double ma = 0.0, mb = 0.0;
    for (int i = 0; i < 12; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= 12.0;
    mb /= 12.0;
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (int i = 0; i < 12; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    if (!(saa > 0.0) || !(sbb > 0.0)) return 0.0;
    return sab / std::sqrt(saa * sbb);
}

int keyProfileSet() { return gProfileSet.load(); }

KeyEstimate detectKey(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                      const std::atomic<uint8_t>* cancel, double bpm, double firstBeat) {
    if (samples == nullptr || frameCount < 4ull * sampleRate) return {};
    if (const char* v = std::getenv("ZOL_KEY_PROFILE")) gProfileSet.store(static_cast<int>(envInteger(v, 0, 2)));
    DecimatedMono mono;
    if (!decimateForAnalysis(samples, frameCount, sampleRate, mono)) return {};
    if (mono.samples.size() < kMinDecimated) return {};
    if (cancelled(cancel)) return {};

    const char* algo = std::getenv("ZOL_KEY_ALGO");
    const bool simple = algo != nullptr && std::strcmp(algo, "simple") == 0;
    BarGrid grid;
    const bool gridKnown = !simple && analysableTempo(bpm) && std::isfinite(firstBeat);
    if (gridKnown) {
        grid.seconds = 240.0 / bpm;
        grid.first = firstBeat - std::floor(firstBeat / grid.seconds) * grid.seconds;
    }
    Chroma12 chroma{}, notesOnly{}, bass{};
    std::vector<BarSums> bars;
    double analysedEnd = 0.0;
    if (!(simple ? simpleChroma(mono, cancel, chroma)
                 : defaultChroma(mono, cancel, chroma, notesOnly, bass, gridKnown ? &grid : nullptr, bars, analysedEnd)))
        return {};

    // A flat chroma (silence) correlates 0 with every key; naming C major then would be a guess
    // stored as a fact, so it gives no key at all.
    double mean = 0.0, spread = 0.0;
    for (double v : chroma) mean += v / 12.0;
    for (double v : chroma) spread += (v - mean) * (v - mean);
    if (!(spread > 0.0)) return {};

    // A minor key and its relative major share their notes, and their correlations differ by a
    // few hundredths; dance music is mostly in minor keys, so a minor key wins such near ties.
    constexpr double kMinorPrior = 0.03;
    // Keys that share most of their notes (relative, neighbours on the circle of fifths) differ
    // little in correlation, but the bass names the home note: it rests on the tonic more than
    // on any other. A candidate's tonic share of the bass (0 .. 1) times this weight is added
    // in the choice. Only the default algorithm reads the bass; for the simple one it is zero.
    constexpr double kBassWeight = 0.1;
    // The home of a song is also where its phrases start: a minor song on i VI III VII plays its
    // tonic chord over the tonic in the bass at the top of each phrase, its relative major's
    // tonic chord two bars later. With a bar grid, the tonic triad's and the tonic bass's extra
    // share at the phrase starts (HomeEvidence) are added with these weights, in proportion to
    // how clearly the phrase starts stand out (full weight at a confidence of kPhraseSure).
    constexpr double kPhraseTriadWeight = 1.5;
    constexpr double kPhraseBassWeight = 0.2;
    constexpr double kPhraseSure = 0.3;
    // The major and minor key of one tonic share the tonic, the fifth and most of the scale;
    // what tells them apart is the third of the tonic chord, and the chroma counts every bright
    // partial and every harmonic's undertones as notes. When the key on the same tonic in the
    // other mode scores within kParallelReach of the best, the chroma of notes alone (each
    // peak at its own pitch, the partials of stronger notes left out) decides: the other mode
    // wins when its third sounds kThirdClear times as much as the best key's.
    constexpr double kParallelReach = 0.1;
    constexpr double kThirdClear = 1.3;
    PhraseStarts phrases;
    if (gridKnown) {
        const double full = std::floor((analysedEnd - grid.first) / grid.seconds);
        phrases = findPhraseStarts(bars, full > 0.0 ? static_cast<size_t>(full) : 0);
    }
    const double phraseWeight = std::min(1.0, phrases.confidence / kPhraseSure);
    const ProfileSet& set = kProfiles[std::clamp(gProfileSet.load(), 0, 2)];
    double best = -2.0, bestScore = -2.0;
    int key = -1;
    std::array<double, 24> scores{}, correlations{};
    for (int mode = 0; mode < 2; ++mode) {
        const Chroma12& profile = mode == 0 ? set.major : set.minor;
        for (int tonic = 0; tonic < 12; ++tonic) {
            Chroma12 rotated{};
            for (int l = 0; l < 12; ++l) rotated[(tonic + l) % 12] = profile[l];
            const double c = keyProfileCorrelation(chroma, rotated);
            double score = c + (mode == 1 ? kMinorPrior : 0.0) + kBassWeight * bass[tonic];
            if (phrases.position >= 0) {
                const HomeEvidence home = homeAtPhraseStarts(bars, phrases.position, tonic + 12 * mode);
                score += phraseWeight * (kPhraseTriadWeight * home.triad + kPhraseBassWeight * home.bass);
            }
            scores[tonic + 12 * mode] = score;
            correlations[tonic + 12 * mode] = c;
            if (score > bestScore) {
                bestScore = score;
                best = c;
                key = tonic + 12 * mode;
            }
        }
    }
    if (!simple && key >= 0) {
        const int tonic = key % 12;
        const double minorThird = notesOnly[(tonic + 3) % 12], majorThird = notesOnly[(tonic + 4) % 12];
        const int parallel = key >= 12 ? tonic : tonic + 12;
        const bool otherThird = key >= 12 ? majorThird > kThirdClear * minorThird
                                          : minorThird > kThirdClear * majorThird;
        if (otherThird && scores[parallel] > bestScore - kParallelReach) {
            key = parallel;
            best = correlations[parallel];
        }
    }
    if (!(best > 0.0)) return {};
    return {key, static_cast<float>(best)};
}

} // namespace zol
