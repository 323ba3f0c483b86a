// Writing deck controls through the controller host on the headless App with the real offline
// engine: transport, cue, hot cues, loops, rate and its soft takeover, gain, EQ kills, tempo
// edits and the per-frame ramps.
#include "midi/midi_actions.h"
#include "audio/audio_engine.h"
#include "tests/controllers/controller_host_test_app.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace zol::hosttest {
namespace {

// Group numbers start at 1 and deck indexes at 0: A is index 0 and B is index 1 in the app's decks
// and the engine's controls.
constexpr const char* A = "[Channel1]";
constexpr const char* B = "[Channel2]";

TEST_F(HostAppTest, PlayReadsOneAtOnceAndASecondPlayDoesNothing) {
    loaded(0, 120.0);
    // The write queues a command and holds 1 as the value to read. The second write compares
    // against that held 1 and sends nothing; a second toggle would have cancelled the first.
    host->set(A, "play", 1.0);
    EXPECT_EQ(host->get(A, "play"), 1.0);  // before the audio thread has run
    host->set(A, "play", 1.0);
    std::vector<AudioCommand> cs = takeCommands();
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].code, CmdPlayPause);  // App::togglePlay on a stopped deck
    // takeCommands has emptied the queue, so the command has to be sent again for the engine to
    // act on it.
    ASSERT_TRUE(app->sendAudioCommand(0, cs[0].code, 0.0, 0));
    audioPeriod();
    EXPECT_TRUE(playing(0));
    EXPECT_EQ(host->get(A, "play"), 1.0);
    // The held entry goes away once the live value agrees with it, so later changes made by the
    // engine are visible to scripts.
    EXPECT_TRUE(host->heldValues.empty());  // the live value caught up

    // A pause is held at 0 until it expires; with the audio thread not run, the live value wins
    // once 0.6 s have passed.
    host->set(A, "play", 0.0);
    // Taking the pause out of the queue means the engine never sees it and the deck goes on
    // playing. The read stays at the held 0 after 0.59 s and returns to the live 1 at 0.61 s.
    cs = takeCommands();
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].code, CmdPause);
    EXPECT_EQ(host->get(A, "play"), 0.0);
    app->now += 0.59;
    EXPECT_EQ(host->get(A, "play"), 0.0);
    app->now += 0.02;
    EXPECT_EQ(host->get(A, "play"), 1.0);
    EXPECT_TRUE(host->heldValues.empty());
}

TEST_F(HostAppTest, PlayWithoutTrackDoesNothingAndStoresNothing) {
    host->set(A, "play", 1.0);
    EXPECT_TRUE(takeCommands().empty());
    EXPECT_TRUE(host->storedValues.empty());
    // The write is accepted, so it does not fall through to the stored values. Were it stored or
    // held, the read below would claim that an empty deck is playing.
    EXPECT_TRUE(host->setValue(A, "play", 1.0));
    EXPECT_EQ(host->get(A, "play"), 0.0);
}

TEST_F(HostAppTest, CuePressAndReleaseSendOneCommandEach) {
    loaded(0, 120.0);
    // Some controllers repeat a button's state. Only a change from the value as read sends a
    // command, so three presses and two releases produce one press and one release.
    for (int i = 0; i < 3; ++i) host->set(A, "cue_default", 1.0);
    EXPECT_EQ(host->get(A, "cue_default"), 1.0);
    for (int i = 0; i < 2; ++i) host->set(A, "cue_default", 0.0);
    const std::vector<AudioCommand> cs = takeCommands();
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].code, CmdCuePress);
    EXPECT_EQ(cs[1].code, CmdCueRelease);
    EXPECT_EQ(host->get(A, "cue_default"), 0.0);
}

