// The two parameter blocks every deck shares between threads. DeckControls is written by the UI
// thread (atomic exchanges/stores) and read by the audio thread once per block; DeckStatus is
// written by the audio thread and read by the UI thread each frame. Every field is a lock-free
// atomic, so either side may touch them at any time without locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zol {

constexpr int kDeckCount = 2;
constexpr int kDeckHotCueCount = 8;
constexpr int kStemPartCount = 4;  // voice, drums, bass, instruments

struct DeckControls {
    std::atomic<float> pitch{0.0f};       // tempo change as a fraction (0.08 = +8 %)
    std::atomic<float> bend{0.0f};        // temporary speed offset added to the speed
    std::atomic<float> gainDb{0.0f};      // channel trim in dB (render clamps -24..+12)
    std::atomic<float> fader{0.8f};       // channel fader 0..1
    std::atomic<float> eqLow{0.5f};       // 0..1, 0.5 = flat, 0 = kill
    std::atomic<float> eqMid{0.5f};
    std::atomic<float> eqHigh{0.5f};
    std::atomic<float> filter{0.0f};      // colour-FX knob -1..1, 0 = off
    std::atomic<int32_t> colorFxKind{0};  // 0 Filter, 1 Space, 2 Noise, 3 Crush
    std::atomic<bool> pfl{false};         // send to the headphone cue
    std::atomic<double> bpm{0.0};         // grid tempo at pitch 0; 0 = unknown
    std::atomic<double> firstBeat{0.0};   // seconds
    std::atomic<bool> quantize{true};
    std::atomic<bool> jogTouched{false};
    std::atomic<float> scratchRate{0.0f}; // platter speed while held, 1 = normal
    std::atomic<bool> reverse{false};
    std::atomic<bool> slip{false};
    std::atomic<bool> vinylMode{true};
    std::atomic<int32_t> fxType{0};       // DeckFxType 0..20
    std::atomic<bool> fxOn{false};
    std::atomic<float> fxAmount{0.5f};
    std::atomic<float> fxBeats{1.0f};
    std::atomic<bool> keyLock{false};
    std::atomic<float> keyShift{0.0f};    // semitones (render clamps -12..+12)
    std::array<std::atomic<bool>, kStemPartCount> stemMute{};
    std::array<std::atomic<float>, kStemPartCount> stemVolume{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::atomic<float>, kStemPartCount> stemFx{};
    std::atomic<int32_t> syncTarget{-1};  // deck this one follows, -1 = none
    std::atomic<double> syncRatio{1.0};
    std::atomic<bool> barSync{false};
    std::atomic<bool> phaseSync{true};
};

// Positions are frames of the deck's track. The audio thread writes with relaxed stores; the UI
// takes the peak meters with an exchange against 0.
struct DeckStatus {
    std::atomic<double> position{0.0};
    std::atomic<bool> playing{false};
    std::atomic<bool> loaded{false};
    std::atomic<bool> endReached{false};
    std::atomic<double> cuePoint{0.0};
    std::array<std::atomic<double>, kDeckHotCueCount> hotCues{-1.0, -1.0, -1.0, -1.0,
                                                          -1.0, -1.0, -1.0, -1.0};
    std::atomic<bool> loopActive{false};
    std::atomic<double> loopStart{-1.0};
    std::atomic<double> loopEnd{-1.0};
    std::atomic<bool> rollActive{false};
    std::atomic<bool> ghostShown{false};
    std::atomic<double> ghostPosition{0.0};
    std::atomic<float> peakL{0.0f};
    std::atomic<float> peakR{0.0f};
    std::array<std::atomic<float>, kStemPartCount> stemLevel{};
    std::atomic<uint32_t> loadSeqAck{0};
    std::atomic<float> phaseError{0.0f};
    std::atomic<bool> inPhase{false};
};

// Raises an atomic meter to at least v (audio thread; single writer, so load + store suffices).
inline void raiseMeter(std::atomic<float>& meter, float v) {
    if (v > meter.load(std::memory_order_relaxed)) meter.store(v, std::memory_order_relaxed);
}

static_assert(std::atomic<double>::is_always_lock_free, "the audio thread needs lock-free doubles");
static_assert(std::atomic<float>::is_always_lock_free, "the audio thread needs lock-free floats");

} // namespace zol
