// The controller host's controllers on the headless App with the scripted MIDI back-end: which
// mapping runs on which port, the announcements, the status rows, delivery of the frame's MIDI,
// the frame step, the ZOL_MANDO_PRUEBA device and the App's steps around the host.
#include "controllers/controller_host.h"
#include "controllers/script_controller.h"
#include "platform/midi_fake.h"
#include "tests/decks/deck_test_app.h"
#include "tests/midi/midi_test_util.h"
#include "ui/windows/status_bar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace zol {
namespace {

// Runs a real ControllerHost over the headless App, with MIDI ports that are plain lists in a
// FakeMidi. A test declares its ports and mapping choices first and then calls open(), which opens
// the devices and after them the host's controllers. From there receive() queues a message,
// frame() moves the clock, delivers the queue and ticks the host, and sentOn() shows what the
// scripts answered on an output. The clock value and the environment variables are shared by the
// whole process, so the fixture sets them again for each test.
double& hostTime() {
    static double t = 500.0;
    return t;
}
// Handed over as the clock of the host, and in one test of a controller, so that time moves only
// when a test changes hostTime().
double hostClock() { return hostTime(); }

// Echoes every note it hears on the same status and number, and answers a SysEx with a control
// change carrying its length.
const char* kEchoScript =
    "var E = {};\n"
    "E.init = function () {};\n"
    "E.shutdown = function () {};\n"
    "E.note = function (channel, control, value, status) { midi.sendShortMsg(status, control, value); };\n"
    "E.incomingData = function (data, length) { midi.sendShortMsg(0xB0, 0x01, length); };\n";

// Binds E.note to status 0x90 and number 0x10 alone, so tests must send exactly that note to get
// an echo. The name is a parameter because the announcements show it, which tells the two mappings
// apart.
std::string echoMapping(const std::string& name) {
    return "<?xml version='1.0' encoding='utf-8'?>\n<MixxxControllerPreset schemaVersion='1'><info><name>" + name +
           "</name></info><controller id='E'><scriptfiles><file filename='echo.js' functionprefix='E'/>"
           "</scriptfiles><controls><control><group>[Channel1]</group><key>E.note</key><status>0x90</status>"
           "<midino>0x10</midino><options><script-binding/></options></control></controls><outputs/>"
           "</controller></MixxxControllerPreset>\n";
}

// Gives each test its own mapping folder and its own fake back-end. The host does not exist until
// open() is called, so that ports, choices and environment can be prepared first.
class ControllerList : public decktest::DeckAppTest {
protected:
    fixtures::TempDir mandos;
    // Shared with the back-end given to the App, so the test can still add ports and read the sent
    // messages after the devices are open.
    std::shared_ptr<platform::FakeMidi> fake = std::make_shared<platform::FakeMidi>();
    // Not owned: app->controllers holds the host. It is null before open() and must not be used
    // after app->controllers is reset.
    ControllerHost* host = nullptr;

    void SetUp() override {
        DeckAppTest::SetUp();
        setenv("ZOL_MANDOS_DIR", mandos.path.c_str(), 1);
        // A value inherited from the shell would add a test device and change the controller
        // counts.
        unsetenv("ZOL_MANDO_PRUEBA");
        put("echo.js", kEchoScript);
        put("EcoUno.midi.xml", echoMapping("Eco uno"));
        put("EcoDos.midi.xml", echoMapping("Eco dos"));
        // Cut off in the middle of a tag, for the tests of a mapping that does not read.
        put("Roto.midi.xml", "<MixxxControllerPreset><controller");
        app->midi.backend = platform::makeFakeMidiBackend(fake);
        // A time far ahead, which keeps the periodic port scan from reopening the devices in the
        // middle of a test.
        app->nextMidiScan = 1e9;
        hostTime() = 500.0;
    }
    void TearDown() override {
        // The host works on the App through a plain pointer, so it has to go before the base class
        // takes the App down.
        app->controllers.reset();
        unsetenv("ZOL_MANDOS_DIR");
        unsetenv("ZOL_MANDO_PRUEBA");
        DeckAppTest::TearDown();
    }

