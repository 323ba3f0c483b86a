// Connections, timers, notifications and lights of a script controller, the natives' argument
// rules and the interface script's objects, all through the real interpreter.
#include "tests/controllers/script_test_util.h"

#include "analysis/key_notation.h"

namespace zol::scripttest {
namespace {

TEST_F(ScriptTest, ZeroIntervalTimerFiresEveryFrameAndOneShotOnce) {
    ASSERT_TRUE(loadScript("var n = 0, once = 0, nan = 0;"
                           "engine.beginTimer(0, function () { n++; });"
                           "engine.beginTimer(5, function () { once++; }, true);"
                           "engine.beginTimer(NaN, function () { nan++; });"));
    ASSERT_EQ(sc->timers.size(), 3u);
    EXPECT_DOUBLE_EQ(sc->timers[0].interval, 0.001);
    EXPECT_DOUBLE_EQ(sc->timers[2].interval, 0.001);
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_TRUE(eval("console.log(n, once, nan);"));
    EXPECT_EQ(sc->logLines.back(), "5 1 5");
    EXPECT_EQ(sc->timers.size(), 2u);  // the one-shot is gone at the end of its frame
}

TEST_F(ScriptTest, RepeatingTimerAfterAStallFiresOnceAndSkipsMissedPeriods) {
    ASSERT_TRUE(loadScript("var n = 0; var id = engine.beginTimer(100, function () { n++; });"));
    frame(1.0);
    ASSERT_TRUE(eval("console.log(n);"));
    EXPECT_EQ(sc->logLines.back(), "1");
    ASSERT_EQ(sc->timers.size(), 1u);
    EXPECT_DOUBLE_EQ(sc->timers[0].due, testTime() + 0.1);
    frame(0.05);
    frame(0.06);
    ASSERT_TRUE(eval("console.log(n); engine.stopTimer(id);"));
    EXPECT_EQ(sc->logLines.back(), "2");
    frame(1.0);
    EXPECT_TRUE(sc->timers.empty());
}

TEST_F(ScriptTest, ConnectionsFireInCreationOrderAndSkipOnesDisconnectedMeanwhile) {
    ASSERT_TRUE(loadScript("var order = [];"
                           "var b;"
                           "var a = engine.makeConnection('[X]', 'v', function (v, g, k) {"
                           "  order.push('a' + v + g + k); b.disconnect();"
                           "  engine.makeConnection('[X]', 'v', function () { order.push('new'); }); });"
                           "b = engine.makeConnection('[X]', 'v', function (v) { order.push('b' + v); });"));
    ASSERT_TRUE(eval("engine.setValue('[X]', 'v', 2);"));
    sc->deliverNotifications();
    ASSERT_TRUE(eval("console.log(order.join(' '));"));
    EXPECT_EQ(sc->logLines.back(), "a2[X]v");
    frame();
    EXPECT_EQ(sc->connections.size(), 2u);  // b removed at the end of the frame
    ASSERT_TRUE(eval("console.log(a.isConnected, b.isConnected, typeof a.id, a.id);"));
    EXPECT_EQ(sc->logLines.back(), "true false string 1");
}

TEST_F(ScriptTest, PollFiresConnectionsOfControlsChangedOutsideTheScript) {
    ASSERT_TRUE(loadScript("var seen = [];"
                           "engine.makeConnection('[X]', 'p', function (v) { seen.push(v); });"));
    frame();
    host->set("[X]", "p", 0.5);
    frame();
    frame();
    // Changed and changed back within one frame: the poll sees no difference.
    host->set("[X]", "p", 0.7);
    host->set("[X]", "p", 0.5);
    frame();
    ASSERT_TRUE(eval("console.log(seen.join(' '));"));
    EXPECT_EQ(sc->logLines.back(), "0.5");
}

TEST_F(ScriptTest, SelfNotifyingLoopIsCutAtTheLimitWithOneWarning) {
    // Every callback changes four watched controls, so each pass queues four times as many.
    ASSERT_TRUE(loadScript("var n = 0, next = 0;"
                           "function cb() { n++; for (var i = 0; i < 4; i++) engine.setValue('[X]', 'l' + i, ++next); }"
                           "for (var i = 0; i < 4; i++) engine.makeConnection('[X]', 'l' + i, cb);"));
    ASSERT_TRUE(eval("engine.setValue('[X]', 'l0', -1);"));
    sc->deliverNotifications();
    ASSERT_TRUE(eval("console.log(n);"));
    EXPECT_EQ(sc->logLines.back(), "3000");
    EXPECT_TRUE(sc->notifications.empty());
    const std::string warning =
        "Aviso: El script del mando se llama a sí mismo sin parar; se cortan los avisos sobrantes.";
    EXPECT_EQ(countLines(warning), 1u);
    ASSERT_TRUE(eval("engine.setValue('[X]', 'l0', -2);"));
    sc->deliverNotifications();
    EXPECT_EQ(countLines(warning), 1u);  // once per controller
    // A loop of one notification per pass stops after the eight passes and carries its queue on.
    ASSERT_TRUE(eval("n = 0; engine.makeConnection('[X]', 'one', function (v) { n++; engine.setValue('[X]', 'one', v + 1); });"
                     "engine.setValue('[X]', 'one', 1);"));
    sc->deliverNotifications();
    ASSERT_TRUE(eval("console.log(n);"));
    EXPECT_EQ(sc->logLines.back(), "8");
    EXPECT_EQ(sc->notifications.size(), 1u);
}

TEST_F(ScriptTest, TriggerQueuesTheCurrentValueForConnections) {
    ASSERT_TRUE(loadScript("var got = [];"
                           "engine.setValue('[X]', 't', 4);"
                           "var c = engine.makeConnection('[X]', 't', function (v) { got.push(v); });"
                           "engine.trigger('[X]', 't'); engine.trigger('[Y]', 'nobody');"));
    sc->deliverNotifications();
    ASSERT_TRUE(eval("c.trigger(); console.log(got.join(' '));"));
    EXPECT_EQ(sc->logLines.back(), "4 4");
    EXPECT_EQ(sc->watched.count("[Y],nobody"), 1u);
}

TEST_F(ScriptTest, OutputsAreSentOnlyOnChange) {
    ASSERT_TRUE(loadScript("", "", output("[X]", "lamp", 0x90, 0x30)));
    ASSERT_EQ(sc->sentRecord.size(), 1u);
    EXPECT_EQ(sc->sentRecord[0], (std::vector<uint8_t>{0x90, 0x30, 0}));
    frame();
    frame();
    EXPECT_EQ(sc->sentRecord.size(), 1u);
    ASSERT_TRUE(eval("engine.setValue('[X]', 'lamp', 1);"));
    frame();
    frame();
    ASSERT_EQ(sc->sentRecord.size(), 2u);
    EXPECT_EQ(sc->sentRecord[1], (std::vector<uint8_t>{0x90, 0x30, 127}));
    EXPECT_EQ(sc->lightsOn, 1);
}

TEST_F(ScriptTest, NativesArgumentRules) {
    const std::string settings = "<settings><option variable='flag' type='boolean' default='True'/>"
                                 "<option variable='one' type='boolean' default='1'/>"
                                 "<option variable='num' type='integer' default='12'/>"
                                 "<option variable='col' type='color' default='0xff0000'/>"
                                 "<option variable='txt' type='string' default='hola'/></settings>";
    put("t.js", "");
    ASSERT_TRUE(loadMapping(mappingXml({{"t.js", "T"}}, "", "", settings)));
    ASSERT_TRUE(eval(
        "var out = [];"
        "out.push(__zol.connect('[X]', 'a', 5));"
        "out.push(__zol.connect('[X]', 'a', function () {}));"
        "out.push(__zol.disconnect(1), __zol.disconnect(1), __zol.connAlive(1));"
        "out.push(__zol.timer(10, 'no'), engine.beginTimer(10, 42));"
        "out.push(engine.getSetting('flag'), engine.getSetting('one'), engine.getSetting('num'),"
        "         engine.getSetting('col'), engine.getSetting('txt'), engine.getSetting('nada'));"
        "out.push(engine.makeConnection('[X]', 'a', 3));"
        "out.push(engine.getPlayer('[Channel3]'), engine.getPlayer('[Sampler1]'), engine.getPlayer('[Channel1]'));"
        "out.push(engine.getValue('[Nada]', 'x'), __zol.get({ toString: function () { throw 1; } }, 'x'));"
        "engine.brake(3, false); engine.spinback(3, false); engine.softStart(3, false);"
        "out.push(engine.getValue('[Channel3]', '__brake'), engine.getValue('[Channel3]', 'play'));"
        "engine.brake(3, true);"
        "out.push(engine.getValue('[Channel3]', '__brake'));"
        "console.log(out.map(String).join(' '));"));
    EXPECT_EQ(sc->logLines.back(),
              "-1 1 true false false 0 0 false true 12 16711680 hola undefined undefined undefined undefined "
              "undefined 0 0 0 0 1")
        << logText();
    EXPECT_TRUE(hasLineStarting("Aviso: makeConnection: [X],a sin función"));
    // A failing conversion of an argument gives 0 or an empty text, never an exception.
    EXPECT_TRUE(eval("__zol.sendShort({ valueOf: function () { throw 2; } }, 1, 1);"));
    EXPECT_TRUE(eval("__zol.sendSysex([]); __zol.sendSysex(7);"));
    EXPECT_EQ(sc->sysexSent, 0);
    EXPECT_TRUE(eval("midi.sendSysexMsg([0xF0, 0x7E, 0xF7], 1);"));
    EXPECT_EQ(sc->sysexSent, 1);
    EXPECT_EQ(sc->sentRecord.back(), (std::vector<uint8_t>{0xF0, 0x7E, 0xF7}));
}

TEST_F(ScriptTest, PlayerDescribesALoadedDeck) {
    DeckState& d = app->decks[1];
    d.path = L"/musica/b.wav";
    d.title = "Título";
    d.artist = "Artista";
    d.analysis.key = 12;  // C minor
    ASSERT_TRUE(loadScript(""));
    ASSERT_TRUE(eval("var p = engine.getPlayer('[Channel2]');"
                     "p.trackLoaded.connect(function () {}); p.keyChanged.disconnect();"
                     "console.log(p.title, p.artist, JSON.stringify(p.genre), p.key, JSON.stringify(p.album),"
                     "            engine.getPlayer('[Channel1]'));"));
    EXPECT_EQ(sc->logLines.back(), std::string("Título Artista \"\" ") + keyNameStandard(12) + " \"\" undefined");
}

TEST_F(ScriptTest, ConsoleAndColorMapperOfTheInterfaceScript) {
    ASSERT_TRUE(loadScript(""));
    sc->logLines.clear();
    ASSERT_TRUE(eval("console.log({a:1}, 2); console.warn('w'); console.error('e', [1]);"
                     "console.assert(1 == 2, 'x', 3); console.assert(true, 'no'); console.debug('d'); print(5);"
                     "var cyc = {}; cyc.self = cyc; console.info(cyc);"));
    EXPECT_EQ(sc->logLines, (std::vector<std::string>{"{\"a\":1} 2", "Aviso: w", "Error: e [1]", "Aviso: assert: x 3",
                                                      "5", "[object Object]"}));
    ASSERT_TRUE(eval("var m = new ColorMapper({});"
                     "var k = new ColorMapper({ 0xFF0000: 1, 0x00FF00: 2, '0x0000FF': 3, 0xFE0000: 4 });"
                     "var c = m.getNearestColor(0x123456), n = k.getNearestColor(0x10F010);"
                     "console.log(m.getValueForNearestColor(0xFFFFFF), c.red, c.green, c.blue,"
                     "            k.getValueForNearestColor(0xF00000), k.getValueForNearestColor(0x0000EE),"
                     "            n.red, n.green, n.blue, k.getValueForNearestColor(0xFF0000));"));
    EXPECT_EQ(sc->logLines.back(), "0 0 0 0 4 3 0 255 0 1");
}

TEST_F(ScriptTest, ConnectControlAndTextTimers) {
    ASSERT_TRUE(loadScript("var hits = 0; function onX(v) { hits += v; }"
                           "var ok = engine.connectControl('[X]', 'c', 'onX');"
                           "var bad = engine.connectControl('[X]', 'c', 'no existe(');"
                           "var t = engine.beginTimer(1, 'hits += 100', true);"));
    ASSERT_TRUE(eval("console.log(typeof ok, bad);"));
    EXPECT_EQ(sc->logLines.back(), "object false");
    EXPECT_TRUE(hasLineStarting("Aviso: connectControl: SyntaxError"));
    ASSERT_TRUE(eval("engine.setValue('[X]', 'c', 2);"));
    frame();
    ASSERT_TRUE(eval("console.log(hits, engine.connectControl('[X]', 'c', onX, true));"));
    EXPECT_EQ(sc->logLines.back(), "102 true");
}

TEST_F(ScriptTest, ScratchTicksConvergeToTheWheelSpeed) {
    ASSERT_TRUE(loadScript(""));
    // 128 intervals per revolution at 33 1/3 rpm: ticksPerSecond = 71.11.
    const double tps = 128.0 * (100.0 / 3.0) / 60.0;
    for (double dt : {0.001, 0.016, 0.1}) {
        for (double direction : {1.0, -1.0}) {
            sc->scratchEnable(3, 128, 100.0 / 3.0, 0, 0, false);
            EXPECT_EQ(get("[Channel3]", "scratch2_enable"), 1.0);
            for (int i = 0; i < int(20.0 / dt) && i < 20000; ++i) {
                sc->scratchTick(3, direction * tps * dt);
                sc->scratchStep(dt);
            }
            EXPECT_NEAR(get("[Channel3]", "scratch2"), direction, 0.02) << "dt " << dt;
            EXPECT_NEAR(sc->scratch[3].speed, direction, 0.02);
            sc->scratchDisable(3, false);
            EXPECT_EQ(get("[Channel3]", "scratch2_enable"), 0.0);
        }
    }
}

TEST_F(ScriptTest, ScratchStaysStableForVeryShortFrames) {
    ASSERT_TRUE(loadScript(""));
    // A frame of 0.4 ms still runs one 1 ms sub-step, fed with that frame's ticks: the speed
    // settles at 0.4 without overshoot or oscillation.
    const double tps = 128.0 * 33.0 / 60.0;
    sc->scratchEnable(3, 128, 33, 0, 0, false);
    double highest = 0.0;
    for (int i = 0; i < 20000; ++i) {
        sc->scratchTick(3, tps * 0.0004);
        sc->scratchStep(0.0004);
        highest = std::max(highest, sc->scratch[3].speed);
    }
    EXPECT_NEAR(sc->scratch[3].speed, 0.4, 0.01);
    EXPECT_LT(highest, 0.5);
}

TEST_F(ScriptTest, ScratchRampDownEndsAndTeardownEndsScratching) {
    ASSERT_TRUE(loadScript(""));
    sc->scratchEnable(3, 128, 33, 0.2, 0, true);
    EXPECT_EQ(sc->scratch[3].alpha, 0.125);  // alpha without beta keeps both defaults
    sc->scratchEnable(0, 128, 33, 0, 0, true);
    sc->scratchEnable(9, 128, 33, 0, 0, true);
    sc->scratchEnable(4, 0, 33, 0, 0, true);
    EXPECT_FALSE(sc->scratch[4].enabled);
    sc->scratch[3].speed = 0.8;
    sc->scratchDisable(3, true);
    EXPECT_TRUE(sc->scratch[3].rampingDown);
    int frames = 0;
    while (sc->scratch[3].enabled && frames < 2000) {
        sc->scratchStep(0.016);
        ++frames;
    }
    EXPECT_FALSE(sc->scratch[3].enabled);
    EXPECT_LT(frames, 2000);
    EXPECT_EQ(get("[Channel3]", "scratch2"), 0.0);
    EXPECT_EQ(get("[Channel3]", "scratch2_enable"), 0.0);
    // Through the interface script, then a shutdown while scratching.
    ASSERT_TRUE(eval("engine.scratchEnable(4, 128, 33.33); console.log(engine.isScratching(4));"));
    EXPECT_EQ(sc->logLines.back(), "true");
    EXPECT_EQ(sc->scratch[4].beta, 0.00390625);
    sc->shutdown();
    EXPECT_EQ(get("[Channel4]", "scratch2_enable"), 0.0);
    EXPECT_FALSE(sc->scratch[4].enabled);
}

TEST_F(ScriptTest, ScratchStepSubStepCount) {
    ASSERT_TRUE(loadScript(""));
    // With no ticks the speed decays from 1 by the same filter whatever the frame split, as long as
    // the frame is at most 200 ms: 300 ms is simulated as 200.
    auto speedAfter = [&](std::vector<double> dts) {
        sc->scratchEnable(3, 128, 33, 0, 0, false);
        sc->scratch[3].speed = 1.0;
        for (double dt : dts) sc->scratchStep(dt);
        return sc->scratch[3].speed;
    };
    EXPECT_DOUBLE_EQ(speedAfter({0.3}), speedAfter({0.2}));
    EXPECT_DOUBLE_EQ(speedAfter({0.0004}), speedAfter({0.001}));
    EXPECT_NEAR(speedAfter({0.1, 0.1}), speedAfter({0.2}), 1e-12);
    EXPECT_LT(speedAfter({0.1}), 1.0);
}

// A mapping with a large live heap that makes cyclic garbage on every message: once the
// interpreter has collected, the next frame sets its threshold an eighth above the kept heap
// instead of the interpreter's half, so the next pause comes sooner and is shorter.
TEST_F(ScriptTest, FrameKeepsTheNextCollectionCloseToTheKeptHeap) {
    ASSERT_TRUE(loadScript("var keep = []; for (var i = 0; i < 40000; ++i) keep.push({ a: i, b: 'x' + i });\n"
                           "var T = { churn: function () { for (var n = 0; n < 500; ++n) { var o = {}; o.self = o; } } };",
                           binding("[Channel1]", "T.churn", 0x90, 1)));
    EXPECT_EQ(JS_GetGCThreshold(sc->runtime), sc->collectorThreshold);
    size_t interpreterThreshold = 0;
    for (int n = 0; n < 5000 && interpreterThreshold == 0; ++n) {
        sc->handleShortMessage(0x90, 1, 127);
        if (JS_GetGCThreshold(sc->runtime) != sc->collectorThreshold) interpreterThreshold = JS_GetGCThreshold(sc->runtime);
    }
    ASSERT_NE(interpreterThreshold, 0u) << "the interpreter never collected";
    frame();
    const size_t kept = interpreterThreshold / 3 * 2;
    ASSERT_GT(kept, size_t(2) << 20);
    EXPECT_EQ(JS_GetGCThreshold(sc->runtime), sc->collectorThreshold);
    EXPECT_EQ(sc->collectorThreshold, kept + kept / 8);
    EXPECT_LT(sc->collectorThreshold, interpreterThreshold);
    EXPECT_EQ(sc->errorCount, 0) << logText();
}

} // namespace
} // namespace zol::scripttest
