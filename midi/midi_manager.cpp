/*
 * Opens the MIDI ports, carries received messages from the back-end's input thread to a bounded
 * queue, and sends messages back out. Input reaches midiInProc, which queues a short message
 * through pushEvent and hands SysEx to appendSysex for gathering; queueMutex guards the queue and
 * the gathered bytes. An input's index in the port list is its port number throughout, and outputs
 * are addressed through the input they were paired with. Opening starts by closing, and the port
 * numbers and script marks of the earlier opening end there.
 */
#include "midi/midi_manager.h"

#include <algorithm>

#include "app/text.h"

namespace zol {

std::atomic<bool> midiClosing{false};

namespace {

// Folds only A to Z and leaves UTF-8 multi-byte sequences intact, so names that differ in the case
// of an accented letter stay different.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool skippedTechnology(int32_t tech) {
    return tech == platform::kMidiTechSynth || tech == platform::kMidiTechMapper ||
           tech == platform::kMidiTechSoftSynth;
}

std::string openErrorText(const std::string& name) {
    return "No se pudo abrir \"" + name + "\" (\xC2\xBFlo est\xC3\xA1 usando otro programa?).";
}

// Pairing of an output with its input: the first equal name (ASCII case folded), else the first
// name that contains the output's or is contained in it; -1 when none.
int32_t pairedInput(const std::vector<std::string>& portNames, const std::string& outputName) {
    const std::string out = lowerAscii(outputName);
    for (size_t i = 0; i < portNames.size(); ++i)
        if (lowerAscii(portNames[i]) == out) return static_cast<int32_t>(i);
    // Runs only after no exact match was found, so an output "Deck" prefers an input "deck" to an
    // earlier "Deck 2".
    for (size_t i = 0; i < portNames.size(); ++i) {
        const std::string in = lowerAscii(portNames[i]);
        if (in.find(out) != std::string::npos || out.find(in) != std::string::npos) return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace

void MidiMonitor::push(const MidiEvent& e) {
    if (count < kSize) {
        ring[(first + count) % kSize] = e;
        ++count;
    } else {
        // When full, the oldest slot is overwritten and the start moves on: the 17th message lands
        // in slot 0, first becomes 1, and index 0 then reads the second message.
        ring[first] = e;
        first = (first + 1) % kSize;
    }
}

void midiInProc(void* instance, const platform::MidiInputData& data) {
    auto* in = static_cast<MidiInPort*>(instance);
    if (in == nullptr || in->owner == nullptr) return;
    // SysEx data returns here even when it is ignored, so it is never decoded as a short message.
    if (data.sysex != nullptr) {
        if (!midiClosing.load() && data.sysexCount > 0) in->owner->appendSysex(*in, data.sysex, data.sysexCount);
        return;
    }
    MidiEvent e;
    e.port = in->port;
    // The status is the lowest byte, then the two data bytes: 0x403C90 gives 0x90, 0x3C and 0x40.
    e.status = static_cast<uint8_t>(data.shortMessage & 0xFF);
    e.data1 = static_cast<uint8_t>((data.shortMessage >> 8) & 0x7F);
    e.data2 = static_cast<uint8_t>((data.shortMessage >> 16) & 0x7F);
    in->owner->pushEvent(e);
}

MidiManager::MidiManager() : MidiManager(platform::openDefaultMidiBackend()) {}

MidiManager::MidiManager(platform::MidiBackend b) : backend(std::move(b)) {
    // Both buffers get the full limit because takeCommands swaps them; queuing within the limit
    // then need not grow the vector under the lock.
    queue.reserve(kMidiQueueLimit);
    drained.reserve(kMidiQueueLimit);
}

MidiManager::~MidiManager() {
    // Must come first: closeDevices empties the outputs and the LED cache.
    clearLeds();
    closeDevices();
}

void MidiManager::openDevices() {
    closeDevices();
    portNames.clear();
    outputNames.clear();
    openErrors.clear();
    scriptedPorts.clear();
    rawEvents.clear();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Events left over carry port numbers of the previous list, which may now mean another
        // device.
        queue.clear();
    }

    const std::vector<platform::MidiPortInfo> ins = platform::midiListInputs(backend);
    for (size_t i = 0; i < ins.size() && i < static_cast<size_t>(kMidiMaxPorts); ++i) {
        const std::string name = utf8OrLatin1(ins[i].name);
        // Stored before the open is tried, so portNames, inPorts and inputs keep the same indices
        // when a port fails.
        portNames.push_back(name);
        auto rec = std::make_unique<MidiInPort>();
        rec->owner = this;
        rec->port = static_cast<int32_t>(i);
        // Moving the unique_ptr leaves the record where it is, so this address stays valid for the
        // input procedure.
        MidiInPort* instance = rec.get();
        inPorts.push_back(std::move(rec));
        const int32_t handle = platform::midiOpenInput(backend, ins[i], midiInProc, instance);
        if (handle < 0) {
            inputs.push_back(-1);
            openErrors.push_back(openErrorText(name));
            continue;
        }
        instance->handle = handle;
        inputs.push_back(handle);
    }

    const std::vector<platform::MidiPortInfo> outs = platform::midiListOutputs(backend);
    for (size_t i = 0; i < outs.size() && i < static_cast<size_t>(kMidiMaxPorts); ++i) {
        if (skippedTechnology(outs[i].technology) || portNames.empty()) continue;
        const std::string name = utf8OrLatin1(outs[i].name);
        const int32_t port = pairedInput(portNames, name);
        if (port < 0) continue;
        const int32_t handle = platform::midiOpenOutput(backend, outs[i]);
        // An output that fails adds no error line; the three pushes below keep the output vectors
        // parallel.
        if (handle < 0) continue;
        outputs.push_back(handle);
        outputNames.push_back(name);
        outputPort.push_back(port);
    }
}

void MidiManager::closeDevices() {
    // Set before the inputs close, so SysEx buffers handed back during the close are not gathered.
    midiClosing.store(true);
    // When this returns no input procedure runs: the port records may go.
    platform::midiCloseInputs(backend);
    platform::midiCloseOutputs(backend);
    inputs.clear();
    outputs.clear();
    outputPort.clear();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        inPorts.clear();
    }
    ledCache.clear();
    midiClosing.store(false);
}

bool MidiManager::devicesChanged() {
    const std::vector<platform::MidiPortInfo> ins = platform::midiListInputs(backend);
    // Capped as in openDevices; otherwise a system with more than 255 inputs would report a change
    // on every check. Only inputs are compared, by name and order.
    const size_t count = std::min(ins.size(), static_cast<size_t>(kMidiMaxPorts));
    if (count != portNames.size()) return true;
    for (size_t i = 0; i < count; ++i)
        if (utf8OrLatin1(ins[i].name) != portNames[i]) return true;
    return false;
}

void MidiManager::pushEvent(const MidiEvent& e) {
    std::lock_guard<std::mutex> lock(queueMutex);
    // A full queue drops the new message and keeps the older ones.
    if (queue.size() < kMidiQueueLimit) queue.push_back(e);
}

void MidiManager::appendSysex(MidiInPort& in, const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        // A message may span several calls: F0 01 followed by 02 F7 becomes one event of four
        // bytes. A new F0 discards an unfinished message.
        if (b == 0xF0) {
            in.sysex.clear();
            in.sysex.push_back(b);
        } else if (in.sysex.size() < kMidiSysexLimit) {
            in.sysex.push_back(b);
        }
        if (b != 0xF7) continue;
        // An F7 with no F0 before it queues nothing, and the bytes gathered are dropped below.
        if (!in.sysex.empty() && in.sysex.front() == 0xF0 && queue.size() < kMidiQueueLimit) {
            MidiEvent e;
            e.port = in.port;
            e.status = 0xF0;
            e.sysex = std::move(in.sysex);
            queue.push_back(std::move(e));
        }
        in.sysex.clear();
    }
}