    // An existing file of the same name is replaced, and binary mode keeps the bytes exactly as
    // given.
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream out(mandos.file(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A name's position in its list is its port number: after ports({"Uno", "Dos"}, ...) a message
    // for port 1 comes from "Dos". Calls add to the lists and do not replace them.
    void ports(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
        for (const std::string& n : inputs) fake->inputs.push_back({n, platform::kMidiTechPort, false});
        for (const std::string& n : outputs) fake->outputs.push_back({n, platform::kMidiTechPort, false});
    }
    // The App's start-up steps for MIDI: the devices, then the host with its controllers.
    void open() {
        // The controllers are matched to ports that are already open, so the devices must come
        // first.
        app->midi.openDevices();
        app->controllers = std::make_unique<ControllerHost>(app.get());
        host = app->controllers.get();
        // Set before anything ticks, so that real time never enters lastTick or the frame step.
        host->clock = hostClock;
        host->openControllers(true);
    }
    // A message from a device, taken by the frame's translation as pollMidi does.
    void receive(int32_t port, std::vector<uint8_t> bytes) {
        MidiEvent e;
        e.port = port;
        e.status = bytes[0];
        // A SysEx travels whole in its own field, including the opening 0xF0. A short message
        // fills the data bytes, with 0 for a missing one; the vector must hold at least the status
        // byte.
        if (bytes[0] == 0xF0) e.sysex = bytes;
        else {
            e.data1 = bytes.size() > 1 ? bytes[1] : 0;
            e.data2 = bytes.size() > 2 ? bytes[2] : 0;
        }
        app->midi.pushEvent(e);
    }
    void frame(double seconds = 0.016) {
        hostTime() += seconds;
        // The queue is emptied before the tick, so a message received before this frame is
        // answered within it.
        app->midi.takeCommands();
        host->tick();
    }
    // Short messages the fake output `output` received, as 3-byte vectors.
    std::vector<std::vector<uint8_t>> sentOn(int32_t output) const {
        std::vector<std::vector<uint8_t>> out;
        for (const platform::FakeMidiSent& s : fake->sent)
            if (s.output == output) out.push_back(s.bytes);
        return out;
    }
};

TEST_F(ControllerList, SameDeviceTwiceRunsItsMappingOnTheFirstPortOnly) {
    ports({"DDJ-FLX4", "DDJ-FLX4"}, {"DDJ-FLX4"});
    open();
    // Both inputs have the same name, yet only port 0 gets the mapping. A second copy would handle
    // the same device twice.
    ASSERT_EQ(host->controllers.size(), 1u);
    const ScriptController& c = *host->controllers[0];
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.preset.fileName, "Pioneer-DDJ-FLX4.midi.xml");
    EXPECT_TRUE(app->midi.isScriptedPort(0));
    EXPECT_FALSE(app->midi.isScriptedPort(1));
    EXPECT_EQ(app->status.text, "Mando reconocido: Pioneer DDJ-FLX4. Listo para usar (mapeo de Mixxx, con luces).");
    EXPECT_FALSE(app->status.warning);

    const std::vector<ControllerPortStatus> rows = host->portStatus();
    // There is a row for every input port, also for the one where no mapping runs; its mapping
    // fields are then empty.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mappingFile, "Pioneer-DDJ-FLX4.midi.xml");
    EXPECT_EQ(rows[0].mappingName, "Pioneer DDJ-FLX4");
    EXPECT_EQ(rows[0].choice, "auto");
    EXPECT_TRUE(rows[0].running);
    EXPECT_TRUE(rows[0].hasOutput);
    EXPECT_EQ(rows[0].errorCount, 0);
    EXPECT_EQ(rows[1].port, 1);
    EXPECT_TRUE(rows[1].mappingFile.empty());
    EXPECT_FALSE(rows[1].running);
    EXPECT_TRUE(rows[1].log.empty());

    // The status bar names the mapping in place of the port.
    EXPECT_EQ(app->statusBarInput().controllerName, "Pioneer DDJ-FLX4");
    app->midi.shiftHeld = true;
    EXPECT_TRUE(app->statusBarInput().shiftHeld);

    // Closing gives both ports back to the native LED output.
    host->closeAll();
    EXPECT_TRUE(host->controllers.empty());
    EXPECT_FALSE(app->midi.isScriptedPort(0));
    // With no controller left, the status bar falls back to the port name.
    EXPECT_EQ(app->statusBarInput().controllerName, "DDJ-FLX4");
}

TEST_F(ControllerList, DeviceWithoutOutputIsAnnouncedWithoutLights) {
    ports({"DDJ-FLX4"}, {});
    open();
    ASSERT_EQ(host->controllers.size(), 1u);
    // The announcement mentions lights only when the device has an output to send them to.
    EXPECT_EQ(app->status.text, "Mando reconocido: Pioneer DDJ-FLX4. Listo para usar (mapeo de Mixxx).");
    EXPECT_FALSE(host->portStatus()[0].hasOutput);
}

TEST_F(ControllerList, ChoicesThatGiveNoControllerSayNothing) {
    // "ninguno", a file that is not there, a damaged file, and an "auto" that matches nothing.
    ports({"DDJ-FLX4", "Uno", "Dos", "Cafetera 3000"}, {});
    // DDJ-FLX4 would match a mapping by itself, as the end of this test confirms, so its empty row
    // is the effect of "ninguno".
    app->midi.mappings["DDJ-FLX4"] = "ninguno";
    app->midi.mappings["Uno"] = "NoExiste.midi.xml";
    app->midi.mappings["Dos"] = "Roto.midi.xml";
    // Cleared before opening, so an empty text afterwards proves that nothing was announced.
    app->status.text.clear();
    open();
    EXPECT_TRUE(host->controllers.empty());
    EXPECT_EQ(app->status.text, "");
    const std::vector<ControllerPortStatus> rows = host->portStatus();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].choice, "ninguno");
    EXPECT_EQ(rows[1].choice, "NoExiste.midi.xml");
    EXPECT_EQ(rows[3].choice, "auto");
    for (const ControllerPortStatus& r : rows) {
        EXPECT_TRUE(r.mappingFile.empty() && r.mappingName.empty() && r.mappingAuthor.empty() &&
                    r.mappingDescription.empty())
            << r.portName;
        EXPECT_FALSE(app->midi.isScriptedPort(r.port));
    }
    EXPECT_EQ(ControllerHost::autoPresetFor("Cafetera 3000"), "");
    EXPECT_EQ(ControllerHost::autoPresetFor("DDJ-FLX4"), "Pioneer-DDJ-FLX4.midi.xml");
}

