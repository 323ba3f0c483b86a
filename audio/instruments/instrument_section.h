// The instrument section that plays inside the engine's FX and instrument bus: the parameter and
// status block of audio/instruments/instrument_controls.h, and the audio thread's own state: the
// instrument clock, the two step sequencers, the drum and bass voices and the sixteen pad voices.
// Threads: the interface thread writes the parameter fields, one atomic exchange per field, and
// reads the status fields. Every member function is AUDIO-THREAD CODE (no allocation, no locks,
// no I/O), except initSequencers and setSampleRate, which also run while no device callback runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/deck/block_tempo.h"
#include "audio/instruments/instrument_bass.h"
#include "audio/instruments/instrument_controls.h"
#include "audio/instruments/instrument_drums.h"

namespace zol {

struct Track;

constexpr int kInstrumentBlock = 256;

// What the engine tells the instrument clock about the decks for one block: effective tempo
// (tempo × (1 + pitch)), beat positions before and after the block, tempo known, playing, and the
// leading deck (0, 1, or -1 for none).
using InstrumentClockFeed = BlockTempo;

struct PadVoice {
    const float* data = nullptr;   // interleaved stereo samples of the pad's Track
    int64_t frames = 0;
    double rate = 48000.0;
    double position = 0.0;
    bool playing = false;
    bool pending = false;          // loop waiting for the beat
    bool releasing = false;
    float envelope = 0.0f;
    int32_t startFrame = 0;        // frame of this block at which a beat start begins sounding
};

struct InstrumentSection : InstrumentControls {
    InstrumentSection();
    InstrumentSection(const InstrumentSection&) = delete;
    InstrumentSection& operator=(const InstrumentSection&) = delete;

    // ---- Audio-thread state
    double sampleRate = 48000.0;
    double clockPos = 0.0;
    double clockBpm = 124.0;
    bool clockLocked = false;
    double blockStartBeat = 0.0;   // clock before and after the last block (tempo-synced effects)
    double blockEndBeat = 0.0;
    double beatPos[kInstrumentBlock] = {};
    double clockBlockStart = 0.0;  // where the clock stood before the current block
    DrumVoiceBank drums;
    BassVoice bass;
    bool drumRunning = false, drumWaiting = false;
    int32_t drumCurPattern = 0;
    int64_t drumStart = 0;
    bool bassRunning = false, bassWaiting = false;
    int32_t bassCurPattern = 0;
    int64_t bassStart = 0;
    double bassReleaseAt = -1.0;
    std::array<PadVoice, kInstrumentPadCount> pads{};
    float drumLeft[kInstrumentBlock] = {};
    float drumRight[kInstrumentBlock] = {};
    float bassBuf[kInstrumentBlock] = {};
    float padLeft[kInstrumentBlock] = {};
    float padRight[kInstrumentBlock] = {};
    std::array<float, 4> prevGain{0.64f, 0.49f, 0.64f, 0.64f};  // drums, bass, pads, bus
    bool idle = true;
    double last16 = -1e9;          // step position reached at the last frame

    // Every parameter back to its default (interface thread, atomic exchanges).
    void initSequencers();
    // New output rate: voices, pads and sequencers silenced, the step counter re-armed.
    void setSampleRate(double rate);

    // One block of at most 256 frames of the whole instrument bus into left/right.
    void render(float* left, float* right, int frames, const InstrumentClockFeed& feed);
    // Advances the clock over the block, one beat position per frame into `out`.
    void clockPositions(int frames, const InstrumentClockFeed& feed, double* out);
    void drumStep(int64_t step);
    void bassStep(int64_t step);
    void drumTick(int64_t step);
    void bassTick(int64_t step);

    // Pad voices (the bus's pad commands land here).
    void setPadSample(int32_t pad, const Track* track, int32_t sequence);
    void padPress(int32_t pad);
    void padRelease(int32_t pad);
    void stopAllPads();
    // Starts every pad waiting for the beat at frame `frame` of the current block.
    void startPendingPads(int frame);
    void renderPads(int frames);
    bool anyPadSounding() const;

private:
    void startPad(PadVoice& voice, int frame);
    bool active() const;
    void renderVoices(int from, int to, const float* levels, const bool* mutes, const BassKnobs& knobs);
    void publishIdle();
};

// The frequency of a bass step's note: root 0..11, octave -1..1, note up to 36 (clamped).
double bassNoteFrequency(int32_t root, int32_t octave, int32_t note);

} // namespace zol
