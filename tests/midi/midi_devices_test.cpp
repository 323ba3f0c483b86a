// Ports, pairing, the input queue, SysEx gathering and the output paths, on the scripted back-end.
#include "midi/midi_manager.h"
#include "platform/midi_backend.h"
#include "tests/midi/midi_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace zol {
namespace {

using test::FakeMidiRig;

// Picks out the messages for one output handle, in sending order, from a record that mixes all
// outputs.
std::vector<std::vector<uint8_t>> sentTo(const platform::FakeMidi& f, int32_t output) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& s : f.sent)
        if (s.output == output) out.push_back(s.bytes);
    return out;
}

// Takes the queue's mutex, since events may arrive on other threads. Don't call it while a test
// already holds that mutex: std::mutex is not recursive and the thread would lock itself out.
size_t queued(MidiManager& m) {
    std::lock_guard<std::mutex> lock(m.queueMutex);
    return m.queue.size();
}

// Pairing tries an equal name against all inputs before it accepts one name inside the other.
// Among inputs that only contain or are contained, the first wins.
TEST(MidiDevices, OutputsPairWithInputsByNameAndTechnology) {
    FakeMidiRig rig;
    rig.addInput("Pioneer DDJ-WeGO Extra");  // 0: contains "DDJ-WeGO" but comes first
    rig.addInput("DDJ-WeGO");                // 1: the same name as output 0
    rig.addOutput("ddj-wego");               // equal name (case folded) beats the earlier container -> 1
    rig.addOutput("WeGO Extra");             // contained in input 0 only -> 0
    rig.addOutput("Pioneer DDJ-WeGO Extra Plus");  // contains both inputs' names: the first -> 0
    rig.addOutput("Nada que ver");           // matches no input: stays closed
    rig.addOutput("DDJ-WeGO", platform::kMidiTechSoftSynth);  // never opened
    rig.addOutput("DDJ-WeGO", platform::kMidiTechSynth);
    rig.addOutput("DDJ-WeGO", platform::kMidiTechMapper);
    MidiManager& m = rig.open();

    // outputPort gives, for each opened output, the index of the input it serves. Only three of
    // the seven outputs are opened, and two of them share input 0, so one port can have several
    // outputs.
    EXPECT_EQ(m.outputPort, (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(m.outputNames, (std::vector<std::string>{"ddj-wego", "WeGO Extra", "Pioneer DDJ-WeGO Extra Plus"}));
    EXPECT_EQ(rig.fake->openOutputs, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(m.hasOutput(0));
    EXPECT_TRUE(m.hasOutput(1));
    EXPECT_FALSE(m.hasOutput(2));
    EXPECT_TRUE(m.openErrors.empty());
}

// devicesChanged compares the ports present now with those seen by the last openDevices, so it
// goes on reporting a difference until the devices are opened again. It only reports; the caller
// has to reopen.
TEST(MidiDevices, NoInputsMeansNoOutputs) {
    FakeMidiRig rig;
    rig.addOutput("DDJ-WeGO");
    MidiManager& m = rig.open();
    EXPECT_TRUE(m.portNames.empty());
    EXPECT_TRUE(m.outputs.empty());
    EXPECT_FALSE(m.hasOpenInput());
    EXPECT_FALSE(m.devicesChanged());
    rig.addInput("DDJ-WeGO");
    EXPECT_TRUE(m.devicesChanged());
    m.openDevices();
    EXPECT_FALSE(m.devicesChanged());
    EXPECT_TRUE(m.hasOpenInput());
    // The number of inputs is unchanged here, so the comparison has to look at names as well as
    // the count.
    rig.fake->inputs[0].name = "Otro mando";
    EXPECT_TRUE(m.devicesChanged());
    rig.fake->inputs.clear();  // the device vanished
    EXPECT_TRUE(m.devicesChanged());
    m.openDevices();
    EXPECT_TRUE(m.portNames.empty());
    EXPECT_TRUE(m.outputs.empty());
    EXPECT_FALSE(m.hasOpenInput());
}

TEST(MidiDevices, AnInputThatFailedToOpenIsNotAnOpenInput) {
    FakeMidiRig rig;
    rig.addInput("Mando ocupado", true);
    MidiManager& m = rig.open();
    // A failed input is kept as -1 and not removed, so a non-empty inputs list does not prove that
    // anything is open.
    ASSERT_EQ(m.inputs, (std::vector<int32_t>{-1}));
    EXPECT_FALSE(m.hasOpenInput());
    rig.addInput("Mando libre");
    m.openDevices();
    EXPECT_TRUE(m.hasOpenInput());
    m.closeDevices();
    EXPECT_FALSE(m.hasOpenInput());
}

// Port indexes must match portNames even when a device in the middle is busy. Closing the gap
// would make events from "Mando C" look as if they came from port 1.
TEST(MidiDevices, BusyInputKeepsItsIndexWithOneMessageWhileOthersOpen) {
    FakeMidiRig rig;
    rig.addInput("Mando A");
    rig.addInput("Mando B", true);
    rig.addInput("Mando C");
    MidiManager& m = rig.open();
    ASSERT_EQ(m.portNames, (std::vector<std::string>{"Mando A", "Mando B", "Mando C"}));
    ASSERT_EQ(m.inputs.size(), 3u);
    EXPECT_GE(m.inputs[0], 0);
    EXPECT_EQ(m.inputs[1], -1);
    EXPECT_GE(m.inputs[2], 0);
    EXPECT_EQ(m.inPorts.size(), 3u);
    EXPECT_EQ(m.openErrors,
              (std::vector<std::string>{"No se pudo abrir \"Mando B\" (\xC2\xBFlo est\xC3\xA1 usando otro programa?)."}));

    // receive reports whether the input was open to take the message. The one from the busy port 1
    // is refused, so the queue holds a single event, and its port is 2, the index in portNames.
    EXPECT_TRUE(rig.fake->receive(2, {0x90, 0x10, 0x7F}));
    EXPECT_FALSE(rig.fake->receive(1, {0x90, 0x10, 0x7F}));
    // The guard lasts to the end of the test, so nothing below may call a function that locks
    // queueMutex.
    std::lock_guard<std::mutex> lock(m.queueMutex);
    ASSERT_EQ(m.queue.size(), 1u);
    EXPECT_EQ(m.queue[0].port, 2);
    EXPECT_EQ(m.queue[0].status, 0x90);
    EXPECT_EQ(m.queue[0].data1, 0x10);
    EXPECT_EQ(m.queue[0].data2, 0x7F);
}

// Queued events and script flags refer to ports by index, and a reopening can give an index to
// another device, so both are cleared. Bindings do not belong to one opening and stay.
TEST(MidiDevices, ReopeningClearsTheQueueAndTheScriptFlagsButKeepsBindings) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    MidiManager& m = rig.open();
    m.bindings.push_back(MidiBinding{});
    m.setScriptedPort(0, true);
    rig.fake->receive(0, {0x90, 1, 1});
    m.openDevices();
    EXPECT_EQ(queued(m), 0u);
    EXPECT_TRUE(m.scriptedPorts.empty());
    EXPECT_EQ(m.bindings.size(), 1u);
    m.closeDevices();
    EXPECT_TRUE(m.inPorts.empty());
    EXPECT_EQ(rig.fake->openInputCount(), 0);
    // After closing, the device can still try to send, but the message is refused and does not
    // reach the queue.
    EXPECT_FALSE(rig.fake->receive(0, {0x90, 1, 1}));
}

// When the queue is full the newest events are dropped, not the oldest.
TEST(MidiDevices, QueueKeepsTheFirst4096Events) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    MidiManager& m = rig.open();
    // Each event carries its own number in two seven-bit digits, so the last one kept can be
    // identified. Number 4095 is sent as 31 and 127, and 31 * 128 + 127 gives 4095 again.
    for (int i = 0; i < 5000; ++i)
        rig.fake->receive(0, {0xB0, static_cast<uint8_t>(i / 128 % 128), static_cast<uint8_t>(i % 128)});
    std::lock_guard<std::mutex> lock(m.queueMutex);
    ASSERT_EQ(m.queue.size(), 4096u);
    const MidiEvent& last = m.queue.back();
    EXPECT_EQ(last.data1 * 128 + last.data2, 4095);
}

TEST(MidiDevices, DataBytesAreSevenBitsAndStatusIsKept) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    MidiManager& m = rig.open();
    // Masking with 0x7F turns 0xFF into 0x7F and 0x80 into 0. The status byte needs its top bit
    // and its channel, so 0x93 must come through whole.
    rig.fake->receive(0, {0x93, 0xFF, 0x80});
    std::lock_guard<std::mutex> lock(m.queueMutex);
    ASSERT_EQ(m.queue.size(), 1u);
    EXPECT_EQ(m.queue[0].status, 0x93);
    EXPECT_EQ(m.queue[0].data1, 0x7F);
    EXPECT_EQ(m.queue[0].data2, 0x00);
}

