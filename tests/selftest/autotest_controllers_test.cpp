// The self test's simulated controllers inside a whole App over the offline engine, with a real
// controller host running the embedded mappings: the whole script passes and leaves deck A's mix
// as it was, a nudge out of range shows its measured maximum, a mapping that does not load fails
// its own records while the script goes on, and without a host or a second track the group is
// skipped without a failure.
#include "controllers/controller_host.h"
#include "controllers/preset_files.h"
#include "platform/file_io.h"
#include "tests/decks/deck_test_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace zol {
namespace {

const std::wstring kTrackA = L"/nonexistent/musica/a.wav";
const std::wstring kTrackB = L"/nonexistent/musica/b.wav";
constexpr double kFrame = 1.0 / 60.0;

// The host's tick clock follows the test's frames, not the wall clock.
double gHostClock = 100.0;
double hostClock() { return gHostClock; }

class AutotestControllersTest : public decktest::DeckAppTest {
protected:
    void SetUp() override {
        DeckAppTest::SetUp();
        gHostClock = 100.0;
    }
    void makeHost() {
        app->controllers = std::make_unique<ControllerHost>(app.get());
        app->controllers->clock = hostClock;
    }
    // One frame in the order App::update makes its calls; the audio thread's share of the frame
    // runs in its middle, or (`renderLast`) only once the frame is over, as on a machine where
    // the audio thread does not get to run while a long frame is drawn.
    bool renderLast = false;
    void testFrame(double dt = kFrame) {
        app->now += dt;
        app->frameStep = float(dt);
        gHostClock += dt;
        app->finishTrackLoads();
        app->releaseDeckTracks();
        app->runJogRimInjector();
        app->pollMidi();
        app->updateSyncRoles();
        if (!renderLast) audioPeriod(int(dt * 44100.0));
        app->updateAutotest();
        if (renderLast) audioPeriod(int(dt * 44100.0));
    }
    void startAt(int32_t step) {
        app->startAutotest(kTrackA, kTrackB, dataDir.wfile("informe.txt"));
        app->autotest.step = step;
        app->autotest.stepStart = app->now;
    }
    void loadBoth() {
        loaded(0, 128.0, kTrackA, -1, 80.0);
        loaded(1, 125.0, kTrackB, -1, 80.0);
    }
    // Both decks a little way into their tracks, as the earlier steps leave them; step 60 pauses
    // them.
    void playBoth() {
        app->sendAudioCommand(0, CmdPlay, 0.0, 0);
        app->sendAudioCommand(1, CmdPlay, 0.0, 0);
        for (int i = 0; i < 30; ++i) testFrame();
    }
    // Steps 60 and 61 until the group hands over (a generous limit: the script takes ~16 s);
    // frames of `dt`, or of `dt` and `dt2` in turn.
    void runGroup(double dt = kFrame, double dt2 = 0.0) {
        for (int i = 0; i < 60 * 60 && (app->autotest.step == kAutotestControllers ||
                                         app->autotest.step == kAutotestControllerScript);
             ++i)
            testFrame(dt2 > 0.0 && i % 2 ? dt2 : dt);
    }
    std::vector<std::string> linesWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : app->autotest.lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    bool hasLine(const std::string& line) const {
        const auto& l = app->autotest.lines;
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    // The line right after the first one starting with `prefix`.
    std::string lineAfter(const std::string& prefix) const {
        const auto& l = app->autotest.lines;
        for (size_t i = 0; i + 1 < l.size(); ++i)
            if (l[i].rfind(prefix, 0) == 0) return l[i + 1];
        return "";
    }
    std::string lines() const { return testing::PrintToString(app->autotest.lines); }
};

TEST_F(AutotestControllersTest, TheFiveMappingsPassEveryCheckAndDeckAsMixComesBack) {
    makeHost();
    loadBoth();
    app->engine.controls[0].fader.exchange(0.7f);
    playBoth();
    startAt(kAutotestControllers);
    runGroup();
    EXPECT_EQ(app->autotest.step, kAutotestRack) << lines();

    EXPECT_EQ(linesWith("  [info] Mando simulado: "),
              (std::vector<std::string>{"  [info] Mando simulado: Pioneer DDJ-200.midi.xml",
                                        "  [info] Mando simulado: Pioneer-DDJ-400.midi.xml",
                                        "  [info] Mando simulado: Pioneer-DDJ-FLX4.midi.xml",
                                        "  [info] Mando simulado: Hercules_DJControl_Inpulse_200.midi.xml",
                                        "  [info] Mando simulado: Numark Mixtrack Platinum.midi.xml"}));
    EXPECT_EQ(linesWith("OK    ").size(), 44u) << lines();
    EXPECT_TRUE(linesWith("FALLO ").empty()) << lines();
    EXPECT_EQ(app->autotest.failures, 0);
    EXPECT_EQ(app->autotest.controllerSteps.size(), 45u);
    for (const char* text : {"OK    DDJ-200: crossfader a la izquierda (recorriéndolo)",
                             "OK    DDJ-400: girar el jog mueve la pista (scratch)",
                             "OK    DDJ-400: empuje suave con el aro del jog (entre el 1 y el 4 %)",
                             "OK    Inpulse 200: SHIFT + pad 1 lo borra",
                             "OK    Mixtrack Platinum: fader de volumen arriba (recorriéndolo)"})
        EXPECT_TRUE(hasLine(text)) << text << "\n" << lines();
    // The measured nudge is reported just before its check.
    const std::vector<std::string> nudge = linesWith("  [info] empuje máximo con el aro: +");
    ASSERT_EQ(nudge.size(), 1u) << lines();
    EXPECT_EQ(lineAfter("  [info] empuje máximo con el aro: "),
              "OK    DDJ-400: empuje suave con el aro del jog (entre el 1 y el 4 %)");

    // Deck A's mix is back; the test controller is gone.
    EXPECT_FLOAT_EQ(app->engine.controls[0].fader.load(), 0.7f);
    EXPECT_FLOAT_EQ(app->engine.crossfader.load(), 0.5f);
    EXPECT_FLOAT_EQ(app->engine.controls[0].eqHigh.load(), 0.5f);
    EXPECT_EQ(app->controllers->testController, nullptr);
    EXPECT_EQ(app->autotest.testController, nullptr);
    audioPeriod();
    EXPECT_FALSE(playing(0));
    EXPECT_FALSE(playing(1));
    EXPECT_FALSE(app->decks[0].sync);
    // SYNC on and off left deck A at deck B's tempo; the nudge check held all the same.
    EXPECT_NEAR(app->decks[0].pitch, 125.0 / 128.0 - 1.0, 0.001);
    EXPECT_LT(app->engine.status[0].hotCues[0].load(), 0.0);
}

TEST_F(AutotestControllersTest, ANudgeOutOfRangeFailsWithItsMaximumShown) {
    makeHost();
    loadBoth();
    // A user's jog at three times the normal bend pushes the rim's nudge past 4 %.
    app->midi.jogBendSens = 3.0f;
    playBoth();
    startAt(kAutotestControllers);
    runGroup();
    EXPECT_EQ(app->autotest.step, kAutotestRack) << lines();
    const std::string failed = "FALLO DDJ-400: empuje suave con el aro del jog (entre el 1 y el 4 %)";
    ASSERT_TRUE(hasLine(failed)) << lines();
    const std::vector<std::string> nudge = linesWith("  [info] empuje máximo con el aro: +");
    ASSERT_EQ(nudge.size(), 1u);
    const double percent = std::stod(nudge[0].substr(std::string("  [info] empuje máximo con el aro: +").size()));
    EXPECT_GT(percent, 4.0) << nudge[0];
    EXPECT_EQ(lineAfter("  [info] empuje máximo con el aro: "), failed);
    EXPECT_EQ(lineAfter(failed).rfind("  [info] valores: crossfader ", 0), 0u) << lines();
    EXPECT_EQ(app->autotest.failures, 1) << lines();
    EXPECT_EQ(linesWith("OK    ").size(), 43u);
}

TEST_F(AutotestControllersTest, UnevenFramesKeepTheRimsNudgeNearWhatTheRimGives) {
    // A loaded machine: frames of 8 and 50 ms in turn. The rim gives 180 × 0.00012 = 2.16 %.
    makeHost();
    loadBoth();
    playBoth();
    startAt(kAutotestControllers);
    runGroup(0.008, 0.05);
    EXPECT_EQ(app->autotest.step, kAutotestRack) << lines();
    const std::vector<std::string> nudge = linesWith("  [info] empuje máximo con el aro: +");
    ASSERT_EQ(nudge.size(), 1u) << lines();
    const double percent = std::stod(nudge[0].substr(std::string("  [info] empuje máximo con el aro: +").size()));
    EXPECT_NEAR(percent, 2.16, 0.4) << nudge[0];
    EXPECT_EQ(app->autotest.failures, 0) << lines();
}

TEST_F(AutotestControllersTest, AFrameLongerThanTheWaitStillReadsTheDeckAfterTheAudioMoved) {
    // 200-ms frames, longer than the jog turn's 0.15 s: the frame after the turn makes the
    // scratch speed from its ticks, and the deck moves only once that frame is over.
    makeHost();
    loadBoth();
    playBoth();
    renderLast = true;
    startAt(kAutotestControllers);
    runGroup(0.2);
    EXPECT_EQ(app->autotest.step, kAutotestRack) << lines();
    EXPECT_TRUE(hasLine("OK    DDJ-400: girar el jog mueve la pista (scratch)")) << lines();
    EXPECT_TRUE(hasLine("OK    DDJ-200: PLAY arranca el plato A")) << lines();
    EXPECT_EQ(app->autotest.failures, 0) << lines();
}

TEST_F(AutotestControllersTest, AMappingThatDoesNotLoadFailsItsOwnChecksAndTheScriptGoesOn) {
    // A damaged copy in the user's folder is found before the embedded mapping.
    const std::wstring folder = userPresetDir();
    std::filesystem::create_directories(std::filesystem::path(folder));
    ASSERT_TRUE(platform::writeFileAtomically(folder + L"/Pioneer-DDJ-FLX4.midi.xml", "<MixxxControllerPreset><contr"));
    makeHost();
    loadBoth();
    playBoth();
    startAt(kAutotestControllers);
    runGroup();
    EXPECT_EQ(app->autotest.step, kAutotestRack) << lines();
    EXPECT_EQ(linesWith("  [info] Mando simulado: ").size(), 5u);
    // The messages reach no script: deck A neither starts nor has its EQ moved.
    EXPECT_TRUE(hasLine("FALLO DDJ-FLX4: PLAY arranca el plato A")) << lines();
    EXPECT_TRUE(hasLine("FALLO DDJ-FLX4: EQ de agudos al mínimo")) << lines();
    EXPECT_EQ(lineAfter("FALLO DDJ-FLX4: PLAY arranca el plato A"),
              "  [info] valores: crossfader 1.000 · volumen A 1.000 · agudos A 0.500 · sonando 0 · scratch 0");
    // The mappings after it run as usual.
    EXPECT_TRUE(hasLine("OK    Inpulse 200: PLAY arranca el plato A")) << lines();
    EXPECT_TRUE(hasLine("OK    Mixtrack Platinum: fader de volumen arriba (recorriéndolo)")) << lines();
    EXPECT_EQ(app->autotest.failures, 2) << lines();
}

TEST_F(AutotestControllersTest, WithoutAHostOrASecondTrackTheGroupIsSkipped) {
    struct Case {
        bool host;
        bool deckB;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << "host " << c.host << ", deck B " << c.deckB);
        app.reset();
        app = std::make_unique<App>();
        if (c.host) makeHost();
        loaded(0, 128.0, kTrackA, -1, 80.0);
        if (c.deckB) loaded(1, 125.0, kTrackB, -1, 80.0);
        startAt(kAutotestControllers);
        testFrame();
        EXPECT_EQ(app->autotest.step, kAutotestStemOpen);
        EXPECT_TRUE(hasLine("Mandos: faltan pistas en los platos; prueba omitida")) << lines();
        EXPECT_TRUE(linesWith("  [info] Mando simulado: ").empty());
        EXPECT_EQ(app->autotest.failures, 0);
    }
}

TEST_F(AutotestControllersTest, TheJogRimInjectorSendsItsRateAndStopsAtItsEnd) {
    makeHost();
    loadBoth();
    startAt(kAutotestControllerScript);  // only the injector runs here
    app->autotest.testController = app->controllers->loadTestController("Pioneer-DDJ-400.midi.xml");
    app->sendAudioCommand(0, CmdPlay, 0.0, 0);
    audioPeriod();
    // Nothing is owed while the injector is off.
    app->autotest.nudgeUntil = -1.0;
    app->frameStep = 0.02f;
    app->runJogRimInjector();
    EXPECT_DOUBLE_EQ(app->autotest.nudgeAccumulator, 0.0);
    // 0.3 s at 180 a second in frames of 25 ms: 4.5 messages a frame, the fractions carried.
    AutotestState& t = app->autotest;
    t.nudgeRate = 180.0;
    t.nudgeCc = 33;
    t.nudgeUntil = app->now + 0.3;
    int frames = 0;
    while (t.nudgeUntil > 0.0 && frames < 100) {
        app->now += 0.025;
        app->frameStep = 0.025f;
        app->pollMidi();
        app->runJogRimInjector();
        ++frames;
    }
    EXPECT_LT(t.nudgeUntil, 0.0);
    EXPECT_NEAR(t.nudgeAccumulator, 0.0, 1.0);  // less than one message left over
    EXPECT_GT(t.maxNudge, 0.01f);
    EXPECT_LT(t.maxNudge, 0.04f);
    // A frame shorter than a millisecond still counts as one millisecond.
    t.nudgeAccumulator = 0.0;
    t.nudgeUntil = app->now + 1.0;
    app->frameStep = 0.0f;
    app->runJogRimInjector();
    EXPECT_NEAR(t.nudgeAccumulator, 0.18, 1e-9);
}

} // namespace
} // namespace zol