TEST_F(HostAppTest, HotCueActivatePositionAndDelete) {
    loaded(0, 120.0);
    host->set(A, "hotcue_3_activate", 1.0);
    EXPECT_EQ(host->get(A, "hotcue_3_enabled"), 1.0);  // held before the audio thread stores it
    EXPECT_EQ(host->get(A, "hotcue_3_status"), 1.0);
    std::vector<AudioCommand> cs = takeCommands();
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].code, CmdHotCue);
    // hotcue_3 is index 2 in the engine, which counts from 0.
    EXPECT_EQ(cs[0].arg, 2);

    // The activate was taken from the queue above, so this write alone sets the hot cue. It
    // arrives in samples and is halved to frames: 88200 becomes 44100.
    host->set(A, "hotcue_3_position", 88200.0);
    audioPeriod();
    EXPECT_DOUBLE_EQ(app->engine.status[0].hotCues[2].load(), 44100.0);
    EXPECT_DOUBLE_EQ(host->get(A, "hotcue_3_position"), 88200.0);
    // A negative position deletes the hot cue, and the engine marks an empty slot with a negative
    // value.
    host->set(A, "hotcue_3_position", -1.0);
    audioPeriod();
    EXPECT_LT(app->engine.status[0].hotCues[2].load(), 0.0);
    // Without this step the 1 held since the activate would still hide the deletion.
    app->now += 1.0;  // past the activate's hold
    EXPECT_EQ(host->get(A, "hotcue_3_enabled"), 0.0);

    // Hot cue 9 is accepted without effect; an unknown rest has no equivalent and is stored.
    EXPECT_TRUE(host->setValue(A, "hotcue_9_activate", 1.0));
    EXPECT_TRUE(takeCommands().empty());
    host->set(A, "hotcue_1_foo", 0.25);
    EXPECT_EQ(host->get(A, "hotcue_1_foo"), 0.25);
    EXPECT_EQ(host->storedValues.size(), 1u);
}

TEST_F(HostAppTest, HotCueClearEmptiesTheLabelAndHoldsZero) {
    loaded(0, 120.0);
    ASSERT_TRUE(app->sendAudioCommand(0, CmdSetHotCueValue, 1000.0, 0));
    audioPeriod();
    app->decks[0].analysis.cueNames[0] = "Drop";
    // The label belongs to the app and is emptied at once, while the position is removed by a
    // command. As the command never reaches the engine here, the 0 read for hotcue_1_enabled comes
    // from the held value.
    host->set(A, "hotcue_1_clear", 1.0);
    EXPECT_EQ(host->get(A, "hotcue_1_enabled"), 0.0);
    EXPECT_TRUE(app->decks[0].analysis.cueNames[0].empty());
    const std::vector<AudioCommand> cs = takeCommands();
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].code, CmdDeleteHotCue);
    EXPECT_EQ(cs[0].arg, 0);
}

TEST_F(HostAppTest, BeatLoopSizeIsClampedAndZeroIgnored) {
    // Sizes run from 1/32 to 512 beats. The order of the cases matters: 0 is ignored rather than
    // raised to the minimum, so it leaves the 0.03125 of the case before it.
    const std::pair<double, double> cases[] = {{1000.0, 512.0}, {0.01, 0.03125}, {0.0, 0.03125}, {8.0, 8.0}};
    for (const auto& [written, kept] : cases) {
        host->set(A, "beatloop_size", written);
        EXPECT_EQ(app->decks[0].beatLoopSize, kept) << written;
        EXPECT_EQ(host->get(A, "beatloop_size"), kept);
    }
    // The jump size has the same upper limit, and even a value too large for a float must end at
    // 512.
    host->set(B, "beatjump_size", 1e300);
    EXPECT_EQ(app->decks[1].beatJumpSize, 512.0);
}