// Chunks collect in the buffer of the port they came from, and one event is queued only when F7
// arrives. That is why the queue is still empty after the first two chunks.
TEST(MidiDevices, SysexOverThreeChunksArrivesAsOneEvent) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    rig.addInput("Otro");
    MidiManager& m = rig.open();
    rig.fake->receive(1, {0xF0, 0x00, 0x20}, true);
    rig.fake->receive(1, {0x29, 0x02}, true);
    EXPECT_EQ(queued(m), 0u);
    rig.fake->receive(1, {0x10, 0xF7}, true);
    std::lock_guard<std::mutex> lock(m.queueMutex);
    ASSERT_EQ(m.queue.size(), 1u);
    EXPECT_EQ(m.queue[0].port, 1);
    // A SysEx event is told apart by status 0xF0. The whole message, with its F0 and F7, is in the
    // sysex bytes and the data fields stay zero.
    EXPECT_EQ(m.queue[0].status, 0xF0);
    EXPECT_EQ(m.queue[0].data1, 0);
    EXPECT_EQ(m.queue[0].sysex, (std::vector<uint8_t>{0xF0, 0x00, 0x20, 0x29, 0x02, 0x10, 0xF7}));
    // The buffer must be empty once the event is queued, or the next message would start with old
    // bytes.
    EXPECT_TRUE(m.inPorts[1]->sysex.empty());
}

