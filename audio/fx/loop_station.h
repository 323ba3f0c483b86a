// The rack's loop station: records 1 to 8 bars of one rack channel into a memory loop from the
// next bar, plays it back in time with its source (tempo follow), with overdub layers, undo of the
// last layer and a seam crossfade. Owned by the engine's InstrumentBus.
// allocate() runs on the UI thread (before the first record command) or at a rate change while
// no device runs; command() and render() are AUDIO-THREAD code: no allocation, no locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace zol {

struct RackParams;

enum LooperOp : int32_t {
    LooperRecord = 0,
    LooperPlay = 1,
    LooperStop = 2,
    LooperClear = 3,
    LooperOverdub = 4,
    LooperUndo = 5,
    LooperPlayStop = 6,
};

constexpr int kLoopBlock = 256;
constexpr double kLoopCapacitySeconds = 30.0;

// Tempo of the loop's source over one block.
struct LoopSourceTempo {
    double bpm = 0.0;        // H
    double beatStart = 0.0;  // w
    double beatEnd = 0.0;    // v
    bool moving = false;     // the beat position advanced in this block
    bool playing = false;    // the source plays and has a tempo
};

struct LoopStation {
    // Capture buffers: the loop and its undo copy, both channels, each of `capacity` frames.
    std::vector<float> loopLeft, loopRight, undoLeft, undoRight;
    int64_t capacity = 0;
    double bufferRate = 0.0;            // rate the buffers were sized for
    std::atomic<bool> ready{false};     // set (release) once the buffers exist

    int64_t loopLength = 0;
    std::atomic<int64_t> publishedLength{0};  // loopLength as of the last published block
    int64_t recordCount = 0;
    double playPosition = 0.0;
    double playRate = 1.0;
    double loopBpm = 0.0;
    int32_t loopBars = 0;
    int32_t requestedBars = 1;
    int32_t layers = 0;
    int32_t stationState = 0;           // LoopStationState
    int32_t savedStationState = 0;
    float loopGain = 0.0f;
    float volumeSmoothed = 0.0f;
    int64_t seamIndex = -1;
    int64_t seamLength = 0;
    int64_t undoStart = -1;
    int64_t undoCopied = -1;
    int64_t lastOverdubIndex = -1;
    bool undoAvailable = false;
    int64_t restorePosition = 0;
    int64_t restoreRemaining = 0;
    int32_t generation = 0;

    // Input of the current block, filled when the loop's source channel is processed.
    float inputLeft[kLoopBlock] = {};
    float inputRight[kLoopBlock] = {};
    bool inputPresent = false;

    // Frames the buffers hold at `rate`: ceil(30 × rate) + 16.
    static int64_t capacityFor(double rate);
    // Allocates the zeroed buffers for `rate` when they do not exist yet, then sets `ready`.
    void allocate(double rate);
    // At a device-rate change (device stopped): reallocates and empties, or settles the state.
    void prepare(double rate);
    // One LooperOp (code 30); `bars` only matters for the record operation.
    void command(int32_t op, int32_t bars, RackParams& params);
    // One block of n frames: records, overdubs, plays into the master (and headphones) and
    // publishes the status fields into `params`.
    void render(int n, double rate, const LoopSourceTempo& tempo, RackParams& params, float* masterLeft,
                float* masterRight, float* cueLeft, float* cueRight);

private:
    void finishOverdub();
    void overdubFrame(int64_t k, int64_t next, double t, float inL, float inR);
    void publish(RackParams& params, double rate, bool deckStopped, float peak) const;
};

} // namespace zol