TEST_F(HostAppTest, BeatLoopActivateOnAFreshDeckMakesAFourBeatLoop) {
    loaded(0, 120.0);
    // A fresh deck's loop size is 4 beats, which at 120 bpm lasts 2 s or 88200 frames.
    host->set(A, "beatloop_activate", 1.0);
    audioPeriod();
    ASSERT_TRUE(app->engine.status[0].loopActive.load());
    EXPECT_NEAR(app->engine.status[0].loopEnd.load() - app->engine.status[0].loopStart.load(), 88200.0, 2.0);
    EXPECT_EQ(host->get(A, "beatloop_4_enabled"), 1.0);

    // beatloop_4_toggle turns the 4-beat loop off; with a 2-beat loop it starts a 4-beat one.
    host->set(A, "beatloop_4_toggle", 1.0);
    audioPeriod();
    EXPECT_FALSE(app->engine.status[0].loopActive.load());
    // This also changes the deck's remembered loop size to 2. The toggle that follows therefore
    // finds an active loop of another length, and must replace it with a 4-beat loop instead of
    // switching it off.
    host->set(A, "beatloop_2_activate", 1.0);
    audioPeriod();
    EXPECT_EQ(app->decks[0].beatLoopSize, 2.0);
    host->set(A, "beatloop_4_toggle", 1.0);
    audioPeriod();
    EXPECT_TRUE(app->engine.status[0].loopActive.load());
    EXPECT_EQ(app->decks[0].beatLoopSize, 4.0);
    EXPECT_EQ(host->get(A, "beatloop_4_enabled"), 1.0);
}

TEST_F(HostAppTest, NumbersInBeatKeysAreRangeCheckedBeforeUse) {
    loaded(0, 120.0);
    // Commands left over from loading are dropped, so the counts below cover only this test's
    // writes.
    takeCommands();
    // No number: no equivalent, nothing sent, the value kept for the script.
    host->set(A, "beatloop_nan_activate", 1.0);
    // Each rejected key is kept as a stored value under its own name, hence the two entries
    // checked below.
    host->set(A, "beatjump_x_forward", 1.0);
    EXPECT_TRUE(takeCommands().empty());
    EXPECT_EQ(host->storedValues.size(), 2u);
    // A huge number gives the longest loop instead of an overflow.
    host->set(A, "beatloop_" + std::string(40, '9') + "_activate", 1.0);
    const std::vector<AudioCommand> cs = takeCommands();
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].code, CmdBeatLoop);
    EXPECT_EQ(cs[0].value, 512.0);
    host->set(A, "beatjump_2_backward", 1.0);
    host->set(A, "loop_move_1_forward", 1.0);
    const std::vector<AudioCommand> moves = takeCommands();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].code, CmdMove);
    // Direction is carried by the sign, so a backward jump of 2 beats is a move by -2.
    EXPECT_EQ(moves[0].value, -2.0);
    EXPECT_EQ(moves[1].value, 1.0);
}

TEST_F(HostAppTest, RateSoftTakeoverHoldsBackThenPicksUp) {
    loaded(0, 120.0);
    app->midi.softTakeover = true;
    app->settings.pitchRangeA = 8.0f;
    // A time other than zero makes it possible to tell that the blocked write recorded its moment.
    app->now = 3.0;
    // Both direction settings off: f = (1 - v) / 2. f = 0.9 is far from c = 0.5.
    host->set(A, "rate", -0.8);
    // The deck's own place is 0.5 because its pitch is 0, so the far write leaves the pitch alone
    // and only notes the time it was blocked.
    EXPECT_EQ(app->decks[0].pitch, 0.0f);
    EXPECT_EQ(app->softTakeoverBlockedAt, 3.0);
    // f = 0.47 crossed c: picked up and applied.
    host->set(A, "rate", 0.06);
    EXPECT_NEAR(app->decks[0].pitch, -0.06 * 0.08, 1e-6);
    EXPECT_NEAR(app->engine.controls[0].pitch.load(), -0.06 * 0.08, 1e-6);

    // Deck B: a first write close to the fader's place (f = 0.54) applies at once.
    loaded(1, 120.0);
    app->settings.pitchRangeB = 8.0f;
    // The 0.54 lies only 0.04 from the centre, so no earlier write is needed to pick the fader up.
    host->set(B, "rate", -0.08);
    EXPECT_NEAR(app->decks[1].pitch, 0.08 * 0.08, 1e-6);
}

