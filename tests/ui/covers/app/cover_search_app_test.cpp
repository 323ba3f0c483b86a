/*
 * Runs the App's online cover search against a local HTTP server and checks the status texts, the
 * fetcher's state per track and the pacing of the automatic walk over the library. A request goes
 * to the fetcher's worker, which first asks findExisting for a cover the track already has and
 * then searches the server; the App takes the results in collectCoverResults or update. The gate
 * in findExisting, guarded by m and cv, freezes the worker so that a test can look at a search
 * halfway. Time-dependent rules are driven by shifting the App clock instead of sleeping.
 */
#include "tests/ui/browser/browser_test_app.h"

#include "tests/fixtures/cover_images.h"
#include "tests/fixtures/loopback_http.h"
#include "ui/covers/cover_cache.h"
#include "ui/covers/cover_fetcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <set>

namespace zol {
namespace {

using namespace std::chrono_literals;
using fixtures::HttpAnswer;
using fixtures::LoopbackHttp;
using nlohmann::json;
using fixtures::narrow;
using fixtures::widen;

// The same non-zero id for each texture is enough here: the cache sees creation succeed, and these
// tests do not look at pixels.
ImTextureID countingCreate(const uint8_t*, int, int) { return ImTextureID(1); }
void countingRelease(ImTextureID) {}

// The App with its cover services pointed at loopback: the first service knows the titles
// "Uno" and "Dos" (artist "Banda"), pictures come from the same server, and a gate can hold the
// fetcher's worker on any track.
class CoverSearchAppTest : public browsertest::BrowserAppTest {
protected:
    std::unique_ptr<LoopbackHttp> server;
    // Status values these tests rely on: 0 nothing known about the path, 2 in the worker's hands,
    // 3 downloaded, 4 no usable search words, 5 offline, 6 the track already had a cover.
    std::unique_ptr<ui::CoverFetcher> fetcher;
    std::unique_ptr<ui::CoverCache> cache;
    std::string jpeg;
    std::mutex m;
    std::condition_variable cv;
    std::set<std::wstring> haveCover;
    bool holdAll = false;
    std::set<std::wstring> holdPaths;  // held even when holdAll is off
    // Calls of findExisting now inside the gate. With the gate open the count rises and falls
    // under one lock, so another thread sees it above 0 only once the worker has really stopped
    // there.
    int held = 0;

