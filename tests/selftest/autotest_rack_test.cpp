// The self test's rack group inside a whole App over the offline engine, with real tracks
// decoded by the track loader and the real rack, loop station, instruments, pads and movement
// recorder: the whole group passes and puts back the rack, the instruments, the user's bindings
// and "midi.json", the macro and the crossfader, and leaves neither the exported loop nor its
// library record nor its "Grabaciones" entry behind; without the "Subida techno" preset only its
// check fails; without a track on deck A the group is skipped. Also the arithmetic of the loop
// length and of the macro ramp.
#include "decks/mix_recording.h"
#include "audio/audio_engine.h"
#include "midi/midi_actions.h"
#include "midi/midi_mapping_file.h"
#include "platform/file_io.h"
#include "selftest/deck_checks.h"
#include "selftest/midi_file_guard.h"
#include "selftest/rack_checks.h"
#include "tests/decks/deck_test_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zol {
namespace {

TEST(RackChecks, OneBarAt128BpmAnd48000HzIs90000FramesWithinLessThanTwo) {
    EXPECT_DOUBLE_EQ(barFrames(128.0, 48000.0), 90000.0);
    EXPECT_DOUBLE_EQ(barFrames(0.0, 48000.0), 0.0);
    const struct {
        int64_t frames;
        bool ok;
    } cases[] = {{90000, true}, {89999, true}, {90001, true}, {89998, false}, {90002, false}, {0, false}};
    for (const auto& c : cases) EXPECT_EQ(loopLengthMatches(c.frames, 90000.0), c.ok) << c.frames;
}

TEST(RackChecks, TheMacroRampWrapsEveryBarAndItsDistanceWrapsToo) {
    EXPECT_FLOAT_EQ(macroRamp(0.0), 0.0f);
    EXPECT_FLOAT_EQ(macroRamp(5.0), 0.25f);
    EXPECT_FLOAT_EQ(macroRamp(-1.0), 0.75f);  // before the first beat
    EXPECT_LT(macroRamp(3.9999999999), 1.0f);
    EXPECT_NEAR(rampDistance(0.97, 0.02), 0.05, 1e-12);  // across the wrap
    EXPECT_LT(rampDistance(0.97, 0.02), 0.08);
    EXPECT_NEAR(rampDistance(0.40, 0.55), 0.15, 1e-12);
    EXPECT_NEAR(rampDistance(0.5, 0.5), 0.0, 1e-12);
}

class AutotestRackTest : public decktest::DeckAppTest {
protected:
    fixtures::TempDir music;
    std::wstring trackA, trackB;

