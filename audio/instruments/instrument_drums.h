// The drum machine's eight synthesised voices (kick, snare, clap, closed and open hi-hat, tom,
// rim, cymbal): the voice records, the trigger and the renderer that adds every sounding voice into
// a stereo pair of buffers.
// AUDIO-THREAD CODE (called from the instrument section's render): nothing here allocates, locks
// or does I/O. initDrumVoices also runs at set-up while no device callback runs.
#pragma once

#include <array>
#include <cstdint>

#include "audio/instruments/instrument_controls.h"

namespace zol {

enum DrumVoice : int32_t {
    DrumKick = 0,
    DrumSnare = 1,
    DrumClap = 2,
    DrumClosedHat = 3,
    DrumOpenHat = 4,
    DrumTom = 5,
    DrumRim = 6,
    DrumCymbal = 7,
};

struct DrumVoiceState {
    bool active = false;
    float velocity = 1.0f;
    float tune = 0.5f;
    float decay = 0.5f;
    double phase = 0.0;
    double phase2 = 0.0;
    double elapsed = 0.0;       // seconds since the trigger (clap)
    float env = 0.0f;           // amplitude envelope (clap: the burst envelope of the last sample)
    float env2 = 0.0f;          // click or noise envelope
    float pitchEnv = 0.0f;
    std::array<double, 6> oscPhase{};
    float noiseLp = 0.0f;
    std::array<float, 2> filterState{};
    uint32_t noiseState = 0;    // kept across triggers
};

struct DrumVoiceBank {
    double sampleRate = 48000.0;
    std::array<DrumVoiceState, kDrumVoiceCount> voices{};
};

// Every voice silent, the rate stored, each voice's noise seeded from its index.
void initDrumVoices(DrumVoiceBank& bank, double sampleRate);

// Restarts voice `index` (an index above 7 does nothing); a closed hat chokes a ringing open hat.
void triggerDrum(DrumVoiceBank& bank, int index, float velocity, float tune, float decay);

// Adds every active voice into left/right for `frames` frames with its level (squared) and mute
// flag, and ends the voices that have died away.
void renderDrums(DrumVoiceBank& bank, float* left, float* right, int frames, const float* levels,
                 const bool* mutes);

// True while any voice is sounding.
bool anyDrumActive(const DrumVoiceBank& bank);

} // namespace zol
