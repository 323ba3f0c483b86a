/*
 * Lays the delay lines of both channels back to back in one float buffer and runs each block
 * through them frame by frame. A channel's combs all take the same mono input, their outputs are
 * summed, and the sum passes through the all-passes in turn before it is added to the dry signal.
 * prepare() has to come first: it sets the offsets and lengths process() relies on, and until then
 * process() returns without touching the audio.
 */
#include "audio/fx/reverb_network.h"

#include <algorithm>
#include <cmath>

namespace zol {

const int kReverbCombLengths[ReverbNetwork::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int kReverbAllPassLengths[ReverbNetwork::kAllPasses] = {556, 441, 341, 225};

namespace {

int scaledLength(int base, double rate) {
    // Truncates: 1116 at 48000 Hz is 1214.69, so 1214 frames.
    double n = std::floor(static_cast<double>(base) * rate / 44100.0);
    // The negated test also catches NaN; a line needs at least one frame because process() reads
    // before it checks the index.
    if (!(n >= 1.0)) return 1;
    return static_cast<int>(std::min(n, 1.0e7));
}

}  // namespace

void ReverbNetwork::prepare(double rate) {
    sampleRate = (rate > 0.0 && std::isfinite(rate)) ? rate : 44100.0;
    int32_t total = 0;
    for (int ch = 0; ch < 2; ++ch) {
        int spread = ch == 0 ? 0 : kReverbStereoSpread;
        for (int i = 0; i < kLines; ++i) {
            int base = i < kCombs ? kReverbCombLengths[i] : kReverbAllPassLengths[i - kCombs];
            Line& l = lines[ch][i];
            l.length = scaledLength(base + spread, sampleRate);
            l.offset = total;
            l.index = 0;
            l.store = 0.0f;
            total += l.length;
        }
    }
    memory.assign(static_cast<size_t>(total), 0.0f);
}

void ReverbNetwork::clear() {
    std::fill(memory.begin(), memory.end(), 0.0f);
    for (auto& channel : lines)
        for (Line& l : channel) l.store = 0.0f;
}

void ReverbNetwork::process(float* left, float* right, int frames, float size, float wet, bool feedInput) {
    if (memory.empty() || frames <= 0) return;
    if (!std::isfinite(size)) size = 0.5f;
    if (!std::isfinite(wet)) wet = 0.0f;
    const float feedback = std::clamp(size, 0.0f, 1.0f) * 0.28f + 0.7f;
    const float gain = wet * 3.0f;
    float* mem = memory.data();
    float* io[2] = {left, right};
    for (int n = 0; n < frames; ++n) {
        const float input = feedInput ? (left[n] + right[n]) * 0.015f : 0.0f;
        for (int ch = 0; ch < 2; ++ch) {
            Line* ls = lines[ch];
            float acc = 0.0f;
            for (int i = 0; i < kCombs; ++i) {
                Line& l = ls[i];
                float* buf = mem + l.offset;
                float y = buf[l.index];
                acc += y;
                // This low-pass has unity gain at DC (0.25 + 0.75), so the loop gain stays at
                // `feedback`, below 1, and the tail decays.
                l.store = l.store * 0.25f + y * 0.75f;
                buf[l.index] = l.store * feedback + input;
                if (++l.index >= l.length) l.index = 0;
            }
            for (int i = kCombs; i < kLines; ++i) {
                Line& l = ls[i];
                float* buf = mem + l.offset;
                float y = buf[l.index];
                float out = y - acc;
                buf[l.index] = y * 0.5f + acc;
                acc = out;
                if (++l.index >= l.length) l.index = 0;
            }
            // `input` was taken before either channel is written, so the right channel never hears
            // the left one's reverb.
            io[ch][n] += acc * gain;
        }
    }
}

int ReverbNetwork::lineLength(int channel, int line) const {
    if (channel < 0 || channel > 1 || line < 0 || line >= kLines) return 0;
    return lines[channel][line].length;
}

}  // namespace zol