TEST_F(ControllerList, MessagesReachOnlyTheControllerOfTheirPort) {
    ports({"Uno", "Dos"}, {"Uno", "Dos"});
    app->midi.mappings["Uno"] = "EcoUno.midi.xml";
    app->midi.mappings["Dos"] = "EcoDos.midi.xml";
    open();
    ASSERT_EQ(host->controllers.size(), 2u);
    // Each controller writes its announcement to the same status line, so the last one opened is
    // the one that remains.
    EXPECT_EQ(app->status.text, "Mando reconocido: Eco dos. Listo para usar (mapeo de Mixxx, con luces).");
    // Drops whatever the scripts sent while starting, so the counts below cover the replies alone.
    fake->sent.clear();

    receive(1, {0x90, 0x10, 0x45});
    frame();
    EXPECT_TRUE(sentOn(0).empty());
    ASSERT_EQ(sentOn(1).size(), 1u);
    EXPECT_EQ(sentOn(1)[0], (std::vector<uint8_t>{0x90, 0x10, 0x45}));

    fake->sent.clear();
    receive(0, {0xF0, 0x00, 0x20, 0x7F, 0xF7});
    frame();
    ASSERT_EQ(sentOn(0).size(), 1u);
    // The length handed to the script counts the framing bytes too: F0 00 20 7F F7 is 5 bytes, so
    // the answer is B0 01 05.
    EXPECT_EQ(sentOn(0)[0], (std::vector<uint8_t>{0xB0, 0x01, 5}));
    EXPECT_TRUE(sentOn(1).empty());
    EXPECT_EQ(host->controllers[0]->errorCount, 0);
}

