// The effects rack's parameter and status block (RackParams) that lives inside the engine's
// InstrumentBus, and the pure per-block rules of the FX station built on it: macro and XY-pad
// modulation, the slot run order, the isolator's band-gain law, the return gain and the block
// guard. The interface thread writes the settings with atomic exchanges; the audio thread reads
// them once per block and writes the status fields. The helper functions are AUDIO-THREAD safe:
// no allocation, no locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zol {

constexpr int kRackSlotCount = 4;
constexpr int kIsoBandCount = 3;

struct RackSlot {
    std::atomic<int32_t> type{0};       // FxType 0..24
    std::atomic<bool> on{false};
    std::atomic<float> amount{0.5f};    // intensity 0..1
    std::atomic<float> mix{0.5f};       // dry/wet 0..1
    std::atomic<int32_t> division{6};   // BeatDivision 0..9, 6 = one beat
    std::atomic<float> macroInt{0.0f};  // macro depth on the amount, -1..1
    std::atomic<float> macroMez{0.0f};  // macro depth on the mix, -1..1
};

struct RackParams {
    // ---- settings, written by the interface thread
    std::atomic<bool> fxOff{false};
    std::atomic<bool> stationOn{true};
    std::atomic<int32_t> stationSource{2};  // RackSource: 0 A, 1 B, 2 mix, 3 instruments
    std::atomic<int32_t> sendMode{0};       // 0 insert, 1 send/return
    std::atomic<float> returnLevel{0.8f};
    std::atomic<uint32_t> slotOrder{0x3210u};
    std::atomic<float> macro{0.0f};
    std::array<RackSlot, kRackSlotCount> slots{};
    std::atomic<float> xyX{0.5f};
    std::atomic<float> xyY{0.5f};
    std::atomic<bool> xyActive{false};      // the pad is touched
    std::atomic<bool> xyHold{false};
    std::atomic<int32_t> xyTargetX{2};      // FxTarget: slot 1's amount
    std::atomic<int32_t> xyTargetY{7};      // FxTarget: slot 2's mix
    std::atomic<bool> xyTouchTurnsOn{true};
    std::atomic<bool> isoOn{false};
    std::atomic<int32_t> isoSource{2};
    std::array<std::atomic<float>, kIsoBandCount> isoGain{0.5f, 0.5f, 0.5f};
    std::array<std::atomic<bool>, kIsoBandCount> isoKill{};
    std::atomic<float> crossLow{200.0f};
    std::atomic<float> crossHigh{2500.0f};
    std::atomic<int32_t> loopSource{2};
    std::atomic<int32_t> loopBars{2};
    std::atomic<float> loopVolume{0.8f};
    std::atomic<bool> loopQuantize{true};
    std::atomic<bool> loopFollowBpm{true};
    std::atomic<bool> loopHeadphones{false};
    std::atomic<bool> loopAutoPlay{false};

    // ---- status, published by the audio thread once per block
    std::atomic<int32_t> looperState{0};    // LoopStationState
    std::atomic<float> loopProgress{0.0f};
    std::atomic<double> loopBpm{0.0};
    std::atomic<int32_t> loopRecordedBars{0};
    std::atomic<float> loopSeconds{0.0f};
    std::atomic<float> loopSpeed{1.0f};
    std::atomic<int32_t> loopLayers{0};
    std::atomic<bool> loopCanUndo{false};
    std::atomic<bool> loopBusy{false};
    std::atomic<int32_t> loopRevision{0};
    std::atomic<bool> loopTooLong{false};   // the interface clears it with an exchange
    std::atomic<bool> loopDeckStopped{false};
    std::atomic<float> stationBpm{0.0f};    // 0 while the source does not play
    std::atomic<int32_t> stationSourceNow{2};  // the source the station works on right now
    std::atomic<int32_t> stationLeadDeck{-1};  // deck whose tempo drives the station, -1 none
    std::atomic<float> stationPeak{0.0f};   // peaks: raised here, taken by the interface
    std::atomic<float> isoPeak{0.0f};
    std::atomic<float> loopPeak{0.0f};
    std::atomic<float> returnPeak{0.0f};
    std::array<std::atomic<bool>, kRackSlotCount> slotTail{};     // off, but still ringing
    std::array<std::atomic<bool>, kRackSlotCount> slotEngaged{};  // runs by macro/XY while off
    std::array<std::atomic<float>, kRackSlotCount> slotAmountNow{};
    std::array<std::atomic<float>, kRackSlotCount> slotMixNow{};
    std::array<std::atomic<float>, kIsoBandCount> isoGainNow{1.0f, 1.0f, 1.0f};
    std::atomic<float> xyLevel{0.0f};
    std::atomic<float> rackCpu{0.0f};
    std::atomic<int32_t> faultCount{0};     // blocks muted by the guard
};

// The effective slot values of one block after the macro and the XY pad.
struct StationModulation {
    float macro = 0.0f;  // effective macro
    float x = 0.5f;      // pad position, sanitised
    float y = 0.5f;
    int32_t targetX = 0;
    int32_t targetY = 0;
    bool touchTurnsOn = true;
    std::array<float, kRackSlotCount> amount{};
    std::array<float, kRackSlotCount> mix{};
    std::array<bool, kRackSlotCount> engaged{};
    std::array<int32_t, kRackSlotCount> type{};      // clamped into 0..24
    std::array<int32_t, kRackSlotCount> division{};  // clamped into 0..9
};

// Moves the XY engagement `level` towards its target for a block of `frames` at `rate`
// (10 ms rising, 80 ms falling; values below 0.0001 become 0) and returns it.
float stepXyEngagement(float level, bool touchedOrHeld, bool fxOff, int frames, double rate);

// Computes the block's effective macro, amounts, mixes and engaged flags for XY engagement e.
void computeModulation(const RackParams& p, float e, StationModulation& out);

// Order in which the four slots run for a slot-order value: positions 0..3 (lowest bits first),
// skipping indexes of 4 or more and slots already named, then the missing slots in index order.
void stationRunOrder(uint32_t order, std::array<int, kRackSlotCount>& out);

// Linear gain of an isolator band knob: (2k)^3 up to 0.5, then up to +6 dB at 1.
float isolatorKnobGain(float knob);

// Return gain of the send mode: clamp(level, 0, 1)^2 × 1.5 × switch level (non-finite = 0).
float stationReturnGain(float returnLevel, float switchLevel);

// True when the block holds only finite samples of magnitude at most 64; `peak` gets the largest
// magnitude seen.
bool blockIsSound(const float* left, const float* right, int frames, float& peak);

} // namespace zol
