/*
 * Splits stereo sound into bass, mids and treble, scales each band by its gain and mixes the sum
 * back over the input. process() limits the wanted crossovers, glides towards them in chunks of 32
 * frames and retunes the filters when they have moved enough. Each channel keeps its own filter
 * memory, while coefficients, gains and fade are shared. The fade blends between input and
 * filtered sound, so switching on or off does not click.
 */
#include "audio/fx/rack_isolator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zol {

namespace {

enum class Shape { LowPass, HighPass, AllPass };

void design(RackIsolator::Section& s, Shape shape, double hz, double rate) {
    // Keep the section stable even at odd rates: the corner must stay below Nyquist.
    hz = std::clamp(hz, 1.0, 0.45 * rate);
    double w = 2.0 * std::numbers::pi * hz / rate;
    double cw = std::cos(w);
    // Corresponds to a Q of 1/√2, the Butterworth response. Two such sections in a row make one
    // fourth-order Linkwitz-Riley slope.
    double alpha = std::sin(w) / std::numbers::sqrt2;
    double a0 = 1.0 + alpha;
    double b0, b1, b2;
    switch (shape) {
    case Shape::LowPass:
        b0 = (1.0 - cw) * 0.5; b1 = 1.0 - cw; b2 = b0;
        break;
    case Shape::HighPass:
        b0 = (1.0 + cw) * 0.5; b1 = -(1.0 + cw); b2 = b0;
        break;
    case Shape::AllPass:
    default:
        b0 = 1.0 - alpha; b1 = -2.0 * cw; b2 = 1.0 + alpha;
        break;
    }
    // Dividing by a0 up front makes the leading feedback coefficient 1.
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = -2.0 * cw / a0;
    s.a2 = (1.0 - alpha) / a0;
}

// A gain that is not finite becomes 1, leaving the band unchanged.
float sanitizeGain(float g) {
    if (!std::isfinite(g)) return 1.0f;
    return std::clamp(g, 0.0f, 4.0f);
}

}  // namespace

// Keeps low within 60..500 Hz and high at least 2.5 times low, with a floor of 1000 and a ceiling
// of 8000 Hz. Wanting 500 and 900 gives 500 and 1250.
void rackIsolatorLimits(double wantedLow, double wantedHigh, double& low, double& high) {
    if (!std::isfinite(wantedLow)) wantedLow = 200.0;
    if (!std::isfinite(wantedHigh)) wantedHigh = 2500.0;
    double floorHigh;
    if (wantedLow < 60.0) {
        low = 60.0;
        floorHigh = 1000.0;
    } else {
        low = std::min(wantedLow, 500.0);
        floorHigh = std::max(2.5 * low, 1000.0);
    }
    high = floorHigh > wantedHigh ? floorHigh : std::min(wantedHigh, 8000.0);
}

RackIsolator::RackIsolator() { setSampleRate(48000.0); }

void RackIsolator::setSampleRate(double rate) {
    sampleRate = (rate > 0.0 && std::isfinite(rate)) ? rate : 48000.0;
    setCrossovers(crossLow, crossHigh);
    clear();
}

void RackIsolator::clear() {
    for (Section& s : sections) {
        s.s1[0] = s.s1[1] = 0.0;
        s.s2[0] = s.s2[1] = 0.0;
    }
}

// Replaces coefficients only and keeps the filter memory, so it can run while sound passes.
// coefLow and coefHigh record what the sections were designed for.
void RackIsolator::setCrossovers(double low, double high) {
    crossLow = low;
    crossHigh = high;
    coefLow = low;
    coefHigh = high;
    design(sections[kBassLp1], Shape::LowPass, low, sampleRate);
    design(sections[kBassLp2], Shape::LowPass, low, sampleRate);
    design(sections[kBassAp], Shape::AllPass, high, sampleRate);
    design(sections[kRestHp1], Shape::HighPass, low, sampleRate);
    design(sections[kRestHp2], Shape::HighPass, low, sampleRate);
    design(sections[kMidLp1], Shape::LowPass, high, sampleRate);
    design(sections[kMidLp2], Shape::LowPass, high, sampleRate);
    design(sections[kHighHp1], Shape::HighPass, high, sampleRate);
    design(sections[kHighHp2], Shape::HighPass, high, sampleRate);
}

