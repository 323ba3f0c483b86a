/*
 * Condenses interleaved stereo audio into one small cell per block of frames, for drawing. Each
 * frame is mixed to mono and filtered into three bands, whose decaying envelopes give each cell
 * its low, mid and high maxima. Filter and envelope state carries over from cell to cell, so
 * frames must be processed in order from the start. A second pass scales the values to bytes,
 * because the track-wide maxima are known only at the end. The SSE2 and scalar paths mirror each
 * other and must be changed together.
 */
#include "analysis/waveform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zol {

namespace {

constexpr float kLowSplitHz = 180.0f;
constexpr float kHighSplitHz = 3000.0f;
// Time in which an envelope falls to 1/e, about 37%. At 44100 Hz the low band's 0.014 s is about
// 617 frames, so a bass hit fades over several cells.
constexpr float kLowReleaseSeconds = 0.014f;
constexpr float kMidReleaseSeconds = 0.007f;
constexpr float kHighReleaseSeconds = 0.004f;

// One second-order section, transposed direct form II, single precision.
struct Biquad {
    // The defaults pass the input through unchanged; the unused fourth SIMD lane relies on that.
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
    float run(float x) {
        const float y = b0 * x + z1;
        // z1 takes in the old z2, so it has to be updated before z2 is overwritten.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Cookbook low-pass / high-pass at Q = 1/sqrt(2), all coefficients divided by a0 = 1 + alpha.
Biquad makeSection(bool highPass, float f0, float rate) {
    // f0 must lie below rate / 2; past it the sine and alpha turn negative and the filter becomes
    // unstable.
    const float w0 = 2.0f * std::numbers::pi_v<float> * f0 / rate;
    const float cosw = std::cos(w0);
    const float alpha = std::sin(w0) / 1.41421356f;
    const float a0 = 1.0f + alpha;
    Biquad q;
    if (highPass) {
        q.b0 = (1.0f + cosw) * 0.5f / a0;
        q.b1 = -(1.0f + cosw) / a0;
    } else {
        // The b and a coefficients, with a0 scaled to 1, have equal sums here, so a constant input
        // passes at gain 1. In the high-pass the b sum is 0, which blocks it.
        q.b0 = (1.0f - cosw) * 0.5f / a0;
        q.b1 = (1.0f - cosw) / a0;
    }
    q.b2 = q.b0;
    q.a1 = -2.0f * cosw / a0;
    q.a2 = (1.0f - alpha) / a0;
    return q;
}

#if defined(__SSE2__)
// Up to four sections side by side, one per lane, each running exactly Biquad::run.
struct Biquad4 {
    __m128 b0, b1, b2, a1, a2, z1, z2;
    // _mm_setr_ps puts its first argument in lane 0, so p, q, r and s are lanes 0 to 3. State
    // starts at zero, whatever z1 and z2 the given sections hold.
    Biquad4(const Biquad& p, const Biquad& q, const Biquad& r, const Biquad& s)
        : b0(_mm_setr_ps(p.b0, q.b0, r.b0, s.b0)), b1(_mm_setr_ps(p.b1, q.b1, r.b1, s.b1)),
          b2(_mm_setr_ps(p.b2, q.b2, r.b2, s.b2)), a1(_mm_setr_ps(p.a1, q.a1, r.a1, s.a1)),
          a2(_mm_setr_ps(p.a2, q.a2, r.a2, s.a2)), z1(_mm_setzero_ps()), z2(_mm_setzero_ps()) {}
    __m128 run(__m128 x) {
        const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), z1);
        z1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), z2);
        z2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
        return y;
    }
};
#endif

uint8_t toByte(float value) {
    // Clamps to 0..1 and rounds halves up: 0.5 gives 127.5, stored as 128.
    return static_cast<uint8_t>(std::lround(255.0f * std::min(1.0f, std::max(0.0f, value))));
}

} // namespace