TEST_F(HostAppTest, RateReadsBackWhatWasWrittenUnderEveryDirectionSetting) {
    loaded(0, 120.0);
    app->settings.pitchRangeA = 8.0f;
    struct Case {
        bool invertUi, invertMidi, takeover;
        double pitchOfHalf;  // the pitch a written 0.5 gives
    };
    // A written 0.5 over an 8 % range moves the pitch by 0.04. One invert setting alone makes it
    // positive, and both together restore the negative sign.
    const Case cases[] = {{false, false, false, -0.04}, {true, false, false, 0.04}, {false, true, false, 0.04},
                          {true, true, false, -0.04}, {false, false, true, -0.04}, {true, true, true, -0.04}};
    for (const Case& c : cases) {
        app->settings.pitchInvertUi = c.invertUi;
        app->midi.pitchInvert = c.invertMidi;
        app->midi.softTakeover = c.takeover;
        app->decks[0].pitch = 0.0f;
        // The takeover slot is cleared along with the pitch, or a pick-up from the previous case
        // would carry over and decide this one.
        app->softTakeover[size_t(midiSlotIndex(kMidiActionPitch, 0))] = {};
        // The small value comes first so that the cases with takeover on can pick the fader up:
        // 0.02 gives 0.49, next to the centre. The 0.5 then continues from a fader already picked
        // up.
        for (double v : {0.02, 0.5}) {
            host->set(A, "rate", v);
            EXPECT_NEAR(host->get(A, "rate"), v, 1e-6) << c.invertUi << c.invertMidi << c.takeover << v;
        }
        EXPECT_NEAR(app->decks[0].pitch, c.pitchOfHalf, 1e-6) << c.invertUi << c.invertMidi;
    }
}

TEST_F(HostAppTest, RateStepFromTheReadValueIsNeverHeldBack) {
    loaded(0, 120.0);
    app->midi.softTakeover = true;
    app->settings.pitchRangeA = 8.0f;
    // An encoder's handler: read, add a step, write. Steps far beyond the pick-up window apply.
    for (double step : {0.001, 0.009, 0.1, 0.3}) {
        const double before = host->get(A, "rate");
        // The order inside a controller call matters: begin the call, note the read, then write. A
        // write that follows a read of the same control in one call is taken as a relative step
        // and passes the takeover.
        host->beginControllerCall();
        host->noteScriptRead(A, "rate");
        host->set(A, "rate", host->get(A, "rate") + step);
        EXPECT_NEAR(host->get(A, "rate"), std::min(before + step, 1.0), 1e-6) << step;
    }
    // A fader's absolute value after those moves is picked up again, not jumped to.
    host->beginControllerCall();
    app->now = 7.0;
    // The new call has no read noted, so this counts as an absolute fader value. The steps add up
    // to a rate of 0.41, or a place of 0.295, while -0.9 gives 0.95; the write is held back and
    // the rate stays above 0.3.
    host->set(A, "rate", -0.9);
    EXPECT_GT(host->get(A, "rate"), 0.3);
    EXPECT_EQ(app->softTakeoverBlockedAt, 7.0);
}

TEST_F(HostAppTest, RateRangeAndTempoButtons) {
    // The range is written as a fraction and kept as a percentage between 2 and 100: 0.01 would be
    // 1 % and is raised to 2, and 2.0 would be 200 % and is lowered to 100.
    const std::pair<double, float> ranges[] = {{0.5, 50.0f}, {0.01, 2.0f}, {2.0, 100.0f}};
    for (const auto& [v, percent] : ranges) {
        host->set(A, "rateRange", v);
        EXPECT_EQ(app->settings.pitchRangeA, percent) << v;
    }
    app->settings.pitchRangeA = 8.0f;
    // The normal and the small step add up to 0.011 of pitch. Repeated presses accumulate until
    // the 8 % range stops them at 0.08.
    host->set(A, "rate_perm_up", 1.0);
    host->set(A, "rate_perm_up_small", 1.0);
    EXPECT_NEAR(app->decks[0].pitch, 0.011, 1e-6);
    for (int i = 0; i < 20; ++i) host->set(A, "rate_perm_up", 1.0);
    EXPECT_NEAR(app->decks[0].pitch, 0.08, 1e-6);  // the range holds it
    host->set(A, "rate_set_zero", 1.0);
    EXPECT_EQ(app->engine.controls[0].pitch.load(), 0.0f);
    // The temporary rate lives in its own field beside the pitch, so the release only has to
    // return that field to 0.
    host->set(A, "rate_temp_down_small", 1.0);
    EXPECT_EQ(app->decks[0].scriptTempRate, -0.01f);
    host->set(A, "rate_temp_down_small", 0.0);
    EXPECT_EQ(app->decks[0].scriptTempRate, 0.0f);
}

