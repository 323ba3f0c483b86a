// The sixteen pad voices of the instrument section: sample installation, press, release, stop
// all, the start on the beat and the per-block rendering with 2 ms fade-in and 10 ms fade-out.
// Audio-thread code. The sample data belongs to a Track that the interface keeps alive until
// padAck shows that a newer sample was installed.
#include <algorithm>
#include <cmath>

#include "analysis/track.h"
#include "audio/instruments/instrument_section.h"

namespace zol {

namespace {
constexpr auto rx = std::memory_order_relaxed;
}

void InstrumentSection::setPadSample(int32_t pad, const Track* track, int32_t sequence) {
    if (pad < 0 || pad >= kInstrumentPadCount) return;
    PadVoice& p = pads[size_t(pad)];
    p.playing = p.pending = p.releasing = false;
    p.position = 0.0;
    p.envelope = 0.0f;
    if (track && track->frameCount != 0 && track->sampleRate > 0 &&
        track->samples.size() >= size_t(track->frameCount) * 2) {
        p.data = track->samples.data();
        p.frames = int64_t(track->frameCount);
        p.rate = double(track->sampleRate);
    } else {
        p.data = nullptr;
        p.frames = 0;
        p.rate = 48000.0;
    }
    padAck[size_t(pad)].store(uint32_t(sequence), std::memory_order_release);
}

void InstrumentSection::startPad(PadVoice& voice, int frame) {
    voice.position = 0.0;
    voice.playing = true;
    voice.pending = false;
    voice.releasing = false;
    voice.envelope = 0.0f;
    voice.startFrame = frame;
}

void InstrumentSection::padPress(int32_t pad) {
    if (pad < 0 || pad >= kInstrumentPadCount) return;
    PadVoice& p = pads[size_t(pad)];
    if (!p.data) return;
    if (padMode[size_t(pad)].load(rx) == PadLoop) {
        if (p.playing || p.pending) {
            // A playing loop fades out; a start still waiting for the beat is cancelled.
            p.pending = false;
            p.releasing = p.playing;
        } else if (loopsOnBeat.load(rx)) {
            p.pending = true;
        } else {
            startPad(p, 0);
        }
        return;
    }
    startPad(p, 0);
}

void InstrumentSection::padRelease(int32_t pad) {
    if (pad < 0 || pad >= kInstrumentPadCount) return;
    PadVoice& p = pads[size_t(pad)];
    if (padMode[size_t(pad)].load(rx) == PadHold && p.playing) p.releasing = true;
}

void InstrumentSection::stopAllPads() {
    for (PadVoice& p : pads) {
        if (p.playing) p.releasing = true;
        p.pending = false;
    }
}

void InstrumentSection::startPendingPads(int frame) {
    for (PadVoice& p : pads)
        if (p.pending && p.data) startPad(p, frame);
}

bool InstrumentSection::anyPadSounding() const {
    for (const PadVoice& p : pads)
        if (p.playing || p.pending) return true;
    return false;
}

void InstrumentSection::renderPads(int frames) {
    const float attack = float(1.0 / (0.002 * sampleRate));
    const float release = float(1.0 / (0.01 * sampleRate));
    for (int n = 0; n < kInstrumentPadCount; ++n) {
        PadVoice& p = pads[size_t(n)];
        padPendingShown[size_t(n)].store(p.pending, rx);
        if (!p.playing || !p.data) {
            padPlayingShown[size_t(n)].store(false, rx);
            continue;
        }
        float v = padVolume[size_t(n)].load(rx);
        v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.8f;
        const float gain = v * v;
        const double step = p.rate / sampleRate;
        const bool loop = padMode[size_t(n)].load(rx) == PadLoop;
        for (int i = std::clamp(p.startFrame, 0, frames); i < frames; ++i) {
            if (p.releasing) {
                p.envelope -= release;
                if (p.envelope <= 0.0f) {
                    p.envelope = 0.0f;
                    p.playing = p.releasing = false;
                    break;
                }
            } else {
                p.envelope = std::min(1.0f, p.envelope + attack);
            }
            const int64_t k = int64_t(p.position);
            if (k + 1 < p.frames) {
                const float f = float(p.position - double(k));
                const float* a = p.data + 2 * k;
                const float g = p.envelope * gain;
                padLeft[i] += (a[0] + (a[2] - a[0]) * f) * g;
                padRight[i] += (a[1] + (a[3] - a[1]) * f) * g;
                p.position += step;
            } else if (loop) {
                p.position = 0.0;
            } else {
                p.playing = false;
                break;
            }
        }
        p.startFrame = 0;
        padPlayingShown[size_t(n)].store(p.playing, rx);
        padProgress[size_t(n)].store(p.frames > 0 ? float(p.position / double(p.frames)) : 0.0f, rx);
    }
}

} // namespace zol
