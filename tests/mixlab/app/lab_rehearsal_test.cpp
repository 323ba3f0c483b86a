// The A→B rehearsal on a whole App with two generated tracks on the decks: the test plays the
// audio thread (AudioEngine::process), so positions move as they would on a device, and the
// rehearsal runs once per step as App::update runs it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "audio/command_ring.h"
#include "mixlab/lab_rehearsal.h"
#include "mixlab/lab_state.h"
#include "tests/decks/deck_test_app.h"

namespace zol {
namespace {

using decktest::DeckAppTest;

// Runs the rehearsal of a transition from deck A to deck B and compares the crossfader, the low
// EQs and the decks' play state with the expected curve. Each step moves the clock, finishes
// loads, plays one audio period and then runs the rehearsal, which therefore sees the positions
// that period left. Commands to the decks travel through a ring that the audio period drains, so a
// started or paused deck shows it one step later. The global mixLab supplies the pair, the exit
// and entry points and the blend length, and is reset around each test.
const std::wstring kA = L"/nonexistent/lab_a.wav";
const std::wstring kB = L"/nonexistent/lab_b.wav";

class LabRehearsalTest : public DeckAppTest {
protected:
    void SetUp() override {
        DeckAppTest::SetUp();
        mixLab = initMixLabState();
        // Marks the ideas as already read, so that the lab does not load its ideas file.
        mixLab.ideasLoaded = true;
        addToLibrary(kA, 120);
        addToLibrary(kB, 120);
        mixLab.pairPathA = kA;
        mixLab.pairPathB = kB;
        mixLab.blendChoice = 0;  // 8 beats at 120 BPM: 4 s
    }
    void TearDown() override {
        mixLab = initMixLabState();
        DeckAppTest::TearDown();
    }
    void addToLibrary(const std::wstring& path, double bpm) {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        t.title = "T";
        t.bpm = bpm;
        t.duration = 30;
        app->library.upsertTrack(std::move(t));
    }
    // With both tracks already on their decks, the rehearsal can start without loading anything.
    void loadBoth() {
        loaded(0, 120, kA, -1, 30.0);
        loaded(1, 120, kB, -1, 30.0);
    }
    // One frame: the audio thread plays a period of about 46 ms, then the rehearsal step.
    void step() {
        // The clock moves by exactly the time the period plays, 2048 / 44100 ≈ 46.4 ms, so time
        // and deck positions stay together.
        app->now += 2048.0 / 44100.0;
        app->finishTrackLoads();
        audioPeriod(2048);
        app->releaseDeckTracks();
        app->runLabRehearsal();
    }
    float xfader() const { return app->engine.crossfader.load(); }
    float low(int d) const { return app->engine.controls[size_t(d)].eqLow.load(); }
};

TEST_F(LabRehearsalTest, RunsTheBlendAlongItsCurveAndEnds) {
    loadBoth();
    mixLab.exitSec = 8.0;
    mixLab.entrySec = 2.0;
    app->startLabRehearsal();
    EXPECT_EQ(app->status.text, "▶ Ensayando transición A→B en vivo: entra B en 0:08 con cruce automático de "
                                "crossfader y graves ⚡");
    EXPECT_TRUE(app->labRehearsal.running);
    EXPECT_DOUBLE_EQ(app->labRehearsal.blendSec, 4.0);
    // These values are set by the start itself, before any step: the crossfader fully on A, A's
    // lows neutral and B's cut.
    EXPECT_EQ(xfader(), 0.0f);
    EXPECT_EQ(low(0), 0.5f);
    EXPECT_EQ(low(1), 0.0f);
    EXPECT_DOUBLE_EQ(app->decks[0].mixOut, 8.0);
    EXPECT_DOUBLE_EQ(app->decks[1].mixIn, 2.0);
    step();
    EXPECT_TRUE(playing(0));
    EXPECT_FALSE(playing(1));
    EXPECT_NEAR(app->deckPosition(0), 2.0, 0.1);  // six seconds before the exit

    // The checks in the loop are conditional; these flags prove that each part of the blend was
    // really met.
    bool sawFirstHalf = false, sawSecondHalf = false, sawEntry = false;
    // The bound of 600 steps is about 28 s of audio, well over the 15 s or so the run needs, so a
    // rehearsal that never ends fails instead of hanging.
    for (int i = 0; i < 600 && app->labRehearsal.running; ++i) {
        step();
        const double pos = app->deckPosition(0);
        if (app->labRehearsal.bEntered && !sawEntry) {
            sawEntry = true;
            EXPECT_TRUE(app->decks[1].sync);
            // B's play command is still in the ring; one more period lets the audio side act on
            // it. That makes pos stale, hence the continue.
            step();
            EXPECT_TRUE(playing(1));
            EXPECT_NEAR(app->deckPosition(1), 2.0, 0.2);
            continue;
        }
        if (pos < 8.0) EXPECT_FALSE(app->labRehearsal.bEntered);
        if (pos >= 8.0 && pos <= 12.0) {
            // Position 8 gives 0 and position 12 gives 1; at 9 s p is 0.25 and B's lows stand at
            // 0.6 * 0.25 = 0.15.
            const double p = (pos - 8.0) / 4.0;
            const RehearsalMix m = rehearsalMixAt(p);
            EXPECT_NEAR(xfader(), p, 1e-5);
            EXPECT_FLOAT_EQ(low(0), m.lowA);
            EXPECT_FLOAT_EQ(low(1), m.lowB);
            if (p < 0.5) {
                sawFirstHalf = true;
                EXPECT_FLOAT_EQ(low(0), 0.5f);
                EXPECT_NEAR(low(1), 0.6 * p, 1e-6);
            } else {
                sawSecondHalf = true;
                // At p = 0.75 this is 0.5 * (1 - 0.45) = 0.275; at p = 1 it reaches the floor of
                // 0.05.
                EXPECT_NEAR(low(0), std::max(0.5 * (1 - (p - 0.5) * 1.8), 0.05), 1e-6);
                EXPECT_FLOAT_EQ(low(1), 0.5f);
            }
        }
        if (pos > 12.2 && app->labRehearsal.running) {
            EXPECT_EQ(xfader(), 1.0f);
            EXPECT_EQ(low(1), 0.5f);
        }
    }
    EXPECT_TRUE(sawEntry && sawFirstHalf && sawSecondHalf);
    EXPECT_FALSE(app->labRehearsal.running);
    EXPECT_EQ(app->status.text, "Ensayo de transición A→B completado ⚡");
    EXPECT_FALSE(app->status.warning);
    // The blend ends at 12 s, yet the rehearsal goes on for at least five seconds more before it
    // reports completion.
    EXPECT_GT(app->deckPosition(0), 17.0);
    step();
    EXPECT_FALSE(playing(0));
    EXPECT_TRUE(playing(1));
    EXPECT_EQ(xfader(), 1.0f);
    // A's lows are back from 0.05 to neutral, so the deck is not left without bass.
    EXPECT_EQ(low(0), 0.5f);
    EXPECT_EQ(low(1), 0.5f);
}

TEST_F(LabRehearsalTest, EarlyExitStartsAtTheTopAndUpdateRunsTheStep) {
    loadBoth();
    // Six seconds before an exit at 4 s would be -2, so A starts from 0 instead.
    mixLab.exitSec = 4.0;
    app->startLabRehearsal();
    step();
    EXPECT_TRUE(playing(0));
    EXPECT_LT(app->deckPosition(0), 0.1);
    // App::update carries the rehearsal on by itself.
    for (int i = 0; i < 200 && !app->labRehearsal.bEntered; ++i) {
        // update() takes its own reading of the clock, so the test shifts that clock rather than
        // setting now.
        app->clockShiftForTest += std::chrono::milliseconds(46);
        audioPeriod(2048);
        app->update();
    }
    EXPECT_TRUE(app->labRehearsal.bEntered);
    EXPECT_GE(app->deckPosition(0), 4.0);
}

TEST_F(LabRehearsalTest, StoppingMidwayPausesWhatPlayed) {
    loadBoth();
    mixLab.exitSec = 7.0;
    mixLab.entrySec = 0.0;
    app->startLabRehearsal();
    // Stops about a second into the blend that began at 7 s, when B's lows are still reduced and
    // both decks play.
    for (int i = 0; i < 400 && !(app->labRehearsal.bEntered && app->deckPosition(0) > 8.0); ++i) step();
    ASSERT_TRUE(playing(0));
    ASSERT_TRUE(playing(1));
    app->stopLabRehearsal();
    EXPECT_EQ(app->status.text, "Ensayo de transición detenido.");
    EXPECT_FALSE(app->labRehearsal.running);
    // The pause commands take effect in the next audio period.
    step();
    EXPECT_FALSE(playing(0));
    EXPECT_FALSE(playing(1));
    EXPECT_EQ(low(0), 0.5f);
    EXPECT_EQ(low(1), 0.5f);
}

TEST_F(LabRehearsalTest, OtherTracksOnTheDecksAreLoadedForced) {
    loaded(0, 120, L"/nonexistent/other.wav", -1, 30.0);
    mixLab.exitSec = 20.0;
    mixLab.entrySec = 3.0;
    app->startLabRehearsal();
    EXPECT_TRUE(app->labRehearsal.running);
    // 20 - 6 = 14: A is to start six seconds before its exit, as soon as it has loaded. B is cued
    // at its entry and waits.
    EXPECT_DOUBLE_EQ(app->loadSeek[0], 14.0);
    EXPECT_TRUE(app->playAfterLoad[0]);
    EXPECT_DOUBLE_EQ(app->loadSeek[1], 3.0);
    EXPECT_FALSE(app->playAfterLoad[1]);
}

TEST_F(LabRehearsalTest, AFullRingStopsWithAWarning) {
    loadBoth();
    // Nothing drains the ring: fill it up.
    while (app->sendAudioCommand(1, CmdLoopOff, 1.0, 0)) {
    }
    mixLab.exitSec = 8.0;
    app->startLabRehearsal();
    EXPECT_FALSE(app->labRehearsal.running);
    EXPECT_TRUE(app->status.warning);
    EXPECT_NE(app->status.text.find("Ensayo de transición detenido"), std::string::npos);
    // A start that fails part of the way must still put both lows back to neutral.
    EXPECT_EQ(low(0), 0.5f);
    EXPECT_EQ(low(1), 0.5f);
}

TEST(RehearsalMix, CurvePoints) {
    EXPECT_FLOAT_EQ(rehearsalMixAt(0.0).lowB, 0.0f);
    // First half: 0.6 * 0.25. Past p = 1 the crossfader stays at 1, as the last check shows.
    EXPECT_FLOAT_EQ(rehearsalMixAt(0.25).lowB, 0.15f);
    EXPECT_FLOAT_EQ(rehearsalMixAt(0.5).lowA, 0.5f);
    EXPECT_FLOAT_EQ(rehearsalMixAt(1.0).lowA, 0.05f);
    EXPECT_FLOAT_EQ(rehearsalMixAt(2.0).crossfader, 1.0f);
}

} // namespace
} // namespace zol