void computeWaveformOverview(const float* samples, uint64_t frameCount, uint32_t sampleRate,
                             std::vector<WaveformCell>& cells, float& peak) {
    // Rounds up, so with 128-frame cells 300 frames give 3 cells, the last covering 44 frames.
    const uint64_t cellCount = (frameCount + kWaveformCellFrames - 1) / kWaveformCellFrames;
    cells.assign(static_cast<size_t>(cellCount), WaveformCell{});
    peak = 0.0f;
    // Null samples with a nonzero frameCount still leave the full number of cells, all zero.
    if (cellCount == 0 || samples == nullptr) return;

    // A zero rate would make every coefficient meaningless; treat it as the common default.
    const float rate = sampleRate > 0 ? static_cast<float>(sampleRate) : 44100.0f;
    // Two equal sections in a row give each band edge 24 dB per octave and half amplitude at the
    // split. Each needs its own object, because the state lives in it.
    Biquad low1 = makeSection(false, kLowSplitHz, rate), low2 = low1;
    Biquad midHp1 = makeSection(true, kLowSplitHz, rate), midHp2 = midHp1;
    Biquad midLp1 = makeSection(false, kHighSplitHz, rate), midLp2 = midLp1;
    Biquad high1 = makeSection(true, kHighSplitHz, rate), high2 = high1;
    // Per-frame decay factor; for the low band at 44100 Hz it is exp(-1/617.4), about 0.9984.
    const float gLow = std::exp(-1.0f / (kLowReleaseSeconds * rate));
    const float gMid = std::exp(-1.0f / (kMidReleaseSeconds * rate));
    const float gHigh = std::exp(-1.0f / (kHighReleaseSeconds * rate));
    float eMid = 0;
#if !defined(__SSE2__)
    float eLow = 0, eHigh = 0;
#endif

    std::vector<float> cellRms(static_cast<size_t>(cellCount));
    std::vector<float> cellLow(static_cast<size_t>(cellCount));
    std::vector<float> cellMid(static_cast<size_t>(cellCount));
    std::vector<float> cellHigh(static_cast<size_t>(cellCount));
    // The tiny floor keeps the divisions in the second pass defined for silence, which then yields
    // 0.
    float bandMax = 1e-9f;
    float rmsMax = 1e-9f;

#if defined(__SSE2__)
    // The low, mid and high chains' first two sections run as lanes 0, 1 and 2 of one pair of
    // four-lane sections; the mid band's low-pass pair follows on its own.
    const Biquad none;
    Biquad4 first(low1, midHp1, high1, none), second(low2, midHp2, high2, none);
    const __m128 release = _mm_setr_ps(gLow, 0.0f, gHigh, 0.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 env = _mm_setzero_ps();
#endif
    for (uint64_t c = 0; c < cellCount; ++c) {
        const uint64_t begin = c * kWaveformCellFrames;
        const uint64_t end = std::min(frameCount, begin + kWaveformCellFrames);
        float cellPeak = 0, lowMax = 0, midMax = 0, highMax = 0;
        double sumSquares = 0.0;
#if defined(__SSE2__)
        __m128 bandPeak = _mm_setzero_ps();
#endif
        for (uint64_t i = begin; i < end; ++i) {
            const float l = samples[2 * i];
            const float r = samples[2 * i + 1];
            const float x = (l + r) * 0.5f;
            // Peak looks at each channel, the other values at the mix: l = 0.5 and r = -0.5 give
            // peak 0.5 but x = 0.
            cellPeak = std::max(cellPeak, std::max(std::fabs(l), std::fabs(r)));
            sumSquares += static_cast<double>(x) * x;
#if defined(__SSE2__)
            const __m128 bands = second.run(first.run(_mm_set1_ps(x)));
            float lanes[4];
            _mm_storeu_ps(lanes, bands);
            // Lane 1 has only been high-passed so far; this low-pass pair completes the mid band.
            const float mi = midLp2.run(midLp1.run(lanes[1]));
            // e = max(e * g, |v|) per lane, the same operations as the scalar max below.
            const __m128 v = _mm_and_ps(_mm_setr_ps(lanes[0], 0.0f, lanes[2], 0.0f), absMask);
            const __m128 decayed = _mm_mul_ps(env, release);
            // The compare mask picks v where it exceeds the decayed envelope, and the decayed
            // value elsewhere.
            env = _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(decayed, v), v), _mm_andnot_ps(_mm_cmplt_ps(decayed, v), decayed));
            eMid = std::max(eMid * gMid, std::fabs(mi));
            bandPeak = _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(bandPeak, env), env),
                                 _mm_andnot_ps(_mm_cmplt_ps(bandPeak, env), bandPeak));
            midMax = std::max(midMax, eMid);
#else
            const float lo = low2.run(low1.run(x));
            const float mi = midLp2.run(midLp1.run(midHp2.run(midHp1.run(x))));
            const float hi = high2.run(high1.run(x));
            // The envelope jumps up at once and falls slowly: 0.8 followed by a quiet frame
            // becomes about 0.7987.
            eLow = std::max(eLow * gLow, std::fabs(lo));
            eMid = std::max(eMid * gMid, std::fabs(mi));
            eHigh = std::max(eHigh * gHigh, std::fabs(hi));
            lowMax = std::max(lowMax, eLow);
            midMax = std::max(midMax, eMid);
            highMax = std::max(highMax, eHigh);
#endif
        }
#if defined(__SSE2__)
        float peaks[4];
        _mm_storeu_ps(peaks, bandPeak);
        lowMax = peaks[0];
        highMax = peaks[2];
#endif
        // Divides by the frames really read, so a short last cell is not understated; rounding
        // cellCount up ensures there is at least one.
        const float rms = static_cast<float>(std::sqrt(sumSquares / static_cast<double>(end - begin)));
        // Absolute scale, clipped at full level: 1.3 is stored as 255, while the returned peak
        // keeps 1.3.
        cells[c].peak = static_cast<uint8_t>(std::lround(std::min(cellPeak, 1.0f) * 255.0f));
        peak = std::max(peak, cellPeak);
        cellRms[c] = rms;
        cellLow[c] = lowMax;
        cellMid[c] = midMax;
        cellHigh[c] = highMax;
        // One maximum for all three bands keeps their heights comparable: with bandMax 0.4, a low
        // of 0.4 gives 255 and a high of 0.1 gives 64.
        bandMax = std::max(bandMax, std::max(lowMax, std::max(midMax, highMax)));
        rmsMax = std::max(rmsMax, rms);
    }

    for (uint64_t c = 0; c < cellCount; ++c) {
        cells[c].rms = toByte(cellRms[c] / rmsMax);
        cells[c].low = toByte(cellLow[c] / bandMax);
        cells[c].mid = toByte(cellMid[c] / bandMax);
        cells[c].high = toByte(cellHigh[c] / bandMax);
    }
}

} // namespace zol
