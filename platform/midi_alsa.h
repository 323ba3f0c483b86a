// The ALSA sequencer MIDI back-end: one sequencer client with one input and one output port of
// its own, connected to the controllers' ports. An input thread polls the sequencer and hands
// each message to the input procedure of its port. Called on the UI thread (platform/midi_backend.cpp
// only), apart from that thread.
#pragma once

#include "platform/midi_backend.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace zol::platform {

struct AlsaMidi {
    snd_seq_t* seq = nullptr;
    int32_t client = -1;           // our own client number
    int32_t inPort = -1;           // our port the controllers' outputs are connected to
    int32_t outPort = -1;          // our port that sends to the controllers
    snd_midi_event_t* encoder = nullptr;
    std::mutex seqMutex;           // one handle, two threads: reads and writes take turns

    struct Route {
        int32_t address = 0;       // client << 8 | port of the controller's port
        MidiInputProc proc = nullptr;
        void* instance = nullptr;
        snd_midi_event_t* decoder = nullptr;
    };
    std::mutex routesMutex;
    std::vector<Route> routes;
    std::vector<int32_t> outputs;  // address per output handle
    std::thread inputThread;
    std::atomic<bool> stop{false};

    ~AlsaMidi();
};

// Null when there is no sequencer (no /dev/snd/seq): nothing is printed.
std::unique_ptr<AlsaMidi> alsaMidiOpen();

// The name a port is shown and matched by: the device's client name, without the " MIDI n" port
// suffix or a "client:port" number that ALSA adds, so the name matches controller mappings.
std::string alsaPortName(const std::string& clientName, const std::string& portName);

std::vector<MidiPortInfo> alsaListPorts(AlsaMidi& a, bool inputs);
int32_t alsaOpenInput(AlsaMidi& a, const MidiPortInfo& port, MidiInputProc proc, void* instance);
void alsaCloseInputs(AlsaMidi& a);
int32_t alsaOpenOutput(AlsaMidi& a, const MidiPortInfo& port);
void alsaSendShort(AlsaMidi& a, int32_t output, uint32_t message);
void alsaSendSysex(AlsaMidi& a, int32_t output, const uint8_t* bytes, size_t count);
void alsaCloseOutputs(AlsaMidi& a);

} // namespace zol::platform
