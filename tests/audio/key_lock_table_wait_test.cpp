// A deck whose key-lock table is still being measured (the program measures it beside its
// start-up): it plays direct, allocating and locking nothing, and takes the key lock over as soon
// as the table is published, in step with its position.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/deck/deck_player.h"
#include "audio/deck/key_lock_lookahead.h"
#include "audio_thread_counter.h"
#include "engine_test_util.h"
#include "tests/fixtures/audio_fixtures.h"

namespace zol {
namespace {

using namespace enginetest;

// Tables measured in the background for the length of one test; the tests after it measure on
// the spot again.
struct BackgroundTables {
    explicit BackgroundTables(const std::wstring& cacheFile) { keylock_lookahead::measureInBackground(cacheFile); }
    ~BackgroundTables() {
        keylock_lookahead::holdBackgroundForTest(false);
        keylock_lookahead::waitUntilIdle();
        keylock_lookahead::measureOnTheSpot();
    }
};

constexpr double kRate = 46000.0;  // a rate no other test of this program prepares

double crossingHz(const std::vector<float>& x, size_t from, size_t to, double rate) {
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / double(last - first);
}

TEST(KeyLockTableWait, TheDeckPlaysDirectUntilTheTableComesThenKeepsThePitch) {
    fixtures::TempDir dir;
    const BackgroundTables background(dir.wfile("estirador.txt"));
    keylock_lookahead::holdBackgroundForTest(true);
    DeckPlayer p;
    DeckControls c;
    DeckStatus s;
    p.prepare(kRate);
    const TrackPtr track = makeSineTrack(20.0, uint32_t(kRate));
    c.bpm = 120.0;
    c.quantize = false;
    c.pitch = 0.08f;
    c.keyLock = true;
    p.handleCommand(loadCommand(0, track, 1), c, s);
    p.handleCommand(command(CmdPlay), c, s);

    std::vector<float> left(size_t(kRate) * 2), right(left.size());
    const auto render = [&](size_t from, size_t frames) {
        for (size_t done = 0; done < frames; done += 256)
            p.render(left.data() + from + done, right.data() + from + done, 256, c, s);
    };
    const size_t half = size_t(kRate / 2) / 256 * 256;
    if (counting::available()) {
        counting::reset();
        counting::setCountingOnThisThread(true);
    }
    render(0, half);
    if (counting::available()) {
        counting::setCountingOnThisThread(false);
        EXPECT_EQ(counting::allocations(), 0u);
        EXPECT_EQ(counting::mutexCalls(), 0u);
    }
    // Direct play: the pitch follows the tempo, and the position runs at the deck's speed.
    EXPECT_FALSE(p.keyLockEngaged);
    EXPECT_NEAR(crossingHz(left, 2000, half, kRate), 440.0 * 1.08, 2.0);
    EXPECT_NEAR(p.position, double(half) * 1.08, 2.0);

    keylock_lookahead::holdBackgroundForTest(false);
    keylock_lookahead::waitUntilIdle();
    const double before = p.position;
    render(half, half * 2);
    EXPECT_TRUE(p.keyLockEngaged);
    EXPECT_NEAR(crossingHz(left, half * 2, half * 3, kRate), 440.0, 440.0 * 0.005);
    // The take-over neither jumps nor loses time: the position moved at the deck's speed, give or
    // take the few frames a take-over lands behind with the table there from the start (about 5).
    EXPECT_NEAR(p.position - before, double(half * 2) * 1.08, 8.0);
    float largestStep = 0.0f;
    for (size_t i = half; i < half + 8192; ++i) largestStep = std::max(largestStep, std::fabs(left[i] - left[i - 1]));
    EXPECT_LE(largestStep, 0.12f);
}

}  // namespace
}  // namespace zol
