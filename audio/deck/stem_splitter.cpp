// The splitter's band sections are pass-through and never retuned, so they are written out
// directly: each channel's low and second band equal the channel, and the centre band equals
// the mono sum.
#include "audio/deck/stem_splitter.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

float sanitisedVolume(float v) {
    if (!(v == v)) return 1.0f;
    return std::clamp(v, 0.0f, 1.5f);
}

float sanitisedAmount(float m) {
    if (!(m == m)) return 0.0f;
    return std::clamp(m, 0.0f, 1.0f);
}

struct Parts {
    float part[kStemParts];
};

inline Parts split(float x, float centre, float transient) {
    Parts p;
    const float low = x;     // low band (pass-through)
    const float second = x;  // second band (pass-through)
    p.part[0] = (centre - 0.65f * transient * centre) * 0.85f;
    p.part[1] = 0.55f * transient * low + 0.65f * transient * centre +
                second * (0.55f * transient + 0.35f);
    p.part[2] = low - 0.55f * transient * low;
    p.part[3] = x - (p.part[0] + p.part[1] + p.part[2]);
    return p;
}

}  // namespace

void StemSplitter::prepare(double rate) {
    sampleRate = rate > 0.0 ? rate : 48000.0;
    attack = static_cast<float>(std::exp(-1.0 / (0.0018 * sampleRate)));
    release = static_cast<float>(std::exp(-1.0 / (0.018 * sampleRate)));
    slow = static_cast<float>(std::exp(-1.0 / (0.035 * sampleRate)));
    fastEnvelope = slowEnvelope = 0.0f;
    for (float& v : previousVolumes) v = 1.0f;
}

void StemSplitter::process(float* left, float* right, int frames, const float volumes[kStemParts],
                           const float effectAmounts[kStemParts], float levels[kStemParts]) {
    float volume[kStemParts], amount[kStemParts];
    bool bypass = true;
    for (int k = 0; k < kStemParts; ++k) {
        volume[k] = sanitisedVolume(volumes[k]);
        amount[k] = sanitisedAmount(effectAmounts[k]);
        if (std::fabs(volume[k] - 1.0f) > 0.0001f || std::fabs(previousVolumes[k] - 1.0f) > 0.0001f ||
            amount[k] >= 0.001f) {
            bypass = false;
        }
        levels[k] = 0.0f;
    }
    const float n = static_cast<float>(std::max(frames, 1));
    for (int i = 0; i < frames; ++i) {
        const float l = left[i], r = right[i];
        // Transient measure: the low band equals the channel, so its difference term is zero.
        const float x = (std::fabs(l) + std::fabs(r)) * 0.35f;
        const float coefficient = x > fastEnvelope ? attack : release;
        fastEnvelope = x + (fastEnvelope - x) * coefficient;
        slowEnvelope = x + (slowEnvelope - x) * slow;
        float transient = (fastEnvelope - 0.92f * slowEnvelope) / (fastEnvelope + 0.00001f) * 2.4f;
        transient = std::clamp(transient, 0.0f, 0.88f);
        const float centre = (l + r) * 0.5f;
        Parts sides[2] = {split(l, centre, transient), split(r, centre, transient)};
        if (bypass) {
            for (int k = 0; k < kStemParts; ++k) {
                levels[k] = std::max(levels[k], std::max(std::fabs(sides[0].part[k]),
                                                         std::fabs(sides[1].part[k])));
            }
            continue;
        }
        const float t = static_cast<float>(i + 1) / n;
        float out[2] = {0.0f, 0.0f};
        for (int k = 0; k < kStemParts; ++k) {
            const float gain = previousVolumes[k] + (volume[k] - previousVolumes[k]) * t;
            const float m = amount[k];
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c) {
                float part = sides[c].part[k];
                if (m > 0.001f) {
                    const float drive = 2.2f * m + 1.0f;
                    const float filtered = part;  // pass-through part section
                    part = part * (1.0f - 0.7f * m) + std::tanh(filtered * drive) * m * 0.9f;
                }
                part *= gain;
                peak = std::max(peak, std::fabs(part));
                out[c] += part;
            }
            levels[k] = std::max(levels[k], peak);
        }
        left[i] = out[0];
        right[i] = out[1];
    }
    for (int k = 0; k < kStemParts; ++k) previousVolumes[k] = volume[k];
}

}  // namespace zol