TEST(MidiDevices, SecondF0RestartsAndStrayBytesAreDropped) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    MidiManager& m = rig.open();
    rig.fake->receive(0, {0x01, 0x02, 0xF7}, true);  // no F0 before: nothing
    // The second F0 discards F0 11 22 and starts again with F0 33. The F7 in the next chunk closes
    // that one, which gives F0 33 F7.
    rig.fake->receive(0, {0xF0, 0x11, 0x22, 0xF0, 0x33}, true);
    rig.fake->receive(0, {0xF7}, true);
    std::lock_guard<std::mutex> lock(m.queueMutex);
    ASSERT_EQ(m.queue.size(), 1u);
    EXPECT_EQ(m.queue[0].sysex, (std::vector<uint8_t>{0xF0, 0x33, 0xF7}));
}

TEST(MidiDevices, OverlongSysexIsCutAndStillDelivered) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    MidiManager& m = rig.open();
    // The message is longer than the 65536 bytes that are kept. Bytes past the limit are not
    // stored, but they still have to be scanned, because the F7 that ends the message and releases
    // the event comes at position 69999.
    std::vector<uint8_t> big(70000, 0x42);
    big.front() = 0xF0;
    big.back() = 0xF7;
    // The bytes go in as 18 chunks, 17 full ones and a last one of 368, so the limit is reached
    // across chunks and not within a single call.
    for (size_t at = 0; at < big.size(); at += 4096)
        rig.fake->receive(0, std::vector<uint8_t>(big.begin() + static_cast<long>(at),
                                                  big.begin() + static_cast<long>(std::min(big.size(), at + 4096))),
                          true);
    std::lock_guard<std::mutex> lock(m.queueMutex);
    ASSERT_EQ(m.queue.size(), 1u);
    ASSERT_EQ(m.queue[0].sysex.size(), 65536u);
    EXPECT_EQ(m.queue[0].sysex.front(), 0xF0);
    EXPECT_EQ(m.queue[0].sysex.back(), 0x42);  // the closing F7 is beyond the cut
}