TEST_F(ControllerList, FrameStepStartsAt16MsAndIsClamped) {
    open();
    host->tick();
    // The first tick has no earlier time to subtract and takes 16 ms instead of a step measured
    // from zero.
    EXPECT_FLOAT_EQ(host->lastStep, 0.016f);
    EXPECT_DOUBLE_EQ(host->lastTick, 500.0);
    hostTime() += 0.02;
    host->tick();
    EXPECT_NEAR(host->lastStep, 0.02f, 1e-6);
    hostTime() += 3.0;  // a stall
    host->tick();
    // The 3 s gap is cut to the upper limit of 0.1 s, so a stall does not reach the controllers as
    // one huge step.
    EXPECT_FLOAT_EQ(host->lastStep, 0.1f);
    hostTime() -= 1.0;  // a clock that went back
    host->tick();
    // The difference is negative here, and the step is held at 0 rather than running backwards.
    EXPECT_FLOAT_EQ(host->lastStep, 0.0f);
}

TEST_F(ControllerList, TestDeviceFromTheEnvironmentRunsItsTimersEveryFrame) {
    ports({"Uno"}, {"Uno"});
    // Keeps the real port without a controller, so the only one in the list is the device named by
    // the environment.
    app->midi.mappings["Uno"] = "ninguno";
    setenv("ZOL_MANDO_PRUEBA", "DDJ-FLX4", 1);
    open();
    ASSERT_EQ(host->controllers.size(), 1u);
    ScriptController& c = *host->controllers[0];
    // Port -1 marks a controller with no real port behind it. It still counts as having an output,
    // which is why the announcement speaks of lights.
    EXPECT_EQ(c.port, -1);
    EXPECT_TRUE(c.ready);
    EXPECT_EQ(app->status.text, "Mando reconocido: Pioneer DDJ-FLX4. Listo para usar (mapeo de Mixxx, con luces).");
    const std::vector<ControllerPortStatus> rows = host->portStatus();
    // One row for the port "Uno", and the test device after it.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].port, -1);
    EXPECT_EQ(rows[1].portName, "DDJ-FLX4");
    EXPECT_EQ(rows[1].choice, "auto");
    EXPECT_TRUE(rows[1].hasOutput);
    EXPECT_EQ(rows[1].mappingFile, "Pioneer-DDJ-FLX4.midi.xml");

    // A 10 ms timer counts the frames in a control without equivalent (on the host's clock).
    c.clock = hostClock;
    ASSERT_TRUE(c.evalSource("engine.beginTimer(10, function () {"
                             " engine.setValue('[ZolPrueba]', 'n', engine.getValue('[ZolPrueba]', 'n') + 1); });",
                             "<prueba>", 0.5));
    // Each frame lasts 50 ms, five times the timer's period, yet the timer fires once per frame:
    // five frames give 5 and not 25.
    for (int i = 0; i < 5; ++i) frame(0.05);
    EXPECT_DOUBLE_EQ(host->get("[ZolPrueba]", "n"), 5.0);
    // What it sends goes to its own record, never to a port.
    EXPECT_TRUE(sentOn(0).empty());
}

TEST_F(ControllerList, TestDeviceNamesThatAreIgnored) {
    // One character over the longest name accepted; it is refused, not cut.
    const std::string tooLong(256, 'D');
    for (const std::string& value : {std::string(""), tooLong, std::string("Cafetera 3000")}) {
        setenv("ZOL_MANDO_PRUEBA", value.c_str(), 1);
        app->status.text.clear();
        open();
        EXPECT_TRUE(host->controllers.empty()) << value.size();
        EXPECT_EQ(app->status.text, "") << value.size();
        // Removes this round's host, so the next open() starts from nothing.
        app->controllers.reset();
    }
    // 255 characters that still name the device are used.
    const std::string longest = "DDJ-FLX4" + std::string(247, ' ');
    setenv("ZOL_MANDO_PRUEBA", longest.c_str(), 1);
    open();
    EXPECT_EQ(host->controllers.size(), 1u);
}

