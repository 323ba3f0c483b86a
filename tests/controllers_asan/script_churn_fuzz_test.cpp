// Bounded fuzz-style run of the script controller under AddressSanitizer: a script that connects,
// disconnects, starts and stops timers and input handlers from inside its own callbacks, and a
// real mapping of the collection, both fed pseudo-random messages and frames. A callback freed
// while in use or a stale reference into a vector fails the run.
#include "controllers/controller_host.h"
#include "controllers/script_controller.h"
#include "tests/decks/deck_test_app.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace zol {
namespace {

// Drives a script controller with a repeatable pseudo-random stream of MIDI messages and timer
// frames, then checks that it kept running and that shutdown stops it. The fixture points
// ZOL_MANDOS_DIR at a temporary folder; the first test writes its own script and mapping there
// with put before calling load. The second drops the variable and loads a mapping by its file
// name. Both draw their messages from nextRandom with a fixed seed, so every run sends the same
// sequence.
class ScriptChurn : public decktest::DeckAppTest {
protected:
    fixtures::TempDir mandos;
    void SetUp() override {
        DeckAppTest::SetUp();
        setenv("ZOL_MANDOS_DIR", mandos.path.c_str(), 1);
    }
    void TearDown() override {
        // The variable belongs to the whole process, so a later test would otherwise look in a
        // folder that goes away with the fixture.
        unsetenv("ZOL_MANDOS_DIR");
        DeckAppTest::TearDown();
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream out(mandos.file(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
};

// Unsigned overflow wraps modulo 2^32. The shift drops the low eight bits, whose pattern repeats
// soonest (the lowest one just alternates), because callers pick cases with r % 4.
uint32_t nextRandom(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

TEST_F(ScriptChurn, CallbacksThatRewireThemselves) {
    // C.handlers holds one entry after init, so the handler that runs disconnects itself before
    // registering its successor. A value of 6 makes the next one listen to number 6 & 3 = 2.
    put("c.js", R"JS(
var C = { conns: [], timers: [], handlers: [], n: 0 };
C.cb = function (v, g, k) {
    C.n++;
    if (C.conns.length) C.conns.shift().disconnect();
    C.conns.push(engine.makeConnection('[X]', 'k' + (C.n % 3), C.cb));
    if (C.n % 7 == 0) engine.setValue('[X]', 'z', C.n);
};
C.tick = function () {
    if (C.timers.length > 4) engine.stopTimer(C.timers.shift());
    C.timers.push(engine.beginTimer(C.n % 3, C.tick, C.n % 2 == 0));
    engine.setValue('[X]', 'k0', Math.random());
};
C.handler = function (ch, no, v) {
    if (C.handlers.length) C.handlers.shift().disconnect();
    C.handlers.push(midi.makeInputHandler(0xB0, v & 3, C.handler));
    engine.scratchTick(1, v - 64);
};
C.button = function (ch, no, v) {
    if (v > 64) engine.scratchEnable(1, 128, 33, 0, 0, v & 1); else engine.scratchDisable(1, v & 1);
    var c = engine.makeConnection('[X]', 'k2', C.cb);
    if (c) c.trigger();
    engine.trigger('[X]', 'k1');
};
C.init = function () {
    for (var i = 0; i < 3; i++) C.conns.push(engine.makeConnection('[X]', 'k' + i, C.cb));
    C.timers.push(engine.beginTimer(1, C.tick));
    C.handlers.push(midi.makeInputHandler(0xB0, 1, C.handler));
};
)JS");
    // Note 0x90/1 calls C.button, while 0xB0/2 sets k0 without a binding; cases 1 and 2 of the
    // loop below send exactly these.
    put("c.midi.xml", "<MixxxControllerPreset><controller id='c'><scriptfiles>"
                      "<file filename='c.js' functionprefix='C'/></scriptfiles><controls>"
                      "<control><group>[X]</group><key>C.button</key><status>0x90</status><midino>1</midino>"
                      "<options><script-binding/></options></control>"
                      "<control><group>[X]</group><key>k0</key><status>0xB0</status><midino>2</midino></control>"
                      "</controls><outputs><output><group>[X]</group><key>k0</key><status>0x90</status>"
                      "<midino>5</midino></output></outputs></controller></MixxxControllerPreset>");
    // The controller keeps working through this host, so the host is declared first and destroyed
    // last.
    ControllerHost host(app.get());
    ScriptController c(&host);
    ASSERT_TRUE(c.load("c.midi.xml", "Prueba", -1));
    uint32_t seed = 12345;
    double now = scriptNow();
    for (int i = 0; i < 3000; ++i) {
        const uint32_t r = nextRandom(seed);
        switch (r % 4) {
        // Bits 4-5 give a number from 0 to 3, the range C.handler can register, and bits 8-14 a
        // 7-bit value; neither overlaps the two bits that chose the case.
        case 0: c.handleShortMessage(0xB0, uint8_t(r >> 4 & 3), uint8_t(r >> 8 & 127)); break;
        case 1: c.handleShortMessage(0x90, 1, uint8_t(r >> 8 & 127)); break;
        case 2: c.handleShortMessage(0xB0, 2, uint8_t(r >> 8 & 127)); break;
        default:
            now += 0.016;
            c.runTimers(now, 0.016);
        }
    }
    EXPECT_TRUE(c.running());
    EXPECT_EQ(c.errorCount, 0) << (c.logLines.empty() ? "" : c.logLines.back());
    // The script's arrays still hold connections, timers and a handler here, so teardown is
    // exercised with them in place.
    c.shutdown();
    EXPECT_FALSE(c.running());
}

TEST_F(ScriptChurn, RealMappingUnderRandomInput) {
    unsetenv("ZOL_MANDOS_DIR");
    ControllerHost host(app.get());
    ScriptController c(&host);
    ASSERT_TRUE(c.load("Pioneer DDJ-SX.midi.xml", "Prueba", -1));
    // An empty list would make the modulo in the loop divide by zero.
    ASSERT_FALSE(c.preset.controls.empty());
    uint32_t seed = 777;
    double now = scriptNow();
    for (int i = 0; i < 4000; ++i) {
        const uint32_t r = nextRandom(seed);
        const PresetControl& pc = c.preset.controls[r % c.preset.controls.size()];
        c.handleShortMessage(pc.status, pc.midino, uint8_t(r >> 12 & 127));
        // One frame per eight messages: 500 frames, or 8 simulated seconds, over the run.
        if (i % 8 == 0) {
            now += 0.016;
            c.runTimers(now, 0.016);
        }
        ASSERT_TRUE(c.running()) << c.logLines.back();
    }
    c.shutdown();
    EXPECT_FALSE(c.running());
}

} // namespace
} // namespace zol
