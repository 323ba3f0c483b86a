#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/command_ring.h"
#include "engine_test_util.h"

namespace zol {
namespace {

AudioCommand numbered(int i) {
    AudioCommand c;
    c.code = uint8_t(i % 32);
    c.arg = i;
    c.value = i * 0.5;
    c.seq = -i;
    return c;
}

TEST(CommandRing, FullRingRefusesThe1025thAndKeepsOrder) {
    CommandRing ring;
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(ring.push(numbered(i))) << i;
    EXPECT_FALSE(ring.push(numbered(9999)));
    EXPECT_EQ(ring.pending(), 1024u);
    AudioCommand c;
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(ring.take(c));
        EXPECT_EQ(c.arg, i);
        EXPECT_EQ(c.seq, -i);
        EXPECT_DOUBLE_EQ(c.value, i * 0.5);
    }
    EXPECT_FALSE(ring.take(c));
    EXPECT_EQ(ring.pending(), 0u);
}

TEST(CommandRing, OrderHoldsAcrossManyWraps) {
    CommandRing ring;
    int next = 0, expected = 0;
    AudioCommand c;
    // Batches of odd sizes push the indexes far past the capacity at every slot offset.
    for (int round = 0; round < 40; ++round) {
        const int batch = 1 + (round * 337) % 1024;
        for (int i = 0; i < batch; ++i) ASSERT_TRUE(ring.push(numbered(next++)));
        while (ring.take(c)) ASSERT_EQ(c.arg, expected++);
    }
    EXPECT_EQ(expected, next);
    EXPECT_GT(next, 10 * 1024);
}

TEST(CommandRing, ConcurrentProducerAndConsumerSeeEveryCommandOnce) {
    CommandRing ring;
    constexpr int kTotal = 200000;
    std::atomic<bool> done{false};
    int received = 0;
    bool ordered = true;
    std::thread consumer([&] {
        AudioCommand c;
        while (received < kTotal) {
            if (ring.take(c)) {
                if (c.arg != received) ordered = false;
                ++received;
            }
        }
        done = true;
    });
    for (int i = 0; i < kTotal;) {
        if (ring.push(numbered(i))) ++i;
    }
    consumer.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, kTotal);
}

using namespace enginetest;

TEST(CommandDispatch, DeckByteAboveOneIsIgnoredEngineCodesIgnoreIt) {
    AudioEngine e;
    auto t = makeSineTrack(2.0);
    ASSERT_TRUE(e.commands.push(loadCommand(0, t, 1)));
    ASSERT_TRUE(e.commands.push(loadCommand(1, t, 2)));
    ASSERT_TRUE(e.commands.push(command(CmdPlay, 2)));
    renderFrames(e, 256, 2);
    EXPECT_EQ(e.status[0].loadSeqAck.load(), 1u);
    EXPECT_EQ(e.status[1].loadSeqAck.load(), 2u);
    EXPECT_FALSE(e.status[0].playing.load());
    EXPECT_FALSE(e.status[1].playing.load());
    // The same code with a valid deck byte plays.
    ASSERT_TRUE(e.commands.push(command(CmdPlay, 1)));
    renderFrames(e, 256, 2);
    EXPECT_TRUE(e.status[1].playing.load());
    EXPECT_EQ(e.commands.pending(), 0u);
}

TEST(CommandDispatch, CommandsWaitUntilTheFirstPeriodAndAreAllTakenThen) {
    AudioEngine e;
    auto t = makeSineTrack(2.0);
    ASSERT_TRUE(e.commands.push(loadCommand(0, t, 7)));
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(e.commands.push(command(CmdSetCue, 0)));
    EXPECT_EQ(e.status[0].loadSeqAck.load(), 0u);
    renderFrames(e, 64, 2);
    EXPECT_EQ(e.commands.pending(), 0u);
    EXPECT_EQ(e.status[0].loadSeqAck.load(), 7u);
}

TEST(CommandDispatch, PhaseAlignToItselfOrAnInvalidDeckDoesNothing) {
    AudioEngine e;
    auto t = makeSineTrack(4.0);
    e.controls[0].bpm = 120.0;
    e.controls[1].bpm = 120.0;
    ASSERT_TRUE(e.commands.push(loadCommand(0, t, 1)));
    ASSERT_TRUE(e.commands.push(loadCommand(1, t, 2)));
    ASSERT_TRUE(e.commands.push(command(CmdSeek, 0, 1000.0)));
    ASSERT_TRUE(e.commands.push(command(CmdSeek, 1, 5000.0)));
    renderFrames(e, 64, 2);
    const uint32_t jumps = e.players[0].jumpCount;
    ASSERT_TRUE(e.commands.push(command(CmdPhaseAlign, 0, 1.0, 0)));
    ASSERT_TRUE(e.commands.push(command(CmdPhaseAlign, 0, 1.0, 2)));
    ASSERT_TRUE(e.commands.push(command(CmdPhaseAlign, 0, 1.0, -1)));
    renderFrames(e, 64, 2);
    EXPECT_EQ(e.players[0].jumpCount, jumps);
    EXPECT_DOUBLE_EQ(e.players[0].position, 1000.0);
}

} // namespace
} // namespace zol
