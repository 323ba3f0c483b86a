// Generated music for the analysis accuracy tests and the analysis benchmark: drum patterns
// (kick, snare, hats, optional swing and drum-less intro) with chord progressions and bass lines
// in a chosen key, rendered deterministically to interleaved stereo floats. Test threads only.
// Header-only so that the benchmark, which links no test fixtures, can use it too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zol::testgen {

struct Song {
    double bpm = 120.0;
    double seconds = 60.0;
    uint32_t sampleRate = 44100;
    double firstDownbeat = 0.0;  // time of beat 1 of bar 0; the grid runs on both sides of it
    double swing = 0.0;          // off-beat eighths are late by this fraction of an eighth
    int introBars = 0;           // bars from firstDownbeat on without drums (harmony only)
    int key = -1;                // 0-11 major from C, 12-23 minor from C minor, -1 no harmony
    bool kick = true;            // on every beat (four on the floor)
    bool snare = true;           // on beats 2 and 4
    bool hats = true;            // closed hats on the eighths
    bool offbeatHatsOnly = false;  // hats only between the beats (the half-time feel)
    bool twoStep = false;        // kick on beat 1 and the off-beat of beat 3 only (breakbeat feel)
    bool openHats = false;       // loud open hats on every off-beat (house), on top of the rest
    bool boomBap = false;        // kicks on beat 1 and the off-beats of beats 2 and 3 (hip-hop)
    bool minorLoop = false;      // in a minor key the chords run i i VI VII, not i iv v i
    bool bass = true;
    bool chords = true;
    float drumLevel = 0.7f;
    float harmonyLevel = 0.35f;
    // Timbre of chords and bass: partials per note, and how fast they fall (partial h at 1/h^roll).
    // A bright synth has many partials that fall slowly, the fifth (a major third two octaves
    // up) among them.
    int chordPartials = 6;
    int bassPartials = 4;
    double partialRolloff = 1.0;
    double bassGain = 1.0;  // the bass line's level against the chords'
    uint32_t seed = 2024;
};

namespace detail {

constexpr double kTwoPi = 6.283185307179586;

struct Noise {
    uint32_t state;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<int32_t>(state) * (1.0 / 2147483648.0));
    }
};

inline double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Adds a harmonic tone (partials 1/h^rolloff) to the mono buffer from frame start for len frames,
// with a short attack and an exponential decay. Partials are advanced by complex rotation.
inline void addTone(std::vector<float>& mono, double rate, uint64_t start, uint64_t len, double hz,
                    int partials, double amp, double decaySeconds, double rolloff = 1.0) {
    const uint64_t end = std::min<uint64_t>(mono.size(), start + len);
    const uint64_t attack = static_cast<uint64_t>(0.008 * rate);
    const uint64_t release = static_cast<uint64_t>(0.01 * rate);  // no click where the note ends
    const double decay = std::exp(-1.0 / (decaySeconds * rate));
    for (int h = 1; h <= partials; ++h) {
        const double f = hz * h;
        if (f > 0.45 * rate) break;
        const double w = kTwoPi * f / rate;
        const double cr = std::cos(w), ci = std::sin(w);
        double re = 1.0, im = 0.0, env = rolloff == 1.0 ? amp / h : amp / std::pow(h, rolloff);
        for (uint64_t i = start, k = 0; i < end; ++i, ++k) {
            double ramp = k < attack ? static_cast<double>(k) / attack : 1.0;
            if (len > release && k + release > len) ramp *= static_cast<double>(len - k) / release;
            mono[i] += static_cast<float>(env * ramp * im);
            const double nr = re * cr - im * ci;
            im = re * ci + im * cr;
            re = nr;
            env *= decay;
            if ((k & 1023) == 1023) {
                const double m = std::sqrt(re * re + im * im);
                re /= m;
                im /= m;
            }
        }
    }
}

inline void addKick(std::vector<float>& mono, double rate, uint64_t start, double amp) {
    const uint64_t len = static_cast<uint64_t>(0.3 * rate);
    const uint64_t release = static_cast<uint64_t>(0.05 * rate);
    double phase = 0.0;
    for (uint64_t k = 0; k < len && start + k < mono.size(); ++k) {
        const double t = k / rate;
        phase += kTwoPi * (48.0 + 110.0 * std::exp(-t / 0.025)) / rate;
        const double tail = k + release > len ? static_cast<double>(len - k) / release : 1.0;
        mono[start + k] += static_cast<float>(amp * tail * std::exp(-t / 0.12) * std::sin(phase));
    }
}

