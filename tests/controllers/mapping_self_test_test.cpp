// The mapping self test's pieces on the headless App: the simulated input of one mapping, what
// the result counts, the report's filter and order, the run without a host, and the App left
// alone by a mapping that toggles recording.
#include "controllers/mapping_self_test.h"

#include "platform/file_io.h"
#include "platform/utf8.h"
#include "tests/controllers/script_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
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
    "T.sysex = function () { fold('sysex', 1); };\n"
    "T.incomingData = function (data, length) { fold('sysexIn', length); fold('sysexIn', data[0]); };\n";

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
    // Once with empty decks, once with both playing, once held as a long press.
    EXPECT_DOUBLE_EQ(get("[ZolT]", "note"), folded({127, 0, 127, 0, 127, 0}));
    EXPECT_DOUBLE_EQ(get("[ZolT]", "cc"), folded({0, 64, 65, 63, 127, 64, 0, 64, 65, 63, 127, 64}));
    EXPECT_DOUBLE_EQ(get("[ZolT]", "bend"), folded({64, 127, 0, 64, 127, 0}));
    // The SysEx entry is sent once, as a controller's identity reply, to the script's input.
    EXPECT_DOUBLE_EQ(get("[ZolT]", "sysex"), 0.0);
    EXPECT_DOUBLE_EQ(get("[ZolT]", "sysexIn"), folded({16, 0xF0}));
    // Echoes of 2 + 6 + 3 messages in each round, plus whatever the outputs sent at start.
    EXPECT_GE(r.shortSent, 22);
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
    EXPECT_DOUBLE_EQ(get("[ZolT]", "cc"), folded({0, 64, 65, 63, 127, 64, 0, 64, 65, 63, 127, 64}));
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