// The queue limit covers SysEx as well as short messages. The gathering buffer is emptied even
// though the event is lost, so the next message on that port starts clean.
TEST(MidiDevices, FullQueueDropsACompletedSysex) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    MidiManager& m = rig.open();
    for (size_t i = 0; i < kMidiQueueLimit; ++i) rig.fake->receive(0, {0x90, 1, 1});
    rig.fake->receive(0, {0xF0, 0x01, 0xF7}, true);
    EXPECT_EQ(queued(m), kMidiQueueLimit);
    EXPECT_TRUE(m.inPorts[0]->sysex.empty());
}

TEST(MidiDevices, ScriptedPortFlagsGrow) {
    FakeMidiRig rig;
    rig.addInput("A");
    rig.addInput("B");
    MidiManager& m = rig.open();
    // Only ports 0 and 1 exist, yet flag 7 is accepted: the list grows to eight entries and the
    // new ones before it are false. A negative port is ignored, since it can't be an index.
    m.setScriptedPort(7, true);
    ASSERT_EQ(m.scriptedPorts.size(), 8u);
    for (size_t i = 0; i < 7; ++i) EXPECT_FALSE(m.scriptedPorts[i]);
    EXPECT_TRUE(m.scriptedPorts[7]);
    m.setScriptedPort(-1, true);
    EXPECT_EQ(m.scriptedPorts.size(), 8u);
    m.setScriptedPort(7, false);
    EXPECT_FALSE(m.isScriptedPort(7));
}

TEST(MidiDevices, ScriptPortGetsNothingFromSendToOutputsButSendShortToReachesIt) {
    FakeMidiRig rig;
    rig.addInput("Nativo");
    rig.addInput("Script");
    rig.addOutput("Nativo");
    rig.addOutput("Script");
    MidiManager& m = rig.open();
    // The flag belongs to the input port and reaches the output through their pairing. Output 1 is
    // skipped because it is paired with port 1, not because of its own name.
    m.setScriptedPort(1, true);
    m.sendToOutputs(0x90, 0x0B, 0x7F);
    EXPECT_EQ(sentTo(*rig.fake, 0), (std::vector<std::vector<uint8_t>>{{0x90, 0x0B, 0x7F}}));
    EXPECT_TRUE(sentTo(*rig.fake, 1).empty());
    m.sendShortTo(1, 0xB0, 0xFF, 0x80);  // data bytes are masked to seven bits
    EXPECT_EQ(sentTo(*rig.fake, 1), (std::vector<std::vector<uint8_t>>{{0xB0, 0x7F, 0x00}}));
}

// Two outputs with the same name pair with the one input, so a single call must produce two sends.
TEST(MidiDevices, SysexGoesToEveryOutputOfThePortAsACopy) {
    FakeMidiRig rig;
    rig.addInput("Mando");
    rig.addOutput("Mando");
    rig.addOutput("Mando");
    MidiManager& m = rig.open();
    m.setScriptedPort(0, true);  // the script's own path ignores the flags
    {
        std::vector<uint8_t> bytes{0xF0, 0x7E, 0x01, 0xF7};
        m.sendSysexTo(0, bytes);
        bytes.assign(4, 0);  // the caller's buffer may change at once
    }
    // An empty message sends nothing, which is why the record below still holds exactly two
    // entries.
    m.sendSysexTo(0, {});
    ASSERT_EQ(rig.fake->sent.size(), 2u);
    EXPECT_EQ(rig.fake->sent[0].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x01, 0xF7}));
    EXPECT_EQ(rig.fake->sent[1].output, 1);
    EXPECT_EQ(rig.fake->sent[1].bytes, rig.fake->sent[0].bytes);
}