inline void addSnare(std::vector<float>& mono, double rate, uint64_t start, double amp, Noise& n) {
    const uint64_t len = static_cast<uint64_t>(0.2 * rate);
    float prev = 0.0f;
    for (uint64_t k = 0; k < len && start + k < mono.size(); ++k) {
        const double t = k / rate;
        const float x = n.next();
        const float bright = x - prev;  // first difference: a snare has little below 150 Hz
        prev = x;
        const double body = std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.04);
        mono[start + k] += static_cast<float>(amp * (0.5 * body + 0.6 * bright * std::exp(-t / 0.06)));
    }
}

inline void addHat(std::vector<float>& mono, double rate, uint64_t start, double amp, Noise& n,
                   double decaySeconds = 0.015) {
    const uint64_t len = static_cast<uint64_t>(std::max(0.05, 4.0 * decaySeconds) * rate);
    float p1 = 0.0f, p2 = 0.0f;
    for (uint64_t k = 0; k < len && start + k < mono.size(); ++k) {
        const double t = k / rate;
        const float x = n.next();
        const float hp = x - 2.0f * p1 + p2;  // second difference: mostly above 5 kHz
        p2 = p1;
        p1 = x;
        mono[start + k] += static_cast<float>(amp * 0.25 * hp * std::exp(-t / decaySeconds));
    }
}

inline uint64_t frameAt(double t, double rate) {
    return t <= 0.0 ? 0 : static_cast<uint64_t>(std::llround(t * rate));
}

// A triad on root (pitch class) held for len frames from f0: root, third and fifth between G3
// and F#4, as every generated song voices its chords.
inline void addTriad(std::vector<float>& mono, double rate, uint64_t f0, uint64_t len, int root,
                     int third, double level, int partials = 6, double rolloff = 1.0) {
    const double base = 55.0 + ((root + 5) % 12);
    for (int interval : {0, third, 7})
        addTone(mono, rate, f0, len, midiHz(base + interval), partials, level, 2.5, rolloff);
}

// The mono mix as interleaved stereo, scaled down only where it would clip.
inline std::vector<float> toStereo(const std::vector<float>& mono) {
    float peak = 0.0f;
    for (float v : mono) peak = std::max(peak, std::fabs(v));
    const float gain = peak > 0.95f ? 0.95f / peak : 1.0f;
    std::vector<float> out(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i] * gain;
    return out;
}

} // namespace detail

