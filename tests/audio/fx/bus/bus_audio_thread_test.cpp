// The audio-thread rule with the bus busy: two decks, six stems playing, the loop station
// recording and overdubbing on the mix (with undo and clear), the FX station with an echo and a
// reverb, the macro, the XY pad and the isolator, switching sources and modes, and pad commands.
// After warm-up the counting interposer sees no allocation, free or mutex call on that thread.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/fx/fx_catalogue.h"
#include "tests/audio/audio_thread_counter.h"
#include "tests/audio/engine_test_util.h"

namespace zol {
namespace {

using namespace enginetest;

// Runs the whole engine on one thread standing in for the device callback and counts what that
// thread allocates, frees and locks while commands and rack settings keep changing. The main
// thread first sets up the engine and fills its command queue. The new thread then renders a
// warm-up, turns counting on and repeats a 500-period script, applying any change before it
// renders the period. The counts are copied to locals and checked after the join, along with signs
// that the work really took place.
TEST(BusAudioThread, LoopOverdubSixStemsAndTheRackAllocateAndLockNothing) {
    auto e = std::make_unique<AudioEngine>();
    e->setSampleRate(48000.0);
    auto a = makeSineTrack(30.0, 44100, 440.0, 0.3f);
    auto b = makeSineTrack(30.0, 48000, 220.0, 0.3f);
    // Owns the stem tracks. The set and the commands carry raw pointers, so the tracks and the set
    // must live until the thread is joined.
    std::vector<TrackPtr> stems;
    auto set = std::make_unique<StemSet>();
    for (int i = 0; i < kMaxStems; ++i) {
        stems.push_back(makeSineTrack(40.0, 44100, 110.0 * (i + 1), 0.05f));
        set->stems[size_t(i)] = stems.back().get();
    }
    set->count = kMaxStems;
    for (int d = 0; d < 2; ++d) {
        e->controls[size_t(d)].bpm = 124.0;
        e->controls[size_t(d)].fader = 1.0f;
    }
    RackParams& rack = e->bus.rack;
    rack.stationSource = RackMix;
    rack.slots[0].type = FxEcho;
    rack.slots[0].on = true;
    rack.slots[1].type = FxReverb;
    rack.slots[1].on = true;
    rack.slots[2].type = FxFreeze;
    rack.slots[3].type = FxPhaser;
    rack.slots[3].macroInt = 0.7f;
    rack.isoOn = true;
    rack.loopSource = RackMix;
    rack.loopQuantize = false;
    rack.loopAutoPlay = true;
    rack.loopHeadphones = true;
    e->allocCaptureBuffer();  // as the App does before its first record command
    ASSERT_TRUE(e->commands.push(loadCommand(0, a, 1)));
    ASSERT_TRUE(e->commands.push(loadCommand(1, b, 2)));
    ASSERT_TRUE(e->commands.push(command(CmdPlay, 0)));
    ASSERT_TRUE(e->commands.push(command(CmdPlay, 1)));
    AudioCommand attach;
    attach.code = CmdStemAttach;
    attach.stemSet = set.get();
    // This number comes back in stemSetAck, as the pad's 9 does in padAck[3]; the final checks use
    // them to tell that both commands were taken.
    attach.seq = 5;
    ASSERT_TRUE(e->commands.push(attach));
    ASSERT_TRUE(e->commands.push(command(CmdStemPlay)));
    ASSERT_TRUE(e->commands.push(command(CmdLooper, 0, 1.0, LooperRecord)));
    AudioCommand pad = command(CmdPad, 0, double(PadSetSample), 3);
    pad.object = a.get();
    pad.seq = 9;
    ASSERT_TRUE(e->commands.push(pad));

    constexpr int kPeriod = 480;
    std::vector<float> out(kPeriod * 4);
    uint64_t allocations = 0, frees = 0, mutexes = 0;
    int overdubs = 0;
    std::thread audio([&] {
        auto period = [&] { e->process(out.data(), kPeriod, 4); };
        // Warm-up: the one-bar loop (about 1.94 s) is recorded and starts playing.
        for (int i = 0; i < 300; ++i) period();
        // The warm-up lasted 300 x 10 ms = 3 s, longer than the bar of 4 x 60 / 124 = 1.94 s, so
        // counting starts with the loop already recorded.
        counting::reset();
        counting::setCountingOnThisThread(true);
        // 40 x 48000 / 480 = 4000 periods, eight rounds of the script.
        const int periods = 40 * 48000 / kPeriod;
        for (int i = 0; i < periods; ++i) {
            // Commands are pushed on the counting thread itself, so push is held to the same rule
            // as process. Rack settings change only between two blocks.
            switch (i % 500) {
            case 10: e->commands.push(command(CmdLooper, 0, 0.0, LooperOverdub)); ++overdubs; break;
            case 150: e->commands.push(command(CmdLooper, 0, 0.0, LooperOverdub)); break;
            case 160: e->commands.push(command(CmdLooper, 0, 0.0, LooperUndo)); break;
            case 200: e->commands.push(command(CmdLooper, 0, 0.0, LooperOverdub)); ++overdubs; break;
            case 260: e->commands.push(command(CmdLooper, 0, 0.0, LooperPlayStop)); break;
            case 270: e->commands.push(command(CmdLooper, 0, 0.0, LooperPlayStop)); break;
            case 300: e->commands.push(command(CmdPad, 0, double(PadPress), 3)); break;
            case 310: e->commands.push(command(CmdPad, 0, double(PadRelease), 3)); break;
            case 320: rack.sendMode = 1; break;
            case 340: rack.stationSource = RackDeckB; break;
            case 360: rack.xyActive = true; rack.macro = 0.6f; break;
            case 380: rack.xyActive = false; rack.isoSource = RackDeckA; break;
            case 400: rack.sendMode = 0; rack.stationSource = RackMix; break;
            // The stems last 40 s and the run 43 s. Returning to the same position every 5 s keeps
            // the stem player from running out before the final stemPlayerPlaying check.
            case 420: e->commands.push(command(CmdStemSeek, 0, 1000.0)); break;
            case 440: e->commands.push(command(CmdLooper, 0, 0.0, LooperClear)); break;
            case 450: e->commands.push(command(CmdLooper, 0, 1.0, LooperRecord)); break;
            case 470: rack.isoSource = RackMix; rack.macro = 0.0f; break;
            default: break;
            }
            // A cycle of 700 against the script's 500 makes the solo switch at different points of
            // each round.
            e->stemPlayerSolo[2] = (i % 700) > 600;
            rack.xyX = float(i % 100) / 100.0f;
            period();
        }
        counting::setCountingOnThisThread(false);
        allocations = counting::allocations();
        frees = counting::frees();
        mutexes = counting::mutexCalls();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(mutexes, 0u);
    EXPECT_GT(overdubs, 5);
    EXPECT_EQ(e->stemSetAck.load(), 5);
    EXPECT_EQ(e->bus.instruments.padAck[3].load(), 9u);
    EXPECT_GT(rack.loopRevision.load(), 10);
    EXPECT_TRUE(e->stemPlayerPlaying.load());
    EXPECT_EQ(rack.faultCount.load(), 0);
    // out is overwritten by each period, so this looks at the last one only.
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace zol