TEST(MidiDevices, PortNameSearchIgnoresCase) {
    FakeMidiRig rig;
    rig.addInput("PIONEER ddj-WeGo");
    MidiManager& m = rig.open();
    // Both the port name and the search text are case-folded, so either side may be in any case.
    EXPECT_TRUE(m.hasPortContaining("wego"));
    EXPECT_TRUE(m.hasPortContaining("WEGO"));
    EXPECT_FALSE(m.hasPortContaining("flx4"));
}

// A lone E9 byte is not valid UTF-8, while in Latin-1 it is é. The stored name must therefore hold
// C3 A9, for inputs and outputs alike.
TEST(MidiDevices, IllFormedPortNamesAreReadAsLatin1) {
    FakeMidiRig rig;
    rig.addInput("Caf\xE9 Mando");
    rig.addOutput("Caf\xE9 Mando");
    MidiManager& m = rig.open();
    ASSERT_EQ(m.portNames.size(), 1u);
    EXPECT_EQ(m.portNames[0], "Caf\xC3\xA9 Mando");
    EXPECT_EQ(m.outputNames, (std::vector<std::string>{"Caf\xC3\xA9 Mando"}));
    // The fresh port list has to go through the same conversion before it is compared. With raw
    // bytes on one side, the names would differ at each check and the devices would seem changed
    // for ever.
    EXPECT_FALSE(m.devicesChanged());
}

// Threads 0 and 2 push short events directly, while 1 and 3 send whole SysEx messages through port
// 1 and share its gathering buffer. If their bytes mixed there, messages would merge and the total
// would fall short of 4 * 500 = 2000.
TEST(MidiDevices, EventsFromManyThreadsAllArrive) {
    FakeMidiRig rig;
    rig.addInput("A");
    rig.addInput("B");
    MidiManager& m = rig.open();
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (t % 2) rig.fake->receive(t % 2, {0xF0, static_cast<uint8_t>(i % 128), 0xF7}, true);
                else m.pushEvent(test::shortEvent(0, 0x90, 1, 1));
            }
        });
    size_t taken = 0;
    // The deadline turns a lost event into a failed count instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken < 2000 && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(m.queueMutex);
            taken += m.queue.size();
            m.queue.clear();
        }
        // Yielding after the inner block has released the lock gives the senders a chance to take
        // it.
        std::this_thread::yield();
    }
    // Join before the last count, since events may still arrive after the loop gives up. The
    // threads also hold references to m and rig, which must outlive them.
    for (auto& s : senders) s.join();
    taken += queued(m);
    EXPECT_EQ(taken, 2000u);
}

