// The stem player's hand-over seen from the audio thread: the App attaches and detaches stem sets
// 10 000 times while a real audio thread renders the playing stems; that thread allocates, frees
// and locks nothing, and no Track is ever dropped on it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "tests/audio/audio_thread_counter.h"
#include "audio/audio_engine.h"
#include "tests/audio/engine_test_util.h"
#include "tests/decks/deck_test_app.h"

namespace zol {
namespace {

class StemHandOverThread : public decktest::DeckAppTest {};

TEST_F(StemHandOverThread, TenThousandAttachesAndDetachesAllocateNothingOnTheAudioThread) {
    if (!counting::available()) GTEST_SKIP() << "sanitizer build";
    std::vector<TrackPtr> stems;
    for (int i = 0; i < kMaxStems; ++i) stems.push_back(enginetest::makeSineTrack(2.0, 44100, 110.0 * (i + 1)));
    app->openedStemSong.stems = {"voz", "bateria", "bajo", "guitarra", "piano", "otros"};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> periods{0};
    uint64_t allocations = 0, frees = 0, mutexes = 0;
    std::thread audio([&] {
        std::vector<float> out(64 * 2);
        app->audioEngine().process(out.data(), 64, 2);  // warm-up outside the count
        counting::reset();
        counting::setCountingOnThisThread(true);
        while (!stop.load()) {
            app->audioEngine().process(out.data(), 64, 2);
            periods.fetch_add(1);
        }
        counting::setCountingOnThisThread(false);
        allocations = counting::allocations();
        frees = counting::frees();
        mutexes = counting::mutexCalls();
    });
    auto taken = [&] {
        // Generous limit: a loaded machine may hold the audio thread back for a while.
        for (int spin = 0; spin < 20000000; ++spin) {
            if (app->engine.stemSetAck.load() == app->stemSetSeq) return true;
            std::this_thread::yield();
        }
        return false;
    };
    bool ok = true;
    for (int i = 0; i < 5000 && ok; ++i) {
        std::promise<std::vector<TrackPtr>> p;
        p.set_value(std::vector<TrackPtr>(stems.begin(), stems.begin() + 1 + i % kMaxStems));
        app->stemOpenTask = p.get_future();
        app->pollStems();
        app->engine.commands.push(AudioCommand{CmdStemPlay});
        ok = taken();
        app->pollStems();
        app->detachStems();
        ok = ok && taken();
        app->pollStems();
    }
    stop = true;
    audio.join();
    ASSERT_TRUE(ok) << "the audio thread stopped taking attaches";
    EXPECT_EQ(app->stemSetSeq, 10000);
    EXPECT_GT(periods.load(), 0u);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(mutexes, 0u);
    EXPECT_TRUE(app->pendingStemSets.empty());
    // The player keeps the detached song's stems until the next opening; without them only the
    // test's own references are left: nothing was kept (or lost) on the audio side.
    app->stemTracks = {};
    for (const TrackPtr& t : stems) EXPECT_EQ(t.use_count(), 1);
}

} // namespace
} // namespace zol
