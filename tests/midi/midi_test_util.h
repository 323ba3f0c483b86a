// Helpers of the MIDI tests: a manager on the scripted back-end with its data folder in a
// temporary directory, and message injection.
#pragma once

#include "midi/midi_manager.h"
#include "platform/midi_fake.h"
#include "tests/app/app_test_env.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zol::test {

// Puts a MidiManager on a scripted FakeMidi back-end whose port lists and sent bytes a test can
// reach. ZOL_DATA_DIR points at the temporary directory before the manager exists, because that is
// built only by the first open() or manager() call. Ports are added before open(), and the fake is
// shared, so it outlives the manager.
struct FakeMidiRig {
    EnvGuard dataEnv{"ZOL_DATA_DIR"};
    std::string dir = makeTempDir("zol_midi");
    std::shared_ptr<platform::FakeMidi> fake = std::make_shared<platform::FakeMidi>();
    std::unique_ptr<MidiManager> midi;

    FakeMidiRig() { dataEnv.set(dir); }
    ~FakeMidiRig() {
        // The manager goes before its folder does; the error_code overload keeps a failed removal
        // from throwing here.
        midi.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void addInput(const std::string& name, bool fail = false) { fake->inputs.push_back({name, 1, fail}); }
    void addOutput(const std::string& name, int32_t tech = 1, bool fail = false) {
        fake->outputs.push_back({name, tech, fail});
    }
    MidiManager& open() {
        if (!midi) midi = std::make_unique<MidiManager>(platform::makeFakeMidiBackend(fake));
        // Runs on repeated calls too, reopening the same manager's devices.
        midi->openDevices();
        return *midi;
    }
    MidiManager& manager() {
        if (!midi) midi = std::make_unique<MidiManager>(platform::makeFakeMidiBackend(fake));
        return *midi;
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

inline MidiEvent shortEvent(int32_t port, uint8_t status, uint8_t d1, uint8_t d2) {
    MidiEvent e;
    e.port = port;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    return e;
}

} // namespace zol::test
