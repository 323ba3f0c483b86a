// The acid bass line's monophonic voice: band-limited sawtooth or square, a four-stage saturating
// low-pass with resonance, amplitude, filter and accent envelopes, and glide between slid notes.
// AUDIO-THREAD CODE (called from the instrument section's render): no allocation, no locks.
// resetBassVoice also runs at set-up while no device callback runs.
#pragma once

#include <array>

namespace zol {

struct BassVoice {
    double sampleRate = 48000.0;
    double phase = 0.0;
    double freq = 55.0;
    double targetFreq = 55.0;
    bool gate = false;
    bool accent = false;
    float amp = 0.0f;
    float filterEnv = 0.0f;
    float accentEnv = 0.0f;
    std::array<float, 4> stage{};
    float feedback = 0.0f;
    double glide = 0.0;   // above 0 while the frequency slides to the target
};

// The knobs the voice reads, each 0..1 (bassWave 1 square, anything else sawtooth).
struct BassKnobs {
    int wave = 0;
    float cutoff = 0.3f;
    float resonance = 0.6f;
    float envMod = 0.55f;
    float decay = 0.35f;
    float accent = 0.6f;
    float drive = 0.25f;
};

// Rate stored, oscillator, envelopes, gate and filter cleared; frequencies and glide kept.
void resetBassVoice(BassVoice& voice, double sampleRate);

// A slid note only moves the target (the glide runs); any other note restarts the envelopes.
void bassNoteOn(BassVoice& voice, double frequency, bool accent, bool slide);

// Releases the note.
void clearVoiceGate(BassVoice& voice);

// Writes `frames` mono samples into out (replacing what was there).
void renderBass(BassVoice& voice, float* out, int frames, const BassKnobs& knobs);

} // namespace zol
