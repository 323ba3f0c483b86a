// Script input path: option transforms, 14-bit pairs, pitch bend, the on/off curve kinds, soft
// takeover, script bindings found by member path, input handlers, SysEx and the sent record.
// Controls of deck 3 have no equivalent in the program, so the values a message writes are
// stored by the host and read back exactly.
#include "tests/controllers/script_test_util.h"

#include <cmath>

namespace zol::scripttest {
namespace {

TEST(ApplyMidiOptions, TransformsOfTheOptionBits) {
    namespace O = ControlOption;
    struct Case {
        uint32_t options;
        double current;
        double value;
        double expected;
    };
    const Case cases[] = {
        {0, 10, 65, 65},
        {O::Rot64, 10, 65, 10.0625},
        {O::Rot64, 10, 63, 9.9375},
        {O::Rot64, 10, 66, 11},
        {O::Rot64, 10, 62, 9},
        {O::Rot64, 10, 64, 11},
        {O::Rot64, 127, 100, 127},
        {O::Rot64Inv, 10, 66, 9},
        {O::Rot64 | O::Invert, 10, 62, 10.0625},
        {O::Rot64Fast, 10, 70, 19},
        {O::Rot64Fast, 1, 0, 0},
        {O::Diff, 100, 64, 36},
        {O::Diff, 100, 127, 99},
        {O::Diff, 100, 3, 103},
        {O::SelectKnob, 100, 64, -64},
        {O::SelectKnob, 100, 127, -1},
        {O::HercJog, 10, 64, 74},
        {O::HercJog, 10, 65, -53},
        {O::HercJogFast, 10, 2, 16},
        {O::Button, 0, 64, 1},
        {O::Button, 0, 0, 0},
        {O::Switch, 0, 0, 1},
        {O::Spread64, 0, 72, 1},
        {O::Spread64, 0, 56, -1},
        {O::Invert, 0, 27, 100},
        {O::SoftTakeover, 0, 27, 27},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(applyMidiOptions(c.options, c.current, c.value), c.expected)
            << "options " << c.options << " current " << c.current << " value " << c.value;
    EXPECT_EQ(applyMidiOptions(O::Rot64, std::nan(""), 70), 0.0);
}

TEST_F(ScriptTest, ButtonNoteOffWithVelocityCountsAsPress) {
    ASSERT_EQ(ControllerHost::describeControl("[Channel3]", "beatjump_4_forward").kind, CurveKind::Push);
    ASSERT_TRUE(loadMapping(mappingXml({}, control("[Channel3]", "beatjump_4_forward", 0x80, 1, "<button/>") +
                                               control("[Channel3]", "beatjump_8_forward", 0x80, 2) +
                                               control("[Channel3]", "beatjump_8_forward", 0x90, 2))));
    sc->handleShortMessage(0x80, 1, 64);
    EXPECT_EQ(get("[Channel3]", "beatjump_4_forward"), 1.0);
    sc->handleShortMessage(0x80, 1, 0);
    EXPECT_EQ(get("[Channel3]", "beatjump_4_forward"), 0.0);
    // Without Button a note-off is a release, and a note-on with velocity 0 too.
    sc->handleShortMessage(0x90, 2, 100);
    EXPECT_EQ(get("[Channel3]", "beatjump_8_forward"), 1.0);
    sc->handleShortMessage(0x80, 2, 64);
    EXPECT_EQ(get("[Channel3]", "beatjump_8_forward"), 0.0);
    sc->handleShortMessage(0x90, 2, 100);
    sc->handleShortMessage(0x90, 2, 0);
    EXPECT_EQ(get("[Channel3]", "beatjump_8_forward"), 0.0);
}

TEST_F(ScriptTest, FourteenBitHalvesCombineInEitherOrder) {
    const std::string ctl = control("[Fader]", "v", 0xB0, 7, "<fourteen-bit-msb/>") +
                            control("[Fader]", "v", 0xB0, 39, "<fourteen-bit-lsb/>") + control("[Fader]", "w", 0xB0, 1);
    ASSERT_TRUE(loadMapping(mappingXml({}, ctl)));
    ASSERT_EQ(ControllerHost::describeControl("[Fader]", "v").kind, CurveKind::Raw);
    sc->handleShortMessage(0xB0, 7, 127);
    sc->handleShortMessage(0xB0, 39, 127);
    EXPECT_DOUBLE_EQ(get("[Fader]", "v"), 1.0);  // min(16383 / 128, 127) / 127
    sc->handleShortMessage(0xB0, 39, 0);
    sc->handleShortMessage(0xB0, 7, 64);
    EXPECT_DOUBLE_EQ(get("[Fader]", "v"), 64.0 / 127.0);
    // Two MSBs in a row discard both; a plain message in between discards the pending half.
    sc->handleShortMessage(0xB0, 7, 10);
    sc->handleShortMessage(0xB0, 7, 20);
    sc->handleShortMessage(0xB0, 39, 0);
    EXPECT_DOUBLE_EQ(get("[Fader]", "v"), 64.0 / 127.0);
    EXPECT_EQ(sc->pendingHalves.size(), 1u);
    sc->handleShortMessage(0xB0, 1, 5);
    EXPECT_TRUE(sc->pendingHalves.empty());
    sc->handleShortMessage(0xB0, 7, 30);
    EXPECT_DOUBLE_EQ(get("[Fader]", "v"), 64.0 / 127.0);
}

TEST_F(ScriptTest, PitchBendReachesEveryControlOfItsStatus) {
    ASSERT_TRUE(loadMapping(mappingXml({}, control("[Bend]", "a", 0xE1, 0) + control("[Bend]", "b", 0xE1, 99))));
    sc->handleShortMessage(0xE1, 0x7F, 0x40);  // data1 low 7 bits, data2 high 7 bits
    const double expected = ((0x40 << 7) | 0x7F) / 128.0 / 127.0;
    EXPECT_DOUBLE_EQ(get("[Bend]", "a"), expected);
    EXPECT_DOUBLE_EQ(get("[Bend]", "b"), expected);
}

TEST_F(ScriptTest, KillLatchesOnAShortPressAndIsMomentaryWhenHeld) {
    ASSERT_EQ(ControllerHost::describeControl("[Channel3]", "filterLowKill").kind, CurveKind::Kill);
    ASSERT_TRUE(loadMapping(mappingXml({}, control("[Channel3]", "filterLowKill", 0x90, 5) +
                                               control("[Channel3]", "filterLowKill", 0x80, 5))));
    sc->handleShortMessage(0x90, 5, 127);
    testTime() += 0.2;
    sc->handleShortMessage(0x80, 5, 0);
    EXPECT_EQ(get("[Channel3]", "filterLowKill"), 1.0);  // latched
    sc->handleShortMessage(0x90, 5, 127);
    EXPECT_EQ(get("[Channel3]", "filterLowKill"), 0.0);  // the next press toggles off
    testTime() += 0.2;
    sc->handleShortMessage(0x80, 5, 0);
    sc->handleShortMessage(0x90, 5, 127);
    EXPECT_EQ(get("[Channel3]", "filterLowKill"), 1.0);
    testTime() += 0.5;
    sc->handleShortMessage(0x80, 5, 0);
    EXPECT_EQ(get("[Channel3]", "filterLowKill"), 0.0);  // held: momentary
}

TEST_F(ScriptTest, SwitchFlipsAToggleOnPressAndRelease) {
    ASSERT_EQ(ControllerHost::describeControl("[Channel3]", "pfl").kind, CurveKind::Toggle);
    ASSERT_TRUE(loadMapping(mappingXml({}, control("[Channel3]", "pfl", 0x90, 6, "<switch/>") +
                                               control("[Channel3]", "pfl", 0x80, 6, "<switch/>"))));
    sc->handleShortMessage(0x90, 6, 127);
    EXPECT_EQ(get("[Channel3]", "pfl"), 1.0);
    sc->handleShortMessage(0x80, 6, 0);
    EXPECT_EQ(get("[Channel3]", "pfl"), 0.0);
}

TEST_F(ScriptTest, SoftTakeoverFirstValueWindowAndCrossing) {
    ASSERT_EQ(ControllerHost::describeControl("[Channel3]", "rate").kind, CurveKind::Linear);
    ASSERT_TRUE(loadMapping(mappingXml({}, control("[Channel3]", "rate", 0xB0, 9, "<soft-takeover/>"))));
    host->set("[Channel3]", "rate", 0.0);  // parameter 0.5, MIDI 64
    // First value: far from the current parameter, ignored.
    sc->handleShortMessage(0xB0, 9, 127);
    EXPECT_EQ(get("[Channel3]", "rate"), 0.0);
    // Still far and slow (past the 50 ms window): ignored.
    testTime() += 0.2;
    sc->handleShortMessage(0xB0, 9, 120);
    EXPECT_EQ(get("[Channel3]", "rate"), 0.0);
    // Crossing the current value between two messages: taken.
    testTime() += 0.2;
    sc->handleShortMessage(0xB0, 9, 10);
    EXPECT_NEAR(get("[Channel3]", "rate"), 10.0 / 128.0 * 2.0 - 1.0, 1e-12);
    // Within 50 ms of an accepted value anything passes, even a jump.
    testTime() += 0.01;
    sc->handleShortMessage(0xB0, 9, 127);
    EXPECT_NEAR(get("[Channel3]", "rate"), 1.0, 1e-12);
    // Script writes share the state: the next value is ignored when asked; after it a far value
    // is still held off and a near one passes.
    testTime() += 0.2;
    ASSERT_TRUE(eval("engine.softTakeoverIgnoreNextValue('[Channel3]', 'rate');"
                     "engine.setValue('[Channel3]', 'rate', 0);"));
    EXPECT_NEAR(get("[Channel3]", "rate"), 1.0, 1e-12);
    testTime() += 0.2;
    ASSERT_TRUE(eval("engine.setValue('[Channel3]', 'rate', -1);"));
    EXPECT_NEAR(get("[Channel3]", "rate"), 1.0, 1e-12);
    testTime() += 0.2;
    ASSERT_TRUE(eval("engine.setValue('[Channel3]', 'rate', 0.98);"));
    EXPECT_NEAR(get("[Channel3]", "rate"), 0.98, 1e-12);
}

TEST_F(ScriptTest, SoftTakeoverFirstValueCloseToTheControlIsTaken) {
    ASSERT_TRUE(loadMapping(mappingXml({}, control("[Channel3]", "rate", 0xB0, 9, "<soft-takeover/>"))));
    host->set("[Channel3]", "rate", 0.0);
    sc->handleShortMessage(0xB0, 9, 66);
    EXPECT_NEAR(get("[Channel3]", "rate"), 65.0 / 126.0 * 2.0 - 1.0, 1e-12);
}

// A script switches soft takeover on for a control with engine.softTakeover: its own far writes
// are then held off until they come near, and switched off again they pass at once.
TEST_F(ScriptTest, ScriptSoftTakeoverHoldsFarWritesUntilSwitchedOff) {
    ASSERT_TRUE(loadScript("var T = { init: function () { engine.softTakeover('[Channel3]', 'rate', true); },\n"
                           "          shutdown: function () {} };\n"));
    host->set("[Channel3]", "rate", 0.0);
    testTime() += 0.2;
    ASSERT_TRUE(eval("engine.setValue('[Channel3]', 'rate', 0.9);"));  // far: held off
    EXPECT_EQ(get("[Channel3]", "rate"), 0.0);
    testTime() += 0.2;
    ASSERT_TRUE(eval("engine.setValue('[Channel3]', 'rate', 0.02);"));  // near: taken
    EXPECT_NEAR(get("[Channel3]", "rate"), 0.02, 1e-12);
    testTime() += 0.2;
    ASSERT_TRUE(eval("engine.softTakeover('[Channel3]', 'rate', false);"
                     "engine.setValue('[Channel3]', 'rate', -0.9);"));  // off: a far write passes
    EXPECT_NEAR(get("[Channel3]", "rate"), -0.9, 1e-12);
}

TEST(BindingPath, KeysReadAsMemberPaths) {
    struct Case {
        const char* key;
        bool valid;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {"play", true, {"play"}},
        {"MyController.playButton", true, {"MyController", "playButton"}},
        {"XoneK2.controllers[0xE].columns[3].encoderPress.input", true,
         {"XoneK2", "controllers", "14", "columns", "3", "encoderPress", "input"}},
        {"A['deck one'].b[\"x.y\"]", true, {"A", "deck one", "b", "x.y"}},
        {"$_a1.b_2", true, {"$_a1", "b_2"}},
        {"(function(){for(;;){}})()", false, {}},
        {"a.b()", false, {}},
        {"a..b", false, {}},
        {"a[b]", false, {}},
        {"a['x\\']", false, {}},
        {"a[0x]", false, {}},
        {"1a", false, {}},
        {"a.", false, {}},
        {"", false, {}},
        {"a; while(1){}", false, {}},
    };
    for (const Case& c : cases) {
        const BindingPath p = parseBindingPath(c.key);
        EXPECT_EQ(p.valid, c.valid) << c.key;
        if (c.valid) EXPECT_EQ(p.members, c.members) << c.key;
    }
}

TEST_F(ScriptTest, ScriptBindingIsCalledAsAMethodWithItsArguments) {
    ASSERT_TRUE(loadScript("var T = { name: 'T', cols: [null, { name: 'col1', go: function (c, n, v, s, g) {"
                           "  console.log(this.name + ' ' + [c, n, v, s, g].join(' ')); } }],"
                           " k: { 'a b': { name: 'ab', f: function () { console.log(this.name); } } } };",
                           binding("[Channel2]", "T.cols[1].go", 0x93, 0x10) +
                               binding("[Channel2]", "T.k['a b'].f", 0x93, 0x11) +
                               control("[Channel2]", "(function(){for(;;){}})()", 0x93, 0x12, "<script-binding/>") +
                               binding("[Channel2]", "T.later", 0x93, 0x13)));
    sc->handleShortMessage(0x93, 0x10, 0x7F);
    EXPECT_EQ(countLines("col1 3 16 127 147 [Channel2]"), 1u) << logText();
    sc->handleShortMessage(0x93, 0x11, 1);
    EXPECT_EQ(countLines("ab"), 1u);
    // A key that is no member path never runs; it is reported once, like a missing function.
    sc->handleShortMessage(0x93, 0x12, 1);
    sc->handleShortMessage(0x93, 0x12, 1);
    EXPECT_EQ(countLines("Aviso: El mapeo usa (function(){for(;;){}})(), que su script no define (se ignora, como "
                         "en Mixxx)."),
              1u)
        << logText();
    // A function defined later by the script is found later.
    sc->handleShortMessage(0x93, 0x13, 1);
    ASSERT_TRUE(eval("T.later = function () { console.log('ahora'); };"));
    sc->handleShortMessage(0x93, 0x13, 1);
    EXPECT_EQ(countLines("ahora"), 1u);
    EXPECT_EQ(countLines("Aviso: El mapeo usa T.later, que su script no define (se ignora, como en Mixxx)."), 1u);
    EXPECT_TRUE(sc->hasFunction("T.cols[1].go"));
    EXPECT_FALSE(sc->hasFunction("T.cols[0].go"));
    EXPECT_FALSE(sc->hasFunction("T.name"));
}

TEST_F(ScriptTest, InputHandlersRunBeforeMappedControlsAndCanBeRemoved) {
    ASSERT_TRUE(loadScript("var h = midi.makeInputHandler(0xB0, 0x20, function (c, n, v, s) {"
                           "  console.log('handler ' + [c, n, v, s].join(' ')); h.disconnect(); });"
                           "var T = { f: function () { console.log('binding'); } };",
                           binding("[Channel1]", "T.f", 0xB0, 0x20)));
    sc->handleShortMessage(0xB0, 0x20, 5);
    ASSERT_GE(sc->logLines.size(), 2u);
    EXPECT_EQ(sc->logLines[sc->logLines.size() - 2], "handler 0 32 5 176");
    EXPECT_EQ(sc->logLines.back(), "binding");
    sc->handleShortMessage(0xB0, 0x20, 5);
    EXPECT_EQ(countLines("handler 0 32 5 176"), 1u);
    EXPECT_EQ(countLines("binding"), 2u);
    // System real-time statuses reach nothing.
    sc->handleShortMessage(0xF8, 0x20, 5);
    EXPECT_EQ(countLines("binding"), 2u);
}

TEST_F(ScriptTest, HandlerThatReRegistersItselfCannotHoldTheMessage) {
    ASSERT_TRUE(loadScript("var n = 0, h;"
                           "function again() { n++; h.disconnect(); h = midi.makeInputHandler(0xB0, 0x21, again); }"
                           "h = midi.makeInputHandler(0xB0, 0x21, again);"));
    sc->handleShortMessage(0xB0, 0x21, 1);
    sc->handleShortMessage(0xB0, 0x21, 1);
    ASSERT_TRUE(eval("console.log(n);"));
    EXPECT_EQ(sc->logLines.back(), std::to_string(2 * ScriptController::kMaxHandlerCalls));
    EXPECT_EQ(countLines("Aviso: makeInputHandler: demasiados manejadores para un mismo mensaje; se cortan los "
                         "sobrantes."),
              1u);
}

TEST_F(ScriptTest, SysexGoesToIncomingDataOfEachPrefix) {
    ASSERT_TRUE(loadScript("var T = { incomingData: function (d, n) { console.log(this === T, d.join(','), n); } };"
                           "var seen = engine.makeConnection('[X]', 'y', function (v) { console.log('aviso ' + v); });"));
    sc->handleSysex({0xF0, 0x7E, 0x01, 0xF7});
    EXPECT_EQ(countLines("true 240,126,1,247 4"), 1u) << logText();
    // Notifications queued meanwhile are delivered after the message.
    ASSERT_TRUE(eval("engine.setValue('[X]', 'y', 3);"));
    sc->handleSysex({0xF0, 0xF7});
    EXPECT_EQ(countLines("aviso 3"), 1u) << logText();
}

TEST_F(ScriptTest, SentRecordIsCappedByCountAndBytes) {
    ASSERT_TRUE(loadScript(""));
    for (int i = 0; i < 20001; ++i) sc->sendOutput(0x90, i & 127, 1);
    EXPECT_EQ(sc->sentRecord.size(), 10001u);
    EXPECT_EQ(sc->shortSent, 20001);
    EXPECT_EQ(sc->sentRecord.front()[1], uint8_t(10000 & 127));
    sc->sendOutput(0x7F, 1, 1);  // not a status byte
    EXPECT_EQ(sc->shortSent, 20001);
    sc->sentRecord.clear();
    sc->sentRecordBytes = 0;
    // SysEx of 64 KiB each: the byte cap drops the oldest half long before the count cap.
    ASSERT_TRUE(eval("var big = []; for (var i = 0; i < 70000; i++) big.push(i & 0x7F);"
                     "for (var n = 0; n < 80; n++) midi.sendSysexMsg(big, 3);"));
    EXPECT_EQ(sc->sysexSent, 80);
    EXPECT_LE(sc->sentRecordBytes, ScriptController::kMaxRecordedBytes);
    EXPECT_LT(sc->sentRecord.size(), 80u);
    EXPECT_EQ(sc->sentRecord.back().size(), 65536u);  // elements beyond 65536 are dropped
    size_t total = 0;
    for (const auto& m : sc->sentRecord) total += m.size();
    EXPECT_EQ(total, sc->sentRecordBytes);
}

} // namespace
} // namespace zol::scripttest
