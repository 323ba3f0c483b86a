// Built-in pad sounds: oscillators, xorshift noise through a state-variable filter, envelopes.
#include "decks/one_shots.h"
#include "audio/dsp_util.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>

namespace zol {

namespace {

// Synthesises the built-in pad sounds as stereo tracks and can prepare them ahead on other
// threads. renderOneShot builds one sound frame by frame from phase accumulators, filtered noise
// and envelopes, then scales it to a common peak. startBuiltInOneShots launches one render per
// sound into a shared, mutex-guarded set of futures; builtInOneShot takes a result from there, or
// renders on the calling thread when none is waiting. Starting first is therefore optional and
// only saves time.
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct OneShotRow {
    const char* name;
    double seconds;
};

constexpr OneShotRow kRows[kOneShotCount] = {
    {"Bocina", 1.4}, {"Sirena", 3.0}, {"Láser", 0.45}, {"Impacto", 2.2},
    {"Subida", 4.0}, {"Bajada", 3.0}, {"Barrido", 1.6}, {"Sub 808", 2.2},
};

// The state must be seeded with a nonzero number, since xorshift stays at zero forever.
struct Noise {
    uint32_t x;
    double next() { return xorshiftSigned(x); }
};

// State-variable filter of these sounds; its output is the band value.
struct Svf {
    double low = 0.0, band = 0.0;
    double run(double input, double cutoff, double damping, double rate) {
        // The cutoff is capped at a fifth of the rate, which holds g to about 1.18 and keeps the
        // filter from running away. At 8000 Hz the cap is 1600 Hz.
        const double g = 2.0 * std::sin(kPi * std::min(0.2 * rate, cutoff) / rate);
        // The low value is updated first, from the previous band, and the band then uses the new
        // low. Both carry over between calls, so the cutoff can glide without a jump.
        low += g * band;
        band += g * (input - low - damping * band);
        return band;
    }
};

// Phase counts cycles from 0 up to 1. At a rate of 44100, 441 Hz adds 0.01, so 0.995 wraps to
// 0.005; floor also brings a negative phase back into range.
void advance(double& phase, double freq, double rate) {
    phase += freq / rate;
    if (phase >= 1.0 || phase < 0.0) phase -= std::floor(phase);
}

} // namespace

const char* oneShotName(int32_t sound) {
    return sound >= 0 && sound < kOneShotCount ? kRows[sound].name : "?";
}

double oneShotSeconds(int32_t sound) {
    // An unknown number gets the length of the sound renderOneShot puts in its place.
    return sound >= 0 && sound < kOneShotCount ? kRows[sound].seconds : kRows[OneShotSub808].seconds;
}

TrackPtr renderOneShot(int32_t sound, double rate) {
    // Written as a negated comparison so that NaN is caught too; infinity needs the second test.
    if (!(rate >= 8000.0) || !std::isfinite(rate)) rate = kOneShotRate;
    if (sound < 0 || sound >= kOneShotCount) sound = OneShotSub808;
    auto track = std::make_shared<Track>();
    const double S = rate;
    const uint64_t frames = uint64_t(std::floor(oneShotSeconds(sound) * S));
    track->sampleRate = uint32_t(S);
    track->frameCount = frames;
    track->duration = double(frames) / S;
    // A negative key means none, so matchKey refuses to work with this track.
    track->key = -1;
    track->samples.assign(size_t(frames) * 2, 0.0f);
    // Taken from the whole frame count, not the table, so the fades below end on the real last
    // frame.
    const double T = double(frames) / S;

    double ph[3] = {0.0, 0.0, 0.0};
    Svf svf;
    // Zero is harmless for the sounds without noise. Each one that calls next() needs a seed
    // below, and a fixed seed makes every render alike.
    Noise noise{0};
    switch (sound) {
    case OneShotImpact: noise.x = 19091674u; break;
    case OneShotRiser: noise.x = 19092651u; break;
    case OneShotFall: noise.x = 19093628u; break;
    case OneShotSweep: noise.x = 19094605u; break;
    default: break;
    }

    float* out = track->samples.data();
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = double(i) / S;
        double l = 0.0, r = 0.0;
        switch (sound) {
        case OneShotHorn: {
            static constexpr double blasts[3][2] = {{0.0, 0.19}, {0.25, 0.44}, {0.5, 1.35}};
            double e = 0.0;
            // The blasts do not overlap, so at most one sets e, with 10 ms of attack and 30 ms of
            // release. At t = 0.255 the second gives 0.005 / 0.01 = 0.5.
            for (const auto& b : blasts)
                if (t >= b[0] && t < b[1]) e = std::min(1.0, (t - b[0]) / 0.01) * std::min(1.0, (b[1] - t) / 0.03);
            static constexpr double freqs[3] = {466.2, 554.4, 698.5};
            const double vib = 1.0 + 0.004 * std::sin(kTwoPi * 5.5 * t);
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += 2.0 * ph[k] - 1.0;
                advance(ph[k], freqs[k] * vib, S);
            }
            l = r = std::tanh(0.9 * sum) * 0.55 * e;
            break;
        }
        case OneShotSiren: {
            // Swings between 270 and 1030 Hz. The moving pitch is summed into the phase, because
            // multiplying it by t would bend the wave.
            const double f = 650.0 + 380.0 * std::sin(kTwoPi * 1.4 * t);
            l = r = 0.4 * (std::sin(kTwoPi * ph[0]) + 0.3 * std::sin(2.0 * kTwoPi * ph[0])) *
                    std::min(1.0, t / 0.05) * std::min(1.0, (T - t) / 0.4);
            advance(ph[0], f, S);
            break;
        }
        case OneShotLaser: {
            // Drops from 3280 Hz towards 80; after 0.1 s it is near 869.
            const double f = 80.0 + 3200.0 * std::exp(-14.0 * t);
            l = r = (ph[0] < 0.5 ? 0.45 : -0.45) * std::exp(-7.0 * t);
            advance(ph[0], f, S);
            break;
        }
        case OneShotImpact: {
            const double s = 0.9 * std::sin(kTwoPi * ph[0]) * std::exp(-2.2 * t);
            advance(ph[0], 34.0 + 40.0 * std::exp(-18.0 * t), S);
            const double band = svf.run(noise.next(), 400.0 + 3000.0 * std::exp(-6.0 * t), 1.25, S);
            // Both channels share this noise, slightly weaker on the right, and tanh rounds off
            // the sum.
            const double n = 0.9 * std::exp(-3.5 * t) * band;
            l = std::tanh(s + n);
            r = std::tanh(s + 0.9 * n);
            break;
        }
        case OneShotRiser: {
            const double p = t / T;
            // The cutoff climbs evenly in octaves from 200 to 8000 Hz, passing about 1265 halfway.
            const double band = svf.run(noise.next(), 200.0 * std::pow(40.0, p), 0.4, S);
            const double a = (0.15 + 0.85 * p * p) * 0.6 * band;
            const double b = (2.0 * ph[0] - 1.0) * p * p * 0.2;
            advance(ph[0], 110.0 * std::pow(4.0, p), S);
            // The sound is loudest at its end, so 20 ms of fade prevent a click.
            const double fade = std::min(1.0, (T - t) / 0.02);
            l = (a + b) * fade;
            r = (0.9 * a + b) * fade;
            break;
        }
        case OneShotFall: {
            const double p = t / T;
            const double band = svf.run(noise.next(), 8000.0 * std::pow(0.025, p), 0.5, S);
            // The squared envelope runs down to zero by itself, so no extra fade is needed.
            l = (1.0 - p) * (1.0 - p) * 0.7 * band;
            r = 0.92 * l;
            break;
        }
        case OneShotSweep: {
            const double p = t / T;
            // Rises from 300 to 7500 Hz at the middle and returns the same way; a quarter in, it
            // is 1500.
            const double c1 = p < 0.5 ? 300.0 * std::pow(25.0, 2.0 * p) : 300.0 * std::pow(25.0, 2.0 * (1.0 - p));
            l = 0.7 * std::sin(kPi * p) * svf.run(noise.next(), c1, 1.0 / 3.0, S);
            r = 0.3 * svf.run(l, 2000.0, 1.4285714, S) + 0.8 * l;
            break;
        }
        case OneShotSub808:
        default: {
            l = r = 0.75 * std::exp(-1.4 * t) * std::tanh(1.6 * std::sin(kTwoPi * ph[0]));
            advance(ph[0], 45.0 + 20.0 * std::exp(-25.0 * t), S);
            break;
        }
        }
        out[2 * i] = float(l);
        out[2 * i + 1] = float(r);
    }

    float peak = 0.0f;
    for (float s : track->samples) peak = std::max(peak, std::fabs(s));
    // One factor for both channels keeps their balance: a peak of 0.45 doubles everything. Silence
    // is skipped to avoid dividing by zero.
    if (peak > 0.0f) {
        const double scale = 0.9 / double(peak);
        for (float& s : track->samples) s = float(double(s) * scale);
    }
    return track;
}