// Chord roots in semitones above the tonic for the four bars of the progression:
// major I-IV-V-I, minor i-iv-v-i (all diatonic, so the key is unambiguous).
inline std::vector<float> renderSong(const Song& s) {
    using namespace detail;
    const double rate = s.sampleRate;
    const uint64_t frames = frameAt(s.seconds, rate);
    std::vector<float> mono(frames, 0.0f);
    Noise noise{s.seed ? s.seed : 1u};
    const double beat = 60.0 / s.bpm;
    const double bar = 4.0 * beat;

    // First bar (possibly negative) whose start is at or before time 0.
    const long long firstBar = static_cast<long long>(std::floor(-s.firstDownbeat / bar));
    const bool minor = s.key >= 12;
    const int tonic = s.key >= 0 ? s.key % 12 : 0;
    static const int kDegrees[4] = {0, 5, 7, 0};
    for (long long b = firstBar;; ++b) {
        const double barStart = s.firstDownbeat + b * bar;
        if (barStart >= s.seconds) break;
        const bool drums = b >= s.introBars && barStart >= s.firstDownbeat - 1e-9;
        // i i VI VII: half the bars hold the major chords a minor key shares with its relative
        // major and with the major key on its sixth.
        static const int kLoopDegrees[4] = {0, 0, 8, 10};
        const bool loop = s.minorLoop && minor;
        const int degree = (loop ? kLoopDegrees : kDegrees)[((b % 4) + 4) % 4];

        if (s.key >= 0 && barStart + bar > 0.0) {
            const int root = (tonic + degree) % 12;
            const int thirdInt = minor && (!loop || degree == 0) ? 3 : 4;  // VI, VII major
            if (s.chords) {
                const double start = std::max(0.0, barStart);
                const uint64_t f0 = frameAt(start, rate);
                const uint64_t len = frameAt(barStart + bar, rate) - f0;
                addTriad(mono, rate, f0, len, root, thirdInt, s.harmonyLevel * 0.5, s.chordPartials,
                         s.partialRolloff);
            }
            if (s.bass && drums) {
                for (int e = 0; e < 8; ++e) {
                    const double t = barStart + e * beat / 2 + ((e & 1) ? s.swing * beat / 2 : 0.0);
                    if (t < 0.0 || t >= s.seconds) continue;
                    const double note = 36.0 + root + ((e == 3 || e == 7) ? 12.0 : 0.0);
                    addTone(mono, rate, frameAt(t, rate), frameAt(beat / 2, rate), midiHz(note),
                            s.bassPartials, s.harmonyLevel * 0.8 * s.bassGain, 0.25, s.partialRolloff);
                }
            }
        }
        if (!drums) continue;
        for (int i = 0; i < 4; ++i) {
            const double t = barStart + i * beat;
            if (t < 0.0 || t >= s.seconds) continue;
            if (s.kick && s.boomBap) {
                if (i == 0) addKick(mono, rate, frameAt(t, rate), s.drumLevel);
                if ((i == 1 || i == 2) && t + beat / 2 < s.seconds)
                    addKick(mono, rate, frameAt(t + beat / 2, rate), s.drumLevel * 0.9);
            }
            if (s.kick && !s.twoStep && !s.boomBap)
                addKick(mono, rate, frameAt(t, rate), s.drumLevel * (i == 0 ? 1.0 : 0.85));
            if (s.kick && s.twoStep && (i == 0 || i == 2)) {
                const double at = i == 0 ? t : t + beat / 2;
                if (at < s.seconds) addKick(mono, rate, frameAt(at, rate), s.drumLevel * 0.95);
            }
            if (s.snare && (i == 1 || i == 3)) addSnare(mono, rate, frameAt(t, rate), s.drumLevel * 0.6, noise);
            if (s.hats) {
                if (!s.offbeatHatsOnly) addHat(mono, rate, frameAt(t, rate), s.drumLevel, noise);
                const double off = t + beat / 2 + s.swing * beat / 2;
                if (off < s.seconds) addHat(mono, rate, frameAt(off, rate), s.drumLevel, noise);
            }
            if (s.openHats) {
                const double off = t + beat / 2 + s.swing * beat / 2;
                if (off < s.seconds)
                    addHat(mono, rate, frameAt(off, rate), 3.0 * s.drumLevel, noise, 0.09);
            }
        }
    }

    return toStereo(mono);
}

} // namespace zol::testgen

// One bar of drum hits and bass notes, looped over a chord that changes on every downbeat: for
// the bar-position tests that need a groove the Song above cannot play (kicks of equal weight on
// every beat under a bass riff of its own rhythm, quiet chords behind the drums).
namespace zol::testgen {

enum class Drum { Kick, Snare, ClosedHat, OpenHat };

struct GrooveHit {
    double beat;  // position in the bar, beats after its downbeat
    Drum drum;
    float level;
};

struct BassNote {
    double beat, length;  // position in the bar and length, in beats
    int semitones;        // above the root of the bar's chord (root between C2 and B2)
};

struct Groove {
    double bpm = 124.0;
    double seconds = 60.0;
    uint32_t sampleRate = 44100;
    double firstDownbeat = 0.0;  // beat 1 of bar 0; the bars before it are played too, so the
                                 // audio may start inside a bar
    int introBars = 0;           // bars from bar 0 on that hold the chords only (no drums, no bass)
    int key = 9;                 // 0-11 major from C, 12-23 minor; chords I IV V I (i iv v i)
    std::vector<GrooveHit> hits;
    std::vector<BassNote> bass;
    float chordLevel = 0.3f;
    float bassLevel = 0.35f;
    uint32_t seed = 11;
};

inline std::vector<float> renderGroove(const Groove& g) {
    using namespace detail;
    const double rate = g.sampleRate;
    const uint64_t frames = frameAt(g.seconds, rate);
    std::vector<float> mono(frames, 0.0f);
    Noise noise{g.seed ? g.seed : 1u};
    const double beat = 60.0 / g.bpm;
    const double bar = 4.0 * beat;
    const bool minor = g.key >= 12;
    const int tonic = g.key >= 0 ? g.key % 12 : 0;
    static const int kDegrees[4] = {0, 5, 7, 0};
    const long long firstBar = static_cast<long long>(std::floor(-g.firstDownbeat / bar));
    for (long long b = firstBar;; ++b) {
        const double barStart = g.firstDownbeat + b * bar;
        if (barStart >= g.seconds) break;
        const int root = (tonic + kDegrees[((b % 4) + 4) % 4]) % 12;
        const bool intro = g.introBars > 0 && b < g.introBars;
        // The chord: root, third and fifth between G3 and F#4, held for the bar.
        const double chordStart = std::max(0.0, barStart);
        if (barStart + bar > 0.0) {
            const uint64_t f0 = frameAt(chordStart, rate);
            const uint64_t len = frameAt(barStart + bar, rate) - f0;
            addTriad(mono, rate, f0, len, root, minor ? 3 : 4, g.chordLevel * 0.5);
        }
        if (intro) continue;
        for (const BassNote& n : g.bass) {
            const double t = barStart + n.beat * beat;
            if (t < 0.0 || t >= g.seconds) continue;
            addTone(mono, rate, frameAt(t, rate), frameAt(n.length * beat, rate),
                    midiHz(36.0 + root + n.semitones), 4, g.bassLevel, 0.25);
        }
        for (const GrooveHit& h : g.hits) {
            const double t = barStart + h.beat * beat;
            if (t < 0.0 || t >= g.seconds) continue;
            const uint64_t at = frameAt(t, rate);
            switch (h.drum) {
                case Drum::Kick: addKick(mono, rate, at, h.level); break;
                case Drum::Snare: addSnare(mono, rate, at, h.level, noise); break;
                case Drum::ClosedHat: addHat(mono, rate, at, h.level, noise); break;
                case Drum::OpenHat: addHat(mono, rate, at, h.level, noise, 0.09); break;
            }
        }
    }
    return toStereo(mono);
}

} // namespace zol::testgen

