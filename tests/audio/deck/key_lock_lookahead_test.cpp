// The key lock's look-ahead tables: the cache file's text, tables taken from the file instead of
// measured, damaged or foreign lines measured again, and the background measurement that
// publishes the same table a measurement on the spot gives. Every test uses rates of its own:
// published tables live for the whole process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/deck/key_lock.h"
#include "audio/deck/key_lock_lookahead.h"
#include "platform/file_io.h"
#include "tests/fixtures/audio_fixtures.h"

namespace zol {
namespace {

namespace la = keylock_lookahead;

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

bool sameTable(const KeyLockLookahead& a, const KeyLockLookahead& b) {
    return a.rate == b.rate && a.latency == b.latency && std::memcmp(a.points, b.points, sizeof a.points) == 0;
}

std::string signatureAt(double rate) { return KeyLock::stretcherSignature(rate); }

std::string readText(const std::wstring& path) {
    std::string text;
    platform::readWholeFile(path, text);
    return text;
}

TEST(KeyLockLookahead, CacheTextKeepsEveryValueExactlyAndSkipsDamagedLines) {
    la::CachedTable a{"rb/1", KeyLock::measureLookahead(22050.0)};
    la::CachedTable b{"rb/2", {}};
    b.table.rate = 44100.0;
    for (int k = 0; k < KeyLockLookahead::kPoints; ++k) b.table.points[k] = 1.0 / 3.0 + k * 1e-9 + 4096.0 * k;
    const std::string text = la::formatCache({a, b});

    const std::vector<la::CachedTable> back = la::parseCache(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].signature, "rb/1");
    EXPECT_EQ(back[1].signature, "rb/2");
    for (int i = 0; i < 2; ++i) {
        const KeyLockLookahead& want = i == 0 ? a.table : b.table;
        EXPECT_EQ(back[size_t(i)].table.rate, want.rate);
        EXPECT_EQ(std::memcmp(back[size_t(i)].table.points, want.points, sizeof want.points), 0) << i;
    }

    // Each damaged form of the first line is dropped; the good line after it still reads.
    const std::string first = text.substr(0, text.find('\n'));
    const std::string second = text.substr(text.find('\n') + 1);
    const std::string damaged[] = {
        first.substr(0, first.size() / 2),                  // cut short
        first + " 17",                                       // one value too many
        first.substr(0, first.rfind(' ')) + " nan",          // not a number
        first.substr(0, first.rfind(' ')) + " -5",           // a negative look-ahead
        first.substr(0, first.rfind(' ')) + " 12x",          // trailing garbage
        "rb/1 0" + first.substr(first.find(' ', 5)),         // no rate
        std::string("\xff\xfe\x00garbage", 10),
        "",
    };
    for (const std::string& bad : damaged) {
        const std::vector<la::CachedTable> read = la::parseCache(bad + "\n" + second);
        ASSERT_EQ(read.size(), 1u) << bad;
        EXPECT_EQ(read[0].signature, "rb/2");
    }
    // A second line of a rate already read is not taken; Windows line ends are.
    std::string twice = first + "\r\n" + first;
    twice[0] = 'X';
    const std::vector<la::CachedTable> once = la::parseCache(twice);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].signature[0], 'X');
}

TEST(KeyLockLookahead, BackgroundMeasurementPublishesTheTableAndCachesIt) {
    fixtures::TempDir dir;
    const std::wstring cache = dir.wfile("estirador.txt");
    const BackgroundTables background(cache);
    const double rate = 31000.0;
    KeyLock lock;
    lock.init(rate);
    la::waitUntilIdle();
    ASSERT_TRUE(lock.available());
    const KeyLockLookahead* published = la::find(rate);
    ASSERT_NE(published, nullptr);
    // The very table a measurement on the spot gives, and a ring sized before it came that holds it.
    EXPECT_TRUE(sameTable(*published, KeyLock::measureLookahead(rate)));
    EXPECT_GE(lock.latency, published->latency);

    const std::vector<la::CachedTable> cached = la::parseCache(readText(cache));
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].signature, signatureAt(rate));
    EXPECT_EQ(std::memcmp(cached[0].table.points, published->points, sizeof published->points), 0);

    // A second rate joins the file; the first line stays.
    KeyLock other;
    other.init(2 * rate);
    la::waitUntilIdle();
    EXPECT_TRUE(other.available());
    EXPECT_EQ(la::parseCache(readText(cache)).size(), 2u);
}