std::vector<MidiEvent> MidiManager::takeRawEvents() {
    std::vector<MidiEvent> out;
    out.swap(rawEvents);
    return out;
}

void MidiManager::setScriptedPort(int32_t port, bool taken) {
    if (port < 0) return;
    // Grows on demand: marking port 3 in an empty list makes four entries, with 0 to 2 unmarked.
    if (scriptedPorts.size() < static_cast<size_t>(port) + 1) scriptedPorts.resize(static_cast<size_t>(port) + 1, false);
    scriptedPorts[static_cast<size_t>(port)] = taken;
}

bool MidiManager::isScriptedPort(int32_t port) const {
    return port >= 0 && static_cast<size_t>(port) < scriptedPorts.size() && scriptedPorts[static_cast<size_t>(port)];
}

bool MidiManager::hasOpenInput() const {
    return std::any_of(inputs.begin(), inputs.end(), [](int32_t handle) { return handle >= 0; });
}

bool MidiManager::hasOutput(int32_t port) const {
    for (int32_t p : outputPort)
        if (p == port) return true;
    return false;
}

void MidiManager::sendShortTo(int32_t port, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint32_t word = status | static_cast<uint32_t>(data1 & 0x7F) << 8 | static_cast<uint32_t>(data2 & 0x7F) << 16;
    // Several outputs can be paired with one input, and each of them gets the message.
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputPort[i] == port) platform::midiSendShort(backend, outputs[i], word);
}

void MidiManager::sendSysexTo(int32_t port, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    // The back-ends copy the bytes before returning, so no buffer outlives the call.
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputPort[i] == port) platform::midiSendSysex(backend, outputs[i], bytes.data(), bytes.size());
}

// Reaches only outputs whose port no script drives. The data bytes are not masked here as they are
// in sendShortTo, so callers must pass values below 0x80.
void MidiManager::sendToOutputs(uint8_t status, uint8_t data1, uint8_t data2) {
    const uint32_t word = status | static_cast<uint32_t>(data1) << 8 | static_cast<uint32_t>(data2) << 16;
    for (size_t i = 0; i < outputs.size(); ++i)
        if (!isScriptedPort(outputPort[i])) platform::midiSendShort(backend, outputs[i], word);
}

bool MidiManager::hasPortContaining(const char* text) const {
    // Null counts as empty text, which matches as soon as one input is listed.
    const std::string needle = lowerAscii(text ? text : "");
    for (const std::string& name : portNames)
        if (lowerAscii(name).find(needle) != std::string::npos) return true;
    return false;
}

} // namespace zol
