// The mapping self test's pieces on the headless App: the simulated input of one mapping, what
// the result counts, the report's filter and order, the run without a host, and the App left
// alone by a mapping that toggles recording.
#include "controllers/mapping_self_test.h"

#include "platform/file_io.h"
#include "tests/controllers/script_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace zol {
namespace {

using scripttest::binding;
using scripttest::control;
using scripttest::mappingXml;
using scripttest::output;

class MappingSelfTest : public scripttest::ScriptTest {};

// Each handler folds the values it gets into a stored control, so the test reads back exactly
// which messages arrived, in order.
const char* kRecorder =
    "var T = {};\n"
    "T.init = function () { for (var i = 0; i < 3; i++) engine.setValue('[Channel1]', 'foo', i); };\n"
    "T.shutdown = function () {};\n"
    "function fold(name, v) { engine.setValue('[ZolT]', name, engine.getValue('[ZolT]', name) * 256 + v + 1); }\n"
    "T.note = function (ch, ctl, val, st) { fold('note', val); midi.sendShortMsg(st, ctl, val); };\n"
    "T.cc = function (ch, ctl, val, st) { fold('cc', val); midi.sendShortMsg(st, ctl, val); };\n"
    "T.bend = function (ch, lsb, msb, st) { fold('bend', msb); midi.sendShortMsg(st, lsb, msb); };\n"
    "T.sysex = function () { fold('sysex', 1); };\n";

double folded(std::initializer_list<int> values) {
    double v = 0.0;
    for (int x : values) v = v * 256 + x + 1;
    return v;
}

TEST_F(MappingSelfTest, EveryInputKindGetsItsMessagesAndTheResultCountsThem) {
    put("t.js", kRecorder);
    const std::string controls = binding("[Channel1]", "T.note", 0x90, 0x10) + binding("[Channel1]", "T.cc", 0xB0, 0x20) +
                                 binding("[Channel1]", "T.bend", 0xE0, 0x00) +
                                 binding("[Channel1]", "T.sysex", 0xF0, 0x00) +
                                 control("[Channel1]", "pfl", 0x91, 0x01);
    const std::string outputs = output("[Channel1]", "pfl", 0x91, 0x01) + output("[Channel1]", "play_indicator", 0x91, 0x02);
    put("m.midi.xml", mappingXml({{"t.js", "T"}}, controls, outputs));

    const MappingTestResult r = simulateMappingInputs(*host, "m.midi.xml", true);
    EXPECT_EQ(r.fileName, "m.midi.xml");
    EXPECT_EQ(r.mappingName, "Mando de prueba");
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(r.loadOk);
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_EQ(r.controlCount, 5);
    EXPECT_DOUBLE_EQ(get("[ZolT]", "note"), folded({127, 0}));
    EXPECT_DOUBLE_EQ(get("[ZolT]", "cc"), folded({0, 64, 65, 63, 127, 64}));
    EXPECT_DOUBLE_EQ(get("[ZolT]", "bend"), folded({64, 127, 0}));
    EXPECT_DOUBLE_EQ(get("[ZolT]", "sysex"), 0.0);  // a SysEx entry is not played
    // Echoes of 2 + 6 + 3 messages, plus whatever the outputs sent at start.
    EXPECT_GE(r.shortSent, 11);
    EXPECT_EQ(r.sysexSent, 0);
    // The plain control and the two outputs; script bindings and SysEx entries do not count.
    EXPECT_EQ(r.controlsUsed, 2);
    // In key order, with the number of writes.
    ASSERT_FALSE(r.unknownControls.empty());
    EXPECT_EQ(r.unknownControls[0], "[Channel1],foo \xC3\x97" "3");
    EXPECT_TRUE(std::is_sorted(r.unknownControls.begin(), r.unknownControls.end()));

    // Without simulation nothing is played.
    const MappingTestResult quiet = simulateMappingInputs(*host, "m.midi.xml", false);
    EXPECT_TRUE(quiet.loadOk);
    EXPECT_DOUBLE_EQ(get("[ZolT]", "cc"), folded({0, 64, 65, 63, 127, 64}));
}

TEST_F(MappingSelfTest, MappingsThatFailAreReadAsSuch) {
    // Not there, damaged, and one whose script throws in init.
    put("roto.midi.xml", "<MixxxControllerPreset><controller");
    put("t.js", "var T = {}; T.init = function () { throw new Error('no'); };\n");
    put("err.midi.xml", mappingXml({{"t.js", "T"}}));
    for (const char* name : {"falta.midi.xml", "roto.midi.xml"}) {
        const MappingTestResult r = simulateMappingInputs(*host, name, true);
        EXPECT_FALSE(r.loaded) << name;
        EXPECT_TRUE(r.mappingName.empty()) << name;
    }
    const MappingTestResult r = simulateMappingInputs(*host, "err.midi.xml", true);
    EXPECT_TRUE(r.loaded);
    EXPECT_GT(r.errorCount, 0);
    EXPECT_TRUE(std::any_of(r.logLines.begin(), r.logLines.end(),
                            [](const std::string& l) { return l.rfind("Error", 0) == 0; }));
    // The host's lists never held the test's controllers.
    EXPECT_TRUE(host->controllers.empty());
    EXPECT_FALSE(host->testController);
}

TEST(MappingSelfTestReport, HardwareTheProgramLacksIsNotCountedMissing) {
    const std::pair<const char*, bool> cases[] = {
        {"[Channel3],play \xC3\x97" "2", true},
        {"[Channel4],volume", true},
        {"[Sampler1],pregain \xC3\x97" "1", true},
        {"[PreviewDeck1],play \xC3\x97" "1", true},
        {"[Microphone],talkover \xC3\x97" "1", true},
        {"[Auxiliary1],master \xC3\x97" "1", true},
        {"[EffectRack1_EffectUnit3],enabled \xC3\x97" "1", true},
        {"[EffectRack1_EffectUnit4_Effect1],meta \xC3\x97" "1", true},
        {"[QuickEffectRack1_[Channel3]],super1 \xC3\x97" "1", true},
        {"[Channel1],foo \xC3\x97" "3", false},
        {"[EffectRack1_EffectUnit1],mix \xC3\x97" "1", false},
        {"[Master],x,y \xC3\x97" "1", false},
        {"[channel3],play \xC3\x97" "1", false},  // byte-exact
        {"sinGrupo", false},
    };
    for (const auto& [entry, absent] : cases) EXPECT_EQ(isAbsentHardwareEntry(entry), absent) << entry;
}

TEST(MappingSelfTestReport, ErrorWithAStackTraceBecomesOneLine) {
    EXPECT_EQ(reportLineOf("Error: T.init: TypeError: x |     at <anonymous> (t.js:3:5)\n    at <eval> (T.init:1:9)\r\n"),
              "Error: T.init: TypeError: x |     at <anonymous> (t.js:3:5) | at <eval> (T.init:1:9)");
    EXPECT_EQ(reportLineOf("Error: one line"), "Error: one line");
}

TEST(MappingSelfTestReport, TallyRunsByMappingsThenByDescendingText) {
    std::vector<std::pair<std::string, int32_t>> t = {
        {"[Channel1],a", 5}, {"[Channel1],b", 5}, {"[Master],z", 1}, {"[Channel2],c", 9}};
    std::sort(t.begin(), t.end(), tallyComesFirst);
    EXPECT_EQ(t[0].first, "[Channel2],c");
    EXPECT_EQ(t[1].first, "[Channel1],b");
    EXPECT_EQ(t[2].first, "[Channel1],a");
    EXPECT_EQ(t[3].first, "[Master],z");
}

TEST_F(MappingSelfTest, WithoutAHostTheRunWritesNothing) {
    ASSERT_FALSE(app->controllers);
    const std::wstring report = mandos.wfile("r.txt");
    EXPECT_EQ(runMappingSelfTest(*app, report), 1);
    EXPECT_FALSE(platform::fileExists(report));
    EXPECT_FALSE(platform::fileExists(report + L".progreso"));
}

TEST_F(MappingSelfTest, RecordingIsNotStartedWhileTheMappingTestDrivesTheApp) {
    app->mappingTestRunning = true;
    host->set("[Recording]", "toggle_recording", 1.0);
    EXPECT_FALSE(app->recorder.running());
}

} // namespace
} // namespace zol
