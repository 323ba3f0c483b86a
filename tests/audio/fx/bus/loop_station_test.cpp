// The loop station on the bus: capture length for bars, tempo and rate; the too-long refusal;
// quantised start on the bar; overdub and undo; tempo follow; the seam of a short loop; clear.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/fx/fx_catalogue.h"
#include "bus_test_util.h"

namespace zol {
namespace {

using namespace bustest;

struct LoopRig : BusRig {
    LoopStation& st() { return bus->looper; }
    RackParams& rack() { return bus->rack; }
    LoopRig() {
        bus->rack.loopSource = RackDeckA;
        bus->looper.allocate(kRate);
    }
    // A block with deck A carrying a tone whose phase follows the running frame count.
    void toneBlock(float amp = 0.3f) {
        for (int i = 0; i < kN; ++i) {
            const float v = amp * float(std::sin(0.01 * double(frame + i)));
            deck[0].l[size_t(i)] = v;
            deck[0].r[size_t(i)] = -v;
        }
        frame += kN;
        block();
    }
    void dcBlock(float v) {
        deck[0].fill(v);
        frame += kN;
        block();
    }
    int64_t frame = 0;
};

TEST(LoopStation, CaptureLengthFollowsBarsTempoAndRate) {
    LoopRig rig;
    rig.rack().loopQuantize = false;
    rig.setDeck(0, 125.0, true, 0.0);
    rig.looper(LooperRecord, 4);
    rig.toneBlock();
    EXPECT_EQ(rig.st().loopLength, 368640);  // 4 bars at 125 bpm, 48 kHz: 7.68 s
    EXPECT_EQ(rig.rack().looperState.load(), LoopRecording);
    EXPECT_EQ(rig.st().recordCount, kN);
    for (int k = 1; k < 368640 / kN; ++k) rig.toneBlock();
    EXPECT_EQ(rig.rack().looperState.load(), LoopReady);  // no auto play
    EXPECT_EQ(rig.rack().loopRecordedBars.load(), 4);
    EXPECT_FLOAT_EQ(rig.rack().loopSeconds.load(), 7.68f);
    EXPECT_EQ(rig.rack().loopLayers.load(), 1);
    EXPECT_DOUBLE_EQ(rig.rack().loopBpm.load(), 125.0);
}

TEST(LoopStation, EightBarsAtSixtyDoNotFitAndRaiseTheTooLongFlag) {
    LoopRig rig;
    rig.rack().loopQuantize = false;
    rig.setDeck(0, 60.0, true, 0.0);
    rig.looper(LooperRecord, 8);
    rig.toneBlock();
    EXPECT_EQ(rig.rack().looperState.load(), LoopEmpty);
    EXPECT_TRUE(rig.rack().loopTooLong.load());
    EXPECT_EQ(rig.st().loopLength, 0);
    // A new record command clears the flag; 4 bars at 60 (16 s) fit.
    rig.looper(LooperRecord, 4);
    EXPECT_FALSE(rig.rack().loopTooLong.load());
    rig.toneBlock();
    EXPECT_EQ(rig.st().loopLength, 768000);
}

TEST(LoopStation, QuantisedRecordingStartsOnTheNextBarOfTheSourceGrid) {
    LoopRig rig;
    rig.setDeck(0, 120.0, true, 2.3);
    rig.looper(LooperRecord, 1);
    const double perBlock = 120.0 * kN / 60.0 / kRate;
    int blocks = 0;
    double w = 2.3;
    while (w + perBlock < 4.0) {
        rig.toneBlock();
        w += perBlock;
        ++blocks;
        ASSERT_EQ(rig.rack().looperState.load(), LoopArmed);
    }
    // This block crosses beat 4: recording starts at the frame where the bar begins.
    const double v = w + perBlock;
    const int trigger = int(std::floor((4.0 - w) / (v - w) * kN));
    rig.toneBlock();
    EXPECT_EQ(rig.rack().looperState.load(), LoopRecording);
    EXPECT_EQ(rig.st().recordCount, kN - trigger);
    EXPECT_EQ(rig.st().loopLength, 96000);
    EXPECT_GT(blocks, 100);
}

TEST(LoopStation, WaitsWhileTheSourcePlaysWithoutMovingAndStartsAtOnceWhenItIsStopped) {
    LoopRig rig;
    rig.setDeck(0, 120.0, true, 1.0);
    rig.tempo.decks[0].playing = true;
    // Playing with a tempo, but the beat does not advance (held platter): no start, flag shown.
    rig.looper(LooperRecord, 1);
    rig.bus->beginBlock(rig.tempo, kN);  // beat span stays 1.0..1.0
    rig.bus->captureForLooper(RackDeckA, rig.deck[0].l.data(), rig.deck[0].r.data(), kN);
    rig.bus->processSendsAndLooper(rig.master.l.data(), rig.master.r.data(), rig.cue.l.data(), rig.cue.r.data(), kN);
    EXPECT_EQ(rig.rack().looperState.load(), LoopArmed);
    EXPECT_TRUE(rig.rack().loopDeckStopped.load());
    // A stopped source starts the recording on the next block's first frame, at 120 bpm.
    rig.setDeck(0, 0.0, false, 1.0);
    rig.toneBlock();
    EXPECT_EQ(rig.rack().looperState.load(), LoopRecording);
    EXPECT_EQ(rig.st().recordCount, kN);
    EXPECT_EQ(rig.st().loopLength, 96000);
}

TEST(LoopStation, UndoAfterOverdubRestoresTheLoopAndRemovesOneLayerOnce) {
    LoopRig rig;
    rig.rack().loopQuantize = false;
    rig.rack().loopAutoPlay = true;
    rig.setDeck(0, 120.0, true, 0.0);
    rig.looper(LooperRecord, 1);
    for (int k = 0; k < 96000 / kN; ++k) rig.toneBlock();
    ASSERT_EQ(rig.rack().looperState.load(), LoopPlaying);
    rig.toneBlock();  // the seam crossfade runs out
    ASSERT_LT(rig.st().seamIndex, 0);
    const std::vector<float> before(rig.st().loopLeft.begin(), rig.st().loopLeft.begin() + 96000);

    rig.looper(LooperOverdub);
    ASSERT_EQ(rig.st().stationState, LoopOverdubbing);
    for (int k = 0; k < 100; ++k) rig.dcBlock(0.25f);
    rig.looper(LooperOverdub);
    rig.toneBlock();
    EXPECT_EQ(rig.rack().looperState.load(), LoopPlaying);
    EXPECT_EQ(rig.rack().loopLayers.load(), 2);
    EXPECT_TRUE(rig.rack().loopCanUndo.load());
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += rig.st().loopLeft[i] != before[i];
    EXPECT_GE(changed, 100 * kN - 2);

    const int32_t revision = rig.rack().loopRevision.load();
    rig.looper(LooperUndo);
    rig.toneBlock();
    EXPECT_EQ(rig.rack().loopLayers.load(), 1);
    EXPECT_FALSE(rig.rack().loopCanUndo.load());
    const int32_t undone = rig.rack().loopRevision.load();
    EXPECT_GT(undone, revision);
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(rig.st().loopLeft[i], before[i]) << i;

    rig.looper(LooperUndo);  // nothing left to undo
    rig.toneBlock();
    EXPECT_EQ(rig.rack().loopLayers.load(), 1);
    EXPECT_EQ(rig.rack().loopRevision.load(), undone);
}

TEST(LoopStation, PlayRateFollowsTheSourceTempoWithinHalfAndDouble) {
    LoopRig rig;
    rig.rack().loopQuantize = false;
    rig.rack().loopAutoPlay = true;
    rig.setDeck(0, 120.0, true, 0.0);
    rig.looper(LooperRecord, 1);
    for (int k = 0; k < 96000 / kN; ++k) rig.toneBlock();
    ASSERT_EQ(rig.rack().looperState.load(), LoopPlaying);
    rig.tempo.decks[0].bpm = 126.0;
    for (int k = 0; k < 400; ++k) rig.toneBlock();
    EXPECT_FLOAT_EQ(rig.rack().loopSpeed.load(), 1.05f);
    rig.tempo.decks[0].bpm = 300.0;
    for (int k = 0; k < 400; ++k) rig.toneBlock();
    EXPECT_FLOAT_EQ(rig.rack().loopSpeed.load(), 2.0f);
    // With tempo follow off the loop goes back to its own speed.
    rig.tempo.decks[0].bpm = 126.0;
    rig.rack().loopFollowBpm = false;
    for (int k = 0; k < 400; ++k) rig.toneBlock();
    EXPECT_FLOAT_EQ(rig.rack().loopSpeed.load(), 1.0f);
}

TEST(LoopStation, ShortLoopGetsAQuarterLengthSeamAndJoinsWithoutAJump) {
    LoopRig rig;
    rig.rack().loopQuantize = false;
    rig.setDeck(0, 15000.0, true, 0.0);  // one bar is 768 frames
    rig.looper(LooperRecord, 1);
    for (int k = 0; k < 4; ++k) rig.toneBlock();
    EXPECT_EQ(rig.st().loopLength, 768);
    EXPECT_EQ(rig.st().seamLength, 192);
    EXPECT_EQ(rig.rack().looperState.load(), LoopReady);
    for (int k = 0; k < 2; ++k) rig.toneBlock();
    EXPECT_LT(rig.st().seamIndex, 0);
    // The recorded end and the new beginning meet smoothly: the jump across the seam is no larger
    // than the tone's own step between neighbouring frames.
    const float jump = std::fabs(rig.st().loopLeft[0] - rig.st().loopLeft[767]);
    EXPECT_LT(jump, 0.3f * 0.011f);
}

TEST(LoopStation, ClearFadesTheLoopOutOverFiveMillisecondsBeforeEmptyingIt) {
    LoopRig rig;
    rig.rack().loopQuantize = false;
    rig.rack().loopAutoPlay = true;
    rig.rack().loopVolume = 1.0f;
    rig.setDeck(0, 120.0, true, 0.0);
    rig.looper(LooperRecord, 1);
    for (int k = 0; k < 96000 / kN; ++k) rig.dcBlock(0.2f);
    for (int k = 0; k < 20; ++k) rig.dcBlock(0.0f);  // the loop plays on a silent source
    ASSERT_EQ(rig.rack().looperState.load(), LoopPlaying);
    ASSERT_GT(peakOf(rig.master), 0.15f);
    rig.looper(LooperClear);
    rig.dcBlock(0.0f);
    EXPECT_EQ(rig.rack().looperState.load(), LoopEmpty);
    EXPECT_GT(std::fabs(rig.master.l[0]), 0.15f);
    EXPECT_LT(std::fabs(rig.master.l[120]), 0.6f * std::fabs(rig.master.l[0]));
    for (int i = 242; i < kN; ++i) EXPECT_EQ(rig.master.l[size_t(i)], 0.0f) << i;
    EXPECT_EQ(rig.st().loopLength, 0);
    EXPECT_EQ(rig.rack().loopRecordedBars.load(), 0);
}

TEST(LoopStation, CancelAndStopReturnToTheSavedState) {
    LoopRig rig;
    rig.rack().loopQuantize = false;
    rig.setDeck(0, 120.0, true, 0.0);
    rig.looper(LooperRecord, 1);
    for (int k = 0; k < 96000 / kN; ++k) rig.toneBlock();
    ASSERT_EQ(rig.rack().looperState.load(), LoopReady);
    rig.rack().loopQuantize = true;
    rig.looper(LooperRecord, 2);  // armed: a new recording replaces the loop once its bar comes
    EXPECT_EQ(rig.st().stationState, LoopArmed);
    rig.looper(LooperStop);
    EXPECT_EQ(rig.st().stationState, LoopReady);
    rig.looper(LooperPlayStop);
    EXPECT_EQ(rig.st().stationState, LoopWaitingToPlay);
    rig.looper(LooperPlay);  // cancels the wait
    EXPECT_EQ(rig.st().stationState, LoopReady);
    rig.looper(LooperRecord, 1);
    rig.rack().loopQuantize = false;
    rig.toneBlock();
    EXPECT_EQ(rig.st().stationState, LoopRecording);
    rig.looper(LooperRecord, 1);  // cancels the recording: the station is empty
    EXPECT_EQ(rig.st().stationState, LoopEmpty);
    EXPECT_EQ(rig.st().loopLength, 0);
}

} // namespace
} // namespace zol