namespace {

struct StartedOneShots {
    std::mutex mutex;
    std::array<std::future<TrackPtr>, kOneShotCount> sounds;
};

StartedOneShots& startedOneShots() {
    static StartedOneShots s;
    return s;
}

} // namespace

void startBuiltInOneShots() {
    StartedOneShots& s = startedOneShots();
    // Held while launching, not while rendering. A slot whose future is still valid is not started
    // again.
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int32_t sound = 0; sound < kOneShotCount; ++sound)
        if (!s.sounds[size_t(sound)].valid())
            s.sounds[size_t(sound)] =
                std::async(std::launch::async, [sound] { return renderOneShot(sound, kOneShotRate); });
}

void finishBuiltInOneShots() {
    StartedOneShots& s = startedOneShots();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Waits without taking the results, so builtInOneShot can still collect them. The renders do
    // not use this mutex, so holding it here cannot deadlock.
    for (auto& started : s.sounds)
        if (started.valid()) started.wait();
}

TrackPtr builtInOneShot(int32_t sound) {
    if (sound < 0 || sound >= kOneShotCount) sound = OneShotSub808;
    std::future<TrackPtr> started;
    {
        StartedOneShots& s = startedOneShots();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A future yields its result once, so moving it out empties the slot and later calls for
        // this sound render afresh.
        started = std::move(s.sounds[size_t(sound)]);
    }
    // Waits outside the lock, so a slow render does not hold up requests for other sounds.
    if (started.valid()) return started.get();
    return renderOneShot(sound, kOneShotRate);
}

} // namespace zol
