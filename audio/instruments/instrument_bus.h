// The FX and instrument bus: the part of the engine that runs the effects rack (four-slot FX
// station in insert or send mode, three-band isolator, macro and XY pad), the instruments' channel
// and the loop station, on the rack channel each module is assigned to. The engine's render calls
// it at fixed points of every sub-block (beginBlock, processChannelTimed, captureForLooper,
// addToSend, mixInstruments, processSendsAndLooper).
// prepare() runs at set-up (device stopped). Every other member function is AUDIO-THREAD code: no
// allocation, no locks, no I/O. The interface thread touches only `rack` (atomic fields) and the
// instruments' atomic settings.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/deck/block_tempo.h"
#include "audio/fx/effect_slot.h"
#include "audio/fx/fx_bus.h"
#include "audio/fx/fx_catalogue.h"
#include "audio/instruments/instrument_section.h"
#include "audio/fx/loop_station.h"
#include "audio/fx/rack_isolator.h"

namespace zol {

struct Track;

constexpr int kBusBlock = 256;
constexpr int kPadCount = 16;

// The instruments' own clock: tempo and the beat span of the last rendered block.
struct InstrumentClock {
    double bpm = 124.0;
    double beatStart = 0.0;
    double beatEnd = 0.0;
};

enum PadSubcommand : int32_t { PadRelease = 0, PadPress = 1, PadStopAll = 2, PadSetSample = 3 };

struct InstrumentBus {
    InstrumentBus();
    InstrumentBus(const InstrumentBus&) = delete;
    InstrumentBus& operator=(const InstrumentBus&) = delete;

    // ---- the rack's parameter and status block (interface thread writes the settings)
    RackParams rack;

    // ---- instruments' channel
    InstrumentClock clock;
    InstrumentSection instruments;
    float instLeft[kBusBlock] = {};
    float instRight[kBusBlock] = {};

    // ---- FX station and isolator
    std::array<EffectSlot, kRackSlotCount> slots;
    RackIsolator isolator;
    double sampleRate = 48000.0;
    BlockTempo tempo;
    int32_t stationSource = 2;       // current source and mode (change only through the fade)
    bool stationSend = false;
    float switchLevel = 1.0f;
    double stationTempo = 120.0;     // tempo the effects follow
    double stationBeatStart = 0.0;
    double stationBeatEnd = 0.0;
    double ownClock = 0.0;
    int32_t isoSourceNow = 2;
    bool isoChangePending = false;
    float xyEngagement = 0.0f;
    StationModulation mod;
    float sendLeft[kBusBlock] = {};
    float sendRight[kBusBlock] = {};
    bool sendHasSignal = false;
    float wetLeft[kBusBlock] = {};
    float wetRight[kBusBlock] = {};
    float dryLeft[kBusBlock] = {};
    float dryRight[kBusBlock] = {};
    float prevReturnGain = 0.0f;
    double busSeconds = 0.0;         // DSP time of the current block
    float dspLoad = 0.0f;

    // ---- loop station
    LoopStation looper;

    // ---- set-up (device stopped)
    void prepare(double rate);

    // ---- the engine's block, in call order
    void beginBlock(const BlockTempo& blockTempo, int frames);
    void processChannelTimed(int channel, float* left, float* right, int frames);
    void captureForLooper(int channel, const float* left, const float* right, int frames);
    void addToSend(int channel, const float* left, const float* right, int frames, float previousGain,
                   float gain);
    void mixInstruments(float* masterLeft, float* masterRight, float* cueLeft, float* cueRight, int frames);
    float processSendsAndLooper(float* masterLeft, float* masterRight, float* cueLeft, float* cueRight,
                                int frames);

    // ---- commands from the engine's drain
    void padCommand(int32_t pad, int32_t subcommand, const Track* track, int32_t sequence);
    void looperCommand(int32_t op, int32_t bars);

    // ---- parts, public for the engine and for tests
    // Isolator, guard and insert station on one channel (only when it is someone's source).
    void processChannel(int channel, float* left, float* right, int frames);
    // True when the channel's sound is changed in place by the isolator or the insert station.
    bool changesChannel(int channel) const;
    // True when some slot must run: engaged, still sounding, or a type that listens while off.
    bool stationNeeded() const;
    // Tempo, beat span and playing flag of a rack source in the current block.
    void sourceTempo(int32_t source, double& bpm, double& beatStart, double& beatEnd, bool& playing) const;
    void renderLooper(int frames, float* masterLeft, float* masterRight, float* cueLeft, float* cueRight);

    // ---- instruments (drum machine, bass, pads): their voices come with the instruments
    void render(float* left, float* right, int frames, const BlockTempo& blockTempo);
    void setSampleRate(double rate);
    void padPress(int32_t pad);
    void padRelease(int32_t pad);
    void stopAllPads();
    void setPadSample(int32_t pad, const Track* track, int32_t sequence);

private:
    void updateStationTempo(int frames);
    void runIsolator(float* left, float* right, int frames);
    void runSlotsInsert(float* left, float* right, int frames);
    void runSlotsSend(int frames);
    void resetSlots();
    void countFault();
};

} // namespace zol
