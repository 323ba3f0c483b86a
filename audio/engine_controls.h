// What the interface sees of the real-time engine: the two decks' shared parameter and status
// blocks, the mixer values, the meters and counters, the recording and headphone rings, the stem
// player's values and the command ring. Every field the UI thread touches while a device runs is
// an atomic or the command ring; sampleRate is written only while no device callback runs.
// Nothing here includes an effect, stretcher, filter or deck player header: AudioEngine
// (audio/audio_engine.h) derives from EngineControls and adds the signal chain.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/command_ring.h"
#include "audio/deck_controls.h"

namespace zol {

class AudioEngine;

// Single-producer, single-consumer float ring with ever-growing indexes on separate cache lines.
struct AudioRing {
    explicit AudioRing(uint64_t sizePowerOfTwo);
    std::vector<float> data;
    uint64_t mask = 0;
    alignas(64) std::atomic<uint64_t> writeIndex{0};
    alignas(64) std::atomic<uint64_t> readIndex{0};
    char pad_[64 - sizeof(std::atomic<uint64_t>)] = {};

    uint64_t size() const { return data.size(); }
    uint64_t freeSpace() const {
        return data.size() - (writeIndex.load(std::memory_order_relaxed) -
                              readIndex.load(std::memory_order_acquire));
    }
    // Producer side: copies count floats when they fit, publishes with release; false otherwise.
    bool write(const float* values, uint64_t count);
};

enum OutputMode : int32_t {
    OutputSpeakersOnly = 0,
    OutputSameDeviceHeadphones = 1,
    OutputSecondDevice = 2,
    OutputSplitCable = 3,
    OutputDecksSeparated = 4,
};

enum CrossfaderCurve : int32_t { CurveSmooth = 0, CurveFull = 1, CurveCut = 2 };

constexpr uint64_t kRecordRingFloats = uint64_t(1) << 21;
constexpr uint64_t kCueRingFloats = uint64_t(1) << 15;
constexpr uint64_t kDeckTapFloats = uint64_t(1) << 19;  // ~6 s of both decks at 44.1 kHz
constexpr float kLimiterHitGain = 0.891f;

// Crossfader gains for deck A and deck B at position x (clamped into 0..1, NaN as 0).
void crossfaderGains(float x, int32_t curve, float& gainA, float& gainB);

// Places a stereo frame (l, r) into an interleaved frame of c channels at pair setting p (0..5).
void placePair(float* frame, int channels, int pair, float l, float r);

struct EngineControls {
    // The deck's tempo as it plays: grid tempo × (1 + pitch); 0 when unknown or no such deck.
    double effectiveBpm(int deck) const;

    // 1. Deck blocks
    std::array<DeckControls, kDeckCount> controls;
    std::array<DeckStatus, kDeckCount> status;

    // 3. Mixer values
    std::atomic<float> crossfader{0.5f};
    std::atomic<int32_t> crossfaderCurve{CurveSmooth};
    std::atomic<float> masterVolume{0.8f};
    std::atomic<float> headphoneVolume{0.7f};
    std::atomic<float> headphoneMix{0.0f};

    // 4. Routing (device code)
    std::atomic<int32_t> outputMode{OutputSpeakersOnly};
    std::atomic<int32_t> speakerPair{0};
    std::atomic<int32_t> headphonePair{1};
    std::atomic<int32_t> deviceChannels{4};

    // 5. Test tone (audio set-up window)
    std::atomic<int32_t> testToneTarget{1};
    std::atomic<int32_t> testToneFrames{0};

    // 6. Recording switch (recorder)
    std::atomic<bool> recordEnabled{false};

    // 7. Meters
    std::atomic<float> masterPeakL{0.0f}, masterPeakR{0.0f};
    std::atomic<float> masterRmsL{0.0f}, masterRmsR{0.0f};
    std::atomic<float> limiterMinGain{1.0f};
    std::atomic<int32_t> limiterHits{0};
    std::atomic<float> preLimiterPeak{0.0f};
    std::atomic<float> dspLoad{0.0f};

    // 8. Counters
    std::atomic<uint64_t> framesRendered{0};
    std::atomic<uint64_t> periodsRendered{0};  // device periods processed
    std::atomic<uint64_t> latePeriods{0};      // periods whose processing took longer than they last
    std::atomic<uint64_t> recordDropped{0};
    std::atomic<uint64_t> recordTapFrames{0};  // master frames offered to the recording, ever
    std::atomic<uint64_t> cueDropped{0};

    // 9-10. Rings
    AudioRing recordRing{kRecordRingFloats};
    AudioRing cueRing{kCueRingFloats};

    // Deck tap: while deckTapOn is set, every block appends each deck's own sound (after its rack,
    // before fader and crossfader) as one frame of two values, deck A then deck B, each the mean
    // of the deck's two channels, as long as the ring has room. The self test compares what the
    // decks really played; the reader empties the ring before switching the tap on.
    std::atomic<bool> deckTapOn{false};
    AudioRing deckTap{kDeckTapFloats};
    // Deck B's position (frames of its track) at the end of the last block the tap took, so that
    // the reader knows which stretch of the track the tap ends on however late it reads.
    std::atomic<double> deckTapEndB{0.0};

    // 11. Stem player: controls written by the UI thread, values published by the audio thread
    std::array<std::atomic<float>, kMaxStems> stemPlayerGain{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::atomic<bool>, kMaxStems> stemPlayerMute{};
    std::array<std::atomic<bool>, kMaxStems> stemPlayerSolo{};
    std::atomic<float> stemPlayerVolume{0.9f};
    std::atomic<bool> stemPlayerCue{false};
    std::atomic<double> stemPlayerPosition{0.0};
    std::atomic<bool> stemPlayerPlaying{false};
    std::atomic<int32_t> stemSetAck{0};
    std::array<std::atomic<float>, kMaxStems> stemPlayerLevel{};

    // 14. Device rate
    double sampleRate = 48000.0;

    // 15. Commands from the UI thread
    CommandRing commands;
};

// For holders that see only this header: builds the engine (UI thread, before any device opens)
// and gives its UI-facing part.
struct AudioEngineDeleter {
    void operator()(AudioEngine* engine) const;
};
using AudioEnginePtr = std::unique_ptr<AudioEngine, AudioEngineDeleter>;
AudioEnginePtr makeAudioEngine();
EngineControls& engineControls(AudioEngine& engine);

} // namespace zol