    void SetUp() override {
        BrowserAppTest::SetUp();
        // Static, so the picture is made once and shared by the tests of this process.
        static fixtures::TempDir pictureDir;
        static const std::vector<uint8_t> pic = covertest::magick(pictureDir, "p.jpg", {"-size", "64x64", "plasma:"});
        jpeg.assign(pic.begin(), pic.end());
        server = std::make_unique<LoopbackHttp>([this](const std::string& t) {
            if (t == "/art/cover.jpg") return HttpAnswer{200, jpeg, "image/jpeg"};
            json results = json::array();
            // Matching is on the encoded query text, so a track titled "Tres" gets an empty result
            // list and counts as not found.
            for (const char* title : {"Uno", "Dos"})
                if (t.find(std::string("term=Banda%20") + title) != std::string::npos)
                    results.push_back({{"artworkUrl100", server->base() + "/art/cover.jpg"},
                                       {"trackName", title},
                                       {"artistName", "Banda"}});
            // One reply serves both services, since startFetcher gives them the same base address:
            // the first reads "results", while the second finds an empty "data".
            return HttpAnswer{200, json{{"results", results}, {"data", json::array()}}.dump()};
        });
        startFetcher(server->base());
        cache = std::make_unique<ui::CoverCache>(ui::CoverSources{});
        ui::CoverCache::setTextureCallbacks({&countingCreate, &countingRelease});
        app->coverCacheForTest = cache.get();
        // Automatic searches off, so that requests come from the test itself until it chooses
        // another mode.
        app->settings.coverDownload = 0;
    }
    // The gate opens first, since a worker waiting in findExisting could not finish otherwise. The
    // App then lets go of the fetcher and the cache before they are destroyed, and the texture
    // callbacks stay set until the cache is gone.
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(m);
            holdAll = false;
            holdPaths.clear();
        }
        cv.notify_all();
        if (fetcher) fetcher->shutdown();
        app->coverFetcherForTest = nullptr;
        app->coverCacheForTest = nullptr;
        BrowserAppTest::TearDown();
        fetcher.reset();
        cache.reset();
        ui::CoverCache::setTextureCallbacks({});
    }
    // Replaces the fetcher, also in the middle of a test. The new one uses the same search cache
    // file, so searches saved by the old one carry over, while its in-memory states start afresh.
    void startFetcher(const std::string& base) {
        if (fetcher) fetcher->shutdown();
        ui::CoverFetcherConfig c;
        c.itunesBase = base;
        c.deezerBase = base;
        c.cacheFile = widen(dataDir.file("caratulas/busquedas.json"));
        // One millisecond, so that the pause between requests does not slow the tests.
        c.spacingNs = 1000000;
        c.storePath = [this](const std::wstring& p) {
            // Built from the file name alone: uno.mp3 is stored as caratulas/uno.mp3.img, whatever
            // folder the track is in.
            return widen(dataDir.file("caratulas/" + narrow(fileNameOf(p)) + ".img"));
        };
        // Runs on the fetcher's worker. Returning bytes means that the track has a cover and needs
        // no search; an empty vector lets the search go on.
        c.findExisting = [this](const std::wstring& p) {
            std::unique_lock<std::mutex> lock(m);
            ++held;
            cv.notify_all();
            cv.wait(lock, [this, &p] { return !holdAll && !holdPaths.count(p); });
            --held;
            return haveCover.count(p) ? std::vector<uint8_t>(jpeg.begin(), jpeg.end()) : std::vector<uint8_t>{};
        };
        auto next = std::make_unique<ui::CoverFetcher>(c);
        // The App gets the new pointer before the assignment below destroys the old fetcher, so it
        // does not point at a dead object in between.
        app->coverFetcherForTest = next.get();
        fetcher = std::move(next);
    }
    // The artist is fixed, so the title alone decides whether the server knows the track. The
    // returned path is the key for both the fetcher and the cache.
    std::wstring track(const std::string& name, const std::string& title, bool missing = false) {
        browsertest::Record r;
        r.path = widen(dataDir.file(name));
        r.title = title;
        r.artist = "Banda";
        r.missing = missing;
        add(r);
        return r.path;
    }
    // Frames of the App until the fetcher has nothing pending and its results are taken.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + 60s;
        do {
            app->collectCoverResults();
            std::this_thread::sleep_for(2ms);
        } while (fetcher->pendingCount() > 0 && std::chrono::steady_clock::now() < until);
        // The last result can arrive between the collect in the loop and the check of
        // pendingCount, so one more collect is needed to take it. A failed ASSERT here leaves
        // settle but not the calling test.
        app->collectCoverResults();
        ASSERT_EQ(fetcher->pendingCount(), 0);
    }
    void waitHeld() {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 60s, [this] { return held > 0; }));
    }
    // Changes holdAll alone; a path listed in holdPaths stays held after hold(false).
    void hold(bool on) {
        {
            std::lock_guard<std::mutex> lock(m);
            holdAll = on;
        }
        cv.notify_all();
    }
};

TEST_F(CoverSearchAppTest, OneForcedTrackShowsItsOwnText) {
    const std::wstring a = track("uno.mp3", "Uno");
    // Creates a cache entry, so that its absence further down proves the App dropped it when the
    // picture arrived.
    cache->texture(a);
    ASSERT_NE(cache->entry(a), nullptr);
    app->searchCoversOnline({a}, true);
    EXPECT_TRUE(app->status.text.empty());
    settle();
    EXPECT_EQ(app->status.text, "Carátula descargada (iTunes) para uno.mp3.");
    EXPECT_FALSE(app->status.warning);
    EXPECT_EQ(cache->entry(a), nullptr);  // forgotten: the views read the stored picture
    EXPECT_EQ(fixtures::readBytes(dataDir.file("caratulas/uno.mp3.img")).size(), jpeg.size());
    // Not found, and already having a cover, word themselves too.
    const std::wstring c = track("tres.mp3", "Tres");
    app->searchCoversOnline({c}, true);
    settle();
    EXPECT_EQ(app->status.text, "No se encontró una carátula fiable para tres.mp3 (sin resultados parecidos).");
    EXPECT_TRUE(app->status.warning);
    // The track was searched a moment ago without success, yet the forced search looks at it again
    // and now finds a cover in place.
    haveCover.insert(c);
    app->searchCoversOnline({c}, true);
    settle();
    EXPECT_EQ(app->status.text, "Esa pista ya tiene carátula (en el archivo o en su carpeta).");
}