TEST_F(HostAppTest, PregainVolumeAndSwitches) {
    // A pregain of 1 is 0 dB. The ends are limited to 12 dB either way, which covers a gain of 0,
    // with no finite value in dB, and a gain of 10, which would be 20 dB.
    const std::pair<double, float> gains[] = {{0.0, -12.0f}, {1.0, 0.0f}, {10.0, 12.0f}};
    for (const auto& [v, db] : gains) {
        host->set(A, "pregain", v);
        EXPECT_NEAR(app->engine.controls[0].gainDb.load(), db, 1e-5) << v;
    }
    host->set(A, "pregain", 1.0);
    EXPECT_NEAR(host->get(A, "pregain"), 1.0, 1e-6);
    // Volume goes through a curve on its way to the fader, so 0.5 is stored as about 0.74. The
    // read applies the inverse curve and must give back 0.5.
    host->set(A, "volume", 0.5);
    EXPECT_NEAR(app->engine.controls[0].fader.load(), 0.7403626894942439, 1e-6);
    EXPECT_NEAR(host->get(A, "volume"), 0.5, 1e-6);
    host->set(A, "pfl", 1.0);
    // One key switches two engine controls: reverse playback and slip.
    host->set(A, "reverseroll", 1.0);
    EXPECT_TRUE(app->engine.controls[0].pfl.load());
    EXPECT_TRUE(app->engine.controls[0].reverse.load());
    EXPECT_TRUE(app->engine.controls[0].slip.load());
    // The key shift is limited, so a written 9 ends at 6.
    host->set(A, "pitch", 9.0);
    EXPECT_EQ(app->engine.controls[0].keyShift.load(), 6.0f);
    // Stems are numbered from 1 in keys, so stem_2 is index 1. The named key stem_drums_enabled
    // reads the same stem, with the sense reversed: muted reads 0.
    host->set(A, "stem_2_mute", 1.0);
    EXPECT_TRUE(app->engine.controls[0].stemMute[1].load());
    EXPECT_EQ(host->get(A, "stem_drums_enabled"), 0.0);
    // stem_bass is index 2, and its volume stops at 1.5.
    host->set(A, "stem_bass_vol", 2.0);
    EXPECT_EQ(app->engine.controls[0].stemVolume[2].load(), 1.5f);
}

TEST_F(HostAppTest, KilledBandKeepsWhatIsWrittenUntilReleased) {
    host->set(A, "filterLowKill", 1.0);
    EXPECT_EQ(app->engine.controls[0].eqLow.load(), 0.0f);
    EXPECT_EQ(host->get(A, "filterLowKill"), 1.0);
    // While the kill is on, the engine must stay at 0, so the write is only remembered. Releasing
    // applies it: 2.0 becomes 0.75 in the engine, where an untouched band sits at 0.5.
    host->set(A, "filterLow", 2.0);
    EXPECT_EQ(app->engine.controls[0].eqLow.load(), 0.0f);
    host->set(A, "filterLowKill", 0.0);
    EXPECT_NEAR(app->engine.controls[0].eqLow.load(), 0.75f, 1e-6);
    EXPECT_EQ(host->get(A, "filterLowKill"), 0.0);
    // The equalizer rack's button is the same kill.
    host->set("[EqualizerRack1_[Channel1]_Effect1]", "button_parameter3", 1.0);
    // Parameter 3 is index 2, the high band. Nothing was written to it during the kill, so the
    // release brings back 0.5.
    EXPECT_TRUE(app->decks[0].killed[2]);
    host->set("[EqualizerRack1_[Channel1]_Effect1]", "button_parameter3", 0.0);
    EXPECT_NEAR(app->engine.controls[0].eqHigh.load(), 0.5f, 1e-6);
}