TEST(KeyLockLookahead, ACachedTableIsTakenOnlyWhenItsStretcherMatches) {
    fixtures::TempDir dir;
    const std::wstring cache = dir.wfile("estirador.txt");
    const BackgroundTables background(cache);
    // Marked values, so a table taken from the file cannot be mistaken for a measured one.
    const double taken = 33000.0, foreign = 35000.0, damaged = 37000.0;
    la::CachedTable good{signatureAt(taken), KeyLock::measureLookahead(taken + 1.0)};
    good.table.rate = taken;
    for (double& p : good.table.points) p += 0.25;
    la::CachedTable other{signatureAt(foreign) + "-older", good.table};
    other.table.rate = foreign;
    std::string text = la::formatCache({good, other});
    text += "x 37000 1 2 3\n";  // a cut line for the third rate
    ASSERT_TRUE(platform::writeFileAtomically(cache, text));

    KeyLock fromFile;
    fromFile.init(taken);
    // Published during init, before any measurement could run.
    ASSERT_TRUE(fromFile.available());
    EXPECT_EQ(std::memcmp(la::find(taken)->points, good.table.points, sizeof good.table.points), 0);
    EXPECT_EQ(fromFile.latency, KeyLock::latencyFor(good.table));

    for (double rate : {foreign, damaged}) {
        KeyLock measured;
        measured.init(rate);
        la::waitUntilIdle();
        ASSERT_TRUE(measured.available()) << rate;
        EXPECT_TRUE(sameTable(*la::find(rate), KeyLock::measureLookahead(rate))) << rate;
    }
    // The file now holds the three rates, each with this stretcher's signature.
    const std::vector<la::CachedTable> after = la::parseCache(readText(cache));
    ASSERT_EQ(after.size(), 3u);
    for (const la::CachedTable& c : after) EXPECT_EQ(c.signature, signatureAt(c.table.rate)) << c.table.rate;
}

TEST(KeyLockLookahead, AKeyLockWaitingForItsTableIsNotReadyAndHoldsEverythingOnceItComes) {
    fixtures::TempDir dir;
    const BackgroundTables background(dir.wfile("estirador.txt"));
    la::holdBackgroundForTest(true);
    const double rate = 39000.0;
    KeyLock lock;
    lock.init(rate);
    EXPECT_FALSE(lock.available());
    struct Silence final : KeyLockSource {
        void readKeyLockInput(float* left, float* right, int frames) override {
            std::fill(left, left + frames, 0.0f);
            std::fill(right, right + frames, 0.0f);
        }
    } quiet;
    lock.beginReset(1.0f);
    EXPECT_FALSE(lock.prime(quiet, 1 << 20));
    EXPECT_FALSE(lock.ready());
    la::holdBackgroundForTest(false);
    la::waitUntilIdle();
    ASSERT_TRUE(lock.available());
    EXPECT_TRUE(lock.prime(quiet, 1 << 20));
    // The ring sized before the table came holds what the stretcher reads ahead at any factor.
    EXPECT_GE(lock.latency, la::find(rate)->latency);
    for (double r : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        KeyLock early;
        early.init(r * 1.0001);
        la::waitUntilIdle();
        EXPECT_GE(early.latency, la::find(float(r * 1.0001))->latency) << r;
    }
}

}  // namespace
}  // namespace zol