TEST_F(CoverSearchAppTest, ThreeForcedTracksEndWithTheSummaryOnly) {
    const std::wstring a = track("uno.mp3", "Uno"), b = track("dos.mp3", "Dos"), c = track("tres.mp3", "Tres");
    struct Case {
        std::set<std::wstring> covered;
        std::string summary;
        bool warning;
    };
    // Covered tracks count neither as downloaded nor as not found. With a and b covered only
    // "Tres" is searched, giving 0 and 1. The warning needs both no download and at least one
    // miss, so 2 and 1 does not raise it.
    const std::vector<Case> cases = {
        {{}, "Carátulas: 2 descargadas, 1 sin encontrar.", false},
        {{a, b, c}, "Carátulas: 0 descargadas, 0 sin encontrar.", false},
        {{a, b}, "Carátulas: 0 descargadas, 1 sin encontrar.", true},
    };
    for (const Case& k : cases) {
        haveCover = k.covered;
        // Held before the request, so the starting text and the active flag can be checked before
        // any track finishes.
        hold(true);
        app->searchCoversOnline({a, b, c}, true);
        EXPECT_EQ(app->status.text, "Buscando carátulas en Internet para 3 pistas (las que ya tienen se saltan)…");
        EXPECT_TRUE(app->coverSearchActive);
        waitHeld();
        // A collect while the worker is still held must not end the search early.
        app->collectCoverResults();
        EXPECT_TRUE(app->coverSearchActive);
        hold(false);
        // No per-track text while the summary is due.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (app->coverSearchActive && std::chrono::steady_clock::now() < until) {
            app->collectCoverResults();
            if (app->coverSearchActive)
                ASSERT_EQ(app->status.text, "Buscando carátulas en Internet para 3 pistas (las que ya tienen se saltan)…");
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(app->status.text, k.summary);
        EXPECT_EQ(app->status.warning, k.warning);
    }
    // Nothing found anywhere: a warning with 0 and 3.
    startFetcher("http://127.0.0.1:9");
    // The last case left a and b covered; they would be skipped and the count would be 1 instead
    // of 3.
    haveCover.clear();
    app->searchCoversOnline({a, b, c}, true);
    settle();
    EXPECT_EQ(app->status.text, "Carátulas: 0 descargadas, 3 sin encontrar.");
    EXPECT_TRUE(app->status.warning);
}

TEST_F(CoverSearchAppTest, FourOfflineResultsInARowPauseTheWalk) {
    startFetcher("http://127.0.0.1:9");
    // Three status 5, then a 4 (no usable words: no request at all): the streak restarts.
    for (int i = 0; i < 3; ++i) fetcher->request(L"/off/" + std::to_wstring(i), "Banda", "Uno", false);
    fetcher->request(L"/off/notitle", "", "(x)", false);
    settle();
    EXPECT_EQ(app->coverOfflineStreak, 0);
    EXPECT_EQ(app->coverBatchPausedUntil, 0.0);
    // Four in a row with more queued behind them: the queue empties and the walk rests 600 s.
    app->update();
    const double t0 = app->now;
    {
        std::lock_guard<std::mutex> lock(m);
        // Parks the worker on the first track after the four offline ones, which leaves four more
        // waiting in the queue when the App reacts.
        holdPaths = {L"/later/0"};
    }
    for (int i = 0; i < 4; ++i) fetcher->request(L"/off/b" + std::to_wstring(i), "Banda", "Uno", false);
    for (int i = 0; i < 5; ++i) fetcher->request(L"/later/" + std::to_wstring(i), "Banda", "Uno", false);
    // The requests are served in order, so a worker held at /later/0 has already finished /off/b0
    // to /off/b3.
    waitHeld();
    ASSERT_EQ(fetcher->status(L"/later/0"), 2);
    ASSERT_EQ(fetcher->status(L"/off/b3"), 5);
    app->update();
    // The pause starts at the App time of the update that took the fourth result, somewhere
    // between t0 and the current now; hence the two bounds.
    EXPECT_GE(app->coverBatchPausedUntil, t0 + 600.0);
    EXPECT_LE(app->coverBatchPausedUntil, app->now + 600.0);
    EXPECT_EQ(app->coverOfflineStreak, 0);
    EXPECT_EQ(fetcher->pendingCount(), 1);  // only the one the worker holds
    EXPECT_EQ(fetcher->status(L"/later/4"), 0);
    {
        std::lock_guard<std::mutex> lock(m);
        holdPaths.clear();
    }
    cv.notify_all();
    settle();
    // The walk stays off for the 600 s of the App clock, then retries the offline tracks.
    const std::wstring w = track("walk.mp3", "Uno");
    app->settings.coverDownload = 2;
    // 590 s is still inside the pause; the 20 s added below make 610 and end it.
    app->clockShiftForTest += std::chrono::seconds(590);
    app->update();
    EXPECT_EQ(fetcher->status(w), 0);
    EXPECT_EQ(fetcher->status(L"/off/b0"), 5);
    app->clockShiftForTest += std::chrono::seconds(20);
    app->update();
    EXPECT_EQ(app->coverBatchPausedUntil, 0.0);
    // Back to 0 because the offline answer was forgotten. This path is not in the library, so the
    // walk does not ask for it again, while walk.mp3 is requested.
    EXPECT_EQ(fetcher->status(L"/off/b0"), 0);
    EXPECT_NE(fetcher->status(w), 0);
}