TEST_F(HostAppTest, TempoEditsStayWithinThirtyToThreeHundred) {
    loaded(0, 160.0, L"/nonexistent/tempo.wav");
    // A result outside the limits is refused, not clamped: 320 leaves the tempo at 160 instead of
    // 300.
    host->set(A, "beats_set_double", 1.0);
    EXPECT_EQ(app->decks[0].analysis.bpm, 160.0);
    host->set(A, "beats_set_halve", 1.0);
    EXPECT_EQ(app->decks[0].analysis.bpm, 80.0);
    EXPECT_EQ(app->decks[0].analysis.analysisVersion, 3);
    // The new tempo must also reach the engine's control, or playback features would go on using
    // the old one.
    EXPECT_EQ(app->engine.controls[0].bpm.load(), 80.0);
    host->set(A, "beats_set_halve", 1.0);
    // Of the two halvings in a row, 80 to 40 is applied and 40 to 20 is refused.
    host->set(A, "beats_set_halve", 1.0);  // 20 is below 30
    EXPECT_EQ(app->decks[0].analysis.bpm, 40.0);
    host->set(A, "beats_adjust_faster", 1.0);
    EXPECT_NEAR(app->decks[0].analysis.bpm, 40.01, 1e-9);
    const double anchor = app->decks[0].analysis.anchor;
    // Shifting the beats moves the anchor by 0.01 and copies it to the engine as the first beat,
    // in the same way as a tempo edit.
    host->set(A, "beats_translate_later", 1.0);
    EXPECT_NEAR(app->decks[0].analysis.anchor, anchor + 0.01, 1e-9);
    EXPECT_NEAR(app->engine.controls[0].firstBeat.load(), anchor + 0.01, 1e-9);
    // Without a track nothing changes.
    host->set(B, "beats_set_double", 1.0);
    EXPECT_EQ(app->decks[1].analysis.bpm, 0.0);
}

TEST_F(HostAppTest, BackRampMovesTwoSecondsInHalfASecond) {
    loaded(0, 120.0);
    seekTo(0, 10.0);
    host->set(A, "back", 1.0);
    host->set(A, "fwd", 0.0);  // releasing fwd leaves the backward ramp running
    EXPECT_EQ(host->get(A, "back"), 1.0);
    // Thirty frames of 1/60 s make half a second, and the ramp covers four seconds of track per
    // second, so the deck goes from 10 s to 8 s. The audio period inside the loop lets each step
    // start from the position the previous one reached.
    for (int i = 0; i < 30; ++i) {
        host->updateRamps(1.0 / 60.0);
        audioPeriod();
    }
    EXPECT_NEAR(framePosition(0) / 44100.0, 8.0, 0.02);
    host->set(A, "back", 0.0);
    EXPECT_EQ(app->decks[0].seekRamp, 0);
    // The ramp never runs past the start.
    host->set(A, "back", 1.0);
    // Five seconds of ramp would go back 20 s from about 8 s, so the position must stop at exactly
    // 0.
    for (int i = 0; i < 300; ++i) {
        host->updateRamps(1.0 / 60.0);
        audioPeriod();
    }
    EXPECT_EQ(framePosition(0), 0.0);
}

TEST_F(HostAppTest, WheelSeeksOnlyAPausedDeck) {
    loaded(0, 120.0);
    seekTo(0, 5.0);
    host->set(A, "wheel", 1.0);
    // One second with the wheel at 1.0 moves a paused deck by 0.4 s, from 5.0 to 5.4.
    for (int i = 0; i < 60; ++i) {
        host->updateRamps(1.0 / 60.0);
        audioPeriod();
    }
    EXPECT_NEAR(framePosition(0) / 44100.0, 5.4, 0.01);
    ASSERT_TRUE(app->sendAudioCommand(0, CmdPlay, 0.0, 0));
    audioPeriod();
    // Clearing the queue here makes sure that any seek counted below comes from the next ramp
    // update.
    takeCommands();
    host->updateRamps(1.0 / 60.0);
    EXPECT_EQ(count(takeCommands(), CmdSeek), 0);
    // The wheel speed is limited to 3, and it is still recorded while the deck plays.
    host->set(A, "wheel", 10.0);
    EXPECT_EQ(app->decks[0].scriptWheel, 3.0f);
}

