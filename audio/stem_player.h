// The engine's stem player: up to six stem tracks of one separated song played together from one
// position, with per-stem gain, mute and solo, a player volume and an optional headphone cue.
// The playback state belongs to the audio thread; the UI thread drives it with commands 21 to 24
// and the engine's stemPlayer* atomic fields. AUDIO-THREAD code: no allocation, no locks; the
// tracks are read in place and stay owned by the UI side until stemSetAck shows the new set.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/command_ring.h"

namespace zol {

constexpr int kStemBlock = 256;

// The engine's stem controls (written by the UI thread) and published values.
struct StemPlayerFields {
    const std::array<std::atomic<float>, kMaxStems>& gain;
    const std::array<std::atomic<bool>, kMaxStems>& mute;
    const std::array<std::atomic<bool>, kMaxStems>& solo;
    const std::atomic<float>& volume;
    std::atomic<double>& position;
    std::atomic<bool>& playing;
    std::array<std::atomic<float>, kMaxStems>& level;
};

struct StemPlayback {
    StemSet set;
    double position = 0.0;  // frames of the first stem
    bool playing = false;
    float fade = 0.0f;
    std::array<float, kMaxStems> previousGain{};
    float left[kStemBlock] = {};
    float right[kStemBlock] = {};

    // Codes 21 to 24. Returns true for code 21, whose sequence number the caller acknowledges.
    bool command(const AudioCommand& c);
    // Renders n frames (n ≤ 256) into left/right at the engine rate and publishes the fields.
    void render(int n, double engineRate, StemPlayerFields& fields);
};

} // namespace zol
