// The one owner of MIDI hardware: opens every input port and the outputs paired with them by
// name, queues what the inputs receive for the UI thread, gathers SysEx, sends short messages and
// SysEx, and remembers which ports a controller script drives. It also holds the learned
// bindings with learn state and LED cache (midi_bindings.cpp) and the mapping choices and
// controller settings of "midi.json" (midi_mapping_file.cpp).
// UI thread only, except midiInProc, pushEvent and appendSysex, which the back-end's input thread
// calls (pushEvent from any thread).
#pragma once

#include "midi/midi_bindings.h"
#include "platform/midi_backend.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zol {

class MidiManager;

// One received message; status 0xF0 with the whole message in `sysex` for SysEx.
struct MidiEvent {
    int32_t port = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    std::vector<uint8_t> sysex;
};

// Receive state of one input port. Its address is the input procedure's instance: it never moves
// while the port is open (the manager holds owning pointers).
struct MidiInPort {
    MidiManager* owner = nullptr;
    int32_t port = 0;
    int32_t handle = -1;            // back-end input handle; -1 when the port did not open
    std::vector<uint8_t> sysex;     // SysEx bytes gathered so far (under the queue mutex)
};

// The last messages translation saw, oldest first, at most kSize.
class MidiMonitor {
public:
    static constexpr size_t kSize = 16;
    void push(const MidiEvent& e);
    size_t size() const { return count; }
    const MidiEvent& operator[](size_t i) const { return ring[(first + i) % kSize]; }
    void clear() { first = count = 0; }

private:
    std::array<MidiEvent, kSize> ring{};
    size_t first = 0;
    size_t count = 0;
};

// Set while inputs are being closed, so returned input data is left alone.
extern std::atomic<bool> midiClosing;

// The back-end's input procedure: the instance is a MidiInPort.
void midiInProc(void* instance, const platform::MidiInputData& data);

constexpr size_t kMidiQueueLimit = 4096;
constexpr size_t kMidiSysexLimit = 65536;
constexpr int32_t kMidiMaxPorts = 255;

class MidiManager {
public:
    // Uses the back-end of a normal run (platform::openDefaultMidiBackend).
    MidiManager();
    explicit MidiManager(platform::MidiBackend backend);
    // Darkens the lit LEDs, then closes every device.
    ~MidiManager();
    MidiManager(const MidiManager&) = delete;
    MidiManager& operator=(const MidiManager&) = delete;

    // ---- Devices and queue (midi_manager.cpp)
    void openDevices();
    void closeDevices();
    bool devicesChanged();
    void pushEvent(const MidiEvent& e);
    void appendSysex(MidiInPort& in, const uint8_t* bytes, size_t count);
    std::vector<MidiEvent> takeRawEvents();
    void setScriptedPort(int32_t port, bool taken);
    bool isScriptedPort(int32_t port) const;
    bool hasOutput(int32_t port) const;
    // At least one input port is open (the top and status bars show the controller as connected).
    bool hasOpenInput() const;
    void sendShortTo(int32_t port, uint8_t status, uint8_t data1, uint8_t data2);
    void sendSysexTo(int32_t port, const std::vector<uint8_t>& bytes);
    void sendToOutputs(uint8_t status, uint8_t data1, uint8_t data2);
    bool hasPortContaining(const char* text) const;

    // ---- Translation, learning, editing and LEDs (midi_bindings.cpp)
    std::vector<MidiCommand> takeCommands();
    void addBinding(const MidiBinding& b);
    void removeBinding(int32_t action, int32_t deck);
    std::optional<MidiBinding> findBinding(int32_t action, int32_t deck) const;
    std::vector<MidiConflict> findConflicts() const;
    void setLed(int32_t action, int32_t deck, bool on);
    void clearLeds();

    // ---- Mapping file (midi_mapping_file.cpp)
    void load();
    void save();
    std::string mappingFor(const std::string& portName) const;
    void setMapping(const std::string& portName, const std::string& mapping);
    void loadWeGoPreset();

    // ---- Members
    platform::MidiBackend backend;
    std::vector<int32_t> inputs;          // per input port: back-end handle, -1 where it failed
    std::vector<int32_t> outputs;         // back-end handles of the paired outputs
    std::vector<int32_t> outputPort;      // input port of each output
    std::vector<bool> scriptedPorts;      // per input port: driven by a controller script
    std::vector<MidiEvent> rawEvents;     // kept by takeCommands for the script controllers
    std::map<std::string, std::string> mappings;  // port name -> mapping name ("mapeos")
    std::vector<std::unique_ptr<MidiInPort>> inPorts;
    std::vector<std::string> portNames;   // every input found, also those that failed to open
    std::vector<std::string> outputNames;
    std::vector<std::string> openErrors;  // one line per input that failed in the last openDevices
    std::vector<MidiBinding> bindings;
    float jogBendSens = 1.0f;
    float jogScratchSens = 1.0f;
    float jogSeekSens = 1.0f;
    bool touchScratch = true;
    bool softTakeover = true;
    bool leds = true;
    bool pitchInvert = false;
    mutable std::mutex queueMutex;        // guards queue and every MidiInPort::sysex
    std::vector<MidiEvent> queue;         // oldest first, at most kMidiQueueLimit
    MidiMonitor monitor;
    int32_t learnAction = -1;
    int32_t learnDeck = 0;
    bool learnShift = false;
    bool learnDone = false;
    bool shiftHeld = false;
    // Last value per control change, indexed channel << 8 | controller (0 until one is seen).
    std::array<uint8_t, 16 << 8> msbCache{};
    std::map<int32_t, uint8_t> ledCache;  // (0x90 | channel) << 8 | note -> velocity last sent

    // Not part of the file: the text a save would have written right after a load that met a
    // damaged file. Until memory differs from it, saving leaves the user's file alone.
    std::string damagedFileBaseline;

private:
    std::vector<MidiEvent> drained;       // takeCommands' swap buffer, keeps its capacity
    void translate(const MidiEvent& e, std::vector<MidiCommand>& out);
};

} // namespace zol