void RackIsolator::process(float* left, float* right, int frames, const float bandGains[3],
                           float crossLowHz, float crossHighHz, bool on) {
    if (frames <= 0) return;
    // Once switched off and faded out, the buffers pass through untouched; until then processing
    // goes on.
    if (fade <= 0.0f && !on) return;

    double lowX, highX;
    rackIsolatorLimits(crossLowHz, crossHighHz, lowX, highX);
    float target[3] = {sanitizeGain(bandGains[0]), sanitizeGain(bandGains[1]), sanitizeGain(bandGains[2])};

    if (on && fade <= 0.0f) {
        // Switching on from silence: nothing to glide from, start at the wanted settings.
        clear();
        setCrossovers(lowX, highX);
        for (int b = 0; b < 3; ++b) gains[b] = target[b];
    }

    // Share of the remaining distance covered per 32-frame chunk, for a time constant of 50 ms:
    // about 0.013 at 48000.
    const double glide = 1.0 - std::exp(-32.0 / (0.05 * sampleRate));
    const float down = static_cast<float>(1.0 - std::exp(-1.0 / (0.004 * sampleRate)));
    const float up = static_cast<float>(1.0 - std::exp(-1.0 / (0.025 * sampleRate)));
    const float fadeStep = static_cast<float>(1.0 / (0.02 * sampleRate));
    float* io[2] = {left, right};

    for (int chunk = 0; chunk < frames; chunk += 32) {
        // Glides by ratio, so the steps are even in pitch: halfway from 100 to 400 Hz is 200. Both
        // values must be above zero, which rackIsolatorLimits ensures for the target.
        double newLow = crossLow * std::pow(lowX / crossLow, glide);
        double newHigh = crossHigh * std::pow(highX / crossHigh, glide);
        if (!std::isfinite(newLow) || !std::isfinite(newHigh)) {
            newLow = lowX;
            newHigh = highX;
        }
        crossLow = newLow;
        crossHigh = newHigh;
        // Skips the costly redesign for moves below 0.01%, which is 0.02 Hz at 200 Hz.
        if (std::fabs(crossLow - coefLow) > 0.0001 * coefLow ||
            std::fabs(crossHigh - coefHigh) > 0.0001 * coefHigh)
            setCrossovers(crossLow, crossHigh);

        int end = std::min(frames, chunk + 32);
        for (int n = chunk; n < end; ++n) {
            for (int b = 0; b < 3; ++b) {
                // Cuts act faster (4 ms) than boosts (25 ms).
                float k = target[b] < gains[b] ? down : up;
                gains[b] += (target[b] - gains[b]) * k;
            }
            if (on) fade = std::min(1.0f, fade + fadeStep);
            else fade = std::max(0.0f, fade - fadeStep);
            for (int ch = 0; ch < 2; ++ch) {
                float x = io[ch][n];
                // The all-pass at the upper crossover gives the bass the same phase turn that mids
                // and treble get from their split, so with all gains at 1 the bands add up to a
                // flat level.
                float bass = sections[kBassAp].tick(ch, sections[kBassLp2].tick(ch, sections[kBassLp1].tick(ch, x)));
                float rest = sections[kRestHp2].tick(ch, sections[kRestHp1].tick(ch, x));
                float mids = sections[kMidLp2].tick(ch, sections[kMidLp1].tick(ch, rest));
                float treble = sections[kHighHp2].tick(ch, sections[kHighHp1].tick(ch, rest));
                float y = bass * gains[0] + mids * gains[1] + treble * gains[2];
                // At fade 0 this is the input, at 1 the filtered sum; a full fade takes 20 ms.
                io[ch][n] = x + (y - x) * fade;
            }
        }
    }
}

}  // namespace zol