TEST_F(HostAppTest, ScriptSeeksStayOnTheTrack) {
    loaded(0, 120.0);
    takeCommands();
    // Five times the track length is limited to its end. The command carries frames, so the value
    // is 20 * 44100 = 882000, without the doubling used for sample positions.
    host->set(A, "playposition", 5.0);
    host->set(A, "jog", -1e9);  // paused: a seek by 0.02 s per tick
    host->set(A, "playposition", -3.0);
    const std::vector<AudioCommand> cs = takeCommands();
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[0].value, 20.0 * 44100.0);
    EXPECT_EQ(cs[1].value, 0.0);
    EXPECT_EQ(cs[2].value, 0.0);
}

TEST_F(HostAppTest, LoadedPathStartsOncePlayWhenLoadedMatches) {
    loaded(0, 120.0, L"/nonexistent/auto.wav");
    // The wish names a path, and the deck holds a different one, so nothing may start.
    app->decks[0].playWhenLoaded = L"/nonexistent/otra.wav";
    host->updateRamps(1.0 / 60.0);
    EXPECT_TRUE(takeCommands().empty());
    app->decks[0].playWhenLoaded = L"/nonexistent/auto.wav";
    host->updateRamps(1.0 / 60.0);
    EXPECT_EQ(count(takeCommands(), CmdPlayPause), 1);
    // Emptying the path makes the start happen once; otherwise the next frame's update would
    // toggle the deck again.
    EXPECT_TRUE(app->decks[0].playWhenLoaded.empty());
}

TEST_F(HostAppTest, NonFiniteWritesChangeAndStoreNothing) {
    loaded(0, 120.0);
    takeCommands();
    // The values are taken before the loop because the test is about nothing changing, whatever
    // the initial positions are.
    const float fader = app->engine.controls[0].fader.load();
    const float crossfader = app->engine.crossfader.load();
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        host->set(A, "volume", v);
        host->set(A, "play", v);
        host->set(A, "playposition", v);
        host->set("[Master]", "crossfader", v);
        // A finite write to this group would be stored, so it shows that the check on the value
        // comes before storing.
        host->set("[Sampler1]", "pregain", v);
        host->set(A, "beatloop_size", v);
    }
    EXPECT_EQ(app->engine.controls[0].fader.load(), fader);
    EXPECT_EQ(app->engine.crossfader.load(), crossfader);
    // Infinity must not be treated as a very large size, which would have been limited to 512.
    EXPECT_EQ(app->decks[0].beatLoopSize, 4.0);
    EXPECT_TRUE(takeCommands().empty());
    EXPECT_TRUE(host->storedValues.empty());
    EXPECT_TRUE(host->heldValues.empty());
}

TEST_F(HostAppTest, StoredValuesStopGrowingAtTheirLimit) {
    // Names without an equivalent each take one entry, so the loop fills the table exactly to its
    // limit.
    for (size_t i = 0; i < ControllerHost::kStoredValueLimit; ++i)
        host->set("[Sampler1]", "k" + std::to_string(i), 1.0);
    ASSERT_EQ(host->storedValues.size(), ControllerHost::kStoredValueLimit);
    // A new name beyond the limit is dropped without disturbing the others, and its read falls
    // back to the default of 0.
    host->set("[Sampler1]", "one_more", 5.0);
    EXPECT_EQ(host->storedValues.size(), ControllerHost::kStoredValueLimit);
    EXPECT_EQ(host->get("[Sampler1]", "one_more"), 0.0);
    host->set("[Sampler1]", "k7", 3.0);  // a name already kept still changes
    EXPECT_EQ(host->get("[Sampler1]", "k7"), 3.0);
}

