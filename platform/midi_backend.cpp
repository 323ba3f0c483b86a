/*
 * Sends each MIDI call to the back-end a MidiBackend was built with, by a switch on its kind. The
 * functions that build one set the kind together with the matching pointer, so the ALSA and fake
 * branches use that pointer without a check, while the null kind ends in an empty list, -1 or no
 * action. For the fake, a listed port's address and an open output's handle are both plain vector
 * indices, checked before each use.
 */
#include "platform/midi_backend.h"

#include "platform/midi_alsa.h"
#include "platform/midi_fake.h"
#include "platform/utf8.h"

#include <cstdlib>

namespace zol::platform {

// Defaulted here and not in the header, because destroying or moving the unique_ptr needs AlsaMidi
// complete and the header only declares it.
MidiBackend::MidiBackend() = default;
MidiBackend::~MidiBackend() = default;
MidiBackend::MidiBackend(MidiBackend&&) noexcept = default;
MidiBackend& MidiBackend::operator=(MidiBackend&&) noexcept = default;

MidiBackend makeNullMidiBackend() { return MidiBackend{}; }

MidiBackend makeFakeMidiBackend(std::shared_ptr<FakeMidi> fake) {
    MidiBackend b;
    b.kind = MidiBackendKind::Fake;
    b.fake = std::move(fake);
    return b;
}

MidiBackend openDefaultMidiBackend() {
    if (const char* script = std::getenv("ZOL_MIDI_FAKE"); script != nullptr && *script != '\0') {
        auto fake = std::make_shared<FakeMidi>();
        // A script that fails to load still selects the fake, then without ports; ALSA is not
        // tried. A variable set to an empty string counts as unset.
        loadFakeMidiScript(utf8ToUtf32(script), *fake);
        return makeFakeMidiBackend(std::move(fake));
    }
    MidiBackend b;
    b.alsa = alsaMidiOpen();
    // The kind stays Null when there is no sequencer, so Alsa implies a non-null pointer.
    if (b.alsa) b.kind = MidiBackendKind::Alsa;
    return b;
}

std::vector<MidiPortInfo> midiListInputs(MidiBackend& b) {
    switch (b.kind) {
    case MidiBackendKind::Alsa: return alsaListPorts(*b.alsa, true);
    case MidiBackendKind::Fake: {
        std::vector<MidiPortInfo> out;
        for (size_t i = 0; i < b.fake->inputs.size(); ++i)
            out.push_back({b.fake->inputs[i].name, b.fake->inputs[i].technology, static_cast<int32_t>(i)});
        return out;
    }
    case MidiBackendKind::Null: break;
    }
    return {};
}

std::vector<MidiPortInfo> midiListOutputs(MidiBackend& b) {
    switch (b.kind) {
    case MidiBackendKind::Alsa: return alsaListPorts(*b.alsa, false);
    case MidiBackendKind::Fake: {
        std::vector<MidiPortInfo> out;
        for (size_t i = 0; i < b.fake->outputs.size(); ++i)
            out.push_back({b.fake->outputs[i].name, b.fake->outputs[i].technology, static_cast<int32_t>(i)});
        return out;
    }
    case MidiBackendKind::Null: break;
    }
    return {};
}

int32_t midiOpenInput(MidiBackend& b, const MidiPortInfo& port, MidiInputProc proc, void* instance) {
    switch (b.kind) {
    case MidiBackendKind::Alsa: return alsaOpenInput(*b.alsa, port, proc, instance);
    case MidiBackendKind::Fake: {
        FakeMidi& f = *b.fake;
        const size_t i = static_cast<size_t>(port.address);
        // The range test comes before failOpen is read, so a stale or negative address gives -1.
        if (port.address < 0 || i >= f.inputs.size() || f.inputs[i].failOpen) return -1;
        int32_t handle = 0;
        {
            std::lock_guard<std::mutex> lock(f.mutex);
            // The lock is needed because receive may be walking the list on another thread.
            handle = static_cast<int32_t>(f.open.size());
            f.open.push_back({port.address, proc, instance});
        }
        // Started after the input is in the list: a timed message already due would otherwise find
        // no open input and be dropped.
        f.startTimed();
        return handle;
    }
    case MidiBackendKind::Null: break;
    }
    return -1;
}

void midiCloseInputs(MidiBackend& b) {
    switch (b.kind) {
    case MidiBackendKind::Alsa: alsaCloseInputs(*b.alsa); break;
    case MidiBackendKind::Fake: {
        // The timed thread is joined before the mutex is taken. It locks the same mutex in
        // receive, so joining it with the lock held could deadlock. Taking the mutex afterwards
        // waits out a receive running on some other thread.
        b.fake->stopTimed();
        std::lock_guard<std::mutex> lock(b.fake->mutex);
        b.fake->open.clear();
        break;
    }
    case MidiBackendKind::Null: break;
    }
}

int32_t midiOpenOutput(MidiBackend& b, const MidiPortInfo& port) {
    switch (b.kind) {
    case MidiBackendKind::Alsa: return alsaOpenOutput(*b.alsa, port);
    case MidiBackendKind::Fake: {
        FakeMidi& f = *b.fake;
        const size_t i = static_cast<size_t>(port.address);
        if (port.address < 0 || i >= f.outputs.size() || f.outputs[i].failOpen) return -1;
        // The handle is the position in openOutputs and the stored value is the port: opening port
        // 1 first gives handle 0, which maps back to 1.
        f.openOutputs.push_back(port.address);
        return static_cast<int32_t>(f.openOutputs.size() - 1);
    }
    case MidiBackendKind::Null: break;
    }
    return -1;
}

void midiSendShort(MidiBackend& b, int32_t output, uint32_t message) {
    switch (b.kind) {
    case MidiBackendKind::Alsa: alsaSendShort(*b.alsa, output, message); break;
    case MidiBackendKind::Fake: {
        FakeMidi& f = *b.fake;
        if (output < 0 || static_cast<size_t>(output) >= f.openOutputs.size()) return;
        // Unpacks low byte first: 0x7F0B90 is recorded as 90 0B 7F. Three bytes are recorded even
        // when the message uses fewer.
        f.recordSent(f.openOutputs[static_cast<size_t>(output)],
                     {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                      static_cast<uint8_t>(message >> 16)});
        break;
    }
    case MidiBackendKind::Null: break;
    }
}

void midiSendSysex(MidiBackend& b, int32_t output, const uint8_t* bytes, size_t count) {
    switch (b.kind) {
    case MidiBackendKind::Alsa: alsaSendSysex(*b.alsa, output, bytes, count); break;
    case MidiBackendKind::Fake: {
        FakeMidi& f = *b.fake;
        if (output < 0 || static_cast<size_t>(output) >= f.openOutputs.size()) return;
        f.recordSent(f.openOutputs[static_cast<size_t>(output)], std::vector<uint8_t>(bytes, bytes + count));
        break;
    }
    case MidiBackendKind::Null: break;
    }
}

void midiCloseOutputs(MidiBackend& b) {
    switch (b.kind) {
    case MidiBackendKind::Alsa: alsaCloseOutputs(*b.alsa); break;
    // Only the handles go; the record of sent messages stays readable.
    case MidiBackendKind::Fake: b.fake->openOutputs.clear(); break;
    case MidiBackendKind::Null: break;
    }
}

} // namespace zol::platform
