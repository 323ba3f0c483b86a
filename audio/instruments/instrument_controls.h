// The instrument section's parameter and status block: what the interface writes (clock, drum
// machine, bass line, pads, bus volume) and what the audio thread publishes back. InstrumentSection
// (audio/instruments/instrument_section.h) derives from it and adds the voices and sequencers.
// Threads: the interface thread writes the parameter fields, one atomic exchange per field, and
// reads the status fields; the audio thread reads the parameters and stores the status.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zol {

struct InstrumentSection;

constexpr int kDrumVoiceCount = 8;
constexpr int kDrumPatternCount = 8;
constexpr int kDrumMaxSteps = 32;
constexpr int kBassPatternCount = 8;
constexpr int kBassPatternSteps = 16;
constexpr int kInstrumentPadCount = 16;

enum ClockSource : int32_t { ClockLeadingDeck = 0, ClockDeckA = 1, ClockDeckB = 2, ClockOwnTempo = 3 };

enum PadMode : int32_t { PadOneShot = 0, PadHold = 1, PadLoop = 2 };

// A bass step: bits 0..5 note above the root, bit 8 note on, bit 9 accent, bit 10 slide.
constexpr uint16_t kBassNoteMask = 0x3F;
constexpr uint16_t kBassNoteOn = 0x100;
constexpr uint16_t kBassAccent = 0x200;
constexpr uint16_t kBassSlide = 0x400;

struct InstrumentControls {
    // ---- Parameters of the clock and the drum machine (interface thread writes)
    std::atomic<int32_t> clockSource{ClockLeadingDeck};
    std::atomic<float> ownBpm{124.0f};
    std::atomic<bool> enterOnBar{true};
    std::atomic<bool> drumsOn{false};
    std::atomic<int32_t> drumPattern{0};
    std::array<std::atomic<int32_t>, kDrumPatternCount> drumSteps{};
    std::atomic<float> swing{0.5f};
    std::atomic<float> drumVolume{0.8f};
    std::array<std::array<std::array<std::atomic<uint8_t>, kDrumMaxSteps>, kDrumVoiceCount>, kDrumPatternCount>
        drumCells{};
    std::array<std::atomic<float>, kDrumVoiceCount> voiceLevel{};
    std::array<std::atomic<float>, kDrumVoiceCount> voiceTune{};
    std::array<std::atomic<float>, kDrumVoiceCount> voiceDecay{};
    std::array<std::atomic<bool>, kDrumVoiceCount> voiceMute{};

    // ---- Parameters of the bass line
    std::atomic<bool> bassOn{false};
    std::atomic<int32_t> bassPattern{0};
    std::array<std::array<std::atomic<uint16_t>, kBassPatternSteps>, kBassPatternCount> bassSteps{};
    std::atomic<int32_t> bassRoot{9};
    std::atomic<int32_t> bassOctave{0};
    std::atomic<int32_t> bassWave{0};
    std::atomic<float> bassCutoff{0.3f};
    std::atomic<float> bassResonance{0.6f};
    std::atomic<float> bassEnvMod{0.55f};
    std::atomic<float> bassDecay{0.35f};
    std::atomic<float> bassAccent{0.6f};
    std::atomic<float> bassDrive{0.25f};
    std::atomic<float> bassVolume{0.7f};

    // ---- Parameters of the pads
    std::array<std::atomic<int32_t>, kInstrumentPadCount> padMode{};
    std::array<std::atomic<float>, kInstrumentPadCount> padVolume{};
    std::atomic<bool> loopsOnBeat{true};
    std::atomic<float> samplerVolume{0.8f};

    // ---- Whole bus
    std::atomic<float> busVolume{0.8f};
    std::atomic<bool> busToHeadphones{false};

    // ---- Status for the interface (audio thread stores)
    std::atomic<int32_t> drumStepShown{-1};
    std::atomic<int32_t> bassStepShown{-1};
    std::atomic<bool> drumRunningShown{false}, bassRunningShown{false};
    std::atomic<bool> drumWaitingShown{false}, bassWaitingShown{false};
    std::atomic<int32_t> drumPatternShown{0}, bassPatternShown{0};
    std::atomic<float> clockBpmShown{0.0f};
    std::atomic<int32_t> followedDeck{-1};
    std::array<std::atomic<bool>, kInstrumentPadCount> padPlayingShown{};
    std::array<std::atomic<bool>, kInstrumentPadCount> padPendingShown{};
    std::array<std::atomic<float>, kInstrumentPadCount> padProgress{};
    std::array<std::atomic<uint32_t>, kInstrumentPadCount> padAck{};
    std::array<std::atomic<int32_t>, kDrumVoiceCount> hitCount{};
    std::atomic<float> peak{0.0f};      // largest magnitude of the bus output since taken
    std::atomic<float> padPeak{0.0f};   // the same of the pads' part of it
};

// The parameter and status block of a section, for holders that see only this header.
InstrumentControls& instrumentControls(InstrumentSection& section);
const InstrumentControls& instrumentControls(const InstrumentSection& section);

} // namespace zol
