// The record the UI thread sends to the audio thread and the lock-free single-producer,
// single-consumer ring that carries it. push() is called from the UI thread only; the audio
// thread drains with take() at the start of every device period (AudioEngine::process).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zol {

struct Track;

// Command codes; the table of their meanings lives with their consumers (deck player, engine,
// instrument bus).
enum AudioCommandCode : uint8_t {
    CmdLoad = 0,
    CmdUnload = 1,
    CmdPlayPause = 2,
    CmdPlay = 3,
    CmdPause = 4,
    CmdCuePress = 5,
    CmdCueRelease = 6,
    CmdSeek = 7,
    CmdSetCue = 8,
    CmdHotCue = 9,
    CmdDeleteHotCue = 10,
    CmdLoopIn = 11,
    CmdLoopOut = 12,
    CmdBeatLoop = 13,
    CmdLoopHalve = 14,
    CmdLoopDouble = 15,
    CmdLoopOff = 16,
    CmdReloop = 17,
    CmdMove = 18,
    CmdPhaseAlign = 19,
    CmdSetCueValue = 20,
    CmdStemAttach = 21,
    CmdStemPlay = 22,
    CmdStemStop = 23,
    CmdStemSeek = 24,
    CmdLoopRoll = 25,
    CmdRollEnd = 26,
    CmdSpinBack = 27,
    CmdBrake = 28,
    CmdSetHotCueValue = 29,
    CmdLooper = 30,
    CmdPad = 31,
};

constexpr int kMaxStems = 6;

// What code 21 points to; the engine copies it by value. The tracks stay owned by the UI side.
struct StemSet {
    std::array<const Track*, kMaxStems> stems{};
    int32_t count = 0;
};

struct AudioCommand {
    uint8_t code = 0;
    uint8_t deck = 0;
    int32_t arg = 0;
    double value = 0.0;
    const Track* object = nullptr;   // code 0: the track; code 31 op 3: the pad sample
    int32_t seq = 0;                 // load / stem-set / pad-sample number to acknowledge
    const StemSet* stemSet = nullptr;
};

class CommandRing {
public:
    static constexpr uint64_t kCapacity = 1024;

    CommandRing();

    // UI thread. False when the ring is full: nothing was queued and the caller must not report
    // the command as done.
    bool push(const AudioCommand& command);

    // Audio thread. Copies the oldest command out and frees its slot; false when empty.
    bool take(AudioCommand& out);

    // Commands waiting (either thread; approximate while the other side runs).
    uint64_t pending() const;

private:
    std::vector<AudioCommand> slots;
    uint64_t mask = kCapacity - 1;
    alignas(64) std::atomic<uint64_t> writeIndex{0};
    alignas(64) std::atomic<uint64_t> readIndex{0};
    char pad_[64 - sizeof(std::atomic<uint64_t>)] = {};
};

} // namespace zol
