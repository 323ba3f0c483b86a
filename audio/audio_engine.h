// The real-time engine: the UI-facing EngineControls (audio/engine_controls.h: the decks' blocks,
// the mixer values, the meters and counters, the rings, the command ring), the instrument and
// effects bus, the two deck players and the two limiters. Built and destroyed on the UI thread (never while a device runs).
// process() is AUDIO-THREAD CODE: it never allocates, frees, locks, blocks, logs or does I/O.
// setSampleRate() runs on the UI thread while no device callback runs. Everything else the UI may
// touch is an atomic field.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/deck/block_tempo.h"
#include "audio/engine_controls.h"
#include "audio/deck/deck_player.h"
#include "audio/deck/deck_sync.h"
#include "audio/instruments/instrument_bus.h"
#include "audio/limiter.h"
#include "audio/stem_player.h"

namespace zol {

class AudioEngine : public EngineControls {
public:
    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    void setSampleRate(double rate);
    void process(float* output, int frames, int channels);  // audio thread
    // UI thread: allocates the loop station's 30-second capture buffers once, before the first
    // record command is queued.
    void allocCaptureBuffer();

    // 12. Instruments, effects rack and loop station
    InstrumentBus bus;

    // 13. Sync records (audio thread only)
    SyncRecordPair syncRecords{};

    // 16-17. Players and limiters
    std::array<DeckPlayer, kDeckCount> players;
    Limiter masterLimiter{kMasterCeiling};
    Limiter headphoneLimiter{kHeadphoneCeiling};

    // The tempo record of the block being rendered (read by the bus and effects).
    BlockTempo blockTempo;

private:
    void drainCommands();
    void dispatch(const AudioCommand& command);
    void phaseAlign(const AudioCommand& command);
    void stemCommand(const AudioCommand& command);
    void renderStems(int n);
    void renderBlock(float* output, int n, int channels);
    void renderTestTone(int n, bool& cueActive);
    void mixHeadphones(int n, int mode);
    void routeToDevice(float* output, int n, int channels, int mode, bool cueActive);
    void writeRing(AudioRing& ring, const float* l, const float* r, int n, bool countFrames);

    // 18. Work buffers
    std::array<std::array<float, kEngineBlock>, kDeckCount> deckLeft{}, deckRight{};
    std::array<float, kEngineBlock> masterLeft{}, masterRight{};
    std::array<float, kEngineBlock> cueLeft{}, cueRight{};
    std::array<float, kEngineBlock> phonesLeft{}, phonesRight{};
    std::array<float, kEngineBlock * 2> interleaved{};

    // 19. Mix smoothing
    std::array<float, kDeckCount> prevXfadeGain{1.0f, 1.0f};
    float prevMasterGain = 0.8f;
    std::array<float, kDeckCount> prevFaderGain{0.8f, 0.8f};

    double tonePhase = 0.0;

    // 20. Stem playback state
    StemPlayback stemPlayback;
};

} // namespace zol
