// The MIDI back-end behind the MIDI manager: port lists, opening inputs and outputs, sending
// short messages and SysEx. Three kinds: the ALSA sequencer, a null back-end (no sequencer on
// the machine: no ports, nothing printed) and a scripted fake for tests and automated runs.
// Everything here is called on the UI thread, except the input procedure, which the back-end
// calls on its own input thread (or, for the fake, on the thread that injects a message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zol::platform {

enum class MidiBackendKind : int32_t { Null = 0, Alsa = 1, Fake = 2 };

// Output technologies, numbered as the manager's pairing rule expects: synthesizers, mappers and
// software synthesizers are never opened as controller outputs.
constexpr int32_t kMidiTechPort = 1;
constexpr int32_t kMidiTechSynth = 2;
constexpr int32_t kMidiTechMapper = 5;
constexpr int32_t kMidiTechSoftSynth = 7;

struct MidiPortInfo {
    std::string name;              // as the system gives it (may be ill-formed UTF-8)
    int32_t technology = kMidiTechPort;
    int32_t address = 0;           // back-end's own address of the port
};

// One message from an open input: a short message packed as status | data1 << 8 | data2 << 16
// (sysex null), or a chunk of SysEx bytes (any length, a message may span several chunks).
struct MidiInputData {
    uint32_t shortMessage = 0;
    const uint8_t* sysex = nullptr;
    size_t sysexCount = 0;
};
using MidiInputProc = void (*)(void* instance, const MidiInputData& data);

struct AlsaMidi;
struct FakeMidi;

struct MidiBackend {
    MidiBackendKind kind = MidiBackendKind::Null;
    std::unique_ptr<AlsaMidi> alsa;
    std::shared_ptr<FakeMidi> fake;  // shared so a test can keep scripting it
    MidiBackend();
    ~MidiBackend();
    MidiBackend(MidiBackend&&) noexcept;
    MidiBackend& operator=(MidiBackend&&) noexcept;
};

// The back-end of a normal run: the fake described by the file ZOL_MIDI_FAKE names when that
// variable is set, else the ALSA sequencer, else the null back-end.
MidiBackend openDefaultMidiBackend();
MidiBackend makeNullMidiBackend();
MidiBackend makeFakeMidiBackend(std::shared_ptr<FakeMidi> fake);

std::vector<MidiPortInfo> midiListInputs(MidiBackend& b);
std::vector<MidiPortInfo> midiListOutputs(MidiBackend& b);

// Starts delivery from one input to `proc` with `instance`; a handle (0 or more) or -1 when the
// port cannot be opened. `instance` must stay valid until midiCloseInputs returns.
int32_t midiOpenInput(MidiBackend& b, const MidiPortInfo& port, MidiInputProc proc, void* instance);
// Stops every input; when it returns no input procedure runs or will run.
void midiCloseInputs(MidiBackend& b);

int32_t midiOpenOutput(MidiBackend& b, const MidiPortInfo& port);
void midiSendShort(MidiBackend& b, int32_t output, uint32_t message);
// The bytes are copied before the call returns: the caller's buffer may go at once.
void midiSendSysex(MidiBackend& b, int32_t output, const uint8_t* bytes, size_t count);
void midiCloseOutputs(MidiBackend& b);

} // namespace zol::platform
