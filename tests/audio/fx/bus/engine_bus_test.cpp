// The bus inside the real engine: the isolator and the station act on the deck they are set to,
// the loop station obeys command code 30 from the ring, and pad command 31 installs a sample.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/audio_engine.h"
#include "audio/fx/fx_catalogue.h"
#include "tests/audio/engine_test_util.h"

namespace zol {
namespace {

using namespace enginetest;

struct EngineRig {
    std::unique_ptr<AudioEngine> e = std::make_unique<AudioEngine>();
    TrackPtr track = makeSineTrack(30.0, 48000, 330.0, 0.4f);
    EngineRig() {
        e->setSampleRate(48000.0);
        e->controls[0].bpm = 120.0;
        e->controls[0].fader = 1.0f;
        e->controls[1].fader = 1.0f;
        e->commands.push(loadCommand(0, track, 1));
        e->commands.push(command(CmdPlay, 0));
    }
    float masterPeakOver(int frames) {
        e->masterPeakL.exchange(0.0f);
        renderFrames(*e, frames, 2, 480);
        return e->masterPeakL.exchange(0.0f);
    }
};

TEST(EngineBus, IsolatorKillsOnDeckASilenceItInTheMaster) {
    EngineRig rig;
    const float open = rig.masterPeakOver(9600);
    ASSERT_GT(open, 0.1f);
    RackParams& rack = rig.e->bus.rack;
    rack.isoSource = RackDeckA;
    for (auto& k : rack.isoKill) k = true;
    rack.isoOn = true;
    rig.masterPeakOver(9600);  // the isolator fades in over 20 ms
    EXPECT_LT(rig.masterPeakOver(9600), 0.001f);
    // On deck B it leaves deck A alone.
    rack.isoOn = false;
    rig.masterPeakOver(9600);  // fades out, then the source may change
    rack.isoSource = RackDeckB;
    rack.isoOn = true;
    rig.masterPeakOver(9600);
    EXPECT_GT(rig.masterPeakOver(9600), 0.5f * open);
}

TEST(EngineBus, LoopStationRecordsADeckThroughCommandThirtyAndPlaysItBack) {
    EngineRig rig;
    RackParams& rack = rig.e->bus.rack;
    rack.loopSource = RackDeckA;
    rig.e->allocCaptureBuffer();
    renderFrames(*rig.e, 14400, 2, 480);  // past beat 0, so the next bar is beat 4
    AudioCommand record = command(CmdLooper, 3, 1.9, LooperRecord);  // 1.9 bars truncate to 1
    ASSERT_TRUE(rig.e->commands.push(record));
    renderFrames(*rig.e, 480, 2, 480);
    EXPECT_EQ(rack.looperState.load(), LoopArmed);  // waits for the next bar of deck A's grid
    renderFrames(*rig.e, 48000 * 5, 2, 480);
    EXPECT_EQ(rack.looperState.load(), LoopReady);
    EXPECT_EQ(rack.loopRecordedBars.load(), 1);
    EXPECT_DOUBLE_EQ(rack.loopBpm.load(), 120.0);
    EXPECT_FLOAT_EQ(rack.loopSeconds.load(), 2.0f);

    // Deck A stops; the loop starts at once (its source no longer plays) and is heard alone.
    ASSERT_TRUE(rig.e->commands.push(command(CmdPause, 0)));
    rig.masterPeakOver(4800);
    EXPECT_LT(rig.masterPeakOver(4800), 0.001f);
    ASSERT_TRUE(rig.e->commands.push(command(CmdLooper, 0, 0.0, LooperPlay)));
    rig.masterPeakOver(4800);
    EXPECT_EQ(rack.looperState.load(), LoopPlaying);
    EXPECT_GT(rig.masterPeakOver(9600), 0.1f);
    EXPECT_GT(rack.loopPeak.exchange(0.0f), 0.1f);
}

TEST(EngineBus, StationInInsertModeOnDeckAChangesOnlyDeckA) {
    EngineRig rig;
    RackParams& rack = rig.e->bus.rack;
    rack.stationSource = RackDeckA;
    rack.slots[0].type = FxFilter;
    rack.slots[0].on = true;
    rack.slots[0].amount = 0.02f;  // a deep low-pass: the 330 Hz tone almost vanishes
    rack.slots[0].mix = 1.0f;
    rig.masterPeakOver(48000);
    const float filtered = rig.masterPeakOver(9600);
    rack.slots[0].on = false;
    rig.masterPeakOver(9600);
    const float dry = rig.masterPeakOver(9600);
    EXPECT_LT(filtered, 0.5f * dry);
    EXPECT_EQ(rack.stationSourceNow.load(), RackDeckA);
}

TEST(EngineBus, PadCommandInstallsTheSampleAndAcknowledgesIt) {
    EngineRig rig;
    AudioCommand pad = command(CmdPad, 5, double(PadSetSample) + 0.7, 11);  // value truncates to 3
    pad.object = rig.track.get();
    pad.seq = 42;
    ASSERT_TRUE(rig.e->commands.push(pad));
    ASSERT_TRUE(rig.e->commands.push(command(CmdPad, 0, std::nan(""), 11)));  // NaN: release
    renderFrames(*rig.e, 480, 2, 480);
    EXPECT_EQ(rig.e->bus.instruments.padAck[11].load(), 42u);
    EXPECT_EQ(rig.e->bus.instruments.pads[11].data, rig.track->samples.data());
}

} // namespace
} // namespace zol