TEST_F(HostAppTest, StarsStayWithinZeroToFive) {
    const std::wstring path = L"/nonexistent/estrellas.wav";
    {
        // The rating is kept in the library, so the track has to be there before the deck's path
        // can be rated.
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        LibraryTrack t;
        t.path = path;
        app->library.upsertTrack(std::move(t));
    }
    loaded(0, 120.0, path);
    // The track is looked up again under the lock on each call instead of keeping a pointer
    // between writes. A missing track returns -1, which no valid rating can be confused with.
    auto rating = [&] {
        std::lock_guard<std::recursive_mutex> lock(app->library.mutex);
        const LibraryTrack* t = app->library.find(path);
        return t ? t->rating : -1;
    };
    host->set(A, "stars_down", 1.0);  // unrated stays at 0
    EXPECT_EQ(rating(), 0);
    host->set(A, "stars_five", 1.0);
    EXPECT_EQ(rating(), 5);
    host->set(A, "stars_up", 1.0);
    EXPECT_EQ(rating(), 5);
    host->set(A, "stars_down", 1.0);
    EXPECT_EQ(rating(), 4);
    host->set(A, "stars_two", 0.0);  // a release does nothing
    EXPECT_EQ(rating(), 4);
}

TEST_F(HostAppTest, LoopEnabledAndReloopHoldTheirStateUntilTheAudioThreadCatchesUp) {
    loaded(0, 120.0);
    // Setting the loop in at the start and out at 2 s gives the engine a real active loop. The
    // commands are then cleared so that only the host's own are counted.
    ASSERT_TRUE(app->sendAudioCommand(0, CmdLoopIn, 0.0, 0));
    seekTo(0, 2.0);
    ASSERT_TRUE(app->sendAudioCommand(0, CmdLoopOut, 0.0, 0));
    audioPeriod();
    ASSERT_TRUE(app->engine.status[0].loopActive.load());
    takeCommands();
    host->set(A, "reloop_toggle", 1.0);
    EXPECT_EQ(host->get(A, "loop_enabled"), 0.0);  // held off before the audio thread ran
    // The decision rests on the held 0. Judged by the live status, where the loop is still on,
    // this write would seem redundant and the loop would end up off.
    host->set(A, "loop_enabled", 1.0);             // reads 0: switches back on
    const std::vector<AudioCommand> cs = takeCommands();
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].code, CmdLoopOff);
    EXPECT_EQ(cs[1].code, CmdReloop);
    EXPECT_EQ(host->get(A, "loop_enabled"), 1.0);
    host->set(A, "loop_enabled", 1.0);  // already on as read: nothing
    EXPECT_TRUE(takeCommands().empty());
}

TEST_F(HostAppTest, LoadSelectedTrackAndPlayWaitsForTheLoad) {
    app->selectedPath = L"/nonexistent/elegida.wav";
    host->set(B, "LoadSelectedTrackAndPlay", 1.0);
    // The path is kept as a wish instead of sending play at once, since the deck has nothing to
    // play until the load finishes.
    EXPECT_EQ(app->decks[1].playWhenLoaded, L"/nonexistent/elegida.wav");
    host->updateRamps(1.0 / 60.0);  // not loaded yet: nothing starts, the wish is kept
    EXPECT_TRUE(takeCommands().empty());
    EXPECT_FALSE(app->decks[1].playWhenLoaded.empty());
}

TEST_F(HostAppTest, SyncAndBeatsyncFollowTheOtherDeck) {
    loaded(0, 120.0);
    loaded(1, 125.0);
    app->settings.pitchRangeA = 8.0f;
    takeCommands();
    // Matching tempo alone takes the first deck from 120 to 125 bpm, about +4.17 % and so within
    // its 8 % range. It must not move the beats, which is why no phase command is expected.
    host->set(A, "beatsync_tempo", 1.0);
    EXPECT_NEAR(app->audioEngine().effectiveBpm(0), 125.0, 0.01);
    EXPECT_EQ(count(takeCommands(), CmdPhaseAlign), 0);
    host->set(A, "beatsync_phase", 1.0);
    EXPECT_EQ(count(takeCommands(), CmdPhaseAlign), 1);
    // Unlike the beatsync keys, which act once, this one is a lasting state: it sets the deck's
    // flag and reads back from it until 0 is written.
    host->set(A, "sync_enabled", 1.0);
    EXPECT_TRUE(app->decks[0].sync);
    EXPECT_EQ(host->get(A, "sync_enabled"), 1.0);
    host->set(A, "sync_enabled", 0.0);
    EXPECT_FALSE(app->decks[0].sync);
}

} // namespace
} // namespace zol::hosttest