TEST_F(ControllerList, TestControllerIsReplacedAndFedDirectly) {
    open();
    // A null controller is accepted by all three calls: feeding and clearing do nothing, and the
    // list of sent messages is empty.
    host->injectMidi(nullptr, 0x90, 0x10, 0x7F);  // nothing to feed
    EXPECT_TRUE(host->sentMessages(nullptr).empty());
    host->clearSentMessages(nullptr);

    ScriptController* first = host->loadTestController("EcoUno.midi.xml");
    ASSERT_TRUE(first && first->ready);
    EXPECT_EQ(first->portName, "Prueba");
    EXPECT_EQ(first->port, -1);
    // The host keeps a single test controller, so loading another replaces the first, and the
    // pointer to the first must not be used from here on.
    ScriptController* second = host->loadTestController("EcoDos.midi.xml");
    ASSERT_EQ(host->testController.get(), second);
    EXPECT_EQ(second->preset.name, "Eco dos");
    // Bytes are cut to their low 8 bits, as if received.
    host->injectMidi(second, 0x190, 0x110, 0x133);
    ASSERT_EQ(host->sentMessages(second).size(), 1u);
    EXPECT_EQ(host->sentMessages(second)[0], (std::vector<uint8_t>{0x90, 0x10, 0x33}));
    host->clearSentMessages(second);
    EXPECT_TRUE(host->sentMessages(second).empty());
    // The test controller is never a status row, and closeAll leaves it.
    EXPECT_TRUE(host->portStatus().empty());
    host->closeAll();
    EXPECT_TRUE(host->testController && host->testController->ready);
    host->closeTestController();
    EXPECT_FALSE(host->testController);

    // A test controller whose mapping did not read stays inert.
    ScriptController* broken = host->loadTestController("Roto.midi.xml");
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->loaded);
    host->injectMidi(broken, 0x90, 0x10, 0x7F);
    host->tick();
    EXPECT_TRUE(host->sentMessages(broken).empty());
}

TEST_F(ControllerList, PlayerInfoNeedsADeckWithATrack) {
    open();
    std::string title = "x", artist = "y";
    int32_t key = 7;
    EXPECT_FALSE(host->playerInfo(0, title, artist, key));
    EXPECT_FALSE(host->playerInfo(2, title, artist, key));
    EXPECT_FALSE(host->playerInfo(-1, title, artist, key));
    // A refused call leaves the caller's variables as they were.
    EXPECT_EQ(title, "x");
    // The path is what the test fills to make the deck count as loaded; the title and artist alone
    // would describe nothing playable.
    app->decks[1].path = L"/m/t.wav";
    app->decks[1].title = "Tema";
    app->decks[1].artist = "Autora";
    app->decks[1].analysis.key = 4;
    ASSERT_TRUE(host->playerInfo(1, title, artist, key));
    EXPECT_EQ(title, "Tema");
    EXPECT_EQ(artist, "Autora");
    EXPECT_EQ(key, 4);
}

TEST_F(ControllerList, AppReopensControllersWithTheDevicesAndTicksThemEachFrame) {
    ports({"Uno"}, {"Uno"});
    app->midi.mappings["Uno"] = "EcoUno.midi.xml";
    open();
    // open() has just announced the mapping, so the text is cleared to see whether reopening
    // writes it again.
    app->status.text.clear();
    app->reopenMidiDevices(false);
    // The same host object stays and its list is filled anew, so any controller pointer taken
    // before the reopening is stale.
    ASSERT_EQ(host->controllers.size(), 1u);
    EXPECT_TRUE(host->controllers[0]->ready);
    EXPECT_EQ(app->status.text, "");  // not announced
    EXPECT_TRUE(app->midi.isScriptedPort(0));

    fake->sent.clear();
    receive(0, {0x90, 0x10, 0x22});
    // No frame() here: pollMidi must itself deliver the queued message and tick the host, which
    // the echo and lastTick then show.
    app->pollMidi();
    ASSERT_EQ(sentOn(0).size(), 1u);
    EXPECT_EQ(sentOn(0)[0], (std::vector<uint8_t>{0x90, 0x10, 0x22}));
    EXPECT_GT(host->lastTick, 0.0);
}

} // namespace
} // namespace zol
