/*
 * Checks how two decks are tied together: SYNC and the MASTER role, phase alignment, tapped tempo,
 * matched keys and the options given at start. Tests call App methods, which change the deck state
 * and the engine's controls at once but leave play, seek and alignment as commands in a queue. An
 * audio period empties that queue, so a test either renders one before it reads what the engine
 * did, or counts the pending commands before rendering. updateSyncRoles works out from SYNC flags,
 * tracks and play state who leads and who follows, and has to run after a change before the roles
 * can be read.
 */
#include "deck_test_app.h"

namespace zol {
namespace {

using decktest::DeckAppTest;

class TransportTest : public DeckAppTest {
protected:
    // The period after the command makes the engine's play state current, and updateSyncRoles
    // depends on that when it picks a MASTER.
    void play(int deck) {
        ASSERT_TRUE(app->sendAudioCommand(deck, CmdPlay, 0.0, 0));
        audioPeriod();
    }
    void pause(int deck) {
        ASSERT_TRUE(app->sendAudioCommand(deck, CmdPause, 0.0, 0));
        audioPeriod();
    }
};

// The follower's tempo counts as it is, doubled or halved, whichever leaves the smaller pitch
// change. At 70 BPM the plain ratio would need about +83 %, while counted as 140 it needs 128 /
// 140 - 1, or -8.6 %. The pitch range then grows from 8 to the first step that holds the result:
// 16 for this case, 50 for +28 %.
TEST_F(TransportTest, SyncFollowsAtTheComputedPitch) {
    struct Case {
        double bpmB;
        double ratio;
        double pitch;
        float range;
        const char* message;
    };
    const Case cases[] = {
        {126.0, 1.0, 128.0 / 126.0 - 1.0, 8.0f, ""},
        {64.0, 2.0, 0.0, 8.0f,
         "SYNC con tempo doble: la pista del plato B está analizada a 64 BPM (se cuenta como 128)."},
        {100.0, 1.0, 0.28, 50.0f, "Rango de pitch del plato B ampliado a ±50 %."},
        // Counted double, -8.6 %: widened to 16, and the ratio message replaces the widening one.
        {70.0, 2.0, 128.0 / 140.0 - 1.0, 16.0f,
         "SYNC con tempo doble: la pista del plato B está analizada a 70 BPM (se cuenta como 140)."},
        {250.0, 0.5, 128.0 / 125.0 - 1.0, 8.0f,
         "SYNC con tempo mitad: la pista del plato B está analizada a 250 BPM (se cuenta como 125)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpmB);
        // A new App brings back the range of 8 and an empty status, which an earlier case may have
        // changed.
        app = std::make_unique<App>();
        loaded(0, 128.0);
        loaded(1, c.bpmB);
        app->setSync(1, true);
        const DeckState& b = app->decks[1];
        EXPECT_TRUE(b.sync);
        EXPECT_EQ(app->masterDeck, 0);
        EXPECT_EQ(app->followerDeck, 1);
        EXPECT_NEAR(b.pitch, c.pitch, 1e-6);
        EXPECT_NEAR(app->engine.controls[1].pitch.load(), c.pitch, 1e-6);
        EXPECT_EQ(app->engine.controls[1].syncRatio.load(), c.ratio);
        EXPECT_EQ(app->engine.controls[1].syncTarget.load(), 0);
        EXPECT_EQ(app->settings.pitchRangeB, c.range);
        EXPECT_EQ(app->status.text, c.message);
        EXPECT_FALSE(app->status.warning);
        // The engine then follows at the same pitch.
        audioPeriod();
        app->updateSyncRoles();
        EXPECT_NEAR(b.pitch, c.pitch, 1e-6);
        EXPECT_EQ(app->masterDeck, 0);
    }
}

// The refusals come in order: a missing track, a missing BPM, then tempos too far apart. Even
// doubled to 80, a 40 BPM track needs 128 / 80 = 1.6, or +60 %, beyond the widest range of 50. A
// refused deck keeps its range and gets no sync target.
TEST_F(TransportTest, SyncRefusals) {
    app->setSync(1, true);
    EXPECT_EQ(app->status.text, "Para sincronizar hacen falta pistas en los dos platos.");
    EXPECT_TRUE(app->status.warning);
    loaded(0, 128.0);
    loaded(1, 0.0);
    app->setSync(1, true);
    EXPECT_EQ(app->status.text, "Para sincronizar, los dos platos necesitan BPM.");
    loaded(1, 40.0, L"/nonexistent/lento.wav");
    app->setSync(1, true);
    EXPECT_EQ(app->status.text, "Tempos demasiado distintos para sincronizar (60 %).");
    EXPECT_TRUE(app->status.warning);
    EXPECT_FALSE(app->decks[1].sync);
    EXPECT_EQ(app->engine.controls[1].syncTarget.load(), -1);
    EXPECT_EQ(app->settings.pitchRangeB, 8.0f);
}

// With both decks in SYNC only one can lead, and the one switched on last does. Taking B out
// leaves A as the only deck in SYNC, so the roles turn round and A follows B.
TEST_F(TransportTest, SecondSyncMakesTheDeckMasterAndOffSwitchesItOff) {
    loaded(0, 128.0);
    loaded(1, 126.0);
    app->setSync(1, true);
    app->setSync(0, true);
    EXPECT_TRUE(app->decks[0].sync);
    EXPECT_EQ(app->masterDeck, 0);
    EXPECT_EQ(app->status.text, "SYNC en los dos platos: el A marca el tempo (MASTER). Si se para, manda el otro.");
    app->setSync(1, false);
    EXPECT_FALSE(app->decks[1].sync);
    EXPECT_EQ(app->engine.controls[1].syncTarget.load(), -1);
    app->updateSyncRoles(); // only A in SYNC now: A follows B
    EXPECT_EQ(app->masterDeck, 1);
    EXPECT_EQ(app->engine.controls[0].syncTarget.load(), 1);
}

// Choosing a MASTER puts both decks in SYNC, and the other one follows from the next role update
// on.
TEST_F(TransportTest, SetMasterAndRealign) {
    app->setMaster(0);
    EXPECT_TRUE(app->status.text.empty()); // nothing to lead without tracks
    loaded(0, 128.0);
    loaded(1, 126.0);
    app->setMaster(1);
    EXPECT_TRUE(app->decks[0].sync);
    EXPECT_TRUE(app->decks[1].sync);
    EXPECT_EQ(app->masterDeck, 1);
    EXPECT_EQ(app->status.text, "El plato B marca el tempo (MASTER).");
    app->updateSyncRoles();
    EXPECT_EQ(app->engine.controls[0].syncTarget.load(), 1);
    // Empties the queue, so the two commands counted at the end are those of the two realignments.
    audioPeriod();
    app->realignPhase(1);
    EXPECT_EQ(app->status.text, "Fase del otro plato realineada con este.");
    app->realignPhase(0);
    EXPECT_EQ(app->status.text, "Fase realineada con el MASTER.");
    EXPECT_EQ(app->engine.commands.pending(), 2u);
}

// Pausing the MASTER hands the role to the deck still playing only if syncAutoMaster is set.
// Otherwise A stays MASTER while paused, and B keeps it as its sync target.
TEST_F(TransportTest, AutomaticMasterHandOver) {
    for (bool autoMaster : {true, false}) {
        SCOPED_TRACE(autoMaster);
        app = std::make_unique<App>();
        app->settings.syncAutoMaster = autoMaster;
        loaded(0, 128.0);
        loaded(1, 126.0);
        play(0);
        play(1);
        app->setSync(1, true);
        app->setSync(0, true); // both in SYNC, A is MASTER
        app->updateSyncRoles();
        ASSERT_EQ(app->masterDeck, 0);
        pause(0);
        app->updateSyncRoles();
        EXPECT_EQ(app->masterDeck, autoMaster ? 1 : 0);
        EXPECT_EQ(app->followerDeck, autoMaster ? 0 : 1);
        EXPECT_EQ(app->engine.controls[0].syncTarget.load(), autoMaster ? 1 : -1);
        EXPECT_EQ(app->engine.controls[1].syncTarget.load(), autoMaster ? -1 : 0);
    }
}

// One deck alone has nothing to follow, so losing B's track also ends SYNC on A, and no deck is
// MASTER (-1).
TEST_F(TransportTest, EjectingADeckEndsSyncOnBoth) {
    loaded(0, 128.0);
    loaded(1, 126.0);
    app->setSync(1, true);
    app->setSync(0, true);
    app->updateSyncRoles();
    app->ejectDeck(1);
    app->updateSyncRoles();
    EXPECT_FALSE(app->decks[0].sync);
    EXPECT_FALSE(app->decks[1].sync);
    EXPECT_EQ(app->masterDeck, -1);
    EXPECT_EQ(app->engine.controls[0].syncTarget.load(), -1);
    EXPECT_EQ(app->engine.controls[1].syncTarget.load(), -1);
    EXPECT_TRUE(app->status.text.find("SYNC en los dos") == 0); // switched off silently
}

// With A at +8 %, B has to run at 1.08 * 128 / 126 = 1.097, outside its range of 8. The range goes
// to 16 and the old one is kept in savedPitchRange. Once +1.6 % is enough again the old range
// returns, and 0 marks that nothing is saved.
TEST_F(TransportTest, FollowerRangeWidensAndReturns) {
    loaded(0, 128.0);
    loaded(1, 126.0);
    app->setSync(1, true);
    app->decks[0].pitch = 0.08f; // the MASTER's fader: the follower needs +9.7 %
    app->updateSyncRoles();
    audioPeriod();
    app->updateSyncRoles();
    EXPECT_NEAR(app->decks[1].pitch, 1.08 * 128.0 / 126.0 - 1.0, 1e-5);
    EXPECT_EQ(app->settings.pitchRangeB, 16.0f);
    EXPECT_EQ(app->decks[1].savedPitchRange, 8.0f);
    app->decks[0].pitch = 0.0f;
    app->updateSyncRoles();
    audioPeriod();
    app->updateSyncRoles();
    EXPECT_EQ(app->settings.pitchRangeB, 8.0f);
    EXPECT_EQ(app->decks[1].savedPitchRange, 0.0f);
}

TEST_F(TransportTest, OutOfPhaseWatch) {
    loaded(0, 128.0);
    loaded(1, 126.0);
    play(0);
    play(1);
    app->setSync(1, true);
    app->updateSyncRoles();
    app->now = 50.0;
    // The error is put in by hand, and no audio period follows in this test, so the engine cannot
    // replace it before the updates read it.
    app->engine.status[1].phaseError.store(0.2f);
    app->updateSyncRoles();
    EXPECT_EQ(app->decks[1].outOfPhaseSince, 50.0);
    app->now = 51.0;
    app->updateSyncRoles();
    EXPECT_EQ(app->decks[1].outOfPhaseSince, 50.0); // kept from the first sighting
    // A deck held by hand is expected to drift, so the watch is reset to -1 and would start afresh
    // after the release.
    app->decks[1].held = true;
    app->updateSyncRoles();
    EXPECT_EQ(app->decks[1].outOfPhaseSince, -1.0);
}

// The count of pending commands tells whether an alignment was sent: two for play and align, one
// for play or pause alone. Each count is followed by a period that empties the queue, or the next
// one would include old commands.
TEST_F(TransportTest, StartingAFollowerOrAMasterAlignsThePhase) {
    loaded(0, 128.0);
    loaded(1, 126.0);
    play(0);
    app->setSync(1, true);
    app->updateSyncRoles();
    audioPeriod();
    app->togglePlay(1); // follower starts: play, then align with A
    EXPECT_EQ(app->engine.commands.pending(), 2u);
    audioPeriod();
    EXPECT_TRUE(playing(1));
    pause(0);
    app->togglePlay(0); // MASTER starts while the follower plays
    EXPECT_EQ(app->engine.commands.pending(), 2u);
    audioPeriod();
    app->togglePlay(0); // pausing aligns nothing
    EXPECT_EQ(app->engine.commands.pending(), 1u);
    audioPeriod();
    // Starting A with B in SYNC would send two commands as above; with syncPhase off only the play
    // is left.
    app->settings.syncPhase = false;
    app->togglePlay(0);
    EXPECT_EQ(app->engine.commands.pending(), 1u);
}

// Four taps 0.5 s apart make 120 BPM and bars of 2 s. The anchor is the tapped position brought
// back into the first bar, so with the deck standing at 3 s it is 3 - 2 = 1 s.
TEST_F(TransportTest, TapTempo) {
    loaded(0, 128.0, L"", -1, 10.0);
    ASSERT_TRUE(app->sendAudioCommand(0, CmdSeek, 3.0 * 44100.0, 0));
    audioPeriod(16);
    auto tapAt = [&](double t) {
        app->now = t;
        app->tapTempo(0);
    };
    for (double t : {10.0, 10.5, 11.0}) tapAt(t);
    EXPECT_EQ(app->decks[0].analysis.bpm, 128.0); // three taps set nothing
    tapAt(11.5);
    const TrackAnalysis& a = app->decks[0].analysis;
    EXPECT_DOUBLE_EQ(a.bpm, 120.0);
    EXPECT_NEAR(a.anchor, 1.0, 1e-9); // 3 s into 2 s bars
    EXPECT_TRUE(a.analyzed);
    EXPECT_EQ(a.analysisVersion, 3);
    EXPECT_EQ(app->engine.controls[0].bpm.load(), 120.0);
    EXPECT_NEAR(app->engine.controls[0].firstBeat.load(), 1.0, 1e-9);
    EXPECT_TRUE(app->status.text.empty());
    // A fifth tap 2.5 s later starts a new series and changes nothing until it has four taps.
    app->decks[0].pitch = 0.05f;
    tapAt(14.0);
    EXPECT_EQ(app->decks[0].tapTimes.size(), 1u);
    for (double t : {14.5, 15.0}) tapAt(t);
    EXPECT_DOUBLE_EQ(a.bpm, 120.0);
    // The taps are again 0.5 s apart, but the deck now runs at +5 %. The stored BPM belongs to the
    // track at normal speed, so 120 / 1.05 = 114.29, rounded to two decimals.
    tapAt(15.5);
    EXPECT_DOUBLE_EQ(a.bpm, 114.29);
    // A burst arriving in one frame counts once and never divides by zero.
    app->decks[0].tapTimes.clear();
    for (int i = 0; i < 6; ++i) tapAt(20.0);
    EXPECT_EQ(app->decks[0].tapTimes.size(), 1u);
    EXPECT_DOUBLE_EQ(a.bpm, 114.29);
    // At most eight taps are kept.
    for (int i = 1; i <= 12; ++i) tapAt(20.0 + 0.25 * i);
    EXPECT_EQ(app->decks[0].tapTimes.size(), 8u);
    // Taps 0.25 s apart are 240 BPM as heard, or 228.57 with the +5 % taken out.
    EXPECT_DOUBLE_EQ(a.bpm, std::round(240.0 / 1.05 * 100.0) / 100.0);
}

TEST_F(TransportTest, TapOnAnEmptyDeckDoesNothing) {
    app->now = 1.0;
    app->tapTempo(1);
    EXPECT_TRUE(app->decks[1].tapTimes.empty());
}

// Keys 12 to 23 are the minor ones from C up. Two semitones take C minor (12) to D minor (14),
// which is 7A and next to 8A; reaching A minor itself would take a larger shift, three down.
TEST_F(TransportTest, MatchKeyNamesTheShiftAndBothKeys) {
    app->settings.keyNotation = 1; // Camelot
    app->matchKey(0);
    EXPECT_EQ(app->status.text, "Para igualar el tono hacen falta las tonalidades de los dos platos.");
    EXPECT_TRUE(app->status.warning);
    loaded(0, 128.0, L"", 12); // C minor, 5A
    loaded(1, 128.0, L"", 21); // A minor, 8A
    app->matchKey(0);
    EXPECT_EQ(app->status.text, "Plato A: tono +2 para encajar con el plato B (7A con 8A). Key lock activado.");
    EXPECT_FALSE(app->status.warning);
    EXPECT_EQ(app->engine.controls[0].keyShift.load(), 2.0f);
    EXPECT_TRUE(app->engine.controls[0].keyLock.load());
    EXPECT_EQ(app->deckKey(0), 14);
    app->matchKey(1); // B already fits A's effective 7A
    EXPECT_EQ(app->status.text, "Plato B: ya encaja con el plato A (8A con 7A). Key lock activado.");
    // Without key lock the other deck's tempo change moves its key: B at +6 % sounds a semitone up.
    app->engine.controls[1].keyLock.store(false);
    app->engine.controls[1].keyShift.store(0.0f);
    app->engine.controls[1].pitch.store(0.06f);
    EXPECT_EQ(app->deckKey(1), 22);
    // The shift is worked out from the track's own key and replaces the +2 set before. Two down
    // from C minor passes the start of the octave and lands on 22, the same key B now sounds in.
    app->matchKey(0); // 5A against 3A: down two semitones
    EXPECT_EQ(app->engine.controls[0].keyShift.load(), -2.0f);
    EXPECT_EQ(app->status.text, "Plato A: tono -2 para encajar con el plato B (3A con 3A). Key lock activado.");
}

// A negative position means no seek, so B starts from its beginning while A starts at 30 s. SYNC
// goes to B with A as MASTER.
TEST_F(TransportTest, StartOptionsSeekPlayAndSync) {
    loaded(0, 128.0, L"", -1, 40.0);
    loaded(1, 126.0, L"", -1, 40.0);
    app->applyStartOptions(30.0, -1.0, true, true);
    audioPeriod();
    app->updateSyncRoles();
    EXPECT_TRUE(playing(0));
    EXPECT_TRUE(playing(1));
    EXPECT_GE(app->deckPosition(0), 30.0);
    EXPECT_LT(app->deckPosition(1), 2.0); // at most a phase alignment away from its start
    EXPECT_TRUE(app->decks[1].sync);
    EXPECT_EQ(app->masterDeck, 0);
    EXPECT_NEAR(app->decks[1].pitch, 128.0 / 126.0 - 1.0, 1e-6);
    // Positions that are no number are refused.
    app->applyStartOptions(std::numeric_limits<double>::infinity(), std::nan(""), false, false);
    EXPECT_EQ(app->engine.commands.pending(), 0u);
}

} // namespace
} // namespace zol
