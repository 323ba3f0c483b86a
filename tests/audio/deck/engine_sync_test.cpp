// Deck sync as the offline engine runs it: the follower's pitch, the phase lock's nudge and the
// one-shot alignment of command 19, all through the command ring and AudioEngine::process.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_engine.h"
#include "audio/deck/deck_sync.h"
#include "tests/audio/engine_test_util.h"

namespace zol {
namespace {

using enginetest::command;
using enginetest::loadCommand;
using enginetest::makeSineTrack;
using enginetest::renderFrames;

struct EngineRig {
    AudioEngine engine;
    TrackPtr a = makeSineTrack(60.0, 44100, 220.0);
    TrackPtr b = makeSineTrack(60.0, 44100, 330.0);

    EngineRig(double bpmA, double bpmB) {
        engine.controls[0].bpm = bpmA;
        engine.controls[1].bpm = bpmB;
        engine.commands.push(loadCommand(0, a, 1));
        engine.commands.push(loadCommand(1, b, 2));
        renderFrames(engine, 512, 2);
    }
    double phase(int d, int t) {
        double p = 0, period = 0;
        EXPECT_TRUE(syncPhase(engine.controls, engine.players, d, t, 1.0, p, period));
        return p;
    }
};

TEST(EngineSync, FollowerPitchTable) {
    struct Case {
        double bpmA, bpmB, pitchA, ratio, expected;
    };
    const Case cases[] = {
        {124, 128, 0.0, 1.0, -0.03125},
        {124, 128, 0.04, 1.0, 1.04 * 124.0 / 128.0 - 1.0},
        {200, 100, 0.0, 1.0, 0.5},
        {480, 120, 0.0, 8.0, 0.0},
        {30, 120, 0.0, 0.1, 0.0},
    };
    for (const Case& c : cases) {
        EngineRig rig(c.bpmA, c.bpmB);
        rig.engine.controls[0].pitch = float(c.pitchA);
        rig.engine.controls[1].syncRatio = c.ratio;
        rig.engine.controls[1].syncTarget = 0;
        renderFrames(rig.engine, 512, 2);
        EXPECT_NEAR(rig.engine.controls[1].pitch.load(), c.expected, 1e-6) << c.bpmA << "/" << c.bpmB;
        EXPECT_EQ(rig.engine.controls[0].pitch.load(), float(c.pitchA));  // the master is untouched
    }
}

TEST(EngineSync, PhaseLockPullsAPlayingFollowerIntoPhase) {
    EngineRig rig(120, 120);
    // B starts 0.05 beats behind A; both play; B follows A with the phase lock.
    rig.engine.commands.push(command(CmdSeek, 0, 10.0 * 44100.0));
    rig.engine.commands.push(command(CmdSeek, 1, 10.0 * 44100.0 - 0.05 * 22050.0));
    rig.engine.commands.push(command(CmdPlay, 0));
    rig.engine.commands.push(command(CmdPlay, 1));
    rig.engine.controls[1].syncTarget = 0;
    renderFrames(rig.engine, 2048, 2);
    EXPECT_FALSE(rig.engine.status[1].inPhase.load());
    EXPECT_NEAR(rig.engine.players[1].syncNudge, 0.006, 1e-9);
    // At 0.6 % faster, 0.05 beats (25 ms) are made up in about 4 s.
    renderFrames(rig.engine, 44100 * 6, 2);
    EXPECT_TRUE(rig.engine.status[1].inPhase.load());
    EXPECT_LT(std::fabs(rig.engine.status[1].phaseError.load()), 0.02);
}

TEST(EngineSync, PhaseAlignCommandJumpsIntoPhase) {
    EngineRig rig(120, 120);
    rig.engine.commands.push(command(CmdSeek, 0, 8.0 * 44100.0));
    rig.engine.commands.push(command(CmdSeek, 1, 8.0 * 44100.0 + 0.3 * 22050.0));
    renderFrames(rig.engine, 512, 2);
    EXPECT_NEAR(std::fabs(rig.phase(1, 0)), 0.3, 1e-6);
    rig.engine.commands.push(command(CmdPhaseAlign, 1, 0.0, 0));
    renderFrames(rig.engine, 512, 2);
    EXPECT_NEAR(rig.phase(1, 0), 0.0, 1e-6);
}

}  // namespace
}  // namespace zol
