// The ALSA back-end: its port naming rule, and a live run where the machine has a sequencer.
#include "midi/midi_manager.h"
#include "platform/midi_alsa.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zol {
namespace {

TEST(MidiAlsa, PortsAreNamedByTheirDeviceWithoutAlsaSuffixes) {
    struct Case {
        const char* client;
        const char* port;
        const char* expected;
    };
    // A trailing "24:0" address goes first and then a "MIDI n" suffix, so "Launchpad MIDI 2 28:1"
    // loses both. An empty client name falls back to the port's name. "MIDI" without a number
    // after it stays, as in "Controller MIDI", and "X-Touch: 20" stays because no digits stand
    // before its colon.
    const Case table[] = {
        {"DDJ-FLX4", "DDJ-FLX4 MIDI 1", "DDJ-FLX4"},
        {"DDJ-FLX4 MIDI 1", "DDJ-FLX4 MIDI 1", "DDJ-FLX4"},
        {"DDJ-WeGO 24:0", "x", "DDJ-WeGO"},
        {"Launchpad MIDI 2 28:1", "", "Launchpad"},
        {"", "Pioneer DDJ-WeGO MIDI 1", "Pioneer DDJ-WeGO"},
        {"MIDI Mix", "MIDI Mix MIDI 1", "MIDI Mix"},
        {"Controller MIDI", "p", "Controller MIDI"},
        {"Mixtrack Pro 3", "Mixtrack Pro 3 Port 1", "Mixtrack Pro 3"},
        {"X-Touch: 20", "p", "X-Touch: 20"},
    };
    for (const Case& c : table) EXPECT_EQ(platform::alsaPortName(c.client, c.port), c.expected) << c.client;
}

TEST(MidiAlsa, LiveSequencer) {
    // Both read and write access are needed, so a machine that has the device but denies it to
    // this user is skipped too.
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
    auto alsa = platform::alsaMidiOpen();
    ASSERT_NE(alsa, nullptr);
    for (bool inputs : {true, false})
        for (const platform::MidiPortInfo& p : platform::alsaListPorts(*alsa, inputs)) {
            EXPECT_NE(p.name, "Midi Through");
            // The client number sits above the low eight bits of an address. The program's own
            // client and client 0, the sequencer's System client, must not be offered as devices.
            EXPECT_NE(p.address >> 8, alsa->client);
            EXPECT_NE(p.address >> 8, 0);
        }
    MidiManager m;
    ASSERT_EQ(m.backend.kind, platform::MidiBackendKind::Alsa);
    m.openDevices();
    // This holds whatever is plugged in, because an input that fails to open still keeps a slot
    // beside its name.
    EXPECT_EQ(m.inputs.size(), m.portNames.size());
    m.sendToOutputs(0x90, 0, 0);
    m.closeDevices();
    EXPECT_TRUE(m.inPorts.empty());
}

} // namespace
} // namespace zol
