// Helpers for the engine tests: in-memory tracks with known content and offline rendering.
// Test threads only.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/track.h"
#include "audio/audio_engine.h"

namespace zol::enginetest {

// A stereo track of `frames` frames whose sample at frame i is gen(i, channel).
inline TrackPtr makeTrack(uint64_t frames, uint32_t rate,
                          const std::function<float(uint64_t, int)>& gen) {
    auto t = std::make_shared<Track>();
    t->sampleRate = rate;
    t->frameCount = frames;
    t->samples.resize(size_t(frames) * 2);
    for (uint64_t i = 0; i < frames; ++i) {
        t->samples[size_t(2 * i)] = gen(i, 0);
        t->samples[size_t(2 * i + 1)] = gen(i, 1);
    }
    t->duration = double(frames) / rate;
    return t;
}

inline TrackPtr makeSineTrack(double seconds, uint32_t rate = 44100, double hz = 440.0,
                              float amp = 0.5f) {
    const uint64_t n = uint64_t(seconds * rate);
    return makeTrack(n, rate, [=](uint64_t i, int) {
        return float(amp * std::sin(2.0 * 3.14159265358979323846 * hz * double(i) / rate));
    });
}

inline TrackPtr makeDcTrack(double seconds, uint32_t rate, float left, float right) {
    return makeTrack(uint64_t(seconds * rate), rate, [=](uint64_t, int ch) { return ch ? right : left; });
}

// Frame index ramp: sample = i / frames (a track whose content tells where it was read).
inline TrackPtr makeRampTrack(uint64_t frames, uint32_t rate) {
    return makeTrack(frames, rate, [=](uint64_t i, int) { return float(double(i) / double(frames)); });
}

inline AudioCommand command(uint8_t code, uint8_t deck = 0, double value = 0.0, int32_t arg = 0) {
    AudioCommand c;
    c.code = code;
    c.deck = deck;
    c.value = value;
    c.arg = arg;
    return c;
}

inline AudioCommand loadCommand(uint8_t deck, const TrackPtr& t, int32_t seq) {
    AudioCommand c = command(CmdLoad, deck);
    c.object = t.get();
    c.seq = seq;
    return c;
}

// Renders `frames` frames of `channels` channels in periods of `period` frames.
inline std::vector<float> renderFrames(AudioEngine& e, int frames, int channels, int period = 512) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    int done = 0;
    while (done < frames) {
        const int n = std::min(period, frames - done);
        e.process(out.data() + size_t(done) * size_t(channels), n, channels);
        done += n;
    }
    return out;
}

} // namespace zol::enginetest
