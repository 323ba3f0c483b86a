// The scripted MIDI back-end: ports, open failures and technologies set by a test (or read from
// the file ZOL_MIDI_FAKE names), messages injected as if a device sent them, and a record of
// everything sent. The UI thread scripts and reads it; `receive` may be called from any thread.
//
// The ZOL_MIDI_FAKE file (JSON):
//   {"inputs":  [{"name": "DDJ-WeGO", "fail": false}],
//    "outputs": [{"name": "DDJ-WeGO", "technology": 1, "fail": false}],
//    "messages": [{"at": 0.5, "port": 0, "bytes": [144, 11, 127]}],
//    "sent": "/tmp/sent.txt"}
// "at" is seconds after the first input opened (each message is delivered once, also across
// reopenings, to an input open at that time); bytes starting with F0 are delivered as one
// SysEx chunk. Every sent message is appended to "sent" as one line: the output index, then the
// bytes in two-digit upper-case hex, separated by spaces.
#pragma once

#include "platform/midi_backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zol::platform {

struct FakeMidiPort {
    std::string name;
    int32_t technology = kMidiTechPort;
    bool failOpen = false;           // the port is busy: opening it fails
};

struct FakeMidiSent {
    int32_t output = 0;              // index into FakeMidi::outputs
    std::vector<uint8_t> bytes;      // short messages as 3 bytes, SysEx as sent (a copy)
};

struct FakeMidiTimed {
    double at = 0.0;
    int32_t input = 0;
    std::vector<uint8_t> bytes;
};

struct FakeMidi {
    std::vector<FakeMidiPort> inputs;
    std::vector<FakeMidiPort> outputs;
    std::vector<FakeMidiSent> sent;
    std::wstring sentFile;           // empty: the record stays in memory only
    std::vector<FakeMidiTimed> timed;

    // Delivers to an open input as its device would: a short message (1 to 3 bytes) or, for
    // bytes beginning with F0 or when `asSysex` is set, one SysEx chunk. False when the input
    // is not open.
    bool receive(int32_t input, const std::vector<uint8_t>& bytes, bool asSysex = false);
    int32_t openInputCount();

    ~FakeMidi();

    // Back-end side (platform/midi_fake.cpp).
    struct Open {
        int32_t input = 0;
        MidiInputProc proc = nullptr;
        void* instance = nullptr;
    };
    std::mutex mutex;                // guards `open`; held while an input procedure runs
    std::vector<Open> open;
    std::vector<int32_t> openOutputs;  // output index per handle
    std::thread timedThread;
    size_t timedNext = 0;            // next timed message to deliver (the thread's own)
    bool timedClockStarted = false;
    std::chrono::steady_clock::time_point timedStart{};
    std::mutex timedMutex;
    std::condition_variable timedWake;
    bool timedStop = false;
    void startTimed();
    void stopTimed();
    void recordSent(int32_t output, std::vector<uint8_t> bytes);
};

// Reads a ZOL_MIDI_FAKE file; false (fake left empty) when it does not read or parse.
bool loadFakeMidiScript(const std::wstring& path, FakeMidi& fake);

} // namespace zol::platform
