// The App's MIDI steps: mappings read and devices opened by init, the mappings saved by shutdown.
#include "app/app.h"
#include "midi/midi_actions.h"
#include "tests/fixtures/ui_test_harness.h"
#include "tests/midi/midi_test_util.h"

#include <gtest/gtest.h>
#include "platform/background_writer.h"
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace zol {
namespace {

// Each test gets its own data directory and starts with ZOL_MIDI_FAKE unset, so a test that wants
// fake devices must set the variable before it calls init.
class MidiAppTest : public ::testing::Test {
protected:
    test::EnvGuard dataDirVar{"ZOL_DATA_DIR"};
    test::EnvGuard fakeVar{"ZOL_MIDI_FAKE"};
    std::string dir = test::makeTempDir("zol_midiapp");
    void SetUp() override {
        dataDirVar.set(dir);
        fakeVar.unset();
    }
    // Queued background writes have to finish first, or one could still be writing into the
    // directory while it is removed. The error_code overload keeps a failed removal from throwing
    // out of TearDown.
    void TearDown() override { zol::platform::flushBackgroundWrites();
        std::error_code removeError;
        std::filesystem::remove_all(dir, removeError); }
};

TEST_F(MidiAppTest, InitReadsTheMappingsThenOpensThePortsAndShutdownSaves) {
    test::writeFile(dir + "/fake.json", R"({"inputs": [{"name": "DDJ-WeGO"}], "outputs": [{"name": "DDJ-WeGO"}]})");
    fakeVar.set(dir + "/fake.json");
    // The key under "mapeos" has to equal the port name in fake.json, since mappingFor looks the
    // mapping up by that name.
    test::writeFile(dir + "/midi.json", R"({"bindings": [{"action": "play", "type": 9, "data1": 11}],
        "mapeos": {"DDJ-WeGO": "ninguno"}, "ajustes": {"leds": false}})");
    {
        // The inner scope ends both objects before the file is read back, so the checks below see
        // only what reached the disk.
        App app;
        test::ImGuiHarness h;
        ASSERT_TRUE(app.init(nullptr, true));
        EXPECT_EQ(app.midi.portNames, (std::vector<std::string>{"DDJ-WeGO"}));
        EXPECT_EQ(app.midi.outputNames.size(), 1u);
        ASSERT_EQ(app.midi.bindings.size(), 1u);
        EXPECT_EQ(app.midi.mappingFor("DDJ-WeGO"), "ninguno");
        EXPECT_FALSE(app.midi.leds);
        app.midi.pitchInvert = true;  // changed without a save of its own
        app.shutdown();
    }
    const auto j = nlohmann::json::parse(test::readFile(dir + "/midi.json"));
    EXPECT_TRUE(j["ajustes"]["pitchInvert"].get<bool>());
    EXPECT_EQ(j["bindings"].size(), 1u);
}

TEST_F(MidiAppTest, ReopeningFindsANewPort) {
    test::writeFile(dir + "/fake.json", R"({"inputs": []})");
    fakeVar.set(dir + "/fake.json");
    App app;
    test::ImGuiHarness h;
    app.init(nullptr, true);
    EXPECT_TRUE(app.midi.portNames.empty());
    // The port goes into the live fake back-end and not into fake.json, which imitates a
    // controller plugged in after init.
    app.midi.backend.fake->inputs.push_back({"Mando nuevo", 1, false});
    EXPECT_TRUE(app.midi.devicesChanged());
    app.reopenMidiDevices(true);
    EXPECT_EQ(app.midi.portNames, (std::vector<std::string>{"Mando nuevo"}));
    app.shutdown();
}

TEST_F(MidiAppTest, WithoutASequencerTheProgramStartsWithNoPortsAndNoMessage) {
    // SetUp left the fake unset, so init looks for real devices; where the ALSA sequencer node
    // exists, the Null back-end expected below is not assured.
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a sequencer";
    App app;
    test::ImGuiHarness h;
    // Capture starts before init because the ALSA library prints its own errors to stderr when an
    // open fails.
    testing::internal::CaptureStderr();
    app.init(nullptr, true);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.midi.backend.kind, platform::MidiBackendKind::Null);
    EXPECT_TRUE(app.midi.portNames.empty());
    EXPECT_TRUE(app.midi.openErrors.empty());
    EXPECT_EQ(printed.find("ALSA"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("seq"), std::string::npos) << printed;
    EXPECT_EQ(app.status.text.find("MIDI"), std::string::npos) << app.status.text;
    app.shutdown();
}

} // namespace
} // namespace zol
