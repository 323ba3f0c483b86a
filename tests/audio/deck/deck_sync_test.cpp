// Deck sync on two real deck players: the follower's pitch, the phase-lock nudges and clamps,
// the re-align after a jump, bar mode and the one-shot alignment of command 19.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "analysis/track.h"
#include "audio/deck/deck_player.h"
#include "audio/deck/deck_sync.h"

namespace zol {
namespace {

// Calls the sync functions directly on two decks, with no audio engine around them: each test
// builds a rig, changes controls or positions, runs sync passes and reads back pitch, nudge,
// status and record. No audio is rendered between passes, so a position moves only when a test or
// the sync code moves it, and phases can be compared almost exactly. The records carry state from
// one pass to the next, so the tests of jumps and bends depend on the order of their steps.
constexpr double kRate = 44100.0;

// The players point at tracks inside the rig itself, so a rig must stay where it was built. Both
// decks start at the same frame, which at equal tempos puts them in phase.
struct SyncRig {
    DeckControlsPair controls;
    DeckStatusPair status;
    DeckPlayerPair players;
    SyncRecordPair records;
    Track trackA, trackB;

    SyncRig(double bpmA, double bpmB) {
        for (Track* t : {&trackA, &trackB}) {
            t->sampleRate = 44100;
            t->frameCount = 44100 * 120;
        }
        players[0].track = &trackA;
        players[1].track = &trackB;
        controls[0].bpm = bpmA;
        controls[1].bpm = bpmB;
        controls[1].syncTarget = 0;  // deck B follows deck A
        players[0].playing = players[1].playing = true;
        // Twenty seconds in leaves room on both sides: the longest jump below, 10.25 beats at 120,
        // is about 5.1 s.
        players[0].position = 20.0 * kRate;
        players[1].position = 20.0 * kRate;
    }
    // At 120 BPM a beat is 60 / 120 × 44100 = 22050 frames. The deck needs a tempo above 0 here.
    double beatFrames(int d) const { return 60.0 / controls[d].bpm.load() * kRate; }
    void step() { updateSync(controls, status, players, records); }
};

TEST(DeckSync, TempoFollowTable) {
    struct Case {
        double bpmA, bpmB, pitchA, ratio, expected;
    };
    // Expected is bpmA × (1 + pitchA) / (bpmB × ratio) − 1, held to ±0.5. The ratio multiplies the
    // follower's tempo: 128 / (128 × 2) − 1 = −0.5. With 8 taken as it stands, the fifth row would
    // give 480 / 960 − 1 = −0.5 instead of 0.
    const Case cases[] = {
        {124, 128, 0.0, 1.0, 124.0 / 128.0 - 1.0},  // -0.03125
        {124, 124, 0.05, 1.0, 0.05},
        {200, 100, 0.0, 1.0, 0.5},                  // clamped to +50 %
        {50, 120, 0.0, 1.0, -0.5},                  // clamped to -50 %
        {480, 120, 0.0, 8.0, 0.0},                  // ratio 8 counts as 4
        {30, 120, 0.0, 0.1, 0.0},                   // ratio 0.1 counts as 0.25
        {128, 128, 0.0, 2.0, -0.5},
        {128, 64, 0.0, 2.0, 0.0},
    };
    for (const Case& c : cases) {
        SyncRig rig(c.bpmA, c.bpmB);
        rig.controls[0].pitch = float(c.pitchA);
        rig.controls[1].syncRatio = c.ratio;
        rig.controls[1].phaseSync = false;
        rig.step();
        EXPECT_NEAR(rig.controls[1].pitch.load(), c.expected, 1e-6)
            << c.bpmA << " " << c.bpmB << " ratio " << c.ratio;
    }
}

// The nudge has the opposite sign to the phase error: 0.05 beats behind reads as −0.05, and the
// raw correction 0.05 × 0.5 = 0.025 is cut to +0.006.
TEST(DeckSync, PhaseLockNudgeTable) {
    struct Case {
        double beatsBehind;
        double nudge;  // expected syncNudge of the follower
        bool inPhase;
    };
    // Both at 120 (half a second per beat): c = error × 0.5 s.
    const Case cases[] = {
        {0.2, 0.02, false},     // coarse, clamped to 2 %
        {0.05, 0.006, false},   // fine, clamped to 0.6 %
        {0.01, 0.005, true},    // fine, within the clamp
        {0.0005, 0.0, true},    // too small to correct
        {-0.2, -0.02, false},   // ahead: slowed down
    };
    for (const Case& c : cases) {
        SyncRig rig(120, 120);
        // Written to the field and not through seek(), so jumpCount stays as it was; a counted
        // jump can be re-aligned at once, which would hide the nudge.
        rig.players[1].position -= c.beatsBehind * rig.beatFrames(1);
        rig.step();
        EXPECT_NEAR(rig.players[1].syncNudge, c.nudge, 1e-9) << c.beatsBehind;
        EXPECT_EQ(rig.status[1].inPhase.load(), c.inPhase) << c.beatsBehind;
        EXPECT_NEAR(rig.status[1].phaseError.load(), -c.beatsBehind, 1e-6);
        EXPECT_EQ(rig.players[0].syncNudge, 0.0);  // the master is never steered
    }
}

TEST(DeckSync, JumpFarOffReAlignsAtOnceNearOnSmoothly) {
    {
        SyncRig rig(120, 120);
        rig.step();
        // Read after the first pass, so that only the jumps made from here on are counted.
        const uint32_t jumps = rig.players[1].jumpCount;
        // Whole beats drop out of the phase, so 10.25 beats leave the follower 0.25 ahead.
        rig.players[1].seek(rig.players[1].position + 10.25 * rig.beatFrames(1));  // hot cue, 0.25 off
        rig.step();
        EXPECT_EQ(rig.players[1].jumpCount, jumps + 2);  // the cue and the re-align
        EXPECT_EQ(rig.players[1].syncNudge, 0.0);
        double phase = 0, period = 0;
        ASSERT_TRUE(syncPhase(rig.controls, rig.players, 1, 0, 1.0, phase, period));
        EXPECT_NEAR(phase, 0.0, 1e-9);
    }
    {
        SyncRig rig(120, 120);
        rig.step();
        const uint32_t jumps = rig.players[1].jumpCount;
        // Of 3.02 beats only 0.02 count; 0.02 × 0.5 = 0.01 is still above the fine clamp.
        rig.players[1].seek(rig.players[1].position + 3.02 * rig.beatFrames(1));
        rig.step();
        EXPECT_EQ(rig.players[1].jumpCount, jumps + 1);   // no second jump
        EXPECT_NEAR(rig.players[1].syncNudge, -0.006, 1e-9);  // 0.02 ahead: slowed, fine clamp
    }
}

// Three passes are needed: the first sees the bend and marks the record as nudging, the second
// sees it back at 0 and stores the offset reached, the third measures the error against that
// offset, so −0.1 beats reads as 0 and nothing pulls the deck back.
TEST(DeckSync, BendSuspendsTheLockAndTheNudgedOffsetHolds) {
    SyncRig rig(120, 120);
    rig.players[1].position -= 0.1 * rig.beatFrames(1);
    rig.controls[1].bend = 0.03f;
    rig.step();
    EXPECT_EQ(rig.players[1].syncNudge, 0.0);
    EXPECT_FALSE(rig.status[1].inPhase.load());
    EXPECT_TRUE(rig.records[1].nudging);
    rig.controls[1].bend = 0.0f;
    rig.step();  // the nudge ended: its offset is kept
    EXPECT_NEAR(rig.records[1].phaseOffset, -0.1, 1e-9);
    rig.step();
    EXPECT_NEAR(rig.status[1].phaseError.load(), 0.0, 1e-6);
    EXPECT_TRUE(rig.status[1].inPhase.load());
    EXPECT_EQ(rig.players[1].syncNudge, 0.0);
}

TEST(DeckSync, BarSyncMovesByAWholeBeat) {
    SyncRig rig(120, 120);
    rig.controls[0].barSync = true;
    rig.controls[1].barSync = true;
    rig.step();
    const double before = rig.players[1].position;
    // Counted in beats this would leave phase 0 and nothing to correct; counted in bars it is 0.25
    // off, so the next pass seeks back to the old position.
    rig.players[1].seek(before - rig.beatFrames(1));  // one beat behind = a quarter of a bar
    rig.step();
    double phase = 0, period = 0;
    ASSERT_TRUE(syncPhase(rig.controls, rig.players, 1, 0, 1.0, phase, period));
    EXPECT_NEAR(period, 4.0 * rig.beatFrames(1), 1e-9);
    EXPECT_NEAR(phase, 0.0, 1e-9);
    EXPECT_NEAR(rig.players[1].position, before, 1e-6);
}

TEST(DeckSync, NoTargetOrNoTempoLeavesTheDeckAlone) {
    SyncRig rig(120, 0);
    rig.controls[1].pitch = 0.02f;
    rig.step();
    EXPECT_FLOAT_EQ(rig.controls[1].pitch.load(), 0.02f);
    // The tempo is given back first, so that the self-target alone is what keeps the deck out of
    // sync.
    rig.controls[1].bpm = 120.0;
    rig.controls[1].syncTarget = 1;  // itself
    rig.step();
    EXPECT_EQ(rig.records[1].target, -1);
    EXPECT_FALSE(rig.status[1].inPhase.load());
    EXPECT_FLOAT_EQ(rig.controls[1].pitch.load(), 0.02f);
}

TEST(DeckSync, PhaseAlignCommand) {
    {
        SyncRig rig(120, 120);
        rig.players[0].playing = false;
        rig.players[1].playing = false;
        rig.players[1].position -= 0.3 * rig.beatFrames(1);
        alignPhase(rig.controls, rig.players, rig.records, 1, 0, 0.0);
        double phase = 0, period = 0;
        ASSERT_TRUE(syncPhase(rig.controls, rig.players, 1, 0, 1.0, phase, period));
        EXPECT_NEAR(phase, 0.0, 1e-9);
        // The record has to end level with the player's count, or the alignment's own move could
        // later pass for a new jump.
        EXPECT_EQ(rig.records[1].ownJumps, rig.players[1].jumpCount);
    }
    {
        // The follower plays while its target is stopped: only the record is reset.
        SyncRig rig(120, 120);
        rig.players[0].playing = false;
        // Set away from zero and false, so that the reset can be seen.
        rig.records[1].phaseOffset = 0.2;
        rig.records[1].nudging = true;
        const double before = rig.players[1].position - 0.3 * rig.beatFrames(1);
        rig.players[1].position = before;
        alignPhase(rig.controls, rig.players, rig.records, 1, 0, 0.0);
        EXPECT_EQ(rig.players[1].position, before);
        EXPECT_EQ(rig.records[1].phaseOffset, 0.0);
        EXPECT_FALSE(rig.records[1].nudging);
    }
    {
        SyncRig rig(120, 120);
        const double before = rig.players[1].position;
        alignPhase(rig.controls, rig.players, rig.records, 1, 1, 0.0);  // itself: ignored
        // Deck 5 is outside the pair and must be turned away before it serves as an index.
        alignPhase(rig.controls, rig.players, rig.records, 1, 5, 0.0);
        EXPECT_EQ(rig.players[1].position, before);
    }
}

}  // namespace
}  // namespace zol