// The lines of one mapping in a report: its status line (found by its name) and the indented
// lines under it.
std::string blockOf(const std::string& report, const std::string& name) {
    size_t at = report.find(" " + name + " ");
    if (at == std::string::npos) return {};
    at = report.rfind("\r\n", at);
    at = at == std::string::npos ? 0 : at + 2;
    size_t end = report.find("\r\n", at);
    while (end != std::string::npos && report.compare(end + 2, 8, "        ") == 0) end = report.find("\r\n", end + 2);
    return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The folder of small hand-written mappings: each fault is told apart, the correct one passes.
TEST_F(MappingSelfTest, HandWrittenFaultsAreReportedAndTheCorrectMappingPasses) {
    setenv("ZOL_MANDOS_DIR", (std::string(ZOL_SOURCE_DIR) + "/tests/controllers/broken_mappings").c_str(), 1);
    // A mapping in the user's folder whose name holds a byte that is not UTF-8.
    ::mkdir((dataDir.path + "/mandos").c_str(), 0755);
    {
        std::ofstream out(dataDir.path + "/mandos/latin1.midi.xml", std::ios::binary);
        out << "<?xml version='1.0'?><MixxxControllerPreset schemaVersion='1'><info><name>Mando \xE9l</name></info>"
               "<controller id='L'><controls/><outputs/></controller></MixxxControllerPreset>";
    }
    app->controllers = std::move(host);
    const std::wstring path = mandos.wfile("informe.txt");
    const std::vector<std::string> files = {"timer-throw.midi.xml",      "shift-throw.midi.xml",
                                            "track-throw.midi.xml",      "missing-function.midi.xml",
                                            "wrong-prefix.midi.xml",     "misspelled-control.midi.xml",
                                            "correct.midi.xml",          "no-existe.midi.xml",
                                            "latin1.midi.xml"};
    EXPECT_EQ(runMappingSelfTest(*app, path, files), 4);
    std::string report;
    ASSERT_TRUE(platform::readWholeFile(path, report));
    EXPECT_TRUE(platform::isValidUtf8(report));

    struct Case {
        const char* name;
        const char* status;
        const char* line;  // a line the block holds
    };
    const Case cases[] = {
        {"Roto en un temporizador", "FALLO", "Error del script: temporizador: TypeError"},
        {"Roto con SHIFT", "FALLO", "Error del script: St.play: Error: capa SHIFT rota"},
        {"Roto con pista", "FALLO", "Error del script: Tt.sync: Error: con la pista sonando se rompe"},
        {"Función que no existe", "OK   ", "aviso: el mapeo usa Mf.noExiste, que su script no define"},
        {"Prefijo equivocado", "OK   ", "aviso: el prefijo Mal no tiene init en sus scripts"},
        {"Control mal escrito", "OK   ", "aviso: control desconocido [Channel1],volumen"},
        {"no-existe.midi.xml (no se pudo leer)", "FALLO", "no-existe.midi.xml"},
        {"Mando \xEF\xBF\xBDl", "OK   ", "Mando \xEF\xBF\xBDl"},
    };
    for (const Case& c : cases) {
        const std::string block = blockOf(report, c.name);
        EXPECT_EQ(block.substr(0, 5), c.status) << c.name << "\n" << report;
        EXPECT_NE(block.find(c.line), std::string::npos) << c.name << "\n" << block;
    }
    const std::string correct = blockOf(report, "Mapeo correcto");
    EXPECT_EQ(correct.substr(0, 5), "OK   ") << correct;
    EXPECT_EQ(correct.find("aviso"), std::string::npos) << correct;
    EXPECT_EQ(correct.find("\r\n"), std::string::npos) << correct;  // nothing under its line
    EXPECT_NE(report.find("Avisos: 3 \xC2\xB7 fallos con error del script: 3\r\n"), std::string::npos) << report;
    // The decks are empty and still once the run is over.
    for (int d = 0; d < 2; ++d) {
        EXPECT_FALSE(app->decks[size_t(d)].track) << d;
        EXPECT_FALSE(app->engine.status[size_t(d)].playing.load()) << d;
    }
}

// A function prefix that is not a plain name is refused by the live run, so its init never runs:
// the report says so under the mapping and does not count it among those that start cleanly.
TEST_F(MappingSelfTest, ARefusedFunctionPrefixIsAWarningAndNotACleanStart) {
    setenv("ZOL_MANDOS_DIR", (std::string(ZOL_SOURCE_DIR) + "/tests/controllers/broken_mappings").c_str(), 1);
    app->controllers = std::move(host);
    const std::wstring path = mandos.wfile("informe.txt");
    runMappingSelfTest(*app, path, {"invalid-prefix.midi.xml", "correct.midi.xml"});
    std::string report;
    ASSERT_TRUE(platform::readWholeFile(path, report));
    const std::string block = blockOf(report, "Prefijo no v\xC3\xA1lido");
    EXPECT_EQ(block.substr(0, 5), "FALLO") << report;
    EXPECT_NE(block.find("errores 0"), std::string::npos) << block;
    EXPECT_NE(block.find("aviso: el prefijo de funciones \"Ok.init();Ok\" no es un nombre v\xC3\xA1lido; no se llama su init"),
              std::string::npos)
        << block;
    EXPECT_EQ(blockOf(report, "Mapeo correcto").substr(0, 5), "OK   ") << report;
    EXPECT_NE(report.find("arrancan sin errores: 1 \xC2\xB7 con errores: 1"), std::string::npos) << report;
}

// The second round: both decks hold a track and play while every input is played again, and
// the next mapping finds them empty and still, as the first round did.
TEST_F(MappingSelfTest, TheSecondRoundPlaysWithBothDecksLoadedAndPlaying) {
    put("t.js",
        "var T = { rounds: 0, init: function () {}, shutdown: function () {} };\n"
        "T.note = function (ch, ctl, val) {\n"
        "  if (val === 0) return;\n"
        "  T.rounds++;\n"
        "  var s = '';\n"
        "  ['[Channel1]', '[Channel2]'].forEach(function (g) {\n"
        "    s += [engine.getValue(g, 'track_loaded'), engine.getValue(g, 'play_indicator'),\n"
        "          engine.getValue(g, 'duration') > 0 ? 1 : 0, Math.round(engine.getValue(g, 'bpm'))].join(',') + ';';\n"
        "  });\n"
        "  engine.setValue('[ZolT]', 'round' + T.rounds, s === '1,1,1,120;1,1,1,120;' ? 2 : s === '0,0,0,0;0,0,0,0;' ? 1 : -1);\n"
        "};\n");
    put("m.midi.xml", mappingXml({{"t.js", "T"}}, binding("[Channel1]", "T.note", 0x90, 0x10)));
    for (int run = 0; run < 2; ++run) {
        host->storedValues.clear();
        const MappingTestResult r = simulateMappingInputs(*host, "m.midi.xml", true);
        EXPECT_EQ(r.errorCount, 0) << run;
        EXPECT_TRUE(r.playedWithTracks) << run;
        for (const std::string& w : r.warnings) EXPECT_EQ(w.find("ronda"), std::string::npos) << w;
        EXPECT_EQ(get("[ZolT]", "round1"), 1.0) << run;  // empty decks
        EXPECT_EQ(get("[ZolT]", "round2"), 2.0) << run;  // both loaded and playing
        for (int d = 0; d < 2; ++d) {
            EXPECT_FALSE(app->decks[size_t(d)].track) << run << d;
            EXPECT_FALSE(app->engine.status[size_t(d)].playing.load()) << run << d;
        }
    }
}

// What one mapping leaves behind never reaches the next: the second throws when it finds any.
TEST_F(MappingSelfTest, EveryMappingStartsFromTheSameState) {
    put("ensucia.js",
        "var A = { init: function () {\n"
        "  engine.setValue('[Channel1]', 'rateRange', 0.5); engine.setValue('[Channel1]', 'volume', 0.1);\n"
        "  engine.setValue('[Master]', 'crossfader', 1); engine.setValue('[ZolT]', 'x', 5);\n"
        "  engine.setValue('[EffectRack1_EffectUnit1]', 'enabled', 1); engine.setValue('[Channel1]', 'rate', 0.7);\n"
        "}, shutdown: function () {} };\n");
    put("comprueba.js",
        "var B = { init: function () {\n"
        "  var seen = [engine.getValue('[Channel1]', 'rateRange'), engine.getValue('[Channel1]', 'volume'),\n"
        "              engine.getValue('[Master]', 'crossfader'), engine.getValue('[ZolT]', 'x'),\n"
        "              engine.getValue('[EffectRack1_EffectUnit1]', 'enabled'), engine.getValue('[Channel1]', 'rate')];\n"
        "  if (seen.join() !== B.fresh) throw new Error('estado heredado: ' + seen.join() + ' / ' + B.fresh);\n"
        "}, shutdown: function () {} };\n");
    put("ensucia.midi.xml", mappingXml({{"ensucia.js", "A"}}));
    // What B reads on a fresh App, written into its script before the run.
    const double fresh[] = {host->get("[Channel1]", "rateRange"), host->get("[Channel1]", "volume"),
                            host->get("[Master]", "crossfader"), host->get("[ZolT]", "x"),
                            host->get("[EffectRack1_EffectUnit1]", "enabled"), host->get("[Channel1]", "rate")};
    std::string js = "B.fresh = [";
    for (size_t i = 0; i < std::size(fresh); ++i) {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", fresh[i]);
        js += (i ? "," : "") + std::string(number);
    }
    put("comprueba.midi.xml", mappingXml({{"comprueba.js", "B"}, {"fresh.js", ""}}));
    put("fresh.js", js + "].join();\n");
    app->controllers = std::move(host);
    const std::wstring path = mandos.wfile("informe.txt");
    EXPECT_EQ(runMappingSelfTest(*app, path, {"ensucia.midi.xml", "comprueba.midi.xml"}), 0);
    std::string report;
    ASSERT_TRUE(platform::readWholeFile(path, report));
    EXPECT_EQ(report.find("estado heredado"), std::string::npos) << report;
    // And the App is as it was once the test is over.
    EXPECT_EQ(app->controllers->get("[Channel1]", "rateRange"), fresh[0]);
    EXPECT_EQ(app->controllers->get("[ZolT]", "x"), fresh[3]);
}

// The simulated clock: a one-shot timer far beyond the input rounds and a repeating one both run,
// and none of it waits on the real clock.
TEST_F(MappingSelfTest, EveryTimerRunsOnTheSimulatedClock) {
    put("t.js",
        "var T = { init: function () {\n"
        "  engine.beginTimer(45000, function () { engine.setValue('[ZolT]', 'late', 1); }, true);\n"
        "  engine.beginTimer(700, function () { engine.setValue('[ZolT]', 'rep', engine.getValue('[ZolT]', 'rep') + 1); });\n"
        "}, shutdown: function () {} };\n");
    put("m.midi.xml", mappingXml({{"t.js", "T"}}));
    const double t0 = scriptNow();
    const MappingTestResult r = simulateMappingInputs(*host, "m.midi.xml", true);
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_EQ(get("[ZolT]", "late"), 1.0);
    EXPECT_GE(get("[ZolT]", "rep"), 5.0);
    EXPECT_LT(scriptNow() - t0, 40.0);  // generous: the 45 s were never waited for
}

// What users play: a repeating timer runs at least twice, a layer button that is not called shift
// is held through a round, and a button is held past the long-press time its script set.
TEST_F(MappingSelfTest, TimersLayersAndLongPressesArePlayedAsAHandPlaysThem) {
    put("t.js",
        "var T = { layer: 0, init: function () {\n"
        "  engine.beginTimer(300000, function () { engine.setValue('[ZolT]', 'slow', engine.getValue('[ZolT]', 'slow') + 1); });\n"
        "}, shutdown: function () {} };\n"
        "T.deckSwitch = function (ch, ctl, val) { T.layer = val ? 1 : 0; };\n"
        "T.note = function (ch, ctl, val) {\n"
        "  if (val && T.layer) engine.setValue('[ZolT]', 'layered', 1);\n"
        "  if (val) { T.timer = engine.beginTimer(800, function () { T.timer = 0; engine.setValue('[ZolT]', 'long', 1); }, true); }\n"
        "  else if (T.timer) { engine.stopTimer(T.timer); T.timer = 0; }\n"
        "};\n");
    put("m.midi.xml", mappingXml({{"t.js", "T"}}, binding("[Channel1]", "T.note", 0x90, 0x10) +
                                                      binding("[Channel1]", "T.deckSwitch", 0x90, 0x72)));
    const MappingTestResult r = simulateMappingInputs(*host, "m.midi.xml", true);
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_GE(get("[ZolT]", "slow"), 2.0);     // five simulated minutes apart
    EXPECT_EQ(get("[ZolT]", "layered"), 1.0);  // pressed while the deck switch was held
    EXPECT_EQ(get("[ZolT]", "long"), 1.0);     // held past its 800 ms
}

// The budgets count the script's own work: a wall clock racing as on a machine under load cuts
// nothing, and a script that loops for ever is still cut.
TEST_F(MappingSelfTest, BudgetsCountTheScriptsWorkNotTheClock) {
    static double racing = 0.0;
    ASSERT_TRUE(loadScript("var T = { n: 0, init: function () {}, shutdown: function () {} };\n"
                           "T.light = function () { for (var i = 0; i < 20000; i++) T.n += i; };\n"
                           "T.hang = function () { for (;;) {} };\n"));
    sc->countedWork = true;
    sc->clock = [] { return racing += 10.0; };  // ten seconds gone at every look
    const uint64_t before = sc->interruptPolls;
    ASSERT_TRUE(eval("T.light();"));
    EXPECT_FALSE(hasLineStarting("Error")) << logText();
    // What the light call cost is its polls, the same on any machine.
    const uint64_t polls = sc->interruptPolls - before;
    EXPECT_LT(double(polls) * ScriptController::kSecondsPerPoll, ScriptController::kCallBudget);
    EXPECT_DOUBLE_EQ(sc->workSeconds(), double(sc->interruptPolls) * ScriptController::kSecondsPerPoll);
    EXPECT_FALSE(eval("T.hang();"));
    EXPECT_GE(double(sc->interruptPolls - before) * ScriptController::kSecondsPerPoll, ScriptController::kCallBudget);
    sc->clock = nullptr;
}

// A mapping whose script keeps every frame busy is slowed, then stopped, and counts as failed;
// many timers due at once are spread over frames.
TEST_F(MappingSelfTest, AScriptThatHogsTheFramesIsStopped) {
    // A timer re-armed every millisecond whose every call takes tens of milliseconds of work,
    // far under the per-call budget.
    put("t.js",
        "var T = { init: function () {\n"
        "  engine.beginTimer(1, function () { var s = 0; for (var i = 0; i < 1000000; i++) s += i; });\n"
        "}, shutdown: function () {} };\n");
    put("m.midi.xml", mappingXml({{"t.js", "T"}}));
    const MappingTestResult r = simulateMappingInputs(*host, "m.midi.xml", true);
    EXPECT_TRUE(r.stoppedForTime);
    EXPECT_TRUE(std::any_of(r.logLines.begin(), r.logLines.end(), [](const std::string& l) {
        return l.find("se ha detenido: su script ocupaba demasiado tiempo de cada imagen") != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(r.logLines.begin(), r.logLines.end(), [](const std::string& l) {
        return l.find("sus temporizadores van m\xC3\xA1s despacio") != std::string::npos;
    }));
    EXPECT_NE(app->status.text.find("se ha detenido: su script frenaba la ventana"), std::string::npos);
}

TEST_F(MappingSelfTest, TenThousandTimersAreSpreadOverFrames) {
    ASSERT_TRUE(loadScript("var T = { n: 0, init: function () {\n"
                           "  for (var i = 0; i < 10000; i++) engine.beginTimer(1, function () {\n"
                           "    var s = 0; for (var k = 0; k < 300; k++) s += k; T.n++; }, true);\n"
                           "}, shutdown: function () {} };\n"));
    frame();
    ASSERT_TRUE(eval("engine.setValue('[ZolT]', 'n', T.n);"));
    const double ranFirst = get("[ZolT]", "n");
    EXPECT_GT(ranFirst, 0.0);
    EXPECT_LT(ranFirst, 10000.0);  // the frame stopped once its budget was spent
    // The rest run in the frames after, none lost.
    for (int k = 0; k < 2000 && get("[ZolT]", "n") < 10000.0; ++k) {
        frame();
        ASSERT_TRUE(eval("engine.setValue('[ZolT]', 'n', T.n);"));
    }
    EXPECT_EQ(get("[ZolT]", "n"), 10000.0);
}

// Ten thousand repeating timers are more than the budget ever catches up with: the ones it
// keeps waiting grow late, so the mapping is slowed, then stopped, as one that hogs the frames.
TEST_F(MappingSelfTest, TimersTheBudgetNeverCatchesUpWithAreStopped) {
    ASSERT_TRUE(loadScript("var T = { init: function () {\n"
                           "  for (var i = 0; i < 10000; i++) engine.beginTimer(1, function () {\n"
                           "    var s = 0; for (var k = 0; k < 1000; k++) s += k; });\n"
                           "}, shutdown: function () {} };\n"));
    for (int k = 0; k < 3000 && sc->context; ++k) frame();
    EXPECT_TRUE(sc->stoppedForFrames);
    EXPECT_TRUE(hasLineStarting("Aviso: El script del mapeo ocupa demasiado tiempo de cada imagen")) << logText();
    EXPECT_NE(logText().find("se ha detenido: su script ocupaba demasiado tiempo de cada imagen"), std::string::npos)
        << logText();
}

// SIGTERM ends the run at once, cutting the script that runs, and the report says so.
TEST_F(MappingSelfTest, SigtermEndsTheRunWithWhatItHas) {
    put("t.js", "var T = { init: function () { while (true) {} }, shutdown: function () {} };\n");
    put("colgado.midi.xml", mappingXml({{"t.js", "T"}}));
    app->controllers = std::move(host);
    const std::wstring path = mandos.wfile("informe.txt");
    std::atomic<bool> done{false};
    std::thread signaller([&] {
        // Once the first mapping is under test (its line is in the progress file), or at most
        // after a generous wait.
        for (int k = 0; k < 3000 && !done.load(); ++k) {
            std::string text;
            if (platform::readWholeFile(mandos.wfile("informe.txt.progreso"), text) &&
                text.find("colgado.midi.xml ...") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done.load()) ::kill(::getpid(), SIGTERM);
    });
    runMappingSelfTest(*app, path, {"colgado.midi.xml", "colgado.midi.xml", "colgado.midi.xml"});
    done.store(true);
    signaller.join();
    std::string report;
    ASSERT_TRUE(platform::readWholeFile(path, report));
    EXPECT_NE(report.find("Prueba interrumpida: 1 de 3 mapeos\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Mapeos: 1 \xC2\xB7"), std::string::npos) << report;
}

} // namespace
} // namespace zol