    void SetUp() override {
        DeckAppTest::SetUp();
        app->settings.recFolder = dataDir.file("grabaciones");
        app->loadRackPresets();  // built-in presets, the rack's defaults and the default pads
        trackA = fixtures::widen(fixtures::writeAudioFile(music, "a.wav", fixtures::makeDrumPattern(128.0, 56.0)));
        trackB = fixtures::widen(fixtures::writeAudioFile(music, "b.wav", fixtures::makeDrumPattern(125.0, 32.0)));
        ASSERT_FALSE(trackA.empty());
        ASSERT_FALSE(trackB.empty());
    }
    // A load in flight is waited for in real time (the loader decodes on its own thread), so the
    // App's clock does not run past the step's time-outs on a slow machine.
    void waitForLoads() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            bool pending = false;
            for (int d = 0; d < 2; ++d) {
                const DeckState& s = app->decks[size_t(d)];
                pending = pending || app->trackLoader.loading[size_t(d)].load() || (!s.path.empty() && !deckHolds(s, s.path));
            }
            {
                std::lock_guard<std::mutex> lock(app->trackLoader.mutex);
                pending = pending || !app->trackLoader.results.empty();
            }
            if (!pending || std::chrono::steady_clock::now() > until) return;
            app->finishTrackLoads();
            audioPeriod(64);
            app->releaseDeckTracks();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // One frame of what the rack steps lean on: loads, MIDI, rack, one frame of audio, step.
    void testFrame() {
        waitForLoads();
        app->now += 1.0 / 60.0;
        app->finishTrackLoads();
        app->releaseDeckTracks();
        app->pollMidi();
        app->updateRack();
        app->updateSyncRoles();
        audioPeriod(800);  // 1/60 s at the engine's 48000 Hz
        app->updateAutotest();
    }
    void loadBoth() {
        app->loadTrack(0, trackA, true);
        app->loadTrack(1, trackB, true);
        waitForLoads();
        for (int i = 0; i < 10; ++i) testFrame();
        ASSERT_TRUE(deckHolds(app->decks[0], trackA));
        ASSERT_TRUE(deckHolds(app->decks[1], trackB));
        ASSERT_GT(app->engine.controls[0].bpm.load(), 0.0);
    }
    void startAt(int32_t step) {
        app->startAutotest(trackA, trackB, dataDir.wfile("informe.txt"));
        app->autotest.step = step;
        app->autotest.stepStart = app->now;
    }
    // Frames until the group hands over to the stem steps; the exported loop's path is caught
    // on its way.
    std::wstring runGroup() {
        std::wstring exported;
        for (int i = 0; i < 60 * 90 && app->autotest.step != kAutotestStemOpen; ++i) {
            testFrame();
            if (!app->autotest.loopExportPath.empty()) exported = app->autotest.loopExportPath;
        }
        return exported;
    }
    bool hasLine(const std::string& prefix) const {
        const auto& l = app->autotest.lines;
        return std::any_of(l.begin(), l.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    }
    std::string lines() const { return testing::PrintToString(app->autotest.lines); }
    bool recordingsListHold(const std::wstring& path) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        const int32_t i = app->library.findPlaylist(kRecordingsPlaylist);
        if (i < 0) return false;
        const auto& paths = app->library.playlists[size_t(i)].paths;
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }
};

TEST_F(AutotestRackTest, TheWholeGroupPassesAndPutsBackWhatItChanged) {
    ASSERT_STREQ(midiActions()[51].id, "rackfxoff");
    // The user's own binding on note 80 of channel 1, which the test binding displaces.
    MidiBinding mine;
    mine.action = 0;
    mine.deck = 1;
    mine.type = kMidiTypeNote;
    mine.channel = 0;
    mine.data1 = 80;
    app->midi.bindings = {mine};
    app->midi.save();
    std::string midiBefore;
    ASSERT_TRUE(platform::readWholeFile(midiMappingPath(), midiBefore));
    // The user's rack and instruments.
    app->audioEngine().bus.rack.macro.exchange(0.3f);
    app->audioEngine().bus.rack.slots[2].amount.exchange(0.25f);
    app->engine.crossfader.exchange(0.7f);
    app->instruments().ownBpm.exchange(131.0f);
    const std::string rackBefore = app->rackToJson();
    const std::string instrumentsBefore = app->instrumentsToJson();

    loadBoth();
    startAt(kAutotestRack);
    const std::wstring exported = runGroup();
    ASSERT_EQ(app->autotest.step, kAutotestStemOpen) << lines();
    EXPECT_EQ(app->autotest.failures, 0) << lines();
    for (const char* text :
         {"OK    Rack: el preset «Subida techno» carga su cadena (filtro, delay, reverb, gate) sobre la mezcla",
          "OK    Rack: la macro enciende las cuatro ranuras y abre el filtro (intensidad 0.86",
          "OK    Rack: la estación procesa audio real sin valores no finitos",
          "OK    Rack: EFECTOS OFF desde el mando MIDI apaga las ranuras", "OK    QUITAR FX: ",
          "OK    Botón FX del plato A: 4 quitados (efecto, REV, ruleta y rack sobre A); el plato B sigue con sus 2",
          "OK    Rack: guardar y recuperar el estado (JSON) da lo mismo", "OK    Rack: loop de 1 compás del plato A en ",
          "OK    Rack: exportar el loop a WAV (", "OK    Rack: el loop sigue sonando tras cambiar la canción del plato A",
          "OK    Instrumentos: la caja de ritmos suena siguiendo al plato A (",
          "OK    Instrumentos: el bajo suena y el bus no tiene valores no finitos",
          "OK    Instrumentos: guardar y recuperar patrones, sonidos y pads (JSON) da lo mismo",
          "OK    Instrumentos: el pad 1 tiene su sonido incluido", "OK    Instrumentos: el pad 1 suena al pulsarlo",
          "OK    Movimiento: la macro grabada se repite a tempo (esperada "})
        EXPECT_TRUE(hasLine(text)) << text << "\n" << lines();

    // The rack, the instruments, the macro and the bindings are the user's again.
    EXPECT_EQ(app->rackToJson(), rackBefore);
    EXPECT_EQ(app->instrumentsToJson(), instrumentsBefore);
    EXPECT_FLOAT_EQ(app->audioEngine().bus.rack.macro.load(), 0.3f);
    EXPECT_FLOAT_EQ(app->engine.crossfader.load(), 0.5f);
    ASSERT_EQ(app->midi.bindings.size(), 1u);
    EXPECT_EQ(app->midi.bindings[0], mine);
    std::string midiAfter;
    ASSERT_TRUE(platform::readWholeFile(midiMappingPath(), midiAfter));
    EXPECT_EQ(midiAfter, midiBefore);
    EXPECT_FALSE(platform::fileExists(midiTestCopyPath()));
    // The exported loop left nothing behind, and the library knows it has changed.
    ASSERT_FALSE(exported.empty()) << lines();
    EXPECT_FALSE(platform::fileExists(exported));
    EXPECT_EQ(app->library.find(exported), nullptr);
    EXPECT_FALSE(recordingsListHold(exported));
    EXPECT_TRUE(app->library.dirty.load());
    // Deck A holds track B, paused; the recorder is idle and empty; the loop station is cleared.
    for (int i = 0; i < 10; ++i) testFrame();
    EXPECT_TRUE(deckHolds(app->decks[0], trackB));
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(app->motion.state, MotionIdle);
    EXPECT_TRUE(app->motion.frames.empty());
    EXPECT_EQ(app->motion.bars, 2);
    EXPECT_EQ(app->audioEngine().bus.rack.looperState.load(), LoopEmpty);
}

TEST_F(AutotestRackTest, WithoutTheTechnoPresetOnlyItsCheckFailsAndTheRestRuns) {
    std::erase_if(app->rackPresets, [](const RackPreset& p) { return p.name == "Subida techno"; });
    loadBoth();
    startAt(kAutotestRack);
    runGroup();
    ASSERT_EQ(app->autotest.step, kAutotestStemOpen) << lines();
    EXPECT_TRUE(hasLine("FALLO Rack: el preset «Subida techno» carga su cadena")) << lines();
    // The checks that lean on the preset's chain run with what the rack holds instead.
    for (const char* text : {"Rack: la macro enciende las cuatro ranuras", "QUITAR FX: "})
        EXPECT_TRUE(hasLine(std::string("OK    ") + text) || hasLine(std::string("FALLO ") + text)) << text;
    for (const char* text :
         {"OK    Rack: EFECTOS OFF desde el mando MIDI apaga las ranuras", "OK    Botón FX del plato A: 4 quitados",
          "OK    Rack: guardar y recuperar el estado (JSON) da lo mismo", "OK    Rack: exportar el loop a WAV (",
          "OK    Rack: el loop sigue sonando tras cambiar la canción del plato A",
          "OK    Instrumentos: el pad 1 suena al pulsarlo", "OK    Movimiento: la macro grabada se repite a tempo"})
        EXPECT_TRUE(hasLine(text)) << text << "\n" << lines();
}

TEST_F(AutotestRackTest, WithoutATrackOnDeckAThePartIsSkippedWithoutAFailure) {
    startAt(kAutotestRack);
    testFrame();
    EXPECT_EQ(app->autotest.step, kAutotestStemOpen);
    EXPECT_EQ(app->autotest.failures, 0);
    EXPECT_EQ(app->autotest.lines, std::vector<std::string>{"Rack: falta la pista A; prueba omitida"});
}

} // namespace
} // namespace zol