namespace zol::testgen {

// One bar of a chord loop: the root in semitones above the tonic, and whether the third is minor.
struct LoopChord {
    int root = 0;
    bool minorThird = false;
};

// A song over a loop of triads, one chord per bar from s.firstDownbeat on (nothing before), in
// the tonic of s.key, voiced as renderSong voices its chords. The bass plays eighths on each
// bar's root as in renderSong, or on the tonic throughout when tonicPedal is set (a pedal under
// chords that need not contain it). Drums by the Song's kick, snare and hats flags: kick on
// every beat, snare on beats 2 and 4, closed hats on the eighths.
inline std::vector<float> renderChordLoop(const Song& s, const std::vector<LoopChord>& loop,
                                          bool tonicPedal) {
    using namespace detail;
    const double rate = s.sampleRate;
    const uint64_t frames = frameAt(s.seconds, rate);
    std::vector<float> mono(frames, 0.0f);
    Noise noise{s.seed ? s.seed : 1u};
    const double beat = 60.0 / s.bpm;
    const double bar = 4.0 * beat;
    const int tonic = s.key >= 0 ? s.key % 12 : 0;
    for (size_t b = 0; !loop.empty(); ++b) {
        const double barStart = s.firstDownbeat + static_cast<double>(b) * bar;
        if (barStart >= s.seconds) break;
        const LoopChord& chord = loop[b % loop.size()];
        const int root = ((tonic + chord.root) % 12 + 12) % 12;
        if (s.chords) {
            const uint64_t f0 = frameAt(barStart, rate);
            const uint64_t len = frameAt(barStart + bar, rate) - f0;
            addTriad(mono, rate, f0, len, root, chord.minorThird ? 3 : 4, s.harmonyLevel * 0.5);
        }
        if (s.bass) {
            const int bassRoot = tonicPedal ? tonic : root;
            for (int e = 0; e < 8; ++e) {
                const double t = barStart + e * beat / 2;
                if (t >= s.seconds) continue;
                const double note = 36.0 + bassRoot + ((e == 3 || e == 7) ? 12.0 : 0.0);
                addTone(mono, rate, frameAt(t, rate), frameAt(beat / 2, rate), midiHz(note), 4,
                        s.harmonyLevel * 0.8, 0.25);
            }
        }
        for (int i = 0; i < 4; ++i) {
            const double t = barStart + i * beat;
            if (t >= s.seconds) continue;
            if (s.kick) addKick(mono, rate, frameAt(t, rate), s.drumLevel * (i == 0 ? 1.0 : 0.85));
            if (s.snare && (i == 1 || i == 3))
                addSnare(mono, rate, frameAt(t, rate), s.drumLevel * 0.6, noise);
            if (s.hats) {
                addHat(mono, rate, frameAt(t, rate), s.drumLevel, noise);
                if (t + beat / 2 < s.seconds)
                    addHat(mono, rate, frameAt(t + beat / 2, rate), s.drumLevel, noise);
            }
        }
    }
    return toStereo(mono);
}

} // namespace zol::testgen