TEST(MidiDevices, DefaultBackEndWithoutSequencerIsSilentAndEmpty) {
    test::EnvGuard fakeEnv("ZOL_MIDI_FAKE");
    // The variable selects the scripted back-end when a manager is constructed, so it has to be
    // cleared before m exists.
    fakeEnv.unset();
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a sequencer (see the live test)";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    {
        // The manager lives in its own block so that its destructor runs before the captured text
        // is read. Anything printed while shutting down would then fail the test too.
        MidiManager m;
        EXPECT_EQ(m.backend.kind, platform::MidiBackendKind::Null);
        m.openDevices();
        EXPECT_TRUE(m.portNames.empty());
        EXPECT_TRUE(m.openErrors.empty());
        EXPECT_FALSE(m.devicesChanged());
        m.sendToOutputs(0x90, 1, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MidiDevices, FakeScriptFileDrivesPortsTimedMessagesAndTheSentRecord) {
    FakeMidiRig rig;
    const std::string script = rig.path("fake.json");
    const std::string sent = rig.path("sent.txt");
    // JSON has no hex numbers, so 144, 11, 127 stands for 90 0B 7F, and 240 and 247 are the F0 and
    // F7 of a SysEx message. The sent path is spliced in between two raw literals.
    test::writeFile(script, R"({"inputs": [{"name": "DDJ-WeGO"}, {"name": "Ocupado", "fail": true}],
        "outputs": [{"name": "DDJ-WeGO", "technology": 1}, {"name": "Sinte", "technology": 7}],
        "messages": [{"at": 0.0, "port": 0, "bytes": [144, 11, 127]},
                     {"at": 0.05, "port": 0, "bytes": [240, 1, 2, 247]}],
        "sent": ")" + sent + R"("})");
    test::EnvGuard fakeEnv("ZOL_MIDI_FAKE");
    // This must come before the manager is constructed, as the kind checked just below is already
    // decided by then.
    fakeEnv.set(script);
    MidiManager m;
    ASSERT_EQ(m.backend.kind, platform::MidiBackendKind::Fake);
    m.openDevices();
    EXPECT_EQ(m.portNames, (std::vector<std::string>{"DDJ-WeGO", "Ocupado"}));
    EXPECT_EQ(m.openErrors.size(), 1u);
    EXPECT_EQ(m.outputNames, (std::vector<std::string>{"DDJ-WeGO"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Timed messages arrive from the script's own thread, so the test polls. queued releases the
    // mutex between looks, which lets that thread deliver.
    while (queued(m) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::mutex> lock(m.queueMutex);
        ASSERT_EQ(m.queue.size(), 2u);
        EXPECT_EQ(m.queue[0].status, 0x90);
        EXPECT_EQ(m.queue[1].sysex, (std::vector<uint8_t>{0xF0, 1, 2, 0xF7}));
    }
    m.sendToOutputs(0x90, 0x0B, 0x7F);
    m.sendSysexTo(0, {0xF0, 0x7F, 0xF7});
    // The record has one line per send: the output's number, then the bytes as two-digit
    // upper-case hex. It is readable while the manager is still open.
    EXPECT_EQ(test::readFile(sent), "0 90 0B 7F\n0 F0 7F F7\n");
}

// A script that cannot be read still selects the scripted back-end, with no ports. Falling back to
// real devices would let a mistyped path reach the hardware.
TEST(MidiDevices, UnreadableFakeScriptGivesNoPorts) {
    FakeMidiRig rig;
    test::EnvGuard fakeEnv("ZOL_MIDI_FAKE");
    fakeEnv.set(rig.path("missing.json"));
    MidiManager m;
    m.openDevices();
    EXPECT_EQ(m.backend.kind, platform::MidiBackendKind::Fake);
    EXPECT_TRUE(m.portNames.empty());
}

} // namespace
} // namespace zol

namespace zol {
namespace {

// The second message is set so late that it never comes due here. Closing must therefore stop the
// script's thread without waiting for it.
TEST(MidiDevices, FakeScriptMessagesAreDeliveredOnceAcrossReopenings) {
    FakeMidiRig rig;
    const std::string script = rig.path("fake.json");
    test::writeFile(script, R"({"inputs": [{"name": "Mando"}],
        "messages": [{"at": 0.0, "port": 0, "bytes": [144, 1, 1]}, {"at": 3600, "port": 0, "bytes": [144, 2, 2]}]})");
    test::EnvGuard fakeEnv("ZOL_MIDI_FAKE");
    fakeEnv.set(script);
    MidiManager m;
    m.openDevices();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (queued(m) < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(queued(m), 1u);
    m.openDevices();  // stops the script's thread and starts it again
    m.closeDevices();
    // timedNext is the position of the next message to deliver. It stays at 1 across the
    // reopening; if it went back to 0, the first message would be sent a second time.
    EXPECT_EQ(m.backend.fake->timedNext, 1u);
    // The reopening cleared the first event, and nothing has delivered it again.
    EXPECT_EQ(queued(m), 0u);
}

} // namespace
} // namespace zol