TEST_F(CoverSearchAppTest, WalkOverTwelveHundredTracks) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < 1200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "w%04d.mp3", i);
        paths.push_back(track(name, "Uno", i == 7));
    }
    for (const auto& p : paths) haveCover.insert(p);  // answered at once (status 6), no network
    app->settings.coverDownload = 2;
    hold(true);
    app->update();  // starts the App clock
    app->clockShiftForTest += std::chrono::milliseconds(1100);  // passes run a second apart
    app->update();
    waitHeld();
    // First pass: at most 500 examined, 30 queued.
    EXPECT_EQ(app->coverBatchCursor, 31u);  // one missing track skipped on the way
    EXPECT_EQ(fetcher->pendingCount(), 30);
    EXPECT_EQ(fetcher->status(paths[7]), 0);
    // Within the same second nothing more; with more than 20 pending, no pass.
    app->update();
    // Enough time has passed for another pass, so here it is the 30 pending tracks that stop it.
    app->clockShiftForTest += std::chrono::milliseconds(1100);
    app->update();
    EXPECT_EQ(app->coverBatchCursor, 31u);
    hold(false);
    int passes = 1;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!app->coverBatchDone && std::chrono::steady_clock::now() < until) {
        // Empties the queue before the clock moves, otherwise the limit on pending tracks would
        // block the next pass.
        settle();
        app->clockShiftForTest += std::chrono::milliseconds(1100);
        const uint64_t before = app->coverBatchCursor;
        app->update();
        if (app->coverBatchCursor != before) ++passes;
    }
    ASSERT_TRUE(app->coverBatchDone);
    // 1199 tracks are present and each pass queues up to 30: 39 passes take 1170 and the fortieth
    // takes the last 29. The count starts at 1 for the pass checked above.
    EXPECT_EQ(passes, 40);
    settle();
    for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(fetcher->status(paths[i]), i == 7 ? 0 : 6) << i;
    EXPECT_EQ(app->coverBatchDoneCount, 1200u);
    // Nothing new: no further requests.
    app->clockShiftForTest += std::chrono::milliseconds(1100);
    app->update();
    EXPECT_EQ(fetcher->pendingCount(), 0);
    // A new track restarts the walk; the answered ones are skipped quickly.
    const std::wstring extra = track("nueva.mp3", "Uno");
    haveCover.insert(extra);
    app->clockShiftForTest += std::chrono::milliseconds(1100);
    app->update();
    EXPECT_FALSE(app->coverBatchDone);
    // The walk begins again at the first track. Answered tracks are not queued, so this pass ends
    // at the limit of 500 examined; two more reach 1000 and then 1201.
    EXPECT_EQ(app->coverBatchCursor, 500u);
    for (int i = 0; i < 3 && !app->coverBatchDone; ++i) {
        app->clockShiftForTest += std::chrono::milliseconds(1100);
        app->update();
    }
    EXPECT_TRUE(app->coverBatchDone);
    settle();
    EXPECT_EQ(fetcher->status(extra), 6);
    // The search cache remembers them: a new run skips them without asking.
    fetcher->saveSearchCache();
    // Saved first, because the new fetcher learns of earlier searches from the file.
    startFetcher(server->base());
    EXPECT_TRUE(fetcher->searchedRecently(paths[0]));
    // With the self test running the walk stays still.
    app->autotest.running = true;
    // Puts the walk back to its start, so that the self test flag is what keeps the cursor at 0.
    app->coverBatchDone = false;
    app->coverBatchCursor = 0;
    app->clockShiftForTest += std::chrono::milliseconds(1100);
    app->update();
    EXPECT_EQ(app->coverBatchCursor, 0u);
}

TEST_F(CoverSearchAppTest, DeckLoadSearchesWhenAsked) {
    const std::wstring a = track("uno.mp3", "Uno");
    app->settings.coverDownload = 0;
    loaded(0, 120.0, a);
    EXPECT_EQ(fetcher->status(a), 0);
    app->settings.coverDownload = 1;
    // Gives the cache an entry to lose; the download must remove it even though this search was
    // not forced.
    cache->texture(a);
    loaded(1, 120.0, a);
    EXPECT_NE(fetcher->status(a), 0);
    settle();
    EXPECT_EQ(fetcher->status(a), 3);
    EXPECT_EQ(cache->entry(a), nullptr);
    EXPECT_TRUE(app->status.text.find("Carátula") == std::string::npos);  // automatic: nothing shown
}

} // namespace
} // namespace zol
